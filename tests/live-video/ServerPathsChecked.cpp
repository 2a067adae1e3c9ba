#include "testsupport/ServerPathsCheck.h"

// Every request of this suite goes to a path the table names, as its kind.
static ::testing::Environment* const live_videoServerPathsCheck =
    ::testing::AddGlobalTestEnvironment(new testsupport::ServerPathsCheck);
