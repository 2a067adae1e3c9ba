/*
 * Checks how a checklist is parsed from its text, merged with stored answers and written back as
 * an answer string. In the work text Ω parts groups, Φ parts a group's title and items, and Ψ
 * parts an item's fields: title, a second field these tests never compare, default remark, then
 * options. Answers use Ω between groups and alternate answer and remark with Φ, so they are
 * matched by position. The tests therefore go through read, optional edits, encode and a second
 * read.
 */
#include <gtest/gtest.h>

#include "supervision/SuperiseChecklist.h"

namespace {

// One item's outcome: title, options, shown answer, shown remark.
struct Shown {
    std::string title;
    std::vector<std::string> options;
    std::string answer;
    std::string remark;
    bool operator==(const Shown&) const = default;
};

std::vector<std::vector<Shown>> shown(const SuperiseChecklist& list) {
    std::vector<std::vector<Shown>> out;
    for (const auto& g : list.groups) {
        // Added before the items are visited, so a group without items still gives an empty row.
        out.emplace_back();
        for (const auto& i : g.items) out.back().push_back({i.title, i.options, i.answer(), i.remark});
    }
    return out;
}

TEST(SuperiseChecklist, ReadingTable) {
    struct Case {
        const char* name;
        // Absent and empty differ: nullopt gives no groups, while "" gives one group with an empty
        // title.
        std::optional<std::string> work;
        std::string content;
        std::vector<std::string> titles;
        std::vector<std::vector<Shown>> items;
        std::string encoded;
    };
    // With "xΦm" stored for items q and p, q takes x and m; p has no pair left, so it falls back
    // to its first option u and default remark d, encoding as "xΦmΦuΦd".
    const std::vector<Case> cases = {
        {"two groups, untouched", "AΦq1ΨhΨrΨxΨyΩB", "", {"A", "B"}, {{{"q1", {"x", "y"}, "x", "r"}}, {}}, "xΦrΩ"},
        {"empty text is one empty group", "", "", {""}, {{}}, ""},
        {"absent text has no groups", std::nullopt, "", {}, {}, ""},
        {"three parts: no options", "AΦqΨhΨr", "", {"A"}, {{{"q", {}, "", "r"}}}, "Φr"},
        {"short item reads empty parts", "AΦq", "", {"A"}, {{{"q", {}, "", ""}}}, "Φ无"},
        {"stored answers restored", "AΦqΨhΨrΨxΨyΦpΨhΨrΨu", "yΦseenΦuΦ无", {"A"},
         {{{"q", {"x", "y"}, "y", "seen"}, {"p", {"u"}, "u", "无"}}}, "yΦseenΦuΦ无"},
        {"unknown answer shows option 0", "AΦqΨhΨrΨxΨy", "zΦnote", {"A"}, {{{"q", {"x", "y"}, "x", "note"}}},
         "xΦnote"},
        {"answers stop short: defaults", "AΦqΨhΨrΨxΦpΨhΨdΨu", "xΦm", {"A"},
         {{{"q", {"x"}, "x", "m"}, {"p", {"u"}, "u", "d"}}}, "xΦmΦuΦd"},
        {"answer without remark", "AΦqΨhΨrΨxΨy", "y", {"A"}, {{{"q", {"x", "y"}, "y", "r"}}}, "yΦr"},
        {"a group without answers", "AΦqΨhΨrΨxΩBΦpΨhΨdΨu", "xΦm", {"A", "B"},
         {{{"q", {"x"}, "x", "m"}}, {{"p", {"u"}, "u", "d"}}}, "xΦmΩuΦd"},
        {"blank remark becomes 无, spaces kept otherwise", "AΦqΨhΨ   ΨxΦpΨhΨ a Ψx", "", {"A"},
         {{{"q", {"x"}, "x", "   "}, {"p", {"x"}, "x", " a "}}}, "xΦ无ΦxΦ a "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = SuperiseChecklist::read(c.work, c.content);
        std::vector<std::string> titles;
        for (const auto& g : list.groups) titles.push_back(g.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(shown(list), c.items);
        EXPECT_EQ(list.encode(), c.encoded);
        // The encoded answers read back to the same answers.
        auto again = SuperiseChecklist::read(c.work, list.encode());
        // Only encodings are compared, since a blank remark is written as 无 and so reads back
        // differently from the first list.
        EXPECT_EQ(again.encode(), c.encoded);
    }
}

TEST(SuperiseChecklist, TypedSeparatorsCannotShiftLaterAnswers) {
    const std::string work = "AΦqΨhΨrΨxΨyΦpΨhΨrΨuΨvΩBΦsΨhΨrΨmΨn";
    auto list = SuperiseChecklist::read(work, "");
    // Left as typed, these separators would add pieces and move the later answers; encode writes
    // them as lowercase φ, ω and ψ.
    list.groups[0].items[0].remark = "a Φ b Ω c Ψ d";
    list.groups[0].items[1].selected = 1;
    list.groups[1].items[0].selected = 1;
    list.groups[1].items[0].remark = "ΩΩ";
    std::string encoded = list.encode();
    EXPECT_EQ(encoded, "xΦa φ b ω c ψ dΦvΦrΩnΦωω");
    auto back = SuperiseChecklist::read(work, encoded);
    EXPECT_EQ(back.groups[0].items[0].remark, "a φ b ω c ψ d");
    EXPECT_EQ(back.groups[0].items[1].answer(), "v");
    EXPECT_EQ(back.groups[1].items[0].answer(), "n");
    EXPECT_EQ(back.groups[1].items[0].remark, "ωω");
}

TEST(SuperiseChecklist, SplitKeepsEmptyPieces) {
    EXPECT_EQ(SuperiseChecklist::split("", "Φ"), (std::vector<std::string>{""}));
    // Pieces at both ends must survive because fields are found by position.
    EXPECT_EQ(SuperiseChecklist::split("ΦaΦ", "Φ"), (std::vector<std::string>{"", "a", ""}));
}

}  // namespace
