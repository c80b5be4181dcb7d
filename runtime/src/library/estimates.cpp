// Effect timing and capacity estimates: particle life spans, the most
// particles an emitter has alive (the ring size of a GPU emitter), whether an
// effect ends and when its last particle has died. All of it is read from
// spawn controls, flags and graphs; nothing is simulated.
#include "library/cloning_internal.h"

#include <cmath>
#include <limits>

#include "context/context_internal.h"
#include "emberloom/graph_sets.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/spawn_maps.h"

namespace {

// A graph with several nodes whose last frame is 0 spans one update at this
// rate.
constexpr float kSpanUpdatesPerSecond = 60.0f;
// The runtime's update rate when no context says otherwise.
constexpr float kDefaultUpdatesPerSecond = 60.0f;
// One update at 60 per second, in ms.
constexpr float kDefaultUpdateMs = 16.666666f;
// Source chains are followed while the depth is at most this.
constexpr uint32_t kMaxSourceDepth = 3;
// The path end time stops counting here; the lifetime samples no further.
constexpr float kMaxSampledTime = 600000.0f;
// Instance state bits that end spawning.
constexpr uint32_t kSpawningStoppedBits = 0x20008;

bool is_single(const emb_effect_descriptor *d) { return (d->property_flags & embPropertyFlag_single) != 0; }

const emb_graph *graph_in(const emb_graph_set *set, uint32_t position) {
  return set ? set->graphs.at(position) : nullptr;
}

uint32_t emission_of(const emb_spawn_controls *controls) {
  return controls ? controls->emission_type : uint32_t(embEmissionType_point);
}

// The parent when it is an effect.
const emb_effect_descriptor *parent_effect(const emb_effect_descriptor *d) {
  const emb_effect_descriptor *p = d->parent;
  return emb__is_descriptor(p) && p->type == embDescriptorType_effect ? p : nullptr;
}

// A graph of an effect's own set (null without an effect or such a graph).
const emb_graph *effect_graph(const emb_effect_descriptor *effect, uint32_t position) {
  return effect ? graph_in(emb__get_descriptor_graph_set(effect), position) : nullptr;
}

float first_value(const emb_graph *g) { return g ? emb__get_graph_first_value(g) : 0.0f; }
float last_value(const emb_graph *g) { return g ? emb__get_graph_last_value(g) : 0.0f; }
float max_value(const emb_graph *g) { return g ? emb__get_graph_max_value(g) : 0.0f; }
float value_at(const emb_graph *g, float t) { return g ? emb__get_graph_value_bezier(g, t) : 0.0f; }
float span_of(const emb_graph *g) { return g ? emb__get_graph_last_frame(g, kSpanUpdatesPerSecond) : 0.0f; }
// A factor graph: its value, or 1 when it is missing (the factor is left out).
float factor_at(const emb_graph *g, float t) { return g ? emb__get_graph_value_bezier(g, t) : 1.0f; }
float factor_max(const emb_graph *g) { return g ? emb__get_graph_max_value(g) : 1.0f; }

// The life and amount graphs of a particle or ribbon emitter.
struct emitter_graphs {
  const emb_graph *base_life;
  const emb_graph *variation_life;
  const emb_graph *base_amount;
  const emb_graph *variation_amount;
};

emitter_graphs graphs_of(const emb_effect_descriptor *d) {
  const emb_graph_set *set = emb__get_descriptor_graph_set(d);
  if (d->type == embDescriptorType_ribbon_emitter)
    return {graph_in(set, embRibbonGraph_base_life), graph_in(set, embRibbonGraph_variation_life),
            graph_in(set, embRibbonGraph_base_amount), graph_in(set, embRibbonGraph_variation_amount)};
  return {graph_in(set, embEmitterGraph_base_life), graph_in(set, embEmitterGraph_variation_life),
          graph_in(set, embEmitterGraph_base_amount), graph_in(set, embEmitterGraph_variation_amount)};
}

// The largest (a(t) + b(t)) x factor(t) at the node frames of the three graphs
// that lie within [0, span] (never below 0). A missing factor counts as 1.
float peak_at_node_frames(const emb_graph *a, const emb_graph *b, const emb_graph *factor, float span) {
  float best = 0.0f;
  const emb_graph *graphs[3] = {a, b, factor};
  for (const emb_graph *g : graphs) {
    if (!g) continue;
    for (uint32_t n = 0; n < g->nodes.size; ++n) {
      const float t = g->nodes[n].frame;
      if (!(t <= span)) continue;
      const float v = (value_at(a, t) + value_at(b, t)) * factor_at(factor, t);
      if (v > best) best = v;
    }
  }
  return best;
}

// The updates per second the parent effect sizes GPU rings for, else the
// runtime's.
float runtime_update_rate() {
  const float rate = emb__context ? emb__context->updates_per_second : 0.0f;
  return rate > 0.0f ? rate : kDefaultUpdatesPerSecond;
}

float sizing_update_rate(const emb_effect_descriptor *parent) {
  return parent && parent->sizing_update_rate > 0.0f ? parent->sizing_update_rate : runtime_update_rate();
}

// ceil(x) as a particle count: at least 1, at most 0xFFFFFFFF.
uint32_t count_of(double x) {
  const double n = std::ceil(x);
  if (!(n >= 1.0)) return 1;
  if (n >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return uint32_t(n);
}

// The emitter's path when its spawning ends with its path cycles: a Path
// particle emitter with a path whose rotation range is above 0 and whose
// cycles are limited, not used as a trajectory, that either spawns along the
// grid in order or renews its paths after a rotation lifetime.
const emb_emitter_path *finite_path_of(const emb_effect_descriptor *d, const emb_spawn_controls *controls) {
  if (d->type != embDescriptorType_emitter || emission_of(controls) != embEmissionType_path || !d->library)
    return nullptr;
  const emb_emitter_path *path = d->library->emitter_paths.at(d->core.path_index);
  if (!path || !(path->rotation_range > 0.0f) || path->maximum_path_cycles == 0) return nullptr;
  if (d->emitter_flags & embEmitterFlag_use_path_as_trajectory) return nullptr;
  const bool ordered_grid =
      (d->property_flags & embPropertyFlag_spawn_on_grid) && !(d->property_flags & embPropertyFlag_grid_spawn_random);
  return ordered_grid || path->rotation_lifetime > 0.0f ? path : nullptr;
}

// Whether a child of an effect keeps spawning for ever.
bool spawns_forever(const emb_effect_descriptor *d) {
  if (!emb__is_descriptor(d) || !emb__is_emitter(d) || emb__is_hidden(d)) return false;
  const emb_spawn_controls *controls = emb__get_spawn_controls(d);
  if (finite_path_of(d, controls)) return false;
  if (is_single(d)) return !controls || controls->single_shot_limit == 0;
  const emitter_graphs g = graphs_of(d);
  return last_value(g.base_amount) + last_value(g.variation_amount) > 0.0f &&
         !emb__spawns_from_emitter(emission_of(controls));
}

// The extra time a "single" emitter's decaying spawn adds.
float single_decay_time(const emb_effect_descriptor *d, const emb_spawn_controls *controls) {
  if (!is_single(d) || !controls) return 0.0f;
  return controls->single_decay_amount != 0 && controls->single_decay_time > 0.0f ? controls->single_decay_time : 0.0f;
}

// When the last particle of one child that spawns by itself has died.
float child_end_time(const emb_effect_descriptor *effect, const emb_effect_descriptor *d, float step) {
  const emb_spawn_controls *controls = emb__get_spawn_controls(d);
  const emb_graph *global_life = effect_graph(effect, embEffectGraph_global_life);
  const emb_graph *global_amount = effect_graph(effect, embEffectGraph_global_amount);
  const emitter_graphs g = graphs_of(d);
  const float delay = d->core.delay_spawning;

  if (is_single(d)) {
    const float shots = controls ? float(controls->single_shot_limit) : 0.0f;
    return factor_at(global_life, delay) * (first_value(g.base_life) + first_value(g.variation_life)) * shots + delay +
           single_decay_time(d, controls);
  }

  float length = std::fmax(span_of(g.base_amount), span_of(g.variation_amount));
  if (const emb_emitter_path *path = finite_path_of(d, controls))
    length = emb__get_path_emitter_end_time(d, path, step, delay, global_amount);
  if (!(length > 0.0f)) return 0.0f;
  if (length > kMaxSampledTime) length = kMaxSampledTime;

  float end = 0.0f;
  for (uint32_t k = 0;; ++k) {
    const float t = float(double(k) * step);
    if (t > length) break;
    const float amount =
        (value_at(g.base_amount, t) + value_at(g.variation_amount, t)) * factor_at(global_amount, t + delay);
    if (!(amount > 0.0f)) continue;
    const float life = (value_at(g.base_life, t) + value_at(g.variation_life, t)) * factor_at(global_life, t + delay);
    if (life + t + delay > end) end = life + t + delay;
  }
  return end;
}

// Position of a child among the effect's children, or EMB_NO_INDEX.
uint32_t child_position(const emb_effect_descriptor *effect, const emb_effect_descriptor *child) {
  for (uint32_t i = 0; i < effect->children.size; ++i)
    if (effect->children.data[i] == child) return i;
  return EMB_NO_INDEX;
}

// The maximum of c(k) x lifetime + k x stagger over paths k = 0 .. count - 1,
// where c(k) is q + 1 for k below r and q after: linear in k on both runs, so
// only their ends need to be looked at.
double largest_path_end(uint64_t count, uint64_t q, uint64_t r, double lifetime, double stagger) {
  double best = -std::numeric_limits<double>::infinity();
  const uint64_t candidates[4] = {0, r > 0 ? r - 1 : 0, r, count - 1};
  for (uint64_t k : candidates) {
    if (k >= count) continue;
    const double cycles = double(q + (k < r ? 1 : 0));
    const double end = cycles * lifetime + double(k) * stagger;
    if (end > best) best = end;
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------------------
// Spawn services

uint32_t emb__icosphere_level(float grid_rows) {
  if (!(grid_rows >= 0.0f)) return 5;
  return grid_rows >= 5.0f ? 5 : uint32_t(grid_rows);
}

uint32_t emb__icosphere_point_count(uint32_t level) {
  if (level >= emb_icosphere_levels) level = emb_icosphere_levels - 1;
  const uint32_t built = emb__context ? emb__context->icosphere_point_counts[level] : 0;
  return built ? built : emb_icosphere_level_points[level];
}

float emb__grid_emission_point_count(const emb_effect_library *library, uint32_t property_flags, uint32_t emitter_flags,
                                     const emb_spawn_controls *controls, float fallback) {
  if (!controls) return fallback;
  auto at_least_one = [](float v) { return v >= 1.0f ? v : 1.0f; };
  const float rows = at_least_one(controls->grid_rows);
  const float columns = at_least_one(controls->grid_columns);
  const float depth = at_least_one(controls->grid_depth);
  switch (controls->emission_type) {
    case embEmissionType_area:
      if (property_flags & embPropertyFlag_fill_area) return rows * columns * depth;
      if (emitter_flags & embEmitterFlag_area_open_ends) return depth * (2.0f * columns + 2.0f * rows - 4.0f);
      return (2.0f * depth + 2.0f * rows - 4.0f) * (columns - 2.0f) + 2.0f * depth * rows;
    case embEmissionType_line: return columns;
    case embEmissionType_ellipse:
    case embEmissionType_disc: return rows;
    case embEmissionType_cylinder: return rows * columns;
    case embEmissionType_icosphere:
      // The level the shape step walks, so the count matches its points.
      return float(emb__icosphere_point_count(emb__icosphere_level(controls->grid_rows)));
    case embEmissionType_bitmap: return float(emb__spawn_map_point_count(library, property_flags, controls));
    default: return fallback;
  }
}

float emb__get_emission_point_count(const emb_effect_library *library, const emb_effect_descriptor *emitter,
                                    const emb_spawn_controls *controls, float fallback) {
  return emb__grid_emission_point_count(library, emitter ? emitter->property_flags : 0,
                                        emitter ? emitter->emitter_flags : 0, controls, fallback);
}

float emb__get_emitter_update_rate(const emb_effect_descriptor *emitter) {
  const emb_effect_descriptor *parent = emitter && emb__is_descriptor(emitter->parent) ? emitter->parent : nullptr;
  return sizing_update_rate(parent);
}

float emb__get_path_emitter_end_time(const emb_effect_descriptor *emitter, const emb_emitter_path *path, float step,
                                     float delay, const emb_graph *global_amount) {
  if (!path) return 0.0f;
  const uint64_t paths = path->maximum_active_paths > 1 ? path->maximum_active_paths : 1;
  const uint64_t cycles = path->maximum_path_cycles;
  const uint64_t count = paths < cycles ? paths : cycles;
  if (count == 0) return 0.0f;
  // Path k runs (cycles + paths - k - 1) / paths cycles: q + 1 below r, q after.
  const uint64_t q = cycles / paths, r = cycles % paths;

  const bool ordered_grid = emitter && (emitter->property_flags & embPropertyFlag_spawn_on_grid) &&
                            !(emitter->property_flags & embPropertyFlag_grid_spawn_random);
  if (!ordered_grid) return float(largest_path_end(count, q, r, path->rotation_lifetime, path->rotation_stagger));

  // Counted spawns. Paths start one after another and, on each of the two
  // runs of equal cycle counts, finish in the order they started; so every
  // path is done once the last path of each run is.
  const emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
  const double per_cycle = double(path->node_count - 3) * (controls ? double(controls->grid_rows) : 0.0);
  struct tracked_path {
    uint64_t k;
    double target;
    bool started, done;
    double start_total;
  };
  tracked_path tracked[2];
  uint32_t tracked_count = 0;
  if (r > 0) tracked[tracked_count++] = {(r < count ? r : count) - 1, double(q + 1) * per_cycle, false, false, 0.0};
  if (count > r) tracked[tracked_count++] = {count - 1, double(q) * per_cycle, false, false, 0.0};

  const emitter_graphs g = graphs_of(emitter);
  const double s = step >= 1.0f ? double(step) : 1.0;
  const double stagger = path->rotation_stagger;
  double total = 0.0;
  for (uint64_t n = 0;; ++n) {
    const double t = double(n) * s;
    bool all_done = true;
    for (uint32_t i = 0; i < tracked_count; ++i) {
      tracked_path &p = tracked[i];
      if (!p.started && double(p.k) * stagger <= t) {
        p.started = true;
        p.start_total = total;
      }
      if (p.started && !p.done && total - p.start_total >= p.target) p.done = true;
      all_done = all_done && p.done;
    }
    if (all_done || t + s > double(kMaxSampledTime)) return float(t);
    const float ft = float(t);
    const double variation = value_at(g.variation_amount, ft) > 0.0f ? 1.0 : 0.0;
    total += double(factor_at(global_amount, ft + delay)) * (double(value_at(g.base_amount, ft)) + variation) * s /
             (double(paths) * 1000.0);
  }
}

// ---------------------------------------------------------------------------
// Life span and particle estimate

float emb__get_emitter_life_span(const emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor) || !emb__is_emitter(descriptor)) return 0.0f;
  const emitter_graphs g = graphs_of(descriptor);
  const emb_graph *global_life = effect_graph(parent_effect(descriptor), embEffectGraph_global_life);
  const float span = std::fmax(span_of(g.base_life), span_of(g.variation_life));
  float life;
  if (span > 0.0f) {
    life = peak_at_node_frames(g.base_life, g.variation_life, global_life, span);
  } else {
    life = (first_value(g.base_life) + first_value(g.variation_life)) * factor_max(global_life);
  }
  if (descriptor->type == embDescriptorType_emitter &&
      emb__spawns_from_emitter(emission_of(emb__get_spawn_controls(descriptor))))
    life *= factor_max(graph_in(emb__get_descriptor_graph_set(descriptor), embEmitterGraph_factor_life));
  return life;
}

uint32_t emb__estimate_emitter_particles(const emb_effect_descriptor *descriptor, uint32_t depth) {
  if (!emb__is_descriptor(descriptor) || !emb__is_emitter(descriptor)) return 0;
  const emb_effect_library *library = descriptor->library;
  const bool particle = descriptor->type == embDescriptorType_emitter;
  const emb_spawn_controls *controls = emb__get_spawn_controls(descriptor);
  const uint32_t emission = emission_of(controls);
  const emb_effect_descriptor *parent = parent_effect(descriptor);
  const float life = emb__get_emitter_life_span(descriptor);
  const float update_rate = sizing_update_rate(parent);
  const float global_amount_max = factor_max(effect_graph(parent, embEffectGraph_global_amount));

  // The emitter it spawns from, followed down to a depth of 3.
  const emb_effect_descriptor *source = nullptr;
  if (depth <= kMaxSourceDepth && particle && controls && library && emb__spawns_from_emitter(emission)) {
    emb_effect_descriptor *const *found = library->path_index.Find(controls->paired_emitter_hash);
    const uint32_t wanted = emission == embEmissionType_other_emitter ? uint32_t(embDescriptorType_emitter)
                                                                      : uint32_t(embDescriptorType_ribbon_emitter);
    if (found && *found != descriptor && emb__is_descriptor(*found) && (*found)->type == wanted) source = *found;
  }
  double m = 1.0;
  if (source) {
    const bool ratio = (descriptor->emitter_flags & embEmitterFlag_use_spawn_ratio) != 0;
    const bool per_source = emission == embEmissionType_other_emitter ? ratio || is_single(descriptor) : ratio;
    if (per_source) m = double(emb__estimate_emitter_particles(source, depth + 1));
  }

  if (is_single(descriptor)) {
    float count =
        controls ? float(int64_t(controls->spawn_amount) + controls->spawn_amount_variation) * global_amount_max : 0.0f;
    if ((descriptor->emitter_flags & embEmitterFlag_match_amount_to_grid_points) &&
        (descriptor->property_flags & embPropertyFlag_spawn_on_grid))
      count = emb__get_emission_point_count(library, descriptor, controls, count);
    const float decay = controls && controls->single_decay_amount != 0 && controls->single_decay_time > 0.0f
                            ? float(controls->single_decay_amount) * global_amount_max
                            : 0.0f;
    double h = (double(decay) + double(count)) * m;
    if (source && emission == embEmissionType_other_emitter) {
      const float extra = 1000.0f / update_rate - kDefaultUpdateMs > 0.0f
                              ? 1000.0f / emb__get_emitter_update_rate(descriptor) - kDefaultUpdateMs
                              : 0.0f;
      const float source_life = std::fmax(emb__get_emitter_life_span(source), 1.0f);
      h *= double((extra + life) / source_life + 1.0f);
    }
    return count_of(h);
  }

  const emitter_graphs g = graphs_of(descriptor);
  const float span = std::fmax(span_of(g.base_amount), span_of(g.variation_amount));
  float rate;
  if (span > 0.0f)
    rate = peak_at_node_frames(g.base_amount, g.variation_amount, effect_graph(parent, embEffectGraph_global_amount),
                               span);
  else
    rate = first_value(g.base_amount) + first_value(g.variation_amount);

  // Spawn ratio: the amount is per unit of the emitter's area.
  float f = 1.0f;
  if (particle && (descriptor->emitter_flags & embEmitterFlag_use_spawn_ratio)) {
    const emb_graph_set *set = emb__get_descriptor_graph_set(descriptor);
    float width = max_value(graph_in(set, embEmitterGraph_property_emitter_width));
    float height = max_value(graph_in(set, embEmitterGraph_property_emitter_height));
    float depth_extent = max_value(graph_in(set, embEmitterGraph_property_emitter_depth));
    if (parent) {
      width *= factor_max(effect_graph(parent, embEffectGraph_global_emitter_width));
      height *= factor_max(effect_graph(parent, embEffectGraph_global_emitter_height));
      depth_extent *= factor_max(effect_graph(parent, embEffectGraph_global_emitter_depth));
    }
    const float w = std::fmax(0.1f, width), d = std::fmax(0.1f, depth_extent);
    switch (emission) {
      case embEmissionType_area:
      case embEmissionType_ellipse: f = std::fmax(0.1f, height) * w * d / 50.0f; break;
      case embEmissionType_line: f = height / 100.0f; break;
      case embEmissionType_disc: f = d * w / 50.0f; break;
      case embEmissionType_bitmap: {
        const emb_spawn_map *map = library && controls ? library->spawn_maps.Find(controls->spawn_map_hash) : nullptr;
        f = d * w * (map ? map->fill_ratio : 1.0f) / 50.0f;
        break;
      }
      default: break;
    }
  }

  double spawn_rate = double(rate) * double(f) * m;
  if (particle && !emb__spawns_from_emitter(emission) && library) {
    const emb_emitter_properties *properties = library->emitter_properties.at(descriptor->core.properties_index);
    if (properties && properties->spawn_distance_spacing > 0.0f)
      spawn_rate += double(global_amount_max) * double(properties->spawn_distance_max_rate);
  }
  const double alive = std::ceil(double(life) / 1000.0 * spawn_rate);
  const double in_flight = std::ceil(2.0 * spawn_rate / double(update_rate));
  return count_of(alive + in_flight);
}

uint32_t emb_GetEmitterGPUCapacity(const emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor) || descriptor->type != embDescriptorType_emitter) return 0;
  if (!(descriptor->emitter_flags & embEmitterFlag_run_on_gpu)) return 0;
  if (descriptor->core.gpu_capacity != 0) return descriptor->core.gpu_capacity;
  const emb_effect_descriptor *parent = parent_effect(descriptor);
  const uint64_t locations = parent && parent->location_count > 0 ? uint64_t(parent->location_count) : 1;
  const uint64_t capacity = locations * emb__estimate_emitter_particles(descriptor, 0);
  return capacity > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(capacity);
}

