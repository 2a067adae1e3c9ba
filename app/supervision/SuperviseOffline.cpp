/*
 * Keeps inspection tasks, their upload progress, re-check marks and sent records in a local SQLite
 * file. A public operation settles the account first where it needs one, then goes through open(),
 * a try block that runs the statements, and close(). An exception leads to fail(), which sets
 * lastError_, closes the connection and turns the result into false or an empty value. The inner
 * helpers expect an open connection and let exceptions pass, so they belong inside such a try
 * block, and inside its transaction when they write.
 */
#include "supervision/SuperviseOffline.h"

#include <cstdio>
#include <map>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "Common/PhotoFiles.h"
#include "Model/DatabaseHelper.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "supervision/SuperisePhotoFiles.h"

namespace {

// Columns and marks are built in one loop, so parameter i + 1 belongs to kSuperiseColumns[i];
// insertInner binds by that rule. Three columns a, b, c would give "(a, b, c) values(?, ?, ?)".
std::string insertSql() {
    std::string cols, marks;
    for (int i = 0; i < 34; ++i) {
        cols += std::string(i ? ", " : "") + DatabaseHelper::kSuperiseColumns[i];
        marks += i ? ", ?" : "?";
    }
    return std::string("insert into ") + DatabaseHelper::kSuperiseTable + "(" + cols + ") values(" + marks + ")";
}

// Fields are stored under the column names of the result, so the order of the select does not
// matter here. A null column becomes an empty text, and the row can no longer be told from one
// that held "".
SuperiseTask readRow(SQLite::Statement& st) {
    SuperiseTask::Fields fields;
    for (int i = 0; i < 34 && i < st.getColumnCount(); ++i) {
        SQLite::Column c = st.getColumn(i);
        fields[st.getColumnName(i)] = c.isNull() ? std::string() : c.getString();
    }
    // try_emplace leaves the values just read alone and adds an empty entry for a column the
    // statement did not return, so a task read from the table has all the keys.
    for (const char* key : DatabaseHelper::kSuperiseColumns) fields.try_emplace(key);
    return SuperiseTask(std::move(fields));
}

// What a task's row cannot hold, by task and account: whether it is a
// re-check task. (Its SentRecord column is no longer read.)
const char* const kNoteTable = "superise_note";
// The result records sent for a task, by task and account: Open while the
// answer to the last send of it has not come, Unsure once a send of it went
// unanswered (the server may hold it).
const char* const kSendTable = "superise_send";

// Binds task, account and record, in that order.
SQLite::Statement& bindSend(SQLite::Statement& st, const std::string& taskId, const std::string& user,
                            const std::string& record) {
    st.bind(1, taskId);
    st.bind(2, user);
    st.bind(3, record);
    return st;
}

// Naming the columns instead of using "*" keeps the first 34 results the ones readRow wants, even
// if the table has further columns or another order.
const std::string kSelectColumns = [] {
    std::string cols;
    for (int i = 0; i < 34; ++i) cols += std::string(i ? ", " : "") + DatabaseHelper::kSuperiseColumns[i];
    return cols;
}();

}  // namespace

// open() creates just the note and send tables; the task and upload tables have to be there
// already, which is what this call is for.
SuperviseOffline::SuperviseOffline() { DatabaseHelper::sharePreference(); }

// Defined here because the header only forward-declares the SQLite types, and unique_ptr needs
// them complete to delete them. Members die in reverse order, so statements_ goes before db_.
SuperviseOffline::~SuperviseOffline() = default;

// Without a set name and without a login the result is "", and the operations then work on the
// rows stored under that empty name.
std::string SuperviseOffline::userName() const {
    if (userName_) return *userName_;
    auto login = StaticModel::getUserLoginModel();
    return login ? login->UID() : std::string();
}

