#include "units/ApplicationAddView.h"

#include <algorithm>
#include <cstdio>

#include "controls/CCUITool.h"
#include "Common/CompressImage.h"
#include "Common/HttpNetWork.h"
#include "Common/ImageUploadInfo.h"
#include "Common/NetworkHelper.h"
#include "Common/PhotoFiles.h"
#include "Common/SettleTexts.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CommonZBarController.h"
#include "controls/TextField.h"
#include "kit/AreaBoxes.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "kit/ToastClearance.h"
#include "os/DateFormat.h"
#include "os/Json.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImagePickerController.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"
#include "units/ApplicationPhotoStore.h"

namespace {

constexpr double kCaptionX = 5, kCaptionW = 74, kValueX = 80, kRowH = 25, kPitch = 32;
constexpr double kFirstRow = 35;
// Where the lower block (building, appearance, remark) starts at build, and
// the remark block within it.
constexpr double kLowerTop = kFirstRow + 6 * kPitch + 64 + 4 * kPitch;
constexpr double kRemarkTop = 60;

std::string coordinate(double value) {
    char out[32];
    std::snprintf(out, sizeof out, "%f", value);
    return out;
}

// Characters, not bytes, of a UTF-8 text.
std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Which photo's file is gone, and what to do about it. One clause a line: the toast is narrow.
std::string missingMessage(const std::string& name, bool mayAddAgain) {
    return name + "\n文件已丢失，\n" + (mayAddAgain ? "请删除后重新添加" : "无法上传，\n请删除后再提交");
}

}  // namespace

ApplicationAddView::ApplicationAddView(const ui::Rect& frame, const nlohmann::json& dict)
    : ui::View(frame),
      _mDict(dict.is_object() ? dict : nlohmann::json()),
      photoStore_(ScreenSession::account(), formKey(_mDict)) {
    setBackgroundColor(ui::Color::whiteColor());
    _networkHelper = NetworkHelper::create();
    _networkHelper->setDelegate(this);
    build();
    builtTexts_ = draftTexts();
    restoreDraft();
    requestArea();
}

std::string ApplicationAddView::formKey(const nlohmann::json& record) {
    return record.is_object() ? ApplicationPhotoStore::changeForm(ServerReply::text(record, "id"))
                              : ApplicationPhotoStore::newUnitForm();
}

nlohmann::json ApplicationAddView::draftTexts() const {
    // A restored grid waits for the area rows: until they are in, it is the draft's.
    bool waiting = draftArea_ && !_isObtainDataSuccess;
    return {{"county", waiting ? (*draftArea_)[0] : _countieBox->getComboBoxSelectedItem()},
            {"street", waiting ? (*draftArea_)[1] : _streetBox->getComboBoxSelectedItem()},
            {"community", waiting ? (*draftArea_)[2] : _communityBox->getComboBoxSelectedItem()},
            {"name", _nameField->text()},
            {"tag", _unitTag->text()},
            {"address", _addressField->text()},
            {"x", _xLabel->text()},
            {"y", _yLabel->text()},
            {"type", _typeBox->getComboBoxSelectedItem()},
            {"contact", _contactField->text()},
            {"phone", _phoneNo->text()},
            {"building", _buildingField->text()},
            {"siteId", _siteId},
            {"remark", _remarkField->text()}};
}

void ApplicationAddView::restoreTexts(const nlohmann::json& texts) {
    auto text = [&](const char* key) { return ServerReply::text(texts, key); };
    _nameField->setText(text("name"));
    _unitTag->setText(text("tag"));
    _addressField->setText(text("address"));
    _xLabel->setText(text("x"));
    _yLabel->setText(text("y"));
    _contactField->setText(text("contact"));
    _phoneNo->setText(text("phone"));
    _buildingField->setText(text("building"));
    _siteId = text("siteId");
    _remarkField->setText(text("remark"));
    const auto& types = _typeBox->getDataArray();
    auto it = std::find(types.begin(), types.end(), text("type"));
    if (it != types.end()) _typeBox->setComboBoxSelected(static_cast<unsigned>(it - types.begin()), false);
    // The grid once its rows are in.
    draftArea_ = std::array<std::string, 3>{text("county"), text("street"), text("community")};
}

void ApplicationAddView::restoreDraft() {
    ApplicationPhotoStore::sweep();
    ApplicationPhotoStore::Note note = photoStore_.load();
    // A note that could not be read: the person hears of it, once the form is up.
    if (std::string trouble = photoStore_.noteTrouble(); !trouble.empty())
        os::RunLoop::main().post([alive = std::weak_ptr<bool>(alive_), trouble] {
            if (!alive.lock()) return;
            auto alert = std::make_shared<ui::AlertView>(kNoteTroubleTitle, trouble, nullptr, kNoteTroubleOk);
            alert->show();
        });
    if (note.texts.is_object()) restoreTexts(note.texts);
    open_ = note.open;
    unsure_ = note.unsure;
    photoOut_ = note.photoOut && !note.id.empty() && !note.photos.empty();
    auto restore = [this](int kind, const ApplicationPhotoStore::Photo& p) {
        addSlot(kind, ui::Image::imageWithContentsOfFile(p.path), p.time, p.description, p.path);
    };
    if (note.sitePlan) restore(SitePlanLink, *note.sitePlan);
    for (const auto& p : note.photos) restore(AppearanceLink, p);
    if (!note.id.empty()) {
        // The server took the application before the app stopped: its photos go on.
        _isCommitDataSuccess = true;
        _id = note.id;
        // Unless the one that went may be there: that waits for the person's 提交.
        if (!photoOut_)
            os::RunLoop::main().post([alive = std::weak_ptr<bool>(alive_), this] {
                if (alive.lock() && !sending_) commitData();
            });
    }
    showState();
}

