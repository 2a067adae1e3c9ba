#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Common/ReplyEnvelope.h"

namespace os {
struct HttpResponse;
}

// What the sender of a change (a request that changes what the server
// holds) learns of it: exactly one of taken, refused or unknown, decided here
// and nowhere else. Taken and refused come from the server's envelope alone
// (ReplyEnvelope::outcome). Unknown is every other end: no answer (no
// connection, a time-out, the connection cut), a gateway's status (502, 503,
// 504) whatever its body, any reply without the server's envelope (a proxy's
// or a portal's HTML page, an empty body), one that cannot be read whole
// (cut short, past its size), or an envelope whose code says neither: the
// server may or may not hold it. Pure: callable on any thread.
struct SendOutcome {
    using Kind = ReplyEnvelope::Outcome;
    Kind kind = Kind::Unknown;
    // Something answered (an unknown outcome: a reply that says nothing
    // readable), as against no answer at all.
    bool answered = false;
    // The envelope, when one came (taken, refused, or a code saying neither).
    nlohmann::json reply;
    // Refused: the server's "returnMsg" ("" when it sent none), or why
    // nothing was sent.
    std::string refusal;
    // False for a change refused before it left (nothing to send): the
    // server holds nothing of it, whatever else is known.
    bool sent = true;

    bool taken() const { return kind == Kind::Taken; }
    bool refused() const { return kind == Kind::Refused; }
    bool unknown() const { return kind == Kind::Unknown; }
    // Why the outcome is unknown, in the forms' words (SettleTexts).
    const char* unknownWhy() const;

    // The outcome of a finished request.
    static SendOutcome of(const os::HttpResponse& response);
    // The outcome of a complete reply.
    static SendOutcome ofReply(int status, std::string_view body);
    // No answer at all.
    static SendOutcome noAnswer();
    // Refused on the device: nothing went (`why` says what was missing).
    static SendOutcome notSent(std::string why);
    // A gateway's own status: it may have passed the request on.
    static bool isGatewayStatus(int status) { return status == 502 || status == 503 || status == 504; }
};
