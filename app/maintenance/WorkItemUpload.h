#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Common/HttpConmiteDelegate.h"
#include "Common/ImageUploadInfo.h"
#include "Common/SendOutcome.h"

class HttpNetWork;
namespace ui {
class Image;
}

// The sending of a work item's result: the record as a raw POST body, then
// the photos one by one, each a JPEG POST whose address carries its upload
// description. Each step starts from the reply of the one before; a
// refused or failed step ends the run, and the next run starts again with
// the record. Only the record's reply names the id the photos go under.
class WorkItemUpload : public HttpConmiteDelegate, public std::enable_shared_from_this<WorkItemUpload> {
public:
    struct Photo {
        std::shared_ptr<ui::Image> image;
        ImageUploadInfo info;
    };

    static std::shared_ptr<WorkItemUpload> create(float photoQuality);

    // The next photo to send, given the id the record's reply named ("" : none).
    std::function<std::optional<Photo>(const std::string& id)> nextPhoto;
    // The photo sent last was accepted.
    std::function<void()> photoAccepted;
    // Every step was accepted.
    std::function<void()> done;
    // A step failed or was refused.
    std::function<void()> failed;

    // A new run: the record first.
    void start(const std::string& url, const std::string& body);
    // A run of the photos alone (the record went up by other means).
    void startPhotos();
    // Stops the step under way; nothing more is reported.
    void cancel();

    bool running() const { return network_ != nullptr; }
    bool inPhotoPhase() const { return photoPhase_; }
    const std::string& idString() const { return idString_; }
    // The reply of the step that failed last (null: none came, or it was no JSON).
    const nlohmann::json& failure() const { return failure_; }
    // The outcome of the step that failed last: refused, or unknown (the
    // server may hold it).
    const SendOutcome& outcome() const { return outcome_; }

    void httpConmiteSucess(const nlohmann::json& reply) override;
    void httpConmiteFail(const nlohmann::json& reply) override;

private:
    explicit WorkItemUpload(float photoQuality) : quality_(photoQuality) {}
    void sendNext();

    float quality_;
    bool photoPhase_ = false;
    std::string idString_;
    nlohmann::json failure_;
    SendOutcome outcome_;
    std::shared_ptr<HttpNetWork> network_;
};
