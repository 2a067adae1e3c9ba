/*
 * Shows one camera's live picture with channel choice, talk, listen and a snapshot that some users
 * can upload. Loading builds the controls, then a reporter and a capturer are handed to the
 * connection before it is told to connect. Its results pass through one function that moves them
 * to the main thread and splits them into success and failure handlers, which drive the status
 * label, the buttons and the busy indicator. A snapshot starts as a request to the connection, is
 * written to disk on the display thread and returns as a result too. A closed flag, shared by the
 * ways of ending, goes from false to true and is not set back.
 */
#include "video/ZQPlayerView.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "Common/SettleTexts.h"
#include "Common/CCToolUtils.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDialogView.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "kit/ServerReply.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/Json.h"
#include "os/RunLoop.h"
#include "Model/ScreenSession.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "utility/local_capture_t.h"
#include "video/PaintingView.h"

namespace {
void toast(const std::string& text) {
    ScreenSession::toast(text);
}
// A failed stat of any kind counts as "not there", not only a missing file.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
// Reads the number at the start of the text, so "12ab" gives 12; empty, non-numeric or
// out-of-range text gives the fallback instead of an exception.
int toInt(const std::string& s, int fallback = 0) {
    try {
        return std::stoi(s);
    } catch (...) {
        return fallback;
    }
}
}  // namespace

ZQPlayerView::ZQPlayerView() : ScreenFrameController(TabBar::Hide), link_(std::make_shared<PlayerConnection>()) {}

ZQPlayerView::~ZQPlayerView() {
    // A screen that never disappeared still closes; the connection outlives
    // the screen until its close has returned.
    if (!closed_) link_->CloseAllForLogOutDev();
}

// Can be called before the view loads, since the connection is made in the constructor.
void ZQPlayerView::setDisplayPause(double seconds) { link_->setDisplayPause(seconds); }

void ZQPlayerView::loadView() {
    ScreenFrameController::loadView();
    // The view's room (the screen less the bar, less a strip above the
    // screens); the video area and the buttons under it follow it.
    auto root = view();
    const double W = root->bounds().width(), H = root->bounds().height();
    root->setBackgroundColor(ui::Color::whiteColor());

    _titleLabel = std::make_shared<CCLabel>(ui::Rect(0, 0, W, 30), 1);
    _titleLabel->setText("监控状态：未监控");
    _titleLabel->setTextAlignment(ui::TextAlignment::Center);
    _titleLabel->setFont(ui::Font::systemFontOfSize(17));
    _titleLabel->setBackgroundColor(ui::Color::fromRGB255(255, 252, 234));
    root->addSubview(_titleLabel);

    auto bar = std::make_shared<ui::View>(ui::Rect(0, 30, W, 35));
    bar->setBackgroundColor(ui::Color::whiteColor());
    _textConboBox = std::make_shared<CCLabel>(ui::Rect(5, 5, 70, 25), 1);
    _textConboBox->setText("通道选择：");
    _textConboBox->setFont(ui::Font::systemFontOfSize(14));
    bar->addSubview(_textConboBox);
    _comboBox = std::make_shared<CCComboBox>(ui::Rect(75, 5, W - 80, 25));
    _comboBox->setDataArray(channelName_);
    // The delegate is this screen's selected(), which starts a channel change.
    _comboBox->setDelegate(this);  // after the items: setting them reports nothing
    bar->addSubview(_comboBox);
    root->addSubview(bar);

    // The top 65 points are the label (30) and the channel bar (35). The area ends at H - 51,
    // which leaves 15 points above the buttons at H - 36. It may come back null, which
    // viewDidLoad() checks before connecting.
    PaintView = PaintingView::create(ui::Rect(0, 65, W, H - 116));
    if (PaintView) PaintView->setAutoresizingMask(ui::View::FlexibleHeight);
    if (PaintView) root->addSubview(PaintView);
    link_->setPaintView(PaintView);

    const char* titles[] = {"说", "听", "截图", "录像", "标清"};
    std::shared_ptr<CCButton>* buttons[] = {&_btnSpeak, &_btnHear, &_btnCapture};
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_shared<CCButton>(ui::Rect(5 + 65 * i, H - 36, 50, 25), 0, titles[i]);
        // Gives 101, 102 and 103, the values of kTalkTag, kHearTag and kCaptureTag, so the order
        // of titles and buttons must stay in step with those constants.
        b->setTag(101 + i);
        b->setAutoresizingMask(ui::View::FlexibleTopMargin);
        b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        root->addSubview(b);
        *buttons[i] = b;
    }
}

