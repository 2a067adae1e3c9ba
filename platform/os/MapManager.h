#pragma once
#include <memory>
#include <string>

namespace os {

// The map service's general delegate: start-up network and permission states.
class MapGeneralDelegate {
public:
    virtual ~MapGeneralDelegate() = default;
    virtual void onGetNetworkState(int state) {}
    // 0: the access key is accepted.
    virtual void onGetPermissionState(int error) {}
};

// The map service's manager. start() checks the access key (24 letters and
// digits) and, when accepted, reports the network and permission states to
// the delegate on the run loop. Tests make the service refuse starts or
// answer with a permission error.
class MapManager : public std::enable_shared_from_this<MapManager> {
public:
    static constexpr int kPermissionDenied = 101;

    static std::shared_ptr<MapManager> create();

    // False when the start is refused. The delegate is not owned; the answers
    // come only while this manager exists.
    bool start(const std::string& key, MapGeneralDelegate* delegate);
    int startCount() const { return starts_; }
    bool isStarted() const { return started_; }

    // --- service behaviour (process-wide; tests) ---
    static void setRefusesStart(bool refuses);
    static void setPermissionError(int error);
    static void resetService();

private:
    MapManager() = default;
    int starts_ = 0;
    bool started_ = false;
};

}  // namespace os
