#pragma once
#include <string>

namespace testsupport {

// A file of tests/fixtures/.
inline std::string fixturePath(const std::string& name) { return std::string(ZQ_TEST_FIXTURES) + "/" + name; }

// The build's shots/ folder, where screen tests write their PNGs.
inline std::string shotsDir() { return ZQ_SHOTS_DIR; }

}  // namespace testsupport
