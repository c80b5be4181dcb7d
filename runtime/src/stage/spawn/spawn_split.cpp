// One emitter's spawn split over particle ranges, each range a job of its own
// whose new particles come out byte for byte as the whole spawn makes them.
//
// A range [first, end) needs every generator it draws from at the state the
// whole spawn has reached at particle `first`. The steps' generators are
// xorshift128+ pairs, linear over GF(2): n steps of one are a 128 x 128 bit
// matrix, and the matrices of the powers of two, computed once, make any jump
// a product of at most 64 of them. That only works while a step takes the
// same number of values for every particle, so a spawn splits only when all
// its steps do; the table below gives the count per step and option.
//
// Whatever else a step carries from particle to particle must also be known
// at `first`: the uid counter and the depth entry advance by one per
// particle, and the running spawn index of the laid-out directions and rolls
// is the spawn total plus the particle's index. Location runs, grid cursors,
// source walks, trajectories and splatter's rejection test carry state that
// is not, so their spawns stay whole.
#include <cmath>

#include "emberloom/graph_sets.h"
#include "stage/spawn/spawn_internal.h"

namespace {

inline bool has_property(const emb_emitter_instance *e, uint32_t flag) { return (e->property_flags & flag) != 0; }
inline bool has_emitter_flag(const emb_emitter_instance *e, uint32_t flag) { return (e->emitter_flags & flag) != 0; }

// A 128 x 128 bit matrix over GF(2) as its columns: column j is the image of
// state bit j (bits 0-63 of word 0, then word 1).
struct bit_matrix {
  uint64_t column[128][2];
};

void apply(const bit_matrix &m, uint64_t state[2]) {
  uint64_t lo = 0, hi = 0;
  for (uint32_t w = 0; w < 2; ++w) {
    const uint64_t word = state[w];
    for (uint32_t b = 0; b < 64; ++b) {
      const uint64_t mask = 0 - ((word >> b) & 1);
      lo ^= m.column[w * 64 + b][0] & mask;
      hi ^= m.column[w * 64 + b][1] & mask;
    }
  }
  state[0] = lo;
  state[1] = hi;
}

// One generator step as a state transition (the value it returns is not
// needed).
void step(uint64_t state[2]) { (void)emb__random_u64(state); }

// power[k] is the transition of 2^k steps.
struct jump_table {
  bit_matrix power[64];

  jump_table() {
    for (uint32_t j = 0; j < 128; ++j) {
      uint64_t unit[2] = {j < 64 ? uint64_t(1) << j : 0, j >= 64 ? uint64_t(1) << (j - 64) : 0};
      step(unit);
      power[0].column[j][0] = unit[0];
      power[0].column[j][1] = unit[1];
    }
    for (uint32_t k = 1; k < 64; ++k) {
      for (uint32_t j = 0; j < 128; ++j) {
        uint64_t c[2] = {power[k - 1].column[j][0], power[k - 1].column[j][1]};
        apply(power[k - 1], c);
        power[k].column[j][0] = c[0];
        power[k].column[j][1] = c[1];
      }
    }
  }
};

const jump_table &jumps() {
  static const jump_table table;
  return table;
}

bool is_point_like(uint32_t type) { return type == embEmissionType_point || type == embEmissionType_user; }

// Values per particle of the spin step.
uint32_t spin_draws(const emb_spawn_work *work, const emb_emitter_instance *emitter) {
  const emb_effect_descriptor *d = emitter->descriptor;
  const float offset = d ? d->angle_offset : 0.0f;
  const uint32_t setting = work->properties ? work->properties->angle_setting : 0;
  const bool align_roll = (setting & 0x4) != 0;
  if (emitter->state_flags & embSimulationFlag_billboard_free)
    return 3 + ((setting & 0x40) ? 0 : 1) + ((setting & 0x80) ? 0 : 1) + (align_roll ? 0 : 1);
  // 2D: the roll spin, then the roll.
  if (align_roll) return 1;
  const uint32_t distribution = work->properties ? work->properties->roll_distribution : 0;
  if (distribution == 0) return 2;
  uint32_t divisions = work->properties->roll_divisions;
  if (divisions < 1) divisions = 1;
  const float jitter = work->properties->roll_jitter;
  const bool full = offset >= emb_full_turn_range;
  const float step = full ? offset / float(divisions) : (divisions > 1 ? offset / float(divisions - 1) : 0.0f);
  return step * jitter * 0.5f > 0.0f ? 2 : 1;
}

// Values per particle the emission direction takes of the work's pair: two
// for the spread, when there is one (point-like emission only).
uint32_t direction_draws(const emb_spawn_work *work, const emb_emitter_instance *emitter) {
  const float range = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_range);
  const emb_emitter_properties *p = work->properties;
  float spread = range * 0.5f;
  if (p && p->emission_distribution != 0) spread = emb__emission_distribution(p, range, 0, emitter->salt).half_spread;
  return spread != 0.0f ? 2 : 0;
}

}  // namespace

void emb__jump_spawn_random(uint64_t state[2], uint64_t n) {
  if (n == 0) return;
  const jump_table &table = jumps();
  for (uint32_t k = 0; n; ++k, n >>= 1)
    if (n & 1) apply(table.power[k], state);
}

