/*
 * Checks a reference-counted buffer made of a chain of blocks: borrowed memory, memory with its
 * own free function, and other buffers nested inside. Tests build a chain, walk it from some
 * offset and compare the address and length of each run, which shows that the walk yields the
 * original memory and not a copy. The rest follows reference counts and free calls to see who owns
 * what, including after refused appends and failed creation.
 */
#include "bas/buffer.h"
#include "bas/buffer_iterator.h"
#include "bas/mem.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using run_t = std::pair<const void*, int32_t>;

// Only addresses and lengths are collected and the bytes are never read, so the tests can leave
// their arrays uninitialized.
std::vector<run_t> walk(buffer* b, int32_t offset = 0)
{
    std::vector<run_t> runs;
    for_each_run(b, offset, [&](void* p, int32_t n) { runs.emplace_back(p, n); });
    return runs;
}

std::vector<int> g_freed;
// arg points to an int naming the block, which must stay alive until the buffer's last release;
// the order in g_freed is then the order of freeing.
void note_free(void* arg)
{
    g_freed.push_back(*static_cast<int*>(arg));
}

TEST(BufferTest, EmptyBufferIsAtItsEndAtOnce)
{
    buffer* b = buffer::create();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->length(), 0);
    buffer_iterator it(b, 0);
    EXPECT_TRUE(it.is_end_of_buffer());
    // Starts from values that are neither null nor zero, to prove that peek_data writes both
    // results at the end of the buffer.
    void* p = reinterpret_cast<void*>(1);
    int32_t n = 7;
    it.peek_data(&p, &n);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(b->release(), 0);
}

TEST(BufferTest, WalkYieldsRunsInChainOrderFromAnyOffset)
{
    char p[10], q[5];
    buffer* b = buffer::create();
    ASSERT_TRUE(b->append_ptr(p, 10));
    ASSERT_TRUE(b->append_ptr(nullptr, 0)); // empty blocks are skipped
    ASSERT_TRUE(b->append_ptr(q, 5));
    EXPECT_EQ(b->length(), 15);
    EXPECT_EQ(walk(b), (std::vector<run_t>{{p, 10}, {q, 5}}));
    // Offset 12 passes the 10 bytes of p and 2 of q, leaving 3 bytes from q + 2.
    EXPECT_EQ(walk(b, 12), (std::vector<run_t>{{q + 2, 3}}));
    EXPECT_EQ(walk(b, 99), std::vector<run_t>{}); // beyond the length: at the end

    buffer_iterator it(b, 3);
    // Moves are clamped at both ends: 3 + 100 stops at the length, 15, and going back 1000 stops
    // at 0.
    it.advance(100);
    EXPECT_TRUE(it.is_end_of_buffer());
    it.advance(-1000);
    EXPECT_EQ(it.position(), 0);
    it.advance(12);
    it.advance(-4); // back out of the block: same bytes as an iterator made at 8
    void* at = nullptr;
    int32_t n = 0;
    it.peek_data(&at, &n);
    EXPECT_EQ(at, p + 8);
    EXPECT_EQ(n, 2);
    b->release();
}

TEST(BufferTest, OwnedBlocksAreFreedOnceInChainOrder)
{
    g_freed.clear();
    int one = 1, two = 2;
    char area[16];
    buffer* b = buffer::create();
    // The third argument is an offset into the area: 4 bytes starting at area + 6.
    ASSERT_TRUE(b->append_ptr_ex(area, 4, 6, &note_free, &one));
    ASSERT_TRUE(b->append_ptr_ex(area, 2, 0, &note_free, &two));
    EXPECT_EQ(walk(b), (std::vector<run_t>{{area + 6, 4}, {area, 2}}));
    b->retain();
    EXPECT_EQ(b->release(), 1);
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ(b->release(), 0);
    EXPECT_EQ(g_freed, (std::vector<int>{1, 2}));
}

TEST(BufferTest, NestedBufferIsWalkedInPlaceAndKeptByItsHolder)
{
    char h[12], x[2], y[1];
    buffer* inner = buffer::create();
    inner->append_ptr(x, 2);
    inner->append_ptr(y, 1);
    buffer* outer = buffer::create();
    outer->append_ptr(h, 12);
    ASSERT_TRUE(outer->append_buf(inner));
    EXPECT_EQ(inner->x_count(), 2);
    EXPECT_EQ(outer->length(), 15);
    EXPECT_EQ(walk(outer), (std::vector<run_t>{{h, 12}, {x, 2}, {y, 1}}));
    // Offset 13 passes the 12 bytes of h and the first of x, so the walk starts inside the nested
    // buffer.
    EXPECT_EQ(walk(outer, 13), (std::vector<run_t>{{x + 1, 1}, {y, 1}}));

    // Two levels deep, and a block after the nested one.
    char t[3];
    buffer* top = buffer::create();
    top->append_buf(outer);
    top->append_ptr(t, 3);
    EXPECT_EQ(walk(top), (std::vector<run_t>{{h, 12}, {x, 2}, {y, 1}, {t, 3}}));
    // The nested part is 12 + 2 + 1 = 15 bytes long, so position 16 is the second byte of t.
    buffer_iterator it(top, 16);
    void* p = nullptr;
    it.peek_data(&p, nullptr);
    EXPECT_EQ(p, t + 1);

    top->release();
    // Frees outer, as top has already given up its reference, and with it goes the one outer held
    // on inner.
    outer->release();
    EXPECT_EQ(inner->x_count(), 1); // survives: the test still holds it
    EXPECT_EQ(inner->release(), 0);
}

TEST(BufferTest, AdoptedNestedBufferGoesWithItsHolder)
{
    char x[4];
    buffer* inner = buffer::create();
    inner->append_ptr(x, 4);
    inner->retain(); // the test's own, to watch the count
    buffer* outer = buffer::create();
    // The count stays at 2, one from create and one from retain; append_buf would have made it 3.
    ASSERT_TRUE(outer->append_buf_adopt(inner)); // takes over one reference
    EXPECT_EQ(inner->x_count(), 2);
    EXPECT_EQ(walk(outer), (std::vector<run_t>{{x, 4}}));
    // Refused: the caller keeps its reference.
    EXPECT_FALSE(outer->append_buf_adopt(outer));
    EXPECT_FALSE(outer->append_buf_adopt(nullptr));
    EXPECT_EQ(outer->release(), 0);
    EXPECT_EQ(inner->x_count(), 1);
    EXPECT_EQ(inner->release(), 0);
}

TEST(BufferTest, PointerWrapperOwnsItsAreaAndYieldsItWhole)
{
    void* area = mem_alloc(32);
    buffer* b = buffer::create_pointer_wrapper(area, 32);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(walk(b), (std::vector<run_t>{{area, 32}}));
    b->release(); // ASan reports a leak or a double free otherwise
}

TEST(BufferTest, FailedCreationIsReportedAndLeaksNothing)
{
    // The two failures are used up by the create() and the create_pointer_wrapper() below, so the
    // third creation succeeds.
    buffer::x_fail_next_creates(2);
    EXPECT_EQ(buffer::create(), nullptr);
    void* area = mem_alloc(8);
    EXPECT_EQ(buffer::create_pointer_wrapper(area, 8), nullptr); // area freed with it
    buffer* b = buffer::create();
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->append_ptr(area, -1));
    // A buffer holding itself would keep its own count above zero and have no end to walk to, so
    // the append is refused and the length stays 0.
    EXPECT_FALSE(b->append_buf(b));
    EXPECT_EQ(b->length(), 0);
    b->release();
}

} // namespace
