/*
 * Runs the form in which a task is answered, photographed, and then saved on the device or
 * submitted. viewDidLoad() builds it from dictionary_ from top to bottom; later changes of height
 * go through restack(). formRecord() gathers the widgets into a row that is stored first and, when
 * from_ is 1, then sent by a SuperiseUpload. lock_ follows what the store knows about an earlier
 * send and decides what may still be edited, while busy_ holds off the buttons during a save or a
 * send.
 */
#include "supervision/SuperiseDetailController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Common/PhotoFiles.h"
#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CaptionRows.h"
#include "controls/RouteSearchViewController.h"
#include "controls/TextField.h"
#include "kit/PhotoArea.h"
#include "kit/ToastClearance.h"
#include "Model/ScreenSession.h"
#include "os/DateFormat.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"
#include "supervision/SuperiseLayout.h"
#include "supervision/SuperisePhotoFiles.h"
#include "supervision/SuperviseOffline.h"
#include "supervision/ToggleSubView.h"
#include "ui/AlertView.h"
#include "ui/DatePicker.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TextView.h"
#include "units/NetworkUnitDetailController.h"

namespace {
using L = SuperiseLayout;
constexpr double kGap = SuperiseLayout::kGap;
constexpr double kLegalHeight = SuperiseLayout::kLegalHeight;
// Room for the caption at 0, the note from 25 to 85 and the buttons from 95 to 123.
constexpr double kTaskBlockHeight = 125;
constexpr double kResultTop = 60;  // the result heading and drop-down
// The three questions answer to one delegate method, which tells them apart by these tags.
enum AlertTag { ExitAlert = 1, CommitAlert = 2, GiveUpAlert = 3 };
constexpr double kButtonWidth = 70, kGiveUpWidth = 76, kButtonGap = 16;
constexpr double kLockedAlpha = 0.55;

ui::Color lightGrey() { return ui::Color::fromRGB255(220, 220, 220); }

// Whether the stored row's photo list names the path.
bool listed(const std::optional<std::vector<std::string>>& paths, const std::string& path) {
    // An unreadable store gives false here as well, so a caller that deletes files has to test the
    // optional itself first.
    return paths && std::find(paths->begin(), paths->end(), path) != paths->end();
}

std::string userType() {
    auto user = StaticModel::getUserModel();
    return user ? user->UserType() : std::string();
}
}  // namespace

SuperiseDetailController::SuperiseDetailController()
    : ScreenFrameController(TabBar::Hide), offline_(std::make_shared<SuperviseOffline>()) {}

// The fields and notes are shared objects and could outlive the form, so they must forget it. The
// callbacks of a running save or send do nothing once the form is gone; the busy display is
// therefore ended here.
SuperiseDetailController::~SuperiseDetailController() {
    for (auto& [key, f] : fields_) f->setDelegate(nullptr);
    if (_qita) _qita->setDelegate(nullptr);
    if (_textTask) _textTask->setDelegate(nullptr);
    if (busy_) ScreenSession::stopBusy();
}

void SuperiseDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    // A tap anywhere on the form puts the keyboard away; the tapped view still gets the tap.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::TapGestureRecognizer*) { keyboardHide(); });
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
    setThemeTitle("作业监督记录");
    // A re-check task: the server's "责令限期改正", a result saved on the
    // device that only the re-check options hold, or one the store noted as
    // saved on a re-check task ("责令当场改正" and "依法实施处罚" are in both
    // sets), so it reopens with the options it was saved with.
    const std::string result = dictionary_.get("InspectionResults");
    isZhelinxianqigaizheng_ = result == SuperiseTask::kDeadlineResult || result == kRecheckOptions[0] ||
                              result == kRecheckOptions[1] || offline_->isRecheck(dictionary_.TaskId());
    const ui::Rect page = view()->bounds();
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, page.width(), page.height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->addSubview(_scrollView);
    double y = buildHeader(kGap);
    // buildHeader() returns the y at which the heading "作业内容" stands, so the panels start 25 below
    // it.
    checklistTop_ = y + 25;
    double bottom = buildChecklist(checklistTop_);
    buildResultArea(bottom + 10);

    _datePicker = std::make_shared<CCDatePickerView>(1);
    _datePicker->setDelegate(this);

    // The option list reports option 0 at once; a stored result is chosen after it.
    _checkCombox->setDelegate(this);
    const auto& options = isZhelinxianqigaizheng_ ? kRecheckOptions : kOptions;
    _checkCombox->setDataArray(options);
    // A stored result that matches none of the options leaves option 0 chosen.
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i] == dictionary_.get("InspectionResults")) _checkCombox->setComboBoxSelected(unsigned(i), true);
    std::string deadline = dictionary_.get("EditText_time");
    // Without a stored deadline the link offers today's date; the text "<null>" counts as none.
    _setTimeLabel->setLinkText(deadline.empty() || deadline == "<null>" ? os::DateFormat::formatNow(os::DateFormat::kDate)
                                                                        : deadline);
    restack();
    // Comes after the building, because setLock() reaches into the rows, the photo slots, the
    // notes and the buttons, which must all exist by then.
    setLock(storedLock());
    showNote();
    showGiveUp();
}

