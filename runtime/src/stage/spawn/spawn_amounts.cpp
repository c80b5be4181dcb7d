// Spawn amounts of particle emitters: how many particles an emitter may spawn
// in a tick (the rate from its amount graphs, single shots, decays, distance
// spawning and spawn ratios), and the spawn set-up that turns the rate into a
// whole count with a fractional accumulator, splits it over user spawn
// locations, reserves the bank slots and depth entries and queues the spawn.
#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "emberloom/records.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "stage/gpu/gpu_internal.h"
#include "stage/spawn/emission_internal.h"
#include "stage/tick_internal.h"

namespace {

// Adding this and keeping the part after the point spreads successive dithers evenly between 0 and
// 1.
constexpr double kGoldenFraction = 0.618034;
// Counts are held to this while they are still doubles, since converting a value too large for
// uint32_t is undefined.
constexpr double kLargestCount = double(emb_max_bank_particles);
constexpr double kRoundingSlack = 1e-9;

// An index out of range gives null, and sample answers a null or empty graph with its fallback, so
// callers need no checks of their own.
inline const emb_graph *graph_of(const emb_effect_library *library, uint32_t set, uint32_t position) {
  if (!library || set >= library->graph_sets.size) return nullptr;
  const emb_graph_set &graphs = library->graph_sets.data[set];
  return position < graphs.graphs.size ? &graphs.graphs.data[position] : nullptr;
}

inline double sample(const emb_graph *graph, double ms, double fallback) {
  if (!graph || graph->nodes.size == 0) return fallback;
  return double(emb__sample_graph(graph, float(ms), ms / 1000.0));
}

const emb_spawn_map *spawn_map_of(const emb_emitter_instance &emitter, const emb_spawn_controls *controls) {
  if (!emitter.library || !controls) return nullptr;
  return const_cast<emb_effect_library *>(emitter.library)->spawn_maps.Find(controls->spawn_map_hash);
}

// Whether the emitter's own clock drives a decay. Other Emitter shots are left out because
// burst_from_sources runs their decay on the clocks of the source particles.
bool decays(const emb_emitter_instance &emitter, const emb_spawn_controls *controls, uint32_t type) {
  return (emitter.property_flags & embPropertyFlag_single) && controls && controls->single_decay_amount != 0 &&
         controls->single_decay_time > 0.0f && type != embEmissionType_other_emitter;
}

uint32_t source_particles(const emb_stage *stage, const emb_emitter_instance &emitter) {
  if (emitter.capture_bank == EMB_NO_INDEX || emitter.capture_bank >= stage->capture_banks.banks.size) return 0;
  return stage->capture_banks.banks.data[emitter.capture_bank].count;
}

uint32_t source_ribbons(const emb_stage *stage, const emb_emitter_instance &emitter) {
  // The lowest bit of effect_list picks which of the two ribbon lists is counted.
  if (emitter.source_ribbon == EMB_NO_INDEX || emitter.source_ribbon >= stage->ribbon_emitters.size) return 0;
  return stage->ribbon_emitters.data[emitter.source_ribbon].live_ribbons[stage->effect_list & 1].size;
}

double match_grid(emb_stage *stage, emb_emitter_instance &emitter, double amount) {
  return emb__match_grid_amount(stage, &emitter, amount);
}

// The unpacked values come as x, y, z, w, while emb_quaternion takes w first.
void turn(float out[3], uint64_t packed, const float v[3]) {
  float xyzw[4];
  emb__unpack_quaternion(packed, xyzw);
  emb_vec3 r;
  emb__rotate_by_quaternion(&r, emb_quaternion{xyzw[3], xyzw[0], xyzw[1], xyzw[2]}, emb_vec3{v[0], v[1], v[2]});
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
}

// Whether the runs need stable per-location running indexes (distributions
// step through them location by location).
bool needs_running_indexes(const emb_emitter_instance &emitter, uint32_t type) {
  const emb_emitter_properties *p = emb__emitter_properties_of(emitter);
  if (!p) return false;
  if (p->emission_distribution != 0 && (type == embEmissionType_point || type == embEmissionType_user ||
                                        p->emission_direction == embEmissionDirection_specified))
    return true;
  if (p->roll_distribution != 0 && !(emitter.property_flags & embPropertyFlag_single) &&
      !(emitter.state_flags & 0x1000000u))
    return true;
  if ((emitter.state_flags & 0x8000000u) && (emitter.emitter_flags & embEmitterFlag_use_path_as_trajectory) &&
      emitter.library && emitter.path != EMB_NO_INDEX && emitter.path < emitter.library->emitter_paths.size) {
    const emb_emitter_path &path = const_cast<emb_effect_library *>(emitter.library)->emitter_paths[emitter.path];
    return path.rotation_distribution != 0;
  }
  return false;
}

// Spreads n particles over the work's runs by weight with a golden-ratio
// dither, then drops the runs that got none.
void split_over_runs(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance &emitter, uint32_t n) {
  emb_location_run *runs = stage->location_runs.data + work->first_run;
  const uint32_t count = work->run_end - work->first_run;
  double total = 0.0;
  for (uint32_t i = 0; i < count; ++i) total += runs[i].weight > 0.0f ? runs[i].weight : 0.0f;
  if (!(total > 0.0)) {
    // No weights to go by: the first location takes them all.
    for (uint32_t i = 0; i < count; ++i) runs[i].count = i == 0 ? n : 0;
  } else {
    // w is the weight that pays for one particle, so n must be above 0. A location gets what its
    // weight and the balance left by earlier ones can pay for, and passes on the rest. Weights of
    // 1, 1 and 1 with n = 2 give w = 1.5; a dither of 0.618 then gives counts of 1, 0, 1, and the
    // next one, 0.236, gives 0, 1, 1.
    const double w = total / n;
    double d = 0.0;
    // The dither shifts the starting balance from tick to tick, so that a location too light for a
    // whole particle per tick still gets its turn. A single shot starts at 0.
    if (!(emitter.property_flags & embPropertyFlag_single)) {
      double dither = double(emitter.dither) + kGoldenFraction;
      dither -= std::floor(dither);
      emitter.dither = float(dither);
      d = dither * w;
    }
    uint32_t assigned = 0, last = 0;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
      d += runs[i].weight > 0.0f ? runs[i].weight : 0.0f;
      double whole = std::floor(d / w);
      // Held to what is left, so that rounding can't hand out more than n and make n - assigned
      // wrap.
      uint32_t c = whole > double(n - assigned) ? n - assigned : uint32_t(whole);
      d -= double(c) * w;
      runs[i].count = c;
      assigned += c;
      if (c) {
        last = i;
        any = true;
      }
    }
    // Rounding can also leave some particles over. They go to the last location that got any, so
    // the counts add up to n.
    runs[any ? last : 0].count += n - assigned;
  }
  // Packs the runs in place and keeps their order. Entries from the new run_end on are leftovers
  // and must not be read.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (runs[i].count) runs[kept++] = runs[i];
  work->run_end = work->first_run + kept;
  work->run_count = kept;
  work->run_cursor = work->first_run;
}

