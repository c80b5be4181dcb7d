// Internal queries of the effect-library data model: classes of graph types,
// graph and node access, descriptor predicates, numeric conversions and a few
// small operations on stage-side buffers. Stateless: nothing here allocates,
// except where a function says so, and nothing takes a lock.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "emberloom/math.h"
#include "library/library_internal.h"

struct emb_work_queue;

// ---------------------------------------------------------------------------
// Classes of graph types
//
// Each class is asked of a graph type, or of a graph (by its type; a null
// graph is in no class). Pass a literal type 0 by name (embGraphType_global_life):
// a bare 0 would also match the graph form.

constexpr bool emb__is_global_graph(uint32_t type) { return type <= 16; }

constexpr bool emb__is_rotation_graph(uint32_t type) {
  return (type >= 17 && type <= 19) || type == 25 || type == 26 || (type >= 33 && type <= 35) ||
         (type >= 43 && type <= 45) || (type >= 94 && type <= 96);
}

// The rotation types and the two direction-angle types 70 and 86.
constexpr bool emb__is_angle_graph(uint32_t type) { return emb__is_rotation_graph(type) || type == 70 || type == 86; }

constexpr bool emb__is_direction_graph(uint32_t type) { return type == 70; }

constexpr bool emb__is_scalar_graph(uint32_t type) {
  return (type >= 20 && type <= 24) || (type >= 27 && type <= 32) || (type >= 36 && type <= 42) || type == 46 ||
         type == 47 || (type >= 81 && type <= 93) || (type >= 97 && type <= 101);
}

// Over a particle's life: 48 to 80 except 53 ("overtime_velocity_adjuster"),
// and every type past the last named one (above 101).
constexpr bool emb__is_overtime_graph(uint32_t type) { return (type >= 48 && type <= 80 && type != 53) || type > 101; }

constexpr bool emb__is_overtime_value_graph(uint32_t type) {
  return (type >= 48 && type <= 70) || (type >= 72 && type <= 80);
}

constexpr bool emb__is_overtime_curve_graph(uint32_t type) {
  return type >= 48 && type <= 80 && type != 53 && type != 70;
}

constexpr bool emb__is_overtime_motion_graph(uint32_t type) {
  return type == 59 || type == 63 || type == 68 || type == 71 || type == 72;
}

constexpr bool emb__is_lookup_graph(uint32_t type) { return type >= 55 && type <= 93; }
constexpr bool emb__is_overlength_graph(uint32_t type) { return type >= 81 && type <= 89; }
constexpr bool emb__is_factor_graph(uint32_t type) { return type >= 90 && type <= 93; }
constexpr bool emb__is_transform_graph(uint32_t type) { return type >= 94 && type <= 99; }

// The graph forms. (A template, so that a literal 0 is never taken for a null
// graph.)
#define EMB__GRAPH_CLASS_OF_GRAPH(name)                                                    \
  template <typename Graph, typename = std::enable_if_t<std::is_same_v<Graph, emb_graph>>> \
  inline bool name(const Graph *graph) {                                                   \
    return graph && name(graph->type);                                                     \
  }
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_global_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_rotation_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_angle_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_direction_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_scalar_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_overtime_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_overtime_value_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_overtime_curve_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_overtime_motion_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_lookup_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_overlength_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_factor_graph)
EMB__GRAPH_CLASS_OF_GRAPH(emb__is_transform_graph)
#undef EMB__GRAPH_CLASS_OF_GRAPH

// ---------------------------------------------------------------------------
// Graphs of a descriptor

// The graph at a position of the descriptor's main graph set, or null when the
// descriptor has no such set (or no library) or the set no such position.
emb_graph *emb__get_effect_graph(emb_effect_descriptor *descriptor, uint32_t position);
// The same in the descriptor's transform graph set.
emb_graph *emb__get_effect_transform_graph(emb_effect_descriptor *descriptor, uint32_t position);
// The set that holds graphs of the type: the transform set's index for the
// transform types (94 and above), else the main set's (EMB_NO_INDEX when the
// descriptor has none).
uint32_t emb__get_effect_graph_set_index(const emb_effect_descriptor *descriptor, uint32_t graph_type);

// The graph of a force named by a key "<graph name>_<force slot>", such as
// "force_wave_2": null unless the descriptor is a particle emitter with
// emitter properties, the key ends in '_' and decimal digits only, the slot is
// below the force count and has a graph set, the name is in the runtime's
// graph-name map and its position lies within that set.
emb_graph *emb__get_force_graph_by_key(emb_effect_descriptor *descriptor, const emb_str256 *key);

// ---------------------------------------------------------------------------
// Nodes

// The first node's value, or null when the graph has no node.
float *emb__graph_first_node_value(emb_graph *graph);
// The first node whose frame and value both equal the given ones exactly, or null.
emb_graph_node *emb__find_graph_node(emb_graph *graph, float frame, float value);
// Appends a node with the given fields (frame 0 when the graph has no node
// yet), clamped to the graph's value range class, with index = node count and
// the graph's next id; no sorting. Returns the stored node, or null (graph
// unchanged) when node storage ran out.
emb_graph_node *emb__append_graph_node(emb_graph *graph, float frame, float value, float left_x, float left_y,
                                       float right_x, float right_y, uint32_t flags);
