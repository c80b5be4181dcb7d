// Ribbon emitters: the per-bucket job of a tick that updates every ribbon
// emitter of the bucket (transform, lag history, GPU record, the ribbons it
// needs) and starts static ribbons on the bucket's cached paths; and the
// Spawn on Ribbon spawn step that places particles along another emitter's
// live ribbons.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/invariant.h"
#include "emberloom/graph_sets.h"
#include "emberloom/records.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/paths_internal.h"
#include "library/queries_internal.h"
#include "stage/ribbons/ribbons_internal.h"
#include "stage/spawn/emission_internal.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "stage/tick_internal.h"

namespace {

// The step that split_over_runs adds to an emitter's dither before keeping the fraction. From 0
// the dither goes 0.618, 0.236, 0.854, so successive values spread over 0 to 1 and the odd ribbons
// do not keep falling to the same locations.
constexpr double kGoldenFraction = 0.618034;
// Subtracted before the ceil in emb__ribbon_start_count. Without it a quotient that should be 3
// but comes out as 3.0000000001 would count as 4 ribbons.
constexpr double kRoundingSlack = 1e-9;
constexpr double kLargestCount = 1048576.0;  // ribbons started by one emitter in one tick, at most
// Either bit on the effect makes the emitter update copy the new position over the previous one,
// so nothing is interpolated across a jump.
constexpr uint32_t kNoInterpolation = embEffectState_no_interpolation | embEffectState_new;
// In milliseconds, about 16.7 minutes. A float near this value steps by 0.0625 ms, and the steps
// would grow if the clock ran on.
constexpr float kLagClockWrap = 1000000.0f;
constexpr uint32_t kYawOnlyRange = 0x20;  // emb_emitter_path::flags
constexpr uint32_t kStepsRestart = 0x1;  // emb_emitter_path::rotation_flags
// The salts keep two draw sequences of one emitter apart: this one draws the amount, kSpawnSalt
// draws the placement. With equal salts, both would begin with the same numbers in a tick.
constexpr uint32_t kAmountSalt = 25;
constexpr uint32_t kSpawnSalt = 1;
constexpr uint32_t kRibbonSpawnStep = 10;  // step constant of the Spawn on Ribbon step

// ---------------------------------------------------------------------------
// Small helpers

const emb_graph *graph_of(const emb_effect_library *library, uint32_t set, uint32_t position) {
  // An index out of range gives null instead of a read past the end, and sample turns that null
  // into the caller's fallback. A missing library or graph therefore acts as a default value, not
  // as an error.
  if (!library || set >= library->graph_sets.size) return nullptr;
  const emb_graph_set &graphs = library->graph_sets.data[set];
  return position < graphs.graphs.size ? &graphs.graphs.data[position] : nullptr;
}

// Takes the time in milliseconds and hands the graph both that and seconds. A graph without nodes
// counts as absent, so the fallback at the call site is the value of a property that has no graph.
float sample(const emb_graph *graph, double ms, float fallback) {
  if (!graph || graph->nodes.size == 0) return fallback;
  return emb__sample_graph(graph, float(ms), ms / 1000.0);
}

// Rotations stored as four floats have w first, as store_quaternion writes them. The packed form
// that pack16 produces has w last, so the two layouts must not be copied into each other.
emb_quaternion quaternion_of(const float q[4]) { return {q[0], q[1], q[2], q[3]}; }
void store_quaternion(float out[4], emb_quaternion q) {
  out[0] = q.w;
  out[1] = q.x;
  out[2] = q.y;
  out[3] = q.z;
}

emb_vec3 rotate(emb_quaternion q, emb_vec3 v) {
  emb_vec3 r;
  emb__rotate_by_quaternion(&r, q, v);
  return r;
}

// The left operand is the turn applied first at the call sites here: an emitter's own rotation
// goes left and the effect's right. Swapping them would turn the emitter's own angles about the
// wrong axes.
emb_quaternion multiply(emb_quaternion a, emb_quaternion b) {
  emb_quaternion r;
  QuaternionMultiply(a, &r, b);
  return r;
}

// Four signed 16-bit components x, y, z, w, each x 32767.
void pack16(int16_t out[4], emb_quaternion q) {
  const uint64_t packed = emb__pack_rotation(q);
  memcpy(out, &packed, sizeof packed);
}

// Null is an ordinary result. Callers then treat the emitter as a point emitter, and a single shot
// gets the amount 0.
const emb_spawn_controls *controls_of(const emb_ribbon_emitter_instance &ribbon) {
  const emb_effect_library *library = ribbon.library;
  const uint32_t index = ribbon.transform.core.spawn_controls_index;
  if (!library || index >= library->spawn_controls.size) return nullptr;
  return &library->spawn_controls.data[index];
}

const emb_ribbon_properties *properties_of(const emb_ribbon_emitter_instance &ribbon) {
  const emb_effect_library *library = ribbon.library;
  if (!library || ribbon.properties >= library->ribbon_properties.size) return nullptr;
  return &library->ribbon_properties.data[ribbon.properties];
}

// Null for no index or one past the end. Static ribbons then get the identity as their own
// rotation, and Spawn on Ribbon places its particles at the ribbons' starts.
emb_emitter_path *path_of(const emb_effect_library *library, uint32_t path) {
  if (!library || path == EMB_NO_INDEX || path >= library->emitter_paths.size) return nullptr;
  return &const_cast<emb_effect_library *>(library)->emitter_paths[path];
}

// True for a single shot that goes on spawning over single_decay_time. The amount, the start count
// and the test that ends a single shot all ask this function, because they have to agree on which
// kind of emitter they handle.
bool decays(const emb_ribbon_emitter_instance &ribbon, const emb_spawn_controls *controls) {
  return (ribbon.property_flags & embPropertyFlag_single) && controls && controls->single_decay_amount != 0 &&
         controls->single_decay_time > 0.0f;
}

emb_ribbon_record *records_of(emb_ribbon_bucket *bucket) {
  return bucket->ribbon_streams
             ? static_cast<emb_ribbon_record *>(bucket->ribbon_streams->stream[embRibbonStream_record])
             : nullptr;
}

// T has to match the element type of the slot, as nothing here checks it. The bucket must have its
// streams: callers get here after emb__take_ribbon_slot or emb__open_ribbon_source, which both
// refuse a bucket without them.
template <typename T>
T *stream_of(emb_ribbon_bucket *bucket, uint32_t slot) {
  return static_cast<T *>(bucket->ribbon_streams->stream[slot]);
}

// The effect's spawn-location store when the ribbon emitter starts its
// ribbons at user spawn locations.
emb_spawn_location_store *store_of(emb_stage *stage, const emb_ribbon_emitter_instance &ribbon) {
  const emb_effect_instance &effect = stage->effects[ribbon.effect];
  const emb_spawn_controls *controls = controls_of(ribbon);
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  if (!(effect.flags & embEffectState_owns_store) || !effect.store) return nullptr;
  // These types get no store even when the effect owns one. The null matters beyond the position:
  // the start delay then applies, and the amount is not multiplied by the number of locations.
  if (type == embEmissionType_other_emitter || type == embEmissionType_spawn_on_ribbon) return nullptr;
  return effect.store;
}

// One run per live location of the store (weight 1 each).
void gather_runs(const emb_spawn_location_store *store, emb_vector<emb_location_run> *runs) {
  runs->clear();
  for (uint32_t index : store->active) {
    // Indices past the end are left out here, so runs.size is the number of usable locations,
    // which the amount is later multiplied by.
    if (index >= store->runtime.size) continue;
    emb_location_run run = {};
    run.location = index;
    run.weight = 1.0f;
    // When the vector cannot grow, the runs gathered so far are kept and used.
    if (!runs->push_back(run)) return;
  }
}

// Spreads n ribbons over the runs with the golden-ratio dither, as particle
// spawns are spread, and drops the runs that got none.
void split_over_runs(emb_ribbon_emitter_instance &ribbon, emb_vector<emb_location_run> *runs, uint32_t n) {
  const uint32_t count = runs->size;
  if (count == 0) return;
  // w is the weight one ribbon costs. With 4 runs and n = 10 it is 0.4. A dither of 0.618 starts d
  // at 0.247; run 0 raises it to 1.247, which pays for 3 ribbons and leaves 0.047, and the next
  // runs get 2, 3 and 2, 10 in total. The carried rest is what evens out the split.
  const double w = double(count) / double(n ? n : 1);
  double d = 0.0;
  // A single shot starts with d = 0 and leaves the stored dither alone, so the same n over the
  // same number of runs gives the same split.
  if (!(ribbon.property_flags & embPropertyFlag_single)) {
    double dither = double(ribbon.dither) + kGoldenFraction;
    dither -= std::floor(dither);
    ribbon.dither = float(dither);
    d = dither * w;
  }
  uint32_t assigned = 0, last = 0;
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    emb_location_run &run = runs->data[i];
    d += run.weight;
    const double whole = std::floor(d / w);
    // Capped at what is still unassigned. Without the cap a rounding error could take assigned
    // past n, and the unsigned n - assigned would wrap to a huge count.
    const uint32_t c = whole > double(n - assigned) ? n - assigned : uint32_t(whole);
    d -= double(c) * w;
    run.count = c;
    assigned += c;
    if (c) {
      last = i;
      any = true;
    }
  }
  // Rounding can leave a ribbon or so unassigned. It goes to the last run that got some, or to the
  // first if none did, so the counts add up to exactly n, which the spawn loop relies on.
  runs->data[any ? last : 0].count += n - assigned;
  // Closes the gaps in place. kept never passes i, so no run is overwritten before it has been
  // read, and the order of the locations stays.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (runs->data[i].count) runs->data[kept++] = runs->data[i];
  runs->size = kept;
}

