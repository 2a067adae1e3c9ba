#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// The store of received push messages (table "PUSH"), per login phone. Each
// operation opens the database and closes it at its end; failures leave the
// table as it was and read as empty results.
class PushOffline {
public:
    // A message: id, push_id, whereflag, title, content, time, flag ("" for NULL).
    using Record = std::map<std::string, std::string>;
    static constexpr int kPageSize = 20;
    // Posted on the default centre after a message was stored.
    static constexpr const char* kInsertedNotification = "PushOfflineInserted";

    PushOffline();
    ~PushOffline();

    bool open();
    // Stores a message, unread; kInsertedNotification follows a success.
    void insert(const std::string& pushId, const std::string& whereflag, const std::string& title,
                const std::string& content, const std::string& time);
    void deleteById(const std::string& id);
    // Marks the message read.
    void update(const std::string& id);
    // At most 20 messages of the saved login phone from offset, newest first.
    std::vector<Record> selectOffset(int offset);
    int selectAllUnRead();
    void deleteAll();

private:
    void close();
    std::unique_ptr<SQLite::Database> db_;
};
