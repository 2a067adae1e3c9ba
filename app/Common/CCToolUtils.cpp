/*
 * Gives MD5 digests and date texts by passing the work on to os::MD5 and os::DateFormat.
 */
#include "Common/CCToolUtils.h"

#include "os/MD5.h"

std::string CCToolUtils::md5HexDigest(std::string_view text) {
    // Only a text of length zero ends here; one that starts with a zero byte goes on and gets the
    // digest of no bytes.
    if (text.empty()) return {};
    // The digest covers the bytes before the first zero byte (a C string).
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    return os::MD5::hexUpper(text);
}

std::string CCToolUtils::formatDateYMD() { return os::DateFormat::formatNow(os::DateFormat::kDate); }

std::string CCToolUtils::formatDateYMDHMS() { return os::DateFormat::formatNow(os::DateFormat::kDateTime); }

std::string CCToolUtils::formatDate(os::DateFormat::TimePoint date, std::string_view formatter) {
    return os::DateFormat::format(date, formatter);
}

std::string CCToolUtils::formatDateStamp() { return os::DateFormat::formatNow(os::DateFormat::kStamp); }
