// Internal view of user spawn locations: the host and runtime flag words of a
// location, the pass that applies the host's changes before each update, and
// the helpers the spawn steps and kernels use to read locations.
//
// A store keeps two sides. The host side (host records and tweaks, the added
// and free lists) is written by the emb_*SpawnLocation* calls, under
// emb__spawn_location_lock. The runtime side (runtime records and tweaks, the
// active list, the store flags) is written only by
// emb__apply_user_spawn_locations, which runs before an update starts, and is
// read by the update. So no host call ever touches what a running update
// reads.
#pragma once

#include <cstdint>
#include <mutex>

#include "emberloom/noise.h"
#include "stage/stage_internal.h"

// Host flags (emb_spawn_location::flags). The bits the API sets keep the
// meaning its flags argument gives them; remove, hold and end are set only by
// the runtime itself or by code that writes the record directly.
enum : uint32_t {
  embHostLocation_added = 0x1,  // new: started by the next pass
  embHostLocation_untimed = 0x2,  // never expires by time (add flag bit 0)
  embHostLocation_hold = 0x4,  // does not age, count down or spawn (add flag bit 1)
  embHostLocation_teleported = 0x8,  // position set without a path from the old one
  embHostLocation_tweaks = 0x10,  // tweak record changed
  embHostLocation_remove = 0x20,  // retire at the next passes
  embHostLocation_end = 0x40,  // start the final countdown
  embHostLocation_end_effect = 0x80,  // the effect ends with its last location (add flag bit 2)
};

// Runtime flags (emb_spawn_location_runtime::flags).
enum : uint32_t {
  embRuntimeLocation_live = 0x1,
  embRuntimeLocation_remove = 0x2,
  embRuntimeLocation_held = 0x4,  // neither ages, counts down nor spawns
  embRuntimeLocation_tweaked = 0x8,  // some tweak value differs from its default
  embRuntimeLocation_timed = 0x10,
  embRuntimeLocation_ending = 0x20,
  embRuntimeLocation_shape_scaled = 0x40,
  embRuntimeLocation_new = 0x80,  // started or restarted by this pass
};

// Tweak value slots (emb_spawn_location_tweaks::values).
enum : uint32_t {
  embLocationTweak_particle_width = 0,
  embLocationTweak_particle_height = 1,
  embLocationTweak_velocity = 2,
  embLocationTweak_life = 3,
  embLocationTweak_spin = 4,
  embLocationTweak_intensity = 5,
  embLocationTweak_splatter = 6,
  embLocationTweak_weight = 7,
  embLocationTweak_noise_offset = 8,
  embLocationTweak_shape_width = 9,
  embLocationTweak_shape_height = 10,
  embLocationTweak_shape_depth = 11,
};

// Guards the host side of every store: the host calls and the apply pass take
// it. Never held across an update.
std::mutex &emb__spawn_location_lock();

// Brings every registered store's runtime view up to date for an update of ms
// milliseconds: retires removed, stale and expired locations, starts added
// ones, copies moved positions and changed tweaks, sets the store flags.
// Called before the ticks of each update (never during one).
void emb__apply_user_spawn_locations(emb_stage *stage, float ms);
// The per-location copy of the host's changes (position, tweaks, hold, end,
// removal); the caller holds emb__spawn_location_lock. The stage gives the
// longest particle life of the store's effect (null: 0).
void emb__apply_spawn_location_changes(emb_stage *stage, emb_spawn_location_store *store, uint32_t index);
// Retires one location index: generation moves on, host flags cleared, index
// to the free list.
void emb__free_spawn_location(emb_spawn_location_store *store, uint32_t index);

// The store a location handle names, or null when the handle is -1, its
// effect handle is invalid or stale, the effect has no store, or the
// location's generation moved on.
emb_spawn_location_store *emb__get_spawn_location_store(emb_stage *stage, uint64_t handle);

// Longest particle life in ms among the effect's enabled, visible emitters and
// ribbon emitters (Other Emitter and Spawn on Ribbon emitters left out); 0
// for an empty or out-of-range slot.
float emb__location_particle_life(const emb_stage *stage, uint32_t slot);

