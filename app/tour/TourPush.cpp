// The demo tour. The push inbox while the store cannot save: alarms come
// while another connection holds the database's write lock.
#include "tour/TourAreas.h"

#include <cstdio>
#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "os/PushClient.h"
#include "shell/PushStoreNotice.h"
#include "shell/PushViewController.h"
#include "tour/TourSteps.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace tour {

// Three alarms into a locked store: the strip on the menu and the note in
// the inbox say they are kept; once the lock goes they are stored and both go.
int pushStore(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto fail = failure(window, dir);
    std::unique_ptr<SQLite::Database> holder;
    try {
        holder = std::make_unique<SQLite::Database>(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        holder->exec("begin immediate");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tour: the store could not be locked: %s\n", e.what());
        return 1;
    }
    auto& push = os::PushClient::shared();
    const char* texts[] = {"滨江大厦 A座1层大堂 点型感烟探测器报警", "滨江大厦 B座3层 手动报警按钮报警",
                           "滨江大厦 地下车库 点型感烟探测器故障"};
    for (int i = 0; i < 3; ++i)
        push.deliverMessage(i == 2 ? "故障" : "火警", texts[i],
                            {{"fireno", "TOUR" + std::to_string(i)}, {"whereflag", i == 2 ? "1" : "0"},
                             {"time", "2026-12-12 08:0" + std::to_string(i) + ":00"}});
    if (!runFor(10, [] { return PushOffline::keptCount() == 3 && PushOffline::storeBlocked(); }))
        return fail("push-store-cannot-save", "the alarms were not kept");
    runFor(6);  // the banners go
    shot(window, dir, "push-01-store-cannot-save");
    nav->pushViewController(std::make_shared<PushViewController>(), true);
    runFor(1);
    auto* inbox = dynamic_cast<PushViewController*>(nav->topViewController());
    if (!inbox || inbox->noteText().empty()) return fail("push-inbox-store-cannot-save", "the inbox said nothing");
    shot(window, dir, "push-02-inbox-store-cannot-save");
    holder->exec("rollback");
    holder.reset();
    if (!runFor(15, [] { return PushOffline::keptCount() == 0; }))
        return fail("push-inbox-stored", "the kept alarms were not stored");
    runFor(1);
    shot(window, dir, "push-03-inbox-stored");
    std::printf("tour: 3 alarms kept while the store was locked, then stored\n");
    return 0;
}

}  // namespace tour
