/*
 * Runs a query over JSON records against tables of conditions and checks which records come back,
 * in which order and how often. A condition is a value stored under a group, which picks the kind
 * of comparison, and a field, which names what to compare. Conditions that hold no usable value
 * are void and filter nothing, so a table of only void ones returns all the records. The last test
 * covers the condition table itself, whose inner maps must stay unchanged once handed out.
 */
#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

// One entry for the condition table. The value is json because not_in takes an array while the
// other groups take text.
struct Cond {
    const char* group;
    const char* field;
    json value;
};

// The ids of the records the query returns, in order.
std::vector<std::string> ids(const json& rows) {
    // A row without an id shows up as "?", so it fails the comparison instead of vanishing.
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.value("id", std::string("?")));
    return out;
}

// Two features matter to the cases: record 2 stands in the list twice, identical in every field,
// and record 6 has no unit. The times mix plain dates with dates that carry a time of day.
json fireRecords() {
    return json::parse(R"([
        {"id": "1", "unit": "天河消防站", "type": "商场", "time": "2014-01-01", "state": "已处理"},
        {"id": "2", "unit": "南山中队", "type": "学校", "time": "2014-01-31 23:59:59", "state": "未处理"},
        {"id": "3", "unit": "天河二中队", "type": "医院", "time": "2014-02-01", "state": "已处理"},
        {"id": "4", "unit": "天河消防站", "type": "商场", "time": "2014-02-01 08:00:00", "state": "误报"},
        {"id": "5", "unit": "东莞松山湖", "type": "工厂", "time": "2013-12-31", "state": "已处理"},
        {"id": "6", "type": "仓库", "time": "2014-01-15", "state": "已处理"},
        {"id": "2", "unit": "南山中队", "type": "学校", "time": "2014-01-31 23:59:59", "state": "未处理"}
    ])");
}

// Ranges compare as text, so no date is parsed: "2014-01-31 23:59:59" sorts before "2014-02-01"
// and stays, while record 3, equal to the high end, goes. Conditions in exact, normal and between
// must all hold, but for two fuzzy conditions one match is enough, which is why 松山 and 仓库 together
// return records 5 and 6.
TEST(CCLocalQueryTest, ConditionsFilterInOrderAndDropVoidOnes) {
    struct Case {
        const char* what;
        std::vector<Cond> conditions;
        std::vector<std::string> expected;
    };
    // The second "2" is the repeated record, which stays when nothing filters.
    const std::vector<std::string> all = {"1", "2", "3", "4", "5", "6", "2"};
    const Case cases[] = {
        {"empty table: everything, repeats included", {}, all},
        {"exact", {{"exact", "state", "已处理"}}, {"1", "3", "5", "6"}},
        {"exact counts every character", {{"exact", "state", "已处理 "}}, {}},
        {"exact on a missing field fails", {{"exact", "unit", "天河消防站"}}, {"1", "4"}},
        {"normal: a substring anywhere", {{"normal", "unit", "天河"}}, {"1", "3", "4"}},
        {"normal: a record without the field is dropped", {{"normal", "unit", "队"}}, {"2", "3"}},
        {"normal 全部 is void", {{"normal", "unit", "全部"}}, all},
        {"normal empty is void", {{"normal", "unit", ""}}, all},
        {"normal spaces only are void", {{"normal", "unit", "   "}}, all},
        {"normal beginning with - is void", {{"normal", "unit", "-请选择-"}}, all},
        {"normal  - after spaces is void", {{"normal", "unit", "  -x"}}, all},
        {"exact 全部 between spaces is void", {{"exact", "state", " 全 部 "}}, all},
        {"between: low inclusive, high exclusive",
         {{"between", "time", "2014-01-01Φ2014-02-01"}},
         {"1", "2", "6"}},
        {"between without a low end is void", {{"between", "time", "Φ2014-02-01"}}, all},
        {"between without a high end is void", {{"between", "time", "2014-01-01Φ"}}, all},
        {"between without Φ is void", {{"between", "time", "2014-01-01"}}, all},
        {"between only spaces around Φ is void", {{"between", "time", "  Φ  "}}, all},
        {"between: further parts are ignored", {{"between", "time", "2014-01-01Φ2014-01-20Φ2015"}}, {"1", "6"}},
        {"between: a missing field fails", {{"between", "unit", "南Φ天"}}, {"2"}},
        {"three groups together",
         {{"exact", "state", "已处理"}, {"normal", "unit", "天河"}, {"between", "time", "2014Φ2015"}},
         {"1", "3"}},
        {"two conditions in one group must both hold",
         {{"exact", "state", "已处理"}, {"exact", "type", "商场"}},
         {"1"}},
        {"a condition no record meets", {{"exact", "state", "不存在"}}, {}},
        {"fuzzy: any value anywhere in the record", {{"fuzzy", "x", "松山"}, {"fuzzy", "y", "仓库"}}, {"5", "6"}},
        {"fuzzy keeps repeats", {{"fuzzy", "x", "南山"}}, {"2", "2"}},
        {"not_in: listed values go, missing fields stay",
         {{"not_in", "unit", json::array({"天河消防站", "南山中队", "东莞松山湖"})}},
         {"3", "6"}},
        {"not_in keeps repeats", {{"not_in", "type", json::array({"商场", "医院", "工厂"})}}, {"2", "6", "2"}},
    };
    // One query object serves all the cases, so a result left over from one call would show up in
    // the next.
    CCLocalQuery query;
    const json records = fireRecords();
    for (const auto& c : cases) {
        CCMutableDDictionary table;
        // The value comes first, then group and field. A second value for the same group and field
        // replaces the first, so the two fuzzy conditions use different field names.
        for (const auto& k : c.conditions) table.setValue(k.value, k.group, k.field);
        EXPECT_EQ(ids(query.LocalQuery(records, table)), c.expected) << c.what;
    }
    EXPECT_EQ(records, fireRecords()) << "the records are not changed";
}

