#include "Common/FileDownLoad.h"

#include <cstdio>

#include "Common/FileDownLoadDelegate.h"
#include "Common/ReplyEnvelope.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/HttpConnection.h"
#include "os/Url.h"

std::shared_ptr<FileDownLoad> FileDownLoad::create() { return std::shared_ptr<FileDownLoad>(new FileDownLoad()); }

FileDownLoad::~FileDownLoad() {
    if (urlConnection_) urlConnection_->cancel();
}

std::string FileDownLoad::downloadPath(const std::string& name) {
    std::string file = os::FileManager::safeFileName(name);
    return os::FileManager::appendPathComponent(os::AppHome::documents(), file.empty() ? "download" : file);
}

void FileDownLoad::fileLoadWithUrl(const std::string& url, bool save, const std::string& name) {
    isSave_ = save;
    fileName_ = name;
    if (fileName_.empty()) {
        std::string path = os::Url::trimWhitespace(url);
        path = path.substr(0, path.find_first_of("?#"));
        while (!path.empty() && path.back() == '/') path.pop_back();
        fileName_ = os::FileManager::lastPathComponent(path);
    }
    std::printf("urlnormal--->%s\n", url.c_str());
    if (urlConnection_) urlConnection_->cancel();
    urlConnection_.reset();
    std::string escaped = os::Url::escapeAddress(url);
    std::printf("urltrans--->%s\n", escaped.c_str());
    resultData_.clear();
    std::uint64_t generation = ++generation_;
    std::weak_ptr<FileDownLoad> self = weak_from_this();
    os::HttpRequest request;
    request.url = escaped;
    request.timeout = kTimeout;
    request.maxBodyBytes = ReplyEnvelope::kFileBytes;
    urlConnection_ = os::HttpConnection::start(std::move(request), [self, generation](const os::HttpResponse& r) {
        if (auto d = self.lock()) d->finished(generation, r);
    });
}

void FileDownLoad::cancel() {
    ++generation_;
    if (urlConnection_) urlConnection_->cancel();
    urlConnection_.reset();
    resultData_.clear();
    delegate_ = nullptr;
}

void FileDownLoad::finished(std::uint64_t generation, const os::HttpResponse& response) {
    if (generation != generation_) return;
    auto keep = shared_from_this();
    if (!response.ok()) {
        urlConnection_.reset();
        // A file past the download cap came whole enough to be refused: not the network's fault.
        if (delegate_)
            delegate_->receiveData(std::nullopt, false,
                                   response.error == os::HttpError::TooLarge ? "下载失败" : "网络链接错误");
        return;
    }
    resultData_ = response.body;
    if (!delegate_) return;  // nobody to hand it to: nothing written
    if (response.status < 200 || response.status > 299) {
        // Not a file: the server's own message where it sent one.
        std::printf("download refused: HTTP %d\n", response.status);
        std::string message = ReplyEnvelope::failureMessage(resultData_);
        delegate_->receiveData(std::nullopt, false, message.empty() ? "下载失败" : message);
        return;
    }
    if (!isSave_) {
        delegate_->receiveData(resultData_, true, "下载成功");
        return;
    }
    std::string path = downloadPath(fileName_);
    auto written = os::FileManager::writeFileAtomically(path, resultData_);
    if (!written.ok()) {
        std::printf("download not saved: %s\n", written.error().c_str());
        os::FileManager::removeItem(os::FileManager::temporaryPathFor(path));
        delegate_->receiveData(std::nullopt, false, "文件保存失败");
        return;
    }
    delegate_->receiveData(path, true, "下载成功");
}
