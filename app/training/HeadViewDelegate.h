#pragma once

class HeadView;

// Told when a section header of the exam directory is tapped.
class HeadViewDelegate {
public:
    virtual ~HeadViewDelegate() = default;
    virtual void selectedWith(HeadView* view) {}
};
