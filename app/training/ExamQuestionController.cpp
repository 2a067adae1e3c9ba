/*
 * Walks through a chapter's questions, fetching them a page at a time into a cache keyed by
 * question number. previous() and next() move currentIndex_ and call the subclass's reset(), which
 * can use showCurrent() to draw from the cache or call obtain(). receiveData() files the page and
 * calls reset() again, so the wanted question gets a second try. currentIndex_ is the question
 * wanted and shownIndex_ the one on screen; a failed load sets the first back to the second.
 * setMDict() has to come before the view loads.
 */
#include "training/ExamQuestionController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioGroup.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "training/ExamQuestions.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {
constexpr double kStrip = 40, kBar = 40;

// The strip's and the bar's background, stretched between its rounded corners.
std::shared_ptr<ui::Image> barImage() {
    auto image = ui::Image::imageNamed("edittext_bg.jpg");
    return image ? image->resizableImageWithCapInsets({6, 6, 6, 6}, ui::ImageResizingMode::Stretch) : nullptr;
}
}  // namespace

ExamQuestionController::ExamQuestionController(std::string title, std::vector<BarItem> bar)
    : ScreenFrameController(TabBar::Hide), title_(std::move(title)), bar_(std::move(bar)) {
    _networkHelper = NetworkHelper::create();
    _networkHelper->setReplyLimits(ReplyEnvelope::kPage);  // one page of questions
    _networkHelper->setDelegate(this);
}

ExamQuestionController::~ExamQuestionController() {
    // The helper has this object as its delegate, so the request is cancelled before the object is
    // gone. receiveData() will then not run, which leaves the busy state begun in obtain() to be
    // ended here.
    _networkHelper->cancel();
    if (loading_) ScreenSession::stopBusy();  // gone before its page came
}

std::string ExamQuestionController::pageUrl(const std::string& sectionName, const std::string& chapterName, int page) {
    auto format = StaticModel::returnPlistUrl(kTemplateKey);
    return ScreenSession::url(format.value_or(std::string()), {sectionName, chapterName, std::to_string(page)});
}

