// Spawn attributes: age, life and identity, image frame, size, spin and
// initial angles, velocity scale, weight, noise offsets, and the emission
// direction routines of the micro update.
#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "graphs/graphs_internal.h"
#include "stage/ribbons/ribbons_internal.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

inline emb_emitter_instance *emitter_of(const emb_spawn_work *work) { return &work->stage->emitters[work->emitter]; }
inline bool has_property(const emb_emitter_instance *e, uint32_t flag) { return (e->property_flags & flag) != 0; }
inline bool has_emitter_flag(const emb_emitter_instance *e, uint32_t flag) { return (e->emitter_flags & flag) != 0; }

// Maps an angle in radians to a 10-bit integer centred on 511. A full turn spans 511 units, so 0
// gives 511, plus one turn gives 1022 and minus one turn gives 0.
inline uint32_t pack_angle(float a) {
  const float v = a / emb_two_pi * 511.0f + 511.0f;
  // The negated test also sends a NaN to 0. Together with the upper clamp it keeps the value in
  // range before the conversion, because converting an out-of-range float to an unsigned integer
  // is undefined.
  if (!(v > 0.0f)) return 0;
  return v >= 1023.0f ? 1023u : uint32_t(v);
}

// Life fractions of the sources an Other Emitter or Spawn on Ribbon spawn
// follows: the walk starts at the saved source cursor, takes one source per
// new particle and wraps at the source's live count. Spawn on Ribbon reads
// the age fractions of the source's live ribbons; the age step, which runs
// before the position step, first saves this tick's round-robin start (the
// start the position step saves again). Without a readable source it yields
// nothing.
struct source_walk {
  // For a capture bank, start, count and capacity describe a ring of life fractions. For ribbons,
  // fraction stays null and the nonzero ribbons.count is what steers next().
  const float *fraction = nullptr;
  uint32_t start = 0, count = 0, capacity = 0, cursor = 0;
  emb_ribbon_source ribbons = {};

  // Returns false when the caller should spawn without a source, and next() may be called only
  // after a true result. Each step opens its own walk from the same saved cursor, so the first
  // particle written by the age, size and velocity steps follows the same source, and so on down
  // the batch.
  bool open(const emb_spawn_work *work, const emb_emitter_instance *emitter, bool first = false) {
    if (work->emission_type == embEmissionType_spawn_on_ribbon) {
      // The write goes through the stage because emitter is const here. It must come before the
      // cursor is read below, or the age step would start from an older cursor than the later
      // steps.
      if (first)
        work->stage->emitters[work->emitter].saved_source_cursor =
            float(emb__ribbon_source_start(work->stage, emitter));
      if (!emb__open_ribbon_source(work->stage, emitter, &ribbons)) return false;
      count = ribbons.count;
      const float c = emitter->saved_source_cursor;
      // The cursor is stored as a float, so it is range checked before the cast; a NaN, a negative
      // value or one too large for 32 bits starts at source 0. The modulo brings a cursor saved
      // while more ribbons were live back into range.
      cursor = c > 0.0f && c < 4294967040.0f ? uint32_t(c) % count : 0;
      return true;
    }
    if (work->emission_type != embEmissionType_other_emitter) return false;
    emb_stage *stage = work->stage;
    if (emitter->capture_bank == EMB_NO_INDEX || emitter->capture_bank >= stage->capture_banks.banks.size) return false;
    const emb_soa_buffer &bank = stage->capture_banks.banks[emitter->capture_bank];
    emb_capture_bank_streams *streams = emb__capture_bank_streams(stage, emitter->capture_bank);
    // An empty bank is refused here, since count and capacity are both used as divisors further
    // on.
    if (!streams || !bank.count || !bank.capacity) return false;
    fraction = static_cast<const float *>(streams->stream[embCaptureStream_life_fraction]);
    if (!fraction) return false;
    start = bank.start, count = bank.count, capacity = bank.capacity;
    const float c = emitter->saved_source_cursor;
    cursor = c > 0.0f && c < 4294967040.0f ? uint32_t(c) % count : 0;
    return true;
  }
  float next() {
    if (ribbons.count) {
      const float v = emb__ribbon_source_fraction(&ribbons, cursor);
      if (++cursor >= count) cursor = 0;
      return v;
    }
    // Logical position to ring position: with start 6, cursor 3 and capacity 8 this reads element
    // 1. The sum is made in 64 bits so that it cannot wrap before the modulo.
    const float u = fraction[(uint64_t(start) + cursor) % capacity];
    if (++cursor >= count) cursor = 0;
    return u;
  }
};

