#pragma once
#include <cstdint>
#include <memory>
#include <string>

class IconDownloaderDelegate;
struct IconEntity;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os

// Loads the picture of one list icon (GET, 20 s) into its entity. A failed
// load, or a reply that is not a 2xx, leaves the icon as it was; a body that
// is no picture clears it. Either way the delegate hears iconDidDownload.
// An icon is decoded for a list row's icon at the screen's scale, whatever
// the file's size.
class IconDownloader : public std::enable_shared_from_this<IconDownloader> {
public:
    static constexpr double kTimeout = 20.0;
    static constexpr double kIconPoints = 80;  // an icon's box, square, in points
    static std::shared_ptr<IconDownloader> create();
    ~IconDownloader();

    void startDownload();
    void cancelDownload();

    const std::shared_ptr<IconEntity>& iconEntity() const { return iconEntity_; }
    void setIconEntity(std::shared_ptr<IconEntity> e) { iconEntity_ = std::move(e); }
    IconDownloaderDelegate* delegate() const { return delegate_; }
    void setDelegate(IconDownloaderDelegate* d) { delegate_ = d; }
    const std::string& netData() const { return netData_; }
    const std::shared_ptr<os::HttpConnection>& conn() const { return conn_; }

private:
    IconDownloader() = default;
    void finished(std::uint64_t generation, const os::HttpResponse& response);

    std::shared_ptr<IconEntity> iconEntity_;
    IconDownloaderDelegate* delegate_ = nullptr;
    std::string netData_;
    std::shared_ptr<os::HttpConnection> conn_;
    std::uint64_t generation_ = 0;
};
