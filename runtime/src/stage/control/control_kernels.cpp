// Control kernels that run inside a control job around the motion update: uid
// bookkeeping of sprite-data recordings, the capture of world positions for
// emitters that spawn from this emitter's particles, line edge traversal and
// the kernels of ticks without sprite output. Each works four ring slots at a
// time over the job's own lane groups; the lanes in front of the oldest and
// behind the newest particle are computed like the others, and only records
// indexed by sprite (uid records) are limited to the job's live particles.
// Also the link of a looped recording's first frame to its last.
#include <cstring>
#include <initializer_list>

#include "math/noise_internal.h"
#include "stage/control/control_kernels_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Aligned load: p must be 16-byte aligned and slot a multiple of 4, or the instruction faults.
// Both hold here because the banks are allocated at 16-byte alignment and lane groups start on
// multiples of 4.
inline __m128 load_f(const float *p, uint32_t slot) { return _mm_load_ps(p + slot); }
inline __m128i load_u(const uint32_t *p, uint32_t slot) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(p + slot));
}
inline void store_u(uint32_t *p, uint32_t slot, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i *>(p + slot), v);
}

// The ring slots of the job's lane groups in turn (emb__control_group_slot
// without a division per group).
inline uint32_t first_slot(const emb_control_context *ctx) { return ctx->group_begin % ctx->capacity; }
// Slot and capacity are both multiples of 4, so stepping past the end lands exactly on the
// capacity and wraps to 0. With a capacity of 12 the slots run 8, 0, 4, 8.
inline uint32_t next_slot(const emb_control_context *ctx, uint32_t slot) {
  slot += 4;
  return slot >= ctx->capacity ? 0 : slot;
}

// A context whose lane groups can be visited: streams present, a ring of at
// least one group.
bool has_groups(const emb_control_context *ctx) {
  // The capacity test also keeps the remainder in first_slot from dividing by zero. Job, effect
  // and bank are not tested, so a kernel that needs one of them tests it itself.
  return ctx && ctx->streams && ctx->emitter && ctx->stage && ctx->capacity >= 4 && ctx->group_count > 0;
}

// Call this after has_groups, which establishes that ctx->streams is not null.
bool has_streams(const emb_control_context *ctx, std::initializer_list<uint32_t> streams) {
  for (uint32_t s : streams)
    if (!ctx->streams->stream[s]) return false;
  return true;
}

// v turned by the unit quaternion q = (w, x, y, z) in every lane.
void rotate_lanes(const emb_quaternion &q, __m128 v[3]) {
  emb__rotate_wide(_mm_set1_ps(q.w), _mm_set1_ps(q.x), _mm_set1_ps(q.y), _mm_set1_ps(q.z), v);
}

emb_quaternion quaternion_of(const float wxyz[4]) { return emb_quaternion{wxyz[0], wxyz[1], wxyz[2], wxyz[3]}; }

uint32_t emission_type_of(const emb_control_context *ctx) {
  // A job without spawn controls counts as point emission, which selects none of the path, ribbon
  // or other-emitter cases in emb__capture_transform.
  return ctx->job && ctx->job->spawn_controls ? ctx->job->spawn_controls->emission_type : embEmissionType_point;
}

bool ordered_effect(const emb_effect_instance *effect) {
  return effect && (effect->descriptor_flags & emb_effect_order_flags);
}

// The capture bank's streams when the emitter has one that covers every slot
// of its particle bank, else null.
emb_capture_bank_streams *capture_streams(const emb_control_context *ctx) {
  const emb_emitter_instance *emitter = ctx->emitter;
  if (!(emitter->property_flags & embPropertyFlag_spawn_location_source)) return nullptr;
  const uint32_t bank = emitter->capture_bank;
  if (bank == EMB_NO_INDEX || bank >= ctx->stage->capture_banks.banks.size) return nullptr;
  // Capture data is written at the particle's own ring slot, so a smaller capture bank would be
  // overrun. emb__reserve_particle_slots can leave it smaller when its growth fails, and the
  // capture is then skipped.
  if (ctx->stage->capture_banks.banks.data[bank].capacity < ctx->capacity) return nullptr;
  emb_capture_bank_streams *streams = emb__capture_bank_streams(ctx->stage, bank);
  for (void *s : streams->stream)
    if (!s) return nullptr;
  return streams;
}

