/*
 * Checks that an active object runs its posted calls, slot events and destruction on its strand,
 * and on the caller when it has none. The object under test writes what happened into a probe
 * owned by the test, so results can be read after the object is gone. Tests queue work, drop the
 * last reference, wait for the destroyed flag and only then compare counts. The second half
 * reaches a similar object through a handle and its function tables, and checks how those tables
 * are laid out and linked.
 */
#include "RuntimeTestSupport.h"

#include "bas/active_object_tt.h"
#include "bas/asio_strand_t.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using rt_test::drain;
using rt_test::wait_until;

// Written on the strand and read by the test thread, hence the atomics. last_arg is a plain
// string, so read it only once destroyed has been seen true, or when the call ran on the test's
// own thread.
struct probe_t {
    std::atomic<int> calls{0};
    std::atomic<int> calls_off_strand{0};
    std::atomic<int> closes{0};
    std::atomic<int> opens{0};
    std::atomic<int> init_slots{0};
    std::atomic<int> events{0};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyed_on_strand{false};
    std::atomic<bool> closed_before_destroy{false};
    std::string last_arg;
};

class pinger_t : public bas::active_object_tt<pinger_t> {
public:
    explicit pinger_t(probe_t* probe) : probe_(probe) {}
    ~pinger_t()
    {
        // Stored before destroyed, because a test waiting for that flag reads this one as soon as
        // the wait ends.
        probe_->closed_before_destroy = probe_->closes > 0;
        probe_->destroyed = true;
    }

    void ping(int n, std::string s)
    {
        ++probe_->calls;
        if (!on_strand())
            ++probe_->calls_off_strand;
        probe_->last_arg = s + std::to_string(n);
    }
    void on_event(int v) { probe_->events += v; }

    // Runs when the object gets its strand: one call after get_strand() or open(), none for an
    // object that never had one. Until then evt_ has no target.
    void i_while_init_slots()
    {
        ++probe_->init_slots;
        i_init_slot<&pinger_t::on_event>(evt_);
    }
    void i_while_reset_slots()
    {
        // Sampled in this hook, not in the destructor, so destroyed_on_strand tells where the
        // slots were reset.
        probe_->destroyed_on_strand = on_strand();
        i_reset_slot(evt_);
    }
    void i_while_open() { ++probe_->opens; }
    void i_while_close() { ++probe_->closes; }

    bas::callback<void(int)> evt_;

private:
    // An object without a strand answers false; the handle is tested before it is dereferenced.
    bool on_strand()
    {
        strand_r s = x_strand();
        return s && s.x_self()->running_in_this_thread();
    }
    probe_t* probe_;
};

class ActiveObjectTest : public ::testing::Test {
protected:
    void SetUp() override { sdk_init(); }
};

TEST_F(ActiveObjectTest, LastReleaseFromAForeignThreadDestroysOnTheStrandAfterQueuedCalls)
{
    probe_t probe;
    pinger_t* obj = mem_create_object<pinger_t>(&probe);
    strand_r strand = obj->get_strand();
    ASSERT_TRUE(strand);
    EXPECT_EQ(probe.init_slots, 1);

    rt_test::gate gate;
    bas::callback<void()> hold([&] { gate.hold(); });
    strand.post(hold);
    // The strand must already be stuck in the gate before anything else is queued; otherwise the
    // release could be carried out at once and the check that the object still lives would fail by
    // timing.
    ASSERT_TRUE(wait_until([&] { return gate.entered.load(); }));

    obj->post_call(&pinger_t::ping, 3, std::string("a"));
    std::thread foreign([obj] { obj->release(); });
    foreign.join();
    EXPECT_FALSE(probe.destroyed); // queued behind the held strand
    gate.open = true;
    ASSERT_TRUE(wait_until([&] { return probe.destroyed.load(); }));
    EXPECT_EQ(probe.calls, 1); // the call queued before the release ran on the live object
    EXPECT_EQ(probe.calls_off_strand, 0);
    EXPECT_EQ(probe.last_arg, "a3");
    EXPECT_TRUE(probe.destroyed_on_strand);
}

TEST_F(ActiveObjectTest, AfterCloseCallsAndDestructionStayOnTheOldStrand)
{
    probe_t probe;
    strand_r strand;
    ASSERT_TRUE(strand.x_new_instance());
    // This raw pointer is for reading the count only; it stays valid because the local handle
    // keeps its reference until the end of the test.
    asio_strand_t* s = strand.x_self();

    pinger_t* obj = mem_create_object<pinger_t>(&probe);
    obj->open(strand);
    EXPECT_EQ(probe.opens, 1);
    EXPECT_EQ(s->x_count(), 3); // ours, the object's, its slot's
    obj->set_strand(strand);   // the same strand: nothing changes
    EXPECT_EQ(s->x_count(), 3);
    EXPECT_EQ(probe.init_slots, 1);

    obj->close();
    // Lets the queued close finish, so that the 20 calls below are really posted to a closed
    // object.
    ASSERT_TRUE(drain(strand));
    EXPECT_EQ(probe.closes, 1);
    EXPECT_TRUE(obj->x_closed());

    for (int i = 0; i < 20; ++i)
        obj->post_call(&pinger_t::ping, i, std::string("late"));
    obj->evt_(2); // a slot event after close still reaches it on its strand
    obj->release();
    ASSERT_TRUE(wait_until([&] { return probe.destroyed.load(); }));
    EXPECT_EQ(probe.calls, 20);
    EXPECT_EQ(probe.calls_off_strand, 0);
    EXPECT_EQ(probe.events, 2);
    EXPECT_TRUE(probe.closed_before_destroy);
    EXPECT_TRUE(probe.destroyed_on_strand);
    // destroyed is set in the derived destructor, before the slot member and the base are torn
    // down, so their strand references may still be counted at that moment. Draining lets that
    // handler finish first.
    ASSERT_TRUE(drain(strand));
    EXPECT_EQ(s->x_count(), 1); // the object's references went exactly once
    strand.release();
}

