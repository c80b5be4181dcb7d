// Test fixture of the stage tests: a fresh runtime context per test whose
// shutdown must report a clean leak check, a library to take effects from
// (one per test), and helpers that build effects with playing emitters.
#pragma once

#include <gtest/gtest.h>

#include "runtime/library/library_fixture.h"

#include <string>

#include "stage/stage_internal.h"

class StageTest : public WithLibrary<LibraryTest> {
 protected:
  // The stages go before the library their effects came from.
  void TearDown() override {
    for (emb_stage *stage : stages_) emb_FreeStage(stage);
    stages_.clear();
    WithLibrary<LibraryTest>::TearDown();
  }

  // A stage freed by the fixture (unless the test frees it itself and says
  // so with Forget).
  emb_stage *MakeStage(const emb_stage_info &info) {
    emb_stage *stage = emb_CreateStage(&info);
    EXPECT_NE(stage, nullptr);
    if (stage) stages_.push_back(stage);
    return stage;
  }
  emb_stage *MakeStage(uint32_t effects = 1000, uint32_t emitters = 0, uint32_t gpu_capacity = 0) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.max_effects = effects;
    info.max_emitters = emitters;
    info.gpu_particle_capacity = gpu_capacity;
    info.sprites_per_layer = 64;
    return MakeStage(info);
  }
  void Forget(emb_stage *stage) {
    for (size_t i = 0; i < stages_.size(); ++i)
      if (stages_[i] == stage) stages_.erase(stages_.begin() + long(i));
  }

  // An effect with `emitters` playing particle emitters.
  emb_effect_descriptor *Effect(const char *name, uint32_t emitters = 1) {
    emb_effect_descriptor *effect = AddFullEffect(library, name);
    for (uint32_t i = 0; i < emitters; ++i) Emitter(effect, ("Emitter" + std::to_string(i)).c_str());
    return effect;
  }
  static emb_effect_descriptor *Emitter(emb_effect_descriptor *effect, const char *name) {
    emb_effect_descriptor *e = AddFullEmitter(effect, name, 0);
    e->property_flags |= embPropertyFlag_enabled;
    return e;
  }
  static emb_effect_descriptor *Ribbon(emb_effect_descriptor *effect, const char *name) {
    emb_effect_descriptor *r = AddFullRibbon(effect, name);
    r->property_flags |= embPropertyFlag_enabled;
    return r;
  }
  static emb_spawn_controls &Controls(emb_effect_descriptor *d) { return ControlsOf(d); }

  static emb_effect_instance &Instance(emb_stage *stage, uint32_t handle) { return stage->effects[handle & 0xFFFF]; }
  // The emitter instances of a running effect, in the order they were built.
  static std::vector<emb_emitter_instance *> Emitters(emb_stage *stage, uint32_t handle) {
    std::vector<emb_emitter_instance *> out;
    for (uint32_t e : Instance(stage, handle).emitter_lists[stage->effect_list]) out.push_back(&stage->emitters[e]);
    return out;
  }
  static uint32_t Count(const std::vector<std::string> &messages, const std::string &part) {
    uint32_t n = 0;
    for (const std::string &m : messages) n += m.find(part) != std::string::npos;
    return n;
  }

 private:
  std::vector<emb_stage *> stages_;
};
