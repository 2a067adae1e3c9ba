/*
 * Puts together the pages for unit applications when the view loads, from the user's rights and
 * the record set beforehand. Each segment carries a function that makes its page on demand and
 * ties it to this controller. The base class does the switching; addView and recordView find a
 * page by its type, so they work whichever pages were set up.
 */
#include "units/ModifyApplicationController.h"

#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "Common/ServerText.h"
#include "os/NotificationCenter.h"
#include "units/ApplicationAddView.h"
#include "units/ApplicationRecordView.h"

// No segments yet: they depend on mDict_ and the user's rights, which viewDidLoad reads.
ModifyApplicationController::ModifyApplicationController() : SegmentContainerController({}, TabBar::Show) {}

void ModifyApplicationController::setMDict(nlohmann::json dict) {
    mDict_ = std::move(dict);
    // Pushed alone over a record, the tab container's strip is left as it is.
    setTabBar(mDict_.is_null() ? TabBar::Show : TabBar::Leave);
}

// Entries are matched by position: "1,0" gives the form, "0,1" the records, "1,1" both and an
// empty string none. Entries after the second are ignored.
std::vector<std::string> ModifyApplicationController::allowedPages(const std::string& modules3_3) {
    std::vector<std::string> flags = ServerText::split(modules3_3, ",");
    std::vector<std::string> pages;
    if (flags.size() > 0 && flags[0] == "1") pages.push_back(kForm);
    if (flags.size() > 1 && flags[1] == "1") pages.push_back(kRecords);
    return pages;
}

SegmentContainerController::Segment ModifyApplicationController::formSegment() {
    return {kForm, Mode::Kept,
            [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                auto form = std::make_shared<ApplicationAddView>(frame, mDict_);
                form->setController(this);
                return form;
            },
            nullptr};
}

SegmentContainerController::Segment ModifyApplicationController::recordsSegment(bool reloadWhenMade) {
    // Every switch to the records resets their window and reloads them.
    auto reload = [](ui::View&) {
        os::NotificationCenter::defaultCenter().postNotification(ApplicationRecordView::kReloadNotification);
    };
    return {kRecords, Mode::Reloaded,
            [this, reloadWhenMade, reload](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                auto list = std::make_shared<ApplicationRecordView>(frame, mDict_);
                list->setController(this);
                // The reload is posted after the list is made, as a list not yet built couldn't
                // hear the notification.
                if (reloadWhenMade) reload(*list);
                return list;
            },
            reload};
}

void ModifyApplicationController::viewDidLoad() {
    auto user = StaticModel::getUserModel();
    // Without a user the rights are an empty string, which allows no page.
    auto pages = allowedPages(user ? user->Modules3_3() : std::string());
    const bool both = pages.size() == 2;
    std::string title = mDict_.is_null() ? "单位申请" : "修改申请";
    std::vector<Segment> segments;
    if (both) {
        // From a unit the form alone is reached, under its title.
        showsSegments_ = mDict_.is_null();
        segments.push_back(formSegment());
        if (showsSegments_) segments.push_back(recordsSegment(true));
    } else if (pages.size() == 1) {
        // A single page replaces the title chosen above, even when a record is set.
        title = pages[0];
        segments.push_back(pages[0] == kForm ? formSegment() : recordsSegment(false));
    }
    // The segments have to be in place before the base loads, since the constructor gave it an
    // empty list.
    setSegments(std::move(segments));
    SegmentContainerController::viewDidLoad();
    if (!showsSegments_) setThemeTitle(title);
}

// Holds back each sender that comes through here, not just the back button, until the request
// ends.
void ModifyApplicationController::clickAction(ui::View* sender) {
    // Left now, the form would go on sending unseen and a form opened again
    // would send the same draft a second time.
    if (auto* form = addView(); form && form->isSending()) return;
    SegmentContainerController::clickAction(sender);
}

void ModifyApplicationController::touchesBegan(const ui::TouchSet&, ui::Event*) { view()->endEditing(true); }

ApplicationAddView* ModifyApplicationController::addView() const {
    // A page not made yet is null, and dynamic_cast turns null into null, so the loop passes over
    // it.
    for (int i = 0; i < segmentCount(); ++i)
        if (auto* form = dynamic_cast<ApplicationAddView*>(pageView(i))) return form;
    return nullptr;
}

ApplicationRecordView* ModifyApplicationController::recordView() const {
    for (int i = 0; i < segmentCount(); ++i)
        if (auto* list = dynamic_cast<ApplicationRecordView*>(pageView(i))) return list;
    return nullptr;
}
