/*
 * Supplies what the news lists add to a paged list: addresses made from the config's path, rows
 * shown in IndustryCells and an article screen for a tapped record. The lists differ in their
 * config alone, which is read anew for each page and cell.
 */
#include "training/NewsListView.h"

#include <cstdio>

#include "controls/CCLabel.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "training/AnnouncementDetailController.h"
#include "training/IndustryCell.h"

NewsListView::NewsListView(const ui::Rect& frame, NewsListConfig config)
    : InfoListView(frame, {.queryName = "", .emptyPageStepsBack = false, .timeout = kTimeout}, kRowHeight),
      config_(std::move(config)) {
    pages().pageFor = [this](std::int64_t pageNo) {
        // Page number first, then account, as the placeholders stand in the path.
        return PageLoader::Page{ScreenSession::url(config_.path, {std::to_string(pageNo), ScreenSession::account()}), {}};
    };
    if (config_.logsReply)
        pages().received = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
}

std::shared_ptr<ui::TableViewCell> NewsListView::cellFor(ui::TableView& table, const nlohmann::json& record) {
    auto cell = std::dynamic_pointer_cast<IndustryCell>(table.dequeueReusableCellWithIdentifier("cellIdentifier"));
    // The cast gives null when the table has no cell to reuse, and a new one is made.
    if (!cell) cell = std::make_shared<IndustryCell>("cellIdentifier");
    auto pic = record.find("thumbnail_pic");
    // A reused cell may still show another record's picture, so the call is made even without an
    // address, with a null value then.
    cell->startLoadImage(pic != record.end() && pic->is_string() ? *pic : nlohmann::json());
    cell->title()->setText(ServerReply::text(record, "Title"));
    cell->time()->setText(ServerReply::text(record, "Created"));
    cell->source()->setHidden(!config_.showsSource);
    cell->source()->setText(config_.showsSource ? "来源：" + ServerReply::text(record, "Source") : std::string());
    return cell;
}

std::shared_ptr<ui::ViewController> NewsListView::detailFor(const nlohmann::json& record) {
    auto detail = std::make_shared<AnnouncementDetailController>();
    detail->setDictory(record);
    return detail;
}
