#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <optional>

#include <nlohmann/json.hpp>

// The platform server's reply envelope: a JSON object with "returnCode"
// ("0" success) and, on failure, "returnMsg". The envelope decides a reply,
// whatever the HTTP status; a non-2xx reply that carries none (an HTML error
// page, a proxy's answer) is a failure of the transport.
class ReplyEnvelope {
public:
    // What one reply of a kind may hold: bytes and rows ("returnStatus")
    // far past any real one. A reply beyond them is not read: the request
    // fails with the screen's failure text, and nothing shown or stored
    // changes. The transfer stops at the byte cap, so no more is received.
    struct Limits {
        std::size_t maxBytes;
        std::size_t maxRows;
    };
    // One page of a paged list (a real one: 10 to 40 rows, a few KB).
    static constexpr Limits kPage{std::size_t(1) << 20, 500};
    // A list the server sends whole (records, attendance, categories ...).
    static constexpr Limits kWholeList{std::size_t(4) << 20, 10000};
    // Anything else: a record, its details, options, a form's answer.
    static constexpr Limits kRecord{std::size_t(2) << 20, 10000};
    // Replies that are no envelope, read whole: one picture (a JPEG or PNG,
    // far past any photo) and one downloaded file (a courseware document).
    // The transfer stops there, and the request fails.
    static constexpr std::size_t kPictureBytes = std::size_t(32) << 20;
    static constexpr std::size_t kFileBytes = std::size_t(64) << 20;
    // The values one reply may make while it is parsed (each scalar, object
    // and array one), whatever its shape: tens of MB at the very most.
    static constexpr std::size_t kMaxValues = 400000;

    // A reply from this size on is parsed off the window's loop
    // (os::OffLoop) and handed back whole; a smaller one costs the loop a
    // few milliseconds at most and is read where it arrives.
    static constexpr std::size_t kReadAsideBytes = std::size_t(64) << 10;

    // A reply's text as JSON, by the platform's parser within kMaxValues
    // and its depth limit; nothing when it is no JSON or passes them.
    static std::optional<nlohmann::json> parse(std::string_view body);
    // Whether a "returnStatus" that is a list can be read as rows: within
    // the kind's row cap, and records (objects) only: a number, text or
    // list among them makes a reply of another shape. Anything but a list
    // passes (it is no rows; its reader decides).
    static bool rowsWithin(const nlohmann::json& rows, const Limits& limits);

    // Whether the value is an envelope (an object with "returnCode").
    static bool isEnvelope(const nlohmann::json& reply);
    // Whether the envelope says the request succeeded: "returnCode" is the
    // text "0". Anything else (no envelope, a number 0, "0 ", null) is no
    // success, whatever else the reply holds.
    static bool succeeded(const nlohmann::json& reply);
    // Whether a complete reply goes to its caller: any 2xx reply, and a
    // reply of another status whose body is an envelope.
    static bool delivered(int status, const std::string& body);
    // What the answer to something sent says of it: taken (an envelope with
    // code "0"), refused (an envelope whose code plainly says no: a text
    // other than "0" with no white space or format characters around it,
    // os::Url::trimInvisible, and no control character (NUL, ESC, U+0085 ...)
    // anywhere in it, that spells no zero ("00", "0.0" ...), no null
    // ("null", "<null>" ...) and no yes ("true", "ok", "success" ...)), or
    // unknown: no answer (null), one that is no envelope (an HTML page, an
    // empty body, JSON without "returnCode"), or one whose code is neither
    // (0, null, true, a list, an object, "", "0 "), so the server may or
    // may not hold it.
    enum class Outcome { Taken, Refused, Unknown };
    static Outcome outcome(const nlohmann::json& reply);
    // The envelope's "returnMsg" of a failure (empty when it has none).
    static std::string failureMessage(const std::string& body);

    // A value as a record's id ("id" of a record reply, a record's own
    // key), one rule for texts and numbers: a whole number above 0, as its
    // decimal text, or a text trimmed of Unicode white space and format
    // characters (os::Url::trimInvisible) that is not empty nor a spelling
    // of zero ("0", "-0", "0.0", "0x0" ...), null ("null", "<null>",
    // "(null)", "nil", any case) or undefined. Anything else (booleans,
    // fractions, lists, objects, null) is no id: "".
    static std::string id(const nlohmann::json& value);
};
