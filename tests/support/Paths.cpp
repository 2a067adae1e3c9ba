#include "testsupport/Paths.h"

// The folders are compiled into this file alone, so that the other objects
// do not depend on where the checkout lives.
namespace testsupport {

std::string fixturesDir() { return ZQ_TEST_FIXTURES; }
std::string shotsDir() { return ZQ_SHOTS_DIR; }

}  // namespace testsupport