// Ribbon emitters of one effect can sit in different buckets, whose jobs run
// at the same time: the effect's activity counts are raised atomically.
void count_emitter(uint32_t *counter) { std::atomic_ref<uint32_t>(*counter).fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// ---------------------------------------------------------------------------
// Random pairs, shapes and rotations

void emb__salted_ribbon_random(uint64_t out[2], const uint64_t pair[2], uint32_t salt, uint32_t c) {
  // The tick's pair is only read, so emitters that share it derive their own sequences from their
  // salts, whatever order they are updated in. The same pair, salt and c give the same draws
  // again.
  const uint32_t k = salt + c;
  out[0] = pair[0] * k;
  out[1] = pair[1] + k;
  // A pair of zeros would only ever give 0.
  if (out[0] == 0 && out[1] == 0) out[1] = 0x9E3779B97F4A7C15ull;
}

void emb__random_ribbon_shape_point(emb_vec3 *out, const emb_ribbon_shape *shape, uint64_t random[2],
                                    emb_vec3 *normal) {
  *out = {0.0f, 0.0f, 0.0f};
  // Both results are zeroed before the type is looked at. Types without a shape fall to the
  // default case, draw nothing and keep the zero normal, which the caller reads as having no
  // surface to turn to.
  if (normal) *normal = {0.0f, 0.0f, 0.0f};
  if (!shape) return;
  const float *h = shape->half;
  switch (shape->type) {
    case embEmissionType_area: {
      // Turns a draw between 0 and 1 into one between -1 and 1, so the point lies anywhere in the
      // box of the half sizes, not just on its faces. The normal stays zero.
      const float x = emb__step_random(random) * 2.0f - 1.0f;
      const float y = emb__step_random(random) * 2.0f - 1.0f;
      const float z = emb__step_random(random) * 2.0f - 1.0f;
      *out = {x * h[0], y * h[1], z * h[2]};
      return;
    }
    case embEmissionType_ellipse: {
      // A band of the unit sphere between the arc's polar angles, y the pole.
      const float c = shape->cos_end + emb__step_random(random) * (shape->cos_start - shape->cos_end);
      const float phi = emb__step_random(random) * emb_two_pi;
      // The fmax keeps the root from giving NaN should rounding leave c slightly outside -1 to 1.
      const float radial = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
      const emb_vec3 unit = {radial * std::cos(phi), c, radial * std::sin(phi)};
      *out = {unit.x * h[0], unit.y * h[1], unit.z * h[2]};
      if (normal) {
        // The normal of an ellipsoid is the unit point divided by the half sizes, not the unit
        // point itself. With half sizes 2, 1, 1 the unit point (0.6, 0.8, 0) gives (0.3, 0.8, 0)
        // before normalising, tilted towards the flatter side. A zero half size contributes 0
        // instead of a division by zero.
        const emb_vec3 n = {h[0] != 0.0f ? unit.x / h[0] : 0.0f, h[1] != 0.0f ? unit.y / h[1] : 0.0f,
                            h[2] != 0.0f ? unit.z / h[2] : 0.0f};
        const float m = n.x * n.x + n.y * n.y + n.z * n.z;
        *normal = m > 0.0f ? emb_vec3{n.x / std::sqrt(m), n.y / std::sqrt(m), n.z / std::sqrt(m)} : unit;
      }
      return;
    }
    case embEmissionType_cylinder: {
      // The radius is not drawn, so points lie on the side wall and never on the end caps. That is
      // also why the normal has no y part.
      const float phi = emb__step_random(random) * emb_two_pi;
      const float y = emb__step_random(random) * 2.0f - 1.0f;
      const float c = std::cos(phi), s = std::sin(phi);
      *out = {c * h[0], y * h[1], s * h[2]};
      if (normal) {
        // Divided by the half sizes as for the ellipse, since the cross-section can be oval. If
        // both are zero, the direction of the angle serves as the normal.
        const emb_vec3 n = {h[0] != 0.0f ? c / h[0] : 0.0f, 0.0f, h[2] != 0.0f ? s / h[2] : 0.0f};
        const float m = n.x * n.x + n.z * n.z;
        *normal = m > 0.0f ? emb_vec3{n.x / std::sqrt(m), 0.0f, n.z / std::sqrt(m)} : emb_vec3{c, 0.0f, s};
      }
      return;
    }
    default: return;
  }
}

emb_quaternion emb__quaternion_from_y_axis(emb_vec3 n) {
  const float m = n.x * n.x + n.y * n.y + n.z * n.z;
  // Written as a negated comparison so that NaN is caught as well as the zero vector. Both give
  // the identity.
  if (!(m > 0.0f)) return {1.0f, 0.0f, 0.0f, 0.0f};
  const float inv = 1.0f / std::sqrt(m);
  n = {n.x * inv, n.y * inv, n.z * inv};
  // The shortest arc from +Y to n is (1 + y, z, 0, -x) normalised (w, x, y,
  // z); the runtime turns by conj(q) v q, so its quaternion is the conjugate.
  const float w = 1.0f + n.y;
  // Close to -Y the length goes to zero with w, and the division would lose the axis. For
  // comparison, n = +X has w = 1 and length 1.414 and gives (0.707, 0, 0, 0.707).
  if (w < 1e-6f) return {0.0f, -1.0f, 0.0f, 0.0f};  // half a turn about x
  const float len = std::sqrt(w * w + n.z * n.z + n.x * n.x);
  return {w / len, -n.z / len, 0.0f, n.x / len};
}

// ---------------------------------------------------------------------------
// Emitter state, amounts and lag

void emb__update_ribbon_emitter_state(emb_stage *stage, emb_ribbon_emitter_instance *ribbon) {
  const emb_effect_instance &effect = stage->effects[ribbon->effect];
  // An inverted box stands for empty: any finite start is below the minimum and above the maximum,
  // so the first ribbon sets both. It is reset in each update, before the static ribbons of the
  // tick widen it.
  for (uint32_t i = 0; i < 3; ++i) {
    ribbon->bounds_min[i] = 3.4028235e38f;
    ribbon->bounds_max[i] = -3.4028235e38f;
  }
  const emb_spawn_controls *controls = controls_of(*ribbon);
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  // These two types have no extent. The other sizes come from graphs that fall back to 1, which
  // leaves the effect's own emitter size in force when no graph is there.
  if (type == embEmissionType_point || type == embEmissionType_user) {
    ribbon->shape_size[0] = ribbon->shape_size[1] = ribbon->shape_size[2] = 0.0f;
  } else {
    const emb_effect_library *library = ribbon->library;
    const uint32_t set = ribbon->graph_set;
    const double x = ribbon->age;
    ribbon->shape_size[0] =
        sample(graph_of(library, set, embRibbonGraph_property_emitter_width), x, 1.0f) * effect.emitter_size[0];
    ribbon->shape_size[1] =
        sample(graph_of(library, set, embRibbonGraph_property_emitter_height), x, 1.0f) * effect.emitter_size[1];
    ribbon->shape_size[2] =
        sample(graph_of(library, set, embRibbonGraph_property_emitter_depth), x, 1.0f) * effect.emitter_size[2];
  }
  if (ribbon->property_flags & embPropertyFlag_emitter_handle_auto_center) {
    ribbon->handle_offset[0] = ribbon->handle_offset[1] = ribbon->handle_offset[2] = 0.0f;
  } else {
    for (uint32_t i = 0; i < 3; ++i) ribbon->handle_offset[i] = ribbon->transform.handle[i];
  }
}

// Leaves the exact, possibly fractional amount of this tick in ribbon->amount and returns an upper
// limit for the count. emb__ribbon_start_count turns the two into the real number, so it has to
// run after this in the same tick. locations is EMB_NO_INDEX without a store; 0 means a store with
// no live location and gives no ribbons.
uint32_t emb__new_ribbons_needed(emb_stage *stage, emb_ribbon_emitter_instance *ribbon, uint64_t random[2],
                                 uint32_t locations) {
  // Clears the amount along with returning 0. The start count and the activity test read
  // ribbon->amount later in the update, and a value left from the last tick would start ribbons or
  // keep the effect active.
  const auto none = [ribbon]() {
    ribbon->amount = 0.0;
    return 0u;
  };
  if (!(stage->tick_ms > 0.0)) return none();
  emb_effect_instance &effect = stage->effects[ribbon->effect];
  const emb_spawn_controls *controls = controls_of(*ribbon);
  const emb_effect_library *library = ribbon->library;
  const bool single = (ribbon->property_flags & embPropertyFlag_single) != 0;
  const bool decaying = decays(*ribbon, controls);
  const double global =
      sample(graph_of(effect.library, effect.graph_set, embEffectGraph_global_amount), effect.age, 1.0f);

  double amount;
  if (!single) {
    amount = sample(graph_of(library, ribbon->graph_set, embRibbonGraph_base_amount), ribbon->age, 0.0f);
    const double v = sample(graph_of(library, ribbon->graph_set, embRibbonGraph_variation_amount), ribbon->age, 0.0f);
    // Adds between 1 and v as the draw goes from 1 to 0. With v = 5 and a draw of 0.25 it adds 5 -
    // 0.25 * 4 = 4. A variation of 0 adds nothing and skips the draw.
    if (v > 0.0) amount += v - double(emb__random_float(random, 1.0f)) * (v - 1.0);
  } else {
    const double r = double(emb__random_float(random, 1.0f));
    // A single shot takes its amount from the spawn controls, not from the graphs, so without
    // controls it starts nothing.
    amount = controls ? double(controls->spawn_amount) + r * double(controls->spawn_amount_variation) : 0.0;
  }
  amount *= global;
  if (ribbon->state_flags & embEmitterState_no_more_spawning) return none();

  if (decaying) {
    // The decay ends by its own clock, which this function advances, and not by the emitter's age,
    // which can loop.
    if (ribbon->decay_clock >= controls->single_decay_time) {
      ribbon->state_flags |= embEmitterState_done;
      return none();
    }
    // The full amount comes once, in the tick where the clock is still exactly 0, on top of that
    // tick's share of the decay. In a 16 ms tick the decay share covers 0 to 16, and the next tick
    // adds just the share of 16 to 32.
    const double whole = ribbon->decay_clock == 0.0f ? amount : 0.0;
    const float clock = ribbon->decay_clock;
    amount = whole + double(emb__single_decay_spawn_count(float(double(controls->single_decay_amount) * global), clock,
                                                          clock + float(stage->tick_ms), controls->single_decay_time,
                                                          controls->single_decay_shape));
    ribbon->decay_clock = clock + float(stage->tick_ms);
  }
  // At user spawn locations every live location spawns the amount.
  if (locations != EMB_NO_INDEX) amount *= double(locations);

  // The graphs give ribbons per second, so 120 in a tick of 1/60 s makes 2. Single shots and decay
  // shares are already counts for this tick and must not be scaled down.
  if (!single && !decaying) amount *= stage->tick_seconds;
  if (!(amount > 0.0)) return none();

  // The first ribbon of an emitter comes in its first tick, whatever its
  // rate: the accumulator starts at the beginning of the tick.
  if (ribbon->age == 0.0 && amount < 1.0 && !single) {
    ribbon->accumulator = 0.0;
    ribbon->interval = 1.0 / amount;
  }
  ribbon->amount = amount;
  // The fraction is dropped here, not carried to the next tick: a single shot of 3.7 starts 3
  // ribbons.
  if (single || decaying) return amount > kLargestCount ? uint32_t(kLargestCount) : uint32_t(std::floor(amount));
  if (ribbon->accumulator >= 1.0) return 0;
  const double most = std::floor((1.0 - ribbon->accumulator) * amount) + 1.0;
  return most > kLargestCount ? uint32_t(kLargestCount) : uint32_t(most);
}

uint32_t emb__ribbon_start_count(emb_ribbon_emitter_instance *ribbon, uint32_t most) {
  if (!(ribbon->amount > 0.0) || most == 0) return 0;
  const bool single = (ribbon->property_flags & embPropertyFlag_single) != 0;
  const emb_spawn_controls *controls = controls_of(*ribbon);
  // Must pick the same branch as emb__new_ribbons_needed did: here the amount is a count, below it
  // is a rate per tick.
  if (single || decays(*ribbon, controls)) {
    const double whole = std::floor(ribbon->amount);
    return whole > double(most) ? most : uint32_t(whole);
  }
  const double g = 1.0 / ribbon->amount;
  double f = ribbon->accumulator;
  // The accumulator is the time of the next ribbon in ticks, worked out with the old interval.
  // When the rate changes, it is moved so that the new interval counts from the last ribbon. With
  // accumulator 0.2, interval 0.4 and g = 0.5, the last ribbon came at -0.2, so the next is due at
  // 0.3. An interval of 0 means there is none to correct.
  if (ribbon->interval != 0.0 && g != ribbon->interval) f = ribbon->accumulator - (ribbon->interval - g);
  ribbon->interval = g;
  if (f >= 1.0) {
    ribbon->accumulator = f - 1.0;
    return 0;
  }
  // The ribbon times f, f + g, ... below 1; a quotient a rounding error above
  // a whole number counts as that number.
  const double whole = std::ceil((1.0 - f) / g - kRoundingSlack);
  const uint32_t n = whole > double(most) ? most : uint32_t(whole);
  // When the limit cuts the count, the accumulator restarts at 0, so the ribbons cut off are not
  // made up in later ticks.
  ribbon->accumulator = whole > double(most) ? 0.0 : double(n) * g + f - 1.0;
  return n;
}

// Keeps a ring of past positions and rotations with lag_head at the newest. The head entry takes
// the current pose in each call, and the ring moves on only when the head is far enough in time
// from the entry before it. Position and rotation must already be those of this tick.
void emb__record_ribbon_lag(emb_stage *stage, emb_ribbon_emitter_instance *ribbon, float lag_time) {
  const float tick = float(stage->tick_ms);
  ribbon->lag_clock += tick;
  if (ribbon->lag_clock > kLagClockWrap) {
    // Keep the clock's precision: every entry moves back with it.
    const float back = ribbon->lag_clock;
    for (emb_ribbon_lag_entry &entry : ribbon->lag_history) entry.time -= back;
    ribbon->lag_clock = 0.0f;
  }
  emb_ribbon_lag_entry entry;
  entry.time = ribbon->lag_clock;
  memcpy(entry.position, ribbon->position, sizeof entry.position);
  memcpy(entry.rotation, ribbon->rotation, sizeof entry.rotation);
  // An empty ring, or a head index outside it, starts again with the current pose as its one
  // entry.
  if (ribbon->lag_count == 0 || ribbon->lag_head >= emb_ribbon_lag_history) {
    ribbon->lag_head = 0;
    ribbon->lag_count = 1;
  } else {
    const emb_ribbon_lag_entry &head = ribbon->lag_history[ribbon->lag_head];
    const emb_ribbon_lag_entry &before =
        ribbon->lag_history[(ribbon->lag_head + emb_ribbon_lag_history - 1) % emb_ribbon_lag_history];
    // Spacing by a fifteenth of the lag time lets the ring reach back without an entry for each
    // tick. With a 16 ms tick and a lag time of 300 the spacing is 20: a head 16 ms after its
    // predecessor is overwritten, and at 32 ms the ring moves on, so the kept entries lie 32 ms
    // apart.
    const float spacing = std::fmax(tick, lag_time / 15.0f);
    if (ribbon->lag_count == 1 || head.time - before.time >= spacing) {
      ribbon->lag_head = (ribbon->lag_head + 1) % emb_ribbon_lag_history;
      // Once the ring is full the count stays put and each advance overwrites the oldest entry.
      if (ribbon->lag_count < emb_ribbon_lag_history) ribbon->lag_count += 1;
    }
  }
  ribbon->lag_history[ribbon->lag_head] = entry;
  emb__sample_ribbon_lag(ribbon, lag_time);
}

// Resamples the uneven ring to evenly spaced times, from the newest entry back, a fifteenth of the
// lag time apart. The results go into the emitter's lag arrays, which the update copies to the GPU
// record.
void emb__sample_ribbon_lag(emb_ribbon_emitter_instance *ribbon, float lag_time) {
  const uint32_t count = ribbon->lag_count < emb_ribbon_lag_history ? ribbon->lag_count : emb_ribbon_lag_history;
  if (count == 0) return;
  // Entry j back from the newest.
  const auto back = [ribbon](uint32_t j) -> const emb_ribbon_lag_entry & {
    return ribbon->lag_history[(ribbon->lag_head + emb_ribbon_lag_history - j) % emb_ribbon_lag_history];
  };
  const float newest = back(0).time;
  // Kept across the samples: their times only go back, so one walk through the ring serves the
  // whole loop.
  uint32_t j = 0;
  for (uint32_t i = 0; i < emb_ribbon_lag_samples; ++i) {
    const float t = newest - float(i) / 15.0f * lag_time;
    while (j + 1 < count && back(j + 1).time > t) ++j;
    const emb_ribbon_lag_entry &a = back(j);  // newer
    float position[3];
    float q[4];
    // Two cases need no blend. A time equal to entry j takes that entry, as sample 0 does with the
    // newest. A time before the oldest entry takes the oldest, so a young emitter's lag ends at
    // the first pose recorded.
    if (j + 1 >= count || !(a.time > t)) {
      // At or before the oldest entry (or exactly on entry j).
      const emb_ribbon_lag_entry &e = (a.time > t) ? back(count - 1) : a;
      memcpy(position, e.position, sizeof position);
      memcpy(q, e.rotation, sizeof q);
    } else {
      const emb_ribbon_lag_entry &b = back(j + 1);  // older, b.time <= t < a.time
      const float span = a.time - b.time;
      // 0 is the older entry and 1 the newer. With b at 100, a at 132 and t = 108, f is 0.25, a
      // quarter of the way from b to a.
      const float f = span > 0.0f ? (t - b.time) / span : 1.0f;
      for (uint32_t k = 0; k < 3; ++k) position[k] = b.position[k] + (a.position[k] - b.position[k]) * f;
      float older[4];
      memcpy(older, b.rotation, sizeof older);
      const float dot =
          older[0] * a.rotation[0] + older[1] * a.rotation[1] + older[2] * a.rotation[2] + older[3] * a.rotation[3];
      // q and -q are the same rotation. Flipping the older one when the two point apart makes the
      // blend take the short way round; otherwise it could pass close to zero length.
      if (dot < 0.0f)
        for (float &c : older) c = -c;
      float m = 0.0f;
      for (uint32_t k = 0; k < 4; ++k) {
        q[k] = older[k] + (a.rotation[k] - older[k]) * f;
        m += q[k] * q[k];
      }
      // A linear blend of unit quaternions comes out shorter than 1 and has to be normalised
      // before packing. A zero length gives the identity.
      if (m > 0.0f) {
        const float inv = 1.0f / std::sqrt(m);
        for (float &c : q) c *= inv;
      } else {
        q[0] = 1.0f, q[1] = q[2] = q[3] = 0.0f;
      }
    }
    ribbon->lag_x[i] = position[0];
    ribbon->lag_y[i] = position[1];
    ribbon->lag_z[i] = position[2];
    ribbon->lag_rotations[i] = emb__pack_rotation(quaternion_of(q));
  }
}

// ---------------------------------------------------------------------------
// Paths and slots

uint32_t emb__cache_ribbon_path(emb_stage *stage, emb_ribbon_bucket *bucket, const emb_ribbon_emitter_instance *ribbon,
                                uint32_t path_index) {
  const emb_emitter_path *path = path_of(ribbon->library, path_index);
  const uint32_t points = ribbon->points_per_ribbon;
  if (!path || points == 0) return EMB_NO_INDEX;
  // The point count is part of the key because the same path sampled with another count gives
  // other points. Emitters of the bucket that agree on library, path and count share one run of
  // points.
  const uint64_t key = emb__ribbon_path_key(ribbon->library, path_index, points);
  if (const uint32_t *first = bucket->path_points.Find(key)) return *first;

  // The stage's budget of cached points, shared by the buckets of every job.
  const uint32_t budget = stage->info.ribbon_segments;
  // The budget is taken first and checked afterwards. If two jobs checked first, both could see
  // the same free space and overrun it. With a budget of 1000, 980 taken and 32 wanted, the sum is
  // 1012, so the 32 are given back and no path is cached.
  const uint32_t before = stage->ribbon_point_count.fetch_add(points, std::memory_order_relaxed);
  const uint32_t first = bucket->segment_points.size;
  // Room is reserved for the count rounded up to a multiple of four, 33 becoming 36, while the
  // size grows by 33. The end must also stay within emb_ribbon_segment_mask, because a ribbon
  // record keeps the first point in those bits.
  const uint64_t padded = (uint64_t(points) + 3) / 4 * 4;
  const bool fits = uint64_t(before) + points <= budget && uint64_t(first) + padded <= emb_ribbon_segment_mask;
  if (!fits || !bucket->segment_points.reserve(uint32_t(first + padded))) {
    stage->ribbon_point_count.fetch_sub(points, std::memory_order_relaxed);
    return EMB_NO_INDEX;
  }
  emb__sample_path_points(path, bucket->segment_points.data + first, points);
  bucket->segment_points.size = first + points;
  // If the key cannot be stored, the points could not be found again, so both the vector's size
  // and the stage's budget go back to what they were.
  if (!bucket->path_points.Insert(key, first)) {
    bucket->segment_points.size = first;
    stage->ribbon_point_count.fetch_sub(points, std::memory_order_relaxed);
    return EMB_NO_INDEX;
  }
  bucket->indices_per_ribbon = bucket->index_gap * ribbon->segment_count;
  return first;
}

uint32_t emb__take_ribbon_slot(emb_stage *stage, emb_ribbon_bucket *bucket, uint32_t segments) {
  if (!bucket->ribbon_streams) return EMB_NO_INDEX;
  // A slot from the free list was counted against the budgets when it was first made, so reusing
  // it changes no counter. A slot number outside the bucket's count is dropped, and a new slot is
  // tried instead.
  if (bucket->free_slots.size) {
    const uint32_t slot = bucket->free_slots.back();
    bucket->free_slots.pop_back();
    if (slot < bucket->ribbons.count) return slot;
  }
  // A new slot counts against the stage's ribbon and segment budgets: raised
  // first, lowered again when either is passed.
  const uint32_t ribbons = stage->ribbon_count.fetch_add(1, std::memory_order_relaxed);
  const uint32_t used = stage->ribbon_segment_count.fetch_add(segments, std::memory_order_relaxed);
  const bool fits =
      uint64_t(ribbons) + 1 <= stage->info.ribbon_instances && uint64_t(used) + segments <= stage->info.ribbon_segments;
  bool ok = fits;
  // The buffer grows only when it is full. Growing can move the streams, so callers have to look
  // up stream pointers again after this call.
  if (ok && bucket->ribbons.count >= bucket->ribbons.capacity)
    ok = emb__grow_soa_buffer(&bucket->ribbons, bucket->ribbons.count + 1, true, false);
  if (!ok) {
    stage->ribbon_count.fetch_sub(1, std::memory_order_relaxed);
    stage->ribbon_segment_count.fetch_sub(segments, std::memory_order_relaxed);
    return EMB_NO_INDEX;
  }
  return bucket->ribbons.count++;
}

// ---------------------------------------------------------------------------
// Static ribbons

uint32_t emb__spawn_static_ribbons(emb_ribbon_bucket_job *job, emb_ribbon_emitter_instance *ribbon,
                                   const emb_vector<emb_location_run> *runs, uint32_t count) {
  // runs is null without a spawn-location store; otherwise its counts must add up to count.
  // Returns the number actually started, which is lower when a budget runs out on the way.
  emb_stage *stage = job->stage;
  emb_ribbon_bucket *bucket = job->bucket;

  // 1. The paths, cached in the bucket once.
  if (ribbon->cached_path == EMB_NO_INDEX)
    ribbon->cached_path = emb__cache_ribbon_path(stage, bucket, ribbon, ribbon->path);
  // Caching comes before the exit for a zero count, so the paths are prepared in a tick that
  // starts nothing. An index still at EMB_NO_INDEX after a failure is tried again in the next
  // tick.
  if ((ribbon->ribbon_flags & embRibbonFlag_ribbon_path_morph) && ribbon->morph_path != EMB_NO_INDEX &&
      ribbon->cached_morph_path == EMB_NO_INDEX)
    ribbon->cached_morph_path = emb__cache_ribbon_path(stage, bucket, ribbon, ribbon->morph_path);
  // The update has filled the GPU record before this call, so a morph path cached just now has to
  // be written into it here as well.
  if (ribbon->gpu_record != EMB_NO_INDEX && ribbon->gpu_record < stage->ribbon_records.size)
    stage->ribbon_records[ribbon->gpu_record].morph_path_point = ribbon->cached_morph_path;
  if (ribbon->cached_path == EMB_NO_INDEX || count == 0) return 0;

  // 2. Set-up.
  emb_effect_instance &effect = stage->effects[ribbon->effect];
  const emb_effect_library *library = ribbon->library;
  const uint32_t set = ribbon->graph_set;
  const double x = ribbon->age;
  uint64_t random[2];
  emb__salted_ribbon_random(random, job->random, ribbon->salt, kSpawnSalt);
  const emb_spawn_controls *controls = controls_of(*ribbon);
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  // Half sizes, because the shape points run from -1 to 1. The cosines 1 and -1 stand for the
  // whole sphere unless an arc narrows them.
  emb_ribbon_shape shape = {
      type, {ribbon->shape_size[0] * 0.5f, ribbon->shape_size[1] * 0.5f, ribbon->shape_size[2] * 0.5f}, 1.0f, -1.0f};
  if (type == embEmissionType_ellipse) {
    const float size = sample(graph_of(library, set, embRibbonGraph_property_arc_size), x, emb_two_pi);
    const float offset = sample(graph_of(library, set, embRibbonGraph_property_arc_offset), x, 0.0f);
    // The arc is clamped to polar angles from 0 to pi, with the end never before the start. Offset
    // 0 and size pi / 2 give cosines 1 and 0, the upper half; the fallback size of two pi clamps
    // to the whole sphere.
    const float start = std::fmin(std::fmax(offset, 0.0f), emb_pi);
    const float end = std::fmin(std::fmax(offset + size, start), emb_pi);
    shape.cos_start = std::cos(start);
    shape.cos_end = std::cos(end);
  }
  const float splatter = sample(graph_of(library, set, embRibbonGraph_property_splatter), x, 0.0f) * effect.state[8];
  const float life_multiplier = effect.state[0];
  const float base_life = sample(graph_of(library, set, embRibbonGraph_base_life), x, 1000.0f) * life_multiplier;
  const float life_variation = sample(graph_of(library, set, embRibbonGraph_variation_life), x, 0.0f) * life_multiplier;
  const float base_width = sample(graph_of(library, set, embRibbonGraph_base_width), x, 0.2f);
  const float width_variation = sample(graph_of(library, set, embRibbonGraph_variation_width), x, 0.0f);
  const emb_emitter_path *path = path_of(library, ribbon->path);
  const bool distributed = path && path->rotation_distribution != 0;
  emb_distribution_iterator roll = {};
  if (distributed) {
    // Without the restart flag the steps go on from the number of ribbons started so far: after 5
    // ribbons the next batch begins at index 5. With the flag, each batch begins at 0.
    const emb_distribution_settings settings = {path->rotation_distribution, path->rotation_divisions,
                                                path->rotation_jitter, (path->rotation_flags & kStepsRestart) != 0};
    emb__init_distribution(&roll, &settings, path->rotation_range, path->rotation_yaw,
                           settings.restart ? 0 : ribbon->started, ribbon->salt);
  }
  const bool relative = (ribbon->property_flags & embPropertyFlag_relative_position) != 0;
  const bool orient = (ribbon->ribbon_flags & embRibbonFlag_ribbon_orient_to_surface_normal) != 0;
  const float scale = effect.overall_scale;
  const uint16_t half_scale = emb__cvt_float_to_half(scale);
  const emb_spawn_location_store *store = effect.store;
  // True only with runs at hand. The loop below then reads the location through at without a test
  // of its own, which holds because the update passes a count of 0 when the runs are empty.
  const bool tweaked = runs && store && (store->flags & embStoreFlag_tweaks);
  const bool location_rotations = runs && store && (store->flags & embStoreFlag_rotations);

  uint32_t frame_count =
      uint32_t(ribbon->transform.image_frame_count > 0.0f ? ribbon->transform.image_frame_count : 1.0f);
  // Never 0 after this, also when a count between 0 and 1 was truncated.
  if (frame_count == 0) frame_count = 1;
  const emb_graph_set *graphs = library && set < library->graph_sets.size ? &library->graph_sets.data[set] : nullptr;
  // The record has 8 bits for the ramp, so only the low byte of the id is used. With library
  // offsets on, an id above 255 takes ramp 0.
  uint32_t ramp = graphs ? uint32_t(graphs->color_ramp_id) & 0xFF : 0;
  if (stage->info.library_offsets && graphs && uint32_t(graphs->color_ramp_id & 0x7FFFFFFF) > 0xFF) ramp = 0;
  const uint32_t mode = graphs ? graphs->color_interpolation_mode & 0xFF : 0;
  const uint32_t parity = stage->effect_list & 1;

  // 3. The ribbons.
  uint32_t run = 0, run_end = runs && runs->size ? runs->data[0].count : 0;
  uint32_t started = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const emb_location_run *at = nullptr;
    // The loop walks the runs along with i, and run_end is the first index behind the current run.
    // With counts 3 and 2, ribbons 0 to 2 use run 0; at i = 3 run_end moves to 5 and run 1 takes
    // over.
    if (runs && runs->size) {
      while (i >= run_end && run + 1 < runs->size) run_end += runs->data[++run].count;
      at = &runs->data[run];
    }
    const uint32_t slot = emb__take_ribbon_slot(stage, bucket, ribbon->segment_count);
    if (slot == EMB_NO_INDEX) break;  // no budget left: no more ribbons this tick
    // The slot is already taken at this point. If it cannot be listed as live it goes back to the
    // free list, so that another ribbon can use it.
    if (!ribbon->live_ribbons[parity].push_back(slot)) {
      (void)bucket->free_slots.push_back(slot);
      break;
    }
    bucket->live_ribbons += 1;

    const emb_spawn_location_runtime *location =
        at && store && at->location < store->runtime.size ? &store->runtime[at->location] : nullptr;
    const emb_spawn_location_runtime_tweaks *tweaks =
        tweaked && at->location < store->runtime_tweaks.size ? &store->runtime_tweaks[at->location] : nullptr;
    const float *tv = tweaks ? tweaks->values : nullptr;
    // The ribbon's frame is the emitter's rotation. A location with a rotation of its own goes on
    // the left, so that it turns first.
    emb_quaternion frame = quaternion_of(ribbon->rotation);
    if (location_rotations && location && location->rotation != emb_identity_packed_rotation)
      frame = multiply(emb__unpack_rotation(location->rotation), frame);

    // Start position.
    emb_vec3 start = {0.0f, 0.0f, 0.0f};
    // A relative ribbon without a location stays at the origin, because the GPU record carries the
    // emitter's position for it. Adding the position here too would count it twice.
    if (location)
      start = {location->position[0], location->position[1], location->position[2]};
    else if (!relative)
      start = {ribbon->position[0], ribbon->position[1], ribbon->position[2]};
    emb_vec3 normal;
    emb_vec3 p;
    emb__random_ribbon_shape_point(&p, &shape, random, &normal);
    if (tv)
      p = {p.x * tv[embLocationTweak_shape_width], p.y * tv[embLocationTweak_shape_height],
           p.z * tv[embLocationTweak_shape_depth]};
    p = {p.x * scale, p.y * scale, p.z * scale};
    // Relative ribbons keep the offset in the emitter's own axes, as their record also carries the
    // rotation.
    if (!relative) p = rotate(frame, p);
    start = {start.x + p.x, start.y + p.y, start.z + p.z};
    // Draws points in a cube until one lies in the ball, which spreads them evenly through its
    // volume. The test for a finite value matters: with an infinite splatter the quotients would
    // be NaN, the loop would end at once, and the start position would not be finite.
    if (splatter != 0.0f && std::isfinite(splatter)) {
      const float s = std::fabs(splatter);
      const float tweak = tv ? tv[embLocationTweak_splatter] : 1.0f;
      const float k = relative ? 1.0f : scale;
      float sx, sy, sz;
      do {
        sx = (emb__step_random(random) * 2.0f - 1.0f) * s;
        sy = (emb__step_random(random) * 2.0f - 1.0f) * s;
        sz = (emb__step_random(random) * 2.0f - 1.0f) * s;
      } while ((sx / s) * (sx / s) + (sy / s) * (sy / s) + (sz / s) * (sz / s) > 1.0f);
      start = {start.x + sx * tweak * k, start.y + sy * tweak * k, start.z + sz * tweak * k};
    }

    // Rotation: the path's roll step or random orientation, turned onto the
    // surface normal, then into the emitter's (or location's) frame.
    emb_quaternion q;
    if (distributed) {
      const uint32_t n = emb__next_distribution_index(&roll);
      // Step n of the distribution becomes an angle about the y axis. The jitter shifts it by up
      // to its own size either way: with jitter 0.1 and a draw of 0.25 the shift is 0.1 - 0.2 *
      // 0.25 = 0.05.
      float yaw = float(n) * roll.step + roll.start;
      if (roll.jitter > 0.0f) yaw += roll.jitter - 2.0f * roll.jitter * emb__step_random(random);
      q = {std::cos(yaw * 0.5f), 0.0f, std::sin(yaw * 0.5f), 0.0f};
    } else if (path) {
      emb__get_emitter_spread_rotation(&q, random, path->rotation_range, path->rotation_pitch, path->rotation_yaw,
                                       (path->flags & kYawOnlyRange) != 0);
    } else {
      q = {1.0f, 0.0f, 0.0f, 0.0f};
    }
    // A zero normal means that the shape has no surface, as with the area and point types, and
    // leaves the rotation alone.
    if (orient && (normal.x != 0.0f || normal.y != 0.0f || normal.z != 0.0f)) {
      q = multiply(q, emb__quaternion_from_y_axis(normal));
    }
    if (!relative) q = multiply(q, frame);

    // Width and life.
    float width =
        (base_width + emb__step_random(random) * width_variation) * (tv ? tv[embLocationTweak_particle_width] : 1.0f);
    float life = (base_life + emb__step_random(random) * life_variation) * (tv ? tv[embLocationTweak_life] : 1.0f);
    // Negated so that NaN also becomes 1. Lives that are zero, negative or shorter than 1 are
    // raised to it.
    if (!(life > 1.0f)) life = 1.0f;
    if (!std::isfinite(width)) width = 0.0f;
    const float gradient = emb__step_random(random);

    // Image frame.
    uint32_t image = 0;
    if (ribbon->property_flags & embPropertyFlag_image_random_start_frame)
      image = uint32_t(emb__step_random(random) * float(frame_count));
    else if (controls && controls->image_start_frame > 0.0f)
      image = controls->image_start_frame < 8191.0f ? uint32_t(controls->image_start_frame) : 8191u;
    // Keeps the frame within 13 bits, well below bit 16 of the colour word where the ramp starts.
    if (image > 8191) image = 8191;

    // Looked up again for each ribbon, since taking the slot may have grown the bucket's buffers.
    // A pointer fetched before the loop could be stale.
    emb_ribbon_record &record = records_of(bucket)[slot];
    // A reused slot still holds the values of its last ribbon. Clearing the record resets the
    // fields not written below, among them age_fraction, which Spawn on Ribbon reads.
    memset(static_cast<void *>(&record), 0, sizeof record);
    record.start[0] = start.x;
    record.start[1] = start.y;
    record.start[2] = start.z;
    record.width = emb__cvt_float_to_half(width);
    pack16(record.rotation, q);
    // The point index and the flags share one word. The mask keeps the index out of the flag bits,
    // and emb__cache_ribbon_path refuses paths that would not fit.
    record.path_point = (ribbon->cached_path & emb_ribbon_segment_mask) | embRibbonRecord_alive |
                        (relative ? uint32_t(embRibbonRecord_relative) : 0u);
    // Buckets are updated by jobs that run at the same time, so the number is drawn atomically.
    // The record keeps its low 16 bits and the stream the full value: number 65537 is 1 in the
    // record.
    const uint32_t number = std::atomic_ref<uint32_t>(stage->static_ribbons).fetch_add(1, std::memory_order_relaxed);
    record.number_and_record = number << 16 | (ribbon->gpu_record & 0xFFFF);
    // Mode in the top byte, ramp below it, image frame in the low 16 bits. Mode 1, ramp 2 and
    // frame 5 give 0x01020005.
    record.color_word = mode << 24 | ramp << 16 | image;
    record.scale = half_scale;
    stream_of<float>(bucket, embRibbonStream_age)[slot] = 0.0f;
    stream_of<float>(bucket, embRibbonStream_lifetime)[slot] = life;
    stream_of<float>(bucket, embRibbonStream_gradient_input)[slot] = gradient;
    stream_of<float>(bucket, embRibbonStream_image_frame)[slot] = float(image);
    stream_of<uint32_t>(bucket, embRibbonStream_loops)[slot] = 0;
    stream_of<float>(bucket, embRibbonStream_path_position)[slot] = 0.0f;
    stream_of<uint32_t>(bucket, embRibbonStream_control)[slot] = 0;
    stream_of<uint32_t>(bucket, embRibbonStream_number)[slot] = number;
    // The box is widened by the start points alone; the extent of the path is not added here.
    for (uint32_t k = 0; k < 3; ++k) {
      const float c = record.start[k];
      if (c < ribbon->bounds_min[k]) ribbon->bounds_min[k] = c;
      if (c > ribbon->bounds_max[k]) ribbon->bounds_max[k] = c;
    }
    // Counts over the emitter's whole run, not just this batch, since the rotation distribution
    // continues from it in the next tick.
    ribbon->started += 1;
    // Counts this call's ribbons. While it is 0 a single shot is not marked as done, so one that
    // found no free slot tries again in the next tick.
    started += 1;
  }
  // 4. A plain single shot is done once it has started its ribbons.
  if (started && (ribbon->property_flags & embPropertyFlag_single) && !decays(*ribbon, controls))
    ribbon->state_flags |= embEmitterState_done;
  return started;
}

