#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/TableViewCell.h"

class CCImageView;
class CCLabel;

// A row of the news and announcement lists: a 76-point thumbnail at the
// left, then the title, the source line and the time.
class IndustryCell : public ui::TableViewCell {
public:
    explicit IndustryCell(const std::string& reuseIdentifier);

    CCLabel* title() const { return title_.get(); }
    CCLabel* source() const { return source_.get(); }
    CCLabel* time() const { return time_.get(); }
    CCImageView* thumbnail() const { return thumbnail_.get(); }
    // The thumbnail loads the address.
    void startLoadImage(const nlohmann::json& url);

private:
    std::shared_ptr<CCImageView> thumbnail_;
    std::shared_ptr<CCLabel> title_, source_, time_;
};
