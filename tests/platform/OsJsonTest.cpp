/*
 * Tests reading server replies without exceptions. Parsing gives either a json value or an error
 * text and refuses input that is too deep, has too many values or contradicts itself. The readers
 * then take a value and a key and answer with a plain default when the key is absent or the value
 * is of another kind, so calls can be nested without checks in between.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "os/Json.h"

namespace {

using nlohmann::json;
using os::Json;

// One reply with every shape the server sends where a text is expected.
const json kReply = json::parse(R"({
  "s": "abc", "null": null, "nullText": "<null>", "int": 12, "neg": -3, "real": 1.5,
  "coord": 116.397128, "whole": 3.0, "yes": true, "no": false, "arr": [1, "2"], "obj": {"k": "v"},
  "numText": " 42abc", "negText": "-7", "realText": "3.5", "expText": "1e3", "word": "abc",
  "hugeText": "99999999999999999999", "huge": 1e300, "unsigned": 18446744073709551615,
  "yesText": "YES", "trueText": "true", "zeroText": "0", "two": 2, "fraction": -3.9
})");

TEST(OsJsonTest, TolerantReadersTable) {
    struct TextCase { const char* key; std::string text; };
    // A null and the text "<null>" both read as empty, as do arrays and objects. Booleans become 1
    // and 0, a whole real loses its fraction, and the largest unsigned 64-bit number is written in
    // full although it fits no signed integer.
    const TextCase texts[] = {
        {"s", "abc"}, {"null", ""}, {"nullText", ""}, {"int", "12"}, {"neg", "-3"}, {"real", "1.5"},
        {"coord", "116.397128"}, {"whole", "3"}, {"yes", "1"}, {"no", "0"}, {"arr", ""}, {"obj", ""},
        {"missing", ""}, {"unsigned", "18446744073709551615"},
    };
    for (const auto& c : texts) EXPECT_EQ(Json::text(kReply, c.key), c.text) << c.key;

    struct IntCase { const char* key; std::int64_t value; };
    // Text is read up to the first character that does not belong to a number, so " 42abc" gives
    // 42 and "abc" gives 0. Fractions are cut towards zero: -3.9 becomes -3. Values too large stop
    // at the 64-bit maximum, where a plain cast of 18446744073709551615 would give -1.
    const IntCase ints[] = {
        {"int", 12}, {"numText", 42}, {"negText", -7}, {"word", 0}, {"real", 1}, {"fraction", -3},
        {"yes", 1}, {"null", 0}, {"nullText", 0}, {"missing", 0}, {"arr", 0},
        {"hugeText", std::numeric_limits<std::int64_t>::max()}, {"huge", std::numeric_limits<std::int64_t>::max()},
        {"unsigned", std::numeric_limits<std::int64_t>::max()}, {"realText", 3},
    };
    for (const auto& c : ints) EXPECT_EQ(Json::integer(kReply, c.key), c.value) << c.key;

    struct NumberCase { const char* key; double value; };
    // Unlike the integer reader, this one keeps the fraction of "3.5" and takes the exponent in
    // "1e3" as 1000.
    const NumberCase numbers[] = {
        {"realText", 3.5}, {"expText", 1000}, {"word", 0}, {"int", 12}, {"coord", 116.397128}, {"null", 0},
        {"numText", 42},
    };
    for (const auto& c : numbers) EXPECT_DOUBLE_EQ(Json::number(kReply, c.key), c.value) << c.key;

    struct BoolCase { const char* key; bool value; };
    // A number is true when it is not zero, also when written as text, so "-7" is true and "0" is
    // false. Of the words, YES and true count as true, and "abc" does not.
    const BoolCase bools[] = {
        {"yes", true}, {"no", false}, {"yesText", true}, {"trueText", true}, {"zeroText", false},
        {"negText", true}, {"two", true}, {"word", false}, {"null", false}, {"missing", false},
    };
    for (const auto& c : bools) EXPECT_EQ(Json::boolean(kReply, c.key), c.value) << c.key;
}

TEST(OsJsonTest, ContainerAccessNeverThrows) {
    EXPECT_EQ(Json::array(kReply, "arr").size(), 2u);
    // The kind is checked apart from the emptiness, since an empty object would pass the next line
    // too.
    EXPECT_TRUE(Json::array(kReply, "obj").is_array());
    EXPECT_TRUE(Json::array(kReply, "obj").empty());
    EXPECT_TRUE(Json::array(kReply, "nullText").empty());
    EXPECT_EQ(Json::text(Json::object(kReply, "obj"), "k"), "v");
    EXPECT_TRUE(Json::object(kReply, "arr").is_object());
    EXPECT_TRUE(Json::object(kReply, "arr").empty());
    // Element 1 is the text "2" and has no keys, so looking one up in it gives an empty text,
    // while toText on the next line reads the element itself.
    EXPECT_EQ(Json::text(Json::at(Json::array(kReply, "arr"), 1), "x"), "");
    EXPECT_EQ(Json::toText(Json::at(Json::array(kReply, "arr"), 1)), "2");
    // The array has two elements, so index 2 is the first one past the end.
    EXPECT_TRUE(Json::at(Json::array(kReply, "arr"), 2).is_null());
    EXPECT_TRUE(Json::at(kReply, 0).is_null());
    // Readers on values that are not objects.
    for (const json& notObject : {json(nullptr), json("text"), json::array({1}), json(5)}) {
        EXPECT_EQ(Json::text(notObject, "s"), "");
        EXPECT_FALSE(Json::has(notObject, "s"));
        EXPECT_TRUE(Json::array(notObject, "arr").empty());
    }
    // A key counts as present even when its value is null; isNull is what tells an empty value,
    // and it includes the text "<null>".
    EXPECT_TRUE(Json::has(kReply, "null"));
    // The reply is const, and operator[] on a const json requires that the key exists, which holds
    // for the keys used here.
    EXPECT_TRUE(Json::isNull(kReply["nullText"]));
    EXPECT_TRUE(Json::isNull(kReply["null"]));
    EXPECT_FALSE(Json::isNull(kReply["s"]));
}

TEST(OsJsonTest, ParseReportsBadInputAsErrors) {
    // The brackets are balanced, so this is valid JSON and only its depth can be the reason to
    // refuse it. A parser that recursed without a limit could run out of stack here.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    const std::string bad[] = {
        "", "{", "nul", "[1,]", R"({"a":1} trailing)", "<html>500</html>", "\xff", "\"\xc3\"", deep,
        std::string(Json::kMaxDepth + 2, '[') + std::string(Json::kMaxDepth + 2, ']'),
    };
    for (const auto& text : bad) {
        auto r = Json::parse(text);
        EXPECT_FALSE(r) << text.substr(0, 40);
        EXPECT_FALSE(r.error().empty());
    }
    auto ok = Json::parse(R"( {"returnCode":"0","returnStatus":[{"Name":"\u5f20\u4e09"}]} )");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(Json::text(Json::at(Json::array(*ok, "returnStatus"), 0), "Name"), "张三");
    EXPECT_TRUE(Json::parse(std::string(Json::kMaxDepth - 1, '[') + std::string(Json::kMaxDepth - 1, ']')));
    // A value budget: each scalar, object and array counts one; one past it fails as it is passed.
    const std::string values = R"({"a":[1,"x",null,{}],"b":true})";  // 7 values
    // Counted are the outer object, the array, its four elements and true, which makes 7; keys are
    // not counted. A budget of exactly 7 is enough and 6 is not.
    EXPECT_TRUE(Json::parse(values, 7));
    auto over = Json::parse(values, 6);
    ASSERT_FALSE(over);
    EXPECT_NE(over.error().find("too many values"), std::string::npos) << over.error();
    EXPECT_FALSE(Json::parse("[" + std::string(1000, '[') + std::string(1000, ']') + "]", 500));
    // Texts that are not UTF-8 are written with replacement characters, not thrown.
    EXPECT_EQ(Json::dump(json{{"a", std::string("x\xff")}}), "{\"a\":\"x\xEF\xBF\xBD\"}");
}

TEST(OsJsonTest, AKeyNamedTwiceWithDifferentValuesCannotBeRead) {
    // The last key does not win: a text that says two things under one name is no JSON we read.
    const std::string conflicting[] = {
        R"({"returnCode":"1","returnCode":"0"})",
        R"({"returnCode":"0","returnMsg":"","returnCode":"0 "})",
        R"({"returnCode":"0","returnStatus":[{"id":"5","Title":"x","id":"0"}]})",
        R"({"a":{"b":1},"a":{"b":1,"c":2}})",
        R"({"a":[1,2],"a":[1]})",
        R"({"a":"1","a":1})",
        R"({"a":null,"a":false})",
        R"({"a":1,"\u0061":2})",                     // one key, written two ways
        R"({"a":{"b":1},"a":{"b":1,"b":2}})",        // a conflict inside the repeated value
        R"([{"k":{"k":{"k":1,"k":[]}}}])",           // deep down
    };
    for (const auto& text : conflicting) {
        auto r = Json::parse(text);
        ASSERT_FALSE(r) << text;
        // Looks for the reason as well, so that a text refused for some other mistake does not
        // pass as a found conflict.
        EXPECT_NE(r.error().find("twice"), std::string::npos) << r.error();
    }
    // Said twice alike, it is said once.
    const std::pair<std::string, json> alike[] = {
        {R"({"returnCode":"0","returnCode":"0"})", {{"returnCode", "0"}}},
        {R"({"a":{"b":[1,{"c":null}]},"x":2,"a":{"b":[1,{"c":null}]}})", {{"a", {{"b", {1, {{"c", nullptr}}}}}}, {"x", 2}}},
        {R"({"a":{"b":1,"b":1},"a":{"b":1}})", {{"a", {{"b", 1}}}}},
        {R"({"a":1,"a":1.0})", {{"a", 1}}},
    };
    for (const auto& [text, value] : alike) {
        auto r = Json::parse(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
        // Numbers are compared by value, which is why 1 and 1.0 under one key are no conflict.
        EXPECT_EQ(*r, value) << text;
    }
    // A repeat counts against the value budget like any value.
    EXPECT_FALSE(Json::parse(R"({"a":[1,2],"a":[1,2]})", 5));
    // The outer object is 1 and each array with its two elements 3, so 1 + 3 + 3 = 7. If the
    // repeat were free the count would be 4, and the budget of 5 above would have been enough.
    EXPECT_TRUE(Json::parse(R"({"a":[1,2],"a":[1,2]})", 7));
}

}  // namespace
