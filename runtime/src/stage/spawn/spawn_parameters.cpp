// Generated spawn parameters: the 320-byte block of one emitter's spawns in a
// tick, the location and tweak records of its location runs, and the
// generated particle of one index (hashed random numbers only).
#include "stage/spawn/spawn_parameters_internal.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "lookup/lookup_internal.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Builds particles from a constant block and an index instead of a running random sequence. The
// emitter's graphs, flags and rotations are sampled once into the block; each particle then hashes
// the block's seed with its index, and each property hashes that word with its own channel, so a
// particle can be worked out again alone and in any order. emb__spawn_particle_generated drives
// this: it fills the block first, then refills one location and one tweak record for each run, and
// copies the generated particles into the streams and the depth list. The block's flags decide
// which of its fields the generator reads.
constexpr float kTurnsPerRadian = 0.15915494f;
// The spawn block's own generator constant (emb__init_step_random).
constexpr uint32_t kGeneratedStep = 40;

// The same seed word and channel give the same number each time. Two properties that share a
// channel therefore vary together, and a new property needs a channel of its own to stay
// independent.
inline float value(uint32_t seed_word, uint32_t channel) { return emb__hashed_value(seed_word, channel); }
// Stretches 0..1 to -1..1, so 0.75 becomes 0.5.
inline float signed_value(uint32_t seed_word, uint32_t channel) { return 2.0f * value(seed_word, channel) - 1.0f; }

// A NaN fails both comparisons and comes back unchanged, so callers pass graph values through
// finite_or first.
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Stored rotations are x, y, z, w; the runtime's quaternions w, x, y, z.
inline emb_quaternion stored(const float q[4]) { return {q[3], q[0], q[1], q[2]}; }
inline void store(float out[4], emb_quaternion q) { out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w; }

// Maps an angle to 10 bits, with 511 as zero and one turn either way as the range: 0 gives 511, a
// half turn 766 (766.5 cut down), a full turn 1022, minus a full turn 0. The limits are tested
// before the cast because converting an out-of-range float is undefined; a NaN gives 0.
inline uint32_t pack_turns(float radians) {
  const float v = radians * kTurnsPerRadian * 511.0f + 511.0f;
  if (!(v > 0.0f)) return 0;
  return v >= 1023.0f ? 1023u : uint32_t(v);
}

}  // namespace

// A hash of the seed word read as a signed integer and scaled by 2^-31, so the result already
// spans -1 to 1 and needs no signed_value. A final word of 0x40000000 gives 0.5.
float emb__spawn_velocity_value(uint32_t e) {
  uint32_t c = ((e >> 15) ^ 0x4A8Bu ^ e ^ 0x2545F491u) * 0x85EBCA6Bu;
  c ^= c >> 13;
  c *= 0xC2B2AE35u;
  return float(int32_t(c ^ (c >> 16))) * 0x1p-31f;
}

