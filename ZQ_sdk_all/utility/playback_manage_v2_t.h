#pragma once
// Reader of version-2 record files: a 224-byte head, 16-byte frame
// headers, unpadded payloads, an optional trailer; no index.
#include "utility/playback_manage_t.h"

class playback_manage_v2_t : public playback_manage_t {
public:
  int open(const char* path, playback_head_info_* info) override;
  bool seek(double percent) override;
  bool resync() override;

protected:
  uint32_t header_size() const override { return 16; }
  header_t parse(const uint8_t* bytes) const override;
  bool accept_forward(uint32_t kind) const override { return kind <= 2 || kind == 9; }
  bool accept_backward(uint32_t kind) const override { return kind <= 2; }
  uint32_t scan_step() const override { return 1; }
};
