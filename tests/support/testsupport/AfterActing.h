#pragma once
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

namespace testsupport {

// The ways a change's answer goes wrong after the server acted on it: the
// rows of the test table every change sender goes through. Each leaves the
// change held once on the server, and its sender must say the outcome is
// unknown and send nothing again unasked. `answered`: something answered
// (the unreadable-answer text), else nothing came (the no-answer text);
// `eitherWhy`: the transport may tell it either way.
struct AfterActing {
    const char* name;
    std::function<void(peers::PlatformServer& server, const std::string& pattern)> arm;
    bool answered;
    bool eitherWhy = false;
};

// Whether `shown` is the unknown-outcome text the row calls for
// (`text(answered)`; either of the two where the transport may tell it
// either way).
template <class Text>
::testing::AssertionResult toldUnknown(const AfterActing& mode, const std::string& shown, Text text) {
    const std::string expected = text(mode.answered);
    if (shown == expected || (mode.eitherWhy && shown == std::string(text(!mode.answered))))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shown: " << shown << "\nexpected: " << expected;
}

inline const std::vector<AfterActing>& afterActing() {
    using peers::PlatformServer;
    using peers::Reply;
    static const std::vector<AfterActing> rows = {
        {"the answer lost on a kept connection",
         [](PlatformServer& s, const std::string& p) { s.dropAnswerOnce(p); }, false},
        {"a gateway's 502 after acting",
         [](PlatformServer& s, const std::string& p) { s.answerInsteadOnce(p, Reply::gateway(502)); }, true},
        {"a gateway's 504 after acting",
         [](PlatformServer& s, const std::string& p) { s.answerInsteadOnce(p, Reply::gateway(504)); }, true},
        {"an HTML page after acting",
         [](PlatformServer& s, const std::string& p) {
             s.answerInsteadOnce(p, Reply::text("<!DOCTYPE html><html><body>请先登录上网认证</body></html>",
                                                "text/html; charset=utf-8", 200));
         },
         true},
        {"a gzip reply cut inside whole framing",
         [](PlatformServer& s, const std::string& p) {
             nlohmann::json reply = {{"returnCode", "0"}, {"returnMsg", ""}, {"id", "cut-1"}};
             std::string pad;
             for (int i = 0; i < 400; ++i) pad += std::to_string(i * 7919 % 10007) + ",";
             reply["pad"] = pad;
             s.answerInsteadOnce(p, PlatformServer::compressedCut(reply.dump(), PlatformServer::Compression::Gzip));
         },
         true, true},
    };
    return rows;
}

}  // namespace testsupport