// ---------------------------------------------------------------------------
// The emitter update and the bucket job

void emb__update_ribbon_emitter(emb_ribbon_bucket_job *job, uint32_t index) {
  // The order of the steps matters. The transform and shape size are needed to place ribbons, the
  // amount is needed for the count, the record is filled before the spawn may amend its morph
  // path, and the age advances last, so that the graphs here are sampled at the same age.
  emb_stage *stage = job->stage;
  emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[index];
  emb_effect_instance &effect = stage->effects[ribbon.effect];
  const uint32_t parity = stage->effect_list & 1;
  const emb_effect_library *library = ribbon.library;
  const emb_spawn_controls *controls = controls_of(ribbon);
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;

  // 1. The next list is filled by this tick's age job.
  ribbon.live_ribbons[parity ^ 1].clear();
  emb_spawn_location_store *store = store_of(stage, ribbon);

  // 2. Transform.
  const uint32_t transform = ribbon.transform_graph_set;
  const double x = ribbon.age;
  const emb_vec3 translate = {sample(graph_of(library, transform, embTransformGraph_translate_x), x, 0.0f),
                              sample(graph_of(library, transform, embTransformGraph_translate_y), x, 0.0f),
                              sample(graph_of(library, transform, embTransformGraph_translate_z), x, 0.0f)};
  const float angles[3] = {sample(graph_of(library, transform, embTransformGraph_pitch), x, 0.0f),
                           sample(graph_of(library, transform, embTransformGraph_yaw), x, 0.0f),
                           sample(graph_of(library, transform, embTransformGraph_roll), x, 0.0f)};
  // Has to be copied before the new position is worked out. Spawn on Ribbon spreads particles
  // between the two positions, along the emitter's movement in the tick.
  memcpy(ribbon.previous_position, ribbon.position, sizeof ribbon.position);
  ribbon.age_s = ribbon.age / 1000.0;
  // The age does not advance while waiting, so the emitter still begins at age 0 after the delay.
  // Setting the new flag makes its first real update drop the previous position. An emitter with a
  // spawn-location store does not wait.
  if (effect.time < double(ribbon.transform.core.delay_spawning) && !store) {
    // Waiting for its start delay: active, so that the effect does not idle.
    ribbon.state_flags |= embEmitterState_new;
    count_emitter(&effect.active_emitters);
    return;
  }
  emb_quaternion own;
  emb__euler_to_quaternion(&own, angles[0] + ribbon.transform.angle_offset_pitch,
                           angles[1] + ribbon.transform.angle_offset_yaw, angles[2] + ribbon.transform.angle_offset);
  const emb_quaternion effect_rotation = quaternion_of(effect.rotation);
  // Own turn first, then the effect's. The translation below is turned by the effect alone, as it
  // is given in the effect's axes.
  store_quaternion(ribbon.rotation, multiply(own, effect_rotation));
  const emb_vec3 turned = rotate(effect_rotation, translate);
  ribbon.position[0] = effect.position[0] + turned.x;
  ribbon.position[1] = effect.position[1] + turned.y;
  ribbon.position[2] = effect.position[2] + turned.z;
  // A new emitter or a jump has no movement to interpolate. Without this, particles would be
  // strung out from the old position to the new one.
  if ((ribbon.state_flags & embEmitterState_new) || (effect.flags & kNoInterpolation))
    memcpy(ribbon.previous_position, ribbon.position, sizeof ribbon.position);

  // 3. State.
  emb__update_ribbon_emitter_state(stage, &ribbon);

  // 4. Ribbons needed.
  emb_vector<emb_location_run> runs = {};
  if (store) gather_runs(store, &runs);
  uint64_t random[2];
  emb__salted_ribbon_random(random, job->random, ribbon.salt, kAmountSalt);
  // EMB_NO_INDEX and 0 differ here: no store leaves the amount as it is, while a store without
  // live locations brings it to 0.
  const uint32_t most = emb__new_ribbons_needed(stage, &ribbon, random, store ? runs.size : EMB_NO_INDEX);

  // 5. The GPU record, and the lag.
  const emb_ribbon_properties *properties = properties_of(ribbon);
  const bool relative = (ribbon.property_flags & embPropertyFlag_relative_position) != 0;
  // Null when the emitter has no record. The spawning, age and activity steps go on without one.
  emb_ribbon_emitter_record *record =
      ribbon.gpu_record != EMB_NO_INDEX && ribbon.gpu_record < stage->ribbon_records.size
          ? &stage->ribbon_records[ribbon.gpu_record]
          : nullptr;
  // Only relative ribbons lag, since only they take the emitter's position from the record.
  const bool lag = (ribbon.ribbon_flags & embRibbonFlag_ribbon_lag) && relative;
  const float lag_time = lag ? float(stage->tick_ms) + (properties ? properties->ribbon_lag_time : 0.0f) : 0.0f;
  if (lag) emb__record_ribbon_lag(stage, &ribbon, lag_time);
  if (record) {
    record->properties_index = ribbon.properties;
    if (properties) {
      // Words 8 to 11 of the properties: the noise frequency, speed, phase range and lock rate.
      record->properties_words8_11[0] = properties->ribbon_noise_frequency;
      record->properties_words8_11[1] = properties->ribbon_noise_speed;
      record->properties_words8_11[2] = properties->ribbon_noise_phase_range;
      record->properties_words8_11[3] = properties->ribbon_noise_lock_rate;
    }
    pack16(record->rotation, quaternion_of(ribbon.rotation));
    for (uint32_t k = 0; k < 3; ++k) {
      // Ribbons that are not relative already have the emitter's position in their start points,
      // so the record gives them zero.
      record->position[k] = relative ? ribbon.position[k] : 0.0f;
      record->previous_position[k] = relative ? ribbon.previous_position[k] : 0.0f;
    }
    // The point count has the low 24 bits and the noise settings the top byte. With 32 points, 3
    // octaves and algorithm 1 the word is 0x31000020.
    uint32_t points = ribbon.points_per_ribbon & 0xFFFFFF;
    if ((ribbon.ribbon_flags & embRibbonFlag_ribbon_noise) && properties)
      points |= ((properties->ribbon_noise_octaves << 4 | properties->ribbon_noise_algorithm) & 0xFF) << 24;
    record->points_per_ribbon = points;
    record->morph_path_point = ribbon.cached_morph_path;
    if (lag) {
      record->lag_time = lag_time;
      record->current_lag_time = ribbon.lag_clock;
      memcpy(record->lag_x, ribbon.lag_x, sizeof record->lag_x);
      memcpy(record->lag_y, ribbon.lag_y, sizeof record->lag_y);
      memcpy(record->lag_z, ribbon.lag_z, sizeof record->lag_z);
      memcpy(record->lag_rotations, ribbon.lag_rotations, sizeof record->lag_rotations);
    } else {
      // Cleared in each update without lag, so the record cannot keep poses from an earlier use.
      record->lag_time = record->current_lag_time = 0.0f;
      memset(record->lag_x, 0, sizeof record->lag_x);
      memset(record->lag_y, 0, sizeof record->lag_y);
      memset(record->lag_z, 0, sizeof record->lag_z);
      memset(record->lag_rotations, 0, sizeof record->lag_rotations);
    }
  }

  // 6. The count, spread over the location runs.
  uint32_t n = emb__ribbon_start_count(&ribbon, most);
  if (store) {
    // Without a live location there is nowhere to start, whatever the count says. split_over_runs
    // needs at least one run and a count above 0.
    if (runs.size == 0) n = 0;
    if (n) split_over_runs(ribbon, &runs, n);
  }

  // 7. Static ribbons.
  if (!(ribbon.state_flags & embEmitterState_done) && (ribbon.ribbon_flags & embRibbonFlag_static_ribbon))
    emb__spawn_static_ribbons(job, &ribbon, store ? &runs : nullptr, n);
  // The spawn reads the runs through a pointer, so they are freed only after it. The early return
  // for the start delay comes before they are gathered.
  runs.free();

  // 8. Age.
  ribbon.age += stage->tick_ms;
  const float loop = ribbon.transform.core.loop_length;
  // The rest beyond the loop is kept, so the rhythm does not drift: with a loop of 1000 an age of
  // 1008 becomes 8, not 0.
  if (loop != 0.0f && ribbon.age > double(loop)) ribbon.age -= double(loop);
  if (record) record->age = float(ribbon.age);

  // 9. Activity. The live list of this tick holds the survivors of the last
  // one and the ribbons just started (the age job carries them on).
  const bool done = (ribbon.state_flags & embEmitterState_no_more_spawning) != 0;
  // Live ribbons keep the emitter active even after it has stopped spawning, so the ones already
  // started can live out their time.
  if (ribbon.live_ribbons[parity].size > 0 || (ribbon.amount > 0.0 && !done)) {
    count_emitter(&effect.active_emitters);
  } else if (!done && type != embEmissionType_other_emitter && type != embEmissionType_spawn_on_ribbon) {
    const bool single = (ribbon.property_flags & embPropertyFlag_single) != 0;
    const float age = float(ribbon.age);
    // Waiting means that nothing is alive now but ribbons may still come: a single shot not yet
    // stopped, a loop that will repeat, or a graph that has not ended at zero. An emitter whose
    // two amount graphs have both ended at zero is counted as neither active nor waiting.
    if (single || loop > 0.0f ||
        !emb__graph_ended_at_zero(graph_of(library, ribbon.graph_set, embRibbonGraph_base_amount), age) ||
        !emb__graph_ended_at_zero(graph_of(library, ribbon.graph_set, embRibbonGraph_variation_amount), age))
      count_emitter(&effect.waiting_emitters);
  }
  // Cleared last, as the transform step above tests it to drop the previous position.
  ribbon.state_flags &= ~uint32_t(embEmitterState_new);
}