// Gives a run its first index from its location's counter and moves the counter on: one at 5 gives
// 5 to a run of 3 particles and then stands at 8. It needs the final counts, so it must come after
// split_over_runs.
void number_runs(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance &emitter) {
  const emb_spawn_location_store *store = work->store;
  for (uint32_t r = work->first_run; r < work->run_end; ++r) {
    emb_location_run &run = stage->location_runs[r];
    if (run.location >= emitter.location_counters.size &&
        !emitter.location_counters.resize(run.location + 1, emb_location_counter{EMB_NO_INDEX, 0}))
      return;  // no room to count: the distributions start over
    emb_location_counter &counter = emitter.location_counters[run.location];
    const uint32_t generation = run.location < store->runtime.size ? store->runtime[run.location].generation : 0;
    // A generation other than the stored one restarts the count at 0. New counters hold
    // EMB_NO_INDEX, so their first use lands here too.
    if (counter.generation != generation) counter = {generation, 0};
    run.first_index = counter.running_index;
    counter.running_index += run.count;
  }
}

// Single Other Emitter shots: every source particle fires its own shot, the
// whole amount while its spawn timer is still 0, and with a decay what the
// decay gives in its window of this tick. The timers in the capture bank are
// the source particles' clocks, shared by every spawner that follows the
// source: here they are only read, and they advance once per tick after all
// spawn amounts have read them (emb__advance_burst_clocks). The per-source
// counts are this spawner's own, kept in its source bursts for its spawn
// step. Returns the sum of the counts.
double burst_from_sources(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance &emitter,
                          const emb_spawn_controls *controls, uint32_t sources, double amount, double global) {
  emb_vector<emb_source_burst> &bursts = emitter.source_bursts;
  // Cleared ahead of the early returns, so that no bursts of an earlier tick are left when nothing
  // fires now.
  bursts.clear();
  work->bursting_sources = 0;
  if (sources == 0) return 0.0;  // also a capture bank index out of range
  emb_capture_bank_streams *streams = emb__capture_bank_streams(stage, emitter.capture_bank);
  const emb_soa_buffer &capture = stage->capture_banks.banks[emitter.capture_bank];
  const float *timers = streams ? static_cast<const float *>(streams->stream[embCaptureStream_spawn_timer]) : nullptr;
  if (!timers || !capture.capacity) return 0.0;
  // The timers form a ring of capacity slots; going further would read the same sources twice.
  if (sources > capture.capacity) sources = capture.capacity;
  // Room for every source first: a spawner that cannot keep its counts reads
  // nothing this tick (and leaves the clocks to the others).
  if (!bursts.reserve(sources)) return 0.0;
  const bool per_source_decay = controls && controls->single_decay_amount != 0 && controls->single_decay_time > 0.0f;
  const float tick = float(stage->tick_ms);
  // Rounded down per source, so 2.7 gives 2 particles to a source and the fraction is not pooled.
  // A negative amount or NaN counts as 0.
  const double whole = std::floor(amount > 0.0 ? amount : 0.0);
  double total = 0.0;
  for (uint32_t i = 0; i < sources; ++i) {
    // The sum is made in 64 bits so that it can't wrap before the modulo.
    const float clock = timers[(uint64_t(capture.start) + i) % capture.capacity];
    double c = 0.0;
    if (per_source_decay) {
      // At clock 0 the whole shot and the first window of the decay come together. Later ticks add
      // just what the decay gives between clock and clock + tick, until the decay time is reached.
      if (clock < controls->single_decay_time)
        c = (clock == 0.0f ? whole : 0.0) +
            double(emb__single_decay_spawn_count(float(double(controls->single_decay_amount) * global), clock,
                                                 clock + tick, controls->single_decay_time,
                                                 controls->single_decay_shape));
    } else if (clock == 0.0f) {
      c = whole;
    }
    const uint32_t n = c > kLargestCount ? uint32_t(kLargestCount) : uint32_t(c);
    if (n == 0) continue;
    bursts.push_back(emb_source_burst{i, n});  // room reserved above
    total += double(n);
  }
  work->bursting_sources = bursts.size;
  // Set and not added to: several spawners on one bank store the same tick length, and
  // emb__advance_burst_clocks applies it once. streams can't be null here, because timers would
  // then be null and the method would have returned.
  streams->clock_step = tick;
  return total;
}

}  // namespace

