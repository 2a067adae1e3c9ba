#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Common/FileDownLoadDelegate.h"
#include "Common/NetworkHelperDelegate.h"
#include "ui/AlertViewDelegate.h"
#include "ui/View.h"

class CCButton;
class CCLabel;
class FileDownLoad;
class NetworkHelper;
namespace ui {
class ActivityIndicatorView;
class AlertView;
class WebView;
}  // namespace ui

// One courseware item (the knowledge detail screen's view number 2): its
// title, read and download counts, its description (HTML, fetched under the
// busy overlay "加载中...") and "下载", which saves its file into the app's
// documents after a confirmation. A finished download tells the list
// (notification "TrainCouswareView" with the "Id"), which tells the server,
// and offers to open the file; the counts shown rise when the server has
// taken a read or a download of the item (TrainCouswareView::kCounted).
// The download ends with the view.
class TrainCourwareDetailView : public ui::View,
                                public NetworkHelperDelegate,
                                public FileDownLoadDelegate,
                                public ui::AlertViewDelegate {
public:
    static constexpr char kDescriptionKey[] = "url_firetrain_courseware_d";
    enum AlertTag { ConfirmAlert = 1, OpenAlert = 2 };

    TrainCourwareDetailView(const ui::Rect& frame, const nlohmann::json& dict, std::int64_t index);
    ~TrainCourwareDetailView() override;

    // The description's reply.
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    // The end of a download.
    void receiveData(const std::optional<std::string>& data, bool isSuccess, const std::string& message) override;
    void linkClickAction();
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;

    const nlohmann::json& mDict() const { return _mDict; }
    std::int64_t index() const { return _index; }
    bool isDownloading() const;
    CCLabel* titleLabel() const { return title_.get(); }
    CCLabel* readLabel() const { return read_.get(); }
    CCLabel* downloadLabel() const { return download_.get(); }
    CCButton* downloadButton() const { return button_.get(); }
    ui::WebView* webView() const { return _webView.get(); }
    // The path of the last file saved ("" before one).
    const std::string& savedPath() const { return saved_; }
    // The name a course's file is saved under: its title (or number) and the
    // extension of its address ("" when the record has neither).
    static std::string fileNameOf(const nlohmann::json& record, const std::string& url);

private:
    void loadView(const ui::Rect& frame);

    nlohmann::json _mDict;
    std::int64_t _index;
    std::shared_ptr<NetworkHelper> _networkHelper;
    std::shared_ptr<FileDownLoad> _fileLoad;
    std::shared_ptr<ui::AlertView> _alertView;
    bool loading_ = false;
    std::string saved_;
    std::shared_ptr<CCLabel> title_, read_, download_;
    std::shared_ptr<CCButton> button_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::WebView> _webView;
};
