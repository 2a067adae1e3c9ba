/*
 * Exercises the object model through a small widget made for the tests: a counted implementation
 * class, its table of function pointers, and a handle class that calls through that table. The
 * table is registered during static initialization, so the tests can create widgets without any
 * setup. The widget's destructor bumps a shared counter, which the tests compare with a value read
 * at their start, so earlier tests do not disturb them. The memory and integer-to-text tests stand
 * apart and use none of this.
 */
#include "bas/bio_base_t.h"
#include "bas/mem.h"
#include "bas/object_ix.h"
#include "bas/retained.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_destroyed{0};

class widget_t : public bio_base_t<widget_t> {
public:
    ~widget_t() { ++g_destroyed; }
    int value = 7;
};

struct widget_vtbl_m : vtbl_m {
    int (*get)(widget_t*);
    void (*set)(widget_t*, int);
};

// H is the final handle class, whose static vtbl() supplies the function pointers. The base
// depends on a template parameter, so x_self() is only found when written with this->.
template <class H, class Base>
class widget_ix : public Base {
public:
    using Base::Base;
    int get() { return H::vtbl()->get(this->x_self()); }
    void set(int v) { H::vtbl()->set(this->x_self(), v); }
};

class widget_r : public widget_ix<widget_r, object_ix_ex<widget_r, widget_t, widget_vtbl_m>> {
public:
    using widget_ix::widget_ix;
    // The registration below repeats this text as the key for the tables; the two have to change
    // together.
    static constexpr const char* x_uid = "uid.impl.test.widget";
    static constexpr bool x_waits = true;
};

bio_table_set_t<widget_vtbl_m> g_widget_tables;

void widget_module_register()
{
    // The lambdas capture nothing, which is what lets them convert to the plain function pointers
    // of the table.
    bio_register_tables<widget_t>(g_widget_tables, "uid.impl.test.widget", [](widget_vtbl_m& m) {
        m.get = [](widget_t* w) { return w->value; };
        m.set = [](widget_t* w, int v) { w->value = v; };
    });
}

// Runs before main() and after g_widget_tables, which is defined earlier in this file and so is
// initialized first.
int g_widget_registered = _autorun_help_get_result_(widget_module_register);

TEST(ObjectModelTest, TablesSitAtFixedPositionsAndReRegistrationChangesNothing)
{
    widget_vtbl_m* main = widget_r::vtbl();
    ASSERT_EQ(main, &g_widget_tables.main);
    object_vtbl_m* object = widget_r::object_vtbl();
    // Three header words plus the two pointers of widget_vtbl_m put the object table at word 5.
    // Another function in widget_vtbl_m changes the 2.
    EXPECT_EQ(reinterpret_cast<void**>(object), reinterpret_cast<void**>(main) + 3 + 2);
    EXPECT_STREQ(object->uid, "uid.brantwick.object");
    EXPECT_EQ(object->owner, main);
    EXPECT_EQ(main->owner, main);
    EXPECT_EQ(main->next, object);
    EXPECT_EQ(object->next, nullptr);

    widget_module_register(); // as sdk_init does: the same tables stay
    EXPECT_EQ(widget_r::vtbl(), main);
    EXPECT_EQ(main->next, object);
}

TEST(ObjectModelTest, HandleCountsAndReleaseAlwaysEmptiesTheHandle)
{
    int before = g_destroyed;
    widget_r w;
    EXPECT_FALSE(w.x_valid());
    EXPECT_FALSE(w);
    EXPECT_EQ(w.release(), 0); // empty handle
    EXPECT_EQ(w.retain(), 0);

    ASSERT_TRUE(w.x_new_instance());
    EXPECT_TRUE(w);
    EXPECT_EQ(w->get(), 7);
    w->set(9);
    EXPECT_EQ(w.x_self()->value, 9);

    widget_r other = w; // a copy takes no reference
    // Raises the count from 1 to 2 on behalf of other. Without it, the release below would destroy
    // the widget while other still points at it.
    EXPECT_EQ(w.retain(), 2);
    // This holder's release leaves the object to the other holder and
    // empties this handle.
    EXPECT_EQ(w.release(), 1);
    EXPECT_FALSE(w.x_valid());
    EXPECT_EQ(g_destroyed, before);
    EXPECT_EQ(other->get(), 9);
    EXPECT_EQ(other.release(), 0);
    EXPECT_FALSE(other.x_valid());
    EXPECT_EQ(g_destroyed, before + 1);
}

