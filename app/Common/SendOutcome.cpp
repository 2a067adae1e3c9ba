/*
 * Turns the end of a request into one SendOutcome: of() hands a whole reply to ofReply(), where
 * only an envelope can move the kind off its default, Unknown.
 */
#include "Common/SendOutcome.h"

#include "Common/SettleTexts.h"
#include "os/HttpConnection.h"
#include "os/Json.h"

const char* SendOutcome::unknownWhy() const {
    return answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer;
}

SendOutcome SendOutcome::noAnswer() { return {}; }

SendOutcome SendOutcome::notSent(std::string why) {
    SendOutcome out;
    out.kind = Kind::Refused;
    out.sent = false;
    out.refusal = std::move(why);
    return out;
}

SendOutcome SendOutcome::of(const os::HttpResponse& response) {
    if (response.ok()) return ofReply(response.status, response.body);
    SendOutcome out;
    // A reply past its size, or one cut inside its body, came from something
    // that answered; what it said is not known.
    out.answered = response.error == os::HttpError::TooLarge ||
                   (response.error == os::HttpError::CutOff && response.status != 0);
    return out;
}

SendOutcome SendOutcome::ofReply(int status, std::string_view body) {
    SendOutcome out;
    out.answered = true;
    // Tested before the body is parsed, so an envelope under a gateway's status settles nothing.
    if (isGatewayStatus(status)) return out;
    auto parsed = ReplyEnvelope::parse(body);
    if (!parsed || !ReplyEnvelope::isEnvelope(*parsed)) return out;
    out.kind = ReplyEnvelope::outcome(*parsed);
    // The text must be read before the move below takes the content out of `parsed`.
    if (out.refused()) out.refusal = os::Json::text(*parsed, "returnMsg");
    out.reply = std::move(*parsed);
    return out;
}
