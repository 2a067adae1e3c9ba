#include "supervision/SuperviseOffline.h"

#include <cstdio>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Model/DatabaseHelper.h"

SuperviseOffline::SuperviseOffline() { DatabaseHelper::sharePreference(); }

SuperviseOffline::~SuperviseOffline() = default;

bool SuperviseOffline::open() {
    try {
        db_ = std::make_unique<SQLite::Database>(DatabaseHelper::getDBPath(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task store open: %s\n", e.what());
        db_.reset();
        return false;
    }
}

void SuperviseOffline::close() { db_.reset(); }

void SuperviseOffline::deleteAll() {
    if (!open()) return;
    try {
        db_->exec(std::string("delete from ") + DatabaseHelper::kSuperiseTable);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task store delete all: %s\n", e.what());
    }
    close();
}