// ---------------------------------------------------------------------------

float emb__spawn_area_scale(const emb_emitter_instance *emitter, uint32_t type) {
  if (!(emitter->emitter_flags & embEmitterFlag_use_spawn_ratio)) return 1.0f;
  // Keeps a flat axis from wiping out the product: a shape of 20 by 10 with no depth gives 20 * 10
  // * 0.1 / 50 = 0.4.
  const auto clamp = [](float v) { return v < 0.1f ? 0.1f : v; };
  const float w = emitter->shape_size[0], h = emitter->shape_size[1], d = emitter->shape_size[2];
  switch (type) {
    case embEmissionType_area:
    case embEmissionType_ellipse: return clamp(w) * clamp(h) * clamp(d) / 50.0f;
    case embEmissionType_line: return h / 100.0f;
    case embEmissionType_disc: return clamp(d) * clamp(w) / 50.0f;
    case embEmissionType_bitmap: {
      const emb_spawn_map *map = spawn_map_of(*emitter, emb__emitter_spawn_controls_of(*emitter));
      // fill_ratio reduces the rectangle to the part that the bitmap covers; without a map it
      // counts as full.
      return clamp(w) * clamp(d) * (map ? map->fill_ratio : 1.0f) / 50.0f;
    }
    default: return 1.0f;
  }
}