ApplicationPhotoStore::Note ApplicationAddView::formNote() const {
    ApplicationPhotoStore::Note note;
    auto photo = [](const CCImagePickerView& slot) {
        return ApplicationPhotoStore::Photo{slot.location(), slot.timeLabel() ? slot.timeLabel()->text() : "",
                                            slot.desField() ? slot.desField()->text() : ""};
    };
    if (_isCommitDataSuccess) note.id = _id;
    if (_totalPic) note.sitePlan = photo(*_totalPic);
    for (const auto& slot : _waiArray) note.photos.push_back(photo(*slot));
    // The entries are kept once there is something of the person's in the form.
    nlohmann::json texts = draftTexts();
    auto typed = [&] {
        for (const auto& [key, value] : builtTexts_.items())
            if (key != "county" && key != "street" && key != "community" && texts.value(key, "") != value) return true;
        return false;
    };
    if (!note.empty() || open_ || !unsure_.empty() || typed()) {
        note.texts = std::move(texts);
        note.open = open_;
        note.unsure = unsure_;
    }
    note.photoOut = _isCommitDataSuccess && photoOut_ && !note.photos.empty();
    return note;
}

os::Status ApplicationAddView::noteForm() { return photoStore_.save(formNote()); }

ApplicationAddView::~ApplicationAddView() {
    // What was typed since the last note stays with the draft.
    noteForm();
    // The cover goes with the form that raised it.
    if (sending_) ScreenSession::stopBusy();
    if (_networkHelper) _networkHelper->cancel();
    if (locationManager_) {
        locationManager_->setDelegate(nullptr);
        locationManager_->stopUserLocationService();
    }
    for (auto& slot : _waiArray) slot->setDelegate(nullptr);
    if (_totalPic) _totalPic->setDelegate(nullptr);
}

std::shared_ptr<CCLabel> ApplicationAddView::caption(ui::View& into, double y, const std::string& text) {
    auto label = std::make_shared<CCLabel>(ui::Rect(kCaptionX, y, kCaptionW, kRowH), 1);
    label->setText(text);
    label->setVerticalAlignment(CCLabel::Middle);
    into.addSubview(label);
    return label;
}

std::shared_ptr<TextField> ApplicationAddView::field(ui::View& into, double y, double width) {
    double w = width > 0 ? width : frame().width() - kValueX - 10;
    auto f = std::make_shared<TextField>(ui::Rect(kValueX, y, w, kRowH));
    f->setBackground(ui::Image::imageNamed("textfield_bg_gray"));
    f->setDelegate(this);
    into.addSubview(f);
    return f;
}

std::shared_ptr<CCButton> ApplicationAddView::button(ui::View& into, const ui::Rect& frame, int style,
                                                     const std::string& title, int tag) {
    auto b = std::make_shared<CCButton>(frame, style, title);
    b->setTag(tag);
    b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    into.addSubview(b);
    return b;
}

