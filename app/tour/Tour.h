#pragma once
#include <string>

class AppDelegate;

namespace tour {

// The main road of the demo: the login, then each area of the app from the
// main menu and back to it, with a PNG of each screen in dir. 0 when every
// area got through.
// A signal's stop() ends it after the area in progress (130).
int walk(AppDelegate& app, const std::string& dir);
// Any thread.
void stop();
bool stopped();

}  // namespace tour
