#include "testsupport/ServerPathsCheck.h"

// Every request of this suite goes to a path the table names, as its kind.
static ::testing::Environment* const trainingServerPathsCheck =
    ::testing::AddGlobalTestEnvironment(new testsupport::ServerPathsCheck);