SuperiseDetailController::Lock SuperiseDetailController::storedLock() {
    const std::string id = dictionary_.TaskId();
    // Asked before the unsettled record: once the server is known to have taken the record, only
    // photos are left to send, whatever else the store holds.
    if (auto state = offline_->uploadState(id); state && state->accepted) return Lock::Accepted;
    if (offline_->unsettledRecord(id)) return Lock::Unsettled;
    return Lock::None;
}

void SuperiseDetailController::setLock(Lock lock) {
    // With an unchanged lock nothing is redone, not even the note. A caller that needs the note or
    // the "放弃提交" button brought up to date calls showNote() and showGiveUp() itself.
    if (lock == lock_) return;
    lock_ = lock;
    // An accepted record fixes the answers but leaves the photo area in use; an unsettled one
    // fixes both, because the stored record goes out again just as it is.
    const bool record = lock != Lock::None, photos = lock == Lock::Unsettled;
    // Editing ends before the fields are switched off, so none of them keeps the keyboard.
    if (record) keyboardHide();
    // Read-only, and looks it: the answers faded, the notes greyed, a line under the result heading.
    auto fade = [](ui::View* v, bool locked) {
        if (!v) return;
        v->setUserInteractionEnabled(!locked);
        v->setAlpha(locked ? kLockedAlpha : 1.0);
    };
    for (auto& rows : rows_)
        for (auto& row : rows) fade(row.get(), record);
    for (ui::View* v : {static_cast<ui::View*>(_checkCombox.get()), static_cast<ui::View*>(_setTimeLabel.get()),
                        _fromSetTime.get(), static_cast<ui::View*>(_textTask.get())})
        fade(v, record);
    // Once the server holds the record no photo is added: it names all that may follow.
    photoButton_->setHidden(lock == Lock::Accepted);
    fade(photoButton_.get(), photos);
    fade(photos_.get(), photos);
    // The photos the held record names (their descriptions and times with
    // them) stay until they are up: no edit, no "删除". One added later is
    // the person's until it goes.
    for (const auto& slot : photos_->slots()) slot->setLocked(record);
    for (ui::TextView* note : {_textTask.get(), _qita.get()}) {
        if (!note) continue;
        note->setEditable(!record);
        note->setBackgroundColor(record ? lightGrey() : ui::Color::whiteColor());
    }
    showNote();
}

// The label is made at the first lock and from then on only hidden or shown, so lockedNote_ is
// null on a form that was never locked.
void SuperiseDetailController::showNote() {
    const bool record = recordLocked();
    if (!lockedNote_ && !record) return;
    if (!lockedNote_) {
        double w = _fromPickerView->frame().width();
        lockedNote_ = L::addCaption(*_fromPickerView, kLockedNote, ui::Rect(w - 205, 0, 200, 22), 12);
        lockedNote_->setTextAlignment(ui::TextAlignment::Right);
        lockedNote_->setTextColor(ui::Color::fromRGB255(200, 60, 40));
    }
    // missingPhoto() is asked only for an accepted record, so the photo files are tried only when
    // the answer matters.
    lockedNote_->setText(lock_ == Lock::Unsettled                          ? kUnknownNote
                         : lock_ == Lock::Accepted && missingPhoto() >= 0 ? kMissingNote
                                                                           : kLockedNote);
    lockedNote_->setHidden(!record);
}

// The index, from 0, of the first slot whose file can't be read, or -1 when each one can.
int SuperiseDetailController::missingPhoto() const {
    const auto& slots = photos_->slots();
    for (std::size_t k = 0; k < slots.size(); ++k)
        if (!SuperisePhotoFiles::readable(slots[k]->location())) return static_cast<int>(k);
    return -1;
}

bool SuperiseDetailController::storedWork() {
    const std::string id = dictionary_.TaskId();
    // Any one of the three is enough: a pending row, a noted upload state or an unsettled record.
    // Each of them is work on the device that "放弃提交" can remove.
    return offline_->selectById(id).isPending() || offline_->uploadState(id) || offline_->unsettledRecord(id);
}

void SuperiseDetailController::showGiveUp() {
    const bool shown = storedWork();
    giveUpButton_->setHidden(!shown);
    // Two buttons stand centred; with "放弃提交" three.
    const double w = _fromTask->frame().width();
    // At a width of 320, three buttons take 70 + 70 + 76 + 2 * 16 = 248 points and start at 36,
    // 122 and 208, leaving 36 on the right. Two buttons stand at 70 and 180 with 40 between them,
    // leaving 70 on either side.
    double x = shown ? w / 2 - (2 * kButtonWidth + kGiveUpWidth + 2 * kButtonGap) / 2 : w / 2 - 90;
    for (auto* b : {commitButton_.get(), cancelButton_.get(), giveUpButton_.get()}) {
        ui::Rect f = b->frame();
        b->setFrame(ui::Rect(x, f.y(), f.width(), f.height()));
        x += f.width() + (shown ? kButtonGap : 40);
    }
}

