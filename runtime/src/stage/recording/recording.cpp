// Sprite-data recording: an effect run on a stage tick by tick twice (a
// counting pass that sizes every frame, a capture pass that fills buffers of
// exactly that size), the links between frames resolved, the recorded motion
// turned into stretch and direction, and the frames optionally compressed.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "context/jobs.h"
#include "core/invariant.h"
#include "emberloom/library.h"
#include "emberloom/recording.h"
#include "emberloom/spawn_locations.h"
#include "library/cloning_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "stage/control/control_kernels_internal.h"
#include "stage/recording/recording_internal.h"
#include "stage/ribbons/ribbons_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "stage/tick_internal.h"

namespace {

// Stands for no link, no handle and no bucket alike; as the largest 32-bit value it also serves as
// the starting best distance in the link searches and as the bound that lets every held ribbon
// through at the end of a ribbon capture.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kStreamAlignment = 16;
constexpr uint32_t kStreamBlock = 16;

// The flags word is a plain integer, so bits are changed through an atomic read-modify-write; a
// plain or-assignment could lose a bit that another thread sets at the same moment.
void set_flags(emb_stage *stage, uint32_t bits) {
  std::atomic_ref<uint32_t>(stage->flags).fetch_or(bits, std::memory_order_acq_rel);
}
void clear_flags(emb_stage *stage, uint32_t bits) {
  std::atomic_ref<uint32_t>(stage->flags).fetch_and(~bits, std::memory_order_acq_rel);
}

// Progress reporting is optional: a null pointer is accepted and nothing is written.
void set_progress(uint32_t *progress, uint32_t value) {
  if (progress) *progress = value;
}

// ---------------------------------------------------------------------------
// Buffer layouts

bool init_three_streams(emb_soa_buffer *buffer, void *owner, uint64_t first_size, uint32_t capacity) {
  emb__reset_soa_buffer(buffer);
  buffer->block = kStreamBlock;
  const bool listed = emb__add_soa_stream(buffer, first_size, 0) &&
                      emb__add_soa_stream(buffer, sizeof(emb_uid_record), sizeof(void *)) &&
                      emb__add_soa_stream(buffer, sizeof(float), 2 * sizeof(void *));
  if (!listed || !emb__finish_soa_buffer(buffer, owner, capacity, kStreamAlignment, 0)) {
    // A layout that failed halfway is given back and the owner's three pointers are cleared, so
    // the caller is not left with pointers into freed memory.
    emb__free_soa_buffer(buffer);
    std::memset(owner, 0, 3 * sizeof(void *));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Half floats and small math

// Hamilton product a x b of (w, x, y, z) quaternions.
void multiply(const float a[4], const float b[4], float out[4]) {
  out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
  out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
  out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
  out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
}

// Clamps before scaling because converting a float outside the range of int16_t is undefined. The
// cast cuts toward zero: 0.5 gives 16383, and 1.5 is clamped to 1 and gives 32767.
int16_t pack_component(float v) {
  if (v > 1.0f) v = 1.0f;
  if (v < -1.0f) v = -1.0f;
  return int16_t(v * 32767.0f);
}

// ---------------------------------------------------------------------------
// The stage during a recording

struct Recorder {
  emb_stage *stage;
  emb_effect_descriptor *effect;
  emb_sprite_data_settings *settings;
  // Milliseconds per tick, 1000 divided by the update rate: 50 updates per second give 20 ms.
  double tick;
  // Stays kNone when the effect could not be added; effect_running then reports false and the pass
  // ends before its first tick.
  uint32_t handle = kNone;
  // The camera position and the effect's warmup time as they were before the recording.
  // prepare_stage overwrites both and release_stage puts them back.
  float saved_camera[3];
  float saved_warmup;
  bool loop;
  // The recording ends at the first empty tick after something was seen, not at a fixed number of
  // frames. start_recorder does not set it together with loop.
  bool auto_length;
  // Number of frame slots the counting pass may fill. A looped recording goes back to slot 0 on
  // reaching it, any other recording ends there.
  uint32_t frame_limit;
  // Ticks that are run but not recorded at the start of both passes.
  uint32_t offset;
  // Ticks recorded after the loop has wrapped before the effect is told to stop; 0 stops it at the
  // wrap itself.
  uint32_t extra;
  // Shared by the reports of too many and of too few sprites, so one recording prints at most one
  // such message.
  bool mismatch_reported = false;
  const std::atomic<uint8_t> *cancel = nullptr;  // the host's stop request
  bool running_out = false;  // the effect was told to run out at the end of its loop
  // Compared with the new time after the next tick: a smaller new time means the effect's loop has
  // restarted.
  double last_time = 0.0;  // the effect's time after the last tick
};

// Reclaims the stage and adds the effect again, seeded alike, so that both
// passes run the same ticks.
bool prepare_stage(Recorder &r, const float camera[3]) {
  emb_stage *stage = r.stage;
  emb_ReclaimStage(stage);
  const uint32_t sets = (stage->flags & embStageFlag_double_buffers) ? 2 : 1;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    for (uint32_t b = 0; b < sets; ++b) {
      // The element size and alignment have to be set again before emb__toggle_sprite_capture
      // reserves the arrays below.
      stage->layer_sprites[layer][b].free();
      stage->layer_sprites[layer][b].element_size = sizeof(emb_sprite_instance);
      stage->layer_sprites[layer][b].alignment = 16;
    }
  if (r.loop)
    set_flags(stage, embStageFlag_recording_loop);
  else
    clear_flags(stage, embStageFlag_recording_loop);
  if (!emb__toggle_sprite_capture(stage, true)) return false;
  // Both passes come through here, so both start from the same seed. If the capture pass drew
  // other random numbers, its counts would not fit the buffers sized by the counting pass.
  emb_SetStageSeed(stage, r.settings->seed);
  r.effect->warmup_time = 0.0f;

  r.running_out = false;
  r.last_time = 0.0;
  r.handle = emb__add_effect_to_stage(stage, r.effect);
  // An effect that spawns at locations supplied by the user gets a single one at the origin, since
  // the recording has no caller to add any.
  if (r.handle != kNone && (r.effect->effect_flags & embEffectFlag_user_spawn_locations)) {
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    emb_AddSpawnLocation(stage, r.handle, origin, 0);
  }
  // A null camera stands for the origin.
  for (uint32_t i = 0; i < 3; ++i) stage->camera_position[i] = camera ? camera[i] : 0.0f;
  if (r.handle != kNone) {
    const uint32_t slot = r.handle & 0xFFFF;
    if (slot < stage->effects.size) {
      emb_effect_instance &instance = stage->effects[slot];
      // The instance's offset is zeroed and its transform worked out again at once, so the
      // recording starts at the stage's origin.
      for (uint32_t i = 0; i < 3; ++i) instance.offset[i] = 0.0f;
      emb__transform_effect(stage, slot);
    }
  }
  stage->request.stage = stage;
  // The stage is driven with the same fixed step on every tick instead of measured time, which is
  // what makes the two passes repeatable.
  stage->request.ms = r.tick;
  stage->request.sub_steps = 1;
  stage->request.final_ticks = 1;
  return true;
}

// An effect told to run out spawns nothing more once its time has come
// round to the start of its loop: its emitters and ribbon emitters stop.
void run_out_at_loop_end(Recorder &r) {
  emb_stage *stage = r.stage;
  const uint32_t slot = emb__effect_slot_of_handle(stage, r.handle);
  if (slot == EMB_NO_INDEX) return;
  emb_effect_instance &effect = stage->effects[slot];
  // Time running backwards marks the restart: with a loop of 1000 ms, 990 on the last tick and 6
  // on this one means a new lap has begun.
  const bool restarted = effect.time < r.last_time;
  // Stored before the early return below, so that the comparison is with the previous tick even
  // while the effect is not yet running out.
  r.last_time = effect.time;
  const float loop = effect.descriptor ? effect.descriptor->core.loop_length : 0.0f;
  if (!r.running_out || !restarted || !(loop > 0.0f)) return;
  // The stage keeps two sets of lists, and the low bit of effect_list picks the one the last tick
  // left.
  const uint32_t parity = stage->effect_list & 1;
  for (uint32_t e : effect.emitter_lists[parity])
    if (e < stage->emitters.size) stage->emitters[e].state_flags |= embEmitterState_no_more_spawning;
  // Ribbon emitters are listed by bucket and not by effect, so every bucket is searched and the
  // emitters of other effects are passed over.
  for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values)
    for (uint32_t e : bucket.emitters[parity])
      if (e < stage->ribbon_emitters.size && stage->ribbon_emitters[e].effect == slot)
        stage->ribbon_emitters[e].state_flags |= embEmitterState_no_more_spawning;
}

// One tick of tick ms, its per-layer sprite arrays emptied first.
void run_tick(Recorder &r) {
  emb_stage *stage = r.stage;
  // The stage is claimed for the tick, as an update request claims it: stage
  // calls of other threads wait until it is done.
  emb_stage_claim claim(&stage->control, false);
  // Both buffers of each layer are emptied, whichever the tick will write, so that the sizes read
  // afterwards count this tick's sprites alone.
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    for (uint32_t b = 0; b < 2; ++b) {
      stage->layer_sprites[layer][b].clear();
      stage->capture_links[layer][b].clear();
    }
  emb__apply_user_spawn_locations(stage, float(r.tick));
  emb__update_stage(stage);
  // Has to follow the update, because it looks at the time the effect reached in this tick.
  run_out_at_loop_end(r);
}

bool effect_running(const Recorder &r) {
  return r.handle != kNone && emb__effect_slot_of_handle(r.stage, r.handle) != EMB_NO_INDEX;
}

// May be called again on later ticks; it sets the same flag and the same bool each time. The
// emitters themselves are stopped later, by run_out_at_loop_end.
void stop_effect_loop(Recorder &r) {
  const uint32_t slot = emb__effect_slot_of_handle(r.stage, r.handle);
  if (slot != EMB_NO_INDEX) r.stage->effects[slot].flags |= embEffectState_stop;
  r.running_out = true;
}

// Picks the sprite buffer by the low bit of instance_buffer. tick_uids uses the same bit, so entry
// i of one belongs to entry i of the other.
emb_buffer &tick_sprites(emb_stage *stage, uint32_t layer) {
  return stage->layer_sprites[layer][stage->instance_buffer & 1];
}
emb_vector<emb_uid_record> &tick_uids(emb_stage *stage, uint32_t layer) {
  return stage->capture_links[layer][stage->instance_buffer & 1];
}

// Calls f(bucket index in key order, bucket, ribbon emitter, ribbon slot) for
// every live ribbon the last tick left.
template <typename F>
void for_each_live_ribbon(emb_stage *stage, F &&f) {
  const uint32_t parity = stage->effect_list & 1;
  emb_storage_map<emb_ribbon_bucket> &buckets = stage->ribbon_buckets;
  // Walks the sorted keys and not the value array, so k rises from bucket to bucket.
  // capture_ribbons depends on that rising order to merge laps, and finish_ribbons uses the same k
  // for its base points.
  for (uint32_t k = 0; k < buckets.keys.size; ++k) {
    const uint32_t index = buckets.keys.data[k].index;
    if (index >= buckets.values.size) continue;
    emb_ribbon_bucket &bucket = buckets.values.data[index];
    for (uint32_t e : bucket.emitters[parity]) {
      // Indices beyond their array or a bucket's capacity are passed over in silence here and
      // below; counting and capturing share this walk and so skip the same ones.
      if (e >= stage->ribbon_emitters.size) continue;
      emb_ribbon_emitter_instance &emitter = stage->ribbon_emitters[e];
      for (uint32_t slot : emitter.live_ribbons[parity])
        if (slot < bucket.ribbons.capacity) f(k, bucket, emitter, slot);
    }
  }
}

uint32_t count_live_ribbons(emb_stage *stage) {
  uint32_t n = 0;
  for_each_live_ribbon(stage, [&](uint32_t, emb_ribbon_bucket &, emb_ribbon_emitter_instance &, uint32_t) { ++n; });
  return n;
}

// Where a pass stands: the frame slot the next tick goes to, whether
// anything was seen yet, whether the loop wrapped and the ticks since.
struct Advance {
  uint32_t slot = 0;
  bool seen = false;
  bool wrapped = false;
  // Starts again at 0 at each wrap and is compared with the recorder's extra ticks. With extra at
  // 2, the effect is told to stop after the second tick that follows the wrap.
  uint32_t since_wrap = 0;
};

// ---------------------------------------------------------------------------
// Capture of one tick

struct Capture {
  emb_sprite_data *sd;
  // Indexed by frame * emb_stage_layers + layer. A looped recording visits a slot more than once,
  // and the count tells how many sprites of earlier laps are already there.
  emb_vector<uint32_t> counters;  // per frame slot and layer: sprites captured there so far
  emb_vector<uint32_t> ribbon_counters;
  emb_soa_buffer staging[emb_stage_layers];
  // Receives the stream pointers of the staging buffer of the same index.
  emb_sprite_data_sprite_streams staging_streams[emb_stage_layers];
  emb_soa_buffer ribbon_staging;
  emb_sprite_data_ribbon_streams ribbon_staging_streams;
  // Parallel to the recorded ribbons and moved along with them. It lets a later lap merge bucket
  // by bucket and lets finish_ribbons find the base point to add.
  emb_vector<uint32_t> ribbon_buckets;  // per recorded ribbon: its bucket's place in key order
  emb_vector<uint32_t> staging_buckets;
  // Per layer, the number of new sprites put in front of the older ones in the slot captured just
  // before. Links held in the next slot count from that slot's start and must be raised by it.
  uint32_t shift[emb_stage_layers] = {};
  // True for the first recorded tick when ticks were skipped before it: its links would name
  // sprites of a tick that was not recorded.
  bool first_after_offset = false;
};

void report_mismatch(Recorder &r) {
  if (r.mismatch_reported) return;
  r.mismatch_reported = true;
  emb_PrintMessage(
      "Emberloom error: the capture pass of the sprite-data recording of \"%s\" saw more sprites or ribbons than "
      "its counting pass; the extra ones were left out.",
      r.effect->name.data);
}

// Makes room for n staged sprites. What the staging held before is of no use, as capture_layer
// copies over it straight away, so the grow is not asked to keep it.
bool hold(emb_soa_buffer *staging, emb_sprite_data_sprite_streams *streams, uint32_t n) {
  staging->owner = streams;
  if (staging->capacity >= n) return true;
  return emb__grow_soa_buffer(staging, n, false, false);
}

// Puts this tick's sprites at the front of the slot's range and the sprites of earlier laps behind
// them. With 5 held, 3 new and room for 8, the new ones take 0 to 2, the held ones move to 3 to 7,
// and the shift for the next slot becomes 3.
void capture_layer(Recorder &r, Capture &c, uint32_t frame, uint32_t layer) {
  emb_stage *stage = r.stage;
  emb_sprite_data *sd = c.sd;
  emb_frame_meta &meta = sd->recorded.frames.data[frame];
  emb_sprite_data_sprite_streams &out = sd->recorded_sprite_streams;
  emb_buffer &sprites = tick_sprites(stage, layer);
  emb_vector<emb_uid_record> &uids = tick_uids(stage, layer);
  uint32_t &held = c.counters.data[frame * emb_stage_layers + layer];
  const uint32_t room = meta.sprite_count[layer];
  uint32_t s = sprites.size;
  // The counting pass fixed the room of this slot. Whatever exceeds it is cut off, since the next
  // layer's or frame's range begins right behind.
  if (held > room) held = room;
  if (uint64_t(held) + s > room) {
    report_mismatch(r);
    s = room - held;
  }
  uint32_t &p = c.shift[layer];
  const uint32_t base = meta.index_offset[layer];
  if (uint64_t(base) + room > sd->recorded_sprites.capacity) {
    report_mismatch(r);
    return;
  }
  emb_sprite_instance *slot_sprites = out.sprites + base;
  emb_uid_record *slot_uids = out.uids + base;

  // Sprites of earlier laps in this slot move aside while the new ones go in.
  const bool merge = held > 0 && s > 0;
  if (merge) {
    if (!hold(&c.staging[layer], &c.staging_streams[layer], held)) {
      report_mismatch(r);
      return;
    }
    // The held sprites go to staging first because their new place can overlap the old one, and
    // the new sprites are written over the front before the held ones are put back.
    std::memcpy(c.staging_streams[layer].sprites, slot_sprites, size_t(held) * sizeof(emb_sprite_instance));
    std::memcpy(c.staging_streams[layer].uids, slot_uids, size_t(held) * sizeof(emb_uid_record));
    if (p)
      for (uint32_t i = 0; i < held; ++i)
        if (c.staging_streams[layer].sprites[i].link != kNone) c.staging_streams[layer].sprites[i].link += p;
  } else if (s == 0 && p) {
    // Without new sprites the held ones stay where they are, but the slot before may have shifted,
    // so their links are still raised by that shift.
    for (uint32_t i = 0; i < held; ++i)
      if (slot_sprites[i].link != kNone) slot_sprites[i].link += p;
  }

  const emb_sprite_instance *tick = static_cast<const emb_sprite_instance *>(sprites.data);
  for (uint32_t i = 0; i < s; ++i) {
    emb_sprite_instance sprite = tick[i];
    // A sprite without a uid record gets age 0, which counts as newly spawned.
    const emb_uid_record uid = i < uids.size ? uids.data[i] : emb_uid_record{0, 0, kNone};
    if (c.first_after_offset) {
      // kNone has all bits set, the relative bit among them, so a sprite that already has no link
      // passes the test below unchanged.
      sprite.link = kNone;
    } else if (!(sprite.link & embSpriteLink_relative)) {
      const uint32_t buffer = (sprite.link & embSpriteLink_buffer) ? 1u : 0u;
      // A sprite of age 0 has no earlier self. A link whose buffer bit names the buffer just
      // written points into this same tick and not into the one before.
      if (uid.age == 0 || buffer == (stage->instance_buffer & 1)) sprite.link = kNone;
    }
    slot_sprites[i] = sprite;
    slot_uids[i] = uid;
  }

  if (merge) {
    std::memcpy(slot_sprites + s, c.staging_streams[layer].sprites, size_t(held) * sizeof(emb_sprite_instance));
    std::memcpy(slot_uids + s, c.staging_streams[layer].uids, size_t(held) * sizeof(emb_uid_record));
    // Kept for the next frame slot, whose held sprites linked to the ones that have just moved up
    // by s.
    p = s;
    if (layer < 3) meta.counters[1 + layer] += s;
  } else if (s == 0) {
    // Nothing moved in this slot, so links held in the next one stay as they are.
    p = 0;
  }
  held += s;
}

// Builds the stored form of one live ribbon from its bucket's streams. The result's captured_index
// is only a mark here: kNone for a ribbon of age 0, else 0, which the caller replaces by the
// ribbon's own place.
emb_sprite_data_ribbon make_ribbon(const emb_stage *stage, const emb_ribbon_bucket &bucket,
                                   const emb_ribbon_emitter_instance &emitter, uint32_t slot, double tick,
                                   emb_uid_record *uid) {
  const emb_ribbon_streams *streams = bucket.ribbon_streams;
  const emb_ribbon_record &record =
      static_cast<const emb_ribbon_record *>(streams->stream[embRibbonStream_record])[slot];
  const float age = static_cast<const float *>(streams->stream[embRibbonStream_age])[slot];
  const float lifetime = static_cast<const float *>(streams->stream[embRibbonStream_lifetime])[slot];
  const uint32_t number = static_cast<const uint32_t *>(streams->stream[embRibbonStream_number])[slot];

  emb_sprite_data_ribbon out = {};
  uint32_t w[12];
  // The record packs several values into one word, so it is copied into twelve plain words and
  // taken apart by shifts and masks.
  std::memcpy(w, &record, sizeof w);
  for (uint32_t i = 0; i < 3; ++i) out.position[i] = record.start[i];
  std::memcpy(out.orientation, record.rotation, sizeof out.orientation);
  uint32_t state = w[6] >> 24;
  if ((w[6] & embRibbonRecord_relative) && emitter.effect < stage->effects.size) {
    // Relative ribbons are recorded in world space.
    const emb_effect_instance &effect = stage->effects.data[emitter.effect];
    emb_quaternion q = {effect.rotation[0], effect.rotation[1], effect.rotation[2], effect.rotation[3]};
    emb_vec3 v = {record.start[0], record.start[1], record.start[2]}, turned;
    // The start point is turned by the effect's rotation and then moved by its position; the other
    // way round, the position would be rotated as well.
    emb__rotate_by_quaternion(&turned, q, v);
    out.position[0] = turned.x + effect.position[0];
    out.position[1] = turned.y + effect.position[1];
    out.position[2] = turned.z + effect.position[2];
    // The record stores the rotation as x, y, z, w in 16-bit steps, while multiply takes w first;
    // the components are reordered here and put back in the stored order below.
    const float local[4] = {record.rotation[3] / 32767.0f, record.rotation[0] / 32767.0f, record.rotation[1] / 32767.0f,
                            record.rotation[2] / 32767.0f};
    float world[4];
    multiply(effect.rotation, local, world);
    out.orientation[0] = pack_component(world[1]);
    out.orientation[1] = pack_component(world[2]);
    out.orientation[2] = pack_component(world[3]);
    out.orientation[3] = pack_component(world[0]);
    // Clears bit 1 of the state, which is bit 25 of word 6, now that position and orientation are
    // in world space.
    state &= ~2u;
  }
  // A lifetime of 0 gives a fraction of 0 instead of a division by zero.
  out.age_fraction = lifetime > 0.0f ? age / lifetime : 0.0f;
  out.width = emb__half_to_float(uint16_t(w[3] >> 16));
  const uint32_t segment = w[6] & emb_ribbon_segment_mask;
  // All bits of the mask set means the ribbon has no segment, and this becomes kNone so that
  // finish_ribbons does not add a base point to it.
  out.first_segment = segment == emb_ribbon_segment_mask ? kNone : segment;
  out.state = state;
  out.scale = emb__half_to_float(uint16_t(w[11] & 0xFFFF));
  out.color_word = w[8];
  out.shade[0] = w[9];
  out.shade[1] = w[10];
  out.number = w[7] >> 16;
  // The tenth of a millisecond keeps rounding from losing a tick: at 20 ms per tick an age of
  // 59.9999 gives 60.0999 / 20, so 3 and not 2.
  const double ticks = tick > 0.0 ? (double(age) + 0.1) / tick : 0.0;
  *uid = {number, ticks > 0.0 && ticks < 4294967295.0 ? uint32_t(ticks) : 0u, emitter.properties};
  out.captured_index = uid->age == 0 ? kNone : 0;  // own index, set when stored
  return out;
}

// Merges this tick's ribbons into the slot in bucket order. With held ribbons of buckets 0, 0 and
// 2 and new ones in buckets 0 and 1, the slot ends as new 0, held 0, held 0, new 1, held 2.
void capture_ribbons(Recorder &r, Capture &c, uint32_t frame) {
  emb_sprite_data *sd = c.sd;
  if (frame >= sd->recorded.ribbon_frames.size) return;
  emb_ribbon_frame_meta &meta = sd->recorded.ribbon_frames.data[frame];
  uint32_t &held = c.ribbon_counters.data[frame];
  const uint32_t room = meta.ribbon_count;
  const uint32_t base = meta.index_offset;
  // Checks both parallel arrays, as each ribbon written below also stores its bucket's place.
  if (uint64_t(base) + room > sd->recorded_ribbons.capacity || uint64_t(base) + room > c.ribbon_buckets.size) {
    report_mismatch(r);
    return;
  }
  emb_sprite_data_ribbon_streams &out = sd->recorded_ribbon_streams;
  if (held > room) held = room;
  // Ribbons of earlier laps wait in the staging buffer; each bucket's new
  // ribbons go first, followed by that bucket's earlier ones.
  if (held) {
    c.ribbon_staging.owner = &c.ribbon_staging_streams;
    if (c.ribbon_staging.capacity < held && !emb__grow_soa_buffer(&c.ribbon_staging, held, false, false)) {
      report_mismatch(r);
      return;
    }
    if (!c.staging_buckets.resize(held)) {
      report_mismatch(r);
      return;
    }
    std::memcpy(c.ribbon_staging_streams.ribbons, out.ribbons + base, size_t(held) * sizeof(emb_sprite_data_ribbon));
    std::memcpy(c.ribbon_staging_streams.uids, out.uids + base, size_t(held) * sizeof(emb_uid_record));
    std::memcpy(c.staging_buckets.data, c.ribbon_buckets.data + base, size_t(held) * sizeof(uint32_t));
  }
  uint32_t written = 0, next_held = 0;
  // Writes the held ribbons of the buckets before `bucket_order`.
  auto flush_held = [&](uint32_t bucket_order) {
    // Strictly smaller, so held ribbons of the bucket being visited wait until its new ones are
    // written. The held list is already in bucket order because the earlier lap wrote it by this
    // same merge.
    while (next_held < held && c.staging_buckets.data[next_held] < bucket_order && written < room) {
      out.ribbons[base + written] = c.ribbon_staging_streams.ribbons[next_held];
      out.uids[base + written] = c.ribbon_staging_streams.uids[next_held];
      // A ribbon that has captured_index holds its own place, so the value has to follow the
      // ribbon when it moves.
      if (out.ribbons[base + written].captured_index != kNone)
        out.ribbons[base + written].captured_index = base + written;
      c.ribbon_buckets.data[base + written] = c.staging_buckets.data[next_held];
      ++written;
      ++next_held;
    }
  };
  bool overflow = false;
  for_each_live_ribbon(
      r.stage, [&](uint32_t order, emb_ribbon_bucket &bucket, emb_ribbon_emitter_instance &emitter, uint32_t slot) {
        flush_held(order);
        // Room is kept for the held ribbons still waiting: with room for 10, 6 written and 4
        // waiting, a new ribbon is left out so that an earlier lap loses none.
        if (written + (held - next_held) >= room) {
          overflow = true;
          return;
        }
        emb_uid_record uid;
        emb_sprite_data_ribbon ribbon = make_ribbon(r.stage, bucket, emitter, slot, r.tick, &uid);
        if (ribbon.captured_index != kNone) ribbon.captured_index = base + written;
        out.ribbons[base + written] = ribbon;
        out.uids[base + written] = uid;
        c.ribbon_buckets.data[base + written] = order;
        // Stores a point index within the emitter's bucket; finish_ribbons later raises it by the
        // bucket's base.
        if (emitter.properties < sd->ribbon_emitter_first_segment.size && emitter.cached_path != EMB_NO_INDEX)
          sd->ribbon_emitter_first_segment.data[emitter.properties] = emitter.cached_path;
        ++written;
      });
  // No bucket order reaches kNone, so this writes what is left of the held ribbons, including
  // those of buckets without a new ribbon.
  flush_held(kNone);
  if (overflow) report_mismatch(r);
  held = written;
}

// ---------------------------------------------------------------------------
// After the capture

uint32_t previous_frame(uint32_t k, uint32_t n) { return k == 0 ? n - 1 : k - 1; }

// Turns each link from an index within the previous frame's layer into an index into the whole
// recording. The relative bit is carried along, as finish_links still needs it.
void resolve_links(Recorder &r, emb_sprite_data *sd) {
  emb_sprite_data_info &info = sd->recorded;
  emb_sprite_data_sprite_streams &s = sd->recorded_sprite_streams;
  const uint32_t n = info.frames.size;
  const uint32_t total = info.total_sprites;
  if (!n || !s.sprites) return;
  for (uint32_t k = 0; k < n; ++k) {
    const emb_frame_meta &frame = info.frames.data[k];
    const emb_frame_meta &prev = info.frames.data[previous_frame(k, n)];
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      const uint32_t first = frame.index_offset[layer];
      const uint32_t count = frame.sprite_count[layer];
      const uint32_t prev_first = prev.index_offset[layer];
      const uint32_t prev_count = prev.sprite_count[layer];
      // A frame whose range reaches past the recorded sprites is passed over, so the loops below
      // index without further checks.
      if (uint64_t(first) + count > total || uint64_t(prev_first) + prev_count > total) continue;
      for (uint32_t i = first; i < first + count; ++i) {
        uint32_t &link = s.sprites[i].link;
        if (link == kNone) continue;
        const uint32_t relative = link & embSpriteLink_relative;
        if (s.uids[i].age != 0) {
          // With the previous layer at 100 and 20 sprites long, local index 7 becomes 107, while
          // 25 names nothing there and becomes no link.
          const uint32_t local = link & embSpriteLink_index;
          // A link past the previous frame's layer names no sprite of it.
          link = local < prev_count ? (prev_first + local) | relative : kNone;
          continue;
        }
        // A sprite of age 0 that still carries a link is not trusted by index; its uid is looked
        // up among the previous frame's sprites of the same layer.
        uint32_t match = kNone;
        for (uint32_t j = prev_first; j < prev_first + prev_count; ++j)
          if (s.uids[j].uid == s.uids[i].uid) {
            match = j;
            break;
          }
        // The one case left unresolved is a relative link in the first frame of a looped
        // recording, which finish_links handles.
        if (match != kNone)
          link = match | relative;
        else if (!(r.loop && k == 0 && relative))
          link = kNone;  // its local index would name an unrelated sprite
      }
    }
  }
}

// The looped recording's first frame linked to its last by uid
// (emb__link_looped_recording); first-frame sprites it leaves relative get no
// link, then every link becomes absolute.
void finish_links(Recorder &r, emb_sprite_data *sd) {
  emb_sprite_data_sprite_streams &s = sd->recorded_sprite_streams;
  const emb_sprite_data_info &info = sd->recorded;
  const uint32_t total = info.total_sprites;
  // Frame 0's sprites still unresolved keep their local index with bit 31 set.
  emb_vector<uint32_t> unresolved = {};
  // The unresolved sprites are listed before the linking call, because afterwards a link it has
  // set could not be told from one that was local all along.
  if (r.loop && info.frames.size) {
    const emb_frame_meta &first = info.frames.data[0];
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
      for (uint32_t i = first.index_offset[layer];
           i < first.index_offset[layer] + first.sprite_count[layer] && i < total; ++i)
        if (s.sprites[i].link != kNone && (s.sprites[i].link & embSpriteLink_relative) && s.uids[i].age == 0)
          unresolved.push_back(i);
    emb__link_looped_recording(&s, &info);
  }
  for (uint32_t i : unresolved)
    if (s.sprites[i].link & embSpriteLink_relative) s.sprites[i].link = kNone;  // no sprite of the last frame matched
  unresolved.free();
  // From here on every link is either kNone or a valid index into the recording.
  // emb__update_sprite_links reads the linked sprite by that index.
  for (uint32_t i = 0; i < total; ++i)
    if (s.sprites[i].link != kNone) {
      s.sprites[i].link &= ~embSpriteLink_relative;
      if (s.sprites[i].link >= total) s.sprites[i].link = kNone;
    }
}

// Reads segment points and emitters from the stage, so it has to run before release_stage clears
// them.
void finish_ribbons(Recorder &r, Capture &c, emb_sprite_data *sd) {
  const uint32_t total = sd->recorded.total_ribbons;
  emb_sprite_data_ribbon_streams &s = sd->recorded_ribbon_streams;
  for (uint32_t i = 0; i < total; ++i) s.blend[i] = 1.0f;
  // Segment points of every bucket, in key order; the ribbons' first points
  // and the per-emitter entries are raised by their bucket's first point.
  emb_storage_map<emb_ribbon_bucket> &buckets = r.stage->ribbon_buckets;
  emb_vector<uint32_t> base = {};
  base.resize(buckets.keys.size, 0u);
  emb_vector<uint32_t> order_of_value = {};
  // The reverse of the key list: from a bucket's place in the value array to its place in key
  // order, needed for emitters, which are looked up by bucket key.
  order_of_value.resize(buckets.values.size, kNone);
  for (uint32_t k = 0; k < buckets.keys.size && k < base.size; ++k) {
    const uint32_t index = buckets.keys.data[k].index;
    if (index >= buckets.values.size) continue;
    if (index < order_of_value.size) order_of_value.data[index] = k;
    // The number of points copied so far is this bucket's base: buckets of 40 and 10 points get
    // bases 0 and 40, and a ribbon of the second one that starts at point 5 ends up at 45.
    base.data[k] = sd->segment_points.size;
    const emb_ribbon_bucket &bucket = buckets.values.data[index];
    for (const emb_path_point &point : bucket.segment_points) {
      const emb_sprite_data_segment_point copy = {point.x, point.y, point.z, point.w};
      sd->segment_points.push_back(copy);
    }
  }
  for (uint32_t i = 0; i < total && i < c.ribbon_buckets.size; ++i) {
    const uint32_t k = c.ribbon_buckets.data[i];
    if (s.ribbons[i].first_segment != kNone && k < base.size) s.ribbons[i].first_segment += base.data[k];
  }
  for (uint32_t e = 0; e < r.stage->ribbon_emitters.size; ++e) {
    const emb_ribbon_emitter_instance &emitter = r.stage->ribbon_emitters[e];
    if (emitter.properties >= sd->ribbon_emitter_first_segment.size) continue;
    uint32_t &entry = sd->ribbon_emitter_first_segment.data[emitter.properties];
    if (entry == kNone) continue;
    // A key without a bucket gives an index outside the table, so k stays kNone and the entry is
    // left as it is.
    const uint32_t index = buckets.GetIndex(emitter.bucket_key);
    const uint32_t k = index < order_of_value.size ? order_of_value.data[index] : kNone;
    if (k < base.size) entry += base.data[k];
  }
  // Entries whose emitter left the stage keep the index within their bucket.
  base.free();
  order_of_value.free();
}

// Undoes what the recording changed on the stage and the effect. It is also called when no pass
// was run, so it relies only on what start_recorder and claim_stage have set.
void release_stage(Recorder &r) {
  emb_stage *stage = r.stage;
  emb_ClearStage(stage, 0);
  {
    std::lock_guard<std::mutex> hold(stage->control.lock);
    // The recording mark and its thread are cleared under the same lock under which claim_stage
    // reads them, so a waiting thread sees both change together.
    stage->control.recording = 0;
    stage->control.recording_thread = std::thread::id();
    clear_flags(stage, embStageFlag_recording | embStageFlag_recording_loop);
  }
  std::memcpy(stage->camera_position, r.saved_camera, sizeof r.saved_camera);
  emb__toggle_sprite_capture(stage, false);
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    for (uint32_t b = 0; b < 2; ++b) stage->layer_sprites[layer][b].free();
  r.effect->warmup_time = r.saved_warmup;
}

// Also called for a Capture that prepare_capture never touched; all its members are then still
// zero.
void free_capture(Capture &c) {
  c.counters.free();
  c.ribbon_counters.free();
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) emb__free_soa_buffer(&c.staging[layer]);
  emb__free_soa_buffer(&c.ribbon_staging);
  c.ribbon_buckets.free();
  c.staging_buckets.free();
}

