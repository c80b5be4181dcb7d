// Emission: where new particles are placed on their emitter's shape, on grids
// and along paths, and the stateless (hashed) shape sampling that generated
// and GPU spawns share.
//
// Spawn steps take (queue, work): the queue is not used; they write the
// streams of the job's new particles. New particle i of a job lives in bank
// slot (ring start + ring offset + i) mod capacity. Every step draws from its
// own generator pair made from the work's pair and the emitter salt plus the
// step constant, so steps never disturb one another.
//
// Counts that come from a library file (grid rows, columns and depth, the
// icosphere level, spawn-map sizes, path node counts) are range-checked before
// anything loops over them or divides by them: a grid dimension is a whole
// number in [1, emb_max_grid_dimension], and a NaN counts as 1.
#pragma once

#include <cstdint>

#include "context/context_internal.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/spawn_maps.h"
#include "stage/stage_internal.h"

// ---------------------------------------------------------------------------
// Step generators

enum : uint32_t {
  embSpawnStep_line = 12,
  embSpawnStep_area = 14,
  embSpawnStep_bitmap = 15,
  embSpawnStep_ellipse = 16,
  embSpawnStep_icosphere_random = 18,
  embSpawnStep_cylinder = 19,
  embSpawnStep_disc = 21,
  embSpawnStep_disc_sequence = 22,
  embSpawnStep_path = 26,
  embSpawnStep_ellipse_sequence = 27,
};

// The step's own pair: s0 x k, s1 + k with k = salt + constant (wrapping).
inline void emb__init_step_random(uint64_t out[2], const uint64_t work_random[2], uint32_t salt, uint32_t constant) {
  const uint64_t k = uint64_t(salt) + constant;
  out[0] = work_random[0] * k;
  out[1] = work_random[1] + k;
}
// The next value in [0, 1): (s0 + s1) as a double times 2^-64, as a float.
// The rare sum that rounds to 1.0f gives the largest float below 1, so a
// value times a count always truncates to a valid cell.
inline float emb__step_random(uint64_t state[2]) {
  const uint64_t r = emb__random_u64(state);
  const float v = float(double(r) * 0x1p-64);
  return v < 1.0f ? v : 0x1.fffffep-1f;
}

// A new particle's weight from base b and variation t: b - t to b + t, with
// no draw for a weight of 0 or without a variation.
inline float emb__draw_spawn_weight(uint64_t random[2], float b, float t) {
  if (b == 0.0f) return 0.0f;
  if (t > 0.0f) return b + t - 2.0f * t * emb__step_random(random);
  return b;
}

// A new particle's width and height from the sampled sizes s (base width,
// base height, width variation, height variation): one draw sizes both
// sides of a uniform size, one draw each side otherwise.
inline void emb__draw_spawn_size(uint64_t random[2], bool uniform, const float s[4], float *width, float *height) {
  if (uniform) {
    const float r = emb__step_random(random);
    *width = s[0] + s[2] * r;
    *height = s[1] + s[2] * r;
  } else {
    const float r1 = emb__step_random(random);
    const float r2 = emb__step_random(random);
    *width = s[0] + s[2] * r1;
    *height = s[1] + s[3] * r2;
  }
}

// ---------------------------------------------------------------------------
// Packing and small helpers

// Three components in [-1, 1] (clamped; NaN as 0), each trunc(v x 511 + 511):
// x in bits 20-29, y in 10-19, z in 0-9. Inline: every spawned particle
// packs its direction.
inline uint32_t emb__pack_direction(emb_vec3 d) {
  auto field = [](float v) -> uint32_t {
    if (!(v == v)) v = 0.0f;
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    return uint32_t(v * 511.0f + 511.0f) & 0x3FF;
  };
  return field(d.x) << 20 | field(d.y) << 10 | field(d.z);
}
inline emb_vec3 emb__unpack_direction(uint32_t packed) {
  return {float((packed >> 20) & 0x3FF) / 511.0f - 1.0f, float((packed >> 10) & 0x3FF) / 511.0f - 1.0f,
          float(packed & 0x3FF) / 511.0f - 1.0f};
}
// Rotation packed as four signed 16-bit components (x bits 0-15, y 16-31, z
// 32-47, w 48-63); identity 0x7FFF000000000000.
uint64_t emb__pack_rotation(emb_quaternion q);
emb_quaternion emb__unpack_rotation(uint64_t packed);

