/*
 * Shows one courseware item and runs its download from the tap to the opened file. The constructor
 * requests the description, builds the controls and subscribes to kCounted. One receiveData
 * overload takes the description, the other the download's result. A tap on the button passes
 * through a confirmation alert to the download, whose success posts a notification and raises a
 * second alert. The counts on screen change only in the kCounted observer, not when the download
 * itself ends.
 */
#include "training/TrainCourwareDetailView.h"

#include <algorithm>

#include "controls/CCUITool.h"
#include "Common/FileDownLoad.h"
#include "os/FileManager.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/Json.h"
#include "os/NotificationCenter.h"
#include "training/RuleAndSceneDetailView.h"
#include "training/TrainCouswareView.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/WebView.h"

// A record that is no object is replaced by an empty one, so later lookups and raiseCount have an
// object to work on.
TrainCourwareDetailView::TrainCourwareDetailView(const ui::Rect& frame, const nlohmann::json& dict,
                                                 std::int64_t index)
    : ui::View(frame), _mDict(dict.is_object() ? dict : nlohmann::json::object()), _index(index) {
    _networkHelper = NetworkHelper::create();
    _networkHelper->setDelegate(this);
    // Without a template no overlay is started and loading_ stays false, so the destructor has
    // none to end. The reply must come after loadView below has made _webView, which receiveData
    // dereferences.
    if (auto format = StaticModel::returnPlistUrl(kDescriptionKey)) {
        ScreenSession::startBusy("加载中...");
        loading_ = true;
        _networkHelper->obtainDataWithUrl(ScreenSession::url(*format, {ServerReply::id(_mDict, "Id")}));
    }
    _fileLoad = FileDownLoad::create();
    _fileLoad->setDelegate(this);
    loadView(frame);
    // A read or a download of this item the server has taken.
    os::NotificationCenter::defaultCenter().addObserver(
        this, TrainCouswareView::kCounted, [this](const os::Notification& note) {
            std::int64_t place = -1;
            const std::string id = ServerReply::id(_mDict, "Id");
            // Place and Id must both agree, since two rows may share an Id. An empty id is refused
            // first because it would equal an empty "Id" in the notification.
            if (!TrainCouswareView::placeOf(note, place) || place != _index || id.empty() ||
                os::Json::text(note.userInfo, "Id") != id)
                return;
            const std::string key = os::Json::text(note.userInfo, "Count");
            if (key == "ReadTimes") {
                // _mDict is this view's own copy; the list raises the count in its own record
                // separately.
                TrainCouswareView::raiseCount(_mDict, key);
                read_->setText("阅读：" + ServerReply::text(_mDict, key));
            } else if (key == "DownloadTimes") {
                TrainCouswareView::raiseCount(_mDict, key);
                download_->setText("下载：" + ServerReply::text(_mDict, key));
            }
        });
}

TrainCourwareDetailView::~TrainCourwareDetailView() {
    os::NotificationCenter::defaultCenter().removeObserver(this);
    _fileLoad->cancel();  // nothing is reported to a view that is gone
    _networkHelper->cancel();
    // The overlay is ended here only while the description is still awaited; once the reply has
    // come, showText has ended it.
    if (loading_) ScreenSession::stopBusy();
}

void TrainCourwareDetailView::loadView(const ui::Rect& frame) {
    setBackgroundColor(ui::Color::whiteColor());
    const double w = frame.width();

    // The title spans 5 to w - 45, exactly where the button begins.
    title_ = std::make_shared<CCLabel>(ui::Rect(5, 5, w - 50, 0), 0);
    title_->setTextColor(ui::Color::blueColor());
    title_->setFont(CCUITool::getDefaultFont(15));
    title_->setText(ServerReply::text(_mDict, "Title"));
    addSubview(title_);
    button_ = std::make_shared<CCButton>(ui::Rect(w - 45, 5, 40, 25), CCButton::Orange, "下载");
    button_->addTarget(this, [this](ui::Control*) { linkClickAction(); }, ui::ControlEvent::TouchUpInside);
    addSubview(button_);

    // The counts go 10 below whichever ends lower, the title or the button (5 + 25 = 30). A title
    // ending at 23 gives y = 40, one ending at 50 gives y = 60.
    const double y = std::max(title_->frame().maxY(), 30.0) + 10;
    read_ = std::make_shared<CCLabel>(ui::Rect(5, y, 0, 0), 0);
    read_->setText("阅读：" + ServerReply::text(_mDict, "ReadTimes"));
    addSubview(read_);
    // The read label must have its text before this line, because its measured right edge decides
    // where this one starts.
    download_ = std::make_shared<CCLabel>(ui::Rect(read_->frame().maxX() + 30, y, 0, 0), 0);
    download_->setText("下载：" + ServerReply::text(_mDict, "DownloadTimes"));
    addSubview(download_);
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::Rect(w - 30, y - 5, 25, 25),
                                                             ui::ActivityIndicatorView::Style::Gray);
    // Hiding when stopped is what makes the indicator usable as the download flag: isDownloading
    // reads nothing but its hidden state.
    indicator_->setHidesWhenStopped(true);
    indicator_->stopAnimating();
    addSubview(indicator_);

    const double top = std::max(read_->frame().maxY(), download_->frame().maxY()) + 5;
    _webView = std::make_shared<ui::WebView>(ui::Rect(0, top, w, frame.height() - top));
    _webView->setBackgroundColor(ui::Color::clearColor());
    addSubview(_webView);
}

