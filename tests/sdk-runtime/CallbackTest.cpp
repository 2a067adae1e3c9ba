#include "RuntimeTestSupport.h"

#include "bas/asio_strand_t.h"
#include "bas/callback.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using rt_test::drain;
using rt_test::wait_until;

class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(strand.x_new_instance());
    }
    void TearDown() override { strand.release(); }
    strand_r strand;
};

// Counts its live copies, so a test sees when a bound target is dropped.
struct tracked {
    explicit tracked(std::atomic<int>* live) : live(live) { ++*live; }
    tracked(const tracked& o) : live(o.live) { ++*live; }
    ~tracked() { --*live; }
    std::atomic<int>* live;
};

TEST_F(CallbackTest, WithoutStrandTheTargetRunsAtOnceAndEmptyCallbacksDoNothing)
{
    bas::callback<void(int)> empty;
    empty(3);
    empty.call(3);
    empty.reset();
    EXPECT_EQ(empty.release(), 0);

    std::thread::id ran_on;
    int got = 0;
    bas::callback<void(int)> cb([&](int v) {
        got = v;
        ran_on = std::this_thread::get_id();
    });
    cb(5);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(CallbackTest, BindingFormsCallTheirTargetAndDropItOnce)
{
    std::atomic<int> live{0};
    int small_sum = 0, medium_sum = 0, big_sum = 0;
    {
        tracked t(&live);
        // 16 bytes: in the 24-byte payload.
        bas::callback<void(int)> small([t, &small_sum](int v) { small_sum += v; });
        // Larger than 24 bytes: in place, in a larger block.
        std::array<char, 40> pad{};
        bas::callback<void(int)> medium([t, pad, &medium_sum](int v) { medium_sum += v + pad[0]; });
        // Larger than any block: on the heap.
        std::array<char, 400> big_pad{};
        bas::callback<void(int)> big([t, big_pad, &big_sum](int v) { big_sum += v + big_pad[0]; });
        EXPECT_EQ(live, 4);
        bas::callback<void(int)> copy = big; // shares the callback_m
        EXPECT_EQ(callback_m_count(copy), 2);
        small(1);
        medium(4);
        big(2);
        copy(3);
        EXPECT_EQ(small_sum, 1);
        EXPECT_EQ(medium_sum, 4);
        EXPECT_EQ(big_sum, 5);
        big.reset(); // drops the target for every holder
        EXPECT_EQ(live, 3);
        copy(100);
        EXPECT_EQ(big_sum, 5);
        medium.reset();
        EXPECT_EQ(live, 2);
    }
    EXPECT_EQ(live, 0);

    struct target {
        void on(int a, std::string b) { got = b + std::to_string(a); }
        std::string got;
    } obj;
    bas::callback<void(int, std::string)> mf(bas::bind(&target::on, &obj));
    mf(7, "x");
    EXPECT_EQ(obj.got, "x7");

    struct user_data {
        int calls = 0;
        int freed = 0;
        int last = 0;
    } ud;
    auto holder = bas::bind(
        +[](void* u, int v) {
            static_cast<user_data*>(u)->calls++;
            static_cast<user_data*>(u)->last = v;
        },
        &ud);
    holder.free = [](void* u) { static_cast<user_data*>(u)->freed++; };
    {
        bas::callback<void(int)> sf(holder);
        bas::callback<void(int)> shared = sf;
        sf(11);
        EXPECT_EQ(ud.calls, 1);
        EXPECT_EQ(ud.last, 11);
        EXPECT_EQ(ud.freed, 0);
    }
    EXPECT_EQ(ud.freed, 1);
}

TEST_F(CallbackTest, WithStrandEmissionIsAsynchronousAndInOrderWithArgumentsCopied)
{
    std::mutex lock;
    std::vector<std::string> seen;
    std::atomic<bool> handler_done{false};
    std::atomic<bool> ran_inside_handler{false};

    bas::callback<void(std::string)> cb([&](std::string s) {
        if (!handler_done)
            ran_inside_handler = true;
        EXPECT_TRUE(strand.x_self()->running_in_this_thread());
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(s);
    });
    cb.set_strand(strand);

    // Emitted from a handler of the same strand: runs after that handler.
    bas::callback<void()> from_strand([&] {
        std::string text = "first";
        cb(text);
        text = "changed"; // the emission copied the value
        cb(std::string("second"));
        handler_done = true;
    });
    strand.post(from_strand);
    for (int i = 0; i < 50; ++i)
        cb(std::to_string(i));
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(lock);
        return seen.size() == 52;
    }));
    EXPECT_FALSE(ran_inside_handler);
    std::lock_guard<std::mutex> g(lock);
    // The outside emissions keep their order, and so do the two from the
    // handler (whose place among them depends on when the handler ran).
    std::vector<std::string> outside, inside;
    for (const auto& s : seen)
        (s == "first" || s == "second" ? inside : outside).push_back(s);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0], "first");
    EXPECT_EQ(inside[1], "second");
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(outside[i], std::to_string(i));
}

TEST_F(CallbackTest, ResetBeforeTheStrandRunsAnEmissionMeansNoCall)
{
    rt_test::gate gate;
    bas::callback<void()> hold([&] { gate.hold(); });
    strand.post(hold);
    ASSERT_TRUE(wait_until([&] { return gate.entered.load(); }));

    std::atomic<int> live{0};
    std::atomic<int> calls{0};
    {
        tracked t(&live);
        bas::callback<void(int)> cb([t, &calls](int) { ++calls; });
        bas::callback<void()> plain([t, &calls] { ++calls; });
        cb.set_strand(strand);
        plain.set_strand(strand);
        cb(1);
        plain();
        EXPECT_EQ(live, 3);
        cb.reset();
        plain.reset();
        EXPECT_EQ(live, 1); // both targets dropped at once, exactly once
    }
    gate.open = true;
    ASSERT_TRUE(drain(strand));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(live, 0);
}

