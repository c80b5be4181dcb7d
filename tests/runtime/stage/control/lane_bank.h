// A particle bank of 16 slots whose streams all live in test-owned memory,
// for the four-lane kernel tests.
#pragma once

#include <cstdint>

#include "stage/stage_internal.h"

struct LaneTestBank {
  alignas(16) float data[emb_particle_stream_count][32] = {};
  emb_particle_bank_streams streams = {};
  LaneTestBank() {
    for (uint32_t s = 0; s < emb_particle_stream_count; ++s) streams.stream[s] = data[s];
  }
  float *F(uint32_t s) { return data[s]; }
  uint32_t *U(uint32_t s) { return reinterpret_cast<uint32_t *>(data[s]); }
};
