/*
 * Builds the common parts of the execution screens and steers a result from sending to a settled
 * outcome. send hands the body to the upload, whose done and failed callbacks come back here; a
 * record without a clear answer makes the screen Unsettled and starts a read of the item list.
 * serverSays then settles the result, leaves its photos to go, or asks the person whether to send
 * again. resultState_ decides what the next press of submit means, so settlesFirst has to be asked
 * before a new result is sent.
 */
#include "maintenance/WorkItemScreen.h"

#include "Common/BNetworkHelper.h"
#include "Common/SettleTexts.h"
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
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"

namespace {
const ui::Color kHeadingBlue(0, 0, 1, 1);
}

struct WorkItemScreen::ResendAsk : ui::AlertViewDelegate {
    WorkItemScreen* screen = nullptr;
    void clickedButtonAtIndex(ui::AlertView* alert, int index) override {
        // Cancelling leaves the state Unsettled, so the next press checks with the server again.
        if (!alert || index == alert->cancelButtonIndex()) return;
        // Back to Editing before submitResult, so that settlesFirst lets this sending through
        // instead of starting another check.
        screen->resultState_ = ResultState::Editing;
        screen->showNote("");
        screen->submitResult();
    }
};

WorkItemScreen::WorkItemScreen(float photoQuality) : upload_(WorkItemUpload::create(photoQuality)) {
    setHidesBottomBarWhenPushed(true);
    // Both callbacks hold a bare this, which is why the destructor clears them.
    upload_->failed = [this] {
        ScreenSession::stopBusy();
        // Photos go only after the record was taken, so a failure among them still means that the
        // server has a result from this screen.
        if (upload_->inPhotoPhase()) takenBefore_ = true;
        if (upload_->outcome().unknown()) {
            // A lost record answer calls for a check of the item list; a lost photo answer gets
            // only a toast, since that list is read here for the item's status alone.
            if (!upload_->inPhotoPhase()) return resultUnknown();
            return ScreenSession::toast(photoUnknown(upload_->outcome().answered));
        }
        ScreenSession::toast("提交数据失败");
    };
    upload_->done = [this] {
        takenBefore_ = true;
        resultState_ = ResultState::Editing;
        showNote("");
        ScreenSession::stopBusy();
        ScreenSession::toast("提交数据成功");
        submitted();
    };
}

