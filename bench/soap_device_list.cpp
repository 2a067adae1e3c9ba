// A GetDeviceList reply of 2,000 devices with four channels each, through its
// reply handler into the device tree (parse, walk, node records, channels,
// online states, pruning), against TinyXML parsing the same text alone, in
// the same run: repetitions interleaved, compared by their medians.
#include "RatioReporter.h"

#include "bas/mem.h"
#include "peers/SoapServiceSim.h"
#include "sdk_init.h"
#include "server/ServiceImpl.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <string>

namespace {

const std::string& device_list_reply()
{
    static const std::string text = [] {
        std::string entries;
        for (int i = 1; i <= 2000; ++i) {
            const std::string id = std::to_string(i);
            entries += "<DeviceInfo><ID>" + id + "</ID><GuId>g" + id + "</GuId><SN>ZQ" + id + "</SN><Name>设备" + id +
                       "</Name><URI>127.0.0.1:8000</URI><EthernetURI>127.0.0.1</EthernetURI><LastUpdate>2026-12-12 "
                       "09:5" + std::to_string(i % 10) + ":00</LastUpdate><MediaType>1</MediaType>"
                       "<Channel>1:Front,2:Back,3:Gate,4:Yard</Channel><Share>0</Share><LoginKey>k</LoginKey>"
                       "<PowerValue>80</PowerValue><OpenPrivacy>0</OpenPrivacy><Screenshot/><Upgrade>0</Upgrade>"
                       "<Software>V2</Software><Description>d</Description></DeviceInfo>";
        }
        return "\r\n" + peers::SoapServiceSim::envelope("GetDeviceList", entries, websvc::k_service_ns);
    }();
    return text;
}

// A service whose tree already holds the devices: the handler updates them.
ServiceImpl* service()
{
    static ServiceImpl* s = [] {
        sdk_init();
        ServiceImpl* made = mem_create_object<ServiceImpl>();
        const std::string time =
            "\r\n" + peers::SoapServiceSim::envelope("GetTime", "2026-12-12 10:00:00", websvc::k_service_ns);
        made->on_time(*ServiceImpl::operation("GetTime"), 0, time.c_str(), nullptr);
        made->on_device_list(*ServiceImpl::operation("GetDeviceList"), 0, device_list_reply().c_str(), nullptr);
        return made;
    }();
    return s;
}

void BM_DeviceListHandler(benchmark::State& state)
{
    ServiceImpl* s = service();
    const std::string& text = device_list_reply();
    for (auto _ : state)
        s->on_device_list(*ServiceImpl::operation("GetDeviceList"), 0, text.c_str(), nullptr);
}
BENCHMARK(BM_DeviceListHandler)->Unit(benchmark::kMillisecond)->Repetitions(9);

void BM_TinyXmlParse(benchmark::State& state)
{
    const std::string& text = device_list_reply();
    for (auto _ : state) {
        TiXmlDocument doc;
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(doc.RootElement());
    }
}
BENCHMARK(BM_TinyXmlParse)->Unit(benchmark::kMillisecond)->Repetitions(9);

} // namespace

int main(int argc, char** argv)
{
    service();
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("soap_device_list", "BM_DeviceListHandler", "BM_TinyXmlParse", "<=", 3.0);
    benchmark::Shutdown();
    return 0;
}
