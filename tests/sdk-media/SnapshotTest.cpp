/*
 * Writes small YUV pictures as bitmap files and checks header fields, pixel data, refused
 * arguments, cleanup after a failed write and the process locale. Picture supplies the planes and
 * the yuv_t that refers to them. Two entry points are covered, local_capture_to_file and
 * local_capture_t::capture, which report the same failure with different codes.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TempDir.h"
#include "codec/codec_entry.h"
#include "utility/local_capture_t.h"
#include "utility/utility_error.h"

namespace {

// A missing file gives an empty vector, so the size checks below catch it before any byte is read.
std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Owns the planes and releases pic in the destructor body, before the vectors are destroyed.
// Chroma of 128 is neutral, so a picture is plain grey. The chroma stride rounds up: a width of 3
// gives 2.
struct Picture {
  Picture(int w, int h, uint8_t luma)
      : y(size_t(w) * h, luma), u(size_t(w) * h, 128), v(size_t(w) * h, 128) {
    pic = yuv_t::create();
    pic->refer_data(w, h, w, (w + 1) / 2, (w + 1) / 2, y.data(), u.data(), v.data());
  }
  ~Picture() { pic->release(); }
  std::vector<uint8_t> y, u, v;
  yuv_t* pic;
};

TEST(Snapshot, FileLayouts) {
  TempDir dir;
  {
    Picture p(2, 2, 255);
    const std::string path = dir.file("2x2.png");  // the extension is not looked at
    ASSERT_EQ(local_capture_to_file(path.c_str(), p.pic, 2), 0);
    const auto b = slurp(path);
    // 54 bytes of headers and 2 * 2 pixels of 4 bytes each: 54 + 16 = 70.
    ASSERT_EQ(b.size(), 70u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), 70u);
    EXPECT_EQ(u32(b, 10), 54u);
    EXPECT_EQ(u32(b, 14), 40u);
    // A negative height marks a bitmap whose rows are stored from the top down.
    EXPECT_EQ(int32_t(u32(b, 22)), -2);
    EXPECT_EQ(b[28], 32);
    EXPECT_EQ(u32(b, 30), 0u);
    EXPECT_EQ(u32(b, 34), 16u);
    EXPECT_EQ(u32(b, 54), 0xFFFFFFu);
  }
  {
    Picture p(3, 2, 255);
    const std::string path = dir.file("3x2.bmp");
    ASSERT_EQ(local_capture_to_file(path.c_str(), p.pic, 4), 0);
    const auto b = slurp(path);
    // Three colour masks of 4 bytes follow the 54 bytes of headers, so pixels start at 66. A row
    // of 3 * 2 = 6 bytes is padded to 8, and two rows make 16.
    ASSERT_EQ(b.size(), 82u);
    EXPECT_EQ(u32(b, 10), 66u);
    EXPECT_EQ(b[28], 16);
    // Compression type 3 says that the masks at 54, 58 and 62 define the pixel layout, here 5, 6
    // and 5 bits.
    EXPECT_EQ(u32(b, 30), 3u);
    EXPECT_EQ(u32(b, 34), 16u);
    EXPECT_EQ(u32(b, 54), 0xF800u);
    EXPECT_EQ(u32(b, 58), 0x07E0u);
    EXPECT_EQ(u32(b, 62), 0x001Fu);
    // Row of 8 bytes: two converted pixels, the odd third and the padding stay 0.
    EXPECT_EQ(u32(b, 66), 0xFFFFFFFFu);
    EXPECT_EQ(u32(b, 70), 0u);
  }
}

TEST(Snapshot, RefusedArgumentsWriteNothing) {
  TempDir dir;
  Picture p(2, 2, 10);
  const std::string path = dir.file("x.bmp");
  for (int format : {0, 5, -1}) {
    EXPECT_EQ(local_capture_to_file(path.c_str(), p.pic, format), 0x1000003) << format;
    EXPECT_EQ(local_capture_t::capture(path.c_str(), p.pic, EBitmapFormat(format)),
              LOCAL_E_ARGUMENT);
  }
  EXPECT_EQ(local_capture_to_file(nullptr, p.pic, 2), 0x1000003);
  EXPECT_EQ(local_capture_to_file(path.c_str(), nullptr, 2), 0x1000003);
  // None of the refusals may leave even an empty file at the path.
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::string missing = dir.file("no/such/dir/x.bmp");
  EXPECT_EQ(local_capture_to_file(missing.c_str(), p.pic, 2), 0x00B0000B);
  EXPECT_EQ(local_capture_t::capture(missing.c_str(), p.pic, BITMAP_FORMAT_XRGB32), LOCAL_E_FILE);
  // Missing parent directories are not created on the way.
  EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

TEST(Snapshot, FullDiskRemovesThePartialFile) {
  TempDir dir;
  const std::string path = dir.file("big.bmp");
  Picture p(640, 480, 77);
  // A child with a 64 KiB file-size limit stands in for a full disk.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    // The whole bitmap needs 1228854 bytes, so writing starts normally and fails partway.
    rlimit lim{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &lim);
    const int rc = local_capture_to_file(path.c_str(), p.pic, 2);
    // The result travels in the exit status, as test failures inside the child would not reach the
    // parent.
    _exit(rc == 0x00B0000B ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's failed call must have removed what it had written.
  EXPECT_FALSE(std::filesystem::exists(path));
  // Without the limit the same snapshot is written whole.
  ASSERT_EQ(local_capture_to_file(path.c_str(), p.pic, 2), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 640u * 480u * 4u);
}

TEST(Snapshot, LeavesTheProcessLocaleAlone) {
  TempDir dir;
  // The locale belongs to the whole process. One other than the initial "C" is set first, so that
  // a reset to "C" would show up as a change.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  Picture p(2, 2, 10);
  ASSERT_EQ(local_capture_to_file(dir.file("l.bmp").c_str(), p.pic, 2), 0);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
  // Puts back the locale a program starts with, for the tests that run later in this process.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
