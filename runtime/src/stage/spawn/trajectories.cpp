// Paths and trajectories: spawning along an emitter path, the starts of line
// and path trajectories, rotating paths with their per-location slot
// schedules, and the rotations they share.
#include <cmath>

#include "emberloom/graph_sets.h"
#include "graphs/graphs_internal.h"
#include "library/paths_internal.h"
#include "lookup/lookup_internal.h"
#include "stage/spawn/emission_internal.h"

namespace {

// Marks a slot whose cycle has not started. Running cycle numbers saturate at 0xFFFFFFFE, so they
// cannot reach this value. A fresh emb_location_path_state also carries it as its generation,
// which makes the first lookup with an ordinary generation initialise that state.
constexpr uint32_t kNotLaunched = 0xFFFFFFFF;
constexpr uint32_t kMaxPathSlots = 64;
constexpr uint32_t kYawOnlyRange = 0x20;  // emb_emitter_path::flags
constexpr uint32_t kStepsRestart = 0x1;  // emb_emitter_path::rotation_flags

inline uint64_t *stream_rotation(const emb_spawn_work *work) {
  return static_cast<uint64_t *>(work->streams->stream[embParticleStream_rotation]);
}
inline emb_emitter_instance *emitter_of(const emb_spawn_work *work) { return &work->stage->emitters[work->emitter]; }

// Quaternions are built in the order w, x, y, z from half the angle, in radians.
inline emb_quaternion rot_y(float a) { return {std::cos(a * 0.5f), 0.0f, std::sin(a * 0.5f), 0.0f}; }
inline emb_quaternion rot_x(float a) { return {std::cos(a * 0.5f), std::sin(a * 0.5f), 0.0f, 0.0f}; }
inline emb_quaternion mul(emb_quaternion a, emb_quaternion b) {
  emb_quaternion out;
  QuaternionMultiply(a, &out, b);
  return out;
}
// The axis must have unit length; otherwise the result is not a unit quaternion.
inline emb_quaternion rot_axis(float angle, emb_vec3 axis) {
  const float s = std::sin(angle * 0.5f);
  return {std::cos(angle * 0.5f), s * axis.x, s * axis.y, s * axis.z};
}
// The negated test also catches a NaN length. A zero vector comes back unchanged instead of being
// divided by zero, so the result is not guaranteed to have unit length.
inline emb_vec3 normalised(emb_vec3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(len > 0.0f)) return v;
  return {v.x / len, v.y / len, v.z / len};
}
inline emb_vec3 cross(emb_vec3 a, emb_vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Stepping a by-value copy leaves the caller's number alone and turns the generator into a plain
// hash.
inline uint64_t splitmix(uint64_t v) { return emb__splitmix64(&v); }

// The path's sampling points when they describe at least one segment.
struct path_points {
  const float *x = nullptr, *y = nullptr, *z = nullptr;
  int32_t segments = 0;
};
path_points points_of(const emb_emitter_path *path) {
  path_points p;
  // A segment spans four successive nodes, so n nodes give n - 3 segments: 4 give 1 and 10 give 7.
  // Testing for fewer than 4 first also removes negative counts before the cast to unsigned below.
  if (!path || path->node_count < 4) return p;
  // A node count above the number of stored points would make the spline evaluation read past the
  // streams. An unusable path is reported as segments 0, which is what the callers test.
  if (uint32_t(path->node_count) > path->points.count) return p;
  if (!path->point_streams[0] || !path->point_streams[1] || !path->point_streams[2]) return p;
  p.x = path->point_streams[0], p.y = path->point_streams[1], p.z = path->point_streams[2];
  p.segments = path->node_count - 3;
  return p;
}

// Null stands for an emitter without a library, without a path, or with an index past the
// library's list. Callers must allow for it before they read path fields.
const emb_emitter_path *path_of(const emb_emitter_instance *emitter) {
  if (!emitter->library || emitter->path == EMB_NO_INDEX) return nullptr;
  if (emitter->path >= emitter->library->emitter_paths.size) return nullptr;
  return &emitter->library->emitter_paths[emitter->path];
}

emb_distribution_settings distribution_settings(const emb_emitter_path *path) {
  return {path->rotation_distribution, path->rotation_divisions, path->rotation_jitter,
          (path->rotation_flags & kStepsRestart) != 0};
}

// Yaw rotation of one iterator index.
emb_quaternion distribution_rotation(const emb_emitter_path *path, emb_distribution_iterator *it, uint64_t random[2]) {
  const uint32_t index = emb__next_distribution_index(it);
  float yaw = float(index) * it->step + it->start;
  // Jitter moves the yaw to either side. With a step of 90 degrees and a jitter setting of 0.5,
  // it->jitter is 22.5, so index 2 from a start of 0 lands between 157.5 and 202.5 degrees.
  // Without jitter no random number is drawn, which shifts what later draws from the same stream
  // receive.
  if (it->jitter > 0.0f) yaw += it->jitter - 2.0f * it->jitter * emb__step_random(random);
  return mul(rot_y(yaw), rot_x(path->rotation_pitch));
}

// (x, z) swung about the y axis by the angle, keeping its radius.
void swing(float *x, float *z, float angle, bool fast) {
  const float q2 = *x * *x + *z * *z;
  // A point on the axis has no direction to turn, and its inverse length would be infinite. The
  // negated comparison sends NaN here as well.
  if (!(q2 > 0.0f)) {
    *x = 0.0f, *z = 0.0f;
    return;
  }
  // The final radius is scaled by q2 * inv * inv, which is 1 for an exact inverse root. The error
  // of the fast version therefore shows up as a slight change of radius, not of angle.
  float inv = fast ? emb__fast_inverse_sqrt(q2) : 1.0f / std::sqrt(q2);
  const float q = q2 * inv;
  const float ux = *x * inv, uz = *z * inv;
  const float c = std::cos(angle), s = std::sin(angle);
  *x = (c * ux - s * uz) * q;
  *z = (c * uz + s * ux) * q;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rotations

void emb__get_emitter_spread_rotation(emb_quaternion *out, uint64_t random[2], float range, float pitch, float yaw,
                                      bool yaw_only) {
  // The yaw runs from yaw + range / 2 down to yaw - range / 2. With yaw 0 and range 1, a random
  // number of 0.25 gives 0.25. One number is drawn here even when the range is zero, unlike in the
  // branch below.
  if (yaw_only) {
    const float r = emb__step_random(random);
    *out = mul(rot_y(yaw + range * 0.5f - range * r), rot_x(pitch));
    return;
  }
  const emb_quaternion base = mul(rot_y(yaw), rot_x(pitch));
  // No spread means no random draws, so a zero range also changes which numbers later draws from
  // the same stream receive.
  if (range == 0.0f) {
    *out = base;
    return;
  }
  const float r1 = emb__step_random(random), r2 = emb__step_random(random), r3 = emb__step_random(random);
  // The two full-turn angles about y supply the heading of the tilt and a twist; alpha below is
  // the size of the tilt.
  const float phi = emb_two_pi - emb_two_pi * r1, psi = emb_two_pi - emb_two_pi * r2;
  // The cosine of the tilt, not the tilt itself, is spread evenly between 1 and cos(range / 2).
  // This covers the cap of the sphere evenly instead of crowding its centre. With a range of 180
  // degrees and r3 = 0.5, c is 0.5 and the tilt 60 degrees.
  float c = 1.0f - (1.0f - std::cos(range * 0.5f)) * r3;
  // Rounding may push c just outside [-1, 1], where acos returns NaN.
  c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
  const float alpha = std::acos(c);
  *out = mul(mul(mul(rot_y(phi), rot_x(alpha)), rot_y(psi)), base);
}

// Pitch and yaw are measured from the given direction, not from the world axes: pitch turns about
// a, which is perpendicular to the direction, and yaw about the axis perpendicular to both.
void emb__turn_direction_by_pitch_yaw(emb_vec3 *out, emb_vec3 direction, float pitch, float yaw) {
  const emb_vec3 d = normalised(direction);
  // Close to vertical, the cross product with the y axis shrinks towards zero and gives no usable
  // pitch axis, so z takes over as the reference.
  const emb_vec3 reference = std::fabs(d.y) > 0.999f ? emb_vec3{0, 0, 1} : emb_vec3{0, 1, 0};
  const emb_vec3 a = normalised(cross(reference, d));
  // d and a are perpendicular unit vectors, so their cross product already has the unit length
  // rot_axis needs.
  const emb_quaternion q = mul(rot_axis(yaw, cross(d, a)), rot_axis(pitch, a));
  emb__rotate_by_quaternion(out, q, d);
}

// Places an iterator as if it had already made restart_index steps, so separate spawns can
// continue one sequence without storing an iterator between them. The range, the offset and the
// resulting steps are angles in radians.
uint32_t emb__init_distribution(emb_distribution_iterator *out, const emb_distribution_settings *settings, float range,
                                float offset, uint32_t restart_index, uint32_t seed) {
  const uint32_t divisions = settings->divisions;
  const uint32_t n = divisions > 1 ? divisions : 1;
  // Over a full turn the first and last heading would coincide, so the range is divided by n: 4
  // divisions give 0, 90, 180 and 270 degrees. A single division keeps the whole range as its
  // step, which lets jitter use the full turn.
  if (range >= emb_full_turn_range) {
    out->step = range / float(n), out->start = offset;
  } else if (divisions < 2) {
    // A single division of a partial range has a zero step, and hence zero jitter, so the yaw
    // stays at the offset.
    out->step = 0.0f, out->start = offset;
  } else {
    // Both ends of a partial range are used: 90 degrees in 4 divisions around 0 start at -45 and
    // step by 30, giving -45, -15, 15 and 45.
    out->start = offset - range * 0.5f, out->step = range / float(divisions - 1);
  }
  // Half a step at a setting of 1, so jitter reaches at most the midpoint between two neighbouring
  // headings.
  out->jitter = out->step * settings->jitter * 0.5f;
  out->mode = divisions < 2 ? 1 : settings->mode;
  out->count = n;
  // Mode 2 runs forth and back without repeating its ends, so 4 divisions have a period of 6: 0,
  // 1, 2, 3, 2, 1. The test for n > 1 keeps the period from becoming 0, which the remainder below
  // divides by.
  out->period = out->mode == 2 && n > 1 ? 2 * n - 2 : n;
  out->position = restart_index % out->period;
  out->passes = restart_index / out->period;
  out->base_seed = seed;
  // The seed must follow the same formula as in emb__next_distribution_index; otherwise an
  // iterator placed in the middle of a sequence would leave it.
  out->seed = seed ^ out->passes * 0x9E3779B9u;
  return out->seed;
}

uint32_t emb__next_distribution_index(emb_distribution_iterator *it) {
  const uint32_t i = it->position;
  uint32_t index;
  if (it->mode == 2) {
    index = i < it->count ? i : it->period - i;
  } else if (it->mode == 3) {
    // The order depends on the seed, which stays fixed during a pass and changes with the pass
    // number, so each pass can have another order.
    index = emb__permute_index(i, it->count, it->seed);
  } else {
    index = i;
  }
  if (++it->position >= it->period) {
    it->position = 0;
    ++it->passes;
    it->seed = (it->passes * 0x9E3779B9u) ^ it->base_seed;
  }
  return index;
}

// The rotation depends on nothing but the path, seed, slot and cycle, so it can be computed again
// at any time with the same result, and no generator state has to be kept for a slot.
void emb__path_cycle_rotation(emb_quaternion *out, const emb_emitter_path *path, uint32_t seed, uint32_t slot,
                              uint32_t cycle) {
  uint64_t pair[2];
  // The lowest bit is set so that the two state words are never both zero.
  pair[0] = splitmix(uint64_t(cycle) << 32 | seed) | 1;
  pair[1] = splitmix(uint64_t(seed) << 32 | cycle);
  emb__random_u64(pair);
  if (path->rotation_distribution == 0) {
    emb__get_emitter_spread_rotation(out, pair, path->rotation_range, path->rotation_pitch, path->rotation_yaw,
                                     (path->flags & kYawOnlyRange) != 0);
    return;
  }
  const emb_distribution_settings settings = distribution_settings(path);
  emb_distribution_iterator it;
  // With restart, a slot takes the same step in all its cycles. Without it, the cycle number is
  // the step: with 4 slots and 8 divisions in plain order, slot 1 runs cycles 1, 5 and 9 and gets
  // indices 1, 5 and 1.
  emb__init_distribution(&it, &settings, path->rotation_range, path->rotation_yaw, settings.restart ? slot : cycle,
                         seed);
  *out = distribution_rotation(path, &it, pair);
}

// ---------------------------------------------------------------------------
// Path slots

bool emb__is_rotating_path(const emb_emitter_path *path) { return path && path->rotation_range > 0.0f; }

// The result lies between 1 and 64, so it can be used as a divisor. A path that does not rotate
// has one slot, which keeps its place on a sequential grid.
uint32_t emb__path_slot_count(const emb_emitter_path *path) {
  if (!emb__is_rotating_path(path)) return 1;
  const uint32_t m = path->maximum_active_paths;
  return m < 1 ? 1 : (m > kMaxPathSlots ? kMaxPathSlots : m);
}

// The returned state and slots point into the emitter's arrays, and a later call that grows or
// clears those arrays invalidates them. Null means that the arrays could not be grown, and slots
// is then left untouched.
emb_location_path_state *emb__get_location_path_state(emb_emitter_instance *emitter, const emb_emitter_path *path,
                                                      uint32_t location_index, uint32_t generation,
                                                      const emb_spawn_work *work, emb_path_slot **slots) {
  const uint32_t m = emb__path_slot_count(path);
  // The slots per state are implied by the two arrays; a new m starts afresh.
  if (emitter->path_states.size && emitter->path_slots.size != uint64_t(emitter->path_states.size) * m) {
    emitter->path_states.clear();
    emitter->path_slots.clear();
  }
  // The size check above is skipped when there are no states, so leftover slots are dropped here.
  // Otherwise the resize below would not fill them with fresh values.
  if (emitter->path_slots.size && !emitter->path_states.size) emitter->path_slots.clear();
  if (location_index >= emitter->path_states.size) {
    const uint64_t states = uint64_t(location_index) + 1;
    // Sizes are 32 bits wide; the product is checked in 64 bits before it is narrowed.
    if (states * m > 0xFFFFFFF0ull) return nullptr;
    // The generation is a sentinel, so the mismatch test below performs the real initialisation of
    // a new state.
    emb_location_path_state fresh{kNotLaunched, 0, 0, 0, 0.0};
    emb_path_slot zero{0, 0, 0.0f};
    // Grow by half the capacity, at least 8 states, so that new locations
    // arriving one by one do not reallocate every time.
    auto grown = [](uint64_t capacity, uint64_t needed) {
      uint64_t c = capacity + capacity / 2;
      c = c < 8 ? 8 : c;
      return c < needed ? needed : c;
    };
    const uint64_t state_capacity = grown(emitter->path_states.capacity, states);
    if (state_capacity * m > 0xFFFFFFF0ull) return nullptr;
    // Both reservations come before either resize, so a failed one leaves the two sizes in step.
    if (!emitter->path_slots.reserve(uint32_t(state_capacity * m)) ||
        !emitter->path_states.reserve(uint32_t(state_capacity)))
      return nullptr;
    emitter->path_slots.resize(uint32_t(states * m), zero);
    emitter->path_states.resize(uint32_t(states), fresh);
  }
  emb_location_path_state *state = &emitter->path_states[location_index];
  emb_path_slot *first = &emitter->path_slots[location_index * m];
  // Another generation means that the location's index now belongs to a new location, which must
  // not inherit the schedule and rotations of the previous one.
  if (state->generation != generation) {
    state->generation = generation;
    const uint64_t word = work ? work->random[0] : 0;
    // Index and generation give locations different seeds, and the job's random word varies them
    // between spawns. Without work that word is 0.
    state->seed = uint32_t(splitmix((uint64_t(location_index) << 32 | generation) ^ word));
    state->slot_counter = 0;
    state->active_slots = 0;
    state->time = 0.0;
    for (uint32_t k = 0; k < m; ++k) first[k] = {emb_identity_packed_rotation, kNotLaunched, 0.0f};
  }
  *slots = first;
  return state;
}

// Launches the slots that are due at state->time and counts those still allowed to spawn. The path
// must not be null, even for a path that does not rotate, because its stagger is read.
void emb__update_path_slots(emb_location_path_state *state, emb_path_slot *slots, uint32_t m,
                            const emb_emitter_path *path, bool rotating, bool sequential_grid, float start_position) {
  const uint32_t limit = rotating ? path->maximum_path_cycles : 0;
  uint32_t active = 0;
  for (uint32_t i = 0; i < m; ++i) {
    emb_path_slot &slot = slots[i];
    // Slot i starts i staggers after the state. A slot that is not due keeps its contents and is
    // not counted as active.
    const double d = state->time - double(i) * double(path->rotation_stagger);
    if (d < 0.0) continue;
    const uint32_t before = slot.cycle;
    // On a sequential grid this function just launches a slot. Its later cycles begin in
    // emb__spawn_particle_path, when the sweep over the path wraps round.
    if (sequential_grid) {
      if (slot.cycle == kNotLaunched) {
        slot.cycle = i;
        slot.position = start_position;
      }
    } else if (path->rotation_lifetime > 0.0f) {
      // The slots take turns in numbering cycles, so cycle % m is the slot. With 4 slots, a
      // stagger of 0.5, a lifetime of 2 and a time of 5, slot 1 has d = 4.5, has completed 2
      // lifetimes and is in cycle 2 * 4 + 1 = 9.
      const double cycle = std::floor(d / double(path->rotation_lifetime)) * m + i;
      // Converting a double beyond the 32-bit range is undefined, and 0xFFFFFFFF would read as not
      // launched.
      slot.cycle = cycle < double(0xFFFFFFFEu) ? uint32_t(cycle) : 0xFFFFFFFEu;
    } else {
      slot.cycle = i;
    }
    // The rotation is computed just when the cycle changes, and not for cycles past the limit,
    // which spawn nothing. A limit of 0 means no limit.
    if (slot.cycle != before && rotating && (limit == 0 || slot.cycle < limit)) {
      emb_quaternion q;
      emb__path_cycle_rotation(&q, path, state->seed, i, slot.cycle);
      slot.rotation = emb__pack_rotation(q);
    }
    if (slot.cycle != kNotLaunched && (limit == 0 || slot.cycle < limit)) ++active;
  }
  state->active_slots = active;
}

// ---------------------------------------------------------------------------
// Trajectory starts

void emb__spawn_particle_line_start(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_line);
  const float variation = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_path_trajectory_scale);
  const float pitch = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_pitch);
  const float yaw = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_yaw);
  const float range = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_range);
  const bool rotated = pitch + yaw + range != 0.0f;
  float *scale = emb__stream_f(work, embParticleStream_velocity_scale);
  uint64_t *rotations = stream_rotation(work);
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    // A variation of 0.5 and a random number of 0.4 give a scale of 1.2.
    scale[slot] = 1.0f + emb__step_random(rng) * variation;
    emb__stream_f(work, embParticleStream_position_x)[slot] = 0.0f;
    emb__stream_f(work, embParticleStream_position_y)[slot] = 0.0f;
    emb__stream_f(work, embParticleStream_position_z)[slot] = 0.0f;
    if (rotated) {
      emb_quaternion q;
      emb__get_emitter_spread_rotation(&q, rng, range, pitch, yaw, false);
      rotations[slot] = emb__pack_rotation(q);
    } else {
      rotations[slot] = emb_identity_packed_rotation;
    }
  }
}