TEST_F(ActiveObjectTest, WithoutStrandCallsAndDestructionRunOnTheCaller)
{
    probe_t probe;
    pinger_t* obj = mem_create_object<pinger_t>(&probe);
    // With no strand the call is made inside post_call, so the results can be checked on the next
    // line without waiting.
    obj->post_call(&pinger_t::ping, 1, std::string("now"));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.last_arg, "now1");
    obj->release();
    EXPECT_TRUE(probe.destroyed);
    EXPECT_EQ(probe.init_slots, 0);
}

TEST_F(ActiveObjectTest, SlotEventsArriveOnTheStrandAndStopWhenTheObjectGoes)
{
    probe_t probe;
    pinger_t* obj = mem_create_object<pinger_t>(&probe);
    // Called for its effect: it gives the object a strand, which in turn binds evt_ to on_event.
    // The copy below is taken after that.
    obj->get_strand();
    // The copy shares the callback's state with evt_, so when the object resets its slot this
    // holder loses the target too.
    bas::callback<void(int)> held = obj->evt_; // another module keeps the slot
    held(5);
    strand_r strand = obj->get_strand();
    ASSERT_TRUE(drain(strand));
    EXPECT_EQ(probe.events, 5);
    obj->release();
    ASSERT_TRUE(wait_until([&] { return probe.destroyed.load(); }));
    held(7); // reset with the object: nothing is called
    EXPECT_EQ(probe.events, 5);
}

} // namespace

namespace {

// An active object as a module with the active-object table, reached through
// a handle.
std::atomic<int> g_echo_calls{0};
std::atomic<int> g_echo_closes{0};
// Starts true and is only ever cleared, so a single call off the strand is enough to fail the
// test. Globals take the probe's place here because the handle creates the object without
// arguments.
std::atomic<bool> g_echo_on_strand{true};

class echo_t : public bas::active_object_tt<echo_t> {
public:
    void echo()
    {
        strand_r s = x_strand();
        if (!s || !s.x_self()->running_in_this_thread())
            g_echo_on_strand = false;
        ++g_echo_calls;
    }
    void i_while_close() { ++g_echo_closes; }
};

// The entry added here is the 1 in the offset 3 + 1 that the test expects between main and object
// table; another entry would move the object table on by one pointer.
struct echo_vtbl_m : vtbl_m {
    void (*echo)(echo_t*);
};

// H is the final handle class and supplies the table; the call goes through the table's entry with
// the held object as its argument.
template <class H, class Base>
class echo_ix : public Base {
public:
    using Base::Base;
    void echo() { H::vtbl()->echo(this->x_self()); }
};

class echo_r : public echo_ix<echo_r, active_object_ix<echo_r, echo_t, echo_vtbl_m>> {
public:
    using echo_ix::echo_ix;
    static constexpr const char* x_uid = "uid.impl.test.echo";
    static constexpr bool x_waits = true;
};

bio_active_table_set_t<echo_vtbl_m> g_echo_tables;

void echo_module_register()
{
    bio_register_active_tables<echo_t>(g_echo_tables, echo_r::x_uid, [](echo_vtbl_m& m) {
        // Posts instead of calling directly, so a caller on another thread still has echo() run on
        // the object's strand.
        m.echo = [](echo_t* e) { e->post_call(&echo_t::echo); };
    });
}

// Registers during static initialization, before any test asks for the table. It must stay below
// g_echo_tables, since objects in one source file are initialized in the order they are defined.
int g_echo_registered = _autorun_help_get_result_(echo_module_register);

TEST_F(ActiveObjectTest, TheActiveObjectTableSitsBehindTheObjectTableAndDrivesTheObject)
{
    echo_vtbl_m* main = echo_r::vtbl();
    ASSERT_EQ(main, &g_echo_tables.main);
    object_vtbl_m* object = echo_r::object_vtbl();
    active_object_vtbl_m* active = echo_r::active_object_vtbl();
    // Casting to void** makes the offsets count in pointers, not bytes.
    EXPECT_EQ(reinterpret_cast<void**>(object), reinterpret_cast<void**>(main) + 3 + 1);
    EXPECT_EQ(reinterpret_cast<void**>(active), reinterpret_cast<void**>(object) + 6);
    EXPECT_STREQ(active->uid, "uid.intf.bas.activeobject");
    EXPECT_EQ(active->owner, main);
    EXPECT_EQ(main->next, object);
    EXPECT_EQ(object->next, active);
    EXPECT_EQ(active->next, nullptr);
    // Registering a second time must leave the chain main, object, active as it was.
    echo_module_register();
    EXPECT_EQ(object->next, active);

    strand_r strand;
    ASSERT_TRUE(strand.x_new_instance());
    echo_r e;
    ASSERT_TRUE(e.x_new_instance());
    e->open(strand);
    EXPECT_EQ(e->get_strand(), strand);
    e->echo();
    e->close();
    e->echo(); // after close: still on the strand
    e.release(); // queued calls may still hold the object; the handle is empty
    EXPECT_FALSE(e);
    // A count of 1 means only the local handle is left, so the object is gone and both echoes and
    // the close have already been counted.
    ASSERT_TRUE(wait_until([&] { return strand.x_self()->x_count() == 1; }));
    EXPECT_EQ(g_echo_calls, 2);
    EXPECT_EQ(g_echo_closes, 1);
    EXPECT_TRUE(g_echo_on_strand);
    strand.release();
}

} // namespace
