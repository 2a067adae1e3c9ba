#pragma once
#include <string>

#include <gtest/gtest.h>

#include "Common/ServerPaths.h"

namespace testsupport {

// Fails the test whose requests used a server path that ServerPaths does
// not name, or used one as the other kind (a change sent as a read, or a
// read as a change). Registered once by each suite that drives the screens.
// A test of the helpers themselves on made-up paths clears the notes.
class ServerPathsCheck : public ::testing::Environment {
public:
    void SetUp() override { ServerPaths::clearMisuses(); }
    void TearDown() override {
        std::string all;
        for (const auto& note : ServerPaths::misuses()) all += "\n  " + note;
        EXPECT_TRUE(all.empty()) << "requests on paths the table of server paths does not name as used:" << all;
    }
};

// A member of a fixture that tests the request helpers on made-up paths:
// their notes are not the app's, and go with the test.
struct MadeUpPaths {
    ~MadeUpPaths() { ServerPaths::clearMisuses(); }
};

}  // namespace testsupport
