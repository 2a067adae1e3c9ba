#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace SQLite {
class Database;
}

// Knows the local database file ("cityinfo.sqlite" in Documents) and makes
// sure its tables "superise", "superise_upload" and "PUSH" (with its
// indexes and its unread counts) exist: once per process and file.
class DatabaseHelper {
public:
    static DatabaseHelper& sharePreference();
    static std::string getDBPath();

    // Creates the missing tables of the current file (at most once per file path).
    void createDbIfNeed();
    void createTBSuperise(SQLite::Database& db);
    // Creates "PUSH" when missing, and its indexes on an older file too.
    void createTBPush(SQLite::Database& db);
    void createPushIndexes(SQLite::Database& db);
    // The unread messages of each phone (kPushUnreadTable), kept by
    // triggers on "PUSH" as it changes, so that a count costs the same
    // however many rows the table holds. Where the table is missing it is
    // made with its triggers and filled from a count of "PUSH", in one
    // transaction (after the indexes, which the count uses).
    enum class UnreadCounts { There, Made, Missing };
    static UnreadCounts createPushUnread(SQLite::Database& db);
    // The upload progress of submitted tasks, keyed like "superise".
    void createTBSuperiseUpload(SQLite::Database& db);
    // A "superise" keyed by TaskId alone becomes one keyed by (TaskId,
    // UserName), its rows kept; one transaction. False when that failed.
    static bool migrateSuperiseKey(SQLite::Database& db);
    // The statement that makes "superise" under the name given.
    static std::string superiseTableSql(const std::string& name);

    // Statements run by the last creation (tests count them).
    int creationStatements() const { return creations_; }

    static const char* const kSuperiseTable;
    static const char* const kPushTable;
    static const char* const kSuperiseUploadTable;
    // (phone primary key, n): unread messages of the phone in "PUSH".
    static const char* const kPushUnreadTable;
    // The indexes of "PUSH" (name, columns): a phone's messages by id (the
    // pages) and by read mark (the unread count).
    static const std::pair<const char*, const char*> kPushIndexes[2];
    // The 34 columns of "superise", in order.
    static const char* const kSuperiseColumns[34];

private:
    DatabaseHelper();
    std::mutex mu_;
    std::string createdFor_;  // the file whose tables exist
    int creations_ = 0;
};