// ---------------------------------------------------------------------------
// Compression

bool compress_sprites(emb_stage *stage, emb_sprite_data *sd, double tick, double speed, uint32_t *progress) {
  set_progress(progress, 2);
  const emb_sprite_data_info &rec = sd->recorded;
  emb_sprite_data_info &out = sd->compressed;
  const emb_sprite_data_sprite_streams &from = sd->recorded_sprite_streams;
  const uint32_t n = rec.frames.size;
  // The length of a compressed frame: 20 ms ticks at speed 0.5 give 40 ms, so two recorded frames
  // fall into each.
  const double g = tick / speed;
  // An estimate, with one frame to spare: 10 frames at 0.5 plan for 6. The loop adds frames if it
  // needs more, and frame_count tells how many are really used.
  const uint32_t planned = uint32_t(double(n) * speed) + 1;
  if (!out.frames.resize(planned)) return false;
  std::memset(out.frames.data, 0, size_t(planned) * sizeof(emb_frame_meta));
  const uint32_t reserve = uint32_t(double(rec.total_sprites) * speed);
  if (!init_three_streams(&sd->compressed_sprites, &sd->compressed_sprite_streams, sizeof(emb_sprite_instance),
                          reserve ? reserve : 1))
    return false;

  uint32_t copies = 0, o = 0, i0 = 0;
  // A recorded frame that falls exactly on a window's end belongs to the next window; this margin
  // keeps rounding from pulling it into the earlier one.
  const double eps = tick * 1e-9;
  auto append = [&](uint32_t i, float blend, bool unlink) -> bool {
    emb_soa_buffer &buffer = sd->compressed_sprites;
    buffer.owner = &sd->compressed_sprite_streams;
    if (copies >= buffer.capacity) {
      // The count has to be current before the grow, which is asked to keep the copies made so
      // far.
      buffer.count = copies;
      if (!emb__grow_soa_buffer(&buffer, copies + 1, true, false)) return false;
    }
    emb_sprite_data_sprite_streams &to = sd->compressed_sprite_streams;
    to.sprites[copies] = from.sprites[i];
    to.uids[copies] = from.uids[i];
    to.blend[copies] = blend;
    if (unlink) to.sprites[copies].link = kNone;
    ++copies;
    return true;
  };
  // Since speed is below 1, a window is longer than a tick and at least one recorded frame is used
  // up each time round, so the loop ends.
  while (i0 < n) {
    if (o >= out.frames.size && !out.frames.emplace_zeroed()) return false;
    const double m = o * g, c = (o + 1) * g;
    emb_frame_meta &frame = out.frames.data[o];
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      frame.index_offset[layer] = copies;
      const emb_frame_meta &first = rec.frames.data[i0];
      const double t = i0 * tick;
      for (uint32_t k = 0; k < first.sprite_count[layer]; ++k) {
        const uint32_t i = first.index_offset[layer] + k;
        if (i >= rec.total_sprites) break;
        // The blend is the share of the window the sprite exists for. Linked sprites were there
        // before and get 1; a new one at t gets the part of the window from t to its end.
        const float blend = from.sprites[i].link != kNone ? 1.0f : float((c - t) / (c - m));
        if (!append(i, blend, false)) return false;
      }
      // Covers the rest of the window: with 20 ms ticks and a window from 0 to 40 ms, recorded
      // frame 1 adds its new sprites with blend (40 - 20) / 40 = 0.5.
      for (uint32_t f = i0 + 1; f < n && double(f) * tick < c - eps; ++f) {
        if (!(double(f) * tick > m)) continue;
        const emb_frame_meta &later = rec.frames.data[f];
        for (uint32_t k = 0; k < later.sprite_count[layer]; ++k) {
          const uint32_t i = later.index_offset[layer] + k;
          if (i >= rec.total_sprites) break;
          // A linked sprite has an earlier self, so copying it again would show the same particle
          // twice in one compressed frame.
          if (from.sprites[i].link != kNone) continue;
          if (!append(i, float((c - double(f) * tick) / (c - m)), true)) return false;
        }
      }
      // The copies of a layer are appended without a gap before the next layer starts, so the
      // difference is the layer's count.
      frame.sprite_count[layer] = copies - frame.index_offset[layer];
      frame.total_sprites += frame.sprite_count[layer];
    }
    frame.first_sprite = frame.index_offset[0];
    ++o;
    while (i0 < n && double(i0) * tick < c - eps) ++i0;
  }
  sd->compressed_sprites.count = copies;
  out.total_sprites = copies;
  out.total_memory_for_sprites = copies * uint32_t(sizeof(emb_sprite_instance));
  out.frame_count = o;
  out.animation_length_in_time = float(o * g);

  // Links to the previous compressed frame, one job per frame.
  set_progress(progress, 4);
  // Jobs can run side by side because each writes the links of its own frame only and finds its
  // matches through uids, which no job changes.
  if (emb__worker_thread_count() > 0 && o > 1) {
    emb_vector<emb_sprite_data_frame_job> jobs = {};
    if (jobs.resize(o)) {
      for (uint32_t a = 0; a < o; ++a) {
        jobs.data[a] = {sd, a};
        // The queue is given pointers into the jobs array, so the array must neither move nor be
        // freed until the queue has completed.
        emb__add_work_to_queue(&stage->queue, &jobs.data[a], emb__run_sprite_data_frame_job);
      }
      emb__complete_work_queue(&stage->queue);
    } else {
      // Without memory for the jobs, the same work is done on this thread instead of failing the
      // recording.
      for (uint32_t a = 0; a < o; ++a) emb__link_sprite_data_frame(sd, a);
    }
    jobs.free();
  } else {
    for (uint32_t a = 0; a < o; ++a) emb__link_sprite_data_frame(sd, a);
  }
  set_progress(progress, 6);
  // Gives back what the reserve overshot. A trim that fails leaves the buffer as it was, so its
  // result is not needed.
  emb__trim_soa_buffer(&sd->compressed_sprites);
  return true;
}

