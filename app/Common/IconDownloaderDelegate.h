#pragma once
#include <string>

class IconDownloaderDelegate {
public:
    virtual ~IconDownloaderDelegate() = default;
    // The load of the icon at that address ended (loaded or not).
    virtual void iconDidDownload(const std::string& iconUrl) {}
};
