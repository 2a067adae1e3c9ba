#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class AlertView;
class AlertViewDelegate;
}  // namespace ui

// Settling a record whose answer was lost against the list where the server
// shows what it holds: one rule for the office forms and the service job
// report.
//
// A list is counted by content, never matched by ids: how many rows plainly
// are the record sent (its identifying members agree by meaning) and how
// many only come near it. A server may give an id or a number later, or use
// a row's place as its id, so ids never tell one read from the next. The
// list read before the send gives "before"; one that could not be read, or
// that ended at the last page read, leaves it unknown. Expected after the
// send, beside the rows before: this phone's own records like it taken
// since, and those taken earlier that the list before did not yet show. Only
// a plain row beyond all of these settles the record.
class ListSettle {
public:
    struct Count {
        int plain = 0;  // rows plainly the record
        int near = 0;   // rows that name it but are not plainly it
        bool operator==(const Count&) const = default;
    };
    enum class Verdict {
        Held,           // one plain row beyond those expected: the record
        Several,        // more than one such row: no telling which is it
        Near,           // more rows near it than before: one may be it
        Earlier,        // plain rows, but no more than expected
        BeforeUnknown,  // rows like it, and what was there before is not known
        Absent,         // nothing like it
    };
    // ownEarlier: this phone's records like it taken before the list before
    // was read; ownSince: taken after it.
    static Verdict judge(const std::optional<Count>& before, const Count& now, int ownEarlier = 0, int ownSince = 0);

    // What a "before" count is kept as in a note (a list of texts), and read
    // back; entries of any other kind (an earlier build's ids) read as not known.
    static std::vector<std::string> toNote(const Count& count);
    static std::optional<Count> fromNote(const std::vector<std::string>& entries);

    // What the person may answer a question about a record or photo.
    enum class Choice { Cancel, SendAgain, TakeAsArrived, Leave, GiveUpPhotos, Ok };
    static const char* title(Choice choice);

    // A question on screen and its choices: the tapped button is read back
    // as a choice, never by its title.
    class Asked {
    public:
        // Shows the question; the first choice is the cancel button.
        void show(const std::string& title, const std::string& text, ui::AlertViewDelegate* delegate,
                  std::vector<Choice> choices, int tag = 0);
        // The choice of a button of the alert shown last (Cancel for any other alert).
        Choice chosen(const ui::AlertView* alert, int buttonIndex) const;
        bool visible() const;
        std::shared_ptr<ui::AlertView> alert() const { return alert_.lock(); }

    private:
        std::weak_ptr<ui::AlertView> alert_;
        std::vector<Choice> choices_;
    };
};