// Scales the amount by the share of path slots that are launched. It also moves the schedules on
// by a tick, so a second call in the same tick would run them too fast. At user locations it
// scales the weights of the runs, by which split_over_runs later shares out the particles, and
// returns their sum in place of the amount.
double emb__path_slot_spawn_amount(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter,
                                   double amount) {
  emb_effect_library *library = emitter->library;
  if (!library || emitter->path == EMB_NO_INDEX || emitter->path >= library->emitter_paths.size) return amount;
  const emb_emitter_path *path = &library->emitter_paths[emitter->path];
  const emb_spawn_controls *controls = emb__emitter_spawn_controls_of(*emitter);
  const uint32_t flags = emitter->property_flags;
  const bool rotating = emb__is_rotating_path(path);
  const bool sequential = (flags & embPropertyFlag_spawn_on_grid) && !(flags & embPropertyFlag_grid_spawn_random);
  const bool with_slots = (emitter->state_flags & 0x8000000u) != 0;
  const uint32_t m = emb__path_slot_count(path);
  // A sequential grid starts its slots at the first grid position: before
  // the path's start clockwise, after its last segment the other way.
  const float rows = float(emb__grid_dimension(controls ? controls->grid_rows : 1.0f));
  const float start = (flags & embPropertyFlag_grid_spawn_clockwise)
                          ? -1.0f / rows
                          : float(path->node_count >= 4 ? path->node_count - 3 : 0);

  // Advances one schedule (index 0: the emitter's own; location i: i + 1) by
  // the tick and gives the share of its slots that are launched. A location
  // that came back with a new generation starts its schedule afresh.
  const auto advance = [&](uint32_t index, uint32_t generation) {
    emb_path_slot *slots = nullptr;
    emb_location_path_state *state = emb__get_location_path_state(emitter, path, index, generation, work, &slots);
    // Without a state the share is 1, which leaves the amount as it was.
    if (!state) return 1.0;
    state->time += stage->tick_ms;
    if (rotating) emb__update_path_slots(state, slots, m, path, rotating, sequential, start);
    // With 2 of 4 slots active half the amount is spawned, so the rate per active slot stays the
    // same while the path fills.
    return with_slots ? double(state->active_slots) / double(m) : 1.0;
  };

  if (!work->store || work->run_end <= work->first_run) return amount * advance(0, 0);
  double sum = 0.0;
  for (uint32_t r = work->first_run; r < work->run_end; ++r) {
    emb_location_run &run = stage->location_runs[r];
    const uint32_t generation =
        run.location < work->store->runtime.size ? work->store->runtime[run.location].generation : 0;
    run.weight = float(double(run.weight) * advance(run.location + 1, generation));
    sum += run.weight;
  }
  return sum;
}

// Shifts the runs by the emitter's delta, turned by the location's rotation where the store has
// one. A zero delta returns early and leaves the offsets as they were.
void emb__offset_location_runs(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter) {
  const float *delta = emitter->location_delta;
  if (delta[0] == 0.0f && delta[1] == 0.0f && delta[2] == 0.0f) return;
  const emb_spawn_location_store *store = work->store;
  const bool rotations = store && (store->flags & embStoreFlag_rotations);
  for (uint32_t r = work->first_run; r < work->run_end; ++r) {
    emb_location_run &run = stage->location_runs[r];
    uint64_t rotation = emb_identity_packed_rotation;
    if (rotations && run.location < store->runtime.size) rotation = store->runtime[run.location].rotation;
    if (rotation != emb_identity_packed_rotation)
      turn(run.offset, rotation, delta);
    else
      memcpy(run.offset, delta, sizeof run.offset);
  }
}

