#pragma once
// Reader of version-1 record files: a 256-byte head, 12-byte frame
// headers, unpadded payloads, an optional trailer; no index.
#include "utility/playback_manage_t.h"

class playback_manage_v1_t : public playback_manage_t {
public:
  int open(const char* path, playback_head_info_* info) override;
  bool seek(double percent) override;
  bool resync() override;

protected:
  uint32_t header_size() const override { return 12; }
  header_t parse(const uint8_t* bytes) const override;
  bool accept_forward(uint32_t kind) const override { return kind <= 2 || kind == 9; }
  bool accept_backward(uint32_t kind) const override { return kind <= 2; }
  uint32_t scan_step() const override { return 1; }
};
