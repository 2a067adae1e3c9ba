#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Common/HttpConmiteDelegate.h"
#include "Common/ListSettle.h"
#include "Common/TakenRecords.h"
#include "Common/SendOutcome.h"
#include "Model/OfficeUnsettledStore.h"
#include "office/NetPhotos.h"
#include "os/DateFormat.h"
#include "ui/AlertViewDelegate.h"

class BNetworkHelper;
class HttpNetWork;
class NetworkHelper;
class PhotoArea;
class CCImagePickerView;
namespace ui {
class AlertView;
}

// How an office form sends what the user filled in: first the record, as
// one JSON text in a GET; then each photo of the form's photo area as a POST
// of its own, tied to the id the server gave the record. A failed photo
// stays first: the next commitData sends no record and goes on with the
// photos left. reset() starts over with a new record.
//
// An answer that is no plain refusal (none, a time-out, an error page, an
// empty body, a "returnCode" that is neither "0" nor a plain no) leaves the
// record unsettled: the server may hold it. The form stays filled and locked
// and says so, and the text that went is kept on the device (keep()), so
// that the form opened again, or the app started again, settles it first.
//
// Before a new record goes, the form's own record list is read, and how many
// rows like it it holds is kept with the record (ListSettle): they are
// another phone's, or an earlier identical record of this one. A list that
// could not be read, or that fills every page read, leaves that unknown.
// After a lost answer the next commitData reads the list again: one row
// plainly the record beyond those there before and this phone's own records
// taken meanwhile (TakenRecords) settles it, and its photos go to that row
// (the one whose id the list before did not hold, else the first listed).
// Anything else (no new row, rows like it that were there before, a row only
// near it, a list that came but cannot be read, or no knowing what was there
// before) asks the user before it goes again, as it went, saying what the
// list showed; 视为已送达 takes it as the server's without sending anything
// and frees the form. A list that cannot be reached leaves it unsettled. A photo whose answer was lost is looked for in the photos the
// record's own row (by its id) lists: listed plainly, it is taken; else the
// user is asked before it goes again. A record taken without the "id" its
// photos need is the server's all the same: it is never sent again, and its
// photos, which would belong to no record, stay on the locked form until
// reset().
class OfficeSubmission : public HttpConmiteDelegate,
                         public ui::AlertViewDelegate,
                         public std::enable_shared_from_this<OfficeSubmission> {
public:
    // What the server's "id" becomes: spaces removed, kept as sent, or not read.
    enum class IdRule { NoSpaces, AsSent, Unused };

    // One form's sending.
    struct Config {
        std::string path;         // the record GET after the base address...
        std::string templateKey;  // ...or this InterfaceURL template filled with the record text
                                  // (sent by a NetworkHelper, which reads the envelope)
        std::string parameter;    // the query parameter of the record text (with `path`)
        double timeout = 25;
        std::string busyText = "提交数据中...";
        bool formShowsBusy = false;  // the form put the overlay up itself; the photo step leaves it
        IdRule idRule = IdRule::NoSpaces;
        // A refused record: the reply's "returnMsg" when set and it has one, else refusedToast.
        bool refusedShowsMessage = false;
        std::string refusedToast = "提交数据失败";
        std::string photoType;                     // ImageUploadInfo "Type"; "" : a form without photos
        std::string photoFailedToast = "提交失败";
        std::string doneToast = "提交成功";

        // Where the server lists what it holds of the form's records.
        struct Lookup {
            std::string path;         // GET after the base address ("" : no list: the user is asked)...
            std::string templateKey;  // ...or this InterfaceURL template filled with the account
            bool namesAccount = true; // the query parameter "name" is the account
            std::vector<std::pair<std::string, std::string>> parameters;  // further query parameters
            std::string pageParameter;  // paged by kLookupPage rows from page 1 ("" : whole)
            // The list shows only the records of the last days (by the
            // server's day, 0: every record): this phone's records of an
            // earlier day are never expected on it.
            int periodDays = 0;
            // A row names the record when each pair's sent member and row
            // member mean the same (SameMeaning), and the row's key does
            // not still hold the value (the record has not been taken)...
            std::vector<std::pair<std::string, std::string>> fields;
            std::string pendingKey, pendingValue;
            // ...and plainly is it when these agree as well where the row
            // holds them (members a server may leave out); a row that names
            // it but is not plainly it may be it.
            std::vector<std::pair<std::string, std::string>> fieldsIfListed;
            // What the person knows the row's members by, for the questions (listed key → caption).
            std::vector<std::pair<std::string, std::string>> captions;
            // What tells one row from another: these members' texts (the
            // first non-empty ones), else the members compared above as listed.
            std::vector<std::string> identity = {"id"};
            // The row's id of the record, read as the reply's "id" ("" : none).
            std::string idKey = "id";
            // The row's photo lists.
            NetPhotos::Keys photos;
            std::string photoSeparator = ",";
        };
        Lookup lookup;
        // The form's name in the kept records (OfficeUnsettledStore).
        std::string keptAs;
        // The note of a record held without an id: names the button that clears the form (kNoIdNote: 重置).
        const char* noIdNote = nullptr;

        static Config serviceApply();
        static Config complaint();
        static Config attendance();
        static Config notification();
        static Config evaluation();
    };

    static std::shared_ptr<OfficeSubmission> create(Config config);

    // The toast of a record whose outcome is unknown: no answer came, or one came that could not be read.
    static std::string unknownToast(bool answered);
    static constexpr const char* kUnknownNote =
        "上次提交结果未知，记录可能已送达。再次点“提交”将先向服务器核对；无法确认已送达时，重新发送前会先询问。";
    static constexpr const char* kPhotoUnknownNote = "上次上传结果未知，图片可能已送达。再次点“提交”将先向服务器核对，未送达才重新上传。";
    static constexpr const char* kPhotoUnknown = "上传结果未知，图片可能已送达；\n再次提交时将先向服务器核对";
    static constexpr const char* kPhotosPendingNote = "记录已提交，还有图片未上传。再次点“提交”上传其余图片。";
    static constexpr const char* kNoIdNote = "记录已提交，但服务器未给出记录编号，图片无法随记录上传。请重置后处理。";
    static constexpr const char* kNoIdNoteCancel = "记录已提交，但服务器未给出记录编号，图片无法随记录上传。请取消后处理。";
    static constexpr const char* kNoId = "记录已提交，但服务器未给出记录编号，图片无法上传";
    static constexpr const char* kSettling = "正在核对提交结果...";
    static constexpr const char* kCannotSettle = "无法连接服务器核对提交结果，请稍后再次提交";
    static constexpr const char* kAskPhoto = "无法从服务器确认上次上传的图片是否已送达。再次上传可能使服务器保存两张相同的图片，仍要上传吗？";
    static constexpr const char* kAskPhotoLacks =
        "服务器的记录中没有找到上次上传的图片，但它可能还在处理中。再次上传可能使服务器保存两张相同的图片，仍要上传吗？";
    // A photo near it on the record's row, with what the list shows of it.
    static std::string askPhotoShows(const std::string& shown);
    // Told on opening a form: its kept records cannot be read, or a note set aside may have held its record.
    void tellSetAside() const;
    static constexpr const char* kResetRefused = "上次提交结果未知，请先再次提交核对；确认已送达时可选“视为已送达”";
    static constexpr int kLookupPage = 10;     // rows of a full page of a paged list
    static constexpr int kLookupPages = 5;     // pages looked at, at most

    // The record text of the form as it stands.
    std::function<std::string()> recordText;
    // The sequence is complete (after the done toast): the form resets or closes.
    std::function<void()> done;
    // The photos that follow the record (not owned; nullptr: none).
    void setPhotoArea(PhotoArea* area) { photos_ = area; }

    // One step: the record while it has not been accepted, else the next photo.
    void commitData();
    // Keeps the unsettled record on the device under the form's name
    // (Config::keptAs, and `which` of the form's records: an application's
    // number), and takes up the one kept there, if any: the form opens
    // locked, and the next commitData settles it first. Call after `changed`
    // is set.
    void keep(const std::string& which = "");
    // The text of the record unsettled, as it went.
    const std::optional<std::string>& unsettledText() const { return unsettled_; }
    // A member of the text that went, while the form is locked ("" when
    // none, or not locked): what the form shows of it.
    std::string keptMember(const std::string& key) const;
    // Whether the record (and its photos) could be kept on the device at the last change.
    bool noteKept() const { return noteKept_; }
    // The user leaves the form: while a record is unsettled, or photos of a
    // record taken are still to go, asks first and calls `leave` on 离开
    // (what went stays kept) or 放弃图片 (the photos given up, the form reset)
    // (true: asked); else false, and the caller leaves.
    bool askBeforeLeaving(std::function<void()> leave);
    // The next submission sends a new record. Not while a record is unsettled
    // (the server may hold it): false, and the form stays as it is.
    bool reset();
    // Whether the form may empty itself now (no record unsettled); false tells the user why.
    bool mayReset() const;
    // Told after every change of the state below (the form locks and shows the note).
    std::function<void()> changed;
    // Whether the form is locked: a record or photo unsettled, or the record
    // taken and only photos left.
    bool locked() const { return isCommitDataFinish_ || unsettled_.has_value(); }
    // What the form says of its state ("" while there is nothing to say).
    std::string note() const;
    bool recordUnsettled() const { return unsettled_.has_value(); }
    bool photoUnsettled() const { return photoUnsettled_; }
    // The form goes away: the running step stops and nothing is reported or
    // asked of the form any more.
    void cancel();

    bool isCommitDataFinish() const { return isCommitDataFinish_; }
    const std::string& commitID() const { return commitID_; }
    const Config& config() const { return config_; }

    void httpConmiteSucess(const nlohmann::json& reply) override;
    void httpConmiteFail(const nlohmann::json& reply) override;
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;

    // How a record list answers for a sent record: it lists it (Held), does
    // not (Absent), or cannot say (the list unread, or rows that name the
    // record but are not plainly it, or not plainly new).
    enum class Listed { Held, Absent, Unsure };
    struct Found {
        Listed listed = Listed::Unsure;
        nlohmann::json row;     // Held: the row that plainly is the record, new since the send
        std::string question;   // what the user is asked when it is not Held
    };
    // What a list held of rows like the record, before it went.
    struct Before {
        std::optional<ListSettle::Count> count;  // nothing: not known
        // The identities of those rows (Config::Lookup::identity): only to
        // tell which row is the new one once the count says one is.
        std::vector<std::string> ids;
    };
    static Before naming(const Config::Lookup& lookup, const nlohmann::json& rows, const std::string& recordText);
    // The rows of one look against the record text sent, what the list held
    // before it went, and this phone's own records like it taken.
    // `now`, when given, gets what the rows hold of it, as naming() would.
    static Found find(const Config::Lookup& lookup, const nlohmann::json& rows, const std::string& recordText,
                      const Before& before, TakenRecords::Times own = {}, Before* now = nullptr);

private:
    static constexpr int kLeaveAlert = 2;  // the tag of the question before leaving
    explicit OfficeSubmission(Config config) : config_(std::move(config)) {}
    void sendRecord();
    // The record goes, with what the list held before.
    void sendNow();
    void recordAnswered(const SendOutcome& outcome);
    void recordAccepted(const std::string& id);
    void recordRefused(const std::string& toast);
    void recordUnknown(bool answered);
    // The record unsettled (nothing: settled), here and in the kept records.
    void setUnsettled(std::optional<std::string> text);
    // The form's photos kept as files beside the record about to go; false
    // (told) when one could not be written: nothing goes.
    bool keepPhotos();
    void dropKeptPhotos();
    // The kept record as it stands now (`photoOut`: the first photo is going).
    void saveKept(bool photoOut = false);
    bool hasPhotos() const;
    void sendPhoto();
    void photoUnknown();
    void finish();
    void stopped(const std::string& toast);
    // Looking at the server's list: before a record goes, for a record, or for a photo.
    enum class Purpose { Before, Record, Photo };
    void settle();
    void look(Purpose purpose, int page, nlohmann::json rows);
    // `whole`: the list ended within the pages read.
    void looked(Purpose purpose, std::optional<nlohmann::json> rows, bool whole = true);
    // A long list is compared off the loop; `then` gets the result back on it.
    template <class T>
    void aside(std::function<T()> work, void (OfficeSubmission::*then)(T&));
    void namedBefore(Before& before);
    struct Compared {
        Found found;
        Before now;  // what the rows hold of it
        bool whole = true;
    };
    void lookedForRecord(Compared& compared);
    void lookedForPhoto(const std::optional<nlohmann::json>& rows);
    // Whether a look at these rows is over (else the next page is read).
    bool lookDone(Purpose purpose, const nlohmann::json& rows) const;
    const nlohmann::json* ownRow(const nlohmann::json& rows) const;
    // A question before a second send (`record`: of the record, which may also be taken as arrived).
    void ask(const std::string& question, bool record = true);
    // The person takes the unsettled record as the server's: nothing is sent, the form is freed.
    void takeAsArrived();
    // This phone's own records of the form taken, as they stand for the record text sent.
    TakenRecords taken() const;
    TakenRecords::Times ownTaken() const;
    // The photos still to go, named for a question ("" : none).
    std::string photoNames() const;
    std::string lookupUrl() const;
    std::string photoKey(const CCImagePickerView& slot) const;
    void tell() const {
        if (changed) changed();
    }

    // The record text unsettled, when it went, and the rows like it the
    // list held before (nothing: not known).
    std::optional<std::string> unsettled_;
    os::DateFormat::TimePoint sentAt_{};
    Before before_;
    // What the last look for the record held of rows like it: the list
    // before the record goes again on the user's word.
    Before lastLook_;
    TakenRecords::Times own_;  // this phone's records like it, as they stood when the look began
    std::string form_;  // the form's name in the kept records
    bool noteKept_ = true;
    std::optional<OfficeUnsettledStore> kept_;
    std::vector<OfficeUnsettledStore::Photo> keptPhotos_;  // the photos still to go, as files
    std::function<void()> leave_;
    std::string sending_;  // the record text of the request out
    std::string acceptedText_;  // the record taken, whose photos go
    bool photoUnsettled_ = false;
    std::vector<std::string> photosTaken_;  // "time\ndescription" of the record's photos taken
    ListSettle::Asked asked_;
    std::shared_ptr<BNetworkHelper> lookHelper_;
    std::shared_ptr<int> comparing_;  // the comparison off the loop under way (dropped: its result is)

    Config config_;
    PhotoArea* photos_ = nullptr;
    bool isCommitDataFinish_ = false;
    std::string commitID_;
    std::shared_ptr<BNetworkHelper> _networkHelper;
    std::shared_ptr<NetworkHelper> _templateHelper;  // made once, for the template's record
    std::shared_ptr<HttpNetWork> _network;
};
