/*
 * Shows a directory of exam sections as folding headers with chapters as rows, and opens a test or
 * a browser for a tapped chapter. PageLoader fetches the records, and its rowsChanged callback
 * rebuilds the headers and reloads the table. Records and headers run in parallel: section n is
 * pages_.rows()[n] and headViewArray_[n]. Folding changes just the open flags of the headers, and
 * the reload after it gives closed rows no height. A tap stores its index path, which the action
 * sheet's answer later turns into the record for the next screen.
 */
#include "training/TrainExamView.h"

#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "kit/ListTable.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "training/HeadView.h"
#include "training/TrainExamScanController.h"
#include "training/TrainExamTestController.h"
#include "training/TrainExamViewCell.h"
#include "ui/ActionSheet.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {
PageLoader::Settings directorySettings() {
    PageLoader::Settings s;
    s.queryName = "";  // the account goes as "name"
    s.limits = ReplyEnvelope::kWholeList;  // the whole directory in one reply
    return s;
}
}  // namespace

TrainExamView::TrainExamView(const ui::Rect& frame) : ui::View(frame), pages_(directorySettings()) {
    setBackgroundColor(ui::Color::whiteColor());
    // The page argument is ignored because one reply holds the whole directory. The account is
    // read when a request is built, not when the view is.
    pages_.pageFor = [](std::int64_t) {
        return PageLoader::Page{StaticModel::getServiceIP() + kPath, {{"name", ScreenSession::account()}}};
    };
    // The headers are rebuilt before the table reloads, since the section count, row heights and
    // header views come from headViewArray_.
    pages_.rowsChanged = [this] {
        loadModel();
        _tableView->reloadData();
    };
    _tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, frame.width(), frame.height()),
                                                 ui::TableView::Style::Plain);
    _tableView->setAutoresizingMask(ui::View::FlexibleHeight);
    _tableView->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    _tableView->setBackgroundColor(ui::Color::clearColor());
    _tableView->setTableFooterView(std::make_shared<ui::View>());
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    addSubview(_tableView);
    pages_.attach(*_tableView, false);
    // Loading starts last: the callbacks must be set by then, and rowsChanged uses _tableView.
    pages_.begin();
}