void ApplicationAddView::build() {
    const double w = frame().width();
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, frame().height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    _scrollView->setBackgroundColor(ui::Color::whiteColor());
    addSubview(_scrollView);
    ui::View& form = *_scrollView;

    auto title = title_ = std::make_shared<CCLabel>(ui::Rect(0, 0, w, 30), 1);
    title->setText(kTitle);
    title->setFont(CCUITool::getDefaultFont(16));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setVerticalAlignment(CCLabel::Middle);
    title->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    form.addSubview(title);

    double y = kFirstRow;
    auto box = [&](const std::string& text, int tag) {
        caption(form, y, text);
        auto b = std::make_shared<CCComboBox>(ui::Rect(kValueX, y, w - kValueX - 10, kRowH));
        b->setTag(tag);
        form.addSubview(b);
        y += kPitch;
        return b;
    };
    _countieBox = box("大  网  格：", 1);
    _streetBox = box("中  网  格：", 2);
    _communityBox = box("小  网  格：", 3);
    area_ = std::make_unique<AreaBoxes>(*_countieBox, *_streetBox, *_communityBox, AreaBoxes::AllEntries{});

    caption(form, y, "单位名称：");
    _nameField = field(form, y);
    y += kPitch;
    caption(form, y, "单位标签：");
    _unitTag = field(form, y, std::min(180.0, w - kValueX - 65));
    _btnScan = button(form, ui::Rect(_unitTag->frame().maxX() + 5, y, 50, kRowH), CCButton::Blue, "扫描", Scan);
    y += kPitch;
    caption(form, y, "单位地址：");
    _addressField = field(form, y);
    y += kPitch;

    // The position: two lines and the location button at the right.
    caption(form, y + 16, "单位坐标：");
    auto line = [&](double top, const std::string& text) {
        auto lineCaption = std::make_shared<CCLabel>(ui::Rect(kValueX, top, 62, kRowH), 1);
        lineCaption->setText(text);
        lineCaption->setVerticalAlignment(CCLabel::Middle);
        form.addSubview(lineCaption);
        auto value = std::make_shared<CCLabel>(ui::Rect(kValueX + 62, top, w - kValueX - 107, kRowH), 1);
        value->setVerticalAlignment(CCLabel::Middle);
        form.addSubview(value);
        return value;
    };
    _xLabel = line(y, "X坐标：");
    _yLabel = line(y + 30, "Y坐标：");
    _btnLocation = std::make_shared<ui::Button>(ui::Rect(w - 40, y + 14, 30, 30));
    _btnLocation->setImage(ui::Image::imageNamed("locate"), ui::ControlState::Normal);
    _btnLocation->setTag(Locate);
    _btnLocation->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    form.addSubview(_btnLocation);
    y += 64;

    _typeBox = box("单位类型：", 4);
    caption(form, y, "联  系  人：");
    _contactField = field(form, y);
    y += kPitch;
    caption(form, y, "联系电话：");
    _phoneNo = field(form, y);
    _phoneNo->setTag(10);
    _phoneNo->setKeyboardType(ui::TextField::KeyboardType::NumberPad);
    y += kPitch;
    caption(form, y, "总  平  图：");
    _totalPicLabel = std::make_shared<CCLabel>(ui::Rect(kValueX, y + 4, 0, 0), 0);
    _totalPicLabel->setLinkText("添加总平图");
    _totalPicLabel->setTag(SitePlanLink);
    _totalPicLabel->setDelegate(this);
    form.addSubview(_totalPicLabel);

    // Lower block: building and appearance rows, the appearance slots, the remark block.
    _lowerBlock = std::make_shared<ui::View>(ui::Rect(0, kLowerTop, w, kRemarkTop + 60));
    form.addSubview(_lowerBlock);
    _buildingCaption = caption(*_lowerBlock, 0, "建  筑  物：");
    _buildingField = field(*_lowerBlock, 0);
    caption(*_lowerBlock, kPitch, "外  观  图：");
    _waiPicLabel = std::make_shared<CCLabel>(ui::Rect(kValueX, kPitch + 4, 0, 0), 0);
    _waiPicLabel->setLinkText("添加外观图");
    _waiPicLabel->setTag(AppearanceLink);
    _waiPicLabel->setDelegate(this);
    _lowerBlock->addSubview(_waiPicLabel);
    _remarkBlock = std::make_shared<ui::View>(ui::Rect(0, kRemarkTop, w, 60));
    _lowerBlock->addSubview(_remarkBlock);
    caption(*_remarkBlock, 0, "备注说明：");
    _remarkField = field(*_remarkBlock, 0);
    _btnCommit = button(*_remarkBlock, ui::Rect(w - 135, kPitch, 60, kRowH), CCButton::Blue, "提交", Commit);
    _btnReset = button(*_remarkBlock, ui::Rect(w - 70, kPitch, 60, kRowH), CCButton::Orange, "重置", Reset);
    outcomeNote_ = std::make_shared<CCLabel>(ui::Rect(kCaptionX, kPitch, w - 145, kRowH), 1);
    outcomeNote_->setText(kUnknownNote);
    outcomeNote_->setFont(CCUITool::getDefaultFont(12));
    outcomeNote_->setVerticalAlignment(CCLabel::Middle);
    outcomeNote_->setTextColor(ui::Color::fromRGB255(200, 60, 40));
    outcomeNote_->setHidden(true);
    _remarkBlock->addSubview(outcomeNote_);

    if (hasRecord()) {
        _siteNameArray = ServerReply::split(_mDict, "sitename");
        _siteIdArray = ServerReply::split(_mDict, "siteid");
        if (_siteNameArray.size() != 1) {
            _buildingCaption->setText("");
            _buildingCaption->setLinkText("建  筑  物：");
            _buildingCaption->setDelegate(this);
            _buildingCaption->setTag(BuildingLink);
        }
        _nameField->setText(ServerReply::text(_mDict, "Unitname"));
        _unitTag->setText(ServerReply::text(_mDict, "Unittag"));
        _addressField->setText(ServerReply::text(_mDict, "Unitaddress"));
        _contactField->setText(ServerReply::text(_mDict, "Touchperson"));
        _phoneNo->setText(ServerReply::text(_mDict, "Telno"));
        if (!_siteNameArray.empty()) _buildingField->setText(_siteNameArray[0]);
        // The prefilled building goes with its own id until another is chosen.
        if (!_siteNameArray.empty() && !_siteIdArray.empty()) _siteId = _siteIdArray[0];
    }
    auto& defaults = os::UserDefaults::standard();
    _xLabel->setText(coordinate(defaults.doubleForKey("longitude")));
    _yLabel->setText(coordinate(defaults.doubleForKey("latitude")));

    auto user = StaticModel::getUserModel();
    std::vector<std::string> types = user ? user->unitTypeNames() : std::vector<std::string>{};
    _typeBox->setDataArray(types);
    if (hasRecord() && !types.empty()) {
        auto it = std::find(types.begin(), types.end(), ServerReply::text(_mDict, "Unittype"));
        _typeBox->setComboBoxSelected(static_cast<unsigned>(it != types.end() ? it - types.begin() : types.size() - 1),
                                      false);
    }
    _scrollView->setContentSize({w, kContentHeight});
}

