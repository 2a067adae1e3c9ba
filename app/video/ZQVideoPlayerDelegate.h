#pragma once

// Receives the video view's tap codes: 1 up, 2 left, 3 down, 4 right.
class ZQVideoPlayerDelegate {
public:
    virtual ~ZQVideoPlayerDelegate() = default;
    virtual void touchArea(int code) { (void)code; }
    virtual void touchCentralArea() {}
};
