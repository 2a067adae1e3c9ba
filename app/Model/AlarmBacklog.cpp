/*
 * Queues alarms for the store across memory and a journal file, keeping their order. Newcomers
 * enter through take, which puts them in the window or in outgoing_; writeOutgoing then moves the
 * latter to the journal, or to the tail where the journal does not take them. refill brings
 * journal lines back as the window empties, and journalTail does the same for the tail. At launch
 * adopt opens what a run left, and repeated scan calls count it before refill may read it. readAt_
 * divides the journal's lines into the window's and those aside, and the counts on both sides have
 * to move with it.
 */
#include "Model/AlarmBacklog.h"

#include <algorithm>
#include <cstdio>

AlarmBacklog::AlarmBacklog(std::string journalPath) : journal_(std::move(journalPath)) {}

// An estimate: the strings plus a flat 160, so 40 bytes of text count as 200. It is kept in
// Kept::bytes, so remove takes off what addToWindow added.
std::size_t AlarmBacklog::bytesOf(const Alarm& a) {
    return 160 + a.phone.size() + a.pushId.size() + a.whereflag.size() + a.title.size() + a.content.size() +
           a.time.size();
}

void AlarmBacklog::count(std::map<std::string, int>& unread, const Alarm& a, int by) {
    if (a.read) return;
    auto [it, added] = unread.emplace(a.phone, 0);
    it->second += by;
    // A phone leaves the map at zero, so the map holds just phones with something unread.
    if (it->second <= 0) unread.erase(it);
}

// Numbers rise and are not reused, so window_ iterates in arrival order. The first alarm without a
// line sets firstUnsaved_ and later ones leave it, since it marks where the unlined end of the
// window begins.
void AlarmBacklog::addToWindow(Kept k) {
    const std::uint64_t number = next_++;
    bytes_ += k.bytes;
    if (k.hasLine())
        windowLines_.emplace(k.line, number);
    else if (!firstUnsaved_)
        firstUnsaved_ = number;
    window_.emplace(number, std::move(k));
}

void AlarmBacklog::take(Alarm alarm) {
    Kept k{std::move(alarm), 0, kNoLine};
    k.bytes = bytesOf(k.alarm);
    count(unread_, k.alarm, +1);
    // While the journal refuses and the window holds alarms it did not
    // take, a newcomer joins no more of them in the window: it waits behind
    // them, and the backlog holds (holdsUnsaved) until the disk takes lines.
    const bool refusedBefore = firstUnsaved_ && journal_.refusing();
    // Passing alarms that wait elsewhere would break the order, so a newcomer goes straight into
    // the window just when nothing stands between: no outgoing, no tail, nothing aside.
    if (!refusedBefore && tail_.empty() && outgoing_.empty() && asideEmpty() && !windowFull())
        return addToWindow(std::move(k));
    outgoing_.push_back(std::move(k));
}

bool AlarmBacklog::roomy() const {
    if (!journal_.open()) return true;
    // The file does not shrink as its lines are stored, so its whole size has a bound of its own.
    // With the default 256 MB limit this asks for at most 128 MB waiting and 272 MB in all.
    return journal_.end() - readAt_ <= limit_ / 2 && journal_.end() <= limit_ + kMaxWindowBytes;
}

void AlarmBacklog::writeOutgoing() {
    if (outgoing_.empty()) return;
    // Window alarms without a line go first, as lines written aside now would otherwise precede
    // theirs.
    journalWindow();
    if (tail_.empty() && !firstUnsaved_) {
        // Aside: what waits in the journal after the window, and the file
        // itself (it goes only once all of it is stored), within the bound.
        const std::uint64_t pending = journal_.open() ? journal_.end() - readAt_ : 0;
        std::uint64_t size = journal_.open() ? journal_.end() : 0;
        std::uint64_t added = 0;
        std::vector<std::string> lines;
        for (const Kept& k : outgoing_) {
            std::string line = AlarmJournal::lineOf(k.alarm);
            // With the 256 MB default and the store taking writes, slack is 16 + 16 MB: up to 288
            // MB may wait, in a file of up to 432 MB. Without slack it is 256 and 400.
            if (pending + added + line.size() > limit_ + slack() ||
                size + line.size() > limit_ + limit_ / 2 + kMaxWindowBytes + slack())
                break;
            added += line.size();
            size += line.size();
            lines.push_back(std::move(line));
        }
        const bool wasEmpty = asideEmpty();
        const std::size_t written = journal_.append(lines);
        // A journal created by this append starts with its head, which readAt_, still 0, has to
        // skip. In one already open readAt_ stands at the old end, just where the new lines begin.
        if (wasEmpty && readAt_ < journal_.start()) readAt_ = journal_.start();
        for (std::size_t i = 0; i < written; ++i) {
            count(unread_, outgoing_[i].alarm, -1);
            count(asideUnread_, outgoing_[i].alarm, +1);
        }
        asideCount_ += written;
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<long>(written));
    }
    for (Kept& k : outgoing_) tail_.push_back(std::move(k));
    outgoing_.clear();
}