// Treats a captured_index other than kNone only as a sign that the ribbon existed before, then
// replaces it by the index of its nearest earlier self in the previous frame, or by kNone if there
// is none.
void link_ribbons(emb_sprite_data_ribbon_streams &s, const emb_sprite_data_info &info) {
  const uint32_t n = info.ribbon_frames.size;
  for (uint32_t f = 0; f < n; ++f) {
    const emb_ribbon_frame_meta &frame = info.ribbon_frames.data[f];
    const emb_ribbon_frame_meta &prev = info.ribbon_frames.data[previous_frame(f, n)];
    if (uint64_t(frame.index_offset) + frame.ribbon_count > info.total_ribbons ||
        uint64_t(prev.index_offset) + prev.ribbon_count > info.total_ribbons)
      continue;
    for (uint32_t i = frame.index_offset; i < frame.index_offset + frame.ribbon_count; ++i) {
      if (s.ribbons[i].captured_index == kNone) continue;
      s.ribbons[i].captured_index = kNone;
      uint32_t best = kNone;
      for (uint32_t j = prev.index_offset; j < prev.index_offset + prev.ribbon_count; ++j) {
        // The earlier self has the same uid and must not be older than this ribbon. In frame 0,
        // which looks at the last frame, this rejects matches from later in the ribbon's life.
        if (s.uids[j].uid != s.uids[i].uid || s.uids[j].age > s.uids[i].age) continue;
        const uint32_t difference = s.uids[i].age - s.uids[j].age;
        if (difference < best) {
          best = difference;
          s.ribbons[i].captured_index = j;
        }
        // A distance of 0 or 1 tick is taken as near enough and ends the search.
        if (difference < 2) break;
      }
    }
  }
}

