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
// indexes) exist: once per process and file.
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
