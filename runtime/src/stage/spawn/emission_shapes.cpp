// Emission shapes: the position steps of point, area, line, ellipse, cylinder,
// disc, icosphere and bitmap emitters, the placement they share, the icosphere
// point tables and the integer grid counting.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "emberloom/graph_sets.h"
#include "graphs/graphs_internal.h"
#include "library/spawn_maps.h"
#include "stage/spawn/emission_internal.h"

namespace {

inline emb_emitter_instance *emitter_of(const emb_spawn_work *work) { return &work->stage->emitters[work->emitter]; }

inline bool has_property(const emb_emitter_instance *e, uint32_t flag) { return (e->property_flags & flag) != 0; }
inline bool has_emitter_flag(const emb_emitter_instance *e, uint32_t flag) { return (e->emitter_flags & flag) != 0; }

// A NaN fails both comparisons and comes back unchanged, so the result is within lo and hi only
// for an ordered input.
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Sequential grid cursor over up to three counters: x fastest.
struct grid_walk {
  // Cells per axis, at least 1 each: wrapping back stores count - 1, which would underflow for 0.
  // The counts must be filled in before load, which limits the cursor to them.
  uint32_t count[3];
  uint32_t cell[3];

  void load(const float cursor[3]) {
    // Clamping here lets a cursor saved under larger grid settings be reused after the grid has
    // shrunk; it then continues from the last cell of that axis.
    for (int a = 0; a < 3; ++a) cell[a] = emb__cursor_cell(cursor[a], count[a]);
  }
  void store(float cursor[3]) const {
    for (int a = 0; a < 3; ++a) cursor[a] = float(cell[a]);
  }
  // Moves the x counter back by step, carrying into the next counters.
  void decrement(uint32_t axes, uint32_t step = 1) {
    // Works like subtraction with borrow. The step applies to x alone and a carry moves the next
    // axis by one cell. With counts 3, 2, 2 the cell (0, 1, 0) becomes (2, 0, 0), and (0, 0, 0)
    // wraps to the last cell (2, 1, 1).
    for (uint32_t a = 0; a < axes; ++a) {
      const uint32_t s = a == 0 ? step : 1;
      if (cell[a] >= s) {
        cell[a] -= s;
        return;
      }
      // Reached when the axis has fewer than s cells left below it: it restarts at its last cell,
      // whatever the remainder, and the loop goes on to the next axis.
      cell[a] = count[a] - 1;
    }
  }
  void increment(uint32_t axes, uint32_t step = 1) {
    for (uint32_t a = 0; a < axes; ++a) {
      const uint32_t s = a == 0 ? step : 1;
      // The sum is taken in 64 bits so that it cannot wrap around and pass the bound. An axis that
      // would run past its end restarts at 0 and carries.
      if (uint64_t(cell[a]) + s < count[a]) {
        cell[a] += s;
        return;
      }
      cell[a] = 0;
    }
  }
};

inline uint32_t random_cell(uint64_t rng[2], uint32_t count) {
  // The draw is below 1, but the product with a large count can still round up to the count in
  // float arithmetic, so the next line pulls that case back to the last cell. The count must not
  // be 0.
  const uint32_t c = uint32_t(emb__step_random(rng) * float(count));
  return c < count ? c : count - 1;
}

// Grid dims of the spawn controls.
void grid_dims(const emb_spawn_controls *controls, uint32_t dims[3]) {
  // Rows become the x axis, columns y and depth z throughout the grid code, so a step that uses a
  // single counter must pick the matching one: the line step uses columns, the disc step rows.
  dims[0] = emb__grid_dimension(controls->grid_rows);
  dims[1] = emb__grid_dimension(controls->grid_columns);
  dims[2] = emb__grid_dimension(controls->grid_depth);
}

// Distance between neighbouring cells when the first and last cell sit on the two ends: size 8
// with 5 cells gives 2. A count of 1 divides by 1 instead of 0, and its single cell 0 then lies at
// the start of the extent.
inline float spacing(float size, uint32_t count) { return size / float(count > 1 ? count - 1 : 1); }

// The arc graphs of the emitter.
inline float arc_size(const emb_spawn_work *work, const emb_emitter_instance *emitter) {
  // The shape steps use both arc values as radians. They sample them once per call, so the new
  // particles of one call share the same arc.
  return emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_arc_size);
}
inline float arc_offset(const emb_spawn_work *work, const emb_emitter_instance *emitter) {
  return emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_arc_offset);
}

inline void store_local(const emb_spawn_work *work, uint32_t slot, emb_vec3 p) {
  // The three coordinates go to separate streams at the same slot. The values are stored as given,
  // so any transform must have been applied before.
  emb__stream_f(work, embParticleStream_position_x)[slot] = p.x;
  emb__stream_f(work, embParticleStream_position_y)[slot] = p.y;
  emb__stream_f(work, embParticleStream_position_z)[slot] = p.z;
}

constexpr float kIcoX = 0.5257311f;
constexpr float kIcoZ = 0.8506508f;
constexpr emb_icosphere_point kIcosahedron[12] = {
    {-kIcoX, 0, kIcoZ}, {kIcoX, 0, kIcoZ},  {-kIcoX, 0, -kIcoZ}, {kIcoX, 0, -kIcoZ},
    {0, kIcoZ, kIcoX},  {0, kIcoZ, -kIcoX}, {0, -kIcoZ, kIcoX},  {0, -kIcoZ, -kIcoX},
    {kIcoZ, kIcoX, 0},  {-kIcoZ, kIcoX, 0}, {kIcoZ, -kIcoX, 0},  {-kIcoZ, -kIcoX, 0},
};
// Corner indexes into kIcosahedron, so the two tables must keep the same order. The 20 faces share
// 30 edges, which gives the 12 + 30 = 42 points of the first table.
constexpr uint32_t kIcosahedronFaces[20][3] = {
    {0, 4, 1}, {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},  {8, 10, 1}, {8, 3, 10},
    {5, 3, 8}, {5, 2, 3},  {2, 7, 3},  {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6},
    {0, 1, 6}, {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11},
};

}  // namespace

// ---------------------------------------------------------------------------
// Generators and helpers

uint64_t emb__pack_rotation(emb_quaternion q) { return emb__pack_quaternion(q.x, q.y, q.z, q.w); }

emb_quaternion emb__unpack_rotation(uint64_t packed) {
  // The cast through int16_t restores the sign of each field. Dividing by 32767 maps 0x7FFF to
  // exactly 1, while the lowest value, -32768, comes out slightly below -1.
  auto c = [&](int shift) { return float(int16_t(uint16_t(packed >> shift))) / 32767.0f; };
  // The quaternion is built as w, x, y, z, whereas the packed word keeps w in its top 16 bits and
  // x in the lowest, hence the shift of 48 first.
  return {c(48), c(0), c(16), c(32)};
}

