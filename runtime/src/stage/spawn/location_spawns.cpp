// Spawning at user spawn locations: how much each location spawns this tick
// (one location run per location that spawns), and the spawn steps that give
// each run's particles their ages, links, positions, shape scales and the
// location's tweaks.
#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "graphs/graphs_internal.h"
#include "stage/spawn/emission_internal.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "stage/tick_internal.h"

namespace {

// Looks up one graph by set and position. A null library or an index past either list gives null,
// so callers store the result unchecked and leave the choice of default to the sampling.
const emb_graph *graph_of(const emb_effect_library *library, uint32_t set, uint32_t position) {
  if (!library || set >= library->graph_sets.size) return nullptr;
  const emb_graph_set &graphs = library->graph_sets.data[set];
  return position < graphs.graphs.size ? &graphs.graphs.data[position] : nullptr;
}

// Takes the time in milliseconds and hands it on both as milliseconds and as seconds. The fallback
// serves a missing or empty graph: the global amount, a factor, uses 1, while the base and
// variation amounts, which are summed, use 0.
float sample(const emb_graph *graph, double ms, float fallback) {
  if (!graph || graph->nodes.size == 0) return fallback;
  return emb__sample_graph(graph, float(ms), ms / 1000.0);
}

inline emb_emitter_instance *emitter_of(const emb_spawn_work *work) { return &work->stage->emitters[work->emitter]; }

// The stored order is w first, then x, y, z.
emb_quaternion rotation_of(const float wxyz[4]) { return {wxyz[0], wxyz[1], wxyz[2], wxyz[3]}; }

// The emitter handle in world axes, zero with emitter_handle_auto_center
// (the emitter update then keeps a zero handle offset).
emb_vec3 world_handle(const emb_emitter_instance *emitter) {
  if (emitter->property_flags & embPropertyFlag_emitter_handle_auto_center) return {0.0f, 0.0f, 0.0f};
  emb_vec3 h;
  emb__rotate_by_quaternion(&h, rotation_of(emitter->rotation),
                            {emitter->handle_offset[0], emitter->handle_offset[1], emitter->handle_offset[2]});
  return h;
}

// Walk over the job's location runs, particle by particle. Particles past
// the runs' total (none when the set-up is consistent) stay with the last
// run.
struct run_walk {
  // Points into the stage's run list and owns nothing, so no runs may be appended while a walk is
  // in use.
  const emb_location_run *runs = nullptr;
  uint32_t count = 0;  // runs
  uint32_t run = 0;  // current run
  uint32_t start = 0;  // first particle of the current run
  // Returns false when the job has no runs or its first run lies past the list; a range reaching
  // beyond the list is cut to what is there. It does not rewind run and start, so a second pass
  // over the particles needs a fresh walk.
  bool open(const emb_spawn_work *work) {
    const emb_vector<emb_location_run> &list = work->stage->location_runs;
    if (!work->run_count || work->first_run >= list.size) return false;
    runs = list.data + work->first_run;
    count = work->run_count <= list.size - work->first_run ? work->run_count : list.size - work->first_run;
    return count > 0;
  }
  // The run of particle i (i rising); *k gets its place within the run.
  const emb_location_run &at(uint32_t i, uint32_t *k) {
    // Loops rather than steps once, so that runs with a count of 0 are passed over. With counts 3,
    // 0, 2, particle 3 moves from run 0 past run 1 to run 2 and gets k = 0.
    while (run + 1 < count && i >= start + runs[run].count) {
      start += runs[run].count;
      ++run;
    }
    *k = i - start;
    return runs[run];
  }
};

// Ages tick x k / n of a run's particles, their location links, and the life
// fraction that follows from the age.
void write_ages_and_links(emb_spawn_work *work, run_walk *walk) {
  // Reads the inverse life, so that stream must be filled before this runs. The walk has to be
  // freshly opened, and it is left standing on the last run reached.
  const emb_spawn_location_store *store = work->store;
  const double tick = work->stage->tick_ms;
  float *age = emb__stream_f(work, embParticleStream_age);
  const float *inverse_life = emb__stream_f(work, embParticleStream_inverse_life);
  float *fraction = emb__stream_f(work, embParticleStream_life_fraction);
  uint32_t *link = emb__stream_u(work, embParticleStream_location_link);
  for (uint32_t i = 0; i < work->count; ++i) {
    uint32_t k;
    const emb_location_run &run = walk->at(i, &k);
    // For a particle past its run's count, n becomes k + 1. The divisor is thus never 0 and k / n
    // stays below 1, which keeps each age inside the tick.
    const uint32_t n = run.count > k ? run.count : k + 1;
    const uint32_t slot = emb__new_particle_slot(work, i);
    // With a 16 ms tick and a run of 4, the ages are 0, 4, 8 and 12 ms. Each run starts again at
    // 0, so locations spread their particles over the tick independently.
    age[slot] = float(tick * double(k) / double(n));
    fraction[slot] = inverse_life[slot] * age[slot];
    // The link combines the location's current generation with its index; an index outside the
    // runtime list is linked with generation 0.
    const uint32_t generation = run.location < store->runtime.size ? store->runtime.data[run.location].generation : 0;
    link[slot] = emb__location_link(generation, run.location);
  }
}

// Maps -2 pi to 0, zero to 511 and 2 pi to 1022, clamping to the 10 bits available. Fractions are
// cut off, not rounded: pi gives 766.5 and is stored as 766. The negated test also sends NaN to 0,
// where a plain v <= 0 would let it reach the integer conversion.
inline uint32_t pack_angle(float a) {
  const float v = a / emb_two_pi * 511.0f + 511.0f;
  if (!(v > 0.0f)) return 0;
  return v >= 1023.0f ? 1023u : uint32_t(v);
}
// Uses only the low 10 bits, so callers can shift a packed word down without masking the fields
// above.
inline float unpack_angle(uint32_t bits) { return (float(bits & 0x3FF) - 511.0f) / 511.0f * emb_two_pi; }

// Whether some earlier work of this pass already appended location runs
// (they then still belong to a spawn that has not run).
bool earlier_runs_pending(const emb_stage *stage, const emb_spawn_work *work) {
  // A work that is not an element of the stage's array has no known predecessors, so the answer is
  // true and the list is kept.
  const emb_spawn_work *first = stage->spawn_work.data;
  if (!first || work < first || work >= first + stage->spawn_work.size) return true;
  // The comparison happens before the decrement, so the body sees the works from the one before
  // this down to the first. Later works are not looked at, which is why amounts must be worked out
  // in array order: a later work's runs would be dropped by the clear.
  for (const emb_spawn_work *w = work; w-- > first;)
    if (w->run_count || w->run_end > w->first_run) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Amounts

void emb__location_spawn_parameters(emb_location_spawn_parameters *out, const emb_stage *stage,
                                    const emb_emitter_instance *emitter) {
  // The zeros are working defaults: null graphs, no decay, no distance spawning, no rate cap, and
  // shape weights that leave the amount unchanged.
  memset(out, 0, sizeof *out);
  const emb_effect_library *library = emitter->library;
  const emb_spawn_controls *controls = emb__emitter_spawn_controls_of(*emitter);
  const emb_emitter_properties *properties = emb__emitter_properties_of(*emitter);
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  out->base_amount = graph_of(library, emitter->graph_set, embEmitterGraph_base_amount);
  out->variation_amount = graph_of(library, emitter->graph_set, embEmitterGraph_variation_amount);
  // An effect index past the list leaves the global graph null, which is later sampled as a factor
  // of 1.
  if (emitter->effect < stage->effects.size) {
    const emb_effect_instance &effect = stage->effects.data[emitter->effect];
    out->global_amount = graph_of(effect.library, effect.graph_set, embEffectGraph_global_amount);
  }
  out->single = (emitter->property_flags & embPropertyFlag_single) != 0;
  if (controls) {
    out->spawn_amount = float(controls->spawn_amount);
    out->spawn_amount_variation = float(controls->spawn_amount_variation);
    // Decay needs both an amount and a positive time. Otherwise the time stays 0, and a single
    // emitter's location spawns only in the tick in which it starts.
    if (controls->single_decay_amount != 0 && controls->single_decay_time > 0.0f) {
      out->decay_amount = float(controls->single_decay_amount);
      out->decay_time = controls->single_decay_time;
    }
    out->decay_shape = controls->single_decay_shape;
  }
  out->tick_ms = float(stage->tick_ms);
  out->start_delay = emitter->transform.core.delay_spawning;
  out->loop_length = emitter->transform.core.loop_length;

  // Spawning by the distance a location travelled.
  const bool warming = (stage->flags & embStageFlag_warming) != 0;
  // A positive tick and a positive spacing are tested first because both are divisors below.
  if (stage->tick_seconds > 0.0 && !warming && properties && properties->spawn_distance_spacing > 0.0f &&
      !out->single && type != embEmissionType_other_emitter && type != embEmissionType_spawn_on_ribbon) {
    const double steps = stage->request.sub_steps > 1 ? double(stage->request.sub_steps) : 1.0;
    // Turns distance into an amount per second. A spacing of 0.5 and a tick of 0.02 s give 2 /
    // 0.02 = 100, so a move of 0.1 adds 10 before the area scale. Two sub-steps halve the rate.
    out->distance_rate = float((1.0 / double(properties->spawn_distance_spacing)) / (stage->tick_seconds * steps));
    if (out->distance_rate > 0.0f) {
      const float f = emb__spawn_area_scale(emitter, type);
      // An area scale of 0 gives an inverse of 0, which cancels the distance amount and avoids a
      // division by zero.
      out->inverse_area_scale = f > 0.0f ? 1.0f / f : 0.0f;
    }
    out->max_distance_rate = properties->spawn_distance_max_rate;
  }

  // How the shape-scale tweaks scale the amount of a spawn-ratio emitter.
  if (!out->single && (emitter->emitter_flags & embEmitterFlag_use_spawn_ratio)) {
    // A weight of 1 makes the amount follow that axis's shape scale, and 0 ignores it. Flat shapes
    // leave out y, a line uses only y, and types not listed keep all three at 0.
    float *w = out->shape_weight;
    switch (type) {
      case embEmissionType_area:
      case embEmissionType_ellipse: w[0] = w[1] = w[2] = 1.0f; break;
      case embEmissionType_disc:
      case embEmissionType_bitmap: w[0] = w[2] = 1.0f; break;
      case embEmissionType_line: w[1] = 1.0f; break;
      default: break;
    }
  }
}

// Appends one run for each active location with a positive amount and returns how many were added.
// The amount goes into the run's weight; its particle count and first index are left at 0 here.
// Random numbers are drawn only for locations that need them, so the order of the active list and
// the locations skipped affect the values later ones get. first and count may be null.
uint32_t emb__user_location_spawn_amounts(const emb_spawn_location_store *store, emb_vector<emb_location_run> *list,
                                          uint64_t random[2], const emb_location_spawn_parameters *p, uint32_t *first,
                                          uint32_t *count) {
  const uint32_t start = list->size;
  if (first) *first = start;
  if (count) *count = 0;
  if (!store) return 0;
  for (uint32_t index : store->active) {
    // An index past the runtime list is skipped, not treated as an error.
    if (index >= store->runtime.size) continue;
    const emb_spawn_location_runtime &location = store->runtime.data[index];
    // 1.
    if (!(location.flags & embRuntimeLocation_live) || (location.flags & embRuntimeLocation_held)) continue;
    if (location.age < double(p->start_delay)) continue;
    // True only in the tick in which the age reaches the delay. With a delay of 100, ages going
    // from 90 to 106 start the location and 106 to 122 do not. With a delay of 0 this needs a
    // negative previous age.
    const bool just_started = double(p->start_delay) > location.previous_age;
    // 2.
    double t = location.age - double(p->start_delay);
    // This test comes before the loop folding below, so a single emitter that has finished
    // decaying is not started again by a loop.
    if (p->single && !just_started && t >= double(p->decay_time)) continue;
    // 3.
    if (t < 0.0) t = 0.0;
    // Folds the time into the loop: with a length of 1000, a time of 2300 samples the graphs at
    // 300.
    if (p->loop_length > 0.0f) t = std::fmod(t, double(p->loop_length));
    const float g = sample(p->global_amount, t, 1.0f);
    double n;
    if (p->single) {
      // 4.
      n = just_started ? double(emb__step_random(random) * p->spawn_amount_variation + p->spawn_amount) * g : 0.0;
      // The starting tick counts decay from 0, so the stretch between the end of the delay and the
      // current age is included. Starting at t = 6 with a 16 ms tick covers 0 to 22, and the
      // following tick goes on from 22.
      if (p->decay_time > 0.0f)
        n += double(emb__single_decay_spawn_count(g * p->decay_amount, just_started ? 0.0f : float(t),
                                                  float(t) + p->tick_ms, p->decay_time, p->decay_shape));
    } else {
      // 5.
      const float a = sample(p->base_amount, t, 0.0f);
      float v = sample(p->variation_amount, t, 0.0f);
      // Moves the variation towards 1 by the random draw: with v = 5, a draw of 0 leaves 5, 0.25
      // gives 4 and 1 gives 1. No number is drawn when the graph is 0 or below.
      if (v > 0.0f)
        v -= emb__step_random(random) * (v - 1.0f);
      else
        v = 0.0f;
      n = double(a) + double(v);
      // The flag alone is not enough, because the tweak list may be shorter than the runtime list.
      if ((location.flags & embRuntimeLocation_shape_scaled) && index < store->runtime_tweaks.size) {
        const float *scale = store->runtime_tweaks.data[index].values + embLocationTweak_shape_width;
        for (uint32_t axis = 0; axis < 3; ++axis) {
          const float w = p->shape_weight[axis];
          // Blends between no effect and the full scale: weight 1 with scale 2 doubles the amount,
          // while weight 0 gives a factor of 1 whatever the scale.
          n *= double(1.0f - w + w * scale[axis]);
        }
      }
      if (p->distance_rate > 0.0f) {
        const float dx = location.position[0] - location.previous_position[0];
        const float dy = location.position[1] - location.previous_position[1];
        const float dz = location.position[2] - location.previous_position[2];
        double travel = double(std::sqrt(dx * dx + dy * dy + dz * dz)) * double(p->distance_rate);
        // The cap applies to the rate before the area scale, and a cap of 0 or below means no
        // limit.
        if (p->max_distance_rate > 0.0f && travel > double(p->max_distance_rate)) travel = double(p->max_distance_rate);
        n += travel * double(p->inverse_area_scale);
      }
      // Applied last, so the global amount scales distance spawning along with the graph amounts.
      n *= double(g);
    }
    // 7. A run that cannot be listed (memory ran out) spawns nothing.
    if (n > 0.0 && !list->push_back(emb_location_run{index, 0, float(n), 0, {0.0f, 0.0f, 0.0f}})) break;
  }
  // Measured from the list itself, so the result is also right when the loop stopped early on a
  // failed append.
  const uint32_t appended = list->size - start;
  if (count) *count = appended;
  return appended;
}

double emb__user_location_spawn(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter, double amount) {
  (void)amount;  // each location has its own amount
  if (!stage || !work || !emitter) return 0.0;
  // Cleared before the store is checked, so a work without a store carries no run range over from
  // an earlier pass.
  work->first_run = work->run_end = work->run_count = work->run_cursor = 0;
  if (!work->store) return 0.0;
  // The runs of earlier passes were spawned: start the list again.
  if (!earlier_runs_pending(stage, work)) stage->location_runs.clear();
  emb_location_spawn_parameters parameters;
  emb__location_spawn_parameters(&parameters, stage, emitter);
  uint32_t first = 0, count = 0;
  emb__user_location_spawn_amounts(work->store, &stage->location_runs, work->random, &parameters, &first, &count);
  // The range is kept as indices because the list's storage may move when later works append their
  // own runs.
  work->first_run = first;
  work->run_end = first + count;
  work->run_count = count;
  double sum = 0.0;
  // The total is the sum of the per-location amounts, so it is 0 when no location spawns.
  for (uint32_t r = first; r < first + count; ++r) sum += double(stage->location_runs.data[r].weight);
  return sum;
}

// Gives particle i its index for distributing particles over a shape. The caller keeps the walk
// between calls, starting from zero and with i rising, since it only moves forward. With runs of 3
// and 2 particles whose first indices are 10 and 40, particle 4 is at place 1 of the second run:
// it gets 1 with restart and 41 without.
uint32_t emb__spawn_distribution_index(const emb_spawn_work *work, emb_run_index_walk *walk, uint32_t i, bool restart) {
  const emb_vector<emb_location_run> &list = work->stage->location_runs;
  // Without runs, the whole job counts as a single sequence that continues from the particles
  // spawned so far, or from 0 with restart.
  if (!work->run_count || work->first_run >= list.size) return (restart ? 0u : work->spawn_total) + i;
  const uint32_t runs = work->run_count <= list.size - work->first_run ? work->run_count : list.size - work->first_run;
  const emb_location_run *run = list.data + work->first_run;
  while (walk->run + 1 < runs && i >= walk->start + run[walk->run].count) {
    walk->start += run[walk->run].count;
    walk->run += 1;
  }
  const uint32_t k = i - walk->start;
  return restart ? k : run[walk->run].first_index + k;
}

// ---------------------------------------------------------------------------
// Spawn steps

void emb__spawn_particle_user_locations(emb_work_queue *queue, emb_spawn_work *work) {
  if (!work->count) return;
  run_walk walk;
  // Without a store or runs, the particles are placed by the plain point step, and no location
  // links are written here.
  if (!work->store || !walk.open(work)) {
    emb__spawn_particle_point(queue, work);
    return;
  }
  const emb_emitter_instance *emitter = emitter_of(work);
  const emb_spawn_location_store *store = work->store;
  // Must come before the positions, which are interpolated by the ages written here.
  write_ages_and_links(work, &walk);
  const bool relative = (emitter->property_flags & embPropertyFlag_relative_position) != 0;
  const double tick = work->stage->tick_ms;
  const emb_vec3 handle = world_handle(emitter);
  const float *age = emb__stream_f(work, embParticleStream_age);
  float *px = emb__stream_f(work, embParticleStream_position_x);
  float *py = emb__stream_f(work, embParticleStream_position_y);
  float *pz = emb__stream_f(work, embParticleStream_position_z);
  // The first walk now stands at the last run, so the positions need one that starts at the
  // beginning.
  run_walk again;
  again.open(work);
  for (uint32_t i = 0; i < work->count; ++i) {
    uint32_t k;
    const emb_location_run &run = again.at(i, &k);
    const uint32_t slot = emb__new_particle_slot(work, i);
    // Relative particles start at the origin; the location's position, the run's offset and the
    // handle are all left out.
    if (relative) {
      px[slot] = py[slot] = pz[slot] = 0.0f;
      continue;
    }
    // The share of the current position against the previous one. In a 16 ms tick, age 0 gives 1
    // and age 4 gives 0.75, so a location that moved from 0 to 8 places the older particle at 6.
    // This spreads a moving location's particles along its path. A zero tick uses the current
    // position.
    const float l = tick > 0.0 ? float(1.0 - double(age[slot]) / tick) : 1.0f;
    float at[3] = {0.0f, 0.0f, 0.0f}, before[3] = {0.0f, 0.0f, 0.0f};
    if (run.location < store->runtime.size) {
      memcpy(at, store->runtime.data[run.location].position, sizeof at);
      memcpy(before, store->runtime.data[run.location].previous_position, sizeof before);
    }
    px[slot] = (1.0f - l) * before[0] + l * at[0] + run.offset[0] + handle.x;
    py[slot] = (1.0f - l) * before[1] + l * at[1] + run.offset[1] + handle.y;
    pz[slot] = (1.0f - l) * before[2] + l * at[2] + run.offset[2] + handle.z;
  }
}

// Writes the same ages and links as the full location step but leaves positions alone. The inverse
// life must already be filled.
void emb__spawn_particle_user_location_ages(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count || !work->store) return;
  run_walk walk;
  if (!walk.open(work)) return;
  write_ages_and_links(work, &walk);
}

// Multiplies values already in the streams, so it must run after the step that writes them and
// only once per spawn.
void emb__spawn_particle_user_location_shape_scale(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count || !work->store) return;
  const emb_emitter_instance *emitter = emitter_of(work);
  const bool trajectory = (emitter->control_flags & embControlFlag_path_trajectory) != 0;
  // Path and edge-traversal emitters are skipped unless they follow a trajectory, in which case
  // the trajectory scale is changed in place of the position.
  if (!trajectory &&
      ((emitter->control_flags & embControlFlag_edge_traversal) || work->emission_type == embEmissionType_path))
    return;
  run_walk walk;
  if (!walk.open(work)) return;
  const emb_spawn_location_store *store = work->store;
  float *scale = emb__stream_f(work, embParticleStream_velocity_scale);  // the trajectory scale of trajectory emitters
  float *px = emb__stream_f(work, embParticleStream_position_x);
  float *py = emb__stream_f(work, embParticleStream_position_y);
  float *pz = emb__stream_f(work, embParticleStream_position_z);
  uint32_t i = 0;
  for (uint32_t r = 0; r < walk.count && i < work->count; ++r) {
    const emb_location_run &run = walk.runs[r];
    // The remaining particles are compared with the run's count before adding, so a large count
    // cannot overflow the sum. With 5 particles, i = 3 and a run of 4, the end is 5. The last run
    // takes whatever is left.
    const uint32_t end =
        r + 1 == walk.count ? work->count : (work->count - i < run.count ? work->count : i + run.count);
    const bool scaled = run.location < store->runtime.size && run.location < store->runtime_tweaks.size &&
                        (store->runtime.data[run.location].flags & embRuntimeLocation_shape_scaled);
    if (!scaled) {
      // The index still has to move past an unscaled run, or the next run's scale would land on
      // these particles.
      i = end;
      continue;
    }
    const float *s = store->runtime_tweaks.data[run.location].values + embLocationTweak_shape_width;
    for (; i < end; ++i) {
      const uint32_t slot = emb__new_particle_slot(work, i);
      if (trajectory) {
        // A trajectory has only one scale, and it takes the y (height) factor.
        scale[slot] *= s[1];
      } else {
        px[slot] *= s[0];
        py[slot] *= s[1];
        pz[slot] *= s[2];
      }
    }
  }
}

