// Reloading running effects in place after their library was edited: the
// instance is reset from its descriptor and gets new emitters, while what the
// host set and where the effect is in its life stay as they were.
#include "stage/stage_internal.h"

#include <cstring>

#include "library/images_internal.h"
#include "library/library_internal.h"
#include "library/queries_internal.h"

namespace {

// State flags a reload keeps: the host's overrides of scale, rotation and the
// emitter width, height and depth.
constexpr uint32_t kKeptStateFlags = embEffectState_keep_scale | embEffectState_keep_rotation |
                                     embEffectState_keep_width | embEffectState_keep_height | embEffectState_keep_depth;
static_assert(kKeptStateFlags == 0x84700u, "the kept state flags");

// What a reload carries over from the old instance.
struct kept_fields {
  float rotation[4];
  double time;
  double age;
  double time_s;
  float local_position[3];
  float offset[3];
  float position[3];
  float previous_position[3];
  float euler[3];
  float emitter_size[3];
  float overall_scale;
  uint32_t order_key;
  int32_t override_word;
  void *user_data;
  uint32_t flags;
};

kept_fields keep(const emb_effect_instance &effect) {
  kept_fields k;
  std::memcpy(k.rotation, effect.rotation, sizeof k.rotation);
  k.time = effect.time;
  k.age = effect.age;
  k.time_s = effect.time_s;
  std::memcpy(k.local_position, effect.local_position, sizeof k.local_position);
  std::memcpy(k.offset, effect.offset, sizeof k.offset);
  std::memcpy(k.position, effect.position, sizeof k.position);
  std::memcpy(k.previous_position, effect.previous_position, sizeof k.previous_position);
  std::memcpy(k.euler, effect.euler, sizeof k.euler);
  std::memcpy(k.emitter_size, effect.emitter_size, sizeof k.emitter_size);
  k.overall_scale = effect.overall_scale;
  k.order_key = effect.order_key;
  k.override_word = effect.override_word;
  k.user_data = effect.user_data;
  k.flags = effect.flags;
  return k;
}

void restore(emb_effect_instance *effect, const kept_fields &k) {
  std::memcpy(effect->rotation, k.rotation, sizeof k.rotation);
  effect->time = k.time;
  effect->age = k.age;
  effect->time_s = k.time_s;
  std::memcpy(effect->local_position, k.local_position, sizeof k.local_position);
  std::memcpy(effect->offset, k.offset, sizeof k.offset);
  std::memcpy(effect->position, k.position, sizeof k.position);
  std::memcpy(effect->previous_position, k.previous_position, sizeof k.previous_position);
  std::memcpy(effect->euler, k.euler, sizeof k.euler);
  std::memcpy(effect->emitter_size, k.emitter_size, sizeof k.emitter_size);
  effect->overall_scale = k.overall_scale;
  effect->order_key = k.order_key;
  effect->override_word = k.override_word;
  effect->user_data = k.user_data;
}

}  // namespace

bool emb__reload_effect_instance(emb_stage *stage, uint32_t slot) {
  if (!stage || slot >= stage->effects.size) return false;
  emb_effect_instance &effect = stage->effects[slot];
  emb_effect_descriptor *descriptor = effect.descriptor;
  if (!emb__is_descriptor(descriptor) || descriptor->type != embDescriptorType_effect) return false;

  const kept_fields kept = keep(effect);
  emb__release_effect_emitters(stage, slot);
  emb__remove_effect_from_warmup(stage, slot);
  emb__reset_effect_instance(stage, slot, descriptor);
  restore(&effect, kept);
  effect.flags |= kept.flags & kKeptStateFlags;

  if (!emb__effect_fits_in_stage(stage, descriptor)) {
    effect.flags |= embEffectState_removed;  // stop + finished
  } else if (!emb__build_stage_emitters(stage, slot, descriptor)) {
    // Rebuilt whole or not at all: what was built goes back and the effect ends.
    emb__release_effect_emitters(stage, slot);
    effect.flags &= ~uint32_t(embEffectState_emitters_built);
    effect.flags |= embEffectState_removed;
  }
  if (effect.store) effect.store->flags |= embStoreFlag_restart;
  return true;
}

void emb__reload_stage_effects_using_image(emb_stage *stage, const emb_effect_library *library, uint64_t image_hash) {
  if (!stage || !emb__has_object_tag(stage, emb_object_stage) || !library) return;
  // From inside the stage's own update: the update is using the emitters a
  // reload frees. Otherwise the caller holds the stage.
  if (emb__current_stage == stage) return;
  std::lock_guard<std::mutex> hold(stage->effects_lock);
  const emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list];
  for (uint32_t i = 0; i < list.size; ++i) {
    const uint32_t slot = list.data[i].slot;
    if (slot >= stage->effects.size) continue;
    const emb_effect_instance &effect = stage->effects[slot];
    // A finished effect retires at the next tick; it is not brought back.
    if (effect.library != library || (effect.flags & embEffectState_finished)) continue;
    const emb_effect_descriptor *descriptor = effect.descriptor;
    if (!emb__is_descriptor(descriptor) || descriptor->type != embDescriptorType_effect) continue;
    if (!emb__subtree_uses_image(descriptor, image_hash)) continue;
    emb__reload_effect_instance(stage, slot);
  }
}