// ---------------------------------------------------------------------------
// Finiteness and lifetime

bool emb__is_finite_effect(const emb_effect_descriptor *effect) {
  if (!emb__is_descriptor(effect)) return true;
  for (const emb_effect_descriptor *child : effect->children)
    if (spawns_forever(child)) return false;
  return true;
}

bool emb__is_finite_emitter(const emb_effect_descriptor *emitter) {
  if (!emb__is_descriptor(emitter)) return true;
  const emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
  if (is_single(emitter)) return controls && controls->single_shot_limit != 0;
  const emitter_graphs g = graphs_of(emitter);
  return last_value(g.base_amount) + last_value(g.variation_amount) <= 0.0f;
}

float emb__get_effect_lifetime(const emb_effect_descriptor *effect, float step) {
  if (!emb__is_descriptor(effect) || !emb__is_finite_effect(effect)) return 0.0f;
  const float s = step >= 1.0f ? step : 1.0f;
  const uint32_t n = effect->children.size;

  emb_vector<float> ends = {};
  const bool linked = ends.resize(n, 0.0f);  // without room only the children that spawn by themselves count
  float result = 0.0f;

  // Children that spawn by themselves.
  for (uint32_t i = 0; i < n; ++i) {
    const emb_effect_descriptor *child = effect->children.data[i];
    if (!emb__is_descriptor(child) || !emb__is_emitter(child) || emb__is_hidden(child)) continue;
    if (emb__spawns_from_emitter(emission_of(emb__get_spawn_controls(child)))) continue;
    const float end = child_end_time(effect, child, s);
    if (linked) ends.data[i] = end;
    if (end > result) result = end;
  }

  // Children that spawn from a sibling end a particle life after it.
  const emb_effect_library *library = effect->library;
  for (uint32_t pass = 0; linked && library && pass < n; ++pass) {
    bool changed = false;
    for (uint32_t i = 0; i < n; ++i) {
      const emb_effect_descriptor *child = effect->children.data[i];
      if (!emb__is_descriptor(child) || !emb__is_emitter(child) || emb__is_hidden(child)) continue;
      const emb_spawn_controls *controls = emb__get_spawn_controls(child);
      if (!controls || !emb__spawns_from_emitter(controls->emission_type)) continue;
      emb_effect_descriptor *const *found = library->path_index.Find(controls->paired_emitter_hash);
      if (!found || *found == child || (*found)->parent != effect) continue;
      const uint32_t j = child_position(effect, *found);
      if (j == EMB_NO_INDEX || !(ends.data[j] > 0.0f)) continue;
      const float candidate = ends.data[j] + child->core.max_particle_life + single_decay_time(child, controls);
      if (candidate > ends.data[i]) {
        ends.data[i] = candidate;
        changed = true;
        if (candidate > result) result = candidate;
      }
    }
    if (!changed) break;
  }
  ends.free();
  return result;
}

float emb__get_max_loop_length(const emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return 0.0f;
  float longest = descriptor->core.loop_length;
  for (const emb_effect_descriptor *child : descriptor->children) {
    const float below = emb__get_max_loop_length(child);
    if (below > longest) longest = below;
  }
  return longest;
}

bool emb__graph_ended_at_zero(const emb_graph *graph, float time) {
  if (!graph || graph->nodes.size == 0) return true;
  const emb_graph_node &last = graph->nodes[graph->nodes.size - 1];
  return last.frame <= time && last.value <= 0.0f;
}

bool emb__spawning_has_ended(uint32_t instance_state, uint32_t property_flags, uint32_t emission_type,
                             float pending_spawn, float spawn_interval, float time, const emb_graph *base_amount,
                             const emb_graph *variation_amount) {
  if ((instance_state & kSpawningStoppedBits) || emb__spawns_from_emitter(emission_type)) return true;
  if (property_flags & embPropertyFlag_single) return false;
  if (pending_spawn > 0.0f || spawn_interval > 0.0f) return false;
  return emb__graph_ended_at_zero(base_amount, time) && emb__graph_ended_at_zero(variation_amount, time);
}