void ApplicationAddView::requestArea() {
    ScreenSession::startLoginWait();
    std::string format = StaticModel::returnPlistUrl("url_MyArea_Application_addRequest").value_or("");
    _networkHelper->obtainDataWithUrl(ScreenSession::url(format, {ScreenSession::account()}));
}

void ApplicationAddView::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    ScreenSession::stopLoginWait();
    if (!isSuccess) {
        ScreenSession::toast(message);
        return;
    }
    if (_isObtainDataSuccess) return;
    _isObtainDataSuccess = true;
    auto rows = ServerReply::rowsOf(data);
    if (!rows) return;
    for (const auto& r : *rows) _queryArray.push_back(r);
    if (_queryArray.empty()) return;
    area_->setArea(AreaCascade::fromRows(_queryArray));
    if (draftArea_)
        area_->preselect((*draftArea_)[0], (*draftArea_)[1], (*draftArea_)[2]);
    else if (hasRecord())
        area_->preselect(ServerReply::text(_mDict, "Countie"), ServerReply::text(_mDict, "Streets"),
                         ServerReply::text(_mDict, "Community"));
}

void ApplicationAddView::clickAction(ui::View* sender) {
    if (!sender) return;
    switch (sender->tag()) {
        case Locate:
            if (!_xLabel->text().empty()) {
                _xLabel->setText("");
                _yLabel->setText("");
                return;
            }
            if (!locationManager_) locationManager_ = std::make_shared<os::LocationService>();
            locationManager_->setDelegate(this);
            locationManager_->startUserLocationService();
            _btnLocation->setSelected(true);
            return;
        case Commit: {
            endEditing(true);
            if (sending_) {
                ScreenSession::toast("正在提交，请稍候");
                return;
            }
            // Once the server holds the application only its photos are still
            // to go; an unsettled one goes again as it went.
            if (!_isCommitDataSuccess && !open_ && !canCommit()) return;
            if (auto missing = missingPhoto(); missing.first) {
                sendFailed(missingMessage(missing.second, !_isCommitDataSuccess && !open_));
                return;
            }
            auto alert = std::make_shared<ui::AlertView>(
                "温馨提示", "确定提交吗？（包含" + std::to_string(pictureCount()) + "张图片）", this, "取消",
                std::vector<std::string>{"确定"});
            alert->setTag(CommitAlert);
            alert->show();
            return;
        }
        case Reset:
            if (sending_) {
                ScreenSession::toast("正在提交，请稍候");
                return;
            }
            // Filed: a reset gives up the photos still to go; the person is asked.
            if (_isCommitDataSuccess) {
                auto alert = std::make_shared<ui::AlertView>("温馨提示", resetFiledQuestion(_waiArray.size()), this,
                                                             "取消", std::vector<std::string>{"确定"});
                alert->setTag(ResetAlert);
                alert->show();
                return;
            }
            // Emptied now, the form could file the unit a second time.
            if (open_) {
                ScreenSession::toast(kUnknownNote);
                return;
            }
            resetData();
            return;
        case Scan: {
            auto* nav = _controller ? _controller->navigationController() : nullptr;
            if (!nav) return;
            auto scanner = std::make_shared<CommonZBarController>();
            scanner->setDelegate(this);
            nav->pushViewController(scanner, true);
            return;
        }
        default:
            return;
    }
}

void ApplicationAddView::didUpdateUserLocation(double latitude, double longitude) {
    _yLabel->setText(coordinate(latitude));
    _xLabel->setText(coordinate(longitude));
    _btnLocation->setSelected(false);
    if (locationManager_) locationManager_->stopUserLocationService();
}

void ApplicationAddView::zbarController(CommonZBarController* controller, const std::string& info) {
    if (auto* nav = controller ? controller->navigationController() : nullptr) nav->popViewController(false);
    _unitTag->setText(info);
}

void ApplicationAddView::linkClickAction(CCLabel* label) {
    if (!label) return;
    if (label->tag() == BuildingLink) {
        auto sheet = std::make_shared<ui::ActionSheet>("请选择建筑物", this, "取消", "", _siteNameArray);
        sheet->setTag(BuildingLink);
        sheet->showInView(nullptr);
        return;
    }
    if (label->tag() != SitePlanLink && label->tag() != AppearanceLink) return;
    auto sheet = std::make_shared<ui::ActionSheet>("选择图片来源", this, "取消", "",
                                                   std::vector<std::string>{"拍照", "本地上传"});
    sheet->setTag(label->tag());
    sheet->showInView(nullptr);
}

