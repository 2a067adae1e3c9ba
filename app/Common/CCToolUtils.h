#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "os/DateFormat.h"

// Digests and the app's date texts. Dates are local time ("the current time"
// is os::DateFormat's clock, which tests may pin).
class CCToolUtils {
public:
    // 32 upper-case hexadecimal digits of the MD5 of the text's UTF-8 bytes up
    // to its first zero byte; empty for an empty text or none.
    static std::string md5HexDigest(std::string_view text);
    static std::string md5HexDigest(std::nullptr_t) { return {}; }
    // "yyyy-MM-dd"
    static std::string formatDateYMD();
    // "yyyy-MM-dd HH:mm:ss"
    static std::string formatDateYMDHMS();
    static std::string formatDate(os::DateFormat::TimePoint date, std::string_view formatter);
    // "yyyyMMddHHmmss" (photo file names)
    static std::string formatDateStamp();
};
