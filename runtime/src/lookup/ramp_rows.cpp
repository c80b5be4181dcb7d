// Colour ramps: building one ramp row from a graph set's colour graphs in the
// set's interpolation mode, the colour hash that lets equal sets share a row,
// and the library-wide rebuild and per-set refresh of rows.
#include "lookup/lookup_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "containers/containers_internal.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/queries_internal.h"

namespace {

// Turns a graph set's colour, alpha and brightness graphs into one row of half-float texels in a
// ramp page. emb__build_color_ramp does the sampling; it is handed to the row allocator and also
// called directly to refill a row. The full rebuild empties the store, then walks the library's
// sets and lets those with the same colour hash point at one slot. The per-set update instead
// gives a set a row of its own, marked by the owned bit in color_ramp_id, so later edits refill it
// without recolouring other sets. Both paths advance the library's ramp version and stamp it on
// the page entries.
constexpr uint32_t kLastTexel = EMB_COLOR_RAMP_WIDTH - 1;
// Texel k samples the graphs at t = k / 256, so k = 128 reads t = 0.5.
constexpr float kTexelStep = 1.0f / 256.0f;
// Chroma or saturation below this counts as grey; to_hsl would otherwise divide by a chroma of
// zero.
constexpr float kGreyEpsilon = 0.00001f;

struct rgb {
  float r, g, b;
};

// The graphs a row is built from: red, green, blue, alpha, brightness (null
// when the set has no graph at that position).
struct ramp_graphs {
  const emb_graph *color[3];
  const emb_graph *alpha;
  const emb_graph *brightness;
};

// Both position tables list five graphs in the order red, green, blue, alpha, brightness. For any
// other owner kind the result is false and *out stays untouched, so a caller that ignores the
// result must clear it first.
bool ramp_graphs_of(const emb_graph_set *set, ramp_graphs *out) {
  const uint32_t *positions;
  if (set->owner_kind == embGraphSetKind_emitter) {
    positions = emb_emitter_ramp_positions;
  } else if (set->owner_kind == embGraphSetKind_ribbon_emitter) {
    positions = emb_ribbon_ramp_positions;
  } else {
    return false;
  }
  const emb_graph *at[5];
  for (uint32_t i = 0; i < 5; ++i) at[i] = set->graphs.at(positions[i]);
  *out = {{at[0], at[1], at[2]}, at[3], at[4]};
  return true;
}

float linear_value(const emb_graph *graph, float t) { return graph ? emb__get_linear_graph_value(graph, t) : 0.0f; }
float linear_light_value(const emb_graph *graph, float t) {
  return graph ? emb__get_linear_light_graph_value(graph, t) : 0.0f;
}
float sampled_value(const emb_graph *graph, float t) { return graph ? emb__sample_graph(graph, t, t) : 0.0f; }
float last_value(const emb_graph *graph) { return graph ? emb__get_graph_last_value(graph) : 0.0f; }

// Linear sRGB to Oklab with the published matrices.
rgb to_oklab(rgb c) {
  // The input is sRGB-encoded, as the graphs hold it, and is decoded here because the matrices
  // expect linear light.
  const float r = emb__srgb_to_linear(c.r), g = emb__srgb_to_linear(c.g), b = emb__srgb_to_linear(c.b);
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// The conversion clamps each channel into [0, 1], so an Oklab row can exceed 1 only through
// brightness.
rgb from_oklab(rgb lab) {
  emb_vec3 out;
  emb__oklab_to_srgb(&out, lab.r, lab.g, lab.b);
  return {out.x, out.y, out.z};
}

// (hue in [0, 1), saturation, lightness).
rgb to_hsl(rgb c) {
  const float max = std::max(c.r, std::max(c.g, c.b));
  const float min = std::min(c.r, std::min(c.g, c.b));
  const float lightness = (max + min) * 0.5f;
  const float chroma = max - min;
  if (chroma < kGreyEpsilon) return {0.0f, 0.0f, lightness};
  const float saturation = chroma / (1.0f - std::fabs(2.0f * lightness - 1.0f));
  float hue;
  if (max == c.r) {
    hue = std::fmod((c.g - c.b) / chroma, 6.0f);
    // Blue above green gives a negative hue: (1, 0, 0.5) yields -0.5, which becomes 5.5 and is
    // returned as about 0.917.
    if (hue < 0.0f) hue += 6.0f;
  } else if (max == c.g) {
    hue = (c.b - c.r) / chroma + 2.0f;
  } else {
    hue = (c.r - c.g) / chroma + 4.0f;
  }
  return {hue / 6.0f, saturation, lightness};
}

rgb from_hsl(rgb hsl) {
  const float h = hsl.r, s = hsl.g, l = hsl.b;
  if (s < kGreyEpsilon) return {l, l, l};
  const float chroma = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
  float sector = h * 6.0f;
  // A hue of exactly 1 gives sector 6, which is the same red as sector 0. The negated test also
  // sends NaN here, before the cast to int.
  if (!(sector >= 0.0f && sector < 6.0f)) sector = 0.0f;
  // x is the middle component and m the smallest. Hue 0.25 with saturation 1 and lightness 0.5
  // gives chroma 1, sector 1.5, x = 0.5 and m = 0, hence (0.5, 1, 0).
  const float x = chroma * (1.0f - std::fabs(std::fmod(sector, 2.0f) - 1.0f));
  const float m = l - chroma * 0.5f;
  rgb c;
  switch (int(sector)) {
    case 0: c = {chroma, x, 0.0f}; break;
    case 1: c = {x, chroma, 0.0f}; break;
    case 2: c = {0.0f, chroma, x}; break;
    case 3: c = {0.0f, x, chroma}; break;
    case 4: c = {x, 0.0f, chroma}; break;
    default: c = {chroma, 0.0f, x}; break;
  }
  return {c.r + m, c.g + m, c.b + m};
}

float wrap_unit(float h) {
  h -= std::floor(h);
  // A tiny negative h plus 1 can round to exactly 1, which has to become 0 to stay inside [0, 1).
  return h >= 1.0f ? 0.0f : h;
}

// Key colours of the Oklab and HSL modes: the distinct node frames of the
// three colour graphs, sorted, each with the colour converted into the mode's
// space.
struct key_table {
  // Only the first count entries of both arrays are filled; the rest are uninitialised.
  uint32_t count;
  float time[emb_color_ramp_max_keys];
  rgb colour[emb_color_ramp_max_keys];
};

// Keeps the first of any frames closer together than the epsilon, which also leaves a usable span
// between neighbouring keys. Once the table is full, further distinct frames are dropped.
void add_key_time(key_table *keys, float frame) {
  for (uint32_t i = 0; i < keys->count; ++i)
    if (std::fabs(keys->time[i] - frame) < emb_color_ramp_key_epsilon) return;
  if (keys->count < emb_color_ramp_max_keys) keys->time[keys->count++] = frame;
}

void build_keys(key_table *keys, const ramp_graphs &graphs, uint32_t mode) {
  keys->count = 0;
  for (const emb_graph *graph : graphs.color) {
    if (!graph) continue;
    for (uint32_t n = 0; n < graph->nodes.size; ++n) add_key_time(keys, graph->nodes[n].frame);
  }
  // Sorting has to come before the colours are filled in, since time and colour are matched by
  // index and only time is sorted.
  std::sort(keys->time, keys->time + keys->count);
  for (uint32_t i = 0; i < keys->count; ++i) {
    const float t = keys->time[i];
    // Each key samples all three graphs, even if only one has a node there. Red nodes at 0 and 1
    // with a green node at 0.5 give three keys, the middle one with red interpolated.
    const rgb c = {linear_value(graphs.color[0], t), linear_value(graphs.color[1], t),
                   linear_value(graphs.color[2], t)};
    keys->colour[i] = mode == embColorInterpolation_oklch ? to_oklab(c) : to_hsl(c);
  }
}

rgb keyed_colour(const key_table &keys, uint32_t mode, float t) {
  // Without keys, colour[0] was never written, so the result is black.
  if (keys.count == 0) return {0.0f, 0.0f, 0.0f};
  // The last key at or before t and the first key at or after it.
  uint32_t after = 0;
  while (after < keys.count && keys.time[after] < t) ++after;
  rgb value;
  if (after == 0) {
    // Before the first key and after the last one the end colours are held, not extrapolated.
    value = keys.colour[0];
  } else if (after == keys.count) {
    value = keys.colour[keys.count - 1];
  } else {
    // An exact hit makes both indices equal, so the key's colour is used without a division by the
    // span.
    const uint32_t before = keys.time[after] == t ? after : after - 1;
    const float span = keys.time[after] - keys.time[before];
    if (before == after || span < emb_color_ramp_key_epsilon) {
      value = keys.colour[before];
    } else {
      const float u = (t - keys.time[before]) / span;
      const rgb &a = keys.colour[before], &b = keys.colour[after];
      if (mode == embColorInterpolation_oklch) {
        // Blends L, a and b in a straight line, not chroma and hue, so opposite hues pass through
        // grey instead of going round the hue circle.
        value = {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u};
      } else {
        float d = b.r - a.r;
        // Takes the shorter way round the hue circle. From 0.9 to 0.1, d = -0.8 becomes 0.2; at u
        // = 0.75 the hue is 1.05, which wraps to 0.05. A grey key carries hue 0, so a blend with
        // it also moves the hue.
        if (d > 0.5f) d -= 1.0f;
        if (d < -0.5f) d += 1.0f;
        value = {wrap_unit(a.r + d * u), a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u};
      }
    }
  }
  return mode == embColorInterpolation_oklch ? from_oklab(value) : from_hsl(value);
}

void write_texel(emb_color_ramp *ramp, uint32_t row, uint32_t k, float r, float g, float b, float a) {
  // Both products are widened to 64 bits first, so they cannot wrap round and slip past the size
  // check below.
  const uint64_t offset = uint64_t(row) * ramp->row_pitch + uint64_t(k) * EMB_COLOR_RAMP_TEXEL_BYTES;
  if (offset + EMB_COLOR_RAMP_TEXEL_BYTES > ramp->size) return;
  const float texel[4] = {r, g, b, a};
  const uint64_t packed = emb__cvt_float4_to_half4(texel);
  std::memcpy(static_cast<uint8_t *>(ramp->data) + offset, &packed, sizeof packed);
}

struct float_feed {
  emb_hasher hasher;
  // Hashes the bytes of the float, so 0.0 and -0.0 count as different values.
  void add(float v) { emb__hasher_update(&hasher, &v, sizeof v); }
  void add_nodes(const emb_graph *graph, bool handles) {
    if (!graph) return;
    for (uint32_t n = 0; n < graph->nodes.size; ++n) {
      const emb_graph_node &node = graph->nodes[n];
      add(node.frame);
      add(node.value);
      if (handles) {
        add(node.left_x);
        add(node.left_y);
        add(node.right_x);
        add(node.right_y);
      }
    }
  }
};

// The colour-ramp version after an increment, as the per-page entries keep it.
uint32_t advance_ramp_version(emb_effect_library *library) {
  emb__bump_version(&library->color_ramp_version);
  return uint32_t(library->color_ramp_version);
}

// Stamps the page of a slot with the version, growing the list (zero-filled)
// to reach it.
void stamp_page_version(emb_effect_library *library, uint32_t slot, uint32_t version) {
  const uint32_t page = emb__color_ramp_slot_page(slot);
  emb_vector<uint32_t> &versions = library->ramp_versions;
  if (versions.size <= page && !versions.resize(page + 1, 0u)) return;
  versions.data[page] = version;
}

bool row_exists(const emb_effect_library *library, uint32_t slot) {
  return emb__color_ramp_slot_row(slot) == (slot & 0xFFFFu) &&
         emb__color_ramp_row(&library->color_ramps, slot & ~emb_color_ramp_owned_bit) != nullptr;
}

// Indexes the page list without a check, so the slot must have passed row_exists and have its
// owned bit cleared.
void refill_row(emb_effect_library *library, emb_graph_set *set, uint32_t slot) {
  emb_color_ramp &page = library->color_ramps.pages.data[emb__color_ramp_slot_page(slot)];
  emb__build_color_ramp(set, &page, emb__color_ramp_slot_row(slot));
}

// Accepts the same two owner kinds as ramp_graphs_of; a new kind has to be added in both places.
bool builds_a_ramp(const emb_graph_set &set) {
  return (set.owner_kind == embGraphSetKind_emitter || set.owner_kind == embGraphSetKind_ribbon_emitter) &&
         set.graphs.size > 0;
}

}  // namespace

void emb__build_color_ramp(emb_graph_set *set, emb_color_ramp *ramp, uint32_t row) {
  if (!set || !ramp || !ramp->data || row >= EMB_COLOR_RAMP_HEIGHT) return;
  ramp_graphs graphs;
  if (!ramp_graphs_of(set, &graphs)) return;

  uint32_t mode = set->color_interpolation_mode;
  // Unknown modes fall back to plain sRGB interpolation; the test relies on linear_rgb being the
  // highest mode value.
  if (mode > embColorInterpolation_linear_rgb) mode = embColorInterpolation_linear_srgb;
  const bool keyed = mode == embColorInterpolation_oklch || mode == embColorInterpolation_hsl;

  key_table keys;
  if (keyed) build_keys(&keys, graphs, mode);

  for (uint32_t k = 0; k < kLastTexel; ++k) {
    const float t = float(k) * kTexelStep;
    rgb c;
    if (keyed) {
      c = keyed_colour(keys, mode, t);
    } else if (mode == embColorInterpolation_linear_rgb) {
      c = {linear_light_value(graphs.color[0], t), linear_light_value(graphs.color[1], t),
           linear_light_value(graphs.color[2], t)};
    } else {
      c = {linear_value(graphs.color[0], t), linear_value(graphs.color[1], t), linear_value(graphs.color[2], t)};
    }
    // Brightness scales the colour after it has left the interpolation space, and alpha is stored
    // beside it without being multiplied in. A missing graph reads as 0, so a set without
    // brightness gives a black row.
    const float brightness = sampled_value(graphs.brightness, t);
    const float alpha = sampled_value(graphs.alpha, t);
    write_texel(ramp, row, k, c.r * brightness, c.g * brightness, c.b * brightness, alpha);
  }

  // The last texel takes each graph's last value instead of sampling by time, in every mode, so
  // the row ends exactly on the final values.
  const float brightness = last_value(graphs.brightness);
  write_texel(ramp, row, kLastTexel, last_value(graphs.color[0]) * brightness, last_value(graphs.color[1]) * brightness,
              last_value(graphs.color[2]) * brightness, last_value(graphs.alpha));
}

uint64_t emb__hash_color_graphs(const emb_graph_set *set) {
  float_feed feed;
  emb__hasher_seed(&feed.hasher, 0);
  if (!set) return emb__hasher_digest(&feed.hasher);
  // Cleared because ramp_graphs_of leaves it untouched for other owner kinds; null graphs then add
  // no nodes.
  ramp_graphs graphs = {};
  ramp_graphs_of(set, &graphs);
  // The mode is hashed because the same nodes give different rows in different modes.
  feed.add(float(set->color_interpolation_mode));
  // Colour nodes count by frame and value only, while alpha and brightness also feed flags and
  // handles. Moving just a colour node's handle therefore leaves the hash unchanged.
  for (const emb_graph *graph : graphs.color) feed.add_nodes(graph, false);
  feed.add(graphs.alpha ? float(graphs.alpha->flags) : 0.0f);
  feed.add_nodes(graphs.alpha, true);
  feed.add(graphs.brightness ? float(graphs.brightness->flags) : 0.0f);
  feed.add_nodes(graphs.brightness, true);
  return emb__hasher_digest(&feed.hasher);
}

bool emb__rebuild_color_ramps(emb_effect_library *library) {
  if (!library) return false;
  emb__reset_color_ramps(&library->color_ramps);
  // The map and the release list hold slots of the store just reset, so they must be emptied with
  // it.
  library->color_ramp_map.Clear();
  library->color_ramp_slots_to_release.clear();
  advance_ramp_version(library);

  bool complete = true;
  for (emb_graph_set &set : library->graph_sets) {
    if (!builds_a_ramp(set)) continue;
    const uint64_t key = emb__hash_color_graphs(&set);
    if (const uint32_t *shared = library->color_ramp_map.Find(key)) {
      // The shared slot carries no owned bit, so a later update of this set moves it to its own
      // row. Sets hashing to A, A, B take two rows.
      set.color_ramp_id = int32_t(*shared);
      continue;
    }
    const uint32_t slot = emb__allocate_color_ramp(&library->color_ramps, &set, emb__build_color_ramp);
    if (slot == EMB_COLOR_RAMP_NONE) {
      // A set without a row gets id 0 and the walk goes on, so one failure costs only that set's
      // ramp and the false result.
      set.color_ramp_id = 0;
      complete = false;
      continue;
    }
    set.color_ramp_id = int32_t(slot);
    // Without the map entry the next equal set only takes a row of its own.
    library->color_ramp_map.Insert(key, slot);
  }

  const uint32_t pages = library->color_ramps.pages.size;
  if (library->ramp_versions.resize(pages)) {
    for (uint32_t &entry : library->ramp_versions) entry = uint32_t(library->color_ramp_version);
  } else {
    complete = false;
  }
  return complete;
}

// True means the set took a new row and its color_ramp_id changed. False covers both a refill in
// place and a failure.
bool emb__update_graph_set_color_ramp(emb_effect_library *library, emb_graph_set *set) {
  if (!library || !set) return false;
  const uint32_t word = uint32_t(set->color_ramp_id);
  uint32_t slot;
  bool taken = false;

  // Only an owned row may be overwritten here; refilling a shared one would recolour every set
  // that points at it.
  if ((word & emb_color_ramp_owned_bit) && row_exists(library, word)) {
    slot = word & ~emb_color_ramp_owned_bit;
    refill_row(library, set, slot);
  } else {
    // A released row is reused, last released first; one that names no row
    // of the store any more is dropped.
    slot = EMB_COLOR_RAMP_NONE;
    emb_vector<uint32_t> &released = library->color_ramp_slots_to_release;
    while (released.size && slot == EMB_COLOR_RAMP_NONE) {
      const uint32_t candidate = released.back() & ~emb_color_ramp_owned_bit;
      released.pop_back();
      if (row_exists(library, candidate)) slot = candidate;
    }
    if (slot != EMB_COLOR_RAMP_NONE) {
      refill_row(library, set, slot);
    } else {
      slot = emb__allocate_color_ramp(&library->color_ramps, set, emb__build_color_ramp);
      // Leaves the set's id and the version as they were.
      if (slot == EMB_COLOR_RAMP_NONE) return false;
    }
    set->color_ramp_id = int32_t(slot | emb_color_ramp_owned_bit);
    taken = true;
  }

  // Stamped after the texels are written, for refilled and newly taken rows alike.
  stamp_page_version(library, slot, advance_ramp_version(library));
  return taken;
}

bool emb__update_graphset_lookup(emb_effect_library *library, uint32_t set_index) {
  if (!library || set_index >= library->graph_sets.size) return false;
  return emb__update_graph_set_color_ramp(library, &library->graph_sets.data[set_index]);
}

bool emb__refresh_descriptor_color_ramps(emb_effect_descriptor *effect) {
  if (!emb__is_descriptor(effect) || effect->type != embDescriptorType_effect || !effect->library) return false;
  emb_effect_library *library = effect->library;
  bool taken = false;
  for (emb_effect_descriptor *child : effect->children) {
    if (!emb__is_descriptor(child)) continue;
    if (child->type != embDescriptorType_emitter && child->type != embDescriptorType_ribbon_emitter) continue;
    // The call comes first so that it runs for every matching child, even after a row was taken.
    // If two children use one graph set, the first call gives it an owned row and the second
    // refills that row.
    if (emb__update_graphset_lookup(library, child->core.graph_set_index)) taken = true;
  }
  return taken;
}