// The same windows as compress_sprites, without layers. In place of a link, captured_index tells
// whether a ribbon is new: kNone means it first appeared in that recorded frame.
bool compress_ribbons(emb_sprite_data *sd, double tick, double speed, uint32_t *progress) {
  set_progress(progress, 3);
  const emb_sprite_data_info &rec = sd->recorded;
  emb_sprite_data_info &out = sd->compressed;
  const emb_sprite_data_ribbon_streams &from = sd->recorded_ribbon_streams;
  const uint32_t n = rec.ribbon_frames.size;
  const double g = tick / speed;
  const uint32_t planned = uint32_t(double(n) * speed) + 1;
  if (!out.ribbon_frames.resize(planned)) return false;
  std::memset(out.ribbon_frames.data, 0, size_t(planned) * sizeof(emb_ribbon_frame_meta));
  const uint32_t reserve = uint32_t(double(rec.total_ribbons) * speed);
  if (!init_three_streams(&sd->compressed_ribbons, &sd->compressed_ribbon_streams, sizeof(emb_sprite_data_ribbon),
                          reserve ? reserve : 1))
    return false;
  uint32_t copies = 0, o = 0, i0 = 0;
  const double eps = tick * 1e-9;
  auto append = [&](uint32_t i, float blend) -> bool {
    emb_soa_buffer &buffer = sd->compressed_ribbons;
    buffer.owner = &sd->compressed_ribbon_streams;
    if (copies >= buffer.capacity) {
      buffer.count = copies;
      if (!emb__grow_soa_buffer(&buffer, copies + 1, true, false)) return false;
    }
    emb_sprite_data_ribbon_streams &to = sd->compressed_ribbon_streams;
    to.ribbons[copies] = from.ribbons[i];
    to.uids[copies] = from.uids[i];
    to.blend[copies] = blend;
    ++copies;
    return true;
  };
  while (i0 < n) {
    if (o >= out.ribbon_frames.size && !out.ribbon_frames.emplace_zeroed()) return false;
    const double m = o * g, c = (o + 1) * g;
    emb_ribbon_frame_meta &frame = out.ribbon_frames.data[o];
    frame.index_offset = copies;
    frame.captured_offset = 0;
    const emb_ribbon_frame_meta &first = rec.ribbon_frames.data[i0];
    const double t = i0 * tick;
    for (uint32_t k = 0; k < first.ribbon_count; ++k) {
      const uint32_t i = first.index_offset + k;
      if (i >= rec.total_ribbons) break;
      // As with sprites, a ribbon that was there before gets full blend and a new one the
      // remaining share of the window.
      const float blend = from.ribbons[i].captured_index != kNone ? 1.0f : float((c - t) / (c - m));
      if (!append(i, blend)) return false;
    }
    for (uint32_t f = i0 + 1; f < n && double(f) * tick < c - eps; ++f) {
      if (!(double(f) * tick > m)) continue;
      const emb_ribbon_frame_meta &later = rec.ribbon_frames.data[f];
      for (uint32_t k = 0; k < later.ribbon_count; ++k) {
        const uint32_t i = later.index_offset + k;
        if (i >= rec.total_ribbons) break;
        if (from.ribbons[i].captured_index != kNone) continue;
        if (!append(i, float((c - double(f) * tick) / (c - m)))) return false;
      }
    }
    frame.ribbon_count = copies - frame.index_offset;
    ++o;
    while (i0 < n && double(i0) * tick < c - eps) ++i0;
  }
  sd->compressed_ribbons.count = copies;
  out.total_ribbons = copies;
  out.total_memory_for_ribbons = copies * emb_recorded_ribbon_bytes;
  // Must follow the copying, as links are indices into the compressed ribbons and need the final
  // offsets of all frames.
  link_ribbons(sd->compressed_ribbon_streams, out);
  emb__trim_soa_buffer(&sd->compressed_ribbons);
  // Replaces the estimate above by the size the buffer really has after trimming.
  out.total_memory_for_ribbons = uint32_t(sd->compressed_ribbons.total_bytes);
  set_progress(progress, 5);
  return true;
}

