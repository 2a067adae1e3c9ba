// Pinyin sort keys and the device tree's name sort.
// 1. First keys of 10,000 mixed names through hz2py, against a plain loop
//    that looks each code point up in the reading table.
// 2. Sorting one level of 5,000 device names with the manager (each name's
//    key computed once per sort), and with compare_node_names as the
//    comparison (keys computed at every comparison), against std::sort over
//    precomputed first keys.
#include "RatioReporter.h"

#include "device/device_manager_t.h"
#include "device/hzconvert_t.h"
#include "device/pinyin_readings.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Names as a platform lists them: Chinese places and rooms, camera models,
// mixed numbering.
std::vector<std::string> make_names(size_t n)
{
    const char* places[] = {"北京", "上海", "长沙", "广州天河", "深圳南山", "杭州西湖", "成都", "武汉"};
    const char* rooms[] = {"大门", "1号楼", "仓库", "停车场", "机房", "前台", "走廊东", "消防通道"};
    const char* models[] = {"Cam ", "IPC-", "DVR ", "NVR-", "Dome "};
    std::mt19937 random(7);
    std::vector<std::string> names;
    names.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string name;
        switch (random() % 3) {
        case 0:
            name = std::string(places[random() % 8]) + rooms[random() % 8];
            break;
        case 1:
            name = std::string(models[random() % 5]) + std::to_string(random() % 10000);
            break;
        default:
            name = std::to_string(random() % 100) + rooms[random() % 8] + " " + models[random() % 5];
            break;
        }
        names.push_back(name);
    }
    return names;
}

const std::vector<std::string>& names()
{
    static const std::vector<std::string> all = make_names(10000);
    return all;
}

// The reference: each code point looked up in the table, first letters of
// the first readings, spaces out, everything else copied.
std::string plain_first_key(const std::string& text)
{
    std::string key;
    key.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p) {
        if (*p < 0x80) {
            if (*p != ' ')
                key += static_cast<char>(*p);
            ++p;
        } else if ((*p & 0xF0) == 0xE0 && p[1] && p[2]) {
            uint32_t c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (const char* reading = pinyin_reading(c))
                key += reading[0];
            else
                key.append(reinterpret_cast<const char*>(p), 3);
            p += 3;
        } else {
            key += static_cast<char>(*p++);
        }
    }
    return key;
}

void BM_Hz2pyFirstKeys(benchmark::State& state)
{
    size_t total = 0;
    for (auto _ : state) {
        for (const std::string& name : names()) {
            hzconvert_t::slot_t slot = hzconvert_t::AllocMemory();
            int count = hzconvert_t::hz2py(name.c_str(), slot);
            if (count > 0)
                total += std::strlen((*slot)[0]);
            hzconvert_t::ReleaseMemory(slot, count);
        }
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_Hz2pyFirstKeys)->Unit(benchmark::kMillisecond);

void BM_PlainTableLookup(benchmark::State& state)
{
    size_t total = 0;
    for (auto _ : state)
        for (const std::string& name : names())
            total += plain_first_key(name).size();
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_PlainTableLookup)->Unit(benchmark::kMillisecond);

constexpr size_t k_level = 5000;

// One group holding 5,000 offline devices named from the mixed names.
struct level_t {
    device_manager_t* manager = device_manager_t::create();
    device_t* group = nullptr;

    level_t()
    {
        group = manager->get_node(1, NODE_TYPE_GROUP);
        manager->get_root()->append_child(group);
        for (size_t i = 0; i < k_level; ++i) {
            device_t* d = manager->get_node(static_cast<int32_t>(100 + i), NODE_TYPE_DEVICE);
            _DEVICE_NODE_INFO info{};
            info.Name = const_cast<char*>(names()[i].c_str());
            _DEVICE_NODE_CONFIG record{static_cast<int32_t>(100 + i), NODE_TYPE_DEVICE, &info, nullptr};
            d->set_device_config(DEVICE_COMMAND_NODE, &record, 0);
            group->append_child(d);
        }
    }
    ~level_t() { manager->release(); }

    // Puts the children back in a fixed shuffled order.
    void shuffle(const std::vector<device_t*>& order)
    {
        group->delete_all_child_from_list();
        for (device_t* d : order)
            group->add_child_into_list(d);
    }
    std::vector<device_t*> shuffled() const
    {
        std::vector<device_t*> order;
        for (unsigned i = 0; i < group->get_all_children_count(); ++i)
            order.push_back(group->get_all_child_at(i));
        std::shuffle(order.begin(), order.end(), std::mt19937(11));
        return order;
    }
};

void BM_ManagerSortLevel(benchmark::State& state)
{
    level_t level;
    const std::vector<device_t*> order = level.shuffled();
    for (auto _ : state) {
        state.PauseTiming();
        level.shuffle(order);
        state.ResumeTiming();
        level.manager->sort(level.group, SORT_MODE_NAME);
    }
}
BENCHMARK(BM_ManagerSortLevel)->Unit(benchmark::kMillisecond);

void BM_KeyPerComparisonSort(benchmark::State& state)
{
    level_t level;
    const std::vector<device_t*> order = level.shuffled();
    for (auto _ : state) {
        std::vector<device_t*> nodes = order;
        std::sort(nodes.begin(), nodes.end(), &device_manager_t::compare_node_names);
        benchmark::DoNotOptimize(nodes.data());
    }
}
BENCHMARK(BM_KeyPerComparisonSort)->Unit(benchmark::kMillisecond);

void BM_StdSortPrecomputedKeys(benchmark::State& state)
{
    std::vector<std::pair<std::string, size_t>> keyed;
    for (size_t i = 0; i < k_level; ++i)
        keyed.emplace_back(plain_first_key(names()[i]), i);
    std::shuffle(keyed.begin(), keyed.end(), std::mt19937(11));
    for (auto _ : state) {
        auto copy = keyed;
        std::sort(copy.begin(), copy.end(),
                  [](const auto& a, const auto& b) { return std::strcmp(a.first.c_str(), b.first.c_str()) < 0; });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdSortPrecomputedKeys)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    sdk_init();
    names();
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("pinyin_first_keys_vs_table_loop", "BM_Hz2pyFirstKeys", "BM_PlainTableLookup", "<=", 4.0);
    reporter.print("pinyin_level_sort_vs_std_sort", "BM_ManagerSortLevel", "BM_StdSortPrecomputedKeys", "<=", 8.0);
    // What computing each name's key once per sort gains over a key per comparison.
    reporter.print("pinyin_key_per_comparison_vs_level_sort", "BM_KeyPerComparisonSort", "BM_ManagerSortLevel",
                   ">=", 2.0);
    return reporter.finish();
}