// Applies each location's multipliers, then its rotation, to the particles of its run. It changes
// values in place and reads age, direction and uid, so the steps that fill those streams must come
// first and this one may run only once per spawn.
void emb__spawn_particle_user_location_tweaks(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count || !work->store) return;
  const emb_spawn_location_store *store = work->store;
  const emb_emitter_instance *emitter = emitter_of(work);
  const bool relative = (emitter->property_flags & embPropertyFlag_relative_position) != 0;
  // Relative particles do not get the location's rotation baked in at spawn.
  const bool rotations = (store->flags & embStoreFlag_rotations) && !relative;
  if (!(store->flags & embStoreFlag_tweaks) && !rotations) return;
  run_walk walk;
  if (!walk.open(work)) return;

  const double tick = work->stage->tick_ms;
  // The largest inverse life allowed, which keeps a shortened life at one tick or more. At 16 ms
  // it is 0.0625: a 40 ms life with multiplier 0.25 would last 10 ms and is held at 16 ms.
  const float most_inverse_life = tick > 0.0 ? float(1.0 / tick) : 1.0f;
  const bool noise = (emitter->control_flags &
                      (embControlFlag_noise_simplex | embControlFlag_noise_curl | embControlFlag_noise_value)) != 0;
  const emb_emitter_properties *properties = work->properties;
  const float impulse = properties ? properties->spawn_impulse : 0.0f;
  const float impulse_variation = properties ? properties->spawn_impulse_variation : 0.0f;
  const bool angles = (emitter->state_flags & embSimulationFlag_relative_angle) != 0;
  const bool three_d = (emitter->state_flags & embSimulationFlag_billboard_free) != 0;

  float *width = emb__stream_f(work, embParticleStream_width);
  float *height = emb__stream_f(work, embParticleStream_height);
  float *velocity_scale = emb__stream_f(work, embParticleStream_velocity_scale);
  float *inverse_life = emb__stream_f(work, embParticleStream_inverse_life);
  float *fraction = emb__stream_f(work, embParticleStream_life_fraction);
  const float *age = emb__stream_f(work, embParticleStream_age);
  float *spin[3] = {emb__stream_f(work, embParticleStream_roll_spin), emb__stream_f(work, embParticleStream_pitch_spin),
                    emb__stream_f(work, embParticleStream_yaw_spin)};
  float *intensity = emb__stream_f(work, embParticleStream_intensity);
  float *weight = emb__stream_f(work, embParticleStream_weight);
  float *noise_offset[3] = {emb__stream_f(work, embParticleStream_noise_offset_x),
                            emb__stream_f(work, embParticleStream_noise_offset_y),
                            emb__stream_f(work, embParticleStream_noise_offset_z)};
  uint32_t *direction = emb__stream_u(work, embParticleStream_direction);
  float *velocity[3] = {emb__stream_f(work, embParticleStream_velocity_x),
                        emb__stream_f(work, embParticleStream_velocity_y),
                        emb__stream_f(work, embParticleStream_velocity_z)};
  const uint32_t *uid = emb__stream_u(work, embParticleStream_uid);
  float *roll = emb__stream_f(work, embParticleStream_roll);
  // The same stream as roll, seen as bits: it holds three packed angles with free billboards and
  // one float angle otherwise. Only the view matching three_d may be used.
  uint32_t *packed_angles = emb__stream_u(work, embParticleStream_roll);

  uint32_t i = 0;
  for (uint32_t r = 0; r < walk.count && i < work->count; ++r) {
    const emb_location_run &run = walk.runs[r];
    const uint32_t begin = i;
    const uint32_t end =
        r + 1 == walk.count ? work->count : (work->count - i < run.count ? work->count : i + run.count);
    // Advanced before the checks below, so a run that is skipped still uses up its particles.
    i = end;
    if (run.location >= store->runtime.size || run.location >= store->runtime_tweaks.size) continue;
    const emb_spawn_location_runtime &location = store->runtime.data[run.location];
    const float *t = store->runtime_tweaks.data[run.location].values;
    // 1.
    const bool rotates = rotations && location.rotation != emb_identity_packed_rotation;
    const bool tweaked = (location.flags & embRuntimeLocation_tweaked) != 0;
    if (!rotates && !tweaked) continue;

    // 2.
    if (tweaked) {
      const float w = t[embLocationTweak_particle_width], h = t[embLocationTweak_particle_height];
      const float v = t[embLocationTweak_velocity], life = t[embLocationTweak_life];
      const float s = t[embLocationTweak_spin], glow = t[embLocationTweak_intensity];
      const float mass = t[embLocationTweak_weight], offset = t[embLocationTweak_noise_offset];
      for (uint32_t p = begin; p < end; ++p) {
        const uint32_t slot = emb__new_particle_slot(work, p);
        if (w != 1.0f || h != 1.0f) {
          width[slot] *= w;
          height[slot] *= h;
        }
        if (v != 1.0f) velocity_scale[slot] *= v;
        if (life != 1.0f) {
          // A multiplier of 0 or below counts as infinitely large.
          float inverse = life > 0.0f ? inverse_life[slot] / life : 0.0f;
          // The cap also applies to a particle whose own life was already shorter than a tick,
          // once the multiplier differs from 1.
          if (inverse > most_inverse_life) inverse = most_inverse_life;
          inverse_life[slot] = inverse;
          // The fraction was derived from the old inverse life and has to be worked out again to
          // agree with the new one.
          fraction[slot] = inverse * age[slot];
        }
        if (s != 1.0f)
          for (float *axis : spin) axis[slot] *= s;
        if (glow != 1.0f) intensity[slot] *= glow;
        if (mass != 1.0f) weight[slot] *= mass;
        // This tweak is added, so its neutral value is 0, unlike the multipliers, which are
        // neutral at 1.
        if (noise && offset != 0.0f)
          for (float *axis : noise_offset) axis[slot] += offset;
      }
    }
    if (!rotates) continue;

    // 3.
    const emb_quaternion q = emb__unpack_rotation(location.rotation);
    const bool impulsive = impulse != 0.0f || impulse_variation != 0.0f;
    for (uint32_t p = begin; p < end; ++p) {
      const uint32_t slot = emb__new_particle_slot(work, p);
      emb_vec3 d;
      emb__rotate_by_quaternion(&d, q, emb__unpack_direction(direction[slot]));
      direction[slot] = emb__pack_direction(d);
      if (impulsive) {
        // The hash divided by 2^32 picks a point between impulse and impulse plus twice the
        // variation. With impulse 10 and variation 3, a hash of 2147483648 gives 0.5 and a speed
        // of 13. Hashing the uid gives the same speed for the same particle without drawing from
        // the work's random state.
        const float speed =
            impulse + impulse_variation * 2.0f * float(double(emb__spawn_impulse_hash(uid[slot])) / 4294967296.0);
        // Unpacked again from the stored word, so the velocity follows the direction at the
        // precision the particle keeps.
        const emb_vec3 u = emb__unpack_direction(direction[slot]);
        // The velocity is replaced, not rotated, so any earlier value in these streams is lost.
        velocity[0][slot] = u.x * speed;
        velocity[1][slot] = u.y * speed;
        velocity[2][slot] = u.z * speed;
      }
    }

    // 4.
    if (!angles) continue;
    if (three_d) {
      for (uint32_t p = begin; p < end; ++p) {
        const uint32_t slot = emb__new_particle_slot(work, p);
        const uint32_t bits = packed_angles[slot];
        emb_quaternion own, combined;
        // x sits in bits 20 to 29, y in 10 to 19 and z in 0 to 9; the packing below must use the
        // same order.
        emb__euler_vec_to_quaternion(&own, {unpack_angle(bits >> 20), unpack_angle(bits >> 10), unpack_angle(bits)});
        // Angles are combined as quaternions because adding Euler angles axis by axis would not
        // give the combined rotation.
        QuaternionMultiply(q, &combined, own);
        emb_vec3 e;
        emb__quaternion_to_euler(&e, combined);
        packed_angles[slot] = pack_angle(e.x) << 20 | pack_angle(e.y) << 10 | pack_angle(e.z);
      }
    } else {
      // With a single angle, only the rotation's twist about x can be kept. A quarter turn about x
      // has x = w = 0.7071, so the angle is 2 * pi / 4 = pi / 2; a turn purely about y or z of
      // less than half a circle adds 0.
      const float turn = 2.0f * std::atan2(q.x, q.w);
      for (uint32_t p = begin; p < end; ++p) roll[emb__new_particle_slot(work, p)] += turn;
    }
  }
}