// The compressed view as the recorded one: its own frame lists, the recorded
// storage shared.
bool share_recorded(emb_sprite_data *sd) {
  emb_sprite_data_info &out = sd->compressed;
  out = sd->recorded;
  // The assignment above also took over the recorded view's lists; they are dropped without being
  // freed, and the copies below give this view lists of its own.
  out.frames = {};
  out.ribbon_frames = {};
  out.ribbon_emitter_counts = {};
  if (!out.frames.assign(sd->recorded.frames) || !out.ribbon_frames.assign(sd->recorded.ribbon_frames)) return false;
  auto share = [](emb_soa_buffer *to, const emb_soa_buffer *from, void *owner) {
    *to = *from;
    // The stream list is copied separately, while the data pointer stays the recorded buffer's. A
    // write through either view is therefore seen through both.
    to->streams = {};
    to->owner = owner;
    return to->streams.assign(from->streams);
  };
  if (!share(&sd->compressed_sprites, &sd->recorded_sprites, &sd->compressed_sprite_streams) ||
      !share(&sd->compressed_ribbons, &sd->recorded_ribbons, &sd->compressed_ribbon_streams))
    return false;
  // The stream structs are copied as well, as assigning the buffers does not fill in the pointers
  // of the new owner.
  sd->compressed_sprite_streams = sd->recorded_sprite_streams;
  sd->compressed_ribbon_streams = sd->recorded_ribbon_streams;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffer layouts and small steps

bool emb__init_sprite_data_soa(emb_soa_buffer *buffer, emb_sprite_data_sprite_streams *streams, uint32_t capacity) {
  if (!buffer || !streams) return false;
  return init_three_streams(buffer, streams, sizeof(emb_sprite_instance), capacity);
}

bool emb__init_sprite_data_ribbon_soa(emb_soa_buffer *buffer, emb_sprite_data_ribbon_streams *streams,
                                      uint32_t capacity) {
  if (!buffer || !streams) return false;
  return init_three_streams(buffer, streams, sizeof(emb_sprite_data_ribbon), capacity);
}

// Shrinks a buffer to its live elements plus its spare ones. Returns false only when memory ran
// out, and the buffer is then unchanged because the new one is built beside it.
bool emb__trim_soa_buffer(emb_soa_buffer *buffer) {
  if (!buffer || buffer->count == buffer->capacity) return true;
  void *owner = buffer->owner;
  // A moved stream must be announced to the owner struct, or its pointers would keep naming freed
  // memory.
  auto point_owner = [owner](const emb_soa_stream &stream) {
    if (owner) std::memcpy(static_cast<char *>(owner) + stream.owner_offset, &stream.data, sizeof(void *));
  };
  if (buffer->count == 0) {
    // The data goes; the layout stays so that the buffer can be laid out again.
    if (buffer->data) emb_Free(emb__current_allocator(), buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->start = 0;
    buffer->total_bytes = 0;
    for (emb_soa_stream &stream : buffer->streams) {
      stream.data = nullptr;
      point_owner(stream);
    }
    return true;
  }
  const uint64_t wanted = uint64_t(buffer->count) + buffer->spare;
  if (wanted > UINT32_MAX || wanted == buffer->capacity) return true;
  // A buffer of no capacity grows to exactly the wanted one.
  emb_soa_buffer fresh = {};
  fresh.element_bytes = buffer->element_bytes;
  fresh.block = buffer->block;
  fresh.alignment = buffer->alignment;
  fresh.spare = buffer->spare;
  if (!fresh.streams.assign(buffer->streams)) return false;
  for (emb_soa_stream &stream : fresh.streams) stream.data = nullptr;
  if (!emb__grow_soa_buffer(&fresh, uint32_t(wanted), false, true)) {
    fresh.streams.free();
    return false;
  }
  const uint32_t capacity = buffer->capacity;
  const uint32_t live = buffer->count < capacity ? buffer->count : capacity;
  const uint32_t start = capacity ? buffer->start % capacity : 0;
  // Live elements may wrap round the end of the old storage. With capacity 8, start 6 and 5 live,
  // 2 are copied from places 6 and 7, then 3 from the front, and the new buffer starts at 0.
  const uint32_t first = live < capacity - start ? live : capacity - start;
  for (uint32_t i = 0; i < buffer->streams.size; ++i) {
    const uint64_t size = buffer->streams.data[i].element_size;
    const char *from = static_cast<const char *>(buffer->streams.data[i].data);
    char *to = static_cast<char *>(fresh.streams.data[i].data);
    if (!from || !to) continue;
    std::memcpy(to, from + uint64_t(start) * size, uint64_t(first) * size);
    if (live > first) std::memcpy(to + uint64_t(first) * size, from, uint64_t(live - first) * size);
  }
  if (buffer->data) emb_Free(emb__current_allocator(), buffer->data);
  buffer->streams.free();
  fresh.count = live;
  fresh.start = 0;
  fresh.owner = owner;
  *buffer = fresh;
  for (const emb_soa_stream &stream : buffer->streams) point_owner(stream);
  return true;
}

// Switching on reserves the sprite arrays and their uid arrays; switching off frees the uid arrays
// only, and release_stage frees the sprite arrays itself.
bool emb__toggle_sprite_capture(emb_stage *stage, bool on) {
  if (!EMB_INVARIANT(stage)) return false;
  if (!on) {
    clear_flags(stage, embStageFlag_capture_arrays);
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
      for (uint32_t b = 0; b < 2; ++b) stage->capture_links[layer][b].free();
    return true;
  }
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    for (uint32_t b = 0; b < 2; ++b) {
      // A layer of capacity 0 still reserves one element.
      const uint32_t capacity = stage->layer_capacity[layer] ? stage->layer_capacity[layer] : 1;
      emb_buffer &sprites = stage->layer_sprites[layer][b];
      if (sprites.element_size == 0) sprites.element_size = sizeof(emb_sprite_instance);
      if (!stage->capture_links[layer][b].reserve(capacity) || !sprites.reserve(capacity)) {
        emb_PrintMessage("Emberloom error: the stage could not allocate the arrays of a sprite-data recording.");
        return false;
      }
    }
  // Set after every reserve has succeeded, so the flag does not announce arrays that are missing.
  set_flags(stage, embStageFlag_capture_arrays);
  return true;
}

// Widens a 16-bit float bit by bit: the exponent's bias goes from 15 to 127 and the mantissa moves
// up by 13 bits. For example 0x3C00 has exponent 15, which becomes 127, so the result is 1.0.
float emb__half_to_float(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // A subnormal half is a normal float, so its mantissa is shifted until the leading one
      // reaches bit 10. For 0x0001 that takes 10 shifts, e ends at 9 and the exponent is 103,
      // which is 2 to the power -24.
      int e = -1;
      do {
        ++e;
        mantissa <<= 1;
      } while (!(mantissa & 0x400u));
      bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FFu) << 13;
    }
  } else if (exponent == 0x1F) {
    // Infinity stays infinity, and a NaN keeps its mantissa bits and so stays a NaN.
    bits = sign | 0x7F800000u | mantissa << 13;
  } else {
    bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
  }
  float out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