uint32_t emb__grid_dimension(float v) {
  // Written as a negated comparison so that a NaN, which fails every ordered comparison, takes
  // this branch too. The upper bound is tested before the cast because converting an out-of-range
  // float to an integer is undefined.
  if (!(v >= 1.0f)) return 1;
  if (v >= float(emb_max_grid_dimension)) return emb_max_grid_dimension;
  return uint32_t(v);
}

uint32_t emb__cursor_cell(float v, uint32_t count) {
  // The count is tested first, since count - 1 below would wrap around for 0. The negated
  // comparison also catches NaN.
  if (count == 0 || !(v >= 0.0f)) return 0;
  if (v >= float(count - 1)) return count - 1;
  return uint32_t(v);
}

float emb__radical_inverse(uint32_t n, uint32_t base) {
  // Base 0 would divide by zero and base 1 would never shrink n, so neither may reach the loop.
  if (base < 2) return 0.0f;
  double inv = 1.0 / base, weight = inv, result = 0.0;
  // Takes the digits of n from the lowest up and mirrors them behind the point. For n = 6 in base
  // 2 the digits are 0, 1, 1, giving 0 x 0.5 + 1 x 0.25 + 1 x 0.125 = 0.375. n = 0 gives 0.
  while (n) {
    result += double(n % base) * weight;
    n /= base;
    weight *= inv;
  }
  return float(result);
}

uint32_t emb__look_up_new_particle_slot(const emb_spawn_work *work, uint32_t i) {
  const emb_emitter_instance *emitter = emitter_of(work);
  const emb_soa_buffer &bank = work->stage->particle_banks.banks[emitter->bank];
  if (bank.capacity == 0) return 0;
  // The sum is formed in 64 bits before the modulo, because start, offset and i together may
  // exceed 32 bits. An empty bank returned 0 above, which keeps the modulo from dividing by zero.
  return uint32_t((uint64_t(bank.start) + work->ring_offset + i) % bank.capacity);
}

// ---------------------------------------------------------------------------
// Placement

emb_vec3 emb__user_location_spawn_point(emb_spawn_work *work, uint32_t i) {
  const emb_vector<emb_location_run> &runs = work->stage->location_runs;
  bool entered = false;
  // Moves forward to the run that holds particle i; run_end is the total count of the runs entered
  // so far. With counts 3 and 2, i = 0 enters the first run (run_end 3) and i = 3 the second
  // (run_end 5). The cursor never goes back, so particles must be asked for in ascending order.
  // Runs with a count of 0 are passed over.
  while (i >= work->run_end && work->run_cursor < work->run_count && work->first_run + work->run_cursor < runs.size) {
    work->run_end += runs[work->first_run + work->run_cursor].count;
    ++work->run_cursor;
    entered = true;
  }
  // No run was ever entered, so there is no run at index run_cursor - 1 to read.
  if (work->run_cursor == 0) return {0, 0, 0};
  const emb_location_run &run = runs[work->first_run + work->run_cursor - 1];
  emb_spawn_location_store *store = work->store;
  // Without a location record the run's own offset is the point, and the work keeps the rotation
  // and shape scale it had.
  if (!store || run.location >= store->runtime.size) return {run.offset[0], run.offset[1], run.offset[2]};
  const emb_spawn_location_runtime &loc = store->runtime[run.location];
  // Rotation and scale are refreshed just once per run, on its first particle, and stay in the
  // work for the rest of it. If several runs were passed in one call, only the last one counts.
  if (entered) {
    const emb_emitter_instance *emitter = emitter_of(work);
    if (store->flags & embStoreFlag_rotations) {
      emb_quaternion r;
      // Quaternion products do not commute, so the order of the location's and the emitter's
      // rotation matters. The result is stored as w, x, y, z, the order in which
      // emb__store_shape_point reads it back.
      QuaternionMultiply(emb__unpack_rotation(loc.rotation), &r,
                         {emitter->rotation[0], emitter->rotation[1], emitter->rotation[2], emitter->rotation[3]});
      work->rotation[0] = r.w, work->rotation[1] = r.x, work->rotation[2] = r.y, work->rotation[3] = r.z;
    }
    if ((store->flags & embStoreFlag_shape_scaled) && run.location < store->runtime_tweaks.size) {
      const float *v = store->runtime_tweaks[run.location].values;
      work->shape_scale[0] = v[9], work->shape_scale[1] = v[10], work->shape_scale[2] = v[11];
    }
  }
  const uint32_t n = run.count ? run.count : 1;
  const uint32_t first = work->run_end - run.count;
  // The position within the run sets the interpolation: the first particle has x = 1 and lands on
  // the location's current position, later ones move back towards the previous one. In a run of 4
  // the weights are 1, 0.75, 0.5 and 0.25, so the previous position itself is not repeated.
  const float k = float(i - first);
  const float x = 1.0f - k / float(n);
  emb_vec3 p;
  p.x = (1.0f - x) * loc.previous_position[0] + x * loc.position[0] + run.offset[0];
  p.y = (1.0f - x) * loc.previous_position[1] + x * loc.position[1] + run.offset[1];
  p.z = (1.0f - x) * loc.previous_position[2] + x * loc.position[2] + run.offset[2];
  return p;
}

emb_vec3 emb__interpolate_spawn_position(emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t i,
                                         double t) {
  // Location runs take precedence over the emitter's own movement, and t is then ignored because
  // the run derives its own parameter from i.
  if (work->run_count) return emb__user_location_spawn_point(work, i);
  const float u = float(t);
  return {(1.0f - u) * emitter->previous_position[0] + u * emitter->position[0],
          (1.0f - u) * emitter->previous_position[1] + u * emitter->position[1],
          (1.0f - u) * emitter->previous_position[2] + u * emitter->position[2]};
}

void emb__store_shape_point(emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t i, uint32_t slot,
                            emb_vec3 p, bool local) {
  // A relative particle keeps the bare shape point: no handle, scale, rotation or emitter position
  // goes into it. The location cursor is not advanced on this path either.
  if (local) {
    store_local(work, slot, p);
    return;
  }
  // The walk over location runs may change the rotation and shape scale, so
  // the spawn position comes first.
  const emb_vec3 at = emb__interpolate_spawn_position(work, emitter, i,
                                                      work->interpolation_start + double(i) * work->interpolation_step);
  // With automatic centring the handle contributes nothing and the shape stays centred as its step
  // built it.
  const bool centred = has_property(emitter, embPropertyFlag_emitter_handle_auto_center);
  emb_vec3 q{p.x * work->shape_scale[0] + (centred ? 0.0f : emitter->transform.handle[0]),
             p.y * work->shape_scale[1] + (centred ? 0.0f : emitter->transform.handle[1]),
             p.z * work->shape_scale[2] + (centred ? 0.0f : emitter->transform.handle[2])};
  // The handle was added before this rotation, so it turns with the shape. The shape scale also
  // comes before it and therefore acts along the shape's own axes.
  emb__rotate_by_quaternion(&q, {work->rotation[0], work->rotation[1], work->rotation[2], work->rotation[3]}, q);
  const float s = work->overall_scale;
  // The overall scale applies to the rotated point but not to the spawn position, so a scaled
  // effect changes the size of its shape without moving its emitter.
  store_local(work, slot, {q.x * s + at.x, q.y * s + at.y, q.z * s + at.z});
}