float emb__path_slots_duration(const emb_effect_descriptor *descriptor, const emb_emitter_path *path, float step,
                               float delay, const emb_graph *global_amount) {
  return emb__get_path_emitter_end_time(descriptor, path, step, delay, global_amount);
}

// First of two steps: it leaves this tick's amount in the emitter and returns an upper bound for
// the count, and emb__spawn_ring_particles then works out the real one. A steady amount is a rate
// per second until tick_seconds is applied near the end, while a single shot is a count
// throughout. It draws random numbers and moves clocks, so it must not run twice in a tick.
uint32_t emb__emitter_spawn_amount(emb_stage *stage, emb_spawn_work *work, uint32_t index, emb_effect_instance *effect,
                                   const emb_spawn_controls *controls) {
  emb_emitter_instance &emitter = stage->emitters[index];
  // Zeroing emitter.amount is what stops emb__spawn_ring_particles, which checks the amount
  // itself.
  const auto none = [&emitter]() {
    emitter.amount = 0.0;
    emitter.current_amount = 0.0f;
    return 0u;
  };
  if (stage->tick_ms <= 0.0) return none();
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  if (type == embEmissionType_bitmap && !spawn_map_of(emitter, controls)) return none();

  // Mixes the emitter's salt into the random state before the first draw, so that emitters
  // starting from the same state don't draw alike.
  const uint32_t salt = emitter.salt + 25;
  work->random[0] *= salt;
  work->random[1] += salt;

  const emb_effect_library *library = emitter.library;
  const bool single = (emitter.property_flags & embPropertyFlag_single) != 0;
  const bool decaying = decays(emitter, controls, type);
  const double global =
      sample(graph_of(effect->library, effect->graph_set, embEffectGraph_global_amount), effect->age, 1.0);

  double amount;
  if (!single) {
    amount = sample(graph_of(library, emitter.graph_set, embEmitterGraph_base_amount), emitter.age, 0.0);
    const double v = sample(graph_of(library, emitter.graph_set, embEmitterGraph_variation_amount), emitter.age, 0.0);
    // Adds a value between 1 and v: a variation of 5 with a draw of 0.25 gives 5 - 0.25 * 4 = 4.
    if (v > 0.0) amount += v - double(emb__random_float(work->random, 1.0f)) * (v - 1.0);
  } else {
    if (type == embEmissionType_other_emitter && source_particles(stage, emitter) == 0) return none();
    const double r = double(emb__random_float(work->random, 1.0f));
    amount = controls ? double(controls->spawn_amount) + r * double(controls->spawn_amount_variation) : 0.0;
  }
  amount *= global;

  // Distance spawning: particles for the distance the emitter moved.
  double extra = 0.0;
  const emb_emitter_properties *properties = emb__emitter_properties_of(emitter);
  if (!single && type != embEmissionType_other_emitter && type != embEmissionType_spawn_on_ribbon && !work->store &&
      properties && properties->spawn_distance_spacing > 0.0f) {
    const float moved = emb__length_vec3(emitter.position[0] - emitter.previous_position[0],
                                         emitter.position[1] - emitter.previous_position[1],
                                         emitter.position[2] - emitter.previous_position[2]);
    // A count for this tick, not a rate: a move of 10 with a spacing of 4 gives 2.5. The maximum
    // rate is per second, so it is turned into a tick's worth before it caps d.
    double d = double(moved) / double(properties->spawn_distance_spacing);
    if (properties->spawn_distance_max_rate > 0.0f) {
      const double cap = stage->tick_seconds * double(properties->spawn_distance_max_rate);
      if (d > cap) d = cap;
    }
    extra = d * global;
  }

  if (emitter.state_flags & embEmitterState_no_more_spawning) return none();

  const bool grid_match = (emitter.emitter_flags & embEmitterFlag_match_amount_to_grid_points) &&
                          (emitter.property_flags & embPropertyFlag_spawn_on_grid);
  if (!work->store) {
    // An effect that owns a store spawns at its locations, so a work without a store spawns
    // nothing here. The two types left out depend on source particles or ribbons instead.
    if ((effect->flags & embEffectState_owns_store) && type != embEmissionType_other_emitter &&
        type != embEmissionType_spawn_on_ribbon)
      return none();
    if (decaying) {
      // A decay time of 100 with ticks of 40 covers the windows 0 to 40, 40 to 80 and 80 to 120.
      // The next tick finds the clock at 120 and ends the emitter.
      if (emitter.decay_clock >= controls->single_decay_time) {
        emitter.state_flags |= embEmitterState_done;
        return none();
      }
      // The whole shot belongs to the tick in which the clock is exactly 0. The tick length is
      // positive, so the clock leaves 0 after that.
      const double whole =
          emitter.decay_clock == 0.0f ? (grid_match ? match_grid(stage, emitter, amount) : amount) : 0.0;
      const float clock = emitter.decay_clock;
      amount = whole + double(emb__single_decay_spawn_count(float(double(controls->single_decay_amount) * global),
                                                            clock, clock + float(stage->tick_ms),
                                                            controls->single_decay_time, controls->single_decay_shape));
      emitter.decay_clock = clock + float(stage->tick_ms);
    }
  } else {
    amount = emb__user_location_spawn(stage, work, &emitter, amount);
  }

  if (type == embEmissionType_path && !(emitter.emitter_flags & embEmitterFlag_use_path_as_trajectory) &&
      ((emitter.state_flags & 0x8000000u) || ((emitter.property_flags & embPropertyFlag_spawn_on_grid) &&
                                              !(emitter.property_flags & embPropertyFlag_grid_spawn_random))))
    amount = emb__path_slot_spawn_amount(stage, work, &emitter, amount);

  const bool ratio = (emitter.emitter_flags & embEmitterFlag_use_spawn_ratio) != 0;
  if (type == embEmissionType_other_emitter && emitter.capture_bank != EMB_NO_INDEX) {
    const uint32_t sources = source_particles(stage, emitter);
    // A single shot's amount is meant per source and becomes the sum of what the sources fire. A
    // steady rate is multiplied by the number of sources when the ratio flag is set; otherwise
    // they share it.
    if (single) {
      amount = burst_from_sources(stage, work, emitter, controls, sources, amount, global);
    } else if (ratio) {
      amount *= double(sources);
    }
  } else if (type == embEmissionType_spawn_on_ribbon && ratio) {
    amount *= double(source_ribbons(stage, emitter));
  }

  if (amount == 0.0 && extra == 0.0) return none();

  if (!single) {
    if (ratio) amount *= double(emb__spawn_area_scale(&emitter, type));
    // From per second to per tick: 30 per second in a tick of 0.05 seconds gives 1.5. extra is
    // already a count for the tick, so it is added afterwards and the area scale does not touch
    // it.
    amount = amount * stage->tick_seconds + extra;
  } else if ((emitter.property_flags & embPropertyFlag_spawn_on_grid) && !decaying) {
    amount = match_grid(stage, emitter, amount);
  }
  // Written this way round, the test also stops a NaN.
  if (!(amount > 0.0)) return none();

  // The first particle of an emitter comes in its first tick, whatever its
  // rate: the accumulator starts at the beginning of the tick.
  if (emitter.age == 0.0 && amount < 1.0) {
    emitter.accumulator = 0.0;
    // The same interval that emb__spawn_ring_particles will work out, so it sees no change of rate
    // and leaves the start at 0. An amount of 0.25 then spawns at once and again four ticks later.
    emitter.interval = 1.0 / amount;
  }
  emitter.amount = amount;
  emitter.current_amount = float(amount);
  // The next particle belongs to a later tick. The amount stays set, so that
  // emb__spawn_ring_particles can still take this tick off the accumulator.
  if (emitter.accumulator >= 1.0) return 0;
  // An upper bound, not the count: an accumulator of 0.2 with an amount of 2.5 gives floor(2.0) +
  // 1 = 3, while 2 particles are due, at 0.2 and 0.6.
  const double most = std::floor((1.0 - emitter.accumulator) * amount) + 1.0;
  return most > kLargestCount ? uint32_t(kLargestCount) : uint32_t(most);
}