void ExamQuestionController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle(title_);

    // value() throws on anything but an object, hence the test first. The path counts from 0 and
    // the screen from 1: section 0, row 2 is shown as "1.3".
    const nlohmann::json path = mDict_.is_object() ? mDict_.value("indexPath", nlohmann::json::object()) : nlohmann::json();
    section_ = static_cast<int>(ServerReply::number(path, "section")) + 1;
    chapter_ = static_cast<int>(ServerReply::number(path, "row")) + 1;
    sectionName_ = ServerReply::text(mDict_, "section");
    chapterName_ = ServerReply::text(mDict_, "chapter");
    totalCount_ = ExamQuestions::count(mDict_, "count");

    // The view's room; the list and the bar under it follow it.
    const double w = view()->bounds().width(), h = pageHeight();
    scroll_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, h - kBar));
    scroll_->setAutoresizingMask(ui::View::FlexibleHeight);
    scroll_->setAlwaysBounceVertical(true);
    view()->addSubview(scroll_);

    auto strip = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w, kStrip));
    strip->setImage(barImage());
    strip->setUserInteractionEnabled(true);
    if (auto left = stripLeft(w)) strip->addSubview(left);
    if (auto right = stripRight(w)) strip->addSubview(right);
    scroll_->addSubview(strip);

    questionBox_ = std::make_shared<ui::View>(ui::Rect(5, kStrip + 10, w - 10, 30));
    questionBox_->layer().setBorderWidth(1);
    questionBox_->layer().setBorderColor(CCUITool::getDefaultBorderColor());
    questionBox_->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    question_ = std::make_shared<CCLabel>(ui::Rect(10, 15, w - 30, 0), 0);
    question_->setFont(CCUITool::getDefaultFont(15));
    questionBox_->addSubview(question_);
    scroll_->addSubview(questionBox_);

    // Top 0 and height 60 are provisional; layoutBoxes() places the box under the question and
    // sizes it to the options.
    answerBox_ = std::make_shared<ui::View>(ui::Rect(5, 0, w - 10, 60));
    answerBox_->layer().setBorderWidth(1);
    answerBox_->layer().setBorderColor(CCUITool::getDefaultBorderColor());
    answerBox_->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    auto caption = std::make_shared<CCLabel>(ui::Rect(10, 5, w - 30, 25), 1);
    caption->setFont(CCUITool::getDefaultFont(16));
    caption->setText("选择答案：   ");
    answerBox_->addSubview(caption);
    group_ = std::make_shared<CCRadioGroup>(ui::Rect(10, 32, w - 30, 0), std::vector<std::string>{}, 1);
    group_->layer().setCornerRadius(8);
    group_->layer().setBorderWidth(1);
    group_->layer().setBorderColor(CCUITool::getDefaultBorderColor());
    group_->setBackgroundColor(ui::Color::whiteColor());
    answerBox_->addSubview(group_);
    scroll_->addSubview(answerBox_);

    // The bottom bar: the buttons share what the counter leaves.
    auto barView = std::make_shared<ui::ImageView>(ui::Rect(0, h - kBar, w, kBar));
    barView->setAutoresizingMask(ui::View::FlexibleTopMargin);
    barView->setImage(barImage());
    barView->setUserInteractionEnabled(true);
    view()->addSubview(barView);
    const double gap = 4, counterWidth = 64;
    const double n = static_cast<double>(std::count_if(bar_.begin(), bar_.end(), [](const BarItem& b) { return b.tag != kCounter; }));
    // Whole points: a stretched button background shows seams at fractional widths.
    const double buttonWidth = n > 0 ? std::floor((w - counterWidth - gap * (static_cast<double>(bar_.size()) + 1)) / n) : 0;
    // The counter also takes what rounding down left over. At width 320 with three buttons and the
    // counter, the gaps use 20, a button gets floor(236 / 3) = 78, and the counter gets 320 - 234
    // - 20 = 66.
    const double counterSpace = w - n * buttonWidth - gap * (static_cast<double>(bar_.size()) + 1);
    double x = gap;
    for (const auto& item : bar_) {
        if (item.tag == kCounter) {
            counter_ = std::make_shared<CCLabel>(ui::Rect(x, 6, counterSpace, 28), 1);
            counter_->setTextAlignment(ui::TextAlignment::Center);
            counter_->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
            counter_->layer().setBorderWidth(1);
            counter_->layer().setBorderColor(CCUITool::getDefaultBorderColor());
            barView->addSubview(counter_);
            x += counterSpace + gap;
            continue;
        }
        auto button = std::make_shared<CCButton>(ui::Rect(x, 6, buttonWidth, 28), item.style, item.title);
        button->setTag(item.tag);
        button->addTarget(this, [this](ui::Control* sender) { click(sender); }, ui::ControlEvent::TouchUpInside);
        barView->addSubview(button);
        buttons_.push_back(button);
        x += buttonWidth + gap;
    }
    setCounter(0, totalCount_);
    // Gives the boxes a proper place while there is no question yet; present() lays them out
    // again.
    layoutBoxes();
}

CCButton* ExamQuestionController::barButton(int tag) const {
    for (const auto& b : buttons_)
        if (b->tag() == tag) return b.get();
    return nullptr;
}

// Does nothing when the bar has no kCounter item, since counter_ is then never made.
void ExamQuestionController::setCounter(int number, int total) {
    if (counter_) counter_->setText(ExamQuestions::counterText(number, total));
}

// The lower of two limits, with INT_MAX standing for an unknown one: a count of 25 and a second
// page of 7 records give 17.
int ExamQuestionController::endIndex() const {
    return std::min(totalCount_ >= 1 ? totalCount_ : INT_MAX, shortEnd_);
}

void ExamQuestionController::obtain() {
    // The reply is filed under this page number, so it must stay unchanged until receiveData() has
    // run.
    askedPage_ = ExamQuestions::pageOf(currentIndex_);
    ScreenSession::startBusy("获取题目...");
    loading_ = true;
    _networkHelper->obtainDataWithUrl(pageUrl(sectionName_, chapterName_, askedPage_));
}

void ExamQuestionController::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    loading_ = false;
    ScreenSession::stopBusy();
    if (!isSuccess) {
        ScreenSession::toast(message);
        currentIndex_ = shownIndex_;  // the screen stays where it was
        return;
    }
    auto list = data.is_object() ? data.find("returnStatus") : data.end();
    if (list == data.end() || !list->is_array()) {
        ScreenSession::toast("获取数据失败");
        currentIndex_ = shownIndex_;
        return;
    }
    // Marked even when records are missing from the page; this is what keeps showCurrent() from
    // asking for it over and over.
    arrivedPages_.insert(askedPage_);
    // 0 means that no question was shown yet, so the first page opens at question 1.
    if (currentIndex_ == 0) currentIndex_ = 1;
    std::size_t i = 0;
    for (const auto& record : *list) {
        // An entry that is no object is left out but still counted by i, so the records after it
        // keep their numbers: the third entry of page 2 is 13 either way.
        if (record.is_object()) mAllDict_[ExamQuestions::keyOf(askedPage_, i)] = record;
        ++i;
    }
    // A page with fewer than ten records is the chapter's last: 4 records on page 3 set the end to
    // 10 * 2 + 4 = 24.
    if (list->size() < static_cast<std::size_t>(ExamQuestions::kPageSize))
        shortEnd_ = std::min(shortEnd_, ExamQuestions::kPageSize * (askedPage_ - 1) + static_cast<int>(list->size()));
    reset();
}