void AlarmBacklog::journalWindow() {
    if (!firstUnsaved_ || !asideEmpty()) return;
    std::vector<std::string> lines;
    std::vector<Kept*> kept;
    std::vector<std::uint64_t> numbers;
    for (auto it = window_.lower_bound(firstUnsaved_); it != window_.end(); ++it) {
        lines.push_back(AlarmJournal::lineOf(it->second.alarm));
        kept.push_back(&it->second);
        numbers.push_back(it->first);
    }
    std::vector<std::uint64_t> ends;
    const std::size_t written = journal_.append(lines, &ends);
    for (std::size_t i = 0; i < written; ++i) {
        // ends holds where a line stops: a 50-byte line ending at 150 starts at 100.
        kept[i]->line = ends[i] - lines[i].size();
        windowLines_.emplace(kept[i]->line, numbers[i]);
    }
    // Nothing was aside, so what the journal holds now belongs to the window, and its end is where
    // aside lines will start.
    if (journal_.open()) readAt_ = journal_.end();
    auto first = window_.lower_bound(firstUnsaved_);
    // Numbers 5, 6 and 7 with two lines written move firstUnsaved_ to 7; with three written it
    // becomes 0.
    std::advance(first, static_cast<long>(written));
    firstUnsaved_ = first == window_.end() ? 0 : first->first;
}

// Call it with outgoing_ empty, as writeOutgoing leaves it, since assign replaces what is there.
void AlarmBacklog::journalTail() {
    // The tail is younger than what is aside, so it may enter the window once the journal has been
    // read out.
    while (!tail_.empty() && asideEmpty() && !windowFull()) {
        Kept k = std::move(tail_.front());
        tail_.pop_front();
        addToWindow(std::move(k));
    }
    journalWindow();
    if (tail_.empty() || firstUnsaved_) return;
    // Past the window: the tail goes aside, as much as the journal takes.
    outgoing_.assign(std::make_move_iterator(tail_.begin()), std::make_move_iterator(tail_.end()));
    tail_.clear();
    writeOutgoing();
}

void AlarmBacklog::refill(std::size_t maxBytes) {
    if (!journal_.open()) return;
    // During a launch scan, reading back stops where scanning has got to: the counts lowered below
    // must have been raised by scan first.
    const std::uint64_t limit = scanning() ? scanAt_ : journal_.end();
    std::size_t budget = maxBytes;
    std::size_t unreadable = 0;
    // Fullness is tested between chunks, so the window can pass its bounds by the lines of one
    // chunk.
    while (!windowFull() && readAt_ < limit && budget > 0) {
        std::vector<AlarmJournal::Entry> lines;
        const std::uint64_t next = journal_.read(readAt_, limit, std::min<std::size_t>(budget, 64 * 1024), lines, &unreadable);
        if (next == readAt_) {
            // Bytes with no whole line behind them: none of ours.
            std::fprintf(stderr, "push journal: %llu bytes at its end are no line; passed over\n",
                         static_cast<unsigned long long>(limit - readAt_));
            readAt_ = limit;
            break;
        }
        budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(next - readAt_));
        readAt_ = next;
        for (AlarmJournal::Entry& e : lines) {
            if (e.kind == AlarmJournal::Entry::Kind::KeptRead || e.kind == AlarmJournal::Entry::Kind::KeptDelete) {
                // A mark made in this run already changed the window alarm; meeting its line again
                // does nothing, as the alarm is read or gone.
                takeKeptMark(e, false);
                continue;
            }
            if (e.kind != AlarmJournal::Entry::Kind::Alarm) {
                // A delete outlasts a read mark on the same row, in either order.
                marks_[e.row] = marks_[e.row] || e.kind == AlarmJournal::Entry::Kind::Delete;
                continue;
            }
            // A mark met at launch: counted as made there already.
            if (auto mark = keptMarks_.find(e.offset); mark != keptMarks_.end()) {
                const bool deleted = mark->second;
                keptMarks_.erase(mark);
                if (deleted) continue;
                // Set before the counting below, which then leaves both unread maps alone.
                e.alarm.read = true;
            }
            if (asideCount_) --asideCount_;
            count(asideUnread_, e.alarm, -1);
            count(unread_, e.alarm, +1);
            Kept k{std::move(e.alarm), 0, e.offset};
            k.bytes = bytesOf(k.alarm);
            addToWindow(std::move(k));
        }
    }
    if (unreadable) std::fprintf(stderr, "push journal: %zu lines cannot be read; passed over\n", unreadable);
    if (asideEmpty() && asideCount_) {
        // Counted, and no line behind them: the count goes, and says so.
        std::fprintf(stderr, "push journal: %zu alarms counted in it have no line behind them; no longer counted\n",
                     asideCount_);
        asideCount_ = 0;
        asideUnread_.clear();
    }
}

