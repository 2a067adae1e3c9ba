// Arbitrary bytes as a record file of each version: the first byte picks the
// version written over the magic (or none); the reader then reads forwards,
// backwards and seeks, and a pull-mode playback reads the file through.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility/local_playback_t.h"
#include "utility/playback_manage_t.h"

namespace {
// The process id keeps fuzzing processes running side by side off each other's file; every input
// of one process overwrites the same path.
std::string file_path() {
  static const std::string path = "/tmp/zq-fuzz-record-" + std::to_string(getpid());
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int version = data[0] % 4;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // A first byte of 6 gives 6 % 4 = 2 and stamps "zqv v2.0"; remainder 0 keeps the input's own
  // start. Under eight bytes nothing is stamped, as the copy would overrun the string.
  if (version && bytes.size() >= 8) std::memcpy(&bytes[0], version == 1 ? "zqv v1.0" : version == 2 ? "zqv v2.0" : "zqv v3.0", 8);
  const std::string path = file_path();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes before the readers open the file by path.
  std::fclose(f);

  int code = 0;
  playback_head_info_ info{};
  if (playback_manage_t* r = create_playback_manage(path.c_str(), &info, &code)) {
    r->first_time();
    playback_frame_info_ fr;
    // A successful read leaves fr.data for the caller to free; the cap ends the loop however many
    // frames the file yields.
    for (int i = 0; i < 2000 && r->read_next(&fr, true); ++i) std::free(fr.data);
    for (int i = 0; i < 2000 && r->read_prev(&fr, true); ++i) std::free(fr.data);
    for (double p : {0.0, 33.0, 50.0, 100.0}) {
      r->seek(p);
      if (r->read_next(&fr, true)) std::free(fr.data);
      if (r->read_prev(&fr, false)) std::free(fr.data);
    }
    delete r;
  }

  local_playback_t* pb = local_playback_t::create();
  if (pb && pb->init(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, PLAYBACK_PULL) == 0) {
    playback_frame_info_ fr;
    for (int i = 0; i < 2000 && pb->get_one_frame(&fr); ++i) std::free(fr.data);
    pb->set_position(50);
    for (int i = 0; i < 100 && pb->get_one_frame(&fr); ++i) std::free(fr.data);
    pb->uninit();
  }
  // Release is due even when init failed, while uninit runs only after init returned 0.
  if (pb) pb->release();
  return 0;
}