void emb__update_ribbon_bucket_emitters(emb_work_queue *, void *data) {
  emb_ribbon_bucket_job *job = static_cast<emb_ribbon_bucket_job *>(data);
  if (!EMB_INVARIANT(job && job->stage && job->bucket)) return;
  emb_stage *stage = job->stage;
  emb_ribbon_bucket *bucket = job->bucket;
  const bool warming = (stage->flags & embStageFlag_warming) != 0;
  const uint32_t parity = stage->effect_list & 1;
  bucket->updated.clear();
  // The list is read while the other parity's is filled; in a warm-up pass
  // both are the same list and nothing is appended.
  const emb_vector<uint32_t> &members = bucket->emitters[parity];
  for (uint32_t i = 0; i < members.size; ++i) {
    const uint32_t index = members.data[i];
    if (index >= stage->ribbon_emitters.size) continue;
    emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[index];
    if (ribbon.effect >= stage->effects.size) continue;
    emb_effect_instance &effect = stage->effects[ribbon.effect];
    // A warm-up pass touches only the effects being warmed up. The others stay in the list and are
    // updated in the regular pass.
    if (warming && !(effect.flags & embEffectState_warming)) continue;
    if (effect.flags & embEffectState_finished) {
      if (!warming && !(ribbon.state_flags & embEmitterState_finished)) {
        // Jobs of other buckets can reach this point at the same moment, so the release is done
        // under the stage's lock. The emitter is then not carried into the next list.
        std::lock_guard<std::mutex> hold(stage->effects_lock);
        emb__release_ribbon_emitter(stage, index);
      }
      ribbon.state_flags |= embEmitterState_finished;
      continue;
    }
    emb__update_ribbon_emitter(job, index);
    if (!warming) (void)bucket->emitters[parity ^ 1].push_back(index);
    (void)bucket->updated.push_back(index);
  }
}

