#pragma once
#include <memory>
#include <string>

#include "ui/Button.h"

class CCLabel;
class HeadViewDelegate;

// A section header of the exam directory: the section's title and a small
// arrow, drawn pressed ("press", arrow up) while the section is open. A tap
// tells the delegate.
class HeadView : public ui::Button {
public:
    static constexpr double kHeight = 40;

    HeadView();

    void setText(const std::string& text);
    // The header and its arrow show `open`.
    void resetToast();
    // Touch-up action: tells the delegate.
    void doSelected();

    HeadViewDelegate* delegate() const { return delegate_; }
    void setDelegate(HeadViewDelegate* delegate) { delegate_ = delegate; }
    int section() const { return section_; }
    void setSection(int section) { section_ = section; }
    bool open() const { return open_; }
    void setOpen(bool open) { open_ = open; }

    CCLabel* titleView() const { return title_.get(); }
    ui::Button* accessory() const { return accessory_.get(); }

private:
    HeadViewDelegate* delegate_ = nullptr;
    int section_ = 0;
    bool open_ = false;
    std::shared_ptr<CCLabel> title_;
    std::shared_ptr<ui::Button> accessory_;
};
