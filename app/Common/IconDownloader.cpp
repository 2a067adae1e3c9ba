/*
 * Loads an entity's picture and stores it decoded in that same entity, then tells the delegate.
 * startDownload() and cancelDownload() both raise generation_, and finished() ignores a reply
 * whose number is no longer current. So a load that was replaced or cancelled neither touches the
 * icon nor reaches the delegate.
 */
#include "Common/IconDownloader.h"

#include "Common/IconDownloaderDelegate.h"
#include "Common/IconEntity.h"
#include "Common/ReplyEnvelope.h"
#include "os/HttpConnection.h"
#include "os/Url.h"
#include "ui/Image.h"
#include "ui/Screen.h"

std::shared_ptr<IconDownloader> IconDownloader::create() {
    return std::shared_ptr<IconDownloader>(new IconDownloader());
}

IconDownloader::~IconDownloader() {
    if (conn_) conn_->cancel();
}

void IconDownloader::startDownload() {
    if (!iconEntity_) return;
    if (conn_) conn_->cancel();
    netData_.clear();
    std::uint64_t generation = ++generation_;
    std::weak_ptr<IconDownloader> self = weak_from_this();
    os::HttpRequest request;
    request.url = os::Url::escapeAddress(iconEntity_->iconUrl);
    request.timeout = kTimeout;
    request.maxBodyBytes = ReplyEnvelope::kPictureBytes;
    request.mayRepeat = true;  // a picture
    conn_ = os::HttpConnection::start(std::move(request), [self, generation](const os::HttpResponse& r) {
        if (auto d = self.lock()) d->finished(generation, r);
    });
}

void IconDownloader::cancelDownload() {
    ++generation_;
    netData_.clear();
    if (conn_) conn_->cancel();
    conn_.reset();
}

void IconDownloader::finished(std::uint64_t generation, const os::HttpResponse& response) {
    if (generation != generation_) return;
    // The delegate may let go of the downloader in its callback; this reference keeps it alive
    // until the method returns.
    auto keep = shared_from_this();
    conn_.reset();
    if (response.ok() && ReplyEnvelope::delivered(response.status, response.body)) {
        ui::Image::Bytes bytes(response.body.begin(), response.body.end());
        // The box is in points, the decode size in pixels: at a screen scale of 2 the side is 160.
        const double side = kIconPoints * ui::Screen::scale();
        iconEntity_->icon = ui::Image::imageWithData(bytes, 1.0, ui::Size{side, side});
    }
    netData_.clear();
    if (delegate_) delegate_->iconDidDownload(iconEntity_->iconUrl);
}