// ---------------------------------------------------------------------------
// Shape steps

void emb__spawn_particle_point(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  const bool relative = has_property(emitter, embPropertyFlag_relative_position);
  // The step reads the ages of the new particles to place them, so they must have been written to
  // the stream before it runs.
  const float *ages = emb__stream_f(work, embParticleStream_age);
  const double tick = work->stage->tick_ms;
  emb_vec3 handle{0, 0, 0};
  // The handle is the same for the whole call, so it is rotated once here. It stays zero for
  // relative particles, which are stored at the local origin.
  if (!relative && !has_property(emitter, embPropertyFlag_emitter_handle_auto_center)) {
    emb__rotate_by_quaternion(
        &handle, {emitter->rotation[0], emitter->rotation[1], emitter->rotation[2], emitter->rotation[3]},
        {emitter->transform.handle[0], emitter->transform.handle[1], emitter->transform.handle[2]});
  }
  // Handles the index range given by the work's first and end index; i remains the index within
  // the job, so the slots match those of the other steps.
  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    if (relative) {
      store_local(work, slot, {0, 0, 0});
      continue;
    }
    // The age tells how long before the end of the tick the particle appeared. At a 16 ms tick an
    // age of 4 gives t = 0.75, three quarters of the way from the previous to the current
    // position. A tick of 0 places it at the current position.
    const float t = tick > 0.0 ? float(1.0 - double(ages[slot]) / tick) : 1.0f;
    store_local(work, slot,
                {(1.0f - t) * emitter->previous_position[0] + t * emitter->position[0] + handle.x,
                 (1.0f - t) * emitter->previous_position[1] + t * emitter->position[1] + handle.y,
                 (1.0f - t) * emitter->previous_position[2] + t * emitter->position[2] + handle.z});
  }
}

namespace {

// Face f of an area: axis fixed and sign of its normal.
inline void face_axis(uint32_t f, uint32_t *axis, float *sign) {
  // Faces 0 to 3 lie across x and y and faces 4 and 5 across z. Drawing from the first four
  // therefore leaves out the two end faces, so this order must be kept.
  static constexpr uint32_t axes[6] = {0, 0, 1, 1, 2, 2};
  static constexpr float signs[6] = {-1, 1, -1, 1, 1, -1};
  *axis = axes[f < 6 ? f : 5];
  *sign = signs[f < 6 ? f : 5];
}

}  // namespace

void emb__spawn_particle_area(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_area);
  const bool local = has_property(emitter, embPropertyFlag_relative_position);
  const bool grid = has_property(emitter, embPropertyFlag_spawn_on_grid);
  const bool fill = has_property(emitter, embPropertyFlag_fill_area);
  const bool random_grid = has_property(emitter, embPropertyFlag_grid_spawn_random);
  const bool clockwise = has_property(emitter, embPropertyFlag_grid_spawn_clockwise);
  const bool open_ends = has_emitter_flag(emitter, embEmitterFlag_area_open_ends);
  const float size[3] = {emitter->shape_size[0], emitter->shape_size[1], emitter->shape_size[2]};
  grid_walk walk;
  grid_dims(work->spawn_controls, walk.count);
  // The cursor is read once and held in the walk during the loop, then written back after it, so
  // successive calls continue the same sequence.
  walk.load(emitter->grid_cursor);
  const float space[3] = {spacing(size[0], walk.count[0]), spacing(size[1], walk.count[1]),
                          spacing(size[2], walk.count[2])};
  // Used only by the two random surface branches; the sequential walk handles open ends through
  // its step width.
  const uint32_t faces = open_ends ? 4 : 6;
  uint32_t *directions = emb__stream_u(work, embParticleStream_direction);

  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    emb_vec3 p{0, 0, 0};
    if (grid && fill) {
      if (random_grid) {
        // Draws happen in a fixed order, here x, y, z. Changing the order or number of draws
        // changes the placement of all later particles of the call.
        for (int a = 0; a < 3; ++a) walk.cell[a] = random_cell(rng, walk.count[a]);
      } else if (!clockwise) {
        // The backward walk moves before it places, the forward walk after. The saved cursor is
        // thus the last cell used when walking back and the next cell to use when walking forward.
        // A cursor at 0 walking back starts on the last cell.
        walk.decrement(3);
      }
      // Subtracting half the size centres the grid on the local origin: size 8 with 5 cells gives
      // -4, -2, 0, 2 and 4.
      p = {walk.cell[0] * space[0] - size[0] * 0.5f, walk.cell[1] * space[1] - size[1] * 0.5f,
           walk.cell[2] * space[2] - size[2] * 0.5f};
      if (!random_grid && clockwise) walk.increment(3);
    } else if (grid) {
      emb_vec3 normal{0, 0, 0};
      if (random_grid) {
        // The face is chosen first and its two free axes get random cells, so each face is equally
        // likely whatever its size.
        const uint32_t f = random_cell(rng, faces);
        uint32_t axis;
        float sign;
        face_axis(f, &axis, &sign);
        // Picks the two axes other than the fixed one: 1 and 2 for x, 0 and 2 for y, 0 and 1 for
        // z.
        const uint32_t free_a = axis == 0 ? 1 : 0, free_b = axis == 2 ? 1 : 2;
        walk.cell[free_a] = random_cell(rng, walk.count[free_a]);
        walk.cell[free_b] = random_cell(rng, walk.count[free_b]);
        // Pins the fixed axis to the first or last cell to match the sign of the normal, so the
        // point lies on the face it was drawn for.
        walk.cell[axis] = sign > 0 ? walk.count[axis] - 1 : 0;
        (&normal.x)[axis] = sign;
      } else {
        // Inner layers (and every layer with open ends) visit only the
        // border cells of their inner rows.
        auto x_step = [&]() -> uint32_t {
          const bool end_layer = walk.cell[2] == 0 || walk.cell[2] == walk.count[2] - 1;
          if (end_layer && !open_ends) return 1;
          if (walk.cell[1] == 0 || walk.cell[1] == walk.count[1] - 1) return 1;
          // In a middle row only the two ends belong to the surface, so x jumps across the inside.
          // With 5 cells the step is 4: x goes from 4 to 0, and the next step back carries into
          // the row below at x = 4. A width of 1 still needs a step of 1, since a step of 0 would
          // never move.
          return walk.count[0] > 1 ? walk.count[0] - 1 : 1;
        };
        // The step width is worked out from the cell before the move, because it depends on the
        // row and layer being left.
        if (!clockwise) walk.decrement(3, x_step());
        for (int a = 0; a < 3; ++a) {
          // Each axis at its first cell gives -1 and at its last 1, so a cell on an edge or corner
          // gets two or three components and its normal is longer than 1. An axis with one cell
          // counts as first and gives -1.
          const float v = walk.cell[a] == 0 ? -1.0f : (walk.cell[a] == walk.count[a] - 1 ? 1.0f : 0.0f);
          (&normal.x)[a] = v;
        }
      }
      p = {walk.cell[0] * space[0] - size[0] * 0.5f, walk.cell[1] * space[1] - size[1] * 0.5f,
           walk.cell[2] * space[2] - size[2] * 0.5f};
      // The surface branches write the normal to the direction stream; the filled ones leave that
      // stream as it is.
      directions[slot] = emb__pack_direction(normal);
      if (!random_grid && clockwise) {
        const bool end_layer = walk.cell[2] == 0 || walk.cell[2] == walk.count[2] - 1;
        const bool border_row = walk.cell[1] == 0 || walk.cell[1] == walk.count[1] - 1;
        // The same step rule as x_step for the forward walk, again taken from the cell just placed
        // and before moving on.
        walk.increment(3, (end_layer && !open_ends) || border_row ? 1 : (walk.count[0] > 1 ? walk.count[0] - 1 : 1));
      }
    } else if (!fill) {
      const uint32_t f = random_cell(rng, faces);
      const float r2 = emb__step_random(rng), r3 = emb__step_random(rng);
      uint32_t axis;
      float sign;
      face_axis(f, &axis, &sign);
      const uint32_t free_a = axis == 0 ? 1 : 0, free_b = axis == 2 ? 1 : 2;
      float c[3];
      c[free_a] = r2 * size[free_a] - size[free_a] * 0.5f;
      c[free_b] = r3 * size[free_b] - size[free_b] * 0.5f;
      // The fixed axis sits at plus or minus half the size, while the two free axes spread across
      // their full extent, centred on the origin.
      c[axis] = sign * size[axis] * 0.5f;
      p = {c[0], c[1], c[2]};
      emb_vec3 normal{0, 0, 0};
      (&normal.x)[axis] = sign;
      directions[slot] = emb__pack_direction(normal);
    } else {
      const float r1 = emb__step_random(rng), r2 = emb__step_random(rng), r3 = emb__step_random(rng);
      p = {size[0] * 0.5f - size[0] * r1, size[1] * 0.5f - size[1] * r2, size[2] * 0.5f - size[2] * r3};
    }
    emb__store_shape_point(work, emitter, i, slot, p, local);
  }
  // A random grid also writes its last cell back, so a later switch to sequential order continues
  // from there.
  if (grid) walk.store(emitter->grid_cursor);
}