// Turns the step from a sprite's linked earlier self into its stretch and packed direction. Links
// must already be absolute. It is meant to run once per recording: a second run would find the
// directions set and zero the stretch of those sprites.
void emb__update_sprite_links(emb_sprite_data *sprite_data) {
  if (!sprite_data) return;
  const emb_sprite_data_info &info = sprite_data->recorded;
  emb_sprite_instance *sprites = sprite_data->recorded_sprite_streams.sprites;
  if (!sprites) return;
  const uint32_t total = info.total_sprites;
  for (const emb_frame_meta &frame : info.frames)
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      const uint32_t first = frame.index_offset[layer];
      for (uint32_t i = first; i < first + frame.sprite_count[layer] && i < total; ++i) {
        emb_sprite_instance &sprite = sprites[i];
        if (sprite.link == kNone || sprite.direction != 0) {
          sprite.stretch = 0.0f;
          continue;
        }
        // Reported and left as it is, because reading the linked sprite would go past the
        // recording.
        if (sprite.link >= total) {
          emb_PrintMessage("Error: instance.captured_index out of range.");
          continue;
        }
        const emb_sprite_instance &previous = sprites[sprite.link];
        // The tiny amount added to z gives a sprite that did not move a length above 0, so it
        // still has a direction.
        const float d[3] = {sprite.position[0] - previous.position[0], sprite.position[1] - previous.position[1],
                            sprite.position[2] - previous.position[2] + 1e-6f};
        const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Inverse square root by the bit trick and one Newton step.
        float y = squared;
        uint32_t bits;
        std::memcpy(&bits, &y, sizeof bits);
        bits = 0x5F3759DFu - (bits >> 1);
        std::memcpy(&y, &bits, sizeof y);
        y = y * (1.5f - 0.5f * squared * y * y);
        // y approximates one over the length, so its reciprocal gives the distance moved without a
        // square root.
        const float length = squared > 0.0f ? 1.0f / y : 0.0f;
        // The stored stretch acts as a factor and is scaled by the distance covered since the
        // previous frame.
        sprite.stretch *= length;
        float unit[3] = {d[0], d[1], d[2]};
        if (squared > 0.0f)
          for (float &u : unit) u *= y;
        uint32_t word = 0;
        for (uint32_t k = 0; k < 3; ++k) {
          // Keeps each component within what a signed byte can hold after scaling by 127.
          float v = unit[k];
          if (v > 1.0f) v = 1.0f;
          if (v < -1.0f) v = -1.0f;
          // One signed byte per axis, x lowest: a unit of (0, 0, 1) packs to 0x007F0000, and -1 on
          // x gives 0x81 in the low byte. The cast through uint8_t keeps the sign from spilling
          // into the other bytes.
          word |= uint32_t(uint8_t(int8_t(v * 127.0f))) << (8 * k);
        }
        sprite.direction = word;
      }
    }
}

// Relinks one compressed frame after compress_sprites has copied everything. A copied link still
// holds an index into the recording, so it is read only as a sign that the sprite had an earlier
// self.
void emb__link_sprite_data_frame(emb_sprite_data *sprite_data, uint32_t frame) {
  if (!sprite_data) return;
  const emb_sprite_data_info &info = sprite_data->compressed;
  emb_sprite_data_sprite_streams &s = sprite_data->compressed_sprite_streams;
  // The frame list can be longer than the frames in use, so the smaller number counts; otherwise
  // frame 0 could look back at an unused, empty frame.
  const uint32_t n = info.frame_count < info.frames.size ? info.frame_count : info.frames.size;
  if (frame >= n || !s.sprites || !s.uids) return;
  const emb_frame_meta &current = info.frames.data[frame];
  const emb_frame_meta &prev = info.frames.data[previous_frame(frame, n)];
  const uint32_t total = info.total_sprites;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    const uint32_t first = current.index_offset[layer], count = current.sprite_count[layer];
    const uint32_t prev_first = prev.index_offset[layer], prev_count = prev.sprite_count[layer];
    if (uint64_t(first) + count > total || uint64_t(prev_first) + prev_count > total) continue;
    for (uint32_t i = first; i < first + count; ++i) {
      if (s.sprites[i].link == kNone) continue;
      uint32_t link = kNone, best = kNone;
      const emb_uid_record me = s.uids[i];
      for (uint32_t j = prev_first; j < prev_first + prev_count; ++j) {
        // A candidate older than this sprite cannot be its earlier self, even if the uid matches.
        if (s.uids[j].uid != me.uid || s.uids[j].age > me.age) continue;
        const uint32_t difference = me.age - s.uids[j].age;
        // At equal distance the later candidate wins, unless the search has already stopped at a
        // distance below 2.
        if (difference <= best) {
          best = difference;
          link = j;
        }
        if (difference < 2) break;
      }
      // Becomes kNone when the previous frame holds no match, so no index into the recording is
      // left behind.
      s.sprites[i].link = link;
    }
  }
}

// ---------------------------------------------------------------------------
// Recording

