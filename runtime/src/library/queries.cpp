// Library queries: graph and node access, descriptor predicates, the library
// getters of the renderer, numeric conversions and small operations on
// stage-side buffers.
#include "library/queries_internal.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "context/context_internal.h"
#include "core/invariant.h"
#include "graphs/graphs_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"

namespace {

// Neither index is checked here; callers pass on whatever emb__get_graph returns for the id.
emb_graph *graph_in_set(emb_effect_library *library, uint32_t set_index, uint32_t position) {
  emb_graph_id id = {};
  id.index = position;
  id.set_index = set_index;
  return emb__get_graph(library, id);
}

// Shifts right by `shift` (1 to 31) rounding to nearest, ties to even.
uint32_t shift_round_even(uint32_t value, uint32_t shift) {
  // Worked with shift 2: value 11 leaves rest 3, above half (2), so 2 becomes 3. On a tie the odd
  // result moves up, so 6 gives 2, while 10 is already even at 2 and stays. A shift of 0 would
  // make the amount shift - 1 wrap.
  const uint32_t half = 1u << (shift - 1);
  const uint32_t rest = value & ((1u << shift) - 1);
  uint32_t result = value >> shift;
  if (rest > half || (rest == half && (result & 1))) ++result;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Graphs of a descriptor

emb_graph *emb__get_effect_graph(emb_effect_descriptor *descriptor, uint32_t position) {
  if (!descriptor || !descriptor->library) return nullptr;
  return graph_in_set(descriptor->library, descriptor->core.graph_set_index, position);
}

emb_graph *emb__get_effect_transform_graph(emb_effect_descriptor *descriptor, uint32_t position) {
  if (!descriptor || !descriptor->library) return nullptr;
  return graph_in_set(descriptor->library, descriptor->core.transform_graph_set_index, position);
}

// Relies on the order of the graph type enum: types from embGraphType_transform_roll upward live
// in the transform set, all lower ones in the main set.
uint32_t emb__get_effect_graph_set_index(const emb_effect_descriptor *descriptor, uint32_t graph_type) {
  if (!descriptor) return EMB_NO_INDEX;
  return graph_type >= embGraphType_transform_roll ? descriptor->core.transform_graph_set_index
                                                   : descriptor->core.graph_set_index;
}

// Resolves a key made of a graph name, an underscore and a decimal force slot. "ab_cd_2" means
// graph "ab_cd" of the force in slot 2. Any part that fails to parse or resolve gives null.
emb_graph *emb__get_force_graph_by_key(emb_effect_descriptor *descriptor, const emb_str256 *key) {
  if (!key) return nullptr;
  const emb_emitter_properties *properties = emb__get_emitter_properties(descriptor);
  if (!properties) return nullptr;  // not a particle emitter with emitter properties
  emb_effect_library *library = descriptor->library;

  const uint32_t length = key->length();
  const char *text = key->data;
  uint32_t separator = UINT32_MAX;
  // Keeps the last underscore, so the name itself may contain underscores.
  for (uint32_t i = 0; i < length; ++i)
    if (text[i] == '_') separator = i;
  // Rejects a key with no underscore, with an empty name ("_3") or with no digits after it
  // ("name_").
  if (separator == UINT32_MAX || separator == 0 || separator + 1 >= length) return nullptr;

  uint64_t slot = 0;
  for (uint32_t i = separator + 1; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return nullptr;
    slot = slot * 10 + uint64_t(text[i] - '0');
    // Without the clamp a long run of digits could wrap round to a valid slot. The clamped value
    // still fails the test below, because force_count is capped at the same limit.
    if (slot > emb_max_forces) slot = emb_max_forces;  // past any force; keeps the sum small
  }
  const uint32_t force_count = properties->force_count < emb_max_forces ? properties->force_count : emb_max_forces;
  if (slot >= force_count) return nullptr;
  const uint32_t set_index = properties->forces[slot].graph_set;
  if (!emb__get_library_graph_set(library, set_index)) return nullptr;

  char name[emb_str256::capacity];
  std::memcpy(name, text, separator);
  // The terminator lands where the underscore stood, so it fits whenever the key itself does.
  name[separator] = '\0';
  uint32_t position = 0;
  if (!emb__find_graph_position(name, &position)) return nullptr;
  return graph_in_set(library, set_index, position);
}

// ---------------------------------------------------------------------------
// Nodes

float *emb__graph_first_node_value(emb_graph *graph) {
  // The pointer refers to the value inside the stored node, so writing through it edits the graph.
  if (!graph) return nullptr;
  emb_graph_node *first = emb__get_graph_node(graph, 0);
  return first ? &first->value : nullptr;
}

// Compares exactly and returns the first match, so the caller must pass the values as stored, not
// recomputed ones. NaN matches nothing.
emb_graph_node *emb__find_graph_node(emb_graph *graph, float frame, float value) {
  if (!graph) return nullptr;
  for (uint32_t i = 0; i < graph->nodes.size; ++i) {
    emb_graph_node &node = graph->nodes[i];
    if (node.frame == frame && node.value == value) return &node;
  }
  return nullptr;
}

emb_graph_node *emb__append_graph_node(emb_graph *graph, float frame, float value, float left_x, float left_y,
                                       float right_x, float right_y, uint32_t flags) {
  if (!graph) return nullptr;
  // The node takes the current size as its index, which is the position push_back gives it, and
  // the graph's next id as its identity.
  emb_graph_node node = {frame,
                         value,
                         left_x,
                         left_y,
                         right_x,
                         right_y,
                         flags,
                         graph->nodes.size,
                         static_cast<uint32_t>(graph->next_node_id)};
  // The first node starts the graph at frame 0, whatever frame was asked for.
  if (graph->nodes.size == 0) node.frame = 0.0f;
  // Clamping comes before storing, so the stored frame and value can differ from the arguments.
  // Use the returned node rather than searching for the original numbers.
  emb__clamp_node_to_range(graph, &node);
  emb_graph_node *stored = graph->nodes.push_back(node);
  if (!stored) return nullptr;
  // The id advances only once the node is stored, so a failed push uses up no id.
  ++graph->next_node_id;
  return stored;
}

void emb__delete_graph_node(emb_graph *graph, emb_graph_node *node) {
  if (!graph || emb__get_graph_node_position(graph, node) == UINT32_MAX) return;
  if (!graph->nodes.erase(node)) return;
  // Nodes carry their own index, and erasing one shifts those behind it, so the indices have to be
  // rebuilt.
  emb__renumber_graph_nodes(graph);
}

// Swaps only the values; frames, handles, flags and ids stay with their nodes. Values 1, 2, 3 at
// frames 0, 10, 20 become 3, 2, 1 at the same frames.
void emb__reverse_graph_values(emb_graph *graph) {
  if (!graph) return;
  const uint32_t n = graph->nodes.size;
  // Written without n - 1 so that an empty graph does not wrap the unsigned count. With five nodes
  // it swaps two pairs and leaves the middle one alone.
  for (uint32_t j = 0; j + 1 < n - j; ++j) {
    emb_graph_node &low = graph->nodes[j];
    emb_graph_node &high = graph->nodes[n - 1 - j];
    const float value = low.value;
    low.value = high.value;
    high.value = value;
  }
}

// Checks the values the curve really reaches, not its control values. It takes the two ends and
// adds the turning points inside the curve, so b or c may lie outside the range while the curve
// still passes.
bool emb__is_bezier_in_range(const emb_graph *graph, float a, float b, float c, float d) {
  if (!graph) return false;
  // NaN fails the comparisons below, so a NaN in b or c would otherwise leave the end values alone
  // to decide the answer.
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return false;
  float lowest = a < d ? a : d;
  float highest = a < d ? d : a;

  // The derivative e t^2 + h t + l of the cubic.
  const float e = 3.0f * (3.0f * b - a - 3.0f * c + d);
  const float h = 6.0f * (a - 2.0f * b + c);
  const float l = 3.0f * (b - a);
  float roots[2];
  int root_count = 0;
  // With e near zero the derivative is linear, and the quadratic formula would divide by almost
  // nothing. For 0, 1, 1, 0: e = 0, h = -6, l = 3, so the root is t = 0.5 and the curve peaks at
  // 0.75. If h is near zero too, there is no turning point to add.
  if (std::fabs(e) < 1e-6f) {
    if (std::fabs(h) > 1e-6f) roots[root_count++] = -l / h;
  } else {
    const float discriminant = h * h - 4.0f * e * l;
    // A negative discriminant means the curve never turns, so its ends are its extremes.
    if (discriminant >= 0.0f) {
      const float root = std::sqrt(discriminant);
      roots[root_count++] = (root - h) / (2.0f * e);
      roots[root_count++] = (-h - root) / (2.0f * e);
    }
  }
  for (int i = 0; i < root_count; ++i) {
    const float t = roots[i];
    // Roots at or beyond the ends add nothing, as a and d are already counted. The negated test
    // also drops a NaN root.
    if (!(t > 0.0f && t < 1.0f)) continue;
    const float v = emb__bezier_value(a, b, c, d, t);
    if (v < lowest) lowest = v;
    if (v > highest) highest = v;
  }
  const emb_graph_point min = emb__get_min_graph_values(graph->value_range_class);
  const emb_graph_point max = emb__get_max_graph_values(graph->value_range_class);
  // The small slack keeps rounding from rejecting a curve that just touches a limit.
  return lowest >= min.value - 0.0001f && highest <= max.value + 0.0001f;
}

// Releases what each graph holds; the array itself is neither emptied nor freed here.
void emb__free_graph_array(emb_vector<emb_graph> *graphs) {
  if (!graphs) return;
  for (emb_graph &graph : *graphs) emb__free_graph(&graph);
}

// ---------------------------------------------------------------------------
// Descriptors

uint32_t emb__count_descriptors(const emb_effect_descriptor *descriptor, uint32_t count) {
  // The count is a running total passed through the recursion. Started at 0, a root with two
  // childless children returns 3, the root included.
  if (!descriptor) return count;
  ++count;
  for (const emb_effect_descriptor *child : descriptor->children) count = emb__count_descriptors(child, count);
  return count;
}

// Only emitters are tested for the image, but the children of every descriptor are searched, depth
// first, until the first match.
bool emb__subtree_uses_image(const emb_effect_descriptor *descriptor, uint64_t image_hash) {
  if (!descriptor) return false;
  if (emb__is_emitter(descriptor)) {
    const emb_spawn_controls *controls = emb__get_spawn_controls(descriptor);
    if (controls && controls->image_hash == image_hash) return true;
  }
  for (const emb_effect_descriptor *child : descriptor->children)
    if (emb__subtree_uses_image(child, image_hash)) return true;
  return false;
}

uint32_t emb__get_gpu_spawn_mode(const emb_effect_descriptor *emitter) {
  const emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
  // An emitter without spawn controls is treated as a point emitter, so its property flag still
  // picks between the two GPU modes.
  const uint32_t emission = controls ? controls->emission_type : embEmissionType_point;
  switch (emission) {
    case embEmissionType_point:
    case embEmissionType_area:
    case embEmissionType_line:
    case embEmissionType_ellipse:
    case embEmissionType_cylinder:
    case embEmissionType_disc:
    case embEmissionType_user:
      return emitter && (emitter->property_flags & embPropertyFlag_spawn_location_source) ? embGpuSpawnMode_cpu_source
                                                                                          : embGpuSpawnMode_gpu;
    default: return embGpuSpawnMode_cpu_emission;
  }
}

emb_preview_camera_settings *emb__effect_camera_settings(emb_effect_descriptor *effect) {
  if (!effect || !effect->library) return nullptr;
  return effect->library->preview_cameras.at(effect->preview_camera);
}

bool emb__is_path_hash_in_library(const emb_effect_library *library, uint64_t path_hash) {
  return library && library->path_index.Contains(path_hash);
}

// ---------------------------------------------------------------------------
// Library getters

uint32_t emb_GetLibraryErrorStatus(const emb_effect_library *library) { return library ? library->error_status : 0; }

uint32_t emb_GetLibraryFileVersion(const emb_effect_library *library) { return library ? library->file_version : 0; }

uint32_t emb_GetLibraryRootCount(const emb_effect_library *library) { return library ? library->roots.size : 0; }

emb_effect_descriptor *emb_GetLibraryRoot(emb_effect_library *library, uint32_t n) {
  if (!library || n >= library->roots.size) return nullptr;
  return library->roots.data[n];
}

// An empty array gives null, matching a size of 0 from emb_GetPropertiesBufferSize.
emb_particle_properties *emb_GetParticleProperties(emb_effect_library *library) {
  if (!library || library->particle_properties.size == 0) return nullptr;
  return library->particle_properties.data;
}

uint64_t emb_GetPropertiesBufferSize(const emb_effect_library *library) {
  // Widened before multiplying, so the byte count cannot wrap where size_t has 32 bits.
  return library ? uint64_t(library->particle_properties.size) * sizeof(emb_particle_properties) : 0;
}

int32_t emb_GetPropertiesVersion(const emb_effect_library *library) {
  return library ? library->properties_version : 0;
}

uint32_t emb_GetColorRampCount(const emb_effect_library *library) {
  return library ? library->color_ramps.pages.size : 0;
}

emb_color_ramp *emb_GetColorRamp(emb_effect_library *library, uint32_t n) {
  if (!library) return nullptr;
  return library->color_ramps.pages.at(n);
}

int32_t emb_GetColorRampVersion(const emb_effect_library *library) { return library ? library->color_ramp_version : 0; }

emb_gpu_shapes *emb_GetLibraryGPUShapes(emb_effect_library *library) { return library ? library->gpu_shapes : nullptr; }

emb_emitter_path *emb_GetEmitterPath(emb_effect_descriptor *descriptor) { return emb__get_descriptor_path(descriptor); }

// The lookup data belongs to the current runtime context, not to a library. Without a context the
// pointer is null and the size and version are 0.
void *emb_GetGlobalLookupData() {
  emb_runtime_context *context = emb__context;
  return context ? context->lookup.records.data : nullptr;
}

uint64_t emb_GetGlobalLookupDataSize() {
  emb_runtime_context *context = emb__context;
  if (!context) return 0;
  return uint64_t(context->lookup.records.size) * context->lookup.records.element_size;
}

uint32_t emb_GetGlobalLookupDataVersion() {
  emb_runtime_context *context = emb__context;
  return context ? context->lookup.version : 0;
}

// ---------------------------------------------------------------------------
// Numeric conversions

uint32_t emb__pack_color(float red, float green, float blue, float alpha) {
  auto channel = [](float value) -> uint32_t {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;  // below 0, and NaN
    // Catches infinity and large values before the cast, which is undefined for a float that does
    // not fit the integer.
    if (scaled >= 255.0f) return 255;
    return uint32_t(scaled);
  };
  return channel(red) | channel(green) << 8 | channel(blue) << 16 | channel(alpha) << 24;
}

uint16_t emb__cvt_float_to_half(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  const uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude > 0x7F800000) return sign | 0x7E00;  // NaN
  if (magnitude >= 0x477FF000) return sign | 0x7C00;  // 65520 and above round past 65504
  // From 2^-14, the smallest normal half. For 1.0 the bits 0x3F800000 less 0x38000000 leave
  // 0x07800000, and shifting by 13 gives 0x3C00.
  if (magnitude >= 0x38800000) {
    // Normal: the exponent re-biased from 127 to 15, the mantissa cut to 10
    // bits; a carry out of the mantissa correctly bumps the exponent.
    return sign | uint16_t(shift_round_even(magnitude - 0x38000000, 13));
  }
  if (magnitude <= 0x33000000) return sign;  // up to 2^-25: zero (2^-25 itself ties to even)
  // Subnormal: the value in units of 2^-24, from the full 24-bit mantissa.
  const uint32_t exponent = magnitude >> 23;  // 102 to 112
  // Restores the implicit leading bit. The shift runs from 14 to 24: 2^-24 has exponent 103, so
  // 0x800000 shifted by 23 gives 1. Rounding up to 0x400 yields the smallest normal half without a
  // special case.
  const uint32_t mantissa = (magnitude & 0x7FFFFF) | 0x800000;
  return sign | uint16_t(shift_round_even(mantissa, 126 - exponent));
}

// The first value takes the lowest 16 bits, the fourth the highest.
uint64_t emb__cvt_float4_to_half4(const float values[4]) {
  return uint64_t(emb__cvt_float_to_half(values[0])) | uint64_t(emb__cvt_float_to_half(values[1])) << 16 |
         uint64_t(emb__cvt_float_to_half(values[2])) << 32 | uint64_t(emb__cvt_float_to_half(values[3])) << 48;
}

float emb__cvt_half_to_float(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000) << 16;
  const uint32_t exponent = (half >> 10) & 0x1F;
  const uint32_t mantissa = half & 0x3FF;
  if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000 | mantissa << 13);
  // Adding 112 re-biases the exponent from 15 to 127. For 0x3C00, 15 becomes 127, which is 1.0.
  if (exponent != 0) return std::bit_cast<float>(sign | (exponent + 112) << 23 | mantissa << 13);
  // Zero and subnormals: mantissa x 2^-24, exact in single precision.
  const float magnitude = float(mantissa) * 0x1p-24f;
  // Negating the float, rather than testing for zero, keeps negative zero: 0x8000 gives -0.0.
  return sign ? -magnitude : magnitude;
}