void emb__spawn_particle_line(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_line);
  // Edge traversal forces local storage too, so those points keep their plain height along the
  // line, without emitter transform.
  const bool local = has_property(emitter, embPropertyFlag_relative_position) ||
                     has_emitter_flag(emitter, embEmitterFlag_edge_traversal);
  const bool grid = has_property(emitter, embPropertyFlag_spawn_on_grid);
  const bool random_grid = has_property(emitter, embPropertyFlag_grid_spawn_random);
  const bool clockwise = has_property(emitter, embPropertyFlag_grid_spawn_clockwise);
  const float h = emitter->shape_size[1];
  const uint32_t columns = emb__grid_dimension(work->spawn_controls->grid_columns);
  const float s = spacing(h, columns);
  uint32_t counter = emb__cursor_cell(emitter->grid_cursor[1], columns);
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    float y;
    if (grid) {
      if (random_grid) {
        counter = random_cell(rng, columns);
      } else if (!clockwise) {
        // Same order as the area walk: backward moves before placing, forward moves after placing.
        counter = counter == 0 ? columns - 1 : counter - 1;
      }
      y = s * float(counter);
      if (!random_grid && clockwise) counter = counter + 1 >= columns ? 0 : counter + 1;
    } else {
      // The draw is in [0, 1), so y runs from just above 0 up to h. Unlike the area, the line
      // starts at the origin and is not centred on it.
      y = h - h * emb__step_random(rng);
    }
    emb__store_shape_point(work, emitter, i, slot, {0, y, 0}, local);
  }
  // Only the y counter belongs to the line; the other two cursor values stay untouched.
  if (grid) emitter->grid_cursor[1] = float(counter);
}

void emb__spawn_particle_ellipsoid(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  const bool local = has_property(emitter, embPropertyFlag_relative_position);
  const bool fill = has_property(emitter, embPropertyFlag_fill_area);
  const bool uniform = has_property(emitter, embPropertyFlag_uniform_distribution);
  // The polar angle runs from 0 at the top to pi at the bottom. The end is limited to between a
  // and pi, so a negative arc size gives a single ring at a and not a reversed range.
  const float a = clampf(arc_offset(work, emitter), 0.0f, emb_pi);
  const float b = clampf(a + arc_size(work, emitter), a, emb_pi);
  const float cA = std::cos(a), cB = std::cos(b);
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_ellipse);
  float offsets[3] = {0, 0, 0};
  if (uniform) {
    uint64_t seq[2];
    emb__init_step_random(seq, work->random, emitter->salt, embSpawnStep_ellipse_sequence);
    // One shift per axis for the whole call, drawn from a separate generator. Adding the same
    // shift to each point moves the low-discrepancy pattern without spoiling its even spacing.
    for (float &o : offsets) o = emb__step_random(seq);
  }
  const float w2 = emitter->shape_size[0] * 0.5f, h2 = emitter->shape_size[1] * 0.5f,
              d2 = emitter->shape_size[2] * 0.5f;
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    float u, v, s = 1.0f, cos_theta;
    if (uniform) {
      // Counting on from uid_counter continues the sequence rather than restarting it at each
      // call. The + 1 skips index 0, whose radical inverse is 0 in all three bases.
      const uint32_t n = work->uid_counter + i + 1;
      // One subtraction is enough, because both the sequence value and the shift are below 1.
      auto wrap = [](float x) { return x >= 1.0f ? x - 1.0f : x; };
      v = wrap(emb__radical_inverse(n, 2) + offsets[0]);
      u = wrap(emb__radical_inverse(n, 3) + offsets[1]);
      s = wrap(emb__radical_inverse(n, 5) + offsets[2]);
      cos_theta = cB + u * (cA - cB);
    } else {
      v = emb__step_random(rng);
      u = emb__step_random(rng);
      if (fill) s = emb__step_random(rng);
      // Drawing the cosine evenly, not the angle, gives bands of equal area on the unit sphere; an
      // even angle would crowd the poles. With the full arc, cA = 1 and cB = -1, so u = 0.25 gives
      // 0.5.
      cos_theta = cA - u * (cA - cB);
    }
    // Rounding can push the square slightly above 1; fmax keeps the root from turning that into
    // NaN.
    const float sin_theta = std::sqrt(std::fmax(0.0f, 1.0f - cos_theta * cos_theta));
    const float phi = emb_two_pi * v;
    // Volume grows with the cube of the radius, so the cube root fills the inside evenly: s =
    // 0.125 gives R = 0.5. Without fill the point stays on the surface.
    const float R = fill ? std::cbrt(s) : 1.0f;
    emb__store_shape_point(work, emitter, i, slot,
                           {std::cos(phi) * sin_theta * R * w2, cos_theta * R * h2, std::sin(phi) * sin_theta * R * d2},
                           local);
  }
}

