#pragma once

class CCLabel;

// Told when the link text of a label is tapped (screens tell labels apart by tag).
class CCLabelDelegate {
public:
    virtual ~CCLabelDelegate() = default;
    virtual void linkClickAction(CCLabel* label) {}
};
