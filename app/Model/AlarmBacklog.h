#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/AlarmJournal.h"

// The alarms taken and not yet stored, in their order, and the marks on
// stored ones the store could not take. Every one of them is written to the
// journal as it comes unless the store takes it first; memory holds a
// window of the oldest (listed in the inbox, read or deleted there, the
// next to go into the store) and, past the journal's bound or what the disk
// refuses, the rest (the tail: the app takes no more then, and says so).
//
// Order: the window, then the journal's lines after it (aside: counted, not
// listed), then the tail. A window alarm has its line in the journal unless
// the disk refused it (unsaved); lines go to the journal strictly in order.
class AlarmBacklog {
public:
    using Alarm = AlarmJournal::Alarm;
    static constexpr std::uint64_t kNoLine = ~std::uint64_t{0};
    struct Kept {
        Alarm alarm;
        std::size_t bytes = 0;
        std::uint64_t line = kNoLine;  // offset of its line in the journal
        bool hasLine() const { return line != kNoLine; }
    };

    static constexpr std::size_t kMaxWindowAlarms = 10000;
    static constexpr std::size_t kMaxWindowBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxJournalBytes = 256 * 1024 * 1024;

    explicit AlarmBacklog(std::string journalPath);

    // A newcomer, placed in the window or bound for the journal; writeOutgoing
    // writes what is bound for it, in one write.
    void take(Alarm alarm);
    void writeOutgoing();
    // The window's alarms without a line get one, in order, while the
    // journal holds nothing after the window; stops at the first refusal.
    void journalWindow();
    // The tail goes to the journal, then into the window, while there is room.
    void journalTail();
    // Lines after the window come into it, about `maxBytes` of them.
    void refill(std::size_t maxBytes);
    // At launch: the journal a run left, its lines from `storedTo` on (of
    // generation `storedGeneration`) kept again; false when there is none.
    bool adopt(std::uint64_t storedGeneration, std::uint64_t storedTo);
    // Counts the adopted lines, about `maxBytes` of them; true while more wait.
    bool scan(std::size_t maxBytes);
    bool scanning() const { return scanAt_ < scanEnd_; }

    // The window's alarms, oldest first: the first numbered above `number`
    // (which becomes its number); null when there is none.
    const Kept* keptAfter(std::uint64_t& number) const;
    // The window's alarms of `phone` numbered above `number`, newest first.
    std::vector<std::pair<std::uint64_t, const Kept*>> keptOf(const std::string& phone, std::uint64_t number) const;
    const Kept* find(std::uint64_t number) const;
    bool windowEmpty() const { return window_.empty(); }
    // A window alarm stored (or refused) leaves it.
    void removeKept(std::uint64_t number);
    // A read mark or delete on a window alarm, journaled with it (false: the
    // disk refused the line, the mark is in memory only). A delete takes it
    // out of the window.
    bool markKept(std::uint64_t number, bool deleted);
    // How far the journal is done with once the window's alarms before the
    // one numbered `number` are stored: the line of the first alarm from it
    // on that has one, or the first line after the window. What a slice
    // writes with what it stored.
    std::uint64_t progressFrom(std::uint64_t number) const;
    // The first line after the window's.
    std::uint64_t windowEnd() const { return readAt_; }
    // Everything the journal holds is stored: it goes.
    void dropJournalIfDone();

    // Marks on stored rows the store could not take, by row id: whether
    // there are any, how many, the one on `row` (true for a delete), each
    // in order of the rows.
    bool anyMarks() const { return !marks_.empty(); }
    std::size_t markCount() const { return marks_.size(); }
    std::optional<bool> markOn(long long row) const;
    void forEachMark(const std::function<void(long long row, bool deleted)>& fn) const;
    // A mark kept (and journaled: false when the disk refused it).
    bool keepMark(long long row, bool deleted);
    // The store has taken every mark.
    void marksApplied() { marks_.clear(); }

    std::size_t count() const { return window_.size() + asideCount_ + tail_.size() + outgoing_.size(); }
    std::size_t windowBytes() const { return bytes_; }
    std::size_t aside() const { return asideCount_; }
    // Journal bytes after the window.
    std::uint64_t asideBytes() const { return journal_.open() ? journal_.end() - readAt_ : 0; }
    int unreadOf(const std::string& phone) const;
    bool anyToStore() const { return count() > 0 || !marks_.empty(); }
    // Alarms held in memory only (no disk took them).
    std::size_t unsaved() const;
    // Alarms in memory only that the journal refused (or that wait behind
    // them): the app is to read no more until the disk takes lines again.
    bool holdsUnsaved() const {
        return !tail_.empty() || !outgoing_.empty() || (firstUnsaved_ && journal_.refusing());
    }
    std::uint64_t next() const { return next_; }
    const AlarmJournal& journal() const { return journal_; }
    AlarmJournal& journal() { return journal_; }
    void setJournalLimit(std::size_t bytes) { limit_ = bytes ? bytes : kMaxJournalBytes; }
    // Whether the store took its last write. While it does, newcomers may
    // take the journal past its bound by what a window holds and a
    // sixteenth of the bound: at a launch with a full journal the window's
    // lines count as waiting too, and the link is read at once, the drain
    // going.
    void setStoreTakesWrites(bool takes) { storeTakes_ = takes; }
    std::size_t journalLimit() const { return limit_; }
    // Room in the journal again (half of its bound free).
    bool roomy() const;
    // What is held in memory only, oldest first (named when the app ends).
    std::vector<const Kept*> unsavedAlarms() const;

private:
    static std::size_t bytesOf(const Alarm& a);
    void remove(std::map<std::uint64_t, Kept>::iterator it);
    void markRead(Kept& k);
    bool windowFull() const { return window_.size() >= kMaxWindowAlarms || bytes_ >= kMaxWindowBytes; }
    bool asideEmpty() const { return !journal_.open() || (readAt_ >= journal_.end() && !scanning()); }
    void addToWindow(Kept k);
    static void count(std::map<std::string, int>& unread, const Alarm& a, int by);

    AlarmJournal journal_;
    std::size_t limit_ = kMaxJournalBytes;
    bool storeTakes_ = true;
    std::size_t slack() const { return storeTakes_ ? kMaxWindowBytes + limit_ / 16 : 0; }
    std::map<std::uint64_t, Kept> window_;
    std::map<std::uint64_t, std::uint64_t> windowLines_;  // the lines of window alarms: their numbers
    // Marks met at launch on adopted alarms not yet in the window, by line: true for a delete.
    std::map<std::uint64_t, bool> keptMarks_;
    std::uint64_t adoptedFrom_ = 0;  // the first line read back at launch
    // A mark on the line at `line`, met at launch or read back.
    void takeKeptMark(const AlarmJournal::Entry& mark, bool counting);
    std::uint64_t firstUnsaved_ = 0;       // window numbers from here have no line (0: none)
    std::size_t bytes_ = 0;
    std::map<std::string, int> unread_;       // window, tail and outgoing, by phone
    std::map<std::string, int> asideUnread_;  // aside, by phone
    std::uint64_t next_ = 1;
    std::uint64_t readAt_ = 0;  // the first line after the window
    std::size_t asideCount_ = 0;
    std::uint64_t scanAt_ = 0, scanEnd_ = 0;
    std::vector<Kept> outgoing_;  // bound for the journal
    std::deque<Kept> tail_;
    std::map<long long, bool> marks_;
};