void ApplicationAddView::clickedButtonAtIndex(ui::ActionSheet* actionSheet, int buttonIndex) {
    if (!actionSheet || buttonIndex == actionSheet->cancelButtonIndex()) return;
    if (actionSheet->tag() == BuildingLink) {
        auto i = static_cast<std::size_t>(buttonIndex);
        if (buttonIndex < 0 || i >= _siteNameArray.size()) return;
        _buildingField->setText(_siteNameArray[i]);
        _siteId = i < _siteIdArray.size() ? _siteIdArray[i] : std::string();
        return;
    }
    // The source sheet's buttons: the camera, then the library.
    if (actionSheet->tag() != SitePlanLink && actionSheet->tag() != AppearanceLink) return;
    if (buttonIndex < 0 || buttonIndex > 1 || !_controller) return;
    auto source = buttonIndex == 0 ? ui::ImagePickerController::SourceType::Camera
                                   : ui::ImagePickerController::SourceType::PhotoLibrary;
    if (source == ui::ImagePickerController::SourceType::Camera && !ui::ImagePickerController::isSourceTypeAvailable(source)) {
        ScreenSession::toast("设备不支持拍照");
        return;
    }
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(source);
    picker->setDelegate(this);
    pickingKind_ = actionSheet->tag();
    _controller->presentViewController(picker, true);
}

void ApplicationAddView::didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::MediaInfo& info) {
    if (!picker) return;
    int kind = pickingKind_;
    auto picture = info.originalImage;
    auto* presenter = picker->presentingViewController();
    if (!presenter) {
        addPhoto(kind, picture);
        return;
    }
    std::weak_ptr<ui::View> self = sharedFromThis();
    presenter->dismissViewController(true, [self, this, kind, picture] {
        if (self.lock()) addPhoto(kind, picture);
    });
}

void ApplicationAddView::imagePickerControllerDidCancel(ui::ImagePickerController* picker) {
    if (picker && picker->presentingViewController()) picker->presentingViewController()->dismissViewController(true);
}

void ApplicationAddView::addPhoto(int kind, const std::shared_ptr<ui::Image>& picture) {
    if (kind == SitePlanLink && _totalPic) return;
    if (kind == AppearanceLink && _waiArray.size() >= kMaxAppearance) return;
    auto shrunk = picture ? CompressImage::compressImage(picture, 0.7) : nullptr;
    if (!shrunk) {
        ScreenSession::toast("图片无法读取");
        return;
    }
    // The photo is kept on the device, as shown, until the server has it.
    auto kept = ApplicationPhotoStore::keep(*shrunk);
    if (!kept) {
        ScreenSession::toast(kept.error());
        return;
    }
    addSlot(kind, shrunk, os::DateFormat::formatNow(os::DateFormat::kDateTime), "", kept.value());
    noteForm();
}

void ApplicationAddView::addSlot(int kind, const std::shared_ptr<ui::Image>& shown, const std::string& time,
                                 const std::string& description, const std::string& path) {
    const double w = frame().width();
    auto slot = std::make_shared<CCImagePickerView>(ui::Rect(5, 0, w - 10, kSlotHeight));
    if (shown) slot->startLoadLocal(shown);
    slot->timeLabel()->setText(time);
    slot->desField()->setText(description);
    slot->setLocation(path);
    slot->setDelegate(this);
    if (kind == SitePlanLink) {
        slot->setTag(-1);
        slot->setFrame(ui::Rect(5, _lowerBlock->frame().y(), w - 10, kSlotHeight));
        _totalPic = slot;
        _scrollView->addSubview(slot);
        ui::Rect f = _lowerBlock->frame();
        _lowerBlock->setFrame(ui::Rect(f.x(), f.y() + kSlotHeight, f.width(), f.height()));
        _totalPicLabel->setHidden(true);
    } else {
        slot->setTag(static_cast<int>(_waiArray.size()));
        _waiArray.push_back(slot);
        _lowerBlock->addSubview(slot);
        layoutAppearance();
        if (_waiArray.size() >= kMaxAppearance) _waiPicLabel->setHidden(true);
    }
    growContent(kSlotHeight);
}

void ApplicationAddView::layoutAppearance() {
    const double w = frame().width();
    for (std::size_t i = 0; i < _waiArray.size(); ++i)
        _waiArray[i]->setFrame(ui::Rect(5, kRemarkTop + kSlotHeight * double(i), w - 10, kSlotHeight));
    double remarkY = kRemarkTop + kSlotHeight * double(_waiArray.size());
    _remarkBlock->setFrame(ui::Rect(0, remarkY, w, _remarkBlock->frame().height()));
    ui::Rect f = _lowerBlock->frame();
    _lowerBlock->setFrame(ui::Rect(f.x(), f.y(), f.width(), remarkY + _remarkBlock->frame().height()));
}

void ApplicationAddView::growContent(double by) {
    ui::Size s = _scrollView->contentSize();
    _scrollView->setContentSize({s.width, s.height + by});
    // A form that shrank while scrolled to its end ends at its last row.
    ToastClearance::fit(*_scrollView);
}

void ApplicationAddView::deleteAction(CCImagePickerView* slot) {
    // A photo of an application on its way, unsettled or filed stays.
    if (!slot || slot->isLocked()) return;
    std::string path = slot->location();
    if (slot == _totalPic.get())
        resetTotalPicFrame(slot);
    else
        resetWaiPicFrame(slot);
    noteForm();
    showState();
    ApplicationPhotoStore::drop(path);
}