void ZQPlayerView::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    // Keeps the back button clear of the tags clickAction() handles itself: 0 there is the upload
    // dialog's submit button, while -1 falls through to the base class.
    if (backButton()) backButton()->setTag(-1);
    setThemeTitle("视频监控");
    // Starts on the first channel in the list; an empty list or an unreadable number gives channel
    // 0.
    chanel_ = chanelInteger_.empty() ? 0 : toInt(chanelInteger_.front());
    if (!PaintView) {
        // Without a video area there is nothing to play into: say so and
        // do not connect.
        std::fprintf(stderr, "player: the video area cannot be made\n");
        setButtonsEnabled(false);
        // Set here so that neither viewWillDisappear() nor the destructor closes the connection a
        // second time.
        closed_ = true;
        link_->CloseAllForLogOutDev();
        toast(PlayerConnection::kCannotShowVideo);
        return;
    }

    // Results come back on the main thread; the step waits until they are
    // handled (a connect success need not, but waiting costs it nothing).
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The callbacks hold the screen weakly because the screen owns the connection; a strong
    // pointer kept there would form a cycle and the screen would never be destroyed.
    link_->setReporter([weak](const PlayerConnection::Result& r) { deliver(weak, r); });
    link_->setCapturer([weak](yuv_t* picture) {
        // The display thread: the name and the file, then the result.
        auto screen = std::static_pointer_cast<ZQPlayerView>(weak.lock());
        if (!screen) return;
        screen->startCapture(picture);
    });
    DirectConnectVideo();
}

void ZQPlayerView::viewWillDisappear(bool animated) {
    ScreenFrameController::viewWillDisappear(animated);
    if (!closed_) {
        closed_ = true;
        link_->CloseAllForLogOutDev();
    }
}

// Reads the list by position, in the order the setter in the header gives. Missing entries become
// empty strings, and a missing or unreadable port becomes 0, so a short list causes no
// out-of-range access.
PlayerConnection::Camera ZQPlayerView::camera() const {
    PlayerConnection::Camera c;
    const auto& a = cameraContentsArray_;
    auto at = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    c.address = at(0);
    c.port = static_cast<std::uint16_t>(toInt(at(1)));
    c.sn = at(2);
    c.user = at(3);
    c.password = at(4);
    c.streamCode = at(5);
    return c;
}

void ZQPlayerView::setButtonsEnabled(bool on) {
    for (auto* b : {_btnSpeak.get(), _btnHear.get(), _btnCapture.get()})
        if (b) b->setEnabled(on);
}

// The busy indicator raised here comes down when a result with code 0 arrives, whether success or
// failure. The buttons come back only on success.
void ZQPlayerView::DirectConnectVideo() {
    ScreenSession::startBusy("正在连接...");
    _titleLabel->setText("监控状态：未监控");
    setButtonsEnabled(false);
    link_->connect(camera(), chanel_);
}

void ZQPlayerView::selected(CCComboBox*, unsigned index) {
    // Names and channel numbers are separate lists, so a row the person can pick may have no
    // number behind it.
    if (index >= chanelInteger_.size()) return;
    // An unreadable number falls back to the current channel, which the next check then treats as
    // no change: on channel 1, picking an entry "x" gives 1 and nothing reconnects.
    const int next = toInt(chanelInteger_[index], chanel_);
    if (next == chanel_) return;
    chanel_ = next;
    ScreenSession::startBusy("正在连接...");
    _titleLabel->setText("监控状态：未监控");
    setButtonsEnabled(false);
    link_->changeChannel(camera(), chanel_);
}

// Buttons of the screen and of the upload dialog both arrive here and are told apart by tag alone;
// a null sender gets -1 and goes to the base class.
void ZQPlayerView::clickAction(ui::View* sender) {
    const int tag = sender ? sender->tag() : -1;
    switch (tag) {
    case kTalkTag:
        // Talk and listen exclude each other. The button titles are the only record of which one
        // runs, so a changed caption must be changed in these comparisons as well.
        if (_btnHear->currentTitle() == "停止") return toast("请先关闭听");
        if (_btnSpeak->currentTitle() == "说") {
            _btnSpeak->setTitle("停止");
            link_->startSpeak();
        } else {
            _btnSpeak->setTitle("说");
            link_->stopSpeak();
        }
        return;
    case kHearTag:
        if (_btnSpeak->currentTitle() == "停止") return toast("请先关闭说");
        if (_btnHear->currentTitle() == "听") {
            _btnHear->setTitle("停止");
            link_->startAudioPlayer();
        } else {
            _btnHear->setTitle("听");
            link_->stopAudioPlayer();
        }
        return;
    case kCaptureTag:
        // Only asks for a picture; the file is made later in startCapture(), and its outcome
        // arrives as a result with code 3.
        link_->requestCapture();
        return;
    case 104:
    case 105:
        return toast("后续版本提供该功能");
    case 0:
        if (_dialogView) _dialogView->hide();
        return commitPic();
    case 1:
        if (_dialogView) _dialogView->hide();
        return;
    default:
        ScreenFrameController::clickAction(sender);
    }
}

