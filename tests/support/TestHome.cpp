/*
 * Gives a test a temporary app home and puts the process-wide services into a known state. The
 * constructor points ZQ_APP_HOME at the new folder before it resets them; the destructor resets
 * them first, then restores the variable and deletes the folder.
 */
#include "testsupport/TestHome.h"

#include <cstdlib>
#include <string>

#include "os/AppHome.h"
#include "os/DateFormat.h"
#include "os/FileManager.h"
#include "os/NotificationCenter.h"
#include "os/Reachability.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"

namespace testsupport {

namespace {

void resetServices() {
    os::RunLoop::main().resetManual();
    os::UserDefaults::resetStandard();
    os::NotificationCenter::defaultCenter().removeAll();
    os::Reachability::setReachable(true);
    os::DateFormat::setClock({});
}

}  // namespace

TestHome::TestHome() {
    if (const char* old = std::getenv("ZQ_APP_HOME")) {
        // The flag tells a variable set to an empty string from an unset one.
        hadPreviousHome_ = true;
        previousHome_ = old;
    }
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zq-home-XXXXXX";
    // mkdtemp fills in the X's in place, so templ then holds the real path.
    if (!::mkdtemp(templ.data())) {
        ADD_FAILURE() << "cannot create a temporary app home under " << templ;
    }
    path_ = templ;
    ::setenv("ZQ_APP_HOME", path_.c_str(), 1);
    resetServices();
}

TestHome::~TestHome() {
    resetServices();
    if (hadPreviousHome_)
        ::setenv("ZQ_APP_HOME", previousHome_.c_str(), 1);
    else
        ::unsetenv("ZQ_APP_HOME");
    os::FileManager::removeItem(path_);
}

std::string TestHome::documents() const { return os::AppHome::documents(); }
std::string TestHome::tmp() const { return os::AppHome::tmp(); }

std::vector<std::string> documentJpegs() {
    std::vector<std::string> out;
    // A folder that cannot be listed gives an empty result.
    if (auto names = os::FileManager::contentsOfDirectory(os::AppHome::documents()))
        for (const auto& n : names.value())
            if (n.ends_with(".jpg")) out.push_back(n);
    return out;
}

}  // namespace testsupport