// For an accepted record the photos are what would be lost, so their number is always named. In
// the other two cases the results are lost as well, and the photos are mentioned only if there are
// some.
std::string SuperiseDetailController::giveUpQuestion(Lock lock, std::size_t photos) {
    const std::string n = std::to_string(photos) + "张照片";
    switch (lock) {
        case Lock::Accepted:
            return "检查结果已提交，" + n + "尚未上传，放弃后将不再上传，并从本机删除。确定放弃吗？";
        case Lock::Unsettled:
            return "上次提交结果未知。放弃后本机的检查结果" + (photos ? "和" + n : std::string()) +
                   "将被删除，不再提交。确定放弃吗？";
        case Lock::None:
            break;
    }
    return "本机的检查结果" + (photos ? "和" + n : std::string()) + "尚未提交，放弃后将被删除，不再提交。确定放弃吗？";
}

std::optional<std::vector<std::string>> SuperiseDetailController::storedPhotos() {
    SuperiseTask row = offline_->selectById(dictionary_.TaskId());
    // Tells an unreadable store (no value) from a row without photos (an empty list). The
    // difference matters because callers delete the files that the list doesn't name.
    if (!offline_->lastError().empty()) return std::nullopt;
    return SuperisePhotoFiles::splitList(row.get("LxImageUrl"));
}

// A photo the stored row doesn't list belongs to this form alone, and its file goes at once. One
// that is listed waits in dropped_: if the person leaves without saving, the row must still find
// its file.
void SuperiseDetailController::photoDropped(const std::string& path) {
    if (path.empty()) return;
    // A store that cannot be read may list it: it stays until a save says otherwise.
    auto stored = storedPhotos();
    if (!stored || listed(stored, path)) dropped_.push_back(path);
    else SuperisePhotoFiles::deleteFile(path);
}

// Has to follow a successful update(), since it compares with the row as stored now: a photo
// deleted in the form is then no longer listed and its file can go. If the store can't be read,
// dropped_ is kept for the next call.
void SuperiseDetailController::removeDropped() {
    auto stored = storedPhotos();
    if (!stored) return;
    for (const auto& path : dropped_)
        if (!listed(stored, path)) SuperisePhotoFiles::discard(path);
    dropped_.clear();
}