std::vector<std::string> TrainExamView::chapters(const nlohmann::json& record) {
    std::string text = ServerReply::text(record, "Chapter");
    std::vector<std::string> parts;
    // Without this test a blank text would come out as one blank chapter instead of none.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return parts;
    std::size_t from = 0;
    // For "A|B" the loop adds "A" and moves from to 2, and the line after it adds the rest, "B".
    // Empty parts are kept, so "A||B" gives three entries and row numbers stay in step with the
    // text.
    for (std::size_t at; (at = text.find('|', from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// Builds the record the exam screens work from. Section "S", Chapter "A|B" and TotalCount 20 with
// row 1 give section "S", chapter "B" and count 20, beside the index path. A row outside the
// chapters leaves "chapter" out.
nlohmann::json TrainExamView::choice(const nlohmann::json& record, int section, int row) {
    nlohmann::json out = {{"indexPath", {{"section", section}, {"row", row}}}};
    // A value the record lacks leaves its key out.
    auto copy = [&](const char* from, const char* to) {
        if (!record.is_object()) return;
        auto it = record.find(from);
        if (it != record.end() && !it->is_null()) out[to] = *it;
    };
    copy("Section", "section");
    auto names = chapters(record);
    if (row >= 0 && static_cast<std::size_t>(row) < names.size()) out["chapter"] = names[static_cast<std::size_t>(row)];
    copy("TotalCount", "count");
    return out;
}

// Makes a new, closed header for each record, so a reload of the directory folds whatever was
// open.
void TrainExamView::loadModel() {
    headViewArray_.clear();
    const auto& records = pages_.rows();
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto head = std::make_shared<HeadView>();
        head->setDelegate(this);
        head->setSection(static_cast<int>(i));
        head->setText(ServerReply::text(records[i], "Section"));
        head->setOpen(false);
        head->resetToast();
        headViewArray_.push_back(head);
    }
}

void TrainExamView::selectedWith(HeadView* view) {
    if (!view) return;
    // A tap on the open header closes them all; a tap on a closed one makes it the current
    // section, and reset() then opens that one and closes the rest.
    if (view->open()) {
        for (const auto& head : headViewArray_) {
            head->setOpen(false);
            head->resetToast();
        }
        _tableView->reloadData();
        return;
    }
    currentSection_ = view->section();
    reset();
}

void TrainExamView::reset() {
    for (const auto& head : headViewArray_) {
        head->setOpen(head->section() == currentSection_);
        head->resetToast();
    }
    _tableView->reloadData();
}

int TrainExamView::numberOfSectionsInTableView(ui::TableView*) { return static_cast<int>(headViewArray_.size()); }

// Counts the chapters of folded sections as well; what hides those rows is their height of 0.
int TrainExamView::numberOfRowsInSection(ui::TableView*, int section) {
    const auto& records = pages_.rows();
    if (section < 0 || static_cast<std::size_t>(section) >= records.size()) return 0;
    return static_cast<int>(chapters(records[static_cast<std::size_t>(section)]).size());
}

std::optional<double> TrainExamView::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) {
    // A negative section becomes a huge value in this cast and so fails the same bounds check as
    // one past the end.
    auto s = static_cast<std::size_t>(indexPath.section);
    return s < headViewArray_.size() && headViewArray_[s]->open() ? kRowHeight : 0;
}

std::shared_ptr<ui::View> TrainExamView::viewForHeaderInSection(ui::TableView*, int section) {
    if (section < 0 || static_cast<std::size_t>(section) >= headViewArray_.size()) return nullptr;
    return headViewArray_[static_cast<std::size_t>(section)];
}

std::shared_ptr<ui::TableViewCell> TrainExamView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                        const ui::IndexPath& indexPath) {
    auto [cell, row] = ListTable::rowCell<TrainExamViewCell>(*tableView, kRowHeight);
    auto s = static_cast<std::size_t>(indexPath.section);
    const auto& records = pages_.rows();
    auto names = s < records.size() ? chapters(records[s]) : std::vector<std::string>{};
    auto r = static_cast<std::size_t>(indexPath.row);
    row->resetData(r < names.size() ? names[r] : std::string());
    // The size is set in both cases, so a row that gone() shrank earlier gets its full size back
    // when its section opens.
    if (s < headViewArray_.size() && headViewArray_[s]->open())
        row->visible();
    else
        row->gone();
    return cell;
}

void TrainExamView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    // The sheet answers later and passes only a button index, so the tapped row has to be
    // remembered here.
    chooseIndexPath_ = indexPath;
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto sheet = std::make_shared<ui::ActionSheet>("选择试题进入类型", this, "取消", "",
                                                   std::vector<std::string>{"开始测试", "直接浏览题目"});
    sheet->showInView(ui::Application::shared().keyWindow());
}

void TrainExamView::clickedButtonAtIndex(ui::ActionSheet*, int buttonIndex) {
    const auto& records = pages_.rows();
    auto s = static_cast<std::size_t>(chooseIndexPath_.section);
    // The directory may have been loaded again while the sheet was up, so the section is checked
    // against the present records. Button 0 starts the test and 1 the browser; any other index,
    // cancel included, ends here.
    if (s >= records.size() || (buttonIndex != 0 && buttonIndex != 1)) return;
    nlohmann::json record = choice(records[s], chooseIndexPath_.section, chooseIndexPath_.row);
    std::shared_ptr<ui::ViewController> screen;
    if (buttonIndex == 0) {
        auto test = std::make_shared<TrainExamTestController>();
        test->setMDict(record);
        screen = test;
    } else {
        // setMAllDict() is not called, so the browser obtains the chapter's questions itself.
        auto scan = std::make_shared<TrainExamScanController>();
        scan->setMDict(record);
        screen = scan;
    }
    // Without a controller, or one outside a navigation stack, the tap has no effect.
    if (auto* nav = controller_ ? controller_->navigationController() : nullptr) nav->pushViewController(screen, true);
}