// A factor graph of the emitter over a source's life fraction (1 without it).
// While the steps run the work holds the emitter's graph set, so a particle
// does not look it up again.
float factor(const emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t position, float u) {
  if (!emitter->library) return 1.0f;
  const emb_graph_set *set =
      work->graph_set ? work->graph_set : emb__get_library_graph_set(emitter->library, emitter->graph_set);
  // A graph set too short to hold this position counts as having no factor, and 1 leaves the
  // caller's value unchanged.
  if (!set || position >= set->graphs.size) return 1.0f;
  return emb__sample_easing_graph(&set->graphs.data[position], u);
}

}  // namespace

// Writes flags, id, age, life, intensity and the optional random value for the new particles. Life
// is the base plus a random share of the variation, then scaled by the source's life factor when
// there is a source. The draws come from a local random state, so how many are taken here does not
// shift the other steps.
void emb__spawn_particle_age(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  emb_stage *stage = work->stage;
  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, embSpawnStep_age);
  emb__skip_spawn_draws(random, work, embSpawnDraws_age);
  const float m = emb__spawn_multiplier(work, 0);
  const float e = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_life) * m;
  const float f = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_life) * m;
  const double tick = stage->tick_ms;
  // Spreads the births evenly over the tick. With a 16 ms tick and 4 particles, d is 4 and indices
  // 0 to 3 get ages 0, 4, 8 and 12 ms. The division cannot be by zero because an empty batch has
  // already returned.
  const double d = tick / double(work->count);
  // All conditions must hold: a wrapped single sprite, no limit on its shots, and a stage that
  // records a loop. The life then comes from the recording length instead of the graphs.
  const bool whole_recording = has_emitter_flag(emitter, embEmitterFlag_wrap_single_sprite) &&
                               has_property(emitter, embPropertyFlag_single) && work->spawn_controls &&
                               work->spawn_controls->single_shot_limit == 0 &&
                               (stage->flags & embStageFlag_recording_loop);
  const bool colour = has_property(emitter, embPropertyFlag_random_color);
  source_walk sources;
  const bool from_sources = sources.open(work, emitter, true);
  uint32_t *flags = emb__stream_u(work, embParticleStream_flags);
  uint32_t *uid = emb__stream_u(work, embParticleStream_uid);
  float *age = emb__stream_f(work, embParticleStream_age);
  float *inverse_life = emb__stream_f(work, embParticleStream_inverse_life);
  float *fraction = emb__stream_f(work, embParticleStream_life_fraction);
  float *intensity = emb__stream_f(work, embParticleStream_intensity);
  float *random_value = emb__stream_f(work, embParticleStream_random);
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    flags[slot] = embParticleFlag_spawned;
    age[slot] = float(double(i) * d);
    // The id is a hash of a counter kept in the work, which advances once per particle in loop
    // order.
    uid[slot] = emb__hash32(work->uid_counter++);
    float life;
    if (whole_recording) {
      // One millisecond short of the recording, and at least 1 ms: a 1000 ms recording gives a
      // life of 999 ms. This branch takes no random draw.
      life = std::fmax(stage->recording_ms - 1.0f, 1.0f);
    } else {
      life = e + f * emb__step_random(random);
      // Also catches a NaN from a damaged graph.
      if (!(life > 1.0f)) life = 1.0f;
    }
    intensity[slot] = 1.0f;
    if (from_sources) {
      const float u = sources.next();
      // The factor may shorten the life, but not below one tick. With a base life of 200 ms, a
      // factor of 0.05 and a 16 ms tick, the product 10 is raised to 16. As fmax returns its other
      // argument for a NaN, a NaN product also becomes the tick length.
      life = std::fmax(factor(work, emitter, embEmitterGraph_factor_life, u) * life, float(tick));
      // With a tick of 0 the line above can still leave 0, which would make the inverse life below
      // infinite.
      if (!(life > 0.0f)) life = 1.0f;
      intensity[slot] = factor(work, emitter, embEmitterGraph_factor_intensity, u);
    }
    // Drawn after the life, so the order of these two draws decides which value each receives.
    // Without the property the stream is left untouched.
    if (colour) random_value[slot] = emb__step_random(random);
    inverse_life[slot] = 1.0f / life;
    // Particles born early in the tick's spread start partway through their life: an age of 4 ms
    // in a 500 ms life gives 0.008.
    fraction[slot] = inverse_life[slot] * age[slot];
  }
}

