// The session store's URL templates.
#include <cstdlib>
#include <fstream>

#include "Model/StaticModel.h"
#include "os/Bundle.h"
#include "os/PropertyList.h"
#include "testsupport/TestHome.h"

namespace {

class StaticModelTest : public testsupport::HomeTest {
protected:
    // The environment variable and the host are process-wide, so without this a later test in the
    // same run would read this test's list or address.
    ~StaticModelTest() override {
        ::unsetenv("ZQ_RESOURCES");
        StaticModel::setAddressServiceHost("");
    }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before anything reads it. A second call overwrites the first list.
    void writeList(const std::string& entries) {
        std::ofstream(home.path() + "/InterfaceURL.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << entries
            << "</dict></plist>\n";
        ::setenv("ZQ_RESOURCES", home.path().c_str(), 1);
    }
};

// The table has to match the shipped list exactly. Equal sizes, together with every key being
// found, rule out extra entries, so a key added to the list needs a row here.
TEST_F(StaticModelTest, TheShippedListHoldsEveryKeyWithItsPlaceholders) {
    struct Key {
        const char* key;
        int placeholders;
    } keys[] = {
        {"url_ServerIP", 6},
        {"url_MyArea_Application_addCommit", 2},
        {"url_MyArea_Application_addRequest", 1},
        {"url_MyArea_Unit_basicinfo", 2},
        {"url_MyArea_Unit_equipmentDetail", 1},
        {"url_MyArea_application_record_detail", 5},
        {"url_certification_url", 1},
        {"url_mywork_complaint_record", 1},
        {"url_mywork_onlinecomplaint_data", 1},
        {"url_mywork_onlinecomplaint_img", 1},
        {"url_firetrain_courseware_d", 1},
        {"url_firetrain_courseware_d_d", 1},
        {"url_firetrain_courseware_d_r", 1},
        {"url_firetrain_exam_test", 3},
        {"url_firetrain_ruleDetail", 1},
        {"url_firetrain_sceneDetail", 1},
        {"url_MyTask_functionServiceHistoryList", 1},
        {"url_MyTask_functionServiceList", 1},
        {"url_MyTask_functionServiceSubmit", 1},
        {"url_MyTask_weihuHistory", 1},
        {"url_MyTask_weihuOnline", 1},
        {"url_MyTask_weihuTaskList", 2},
        {"url_MyTask_weihu_bujian", 1},
    };
    auto list = os::Bundle::main().propertyList("InterfaceURL");
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->size(), std::size(keys));
    for (const auto& k : keys) {
        auto value = StaticModel::returnPlistUrl(k.key);
        ASSERT_TRUE(value) << k.key;
        int n = 0;
        // Counts %@, %d and %i. The bound of i + 1 keeps the look at the following character
        // inside the string when a value ends in a percent sign.
        for (std::size_t i = 0; i + 1 < value->size(); ++i)
            if ((*value)[i] == '%' && std::string("@di").find((*value)[i + 1]) != std::string::npos) ++n;
        EXPECT_EQ(n, k.placeholders) << k.key;
        if (std::string(k.key) != "url_ServerIP") {
            // rfind from position 0 tests only the beginning, so a value may contain "http"
            // further on and still pass.
            EXPECT_NE(value->rfind("http", 0), 0u) << "relative: " << k.key;
        }
    }
}

// The second writeList must show at once, which fails if values are cached between calls.
TEST_F(StaticModelTest, TheListIsReadAnewAndAMissingKeyOrFileGivesNothing) {
    writeList("<key>a</key><string>port/a/%@/</string>");
    EXPECT_EQ(StaticModel::returnPlistUrl("a"), "port/a/%@/");
    EXPECT_FALSE(StaticModel::returnPlistUrl("b"));
    writeList("<key>a</key><string>port/a2/%@/</string><key>b</key><string>port/b/</string>");
    EXPECT_EQ(StaticModel::returnPlistUrl("a"), "port/a2/%@/");
    EXPECT_EQ(StaticModel::returnPlistUrl("b"), "port/b/");
    // A key with no value after it makes the list unreadable, and the result is the same empty
    // answer as for an unknown key.
    writeList("<key>a</key>");  // broken
    EXPECT_FALSE(StaticModel::returnPlistUrl("a"));
    ::setenv("ZQ_RESOURCES", (home.path() + "/nothing").c_str(), 1);
    EXPECT_FALSE(StaticModel::returnPlistUrl("a"));
}

// Only the host and port of url_ServerIP are replaced, while its path and query stay. The &amp; in
// the file is XML escaping and comes back as a plain &.
TEST_F(StaticModelTest, TheAddressServiceHostOfThisRunReplacesTheTemplatesOwn) {
    writeList("<key>url_ServerIP</key><string>http://10.0.0.1:8081/ServerIP?phone=%@&amp;k=%@</string>"
              "<key>other</key><string>http://10.0.0.1:8081/x</string>");
    EXPECT_EQ(StaticModel::returnPlistUrl("url_ServerIP"), "http://10.0.0.1:8081/ServerIP?phone=%@&k=%@");
    StaticModel::setAddressServiceHost("127.0.0.1:40001");
    EXPECT_EQ(StaticModel::returnPlistUrl("url_ServerIP"), "http://127.0.0.1:40001/ServerIP?phone=%@&k=%@");
    EXPECT_EQ(StaticModel::returnPlistUrl("other"), "http://10.0.0.1:8081/x");
}

// %i takes its argument as text, just like %@. A placeholder without an argument becomes nothing,
// an argument without a placeholder is dropped, %% gives one percent sign without using up an
// argument, and a lone % at the end stays.
TEST(StaticModelTemplate, PlaceholdersAreFilledInOrder) {
    EXPECT_EQ(StaticModel::fillTemplate("port/%@/exam/%@/%i/", {"消防", "第一章", "2"}), "port/消防/exam/第一章/2/");
    EXPECT_EQ(StaticModel::fillTemplate("a%@b%@", {"1"}), "a1b");
    EXPECT_EQ(StaticModel::fillTemplate("100%%/%@", {"x", "y"}), "100%/x");
    EXPECT_EQ(StaticModel::fillTemplate("%", {}), "%");
}

}  // namespace
