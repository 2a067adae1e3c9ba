#pragma once
#include "training/RuleAndSceneCell.h"

// A courseware row: the placeholder picture and the title as in the
// knowledge lists, and under the title the read ("阅读：") and download
// ("下载：") counts on one line.
class TrainCouswareViewCell : public RuleAndSceneCell {
public:
    using RuleAndSceneCell::RuleAndSceneCell;

protected:
    void addLines(double top) override;
};
