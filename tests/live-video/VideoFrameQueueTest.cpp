// The queue between the frames received and the decoder: when it is full,
// frames go by whole groups, so each frame the decoder gets follows the one
// it was coded against.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "video/VideoFrameQueue.h"

namespace {

// A stream of frames numbered from 0, a key frame every `group`; the
// receiver takes some, the decoder some, in turns.
TEST(VideoFrameQueueTest, AFullQueueDropsUpToTheNextKeyFrameSoEachFrameFollowsItsReference) {
    struct Case {
        int capacity, group;
        int arrive, take;  // frames arriving, then taken, per turn
    };
    const Case cases[] = {{12, 4, 5, 3}, {12, 10, 3, 2}, {120, 10, 25, 14}, {5, 3, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", group " + std::to_string(c.group));
        VideoFrameQueue queue(c.capacity, 16);
        std::vector<int> decoded;
        int next = 0;
        auto take = [&] {
            std::int64_t length = 0;
            const std::uint8_t* bytes = queue.dequeue(&length);
            if (!bytes) return;
            ASSERT_EQ(length, 4);
            int n;
            std::memcpy(&n, bytes, 4);
            decoded.push_back(n);
        };
        for (int turn = 0; turn < 60; ++turn) {
            for (int i = 0; i < c.arrive; ++i, ++next)
                queue.enqueue(reinterpret_cast<const std::uint8_t*>(&next), 4, next % c.group == 0);
            for (int i = 0; i < c.take; ++i) take();
        }
        while (queue.count() > 0) take();
        ASSERT_GT(queue.dropped(), 0u) << "the decoder kept up: nothing shown";
        EXPECT_EQ(decoded.size() + queue.dropped(), static_cast<std::size_t>(next));
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(decoded.front(), 0);
        for (std::size_t i = 1; i < decoded.size(); ++i) {
            const int n = decoded[i];
            if (n % c.group != 0) {
                ASSERT_EQ(decoded[i - 1], n - 1) << "frame " << n << " decoded without the frame before it";
            } else {
                ASSERT_GT(n, decoded[i - 1]);
            }
        }
    }
}

}  // namespace
