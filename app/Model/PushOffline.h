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
class PushOffline {
public:
    // A message: id, push_id, whereflag, title, content, time, flag ("" for NULL).
    using Record = std::map<std::string, std::string>;
    // A message to store: the record number, kind, title, text and time.
    struct Message {
        std::string pushId, whereflag, title, content, time;
    };
    static constexpr int kPageSize = 20;
    // Posted on the default centre after messages were stored (once per
    // insert or insertAll that stored something).
    static constexpr const char* kInsertedNotification = "PushOfflineInserted";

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
    // Stores a message, unread; kInsertedNotification follows a success.
    void insert(const std::string& pushId, const std::string& whereflag, const std::string& title,
                const std::string& content, const std::string& time);
    // Stores the messages in their order in one transaction (one sync);
    // should that fail, each on its own, so that one that cannot be stored
    // takes no other with it. Returns how many were stored; one
    // kInsertedNotification follows when any were.
    std::size_t insertAll(const std::vector<Message>& messages);
    void deleteById(const std::string& id);
    // Marks the message read.
    void update(const std::string& id);
    // At most 20 messages of the saved login phone from offset, newest first.
    std::vector<Record> selectOffset(int offset);
    // Every message of the saved login phone with an id above `id`, newest first.
    std::vector<Record> selectNewer(long long id);
    // At most 20 messages of the saved login phone with an id below `id`, newest first.
    std::vector<Record> selectOlder(long long id);
    // Unread messages of the saved login phone. Kept between calls while
    // only this store writes; the table is counted again after any other
    // connection committed.
    int selectAllUnRead();
    void deleteAll();

    // Write transactions committed by the push stores of this process.
    static std::uint64_t commits();

private:
    std::vector<Record> select(const char* sql, long long value);
    void changed() { unread_.reset(); }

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
