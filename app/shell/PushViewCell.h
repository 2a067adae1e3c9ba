#pragma once
#include <memory>

#include "ui/View.h"

class CCLabel;

// The content of one inbox row: the title with the read mark at its right
// end, the text in red below it, and the (hidden) time.
class PushViewCell : public ui::View {
public:
    static constexpr double kHeight = 50;
    PushViewCell();

    CCLabel& title() const { return *title_; }
    CCLabel& flag() const { return *flag_; }
    CCLabel& content() const { return *content_; }
    CCLabel& time() const { return *time_; }

private:
    std::shared_ptr<CCLabel> title_, flag_, content_, time_;
};