// Samples everything the generator needs that is the same for the whole spawn. Controls,
// properties and the descriptor may be null, and each then has a neutral default. The returned
// flags are the ones stored in the block.
uint32_t emb__fill_gpu_spawn_block(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter,
                                   emb_spawn_parameters *out) {
  // Fields written only under some condition below rely on this zero, such as the world handle
  // offset, the noise values and the step settings.
  std::memset(static_cast<void *>(out), 0, sizeof(*out));
  const emb_spawn_controls *controls = work->spawn_controls;
  const emb_emitter_properties *properties = work->properties;
  const uint32_t type = emb__spawn_emission_type(work);
  const uint32_t pf = emitter->property_flags;
  const bool relative = (pf & embPropertyFlag_relative_position) != 0;
  const bool three_d = (emitter->state_flags & embSimulationFlag_billboard_free) != 0;
  const uint32_t setting = properties ? properties->angle_setting : 0;

  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, kGeneratedStep);
  // Folds the 128-bit state into one 32-bit seed. Multiplying the second word first keeps two
  // equal words from cancelling in the exclusive or.
  const uint64_t mixed = random[0] ^ (random[1] * 0x9E3779B97F4A7C15ull);
  out->seed = emb__hash32(uint32_t(mixed) ^ uint32_t(mixed >> 32));
  out->run_count = work->run_count;

  // Flags.
  uint32_t flags = 0;
  if (relative) flags |= embSpawnParam_relative;
  if (pf & embPropertyFlag_random_color) flags |= embSpawnParam_random_color;
  const emb_image_data *image = emitter->descriptor ? emitter->descriptor->shape : nullptr;
  // A missing image, a count below 1 or a NaN counts as one frame, and a single frame leaves
  // nothing to choose at random.
  const float frames = image && image->frame_count >= 1.0f ? image->frame_count : 1.0f;
  if ((pf & embPropertyFlag_image_random_start_frame) && frames > 1.0f) flags |= embSpawnParam_random_start_frame;
  if (emitter->emitter_flags & embEmitterFlag_base_uniform_size) flags |= embSpawnParam_uniform_size;
  if (three_d) flags |= embSpawnParam_angles_3d;
  if (setting & 0x40) flags |= embSpawnParam_fixed_angle_x;
  if (setting & 0x80) flags |= embSpawnParam_fixed_angle_y;
  if (setting & 0x4) flags |= embSpawnParam_fixed_angle_z;
  if (emitter->emitter_flags & embEmitterFlag_relative_angle) flags |= embSpawnParam_relative_angle;
  // A noise force (simplex, curl, white or value noise).
  const bool noise = (emitter->control_flags & embControlFlag_noise_kinds) != 0;
  const float randomness = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_motion_randomness);
  if (noise) flags |= embSpawnParam_noise;
  // Two flags, because motion randomness alone needs the noise resolution but not the per-particle
  // noise offsets, which the generator writes only under the noise flag.
  if (noise || randomness > 0.0f) flags |= embSpawnParam_noise_or_randomness;
  if (type == embEmissionType_user) flags |= embSpawnParam_user;
  // Areas, ellipsoids, cylinders and discs fill their volume (the shape
  // sampling reads the flag for each of them).
  const bool fills = type == embEmissionType_area || type == embEmissionType_ellipse ||
                     type == embEmissionType_cylinder || type == embEmissionType_disc;
  if (fills && (pf & embPropertyFlag_fill_area)) flags |= embSpawnParam_fill_area;
  if (type == embEmissionType_area && (emitter->emitter_flags & embEmitterFlag_area_open_ends))
    flags |= embSpawnParam_open_ends;
  if (pf & embPropertyFlag_uniform_distribution) flags |= embSpawnParam_uniform;
  if (type != embEmissionType_point && type != embEmissionType_user) flags |= embSpawnParam_shape;
  uint32_t dims[3] = {1, 1, 1};
  const uint32_t grid = controls ? emb__get_grid_settings(work, emitter, dims) : 0;
  // The grid settings use the same bit positions as the block's flags. The mask lets only these
  // five through, and since they are added with OR, fill and open ends set above stay set.
  flags |= grid & (embSpawnParam_grid | embSpawnParam_random_grid | embSpawnParam_reverse_grid |
                   embSpawnParam_fill_area | embSpawnParam_open_ends);
  const bool point_like = type == embEmissionType_point || type == embEmissionType_user;
  const uint32_t direction_mode = properties ? properties->emission_direction : 3;
  // The same condition as for laid-out directions in the micro update. It also rules out the
  // random cone below, since steps place the direction themselves.
  const bool emission_steps =
      properties && properties->emission_distribution != 0 && (point_like || direction_mode == 3);
  if (emission_steps) flags |= embSpawnParam_emission_steps;
  if (properties && properties->roll_distribution != 0 && !three_d && !(setting & 0x4))
    flags |= embSpawnParam_roll_steps;

  // The emission: pitch and yaw as a rotation, with the emitter's own for
  // world-space emitters.
  const float pitch =
      finite_or(emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_pitch), 0.0f);
  const float yaw = finite_or(emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_yaw), 0.0f);
  const float range =
      finite_or(emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_range), 0.0f);
  emb_quaternion emission;
  emb__euler_vec_to_quaternion(&emission, {pitch, yaw, 0.0f});
  const emb_quaternion world = {emitter->rotation[0], emitter->rotation[1], emitter->rotation[2], emitter->rotation[3]};
  // Relative emitters leave their own rotation out, because their particles stay in local space
  // until they are placed for output.
  if (!relative) {
    emb_quaternion combined;
    QuaternionMultiply(world, &combined, emission);
    emission = combined;
  }
  store(out->emission_rotation, emission);
  emb_vec3 base;
  // Up is the rest direction: with no pitch, yaw or emitter rotation, particles leave along +y.
  emb__rotate_by_quaternion(&base, emission, {0.0f, 1.0f, 0.0f});
  out->base_direction[0] = base.x, out->base_direction[1] = base.y, out->base_direction[2] = base.z;
  if (range * 0.5f != 0.0f && !emission_steps) {
    flags |= embSpawnParam_spread_cone;
    // The cone is kept as the cosine of its half angle, so a range of pi stores a cosine of about
    // 0.
    out->cone_cosine = std::cos(range * 0.5f);
  }
  if (flags & (embSpawnParam_emission_steps | embSpawnParam_roll_steps)) {
    out->step_direction[0] = base.x, out->step_direction[1] = base.y, out->step_direction[2] = base.z;
  }
  // The flags are complete here; the code below only reads them, and a flag added later would not
  // reach the block.
  out->flags = flags;

  // Handle.
  for (uint32_t c = 0; c < 3; ++c) out->handle_offset[c] = emitter->handle_offset[c];
  // For world-space emitters without a shape the generator adds this offset directly, so it has to
  // be turned with the emitter beforehand. Auto-centred handles leave it at zero.
  if (!relative && !(pf & embPropertyFlag_emitter_handle_auto_center)) {
    emb_vec3 h;
    emb__rotate_by_quaternion(&h, world,
                              {emitter->handle_offset[0], emitter->handle_offset[1], emitter->handle_offset[2]});
    out->handle_offset_world[0] = h.x, out->handle_offset_world[1] = h.y, out->handle_offset_world[2] = h.z;
  }

  out->splatter =
      emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_splatter) * emb__spawn_multiplier(work, 8);
  // Ages are in milliseconds: 2500 becomes 2.5, and a noise step of 0.4 per second then gives an
  // offset of 1. The product is taken in double and narrowed last.
  const double seconds = emitter->age * 0.001;
  if (flags & embSpawnParam_noise_or_randomness) {
    out->noise_block[0] = float(double(controls ? controls->base_noise_step_x : 0.0f) * seconds);
    out->noise_block[1] = float(double(controls ? controls->base_noise_step_y : 0.0f) * seconds);
    out->noise_block[2] = float(double(controls ? controls->base_noise_step_z : 0.0f) * seconds);
    // The small addition keeps the resolution above zero when the graph gives 0.
    out->noise_block[3] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_noise_resolution) + 0.01f;
    out->noise_values[0] = controls ? controls->noise_offset_variation : 0.0f;
    out->noise_values[1] = work->effect < stage->effects.size ? stage->effects[work->effect].random_start : 0.0f;
  }
  const emb_effect_descriptor *d = emitter->descriptor;
  out->angle_ranges[0] = d ? d->angle_offset_pitch : 0.0f;
  out->angle_ranges[1] = d ? d->angle_offset_yaw : 0.0f;
  out->angle_ranges[2] = d ? d->angle_offset : 0.0f;
  out->frame_count = frames;
  emb__sample_spawn_size(out->size, work, emitter);
  out->tick_ms = float(stage->tick_ms);
  // With no tick length the inverse is 0; the generator tests tick_ms before it uses this as a
  // limit.
  out->inverse_tick_ms = stage->tick_ms > 0.0 ? float(1.0 / stage->tick_ms) : 0.0f;
  out->offset_scale = work->overall_scale;
  out->multiplier = emb__spawn_multiplier(work, 3);

  // One multiplier scales both the base life and its variation, so their proportion stays the
  // same.
  const float m0 = emb__spawn_multiplier(work, 0);
  out->base_life = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_life) * m0;
  // While a loop is being recorded, a single sprite without a shot limit gets a life just short of
  // the recording: 1000 ms gives 999. The floor of 1 covers very short recordings.
  if ((emitter->emitter_flags & embEmitterFlag_wrap_single_sprite) && (pf & embPropertyFlag_single) && controls &&
      controls->single_shot_limit == 0 && (stage->flags & embStageFlag_recording_loop))
    out->base_life = std::fmax(stage->recording_ms - 1.0f, 1.0f);
  out->life_variation = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_life) * m0;
  const float m9 = emb__spawn_multiplier(work, 9);
  out->weight[0] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_weight) * m9;
  out->weight[1] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_weight) * m9;
  float spin[6];
  // The first three values are the base spins and the last three their variations, in the order
  // roll, pitch, yaw.
  emb__sample_spawn_spin(spin, work, emitter);
  for (uint32_t c = 0; c < 3; ++c) {
    out->base_spin[c] = spin[c];
    out->spin_variation[c] = spin[3 + c];
  }
  out->velocity[0] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_base_velocity);
  out->velocity[1] = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_velocity);
  out->start_frame = controls ? controls->image_start_frame : 0.0f;

  // Arc of the shape.
  const float arc_size =
      finite_or(emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_arc_size), emb_two_pi);
  const float arc_offset =
      finite_or(emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_arc_offset), 0.0f);
  // An ellipsoid's arc runs from pole to pole, so it is held within 0..pi and stored as cosines.
  // The cosine falls as the angle grows, which puts the end first to keep arc[0] <= arc[1]: offset
  // 0 with size pi / 2 stores about 0 and 1.
  if (type == embEmissionType_ellipse) {
    const float start = clampf(arc_offset, 0.0f, emb_pi);
    const float end = clampf(arc_offset + arc_size, start, emb_pi);
    out->arc[0] = std::cos(end);
    out->arc[1] = std::cos(start);
  } else if (type == embEmissionType_disc) {
    // A disc's arc can't exceed one turn, or part of it would be covered twice; the offset needs
    // no limit because angles repeat.
    out->arc[0] = clampf(arc_size, 0.0f, emb_two_pi);
    out->arc[1] = arc_offset;
  } else {
    out->arc[0] = arc_size;
    out->arc[1] = arc_offset;
  }
  out->parity_seed = work->emitter * 0x61C88647u + out->seed;
  for (uint32_t c = 0; c < 3; ++c) out->shape_size[c] = emitter->shape_size[c];
  out->emission_type = type;
  store(out->emitter_rotation, relative ? emb_quaternion{1.0f, 0.0f, 0.0f, 0.0f} : world);
  out->direction_mode = direction_mode;
  // Only a grid filled in sequence needs a start cell; for random grids it stays 0.
  if ((grid & embSpawnParam_grid) && !(grid & embSpawnParam_random_grid))
    out->grid_start = emb__get_grid_start(work, emitter);
  for (uint32_t c = 0; c < 3; ++c) out->grid_dims[c] = dims[c];
  out->emission_range = range;
  if (properties) {
    out->emission_jitter = properties->emission_jitter;
    out->roll_jitter = properties->roll_jitter;
    const uint32_t e =
        properties->emission_divisions < emb_max_spawn_steps ? properties->emission_divisions : emb_max_spawn_steps;
    const uint32_t r =
        properties->roll_divisions < emb_max_spawn_steps ? properties->roll_divisions : emb_max_spawn_steps;
    // Emission divisions take the low 16 bits and roll divisions the high 16: 8 and 4 give 262152.
    // The clamp above keeps the halves apart as long as emb_max_spawn_steps fits in 16 bits.
    out->step_counts = e | r << 16;
    // Bits 0-1 hold the emission distribution, 2-3 the roll distribution, 4-6 the emission bits
    // and 8 the roll bit. Distributions 2 and 1 with both bit fields at 1 give 2 + 4 + 16 + 256 =
    // 278.
    out->step_settings = (properties->emission_distribution & 3) | (properties->roll_distribution & 3) << 2 |
                         (properties->emission_bits & 7) << 4 | (properties->roll_bits & 1) << 8;
  }
  out->step_seed = emitter->salt;
  return flags;
}

