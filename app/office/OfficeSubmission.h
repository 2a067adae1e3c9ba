#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Common/HttpConmiteDelegate.h"
#include "Common/NetworkHelperDelegate.h"

class BNetworkHelper;
class HttpNetWork;
class NetworkHelper;
class PhotoArea;

// How an office form sends what the user filled in: first the record, as
// one JSON text in a GET; then each photo of the form's photo area as a POST
// of its own, tied to the id the server gave the record. A failed photo
// stays first: the next commitData sends no record and goes on with the
// photos left. reset() starts over with a new record. A form with photos
// takes an accepted record without an "id" as refused: nothing goes to no record.
class OfficeSubmission : public HttpConmiteDelegate,
                         public NetworkHelperDelegate,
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
        std::string failedToast = "提交数据失败";  // "" : the request helper's message
        std::string photoType;                     // ImageUploadInfo "Type"; "" : a form without photos
        std::string photoFailedToast = "提交失败";
        std::string doneToast = "提交成功";

        static Config serviceApply();
        static Config complaint();
        static Config attendance();
        static Config notification();
        static Config evaluation();
    };

    static std::shared_ptr<OfficeSubmission> create(Config config);

    // The record text of the form as it stands.
    std::function<std::string()> recordText;
    // The sequence is complete (after the done toast): the form resets or closes.
    std::function<void()> done;
    // The photos that follow the record (not owned; nullptr: none).
    void setPhotoArea(PhotoArea* area) { photos_ = area; }

    // One step: the record while it has not been accepted, else the next photo.
    void commitData();
    // The next submission sends a new record.
    void reset() { isCommitDataFinish_ = false; }
    // The form goes away: the running step stops and nothing is reported or
    // asked of the form any more.
    void cancel();

    bool isCommitDataFinish() const { return isCommitDataFinish_; }
    const std::string& commitID() const { return commitID_; }
    const Config& config() const { return config_; }

    void httpConmiteSucess(const nlohmann::json& reply) override;
    void httpConmiteFail(const nlohmann::json& reply) override;
    // The record's reply through the template's NetworkHelper.
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;

private:
    explicit OfficeSubmission(Config config) : config_(std::move(config)) {}
    void sendRecord();
    void recordReplied(const std::optional<std::string>& data, bool ok, const std::string& message);
    void recordAccepted(const nlohmann::json& reply);
    void recordRefused(const std::string& toast);
    void sendPhoto();
    void finish();

    Config config_;
    PhotoArea* photos_ = nullptr;
    bool isCommitDataFinish_ = false;
    std::string commitID_;
    std::shared_ptr<BNetworkHelper> _networkHelper;
    std::shared_ptr<NetworkHelper> _templateHelper;  // made once, for the template's record
    std::shared_ptr<HttpNetWork> _network;
};