void emb__spawn_particle_image_frame(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, embSpawnStep_image_frame);
  emb__skip_spawn_draws(random, work, embSpawnDraws_image_frame);
  const emb_image_data *image = emitter->descriptor ? emitter->descriptor->shape : nullptr;
  const float frames = image ? image->frame_count : 1.0f;
  // Without an image the frame count is 1, so the random start is off and the frame from the spawn
  // controls applies.
  const bool random_start = has_property(emitter, embPropertyFlag_image_random_start_frame) && frames > 1.0f;
  const float start = work->spawn_controls ? work->spawn_controls->image_start_frame : 0.0f;
  uint32_t *link = emb__stream_u(work, embParticleStream_sprite_link);
  float *frame = emb__stream_f(work, embParticleStream_image_frame);
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    link[slot] = 0xFFFFFFFFu;
    // The random frame is not rounded: a draw of 0.37 over 8 frames stores 2.96.
    frame[slot] = random_start ? emb__step_random(random) * frames : start;
  }
}

// Fills out with base width, base height, width variation and height variation, each already
// multiplied. A uniform size reuses the base width for the height but still applies the separate
// height multiplier, so a width of 10 with multipliers 2 and 1 gives 20 by 10.
void emb__sample_spawn_size(float out[4], const emb_spawn_work *work, const emb_emitter_instance *emitter,
                            bool steps_only) {
  const float m1 = emb__spawn_multiplier(work, 1), m2 = emb__spawn_multiplier(work, 2);
  const float width = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_width);
  const bool uniform = has_emitter_flag(emitter, embEmitterFlag_base_uniform_size);
  const float height = uniform ? width : emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_height);
  out[0] = width * m1;
  out[1] = height * m2;
  out[2] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_width) * m1;
  // For a uniform size the steps get 0 here and skip the graph lookup; a caller passing steps_only
  // as false still gets the sampled height variation.
  out[3] =
      uniform && steps_only ? 0.0f : emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_height) * m2;
}

void emb__spawn_particle_size(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, embSpawnStep_size);
  emb__skip_spawn_draws(random, work, embSpawnDraws_size);
  float s[4];
  emb__sample_spawn_size(s, work, emitter, true);
  const bool uniform = has_emitter_flag(emitter, embEmitterFlag_base_uniform_size);
  source_walk sources;
  const bool from_sources = sources.open(work, emitter);
  float *width = emb__stream_f(work, embParticleStream_width);
  float *height = emb__stream_f(work, embParticleStream_height);
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    emb__draw_spawn_size(random, uniform, s, &width[slot], &height[slot]);
    if (from_sources) {
      // One source is taken per particle and its factor scales both sides, which keeps the aspect
      // ratio. Calling next() once per side would put this walk out of step with the age step's
      // walk.
      const float f = factor(work, emitter, embEmitterGraph_factor_size, sources.next());
      width[slot] *= f;
      height[slot] *= f;
    }
  }
}

