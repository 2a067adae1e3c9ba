#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/ImageDecoder.h"
#include "ui/ViewController.h"

class CCButton;
class CCImagePickerViewNet;
class CCLabel;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os
namespace ui {
class AlertView;
class Image;
class ScrollView;
}  // namespace ui

// One service job, read only: its number and the worker, the box
// "任务基本信息" with seventeen lines whose height follows their text, the
// job's picture when it has one, "定位" (the route to the site) and
// "进入作业" (the execution screen).
class OnlineInfoViewController : public ui::ViewController {
public:
    enum Tag { Back = 101, Locate = 102, Enter = 103 };

    // The seventeen lines: title and record key.
    static const std::vector<std::pair<std::string, std::string>>& lines();

    OnlineInfoViewController();
    ~OnlineInfoViewController() override;

    const nlohmann::json& dictionary() const { return dictionary_; }
    void setDictionary(nlohmann::json record) { dictionary_ = std::move(record); }

    void loadView() override;
    void clickAction(ui::View* sender);
    void goLocate();
    void doFuctionService();
    // The picture request ended: the picture is decoded aside, then shown.
    void requestFinished(const os::HttpResponse& response);

    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    ui::View* box() const { return box_.get(); }
    const std::vector<std::shared_ptr<CCLabel>>& lineLabels() const { return lineLabels_; }
    CCImagePickerViewNet* imagePickerView() const { return imagePickerView_.get(); }
    CCButton* enterButton() const { return enterButton_.get(); }
    CCButton* locateButton() const { return locateButton_.get(); }
    // Fetching or decoding the picture.
    bool pictureLoading() const { return httpRequest_ != nullptr || (pictureJob_ && !pictureJob_->ended()); }

private:
    std::string text(const std::string& key) const;
    void dropRequest();
    void showPicture(const std::shared_ptr<ui::Image>& picture, int status);

    nlohmann::json dictionary_ = nlohmann::json::object();
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::View> box_;
    std::vector<std::shared_ptr<CCLabel>> lineLabels_;
    std::shared_ptr<CCImagePickerViewNet> imagePickerView_;
    std::shared_ptr<CCButton> enterButton_, locateButton_;
    std::shared_ptr<os::HttpConnection> httpRequest_;
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<ui::ImageDecoder::Job> pictureJob_;
};