TEST(ObjectModelTest, RetainedHoldsOneReferenceOverPointersAndHandles)
{
    int before = g_destroyed;
    // Each widget starts with a count of 1 that belongs to the test, hence the two explicit
    // releases at the end.
    widget_t* a = widget_t::create();
    widget_t* b = widget_t::create();
    {
        retained<widget_t*> ra(a);
        EXPECT_EQ(a->x_count(), 2);
        {
            retained<widget_t*> copy = ra;
            EXPECT_EQ(a->x_count(), 3);
            EXPECT_EQ(copy->value, 7);
            EXPECT_EQ(get_pointer(copy), a);
        }
        EXPECT_EQ(a->x_count(), 2);

        retained<widget_t*> rb = bas::retain(b);
        EXPECT_EQ(b->x_count(), 2);
        rb = ra; // drops b's reference, takes one on a
        EXPECT_EQ(b->x_count(), 1);
        EXPECT_EQ(a->x_count(), 3);

        widget_r h;
        ASSERT_TRUE(h.x_new_instance());
        // The raw pointer stays usable for reading the count because h keeps its own reference
        // until the release below.
        widget_t* hp = h.x_self();
        {
            retained<widget_r> rh(h);
            EXPECT_EQ(hp->x_count(), 2);
            EXPECT_EQ(rh->get(), 7);
            // A move hands the reference over, so the count stays at 2; a copy would make it 3.
            retained<widget_r> moved = std::move(rh);
            EXPECT_EQ(hp->x_count(), 2);
        }
        EXPECT_EQ(hp->x_count(), 1);
        h.release();
    }
    // Leaving the scope dropped the references of rb and ra: 3 - 2 = 1. The one widget destroyed
    // so far is the handle's.
    EXPECT_EQ(a->x_count(), 1);
    EXPECT_EQ(g_destroyed, before + 1);
    EXPECT_EQ(a->release(), 0);
    EXPECT_EQ(b->release(), 0);
    EXPECT_EQ(g_destroyed, before + 3);
}

TEST(ObjectModelTest, MemoryFunctions)
{
    char* empty = mem_strdup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    mem_free(empty);
    EXPECT_EQ(mem_strdup(nullptr), nullptr);

    char* copy = mem_strdup("abc");
    EXPECT_STREQ(copy, "abc");
    // The four bytes of "abc" with its NUL must survive the resize; the added four are not looked
    // at until mem_zero has cleared all eight.
    copy = static_cast<char*>(mem_realloc(copy, 8));
    EXPECT_STREQ(copy, "abc");
    mem_zero(copy, 8);
    EXPECT_EQ(std::memcmp(copy, "\0\0\0\0\0\0\0\0", 8), 0);
    EXPECT_EQ(mem_copy(copy, "xy", 3), copy);
    EXPECT_STREQ(copy, "xy");
    mem_free(copy);
    mem_free(nullptr);

    struct rec { int a; void* b; };
    rec* r = mem_typed_zalloc<rec>(4);
    ASSERT_NE(r, nullptr);
    // Checking the last of the four elements shows that the clearing covers count times size, not
    // just one element.
    EXPECT_EQ(r[3].a, 0);
    EXPECT_EQ(r[3].b, nullptr);
    mem_free(r);
    EXPECT_EQ(mem_typed_zalloc<rec>(0x7fffffff), nullptr); // size overflow

    struct obj { explicit obj(int v) : v(v) {} int v; int zero; };
    obj* o = mem_create_object<obj>(5);
    EXPECT_EQ(o->v, 5);
    EXPECT_EQ(o->zero, 0); // the block is cleared before construction
    mem_delete_object(o);
}

} // namespace

#include "bas/int_to_text.h"

namespace {

TEST(IntToTextTest, RadixesSignsAndBounds)
{
    struct text_case {
        int32_t value;
        int radix;
        // Capacity reported to the function, not the real size of the buffer, which is 40. The
        // expected length leaves out the NUL and is -1 on failure.
        size_t size;
        int length;
        const char* text;
    };
    // INT32_MIN takes 11 characters plus the NUL, so a size of 12 fits exactly, while 1234 needs 5
    // and fails with 4.
    const text_case cases[] = {
        {0, 10, 8, 1, "0"},
        {1234, 10, 8, 4, "1234"},
        {-56, 10, 8, 3, "-56"},
        {INT32_MIN, 10, 12, 11, "-2147483648"},
        {255, 16, 8, 2, "FF"},
        {-255, 16, 8, 3, "-FF"},
        {5, 2, 8, 3, "101"},
        {1234, 10, 4, -1, ""}, // no room for the NUL
        {7, 8, 8, -1, ""},     // radix not supported
    };
    for (const auto& c : cases) {
        // The old content shows that a failed call still writes an empty string; otherwise "junk"
        // would remain.
        char buffer[40] = "junk";
        SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
        EXPECT_EQ(int_to_text(c.value, buffer, c.size, c.radix), c.length);
        EXPECT_STREQ(buffer, c.text);
    }
}

} // namespace
