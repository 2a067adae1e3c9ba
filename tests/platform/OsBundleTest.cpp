/*
 * Tests looking up files in a resources folder and reading XML property lists into json. A bundle
 * is opened on a folder and finds files there by name, while the parser is also given texts
 * directly, both good and malformed. Both report failure through a result that tests false and
 * carries an error text, so each test asserts success before it looks inside a list.
 */
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "os/Bundle.h"
#include "os/FileManager.h"
#include "os/PropertyList.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"

namespace {

using nlohmann::json;

std::string fixturesDir() { return testsupport::fixturePath(""); }

TEST(OsBundleTest, ReadsTheInterfaceUrlListOfTheBundle) {
    os::Bundle bundle(fixturesDir());
    auto list = bundle.propertyList("InterfaceURL");
    ASSERT_TRUE(list) << list.error();
    ASSERT_TRUE(list->is_object());
    // Counted before the lookups below, because operator[] on a mutable json object inserts a null
    // under a key that is absent and would change the size.
    EXPECT_EQ(list->size(), 5u);
    // Entities decoded, placeholders kept.
    EXPECT_EQ((*list)["url_ServerIP"],
              "http://127.0.0.1:8081/address/getServerUrl?phone=%@&type=%@&brand=%@&model=%@&flag=%@&screen=%@");
    EXPECT_EQ((*list)["url_MyArea_Unit_basicinfo"], "port/unit/%@/GetUnitInfo/%@/");
    EXPECT_EQ((*list)["url_MyTask_weihu_bujian"], "jd/weihu/bujian/%@/%i/");
    EXPECT_FALSE(list->contains("url_no_such_key"));
}

TEST(OsBundleTest, FindsResourcesAndHonoursTheEnvironmentOverride) {
    testsupport::TestHome home;
    os::Bundle bundle(fixturesDir());
    EXPECT_TRUE(bundle.pathForResource("InterfaceURL", "plist"));
    EXPECT_TRUE(bundle.pathForResource("InterfaceURL.plist"));
    EXPECT_FALSE(bundle.pathForResource("InterfaceURL", "xml"));
    // A name that steps out of the folder finds nothing, even when it is written so as to lead
    // back in.
    EXPECT_FALSE(bundle.pathForResource("../fixtures/InterfaceURL", "plist"));
    EXPECT_FALSE(bundle.propertyList("Missing"));

    // A resources folder of our own, chosen by ZQ_RESOURCES.
    std::string dir = home.path() + "/res";
    ASSERT_TRUE(os::FileManager::createDirectory(dir));
    ASSERT_TRUE(os::FileManager::writeFileAtomically(dir + "/back_nor@2x.png", "png"));
    ASSERT_TRUE(os::FileManager::writeFileAtomically(dir + "/navigationbar_bg.png", "png"));
    ASSERT_TRUE(os::FileManager::writeFileAtomically(
        dir + "/InterfaceURL.plist", "<plist><dict><key>url_ServerIP</key><string>edited</string></dict></plist>"));
    ::setenv("ZQ_RESOURCES", dir.c_str(), 1);
    // The variable is read during this call and the bundle keeps the folder, so the lookups below
    // still work after it is unset.
    os::Bundle main = os::Bundle::main();
    ::unsetenv("ZQ_RESOURCES");
    EXPECT_EQ(main.resourcePath(), dir);
    EXPECT_EQ(main.pathForImage("navigationbar_bg"), dir + "/navigationbar_bg.png");
    EXPECT_EQ(main.pathForImage("back_nor"), dir + "/back_nor@2x.png");
    EXPECT_FALSE(main.pathForImage("back_pre"));
    auto list = main.propertyList("InterfaceURL");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ((*list)["url_ServerIP"], "edited");
    // A new call no longer yields the folder, so the choice is made at each call and not
    // remembered from an earlier one.
    EXPECT_NE(os::Bundle::main().resourcePath(), dir);
}

TEST(OsBundleTest, ReadsNestedValuesOfEveryKind) {
    auto v = os::PropertyList::parse(R"(<?xml version="1.0"?>
<plist version="1.0"><dict>
  <key>name</key><string>消防 &lt;中心&gt;</string>
  <key>empty</key><string/>
  <key>count</key><integer>-42</integer>
  <key>big</key><integer>9007199254740993</integer>
  <key>ratio</key><real>0.25</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2024-01-02T03:04:05Z</date>
  <key>list</key><array><string>a</string><integer>1</integer><dict/><array/></array>
  <key>inner</key><dict><key>k</key><dict><key>deep</key><string>x</string></dict></dict>
</dict></plist>)");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, json::parse(R"({"name":"消防 <中心>","empty":"","count":-42,"big":9007199254740993,
        "ratio":0.25,"on":true,"off":false,"when":"2024-01-02T03:04:05Z",
        "list":["a",1,{},[]],"inner":{"k":{"deep":"x"}}})"));
    // 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992. Json compares an
    // integer with a float as doubles, so the comparison above would accept the rounded value;
    // only this type check shows that the number stayed an integer.
    EXPECT_TRUE((*v)["big"].is_number_integer());
}

TEST(OsBundleTest, RejectsMalformedListsWithAnError) {
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    for (int i = 0; i < 200000; ++i) deep += "</array>";
    auto nested = [](int n) {
        std::string s = "<plist>";
        for (int i = 0; i < n; ++i) s += "<array>";
        for (int i = 0; i < n; ++i) s += "</array>";
        return s + "</plist>";
    };
    // Together with the last case below this fixes the limit exactly: kMaxDepth + 1 arrays inside
    // the plist element are read, one more is refused.
    EXPECT_TRUE(os::PropertyList::parse(nested(os::PropertyList::kMaxDepth + 1)));

    // The case with a zero byte passes its length, 18, because a string built from the bare
    // literal would end at that byte and lose the b. The 20-digit integer is well formed but does
    // not fit 64 bits.
    const std::string cases[] = {
        "",
        "not xml at all",
        "<plist><dict><key>a</key><string>x</string>",              // truncated
        "<plist><dict><key>a</key></dict></plist>",                  // key without value
        "<plist><dict><string>x</string></dict></plist>",            // value without key
        "<plist><dict><key>a</key><widget/></dict></plist>",         // unknown element
        "<plist><integer>12x</integer></plist>",
        "<plist><integer></integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>1.5.2</real></plist>",
        "<plist><real>inf</real></plist>",
        "<plist></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><dict><key>a</key><string>x</strin></dict></plist>",  // mismatched tag
        std::string("<plist><string>a\0b", 18),
        // Ends in an attribute entity and a lone lead byte: the XML parser
        // used to read past the end of the text here.
        "<?xml v rsion=\"1.&gt;0\" encoding=\"Uodel=%/plist>\xcb",
        deep,
        nested(os::PropertyList::kMaxDepth + 2),
    };
    for (const auto& text : cases) {
        auto r = os::PropertyList::parse(text);
        // Cut to 80 characters, since the deep case alone would put 3 MB into the log.
        EXPECT_FALSE(r) << text.substr(0, 80);
        EXPECT_FALSE(r.error().empty()) << text.substr(0, 80);
    }
    EXPECT_FALSE(os::PropertyList::readFile("/nonexistent/InterfaceURL.plist"));
}

}  // namespace
