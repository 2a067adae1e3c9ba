#pragma once
#include <string>
#include <string_view>

namespace os {

// Text helpers for request addresses. All texts are UTF-8.
class Url {
public:
    // Escapes one component (a query value, a path segment): every byte but
    // the unreserved A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
    static std::string escapeComponent(std::string_view text);

    // Escapes a query key or value: only what would change the address's
    // meaning becomes %XX: space, & = # ? + %, control and non-ASCII bytes.
    // The rest (",", ":", "/", quotes, braces ...) is left to escapeUrl, which
    // keeps the reserved characters and escapes the others, so a harmless
    // value goes out as it is written.
    static std::string escapeQueryValue(std::string_view text);

    // Escapes a whole address: characters that may not stand in a URL become
    // %XX of their UTF-8 bytes (space -> %20, quotes, braces, non-ASCII ...);
    // the reserved characters (/ : ? & = , ; + $ @ ! * ' ( )) stay as they are,
    // and so do escapes already present (% followed by two hex digits). A lone
    // "%" becomes %25 and "#" becomes %23, so a value holding them still
    // reaches the server whole; "[" and "]" stay only inside the host part.
    static std::string escapeUrl(std::string_view text);

    // Trims white space from both ends: space, tab and the other space
    // separators (no-break space, U+2000-U+200A, U+3000 full-width space ...).
    // Line breaks stay, unless lineBreaks is set: then every Unicode white
    // space goes (LF, CR, VT, FF, U+0085, U+2028, U+2029 too).
    static std::string trimWhitespace(std::string_view text, bool lineBreaks = false);
    // Trims what a reader cannot see from both ends: every Unicode white
    // space (line breaks too) and format character (Cf: U+200B zero-width
    // space, U+FEFF byte-order mark, direction marks, soft hyphen ...).
    static std::string trimInvisible(std::string_view text);

    // Whether the text is a bare server address, "HOST" or "HOST:PORT" (a
    // name or IPv4 address, or an IPv6 one in brackets; a port of digits):
    // nothing else may stand between "http://" and the path.
    static bool isHostPort(std::string_view text);

    // What every request helper does with an address: trim, then escape.
    static std::string escapeAddress(std::string_view text) { return escapeUrl(trimWhitespace(text)); }
};

}  // namespace os
