#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class FileDownLoadDelegate;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os

// Fetches one file over HTTP (GET, 40 s) and hands it to the delegate as
// bytes or as the path of the saved copy, a file of the documents folder
// under the name it is given (or the address's last part). One download at
// a time: a new one stops the running one without a report. Only the file
// itself is a download (notTheFile); a failed or refused one leaves no file
// behind.
class FileDownLoad : public std::enable_shared_from_this<FileDownLoad> {
public:
    static constexpr double kTimeout = 40.0;
    static std::shared_ptr<FileDownLoad> create();
    ~FileDownLoad();

    // `name`: the saved file's name (made safe for a file name); "" takes the
    // last part of the address.
    void fileLoadWithUrl(const std::string& url, bool save, const std::string& name = {});
    // Stops the download, drops it and forgets the delegate.
    void cancel();

    // Why a complete reply to a download of `url` is not the file ("" when it
    // is): a status other than 200 (or 203), an empty body, the server's
    // reply envelope (a refusal, or a "success" that brings no file), or a
    // page (an HTML type, or bytes that open as HTML) where no page was asked
    // for, such as a login portal answering in the file's place.
    static std::string notTheFile(const os::HttpResponse& response, const std::string& url);

    // Where a saved download of that name lands (one of the same name replaces it).
    static std::string downloadPath(const std::string& name);

    FileDownLoadDelegate* delegate() const { return delegate_; }
    void setDelegate(FileDownLoadDelegate* d) { delegate_ = d; }
    bool isSave() const { return isSave_; }
    const std::shared_ptr<os::HttpConnection>& urlConnection() const { return urlConnection_; }
    const std::string& resultData() const { return resultData_; }
    const nlohmann::json& resultDict() const { return resultDict_; }
    const std::string& fileName() const { return fileName_; }

private:
    FileDownLoad() = default;
    void finished(std::uint64_t generation, const os::HttpResponse& response);

    bool isSave_ = false;
    std::shared_ptr<os::HttpConnection> urlConnection_;
    std::string resultData_;
    FileDownLoadDelegate* delegate_ = nullptr;
    nlohmann::json resultDict_;
    std::string requested_;  // the address of the download under way
    std::string fileName_;  // of the download under way
    std::uint64_t generation_ = 0;
};
