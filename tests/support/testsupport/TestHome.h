#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// Gives a test its own world: a fresh temporary app home (ZQ_APP_HOME), the
// main run loop on a manual clock with nothing queued, a fresh standard
// UserDefaults, the notification centre without observers, the network
// reachable and the system wall clock. The destructor puts the environment
// back and removes the home folder.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::string& path() const { return path_; }
    std::string documents() const;
    std::string tmp() const;

private:
    std::string path_;
    std::string previousHome_;
    bool hadPreviousHome_ = false;
};

// The names of the JPEG files in the app's Documents folder.
std::vector<std::string> documentJpegs();

// Base for fixtures that need nothing more than their own home.
class HomeTest : public ::testing::Test {
protected:
    TestHome home;
};

}  // namespace testsupport