// Angle ranges at or above this count as a full turn (spread evenly, no end
// point repeated); a little under 2 pi, so a range typed as 360 degrees counts.
inline constexpr float emb_full_turn_range = 6.2821856f;

// Largest grid dimension accepted from a library file.
inline constexpr uint32_t emb_max_grid_dimension = 0x100000;
// A grid count from a float setting: trunc(v) within [1, emb_max_grid_dimension]
// (NaN and values below 1 give 1).
uint32_t emb__grid_dimension(float v);
// A cursor counter as a cell in [0, count - 1] (NaN and negatives give 0).
uint32_t emb__cursor_cell(float v, uint32_t count);
// Radical inverse of n in the base (digits weighted 1/base, 1/base^2, ...).
float emb__radical_inverse(uint32_t n, uint32_t base);

// Bank slot of new particle i of the job: (ring start + ring offset + i) mod
// capacity, from the work's slot start while its steps run, else looked up.
uint32_t emb__look_up_new_particle_slot(const emb_spawn_work *work, uint32_t i);
inline uint32_t emb__new_particle_slot(const emb_spawn_work *work, uint32_t i) {
  if (!work->slot_capacity) return emb__look_up_new_particle_slot(work, i);
  return emb__ring_slot(uint64_t(work->slot_start) + i, work->slot_capacity);
}

// The emitter's graph at the position of its set, sampled at the work's
// emitter frame; 0 when the emitter has no such graph. While the spawn steps
// run the work holds the emitter's graph set.
inline float emb__sample_emitter_graph(const emb_spawn_work *work, const emb_emitter_instance *emitter,
                                       uint32_t position) {
  const emb_graph_set *set = work->graph_set;
  if (!set) {
    if (!emitter->library) return 0.0f;
    set = emb__get_library_graph_set(emitter->library, emitter->graph_set);
    if (!set) return 0.0f;
  }
  if (position >= set->graphs.size) return 0.0f;
  return emb__sample_graph(&set->graphs.data[position], work->emitter_frame, emitter->age_s);
}

// ---------------------------------------------------------------------------
// Placement shared by the shape and path steps

// World point of new particle i at interpolation parameter t: between the
// emitter's previous and current position, or along the job's location runs
// (which also updates the work's rotation and shape scale as a new location
// is entered).
emb_vec3 emb__interpolate_spawn_position(emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t i,
                                         double t);
// The point of particle i on the job's location runs; advances the run cursor.
emb_vec3 emb__user_location_spawn_point(emb_spawn_work *work, uint32_t i);
// Stores the local shape point p of new particle i at its bank slot: local
// when `local`, else scaled by the work's shape scale, offset by the handle,
// rotated by the work's rotation, times the overall scale, plus the
// interpolated spawn position.
void emb__store_shape_point(emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t i, uint32_t slot,
                            emb_vec3 p, bool local);

// ---------------------------------------------------------------------------
// Shape steps