// Entries 0 to 2 hold the base roll, pitch and yaw spin, and entries 3 to 5 their variations in
// the same order. With steps_only, an emitter without the billboard-free flag gets zeros for pitch
// and yaw and skips those four graphs.
void emb__sample_spawn_spin(float out[6], const emb_spawn_work *work, const emb_emitter_instance *emitter,
                            bool steps_only) {
  const float m4 = emb__spawn_multiplier(work, 4);
  out[0] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_roll_spin) * m4;
  out[3] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_roll_spin) * m4;
  if (steps_only && !(emitter->state_flags & embSimulationFlag_billboard_free)) {
    out[1] = out[2] = out[4] = out[5] = 0.0f;
    return;
  }
  const float m5 = emb__spawn_multiplier(work, 5), m6 = emb__spawn_multiplier(work, 6);
  out[1] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_pitch_spin) * m5;
  out[2] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_yaw_spin) * m6;
  out[4] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_pitch_spin) * m5;
  out[5] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_yaw_spin) * m6;
}

// Sets the spin speeds and the initial angles. The sequence of draws depends on the settings,
// since an aligned angle takes none, so reordering the statements in the loop changes the result
// for a given seed.
void emb__spawn_particle_spin(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, embSpawnStep_spin);
  emb__skip_spawn_draws(random, work, embSpawnDraws_spin);
  const bool three_d = (emitter->state_flags & embSimulationFlag_billboard_free) != 0;
  float s[6];
  emb__sample_spawn_spin(s, work, emitter, true);
  const emb_effect_descriptor *d = emitter->descriptor;
  const float offset = d ? d->angle_offset : 0.0f;
  const float offset_pitch = d ? d->angle_offset_pitch : 0.0f;
  const float offset_yaw = d ? d->angle_offset_yaw : 0.0f;
  const uint32_t setting = work->properties ? work->properties->angle_setting : 0;
  const bool align_roll = (setting & 0x4) != 0;
  // Roll distribution over the angle offset (2D particles).
  const uint32_t distribution = work->properties ? work->properties->roll_distribution : 0;
  uint32_t divisions = work->properties ? work->properties->roll_divisions : 0;
  // Keeps the divisions and modulos by this value valid when the properties are missing or hold 0.
  if (divisions < 1) divisions = 1;
  const float jitter = work->properties ? work->properties->roll_jitter : 0.0f;
  const bool restart = work->properties && (work->properties->roll_bits & 1);
  const bool full = offset >= emb_full_turn_range;
  // Over a full turn the first and last angle would coincide, so the range is cut into as many
  // steps as divisions: 4 divisions give 0, 90, 180 and 270 degrees. A smaller range includes both
  // ends, so 90 degrees with 4 divisions gives 0, 30, 60 and 90.
  const float step = full ? offset / float(divisions) : (divisions > 1 ? offset / float(divisions - 1) : 0.0f);
  // At a jitter of 1 the angle can move half a step either way, which just reaches the middle
  // between neighbouring divisions.
  const float jitter_angle = step * jitter * 0.5f;
  // The roll sequence continues from the emitter's running spawn total, or
  // with user locations from each location's own running index; with the
  // restart bit it starts at 0 (at each location).
  emb_run_index_walk walk = {};

  float *roll_spin = emb__stream_f(work, embParticleStream_roll_spin);
  float *pitch_spin = emb__stream_f(work, embParticleStream_pitch_spin);
  float *yaw_spin = emb__stream_f(work, embParticleStream_yaw_spin);
  float *roll = emb__stream_f(work, embParticleStream_roll);
  // The same stream seen as integers: 3D particles store three packed angles in it, 2D particles
  // one float in radians. A reader has to use the same state flag to tell which form it holds.
  uint32_t *angles = emb__stream_u(work, embParticleStream_roll);
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    // Base plus or minus the variation: a base of 2 and a variation of 0.5 give 2.5 for a draw of
    // 0 and 1.5 for a draw of 1.
    roll_spin[slot] = s[0] + s[3] - 2.0f * s[3] * emb__step_random(random);
    if (three_d) {
      yaw_spin[slot] = s[2] + s[5] * (1.0f - 2.0f * emb__step_random(random));
      pitch_spin[slot] = s[1] + s[4] * (1.0f - 2.0f * emb__step_random(random));
      const float pitch = (setting & 0x40) ? offset_pitch : emb__step_random(random) * offset_pitch;
      const float yaw = (setting & 0x80) ? offset_yaw : emb__step_random(random) * offset_yaw;
      const float r = align_roll ? offset : emb__step_random(random) * offset;
      // Pitch occupies bits 20 to 29, yaw bits 10 to 19 and roll bits 0 to 9. The clamp in
      // pack_angle keeps one angle from spilling into the next field.
      angles[slot] = (pack_angle(pitch) << 20) | (pack_angle(yaw) << 10) | pack_angle(r);
    } else if (align_roll) {
      roll[slot] = offset;
    } else if (distribution != 0) {
      uint32_t k = emb__spawn_distribution_index(work, &walk, i, restart);
      if (distribution == 2 && divisions > 1) {
        // Runs up and back without repeating the ends. With 4 divisions the period is 6 and k goes
        // 0, 1, 2, 3, 2, 1. A single division would make the period 0, hence the test above.
        const uint32_t period = 2 * divisions - 2;
        k %= period;
        k = k < divisions ? k : period - k;
      } else if (distribution == 3) {
        // Each round of divisions particles mixes its round number into the seed, so the order can
        // differ from round to round while the emitter's salt keeps it repeatable.
        k = emb__permute_index(k % divisions, divisions, (k / divisions) * 0x9E3779B9u ^ emitter->salt);
      } else {
        k %= divisions;
      }
      float a = float(k) * step;
      if (jitter_angle > 0.0f) a += jitter_angle - 2.0f * jitter_angle * emb__step_random(random);
      roll[slot] = a;
    } else {
      roll[slot] = emb__step_random(random) * offset;
    }
  }
}