bool AlarmBacklog::adopt(std::uint64_t storedGeneration, std::uint64_t storedTo) {
    if (journal_.open() || count() || !journal_.adopt()) return false;
    const std::uint64_t whole = journal_.lastLineEnd();
    if (whole < journal_.end()) {
        std::fprintf(stderr, "push journal: a line cut short as a run ended (%llu bytes) is dropped\n",
                     static_cast<unsigned long long>(journal_.end() - whole));
        if (!journal_.cut(whole)) {
            std::fprintf(stderr, "push journal: it cannot be cut; left as it is\n");
            journal_.close();
            return false;
        }
    }
    readAt_ = journal_.start();
    // Progress counts solely for the journal it was noted under. With lines from 30 to 900, a
    // matching storedTo of 400 leaves 400 to 900; another generation reads from 30.
    if (storedGeneration == journal_.generation() && storedTo > readAt_) readAt_ = std::min(storedTo, journal_.end());
    scanAt_ = adoptedFrom_ = readAt_;
    // Fixed here: lines appended after this are counted by writeOutgoing, so scan must stop short
    // of them.
    scanEnd_ = journal_.end();
    if (readAt_ >= journal_.end()) {
        journal_.remove();  // everything in it is stored
        readAt_ = scanAt_ = scanEnd_ = adoptedFrom_ = 0;
        return false;
    }
    return true;
}

bool AlarmBacklog::scan(std::size_t maxBytes) {
    if (!scanning()) return false;
    std::vector<AlarmJournal::Entry> lines;
    std::size_t unreadable = 0;
    const std::uint64_t next = journal_.read(scanAt_, scanEnd_, maxBytes, lines, &unreadable);
    scanAt_ = next == scanAt_ ? scanEnd_ : next;  // never twice at one place
    for (const AlarmJournal::Entry& e : lines) {
        if (e.kind == AlarmJournal::Entry::Kind::Alarm) {
            ++asideCount_;
            count(asideUnread_, e.alarm, +1);
        } else if (e.kind == AlarmJournal::Entry::Kind::KeptRead || e.kind == AlarmJournal::Entry::Kind::KeptDelete) {
            takeKeptMark(e, true);
        } else {
            marks_[e.row] = marks_[e.row] || e.kind == AlarmJournal::Entry::Kind::Delete;
        }
    }
    if (unreadable) std::fprintf(stderr, "push journal: %zu lines cannot be read; passed over\n", unreadable);
    return scanning();
}

void AlarmBacklog::remove(std::map<std::uint64_t, Kept>::iterator it) {
    const Kept& k = it->second;
    bytes_ -= k.bytes;
    count(unread_, k.alarm, -1);
    if (k.hasLine()) {
        windowLines_.erase(k.line);
        keptMarks_.erase(k.line);
    }
    if (it->first == firstUnsaved_) {
        auto after = std::next(it);
        firstUnsaved_ = after == window_.end() ? 0 : after->first;
    }
    window_.erase(it);
}

const AlarmBacklog::Kept* AlarmBacklog::find(std::uint64_t number) const {
    auto it = window_.find(number);
    return it == window_.end() ? nullptr : &it->second;
}

// upper_bound lets the walk go on after the alarm numbered `number` has been removed.
const AlarmBacklog::Kept* AlarmBacklog::keptAfter(std::uint64_t& number) const {
    auto it = window_.upper_bound(number);
    if (it == window_.end()) return nullptr;
    number = it->first;
    return &it->second;
}

std::vector<std::pair<std::uint64_t, const AlarmBacklog::Kept*>> AlarmBacklog::keptOf(const std::string& phone,
                                                                                      std::uint64_t number) const {
    std::vector<std::pair<std::uint64_t, const Kept*>> out;
    for (auto it = window_.rbegin(); it != window_.rend() && it->first > number; ++it)
        if (it->second.alarm.phone == phone) out.emplace_back(it->first, &it->second);
    return out;
}

void AlarmBacklog::removeKept(std::uint64_t number) {
    if (auto it = window_.find(number); it != window_.end()) remove(it);
}

std::optional<bool> AlarmBacklog::markOn(long long row) const {
    if (marks_.empty()) return std::nullopt;
    auto it = marks_.find(row);
    if (it == marks_.end()) return std::nullopt;
    return it->second;
}

void AlarmBacklog::forEachMark(const std::function<void(long long, bool)>& fn) const {
    for (const auto& [row, deleted] : marks_) fn(row, deleted);
}