void emb__spawn_particle_point(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_area(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_line(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_ellipsoid(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_cylinder(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_disc(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_icosphere(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_icosphere_random(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_bitmap(emb_work_queue *queue, emb_spawn_work *work);

// ---------------------------------------------------------------------------
// Icosphere tables

// Fills the six tables of the runtime context (42, 162, 642, 2562, 10242 and
// 40962 unit points, sorted by y, highest first) when they are still empty.
// False when there is no context or memory ran out (the tables stay empty).
bool emb__build_icosphere_tables();
// The same without the result; the library reader calls it after a load.
void emb__build_icosphere_points();

// Midpoint vertices by edge, keyed (smaller index << 32) + larger index: an
// open-addressed table (key 0 is never an edge, since the two ends differ),
// sized once for every pass.
struct emb_icosphere_edge_map {
  emb_vector<uint64_t> keys;
  emb_vector<uint32_t> values;
  uint32_t count;
};
// Room for `edges` entries at most half full. False when memory ran out.
bool emb__init_icosphere_edge_map(emb_icosphere_edge_map *map, uint32_t edges);
void emb__free_icosphere_edge_map(emb_icosphere_edge_map *map);
// One subdivision pass over the triangles (three vertex indexes each). The
// edge map is shared between passes; scratch receives the new triangles and
// is swapped into `triangles`. False when memory ran out or the map is full.
bool emb__subdivide_icosphere(emb_icosphere_edge_map *edges, emb_vector<emb_icosphere_point> *vertices,
                              emb_vector<uint32_t> *triangles, emb_vector<uint32_t> *scratch);
// qsort order of the tables: 1 when a.y < b.y, -1 when a.y > b.y, else 0.
int emb__compare_point_height(const void *a, const void *b);
// The table level of an icosphere emitter and its point count are
// emb__icosphere_level and emb__icosphere_point_count (library/cloning_internal.h).

// ---------------------------------------------------------------------------
// Grid counting

// Area flags of the grid words.
enum : uint32_t {
  embGridFlag_fill = 0x2000,  // area: the whole volume
  embGridFlag_open_ends = 0x4000,  // area: no end faces
  embGridFlag_grid = 0x20000,
  embGridFlag_random = 0x40000,
  embGridFlag_reverse = 0x80000,
};

// Points of a grid of the emission type; dims are each at least 1 (0 counts
// as 1). Saturates at 0xFFFFFFFF.
uint32_t emb__grid_point_count(uint32_t type, uint32_t area_flags, const uint32_t dims[3]);
// Cell of grid index `index` (taken modulo the count), in the order of
// emb__grid_point_count.
void emb__grid_point_coordinates(uint32_t type, uint32_t area_flags, const uint32_t dims[3], uint32_t index,
                                 uint32_t out_cell[3]);
inline void emb__grid_coordinates(uint32_t type, uint32_t area_flags, const uint32_t dims[3], uint32_t index,
                                  uint32_t out_cell[3]) {
  emb__grid_point_coordinates(type, area_flags, dims, index, out_cell);
}
// The inverse: grid index of a cell (cells outside the grid are clamped).
uint32_t emb__grid_cell_index(uint32_t type, uint32_t area_flags, const uint32_t dims[3], const uint32_t cell[3]);
// Cell k of the border ring of one rows x columns layer.
void emb__grid_perimeter_cell(uint32_t k, uint32_t rows, uint32_t columns, uint32_t out_cell[2]);

// The spawn amount of an emitter with "match_amount_to_grid_points": its grid
// points as emb__grid_emission_point_count counts them, the amount otherwise.
float emb__match_grid_amount(const emb_effect_library *library, const emb_emitter_instance *emitter,
                             const emb_spawn_controls *controls, float amount);

// The same for an emitter of the stage: its library and spawn controls.
double emb__match_grid_amount(emb_stage *stage, emb_emitter_instance *emitter, double amount);

// Points of the emitter's spawn map: emb__spawn_map_point_count
// (library/spawn_maps.h).

// ---------------------------------------------------------------------------
// Stateless shape sampling (generated and GPU spawns)

// The 320-byte record of one emitter's generated spawns of one tick.
struct emb_spawn_parameters {
  uint32_t seed;  // 0
  uint32_t flags;  // 4
  uint32_t zero_8;  // 8
  uint32_t run_count;  // 12
  float base_direction[3];  // 16
  float cone_cosine;  // 28
  float handle_offset_world[3];  // 32
  float splatter;  // 44
  float noise_block[4];  // 48
  float angle_ranges[3];  // 64
  float frame_count;  // 76
  float size[4];  // 80
  float tick_ms;  // 96
  float inverse_tick_ms;  // 100
  float offset_scale;  // 104
  float multiplier;  // 108
  float base_life;  // 112
  float life_variation;  // 116
  float weight[2];  // 120
  float base_spin[3];  // 128
  float spin_variation[3];  // 140
  float velocity[2];  // 152
  float noise_values[2];  // 160
  float start_frame;  // 168
  float arc[2];  // 172: ellipsoid cos(end), cos(start); disc and others arc size, offset
  uint32_t parity_seed;  // 180
  uint32_t unused_184[2];  // 184
  float shape_size[3];  // 192
  uint32_t emission_type;  // 204
  float emitter_rotation[4];  // 208: x, y, z, w
  float emission_rotation[4];  // 224: x, y, z, w
  float handle_offset[3];  // 240
  uint32_t direction_mode;  // 252
  uint32_t grid_start;  // 256
  uint32_t grid_dims[3];  // 260
  float step_direction[3];  // 272
  float emission_range;  // 284
  float emission_jitter;  // 288
  float roll_jitter;  // 292
  uint32_t step_counts;  // 296: emission steps bits 0-15, roll steps 16-31
  uint32_t step_settings;  // 300
  uint32_t step_seed;  // 304
  uint32_t unused_308[3];  // 308
};
static_assert(sizeof(emb_spawn_parameters) == 320, "spawn parameters are 320 bytes");

// Flags of emb_spawn_parameters::flags that the sampling reads.
enum : uint32_t {
  embSpawnParam_fill_area = 0x2000,
  embSpawnParam_open_ends = 0x4000,
  embSpawnParam_uniform = 0x8000,
  embSpawnParam_shape = 0x10000,
  embSpawnParam_grid = 0x20000,
  embSpawnParam_random_grid = 0x40000,
  embSpawnParam_reverse_grid = 0x80000,
};

// Hashed channels.
enum : uint32_t {
  embChannel_cone_height = 0x51A70010,
  embChannel_cone_angle = 0x51A70011,
  embChannel_face = 0x51A70015,
  embChannel_shape_1 = 0x51A70016,
  embChannel_shape_2 = 0x51A70017,
  embChannel_shape_3 = 0x51A70018,
  embChannel_halton_2 = 0x51A70019,
  embChannel_halton_3 = 0x51A7001A,
  embChannel_halton_5 = 0x51A7001B,
  embChannel_emission_jitter = 0x51A7001C,
  embChannel_roll_jitter = 0x51A7001D,
};

// The seed word E of particle index i (the hash finaliser of seed + i).
uint32_t emb__particle_seed_word(uint32_t seed, uint32_t index);
// The value of a channel for seed word E, in [0, 1).
float emb__hashed_value(uint32_t seed_word, uint32_t channel);

// Grid settings word of the emitter (0, 0x60000, or 0x20000 with reverse,
// fill and open-ends bits) and its dims, each in [1, emb_max_grid_dimension].
uint32_t emb__get_grid_settings(const emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t dims[3]);
// For an emitter on a sequential grid, the grid index at which this tick's
// work->count spawns start (0 otherwise); moves the emitter's grid cell on to
// where the next tick continues.
uint32_t emb__get_grid_start(const emb_spawn_work *work, emb_emitter_instance *emitter);

// Local point of particle `index` (seed word `seed`) on the grid or shape;
// *normal gets the face normal of an area without fill (else 0).
emb_vec3 emb__grid_point(const emb_spawn_parameters *params, uint32_t seed, uint32_t index, emb_vec3 *normal);
emb_vec3 emb__shape_point(const emb_spawn_parameters *params, uint32_t seed, uint32_t index, emb_vec3 *normal);
// Unit start direction for a point (shape point plus splatter and handle).
emb_vec3 emb__emission_direction(const emb_spawn_parameters *params, emb_vec3 position, emb_vec3 normal,
                                 emb_vec3 shape_size, uint32_t index, bool face_normal);

// Where the steps of a work start counting.
struct emb_step_context {
  uint32_t running_total;  // the work's running spawn counter
  uint32_t first_index;  // the work's first spawn index
};
// Direction of emission steps (step count above 1), from the base direction.
emb_vec3 emb__emission_step_direction(const emb_spawn_parameters *params, const emb_step_context *context,
                                      uint32_t seed, uint32_t index, emb_vec3 direction);
// Roll angle of roll steps.
float emb__roll_step_angle(const emb_spawn_parameters *params, const emb_step_context *context, uint32_t seed,
                           uint32_t index);
// The step k of a step walk: i mod n; ping-pong (2) folds i mod (2n - 2);
// permuted (3) permutes i mod n with (i / n) x 0x9E3779B9 ^ seed.
uint32_t emb__step_index(uint32_t i, uint32_t n, uint32_t distribution, uint32_t seed);

// Angle divisions of spin, path and static-ribbon steps.
struct emb_angle_divisions {
  float start;
  float step;
  float jitter;  // half-width
  uint32_t count;
  uint32_t cycle;
  uint32_t position;  // index within the cycle
  uint32_t index;
  uint32_t seed;
  uint32_t cycle_seed;
  uint32_t layout;
};
struct emb_angle_division_settings {
  uint32_t layout;
  uint32_t count;
  float jitter;
};
void emb__init_angle_divisions(emb_angle_divisions *out, const emb_angle_division_settings *settings, float arc,
                               float offset, uint32_t index, uint32_t seed);

// ---------------------------------------------------------------------------
// Paths and trajectories

// A distribution walk of rotation yaws (Part of the path rotation settings).
struct emb_distribution_iterator {
  float start;
  float step;
  float jitter;  // amplitude
  uint32_t mode;
  uint32_t count;
  uint32_t period;
  uint32_t position;
  uint32_t seed;
  uint32_t base_seed;
  uint32_t passes;
};
struct emb_distribution_settings {
  uint32_t mode;
  uint32_t divisions;
  float jitter;
  bool restart;
};
// Returns the shuffle seed.
uint32_t emb__init_distribution(emb_distribution_iterator *out, const emb_distribution_settings *settings, float range,
                                float offset, uint32_t restart_index, uint32_t seed);
// The next index of the walk (sequential, ping-pong folded or shuffled);
// after the last index of a period the walk restarts with a new seed.
uint32_t emb__next_distribution_index(emb_distribution_iterator *it);

void emb__get_emitter_spread_rotation(emb_quaternion *out, uint64_t random[2], float range, float pitch, float yaw,
                                      bool yaw_only);
void emb__turn_direction_by_pitch_yaw(emb_vec3 *out, emb_vec3 direction, float pitch, float yaw);
void emb__path_cycle_rotation(emb_quaternion *out, const emb_emitter_path *path, uint32_t seed, uint32_t slot,
                              uint32_t cycle);
// Slots per location state: max(maximum_active_paths, 1) for a rotating path
// (capped at 64), else 1.
uint32_t emb__path_slot_count(const emb_emitter_path *path);
bool emb__is_rotating_path(const emb_emitter_path *path);
// The location path state, growing the arrays for a new index; null when
// memory ran out. *slots gets the state's first slot.
emb_location_path_state *emb__get_location_path_state(emb_emitter_instance *emitter, const emb_emitter_path *path,
                                                      uint32_t location_index, uint32_t generation,
                                                      const emb_spawn_work *work, emb_path_slot **slots);
void emb__update_path_slots(emb_location_path_state *state, emb_path_slot *slots, uint32_t m,
                            const emb_emitter_path *path, bool rotating, bool sequential_grid, float start_position);

void emb__spawn_particle_path(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_path_start(emb_work_queue *queue, emb_spawn_work *work);
void emb__spawn_particle_line_start(emb_work_queue *queue, emb_spawn_work *work);
