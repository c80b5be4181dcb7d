// Stage output for renderers: the instance buffer and its layers, sprite
// counts, the interpolation value, ribbon buffer sizes and the live-ribbon
// test.
#include "emberloom/stage_output.h"

#include <atomic>
#include <cmath>

#include "context/context_internal.h"
#include "stage/stage_internal.h"

namespace {

bool valid(const emb_stage *stage) { return stage && emb__has_object_tag(stage, emb_object_stage); }

// The tip about instances that still hold the effects of a freed library,
// printed once per stage.
void library_tip(emb_stage *stage) {
  if (!(emb__stage_flags(stage) & embStageFlag_library_effects_removed)) return;
  if (emb__set_stage_flags(stage, embStageFlag_library_tip_printed) & embStageFlag_library_tip_printed) return;
  emb_PrintMessage(
      "Emberloom tip: emb_FreeLibrary removed effects from this stage and it hasn't updated since, so its instances "
      "still include them. Call emb_UpdateStage(stage, 0) before drawing.");
}

// The first sprite of the layer (of the buffer for layer emb_stage_layers).
emb_sprite_instance *first_sprite(emb_stage *stage, uint32_t layer) {
  emb_stage_hold hold(stage);
  library_tip(stage);
  emb_sprite_instance *data = static_cast<emb_sprite_instance *>(stage->instances[0].data);
  if (!data) return nullptr;
  return layer < emb_stage_layers ? data + stage->layer_first[layer] : data;
}

struct RibbonBytes {
  uint64_t segments = 0, instances = 0, emitters = 0;
};

void add_ribbon_bytes(emb_stage *stage, emb_stage_control *, void *user) {
  RibbonBytes *sum = static_cast<RibbonBytes *>(user);
  sum->segments += uint64_t(stage->info.ribbon_segments) * 16;
  sum->instances += uint64_t(stage->info.ribbon_instances) * 48;
  sum->emitters += uint64_t(stage->info.max_ribbon_emitters) * emb_ribbon_emitter_record_size;
}

RibbonBytes ribbon_bytes() {
  RibbonBytes sum;
  emb__for_each_stage(add_ribbon_bytes, &sum);
  return sum;
}

void find_live_ribbons(emb_stage *stage, emb_stage_control *, void *user) {
  bool *found = static_cast<bool *>(user);
  if (*found) return;
  emb_stage_hold hold(stage);
  *found = (emb__stage_flags(stage) & embStageFlag_live_ribbons) != 0;
}

}  // namespace

emb_sprite_instance *emb_GetInstanceBuffer(emb_stage *stage) {
  if (!valid(stage)) return nullptr;
  return first_sprite(stage, emb_stage_layers);
}

emb_sprite_instance *emb_GetLayerInstanceBuffer(emb_stage *stage, uint32_t layer) {
  if (!valid(stage) || layer >= emb_stage_layers) return nullptr;
  return first_sprite(stage, layer);
}

uint32_t emb_GetLayerInstanceCount(emb_stage *stage, uint32_t layer) {
  if (!valid(stage) || layer >= emb_stage_layers) return 0;
  emb_stage_hold hold(stage);
  return stage->layer_counts[layer];
}

uint32_t emb_GetParticleCount(emb_stage *stage) {
  if (!valid(stage)) return 0;
  // Written once at the end of each tick, possibly while this reads.
  return std::atomic_ref<uint32_t>(stage->sprite_count).load(std::memory_order_relaxed);
}

float emb_GetStageInterpolation(emb_stage *stage, float lerp, float frame_ms) {
  if (!valid(stage)) return 1.0f;
  double last;
  {
    // Written by update requests, which claim the stage.
    emb_stage_hold hold(stage);
    last = stage->last_final_time;
  }
  if (!(last > 0.0)) return 1.0f;
  const double t = 1.0 - (1.0 - double(lerp)) * double(frame_ms) / last;
  if (std::isnan(t)) return 1.0f;
  return t < 0.0 ? 0.0f : (t > 1.0 ? 1.0f : float(t));
}

uint64_t emb_GetRibbonSegmentBytes() { return ribbon_bytes().segments; }
uint64_t emb_GetRibbonInstanceBytes() { return ribbon_bytes().instances; }
uint64_t emb_GetRibbonEmitterBytes() { return ribbon_bytes().emitters; }

bool emb_HasActiveRibbons(emb_stage *stage) {
  if (stage) {
    if (!valid(stage)) return false;
    emb_stage_hold hold(stage);
    return (emb__stage_flags(stage) & embStageFlag_live_ribbons) != 0;
  }
  bool found = false;
  emb__for_each_stage(find_live_ribbons, &found);
  return found;
}
