#pragma once
// A screen's test shot shows what the user sees: a navigation stack a test
// builds itself wears the app's bar, as the app's own stack does.
#include <memory>

#include "controls/UINavigationBarCusttom.h"
#include "ui/NavigationController.h"

namespace testsupport {

inline std::shared_ptr<ui::NavigationController> appNavigation(std::shared_ptr<ui::ViewController> root) {
    auto nav = std::make_shared<ui::NavigationController>(std::move(root));
    UINavigationBarCusttom::apply(nav->navigationBar());
    return nav;
}

}  // namespace testsupport
