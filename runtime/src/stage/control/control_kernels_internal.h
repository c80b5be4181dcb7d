// Particle control kernels around the motion update: the per-emitter age job
// (ageing, loop counts, expiry, removal and compaction of the bank), the uid
// kernels of sprite-data recordings, the capture of world positions for
// emitters that spawn from this emitter's particles, line edge traversal and
// the warm-up kernels of ticks without sprite output; and the link of a
// looped recording's first frame to its last.
//
// Every kernel but the age job runs inside a control job over the job's lane
// groups (emb_control_context, stage/control/control_internal.h) and writes only the
// stream slots of those groups. The age job runs alone on its emitter's bank
// after every control job of the tick has finished; its groups are those of
// emb__control_lane_groups over the whole bank, so a full ring that does not
// start on a group boundary is still aged once per slot.
//
// ---------------------------------------------------------------------------
// Records written here that other areas read
//
// uid records (emb_uid_record, 12 bytes; the lists are
// emb_stage::capture_links[layer][instance buffer & 1], parallel to the
// recording's per-layer sprite arrays emb_stage::layer_sprites):
//   word 0  uid: the particle's stream 0 after renewal (below)
//   word 1  age in ticks: (uint)((age ms + 0.1) / tick ms); 0 when the tick
//           length is not above 0
//   word 2  the emitter's emb_emitter_properties index (emitter->properties)
// One record per particle that has a sprite this tick (its offset from the
// ring start below the emitter's reserved sprites), at
//   - ordered effects (draw order by depth or age): stream 14 + the job's
//     layer offset;
//   - otherwise: layer offset + the emitter's first sprite + the particle's
//     offset from the ring start (the sprite index the instance output uses).
// An index at or beyond the list's size is not written.
// Only while stage flags 0x4000 (recording) and 0x8000 (uid lists) are both
// set; during warm-up ticks nothing is recorded (the uid is still renewed).
//
// uid renewal: a particle whose age is exactly 0 with a loop count above 0
// (a single-shot particle that restarted) on an emitter without the
// wrap-single simulation flag (0x40000000) gets uid = emb__hash32(loop count
// XOR uid), written back to stream 0; other particles keep theirs.
//
// Capture bank streams (emb_capture_bank_streams, slot-aligned with the
// source emitter's particle bank):
//   3, 4, 5  world position before this tick's motion (capture kernel, every
//            tick of a spawn-location source)
//   0, 1, 2  world position after it, and 6 life fraction clamped to 1
//            (transform warm-up, ticks without output only; in output ticks
//            the instance output writes them)
//   7        moved with its particle when the age job compacts the bank
// World positions (s = the job's overall scale, O = the emitter's handle
// offset, zero for path emitters; rotations apply emb__rotate_by_quaternion):
//   locations: relative emitters of effects that spawn at user spawn
//              locations (emission type not 7 or 8): s x rotate(rotate(P + O',
//              R), location rotation) + location position, O' = O + the
//              emitter's offset from its effect turned back by R and divided
//              by s (when s is above 0); an unknown location gives position 0
//   relative:  other relative emitters (not emission type 6, 7 or 8) and
//              emitters that share a relative ribbon emitter's frame:
//              s x rotate(P + O, R) + T
//   path:      relative path emitters: s x rotate(P, R') + T
//   world:     everything else: P
// The capture uses the previous tick's rotation R and position T (R' the
// current rotation) and the locations' previous positions; the transform
// warm-up uses the current rotation, position and location positions.
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "stage/control/control_internal.h"
#include "stage/stage_internal.h"

// Bits of the particle flag stream (18).
enum : uint32_t {
  embParticleFlag_loop_mask = 0xFF,  // loop counter, saturates at 255
  embParticleFlag_expired = 0x100,  // expired or looped since the last output
  embParticleFlag_remove = 0x200,  // to be removed
};

// ---------------------------------------------------------------------------
// The age job

// Emitter-level rules of one age job, fixed for all its lane groups.
struct emb_age_rules {
  float tick_ms;
  uint32_t single_shot_limit;  // 0: no limit
  bool single;  // property flag 0x4: expired particles restart
  bool kill_at_expiry;  // expired particles are removed, never restart
  bool kill_all;  // simulation flag 0x10: every particle is removed
  bool wrap_single;  // simulation flag 0x40000000: expiry sets no 0x100
};

// One lane group of the age job. age (stream 2) grows by the tick; inverse
// life is stream 3; life fraction (stream 4) and flags (stream 18) are
// written. location_dead lanes (all ones) are removed; location_kill lanes
// are killed at expiry like every lane with rules->kill_at_expiry.
void emb__age_particle_lanes(const emb_age_rules *rules, __m128 inverse_life, __m128i location_dead,
                             __m128i location_kill, __m128 *age, __m128 *life_fraction, __m128i *flags);

// The job function the tick posts (data: emb_age_job).
void emb__control_particle_age(emb_work_queue *queue, void *job);

// ---------------------------------------------------------------------------
// Four-lane pieces of the control kernels, shared with their tests

// uid renewal of four particles (see above).
__m128i emb__renew_uid_lanes(__m128i uid, __m128 age, __m128i flags, bool wrap_single);

// Line edge traversal; y is the position along the line, length its length.
// Kill: 0x200 where y > length or y < 0. Loop: where y > length, y -= length
// and 0x100.
__m128i emb__line_kill_lanes(__m128 y, __m128 length, __m128i flags);
__m128i emb__line_loop_lanes(__m128 *y, __m128 length, __m128i flags);

// How the capture kernels turn particle positions into world positions.
enum emb_capture_space : uint32_t {
  embCaptureSpace_world = 0,
  embCaptureSpace_locations = 1,
  embCaptureSpace_relative = 2,
  embCaptureSpace_path = 3,
};

struct emb_capture_transform {
  uint32_t space;  // emb_capture_space
  emb_quaternion rotation;  // R (or R' for path emitters)
  float offset[3];  // O, or O' at locations
  float translation[3];  // T
  float scale;  // s
  const emb_spawn_location_store *store;  // at locations
  bool previous_locations;  // the locations' previous positions
};

// The transform of the job's emitter: current = false for the capture before
// the update (previous rotation and position), true for the transform
// warm-up.
void emb__capture_transform(const emb_control_context *ctx, bool current, emb_capture_transform *out);

// World positions of four particles at local positions p; handles are the
// four lanes' location handles (stream 17, read only at locations).
void emb__capture_world_lanes(const emb_capture_transform *transform, const __m128 p[3], const uint32_t *handles,
                              __m128 out[3]);

// ---------------------------------------------------------------------------
// Kernels run by emb__control_particles (declared in control_internal.h):
// emb__control_particle_uid, emb__control_particle_uid_warmup,
// emb__control_particle_capture_spawn_locations,
// emb__control_particle_line_behaviour_kill,
// emb__control_particle_line_behaviour_loop,
// emb__control_particle_transform_warmup,
// emb__control_particle_image_frame_warmup.

// ---------------------------------------------------------------------------
// Looped recordings

// For every layer, every sprite of the recording's first frame whose link
// word is not 0xFFFFFFFF but has bit 31 set (no previous instance) is linked
// to the sprite of the last frame's same layer with the same uid (first word
// of their uid records): its link becomes that sprite's index in the
// recorded sprite stream (the last frame's index_offset of the layer plus
// its position in the layer). The last match wins; without one the link
// stays. Frames whose offsets or counts pass total_sprites are skipped.
void emb__link_looped_recording(emb_sprite_data_sprite_streams *sprites, const emb_sprite_data_info *recording);