// World positions of the job's groups into capture streams first..first+2,
// with the life fraction (clamped to 1) into stream 6 when asked.
void capture_positions(emb_control_context *ctx, bool current, uint32_t first, bool life) {
  // The location link stream is required in every space, because its address is passed for each
  // group even where only the spawn-location space uses it.
  if (!has_groups(ctx) ||
      !has_streams(ctx, {embParticleStream_position_x, embParticleStream_position_y, embParticleStream_position_z,
                         embParticleStream_life_fraction, embParticleStream_location_link}))
    return;
  emb_capture_bank_streams *capture = capture_streams(ctx);
  if (!capture) return;
  emb_capture_transform transform;
  // The transform depends on the emitter and effect alone, so it is worked out once per job and
  // then applied to every group.
  emb__capture_transform(ctx, current, &transform);
  const float *px = emb__stream_f(ctx, embParticleStream_position_x);
  const float *py = emb__stream_f(ctx, embParticleStream_position_y);
  const float *pz = emb__stream_f(ctx, embParticleStream_position_z);
  const float *fraction = emb__stream_f(ctx, embParticleStream_life_fraction);
  const uint32_t *handles = emb__stream_u(ctx, embParticleStream_location_link);
  float *out[3] = {static_cast<float *>(capture->stream[first]), static_cast<float *>(capture->stream[first + 1]),
                   static_cast<float *>(capture->stream[first + 2])};
  float *life_out = static_cast<float *>(capture->stream[embCaptureStream_life_fraction]);
  const __m128 one = _mm_set1_ps(1.0f);
  for (uint32_t g = 0, slot = first_slot(ctx); g < ctx->group_count; ++g, slot = next_slot(ctx, slot)) {
    const __m128 p[3] = {load_f(px, slot), load_f(py, slot), load_f(pz, slot)};
    __m128 world[3];
    emb__capture_world_lanes(&transform, p, handles + slot, world);
    for (uint32_t c = 0; c < 3; ++c) _mm_store_ps(out[c] + slot, world[c]);
    // A fraction of 1.02 is stored as 1. The operand order matters for a NaN as well: the minimum
    // instruction returns its second operand then, so the stored value is 1.
    if (life) _mm_store_ps(life_out + slot, _mm_min_ps(load_f(fraction, slot), one));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Four-lane pieces

__m128i emb__renew_uid_lanes(__m128i uid, __m128 age, __m128i flags, bool wrap_single) {
  // With wrap_single set, a particle keeps its uid through every loop.
  if (wrap_single) return uid;
  const __m128i loops = _mm_and_si128(flags, _mm_set1_epi32(int32_t(embParticleFlag_loop_mask)));
  // A lane restarts when its loop bits are non-zero and its age is exactly 0. A newly spawned
  // particle also has age 0, but with zero loop bits it keeps the uid it was given.
  const __m128i restarted = _mm_andnot_si128(_mm_cmpeq_epi32(loops, _mm_setzero_si128()),
                                             _mm_castps_si128(_mm_cmpeq_ps(age, _mm_setzero_ps())));
  // The new uid is a hash of the old uid and the loop bits, so it is repeatable and each loop
  // builds on the one before. Running this twice on a lane whose age is still 0 would therefore
  // hash it twice.
  const __m128i renewed = emb__hash32_wide(_mm_xor_si128(loops, uid));
  return _mm_blendv_epi8(uid, renewed, restarted);
}

__m128i emb__line_kill_lanes(__m128 y, __m128 length, __m128i flags) {
  // Both ends belong to the line: with a length of 10, y of 0 or 10 stays and 10.5 or -0.1 is
  // marked for removal. A NaN fails both comparisons and is not marked.
  const __m128 outside = _mm_or_ps(_mm_cmpgt_ps(y, length), _mm_cmplt_ps(y, _mm_setzero_ps()));
  return _mm_or_si128(flags, _mm_and_si128(_mm_castps_si128(outside), _mm_set1_epi32(int32_t(embParticleFlag_remove))));
}

__m128i emb__line_loop_lanes(__m128 *y, __m128 length, __m128i flags) {
  // The mask is taken before y changes, since the flag below needs the old comparison. With a
  // length of 10, y = 10.5 becomes 0.5 and gains the expired flag, while y = 10 or a negative y is
  // left as it is.
  const __m128 past = _mm_cmpgt_ps(*y, length);
  *y = _mm_sub_ps(*y, _mm_and_ps(past, length));
  return _mm_or_si128(flags, _mm_and_si128(_mm_castps_si128(past), _mm_set1_epi32(int32_t(embParticleFlag_expired))));
}

void emb__capture_transform(const emb_control_context *ctx, bool current, emb_capture_transform *out) {
  // Clearing first, then setting scale 1 and the identity rotation, gives the caller defined
  // values even when the context or its emitter is null and the function returns early.
  std::memset(static_cast<void *>(out), 0, sizeof(*out));
  out->scale = 1.0f;
  out->rotation = {1.0f, 0.0f, 0.0f, 0.0f};
  if (!ctx || !ctx->emitter) return;
  const emb_emitter_instance *emitter = ctx->emitter;
  const emb_effect_instance *effect = ctx->effect;
  const uint32_t type = emission_type_of(ctx);
  const bool relative = (emitter->property_flags & embPropertyFlag_relative_position) != 0;
  const bool from_source = type == embEmissionType_other_emitter || type == embEmissionType_spawn_on_ribbon;
  // Spawn locations are used only when the effect owns a store and the particles do not take their
  // place from another emitter or a ribbon. This case is tested first and so wins over the
  // ribbon-relative one.
  const bool at_locations = relative && effect && (effect->flags & embEffectState_owns_store) && !from_source;
  const bool shares_ribbon_frame = (emitter->state_flags & embEmitterState_ribbon_relative) != 0;
  const float s = ctx->job ? ctx->job->overall_scale : 1.0f;
  const emb_quaternion r = quaternion_of(current ? emitter->rotation : emitter->previous_rotation);
  const float *t = current ? emitter->position : emitter->previous_position;
  out->scale = s;
  out->rotation = r;
  for (uint32_t c = 0; c < 3; ++c) {
    // Path emission leaves the handle offset out. The other types carry it here for the spaces
    // that add an offset before turning.
    out->offset[c] = type == embEmissionType_path ? 0.0f : emitter->handle_offset[c];
    out->translation[c] = t[c];
  }
  if (at_locations) {
    out->space = embCaptureSpace_locations;
    out->store = effect->store;
    out->previous_locations = !current;
    // The emitter keeps its offset from the effect at every location: turned
    // back by R here, so that turning by R below restores it.
    emb_vec3 back;
    // For a unit quaternion the conjugate is the inverse, so negating x, y and z is enough.
    const emb_quaternion inverse{r.w, -r.x, -r.y, -r.z};
    emb__rotate_by_quaternion(&back, inverse,
                              {emitter->position[0] - effect->position[0], emitter->position[1] - effect->position[1],
                               emitter->position[2] - effect->position[2]});
    // Dividing by the scale cancels a later multiplication by it: 6 units at scale 2 are kept as
    // 3. A zero or negative scale uses 1, which avoids dividing by zero.
    const float k = s > 0.0f ? 1.0f / s : 1.0f;
    out->offset[0] += back.x * k;
    out->offset[1] += back.y * k;
    out->offset[2] += back.z * k;
  } else if ((relative && type != embEmissionType_path && !from_source) || shares_ribbon_frame) {
    // A ribbon-relative emitter ends up here even with path emission, because this test precedes
    // the path one. Its offset is then zero.
    out->space = embCaptureSpace_relative;
  } else if (relative && type == embEmissionType_path) {
    out->space = embCaptureSpace_path;
    // Path space takes the emitter's present rotation for both captures, replacing the one chosen
    // by `current`. The translation still follows `current`.
    out->rotation = quaternion_of(emitter->rotation);
  } else {
    out->space = embCaptureSpace_world;
  }
}

void emb__capture_world_lanes(const emb_capture_transform *transform, const __m128 p[3], const uint32_t *handles,
                              __m128 out[3]) {
  const __m128 scale = _mm_set1_ps(transform->scale);
  switch (transform->space) {
    case embCaptureSpace_locations: {
      const __m128 offset[3] = {_mm_set1_ps(transform->offset[0]), _mm_set1_ps(transform->offset[1]),
                                _mm_set1_ps(transform->offset[2])};
      const __m128 scales[3] = {scale, scale, scale};
      // The placing call receives out as its position argument, so the local positions must be
      // copied there first.
      for (uint32_t c = 0; c < 3; ++c) out[c] = p[c];
      emb__place_at_spawn_locations_wide(transform->store, handles, 0, transform->previous_locations,
                                         transform->rotation, offset, scales, out, nullptr, nullptr);
      return;
    }
    case embCaptureSpace_relative:
    case embCaptureSpace_path: {
      __m128 v[3];
      for (uint32_t c = 0; c < 3; ++c)
        v[c] =
            transform->space == embCaptureSpace_relative ? _mm_add_ps(p[c], _mm_set1_ps(transform->offset[c])) : p[c];
      rotate_lanes(transform->rotation, v);
      // The order is offset, turn, scale, translate. Without rotation, p = 1, offset 2, scale 2
      // and translation 10 give (1 + 2) * 2 + 10 = 16. Swapping steps would scale the translation
      // or turn about the wrong point.
      for (uint32_t c = 0; c < 3; ++c)
        out[c] = _mm_add_ps(_mm_mul_ps(scale, v[c]), _mm_set1_ps(transform->translation[c]));
      return;
    }
    default:
      // World-space particles already hold world positions, so scale, rotation and offset are
      // ignored.
      for (uint32_t c = 0; c < 3; ++c) out[c] = p[c];
      return;
  }
}

// ---------------------------------------------------------------------------
// uid kernels

void emb__control_particle_uid(emb_control_context *ctx) {
  if (!has_groups(ctx) || !ctx->bank ||
      !has_streams(
          ctx, {embParticleStream_uid, embParticleStream_age, embParticleStream_flags, embParticleStream_depth_index}))
    return;
  emb_stage *stage = ctx->stage;
  const emb_emitter_instance *emitter = ctx->emitter;
  const bool wrap = (emitter->state_flags & embSimulationFlag_wrap_single) != 0;
  const bool ordered = ordered_effect(ctx->effect);
  emb_vector<emb_uid_record> &list = stage->capture_links[ctx->layer & 3][stage->instance_buffer & 1];
  uint32_t *uids = emb__stream_u(ctx, embParticleStream_uid);
  const float *ages = emb__stream_f(ctx, embParticleStream_age);
  const uint32_t *flags = emb__stream_u(ctx, embParticleStream_flags);
  const uint32_t *depth_index = emb__stream_u(ctx, embParticleStream_depth_index);
  const uint32_t capacity = ctx->capacity;
  // Reducing the start below the capacity lets the offset calculation in the lane loop wrap with
  // one addition.
  const uint32_t start = ctx->bank->start % capacity;
  const uint32_t count = ctx->bank->count;
  const uint32_t base = ctx->layer_offset + emitter->first_sprite;
  const uint32_t properties = emitter->properties;
  const bool timed = ctx->tick_ms > 0.0f;
  // The divisor is 1 when there is no tick length; the quotient is not used then, so this only
  // keeps zero out of the vector.
  const __m128 tick = _mm_set1_ps(timed ? ctx->tick_ms : 1.0f);
  const __m128 tenth = _mm_set1_ps(0.1f);
  // Ages past 2^31 ticks stay at the largest count the conversion holds.
  const __m128 most_ticks = _mm_set1_ps(2147483520.0f);

  for (uint32_t g = 0, slot = first_slot(ctx); g < ctx->group_count; ++g, slot = next_slot(ctx, slot)) {
    const __m128 age = load_f(ages, slot);
    const __m128i uid = emb__renew_uid_lanes(load_u(uids, slot), age, load_u(flags, slot), wrap);
    // All four lanes are stored, including those that get no record below, so the stream stays
    // current for the next tick.
    store_u(uids, slot, uid);
    // (uint)((age + 0.1) / tick ms), kept in [0, 2^31) (a NaN age gives 0);
    // without a tick length every age is 0 ticks.
    __m128 ticks = _mm_setzero_ps();
    // The added 0.1 ms stops rounding from losing a tick: an age of 49.99 with 10 ms ticks gives
    // 50.09 / 10, hence 5 instead of 4. Zero must stay the second operand of the maximum, since
    // that is the one returned for a NaN.
    if (timed) ticks = _mm_min_ps(_mm_max_ps(_mm_div_ps(_mm_add_ps(age, tenth), tick), _mm_setzero_ps()), most_ticks);
    alignas(16) uint32_t lane_uid[4], lane_ticks[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lane_uid), uid);
    _mm_store_si128(reinterpret_cast<__m128i *>(lane_ticks), _mm_cvttps_epi32(ticks));
    for (uint32_t lane = 0; lane < 4; ++lane) {
      // Only particles that have a sprite this tick get a record.
      const uint32_t offset = slot + lane >= start ? slot + lane - start : slot + lane + capacity - start;
      // With capacity 12 and start 10, slot 1 is offset 3 and slot 8 is offset 10. Slots in front
      // of the oldest particle thus get large offsets and fail the count test, unless the ring is
      // full enough for them to hold real particles.
      if (offset >= count || offset >= ctx->live) continue;
      // Ordered effects place sprites by depth, so the record goes where the depth index puts the
      // sprite. Otherwise sprites follow ring order from the emitter's first one.
      const uint64_t index = ordered ? uint64_t(depth_index[slot + lane]) + ctx->layer_offset : uint64_t(base) + offset;
      if (index >= list.size) continue;
      list.data[index] = emb_uid_record{lane_uid[lane], lane_ticks[lane], properties};
    }
  }
}

void emb__control_particle_uid_warmup(emb_control_context *ctx) {
  if (!has_groups(ctx) || !has_streams(ctx, {embParticleStream_uid, embParticleStream_age, embParticleStream_flags}))
    return;
  // Renewal would return every uid unchanged in this case, so the pass over the groups is skipped.
  if (ctx->emitter->state_flags & embSimulationFlag_wrap_single) return;
  uint32_t *uids = emb__stream_u(ctx, embParticleStream_uid);
  const float *ages = emb__stream_f(ctx, embParticleStream_age);
  const uint32_t *flags = emb__stream_u(ctx, embParticleStream_flags);
  for (uint32_t g = 0, slot = first_slot(ctx); g < ctx->group_count; ++g, slot = next_slot(ctx, slot)) {
    // A restart shows only while the age is 0, so a tick without records must still renew the uids
    // or the loop would keep its old one.
    store_u(uids, slot, emb__renew_uid_lanes(load_u(uids, slot), load_f(ages, slot), load_u(flags, slot), false));
  }
}

// ---------------------------------------------------------------------------
// Capture and warm-up

void emb__control_particle_capture_spawn_locations(emb_control_context *ctx) {
  // This uses the emitter's previous transform and leaves the life fraction alone. Particle
  // positions are read as the stream holds them at the call, so its place relative to the motion
  // update decides which tick's positions are captured.
  capture_positions(ctx, false, embCaptureStream_previous_x, false);
}

void emb__control_particle_transform_warmup(emb_control_context *ctx) {
  // Fills the current positions and the life fraction, using the emitter's current transform.
  capture_positions(ctx, true, embCaptureStream_position_x, true);
}

void emb__control_particle_image_frame_warmup(emb_control_context *ctx) {
  if (!has_groups(ctx) || !has_streams(ctx, {embParticleStream_image_frame})) return;
  const float rate = ctx->emitter->image_frame_rate;
  if (rate == 0.0f) return;
  // At 30 frames a second and a 0.02 s tick, each particle advances 0.6 of a frame. The sum is
  // stored without wrapping to the image's frame count.
  const __m128 step = _mm_set1_ps(rate * ctx->tick_seconds);
  float *frames = emb__stream_f(ctx, embParticleStream_image_frame);
  for (uint32_t g = 0, slot = first_slot(ctx); g < ctx->group_count; ++g, slot = next_slot(ctx, slot)) {
    _mm_store_ps(frames + slot, _mm_add_ps(load_f(frames, slot), step));
  }
}

// ---------------------------------------------------------------------------
// Line edge traversal

void emb__control_particle_line_behaviour_kill(emb_control_context *ctx) {
  if (!has_groups(ctx) || !has_streams(ctx, {embParticleStream_position_y, embParticleStream_flags})) return;
  const __m128 length = _mm_set1_ps(ctx->emitter->shape_size[1]);
  const float *ys = emb__stream_f(ctx, embParticleStream_position_y);
  uint32_t *flags = emb__stream_u(ctx, embParticleStream_flags);
  for (uint32_t g = 0, slot = first_slot(ctx); g < ctx->group_count; ++g, slot = next_slot(ctx, slot)) {
    store_u(flags, slot, emb__line_kill_lanes(load_f(ys, slot), length, load_u(flags, slot)));
  }
}

void emb__control_particle_line_behaviour_loop(emb_control_context *ctx) {
  if (!has_groups(ctx) || !has_streams(ctx, {embParticleStream_position_y, embParticleStream_flags})) return;
  const __m128 length = _mm_set1_ps(ctx->emitter->shape_size[1]);
  float *ys = emb__stream_f(ctx, embParticleStream_position_y);
  uint32_t *flags = emb__stream_u(ctx, embParticleStream_flags);
  for (uint32_t g = 0, slot = first_slot(ctx); g < ctx->group_count; ++g, slot = next_slot(ctx, slot)) {
    __m128 y = load_f(ys, slot);
    // The helper moves y in place, so the positions are stored only after this call.
    store_u(flags, slot, emb__line_loop_lanes(&y, length, load_u(flags, slot)));
    _mm_store_ps(ys + slot, y);
  }
}

// ---------------------------------------------------------------------------
// Looped recordings

void emb__link_looped_recording(emb_sprite_data_sprite_streams *sprites, const emb_sprite_data_info *recording) {
  if (!sprites || !recording || !sprites->sprites || !sprites->uids) return;
  uint32_t frames = recording->frames.size;
  // A positive frame count smaller than the list limits the search: 64 entries with a count of 60
  // make entry 59 the last frame. A count of 0 falls back to the whole list.
  if (recording->frame_count > 0 && recording->frame_count < frames) frames = recording->frame_count;
  if (frames == 0) return;
  const emb_frame_meta &first = recording->frames.data[0];
  const emb_frame_meta &last = recording->frames.data[frames - 1];
  const uint64_t total = recording->total_sprites;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    const uint64_t a = first.index_offset[layer], na = first.sprite_count[layer];
    const uint64_t b = last.index_offset[layer], nb = last.sprite_count[layer];
    // Sums are made in 64 bits so they cannot wrap. A layer whose first or last range reaches past
    // the recorded sprites is skipped, and the other layers are still linked.
    if (a + na > total || b + nb > total) continue;
    for (uint64_t i = a; i < a + na; ++i) {
      uint32_t &link = sprites->sprites[i].link;
      // Only links stored as relative are rewritten; sprites without a link stay that way.
      if (link == embSpriteLink_none || !(link & embSpriteLink_relative)) continue;
      const uint32_t uid = sprites->uids[i].uid;
      // The link becomes the absolute sprite index in the last frame: a uid found at entry 92
      // gives 92. If a uid occurs twice the later entry wins, and without a match the link keeps
      // its value. The cost is the product of both frames' sprite counts.
      for (uint64_t j = b; j < b + nb; ++j)
        if (sprites->uids[j].uid == uid) link = uint32_t(j);
    }
  }
}