void emb__spawn_particle_cylinder(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_cylinder);
  const bool local = has_property(emitter, embPropertyFlag_relative_position);
  const bool grid = has_property(emitter, embPropertyFlag_spawn_on_grid);
  const bool fill = has_property(emitter, embPropertyFlag_fill_area);
  const bool random_grid = has_property(emitter, embPropertyFlag_grid_spawn_random);
  const bool clockwise = has_property(emitter, embPropertyFlag_grid_spawn_clockwise);
  const float w = emitter->shape_size[0], h = emitter->shape_size[1], d = emitter->shape_size[2];
  const float size = arc_size(work, emitter), offset = arc_offset(work, emitter);
  grid_walk walk;
  grid_dims(work->spawn_controls, walk.count);
  // A cylinder has no third counter. Rows go round the angle, columns go up the height, and
  // walk.cell[2] is always 0.
  walk.count[2] = 1;
  walk.load(emitter->grid_cursor);
  // Divides by the count and not count - 1, so a full turn does not place its last cell on its
  // first: 8 rows over 2 pi end at 315 degrees. The height uses spacing instead and reaches both
  // ends.
  const float g = size / float(walk.count[0]);
  const float sy = spacing(h, walk.count[1]);
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    emb_vec3 p;
    if (fill) {
      // Uniform in the elliptic cylinder by rejection; a zero radius makes
      // the test false at once. The bounded number of tries only guards
      // against settings that are not finite.
      float x = w - emb__step_random(rng) * w;
      // The height does not affect whether a try is accepted, so it is drawn once and only x and z
      // are drawn again.
      const float y = h - emb__step_random(rng) * h;
      float z = d - emb__step_random(rng) * d;
      const float rx = w * 0.5f, rz = d * 0.5f;
      for (int tries = 0; tries < 256; ++tries) {
        const float ex = (x - rx) * (x - rx) / (rx * rx), ez = (z - rz) * (z - rz) / (rz * rz);
        // The negated test also accepts a NaN, which is how a zero radius leaves the loop.
        if (!(ex + ez > 1.0f)) break;
        x = w - emb__step_random(rng) * w;
        z = d - emb__step_random(rng) * d;
      }
      p = {x - rx, y, z - rz};
    } else if (grid) {
      if (random_grid) {
        walk.cell[0] = random_cell(rng, walk.count[0]);
        walk.cell[1] = random_cell(rng, walk.count[1]);
      } else if (clockwise) {
        // Here clockwise walks backward, the opposite of the area and line steps. The rule stays
        // the same: move before placing going back, after placing going forward.
        walk.decrement(2);
      }
      const float angle = float(walk.cell[0]) * g + offset;
      // The negative sine sets the direction of travel: growing angles turn from +x towards -z.
      // The base is at y = 0, not centred.
      p = {std::cos(angle) * w * 0.5f, float(walk.cell[1]) * sy, -std::sin(angle) * d * 0.5f};
      if (!random_grid && !clockwise) walk.increment(2);
    } else {
      const float angle = emb__step_random(rng) * size + offset;
      const float r2 = emb__step_random(rng);
      p = {std::cos(angle) * w * 0.5f, r2 * h, -std::sin(angle) * d * 0.5f};
    }
    emb__store_shape_point(work, emitter, i, slot, p, local);
  }
  // Fill takes precedence over the grid, so the walk did not move in that case and the cursor is
  // left alone.
  if (grid && !fill) {
    emitter->grid_cursor[0] = float(walk.cell[0]);
    emitter->grid_cursor[1] = float(walk.cell[1]);
  }
}

void emb__spawn_particle_disc(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  uint64_t rng[2], seq[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_disc);
  emb__init_step_random(seq, work->random, emitter->salt, embSpawnStep_disc_sequence);
  const float t_offset = emb__step_random(seq), v_offset = emb__step_random(seq);
  const bool local = has_property(emitter, embPropertyFlag_relative_position);
  const bool grid = has_property(emitter, embPropertyFlag_spawn_on_grid);
  const bool fill = has_property(emitter, embPropertyFlag_fill_area);
  const bool uniform = has_property(emitter, embPropertyFlag_uniform_distribution);
  const bool random_grid = has_property(emitter, embPropertyFlag_grid_spawn_random);
  const bool clockwise = has_property(emitter, embPropertyFlag_grid_spawn_clockwise);
  // Limited to one turn so that neither grid cells nor random angles overlap beyond it; the offset
  // is free and merely rotates the arc.
  const float a = clampf(arc_size(work, emitter), 0.0f, emb_two_pi);
  const float offset = arc_offset(work, emitter);
  const uint32_t rows = emb__grid_dimension(work->spawn_controls->grid_rows);
  const float g = a / float(rows);
  uint32_t counter = emb__cursor_cell(emitter->grid_cursor[0], rows);
  const float w2 = emitter->shape_size[0] * 0.5f, d2 = emitter->shape_size[2] * 0.5f;
  auto frac = [](float x) { return x - std::floor(x); };
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    float B, D = 1.0f;
    // A filled disc ignores the grid setting and falls through to the two scattered modes below,
    // so its cursor is not written back either.
    if (grid && !fill) {
      if (random_grid) {
        counter = random_cell(rng, rows);
      } else if (clockwise) {
        counter = counter == 0 ? rows - 1 : counter - 1;
      }
      B = float(counter) * g;
      if (!random_grid && !clockwise) counter = counter + 1 >= rows ? 0 : counter + 1;
    } else if (uniform) {
      const uint32_t n = work->uid_counter + i + 1;
      B = frac(emb__radical_inverse(n, 2) + t_offset) * a;
      // Area grows with the square of the radius, so the square root spreads points evenly over
      // the disc: 0.25 becomes a radius of 0.5. Base 3 is paired with base 2 for the angle, so the
      // two sequences do not repeat each other.
      if (fill) D = std::sqrt(frac(emb__radical_inverse(n, 3) + v_offset));
    } else {
      B = emb__step_random(rng) * a;
      if (fill) D = std::sqrt(emb__step_random(rng));
    }
    const float angle = offset + B;
    emb__store_shape_point(work, emitter, i, slot, {std::cos(angle) * w2 * D, 0.0f, -std::sin(angle) * d2 * D}, local);
  }
  if (grid && !fill) emitter->grid_cursor[0] = float(counter);
}