// Second step, after emb__emitter_spawn_amount: turns emitter.amount into a whole count, which the
// checks for sources, room, locations and slots can then cut. The accumulator moves on before
// those checks, so particles lost to them are not made up later. spawn_total grows by what was
// really spawned.
void emb__spawn_ring_particles(emb_stage *stage, emb_spawn_work *work) {
  emb_emitter_instance &emitter = stage->emitters[work->emitter];
  work->spawned = 0;
  work->count = 0;
  work->run_count = 0;
  if ((emitter.state_flags & embEmitterState_no_more_spawning) || !(emitter.amount > 0.0)) return;
  const emb_spawn_controls *controls = emb__emitter_spawn_controls_of(emitter);
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  const bool single = (emitter.property_flags & embPropertyFlag_single) != 0;
  const bool decaying = decays(emitter, controls, type);

  // 2. Interval and the start of this tick's run.
  const double g = 1.0 / emitter.amount;
  double f = emitter.accumulator;
  // Moves the pending particle by the change of interval: with an accumulator of 0.3, going from
  // 0.5 to 0.4 starts the run at 0.2. An interval of 0 means that there is no earlier rate to
  // compare with.
  if (!single && emitter.interval != 0.0 && g != emitter.interval) f = emitter.accumulator - (emitter.interval - g);
  emitter.interval = g;

  // 3. The work.
  work->emission_type = type;
  memcpy(work->rotation, emitter.rotation, sizeof work->rotation);
  work->shape_scale[0] = work->shape_scale[1] = work->shape_scale[2] = 1.0f;
  work->interpolation_start = f;
  work->interpolation_step = g;
  work->streams = emitter.bank != EMB_NO_INDEX ? emb__particle_bank_streams(stage, emitter.bank) : nullptr;

  // 4. Count.
  uint32_t n = 0;
  if (f >= 1.0) {
    emitter.accumulator = f - 1.0;
  } else if (!single) {
    // The particle times f, f + g, ... below 1; a quotient that lands a
    // rounding error above a whole number counts as that number.
    const double whole = std::ceil((1.0 - f) / g - kRoundingSlack);
    n = whole > double(work->requested) ? work->requested : uint32_t(whole);
    // When requested cuts the count, the rest is dropped and the next run starts at 0, so no
    // backlog builds up.
    emitter.accumulator = whole > double(work->requested) ? 0.0 : double(n) * g + f - 1.0;
  } else {
    // A single shot carries no fraction over: 2.7 gives 2.
    const double whole = std::floor(emitter.amount);
    n = whole > double(work->requested) ? work->requested : uint32_t(whole);
  }

  // 5. Sources.
  if (type == embEmissionType_other_emitter && source_particles(stage, emitter) == 0) n = 0;
  if (type == embEmissionType_spawn_on_ribbon && source_ribbons(stage, emitter) == 0) n = 0;

  // 6. Room in a GPU ring.
  if (n > work->gpu_room) {
    emb__gpu_drop_spawns(stage, &emitter, work, n - work->gpu_room);
    n = work->gpu_room;
  }

  // 7-9. User spawn locations.
  const bool at_locations = work->store && work->run_end > work->first_run;
  if (at_locations && n > 0) {
    // The order matters: the split settles the counts and drops empty runs, and number_runs then
    // counts by the runs that are left.
    split_over_runs(stage, work, emitter, n);
    if (!(emitter.property_flags & embPropertyFlag_relative_position)) emb__offset_location_runs(stage, work, &emitter);
    if (needs_running_indexes(emitter, type)) number_runs(stage, work, emitter);
    if (work->run_count) {
      // The work has one rotation and one shape scale, so they come from the first location that
      // is left. Its rotation is combined with the emitter's own.
      const emb_location_run &first = stage->location_runs[work->first_run];
      const emb_spawn_location_store *store = work->store;
      if ((store->flags & embStoreFlag_rotations) && first.location < store->runtime.size &&
          store->runtime[first.location].rotation != emb_identity_packed_rotation) {
        float xyzw[4];
        emb__unpack_quaternion(store->runtime[first.location].rotation, xyzw);
        emb_quaternion combined;
        QuaternionMultiply(
            emb_quaternion{xyzw[3], xyzw[0], xyzw[1], xyzw[2]}, &combined,
            emb_quaternion{emitter.rotation[0], emitter.rotation[1], emitter.rotation[2], emitter.rotation[3]});
        work->rotation[0] = combined.w;
        work->rotation[1] = combined.x;
        work->rotation[2] = combined.y;
        work->rotation[3] = combined.z;
      }
      if ((store->flags & embStoreFlag_tweaks) && first.location < store->runtime_tweaks.size)
        for (uint32_t i = 0; i < 3; ++i) work->shape_scale[i] = store->runtime_tweaks[first.location].values[9 + i];
    }
  } else if (work->store && n > 0) {
    n = 0;  // spawning at locations, but none is there
  }

  // 10. Seeds.
  work->uid_counter = emitter.spawn_total + work->emitter * 0x9E3779B9u;
  work->spawn_total = emitter.spawn_total;
  work->emitter_frame = float(emitter.age);

  // 11. Spawns that run on the GPU.
  if (n > 0 && emb__spawns_on_gpu(stage, work, &emitter)) {
    emb__gpu_grid_start_index(work);
    // When the GPU takes the spawn, the bank slots and depth entries below are skipped. When it
    // does not, the same n goes on through them.
    if (emb__gpu_take_spawn(stage, work, &emitter)) {
      work->count = work->spawned = n;
      emitter.spawn_total += n;
      return;
    }
  }

  // 12. Bank slots.
  if (n > 0) n = emb__reserve_particle_slots(stage, &emitter, n, work->depth_list);
  emb_soa_buffer *bank = emitter.bank != EMB_NO_INDEX ? &stage->particle_banks.banks[emitter.bank] : nullptr;
  if (!bank) n = 0;

  // 13. Depth entries, and the spawn to post.
  work->depth_entries = work->depth_list ? work->depth_list->size : 0;
  if (n > 0 && work->depth_list && !work->depth_list->resize(work->depth_list->size + n)) n = 0;
  if (n > 0 && !emb__queue_spawn(stage, work)) {
    // Takes back the entries just added, so that none is left without a particle. bank->count has
    // not grown yet and needs no undoing.
    if (work->depth_list) work->depth_list->size -= n;
    n = 0;
  }
  if (n > 0) {
    // The old count is the offset of the first new particle, so it has to be read before the count
    // grows.
    work->ring_offset = bank->count;
    bank->count += n;
  }
  work->count = work->spawned = n;
  emitter.spawn_total += n;

  // 14. A plain single shot is done once it has spawned.
  if (n > 0 && single && !decaying && type != embEmissionType_other_emitter && !work->store)
    emitter.state_flags |= embEmitterState_done;
}

// Moves the source timers of the banks that burst_from_sources marked through clock_step. Run
// before the last spawner has read them, it would take the timers off 0 and that spawner would
// miss its shot.
void emb__advance_burst_clocks(emb_stage *stage) {
  emb_capture_bank_storage &storage = stage->capture_banks;
  for (uint32_t b = 0; b < storage.banks.size; ++b) {
    emb_capture_bank_streams *streams = storage.streams.at(b);
    if (!streams || streams->clock_step == 0.0f) continue;
    const float step = streams->clock_step;
    // Cleared before the checks below, so that a bank without timers does not carry the step into
    // a later tick.
    streams->clock_step = 0.0f;
    const emb_soa_buffer &bank = storage.banks[b];
    float *timers = static_cast<float *>(streams->stream[embCaptureStream_spawn_timer]);
    if (!timers || !bank.capacity) continue;
    const uint32_t count = bank.count < bank.capacity ? bank.count : bank.capacity;
    for (uint32_t i = 0; i < count; ++i) timers[(uint64_t(bank.start) + i) % bank.capacity] += step;
  }
}
