#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "supervision/SuperiseTask.h"

namespace SQLite {
class Database;
class Statement;
}

// The logged-in account's inspection tasks kept on the device (table
// "superise", keyed by task and account), and the upload progress of the
// tasks being submitted ("superise_upload", keyed the same way). Each
// operation opens the database anew and closes it at its end; every write
// runs as one transaction and reports whether it held.
//
// Unsent work - a row saved as "待提交", or one whose upload has begun - is
// never replaced nor pruned by a refresh from the server.
class SuperviseOffline {
public:
    // How far the submission of one task came.
    struct UploadState {
        bool accepted = false;  // the server holds the result record
        int photosLeft = 0;     // the first n photos of the row are still to go
        bool operator==(const UploadState&) const = default;
    };

    // Makes sure the database and its tables exist.
    SuperviseOffline();
    ~SuperviseOffline();

    // The account the rows belong to: the given one, else the login's UID.
    void setUserName(std::string name) { userName_ = std::move(name); }
    std::string userName() const;

    // Merges the server's list into the account's rows: new tasks are
    // inserted, a "责令限期改正" task replaces its row unless that holds
    // unsent work, other rows stay; rows the list lacks are deleted unless
    // they hold unsent work.
    bool insertOrUpdate(const std::vector<SuperiseTask>& tasks);
    // Replaces the account's row of the task (or inserts it). When the
    // server already holds the task's record, the row's photos are the ones
    // still to go, and its upload progress says so. `recheck`, when given,
    // notes whether the task is a re-check task (its saved result may be
    // one that both kinds offer, and the row keeps no other trace of it).
    bool update(const SuperiseTask& task, std::optional<bool> recheck = std::nullopt);
    // Whether the row was noted as a re-check task.
    bool isRecheck(const std::string& taskId);
    // The result record of a send whose answer never came (a time-out, a
    // reset, a reply that is none, the app stopped): the server may hold it,
    // so it is what the next send carries, unchanged.
    std::optional<std::string> unsettledRecord(const std::string& taskId);
    // Notes a result record about to be sent; it stays unsettled until an
    // answer is noted. Sent again while unsettled, it is one an earlier send
    // of which may be on the server.
    bool noteSending(const std::string& taskId, const std::string& record);
    // Whether an earlier send of the record went unanswered: the server may
    // hold it, and "already have it" is then the answer to it.
    bool mayBeHeld(const std::string& taskId, const std::string& record);
    // The server answered the send of the record without taking it: it is settled.
    bool noteAnswered(const std::string& taskId, const std::string& record);
    // Deletes the account's row of the task and its upload progress.
    bool deleteById(const std::string& taskId);
    // The account's rows by Lasttime, then TaskId (as texts). Empty on failure.
    std::vector<SuperiseTask> selectAll();
    // The account's row of the task, empty when there is none.
    SuperiseTask selectById(const std::string& taskId);
    // Deletes every row of every account.
    void deleteAll();

    std::optional<UploadState> uploadState(const std::string& taskId);
    // Once the server holds the record, no send of it is unsettled any more.
    bool setUploadState(const std::string& taskId, const UploadState& state);

    // The last failure's text ("" after a success).
    const std::string& lastError() const { return lastError_; }
    // Whether the last failure was another connection holding the database:
    // the store waits for it only kBusyWaitMs, so the loop is never held; the
    // caller keeps what did not go in and tries again later.
    bool lastWasBusy() const { return lastError_ == kBusy; }
    static constexpr int kBusyWaitMs = 20;
    static constexpr const char* kBusy = "本机任务数据正被占用，暂时无法读写";

private:
    bool open();
    void close();
    bool fail(const char* step, const std::exception& e);
    std::optional<SuperiseTask> lookUp(const std::string& taskId, const std::string& user);
    bool hasUploadState(const std::string& taskId, const std::string& user);
    void insertInner(const SuperiseTask& task, const std::string& user);
    void deleteInner(const std::string& taskId, const std::string& user);
    void forgetNote(const std::string& taskId, const std::string& user);
    void forgetSends(const std::string& taskId, const std::string& user);
    // The connection's prepared statement of the text, reset and unbound.
    SQLite::Statement& cached(const std::string& sql);

    std::unique_ptr<SQLite::Database> db_;
    std::map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
    std::optional<std::string> userName_;
    std::string lastError_;
};