namespace {

void spawn_icosphere(emb_spawn_work *work, bool random) {
  emb_emitter_instance *emitter = emitter_of(work);
  const bool local = has_property(emitter, embPropertyFlag_relative_position);
  const uint32_t level = emb__icosphere_level(work->spawn_controls->grid_rows);
  // Without a context or with tables not yet built the count is 0 and the table pointer stays
  // null; particles are then placed at the shape's origin.
  const uint32_t count = emb__context ? emb__context->icosphere_point_counts[level] : 0;
  const emb_icosphere_point *table = count ? emb__context->icosphere_points[level].data : nullptr;
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_icosphere_random);
  const float w2 = emitter->shape_size[0] * 0.5f, h2 = emitter->shape_size[1] * 0.5f,
              d2 = emitter->shape_size[2] * 0.5f;
  // The cursor counts points; a cursor past the table starts again at 0.
  uint32_t cursor = emitter->grid_cursor[0] >= 0.0f && emitter->grid_cursor[0] < float(UINT32_MAX)
                        ? uint32_t(emitter->grid_cursor[0])
                        : 0;
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    emb_vec3 p{0, 0, 0};
    if (table) {
      uint32_t index;
      if (random) {
        index = random_cell(rng, count);
      } else {
        // Tested before each use, because the table can be smaller than the one the saved cursor
        // came from. Since the tables are sorted by height, the walk goes from the top of the
        // sphere to the bottom and starts over.
        if (cursor >= count) cursor = 0;
        index = cursor++;
      }
      p = {table[index].x * w2, table[index].y * h2, table[index].z * d2};
    }
    emb__store_shape_point(work, emitter, i, slot, p, local);
  }
  if (!random) emitter->grid_cursor[0] = float(cursor);
}

}  // namespace

void emb__spawn_particle_icosphere(emb_work_queue *, emb_spawn_work *work) { spawn_icosphere(work, false); }
void emb__spawn_particle_icosphere_random(emb_work_queue *, emb_spawn_work *work) { spawn_icosphere(work, true); }

void emb__spawn_particle_bitmap(emb_work_queue *, emb_spawn_work *work) {
  emb_emitter_instance *emitter = emitter_of(work);
  const emb_spawn_controls *controls = work->spawn_controls;
  const emb_spawn_map *map = (controls->spawn_map_hash && emitter->library)
                                 ? emitter->library->spawn_maps.Find(controls->spawn_map_hash)
                                 : nullptr;
  const bool fill = has_property(emitter, embPropertyFlag_fill_area);
  uint32_t n = 0;
  if (map && map->points && map->point_count) {
    // Without fill just the first edge_count entries are used, so the edge points must come first
    // in the map's list. Taking the smaller count keeps the index inside the list.
    n = fill ? map->point_count : (map->edge_count < map->point_count ? map->edge_count : map->point_count);
  }
  if (n == 0) {
    // With no points to choose from, the new particles get zero coordinates directly, without
    // emitter transform, and the cursor is not touched.
    for (uint32_t i = 0; i < work->count; ++i) store_local(work, emb__new_particle_slot(work, i), {0, 0, 0});
    return;
  }
  const bool local = has_property(emitter, embPropertyFlag_relative_position);
  const bool grid = has_property(emitter, embPropertyFlag_spawn_on_grid);
  const bool sequential = grid && !has_property(emitter, embPropertyFlag_grid_spawn_random);
  const bool clockwise = has_property(emitter, embPropertyFlag_grid_spawn_clockwise);
  // The direction stream is written only for edge points and only with this emission setting;
  // otherwise its contents are left to other steps.
  const bool surface = !fill && work->properties && work->properties->emission_direction == 4;
  const uint32_t *normals = surface ? emb__get_spawn_map_edge_directions() : nullptr;
  uint32_t *directions = emb__stream_u(work, embParticleStream_direction);
  uint64_t rng[2];
  emb__init_step_random(rng, work->random, emitter->salt, embSpawnStep_bitmap);
  const float c = emitter->grid_cursor[0];
  // The range test comes before the cast, so negative, NaN and too large values start at 0. The
  // modulo brings a cursor from a longer list back within n.
  uint32_t cursor = c >= 0.0f && c < 4294967040.0f ? uint32_t(c) % n : 0;
  const float w = emitter->shape_size[0], d = emitter->shape_size[2];
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    uint32_t index;
    if (sequential) {
      if (clockwise) {
        index = cursor;
        cursor = cursor + 1 >= n ? 0 : cursor + 1;
      } else {
        cursor = cursor == 0 ? n - 1 : cursor - 1;
        index = cursor;
      }
    } else {
      index = random_cell(rng, n);
    }
    // On a grid the point sits in the centre of its map cell; off the grid two draws scatter it
    // within the cell.
    float jx = 0.5f, jz = 0.5f;
    if (!grid) {
      jx = emb__step_random(rng);
      jz = emb__step_random(rng);
    }
    const uint32_t point = map->points[index];
    const float cx = float(emb__spawn_point_column(point)), cz = float(emb__spawn_point_row(point));
    // Map cells become a centred range in x and z. With an inverse width of 0.25, column 1, jx =
    // 0.5 and w = 8 the result is (1.5 x 0.25 - 0.5) x 8 = -1.
    const emb_vec3 p{((jx + cx) * map->inverse_width - 0.5f) * w, 0.0f, ((jz + cz) * map->inverse_height - 0.5f) * d};
    if (normals) directions[slot] = normals[emb__spawn_point_direction(point)];
    emb__store_shape_point(work, emitter, i, slot, p, local);
  }
  if (sequential) emitter->grid_cursor[0] = float(cursor);
}

// ---------------------------------------------------------------------------
// Icosphere tables

int emb__compare_point_height(const void *a, const void *b) {
  // The signs are reversed from the usual ascending order to put the highest point first. Points
  // of equal height compare as 0, and qsort does not promise any order among them.
  const float ay = static_cast<const emb_icosphere_point *>(a)->y;
  const float by = static_cast<const emb_icosphere_point *>(b)->y;
  return ay < by ? 1 : (ay > by ? -1 : 0);
}

bool emb__init_icosphere_edge_map(emb_icosphere_edge_map *map, uint32_t edges) {
  // The slot count must be a power of two, since the lookup wraps with a mask. For 40962 edges the
  // loop ends at 131072.
  uint32_t slots = 16;
  while (slots < 2ull * edges && slots < (1u << 30)) slots *= 2;
  map->count = 0;
  if (!map->keys.resize(slots, uint64_t(0)) || !map->values.resize(slots, 0u)) {
    emb__free_icosphere_edge_map(map);
    return false;
  }
  return true;
}