void emb__spawn_particle_path_start(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  const emb_emitter_path *path = path_of(emitter);
  const path_points pts = points_of(path);
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_path);
  const float variation = emb__sample_emitter_graph(work, emitter, embEmitterGraph_variation_path_trajectory_scale);
  const float extrusion = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_extrusion);
  const float arc_size = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_arc_size);
  const float arc_offset = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_arc_offset);
  emb_vec3 S{0, 0, 0};
  if (pts.segments > 0) {
    // Particles start at the beginning of the first segment; scale, offset and rotation are what
    // tells them apart.
    emb__catmull_rom_point_soa(pts.x, pts.y, pts.z, 0, 0.0f, &S);
  } else if (path && path->points.count && path->point_streams[0]) {
    S = {path->point_streams[0][0], path->point_streams[1][0], path->point_streams[2][0]};
  }
  const float W = emitter->shape_size[0], H = emitter->shape_size[1], D = emitter->shape_size[2];
  const bool linear = path && path->extrusion_type == 1;
  const bool rotating = emb__is_rotating_path(path);
  const bool distributed = rotating && path->rotation_distribution != 0;
  const emb_distribution_settings settings = path ? distribution_settings(path) : emb_distribution_settings{};
  const emb_vector<emb_location_run> &runs = work->stage->location_runs;
  emb_distribution_iterator it{};
  uint32_t run = 0, run_end = 0;
  bool started = false;
  float *px = emb__stream_f(work, embParticleStream_position_x),
        *py = emb__stream_f(work, embParticleStream_position_y),
        *pz = emb__stream_f(work, embParticleStream_position_z);
  uint64_t *rotations = stream_rotation(work);
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    emb__stream_f(work, embParticleStream_velocity_scale)[slot] = 1.0f + emb__step_random(rng) * variation;
    emb__stream_f(work, embParticleStream_path_position)[slot] = 0.0f;
    const float r = emb__step_random(rng);
    if (linear) {
      // The offset is centred on the path: an extrusion of 2 and a random number of 0.25 give 0.5.
      // It is added before the shape's width is applied, so the width scales it too.
      const float e = extrusion * 0.5f - extrusion * r;
      emb__stream_f(work, embParticleStream_path_offset)[slot] = e;
      px[slot] = (e + S.x) * W, py[slot] = S.y * H, pz[slot] = S.z * D;
    } else {
      const float a = r * arc_size + arc_offset;
      emb__stream_f(work, embParticleStream_path_offset)[slot] = a;
      float x = S.x, z = S.z;
      // The exact root is used here, while emb__spawn_particle_path asks for the fast one.
      swing(&x, &z, a, false);
      px[slot] = x * W, py[slot] = S.y * H, pz[slot] = z * D;
    }
    if (!rotating) {
      rotations[slot] = emb_identity_packed_rotation;
      continue;
    }
    emb_quaternion q;
    if (distributed) {
      // A new iterator at each location run.
      bool new_run = !started;
      // Moves to the run that contains particle i and passes over empty runs. With counts 3, 0 and
      // 2, particle 3 skips the empty run and ends in the third, where run_end is 5.
      while (work->run_count && i >= run_end && run < work->run_count && work->first_run + run < runs.size) {
        run_end += runs[work->first_run + run].count;
        ++run;
        new_run = true;
      }
      if (new_run) {
        // The iterator starts from the number of particles spawned before, or from the run's own
        // first index, so the headings continue from one spawn to the next. The restart setting
        // begins at 0 instead.
        uint32_t restart = work->spawn_total;
        if (work->run_count && run > 0) restart = runs[work->first_run + run - 1].first_index;
        if (settings.restart) restart = 0;
        emb__init_distribution(&it, &settings, path->rotation_range, path->rotation_yaw, restart, emitter->salt);
        started = true;
      }
      q = distribution_rotation(path, &it, rng);
    } else {
      emb__get_emitter_spread_rotation(&q, rng, path->rotation_range, path->rotation_pitch, path->rotation_yaw,
                                       (path->flags & kYawOnlyRange) != 0);
    }
    rotations[slot] = emb__pack_rotation(q);
  }
}

