#pragma once

// The rotation answers of every screen: all four orientations, except
// landscape right only while the session's play-view flag is set.
class UIViewControllerRotation {
public:
    // Orientation numbers and masks of the platform.
    enum Orientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };
    static constexpr unsigned kMaskLandscapeRight = 8;
    static constexpr unsigned kMaskAll = 30;

    static bool shouldAutorotate() { return true; }
    static bool shouldAutorotateToInterfaceOrientation(int orientation);
    static unsigned supportedInterfaceOrientations();
};
