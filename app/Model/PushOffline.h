#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// The store of received push messages (table "PUSH"), per login phone. The
// store keeps its connection open from its first operation to its end (a
// file replaced at the path is opened anew); failures leave the table as it
// was and read as empty results.
//
// A message the store cannot take now (another connection holds the write
// lock, the disk is full) is kept in memory, in order, and the store is
// tried again on a timer of the main run loop until it takes it: nothing is
// dropped while the app runs, and no write waits more than kBusyWaitSeconds
// for a lock. The kept messages are one list for the process; they are
// listed (selectKept) and counted (unreadCount) beside the stored ones.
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
    // join the kept ones, which are stored in one transaction (one sync)
    // unless the store is waiting to be tried again. What the store cannot
    // take stays kept; a message it refuses for what it holds stays kept
    // and is not tried again, the others go on. Returns how many were
    // stored now; kInsertedNotification follows.
    std::size_t insertAll(const std::vector<Message>& messages);
    // Deletes a stored or kept message.
    void deleteById(const std::string& id);
    // Marks a stored or kept message read.
    void update(const std::string& id);
    // At most 20 stored messages of the saved login phone from offset, newest first.
    std::vector<Record> selectOffset(int offset);
    // Every stored message of the saved login phone with an id above `id`, newest first.
    std::vector<Record> selectNewer(long long id);
    // At most 20 stored messages of the saved login phone with an id below `id`, newest first.
    std::vector<Record> selectOlder(long long id);
    // The kept messages of the saved login phone, newest first.
    std::vector<Record> selectKept();
    // Unread stored messages of the saved login phone. Kept between calls
    // while only this store writes; the table is counted again after any
    // other connection committed.
    int selectAllUnRead();
    // Unread messages of the saved login phone, stored or kept: the badge.
    int unreadCount();
    void deleteAll();

    // Tries the store with the kept messages now; returns how many it took.
    static std::size_t storeKept();
    // Messages kept in memory, of every phone.
    static std::size_t keptCount();
    // Forgets the kept messages and the timer (a new process, in tests).
    static void resetKept();

    // Write transactions committed by the push stores of this process.
    static std::uint64_t commits();
    // Seconds the push stores of this process have waited for locks, as
    // their busy handler counts its sleeps.
    static double busyWaited();

private:
    std::vector<Record> select(const char* sql, long long value);
    void changed() { unread_.reset(); }
    // One transaction with the kept messages that may be stored; what it
    // stored leaves the list. Schedules the retry while some wait.
    std::size_t flushKept();
    static void scheduleRetry();
    static void postChanged(const std::string& id, bool deleted);

    std::unique_ptr<SQLite::Database> db_;
    std::string path_;                     // the file open
    unsigned long long device_ = 0, inode_ = 0;  // which file it was
    struct Unread {
        std::string phone;
        long long version;  // the database's data_version when counted
        int count;
    };
    std::optional<Unread> unread_;
};
