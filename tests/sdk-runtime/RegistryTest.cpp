#include "bas/bio_base_t.h"
#include "bas/bio_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

struct probe_vtbl_m : vtbl_m {
    int (*answer)(void*);
};

int answer_1(void*) { return 1; }
int answer_2(void*) { return 2; }

struct uid_case {
    const char* left;
    const char* right;
    int expected; // -1 left < right, 0 equal, 1 left > right
};

TEST(RegistryTest, UidKeysCompareFromTheFifthCharacterAsSignedBytes)
{
    const uid_case cases[] = {
        {"uid.impl.bas.net.socket", "uid.impl.bas.net.udp_socket", -1},
        {"uid.impl.codec.audio", "uid.impl.codec.audio_player", -1}, // shorter text first
        {"uid.impl.codec.audio_player", "uid.impl.codec.audio", 1},
        {"uid.impl.bas.timer", "xyz.impl.bas.timer", 0}, // first four never read
        {"uid.impl.bas.timer", "uid.impl.bas.timer", 0},
        {"uid.impl.bas.times", "uid.impl.bas.timer", 1},
        {"uid.impl.a\x80", "uid.impl.a\x7f", -1}, // signed: 0x80 is negative
        {"uid.", "uid.a", -1},
    };
    for (const auto& c : cases) {
        uid_t_t l{c.left}, r{c.right};
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(l < r, c.expected < 0);
        EXPECT_EQ(r < l, c.expected > 0);
        EXPECT_EQ(l == r, c.expected == 0);
    }
}

// Every step of a registration and lookup scenario, as one table.
TEST(RegistryTest, ParkedLookupsAreFilledByTheFirstRegistrationOnly)
{
    static probe_vtbl_m first{{"uid.test.parked.probe", nullptr, nullptr}, &answer_1};
    static probe_vtbl_m second{{"uid.test.parked.probe", nullptr, nullptr}, &answer_2};
    // A different text object with an equal key (differs only in "uid.").
    static const char other_text[] = "UID.test.parked.probe";

    static vtbl_m sentinel_table{};
    vtbl_m* sentinel = &sentinel_table;
    vtbl_m* slot_a = sentinel;
    vtbl_m* slot_b = sentinel;
    vtbl_m* slot_c = sentinel;
    vtbl_m* slot_late = sentinel;

    enum op_kind { query, reg };
    struct step {
        op_kind op;
        const char* uid;
        vtbl_m** slot;
        vtbl_m* table;     // registered table, or expected result of a query
        vtbl_m* a_after;   // expected slot contents after the step
        vtbl_m* b_after;
        vtbl_m* c_after;
    };
    vtbl_m* t1 = &first;
    vtbl_m* t2 = &second;
    const step steps[] = {
        // Lookups before registration return null, clear and park their slot.
        {query, "uid.test.parked.probe", &slot_a, nullptr, nullptr, sentinel, sentinel},
        {query, other_text, &slot_b, nullptr, nullptr, nullptr, sentinel},
        // The same slot parked twice is two entries; both are filled.
        {query, "uid.test.parked.probe", &slot_b, nullptr, nullptr, nullptr, sentinel},
        // A lookup of another uid stays parked.
        {query, "uid.test.parked.other", &slot_c, nullptr, nullptr, nullptr, nullptr},
        // Registration fills every slot parked under the uid.
        {reg, nullptr, nullptr, t1, t1, t1, nullptr},
        // A second table under the same uid is ignored.
        {reg, nullptr, nullptr, t2, t1, t1, nullptr},
        // A lookup after registration returns the first table, slot untouched.
        {query, "uid.test.parked.probe", &slot_late, t1, t1, t1, nullptr},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.op == query) {
            EXPECT_EQ(bio_query_interface(s.uid, s.slot), s.table);
        } else {
            bio_register_module(s.table);
        }
        EXPECT_EQ(bio_load_slot(&slot_a), s.a_after);
        EXPECT_EQ(bio_load_slot(&slot_b), s.b_after);
        EXPECT_EQ(bio_load_slot(&slot_c), s.c_after);
    }
    EXPECT_EQ(slot_late, sentinel);

    // Parked entries were removed: re-registering the module touches nothing.
    slot_a = nullptr;
    bio_register_module(t1);
    EXPECT_EQ(slot_a, nullptr);
    EXPECT_EQ(static_cast<probe_vtbl_m*>(bio_query_interface("uid.test.parked.probe", &slot_a))
                  ->answer(nullptr),
              1);
}

TEST(RegistryTest, WaitingForASlotIsBoundedAndSeesALateRegistration)
{
    static probe_vtbl_m late{{"uid.test.wait.late", nullptr, nullptr}, &answer_1};
    static vtbl_m* never = nullptr;
    EXPECT_EQ(bio_query_interface("uid.test.wait.never", &never), nullptr);
    EXPECT_EQ(bio_wait_slot(&never, "uid.test.wait.never", 5), nullptr);

    static vtbl_m* slot = nullptr;
    EXPECT_EQ(bio_query_interface("uid.test.wait.late", &slot), nullptr);
    std::thread registrar([] { bio_register_module(&late); });
    EXPECT_EQ(bio_wait_slot(&slot, "uid.test.wait.late", 10000), &late);
    registrar.join();
}

TEST(RegistryTest, AppendTableLinksTheChainInOrderAndOnce)
{
    static void* main_words[3 + 1] = {};
    static object_vtbl_m object{};
    static active_object_vtbl_m active{};
    auto* main = reinterpret_cast<vtbl_m*>(main_words);
    main->uid = bio_make_uid("uid.test.chain");
    bio_append_table(main, main);
    bio_append_table(main, &object);
    bio_append_table(main, &active);
    bio_append_table(main, &active); // appending again does not loop the chain
    EXPECT_EQ(main->owner, main);
    EXPECT_EQ(object.owner, main);
    EXPECT_EQ(active.owner, main);
    EXPECT_EQ(main->next, &object);
    EXPECT_EQ(object.next, &active);
    EXPECT_EQ(active.next, nullptr);
    EXPECT_STREQ(bio_make_uid("uid.x"), "uid.x");
}

} // namespace