// Removes a node of the graph (later nodes move down) and renumbers the rest.
// A node that is not one of the graph's is ignored.
void emb__delete_graph_node(emb_graph *graph, emb_graph_node *node);
// Swaps the values of nodes j and n-1-j for every j below n-1-j; frames and
// handles stay.
void emb__reverse_graph_values(emb_graph *graph);
// 1 when the node has the curve flag (bit 0), else 0.
inline uint32_t emb__is_curve_node(const emb_graph_node *node) {
  return node ? (node->flags & embGraphNodeFlag_curve) : 0u;
}
// True when the cubic Bezier of the values (start, first handle, second
// handle, end) stays within the value bounds of the graph's value range class,
// widened by 0.0001 on each side. Any NaN gives false.
bool emb__is_bezier_in_range(const emb_graph *graph, float start, float first_handle, float second_handle, float end);
// Frees the node storage of every graph of the array (the array itself stays).
void emb__free_graph_array(emb_vector<emb_graph> *graphs);

// ---------------------------------------------------------------------------
// Descriptors

// Descriptors in the subtree, the descriptor itself included, added to count.
uint32_t emb__count_descriptors(const emb_effect_descriptor *descriptor, uint32_t count = 0);
// Property flag 0x40000.
inline bool emb__is_hidden(const emb_effect_descriptor *descriptor) {
  return descriptor && (descriptor->property_flags & embPropertyFlag_hidden) != 0;
}
// A particle emitter or a ribbon emitter.
inline bool emb__is_emitter(const emb_effect_descriptor *descriptor) {
  return descriptor &&
         (descriptor->type == embDescriptorType_emitter || descriptor->type == embDescriptorType_ribbon_emitter);
}
// An effect with no parent or with a folder as parent.
inline bool emb__is_root_effect(const emb_effect_descriptor *descriptor) {
  return descriptor && descriptor->type == embDescriptorType_effect &&
         (!descriptor->parent || descriptor->parent->type == embDescriptorType_folder);
}
// True when the descriptor, or any descendant, is an emitter or ribbon
// emitter whose spawn controls' "image_hash" is the hash.
bool emb__subtree_uses_image(const emb_effect_descriptor *descriptor, uint64_t image_hash);

// Where an emitter's particles are spawned, for the editor's note on GPU
// emitters.
enum emb_gpu_spawn_mode : uint32_t {
  embGpuSpawnMode_gpu = 0,  // "Spawns on the GPU"
  embGpuSpawnMode_cpu_emission = 1,  // "Spawns on the CPU: %s emission type"
  embGpuSpawnMode_cpu_source = 2,  // "Spawns on the CPU: a spawn source"
};
// Emission types Point, Area, Line, Ellipse, Cylinder, Disc and User give 2
// when the emitter is a spawn source ("spawn_location_source"), else 0; the
// other emission types give 1. An emitter without spawn controls counts as
// emission type Point.
uint32_t emb__get_gpu_spawn_mode(const emb_effect_descriptor *emitter);

// The effect's preview camera in its library, or null when it has none.
emb_preview_camera_settings *emb__effect_camera_settings(emb_effect_descriptor *effect);
// Whether the library's path index holds the path hash.
bool emb__is_path_hash_in_library(const emb_effect_library *library, uint64_t path_hash);

// ---------------------------------------------------------------------------
// Numeric conversions

// RGBA8 of four channels expected in [0, 1]: each times 255 and truncated,
// above 255 taken as 255 (below 0, and NaN, as 0); red in bits 0-7, green
// 8-15, blue 16-23, alpha 24-31.
uint32_t emb__pack_color(float red, float green, float blue, float alpha);

// One float as an IEEE 754 binary16, rounded to nearest even: magnitudes that
// round past 65504 (from 65520 up) become infinity 0x7C00, NaN becomes 0x7E00,
// magnitudes up to 2^-25 become zero, each with the float's sign.
uint16_t emb__cvt_float_to_half(float value);
// Four floats as four halves in one 64-bit value, the first in bits 0-15.
uint64_t emb__cvt_float4_to_half4(const float values[4]);
// The float a half stands for (exact).
float emb__cvt_half_to_float(uint16_t half);

// Quaternion (w, x, y, z) of the angles a, b, c in radians (the editor passes
// pitch, yaw, roll): with ca, sa the cosine and sine of a / 2, and likewise
// for b and c, w = ca cb cc + sa sb sc, x = ca cb sc - sa sb cc,
// y = sa cb cc + ca sb sc, z = ca sb cc - sa cb sc. Returns out.
emb_quaternion *emb__euler_to_quaternion(emb_quaternion *out, float a, float b, float c);

// sqrt(x x + y y + z z).
inline float emb__length_vec3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }
inline float emb__length_vec3(emb_vec3 v) { return emb__length_vec3(v.x, v.y, v.z); }

// ---------------------------------------------------------------------------
// Strings

