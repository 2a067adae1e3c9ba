#pragma once
// Inside the push store: the backlog of the process, shared by the store's
// operations (PushOffline.cpp) and the drain that takes it into the store
// (PushOfflineDrain.cpp). Main thread.
#include <exception>
#include <string>

#include "Model/AlarmBacklog.h"

namespace pushstore {

AlarmBacklog& backlog();
// The backlog, its journal beside the database now in use.
AlarmBacklog& backlogHere();
// Says a change of what the backlog holds back (full, blocked), if any.
void checkBound();
std::string loginPhone();
void report(const char* what, const std::exception& e);

}  // namespace pushstore