// ---------------------------------------------------------------------------
// Spawn on Ribbon

bool emb__open_ribbon_source(const emb_stage *stage, const emb_emitter_instance *emitter, emb_ribbon_source *out) {
  // Zeroed first, so that the early returns leave an empty source. The pointers filled in below
  // belong to the source emitter and its bucket and hold only until those buffers grow.
  memset(out, 0, sizeof *out);
  if (emitter->source_ribbon == EMB_NO_INDEX || emitter->source_ribbon >= stage->ribbon_emitters.size) return false;
  const emb_ribbon_emitter_instance &source = stage->ribbon_emitters.data[emitter->source_ribbon];
  const emb_vector<uint32_t> &live = source.live_ribbons[stage->effect_list & 1];
  const emb_ribbon_bucket *bucket =
      const_cast<emb_storage_map<emb_ribbon_bucket> &>(stage->ribbon_buckets).Find(emitter->source_bucket_key);
  if (!bucket || !bucket->ribbon_streams || live.size == 0) return false;
  out->live = live.data;
  out->count = live.size;
  out->records = static_cast<const emb_ribbon_record *>(bucket->ribbon_streams->stream[embRibbonStream_record]);
  out->capacity = bucket->ribbons.capacity;
  return out->records != nullptr;
}

float emb__ribbon_source_fraction(const emb_ribbon_source *source, uint32_t cursor) {
  // The cursor may run past the number of live ribbons and wraps round. No source, or a slot
  // outside the buffer, counts as a ribbon at the very start of its life.
  if (!source || source->count == 0) return 0.0f;
  const uint32_t r = source->live[cursor % source->count];
  if (r >= source->capacity) return 0.0f;
  // The age is stored in 16 bits, with 65535 as the end of life: 32768 is about 0.5.
  return float(source->records[r].age_fraction) / 65535.0f;
}

