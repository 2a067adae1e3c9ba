#pragma once
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "controls/CCToggleViewDelegate.h"
#include "controls/CommonZBarControllerDelegate.h"
#include "kit/StoreRetry.h"
#include "os/RunLoop.h"
#include "supervision/SuperiseTask.h"
#include "supervision/SuperiseTaskCounts.h"
#include "supervision/SuperviseOffline.h"
#include "ui/AlertViewDelegate.h"
#include "ui/View.h"

class BNetworkHelper;
class CCComboBox;
class CCLabel;
class CCLocalQuery;
class CCToggleView;
class SuperiseDetailController;
class TaskSurperiseController;
class TextField;
class WholeList;
namespace ui {
class RefreshHeaderView;
class TableView;
class TableViewCell;
struct IndexPath;
}  // namespace ui

// The inspection task lists of the task screen, one class in two
// configurations: online ("在线作业": the account's tasks from the server,
// merged into the device's store, then the store listed) and offline
// ("离线作业": the store listed, no request). A filter panel (grid cell, unit
// type, state, keyword typed or scanned), three counters with a blinking
// alarm, rows coloured by result; a saved result shows blue as "待提交".
// Opened for one unit, the rows, the counters and every "查询" cover that
// unit only.
class SuperiseTaskListView : public ui::View,
                             public CCToggleViewDelegate,
                             public CommonZBarControllerDelegate,
                             public ui::AlertViewDelegate {
public:
    enum class Kind { Online, Offline };
    enum Tag { Scan = 0, Query = 2 };
    static constexpr double kPanelHeight = 115;
    static constexpr double kBlinkInterval = 0.5;
    // The offline list's pause between reading the store and showing its rows.
    static constexpr double kShowDelay = 0.5;
    // While the store cannot be read (another process holds it, or its
    // file is damaged), it is read again this often; what the server listed
    // meanwhile is kept for it.
    static constexpr double kStoreRetry = StoreRetry::kInterval;

    static std::shared_ptr<SuperiseTaskListView> create(Kind kind, const ui::Rect& frame,
                                                        TaskSurperiseController* controller);
    ~SuperiseTaskListView() override;

    // Loads the list (online: asks the server first).
    void requestIsRefresh(bool refresh);
    void clickAction(ui::View* sender);
    void toggleAction(CCToggleView* toggleView) override;
    void zbarController(CommonZBarController* controller, const std::string& info) override;
    // The temporary-task question: "是" asks the server for one.
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;
    void createNewTask();
    ui::AlertView* taskAlert() const { return alert_.get(); }

    static constexpr const char* kTemporaryTaskFailed = "创建临时检查失败";
    // What the person is told when the temporary task's outcome is unknown.
    static std::string temporaryTaskUnknown(bool answered);
    // Where the list would be while the device's task store cannot be read
    // (another program holds the database, the file is damaged ...).
    static constexpr const char* kStoreUnreadable = "本地数据暂时无法读取，检查任务和计数未能显示，稍后自动重试。";
    // What the list area says instead of the list ("" while the list shows).
    std::string storeNote() const;
    static constexpr double kTemporaryTaskTimeout = 20;

    Kind kind() const { return kind_; }
    const std::vector<SuperiseTask>& allRows() const { return _mAllArray; }
    const std::vector<SuperiseTask>& shownRows() const { return _mTempArray; }
    const SuperiseTaskCounts& counts() const { return counts_; }
    int baojing() const { return counts_.alarm; }
    bool blinking() const { return timer_ != 0; }
    CCLabel* counterLabel(int index) const;
    CCComboBox* comboBox(int index) const;
    TextField* keyWords() const { return _keyWords.get(); }
    CCToggleView* toggleView() const { return _toggleView.get(); }
    ui::TableView* tableView() const { return tableView_.get(); }
    WholeList* list() const { return list_.get(); }
    // The pull-down of the list: the online list's loader's, or the offline list's own.
    ui::RefreshHeaderView* header() const;
    SuperviseOffline& offline() { return *offline_; }

    // One blink step of the alarm label.
    void hiddenOrShow();

private:
    SuperiseTaskListView(Kind kind, const ui::Rect& frame, TaskSurperiseController* controller);
    void build();
    std::vector<SuperiseTask> narrowed(std::vector<SuperiseTask> rows) const;
    void delayDo();
    void show(const std::vector<SuperiseTask>& rows);
    // After a read of the store: whether it could be read; when not, the
    // list area says so in place of the list.
    bool storeRead();
    void setStoreUnreadable(bool unreadable);
    // The server's rows into the store, then the store's rows as they show;
    // none while the store cannot take or give them (kept, tried again).
    nlohmann::json mergeAndList(nlohmann::json serverRows);
    void retryStore();
    // The rows shown again as the store holds them now (a result saved or
    // sent since they were listed), whatever the load that follows brings.
    void showStoredStates();
    void updateLabelAndComboBox();
    void recalcue();
    void writeCounters();
    void stopBlink();
    void rowShown(ui::TableViewCell* cell, const ui::IndexPath& indexPath);
    static nlohmann::json displayRow(const SuperiseTask& task);
    // The inspection form for a listed row: the stored task, "提交" online, "保存" offline.
    std::shared_ptr<SuperiseDetailController> formFor(const nlohmann::json& row);

    Kind kind_;
    TaskSurperiseController* controller_;
    std::shared_ptr<SuperviseOffline> offline_;
    std::unique_ptr<WholeList> list_;
    std::unique_ptr<CCLocalQuery> _localQuery;
    std::vector<SuperiseTask> _mAllArray, _mTempArray;
    SuperiseTaskCounts counts_;
    os::RunLoop::TimerId timer_ = 0;
    std::shared_ptr<CCToggleView> _toggleView;
    std::vector<std::shared_ptr<CCComboBox>> boxes_;
    std::shared_ptr<TextField> _keyWords;
    std::vector<std::shared_ptr<CCLabel>> labels_;
    std::shared_ptr<ui::View> allwaysShowView_, tableArea_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<BNetworkHelper> taskRequest_;
    std::shared_ptr<ui::RefreshHeaderView> header_;  // offline
    os::RunLoop::TimerId delayDo_ = 0;
    bool storeUnreadable_ = false;
    std::optional<nlohmann::json> unmerged_;  // the server's rows the store could not take yet
    StoreRetry storeRetry_;
    std::shared_ptr<ui::Label> storeNote_;
};
