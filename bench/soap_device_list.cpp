// A GetDeviceList reply of 2,000 devices with four channels each, through its
// reply handler into the device tree (parse, walk, node records, channels,
// online states, pruning), against TinyXML parsing the same text alone, in
// the same run: repetitions interleaved, compared by their medians.
#include "bas/mem.h"
#include "peers/SoapServiceSim.h"
#include "sdk_init.h"
#include "server/ServiceImpl.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string device_list_reply()
{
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
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    sdk_init();
    const std::string text = device_list_reply();
    ServiceImpl* service = mem_create_object<ServiceImpl>();
    const std::string time = "\r\n" + peers::SoapServiceSim::envelope("GetTime", "2026-12-12 10:00:00", websvc::k_service_ns);
    service->on_time("GetTime", 0, time.c_str(), nullptr);
    service->on_device_list("GetDeviceList", 0, text.c_str(), nullptr); // the tree holds the devices from here on

    auto run_handler = [&] {
        auto start = std::chrono::steady_clock::now();
        service->on_device_list("GetDeviceList", 0, text.c_str(), nullptr);
        return ms_since(start);
    };
    auto run_parse = [&] {
        auto start = std::chrono::steady_clock::now();
        TiXmlDocument doc;
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(doc.RootElement());
        return ms_since(start);
    };
    constexpr int k_runs = 15;
    std::vector<double> handler, parse, ratio;
    for (int i = 0; i < k_runs; ++i) {
        // Alternating which goes first, so that the machine's load falls on both alike.
        double h, p;
        if (i % 2) {
            h = run_handler();
            p = run_parse();
        } else {
            p = run_parse();
            h = run_handler();
        }
        handler.push_back(h);
        parse.push_back(p);
        ratio.push_back(h / p);
    }
    std::printf("soap_device_list: handler into the tree %.2f ms, TinyXML parse alone %.2f ms (medians, 2000 devices)\n",
                median(handler), median(parse));
    std::printf("ratio: soap_device_list %.2f (%.2f-%.2f, %d runs) goal <= 8\n", median(ratio),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()), k_runs);
    service->release();
    benchmark::Shutdown();
    return 0;
}