void emb__free_icosphere_edge_map(emb_icosphere_edge_map *map) {
  map->keys.free();
  map->values.free();
  map->count = 0;
}

bool emb__subdivide_icosphere(emb_icosphere_edge_map *edges, emb_vector<emb_icosphere_point> *vertices,
                              emb_vector<uint32_t> *triangles, emb_vector<uint32_t> *scratch) {
  scratch->clear();
  // Reserving four times the old index count up front lets the loop append without checking. The
  // check for an empty key table also keeps size - 1 from wrapping around.
  if (!scratch->reserve(triangles->size * 4) || edges->keys.size == 0) return false;
  const uint32_t mask = edges->keys.size - 1;
  auto midpoint = [&](uint32_t a, uint32_t b, uint32_t *out) -> bool {
    // Sorting the two ends gives an edge the same key from either side, so two triangles sharing
    // it get the same midpoint and no duplicate vertex.
    const uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
    const uint64_t key = lo << 32 | hi;
    // The useful mixing of a multiplicative hash is in its upper bits, so those are taken before
    // masking. A collision moves on to the next slot, wrapping at the end.
    uint32_t at = uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (edges->keys[at] != 0) {
      if (edges->keys[at] == key) {
        *out = edges->values[at];
        return true;
      }
      at = (at + 1) & mask;
    }
    // Stopping at half full guarantees an empty slot, which the probing loop above needs in order
    // to end. A table of 16 slots takes 8 edges.
    if (uint64_t(edges->count) + 1 > edges->keys.size / 2) return false;
    const emb_icosphere_point &p = (*vertices)[a], &q = (*vertices)[b];
    emb_icosphere_point m{p.x + q.x, p.y + q.y, p.z + q.z};
    const float len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    // The midpoint of a chord lies inside the sphere; dividing by its length moves it out to the
    // unit surface. The sum needs no halving, as the length cancels it.
    m.x /= len, m.y /= len, m.z /= len;
    const uint32_t index = vertices->size;
    if (!vertices->push_back(m)) return false;
    edges->keys[at] = key;
    edges->values[at] = index;
    ++edges->count;
    *out = index;
    return true;
  };
  for (uint32_t t = 0; t + 2 < triangles->size; t += 3) {
    const uint32_t a = (*triangles)[t], b = (*triangles)[t + 1], c = (*triangles)[t + 2];
    uint32_t ab, bc, ca;
    if (!midpoint(a, b, &ab) || !midpoint(b, c, &bc) || !midpoint(c, a, &ca)) return false;
    // Three corner triangles and the middle one, all with the winding of the original. The 20
    // starting faces become 80, then 320, and so on.
    const uint32_t out[12] = {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca};
    for (uint32_t v : out) scratch->push_back(v);  // room reserved above
  }
  emb_vector<uint32_t> swap = *triangles;
  *triangles = *scratch;
  *scratch = swap;
  return true;
}

bool emb__build_icosphere_tables() {
  emb_runtime_context *context = emb__context;
  if (!context) return false;
  // Loads on several threads may ask at once; the first builds.
  static std::mutex build_lock;
  std::lock_guard<std::mutex> hold(build_lock);
  // The levels are filled in ascending order, so a count on the last one means that all of them
  // are complete.
  if (context->icosphere_point_counts[emb_icosphere_levels - 1]) return true;
  // Every pass adds one vertex per edge: 40962 - 12 edges in all.
  emb_icosphere_edge_map edges{};
  emb_vector<emb_icosphere_point> vertices{};
  emb_vector<uint32_t> triangles{}, scratch{};
  // The full vertex count of the last level serves as the edge limit; it is slightly more than
  // needed, because the 12 starting corners are not midpoints.
  bool ok = emb__init_icosphere_edge_map(&edges, emb_icosphere_level_points[emb_icosphere_levels - 1]) &&
            vertices.reserve(emb_icosphere_level_points[emb_icosphere_levels - 1]) && triangles.reserve(60);
  if (ok) {
    for (const emb_icosphere_point &p : kIcosahedron) vertices.push_back(p);
    for (const auto &f : kIcosahedronFaces)
      for (uint32_t v : f) triangles.push_back(v);
  }
  for (uint32_t level = 0; ok && level < emb_icosphere_levels; ++level) {
    // Subdivides before storing, so level 0 holds 42 points and the bare icosahedron is not a
    // table. The vertices build up across the passes, each pass starting from the previous
    // triangles.
    ok = emb__subdivide_icosphere(&edges, &vertices, &triangles, &scratch);
    emb_vector<emb_icosphere_point> &table = context->icosphere_points[level];
    ok = ok && table.reserve(emb_icosphere_level_points[level]) && table.resize(vertices.size);
    if (!ok) break;
    std::memcpy(table.data, vertices.data, sizeof(emb_icosphere_point) * vertices.size);
    // Only the copy is sorted. The working vertices must keep their order, because the triangles
    // and the edge map refer to them by index.
    std::qsort(table.data, table.size, sizeof(emb_icosphere_point), emb__compare_point_height);
    context->icosphere_point_counts[level] = table.size;
  }
  emb__free_icosphere_edge_map(&edges);
  vertices.free();
  triangles.free();
  scratch.free();
  if (!ok) {
    // Clears levels that had already succeeded, so a failure leaves no partial set behind and a
    // later call can try again from the start.
    for (uint32_t level = 0; level < emb_icosphere_levels; ++level) {
      context->icosphere_points[level].free();
      context->icosphere_point_counts[level] = 0;
    }
  }
  return ok;
}

void emb__build_icosphere_points() { emb__build_icosphere_tables(); }

// ---------------------------------------------------------------------------
// Grid counting

void emb__grid_perimeter_cell(uint32_t k, uint32_t a, uint32_t b, uint32_t out[2]) {
  // The ring order is the whole first row, then the left and right ends of each middle row, then
  // the whole last row. With a = 4 and b = 3, k = 4 gives (0, 1), k = 5 gives (3, 1) and k = 6
  // starts the last row at (0, 2). A single row has just the first part.
  if (b <= 1 || k < a) {
    out[0] = k, out[1] = 0;
  } else if (uint64_t(k) + 4 < uint64_t(a) + 2ull * b) {
    out[0] = ((k - a) & 1) ? a - 1 : 0;
    out[1] = (k - a) / 2 + 1;
  } else {
    out[0] = uint32_t(uint64_t(k) + 4 - a - 2ull * b);
    out[1] = b - 1;
  }
}

