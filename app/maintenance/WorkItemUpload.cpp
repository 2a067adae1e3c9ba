/*
 * Runs the sending as a chain in which each accepted step starts the next through sendNext, until
 * nextPhoto has none left. The record's reply supplies the id that nextPhoto receives. network_
 * marks a step under way: cancel, the end and a failure empty it, and the two reply methods ignore
 * whatever arrives after that.
 */
#include "maintenance/WorkItemUpload.h"

#include "Common/HttpNetWork.h"
#include "kit/ServerReply.h"

std::shared_ptr<WorkItemUpload> WorkItemUpload::create(float photoQuality) {
    return std::shared_ptr<WorkItemUpload>(new WorkItemUpload(photoQuality));
}

void WorkItemUpload::start(const std::string& url, const std::string& body) {
    photoPhase_ = false;
    idString_.clear();
    network_ = HttpNetWork::create();
    network_->setHttpdelegate(shared_from_this());
    network_->submit(url, body);
}

void WorkItemUpload::startPhotos() {
    photoPhase_ = false;
    idString_.clear();
    // With no photo left this goes straight to done without a request.
    sendNext();
}

void WorkItemUpload::cancel() { network_.reset(); }

void WorkItemUpload::httpConmiteSucess(const nlohmann::json& reply) {
    if (!network_) return;
    if (photoPhase_) {
        if (photoAccepted) photoAccepted();
    } else if (std::string id = ServerReply::id(reply, "id"); !id.empty()) {
        idString_ = id;
    }
    sendNext();
}

void WorkItemUpload::sendNext() {
    auto photo = nextPhoto ? nextPhoto(idString_) : std::nullopt;
    if (!photo) {
        network_.reset();
        if (done) done();
        return;
    }
    photoPhase_ = true;
    network_ = HttpNetWork::create();
    network_->setHttpdelegate(shared_from_this());
    network_->submit(ImageUploadInfo::formA(photo->info.json()), photo->image, std::nullopt, quality_);
}

void WorkItemUpload::httpConmiteFail(const nlohmann::json& reply) {
    if (!network_) return;
    // Read before the reset, which may destroy the object that holds it.
    outcome_ = network_->outcome();
    network_.reset();
    failure_ = reply;
    if (failed) failed();
}
