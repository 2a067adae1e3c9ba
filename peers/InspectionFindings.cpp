/*
 * Builds the detail record of an inspection from its list row, so that answers, hazards,
 * documents, photos and deadline all agree with the row's result. detail() looks up the unit in
 * the demo data and the result in a fixed table of outcomes, writes the answers as
 * separator-joined text and lets answered() merge them into the checklist. The tables are built on
 * first use and not changed afterwards. The checklist, the item list and the hazards' item numbers
 * refer to each other by position and must change together.
 */
#include "peers/InspectionFindings.h"

#include <map>
#include <vector>

#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"

namespace peers {

// Each group starts with its title, then its items; an item's parts are the question, how to check
// it, the note for a normal finding and the possible answers.
const char* const InspectionFindings::kChecklist =
    "消防设施Φ灭火器是否完好Ψ检查压力表指针是否在绿区Ψ压力正常Ψ合格Ψ不合格Ψ无此项"
    "Φ消火栓是否可用Ψ打开箱门试水Ψ出水正常Ψ合格Ψ不合格"
    "Ω疏散通道Φ安全出口是否畅通Ψ查看是否堵塞或上锁Ψ畅通Ψ合格Ψ不合格"
    "Φ应急照明是否有效Ψ切断电源试验Ψ照明有效Ψ合格Ψ不合格Ψ无此项"
    "Ω消防管理Φ防火巡查记录是否完整Ψ查阅近一月记录Ψ记录完整Ψ合格Ψ不合格";

namespace {

using nlohmann::json;

// The checklist's items in order, each with what a passed check notes.
struct Item {
    // Position of the item's group in kChecklist, counted from 0.
    int group;
    const char* passed;
};
// Same order as the items in kChecklist, and each note repeats the third part of its item there.
const Item kItems[] = {{0, "压力正常"}, {0, "出水正常"}, {1, "畅通"}, {1, "照明有效"}, {2, "记录完整"}};

// A hazard found: the item that failed, the remark beside it and its photo's description.
struct Hazard {
    // Index into kItems, counted over all groups: 3 is the emergency lighting, the second item of
    // group 1.
    int item;
    const char *remark, *photo;
};

// What an inspection of a result found and issued.
struct Outcome {
    const char* result;
    bool checked;
    std::vector<Hazard> hazards;
    // Keys must be among the six count fields that detail() presets, or the record gains an extra
    // field.
    std::map<std::string, std::string> documents;  // legal documents issued, by count key
    const char* note;                               // the handling explanation
    // 0 means no deadline, and detail() then leaves the field empty.
    int deadlineDays;                               // the rectification deadline, from the check's day
};

const std::vector<Outcome>& outcomes() {
    static const std::vector<Outcome> all = {
        {"检查合格", true, {}, {}, "各项检查合格", 0},
        {"改正后合格", true, {}, {{"Fucha", "1"}}, "复查合格，隐患已整改", 0},
        {"责令限期改正", true, {{1, "箱内无水带", "消火栓箱内无水带"}}, {{"Qixian2", "1"}}, "限期七日内配齐水带", 7},
        {"责令当场改正", true, {{2, "出口堆放杂物", "安全出口堆放杂物"}}, {{"Dangchang", "1"}}, "已当场清理出口杂物", 0},
        {"依法实施处罚",
         true,
         {{0, "压力表指针在红区", "灭火器压力不足"}, {3, "断电后不亮", "应急照明断电后不亮"}},
         {{"Chufa", "1"}, {"Yijian", "1"}},
         "依法处罚，责令更换灭火器并修复应急照明",
         0},
        {"不合格", true, {{4, "近一月无巡查记录", "防火巡查记录缺失"}}, {{"Yijian", "1"}}, "下发检查意见书，补齐巡查记录", 0},
    };
    return all;
}

// The result must match a table entry exactly. The pointer leads into the static table and stays
// valid.
const Outcome* outcomeOf(const std::string& result) {
    for (const auto& o : outcomes())
        if (result == o.result) return &o;
    return nullptr;  // not checked yet, or overdue
}

const std::map<std::string, json>& units() {
    static const std::map<std::string, json> all = [] {
        std::map<std::string, json> out;
        // Takes the first row of each basic-information route and skips entries of another shape,
        // so the value() calls on a record always meet an object. If two records share an id, the
        // later one replaces the earlier. The data is read once, so later changes to it go unseen.
        for (const auto& [path, rows] : demoRows(demoDataDir() + "/routes/units.json"))
            if (path.find("/BasicInfo/") != std::string::npos && rows.is_array() && !rows.empty() && rows[0].is_object())
                out[rows[0].value("id", "")] = rows[0];
        return out;
    }();
    return all;
}

}  // namespace

// Gives one piece more than there are separators, so callers may read piece 0 without a check:
// "aΦbΦ" yields "a", "b" and "". sep must not be empty, since the search would then never move on.
std::vector<std::string> InspectionFindings::split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, from)) {
        out.push_back(text.substr(from, at - from));
        from = at + sep.size();
    }
    out.push_back(text.substr(from));
    return out;
}

const json& InspectionFindings::unit(const std::string& id) {
    // An empty object and not null, because value() throws on anything but an object.
    static const json none = json::object();
    auto it = units().find(id);
    return it == units().end() ? none : it->second;
}