// Describes one run for the generator. The location record is filled in each case; the tweak
// record is written only when the result is true, so on false the caller must not read it. The
// running argument is the spawn index of the run's first particle.
bool emb__fill_gpu_location_spawn(const emb_spawn_work *work, const emb_location_run *run, uint32_t running,
                                  emb_spawn_location_record *out_location, emb_spawn_tweak_record *out_tweaks) {
  std::memset(static_cast<void *>(out_location), 0, sizeof(*out_location));
  out_location->running = running;
  out_location->count = run->count;
  out_location->minus_one = -1;
  out_location->run_word = run->first_index;
  out_location->rotation = emb_identity_packed_rotation;
  const emb_spawn_location_store *store = work->store;
  // Without a stored location the run's own offset serves as both positions, so the interpolation
  // between them stands still, and the handle carries no generation.
  if (!store || run->location >= store->runtime.size) {
    out_location->handle = run->location & 0xFFFFF;
    for (uint32_t c = 0; c < 3; ++c) out_location->position[c] = out_location->previous_position[c] = run->offset[c];
    return false;
  }
  const emb_spawn_location_runtime &location = store->runtime.data[run->location];
  // The index takes the low 20 bits and the generation the upper 12: generation 2, location 7
  // gives 2097159. Generations repeat after 4096.
  out_location->handle = (location.generation & 0xFFF) << 20 | (run->location & 0xFFFFF);
  for (uint32_t c = 0; c < 3; ++c) {
    out_location->position[c] = location.position[c] + run->offset[c];
    // The offset goes into both positions, so it shifts the path without changing the movement
    // along it.
    out_location->previous_position[c] = location.previous_position[c] + run->offset[c];
  }
  // The tweak array may be shorter than the location array, so the index is checked against it
  // separately.
  const emb_spawn_location_runtime_tweaks *tweaks =
      run->location < store->runtime_tweaks.size ? &store->runtime_tweaks.data[run->location] : nullptr;
  if (store->flags & embStoreFlag_rotations) {
    out_location->flags |= embSpawnLocationRecord_oriented;
    out_location->rotation = location.rotation;
    const emb_quaternion q = emb__unpack_rotation(location.rotation);
    // For a turn about x alone this recovers the full angle: at 90 degrees x and w are both about
    // 0.707, the arc tangent is pi / 4 and twice that is pi / 2.
    out_location->angle = 2.0f * std::atan2(q.x, q.w);
  }
  if (tweaks && tweaks->life_multiplier != 1.0f) out_location->flags |= embSpawnLocationRecord_life;
  if (tweaks) out_location->user_value = tweaks->user_value;

  if (!tweaks || !(location.flags & (embRuntimeLocation_tweaked | embRuntimeLocation_shape_scaled))) return false;
  std::memset(static_cast<void *>(out_tweaks), 0, sizeof(*out_tweaks));
  const float *v = tweaks->values;
  const emb_emitter_instance *emitter = &work->stage->emitters[work->emitter];
  const bool uniform = (emitter->emitter_flags & embEmitterFlag_base_uniform_size) != 0;
  out_tweaks->width = v[embLocationTweak_particle_width];
  // With uniform size the width tweak drives both sides, so the particle keeps its proportions.
  out_tweaks->height = uniform ? v[embLocationTweak_particle_width] : v[embLocationTweak_particle_height];
  out_tweaks->velocity = v[embLocationTweak_velocity];
  // Stored as a reciprocal because the generator multiplies inverse lives: a multiplier of 2 gives
  // 0.5. Zero or less gives the largest float, which the generator then limits to a life of one
  // tick.
  out_tweaks->inverse_life = tweaks->life_multiplier > 0.0f ? 1.0f / tweaks->life_multiplier : FLT_MAX;
  out_tweaks->spin = v[embLocationTweak_spin];
  out_tweaks->intensity = v[embLocationTweak_intensity];
  out_tweaks->splatter = v[embLocationTweak_splatter];
  out_tweaks->weight = v[embLocationTweak_weight];
  out_tweaks->noise_offset = v[embLocationTweak_noise_offset];
  out_tweaks->shape_scale[0] = v[embLocationTweak_shape_width];
  out_tweaks->shape_scale[1] = v[embLocationTweak_shape_height];
  out_tweaks->shape_scale[2] = v[embLocationTweak_shape_depth];
  return true;
}

