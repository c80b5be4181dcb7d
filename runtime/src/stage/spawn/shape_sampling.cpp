// Stateless emission shape sampling: every random choice is hashed from the
// particle's seed word, so the same index and seed always give the same point.
// Also the small operations the spawn steps share: grid settings, the grid
// start of a GPU emitter, emission and roll steps and angle divisions.
#include <cmath>

#include "stage/spawn/emission_internal.h"

namespace {

// About 137.5 degrees in radians. Successive points of the spiral in emb__emission_step_direction
// are turned by this much, so they don't line up in spokes as they would with a simple fraction of
// a turn.
constexpr float kGoldenAngle = 2.3999631f;

inline emb_vec3 normalised(emb_vec3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // The negated test also catches a NaN length. A zero vector comes back unchanged, and
  // emb__emission_direction relies on that to see when it needs its fallback.
  if (!(len > 0.0f)) return v;
  return {v.x / len, v.y / len, v.z / len};
}
inline emb_vec3 cross(emb_vec3 a, emb_vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The parameters keep x, y, z, w, while emb_quaternion takes w first.
inline emb_quaternion params_rotation(const float q[4]) { return {q[3], q[0], q[1], q[2]}; }

inline float value(uint32_t seed, uint32_t channel) { return emb__hashed_value(seed, channel); }

// Maps v onto the cells 0 to count - 1: with a count of 4, 0.6 gives 2.4 and so cell 2. A v of
// exactly 1 would give 4 and is held at cell 3. The count must be at least 1, as count - 1 would
// wrap.
inline uint32_t cell_of(float v, uint32_t count) {
  const uint32_t c = uint32_t(v * float(count));
  return c < count ? c : count - 1;
}

// v turned about the unit axis by angle (Rodrigues).
emb_vec3 turn_about(emb_vec3 v, emb_vec3 k, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const emb_vec3 kv = cross(k, v);
  const float d = k.x * v.x + k.y * v.y + k.z * v.z;
  return {v.x * c + kv.x * s + k.x * d * (1 - c), v.y * c + kv.y * s + k.y * d * (1 - c),
          v.z * c + kv.z * s + k.z * d * (1 - c)};
}

// An axis perpendicular to the unit direction.
emb_vec3 perpendicular(emb_vec3 d) {
  // The cross product with z shrinks to nothing as d nears z, so x takes over there.
  const emb_vec3 reference = std::fabs(d.z) > 0.999f ? emb_vec3{1, 0, 0} : emb_vec3{0, 0, 1};
  return normalised(cross(reference, d));
}

}  // namespace

uint32_t emb__particle_seed_word(uint32_t seed, uint32_t index) { return emb__hash32(seed + index); }

// The channel keeps the random choices of one particle apart: two choices on the same channel get
// the same number.
float emb__hashed_value(uint32_t seed_word, uint32_t channel) {
  const uint32_t k = (seed_word >> 15) ^ 0xA34Eu ^ seed_word;
  uint32_t c = (k ^ channel) * 0x85EBCA6Bu;
  c ^= c >> 13;
  c *= 0xC2B2AE35u;
  // c >> 8 leaves 24 bits, which a float holds exactly, and the top byte is folded into the lowest
  // eight. The result stays below 1.0.
  return float((c >> 8) ^ (c >> 24)) * 0x1p-24f;
}

// Fills dims even when it returns 0, which means that the emitter is not on a grid.
uint32_t emb__get_grid_settings(const emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t dims[3]) {
  const emb_spawn_controls *controls = work->spawn_controls;
  dims[0] = emb__grid_dimension(controls->grid_rows);
  dims[1] = emb__grid_dimension(controls->grid_columns);
  dims[2] = emb__grid_dimension(controls->grid_depth);
  const uint32_t type = controls->emission_type;
  const uint32_t pf = emitter->property_flags;
  const bool fill = (pf & embPropertyFlag_fill_area) != 0;
  const bool on_grid = (pf & embPropertyFlag_spawn_on_grid) &&
                       (type == embEmissionType_area || type == embEmissionType_line ||
                        ((type == embEmissionType_cylinder || type == embEmissionType_disc) && !fill));
  if (!on_grid) return 0;
  // Random cells have no order, so the word ends here without a direction.
  if (pf & embPropertyFlag_grid_spawn_random) return embGridFlag_grid | embGridFlag_random;
  uint32_t word = embGridFlag_grid;
  const bool clockwise = (pf & embPropertyFlag_grid_spawn_clockwise) != 0;
  // The clockwise flag works in opposite ways: areas and lines run in reverse when it is not set,
  // cylinders and discs when it is.
  if (type == embEmissionType_area || type == embEmissionType_line) {
    if (!clockwise) word |= embGridFlag_reverse;
  } else if (clockwise) {
    word |= embGridFlag_reverse;
  }
  if (fill) word |= embGridFlag_fill;
  if (emitter->emitter_flags & embEmitterFlag_area_open_ends) word |= embGridFlag_open_ends;
  return word;
}

// Returns the cell at which this spawn starts and moves the cursor past work->count particles, so
// it must run once per spawn, after the count is known. A random grid or none gives 0 and leaves
// the cursor alone.
uint32_t emb__get_grid_start(const emb_spawn_work *work, emb_emitter_instance *emitter) {
  uint32_t dims[3];
  const uint32_t word = emb__get_grid_settings(work, emitter, dims);
  if (!(word & embGridFlag_grid) || (word & embGridFlag_random)) return 0;
  const uint32_t type = work->spawn_controls->emission_type;
  uint32_t cell[3];
  for (int a = 0; a < 3; ++a) cell[a] = emb__cursor_cell(emitter->grid_cursor[a], dims[a]);
  const uint64_t g = emb__grid_point_count(type, word, dims);
  const uint64_t r = emb__grid_cell_index(type, word, dims, cell) % g;
  const uint64_t n = work->count % g;
  // With g = 12, r = 10 and n = 5, forward leads to 15 % 12 = 3 and reverse to (10 + 12 - 5) % 12
  // = 5. Adding g first keeps the unsigned result from going below zero.
  const uint64_t next = (word & embGridFlag_reverse) ? (r + g - n) % g : (r + n) % g;
  uint32_t next_cell[3];
  emb__grid_point_coordinates(type, word, dims, uint32_t(next), next_cell);
  for (int a = 0; a < 3; ++a) emitter->grid_cursor[a] = float(next_cell[a]);
  return uint32_t(r);
}

emb_vec3 emb__grid_point(const emb_spawn_parameters *params, uint32_t seed, uint32_t index, emb_vec3 *normal) {
  *normal = {0, 0, 0};
  uint32_t dims[3];
  for (int a = 0; a < 3; ++a) dims[a] = params->grid_dims[a] ? params->grid_dims[a] : 1;
  const uint32_t type = params->emission_type;
  const uint32_t area_flags = params->flags & (embSpawnParam_fill_area | embSpawnParam_open_ends);
  const bool area_surface = type == embEmissionType_area && !(params->flags & embSpawnParam_fill_area);
  uint32_t cell[3];
  if (params->flags & embSpawnParam_random_grid) {
    cell[0] = cell_of(value(seed, embChannel_shape_1), dims[0]);
    cell[1] = cell_of(value(seed, embChannel_shape_2), dims[1]);
    cell[2] = cell_of(value(seed, embChannel_shape_3), dims[2]);
    // On the surface, the random cell is moved along one axis to the face that f picks. The faces
    // are in the order -x, +x, -y, +y, +z, -z, so open ends, which draw from the first four, leave
    // out both z faces.
    if (area_surface) {
      const uint32_t faces = (params->flags & embSpawnParam_open_ends) ? 4 : 6;
      const uint32_t f = cell_of(value(seed, embChannel_face), faces);
      static constexpr uint32_t axes[6] = {0, 0, 1, 1, 2, 2};
      static constexpr float signs[6] = {-1, 1, -1, 1, 1, -1};
      const uint32_t axis = axes[f];
      cell[axis] = signs[f] > 0 ? dims[axis] - 1 : 0;
      (&normal->x)[axis] = signs[f];
    }
  } else {
    const uint64_t count = emb__grid_point_count(type, area_flags, dims);
    const uint64_t k = index % count;
    // On 12 cells, a start of 10 gives 10, 11, 0 and so on. In reverse the first cell is the one
    // before the start: 10 + 12 - 0 - 1 = 21, and 21 % 12 = 9. emb__get_grid_start moves the
    // cursor to match, so the two must change together.
    const uint64_t g = (params->flags & embSpawnParam_reverse_grid) ? uint64_t(params->grid_start) + count - k - 1
                                                                    : uint64_t(params->grid_start) + k;
    emb__grid_point_coordinates(type, area_flags, dims, uint32_t(g % count), cell);
    if (area_surface) {
      // An edge or corner cell gets two or three components, so the normal is longer than 1 there.
      for (int a = 0; a < 3; ++a) (&normal->x)[a] = cell[a] == 0 ? -1.0f : (cell[a] == dims[a] - 1 ? 1.0f : 0.0f);
    }
  }
  const float w = params->shape_size[0], h = params->shape_size[1], d = params->shape_size[2];
  // The first and last cells lie on the borders: a width of 10 with 5 cells gives steps of 2.5,
  // from -5 to 5 in an area. A single cell stays on the starting border.
  auto sp = [](float size, uint32_t n) { return size / float(n > 1 ? n - 1 : 1); };
  switch (type) {
    case embEmissionType_area:
      return {cell[0] * sp(w, dims[0]) - w * 0.5f, cell[1] * sp(h, dims[1]) - h * 0.5f,
              cell[2] * sp(d, dims[2]) - d * 0.5f};
    case embEmissionType_line: return {0, cell[1] * sp(h, dims[1]), 0};
    case embEmissionType_cylinder: {
      // Divided by the number of cells and not by one less, so that on a full turn the last cell
      // does not fall on the first: 4 cells stand at 0, 90, 180 and 270 degrees from the offset
      // arc[1].
      const float a = float(cell[0]) * params->arc[0] / float(dims[0]) + params->arc[1];
      return {std::cos(a) * w * 0.5f, cell[1] * sp(h, dims[1]), -std::sin(a) * d * 0.5f};
    }
    default: {
      const float a = float(cell[0]) * params->arc[0] / float(dims[0]) + params->arc[1];
      return {std::cos(a) * w * 0.5f, 0.0f, -std::sin(a) * d * 0.5f};
    }
  }
}

emb_vec3 emb__shape_point(const emb_spawn_parameters *params, uint32_t seed, uint32_t index, emb_vec3 *normal) {
  if (params->flags & embSpawnParam_grid) return emb__grid_point(params, seed, index, normal);
  *normal = {0, 0, 0};
  const bool fill = (params->flags & embSpawnParam_fill_area) != 0;
  const bool uniform = (params->flags & embSpawnParam_uniform) != 0;
  const float w = params->shape_size[0], h = params->shape_size[1], d = params->shape_size[2];
  float r1 = value(seed, embChannel_shape_1), r2 = value(seed, embChannel_shape_2),
        r3 = value(seed, embChannel_shape_3);
  const uint32_t halton_index = index + params->seed + 1;
  switch (params->emission_type) {
    case embEmissionType_area: {
      emb_vec3 p{r1 * w - w * 0.5f, r2 * h - h * 0.5f, r3 * d - d * 0.5f};
      // A point inside the box is pushed onto one face while its other two coordinates stay
      // random. The faces are equally likely, whatever their size.
      if (!fill) {
        const uint32_t faces = (params->flags & embSpawnParam_open_ends) ? 4 : 6;
        const uint32_t f = cell_of(value(seed, embChannel_face), faces);
        static constexpr uint32_t axes[6] = {0, 0, 1, 1, 2, 2};
        static constexpr float signs[6] = {-1, 1, -1, 1, 1, -1};
        const float half[3] = {w * 0.5f, h * 0.5f, d * 0.5f};
        (&p.x)[axes[f]] = signs[f] * half[axes[f]];
        (&normal->x)[axes[f]] = signs[f];
      }
      return p;
    }
    case embEmissionType_line: return {0, r1 * h, 0};
    case embEmissionType_ellipse: {
      if (uniform) {
        r1 = emb__scrambled_halton(halton_index, 2, params->seed, embChannel_halton_2);
        r2 = emb__scrambled_halton(halton_index, 3, params->seed, embChannel_halton_3);
        r3 = emb__scrambled_halton(halton_index, 5, params->seed, embChannel_halton_5);
      }
      const float u = r1 * emb_two_pi;
      // Here the arc holds the limits of the cosine of the polar angle, not an extent and an
      // offset as for cylinders and discs. An even spread of that cosine covers a sphere evenly.
      const float lo = params->arc[0], hi = params->arc[1];
      const float c = lo + (hi - lo) * r2;
      // The cube root fills the volume evenly: an r3 of 0.125 gives half the radius, and that
      // inner ball has an eighth of the volume.
      const float f = fill ? std::cbrt(r3) : 1.0f;
      const float s = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
      return {std::cos(u) * w * 0.5f * f * s, h * 0.5f * f * c, std::sin(u) * d * 0.5f * f * s};
    }
    case embEmissionType_cylinder: {
      if (!fill) {
        const float a = r1 * params->arc[0] + params->arc[1];
        return {std::cos(a) * w * 0.5f, r2 * h, -std::sin(a) * d * 0.5f};
      }
      // The square root evens out the density over the area: a quarter of the particles fall
      // within half the radius. A filled cylinder takes the full turn and does not read the arc.
      const float radius = std::sqrt(r1), a = r2 * emb_two_pi;
      return {std::cos(a) * w * 0.5f * radius, r3 * h, std::sin(a) * d * 0.5f * radius};
    }
    case embEmissionType_disc: {
      if (uniform) {
        r1 = emb__scrambled_halton(halton_index, 2, params->seed, embChannel_halton_2);
        r2 = emb__scrambled_halton(halton_index, 3, params->seed, embChannel_halton_5);
      }
      const float a = r1 * params->arc[0] + params->arc[1];
      const float radius = fill ? std::sqrt(r2) : 1.0f;
      return {std::cos(a) * w * 0.5f * radius, 0.0f, -std::sin(a) * d * 0.5f * radius};
    }
    default: return {0, 0, 0};
  }
}

emb_vec3 emb__emission_direction(const emb_spawn_parameters *params, emb_vec3 position, emb_vec3 normal,
                                 emb_vec3 shape_size, uint32_t index, bool face_normal) {
  // A particle at the centre has no direction of its own, so the shape size stands in for its
  // position.
  if (position.x == 0.0f && position.y == 0.0f && position.z == 0.0f) position = shape_size;
  emb_vec3 out{0, 1, 0};
  const float w2 = shape_size.x * 0.5f, h2 = shape_size.y * 0.5f, d2 = shape_size.z * 0.5f;
  // One component of the gradient of (p / half) squared, which points straight out of an
  // ellipsoid. With halves of 2 and 1, offsets of 1.4 and 0.7 give 0.7 and 1.4. A flat axis gives
  // 0 instead of a division by zero.
  auto gradient_term = [](float p, float half) { return half != 0.0f ? 2.0f * p / (half * half) : 0.0f; };
  switch (params->direction_mode) {
    case 0: out = normalised({-position.x, -position.y, -position.z}); break;
    case 1: out = normalised(position); break;
    case 2: {
      const bool outwards = ((index + params->parity_seed) & 1) != 0;
      out = outwards ? normalised(position) : normalised({-position.x, -position.y, -position.z});
      break;
    }
    case 4:
      if (params->emission_type == embEmissionType_ellipse) {
        out = normalised({gradient_term(position.x, w2), gradient_term(position.y, h2), gradient_term(position.z, d2)});
      } else if (params->emission_type == embEmissionType_cylinder) {
        out = normalised({gradient_term(position.x, w2), 0.0f, gradient_term(position.z, d2)});
      } else if (params->emission_type == embEmissionType_area && face_normal) {
        out = normal;
      }
      break;
    default: break;
  }
  // Catches the zero normal of a filled area and zero vectors that normalised passed through. It
  // comes before the rotation, so the fallback is up in the emitter's own frame.
  if (out.x == 0.0f && out.y == 0.0f && out.z == 0.0f) out = {0, 1, 0};
  emb__rotate_by_quaternion(&out, params_rotation(params->emission_rotation), out);
  return out;
}

uint32_t emb__step_index(uint32_t i, uint32_t n, uint32_t distribution, uint32_t seed) {
  // Also keeps n = 1 away from the period below, which would be 0.
  if (n < 2) return 0;
  if (distribution == 2) {
    // Goes up and back without repeating the ends: n = 4 has a period of 6 and gives 0, 1, 2, 3,
    // 2, 1.
    const uint32_t period = 2 * n - 2;
    const uint32_t k = i % period;
    return k >= n ? period - k : k;
  }
  if (distribution == 3) return emb__permute_index(i % n, n, (i / n) * 0x9E3779B9u ^ seed);
  return i % n;
}

emb_vec3 emb__emission_step_direction(const emb_spawn_parameters *params, const emb_step_context *context,
                                      uint32_t seed, uint32_t index, emb_vec3 direction) {
  uint32_t n = params->step_counts & 0xFFFF;
  if (n < 2) return direction;
  const uint32_t settings = params->step_settings;
  const bool restart = (settings >> 4) & 1;
  const bool ring = (settings >> 5) & 1;
  const bool spiral = (settings >> 6) & 1;
  // Without restart the count goes on from running_total: with 7 so far, first_index 4 and index
  // 5, i is 8. With restart it is 1.
  const uint32_t i = index + (restart ? 0 : context->running_total) - context->first_index;
  const uint32_t k = emb__step_index(i, n, settings & 3, params->step_seed);
  const emb_vec3 base = normalised(direction);
  float range = params->emission_range;
  if (spiral) {
    const float cap = 1.0f - std::cos(range * 0.5f);
    // Slices of equal height on a sphere have equal areas, so even heights cover the cap evenly. A
    // range of two pi makes cap 2, and 4 steps then lie at cosines of 0.75, 0.25, -0.25 and -0.75.
    const float height = 1.0f - (float(k) + 0.5f) * cap / float(n);
    emb_vec3 out;
    emb__random_cone_direction(&out, base, height, float(k) * kGoldenAngle);
    if (params->emission_jitter > 0.0f) {
      const float half = std::sqrt(emb_two_pi * cap / float(n)) * params->emission_jitter * 0.5f;
      const float c = 1.0f - (1.0f - std::cos(half)) * value(seed, embChannel_cone_height);
      emb__random_cone_direction(&out, out, c, value(seed, embChannel_cone_angle) * emb_two_pi);
    }
    return out;
  }
  // Saved before a ring sets range to a whole turn: there, range spreads the steps about the axis
  // and cone gives the opening angle.
  const float cone = range;
  if (ring) range = emb_two_pi;
  float start, step;
  // A full turn is split by n because its ends coincide. A smaller range has steps on both ends,
  // centred on the direction: 90 degrees in 4 steps gives -45, -15, 15 and 45.
  if (range >= emb_full_turn_range) {
    step = range / float(n), start = 0.0f;
  } else {
    start = -range * 0.5f, step = range / float(n - 1);
  }
  float angle = float(k) * step + start;
  const float s = step * params->emission_jitter * 0.5f;
  if (s > 0.0f) angle += (2.0f * value(seed, embChannel_emission_jitter) - 1.0f) * s;
  emb_vec3 out;
  if (ring) {
    emb__random_cone_direction(&out, base, std::cos(cone * 0.5f), angle);
  } else {
    out = turn_about(base, perpendicular(base), angle);
  }
  return out;
}

float emb__roll_step_angle(const emb_spawn_parameters *params, const emb_step_context *context, uint32_t seed,
                           uint32_t index) {
  const uint32_t n = params->step_counts >> 16;
  const float range = params->angle_ranges[2];
  // Without steps the roll is the middle of the range. Steps start at 0 and are not centred: 90
  // degrees in 4 steps gives 0, 30, 60 and 90.
  if (n < 2) return range * 0.5f;
  const uint32_t settings = params->step_settings;
  const bool restart = (settings >> 8) & 1;
  const uint32_t i = index + (restart ? 0 : context->running_total) - context->first_index;
  const uint32_t k = emb__step_index(i, n, (settings >> 2) & 3, params->step_seed);
  const float step = range >= emb_full_turn_range ? range / float(n) : range / float(n - 1);
  float angle = float(k) * step;
  const float s = step * params->roll_jitter * 0.5f;
  if (s > 0.0f) angle += (2.0f * value(seed, embChannel_roll_jitter) - 1.0f) * s;
  return angle;
}

void emb__init_angle_divisions(emb_angle_divisions *out, const emb_angle_division_settings *settings, float arc,
                               float offset, uint32_t index, uint32_t seed) {
  const uint32_t n = settings->count > 1 ? settings->count : 1;
  if (arc >= emb_full_turn_range) {
    out->step = arc / float(n), out->start = offset;
  } else if (n == 1) {
    out->step = 0.0f, out->start = offset;
  } else {
    out->start = offset - arc * 0.5f, out->step = arc / float(n - 1);
  }
  out->jitter = out->step * settings->jitter * 0.5f;
  out->count = n;
  out->layout = n == 1 ? 1 : settings->layout;
  // The same up-and-back period as in emb__step_index: n = 4 with layout 2 gives a cycle of 6, so
  // index 13 is at position 1.
  out->cycle = out->layout == 2 && n > 1 ? 2 * n - 2 : n;
  out->index = index;
  out->position = index % out->cycle;
  out->seed = seed;
  out->cycle_seed = (index / out->cycle) * 0x9E3779B9u ^ seed;
}
