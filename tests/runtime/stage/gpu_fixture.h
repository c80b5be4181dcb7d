// Fixture of the GPU emitter tests: still effects whose emitters run on the
// GPU, and the GPU record of an emitter.
#pragma once

#include "runtime/stage/tick_fixture.h"
#include "stage/gpu/gpu_internal.h"

class GpuEmitterTest : public TickTest {
 protected:
  // An effect of `emitters` point emitters that run on the GPU with rings of
  // `capacity`, spawning `per_second` particles of exactly 1000 ms.
  emb_effect_descriptor *GpuEffect(const char *name, uint32_t emitters, uint32_t capacity, float per_second) {
    emb_effect_descriptor *effect = Still(name, emitters, per_second);
    for (emb_effect_descriptor *e : effect->children) {
      e->emitter_flags |= embEmitterFlag_run_on_gpu;
      e->core.gpu_capacity = capacity;
      Constant(e->core.graph_set_index, embEmitterGraph_base_life, 1000.0f);
      Constant(e->core.graph_set_index, embEmitterGraph_variation_life, 0.0f);
    }
    return effect;
  }
  static emb_gpu_emitter &Gpu(emb_stage *stage, const emb_emitter_instance *emitter) {
    return stage->gpu_emitters[emitter->gpu_record];
  }
};
