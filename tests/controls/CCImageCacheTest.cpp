// The picture cache's bound in the temporary folder: least recently used
// out (also across runs, by the files' times), what loads and writes of an
// earlier run left goes at start, and nothing else of the folder is touched.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/CCImageCache.h"
#include "controls/CCImageView.h"
#include "os/FileManager.h"
#include "os/MD5.h"
#include "testsupport/TestHome.h"
#include "ui/ImageDecoder.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;

class CCImageCacheTest : public testsupport::HomeTest {
protected:
    ~CCImageCacheTest() override { CCImageCache::setBound(0); }

    std::string path(const std::string& name) const { return home.tmp() + "/" + name; }
    // A file of `blocks` cache blocks, last changed `age` seconds ago.
    std::string put(const std::string& name, std::uint64_t blocks, int age = 0) const {
        EXPECT_TRUE(os::FileManager::writeFileAtomically(path(name), std::string(blocks * CCImageCache::kBlock, 'p')).ok());
        if (age) {
            struct timespec times[2];
            timespec_get(&times[0], TIME_UTC);
            times[0].tv_sec -= age;
            times[1] = times[0];
            EXPECT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
        }
        return path(name);
    }
    bool has(const std::string& name) const { return os::FileManager::fileExists(path(name)); }
    static std::string key(const std::string& address) { return os::MD5::hexUpper(address); }
};

TEST_F(CCImageCacheTest, AtStartLeftOversGoAndTheOldestGoPastTheBound) {
    CCImageCache::setBound(5 * CCImageCache::kBlock);
    const std::string a = key("http://h/a.jpg"), b = key("http://h/b.jpg"), c = key("http://h/c.jpg");
    put(a, 2, 300);
    put(b, 2, 200);
    put(c, 2, 100);
    put(a + ".3.waiting", 4, 50);  // a load's bytes waiting for the decoder
    put(b + ".tmp", 1, 50);         // a write cut short
    put("notes.txt", 1, 500);       // not the cache's
    put(c + ".jpg", 1, 500);
    put("0123456789abcdef0123456789ABCDEF", 1, 500);  // lower case: not a cache name
    CCImageCache::tidy(home.tmp());
    EXPECT_FALSE(has(a));  // the oldest
    EXPECT_TRUE(has(b));
    EXPECT_TRUE(has(c));
    EXPECT_FALSE(has(a + ".3.waiting"));
    EXPECT_FALSE(has(b + ".tmp"));
    EXPECT_TRUE(has("notes.txt"));
    EXPECT_TRUE(has(c + ".jpg"));
    EXPECT_TRUE(has("0123456789abcdef0123456789ABCDEF"));
    EXPECT_EQ(CCImageCache::bytesIn(home.tmp()), 4 * CCImageCache::kBlock);

    // B read again: a new picture lets C go, the one used least lately.
    CCImageCache::used(path(b));
    const std::string d = key("http://h/d.jpg");
    CCImageCache::written(put(d, 2));
    EXPECT_TRUE(has(b));
    EXPECT_FALSE(has(c));
    EXPECT_TRUE(has(d));
    // Empty files (that an address fails) count a block each.
    const std::string e = key("http://h/e.jpg");
    CCImageCache::written(put(e, 0));
    EXPECT_EQ(CCImageCache::filesIn(home.tmp()), 3u);
    EXPECT_EQ(CCImageCache::bytesIn(home.tmp()), 5 * CCImageCache::kBlock);

    // A picture larger than the bound stays alone, the newest.
    CCImageCache::written(put(a, 7));
    EXPECT_TRUE(has(a));
    EXPECT_EQ(CCImageCache::filesIn(home.tmp()), 1u);
}

// A load's waiting file of this run is no left-over: the tidy at start
// takes only what is older than its call.
TEST_F(CCImageCacheTest, TheTidyAtStartRunsAsideAndTakesOnlyWhatCameBeforeIt) {
    const std::string a = key("http://h/a.jpg");
    put(a + ".1.waiting", 1, 60);
    CCImageCache::tidyAside();
    ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::pending() == 0; }));
    EXPECT_FALSE(has(a + ".1.waiting"));
    put(a + ".2.waiting", 1, -60);  // written after the tidy was asked for
    CCImageCache::tidyAside();
    ASSERT_TRUE(t::pumpUntil([] { return ui::ImageDecoder::pending() == 0; }));
    EXPECT_TRUE(has(a + ".2.waiting"));
}

// The cache file's name is the upper-case MD5 of the trimmed address with
// spaces as "%20", in the temporary folder, without extension.
TEST_F(CCImageCacheTest, CacheFilesKeepTheirNames) {
    const std::string file = CCImageView::cachePathFor("  http://h/a b.jpg\t ");
    EXPECT_EQ(file, path(key("http://h/a%20b.jpg")));
    EXPECT_TRUE(CCImageCache::isCacheName(key("x")));
}

}  // namespace