emb_quaternion *emb__euler_to_quaternion(emb_quaternion *out, float a, float b, float c) {
  // The runtime's Euler quaternion of (a, b, c) with its vector part read in
  // the order (z, x, y): the same products, so the same bits.
  emb_quaternion q;
  emb__euler_vec_to_quaternion(&q, emb_vec3{a, b, c});
  *out = {q.w, q.z, q.x, q.y};
  return out;
}

// ---------------------------------------------------------------------------
// Strings and the process heap

uint32_t emb__set_str64(emb_str64 *string, const char *text) {
  // Null text is stored as an empty string. The result is read back from the string after Set, so
  // it reflects what was stored.
  if (!string) return 0;
  string->Set(text ? text : "");
  return string->size - 1;
}

// malloc(0) may return null, which would look like a failed allocation, so at least one byte is
// requested.
void *emb__default_allocate(void *, size_t size) { return std::malloc(size ? size : 1); }

void emb__default_deallocate(void *, void *pointer) { std::free(pointer); }

// ---------------------------------------------------------------------------
// GPU emitter usage

void emb__add_gpu_emitter_usage(double tick_ms, const emb_gpu_emitter_usage *record, emb_gpu_usage_totals *usage) {
  if (!record || !usage) return;
  // An emitter without a ring adds to this counter only; its other figures are ignored.
  if (!record->has_ring) {
    ++usage->emitters_without_ring;
    return;
  }
  usage->ring_capacity += record->ring_capacity;
  usage->spawned += record->spawned;
  ++usage->emitters_with_ring;

  double live = 0.0;
  const double reference = record->emitter_time - tick_ms + 1.0;
  const uint32_t capacity = record->batch_capacity;
  // Never visits a batch twice, and is 0 when the capacity is 0, so the modulo below cannot divide
  // by zero.
  const uint32_t count =
      record->batches && capacity ? (record->batch_count < capacity ? record->batch_count : capacity) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The batches form a ring: with capacity 8 and start 6, four batches are read from 6, 7, 0 and
    // 1. The 64-bit sum keeps start + i from wrapping before the modulo.
    const emb_gpu_spawn_batch &batch = record->batches[(uint64_t(record->batch_start) + i) % capacity];
    const double f = batch.time - reference;
    if (!(f > 0.0)) continue;
    // Counts the share of the batch's life still left. With emitter time 1000 and a tick of 16 the
    // reference is 985; a batch of 40 with time 1235 and life 1000 has f = 250 and adds 10. A life
    // of 0 takes the first branch, so it is never a divisor.
    live += f >= double(batch.life) ? double(batch.count) : double(batch.count) * f / double(batch.life);
  }
  // Rounded once per record, so fractions of separate batches add up first.
  usage->estimated_live += uint64_t(live + 0.5);
}

