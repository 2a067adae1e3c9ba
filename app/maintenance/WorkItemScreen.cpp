#include "maintenance/WorkItemScreen.h"

#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "maintenance/WorkItemUpload.h"
#include "os/DateFormat.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"

namespace {
const ui::Color kHeadingBlue(0, 0, 1, 1);
}

WorkItemScreen::WorkItemScreen(float photoQuality) : upload_(WorkItemUpload::create(photoQuality)) {
    setHidesBottomBarWhenPushed(true);
    upload_->failed = [] {
        ScreenSession::stopBusy();
        ScreenSession::toast("提交数据失败");
    };
    upload_->done = [this] {
        ScreenSession::stopBusy();
        ScreenSession::toast("提交数据成功");
        submitted();
    };
}

WorkItemScreen::~WorkItemScreen() {
    upload_->cancel();
    upload_->done = nullptr;
    upload_->failed = nullptr;
    upload_->nextPhoto = nullptr;
    upload_->photoAccepted = nullptr;
}

std::string WorkItemScreen::text(const std::string& key) const { return ServerReply::text(dictionary_, key); }

std::string WorkItemScreen::getDateTime() { return os::DateFormat::formatNow("yyyy-MM-dd HH:mm:ss"); }

void WorkItemScreen::viewWillAppear(bool) {
    ui::Application::shared().setStatusBarHidden(true);
    fitScrollView();
}

void WorkItemScreen::viewDidAppear(bool) { fitScrollView(); }

void WorkItemScreen::fitScrollView() {
    // The scroll view fills what the navigation bar leaves, so its end can be scrolled into sight.
    if (scrollView_) scrollView_->setFrame(view()->bounds());
}

void WorkItemScreen::setupBar(const std::string& title, int backTag) {
    setTitle(title);
    auto back = CCUITool::getDefaultBackView(unsigned(backTag));
    back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(back));
}

void WorkItemScreen::buildFrame() {
    // The view's room, which the page follows.
    const double W = view()->bounds().width(), H = view()->bounds().height();
    view()->setBackgroundColor(ui::Color::whiteColor());

    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H));
    scrollView_->setAutoresizingMask(ui::View::FlexibleHeight);
    scrollView_->setScrollEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setAlwaysBounceHorizontal(true);
    view()->addSubview(scrollView_);
    label(*scrollView_, ui::Rect(10, 5, W / 2, 15), "编号:" + text("No"), 12);
    auto user = StaticModel::getUserModel();
    auto worker = label(*scrollView_, ui::Rect(W / 2, 5, W / 2, 15), "作业员:" + (user ? user->Name() : ""), 12);
    worker->setTextAlignment(ui::TextAlignment::Center);
}

std::shared_ptr<ui::View> WorkItemScreen::box(const ui::Rect& frame, const std::string& heading) {
    auto v = std::make_shared<ui::View>(frame);
    v->layer().setBorderWidth(1);
    v->layer().setBorderColor(ui::Color::grayColor());
    auto h = label(*v, ui::Rect(10, 5, frame.width(), 20), heading, 15);
    h->setTextColor(kHeadingBlue);
    h->setTextAlignment(ui::TextAlignment::Center);
    scrollView_->addSubview(v);
    return v;
}

std::shared_ptr<CCLabel> WorkItemScreen::label(ui::View& into, const ui::Rect& frame, const std::string& text,
                                               double size) {
    auto l = std::make_shared<CCLabel>(frame);
    l->setFont(ui::Font::systemFontOfSize(size));
    l->setText(text);
    into.addSubview(l);
    return l;
}

std::shared_ptr<CCButton> WorkItemScreen::button(ui::View& into, const ui::Rect& frame, int style,
                                                 const std::string& title, int tag) {
    auto b = std::make_shared<CCButton>(frame, style, title);
    b->setTag(tag);
    b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    into.addSubview(b);
    return b;
}

std::shared_ptr<CCComboBox> WorkItemScreen::comboBox(ui::View& into, const ui::Rect& frame,
                                                     const std::vector<std::string>& items, int tag) {
    auto box = std::make_shared<CCComboBox>(frame);
    box->setDataArray(items);
    box->setTag(tag);
    box->setDelegate(this);
    into.addSubview(box);
    return box;
}

std::shared_ptr<ui::TextView> WorkItemScreen::makeNoteView(const ui::Rect& frame) {
    auto note = std::make_shared<ui::TextView>(frame);
    note->setTextAlignment(ui::TextAlignment::Left);
    note->setBackgroundColor(ui::Color::whiteColor());
    note->layer().setBorderWidth(1);
    note->layer().setBorderColor(ui::Color::grayColor());
    note->layer().setCornerRadius(10);
    note->setDelegate(this);
    return note;
}

PhotoArea::Config WorkItemScreen::photoConfig(std::size_t maxPhotos) {
    PhotoArea::Config c;
    c.timeFormat = "yyyy-MM-dd HH:mm:ss";
    c.separatorStandIn = "";  // a "," in a description would shift the record's photo lists
    c.maxPhotos = maxPhotos;
    c.sheetTitle = "";
    c.cameraTitle = "打开照相机";
    c.libraryTitle = "从手机相册获取";
    c.slotX = 0;
    c.timeAsLink = true;
    c.timeLinkSize = 12;  // the time with its seconds keeps clear of "删除"
    return c;
}

void WorkItemScreen::send(const std::string& body) {
    std::printf("提交数据：%s\n", body.c_str());
    std::string url =
        ScreenSession::url(StaticModel::returnPlistUrl("url_MyTask_weihu_bujian").value_or(""), {num_});
    ScreenSession::startBusy("提交数据中，请稍后...");
    upload_->start(url, body);
}

void WorkItemScreen::textViewDidBeginEditing(ui::TextView* textView) {
    if (textView) shift_.began(view(), *textView);
}

void WorkItemScreen::textViewDidEndEditing(ui::TextView*) { shift_.ended(); }

bool WorkItemScreen::textViewShouldChangeTextInRange(ui::TextView* textView, ui::Range, const std::string& text) {
    if (text != "\n") return true;
    if (textView) textView->resignFirstResponder();
    return false;
}