// Discards the photos added since the last save, which no row lists. The files in dropped_ are
// only forgotten, not deleted, because the row that stays behind may still name them.
void SuperiseDetailController::leaveUnsaved() {
    // Nothing is deleted while the store cannot say what it lists.
    if (auto stored = storedPhotos())
        for (const auto& slot : photos_->slots())
            if (!slot->location().empty() && !listed(stored, slot->location()))
                SuperisePhotoFiles::discard(slot->location());
    dropped_.clear();
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void SuperiseDetailController::giveUp() {
    const std::string id = dictionary_.TaskId();
    // Every photo file of the task: those the stored row lists and those the form added since.
    std::vector<std::string> paths = SuperisePhotoFiles::splitList(offline_->selectById(id).get("LxImageUrl"));
    for (const auto& slot : photos_->slots()) paths.push_back(slot->location());
    // The files go only after the row has gone. If the deletion fails, the row and its photos stay
    // together and the form stays open.
    if (!offline_->deleteById(id)) {
        storeFailed();
        return;
    }
    for (const auto& path : paths)
        if (!path.empty()) SuperisePhotoFiles::discard(path);
    dropped_.clear();
    std::fprintf(stderr, "task [%s] given up\n", id.c_str());
    ScreenSession::toast(kGivenUp);
    if (auto* nav = navigationController()) nav->popViewController(true);
}

double SuperiseDetailController::buildHeader(double y) {
    double w = _scrollView->frame().width();
    y = CaptionRows::layout(*_scrollView,
                            {{"单位类型：", dictionary_.get("UnitType")},
                             {"联网单位：", dictionary_.get("NetworkingUnits"), true},
                             {"单位地址：", dictionary_.get("UnitAddress"), true},
                             {"任务截止时间：", dictionary_.get("Lasttime")}},
                            y, 0, this);
    L::addHeading(*_scrollView, "作业内容", y, w);
    return y;
}

double SuperiseDetailController::buildChecklist(double y) {
    double w = _scrollView->frame().width();
    std::string work = dictionary_.get("WorkContent");
    // An empty text is passed on as no checklist. SuperiseChecklist::read() would otherwise split
    // "" into one piece and show a single group without title or items.
    checklist_ = SuperiseChecklist::read(work.empty() ? std::nullopt : std::optional<std::string>(work),
                                         dictionary_.get("Content"));
    _superToggleView = std::make_shared<ui::View>(ui::Rect(0, y, w, 0));
    _scrollView->addSubview(_superToggleView);
    // Each group adds one panel to _toggleViewArray and one list to rows_, in the checklist's
    // order, and empty groups do so too. encloseContent() relies on rows_[g][i] being item i of
    // group g.
    for (const auto& group : checklist_.groups) {
        auto container = std::make_shared<ui::View>(ui::Rect(0, 0, w, 0));
        std::vector<std::shared_ptr<ToggleSubView>> rows;
        double rowY = 0;
        for (const auto& item : group.items) {
            auto row = std::make_shared<ToggleSubView>(ui::Rect(kGap, rowY, w - 10, 0), item.title, item.hint,
                                                       item.options, item.answer(), item.remark);
            // The row works out its own height, so the next one can be placed only after it was
            // made.
            rowY += row->frame().height() + kGap;
            rows.push_back(row);
        }
        // Later rows first, so that an open drop-down lies over the rows under it.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) container->addSubview(*it);
        L::setHeight(*container, rowY);
        auto panel = L::groupPanel(group.title, container, w, this);
        _superToggleView->addSubview(panel);
        _toggleViewArray.push_back(panel);
        rows_.push_back(std::move(rows));
    }
    // _superToggleView was made with height 0; its lower edge marks the end of the panels only
    // once they are stacked.
    stackPanels();
    return _superToggleView->frame().maxY();
}

void SuperiseDetailController::stackPanels() { L::stackPanels(_toggleViewArray, *_superToggleView); }

// Most parts are made here at y 0 or with height 0. restack() gives them their place, and
// selected() decides which of them show.
void SuperiseDetailController::buildResultArea(double y) {
    double w = _scrollView->frame().width();
    _fromCapterView = std::make_shared<ui::View>(ui::Rect(0, y, w, 0));
    _scrollView->addSubview(_fromCapterView);
    L::addLine(*_fromCapterView, 0, w);
    photoButton_ = std::make_shared<CCButton>(ui::Rect(10, 3, 65, 25), CCButton::Blue, "拍照");
    photoButton_->setTag(Photo);
    photoButton_->addTarget(this, [this](ui::Control* c) { clickAction(c); }, ui::ControlEvent::TouchUpInside);
    _fromCapterView->addSubview(photoButton_);

    PhotoArea::Config config;
    config.timeFormat = os::DateFormat::kDateTime;
    config.maxPhotos = 0;
    // The slots span the form but 5 points a side (not 10): their name
    // fields keep room for a short description with its quotes.
    config.slotX = 5;
    photos_ = std::make_shared<PhotoArea>(ui::Rect(0, 30, w + 10, 0), config);
    photos_->setController(this);
    photos_->keep = [](const std::shared_ptr<ui::Image>& shown) {
        return SuperisePhotoFiles::saveImage(*shown, os::DateFormat::formatNow("yyyyMMddHHmmss"));
    };
    // Called for a slot the person deletes; whether its file may go at once is settled in
    // photoDropped().
    photos_->dropped = [this](CCImagePickerView& slot) { photoDropped(slot.location()); };
    _fromCapterView->addSubview(photos_);
    restorePhotos();
    // Set only after the stored photos are in, so restoring them doesn't call restack() while the
    // views below are still to be made.
    photos_->resized = [this] { restack(); };

    _fromPickerView = std::make_shared<ui::View>(ui::Rect(0, 0, w, 0));
    _fromCapterView->addSubview(_fromPickerView);
    L::addHeading(*_fromPickerView, "作业结果", 0, w);
    L::addCaption(*_fromPickerView, "检查结果：", ui::Rect(5, 27, 70, 25));

    _checkSubView = std::make_shared<ui::View>(ui::Rect(0, kResultTop, w, 0));
    // Stays hidden until selected() reports an option other than kOptions[0].
    _checkSubView->setHidden(true);
    _fromPickerView->addSubview(_checkSubView);
    _time = L::addCaption(*_checkSubView, "整改期限制：", ui::Rect(5, 0, 85, 25));
    _setTimeLabel = std::make_shared<CCLabel>(ui::Rect(95, 4, w - 105, 0), 0);
    _setTimeLabel->setTag(DeadlineLink);
    _setTimeLabel->setDelegate(this);
    _checkSubView->addSubview(_setTimeLabel);
    _fromSetTime = buildLegalBlock(w);
    _checkSubView->addSubview(_fromSetTime);

    _fromTask = std::make_shared<ui::View>(ui::Rect(0, 0, w, kTaskBlockHeight));
    _fromPickerView->addSubview(_fromTask);
    L::addCaption(*_fromTask, "处理说明", ui::Rect(5, 0, w - 10, 22));
    _textTask = noteView(*_fromTask, ui::Rect(5, 25, w - 10, 60), dictionary_.get("Chuli"));
    // The same test as in commitData(): with from_ 1 the button submits, otherwise it saves on the
    // device. The two must stay in step, or the label would promise the wrong thing.
    commitButton_ = std::make_shared<CCButton>(ui::Rect(w / 2 - 90, 95, 70, 28), CCButton::Blue,
                                               from_ == 1 ? "提交" : "保存");
    cancelButton_ = std::make_shared<CCButton>(ui::Rect(w / 2 + 20, 95, 70, 28), CCButton::Orange, "取消");
    giveUpButton_ = std::make_shared<CCButton>(ui::Rect(0, 95, kGiveUpWidth, 28), CCButton::Orange, kGiveUp);
    giveUpButton_->setHidden(true);
    // The tags count up from Commit, so the enumeration must keep Commit, Cancel and GiveUp next
    // to each other in the order of this list; clickAction() tells the buttons apart by them.
    int tag = Commit;
    for (auto& button : {commitButton_, cancelButton_, giveUpButton_}) {
        button->setTag(tag++);
        button->addTarget(this, [this](ui::Control* c) { clickAction(c); }, ui::ControlEvent::TouchUpInside);
        _fromTask->addSubview(button);
    }
    // The drop-down opens over what lies under it: added last.
    _checkCombox = std::make_shared<CCComboBox>(ui::Rect(75, 27, w - 85, 25));
    _fromPickerView->addSubview(_checkCombox);
}

// The layout decides where the inputs go and calls back to have them made. In this way the number
// fields end up in fields_ and the free note in _qita, where formRecord() finds them.
std::shared_ptr<ui::View> SuperiseDetailController::buildLegalBlock(double w) {
    return L::legalBlock(
        w, "EditText_num",
        [this](ui::View& into, const ui::Rect& frame, const std::string& key) { numberField(into, frame, key); },
        [this](ui::View& into, const ui::Rect& frame) { _qita = noteView(into, frame, dictionary_.get("Qita")); });
}

std::shared_ptr<TextField> SuperiseDetailController::numberField(ui::View& into, const ui::Rect& frame,
                                                                 const std::string& key) {
    auto f = std::make_shared<TextField>(frame);
    f->setBackground(ui::Image::imageNamed("textfield_bg"));
    f->setKeyboardType(ui::TextField::KeyboardType::NumberPad);
    f->setText(dictionary_.get(key) == "<null>" ? "" : dictionary_.get(key));
    f->setDelegate(this);
    into.addSubview(f);
    // Kept under the record's own key, so that formRecord() writes the text back to the value it
    // was read from.
    fields_.emplace_back(key, f);
    return f;
}

std::shared_ptr<ui::TextView> SuperiseDetailController::noteView(ui::View& into, const ui::Rect& frame,
                                                                 const std::string& text) {
    auto v = std::make_shared<ui::TextView>(frame);
    v->layer().setBorderWidth(1);
    v->layer().setBorderColor(lightGrey());
    v->layer().setCornerRadius(3);
    v->setFont(CCUITool::getDefaultFont(13));
    // The literal text "<null>" stands for no value and is shown as an empty note.
    v->setText(text == "<null>" ? "" : text);
    v->setDelegate(this);
    // A note keeps its own taps (placing the cursor); the form's tap that
    // puts the keyboard away is for everything else.
    auto own = std::make_shared<ui::TapGestureRecognizer>(nullptr);
    own->setCancelsTouchesInView(false);
    v->addGestureRecognizer(own);
    into.addSubview(v);
    return v;
}

TextField* SuperiseDetailController::field(const std::string& key) const {
    for (const auto& [k, f] : fields_)
        if (k == key) return f.get();
    return nullptr;
}

void SuperiseDetailController::restorePhotos() {
    // Three parallel lists in slot order: entry k of each belongs to photo k. Times or
    // descriptions that are too few read as "".
    auto paths = SuperisePhotoFiles::splitList(dictionary_.get("LxImageUrl"));
    auto times = SuperisePhotoFiles::splitList(dictionary_.get("Imagetime"));
    auto descriptions = SuperisePhotoFiles::splitList(dictionary_.get("ImageDescription"));
    // A submission the server took in part: its photos already up are not the form's any more.
    auto state = offline_->uploadState(dictionary_.TaskId());
    // Photos go up from the end of the list, so the first photosLeft entries are those still to
    // send. With three paths and photosLeft 1, the files at 1 and 2 are discarded and only path 0
    // gets a slot. A negative count is taken as 0.
    if (state && state->accepted && state->photosLeft < static_cast<int>(paths.size())) {
        // Their files, left by a stop between the server's answer being noted
        // and the file being deleted, go now: the row saved next lists them no more.
        for (std::size_t k = static_cast<std::size_t>(std::max(0, state->photosLeft)); k < paths.size(); ++k)
            SuperisePhotoFiles::discard(paths[k]);
        paths.resize(static_cast<std::size_t>(std::max(0, state->photosLeft)));
    }
    // Each slot shows the photo as it was picked and goes up (its upload
    // copy), not the small file kept beside it.
    for (std::size_t k = 0; k < paths.size(); ++k)
        photos_->addStored(SuperisePhotoFiles::uploadImage(paths[k]), k < times.size() ? times[k] : "",
                           k < descriptions.size() ? descriptions[k] : "", paths[k], PhotoArea::Stored::AsShown);
}

bool SuperiseDetailController::deadlineShown() const {
    return _checkCombox && _checkCombox->getComboBoxSelectedItem() == SuperiseTask::kDeadlineResult;
}

// Also runs while the form is being built, as soon as the options are set. Hidden parts get height
// 0 as well, because restack() adds up heights without asking what is hidden.
void SuperiseDetailController::selected(CCComboBox*, unsigned) {
    std::string option = _checkCombox->getComboBoxSelectedItem();
    bool deadline = option == SuperiseTask::kDeadlineResult;
    _time->setHidden(!deadline);
    _setTimeLabel->setHidden(!deadline);
    L::setHeight(*_time, deadline ? 25 : 0);
    if (option == kOptions[0]) {
        _fromSetTime->setHidden(true);
        L::setY(*_fromSetTime, 0);
        L::setHeight(*_fromSetTime, 0);
        _checkSubView->setHidden(true);
    } else {
        decideShowPunish();
        _checkSubView->setHidden(false);
    }
    restack();
}

// The legal block is for users of type kLegalRole only. It starts at 25, under the deadline line;
// for others it takes no room.
void SuperiseDetailController::decideShowPunish() {
    bool legal = userType() == kLegalRole;
    _fromSetTime->setHidden(!legal);
    L::setY(*_fromSetTime, legal ? 25 : 0);
    L::setHeight(*_fromSetTime, legal ? kLegalHeight : 0);
}

void SuperiseDetailController::restack() {
    // Does nothing until the result area has been built, as the calls below need its views.
    if (!_fromPickerView || !_time) return;
    // With the deadline line and no legal block this is 25 + 0 + 25 = 50, so the task block starts
    // at 60 + 50 = 110 and the picker view is 50 + 60 + 125 = 235 high.
    double sub = _time->frame().height() + _fromSetTime->frame().height() + 25;
    L::setHeight(*_checkSubView, sub);
    L::setY(*_fromTask, kResultTop + sub);
    // From the inside out: the photo area's end places the picker view, whose end gives the height
    // of the view around both, whose end in turn gives the scrolling height. In another order an
    // old edge would be used.
    L::setY(*_fromPickerView, photos_->frame().maxY());
    L::setHeight(*_fromPickerView, sub + kResultTop + kTaskBlockHeight);
    L::setY(*_fromCapterView, _superToggleView->frame().maxY() + 10);
    L::setHeight(*_fromCapterView, _fromPickerView->frame().maxY() + 25);
    _scrollView->setContentSize(ui::Size{_scrollView->frame().width(), _fromCapterView->frame().maxY()});
}

void SuperiseDetailController::toggleAction(CCToggleView*) {
    // The panels first: restack() places the result area under their new lower edge.
    stackPanels();
    restack();
}

void SuperiseDetailController::viewWillDisappear(bool animated) {
    ScreenFrameController::viewWillDisappear(animated);
    auto& center = os::NotificationCenter::defaultCenter();
    // Sent however the screen was left, so both lists hear of it after a submission, too, for
    // which delayBack() posts nothing.
    center.postNotification("SuperiseOnlineView");
    center.postNotification("SuperiseOfflineView");
}

void SuperiseDetailController::clickAction(ui::View* sender) {
    // While a save or a send runs, no button does anything, so a second tap can't start another
    // one.
    if (!sender || busy_) return;
    switch (sender->tag()) {
        case Back:
        case Cancel:
            showAlert(exitAlert_, ExitAlert, "是否退出当前任务？", {"确定"});
            break;
        case Photo:
            if (lock_ != Lock::Accepted) photos_->choosePhoto();
            break;
        case Commit: {
            // A photo whose file is gone, while the form may still change:
            // the person deletes it or takes it again.
            if (lock_ == Lock::None) {
                // Stops before the question is even asked. A locked form is let through, as its
                // listed photos can't be deleted or taken again here.
                if (int k = missingPhoto(); k >= 0) {
                    tell(SuperiseUpload::missingPhoto(k, false));
                    break;
                }
            }
            std::size_t n = photos_->slots().size();
            std::string verb = from_ == 1 ? "提交" : "保存";
            // With two photos and from_ 1 the question reads "确定提交吗？（包含2张图片）"; without photos the
            // bracket is left out.
            std::string message = "确定" + verb + "吗？";
            if (n) message += "（包含" + std::to_string(n) + "张图片）";
            showAlert(commitAlert_, CommitAlert, message, {"确定"});
            break;
        }
        case GiveUp:
            showAlert(giveUpAlert_, GiveUpAlert, giveUpQuestion(lock_, photos_->slots().size()), {"确定"});
            break;
        default:
            break;
    }
}

void SuperiseDetailController::showAlert(std::shared_ptr<ui::AlertView>& slot, int tag, const std::string& message,
                                         std::vector<std::string> others) {
    // The member keeps the alert alive after this call returns; the next alert of the same kind
    // takes its place.
    slot = std::make_shared<ui::AlertView>("温馨提示", message, this, "取消", std::move(others));
    slot->setTag(tag);
    slot->show();
}

void SuperiseDetailController::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    // Index 1 is "确定", the first of the other buttons; anything else leaves the form as it is.
    if (!alertView || buttonIndex != 1) return;
    if (alertView->tag() == ExitAlert) {
        leaveUnsaved();
    } else if (alertView->tag() == CommitAlert) {
        commitData();
    } else if (alertView->tag() == GiveUpAlert && !busy_) {
        giveUp();
    }
}