void ZQPlayerView::successInUI(const PlayerConnection::Result& r) {
    if (r.stream) {
        // The stream's frames come again.
        if (!closed_) _titleLabel->setText("监控状态：监控中");
    } else if (r.code == 0) {
        // Comes before the closed check so that a connect finishing after the screen closed still
        // takes its busy indicator down.
        ScreenSession::stopBusy();
        if (closed_) return;  // stopped meanwhile: nothing is shown
        _titleLabel->setText("监控状态：监控中");
        setButtonsEnabled(true);
    } else if (r.code == 3) {
        auto user = StaticModel::getUserModel();
        // For a snapshot, text holds the PNG's path and name its file name without the extension.
        // Only this user type is offered the upload; others are just told the picture is saved.
        if (user && user->UserTypeNum() == "R000000055") loadUploadView(r.text, r.name);
        else toast("图片已保存到本地");
    }
}

// A failure that is not fatal leaves the connection open. After a failed connect the buttons stay
// disabled, because only a successful one enables them.
void ZQPlayerView::failInUI(const PlayerConnection::Result& r) {
    if (r.stream) {
        // The stream broke off, or its frames make no picture: none shows
        // until the next one of a frame after that.
        if (!closed_) _titleLabel->setText("监控状态：未监控");
    } else if (r.code == 0) {
        ScreenSession::stopBusy();
    }
    if (r.fatal && !closed_) {
        // The player stops: everything closes, the screen stays to be left.
        _titleLabel->setText("监控状态：未监控");
        setButtonsEnabled(false);
        closed_ = true;
        link_->CloseAllForLogOutDev();
    }
    toast(r.text);
}

std::string ZQPlayerView::snapshotName(const std::string& folder, int channel, const std::string& stamp) {
    const std::string base = std::to_string(channel) + "_" + stamp;
    std::string name = base;
    // The stamp used by startCapture() goes down to the second, so two snapshots in one second
    // share a base name. With the base and "_1" both taken, the loop tries the base, then "_1",
    // and stops at "_2".
    for (int n = 1; fileExists(folder + "/" + name + ".png"); ++n) name = base + "_" + std::to_string(n);
    return name;
}

void ZQPlayerView::startCapture(yuv_t* picture) {
    const std::string folder = os::AppHome::documents();
    std::printf("%s\n", folder.c_str());
    const std::string stamp = CCToolUtils::formatDate(std::chrono::system_clock::now(), "yyyyMMddHHmmss");
    // Takes the channel from the connection, since chanel_ changes as soon as the person picks
    // another one.
    const std::string name = snapshotName(folder, link_->chanel(), stamp);
    const std::string path = folder + "/" + name + ".png";
    // The library writes a bitmap; the snapshot the user keeps is a real PNG.
    const std::string bitmap = os::FileManager::appendPathComponent(os::AppHome::tmp(), name + ".bmp");
    const int rc = local_capture_to_file(bitmap.c_str(), picture, 2);
    bool written = false;
    if (rc == 0) {
        auto image = ui::Image::imageWithContentsOfFile(bitmap);
        // Both reading the bitmap back and writing the PNG must succeed for the snapshot to count.
        written = image && image->writePng(path);
        if (!written) std::printf("写入文件失败\n");
    } else {
        std::printf(rc == 0x1000003 ? "参数错误\n" : "写入文件失败\n");
    }
    // The bitmap is only a step on the way and goes whatever the outcome.
    os::FileManager::removeItem(bitmap);
    PlayerConnection::Result r;
    r.code = 3;
    if (written) {
        r = {true, 3, path, name};
    } else {
        // Removes what a failed write may have left, so no broken picture stays under a snapshot's
        // name.
        os::FileManager::removeItem(path);
        r.text = "截图失败";
    }
    deliver(weak_from_this(), r);
}

void ZQPlayerView::deliver(std::weak_ptr<ui::ViewController> screen, const PlayerConnection::Result& r) {
    // Handled on the main thread while the sender waits; a screen that is
    // gone gets nothing.
    os::RunLoop::main().performAndWait([screen, r] {
        // The cast holds because the weak pointers passed in are all made from a ZQPlayerView.
        auto player = std::static_pointer_cast<ZQPlayerView>(screen.lock());
        if (!player) return;
        if (r.success) player->successInUI(r);
        else player->failInUI(r);
    });
}

