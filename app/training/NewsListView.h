#pragma once
#include <string>

#include "training/InfoListView.h"

// What tells the five news and announcement lists apart.
struct NewsListConfig {
    std::string path;         // "%i": the page, "%@": the account
    bool showsSource = true;  // the row's "来源：" line
    bool logsReply = false;   // each page reply goes to the console
};

// The news and announcement list: 80-point rows of thumbnail, title, source
// and time, paged from the server; a tap opens the article.
class NewsListView : public InfoListView {
public:
    static constexpr double kRowHeight = 80;

    const NewsListConfig& config() const { return config_; }

protected:
    NewsListView(const ui::Rect& frame, NewsListConfig config);

    std::shared_ptr<ui::TableViewCell> cellFor(ui::TableView& table, const nlohmann::json& record) override;
    std::shared_ptr<ui::ViewController> detailFor(const nlohmann::json& record) override;

private:
    NewsListConfig config_;
};