TEST_F(CallbackTest, StrandReferencesFollowTheCallback)
{
    strand_r other;
    ASSERT_TRUE(other.x_new_instance());
    asio_strand_t* s1 = strand.x_self();
    asio_strand_t* s2 = other.x_self();

    callback_m* cb = callback_m_create();
    callback_m_set_strand(cb, strand);
    EXPECT_EQ(s1->x_count(), 2);
    callback_m_set_strand(cb, strand); // the same strand: still one reference
    EXPECT_EQ(s1->x_count(), 2);
    callback_m_set_strand(cb, other); // the old strand is released
    EXPECT_EQ(s1->x_count(), 1);
    EXPECT_EQ(s2->x_count(), 2);
    EXPECT_EQ(callback_m_get_strand(cb), other);
    EXPECT_EQ(callback_m_release(cb), 0); // the last release drops the strand
    EXPECT_EQ(s2->x_count(), 1);
    other.release();
}

TEST_F(CallbackTest, ACallbackWithAnotherStrandIsPassedOnToIt)
{
    strand_r other;
    ASSERT_TRUE(other.x_new_instance());
    std::atomic<bool> on_other{false};
    asio_strand_t* target = other.x_self();
    bas::callback<void()> cb([&] { on_other = target->running_in_this_thread(); });
    cb.set_strand(other);
    strand.post(cb); // runs on the callback's own strand
    ASSERT_TRUE(drain(strand));
    ASSERT_TRUE(drain(other));
    EXPECT_TRUE(on_other);

    // post(strand): the callback's own strand first, else the given one.
    on_other = false;
    cb.post(strand);
    ASSERT_TRUE(drain(other));
    EXPECT_TRUE(on_other);
    std::atomic<bool> on_given{false};
    asio_strand_t* given = strand.x_self();
    bas::callback<void()> plain([&] { on_given = given->running_in_this_thread(); });
    plain.post(strand);
    ASSERT_TRUE(drain(strand));
    EXPECT_TRUE(on_given);
    other.release();
}

// Closing from an application thread while the strand delivers: the target
// is never dropped during a call, and it is dropped exactly once.
TEST_F(CallbackTest, CloseFromAnotherThreadIsAtomicAgainstDelivery)
{
    struct state_t {
        std::atomic<bool> dropped{false};
        std::atomic<int> drops{0};
        std::atomic<int> bad{0};
    };
    for (int round = 0; round < 200; ++round) {
        auto st = std::make_shared<state_t>();
        struct target_t {
            std::shared_ptr<state_t> st;
            target_t(std::shared_ptr<state_t> s) : st(std::move(s)) {}
            target_t(const target_t&) = default;
            ~target_t()
            {
                if (st) {
                    st->dropped = true;
                    st->drops++;
                }
            }
            void operator()(int) const
            {
                if (st->dropped)
                    st->bad++;
                std::atomic<int> spin{0};
                while (spin.fetch_add(1, std::memory_order_relaxed) < 50) {
                }
                if (st->dropped)
                    st->bad++;
            }
        };
        callback_m* raw;
        {
            bas::callback<void(int)> cb(target_t{st});
            st->dropped = false; // the temporary's destruction
            st->drops = 0;
            cb.set_strand(strand);
            for (int i = 0; i < 5; ++i)
                cb(i);
            raw = cb;
            callback_m_retain(raw);
        }
        if (round % 2)
            std::this_thread::yield();
        callback_m_reset(raw);
        callback_m_release(raw);
        ASSERT_TRUE(drain(strand));
        EXPECT_EQ(st->bad, 0);
        EXPECT_EQ(st->drops, 1);
    }
}

// A target that drops the one holder of its own callback (called at once, or
// emitted without a strand) runs to its end on a live target: the call holds
// a reference of its own, and the target goes when the call returns.
TEST_F(CallbackTest, ATargetThatDropsItsHolderRunsToItsEnd)
{
    for (bool emitted : {false, true}) {
        bas::callback<void(int)> holder;
        auto token = std::make_shared<int>(7);
        std::weak_ptr<int> watch = token;
        int seen = 0;
        holder = bas::callback<void(int)>([&holder, &seen, &watch, token](int v) {
            holder = bas::callback<void(int)>(); // the last reference but the call's
            seen = watch.expired() ? -1 : *token + v;
        });
        token.reset();
        if (emitted)
            holder.emit(1);
        else
            holder.call(1);
        EXPECT_EQ(8, seen) << (emitted ? "emit" : "call");
        EXPECT_TRUE(watch.expired()) << "the target outlived the call";
    }
}

TEST_F(CallbackTest, EventBinderHooksTheCallbackOrIgnoresIt)
{
    struct obj_t {
        bas::callback<void(int)> on_value;
    } obj;
    auto hook = [](void* o, callback_m* cb) {
        return bas::bio_evt_connect(static_cast<obj_t*>(o)->on_value, cb);
    };
    int got = 0;
    bas::callback<void(int)> cb([&](int v) { got = v; });
    bio::event_property_binder<void(int)>(&obj, nullptr) = cb;
    EXPECT_FALSE(obj.on_value);
    bio::event_property_binder<void(int)>(&obj, hook) = cb;
    EXPECT_EQ(obj.on_value.get_handle(), cb.get_handle());
    EXPECT_EQ(callback_m_count(cb), 2);
    obj.on_value(4);
    EXPECT_EQ(got, 4);

    bas::auto_wrapper_t held(cb);
    bas::auto_wrapper_t copy = held;
    EXPECT_EQ(callback_m_count(cb), 4);
}

} // namespace