// Four-lane gather of the runtime positions of the locations whose handles
// (generation << 20 | index) start at handles[first] (the previous positions
// when previous is set). An index past the runtime records gives 0. With
// out_mask, a lane is all ones when its location is live and of the handle's
// generation (12 bits), else 0.
void emb__gather_spawn_location_positions(const emb_spawn_location_store *store, const uint32_t *handles,
                                          uint32_t first, bool previous, emb_f32x4 *out_x, emb_f32x4 *out_y,
                                          emb_f32x4 *out_z, emb_u32x4 *out_mask);

// Hands a User emitter's new particles to the stage's spawn callback, one
// call per contiguous piece of the bank ring and location run. Last spawn
// step of every emitter; nothing without a callback, for other emission
// types or without new particles.
void emb__call_spawn_callback(emb_spawn_work *work, emb_emitter_instance *emitter);

// ---------------------------------------------------------------------------
// Spawning at user locations (location_spawns.cpp)

// What the per-location amounts need from an emitter: its amount graphs and
// the effect's global amount graph (null: a graph of 1 for the global, 0 for
// the others), the single-shot settings, its timing and the distance rate.
struct emb_location_spawn_parameters {
  const emb_graph *base_amount;
  const emb_graph *variation_amount;
  const emb_graph *global_amount;
  float spawn_amount;  // single shots
  float spawn_amount_variation;
  float decay_amount;  // 0 without a decay
  float decay_time;
  float decay_shape;
  float tick_ms;
  float start_delay;  // ms of a location's age before it spawns
  float loop_length;  // ms; above 0 wraps the sampling time
  float distance_rate;  // d: particles per unit of travel per second (0: none)
  float inverse_area_scale;  // 1 / f of the spawn ratio (0 when f <= 0)
  float max_distance_rate;  // above 0 caps the travel term
  float shape_weight[3];  // how much each shape-scale tweak scales the amount
  bool single;
};

// Appends one location run {index, 0, amount, 0, 0 0 0} for every active
// location of the store that spawns this tick and returns how many it
// appended (*first gets the index of the first). Held locations and those
// still inside the start delay spawn nothing; a single shot fires once when
// its location passes the start delay, then only its decay spawns. The amount
// of a continuous emitter is per second. Draws from random (xorshift128+).
uint32_t emb__user_location_spawn_amounts(const emb_spawn_location_store *store, emb_vector<emb_location_run> *list,
                                          uint64_t random[2], const emb_location_spawn_parameters *parameters,
                                          uint32_t *first, uint32_t *count);

// The amount an emitter spawns at its effect's user spawn locations this tick,
// with one location run per location appended to the stage's location runs
// (the work's first run and run end bound them).
double emb__user_location_spawn(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter, double amount);

// The parameters of an emitter of the stage (its spawn controls, properties
// and graphs, the effect's global amount graph, the stage's tick).
void emb__location_spawn_parameters(emb_location_spawn_parameters *out, const emb_stage *stage,
                                    const emb_emitter_instance *emitter);

// Running index of new particle i for laid-out distributions (emission
// directions, rolls): without location runs the emitter's spawn total + i
// (i from 0 with restart); with runs each location keeps its own sequence:
// the run's first running index + the particle's place in its run (its place
// alone with restart). Walk the particles in rising order with one walk.
struct emb_run_index_walk {
  uint32_t run;  // runs passed
  uint32_t start;  // first particle of the current run
};
uint32_t emb__spawn_distribution_index(const emb_spawn_work *work, emb_run_index_walk *walk, uint32_t i, bool restart);

// Link of a location in particle stream 17: the generation's low 12 bits
// << 20 | the index.
inline uint32_t emb__location_link(uint32_t generation, uint32_t index) {
  return (generation & 0xFFFu) << 20 | (index & 0xFFFFFu);
}

// ---------------------------------------------------------------------------
// Effect controls and helpers of the kernels (effect_controls.cpp)

// Longest particle life in ms of the effect in the slot (see
// emb__location_particle_life): how long a timed location's extra
// repetitions last.
float emb__user_location_life_span(const emb_stage *stage, uint32_t slot);

// The emitter's offset from its effect (world position minus the effect's
// position) turned by the inverse of q and times 1 / scale (0 when scale is
// not above 0): where the emitter sits relative to a location of rotation q.
emb_vec3 *emb__user_location_local_offset(emb_vec3 *out, const emb_stage *stage, const emb_emitter_instance *emitter,
                                          emb_quaternion q, float scale);
