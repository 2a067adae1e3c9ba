// The compact JSON text the forms send.
#include "Common/RecordText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/ImageUploadInfo.h"

namespace {

TEST(RecordText, MembersInOrderEscapedAndOtherwiseAsTyped) {
    struct Case {
        RecordText::Members members;
        std::string text;
    } cases[] = {
        {{}, "{}"},
        {{{"Zeta", "1"}, {"Alpha", "2"}, {"Mid", ""}}, R"({"Zeta":"1","Alpha":"2","Mid":""})"},
        {{{"Content", "他说\"着火了\""}}, R"({"Content":"他说\"着火了\""})"},
        {{{"Path", "C:\\消防\\"}}, R"({"Path":"C:\\消防\\"})"},
        {{{"Note", "一行\n二行\r\n\t缩进"}}, R"({"Note":"一行\n二行\r\n\t缩进"})"},
        {{{"Unit", " A&B = C+D #1 "}}, R"({"Unit":" A&B = C+D #1 "})"},
        {{{"名称", "滨江 大厦"}, {"key\"q", "v"}}, R"({"名称":"滨江 大厦","key\"q":"v"})"},
        {{{"Ctl", std::string("a\x01" "b")}}, R"({"Ctl":"a\u0001b"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = RecordText::json(c.members);
        EXPECT_EQ(text, c.text);
        // And it reads back to the same members in the same order.
        auto parsed = nlohmann::ordered_json::parse(text);
        // Stops here on a size mismatch, since the loop indexes c.members by the parsed position.
        // The ordered parser matters too: plain nlohmann::json would sort the keys and hide the
        // order under test.
        ASSERT_EQ(parsed.size(), c.members.size());
        std::size_t i = 0;
        for (const auto& [key, value] : parsed.items()) {
            EXPECT_EQ(key, c.members[i].first);
            EXPECT_EQ(value.get<std::string>(), c.members[i].second);
            ++i;
        }
    }
}

TEST(RecordText, ThePhotoDescriptionIsOneOfThem) {
    // The outer spaces and the & must survive, and the expected keys fix both spelling and order:
    // ImageDescription, Imagetime, Type, Serverid.
    ImageUploadInfo info{" 门口&后门 ", "2026-12-12 10:00:00", "1,4", "A7,W12"};
    EXPECT_EQ(info.json(), RecordText::json({{"ImageDescription", " 门口&后门 "},
                                             {"Imagetime", "2026-12-12 10:00:00"},
                                             {"Type", "1,4"},
                                             {"Serverid", "A7,W12"}}));
}

}  // namespace
