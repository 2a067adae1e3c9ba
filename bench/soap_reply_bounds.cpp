// The work and memory a hostile SOAP reply costs, per MB of reply, for the
// worst shapes: an element flood and attribute floods (refused before they
// are parsed), and shared devices with full tag lists up to the XML
// reader's node limit (parsed and stored). Time is compared with the cheapest reading of the same bytes (one
// scan for '<') and with TinyXML parsing the same text alone; memory is the
// peak resident growth of one reply over its size.
#include "RatioReporter.h"

#include "bas/mem.h"
#include "bas/xml_t.h"
#include "peers/SoapServiceSim.h"
#include "sdk_init.h"
#include "server/ServiceImpl.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string repeat(const std::string& piece, size_t n)
{
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

std::string reply(const char* op, const std::string& inner)
{
    return "\r\n" + peers::SoapServiceSim::envelope(op, inner, websvc::k_service_ns);
}

// GetDeviceList holding nothing but empty elements.
const std::string& flood(size_t mb)
{
    static std::string texts[17];
    std::string& text = texts[mb];
    if (text.empty())
        text = reply("GetDeviceList", repeat("<a/>", (mb << 20) / 4));
    return text;
}

// GetTime holding 8 MB of elements of `attributes` empty attributes each:
// as many as an element may hold (refused at the node bound), or 1,000
// (refused at the first element).
const std::string& attribute_flood(int attributes)
{
    static std::map<int, std::string> texts;
    std::string& text = texts[attributes];
    if (text.empty()) {
        std::string element = "<e";
        for (int i = 0; i < attributes; ++i)
            element += " a" + std::to_string(i) + "=\"\"";
        element += "/>";
        text = reply("GetTime", repeat(element, (size_t{8} << 20) / element.size()));
    }
    return text;
}

// GetShareDevice: as many devices with k_max_tags empty tags as the node
// limit lets in.
const std::string& shares_at_limit()
{
    static const std::string text = [] {
        const size_t records = xml_t::k_max_nodes / (ServiceImpl::k_max_tags + 4) - 4;
        return reply("GetShareDevice",
                     repeat("<D><SN>m</SN><Tags>" + repeat("<string/>", ServiceImpl::k_max_tags) + "</Tags></D>", records));
    }();
    return text;
}

ServiceImpl* service()
{
    static ServiceImpl* s = [] {
        sdk_init();
        return mem_create_object<ServiceImpl>();
    }();
    return s;
}

size_t peak_rss()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return static_cast<size_t>(std::stoull(line.substr(6))) * 1024;
    return 0;
}

// Peak resident growth of one handler call over the reply's size, from a
// heap handed back to the system first.
template <class F>
double rss_per_reply_byte(const std::string& text, F call)
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const size_t before = peak_rss();
    call(text);
    const size_t after = peak_rss();
    const size_t growth = after > before ? after - before : 0;
    return static_cast<double>(growth) / static_cast<double>(text.size());
}

void device_list(const std::string& text) { service()->on_device_list(*ServiceImpl::operation("GetDeviceList"), 0, text.c_str(), nullptr); }

void get_time(const std::string& text) { service()->on_time(*ServiceImpl::operation("GetTime"), 0, text.c_str(), nullptr); }

void share_devices(const std::string& text)
{
    service()->on_share_device(*ServiceImpl::operation("GetShareDevice"), 0, text.c_str(), nullptr);
    benchmark::DoNotOptimize(service()->device_info_new_list()); // the getter's copy counts too
}

void BM_FloodHandler(benchmark::State& state)
{
    const std::string& text = flood(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        device_list(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FloodHandler)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// The least any reader does: look at every byte once.
void BM_FloodScan(benchmark::State& state)
{
    const std::string& text = flood(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '<'));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FloodScan)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_AttributeFloodHandler(benchmark::State& state)
{
    const std::string& text = attribute_flood(static_cast<int>(state.range(0)));
    for (auto _ : state)
        get_time(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AttributeFloodHandler)->Arg(xml_t::k_max_attributes)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_AttributeFloodScan(benchmark::State& state)
{
    const std::string& text = attribute_flood(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '<'));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AttributeFloodScan)->Arg(xml_t::k_max_attributes)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SharesHandler(benchmark::State& state)
{
    const std::string& text = shares_at_limit();
    for (auto _ : state)
        share_devices(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SharesHandler)->Unit(benchmark::kMillisecond);

void BM_SharesTinyXmlParse(benchmark::State& state)
{
    const std::string& text = shares_at_limit();
    for (auto _ : state) {
        TiXmlDocument doc;
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(doc.RootElement());
    }
}
BENCHMARK(BM_SharesTinyXmlParse)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    service();
    // Memory first, before the timed runs have grown the heap.
    std::vector<double> flood_rss, shares_rss, attribute_rss;
    for (int i = 0; i < 5; ++i) {
        flood_rss.push_back(rss_per_reply_byte(flood(8), device_list));
        shares_rss.push_back(rss_per_reply_byte(shares_at_limit(), share_devices));
        attribute_rss.push_back(rss_per_reply_byte(attribute_flood(xml_t::k_max_attributes), get_time));
    }
    RatioReporter reporter;
    reporter.run(argc, argv);
    // Time: a refused flood costs a few scans of its bytes and grows with its
    // size alone; a reply at the node limit costs about its parse.
    reporter.print("soap_reply_flood_8mb_vs_byte_scan", "BM_FloodHandler/8", "BM_FloodScan/8", "<=", 20.0);
    reporter.print("soap_reply_flood_8mb_vs_1mb", "BM_FloodHandler/8", "BM_FloodHandler/1", "<=", 8.0);
    // Attributes count as nodes do: a flood of them, as many to an element
    // as it may hold or far more, is refused within a few scans as well.
    const std::string bounded = "BM_AttributeFloodHandler/" + std::to_string(xml_t::k_max_attributes);
    const std::string bounded_scan = "BM_AttributeFloodScan/" + std::to_string(xml_t::k_max_attributes);
    reporter.print("soap_reply_attribute_flood_8mb_vs_byte_scan", bounded, bounded_scan, "<=", 20.0);
    reporter.print("soap_reply_attribute_flood_1000_8mb_vs_byte_scan", "BM_AttributeFloodHandler/1000",
                   "BM_AttributeFloodScan/1000", "<=", 20.0);
    reporter.print("soap_reply_shares_at_node_limit_vs_tinyxml", "BM_SharesHandler", "BM_SharesTinyXmlParse", "<=", 3.0);
    // Memory: peak growth over the reply's size.
    reporter.print_values("soap_reply_flood_8mb_rss_per_reply_byte", flood_rss, "<=", 4.0);
    reporter.print_values("soap_reply_shares_at_node_limit_rss_per_reply_byte", shares_rss, "<=", 40.0);
    reporter.print_values("soap_reply_attribute_flood_8mb_rss_per_reply_byte", attribute_rss, "<=", 4.0);
    return reporter.finish();
}
