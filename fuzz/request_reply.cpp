// Arbitrary bytes as the server's whole HTTP reply (status line, header lines,
// body) to each request helper, chosen by the first byte: the reply goes
// through the transport's header split into the helper's reading, which must
// report exactly once, without throwing out of the completion. The server is
// a loopback socket served from the run loop's own wait, so every input ends
// with its connection answered and closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "LoopbackHttp.h"

#include "Common/BNetworkHelper.h"
#include "Common/FileDownLoad.h"
#include "Common/FileDownLoadDelegate.h"
#include "Common/HttpConmiteDelegate.h"
#include "Common/HttpNetWork.h"
#include "Common/NetworkHelper.h"
#include "Common/NetworkHelperDelegate.h"
#include "Common/UrlReturnData.h"
#include "Common/UrlReturnDataDelegate.h"
#include "Common/User_NETWORK.h"
#include "Common/User_NETWORK_Delegate.h"
#include "os/RunLoop.h"

namespace {

// A report's value may hold any bytes the server sent: its size as printed, bad UTF-8 replaced.
std::size_t printed(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
}

struct Reports : NetworkHelperDelegate, User_NETWORK_Delegate, UrlReturnDataDelegate, FileDownLoadDelegate,
                 HttpConmiteDelegate {
    int count = 0;
    std::size_t seen = 0;
    void receiveData(const nlohmann::json& data, bool, bool, const std::string& message) override {
        seen += printed(data) + message.size();
        ++count;
    }
    void receivedData(const nlohmann::json& data, std::int32_t, bool) override {
        seen += printed(data);
        ++count;
    }
    void success(const nlohmann::json& value) override {
        seen += printed(value);
        ++count;
    }
    void fail(const std::string& message) override {
        seen += message.size();
        ++count;
    }
    void receiveData(const std::optional<std::string>& data, bool, const std::string& message) override {
        seen += (data ? data->size() : 0) + message.size();
        ++count;
    }
    void httpConmiteSucess(const nlohmann::json& reply) override {
        seen += printed(reply);
        ++count;
    }
    void httpConmiteFail(const nlohmann::json& reply) override {
        seen += printed(reply);
        ++count;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static std::uint16_t port = 0;
    static int listenFd = fuzz_http::listener(port);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/list?page=1";

    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz_http::Server server(listenFd, [&reply](const std::string&, int) { return reply; });
    auto reports = std::make_shared<Reports>();
    std::shared_ptr<void> keep;  // the running helper
    switch (data[0] % 6) {
    case 0: {
        auto h = NetworkHelper::create();
        h->setDelegate(reports.get());
        h->obtainDataWithUrl(url);
        keep = h;
        break;
    }
    case 1: {
        auto h = User_NETWORK::initWithURLDelegate(reports.get());
        h->beginLoad(url);
        keep = h;
        break;
    }
    case 2: {
        auto h = UrlReturnData::initWithURLDelegate(reports);
        h->goNetWork(url);
        keep = h;
        break;
    }
    case 3: {
        auto h = FileDownLoad::create();
        h->setDelegate(reports.get());
        h->fileLoadWithUrl(url, false);
        keep = h;
        break;
    }
    case 4: {
        auto h = HttpNetWork::create();
        h->setHttpdelegate(reports);
        h->submit(url, std::string("{\"name\":\"a\"}"));
        keep = h;
        break;
    }
    default: {
        auto h = BNetworkHelper::create();
        auto done = [reports](const std::optional<std::string>& body, bool, const std::string& message) {
            reports->seen += (body ? body->size() : 0) + message.size();
            ++reports->count;
        };
        if (data[0] & 0x80)
            h->postWithUrl(url, BNetworkHelper::Parameters{{"id", "1"}}, 10.0, done);
        else
            h->getWithUrl(url, BNetworkHelper::Parameters{{"page", "1"}}, 10.0, done);
        keep = h;
        break;
    }
    }
    // The loop's wait is cut short every millisecond for the server's step.
    bool reported = false;
    for (int ms = 0; !reported && ms < 30000; ++ms) {
        server.step();
        reported = os::RunLoop::main().runUntil([&] { return reports->count > 0; }, 0.001);
    }
    server.finish();
    // Exactly one report, and only once the reply was complete or cut off.
    if (!reported || reports->count != 1) std::abort();
    return 0;
}