void TrainCourwareDetailView::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    // Cleared together with the overlay's end in showText, so the destructor does not end it a
    // second time.
    loading_ = false;
    RuleAndSceneDetailView::showText(*_webView, data, isSuccess, message);
}

bool TrainCourwareDetailView::isDownloading() const { return !indicator_->isHidden(); }

void TrainCourwareDetailView::linkClickAction() {
    // Made on the first tap and then reused.
    if (!_alertView)
        _alertView = std::make_shared<ui::AlertView>("温馨提示", "确定下载文件？", this, "取消",
                                                     std::vector<std::string>{"确定"});
    _alertView->setTag(ConfirmAlert);
    _alertView->show();
}

void TrainCourwareDetailView::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    if (!alertView || buttonIndex != 1) return;
    // Both alerts report to this method, and the tag alone tells whether "确定" means opening the
    // saved file or starting a download.
    if (alertView->tag() == OpenAlert) {
        if (!saved_.empty()) ui::Application::shared().openURL("file://" + saved_);
        return;
    }
    if (alertView->tag() != ConfirmAlert) return;
    // Checked after the confirmation, so a second "确定" during a download leaves the running one
    // untouched.
    if (isDownloading()) {
        ScreenSession::toast("正在下载文件，请稍后...");
        return;
    }
    // Started before the request, so the state already reads as downloading when the result
    // arrives and stops it.
    indicator_->startAnimating();
    const std::string url = ServerReply::text(_mDict, "DownloadUrl");
    _fileLoad->fileLoadWithUrl(url, true, fileNameOf(_mDict, url));
}

// With the title "A" and an address ending in "b.pdf?x=1", the last component is "b.pdf" and the
// result "A.pdf".
std::string TrainCourwareDetailView::fileNameOf(const nlohmann::json& record, const std::string& url) {
    // The course's title (its number without one), with the file's extension.
    std::string name = ServerReply::text(record, "Title");
    if (name.empty()) name = ServerReply::text(record, "Id");
    if (name.empty()) return {};
    // The query and fragment are cut off first, as a slash or dot in them would be taken for part
    // of the path.
    std::string last = os::FileManager::lastPathComponent(url.substr(0, url.find_first_of("?#")));
    auto dot = last.rfind('.');
    // The limit of 8 includes the dot: ".pdf" counts 4 and is kept, ".download" counts 9 and is
    // dropped. A leading dot, as in ".pdf" alone, starts no extension.
    if (dot != std::string::npos && dot > 0 && last.size() - dot <= 8) name += last.substr(dot);
    return name;
}

void TrainCourwareDetailView::receiveData(const std::optional<std::string>& data, bool isSuccess,
                                          const std::string& message) {
    // Stopped before the outcome is looked at, so that a failed download can be started again.
    indicator_->stopAnimating();
    if (!isSuccess || !data) {
        ScreenSession::toast(message);
        return;
    }
    // Set before the alert is shown, since its "确定" opens whatever path saved_ holds.
    saved_ = *data;
    // The list tells the server; the count shown rises once the server has
    // taken it. A courseware without an id gets no count.
    if (const std::string id = ServerReply::id(_mDict, "Id"); !id.empty())
        os::NotificationCenter::defaultCenter().postNotification(TrainCouswareView::kNotification, {{"Id", id}},
                                                                 std::to_string(_index));
    // A separate alert, so the reused confirmation alert keeps its own tag.
    auto alert = std::make_shared<ui::AlertView>("温馨提示", "文件下载成功，是否打开?", this, "取消",
                                                 std::vector<std::string>{"确定"});
    alert->setTag(OpenAlert);
    alert->show();
}
