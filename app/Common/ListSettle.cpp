/*
 * Decides from row counts whether a sent record has reached the list, and runs the question put to
 * the person when that needs an answer. judge() compares the count before the send with the one
 * now, while toNote() and fromNote() carry the earlier count through a stored note. Asked keeps
 * the choices in the order of the alert's buttons, so show() must run before chosen() can map a
 * tap back.
 */
#include "Common/ListSettle.h"

#include <algorithm>

#include "Common/SettleTexts.h"
#include "ui/AlertView.h"

ListSettle::Verdict ListSettle::judge(const std::optional<Count>& before, const Count& now, int ownEarlier,
                                      int ownSince) {
    if (!before) return now.plain > 0 || now.near > 0 ? Verdict::BeforeUnknown : Verdict::Absent;
    // This phone's earlier records not yet listed before: at least those the
    // rows before cannot all have been.
    const int expected = std::max(before->plain, ownEarlier) + ownSince;
    // With 1 plain row before, ownEarlier 2 and ownSince 1, expected is max(1, 2) + 1 = 3, so a
    // fourth plain row gives beyond = 1.
    const int beyond = now.plain - expected;
    // A row that only came near it before and is plain now is no new row:
    // all the rows like it must have grown as well.
    const int grown = now.plain + now.near - (before->plain + before->near) - (expected - before->plain);
    // Before 1 plain and 1 near, now 2 plain and 0 near: beyond is 1 but grown is 0, so this is
    // not Held and falls through to Earlier. With 1 near still there, grown is 1 and it is Held.
    if (beyond == 1 && grown >= 1) return Verdict::Held;
    if (beyond > 1 && grown >= 1) return Verdict::Several;
    if (now.near > before->near) return Verdict::Near;
    if (now.plain > 0) return Verdict::Earlier;
    return Verdict::Absent;
}

namespace {
constexpr const char* kPlain = "#plain=";
constexpr const char* kNear = "#near=";

std::optional<int> countAfter(const std::string& entry, const std::string& mark) {
    // One to six digits must follow the mark, which keeps n at 999999 or less, well within an int.
    if (entry.compare(0, mark.size(), mark) != 0 || entry.size() == mark.size() || entry.size() > mark.size() + 6)
        return std::nullopt;
    int n = 0;
    for (std::size_t i = mark.size(); i < entry.size(); ++i) {
        if (entry[i] < '0' || entry[i] > '9') return std::nullopt;
        n = n * 10 + (entry[i] - '0');
    }
    return n;
}
}  // namespace

std::vector<std::string> ListSettle::toNote(const Count& count) {
    return {kPlain + std::to_string(count.plain), kNear + std::to_string(count.near)};
}

std::optional<ListSettle::Count> ListSettle::fromNote(const std::vector<std::string>& entries) {
    if (entries.size() != 2) return std::nullopt;
    auto plain = countAfter(entries[0], kPlain), near = countAfter(entries[1], kNear);
    if (!plain || !near) return std::nullopt;
    return Count{*plain, *near};
}

const char* ListSettle::title(Choice choice) {
    switch (choice) {
        case Choice::Cancel: return SettleTexts::kCancel;
        case Choice::SendAgain: return SettleTexts::kSendAnyway;
        case Choice::TakeAsArrived: return SettleTexts::kTakeAsArrived;
        case Choice::Leave: return SettleTexts::kLeave;
        case Choice::GiveUpPhotos: return SettleTexts::kGiveUpPhotos;
        case Choice::Ok: return "确定";
    }
    return SettleTexts::kCancel;
}

void ListSettle::Asked::show(const std::string& title, const std::string& text, ui::AlertViewDelegate* delegate,
                             std::vector<Choice> choices, int tag) {
    // chosen() reads choices_.front(), so the list must not stay empty.
    if (choices.empty()) choices.push_back(Choice::Ok);
    std::vector<std::string> others;
    for (std::size_t i = 1; i < choices.size(); ++i) others.push_back(ListSettle::title(choices[i]));
    auto alert = std::make_shared<ui::AlertView>(title, text, delegate, ListSettle::title(choices.front()),
                                                 std::move(others));
    alert->setTag(tag);
    choices_ = std::move(choices);
    alert_ = alert;
    alert->show();
}

ListSettle::Choice ListSettle::Asked::chosen(const ui::AlertView* alert, int buttonIndex) const {
    auto shown = alert_.lock();
    if (!alert || alert != shown.get() || buttonIndex < 0) return Choice::Cancel;
    // The cancel button first, then the others in order.
    const int cancel = alert->cancelButtonIndex();
    if (buttonIndex == cancel) return choices_.front();
    // choices_ holds the cancel choice first, wherever the alert places that button. With cancel
    // at index 2, buttons 0 and 1 give choices 1 and 2; with cancel at 0, button 1 is choice 1
    // unshifted.
    const std::size_t at = std::size_t(buttonIndex) + (cancel < 0 || buttonIndex < cancel ? 1 : 0);
    return at < choices_.size() ? choices_[at] : Choice::Cancel;
}

bool ListSettle::Asked::visible() const {
    auto alert = alert_.lock();
    return alert && alert->isVisible();
}
