#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// The system MD5 digest (OpenSSL libcrypto).
class MD5 {
public:
    using Digest = std::array<std::uint8_t, 16>;
    static Digest digest(std::string_view data);
    // 32 hexadecimal digits, lower or upper case.
    static std::string hexLower(std::string_view data);
    static std::string hexUpper(std::string_view data);
};

}  // namespace os
