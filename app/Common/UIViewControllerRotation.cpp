#include "Common/UIViewControllerRotation.h"

#include "shell/AppDelegate.h"

namespace {
bool isPlayView() {
    AppDelegate* app = AppDelegate::getDelegate();
    return app && app->isPlayView();
}
}  // namespace

bool UIViewControllerRotation::shouldAutorotateToInterfaceOrientation(int orientation) {
    if (isPlayView()) return orientation == LandscapeRight;
    return orientation != Unknown;
}

unsigned UIViewControllerRotation::supportedInterfaceOrientations() {
    return isPlayView() ? kMaskLandscapeRight : kMaskAll;
}
