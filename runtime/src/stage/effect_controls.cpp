// Effect controls of the host: the effect's position, the stage camera, the
// finished test and the spawning switch; and two helpers the kernels use for
// effects at user spawn locations.
//
// Each call holds the stage's claim for its length (from inside the stage's
// own update it writes at once: nothing else runs the tick then), so it never
// races an update, whichever thread asked for it.
#include <cstring>

#include "stage/spawn/spawn_locations_internal.h"

namespace {

bool valid_stage(const emb_stage *stage) { return stage && emb__has_object_tag(stage, emb_object_stage); }

}  // namespace

void emb_SetEffectPositionVec3(emb_stage *stage, uint32_t effect, const float position[3]) {
  if (!valid_stage(stage) || !position) return;
  emb_stage_hold hold(stage);
  const uint32_t slot = emb__effect_slot_of_handle(stage, effect);
  if (slot == EMB_NO_INDEX) return;
  memcpy(stage->effects[slot].offset, position, sizeof stage->effects[slot].offset);
}

void emb_SetStageCamera(emb_stage *stage, const float front[3], const float position[3]) {
  if (!valid_stage(stage)) return;
  emb_stage_hold hold(stage);
  if (front) memcpy(stage->camera_front, front, sizeof stage->camera_front);
  if (position) memcpy(stage->camera_position, position, sizeof stage->camera_position);
}

bool emb_IsEffectFinished(emb_stage *stage, uint32_t effect) {
  if (!valid_stage(stage)) return true;
  emb_stage_hold hold(stage);
  const uint32_t slot = emb__effect_slot_of_handle(stage, effect);
  if (slot == EMB_NO_INDEX) return true;
  return (stage->effects[slot].flags & embEffectState_finished) != 0;
}

void emb_DisableStageSpawning(emb_stage *stage, bool disable) {
  if (!valid_stage(stage)) return;
  emb_stage_hold hold(stage);
  if (disable)
    emb__set_stage_flags(stage, embStageFlag_spawning_disabled);
  else
    emb__clear_stage_flags(stage, embStageFlag_spawning_disabled);
}

// ---------------------------------------------------------------------------

float emb__user_location_life_span(const emb_stage *stage, uint32_t slot) {
  return emb__location_particle_life(stage, slot);
}

emb_vec3 *emb__user_location_local_offset(emb_vec3 *out, const emb_stage *stage, const emb_emitter_instance *emitter,
                                          emb_quaternion q, float scale) {
  emb_vec3 offset{emitter->position[0], emitter->position[1], emitter->position[2]};
  if (stage && emitter->effect < stage->effects.size) {
    const float *at = stage->effects.data[emitter->effect].position;
    offset = {offset.x - at[0], offset.y - at[1], offset.z - at[2]};
  }
  // The inverse of a unit quaternion is its conjugate.
  emb__rotate_by_quaternion(out, {q.w, -q.x, -q.y, -q.z}, offset);
  const float k = scale > 0.0f ? 1.0f / scale : 0.0f;
  out->x *= k;
  out->y *= k;
  out->z *= k;
  return out;
}