// Takes no random draws: the scale is the spawn multiplier, times the source's velocity factor
// where there is a source.
void emb__spawn_particle_velocity(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  const emb_emitter_instance *emitter = emitter_of(work);
  const float m = emb__spawn_multiplier(work, 3);
  source_walk sources;
  const bool from_sources = sources.open(work, emitter);
  float *scale = emb__stream_f(work, embParticleStream_velocity_scale);
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i)
    scale[emb__new_particle_slot(work, i)] =
        from_sources ? m * factor(work, emitter, embEmitterGraph_factor_velocity, sources.next()) : m;
}

void emb__spawn_particle_weight(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, embSpawnStep_weight);
  emb__skip_spawn_draws(random, work, embSpawnDraws_weight);
  const float m = emb__spawn_multiplier(work, 9);
  const float b = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_weight) * m;
  const float t = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_weight) * m;
  float *weight = emb__stream_f(work, embParticleStream_weight);
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    // The multiplier is already in both base and variation, so it must not be applied to the drawn
    // weight again.
    weight[emb__new_particle_slot(work, i)] = emb__draw_spawn_weight(random, b, t);
  }
}

void emb__spawn_particle_noise(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, embSpawnStep_noise);
  emb__skip_spawn_draws(random, work, embSpawnDraws_noise);
  // The small offset keeps the resolution above zero when the graph yields 0.
  const float resolution = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_noise_resolution) + 0.01f;
  // The emitter's age in seconds makes the offsets drift as it gets older: at 2500 ms with a step
  // of 4, particles spawned now are shifted by 10.
  const float s = float(emitter->age * 0.001);
  const float o = work->effect < work->stage->effects.size ? work->stage->effects[work->effect].random_start : 0.0f;
  const emb_spawn_controls *c = work->spawn_controls;
  const float v = c ? c->noise_offset_variation : 0.0f;
  const float sx = c ? c->base_noise_step_x : 0.0f, sy = c ? c->base_noise_step_y : 0.0f,
              sz = c ? c->base_noise_step_z : 0.0f;
  float *nx = emb__stream_f(work, embParticleStream_noise_offset_x);
  float *ny = emb__stream_f(work, embParticleStream_noise_offset_y);
  float *nz = emb__stream_f(work, embParticleStream_noise_offset_z);
  float *res = emb__stream_f(work, embParticleStream_noise_resolution);
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    // Each axis has its own draw and step, while the effect's random start o is shared by all
    // three. The draws are taken even when the variation is 0.
    nx[slot] = emb__step_random(random) * v + o + s * sx;
    ny[slot] = emb__step_random(random) * v + o + s * sy;
    nz[slot] = emb__step_random(random) * v + o + s * sz;
    res[slot] = resolution;
  }
}

