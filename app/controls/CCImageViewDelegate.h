#pragma once

class CCImageView;

// Told when a person taps a loaded picture (styles 0 and 2) or as soon as a
// pan-and-zoom picture (styles 1 and 3) is in place.
class CCImageViewDelegate {
public:
    virtual ~CCImageViewDelegate() = default;
    virtual void imageViewAction(CCImageView* imageView) = 0;
};