// An exact, normal or between condition that filters also drops repeats: of the three records the
// first two are equal, so two remain. With an empty table all three come back.
TEST(CCLocalQueryTest, RepeatsAppearOnceWhileAFilteringConditionHolds) {
    const json twins = json::parse(R"([{"a": "x", "b": "1"}, {"a": "x", "b": "1"}, {"a": "x", "b": "2"}])");
    CCLocalQuery query;
    CCMutableDDictionary none;
    EXPECT_EQ(query.LocalQuery(twins, none).size(), 3u);
    for (const char* group : {"exact", "normal"}) {
        // A fresh table for each group, so the exact condition is gone when normal is tried.
        CCMutableDDictionary table;
        table.setValue("x", group, "a");
        EXPECT_EQ(query.LocalQuery(twins, table), json::parse(R"([{"a": "x", "b": "1"}, {"a": "x", "b": "2"}])"))
            << group;
    }
    CCMutableDDictionary range;
    range.setValue("aΦz", "between", "a");
    EXPECT_EQ(query.LocalQuery(twins, range).size(), 2u);
    // Equal texts in another key order are the same record.
    const json reordered = json::parse(R"([{"b": "1", "a": "x"}, {"a": "x", "b": "1"}])");
    // Parsed objects keep their keys sorted, so both rows are equal and one remains.
    EXPECT_EQ(query.LocalQuery(reordered, range).size(), 1u);
}

TEST(CCLocalQueryTest, EmptyOrOddInputGivesAClearResult) {
    CCLocalQuery query;
    CCMutableDDictionary table;
    table.setValue("已处理", "exact", "state");
    EXPECT_EQ(query.LocalQuery(json::array(), table), json::array());
    // json() is null, not an empty array; it and a plain object both give an empty array.
    EXPECT_EQ(query.LocalQuery(json(), table), json::array());
    EXPECT_EQ(query.LocalQuery(json::object(), table), json::array());
    // Rows that are not objects have no fields; numbers compare as their text.
    const json odd = json::parse(R"([null, 7, "state", {"state": 12}, {"state": "已处理"}])");
    // The bare string "state" equals the field's name but has no fields, so it is dropped like
    // null and 7.
    EXPECT_EQ(query.LocalQuery(odd, table), json::parse(R"([{"state": "已处理"}])"));
    CCMutableDDictionary number;
    number.setValue("12", "exact", "state");
    // The number 12 matches the text "12", yet the returned row still holds the number.
    EXPECT_EQ(query.LocalQuery(odd, number), json::parse(R"([{"state": 12}])"));
}

// A change replaces the group's inner map with a changed copy. The map fetched after the first
// setValue therefore keeps its single entry and old state, while a new fetch sees two entries. A
// null value removes the field, and asking for an unknown group or field gives an empty result.
TEST(CCMutableDDictionaryTest, CopiesTheGroupOnEveryChange) {
    CCMutableDDictionary table;
    EXPECT_EQ(table.valueForKey1("exact"), nullptr);
    EXPECT_FALSE(table.valueForKey1("exact", "state"));
    table.setValue("已处理", "exact", "state");
    auto before = table.valueForKey1("exact");
    ASSERT_TRUE(before);
    table.setValue("商场", "exact", "type");
    table.setValue("未处理", "exact", "state");
    EXPECT_EQ(before->size(), 1u) << "an inner map handed out earlier does not change";
    EXPECT_EQ(before->at("state"), "已处理");
    EXPECT_EQ(*table.valueForKey1("exact", "state"), "未处理");
    EXPECT_EQ(table.valueForKey1("exact")->size(), 2u);
    table.setValue(nullptr, "exact", "state");
    EXPECT_FALSE(table.valueForKey1("exact", "state"));
    EXPECT_EQ(table.valueForKey1("exact")->size(), 1u);
    EXPECT_FALSE(table.valueForKey1("normal", "state"));
}

}  // namespace