namespace {

// What the counting pass found: per frame slot the sprites and ribbons it
// will hold, the totals, whether the loop wrapped and how many ticks ran.
struct Counted {
  emb_vector<emb_frame_meta> frames = {};
  emb_vector<emb_ribbon_frame_meta> ribbon_frames = {};
  // Totals are kept in 64 bits so that they cannot wrap before count_frames compares them with the
  // limit.
  uint64_t sprites = 0;
  uint64_t ribbons = 0;
  bool wrapped = false;
  // Ticks the counting pass ran, skipped ones included; the upper bound for the capture pass.
  uint32_t ticks = 0;
};

bool check_request(emb_stage *stage, emb_effect_descriptor *effect, emb_sprite_data_settings *settings,
                   float updates_per_second) {
  if (!stage || !emb__has_object_tag(stage, emb_object_stage) || !effect || !emb__is_descriptor(effect) ||
      effect->type != embDescriptorType_effect || !effect->library || !settings) {
    emb_PrintMessage("Emberloom error: recording sprite data needs a stage, an effect of a library and its settings.");
    return false;
  }
  // Written as a negated comparison so that a NaN rate is turned away as well.
  if (!(updates_per_second > 0.0f) || !std::isfinite(updates_per_second)) {
    emb_PrintMessage("Emberloom error: recording sprite data needs an update rate above 0 (was given %f).",
                     double(updates_per_second));
    return false;
  }
  // claim_stage waits for the running update to end, and a call from inside that update would wait
  // for itself.
  if (emb__current_stage == stage) {
    emb_PrintMessage("Emberloom error: sprite data cannot be recorded from inside the stage's own update.");
    return false;
  }
  return true;
}

// Waits for a recording of another thread, then for the update, and marks
// the stage as recording.
void claim_stage(emb_stage *stage) {
  std::unique_lock<std::mutex> held(stage->control.lock);
  const std::thread::id self = std::this_thread::get_id();
  // Polls once per millisecond with the lock released, so the recording thread can take the lock
  // to clear its mark. A mark left by this same thread does not block it.
  while (stage->control.recording && stage->control.recording_thread != self) {
    held.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held.lock();
  }
  // Set while the lock is still held from the last check, so two waiting threads cannot both take
  // the stage.
  stage->control.recording = 1;
  stage->control.recording_thread = self;
  set_flags(stage, embStageFlag_recording);
  emb__wait_for_stage_update_locked(&stage->control, held);
}

// The tick length and the recording length (an auto length ends with the
// effect); clamps the settings' frame rate into [30, 240].
void start_recorder(Recorder &r, emb_stage *stage, emb_effect_descriptor *effect, emb_sprite_data_settings *settings,
                    float updates_per_second) {
  r.stage = stage;
  r.effect = effect;
  r.settings = settings;
  r.tick = 1000.0 / double(updates_per_second);
  r.loop = (settings->flags & embSpriteData_loop) != 0;
  r.offset = settings->frame_offset;
  r.extra = settings->extra_frames_count;
  // The comparison with itself fails only for NaN, which would slip through the range tests and is
  // set to 30 as well.
  if (settings->recording_frame_rate < 30.0f || !(settings->recording_frame_rate == settings->recording_frame_rate))
    settings->recording_frame_rate = 30.0f;
  if (settings->recording_frame_rate > 240.0f) settings->recording_frame_rate = 240.0f;
  // Automatic length needs its flag without the loop flag, and an effect that ends by itself;
  // otherwise the settings' number of frames applies.
  r.auto_length = (settings->flags & (embSpriteData_loop | embSpriteData_auto_length)) == embSpriteData_auto_length &&
                  emb__is_finite_effect(effect);
  r.frame_limit = r.auto_length ? emb_recording_tick_limit : settings->frames;
  // The spawn steps give wrapping single sprites this length less 1 ms.
  stage->recording_ms = float(double(r.frame_limit) * r.tick);
  // Saved here, before the first prepare_stage overwrites the camera and the warmup time.
  std::memcpy(r.saved_camera, stage->camera_position, sizeof r.saved_camera);
  r.saved_warmup = effect->warmup_time;
}

// The counting pass: runs the ticks and counts each frame slot's sprites and
// ribbons. False when memory ran out or the totals are too large for a link.
// The host asked the recording to stop.
bool cancelled(const Recorder &r) { return r.cancel && r.cancel->load(std::memory_order_relaxed) != 0; }

// Counts what each slot will hold. In a looped recording, ticks after the wrap add to the slots
// from 0 on: with a limit of 3, the fourth recorded tick is added to slot 0, so the effect's tail
// overlaps its beginning.
bool count_frames(Recorder &r, Counted &k) {
  emb_stage *stage = r.stage;
  bool ok = true;
  Advance a;
  for (uint32_t t = 0; ok && t < emb_recording_tick_limit; ++t) {
    if (cancelled(r)) return false;
    if (!a.seen && !effect_running(r)) break;  // an empty stage will show nothing
    run_tick(r);
    k.ticks = t + 1;
    // Skipped ticks still move the effect forward; they just take no slot.
    if (t < r.offset) continue;
    uint32_t counts[emb_stage_layers], sum = 0;
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      counts[layer] = tick_sprites(stage, layer).size;
      sum += counts[layer];
    }
    const uint32_t ribbons = count_live_ribbons(stage);
    const bool any = sum > 0 || ribbons > 0;
    // With a fixed length and no loop an empty tick is kept as an empty frame, so the recording
    // has the length asked for.
    if (a.seen && !any && (r.auto_length || r.loop)) break;
    // Empty ticks before the first sprite or ribbon take no slot, so slot 0 holds something.
    if (!a.seen && !any) continue;
    while (ok && k.frames.size <= a.slot) ok = k.frames.emplace_zeroed() && k.ribbon_frames.emplace_zeroed();
    if (!ok) break;
    emb_frame_meta &meta = k.frames.data[a.slot];
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) meta.sprite_count[layer] += counts[layer];
    meta.total_sprites += sum;
    k.ribbon_frames.data[a.slot].ribbon_count += ribbons;
    k.sprites += sum;
    k.ribbons += ribbons;
    a.seen = true;
    ++a.slot;
    if (a.wrapped) ++a.since_wrap;
    if (a.slot >= r.frame_limit) {
      if (!r.loop) break;
      a.slot = 0;
      a.wrapped = true;
      a.since_wrap = 0;
    }
    // From the wrap on the effect is asked to stop, but the pass goes on until a tick shows
    // nothing, so that the remaining particles are counted too.
    if (a.wrapped && a.since_wrap >= r.extra) stop_effect_loop(r);
  }
  k.wrapped = a.wrapped;
  // A link shares its 32 bits between the index and flag bits, so the totals must stay below 2 to
  // the power 28.
  if (k.sprites > 0xFFFFFFF || k.ribbons > 0xFFFFFFF) {
    emb_PrintMessage("Emberloom error: the sprite-data recording of \"%s\" holds more sprites than a link can name.",
                     r.effect->name.data);
    ok = false;
  }
  return ok;
}

// The sprite data to fill, emptied: the caller's, else the library's entry
// of the effect (freed first), else a new entry. Null when memory ran out.
emb_sprite_data *take_sprite_data(emb_effect_descriptor *effect, emb_sprite_data *given) {
  emb_effect_library *library = effect->library;
  emb_sprite_data *sd = given;
  if (sd) {
    std::memset(static_cast<void *>(sd), 0, sizeof *sd);  // its earlier content is the caller's
  } else if ((sd = library->sprite_data.Find(effect->path_hash)) != nullptr) {
    emb__free_sprite_data(sd);
    std::memset(static_cast<void *>(sd), 0, sizeof *sd);
  } else {
    emb_sprite_data zeroed;
    std::memset(static_cast<void *>(&zeroed), 0, sizeof zeroed);
    sd = library->sprite_data.Insert(effect->path_hash, zeroed);
  }
  return sd;
}

// The recorded view's description from the counts (its frame lists move
// out of k), the settings' frame count and length, and each frame's offsets.
void describe_recording(Recorder &r, emb_sprite_data *sd, Counted &k) {
  const emb_effect_descriptor *effect = r.effect;
  const uint32_t n = k.frames.size;
  emb__reset_soa_buffer(&sd->recorded_sprites);
  emb__reset_soa_buffer(&sd->compressed_sprites);
  emb__reset_soa_buffer(&sd->recorded_ribbons);
  emb__reset_soa_buffer(&sd->compressed_ribbons);
  emb_sprite_data_info &info = sd->recorded;
  info.name = effect->name;
  info.path_hash = effect->path_hash;
  info.frame_count = n;
  info.animation_length_in_time = float(n * r.tick);
  // The list's storage passes to the sprite data. Emptying k's copy keeps the caller's later free
  // from releasing it.
  info.frames = k.frames;
  k.frames = {};
  // Without ribbons the list stays in k, which frees it, and the recorded view has no ribbon
  // frames.
  if (k.ribbons) {
    info.ribbon_frames = k.ribbon_frames;
    k.ribbon_frames = {};
  }
  // The settings are also an output: they receive the frame count and length really recorded.
  r.settings->frames = n;
  r.settings->animation_length = info.animation_length_in_time;
  sd->playback_speed = r.settings->playback_speed;

  // Ranges follow one another by frame and then by layer. Frames with layer counts 2, 1 and 3, 0
  // start their layers at 0, 2 and at 3, 6, so a layer's range ends where the next begins.
  uint32_t running = 0;
  for (emb_frame_meta &meta : info.frames) {
    meta.first_sprite = running;
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      meta.index_offset[layer] = running;
      running += meta.sprite_count[layer];
    }
    std::memset(meta.counters, 0, sizeof meta.counters);
  }
  running = 0;
  for (emb_ribbon_frame_meta &meta : info.ribbon_frames) {
    meta.index_offset = meta.captured_offset = running;
    running += meta.ribbon_count;
  }
}