// Clears lastError_ first, so after an operation the text tells of that operation alone. On false
// the connection is already closed and the caller can just return.
bool SuperviseOffline::open() {
    lastError_.clear();
    try {
        db_ = std::make_unique<SQLite::Database>(DatabaseHelper::getDBPath(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Set before the first statement, so the table creation below is bound by the short wait
        // too.
        db_->setBusyTimeout(kBusyWaitMs);
        // Run on each open and without effect once the table exists. The primary key is what the
        // "on conflict" clause in update() relies on.
        db_->exec(std::string("create table if not exists ") + kNoteTable +
                  "(TaskId text not null, UserName text not null, Recheck integer not null default 0, SentRecord text,"
                  " primary key (TaskId, UserName))");
        // The record is part of the key, so one task can have several records on file, each with
        // its own Open and Unsure.
        db_->exec(std::string("create table if not exists ") + kSendTable +
                  "(TaskId text not null, UserName text not null, Record text not null,"
                  " Open integer not null default 0, Unsure integer not null default 0,"
                  " primary key (TaskId, UserName, Record))");
        return true;
    } catch (const std::exception& e) {
        close();
        return fail("open", e);
    }
}

// Ends the references cached() handed out, so results must be copied into locals before this call.
// Transactions and local statements live inside the try blocks and are gone by the time it runs. A
// second call does nothing.
void SuperviseOffline::close() {
    statements_.clear();  // before their connection
    db_.reset();
}

// Runs from a catch block: the transaction has been unwound by then and so rolled back before the
// connection closes. It returns false so that a writing method can return its result directly.
bool SuperviseOffline::fail(const char* step, const std::exception& e) {
    // A full device is told as the photos tell it; the engine's text goes to the console.
    auto* db = dynamic_cast<const SQLite::Exception*>(&e);
    // The low byte of an extended code is the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY. An exception from elsewhere counts as SQLITE_OK here and keeps its
    // own text.
    const int code = db ? db->getErrorCode() & 0xff : SQLITE_OK;
    const bool full = code == SQLITE_FULL || (db && (db->getExtendedErrorCode() & 0xff) == SQLITE_FULL);
    const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    // lastWasBusy() compares against this very text, so a busy database must be reported as kBusy
    // and not in the engine's words.
    lastError_ = full ? PhotoFiles::kNoSpace : busy ? kBusy : e.what();
    std::fprintf(stderr, "task store %s: %s\n", step, e.what());
    close();
    return false;
}

// Keyed by the SQL text: two uses of the same text share one statement, and the second use ends
// the first one's cursor. Do not hold on to a result while code that may ask for the same text
// runs.
SQLite::Statement& SuperviseOffline::cached(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) it = statements_.emplace(sql, std::make_unique<SQLite::Statement>(*db_, sql)).first;
    SQLite::Statement& st = *it->second;
    // A statement may have been left standing on a row, as lookUp and hasUploadState do; it must
    // be reset before it can be bound again.
    st.reset();
    st.clearBindings();
    return st;
}

// nullopt means that there is no such row. A database failure throws instead, so the two are not
// mixed up inside a transaction.
std::optional<SuperiseTask> SuperviseOffline::lookUp(const std::string& taskId, const std::string& user) {
    SQLite::Statement& st = cached("select " + kSelectColumns + " from " + DatabaseHelper::kSuperiseTable +
                                   " where TaskId=? and UserName=?");
    st.bind(1, taskId);
    st.bind(2, user);
    if (!st.executeStep()) return std::nullopt;
    return readRow(st);
}

// The mere presence of a row counts, whatever its Accepted says: an upload that has begun but was
// not accepted protects the task as well.
bool SuperviseOffline::hasUploadState(const std::string& taskId, const std::string& user) {
    SQLite::Statement& st = cached(std::string("select 1 from ") + DatabaseHelper::kSuperiseUploadTable +
                                   " where TaskId=? and UserName=?");
    st.bind(1, taskId);
    st.bind(2, user);
    return st.executeStep();
}

// A plain insert, so an existing row of the task has to be deleted first; callers do both in one
// transaction. The account comes from the parameter, not from the task's own UserName field, so
// the row is found again by the same key.
void SuperviseOffline::insertInner(const SuperiseTask& task, const std::string& user) {
    SQLite::Statement& st = cached(insertSql());
    for (int i = 0; i < 34; ++i) {
        std::string key = DatabaseHelper::kSuperiseColumns[i];
        st.bind(i + 1, key == "UserName" ? user : task.get(key));
    }
    st.exec();
}

// Removes the task row alone. Note, sends and upload progress stay, which lets a row be replaced
// without losing them. Deleting a row that is not there is no error.
void SuperviseOffline::deleteInner(const std::string& taskId, const std::string& user) {
    SQLite::Statement& st = cached(std::string("delete from ") + DatabaseHelper::kSuperiseTable +
                                   " where TaskId=? and UserName=?");
    st.bind(1, taskId);
    st.bind(2, user);
    st.exec();
}

// Meant for a task that leaves the device; a mere replacement of its row keeps the re-check mark.
void SuperviseOffline::forgetNote(const std::string& taskId, const std::string& user) {
    SQLite::Statement& st = cached(std::string("delete from ") + kNoteTable + " where TaskId=? and UserName=?");
    st.bind(1, taskId);
    st.bind(2, user);
    st.exec();
}

// Drops all records of the task, settled or not. Besides the deletion of a task, setUploadState
// uses it once the server has accepted the record.
void SuperviseOffline::forgetSends(const std::string& taskId, const std::string& user) {
    SQLite::Statement& st = cached(std::string("delete from ") + kSendTable + " where TaskId=? and UserName=?");
    st.bind(1, taskId);
    st.bind(2, user);
    st.exec();
}

// The merge is all or nothing: a failure on any task undoes the earlier ones. An empty list is
// taken at its word and prunes each row of the account that holds no unsent work.
bool SuperviseOffline::insertOrUpdate(const std::vector<SuperiseTask>& tasks) {
    std::string user = userName();
    if (!open()) return false;
    try {
        SQLite::Transaction tx(*db_);
        std::set<std::string> listed;
        std::string ids;
        for (const SuperiseTask& task : tasks) {
            std::string id = task.TaskId();
            ids += (ids.empty() ? "" : ",") + id;
            if (!listed.insert(id).second) continue;  // a repeated id counts once
            auto row = lookUp(id, user);
            // Three cases: no row yet, insert; a deadline task whose row is neither pending nor
            // being uploaded, replace; otherwise the stored row stays, even where the server's
            // fields differ. The tests run in this order, so the upload table is asked only when
            // the first two hold.
            if (!row) {
                insertInner(task, user);
            } else if (task.get("InspectionResults") == SuperiseTask::kDeadlineResult && !row->isPending() &&
                       !hasUploadState(id, user)) {
                deleteInner(id, user);
                insertInner(task, user);
            }
        }
        std::printf("idsString -- %s\n", ids.c_str());
        // Prune what the list lacks; the ids are compared here, so no
        // statement has to bind the whole list.
        std::vector<std::string> gone;
        {
            // The ids are gathered first and the block ends the cursor, so no row is deleted while
            // the select is still walking the table.
            SQLite::Statement st(*db_, std::string("select TaskId, Status from ") + DatabaseHelper::kSuperiseTable +
                                           " where UserName=?");
            st.bind(1, user);
            while (st.executeStep()) {
                SQLite::Column idCol = st.getColumn(0);
                std::string id = idCol.isNull() ? std::string() : idCol.getString();
                SQLite::Column statusCol = st.getColumn(1);
                bool pending = !statusCol.isNull() && statusCol.getString() == SuperiseTask::kPending;
                // With 1 and 2 listed and rows 1, 3 and a pending 4, only 3 lands in gone; it is
                // then deleted unless it has an upload row.
                if (!listed.count(id) && !pending) gone.push_back(id);
            }
        }
        for (const std::string& id : gone)
            if (!hasUploadState(id, user)) {
                deleteInner(id, user);
                forgetNote(id, user);
                forgetSends(id, user);
            }
        tx.commit();
    } catch (const std::exception& e) {
        return fail("merge", e);
    }
    close();
    return true;
}

// Row, re-check mark and photo count change together or not at all. Without `recheck` an earlier
// mark stays as it was.
bool SuperviseOffline::update(const SuperiseTask& task, std::optional<bool> recheck) {
    std::string user = userName();
    if (!open()) return false;
    try {
        SQLite::Transaction tx(*db_);
        deleteInner(task.TaskId(), user);
        insertInner(task, user);
        if (recheck) {
            // An existing note has just its Recheck overwritten; SentRecord is left alone.
            SQLite::Statement& kind = cached(std::string("insert into ") + kNoteTable +
                                             "(TaskId, UserName, Recheck) values(?, ?, ?) on conflict(TaskId, UserName)"
                                             " do update set Recheck=excluded.Recheck");
            kind.bind(1, task.TaskId());
            kind.bind(2, user);
            kind.bind(3, *recheck ? 1 : 0);
            kind.exec();
        }
        // Once the server holds the record, a row written holds just the
        // photos still to go: the progress follows it in the same write.
        SQLite::Statement st(*db_, std::string("update ") + DatabaseHelper::kSuperiseUploadTable +
                                       " set PhotosLeft=? where TaskId=? and UserName=? and Accepted=1");
        // If LxImageUrl splits into two photos, PhotosLeft becomes 2. An upload that is not yet
        // accepted does not match the condition and keeps its count, and a task without an upload
        // row gets none.
        st.bind(1, static_cast<int>(SuperisePhotoFiles::splitList(task.get("LxImageUrl")).size()));
        st.bind(2, task.TaskId());
        st.bind(3, user);
        st.exec();
        tx.commit();
    } catch (const std::exception& e) {
        return fail("update", e);
    }
    close();
    return true;
}

// Clears the task from all four tables in one transaction, pending or not; the protection of
// unsent work applies to the refresh, not here.
bool SuperviseOffline::deleteById(const std::string& taskId) {
    std::string user = userName();
    if (!open()) return false;
    try {
        SQLite::Transaction tx(*db_);
        deleteInner(taskId, user);
        forgetNote(taskId, user);
        forgetSends(taskId, user);
        SQLite::Statement st(*db_, std::string("delete from ") + DatabaseHelper::kSuperiseUploadTable +
                                       " where TaskId=? and UserName=?");
        st.bind(1, taskId);
        st.bind(2, user);
        st.exec();
        tx.commit();
    } catch (const std::exception& e) {
        return fail("delete", e);
    }
    close();
    return true;
}

// A failure midway drops the rows already read, so a caller never gets part of the list.
// lastError() tells a failure from an account without tasks.
std::vector<SuperiseTask> SuperviseOffline::selectAll() {
    std::vector<SuperiseTask> out;
    std::string user = userName();
    if (!open()) return out;
    try {
        SQLite::Statement st(*db_, "select " + kSelectColumns + " from " + DatabaseHelper::kSuperiseTable +
                                       " where UserName=? order by Lasttime , TaskId  asc");
        st.bind(1, user);
        while (st.executeStep()) out.push_back(readRow(st));
    } catch (const std::exception& e) {
        fail("list", e);
        return {};
    }
    close();
    return out;
}

// The row is a copy, so it outlives the connection. A missing row and a failure both give an empty
// task; lastError() tells them apart.
SuperiseTask SuperviseOffline::selectById(const std::string& taskId) {
    std::string user = userName();
    if (!open()) return {};
    std::optional<SuperiseTask> row;
    try {
        row = lookUp(taskId, user);
    } catch (const std::exception& e) {
        fail("look-up", e);
        return {};
    }
    close();
    return row ? *row : SuperiseTask();
}

// Reports nothing itself; a caller who needs to know looks at lastError(). On failure all four
// tables keep their rows.
void SuperviseOffline::deleteAll() {
    if (!open()) return;
    try {
        SQLite::Transaction tx(*db_);
        db_->exec(std::string("delete from ") + DatabaseHelper::kSuperiseTable);
        db_->exec(std::string("delete from ") + DatabaseHelper::kSuperiseUploadTable);
        db_->exec(std::string("delete from ") + kNoteTable);
        db_->exec(std::string("delete from ") + kSendTable);
        tx.commit();
    } catch (const std::exception& e) {
        fail("delete all", e);
        return;
    }
    close();
}

// False covers three cases: no note, a note of 0, and a failure.
bool SuperviseOffline::isRecheck(const std::string& taskId) {
    std::string user = userName();
    if (!open()) return false;
    bool found = false;
    try {
        SQLite::Statement st(*db_, std::string("select Recheck from ") + kNoteTable + " where TaskId=? and UserName=?");
        st.bind(1, taskId);
        st.bind(2, user);
        found = st.executeStep() && st.getColumn(0).getInt() != 0;
    } catch (const std::exception& e) {
        fail("task kind", e);
        return false;
    }
    close();
    return found;
}

// noteSending leaves at most one record of a task open, so the first row found is the only one.
// nullopt can also mean that the read failed.
std::optional<std::string> SuperviseOffline::unsettledRecord(const std::string& taskId) {
    std::string user = userName();
    if (!open()) return std::nullopt;
    std::optional<std::string> record;
    try {
        SQLite::Statement& st =
            cached(std::string("select Record from ") + kSendTable + " where TaskId=? and UserName=? and Open=1");
        st.bind(1, taskId);
        st.bind(2, user);
        if (st.executeStep()) record = st.getColumn(0).getString();
    } catch (const std::exception& e) {
        fail("unsettled send", e);
        return std::nullopt;
    }
    close();
    return record;
}

// To be called before the request goes out, so that a stop in between still leaves a trace. First
// send of A: Open 1, Unsure 0. A again without an answer: Unsure turns 1, Open stays 1. Then B: A
// goes to Open 0, Unsure 1, and B starts with Open 1, Unsure 0.
bool SuperviseOffline::noteSending(const std::string& taskId, const std::string& record) {
    std::string user = userName();
    if (!open()) return false;
    try {
        SQLite::Transaction tx(*db_);
        // One send at a time is unsettled: the record sent now. Any other
        // still open had no answer: the server may hold it.
        SQLite::Statement others(*db_, std::string("update ") + kSendTable +
                                           " set Unsure = (Unsure or Open), Open=0"
                                           " where TaskId=? and UserName=? and Record<>?");
        // SQL takes the right-hand sides from the old row, so Unsure still sees the Open that the
        // same statement sets to 0.
        bindSend(others, taskId, user, record).exec();
        // Still open from an earlier send: that one's answer never came.
        SQLite::Statement st(*db_, std::string("insert into ") + kSendTable +
                                       "(TaskId, UserName, Record, Open, Unsure) values(?, ?, ?, 1, 0)"
                                       " on conflict(TaskId, UserName, Record)"
                                       " do update set Unsure = (Unsure or Open), Open = 1");
        bindSend(st, taskId, user, record).exec();
        tx.commit();
    } catch (const std::exception& e) {
        return fail("note send", e);
    }
    close();
    return true;
}

// A first send that is still open gives false, since its Unsure is 0; it takes a further
// noteSending to turn that into 1. A failed read gives false too.
bool SuperviseOffline::mayBeHeld(const std::string& taskId, const std::string& record) {
    std::string user = userName();
    if (!open()) return false;
    bool held = false;
    try {
        SQLite::Statement st(*db_, std::string("select Unsure from ") + kSendTable +
                                       " where TaskId=? and UserName=? and Record=?");
        held = bindSend(st, taskId, user, record).executeStep() && st.getColumn(0).getInt() != 0;
    } catch (const std::exception& e) {
        fail("sent record", e);
        return false;
    }
    close();
    return held;
}

// Clears Open alone. Unsure stays, because an answer to the last send says nothing about an
// earlier one that got none. One statement is atomic by itself, so there is no explicit
// transaction; a record not on file changes nothing and still gives true.
bool SuperviseOffline::noteAnswered(const std::string& taskId, const std::string& record) {
    std::string user = userName();
    if (!open()) return false;
    try {
        SQLite::Statement st(*db_, std::string("update ") + kSendTable +
                                       " set Open=0 where TaskId=? and UserName=? and Record=?");
        bindSend(st, taskId, user, record).exec();
    } catch (const std::exception& e) {
        return fail("note answer", e);
    }
    close();
    return true;
}

// nullopt stands for an upload that has not begun, and also for a failed read.
std::optional<SuperviseOffline::UploadState> SuperviseOffline::uploadState(const std::string& taskId) {
    std::string user = userName();
    if (!open()) return std::nullopt;
    std::optional<UploadState> state;
    try {
        SQLite::Statement st(*db_, std::string("select Accepted, PhotosLeft from ") +
                                       DatabaseHelper::kSuperiseUploadTable + " where TaskId=? and UserName=?");
        st.bind(1, taskId);
        st.bind(2, user);
        if (st.executeStep()) state = UploadState{st.getColumn(0).getInt() != 0, st.getColumn(1).getInt()};
    } catch (const std::exception& e) {
        fail("upload state", e);
        return std::nullopt;
    }
    close();
    return state;
}

// Storing any state, even one not accepted, makes hasUploadState true and so shields the task row
// from the next refresh.
bool SuperviseOffline::setUploadState(const std::string& taskId, const UploadState& state) {
    std::string user = userName();
    if (!open()) return false;
    try {
        SQLite::Transaction tx(*db_);
        SQLite::Statement st(*db_, std::string("insert or replace into ") + DatabaseHelper::kSuperiseUploadTable +
                                       "(TaskId, UserName, Accepted, PhotosLeft) values(?, ?, ?, ?)");
        st.bind(1, taskId);
        st.bind(2, user);
        st.bind(3, state.accepted ? 1 : 0);
        st.bind(4, state.photosLeft);
        st.exec();
        // In the same transaction as the state, so an accepted task is never left with a record
        // that still looks unsettled.
        if (state.accepted) forgetSends(taskId, user);
        tx.commit();
    } catch (const std::exception& e) {
        return fail("note upload", e);
    }
    close();
    return true;
}