float emb__ribbon_source_width(const emb_stage *stage, const emb_emitter_instance *emitter,
                               const emb_ribbon_source *source, uint32_t cursor) {
  if (!source || source->count == 0 || emitter->source_ribbon >= stage->ribbon_emitters.size) return 1.0f;
  const emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters.data[emitter->source_ribbon];
  const emb_graph *width = graph_of(ribbon.library, ribbon.graph_set, embRibbonGraph_overlength_width);
  // Without a width graph the factor is 1, so the caller's width is unchanged. The graph is
  // sampled by the ribbon's share of life used up.
  if (!width || width->nodes.size == 0) return 1.0f;
  return emb__sample_easing_graph(width, emb__ribbon_source_fraction(source, cursor));
}

uint32_t emb__ribbon_source_start(const emb_stage *stage, const emb_emitter_instance *emitter) {
  if (emitter->source_ribbon == EMB_NO_INDEX || emitter->source_ribbon >= stage->ribbon_emitters.size) return 0;
  const uint32_t live = stage->ribbon_emitters.data[emitter->source_ribbon].live_ribbons[stage->effect_list & 1].size;
  // The counter was last wrapped with the live count of an earlier batch, so it can lie past the
  // end once ribbons have died. The modulo brings it back, and the zero test avoids a division by
  // zero.
  return live ? emitter->ribbon_counter % live : 0;
}