// Copies the text into the string (cut to 63 characters; null counts as "")
// and sets its size to length + 1. Returns the length.
uint32_t emb__set_str64(emb_str64 *string, const char *text);

// ---------------------------------------------------------------------------
// Process heap

// A block of size bytes from the process heap (16-byte aligned), the allocate
// callback used when the host supplies none; release it with
// emb__default_deallocate. Null when the heap has no room.
void *emb__default_allocate(void *user, size_t size);
void emb__default_deallocate(void *user, void *pointer);

// ---------------------------------------------------------------------------
// GPU emitter usage

// Totals of a stage's GPU emitters, added to by emb__add_gpu_emitter_usage.
struct emb_gpu_usage_totals {
  uint32_t emitters_without_ring;
  uint64_t ring_capacity;  // sum of ring sizes
  uint64_t spawned;  // sum of spawned counts
  uint32_t emitters_with_ring;
  uint64_t estimated_live;  // particles estimated still alive
};

// One batch of particles spawned into a GPU emitter's ring.
struct emb_gpu_spawn_batch {
  double time;  // ms on the emitter's clock at which the batch has lived out
  uint32_t count;  // particles in the batch
  float life;  // ms over which the batch dies out before that time
};

// What the usage count reads of a GPU emitter record: whether it has a ring,
// its ring size and spawned count, its clock and its ring of recorded batches.
struct emb_gpu_emitter_usage {
  bool has_ring;
  uint64_t ring_capacity;
  uint64_t spawned;
  double emitter_time;  // the emitter's clock, ms
  const emb_gpu_spawn_batch *batches;
  uint32_t batch_capacity;  // ring slots of batches
  uint32_t batch_start;  // slot of the oldest recorded batch
  uint32_t batch_count;  // recorded batches
};

// Adds one GPU emitter to the totals. Without a ring only the count of
// emitters without a ring grows. With one: its ring size and spawned count are
// added, the count of emitters with a ring grows, and the live estimate grows
// by the sum over its batches of f = time - (emitter time - tick_ms + 1):
// nothing for f <= 0, the whole count for f >= life, else count x f / life;
// the sum rounded to nearest. tick_ms is the stage's tick length.
void emb__add_gpu_emitter_usage(double tick_ms, const emb_gpu_emitter_usage *record, emb_gpu_usage_totals *usage);

// ---------------------------------------------------------------------------
// Deferred release of pooled banks

// A bank waiting in a pool, to be released once the stage time reaches `time`.
struct emb_bank_release {
  uint32_t bank;  // index in the bank array
  double time;  // ms of stage time
};

// Releases the banks of the list (oldest first) whose release time is at most
// time: each bank's structure-of-arrays buffer is freed and left empty, the
// owner record's stream pointers are cleared, and its index is pushed on the
// free list; processing stops at the first later entry. The released entries
// leave the front of the list; an emptied list's storage is freed. An entry
// whose index is past the bank array is dropped without a release. A time of
// 2^31 releases everything. False, with nothing released, when the free list
// could not grow.
//
// The banks are bank_count records of `stride` bytes, the first of whose
// buffers is `first_buffer` (the template form finds it from a member).
bool emb__release_expired_banks(emb_vector<emb_bank_release> *list, emb_soa_buffer *first_buffer, size_t stride,
                                uint32_t bank_count, emb_vector<uint32_t> *free_list, double time);

template <typename Bank>
bool emb__release_expired_banks(emb_vector<emb_bank_release> *list, emb_vector<Bank> *banks,
                                emb_soa_buffer Bank::*buffer, emb_vector<uint32_t> *free_list, double time) {
  emb_soa_buffer *first = banks->size ? &(banks->data[0].*buffer) : nullptr;
  return emb__release_expired_banks(list, first, sizeof(Bank), banks->size, free_list, time);
}

inline bool emb__release_expired_banks(emb_vector<emb_bank_release> *list, emb_vector<emb_soa_buffer> *banks,
                                       emb_vector<uint32_t> *free_list, double time) {
  return emb__release_expired_banks(list, banks->size ? banks->data : nullptr, sizeof(emb_soa_buffer), banks->size,
                                    free_list, time);
}

// ---------------------------------------------------------------------------
// Sprite-data frame jobs

// One frame of a recording's per-frame step, posted as a job.
struct emb_sprite_data_frame_job {
  emb_sprite_data *sprite_data;
  uint32_t frame;
};

// Job entry (an emb_job_function): runs the per-frame step of sprite-data
// processing for the job's sprite data and frame. data is an
// emb_sprite_data_frame_job.
void emb__run_sprite_data_frame_job(emb_work_queue *queue, void *data);

// The per-frame step itself, defined by sprite-data recording
// (stage/recording/recording.cpp): links the sprites of one compressed frame to the same
// particles in the previous compressed frame (the last for frame 0): among the
// previous frame's sprites of the same layer with the same uid and an age not
// above the sprite's, the smallest age difference wins (a later one of equal
// difference replaces an earlier one; a difference below 2 ends the search);
// -1 without a candidate. Touches only that frame's links.
void emb__link_sprite_data_frame(emb_sprite_data *sprite_data, uint32_t frame);
