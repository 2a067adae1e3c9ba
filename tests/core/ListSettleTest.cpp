// Settling a lost answer by counting the list's rows like the record: what
// was there before, this phone's own records taken, and what is there now.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Common/ListSettle.h"

namespace {

using V = ListSettle::Verdict;
using C = ListSettle::Count;

TEST(ListSettle, OnlyOnePlainRowBeyondThoseExpectedSettles) {
    struct Case {
        const char* name;
        std::optional<C> before;
        C now;
        int ownEarlier, ownSince;
        V verdict;
    };
    const Case cases[] = {
        {"one new row", C{0, 0}, C{1, 0}, 0, 0, V::Held},
        {"one new beside one there before", C{1, 0}, C{2, 0}, 0, 0, V::Held},
        {"only the row there before", C{1, 0}, C{1, 0}, 0, 0, V::Earlier},
        {"nothing", C{0, 0}, C{0, 0}, 0, 0, V::Absent},
        {"two new rows", C{0, 0}, C{2, 0}, 0, 0, V::Several},
        {"a new row near it", C{0, 0}, C{0, 1}, 0, 0, V::Near},
        {"a row near it there before", C{0, 1}, C{0, 1}, 0, 0, V::Absent},
        {"a row near it before, plain now", C{0, 1}, C{1, 0}, 0, 0, V::Earlier},
        {"before not known, a row like it", std::nullopt, C{1, 0}, 0, 0, V::BeforeUnknown},
        {"before not known, a row near it", std::nullopt, C{0, 1}, 0, 0, V::BeforeUnknown},
        {"before not known, nothing", std::nullopt, C{0, 0}, 0, 0, V::Absent},
        // This phone's own earlier record, not yet listed before, listed now.
        {"own earlier listed late", C{0, 0}, C{1, 0}, 1, 0, V::Earlier},
        {"own earlier listed late, and the lost one", C{0, 0}, C{2, 0}, 1, 0, V::Held},
        // ... and listed before already: no more is expected of it.
        {"own earlier listed before, and the lost one", C{1, 0}, C{2, 0}, 1, 0, V::Held},
        {"own taken since the list before", C{1, 0}, C{2, 0}, 0, 1, V::Earlier},
        {"own taken since, and the lost one", C{1, 0}, C{3, 0}, 0, 1, V::Held},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListSettle::judge(c.before, c.now, c.ownEarlier, c.ownSince), c.verdict) << c.name;
}

// A count kept in a note reads back; an earlier build's entries (ids) read as not known.
TEST(ListSettle, ACountKeptInANoteReadsBackAndAnythingElseIsNotKnown) {
    EXPECT_EQ(ListSettle::fromNote(ListSettle::toNote(C{3, 1})), (C{3, 1}));
    EXPECT_EQ(ListSettle::fromNote(ListSettle::toNote(C{0, 0})), (C{0, 0}));
    for (const std::vector<std::string>& entries :
         {std::vector<std::string>{}, {"12\x1f\x1f"}, {"12\x1f", "13\x1f"}, {"#plain=", "#near=0"},
          {"#plain=1", "#near=x"}, {"#plain=99999999", "#near=0"}, {"#near=0", "#plain=1"}})
        EXPECT_FALSE(ListSettle::fromNote(entries)) << entries.size();
}

}  // namespace