void emb__spawn_particle_other_ribbon_emitter(emb_work_queue *, emb_spawn_work *work) {
  emb_stage *stage = work->stage;
  emb_emitter_instance *emitter = &stage->emitters[work->emitter];
  // Setting the count to 0 tells whatever reads the work afterwards that there are no particles,
  // which a plain return would not.
  if (emitter->source_ribbon == EMB_NO_INDEX || emitter->source_ribbon >= stage->ribbon_emitters.size) {
    work->count = 0;
    return;
  }
  if (!work->count || !work->streams) return;
  const emb_ribbon_emitter_instance &source = stage->ribbon_emitters[emitter->source_ribbon];
  emb_ribbon_source ribbons;
  // The node count below is used only if there are at least four nodes, as many as the path says,
  // and all three coordinate arrays. Otherwise n is 0 and the path is treated as missing.
  const emb_emitter_path *path = path_of(emitter->library, source.path);
  // The path's node arrays: segment s uses nodes s to s + 3.
  const uint32_t n = path && path->node_count >= 4 && uint32_t(path->node_count) <= path->points.count &&
                             path->point_streams[0] && path->point_streams[1] && path->point_streams[2]
                         ? uint32_t(path->node_count)
                         : 0;
  float *px = static_cast<float *>(work->streams->stream[embParticleStream_position_x]);
  float *py = static_cast<float *>(work->streams->stream[embParticleStream_position_y]);
  float *pz = static_cast<float *>(work->streams->stream[embParticleStream_position_z]);
  if (!emb__open_ribbon_source(stage, emitter, &ribbons)) {
    // No live ribbon to place them on (the spawn set-up starts none then):
    // at the source emitter, never at a slot's stale position.
    for (uint32_t i = 0; i < work->count; ++i) {
      const uint32_t slot = emb__new_particle_slot(work, i);
      px[slot] = source.position[0], py[slot] = source.position[1], pz[slot] = source.position[2];
    }
    emitter->saved_source_cursor = 0.0f;
    return;
  }
  // A path without a segment (a damaged library) places them at the ribbons' starts.
  const bool on_path = n >= 4;
  const float *nx = on_path ? path->point_streams[0] : nullptr;
  const float *ny = on_path ? path->point_streams[1] : nullptr;
  const float *nz = on_path ? path->point_streams[2] : nullptr;
  // A segment needs four nodes, so n nodes make n - 3 segments: 6 nodes give 3.
  const float segments = on_path ? float(n - 3) : 0.0f;

  const emb_emitter_properties *properties = work->properties;
  const bool gradient = properties && properties->emission_direction == embEmissionDirection_path_gradient;
  // The angles are sampled once for the batch. The range graph gives the full opening of the cone,
  // and the spread below works with half of it.
  float pitch = 0.0f, yaw = 0.0f, half_angle = 0.0f;
  if (gradient) {
    pitch = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_pitch);
    yaw = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_yaw);
    half_angle = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_range) * 0.5f;
  }

  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, kRibbonSpawnStep);
  const uint32_t live = ribbons.count;
  uint32_t k = emitter->ribbon_counter % live;
  // Remembers the ribbon this batch begins with, since the loop moves ribbon_counter on.
  emitter->saved_source_cursor = float(k);

  const uint32_t flags = emitter->property_flags;
  const bool grid = (flags & embPropertyFlag_spawn_on_grid) != 0;
  const bool clockwise = (flags & embPropertyFlag_grid_spawn_clockwise) != 0;
  const emb_effect_instance &source_effect = stage->effects[source.effect];
  // True when the ribbon records are in the source emitter's own axes. Ribbons started at user
  // spawn locations do not qualify, even if they are relative.
  const bool shared_frame = (source.property_flags & embPropertyFlag_relative_position) &&
                            !((source_effect.flags & embEffectState_owns_store) && source_effect.store);
  const bool particle_relative = (flags & embPropertyFlag_relative_position) != 0;
  const emb_quaternion source_rotation = quaternion_of(source.rotation);
  const emb_graph *scale_graph = graph_of(source.library, source.graph_set, embRibbonGraph_overtime_overall_scale);
  emb_ribbon_bucket *bucket = stage->ribbon_buckets.Find(emitter->source_bucket_key);
  // The lookup cannot fail here: emb__open_ribbon_source has just found this bucket, and its
  // streams, under the same key.
  float *path_positions = stream_of<float>(bucket, embRibbonStream_path_position);

  float *position_on_path = static_cast<float *>(work->streams->stream[embParticleStream_path_position]);
  uint32_t *direction = static_cast<uint32_t *>(work->streams->stream[embParticleStream_direction]);
  uint64_t *rotation = static_cast<uint64_t *>(work->streams->stream[embParticleStream_rotation]);

  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    const uint32_t r = ribbons.live[k];
    // A slot outside the buffer gives no record. The particle then takes age 0, the identity
    // rotation and the origin instead of reading past the end.
    const emb_ribbon_record *record = r < ribbons.capacity ? &ribbons.records[r] : nullptr;
    const float a = record ? float(record->age_fraction) / 65535.0f : 0.0f;

    // 1. Path position.
    float p;
    if (grid) {
      // On a grid the place on the path follows the ribbon's age, so particles travel along it as
      // the ribbon gets older. At a = 0.25 on 4 segments clockwise gives 1, and the other way 3.
      p = a * segments;
      if (!clockwise) p = segments - p;
      // The place is also written back to the ribbon's own stream.
      if (path_positions && r < ribbons.capacity) path_positions[r] = p;
    } else {
      // One draw picks the segment and the other the place in it. On 4 segments the draws 0.6 and
      // 0.3 give 2 + 0.3 = 2.3. Segments are equally likely whatever their length, so short ones
      // get denser particles.
      const float r1 = emb__step_random(random);
      const float r2 = emb__step_random(random);
      p = std::trunc(r1 * segments) + r2;
    }
    // Negated so that NaN becomes 0 too, before p is converted to an integer below.
    if (!(p >= 0.0f)) p = 0.0f;
    if (p > segments) p = segments;
    // Splits p into segment and fraction. With 7 nodes there are 4 segments, and p = 4 would give
    // segment 4, which needs a node past the end. The step below makes it segment 3 with t = 1,
    // the same point.
    uint32_t s = uint32_t(p);
    float t = p - float(s);
    // The end of the path is the end of its last segment.
    if (on_path && s >= n - 3) s = n - 4, t = 1.0f;
    position_on_path[slot] = p;

    // 2. Point and tangent.
    emb_vec3 c = {0.0f, 0.0f, 0.0f};
    if (on_path) emb__catmull_rom_point_soa(nx, ny, nz, s, t, &c);

    // 3. Scale along the ribbon's life.
    const float m = (scale_graph && scale_graph->nodes.size ? emb__sample_easing_graph(scale_graph, a) : 1.0f) *
                    work->overall_scale;

    // 4. The ribbon's rotation.
    uint64_t packed = emb_identity_packed_rotation;
    // Copied as bytes into a 64-bit word, the form that emb__unpack_rotation and the particle's
    // rotation stream take.
    if (record) memcpy(&packed, record->rotation, sizeof packed);
    rotation[slot] = packed;
    const emb_quaternion q = emb__unpack_rotation(packed);

    // 5. The next ribbon.
    emitter->ribbon_counter = (emitter->ribbon_counter + 1) % live;
    // The counter lives in the emitter, so the ribbons are served in turn across batches. With 3
    // live ribbons and 5 particles from 0 the order is 0, 1, 2, 0, 1, and the next batch goes on
    // at 2.
    k = emitter->ribbon_counter;

    // 6. Position.
    const emb_vec3 origin =
        record ? emb_vec3{record->start[0], record->start[1], record->start[2]} : emb_vec3{0.0f, 0.0f, 0.0f};
    emb_vec3 out;
    // In the shared frame the curve and the ribbon's start are added first, both in the source
    // emitter's axes. A relative particle keeps that point; any other is turned and moved into the
    // world.
    if (shared_frame) {
      const emb_vec3 turned = rotate(q, c);
      const emb_vec3 P = {turned.x + origin.x, turned.y + origin.y, turned.z + origin.z};
      if (particle_relative) {
        // The scale covers the ribbon's start as well as the curve, since both are offsets from
        // the emitter here.
        out = {P.x * m, P.y * m, P.z * m};
      } else {
        // The particle's share of the tick. Later particles are placed further along the source
        // emitter's movement, so a fast emitter leaves a trail, not a clump at one position.
        const float f = float(double(i) * work->interpolation_step);
        const emb_vec3 w = rotate(source_rotation, P);
        out = {w.x * m + source.previous_position[0] + (source.position[0] - source.previous_position[0]) * f,
               w.y * m + source.previous_position[1] + (source.position[1] - source.previous_position[1]) * f,
               w.z * m + source.previous_position[2] + (source.position[2] - source.previous_position[2]) * f};
      }
    } else {
      // Here the start is already a final position, so only the curve is scaled, before it is
      // turned and added.
      const emb_vec3 turned = rotate(q, emb_vec3{c.x * m, c.y * m, c.z * m});
      out = {turned.x + origin.x, turned.y + origin.y, turned.z + origin.z};
    }
    px[slot] = out.x, py[slot] = out.y, pz[slot] = out.z;

    // 7. Direction along the path.
    if (gradient) {
      // Upwards when there is no path to take a tangent from, and also when the tangent has no
      // length.
      emb_vec3 g = {0.0f, 1.0f, 0.0f};
      // The pointers are moved on by s so that the tangent uses the same four nodes as the point
      // above.
      if (on_path) emb__catmull_rom_tangent_soa(&g, nx + s, ny + s, nz + s, t);
      // The tangent's length is the path's speed there: only its direction counts.
      const float len2 = g.x * g.x + g.y * g.y + g.z * g.z;
      g = len2 > 0.0f ? emb_vec3{g.x / std::sqrt(len2), g.y / std::sqrt(len2), g.z / std::sqrt(len2)}
                      : emb_vec3{0.0f, 1.0f, 0.0f};
      emb_vec3 d;
      emb__turn_direction_by_pitch_yaw(&d, g, pitch, yaw);
      d = rotate(q, d);
      // The same turns as for the position: by the ribbon, and by the source emitter only when the
      // particle ends up in world axes.
      if (shared_frame && !particle_relative) d = rotate(source_rotation, d);
      if (half_angle != 0.0f) {
        const float r1 = emb__step_random(random);
        const float r2 = emb__step_random(random);
        // The first draw picks the cosine evenly between 1 and that of the half angle, so
        // directions fill the cone without crowding at its axis. With a half angle of 60 degrees a
        // draw of 0.5 gives 1 - 0.5 * 0.5 = 0.75.
        emb__random_cone_direction(&d, d, 1.0f - r1 * (1.0f - std::cos(half_angle)), emb_two_pi - r2 * emb_two_pi);
      }
      direction[slot] = emb__pack_direction(d);
    }
  }
}
