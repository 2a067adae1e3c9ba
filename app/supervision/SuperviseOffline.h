#pragma once
#include <memory>

namespace SQLite {
class Database;
}

// The store of inspection tasks (table "superise") kept for offline work.
// Each operation opens the database anew and closes it at its end.
class SuperviseOffline {
public:
    // Makes sure the database and its tables exist.
    SuperviseOffline();
    ~SuperviseOffline();

    // Deletes every row of "superise".
    void deleteAll();

private:
    bool open();
    void close();
    std::unique_ptr<SQLite::Database> db_;
};