std::string InspectionFindings::unitIdOf(const std::string& name) {
    // Records are visited in order of id, so of units with the same name the lowest id wins.
    for (const auto& [id, record] : units())
        if (record.value("Unitname", "") == name) return id;
    return {};
}

// Keeps only each item's title and drops the method and the choices. Missing answers become empty
// and surplus ones are ignored. The answers must not contain the separators themselves, or all
// that follow would shift.
std::string InspectionFindings::answered(const std::string& work, const std::string& content) {
    auto groups = split(work, "Ω");
    auto answers = split(content, "Ω");
    std::string out;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g) out += "Ω";
        auto fields = split(groups[g], "Φ");
        auto entries = g < answers.size() ? split(answers[g], "Φ") : std::vector<std::string>{};
        out += fields[0];
        for (std::size_t j = 1; j < fields.size(); ++j) {
            // Field 0 is the group's title, so items start at j = 1, while their answers start at
            // 0 and come in pairs. The second item has j = 2 and k = 1 and reads entries 2 and 3.
            std::size_t k = j - 1;
            std::string title = split(fields[j], "Ψ")[0];
            std::string answer = 2 * k < entries.size() ? entries[2 * k] : "";
            std::string remark = 2 * k + 1 < entries.size() ? entries[2 * k + 1] : "";
            out += "Φ" + title + "Ψ" + answer + "Ψ" + remark;
        }
    }
    return out;
}

json InspectionFindings::detail(const json& row, const std::string& base) {
    // Checks before reading, since [] on a const object needs the key to exist. Missing and
    // non-text fields count as "".
    auto text = [&](const char* key) { return row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : ""; };
    std::string unitId = text("UnitId");
    if (unitId.empty()) unitId = unitIdOf(text("NetworkingUnits"));
    const json& u = unit(unitId);
    const std::string result = text("InspectionResults"), checkTime = text("CheckTime");
    const std::string day = checkTime.substr(0, 10);
    json out = {{"TaskId", text("TaskId")},
                {"UnitId", unitId},
                {"NetworkingUnits", u.value("Unitname", text("NetworkingUnits"))},
                {"UnitType", u.value("Unittype", "")},
                {"UnitAddress", u.value("Unitaddress", "")},
                {"Community", u.value("Community", text("Community"))},
                {"Latitude", u.value("fLatitude", "")},
                {"Longitude", u.value("fLongitude", "")},
                {"CheckType", text("CheckType")},
                {"Lasttime", text("Lasttime").empty() ? day : text("Lasttime")},
                {"InspectionResults", result},
                {"CheckContact", text("CheckContact")},
                {"CheckTime", checkTime},
                {"EditText_time", ""},
                {"Qita", ""},
                {"ImageUrl", ""},
                {"ImageDescription", ""},
                {"Imagetime", ""}};
    // Counts are texts: "0" means checked with none issued, while the branch for an unchecked row
    // blanks them.
    for (const char* key : {"Dangchang", "Qixian2", "Yijian", "Fucha", "Zhongda", "Chufa"}) out[key] = "0";
    const Outcome* o = outcomeOf(result);
    if (!o) {  // nothing checked: no answers, no counts
        for (const char* key : {"Dangchang", "Qixian2", "Yijian", "Fucha", "Zhongda", "Chufa"}) out[key] = "";
        out["WorkContent"] = answered(kChecklist, "");
        out["Yinhuan"] = "";
        out["Chuli"] = "";
        return out;
    }
    // The answers: each item passed with its usual note, unless a hazard was found there.
    std::vector<std::string> groups(3);
    std::vector<std::string> urls, times, descriptions;
    for (int i = 0; i < static_cast<int>(std::size(kItems)); ++i) {
        std::string answer = "合格", remark = kItems[i].passed;
        for (const auto& h : o->hazards)
            if (h.item == i) {
                answer = "不合格";
                remark = h.remark;
            }
        std::string& g = groups[static_cast<std::size_t>(kItems[i].group)];
        // The separator goes in only after the first item. For 责令限期改正 group 0 becomes
        // "合格Φ压力正常Φ不合格Φ箱内无水带".
        g += (g.empty() ? "" : "Φ") + answer + "Φ" + remark;
    }
    int n = 0;
    for (const auto& h : o->hazards) {
        ++n;
        // Address, time and description are added together, so the same position in the three
        // lists means the same photo. base must end in "/". The times are made up from the check's
        // day: two hazards get 10:21:00 and 10:22:00.
        urls.push_back(base + "img/photo.jpg");
        char at[16];
        std::snprintf(at, sizeof at, " 10:%02d:00", 20 + n);
        times.push_back(day + at);
        descriptions.push_back(h.photo);
    }
    auto joined = [](const std::vector<std::string>& items) {
        std::string s;
        for (std::size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
        return s;
    };
    out["WorkContent"] = answered(kChecklist, groups[0] + "Ω" + groups[1] + "Ω" + groups[2]);
    out["Yinhuan"] = std::to_string(o->hazards.size());
    // Overwrites the preset "0" only for documents this outcome issued.
    for (const auto& [key, count] : o->documents) out[key] = count;
    out["Chuli"] = o->note;
    if (o->deadlineDays) out["EditText_time"] = SupervisionRoutes::addDays(day, o->deadlineDays);
    out["ImageUrl"] = joined(urls);
    out["Imagetime"] = joined(times);
    out["ImageDescription"] = joined(descriptions);
    return out;
}

}  // namespace peers
