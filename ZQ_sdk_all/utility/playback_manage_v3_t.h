/*
 * Adapts the common reader to records padded to four bytes and to a file with an index. The
 * overrides tell the base which kinds to accept, how far to step when scanning and when playback
 * has ended.
 */
#pragma once
// Reader of version-3 record files, as local_record_t writes them.
#include <vector>

#include "utility/playback_manage_t.h"

class playback_manage_v3_t : public playback_manage_t {
public:
  int open(const char* path, playback_head_info_* info) override;
  void close() override;
  bool seek(double percent) override;
  uint64_t duration() const { return duration_; }

protected:
  uint32_t header_size() const override { return 16; }
  header_t parse(const uint8_t* bytes) const override;
  bool accept_forward(uint32_t kind) const override {
    return kind <= 2 || kind == 5 || kind == 6 || kind == 9;
  }
  // Kind 9 is accepted forward but not backward.
  bool accept_backward(uint32_t kind) const override {
    return kind <= 2 || kind == 5 || kind == 6;
  }
  uint32_t scan_step() const override { return 4; }
  // A length of 5 occupies 8 bytes. Widening before the addition keeps lengths near 2^32 from
  // wrapping.
  uint64_t stored_size(uint32_t length) const override { return (uint64_t(length) + 3) & ~3ull; }
  uint32_t delivered_kind(uint32_t kind) const override;
  // The last frame's time equals the duration: it is still delivered.
  bool past_end(uint64_t time) const override { return time > duration_; }

private:
  uint64_t duration_ = 0;
  std::vector<uint32_t> index_;
};