void SuperiseDetailController::linkClickAction(CCLabel* label) {
    if (!label) return;
    auto* nav = navigationController();
    switch (label->tag()) {
        case UnitLink:
            if (nav) {
                auto unit = std::make_shared<NetworkUnitDetailController>();
                unit->setId(dictionary_.get("UnitId"));
                nav->pushViewController(unit, true);
            }
            break;
        case AddressLink:
            if (nav) {
                auto route = std::make_shared<RouteSearchViewController>();
                // A missing or unreadable coordinate becomes 0, as atof() reports no error.
                route->setLatitude(std::atof(dictionary_.get("Latitude").c_str()));
                route->setLongitude(std::atof(dictionary_.get("Longitude").c_str()));
                nav->pushViewController(route, true);
            }
            break;
        case DeadlineLink:
            // Only when it isn't on screen yet, so a second tap on the link doesn't add it again.
            // It stands at the lower edge of the view.
            if (!_datePicker->superview()) {
                ui::Rect f = _datePicker->frame();
                _datePicker->setFrame(ui::Rect(0, view()->frame().height() - f.height(), f.width(), f.height()));
                view()->addSubview(_datePicker);
            }
            break;
        default:
            break;
    }
}

void SuperiseDetailController::datePicker(ui::DatePicker* picker) {
    if (!picker) return;
    auto date = picker->date();
    auto now = os::DateFormat::now();
    // A date already past is replaced by one a week from now (604800 seconds are 7 days): a past
    // date picked on the 3rd gives the 10th. The toast tells the person about the change.
    if (date < now) {
        date = now + std::chrono::seconds(604800);
        ScreenSession::toast(kEarlyDeadline);
    }
    _setTimeLabel->setLinkText(os::DateFormat::format(date, os::DateFormat::kDate));
    restack();
}

