/*
 * Shows one service job as a read-only page and fetches its picture in the background. The record
 * must be set with setDictionary before the view loads, because loadView reads it to build the
 * labels, the box and the picture slot. A picture goes through three steps: an HTTP request, a
 * decode job on a worker, then showPicture on the main loop. httpRequest_ and pictureJob_ hold the
 * step in progress, so dropRequest can stop either. The back view and the buttons all arrive at
 * clickAction, which tells them apart by tag.
 */
#include "maintenance/OnlineInfoViewController.h"

#include <cstdio>

#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/RouteSearchViewController.h"
#include "kit/ServerReply.h"
#include "maintenance/DoFunctionsServiceViewController.h"
#include "os/HttpConnection.h"
#include "os/Url.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {
constexpr double kPictureTimeout = 60;
constexpr double kSlotHeight = 60;
}  // namespace

const std::vector<std::pair<std::string, std::string>>& OnlineInfoViewController::lines() {
    // The order counts: loadView puts the locate button beside index 3, the work address, so a row
    // inserted above it would move the button to another line. One title appears twice, with
    // different keys, so a title does not identify a line.
    static const std::vector<std::pair<std::string, std::string>> l = {
        {"任务单号：", "No"},           {"任务标题：", "TaskTitle"},       {"申请客户：", "ApplyCustomer"},
        {"工作地址：", "WorkAddress"},  {"客户联系人：", "CustomerContact"}, {"联系电话：", "CustomerPhone"},
        {"要求出发时间：", "CutoffTime"}, {"要求完成时间：", "ApplayTime"},  {"服务类型：", "ServiceType"},
        {"优先级：", "TaskPriority"},    {"设备名称：", "ApplySource"},     {"部件故障：", "FaultLocation"},
        {"系统类别：", "SystemType"},    {"申请描述：", "FaultDescription"}, {"调度人员：", "Dispatcher"},
        {"联系电话：", "DispatcherPhone"}, {"调度说明：", "FaultRRremark"}};
    return l;
}

OnlineInfoViewController::OnlineInfoViewController() {
    setHidesBottomBarWhenPushed(true);
    // The bar reads the items when the screen is pushed: they are made with it.
    auto back = CCUITool::getDefaultBackView(Back);
    back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(back));
    setTitle("智能服务作业");
}

// The request's callback captures a plain this, so the request is cancelled before the object
// goes. The decode job holds only a weak pointer.
OnlineInfoViewController::~OnlineInfoViewController() { dropRequest(); }

std::string OnlineInfoViewController::text(const std::string& key) const { return ServerReply::text(dictionary_, key); }

void OnlineInfoViewController::loadView() {
    const auto screen = loadFrame();
    const double W = screen.width();
    auto root = std::make_shared<ui::View>(screen);
    root->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    root->setBackgroundColor(ui::Color::whiteColor());
    setView(root);
    // The scroll view fills what the bar leaves, so the content's end can be scrolled into sight.
    scrollView_ = std::make_shared<ui::ScrollView>(root->bounds());
    scrollView_->setAutoresizingMask(ui::View::FlexibleHeight);
    scrollView_->setScrollEnabled(true);
    scrollView_->setBounces(false);
    root->addSubview(scrollView_);

    // Returns the label so the caller can still adjust it, as the worker line does with its
    // alignment.
    auto small = [&](const ui::Rect& frame, const std::string& value) {
        auto l = std::make_shared<CCLabel>(frame);
        l->setFont(ui::Font::systemFontOfSize(12));
        l->setText(value);
        scrollView_->addSubview(l);
        return l;
    };
    small(ui::Rect(10, 5, W / 2, 15), "编号:" + text("No"));
    auto user = StaticModel::getUserModel();
    small(ui::Rect(W / 2, 5, W / 2, 15), "作业员:" + (user ? user->Name() : ""))
        ->setTextAlignment(ui::TextAlignment::Center);

    // The height is 0 for now: it depends on the text heights of the lines and is set once they
    // have been laid out.
    box_ = std::make_shared<ui::View>(ui::Rect(5, 25, W - 10, 0));
    auto heading = std::make_shared<CCLabel>(ui::Rect(10, 5, W, 20));
    heading->setFont(ui::Font::systemFontOfSize(15));
    heading->setTextColor(ui::Color(0, 0, 1, 1));
    heading->setTextAlignment(ui::TextAlignment::Center);
    heading->setText("任务基本信息");
    box_->addSubview(heading);

    // Top of the next line within the box. The heading ends at 25 (5 + 20), so the first line
    // starts 5 below it.
    double y = 30;
    for (std::size_t i = 0; i < lines().size(); ++i) {
        // The address line stops short of its "定位" button, so the two never overlap.
        const double width = i == 3 ? 250 : W - 10;
        auto label = std::make_shared<CCLabel>(ui::Rect(5, y, width, 0), 0);
        label->setText(lines()[i].first + text(lines()[i].second));
        box_->addSubview(label);
        lineLabels_.push_back(label);
        if (i == 3) {
            // The address label runs from 5 to 255, which leaves a gap of 5 before the button at
            // 260.
            locateButton_ = std::make_shared<CCButton>(ui::Rect(260, y, 40, 25), 1, "定位");
            locateButton_->setTag(Locate);
            locateButton_->addTarget(this, [this](ui::Control* s) { clickAction(s); }, ui::ControlEvent::TouchUpInside);
            box_->addSubview(locateButton_);
        }
        // The height is read back after the text is set, since the label was created with height
        // 0. A label 40 high at y 30 puts the next one at 75.
        y += label->frame().height() + 5;
    }

    double slotHeight = 0;
    const std::string url = text("Imageurled");
    // The slot is reserved as soon as the key is present, before any data arrives, so the box
    // keeps its height whether or not the picture comes.
    if (dictionary_.is_object() && dictionary_.contains("Imageurled")) {
        imagePickerView_ = std::make_shared<CCImagePickerViewNet>(ui::Rect(0, y + 10, W - 20, kSlotHeight));
        box_->addSubview(imagePickerView_);
        slotHeight = kSlotHeight;
        os::HttpRequest request;
        request.url = os::Url::escapeAddress(url);
        request.timeout = kPictureTimeout;
        request.maxBodyBytes = ReplyEnvelope::kPictureBytes;
        request.mayRepeat = true;  // a picture
        httpRequest_ = os::HttpConnection::start(std::move(request), [this](const os::HttpResponse& r) { requestFinished(r); });
    }
    // With a slot, the picture runs from y + 10 to y + 70 and the box ends at y + 80, leaving 10
    // below it. Without one the box ends at y + 20.
    box_->setFrame(ui::Rect(5, 25, W - 10, y + slotHeight + 20));
    box_->layer().setBorderWidth(1);
    box_->layer().setBorderColor(ui::Color::grayColor());
    scrollView_->addSubview(box_);

    // The box starts at 25, so the button lands 5 below its lower edge. For a box 500 high, the
    // box ends at 525, the button starts at 530 and the content ends at 610.
    const double top = box_->frame().height() + 30;
    enterButton_ = std::make_shared<CCButton>(ui::Rect(200, top, 80, 25), 1, "进入作业");
    enterButton_->setTag(Enter);
    enterButton_->addTarget(this, [this](ui::Control* s) { clickAction(s); }, ui::ControlEvent::TouchUpInside);
    scrollView_->addSubview(enterButton_);
    scrollView_->setContentSize(ui::Size{W, top + 80});
    std::printf("进入作业 %.0f, content %.0f\n", top, top + 80);
}