void ApplicationAddView::resetTotalPicFrame(CCImagePickerView* slot) {
    _totalPicLabel->setHidden(false);
    if (!slot || slot != _totalPic.get()) return;
    auto keep = _totalPic;  // the slot may be this call's last owner
    _totalPic.reset();
    keep->removeFromSuperview();
    ui::Rect f = _lowerBlock->frame();
    _lowerBlock->setFrame(ui::Rect(f.x(), f.y() - kSlotHeight, f.width(), f.height()));
    growContent(-kSlotHeight);
}

void ApplicationAddView::resetWaiPicFrame(CCImagePickerView* slot) {
    _waiPicLabel->setHidden(false);
    auto it = std::find_if(_waiArray.begin(), _waiArray.end(), [slot](const auto& s) { return s.get() == slot; });
    if (it == _waiArray.end()) return;
    auto keep = *it;
    _waiArray.erase(it);
    keep->removeFromSuperview();
    layoutAppearance();
    growContent(-kSlotHeight);
}

void ApplicationAddView::resetData() {
    _isCommitDataSuccess = false;
    _id.clear();
    open_.reset();
    unsure_.clear();
    photoOut_ = false;
    showState();
    draftArea_.reset();
    std::vector<std::string> dropped;
    if (_totalPic) {
        dropped.push_back(_totalPic->location());
        resetTotalPicFrame(_totalPic.get());
    }
    while (!_waiArray.empty()) {
        dropped.push_back(_waiArray.front()->location());
        resetWaiPicFrame(_waiArray.front().get());
    }
    photoStore_.save({});
    for (const auto& path : dropped) ApplicationPhotoStore::drop(path);
    _totalPicLabel->setHidden(false);
    _waiPicLabel->setHidden(false);
    const double w = frame().width();
    _lowerBlock->setFrame(ui::Rect(0, kLowerTop, w, kRemarkTop + _remarkBlock->frame().height()));
    _scrollView->setContentSize({w, kContentHeight});
    ToastClearance::fit(*_scrollView);
    for (auto* box : {_countieBox.get(), _typeBox.get()})
        if (!box->getDataArray().empty()) box->setComboBoxSelected(0, true);
    for (auto* f : {_nameField.get(), _addressField.get(), _contactField.get(), _phoneNo.get(), _buildingField.get(),
                    _remarkField.get(), _unitTag.get()})
        f->setText("");
    // The building is gone, and its id with it.
    _siteId.clear();
    // A form emptied so holds nothing of the person's.
    builtTexts_ = draftTexts();
}

bool ApplicationAddView::canCommit() {
    struct Check {
        bool failed;
        const char* message;
    };
    const Check checks[] = {
        {_nameField->text().empty(), "请填写单位名称"},
        {_addressField->text().empty(), "请填写单位地址"},
        {_contactField->text().empty(), "请填写联系人"},
        {_phoneNo->text().empty(), "请填写联系电话"},
        {characters(_phoneNo->text()) != 11, "请输入11位联系电话"},
    };
    for (const auto& c : checks)
        if (c.failed) {
            ScreenSession::toast(c.message);
            return false;
        }
    return true;
}

int ApplicationAddView::pictureCount() const {
    return static_cast<int>(_waiArray.size()) + (_totalPic && !_isCommitDataSuccess ? 1 : 0);
}

std::string ApplicationAddView::outcomeUnknown(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) + "，\n提交结果未知，\n请再次提交";
}

std::string ApplicationAddView::filedNote(std::size_t photosToGo) {
    return "已提交，" + std::to_string(photosToGo) + "张外观图待上传";
}

std::string ApplicationAddView::photoUnknownMessage(bool answered) {
    // One clause a line: the toast is narrow.
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，\n外观图上传结果未知，\n可能已送达；\n再次提交将重新上传";
}

std::string ApplicationAddView::photosToGoMessage(std::size_t photosToGo) {
    // One clause a line: the toast is narrow.
    return "申请已提交，\n" + std::to_string(photosToGo) + "张外观图未上传\n请再次提交";
}

std::string ApplicationAddView::resetFiledQuestion(std::size_t photosToGo) {
    return "申请已提交，" + std::to_string(photosToGo) + "张外观图尚未上传，重置后将不再上传。确定重置吗？";
}

void ApplicationAddView::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    if (!alertView || buttonIndex != 1 || sending_) return;
    if (alertView->tag() == ResetAlert) {
        // The person chose to give up the photos still to go.
        if (_isCommitDataSuccess) resetData();
        return;
    }
    commitData();
}