// The unread count drops before the flag is set, because count ignores alarms already read.
void AlarmBacklog::markRead(Kept& k) {
    if (k.alarm.read) return;
    count(unread_, k.alarm, -1);
    k.alarm.read = true;
}

std::uint64_t AlarmBacklog::progressFrom(std::uint64_t number) const {
    for (auto it = window_.lower_bound(number); it != window_.end(); ++it)
        if (it->second.hasLine()) return it->second.line;
    return readAt_;
}

void AlarmBacklog::dropJournalIfDone() {
    if (!journal_.open() || !windowLines_.empty() || !asideEmpty() || !marks_.empty()) return;
    journal_.remove();
    readAt_ = scanAt_ = scanEnd_ = adoptedFrom_ = 0;
    keptMarks_.clear();
}

void AlarmBacklog::takeKeptMark(const AlarmJournal::Entry& mark, bool counting) {
    const auto line = static_cast<std::uint64_t>(mark.row);
    const bool deleted = mark.kind == AlarmJournal::Entry::Kind::KeptDelete;
    // In the window: made now (again, after a launch).
    if (auto in = windowLines_.find(line); in != windowLines_.end()) {
        auto it = window_.find(in->second);
        if (it == window_.end()) return;
        if (deleted)
            remove(it);
        else
            markRead(it->second);
        return;
    }
    // At launch, on an alarm counted aside and not yet read back: counted
    // as made now, and made as it comes into the window. A line before
    // what is read back is stored already, with its mark.
    if (!counting || line < adoptedFrom_ || line >= mark.offset) return;
    // The alarm itself is read again because its phone and read flag decide which unread count
    // drops.
    AlarmJournal::Entry marked;
    if (!journal_.readAt(line, marked) || marked.kind != AlarmJournal::Entry::Kind::Alarm) return;
    // From 5 aside with 2 unread, a read mark on an unread one leaves 5 and 1, and a later delete
    // of the same one 4 and 1.
    auto [it, added] = keptMarks_.emplace(line, deleted);
    if (!added) {
        // A delete after a read mark: its unread count went with the mark.
        if (it->second || !deleted) return;
        it->second = true;
        if (asideCount_) --asideCount_;
        return;
    }
    if (deleted && asideCount_) --asideCount_;
    count(asideUnread_, marked.alarm, -1);
}

bool AlarmBacklog::markKept(std::uint64_t number, bool deleted) {
    auto it = window_.find(number);
    if (it == window_.end()) return true;
    // Copied first, as remove frees the entry `it` points to.
    const std::uint64_t line = it->second.line;
    if (deleted)
        remove(it);
    else
        markRead(it->second);
    // Without a line yet, it goes to the journal as it is now, or not at all.
    if (line == kNoLine) return true;
    const bool wasEmpty = asideEmpty();
    const bool written =
        journal_.append({AlarmJournal::markLineOf(deleted ? AlarmJournal::Entry::Kind::KeptDelete
                                                          : AlarmJournal::Entry::Kind::KeptRead,
                                                  static_cast<long long>(line))}) == 1;
    // With nothing aside, readAt_ steps over the new mark so that it does not count as an aside
    // line.
    if (written && wasEmpty) readAt_ = journal_.end();
    return written;
}

bool AlarmBacklog::keepMark(long long row, bool deleted) {
    // Kept in memory first, so the mark stands even when false is returned.
    bool& mark = marks_[row];
    mark = mark || deleted;
    const bool wasEmpty = asideEmpty();
    const bool written =
        journal_.append({AlarmJournal::markLineOf(
            deleted ? AlarmJournal::Entry::Kind::Delete : AlarmJournal::Entry::Kind::Read, row)}) == 1;
    if (written && wasEmpty) readAt_ = journal_.end();
    return written;
}

int AlarmBacklog::unreadOf(const std::string& phone) const {
    int n = 0;
    for (const auto* map : {&unread_, &asideUnread_})
        if (auto it = map->find(phone); it != map->end()) n += it->second;
    return n;
}

std::size_t AlarmBacklog::unsaved() const {
    std::size_t n = tail_.size() + outgoing_.size();
    if (firstUnsaved_) n += static_cast<std::size_t>(std::distance(window_.lower_bound(firstUnsaved_), window_.end()));
    return n;
}

// Pointers into the containers: changing the backlog afterwards can leave them dangling.
std::vector<const AlarmBacklog::Kept*> AlarmBacklog::unsavedAlarms() const {
    std::vector<const Kept*> out;
    if (firstUnsaved_)
        for (auto it = window_.lower_bound(firstUnsaved_); it != window_.end(); ++it) out.push_back(&it->second);
    for (const Kept& k : tail_) out.push_back(&k);
    for (const Kept& k : outgoing_) out.push_back(&k);
    return out;
}
