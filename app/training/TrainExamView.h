#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/PageLoader.h"
#include "training/HeadViewDelegate.h"
#include "ui/ActionSheetDelegate.h"
#include "ui/TableView.h"

class HeadView;
namespace ui {
class ViewController;
}

// The exam directory ("考试题库"): the question bank's sections as folding
// headers, at most one open, its chapters as rows. A chapter opens the timed
// test or the question browser through an action sheet. The directory comes
// in one reply; a pull-down loads it again and folds every section.
class TrainExamView : public ui::View,
                      public HeadViewDelegate,
                      public ui::ActionSheetDelegate,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 40;
    static constexpr char kPath[] = "port/FireTrainExam/FiretTrainDirectory";

    explicit TrainExamView(const ui::Rect& frame);

    ui::ViewController* controller() const { return controller_; }
    void setController(ui::ViewController* controller) { controller_ = controller; }

    void requestIsRefresh(bool refresh) { pages_.load(refresh); }
    void loadModel();
    void selectedWith(HeadView* view) override;
    void reset();
    void clickedButtonAtIndex(ui::ActionSheet* actionSheet, int buttonIndex) override;

    int numberOfSectionsInTableView(ui::TableView* tableView) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int) override { return 40; }
    std::optional<double> heightForFooterInSection(ui::TableView*, int) override { return 0.1; }
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView* tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // The chapters of a directory record: "Chapter" split at "|" (none when it is blank).
    static std::vector<std::string> chapters(const nlohmann::json& record);
    // The choice handed to the exam screens for a chapter of a record.
    static nlohmann::json choice(const nlohmann::json& record, int section, int row);

    const nlohmann::json& mAllArray() const { return pages_.rows(); }
    const std::vector<std::shared_ptr<HeadView>>& headViewArray() const { return headViewArray_; }
    int currentSection() const { return currentSection_; }
    ui::TableView* tableView() const { return _tableView.get(); }
    ui::RefreshHeaderView* header() const { return pages_.header(); }

private:
    PageLoader pages_;
    std::vector<std::shared_ptr<HeadView>> headViewArray_;
    int currentSection_ = 0;
    ui::IndexPath chooseIndexPath_{0, 0};
    ui::ViewController* controller_ = nullptr;
    std::shared_ptr<ui::TableView> _tableView;
};