std::string SuperiseDetailController::encloseContent() const {
    // Works on a copy, so checklist_ stays as it was read and the call can be repeated. The bounds
    // checks leave an item without a row at its read answer.
    SuperiseChecklist answers = checklist_;
    for (std::size_t g = 0; g < answers.groups.size() && g < rows_.size(); ++g) {
        auto& items = answers.groups[g].items;
        for (std::size_t i = 0; i < items.size() && i < rows_[g].size(); ++i) {
            SuperiseChecklist::select(items[i], rows_[g][i]->answer());
            items[i].remark = rows_[g][i]->remark();
        }
    }
    std::string text = answers.encode();
    std::printf("%s\n", text.c_str());
    return text;
}

SuperiseTask SuperiseDetailController::formRecord() const {
    // Starts from the task as loaded, so values the form doesn't edit, such as the task's id, go
    // into the stored row unchanged.
    SuperiseTask row = dictionary_;
    row.set("InspectionResults", _checkCombox->getComboBoxSelectedItem());
    // The link keeps a date even while hidden; it is stored only when the chosen result has a
    // deadline, and otherwise "" is.
    row.set("EditText_time", deadlineShown() ? _setTimeLabel->getLinkText() : "");
    row.set("Chuli", _textTask->text());
    row.set("Content", encloseContent());
    row.set("UserName", ScreenSession::account());
    for (const auto& [key, f] : fields_) row.set(key, f->text());
    row.set("Qita", _qita->text());
    // Filled together, one entry per slot, because restorePhotos() matches the three lists by
    // index.
    std::vector<std::string> paths, times, descriptions;
    for (const auto& slot : photos_->slots()) {
        paths.push_back(slot->location());
        times.push_back(photos_->timeOf(*slot));
        descriptions.push_back(photos_->uploadDescription(*slot));
    }
    row.set("LxImageUrl", SuperisePhotoFiles::joinList(paths));
    row.set("Imagetime", SuperisePhotoFiles::joinList(times));
    row.set("ImageDescription", SuperisePhotoFiles::joinList(descriptions));
    // Set on each row the form writes, whether it is only saved or about to be sent.
    row.set("Status", SuperiseTask::kPending);
    return row;
}

