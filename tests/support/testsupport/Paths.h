#pragma once
#include <string>

namespace testsupport {

// The test fixtures folder (tests/fixtures/) and a file in it.
std::string fixturesDir();
inline std::string fixturePath(const std::string& name) { return fixturesDir() + "/" + name; }

// The build's shots/ folder, where screen tests write their PNGs.
std::string shotsDir();

}  // namespace testsupport
