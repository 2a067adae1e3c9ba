/*
 * Answers rotation questions from the session's play-view flag, read at each call.
 */
#include "Common/UIViewControllerRotation.h"

#include "Model/ScreenSession.h"

bool UIViewControllerRotation::shouldAutorotateToInterfaceOrientation(int orientation) {
    if (ScreenSession::playView()) return orientation == LandscapeRight;
    return orientation != Unknown;
}

unsigned UIViewControllerRotation::supportedInterfaceOrientations() {
    // A mask holds the bit 1 << orientation: LandscapeRight, 3, gives 8.
    return ScreenSession::playView() ? kMaskLandscapeRight : kMaskAll;
}