// Gives the noise streams defined values without random draws: zero offsets, and the same
// resolution formula as the noise step.
void emb__spawn_particle_motion_randomness(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  const float resolution = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_noise_resolution) + 0.01f;
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    emb__stream_f(work, embParticleStream_noise_offset_x)[slot] = 0.0f;
    emb__stream_f(work, embParticleStream_noise_offset_y)[slot] = 0.0f;
    emb__stream_f(work, embParticleStream_noise_offset_z)[slot] = 0.0f;
    emb__stream_f(work, embParticleStream_noise_resolution)[slot] = resolution;
  }
}

// ---------------------------------------------------------------------------
// Emission direction

uint32_t emb__distribution_index(uint32_t distribution, uint32_t n, uint32_t divisions, uint32_t salt) {
  if (divisions < 2) return 0;
  if (distribution == 2) {
    const uint32_t period = 2 * divisions - 2;
    const uint32_t k = n % period;
    return k < divisions ? k : period - k;
  }
  if (distribution == 3) return emb__permute_index(n % divisions, divisions, (n / divisions) * 0x9E3779B9u ^ salt);
  return n % divisions;
}

// Places the n-th particle at its angle within the range and gives the jitter left around it. The
// spiral and ring layouts also fill factor_f and factor_g with the cosine and sine of the tilt
// from the cone's axis and set layout to 1. The spiral is tested first, so it wins when both bits
// are set.
emb_emission_distribution emb__emission_distribution(const emb_emitter_properties *p, float range, uint32_t n,
                                                     uint32_t salt) {
  emb_emission_distribution d{};
  const uint32_t divisions = p->emission_divisions;
  const uint32_t k = emb__distribution_index(p->emission_distribution, n, divisions, salt);
  if (p->emission_bits & 4) {
    // Spiral: equal-area caps round the cone at the golden angle.
    const float c = divisions >= 2 ? (1.0f - std::cos(range * 0.5f)) / float(divisions) : 0.0f;
    // The half places each direction in the middle of its band. For a range of half a turn and 4
    // divisions, c is 0.25 and the heights are 0.875, 0.625, 0.375 and 0.125.
    const float h = 1.0f - (float(k) + 0.5f) * c;
    d.angle = float(k) * 2.3999631f;
    d.factor_f = h;
    // Rounding could push the difference slightly below zero, and the square root would then give
    // a NaN.
    d.factor_g = std::sqrt(std::fmax(0.0f, 1.0f - h * h));
    // Each band covers a solid angle of c times two pi, whose square root approximates the spacing
    // between neighbours; the jitter takes half of that.
    d.half_spread = std::sqrt(c * emb_two_pi) * p->emission_jitter * 0.5f;
    d.layout = 1;
    return d;
  }
  const bool full = range >= emb_full_turn_range;
  float step = 0.0f, start = 0.0f;
  if (full)
    step = divisions ? range / float(divisions) : 0.0f;
  else if (divisions >= 2)
    step = range / float(divisions - 1), start = -range * 0.5f;
  d.angle = start + float(k) * step;
  d.half_spread = std::fabs(step) * p->emission_jitter * 0.5f;
  if (p->emission_bits & 2) {
    // Ring: every direction on the cone's rim, spaced round the axis.
    d.angle = full || divisions < 1 ? d.angle : float(k) * (emb_two_pi / float(divisions));
    d.factor_f = std::cos(range * 0.5f);
    d.factor_g = std::sin(range * 0.5f);
    d.layout = 1;
  }
  return d;
}