nlohmann::json ApplicationAddView::encloseData() const {
    std::string typeId;
    if (auto user = StaticModel::getUserModel()) {
        const auto& names = user->unitTypeNames();
        const auto& ids = user->unitTypeIds();
        auto it = std::find(names.begin(), names.end(), _typeBox->getComboBoxSelectedItem());
        auto at = static_cast<std::size_t>(it - names.begin());
        if (it != names.end() && at < ids.size()) typeId = ids[at];
    }
    return {{"id", hasRecord() ? ServerReply::id(_mDict) : std::string()},
            {"quxian", _countieBox->getComboBoxSelectedItem()},
            {"Jiedao", _streetBox->getComboBoxSelectedItem()},
            {"shequ", _communityBox->getComboBoxSelectedItem()},
            {"unitname", _nameField->text()},
            {"IDcode", _unitTag->text()},
            {"unitaddress", _addressField->text()},
            {"unittype", typeId},
            {"unitcontact", _contactField->text()},
            {"touchno", _phoneNo->text()},
            {"beizhu", _remarkField->text()},
            {"fLatitude", _yLabel->text()},
            {"fLongitude", _xLabel->text()},
            {"type", hasRecord() ? "2" : "1"},
            {"sitename", _buildingField->text()},
            {"siteid", _siteId}};
}

std::pair<CCImagePickerView*, std::string> ApplicationAddView::missingPhoto() const {
    // The site plan goes with the application only.
    if (_totalPic && !_isCommitDataSuccess && !keptImage(*_totalPic)) return {_totalPic.get(), "总平图"};
    for (std::size_t i = 0; i < _waiArray.size(); ++i)
        if (!keptImage(*_waiArray[i])) return {_waiArray[i].get(), "第" + std::to_string(i + 1) + "张外观图"};
    return {nullptr, {}};
}

void ApplicationAddView::commitData() {
    // A photo whose file is gone is never passed over: the person is told which.
    if (auto missing = missingPhoto(); missing.first) {
        sendFailed(missingMessage(missing.second, !_isCommitDataSuccess && !open_));
        return;
    }
    if (!_network) {
        _network = HttpNetWork::create();
        // Kept alive by the helper while a request runs, as the aliasing pointer shares the view.
        _network->setHttpdelegate(std::shared_ptr<HttpConmiteDelegate>(sharedFromThis(), this));
    }
    std::string application;
    auto wasOpen = open_;
    auto wasUnsure = unsure_;
    const bool wasOut = photoOut_;
    // Should the app stop before the photo's answer, it does not go again by itself.
    photoOut_ = _isCommitDataSuccess && !_waiArray.empty();
    if (!_isCommitDataSuccess) {
        // A send whose answer never came goes again as it went: the server may have filed it.
        application = open_ ? *open_ : os::Json::dump(encloseData(), 2);
        if (open_ && std::find(unsure_.begin(), unsure_.end(), *open_) == unsure_.end()) unsure_.push_back(*open_);
        open_ = application;
    }
    // The draft as it stands (entries, photos, descriptions, the send) is on the device before anything goes.
    if (auto noted = noteForm(); !noted) {
        open_ = wasOpen;
        unsure_ = wasUnsure;
        photoOut_ = wasOut;
        sendFailed(PhotoFiles::failureText(noted));
        return;
    }
    if (!_isCommitDataSuccess) {
        std::string format = StaticModel::returnPlistUrl("url_MyArea_Application_addCommit").value_or("");
        std::string url = ScreenSession::url(format, {ScreenSession::account(), application});
        sendingText_ = application;
        setSending(true);
        auto plan = _totalPic ? keptImage(*_totalPic) : nullptr;
        // No site plan: the application goes with an empty body.
        if (plan)
            _network->submit(url, plan, std::nullopt, 1.0f);
        else
            _network->submit(url, std::string());
        return;
    }
    if (_waiArray.empty()) {
        // Every photo is there: the draft goes, then the site plan's file (shown till now).
        setSending(false);
        photoStore_.save({});
        report(Step::DraftCleared);
        ScreenSession::toast("提交成功");
        resetData();
        report(Step::Finished);
        return;
    }
    const auto& slot = *_waiArray.front();
    ImageUploadInfo info{slot.desField() ? slot.desField()->text() : std::string(),
                         slot.timeLabel() ? slot.timeLabel()->text() : std::string(),
                         ImageUploadInfo::kUnitApplication, _id};
    setSending(true);
    _network->submit(ImageUploadInfo::formB(info.writerJson()), keptImage(slot), std::nullopt, 1.0f);
}

std::shared_ptr<ui::Image> ApplicationAddView::keptImage(const CCImagePickerView& slot) {
    // The kept file, so that a photo sent again after a restart is the same photo.
    return slot.location().empty() ? nullptr : ui::Image::imageWithContentsOfFile(slot.location());
}

void ApplicationAddView::httpConmiteSucess(const nlohmann::json& reply) {
    if (!_isCommitDataSuccess) {
        // Answered without being taken: the send is settled, the form the person's again.
        auto settled = [this](const std::string& message) {
            open_.reset();
            noteForm();
            sendFailed(message);
        };
        // "Already have it" answers this application only when a send of it went unanswered.
        if (ServerReply::ignored(reply) &&
            std::find(unsure_.begin(), unsure_.end(), sendingText_) == unsure_.end()) {
            settled(kChangeIgnored);
            return;
        }
        // The photos belong to the id of the reply: without one (blanks, 0, a
        // boolean, a list ... name no application) nothing more goes.
        std::string id = ServerReply::id(reply, "id");
        if (id.empty()) {
            std::string message = ServerReply::text(reply, "returnMsg");
            settled(message.empty() ? "提交失败" : message);
            return;
        }
        report(Step::ApplicationAnswered);
        _isCommitDataSuccess = true;
        _id = id;
        open_.reset();
        unsure_.clear();
        // The site plan went with the application: it stays on the form,
        // read-only with the rest of it, until every photo is there.
        noteForm();
        report(Step::ApplicationNoted);
        showState();
        commitData();
        return;
    }
    if (!_waiArray.empty()) {
        report(Step::PhotoAnswered);
        std::string path = _waiArray.front()->location();
        resetWaiPicFrame(_waiArray.front().get());
        photoOut_ = false;
        noteForm();
        report(Step::PhotoNoted);
        ApplicationPhotoStore::drop(path);
        report(Step::FileDeleted);
    }
    commitData();
}

