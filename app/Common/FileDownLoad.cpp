#include "Common/FileDownLoad.h"

#include <cstdio>
#include <string_view>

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
    requested_ = url;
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
    request.mayRepeat = true;  // a download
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
    if (std::string refused = notTheFile(response, requested_); !refused.empty()) {
        std::printf("download refused: HTTP %d, %s\n", response.status, refused.c_str());
        // The server's own message where it sent one.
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

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(text[i]) != prefix[i]) return false;
    return true;
}

// A media type of a page: "text/html; charset=utf-8", "application/xhtml+xml".
bool isPageType(std::string_view type) {
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return type.size() == 9 ? startsWithNoCase(type, "text/html")
                            : type.size() == 21 && startsWithNoCase(type, "application/xhtml+xml");
}

// Bytes that open as a page whatever type they came under: after a byte-order
// mark and white space, "<!doctype html", "<html", "<head" or "<body" (or
// an XML declaration followed by one of them).
bool opensAsPage(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    for (int part = 0; part < 2; ++part) {
        while (!body.empty() && (body.front() == ' ' || body.front() == '\t' || body.front() == '\r' ||
                                 body.front() == '\n'))
            body.remove_prefix(1);
        for (std::string_view page : {"<!doctype html", "<html", "<head", "<body"})
            if (startsWithNoCase(body, page)) return true;
        if (!body.starts_with("<?xml")) return false;
        auto end = body.find("?>");
        if (end == std::string_view::npos) return false;
        body.remove_prefix(end + 2);
    }
    return false;
}

// Whether the address asks for a page itself (a course written as HTML).
bool asksForPage(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    auto dot = url.rfind('.');
    if (dot == std::string_view::npos || url.find('/', dot) != std::string_view::npos) return false;
    std::string_view ext = url.substr(dot + 1);
    for (std::string_view page : {"htm", "html", "xhtml"})
        if (ext.size() == page.size() && startsWithNoCase(ext, page)) return true;
    return false;
}

// The server's envelope, or a text that would be one but cannot be read
// (cut, or a key given twice): a JSON object naming "returnCode" early on.
bool isServerText(std::string_view body) {
    auto parsed = ReplyEnvelope::parse(body);
    if (parsed) return ReplyEnvelope::isEnvelope(*parsed);
    std::size_t start = body.find_first_not_of(" \t\r\n");
    if (body.starts_with("\xEF\xBB\xBF")) start = body.find_first_not_of(" \t\r\n", 3);
    return start != std::string_view::npos && body[start] == '{' &&
           body.substr(start, 1024).find("\"returnCode\"") != std::string_view::npos;
}

}  // namespace

std::string FileDownLoad::notTheFile(const os::HttpResponse& response, const std::string& url) {
    // 200, or 203 through a proxy that rewrote the headers: a 202, 204 or 206
    // (and any other status) did not bring the whole file.
    if (response.status != 200 && response.status != 203) return "status " + std::to_string(response.status);
    if (response.body.empty()) return "an empty reply";
    if (isServerText(response.body)) return "the server's reply envelope";
    if (!asksForPage(url) && (isPageType(response.header("Content-Type")) || opensAsPage(response.body)))
        return "a page";
    return {};
}