void SuperiseDetailController::commitData() {
    if (from_ == 1) submit();
    else saveToLocal();
}

// Call it directly after the store call that failed, as it shows the store's last error.
void SuperiseDetailController::storeFailed() {
    // A full device says so plainly; another failure names the store's reason.
    const std::string& why = offline_->lastError();
    tell(why == PhotoFiles::kNoSpace ? why : std::string(kSaveFailed) + "：" + why);
}

void SuperiseDetailController::tell(const std::string& message) {
    ScreenSession::toast(message);
    // "提交" and the line that says how the submission stands stay in sight while it shows.
    ToastClearance::reveal(*_scrollView, {commitButton_.get(), lockedNote_.get()});
}

void SuperiseDetailController::saveToLocal() {
    if (!offline_->update(formRecord(), isZhelinxianqigaizheng_)) {
        storeFailed();
        return;
    }
    // Only now does the stored row no longer name the photos deleted in the form.
    removeDropped();
    busy_ = true;
    ScreenSession::startBusy("保存数据中");
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    // The row is already stored; the half second only keeps the busy display in sight. The weak
    // pointer is tested first, so `this` is not touched if the form has gone meanwhile.
    os::RunLoop::main().after(0.5, [weak, this] {
        if (weak.lock()) delayBack(true);
    });
}