// Works out one particle from the block, the optional location info and the spawn index, without
// changing any state. Steps that read the packed direction or apply tweaks depend on the earlier
// ones. The info may be null, which means no location and a run of one particle.
uint32_t emb__generate_spawn_record(const emb_spawn_parameters *p, const emb_spawn_location_info *info, uint32_t index,
                                    emb_generated_particle *out, float *out_start_frame) {
  std::memset(static_cast<void *>(out), 0, sizeof(*out));
  const emb_spawn_location_record *location = info ? info->location : nullptr;
  const emb_spawn_tweak_record *tweaks = location && info ? info->tweaks : nullptr;
  const uint32_t flags = p->flags;
  const bool relative = (flags & embSpawnParam_relative) != 0;
  // Every random value below comes from this word, which is also kept as the particle's uid.
  const uint32_t e = emb__particle_seed_word(p->seed, index);
  out->seed_word = e;

  // 1. Age within the tick and life.
  const uint32_t first = location ? location->running : (info ? info->first_index : 0);
  const uint32_t count = location ? location->count : (info ? info->count : 1);
  const float tick = p->tick_ms;
  // Spreads the run's births evenly over the tick: with a 16 ms tick and a run of 4 starting at
  // index 8, index 10 is 2 * 16 / 4 = 8 ms old. An index before the run gets age 0, and a count of
  // 0 is taken as 1 to avoid dividing by zero.
  out->age = float(index >= first ? index - first : 0) * tick / float(count ? count : 1);
  const float life = p->base_life + value(e, embChannel_life) * p->life_variation;
  // A life never counts as less than 1 ms, which keeps the inverse at 1 or below.
  float inverse = 1.0f / (life > 1.0f ? life : 1.0f);  // also a NaN life
  if (tweaks && (location->flags & embSpawnLocationRecord_life)) {
    inverse *= tweaks->inverse_life;
    // A tweak can't shorten the life below one tick. At 16 ms the inverse stops at 0.0625, which
    // also tames the huge inverse of a zero life multiplier.
    if (tick > 0.0f && inverse > p->inverse_tick_ms) inverse = p->inverse_tick_ms;
  }
  out->inverse_life = inverse;

  // 2. Where the location was at the particle's time (world-space emitters;
  // relative ones keep local positions that the instance output places).
  emb_vec3 at{0.0f, 0.0f, 0.0f};
  if (location && !relative) {
    // The older the particle, the nearer it starts to the previous position: at age 4 of a 16 ms
    // tick, c is 0.75, a quarter of the way back. Age 0 gives the current position.
    const float c = tick > 0.0f ? 1.0f - out->age / tick : 1.0f;
    at = {c * location->position[0] + (1.0f - c) * location->previous_position[0],
          c * location->position[1] + (1.0f - c) * location->previous_position[1],
          c * location->position[2] + (1.0f - c) * location->previous_position[2]};
  }
  const emb_vec3 shape_scale = tweaks ? emb_vec3{tweaks->shape_scale[0], tweaks->shape_scale[1], tweaks->shape_scale[2]}
                                      : emb_vec3{1.0f, 1.0f, 1.0f};
  const bool oriented = location && (location->flags & embSpawnLocationRecord_oriented);
  const emb_quaternion location_rotation =
      oriented ? emb__unpack_rotation(location->rotation) : emb_quaternion{1.0f, 0.0f, 0.0f, 0.0f};

  // 3. Splatter: a point in the ball of radius splatter.
  emb_vec3 splatter{0.0f, 0.0f, 0.0f};
  if (p->splatter != 0.0f && std::isfinite(p->splatter)) {
    // The cube root makes the points even by volume instead of crowding them at the centre: a
    // value of 0.125 already lies at half the radius.
    const float radius = std::cbrt(value(e, embChannel_splatter_radius)) * p->splatter;
    // An even spread in height gives an even spread over the sphere's surface, which an evenly
    // spread polar angle would not.
    const float z = 1.0f - 2.0f * value(e, embChannel_splatter_height);
    const float a = value(e, embChannel_splatter_angle) * emb_two_pi;
    // Rounding could push the difference just below zero, where the root would be a NaN.
    const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    splatter = {radius * r * std::cos(a) * shape_scale.x, radius * r * std::sin(a) * shape_scale.y,
                radius * z * shape_scale.z};
  }

  // 4. Shape, position and start direction.
  emb_vec3 position, direction;
  const float scale = p->offset_scale;
  if (flags & embSpawnParam_shape) {
    emb_vec3 normal{0.0f, 0.0f, 0.0f};
    emb_vec3 point = emb__shape_point(p, e, index, &normal);
    // The location scales only the shape point here; the splatter was scaled above and the handle
    // offset stays as it is.
    point = {point.x * shape_scale.x, point.y * shape_scale.y, point.z * shape_scale.z};
    const emb_vec3 local{point.x + splatter.x + p->handle_offset[0], point.y + splatter.y + p->handle_offset[1],
                         point.z + splatter.z + p->handle_offset[2]};
    const bool face = p->emission_type == embEmissionType_area && !(flags & embSpawnParam_fill_area);
    direction =
        emb__emission_direction(p, local, normal, {p->shape_size[0], p->shape_size[1], p->shape_size[2]}, index, face);
    if (relative) {
      position = local;
    } else {
      emb_quaternion turn = stored(p->emitter_rotation);
      if (oriented) {
        emb_quaternion combined;
        // The same argument order as for the emitter and emission rotations: the location's turn
        // is applied outside the emitter's own.
        QuaternionMultiply(location_rotation, &combined, turn);
        turn = combined;
      }
      emb_vec3 w;
      emb__rotate_by_quaternion(&w, turn, local);
      // Rotation and scale act about the emitter's origin, so the location is added last.
      position = {w.x * scale + at.x, w.y * scale + at.y, w.z * scale + at.z};
    }
  } else {
    // A point has no local frame to rotate here, so the block supplies an offset already turned
    // for world space. For relative emitters the location position is still zero.
    const float *h = relative ? p->handle_offset : p->handle_offset_world;
    const float s = relative ? 1.0f : scale;
    position = {at.x + h[0] + splatter.x * s, at.y + h[1] + splatter.y * s, at.z + h[2] + splatter.z * s};
    direction = {p->base_direction[0], p->base_direction[1], p->base_direction[2]};
  }
  out->position[0] = position.x, out->position[1] = position.y, out->position[2] = position.z;

  // 5. Emission steps, or a spread inside the cone.
  const emb_step_context steps = info ? info->steps : emb_step_context{0, 0};
  if (flags & embSpawnParam_emission_steps) {
    direction = emb__emission_step_direction(p, &steps, e, index,
                                             {p->step_direction[0], p->step_direction[1], p->step_direction[2]});
  } else if (flags & embSpawnParam_spread_cone) {
    // Picks a cosine evenly between 1 and the cone's edge: with an edge of 0.5 and a value of 0.5
    // it is 0.75.
    const float c = 1.0f - (1.0f - p->cone_cosine) * value(e, embChannel_cone_height);
    emb_vec3 turned;
    emb__random_cone_direction(&turned, direction, c, value(e, embChannel_cone_angle) * emb_two_pi);
    direction = turned;
  }

  // 6. Unit direction, turned with the location.
  direction = emb__fast_normalise(direction);
  // The direction has been worked out without the location's rotation so far, in both branches
  // above, so it is turned here exactly once, before packing.
  if (oriented) emb__rotate_by_quaternion(&direction, location_rotation, direction);
  out->direction = emb__pack_direction(direction);

  // 7. Velocity along the packed direction; the location's velocity tweak
  // goes into the multiplier (the velocity scale).
  float speed = 0.0f;
  if (p->velocity[0] != 0.0f || p->velocity[1] != 0.0f)
    speed = p->velocity[0] + emb__spawn_velocity_value(e) * p->velocity[1];
  // The packed direction is read back so that the velocity agrees with the stored, rounded one.
  const emb_vec3 unit = emb__unpack_direction(out->direction);
  out->velocity[0] = unit.x * speed, out->velocity[1] = unit.y * speed, out->velocity[2] = unit.z * speed;
  out->multiplier = p->multiplier * (tweaks ? tweaks->velocity : 1.0f);

  // 8. Weight and size.
  if (p->weight[0] == 0.0f)
    out->weight = 0.0f;
  else if (p->weight[1] > 0.0f)
    out->weight = p->weight[0] + signed_value(e, embChannel_weight) * p->weight[1];
  else
    out->weight = p->weight[0];
  // Width and height share this value under uniform size. A base of 10 with a variation of 4 and a
  // value of 0.5 gives 12.
  const float w = value(e, embChannel_width);
  out->width = p->size[0] + w * p->size[2];
  out->height = p->size[1] + ((flags & embSpawnParam_uniform_size) ? w : value(e, embChannel_height)) * p->size[3];

  // 9. Spins and angles.
  const bool three_d = (flags & embSpawnParam_angles_3d) != 0;
  // Without free 3D angles only the roll spin is set, and the other two stay zero from the clear
  // at the top.
  out->spin[0] = p->base_spin[0] + signed_value(e, embChannel_roll_spin) * p->spin_variation[0];
  if (three_d) {
    out->spin[1] = p->base_spin[1] + signed_value(e, embChannel_pitch_spin) * p->spin_variation[1];
    out->spin[2] = p->base_spin[2] + signed_value(e, embChannel_yaw_spin) * p->spin_variation[2];
  }
  const bool relative_angle = (flags & embSpawnParam_relative_angle) && oriented;
  if (three_d) {
    static const uint32_t channels[3] = {embChannel_angle_x, embChannel_angle_y, embChannel_angle_z};
    static const uint32_t fixed[3] = {embSpawnParam_fixed_angle_x, embSpawnParam_fixed_angle_y,
                                      embSpawnParam_fixed_angle_z};
    float a[3];
    // A fixed axis takes its range as the angle itself; otherwise the range is the upper end of a
    // random angle that starts at 0.
    for (uint32_t c = 0; c < 3; ++c)
      a[c] = (flags & fixed[c]) ? p->angle_ranges[c] : value(e, channels[c]) * p->angle_ranges[c];
    if (relative_angle) {
      emb_vec3 euler;
      emb__quaternion_to_euler(&euler, location_rotation);
      a[0] += euler.x, a[1] += euler.y, a[2] += euler.z;
    }
    // x takes bits 20-29, y 10-19 and z 0-9. Three zero angles therefore pack to 536346111, not to
    // 0.
    out->angles = pack_turns(a[0]) << 20 | pack_turns(a[1]) << 10 | pack_turns(a[2]);
  } else {
    float roll;
    if (flags & embSpawnParam_roll_steps)
      roll = emb__roll_step_angle(p, &steps, e, index);
    else
      roll = (flags & embSpawnParam_fixed_angle_z) ? p->angle_ranges[2]
                                                   : value(e, embChannel_angle_z) * p->angle_ranges[2];
    // The location can't be null here, because relative_angle requires an oriented one.
    if (relative_angle) roll += location->angle;
    // The field holds either three packed angles or, as here, the bits of one float in radians. A
    // reader must know the emitter's mode to tell them apart.
    std::memcpy(&out->angles, &roll, sizeof roll);
  }

  // 10. Noise offsets and the location's tweaks.
  if (flags & embSpawnParam_noise) {
    static const uint32_t channels[3] = {embChannel_noise_x, embChannel_noise_y, embChannel_noise_z};
    const float offset = tweaks ? tweaks->noise_offset : 0.0f;
    for (uint32_t c = 0; c < 3; ++c)
      out->noise[c] = value(e, channels[c]) * p->noise_values[0] + p->noise_values[1] + p->noise_block[c] + offset;
  }
  if (flags & embSpawnParam_noise_or_randomness) out->noise_resolution = p->noise_block[3];
  // The neutral intensity is 1, since this value acts as a factor; the other tweaks below multiply
  // finished values, so a weight of 0 stays 0.
  out->intensity = tweaks ? tweaks->intensity : 1.0f;
  if (tweaks) {
    out->width *= tweaks->width;
    out->height *= tweaks->height;
    out->weight *= tweaks->weight;
    for (float &s : out->spin) s *= tweaks->spin;
  }
  if (flags & embSpawnParam_random_color) out->random_color = value(e, embChannel_random_color);
  out->location = location ? location->handle : 0;
  out->user_value = location ? location->user_value : 0;

  // 11. Image start frame.
  if (out_start_frame)
    *out_start_frame =
        (flags & embSpawnParam_random_start_frame) ? value(e, embChannel_start_frame) * p->frame_count : p->start_frame;
  return out->user_value;
}