// Picks a base direction from the emission type and setting, turns it with the helper, then
// scatters it inside a cone. It changes state on both sides: the draws advance work->random
// directly, and the both-ways setting flips a flag in the emitter, so the order of calls affects
// the results.
void emb__get_emission_direction(emb_vec3 *out, emb_spawn_work *work, emb_emitter_instance *emitter,
                                 const emb_emission_turn &turn, float range, emb_vec3 p, emb_vec3 fallback,
                                 const emb_emission_distribution *distribution) {
  const uint32_t type = emb__spawn_emission_type(work);
  const emb_vec3 q = p;  // the surface gradient is taken at the point itself, even at zero
  // A particle exactly at the origin has no direction of its own, so a point built from the
  // fallback and the shape size stands in for it.
  if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f)
    p = {fallback.x * emitter->shape_size[0], fallback.y * emitter->shape_size[1], fallback.z * emitter->shape_size[2]};
  // Straight up is the base direction for point and user emission, and for the settings that are
  // not radial unless the surface case replaces it.
  emb_vec3 b{0.0f, 1.0f, 0.0f};
  const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  // For a zero vector the factor 1 avoids dividing by zero; the radial direction then stays zero.
  const float inv = length > 0.0f ? 1.0f / length : 1.0f;
  const uint32_t setting = work->properties ? work->properties->emission_direction : 3;
  if (type != embEmissionType_point && type != embEmissionType_user) {
    bool outwards = false, radial = true;
    switch (setting) {
      case 0: outwards = false; break;
      case 1: outwards = true; break;
      case 2:
        outwards = emitter->both_ways != 0;
        // Flipped on each call with this setting, so successive particles alternate between
        // inwards and outwards.
        emitter->both_ways = emitter->both_ways ? 0 : 1;
        break;
      case 4: {
        radial = false;
        if (type == embEmissionType_ellipse || type == embEmissionType_icosphere || type == embEmissionType_cylinder) {
          const float *h = emitter->transform.handle;
          // One component of the gradient of an ellipsoid centred on the handle, which points
          // along the surface normal. With a size of 4 the half axis is 2, and a point 2 from the
          // centre gives 1. A flat axis contributes 0 instead of dividing by zero.
          auto term = [&](float q, float hc, float size) {
            const float half = size * 0.5f;
            return half != 0.0f ? 2.0f * (q - hc) / (half * half) : 0.0f;
          };
          b = {term(q.x, h[0], emitter->shape_size[0] * fallback.x), 0.0f,
               term(q.z, h[2], emitter->shape_size[2] * fallback.z)};
          // A cylinder's side normal is horizontal, so its y component stays 0.
          if (type != embEmissionType_cylinder) b.y = term(q.y, h[1], emitter->shape_size[1] * fallback.y);
          const float l = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
          if (l > 0.0f) b = {b.x / l, b.y / l, b.z / l};
        }
        break;
      }
      default: radial = false; break;
    }
    if (radial) {
      const float sign = outwards ? inv : -inv;
      b = {p.x * sign, p.y * sign, p.z * sign};
    }
  }
  emb_vec3 v;
  emb__direction_from_pitch_yaw(&v, emitter, type, b, turn, distribution);
  // With a distribution the scatter is just the jitter around the assigned place; without one it
  // covers the whole emission range, half to each side.
  const float s = distribution ? distribution->half_spread : range * 0.5f;
  // A zero spread skips both draws as well as the scatter, so the random state does not advance.
  if (s != 0.0f) {
    const float r1 = emb__step_random(work->random);
    const float r2 = emb__step_random(work->random);
    emb_vec3 spread;
    // Interpolating the cosine rather than the angle spreads directions evenly over the cap's
    // area. For a spread of a quarter turn, a first draw of 0.25 gives a cosine of 0.75;
    // interpolating the angle would crowd directions round the axis.
    emb__random_cone_direction(&spread, v, 1.0f - (1.0f - std::cos(s)) * r1, emb_two_pi - emb_two_pi * r2);
    v = spread;
  }
  *out = emb__fast_normalise(v);
}