void SuperiseDetailController::submit() {
    std::string taskId = dictionary_.TaskId();
    // The answers go into the store first: a refused or cut-off submission
    // leaves them saved. After the record was accepted the form only holds the
    // photos still to go, so the row's photos are those and nothing more.
    // An unsettled send goes again as stored: the form changed nothing.
    if (lock_ != Lock::Unsettled && !offline_->update(formRecord(), isZhelinxianqigaizheng_)) {
        storeFailed();
        return;
    }
    removeDropped();
    // Gets the store and the task's id, not the form's values, so what goes out is the row as
    // stored. That is why the update above has to succeed first.
    upload_ = SuperiseUpload::create(offline_, taskId);
    upload_->setExtras({workType_, orgID_, IDCode_});
    upload_->setRetry(retryAttempts_, retryPause_);
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    upload_->setNotice([weak, this](const std::string& message) {
        if (weak.lock()) tell(message);
    });
    // Keeps the form level with the server during the send. Since the photos go from the last to
    // the first, dropping the last slot after each one leaves just those still to go.
    upload_->setStepReport([weak, this](SuperiseUpload::Step step, int left) {
        if (!weak.lock()) return;
        // The server holds the record: from now on only the photos may change.
        if (step == SuperiseUpload::Step::RecordNoted) setLock(Lock::Accepted);
        // The last slot's photo is on the server: its slot goes.
        if (step == SuperiseUpload::Step::PhotoNoted) photos_->removeLast();
        // Told last, so the observer finds the form already changed for this step.
        if (stepObserver_) stepObserver_(step, left);
    });
    busy_ = true;
    ScreenSession::startBusy("提交数据中...");
    upload_->start([weak, this, taskId](bool ok, const std::string& message) {
        if (!weak.lock()) return;
        // The buttons work again before the outcome is looked at; a failure leaves the form open
        // for another try.
        busy_ = false;
        ScreenSession::stopBusy();
        if (!ok) {
            // The answer decides what may change now: an unsettled send keeps
            // the form as it went, a refusal opens it again.
            setLock(storedLock());
            // Slots whose photos are up are dropped from the end until photosLeft remain: three
            // slots with two left lose one. Without a noted state the slots stay.
            if (auto state = offline_->uploadState(taskId))
                while (static_cast<int>(photos_->slots().size()) > state->photosLeft) photos_->removeLast();
            // setLock() may have had nothing to change, yet a photo file may have gone missing
            // meanwhile, which alters the note. A failed send can also leave work in the store, so
            // the "放弃提交" button is checked again.
            showNote();
            showGiveUp();
            tell(message);
            return;
        }
        ScreenSession::toast(message);
        // Busy again until delayBack(), so nothing can be tapped while the message shows and the
        // screen is about to close.
        busy_ = true;
        os::RunLoop::main().after(0.5, [weak, this] {
            if (weak.lock()) delayBack(false);
        });
    });
}

// The common end of both ways out. `saved` is true only for a save on the device, which still
// needs its toast; a submission has shown its message already.
void SuperiseDetailController::delayBack(bool saved) {
    busy_ = false;
    ScreenSession::stopBusy();
    if (saved) {
        ScreenSession::toast(kSaved);
        auto& center = os::NotificationCenter::defaultCenter();
        center.postNotification("SuperiseOfflineView");
        center.postNotification("SuperiseOnlineView");
    }
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void SuperiseDetailController::keyboardHide() { view()->endEditing(true); }

void SuperiseDetailController::textFieldDidBeginEditing(ui::TextField* textField) {
    // Number fields and notes share one shift_, so whatever begins editing must also report its
    // end.
    if (textField) shift_.began(view(), *textField);
}

void SuperiseDetailController::textFieldDidEndEditing(ui::TextField*) { shift_.ended(); }

bool SuperiseDetailController::textFieldShouldReturn(ui::TextField* textField) {
    if (textField) textField->resignFirstResponder();
    return true;
}

void SuperiseDetailController::textViewDidBeginEditing(ui::TextView* textView) {
    if (textView) shift_.began(view(), *textView);
}

void SuperiseDetailController::textViewDidEndEditing(ui::TextView*) { shift_.ended(); }