// Fills the streams for a whole spawn, run by run. The index i counts across the runs and picks
// both the random values and the slot, while each run's record supplies the position and the start
// for the ages.
void emb__spawn_particle_generated(emb_work_queue *, emb_spawn_work *work) {
  if (!work || !work->count || !work->stage || !work->streams) return;
  emb_stage *stage = work->stage;
  if (work->emitter >= stage->emitters.size) return;
  emb_emitter_instance *emitter = &stage->emitters[work->emitter];
  alignas(16) emb_spawn_parameters params;
  // Must come before the loop: the block is shared by all runs, and the generator reads nothing
  // from the emitter itself.
  emb__fill_gpu_spawn_block(stage, work, emitter, &params);

  void *const *s = work->streams->stream;
  auto f = [s](uint32_t stream) { return static_cast<float *>(s[stream]); };
  auto u = [s](uint32_t stream) { return static_cast<uint32_t *>(s[stream]); };
  emb_vector<emb_depth_entry> *list = work->depth_list;
  const bool by_distance = (work->effect_flags & embEffectFlag_draw_order_by_depth) != 0;
  const bool ordered = list && (by_distance || (work->effect_flags & embEffectFlag_draw_order_by_age));
  const float *camera = stage->camera_position;

  emb_spawn_location_info info = {};
  // Laid-out steps continue from the emitter's spawn total as it stood before this batch; it is
  // not advanced here.
  info.steps = {emitter->spawn_total, 0};
  emb_spawn_location_record location;
  emb_spawn_tweak_record tweaks;
  const emb_vector<emb_location_run> &runs = stage->location_runs;
  // Without location runs the whole spawn is one run without a location.
  const uint32_t run_total = work->store ? work->run_count : 0;
  uint32_t i = 0;
  // The bound is inclusive so that the body also runs once when there are no runs. With runs, the
  // extra pass ends at the break below.
  for (uint32_t r = 0; r <= run_total && i < work->count; ++r) {
    uint32_t n;
    if (run_total == 0) {
      info.location = nullptr;
      info.tweaks = nullptr;
      info.first_index = 0;
      info.count = work->count;
      n = work->count;
    } else {
      if (r == run_total || work->first_run + r >= runs.size) break;
      const emb_location_run &run = runs[work->first_run + r];
      // Both records are reused for each run, so the pointers in info are valid only until the
      // next one is filled. Passing i makes the run's ages start at its own first particle.
      const bool tweaked = emb__fill_gpu_location_spawn(work, &run, i, &location, &tweaks);
      info.location = &location;
      info.tweaks = tweaked ? &tweaks : nullptr;
      // The last run is cut to what is left of the spawn: with a count of 10 and two runs of 6,
      // the second writes 4.
      n = run.count < work->count - i ? run.count : work->count - i;
    }
    for (uint32_t k = 0; k < n; ++k, ++i) {
      emb_generated_particle g;
      float frame = 0.0f;
      emb__generate_spawn_record(&params, &info, i, &g, &frame);
      const uint32_t slot = emb__new_particle_slot(work, i);
      u(embParticleStream_uid)[slot] = g.seed_word;
      u(embParticleStream_sprite_link)[slot] = 0xFFFFFFFFu;
      u(embParticleStream_flags)[slot] = embParticleFlag_spawned;
      f(embParticleStream_age)[slot] = g.age;
      f(embParticleStream_inverse_life)[slot] = g.inverse_life;
      f(embParticleStream_life_fraction)[slot] = g.age * g.inverse_life;
      // Adding c relies on the three streams of each group having consecutive numbers.
      for (uint32_t c = 0; c < 3; ++c) {
        f(embParticleStream_position_x + c)[slot] = g.position[c];
        f(embParticleStream_velocity_x + c)[slot] = g.velocity[c];
        f(embParticleStream_noise_offset_x + c)[slot] = g.noise[c];
        f(embParticleStream_roll_spin + c)[slot] = g.spin[c];
      }
      // Copied as raw bits, since the value may be a float roll or packed angles.
      u(embParticleStream_roll)[slot] = g.angles;
      u(embParticleStream_direction)[slot] = g.direction;
      u(embParticleStream_location_link)[slot] = g.location;
      f(embParticleStream_velocity_scale)[slot] = g.multiplier;
      f(embParticleStream_weight)[slot] = g.weight;
      f(embParticleStream_width)[slot] = g.width;
      f(embParticleStream_height)[slot] = g.height;
      f(embParticleStream_noise_resolution)[slot] = g.noise_resolution;
      f(embParticleStream_intensity)[slot] = g.intensity;
      f(embParticleStream_random)[slot] = g.random_color;
      f(embParticleStream_image_frame)[slot] = frame;
      // The depth entries of this spawn were reserved before it started.
      if (ordered && work->depth_entries < list->size) {
        // The entry and the particle point at each other: the entry holds the id, and the depth
        // stream gets the entry's index. The counter moves on only when an entry is written.
        emb_depth_entry &e = (*list)[work->depth_entries];
        e.id = emb__particle_id(emitter->bank, slot);
        if (by_distance) {
          const float dx = g.position[0] - camera[0], dy = g.position[1] - camera[1], dz = g.position[2] - camera[2];
          e.value = dx * dx + dy * dy + dz * dz;
        } else {
          e.value = g.age;
        }
        u(embParticleStream_depth_index)[slot] = work->depth_entries++;
      }
    }
  }
}