// The helper, the alert and the upload are shared objects that others may still hold, so each is
// cut off from the screen before the members go.
WorkItemScreen::~WorkItemScreen() {
    if (checkHelper_) checkHelper_->cancel();
    if (resendAlert_) resendAlert_->setDelegate(nullptr);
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

// The Return key arrives as a lone "\n": it closes the keyboard and is kept out of the text.
// Longer text with a line break in it, such as "a\nb", does not equal "\n" and is let in.
bool WorkItemScreen::textViewShouldChangeTextInRange(ui::TextView* textView, ui::Range, const std::string& text) {
    if (text != "\n") return true;
    if (textView) textView->resignFirstResponder();
    return false;
}

std::string WorkItemScreen::outcomeUnknown(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，提交结果未知，作业结果可能已送达服务器；\n再次提交时将先向服务器核对";
}

std::string WorkItemScreen::photoUnknown(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，图片上传结果未知，可能已送达服务器；\n图片留在本页，再次提交将重新上传";
}

std::string WorkItemScreen::heldPhotosNote(std::size_t photos) {
    return "上次提交的作业结果已送达服务器，还有" + std::to_string(photos) + "张图片未上传。点“提交”上传图片。";
}

// The label is made at the first text that is not empty and reused after that; an empty text hides
// it. It comes to the front whenever it shows a text, since views added later would otherwise
// cover it.
void WorkItemScreen::showNote(const std::string& text) {
    if (!outcomeNote_) {
        if (text.empty()) return;
        outcomeNote_ = std::make_shared<CCLabel>(ui::Rect(0, 0, view()->bounds().width(), 44));
        outcomeNote_->setFont(ui::Font::systemFontOfSize(12));
        outcomeNote_->setNumberOfLines(0);
        outcomeNote_->setBackgroundColor(ui::Color(1, 0.97, 0.8, 1));
        outcomeNote_->setAutoresizingMask(ui::View::FlexibleWidth);
        view()->addSubview(outcomeNote_);
    }
    outcomeNote_->setText(text);
    outcomeNote_->setHidden(text.empty());
    if (!text.empty()) view()->bringSubviewToFront(outcomeNote_.get());
}

// The state changes before checkServer because serverSays drops an answer that finds any other
// state. This check is a silent one (false): it may change the note or settle the result, but it
// asks the person nothing.
void WorkItemScreen::resultUnknown() {
    resultState_ = ResultState::Unsettled;
    ScreenSession::toast(outcomeUnknown(upload_->outcome().answered));
    showNote(kUnknownNote);
    checkServer(false);
}

// False lets the caller go on with a new result; true means the press was used up here, by a check
// or by sending the remaining photos.
bool WorkItemScreen::settlesFirst() {
    switch (resultState_) {
        case ResultState::Editing: return false;
        case ResultState::Unsettled: checkServer(true); return true;
        case ResultState::Held:
            ScreenSession::startBusy("提交数据中，请稍后...");
            // Only the photos go, as the server already has the record; sending that too would
            // submit the result twice.
            upload_->startPhotos();
            return true;
    }
    return false;
}

void WorkItemScreen::checkServer(bool pressed) {
    // A read still under way is cancelled first, so that two answers do not compete to settle the
    // same result.
    if (checkHelper_) checkHelper_->cancel();
    checkHelper_ = BNetworkHelper::create();
    checkHelper_->setReplyLimits(ReplyEnvelope::kWholeList);
    if (pressed) ScreenSession::startBusy(kChecking);
    const std::string url = ScreenSession::url(StaticModel::returnPlistUrl("url_MyTask_weihuTaskList").value_or(""),
                                               {ScreenSession::account(), num_});
    // Copied into the callback, so the rows are compared with the number this check was started
    // for.
    const std::string no = text("No");
    checkHelper_->readWithUrl(url, {}, 25, [this, pressed, no](const std::optional<std::string>&,
                                                               std::optional<nlohmann::json> reply, bool ok,
                                                               const std::string&) {
        // Stays empty when the read failed or gave no rows to go through, which is not the same as
        // false: false means the list was read and lacks a row with both this number and "已提交".
        std::optional<bool> held;
        if (auto rows = ok && reply ? ServerReply::rowsOf(*reply) : std::nullopt) {
            held = false;
            for (const auto& row : *rows)
                if (ServerReply::text(row, "No") == no && ServerReply::text(row, "Status") == "已提交") held = true;
        }
        serverSays(held, pressed);
    });
}

// Decides from the list what became of the result. If it is held, the list can tell, and 2 photos
// are left, the state becomes Held: a pressed check sends them at once, a silent one leaves them
// for the next press. With no photos left, submitted() runs in either case.
void WorkItemScreen::serverSays(std::optional<bool> held, bool pressed) {
    // The result may have been settled or sent again while the list was being read; a late answer
    // must not undo that.
    if (resultState_ != ResultState::Unsettled) return;
    // "已提交" settles it only where it cannot have been there before it went.
    const bool tells = !takenBefore_ && text("Status") != "已提交";
    if (held == true && tells) {
        // From now on "已提交" in the list may stem from this result, so it cannot prove that a later
        // one arrived.
        takenBefore_ = true;
        if (const std::size_t photos = photosLeft(); photos > 0) {
            resultState_ = ResultState::Held;
            showNote(heldPhotosNote(photos));
            if (!pressed) return;
            ScreenSession::startBusy("提交数据中，请稍后...");
            upload_->startPhotos();
            return;
        }
        resultState_ = ResultState::Editing;
        showNote(kHeldNote);
        if (pressed) {
            ScreenSession::stopBusy();
            ScreenSession::toast("提交数据成功");
        }
        submitted();
        return;
    }
    if (!pressed) return;  // the note stands; the next 提交 looks again
    ScreenSession::stopBusy();
    // The question follows the three cases: list unreadable, "已提交" shown but possibly from before,
    // or not shown at all.
    askResend(!held ? SettleTexts::kListUnreadable : held == true ? SettleTexts::kListBeforeUnknown
                                                                   : SettleTexts::kListLacks);
}

void WorkItemScreen::askResend(const std::string& question) {
    // The alert gets a bare pointer to this delegate, so resendAsk_ must live as long as the alert
    // can call it; the destructor detaches the alert first.
    if (!resendAsk_) resendAsk_ = std::make_unique<ResendAsk>();
    resendAsk_->screen = this;
    resendAlert_ = std::make_shared<ui::AlertView>(SettleTexts::kAskTitle, question, resendAsk_.get(), "取消",
                                                   std::vector<std::string>{kResendTitle});
    resendAlert_->show();
}