// The stage reclaimed for the capture pass, the recorded streams sized by the
// counts and the staging buffers. False when memory ran out.
bool prepare_capture(Recorder &r, Capture &c, const Counted &k, const float camera_position[3]) {
  emb_sprite_data *sd = c.sd;
  emb_sprite_data_info &info = sd->recorded;
  const uint32_t n = info.frame_count;
  // Fits in 32 bits because count_frames has turned larger totals away.
  info.total_sprites = uint32_t(k.sprites);
  info.total_memory_for_sprites = uint32_t(k.sprites * sizeof(emb_sprite_instance));
  bool ok = prepare_stage(r, camera_position) &&
            emb__init_sprite_data_soa(&sd->recorded_sprites, &sd->recorded_sprite_streams, info.total_sprites) &&
            c.counters.resize(n * emb_stage_layers, 0u);
  if (ok && k.ribbons) {
    info.total_ribbons = uint32_t(k.ribbons);
    info.total_memory_for_ribbons = uint32_t(k.ribbons * emb_recorded_ribbon_bytes);
    // Entries start at kNone, which finish_ribbons reads as an emitter that recorded no path.
    ok = emb__init_sprite_data_ribbon_soa(&sd->recorded_ribbons, &sd->recorded_ribbon_streams, info.total_ribbons) &&
         sd->ribbon_emitter_first_segment.resize(r.effect->library->ribbon_properties.size, kNone) &&
         c.ribbon_counters.resize(n, 0u) && c.ribbon_buckets.resize(info.total_ribbons, 0u) &&
         init_three_streams(&c.ribbon_staging, &c.ribbon_staging_streams, sizeof(emb_sprite_data_ribbon),
                            emb_sprite_staging_capacity);
  }
  // A starting size only; capture_layer grows a layer's staging when a slot holds more.
  for (uint32_t layer = 0; ok && layer < emb_stage_layers; ++layer)
    ok = emb__init_sprite_data_soa(&c.staging[layer], &c.staging_streams[layer], emb_sprite_staging_capacity);
  return ok;
}

// The capture pass: replays the counting pass (it never needs more ticks)
// and captures each frame slot's sprites and ribbons.
void capture_frames(Recorder &r, Capture &c, const Counted &k) {
  emb_stage *stage = r.stage;
  const uint32_t n = c.sd->recorded.frame_count;
  Advance b;
  for (uint32_t t = 0; t < k.ticks; ++t) {
    if (cancelled(r)) return;
    if (!b.seen && !effect_running(r)) break;
    run_tick(r);
    if (t < r.offset) continue;
    uint32_t sum = 0;
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) sum += tick_sprites(stage, layer).size;
    // The walk over the ribbons is saved when the counting pass found none.
    const uint32_t ribbons = k.ribbons ? count_live_ribbons(stage) : 0;
    const bool any = sum > 0 || ribbons > 0;
    if (b.seen && !any && (r.auto_length || r.loop)) break;
    if (!b.seen && !any) continue;
    if (b.slot >= n) break;
    c.first_after_offset = !b.seen && r.offset > 0;
    // Slots are captured in order without a gap, because each layer's shift is handed from one
    // slot to the next.
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) capture_layer(r, c, b.slot, layer);
    if (k.ribbons) capture_ribbons(r, c, b.slot);
    b.seen = true;
    ++b.slot;
    if (b.wrapped) ++b.since_wrap;
    if (b.slot >= n) {
      // A wrap happens only if the counting pass wrapped too, since otherwise no room was counted
      // for a second lap.
      if (!r.loop || !k.wrapped) break;
      b.slot = 0;
      b.wrapped = true;
      b.since_wrap = 0;
    }
    if (b.wrapped && b.since_wrap >= r.extra) stop_effect_loop(r);
  }
}

// A slot the capture filled less than the count sized keeps zeroed sprites
// without links in its remainder; the first such slot is reported.
void unlink_missing_sprites(Recorder &r, Capture &c) {
  emb_sprite_data *sd = c.sd;
  const emb_sprite_data_info &info = sd->recorded;
  for (uint32_t f = 0; f < info.frame_count; ++f)
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      const emb_frame_meta &meta = info.frames.data[f];
      const uint32_t held = c.counters.data[f * emb_stage_layers + layer];
      if (held < meta.sprite_count[layer]) {
        // A link left at 0 would read as a link to the first sprite of the previous frame's layer.
        for (uint32_t i = meta.index_offset[layer] + held; i < meta.index_offset[layer] + meta.sprite_count[layer]; ++i)
          sd->recorded_sprite_streams.sprites[i].link = kNone;
        if (!r.mismatch_reported) {
          r.mismatch_reported = true;
          emb_PrintMessage(
              "Emberloom error: the capture pass of the sprite-data recording of \"%s\" saw fewer sprites than its "
              "counting pass.",
              r.effect->name.data);
        }
      }
    }
}

// Links between frames, the particles' motion and the ribbons' segments.
void finish_recording(Recorder &r, Capture &c, const Counted &k) {
  emb_sprite_data *sd = c.sd;
  const emb_sprite_data_info &info = sd->recorded;
  sd->recorded_sprites.count = info.total_sprites;
  for (uint32_t i = 0; i < info.total_sprites; ++i) sd->recorded_sprite_streams.blend[i] = 1.0f;
  resolve_links(r, sd);
  finish_links(r, sd);
  emb__update_sprite_links(sd);
  if (k.ribbons) {
    sd->recorded_ribbons.count = info.total_ribbons;
    finish_ribbons(r, c, sd);
  }
}

// The compressed view for a playback speed below 1, else the recorded view
// shared as the compressed one. False when memory ran out.
bool compress_or_share(emb_stage *stage, emb_sprite_data *sd, emb_sprite_data_settings *settings, double tick,
                       uint32_t *progress) {
  double speed = settings->playback_speed;
  if (!(speed > 0.0) || !std::isfinite(speed)) speed = 1.0;  // no compression for a speed that is not above 0
  bool ok = true;
  // A speed of 1 or more needs no longer frames. At 0.5 about half as many frames remain.
  if (speed < 1.0) {
    ok = compress_sprites(stage, sd, tick, speed, progress);
    if (ok && sd->recorded.total_ribbons) {
      ok = compress_ribbons(sd, tick, speed, progress);
    } else if (ok) {
      // compress_ribbons was not run, so this view is left without ribbon frames.
      sd->compressed.ribbon_frames.free();
      sd->compressed.total_ribbons = 0;
    }
    if (ok) {
      sd->compressed.name = sd->recorded.name;
      sd->compressed.path_hash = sd->recorded.path_hash;
      // Keeps the number of recorded frames next to the smaller compressed one.
      sd->compressed.real_frames = sd->recorded.frame_count;
      sd->compressed.frames_after_compression = sd->compressed.frame_count;
      settings->compressed_frames = sd->compressed.frame_count;
      settings->animation_length = sd->compressed.animation_length_in_time;
    }
  } else {
    ok = share_recorded(sd);
    if (ok) {
      // The ribbon storage is shared, so the recorded view's ribbons are linked by this as well.
      link_ribbons(sd->compressed_ribbon_streams, sd->compressed);
      settings->compressed_frames = sd->recorded.frame_count;
    }
  }
  return ok;
}

}  // namespace

// Runs claim, counting pass, description, capture pass, release and compression in that order.
// Once the stage is claimed, every way out goes through release_stage, without which other threads
// would wait for it forever.
bool emb__record_sprite_data(emb_stage *stage, emb_effect_descriptor *effect, emb_sprite_data_settings *settings,
                             emb_sprite_data *sprite_data, float updates_per_second, const float camera_position[3],
                             uint32_t *progress, const std::atomic<uint8_t> *cancel) {
  if (!check_request(stage, effect, settings, updates_per_second)) return false;
  claim_stage(stage);
  Recorder r = {};
  r.cancel = cancel;
  set_progress(progress, 0);
  start_recorder(r, stage, effect, settings, updates_per_second);
  r.cancel = cancel;
  // Nothing was asked for, but the stage is already claimed and has to be released.
  if (r.frame_limit == 0) {
    release_stage(r);
    return false;
  }

  Counted k;
  bool ok = prepare_stage(r, camera_position) && count_frames(r, k);

  set_progress(progress, 1);
  emb_sprite_data *sd = sprite_data;
  // Tells whether sd was emptied by this call. A recording stopped during the counting pass leaves
  // the caller's sprite data untouched.
  bool taken = false;
  if (ok) {
    sd = take_sprite_data(effect, sprite_data);
    ok = taken = sd != nullptr;
  }
  if (ok) describe_recording(r, sd, k);
  // Frees whatever describe_recording did not take over, which is everything if the counting
  // failed.
  k.frames.free();
  k.ribbon_frames.free();

  Capture c = {};
  c.sd = sd;
  // An effect that showed nothing is not an error: the capture is skipped and an empty recording
  // goes on to the last step.
  if (ok && (k.sprites || k.ribbons)) {
    ok = prepare_capture(r, c, k, camera_position);
    if (ok) {
      capture_frames(r, c, k);
      if (!cancelled(r)) {
        unlink_missing_sprites(r, c);
        finish_recording(r, c, k);
      }
    }
  }
  free_capture(c);
  // Comes after finish_recording, which still reads the stage's ribbon buckets, and before the
  // compression, which works on the sprite data and needs only the stage's work queue.
  release_stage(r);

  // The last look at the stop request; the compression below runs to its end. Partly filled sprite
  // data is freed and zeroed.
  if (cancelled(r)) {
    if (taken) {
      emb__free_sprite_data(sd);
      std::memset(static_cast<void *>(sd), 0, sizeof *sd);
    }
    return false;
  }
  if (ok) ok = compress_or_share(stage, sd, settings, r.tick, progress);
  if (!ok) {
    emb_PrintMessage("Emberloom error: the sprite-data recording of \"%s\" ran out of memory.", effect->name.data);
    if (sd) emb__free_sprite_data(sd);
    return false;
  }
  return true;
}

// Records on the calling thread and returns when the work is done. It passes no stop request, and
// the progress values go to a local that is not read.
bool emb_RecordSpriteData(emb_effect_descriptor *effect, emb_sprite_data_settings *settings,
                          emb_sprite_data *sprite_data, emb_stage *stage, float updates_per_second,
                          const float camera_position[3]) {
  uint32_t progress = 0;
  return emb__record_sprite_data(stage, effect, settings, sprite_data, updates_per_second, camera_position, &progress);
}