void ApplicationAddView::httpConmiteFail(const nlohmann::json& reply) {
    // Filed: the photos still on the form are those to go, and only they may be sent.
    if (_isCommitDataSuccess) {
        const SendOutcome photo = _network ? _network->outcome() : SendOutcome::noAnswer();
        if (photo.unknown()) {
            // The server may hold it: it stays noted as out, and goes again only at the next 提交.
            sendFailed(photoUnknownMessage(photo.answered));
            return;
        }
        photoOut_ = false;
        noteForm();
        sendFailed(photosToGoMessage(_waiArray.size()));
        return;
    }
    // No answer that could be read (none, or no reply envelope): the server
    // may have filed it. The send stays unsettled (it is noted), and the
    // form shows it as it went.
    const SendOutcome outcome = _network ? _network->outcome() : SendOutcome::noAnswer();
    if (!outcome.refused()) {
        sendFailed(outcomeUnknown(outcome.answered));
        return;
    }
    open_.reset();
    noteForm();
    sendFailed(outcome.refusal.empty() ? "提交失败" : outcome.refusal);
}

void ApplicationAddView::showState() {
    const bool filed = _isCommitDataSuccess, locked = filed || open_.has_value() || sending_;
    if (locked) endEditing(true);
    // Everything that changes the application waits; "提交" sends it again,
    // or, once filed, the photos still to go.
    std::vector<ui::View*> inputs{_countieBox.get(),   _streetBox.get(),    _communityBox.get(), _typeBox.get(),
                                  _nameField.get(),    _unitTag.get(),      _addressField.get(), _contactField.get(),
                                  _phoneNo.get(),      _buildingField.get(), _remarkField.get(), _btnLocation.get(),
                                  _btnScan.get(),      _totalPicLabel.get(), _waiPicLabel.get(),
                                  _buildingCaption.get()};
    for (ui::View* v : inputs) {
        if (!v) continue;
        v->setUserInteractionEnabled(!locked);
        v->setAlpha(locked ? 0.55 : 1.0);
    }
    // The photos show, their descriptions and times with them, but neither
    // changes nor goes; one whose file is gone may be deleted.
    auto missing = locked && !sending_ ? missingPhoto().first : nullptr;
    if (_totalPic) _totalPic->setLocked(locked && _totalPic.get() != missing);
    for (const auto& slot : _waiArray) slot->setLocked(locked && slot.get() != missing);
    // The line says how the submission stands (nothing while the application is on its way).
    std::string note = filed ? (photoOut_ && !sending_ ? kPhotoUnknownNote : filedNote(_waiArray.size()))
                             : open_ && !sending_ ? kUnknownNote : "";
    outcomeNote_->setText(note);
    outcomeNote_->setHidden(note.empty());
    // Filed, no photo is added: only those still to go are offered.
    _totalPicLabel->setHidden(filed || _totalPic);
    _waiPicLabel->setHidden(filed || _waiArray.size() >= kMaxAppearance);
    // The heading says it too, where the form opens.
    title_->setText(filed ? kFiledTitle : kTitle);
}

void ApplicationAddView::setSending(bool on) {
    // While a request is out the window is held under the busy cover, 返回
    // and the tabs with it: the form that sent is the one its answer comes
    // to, and no other form sends its draft meanwhile.
    if (on && !sending_) ScreenSession::startBusy(kSendingCover);
    if (!on && sending_) ScreenSession::stopBusy();
    sending_ = on;
    showState();
}

void ApplicationAddView::sendFailed(const std::string& message) {
    setSending(false);
    ScreenSession::toast(message);
    // What comes next ("提交" and the line beside it) stays in sight while the toast shows.
    ToastClearance::reveal(*_scrollView, {_btnCommit.get(), outcomeNote_.get()});
}

void ApplicationAddView::textFieldDidBeginEditing(ui::TextField* textField) {
    if (_controller && textField) shift_.began(_controller->view(), *textField);
}

void ApplicationAddView::textFieldDidEndEditing(ui::TextField*) {
    shift_.ended();
    noteForm();
}

void ApplicationAddView::descriptionDidEndEditing(CCImagePickerView*) { noteForm(); }

void ApplicationAddView::willMoveToWindow(ui::Window* newWindow) {
    ui::View::willMoveToWindow(newWindow);
    if (!newWindow) noteForm();
}

bool ApplicationAddView::textFieldShouldReturn(ui::TextField* textField) {
    if (textField) textField->resignFirstResponder();
    return true;
}