// Values per particle of each step (the kinds of embSpawnDraws_*), for
// point-like emission without user locations:
//
//   step          values per particle
//   age           1 (life), 0 when the life spans the whole recording; +1 with random colour
//   position      0 (a point)
//   velocity      0
//   weight        1 when the base weight is not 0 and the variation above 0, else 0
//   direction     2 (spread, from the work's pair) when the spread is not 0, else 0
//   splatter      a rejection loop: not fixed, the spawn stays whole
//   noise         3; motion randomness 0
//   image frame   1 with a random start frame on an image of several frames, else 0
//   size          1 with uniform size, else 2
//   spin          1 (roll spin), then 3D: 2 (pitch and yaw spin) + 1 per angle offset
//                 (pitch, yaw, roll) that is not fixed; 2D roll: 0 aligned, 1 random,
//                 with a roll distribution 1 when it jitters, else 0
bool emb__spawn_draw_table(const emb_stage *stage, const emb_spawn_work *work, uint32_t draws[embSpawnDraws_count]) {
  if (!work->stage || work->emitter >= stage->emitters.size) return false;
  const emb_emitter_instance *emitter = &stage->emitters[work->emitter];
  const uint32_t type = emb__spawn_emission_type(work);
  if (!is_point_like(type) || work->store || work->run_count) return false;
  if (has_property(emitter, embPropertyFlag_spawn_location_source)) return false;
  if (stage->spawn_callback && type == embEmissionType_user) return false;
  const float splatter =
      emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_splatter) * emb__spawn_multiplier(work, 8);
  if (splatter != 0.0f && std::isfinite(splatter)) return false;

  const bool whole_recording = has_emitter_flag(emitter, embEmitterFlag_wrap_single_sprite) &&
                               has_property(emitter, embPropertyFlag_single) && work->spawn_controls &&
                               work->spawn_controls->single_shot_limit == 0 &&
                               (stage->flags & embStageFlag_recording_loop);
  draws[embSpawnDraws_age] = (whole_recording ? 0 : 1) + (has_property(emitter, embPropertyFlag_random_color) ? 1 : 0);

  const float m = emb__spawn_multiplier(work, 9);
  const float b = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_weight) * m;
  const float t = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_weight) * m;
  draws[embSpawnDraws_weight] = b != 0.0f && t > 0.0f ? 1 : 0;

  draws[embSpawnDraws_direction] = direction_draws(work, emitter);
  draws[embSpawnDraws_noise] = (emitter->control_flags & 0x10003) ? 3 : 0;

  const emb_image_data *image = emitter->descriptor ? emitter->descriptor->shape : nullptr;
  const float frames = image ? image->frame_count : 1.0f;
  draws[embSpawnDraws_image_frame] =
      has_property(emitter, embPropertyFlag_image_random_start_frame) && frames > 1.0f ? 1 : 0;
  draws[embSpawnDraws_size] = has_emitter_flag(emitter, embEmitterFlag_base_uniform_size) ? 1 : 2;
  draws[embSpawnDraws_spin] = spin_draws(work, emitter);
  return true;
}

uint32_t emb__spawn_part_count(const emb_stage *stage, const emb_spawn_work *work, uint32_t part_size,
                               uint32_t draws[embSpawnDraws_count]) {
  if (stage->whole_spawns || part_size == 0 || work->count <= part_size) return 0;
  if (!emb__spawn_draw_table(stage, work, draws)) return 0;
  return uint32_t((uint64_t(work->count) + part_size - 1) / part_size);
}

void emb__make_spawn_part(emb_spawn_part_job *job, const emb_spawn_work *work, uint32_t first, uint32_t end,
                          const uint32_t draws[embSpawnDraws_count]) {
  job->work = *work;
  job->work.batch = 0;
  job->work.part = &job->part;
  job->part.first = first;
  job->part.end = end;
  job->part.random[0] = work->random[0];
  job->part.random[1] = work->random[1];
  for (uint32_t k = 0; k < embSpawnDraws_count; ++k) job->part.draws[k] = draws[k];
}

void emb__begin_spawn_part(emb_spawn_work *work) {
  const emb_spawn_part *part = work->part;
  if (!part) return;
  work->uid_counter += part->first;
  // Only sorted effects' spawns take depth entries (one per particle).
  if (work->depth_list && (work->effect_flags & emb_effect_order_flags)) work->depth_entries += part->first;
}

namespace {

// The work's pair at the part's starting state moved past the direction
// values of `particles` particles.
void jump_direction_pair(emb_spawn_work *work, uint64_t particles) {
  const emb_spawn_part *part = work->part;
  if (!part) return;
  work->random[0] = part->random[0];
  work->random[1] = part->random[1];
  emb__jump_spawn_random(work->random, uint64_t(part->draws[embSpawnDraws_direction]) * particles);
}

}  // namespace

void emb__enter_spawn_part_direction(emb_spawn_work *work) {
  if (work->part) jump_direction_pair(work, work->part->first);
}

void emb__leave_spawn_part_direction(emb_spawn_work *work) {
  if (work->part) jump_direction_pair(work, work->count);
}