namespace {

inline uint32_t dim(const uint32_t dims[3], int a) { return dims[a] ? dims[a] : 1; }
// Two full rows plus two cells for each of the b - 2 middle rows: a = 4 and b = 3 give 10. A
// single row is counted once.
inline uint64_t ring_of(uint64_t a, uint64_t b) { return b == 1 ? a : 2 * a + 2 * b - 4; }
inline uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

uint32_t emb__grid_point_count(uint32_t type, uint32_t flags, const uint32_t dims[3]) {
  // Widened to 64 bits before multiplying: three dims at the limit of 0x100000 give 2^60, which
  // still fits and is then saturated.
  const uint64_t a = dim(dims, 0), b = dim(dims, 1), c = dim(dims, 2);
  switch (type) {
    case embEmissionType_line: return saturate(b);
    case embEmissionType_cylinder: return saturate(a * b);
    case embEmissionType_area: {
      if (flags & embGridFlag_fill) return saturate(a * b * c);
      const uint64_t e = ring_of(a, b);
      if (flags & embGridFlag_open_ends) return saturate(c * e);
      // Two full end layers plus one ring for each layer between them. Dims 4, 3, 5 give 2 x 12 +
      // 10 x 3 = 54; with open ends it is 5 x 10 = 50, and filled 60. A single layer is one face,
      // not two.
      return saturate(c != 1 ? 2 * a * b + e * (c - 2) : a * b);
    }
    default: return saturate(a);
  }
}

void emb__grid_point_coordinates(uint32_t type, uint32_t flags, const uint32_t dims[3], uint32_t index,
                                 uint32_t out[3]) {
  const uint32_t a = dim(dims, 0), b = dim(dims, 1), c = dim(dims, 2);
  out[0] = out[1] = out[2] = 0;
  const uint32_t count = emb__grid_point_count(type, flags, dims);
  uint64_t i = count ? index % count : 0;
  switch (type) {
    case embEmissionType_line: out[1] = uint32_t(i); return;
    case embEmissionType_cylinder: out[0] = uint32_t(i % a), out[1] = uint32_t(i / a); return;
    case embEmissionType_area: break;
    default: out[0] = uint32_t(i); return;
  }
  const uint64_t layer = uint64_t(a) * b;
  if (flags & embGridFlag_fill) {
    out[0] = uint32_t(i % a), out[1] = uint32_t((i / a) % b), out[2] = uint32_t(i / layer);
    return;
  }
  const uint64_t e = ring_of(a, b);
  uint32_t cell[2];
  if (flags & embGridFlag_open_ends) {
    // Each layer is one ring, so the remainder picks the ring cell and the quotient the layer. For
    // dims 4, 3, 5 index 25 is ring cell 5 of layer 2, which is (3, 1, 2).
    emb__grid_perimeter_cell(uint32_t(i % e), a, b, cell);
    out[0] = cell[0], out[1] = cell[1], out[2] = uint32_t(i / e);
    return;
  }
  if (c == 1 || i < layer) {
    out[0] = uint32_t(i % a), out[1] = uint32_t(i / a), out[2] = 0;
    return;
  }
  // Removes the full first layer, so what follows counts rings from layer 1. For dims 4, 3, 5
  // index 30 leaves 18: ring cell 8 of the second ring, which is (2, 2, 2).
  i -= layer;
  if (i < e * (c - 2)) {
    emb__grid_perimeter_cell(uint32_t(i % e), a, b, cell);
    out[0] = cell[0], out[1] = cell[1], out[2] = uint32_t(i / e + 1);
    return;
  }
  i -= e * (c - 2);
  out[0] = uint32_t(i % a), out[1] = uint32_t(i / a), out[2] = c - 1;
}

uint32_t emb__grid_cell_index(uint32_t type, uint32_t flags, const uint32_t dims[3], const uint32_t cell_in[3]) {
  const uint32_t a = dim(dims, 0), b = dim(dims, 1), c = dim(dims, 2);
  // Clamping first keeps the sums below inside the grid, so the y - 1 and z - 1 used for middle
  // rows and layers cannot wrap around.
  const uint64_t x = cell_in[0] < a ? cell_in[0] : a - 1, y = cell_in[1] < b ? cell_in[1] : b - 1,
                 z = cell_in[2] < c ? cell_in[2] : c - 1;
  switch (type) {
    case embEmissionType_line: return uint32_t(y);
    case embEmissionType_cylinder: return saturate(x + uint64_t(a) * y);
    case embEmissionType_area: break;
    default: return uint32_t(x);
  }
  const uint64_t layer = uint64_t(a) * b;
  if (flags & embGridFlag_fill) return saturate(x + a * y + layer * z);
  const uint64_t e = ring_of(a, b);
  // Position on the border ring of a layer (an inner cell maps to the ring
  // cell of its row's nearer border).
  auto ring_index = [&]() -> uint64_t {
    if (b == 1 || y == 0) return x;
    if (y == b - 1) return x + a + 2ull * b - 4;
    // Middle rows have two entries, left then right. An x other than the last column takes the
    // left entry, inner columns included.
    return a + (y - 1) * 2 + (x == a - 1 && a > 1 ? 1 : 0);
  };
  if (flags & embGridFlag_open_ends) return saturate(z * e + ring_index());
  if (c == 1 || z == 0) return saturate(x + a * y);
  if (z == c - 1) return saturate(layer + e * (c - 2) + x + a * y);
  // Mirrors the decoding in emb__grid_point_coordinates, and the two must change together. For
  // dims 4, 3, 5 the cell (2, 2, 2) gives 12 + 10 x 1 + 8 = 30, the index that decodes to it.
  return saturate(layer + e * (z - 1) + ring_index());
}

float emb__match_grid_amount(const emb_effect_library *library, const emb_emitter_instance *emitter,
                             const emb_spawn_controls *controls, float amount) {
  // A null emitter counts as having no flags set, so the count is then decided by the controls
  // alone.
  return emb__grid_emission_point_count(library, emitter ? emitter->property_flags : 0,
                                        emitter ? emitter->emitter_flags : 0, controls, amount);
}

double emb__match_grid_amount(emb_stage *, emb_emitter_instance *emitter, double amount) {
  // Checks the emitter, its library and the range of its controls index before the lookup; if one
  // fails, the amount is returned unchanged.
  if (!emitter || !emitter->library || emitter->spawn_controls >= emitter->library->spawn_controls.size) return amount;
  const emb_spawn_controls *controls = &emitter->library->spawn_controls[emitter->spawn_controls];
  // Only the emission types listed here can have their amount replaced; others keep it at full
  // double precision, while the listed ones pass through float.
  switch (controls->emission_type) {
    case embEmissionType_area:
    case embEmissionType_line:
    case embEmissionType_ellipse:
    case embEmissionType_disc:
    case embEmissionType_cylinder:
    case embEmissionType_icosphere:
    case embEmissionType_bitmap:
      return double(emb__match_grid_amount(emitter->library, emitter, controls, float(amount)));
    default: return amount;
  }
}