// Both handles are tested and then cleared, so a second call does nothing. That happens when the
// back view has already dropped the request and the destructor runs later.
void OnlineInfoViewController::dropRequest() {
    if (httpRequest_) httpRequest_->cancel();
    httpRequest_.reset();
    if (pictureJob_) pictureJob_->cancel();
    pictureJob_.reset();
}

void OnlineInfoViewController::requestFinished(const os::HttpResponse& response) {
    // Cleared first, so that a failed reply also leaves no request behind and pictureLoading turns
    // false.
    httpRequest_.reset();
    if (!response.ok()) {
        alert_ = std::make_shared<ui::AlertView>("下载出错", "出错了", nullptr, "OK");
        alert_->show();
        return;
    }
    // Decoded on the picture decoder's worker; the slot gets it on the main loop.
    auto bytes = std::make_shared<const ui::Image::Bytes>(response.body.begin(), response.body.end());
    // The screen may be closed while the worker is decoding. A weak pointer does not keep it
    // alive, and a failed lock later means the picture is discarded.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The job can outlive this call and response is only a reference, so the status and the body
    // are copied for it.
    const int status = response.status;
    pictureJob_ = ui::ImageDecoder::submit([bytes, weak, status]() -> ui::ImageDecoder::Then {
        auto picture = ui::Image::imageWithData(*bytes);
        // surface() is called for its effect alone, the comma dropping its value, and failed() is
        // asked afterwards. A picture that fails here becomes null and ends like data that could
        // not be decoded.
        if (picture && (picture->surface(), picture->failed())) picture = nullptr;
        return [weak, picture, status] {
            auto self = std::static_pointer_cast<OnlineInfoViewController>(weak.lock());
            if (self) self->showPicture(picture, status);
        };
    });
}

void OnlineInfoViewController::showPicture(const std::shared_ptr<ui::Image>& picture, int status) {
    pictureJob_.reset();
    if (!picture || !imagePickerView_) {
        std::printf("picture of %s: no picture (status %d)\n", text("No").c_str(), status);
        return;  // the slot stays empty
    }
    imagePickerView_->imageView()->startLoadLocal(picture);
    // Time and remark come from the job record, not from the reply, and are filled in only
    // together with a picture.
    imagePickerView_->timeLabel()->setText(text("Imagetimeed"));
    imagePickerView_->desLabel()->setText(text("Imageramkered"));
}

void OnlineInfoViewController::clickAction(ui::View* sender) {
    if (!sender) return;
    switch (sender->tag()) {
        case Back:
            if (auto* nav = navigationController()) nav->popViewController(true);
            dropRequest();  // a late picture is not shown
            break;
        case Locate: goLocate(); break;
        case Enter: doFuctionService(); break;
        default: break;
    }
}

void OnlineInfoViewController::goLocate() {
    auto route = std::make_shared<RouteSearchViewController>();
    route->setLatitude(ServerReply::number(dictionary_, "fLatitude"));
    route->setLongitude(ServerReply::number(dictionary_, "fLongitude"));
    if (auto* nav = navigationController()) nav->pushViewController(route, false);
}

void OnlineInfoViewController::doFuctionService() {
    auto execution = std::make_shared<DoFunctionsServiceViewController>();
    // The job number is passed on before the push, so the new screen has it when it is shown.
    execution->setTaskNo(text("No"));
    if (auto* nav = navigationController()) nav->pushViewController(execution, false);
}
