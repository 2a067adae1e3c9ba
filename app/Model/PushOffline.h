#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/AlarmBacklog.h"

namespace SQLite {
class Database;
}

// The store of received push messages (table "PUSH"), per login phone. The
// store keeps its connection open from its first operation to its end (a
// file replaced at the path is opened anew); failures leave the table as it
// was and read as empty results.
//
// A message the store cannot take now (another connection holds the write
// lock, the disk is full) is kept, in order, in the backlog (AlarmBacklog):
// written at once to the journal beside the database, a window of the
// oldest in memory, listed (selectKept, selectKeptNewer) and counted
// (unreadCount) beside the stored ones. The store is tried again on a timer
// of the main run loop until it takes them; no write waits more than
// kBusyWaitSeconds for a lock. Once it does they go in slices of at most
// kSliceSeconds of work, one a turn of the run loop; each slice's
// transaction also records how far into the journal it stored, so that a
// run that ends at any moment leaves each alarm stored once. A read mark or
// delete the store cannot take is kept (and journaled) and applied with the
// next slice. What no disk takes stays in memory: past the journal's bound
// or on a refusal the store says it is full (kBacklogNotification) so that
// the app stops taking messages and their sender holds them. A journal a
// run left is read back at launch in slices (adoptJournal). The backlog
// going into the store is PushDrain's (one for the process); the static
// members below ask it.
class PushOffline {
public:
    // A message: id, push_id, whereflag, title, content, time, flag ("" for NULL).
    using Record = std::map<std::string, std::string>;
    // A message to store: the record number, kind, title, text and time.
    struct Message {
        std::string pushId, whereflag, title, content, time;
    };
    static constexpr int kPageSize = 20;
    // Posted on the default centre after messages were taken (stored or
    // kept: once per insert or insertAll) and after kept ones were stored.
    static constexpr const char* kInsertedNotification = "PushOfflineInserted";
    // Posted after a message was marked read or deleted, stored or kept;
    // userInfo {"id": the message's id, "deleted": true for a delete}.
    static constexpr const char* kChangedNotification = "PushOfflineChanged";
    // The longest a write (or read) waits for another connection's lock.
    static constexpr double kBusyWaitSeconds = 0.05;
    // Kept messages are tried again after kRetrySeconds, the wait doubling
    // up to kRetryMaxSeconds while the store still cannot take them.
    static constexpr double kRetrySeconds = 0.5;
    static constexpr double kRetryMaxSeconds = 4.0;
    // The id of a kept message: this prefix and its number in the process.
    static constexpr const char* kKeptIdPrefix = "k";
    // The bound of the window of kept messages in memory: past either the
    // journal alone holds them.
    static constexpr std::size_t kMaxKeptMessages = AlarmBacklog::kMaxWindowAlarms;
    static constexpr std::size_t kMaxKeptBytes = AlarmBacklog::kMaxWindowBytes;
    // The bound of what waits in the journal: past it the store is full.
    static constexpr std::size_t kMaxAsideBytes = AlarmBacklog::kMaxJournalBytes;
    static constexpr const char* kJournalFileName = "push-journal.txt";
    // The earlier build's file of messages kept aside: read back at launch
    // (before any journal), each message stored once.
    static constexpr const char* kEarlierAsideFileName = "push-kept-aside.txt";
    // The table that holds how far into which journal the store has stored.
    static constexpr const char* kJournalTable = "PUSH_JOURNAL";
    // Posted when the store stops or starts saving while messages are
    // kept, and when the journal reaches its bound (or the disk refuses a
    // line) or is back at half of it; userInfo {"full": the app is to take
    // no more, "blocked": storeBlocked()}.
    static constexpr const char* kBacklogNotification = "PushOfflineBacklog";
    // The work of one slice of kept messages going into the store (the
    // commit and the inbox's update follow it in the same turn).
    static constexpr double kSliceSeconds = 0.03;
    // A slice takes at least this many (the push client's hand-over: a
    // burst's batch goes in one transaction however busy the machine).
    static constexpr std::size_t kSliceMinMessages = 64;

    // The queries, newest first, of the saved login phone (bound first).
    static constexpr const char* kPageSql =
        "select * from PUSH where push_phone=? order by id desc limit 20 offset ?";
    // Messages with a larger id than the one bound second (what came since).
    static constexpr const char* kNewerSql = "select * from PUSH where push_phone=? and id>? order by id desc";
    // The 20 messages before the id bound second (the next older page).
    static constexpr const char* kOlderSql =
        "select * from PUSH where push_phone=? and id<? order by id desc limit 20";
    static constexpr const char* kUnreadSql = "select count(id) from PUSH where flag=0 and push_phone=?";

    PushOffline();
    ~PushOffline();
    PushOffline(const PushOffline&) = delete;
    PushOffline& operator=(const PushOffline&) = delete;

