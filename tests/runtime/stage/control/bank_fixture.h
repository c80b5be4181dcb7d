// Fixture of the kernel tests that work on one emitter's bank: a still
// effect admitted to a seeded stage, with its emitter, bank and streams at
// hand; the bank is emptied again before the stage goes.
#pragma once

#include <gtest/gtest.h>

#include "runtime/stage/tick_fixture.h"

class EmitterBankTest : public TickTest {
 protected:
  emb_stage *stage = nullptr;
  emb_emitter_instance *emitter = nullptr;
  emb_effect_instance *effect = nullptr;
  emb_soa_buffer *bank = nullptr;
  emb_particle_bank_streams *streams = nullptr;
  uint32_t index = 0;

  // Admits a still effect called `name` to a seeded stage and takes its
  // first emitter; a fatal failure when either is refused.
  void AdmitStill(const char *name) {
    stage = Seeded();
    ASSERT_NE(stage, nullptr);
    const uint32_t handle = emb__add_effect_to_stage(stage, Still(name));
    ASSERT_NE(handle, EMB_NO_INDEX);
    emitter = Emitters(stage, handle)[0];
    effect = &Instance(stage, handle);
    index = uint32_t(emitter - stage->emitters.data);
    bank = &Bank(stage, emitter);
    streams = emb__particle_bank_streams(stage, emitter->bank);
  }
  void TearDown() override {
    if (bank) bank->count = bank->start = 0;
    TickTest::TearDown();
  }

  float *F(uint32_t s) { return static_cast<float *>(streams->stream[s]); }
  uint32_t *U(uint32_t s) { return static_cast<uint32_t *>(streams->stream[s]); }
  uint32_t Slot(uint32_t offset) { return (bank->start + offset) % bank->capacity; }
};
