#pragma once
#include <optional>
#include <string>

// The one report of a FileDownLoad: the bytes (or, when saving, the saved
// file's path), nothing on failure.
class FileDownLoadDelegate {
public:
    virtual ~FileDownLoadDelegate() = default;
    virtual void receiveData(const std::optional<std::string>& data, bool isSuccess, const std::string& message) = 0;
};