// ---------------------------------------------------------------------------
// Path step

void emb__spawn_particle_path(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  const emb_emitter_path *path = path_of(emitter);
  const path_points pts = points_of(path);
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_path);
  const uint32_t pf = emitter->property_flags;
  const bool local = (pf & embPropertyFlag_relative_position) != 0;
  const bool grid = (pf & embPropertyFlag_spawn_on_grid) != 0;
  const bool random_grid = grid && (pf & embPropertyFlag_grid_spawn_random);
  const bool sequential = grid && !random_grid;
  const bool clockwise = (pf & embPropertyFlag_grid_spawn_clockwise) != 0;
  const bool rotating = emb__is_rotating_path(path);
  // Slots hold what must last between spawns: the rotation of a rotating path and the sweep
  // position of a sequential grid. Other paths need neither.
  const bool use_slots = path && (rotating || sequential);
  const uint32_t m = emb__path_slot_count(path);
  const uint32_t limit = rotating ? path->maximum_path_cycles : 0;
  const uint32_t rows = emb__grid_dimension(work->spawn_controls->grid_rows);
  // Positions along the path are counted in segments, so a grid step is one row's share of a
  // segment: 4 rows give 0.25.
  const float P = 1.0f / float(rows);
  const float s = float(pts.segments);
  const bool linear = path && path->extrusion_type == 1;
  const float extrusion = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_extrusion);
  const float arc_size = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_arc_size);
  const float arc_offset = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_arc_offset);
  const bool gradient = work->properties && work->properties->emission_direction == 5;
  float pitch = 0, yaw = 0, range = 0;
  if (gradient) {
    pitch = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_pitch);
    yaw = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_yaw);
    range = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_range);
  }
  const bool scaled_by_location = work->run_count && work->store && (work->store->flags & embStoreFlag_tweaks) &&
                                  !(emitter->control_flags & embControlFlag_edge_traversal);
  const emb_vector<emb_location_run> &runs = work->stage->location_runs;
  uint32_t *flags = emb__stream_u(work, embParticleStream_flags);
  uint32_t *directions = emb__stream_u(work, embParticleStream_direction);
  uint64_t *rotations = stream_rotation(work);
  uint32_t discarded = 0;
  uint32_t run = 0, run_end = 0;
  uint32_t location = 0;
  emb_location_path_state *state = nullptr;
  emb_path_slot *slots = nullptr;
  bool state_looked_up = false;

  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    // The location run of the particle.
    bool new_run = false;
    while (work->run_count && i >= run_end && run < work->run_count && work->first_run + run < runs.size) {
      run_end += runs[work->first_run + run].count;
      ++run;
      new_run = true;
    }
    if (new_run && run > 0) location = runs[work->first_run + run - 1].location;

    // 1. Slot selection.
    emb_path_slot *chosen = nullptr;
    if (use_slots) {
      if (new_run || !state_looked_up) {
        // Index 0 belongs to work without a known location, so the state of location n sits at n +
        // 1.
        uint32_t index = 0, generation = 0;
        if (work->run_count && work->store && location < work->store->runtime.size) {
          index = location + 1;
          generation = work->store->runtime[location].generation;
        }
        state = emb__get_location_path_state(emitter, path, index, generation, work, &slots);
        state_looked_up = true;
        // The spawn set-up runs the slot schedule of rotating paths only, so
        // the one slot of a plain path on a sequential grid is launched here.
        if (state && !rotating && slots[0].cycle == kNotLaunched)
          emb__update_path_slots(state, slots, 1, path, false, true, clockwise ? -P : s);
      }
      // Goes round the slots from where the last particle stopped, so particles are dealt to the
      // paths in turn. At most m tries are made; with no usable slot, or no state, the particle is
      // discarded below.
      for (uint32_t tries = 0; state && tries < m; ++tries) {
        const uint32_t n = state->slot_counter % m;
        state->slot_counter = n + 1 >= m ? 0 : n + 1;
        emb_path_slot &candidate = slots[n];
        if (candidate.cycle == kNotLaunched) continue;
        if (limit && candidate.cycle >= limit) continue;
        if (!sequential) {
          chosen = &candidate;
          break;
        }
        // The position moves before it is used, which is why a plain path is launched at s or -P.
        // With 2 segments and 4 rows the sweep gives 1.75, 1.5 and so on down to 0, then wraps to
        // 1.75; clockwise it starts at 0 and climbs to 1.75.
        float position = candidate.position + (clockwise ? P : -P);
        bool wrapped = false;
        if (clockwise && position >= s) position = 0.0f, wrapped = true;
        if (!clockwise && position < 0.0f) position = s - P, wrapped = true;
        candidate.position = position;
        if (wrapped && rotating) {
          // Adding m starts the slot's next cycle and keeps cycle % m equal to the slot. Near the
          // top the number saturates below the not-launched marker.
          candidate.cycle = candidate.cycle < 0xFFFFFFFEu - m ? candidate.cycle + m : 0xFFFFFFFEu;
          if (limit && candidate.cycle >= limit) {
            // This runs once per slot, because a slot past the limit is skipped at the top of the
            // loop from then on.
            if (state->active_slots) --state->active_slots;
            continue;
          }
          emb_quaternion q;
          emb__path_cycle_rotation(&q, path, state->seed, n, candidate.cycle);
          candidate.rotation = emb__pack_rotation(q);
        }
        chosen = &candidate;
        break;
      }
      if (!chosen) {
        // The particle's storage is already assigned, so it is flagged and given a position at the
        // origin rather than dropped.
        flags[slot] |= embParticleFlag_not_placed;
        ++discarded;
        emb__store_shape_point(work, emitter, i, slot, {0, 0, 0}, true);
        continue;
      }
    }

    // 2. Point on the spline.
    uint32_t c = 0;
    float t = 0.0f;
    if (sequential && chosen) {
      const float position = chosen->position < 0.0f ? 0.0f : chosen->position;
      // The whole part selects the segment and the fraction the place in it: 1.75 is segment 1 at
      // t = 0.75.
      c = uint32_t(position);
      t = position - float(c);
    } else if (random_grid) {
      c = uint32_t(emb__step_random(rng) * s);
      // Truncation snaps t to a row: with 4 rows it is 0, 0.25, 0.5 or 0.75.
      t = float(uint32_t(emb__step_random(rng) * float(rows))) * P;
    } else {
      c = uint32_t(emb__step_random(rng) * s);
      t = emb__step_random(rng);
    }
    emb_vec3 p{0, 0, 0};
    if (pts.segments > 0) {
      // A random number close to 1 can round up to s, and a launch position of s also names a
      // segment past the end. Both fall back to the last segment.
      if (c >= uint32_t(pts.segments)) c = uint32_t(pts.segments) - 1, t = t > 1.0f ? 1.0f : t;
      emb__catmull_rom_point_soa(pts.x, pts.y, pts.z, c, t, &p);
    }
    emb__stream_f(work, embParticleStream_path_position)[slot] = float(c) + t;

    // 3. Extrusion.
    float W = emitter->shape_size[0], H = emitter->shape_size[1], D = emitter->shape_size[2];
    // The first part of the condition already implies a store, so reading it here is valid. The
    // index check covers a location without a tweak record.
    if (scaled_by_location && location < work->store->runtime_tweaks.size) {
      const float *v = work->store->runtime_tweaks[location].values;
      W *= v[9], H *= v[10], D *= v[11];
    }
    const float r3 = emb__step_random(rng);
    float swing_angle = 0.0f;
    emb_vec3 q;
    if (linear) {
      const float e = extrusion * 0.5f - extrusion * r3;
      emb__stream_f(work, embParticleStream_path_offset)[slot] = e;
      q = {(e + p.x) * W, p.y * H, p.z * D};
    } else {
      swing_angle = r3 * arc_size + arc_offset;
      emb__stream_f(work, embParticleStream_path_offset)[slot] = swing_angle;
      float x = p.x, z = p.z;
      swing(&x, &z, swing_angle, true);
      q = {x * W, p.y * H, z * D};
    }

    // 4. Rotating paths.
    emb_quaternion slot_rotation{1, 0, 0, 0};
    if (rotating && chosen) {
      rotations[slot] = chosen->rotation;
      slot_rotation = emb__unpack_rotation(chosen->rotation);
      // The slot's rotation follows the shape's scaling, so the stretched path is turned as a
      // whole.
      emb__rotate_by_quaternion(&q, slot_rotation, q);
    }

    // 5. Placement.
    emb__store_shape_point(work, emitter, i, slot, q, local);

    // 6. Path-gradient direction.
    if (gradient) {
      emb_vec3 tangent{0, 1, 0};
      if (pts.segments > 0) emb__catmull_rom_tangent_soa(&tangent, pts.x + c, pts.y + c, pts.z + c, t);
      // The tangent passes through the same scaling, swing and rotations as the position, in the
      // same order; otherwise the direction would no longer follow the path as placed.
      tangent = {tangent.x * W, tangent.y * H, tangent.z * D};
      if (!linear) swing(&tangent.x, &tangent.z, swing_angle, false);
      emb_vec3 dir;
      emb__turn_direction_by_pitch_yaw(&dir, tangent, pitch, yaw);
      if (rotating && chosen) emb__rotate_by_quaternion(&dir, slot_rotation, dir);
      // For relative positions the emitter's own rotation is left out of the stored direction.
      if (!local)
        emb__rotate_by_quaternion(
            &dir, {emitter->rotation[0], emitter->rotation[1], emitter->rotation[2], emitter->rotation[3]}, dir);
      if (range * 0.5f != 0.0f) {
        // bound is a cosine: a range of 180 degrees and a random number of 0.5 give 0.5, a cone of
        // 60 degrees around the direction. A zero range draws no numbers.
        const float bound = 1.0f - emb__step_random(rng) * (1.0f - std::cos(range * 0.5f));
        const float angle = emb_two_pi - emb_two_pi * emb__step_random(rng);
        emb__random_cone_direction(&dir, normalised(dir), bound, angle);
      }
      directions[slot] = emb__pack_direction(normalised(dir));
    }
  }
  if (discarded && emitter->gpu_record != EMB_NO_INDEX && emitter->gpu_record < work->stage->gpu_emitters.size)
    work->stage->gpu_emitters[emitter->gpu_record].discarded += discarded;
}
