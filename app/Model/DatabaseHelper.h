#pragma once
#include <memory>
#include <mutex>
#include <string>

namespace SQLite {
class Database;
}

// Knows the local database file ("cityinfo.sqlite" in Documents) and makes
// sure its tables "superise" and "PUSH" exist: once per process and file.
class DatabaseHelper {
public:
    static DatabaseHelper& sharePreference();
    static std::string getDBPath();

    // Creates the missing tables of the current file (at most once per file path).
    void createDbIfNeed();
    void createTBSuperise(SQLite::Database& db);
    void createTBPush(SQLite::Database& db);

    // Statements run by the last creation (tests count them).
    int creationStatements() const { return creations_; }

    static const char* const kSuperiseTable;
    static const char* const kPushTable;
    // The 34 columns of "superise", in order.
    static const char* const kSuperiseColumns[34];

private:
    DatabaseHelper();
    std::mutex mu_;
    std::string createdFor_;  // the file whose tables exist
    int creations_ = 0;
};
