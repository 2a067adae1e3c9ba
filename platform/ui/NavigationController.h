#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "ui/NavigationBar.h"
#include "ui/ViewController.h"

namespace ui {

// A stack of screens under a navigation bar. Pushing and popping run the
// appearance calls of both screens in order; animated, the new screen slides
// in over kTransitionDuration on the run loop's clock.
class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // The top screen, or what it presents.
    ViewController* visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc, bool animated);

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // Room kept under the bar (under the top without one) for a strip the
    // app lays there: the screens start below it.
    double contentTopInset() const { return topInset_; }
    void setContentTopInset(double inset);
    // Finishes a running push or pop at once.
    void finishTransition();
    bool isTransitioning() const { return static_cast<bool>(pendingFinish_); }

    void loadView() override;
    void viewWillLayoutSubviews() override { layoutContent(); }

protected:
    std::vector<ViewController*> appearanceChildren() const override;

private:
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool push,
                    bool animated, std::vector<std::shared_ptr<ViewController>> removed);
    void layoutContent();
    Rect contentFrame() const;
    // The content frame with the bar as `vc` has it.
    Rect contentFrameFor(const ViewController& vc) const;
    // Gives a screen not yet loaded the frame it will have.
    void prepareLoad(ViewController* vc) const;
    void updateBar();
    void updateBottomBar();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
    double topInset_ = 0;
    std::function<void()> pendingFinish_;
    unsigned generation_ = 0;
};

}  // namespace ui
