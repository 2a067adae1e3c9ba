// The demo tour. The login screen and the demo user's login.
#include "tour/TourAreas.h"

#include <cstdio>
#include <string>

#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "shell/LoginController.h"
#include "tour/TourSteps.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace tour {

// The login screen (and with the keyboard up), then the demo user's login.
int login(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    // A missing navigation controller and another screen on top both give null here, so the check
    // below covers them together.
    auto* login = nav ? dynamic_cast<LoginController*>(nav->topViewController()) : nullptr;
    if (!login) {
        std::fprintf(stderr, "tour: no login screen\n");
        return 1;
    }
    runFor(0.3);
    // Only this first picture is required; the later ones may fail without ending the login.
    if (!shot(window, dir, "01-login")) return 1;
    ui::testing::tap(login->uPWD());
    runFor(0.4);  // the lift
    shot(window, dir, "01-login-keyboard");
    login->view()->endEditing(true);
    runFor(0.4);

    login->uPhone()->setText("13800000000");
    login->uID()->setText("demo");
    login->uPWD()->setText("demo");
    ui::testing::tap(login->loginBtn());
    // A toast ends the wait as well as a new screen, so a refused login is noticed at once and not
    // after the full 15 seconds.
    bool left = runFor(15, [&] { return nav->topViewController() != login || !ui::testing::toastText().empty(); });
    runFor(0.6);  // the push animation
    // A toast alone does not tell success from failure; what counts is whether the login screen is
    // still on top.
    if (!left || nav->topViewController() == login) {
        shot(window, dir, "02-login-failed");
        std::fprintf(stderr, "tour: the demo login did not go through (%s)\n", ui::testing::toastText().c_str());
        return 1;
    }
    // The user may be missing even now, hence the question marks.
    auto user = StaticModel::getUserModel();
    std::printf("tour: logged in as %s (%s, %s)\n", user ? user->Name().c_str() : "?",
                user ? user->UserType().c_str() : "?", StaticModel::getServiceIP().c_str());
    shot(window, dir, "02-after-login");
    return 0;
}

}  // namespace tour