// ---------------------------------------------------------------------------
// Deferred release of pooled banks

bool emb__release_expired_banks(emb_vector<emb_bank_release> *list, emb_soa_buffer *first_buffer, size_t stride,
                                uint32_t bank_count, emb_vector<uint32_t> *free_list, double time) {
  if (!list || !free_list) return false;
  // Counting stops at the first entry still in the future, so the list must be kept in ascending
  // order of time.
  uint32_t expired = 0;
  while (expired < list->size && list->data[expired].time <= time) ++expired;
  if (expired == 0) {
    if (list->size == 0) list->free();
    return true;
  }
  // Reserved before any buffer is freed. If this fails, the list and the banks are unchanged and a
  // later call can try again.
  if (!free_list->reserve(free_list->size + expired)) return false;

  for (uint32_t i = 0; i < expired; ++i) {
    const uint32_t bank = list->data[i].bank;
    // A skipped entry frees nothing, yet it still leaves the list below.
    if (bank >= bank_count || !first_buffer) continue;
    // The stride is in bytes, because the buffers may sit inside larger elements.
    auto *buffer = reinterpret_cast<emb_soa_buffer *>(reinterpret_cast<char *>(first_buffer) + stride * bank);
    // The owner's stream pointers would point into the freed block.
    if (buffer->owner) {
      for (const emb_soa_stream &stream : buffer->streams) {
        void *none = nullptr;
        // Writes a null pointer at a byte offset in the owner, so the type of the field need not
        // be known.
        std::memcpy(static_cast<char *>(buffer->owner) + stream.owner_offset, &none, sizeof none);
      }
    }
    emb__free_soa_buffer(buffer);
    // The bank is offered for reuse only after its buffer has been released.
    free_list->push_back(bank);  // room reserved above
  }

  const uint32_t remaining = list->size - expired;
  if (remaining == 0) {
    list->free();
  } else {
    // Source and target can overlap, hence memmove. With five entries and two expired, entries 2
    // to 4 move to 0 to 2 and keep their time order for the next call.
    std::memmove(static_cast<void *>(list->data), static_cast<const void *>(list->data + expired),
                 size_t(remaining) * sizeof(emb_bank_release));
    list->size = remaining;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Sprite-data frame jobs

void emb__run_sprite_data_frame_job(emb_work_queue *, void *data) {
  // The data pointer must refer to an emb_sprite_data_frame_job; this function does not free it.
  auto *job = static_cast<emb_sprite_data_frame_job *>(data);
  if (!EMB_INVARIANT(job && job->sprite_data)) return;
  emb__link_sprite_data_frame(job->sprite_data, job->frame);
}