// Has three outcomes: the question is cached and drawn, its page was not fetched yet and is asked
// for, or the page came without it and the screen falls back to the nearest earlier question. With
// index 0 the second case asks for page 1.
void ExamQuestionController::showCurrent() {
    const std::string key = std::to_string(currentIndex_);
    if (currentIndex_ >= 1 && mAllDict_.contains(key)) {
        shownIndex_ = currentIndex_;
        setCounter(currentIndex_, totalCount_);
        present(currentIndex_, mAllDict_[key], markedOption(currentIndex_, mAllDict_[key]));
        return;
    }
    if (!arrivedPages_.count(ExamQuestions::pageOf(currentIndex_))) {
        obtain();
        return;
    }
    // Its page came without it: the chapter ends at the last question before it.
    int last = 0;
    // Searches backwards for the nearest cached number: when 21 is wanted and page 3 came empty,
    // this stops at 20.
    for (int k = currentIndex_ - 1; k >= 1; --k)
        if (mAllDict_.contains(std::to_string(k))) {
            last = k;
            break;
        }
    shortEnd_ = std::min(shortEnd_, last);
    currentIndex_ = last;
    if (last == 0) {
        shownIndex_ = 0;
        setCounter(0, totalCount_);
        ScreenSession::toast("暂无相关数据");
        return;
    }
    ScreenSession::toast("已经是最后一题了");
    // After a step past the end the last question is still on screen, and drawing it again would
    // rebuild its options for nothing.
    if (shownIndex_ != last) {
        shownIndex_ = last;
        setCounter(last, totalCount_);
        present(last, mAllDict_[std::to_string(last)], markedOption(last, mAllDict_[std::to_string(last)]));
    }
}

// Draws the question and records nothing: callers set shownIndex_ and the counter themselves. The
// 64 bytes hold three ints of up to 11 characters with their dots and blanks.
void ExamQuestionController::present(int number, const nlohmann::json& question, int marked) {
    char head[64];
    std::snprintf(head, sizeof head, "%i.%i.%i  ", section_, chapter_, number);
    // The label sizes itself to its text within its frame: give it the full width again first.
    const ui::Rect q = question_->frame();
    question_->setFrame(ui::Rect(q.x(), q.y(), questionBox_->frame().width() - 20, 0));
    question_->setText(head + ServerReply::text(question, "Title"));
    group_->resetArray(ExamQuestions::options(question));
    // Marked after resetArray(), because the index refers to the new options.
    if (marked >= 0) group_->checkIndex(static_cast<unsigned>(marked));
    // Comes last, as it reads the heights that the new text and options gave the label and the
    // group.
    layoutBoxes();
}

// Works downwards, since the answer box hangs on the question box's new bottom. A label 36 high
// makes a question box of 66 from 50 to 116; the answer box starts at 136, and with options 90
// high it is 32 + 90 + 10 = 132 high, so the content ends at 278.
void ExamQuestionController::layoutBoxes() {
    const ui::Rect q = questionBox_->frame();
    questionBox_->setFrame(ui::Rect(q.x(), q.y(), q.width(), question_->frame().height() + 30));
    const ui::Rect g = group_->frame();
    const double answerTop = questionBox_->frame().maxY() + 20;
    answerBox_->setFrame(ui::Rect(q.x(), answerTop, q.width(), g.y() + std::max(g.height(), 30.0) + 10));
    scroll_->setContentSize({scroll_->frame().width(), answerBox_->frame().maxY() + 10});
}

// Index 0, with nothing shown, is refused like index 1, so the index never drops below 1 here.
void ExamQuestionController::previous() {
    if (currentIndex_ >= 2) {
        --currentIndex_;
        reset();
    } else {
        ScreenSession::toast("已经是第一题了");
    }
}

void ExamQuestionController::next() {
    // While the end is unknown this lets the step through, and showCurrent() finds the end once
    // the page has come. In an empty chapter both sides are 0 and the step is refused.
    if (currentIndex_ >= endIndex()) {
        ScreenSession::toast("已经是最后一题了");
        return;
    }
    ++currentIndex_;
    reset();
}