    // Opens the database unless the connection open is to the file now at
    // the path.
    bool open();
    // Takes a message, unread, for the saved login phone (insertAll).
    void insert(const std::string& pushId, const std::string& whereflag, const std::string& title,
                const std::string& content, const std::string& time);
    // Takes the messages, in their order, for the saved login phone: they
    // join the kept ones, which are stored in one transaction (one sync) a
    // slice at a time, unless the store is waiting to be tried again or a
    // slice waits its turn. What the store cannot
    // take stays kept; a message it refuses for what it holds stays kept
    // and is not tried again, the others go on. Returns how many were
    // stored now; kInsertedNotification follows.
    std::size_t insertAll(const std::vector<Message>& messages);
    // Deletes a stored or kept message; kept for later when the store
    // cannot take it now.
    void deleteById(const std::string& id);
    // Marks a stored or kept message read, as deleteById.
    void update(const std::string& id);
    // At most 20 stored messages of the saved login phone from offset, newest first.
    std::vector<Record> selectOffset(int offset);
    // Every stored message of the saved login phone with an id above `id`, newest first.
    std::vector<Record> selectNewer(long long id);
    // At most 20 stored messages of the saved login phone with an id below `id`, newest first.
    std::vector<Record> selectOlder(long long id);
    // The kept messages of the saved login phone, newest first.
    std::vector<Record> selectKept();
    // Those of them kept after the one numbered `number` (see keptNumber), newest first.
    std::vector<Record> selectKeptNewer(std::uint64_t number);
    // Whether the last stored-message read failed: its empty result is no answer.
    bool lastReadFailed() const { return readFailed_; }
    // The number of a kept message's id; 0 for an id that is not one.
    static std::uint64_t keptNumber(const std::string& id);
    // The number of the newest message kept so far in the process (0: none).
    static std::uint64_t lastKeptNumber();
    // Unread stored messages of the saved login phone, as the table of
    // counts kept with "PUSH" holds them (one look, however many rows),
    // less those marked and not yet stored so.
    int selectAllUnRead();
    // Unread messages of the saved login phone, stored or kept: the badge.
    int unreadCount();
    void deleteAll();
    // The connection to the file now at the path, opened when needed; null
    // when it cannot be opened.
    SQLite::Database* database();

    // Tries the store with a slice of the kept messages now; returns how
    // many it took. kInsertedNotification follows when it took some, with
    // userInfo {"stored": [the ids they had while kept]}.
    static std::size_t storeKept();
    // The app ends: the kept messages go into the store, tried again while
    // it takes no writes for at most `seconds` on the slice clock (each try
    // waits at most kBusyWaitSeconds for a lock). What the journal holds
    // stays there for the next launch; what only memory held is written to
    // the log, one line a message, and forgotten. Returns how many were lost.
    static std::size_t storeKeptAtQuit(double seconds);
    // Messages kept, of every phone (in memory and in the journal), and the
    // bytes of those in memory.
    static std::size_t keptCount();
    static std::size_t keptBytes();
    // Those of them in the journal only, and its bytes not yet read back.
    static std::size_t keptAside();
    static std::size_t asideBytes();
    // Those no disk took (memory only).
    static std::size_t keptUnsaved();
    // Read marks and deletes of stored messages kept for the store.
    static std::size_t keptMarks();
    // True from the moment the journal reaches its bound or the disk refuses
    // a line, until memory holds none past it and the journal is down to
    // half: the app takes no more, the server holds them.
    static bool keptFull();
    // True while messages are kept and the store's last write failed.
    static bool storeBlocked();
    // At launch: the journal a run left is kept again, read back in slices
    // (one a turn of the run loop) and stored. True when there is one.
    static bool adoptJournal();
    // True while an adopted journal is still being read back.
    static bool readingJournal();
    // Forgets the kept messages and the timers and closes the journal,
    // leaving it on disk (a new process, in tests; the switches of
    // Model/testing/PushStoreTesting.h stay).
    static void resetKept();

    // Write transactions committed by the push stores of this process.
    static std::uint64_t commits();
    // Seconds the push stores of this process have waited for locks, as
    // their busy handler counts its sleeps.
    static double busyWaited();

private:
    std::vector<Record> select(const char* sql, long long value);
    // Marks a stored message read or deleted, or keeps the mark for later.
    void markStored(const std::string& id, bool deleted);
    // Marks a kept message read or deleted.
    void markKept(const std::string& id, bool deleted);
    // Unread rows of the phone among those marked and not yet stored so.
    int unreadMarked(const std::string& phone);
    static void postChanged(const std::string& id, bool deleted);

    std::unique_ptr<SQLite::Database> db_;
    std::string path_;                     // the file open
    unsigned long long device_ = 0, inode_ = 0;  // which file it was
    bool counts_ = false;                  // the file has its table of unread counts
    std::chrono::steady_clock::time_point countsTried_{};  // when it was last made or looked for
    struct Unread {
        std::string phone;
        int count;
    };
    std::optional<Unread> lastUnread_;  // the last count, for when the file cannot be read
    bool readFailed_ = false;
};