// The dialog is made once and reused, while its content is rebuilt for each snapshot, so text
// typed for an earlier picture does not carry over.
void ZQPlayerView::loadUploadView(const std::string& path, const std::string& name) {
    const double W = ui::Screen::mainBounds().width(), H = ui::Screen::mainBounds().height();
    const double cw = W - 60, ch = H - 160;
    if (!_dialogView) _dialogView = std::make_shared<CCDialogView>(ui::Rect(30, 80, cw, ch));
    _contentView = std::make_shared<ui::View>(ui::Rect(0, 0, cw, ch));
    _contentView->setBackgroundColor(ui::Color::whiteColor());

    auto nameLabel = std::make_shared<CCLabel>(ui::Rect(10, 10, cw - 20, 20));
    nameLabel->setFont(ui::Font::systemFontOfSize(14));
    nameLabel->setText("图片名称：" + name);
    _contentView->addSubview(nameLabel);
    double y = nameLabel->frame().maxY() + 10;

    // Adds a caption and its input field, stores the field in the member passed by reference, and
    // moves y down 35 points for whatever follows.
    auto row = [&](const std::string& title, std::shared_ptr<TextField>& field, ui::TextField::ReturnKeyType key) {
        auto label = std::make_shared<CCLabel>(ui::Rect(10, y, 70, 25), 1);
        label->setFont(ui::Font::systemFontOfSize(14));
        label->setText(title);
        _contentView->addSubview(label);
        field = std::make_shared<TextField>(ui::Rect(80, y, cw - 90, 25));
        field->setReturnKeyType(key);
        field->setDelegate(this);
        _contentView->addSubview(field);
        y += 25 + 10;
    };
    row("图片描述：", _descField, ui::TextField::ReturnKeyType::Next);
    row("备    注：", _remarkField, ui::TextField::ReturnKeyType::Done);

    // The image takes what the other parts leave. With the 20-point name label, y is 40 after it
    // and 110 after the two rows; the image is ch - 155 high, so the buttons start at ch - 42 and
    // end 2 points above the bottom.
    const double imageHeight = ch - 85 - nameLabel->frame().size.height - 50;
    _imageView = std::make_shared<CCImageView>(ui::Rect(0, y, cw, imageHeight), 1);
    if (auto image = ui::Image::imageWithContentsOfFile(path)) _imageView->startLoadLocal(image);
    _contentView->addSubview(_imageView);
    y += imageHeight + 3;

    // Two equal buttons with a 2-point gap: for cw = 300 each is 149 wide and the second starts at
    // 151.
    const double bw = cw / 2 - 1;
    auto submit = std::make_shared<CCButton>(ui::Rect(0, y, bw, 40), 0, "提交");
    submit->setTag(0);
    auto cancel = std::make_shared<CCButton>(ui::Rect(bw + 2, y, bw, 40), 1, "取消");
    cancel->setTag(1);
    for (auto& b : {submit, cancel}) {
        b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        _contentView->addSubview(b);
    }
    _dialogView->showWithSubview(_contentView);
}

// Return in the description field moves on to the remark field; in the other field it ends the
// editing.
bool ZQPlayerView::textFieldShouldReturn(ui::TextField* field) {
    if (field == _descField.get()) {
        if (_remarkField) _remarkField->becomeFirstResponder();
        return true;
    }
    field->resignFirstResponder();
    return false;
}

std::string ZQPlayerView::snapshotUnknown(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，上传结果未知，截图可能已保存到服务器";
}

void ZQPlayerView::commitPic() {
    if (_dialogView) _dialogView->hide();
    // An upload still held from an earlier snapshot is cancelled before its helper is replaced.
    if (_netwokHelper) _netwokHelper->cancel();
    _netwokHelper = BNetworkHelper::create();
    // Checked before the busy indicator starts, so this early return leaves none showing.
    if (!_imageView || !_imageView->image()) return toast("图片不存在，请重新截图");
    ScreenSession::startBusy("上传图片中...");
    auto login = StaticModel::getUserLoginModel();
    nlohmann::json params = {
        {"sn", camera().sn},
        {"chanel", std::to_string(chanel_)},
        {"remark", _descField ? _descField->text() : std::string()},
        {"memo", _remarkField ? _remarkField->text() : std::string()},
        {"name", login ? login->UID() : std::string()},
    };
    // The completion captures nothing of the screen, so it does not depend on the screen still
    // existing when the answer comes.
    _netwokHelper->postSingleImageWithUrl(
        StaticModel::getServiceIP() + "jd/video/savevideo?info=", params, *_imageView->image(), 40,
        [](const SendOutcome& outcome) {
            ScreenSession::stopBusy();
            if (outcome.taken()) return toast("上传成功");
            // The server's own reason is shown when it gave one, otherwise a general failure text.
            if (outcome.refused()) return toast(outcome.refusal.empty() ? std::string("上传失败") : outcome.refusal);
            // The server may hold it: nothing goes again unless the person sends it.
            toast(snapshotUnknown(outcome.answered));
        });
}
