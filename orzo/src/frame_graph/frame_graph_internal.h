// Orzo frame graph internals: the records of a graph (passes, resources and
// their usage records), the compiled plan (groups, levels, waves, transient
// records, planned barriers), the queue table the plan is made for, and the
// operations shared by building, compiling and caching.
//
// Every record and table of a graph lives in the graph's own linear arena:
// the graph record, its nodes and every table they and the compiled plan
// hold. Nothing is freed on its own; the arena goes as a whole with the
// graph. Records that callers hold by pointer (passes, resources) live in
// deques so that they never move while the graph grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orzo/frame_graph.h"
#include "orzo/memory.h"
#include "orzo/images.h"
#include "orzo/buffers.h"
#include "orzo/commands.h"  // queue kinds

struct orzo_device;
struct orzo_execution_timeline;

// ---------------------------------------------------------------------------
// The graph's arena

// The arena that tables made on this thread come from: the graph being built
// here, or the graph being compiled or executed (null: the process heap).
orzo_linear_arena *orzo__graph_arena_in_use();
// size bytes at a 16-byte boundary from the arena (a new block is chained
// when none has room), or from the heap when the arena is null.
void *orzo__graph_arena_allocate(orzo_linear_arena *arena, size_t size);
// Memory of the arena stays until the arena goes; heap memory is freed.
void orzo__graph_arena_release(orzo_linear_arena *arena, void *pointer);

// Makes the graph's arena the one in use on this thread while it lives.
class orzo_graph_arena_scope {
 public:
  explicit orzo_graph_arena_scope(orzo_linear_arena *arena);
  ~orzo_graph_arena_scope();
  orzo_graph_arena_scope(const orzo_graph_arena_scope &) = delete;
  orzo_graph_arena_scope &operator=(const orzo_graph_arena_scope &) = delete;

 private:
  orzo_linear_arena *previous_;
};

// The allocator of every graph table: it takes the arena in use when made
// and keeps it, so a table grows in its own graph's arena wherever it grows.
template <class T>
struct orzo_graph_allocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  orzo_linear_arena *arena;
  orzo_graph_allocator() noexcept : arena(orzo__graph_arena_in_use()) {}
  template <class U>
  orzo_graph_allocator(const orzo_graph_allocator<U> &other) noexcept : arena(other.arena) {}
  T *allocate(size_t count) {
    static_assert(alignof(T) <= 16, "graph arena allocations are 16-byte aligned");
    return static_cast<T *>(orzo__graph_arena_allocate(arena, count * sizeof(T)));
  }
  void deallocate(T *pointer, size_t) noexcept { orzo__graph_arena_release(arena, pointer); }
};
template <class T, class U>
bool operator==(const orzo_graph_allocator<T> &a, const orzo_graph_allocator<U> &b) {
  return a.arena == b.arena;
}
template <class T, class U>
bool operator!=(const orzo_graph_allocator<T> &a, const orzo_graph_allocator<U> &b) {
  return a.arena != b.arena;
}
template <class T>
using orzo_graph_vector = std::vector<T, orzo_graph_allocator<T>>;
template <class T>
using orzo_graph_deque = std::deque<T, orzo_graph_allocator<T>>;

// ---------------------------------------------------------------------------
// Usage kinds and their table

enum orzo_usage_kind : uint32_t {
  ORZO_USAGE_VERTEX_READ = 1,
  ORZO_USAGE_INDEX_READ = 2,
  ORZO_USAGE_UNIFORM_READ = 3,
  ORZO_USAGE_STORAGE_BUFFER_READ = 4,
  ORZO_USAGE_STORAGE_BUFFER_WRITE = 5,
  ORZO_USAGE_STORAGE_BUFFER_READ_WRITE = 6,
  ORZO_USAGE_INDIRECT_READ = 7,
  ORZO_USAGE_TRANSFER_BUFFER = 8,
  ORZO_USAGE_SAMPLED_READ = 9,
  ORZO_USAGE_STORAGE_IMAGE_READ = 10,
  ORZO_USAGE_STORAGE_IMAGE_WRITE = 11,
  ORZO_USAGE_STORAGE_IMAGE_READ_WRITE = 12,
  ORZO_USAGE_COLOUR_WRITE = 13,
  ORZO_USAGE_COLOUR_READ = 15,
  ORZO_USAGE_DEPTH_READ = 16,
  ORZO_USAGE_DEPTH_WRITE = 17,
  ORZO_USAGE_DEPTH_READ_WRITE = 18,
  ORZO_USAGE_INPUT_ATTACHMENT_READ = 19,
  ORZO_USAGE_TRANSFER_SOURCE = 20,
  ORZO_USAGE_PRESENT = 21,
  ORZO_USAGE_TRANSFER_DESTINATION = 22,  // an image written by a transfer pass
};

// Stage bit that stands for the index-input stage (64-bit in Vulkan).
inline constexpr uint32_t ORZO_STAGE_INDEX_INPUT = 0x20000;
inline constexpr uint64_t ORZO_VK_STAGE2_INDEX_INPUT = 0x1000000000ull;
inline constexpr uint32_t ORZO_WRITE_ACCESSES = 0x1540;
inline constexpr uint32_t ORZO_READ_ACCESSES = 0xAA7;
inline constexpr uint32_t ORZO_ATTACHMENT_ACCESSES = 0x780;

// One connection of a pass to a resource (64 bytes).
struct orzo_resource_usage {
  orzo_resource_node *resource;
  uint32_t stage;
  uint32_t layout;
  uint32_t aspect;
  uint32_t kind;
  uint32_t access;
  uint32_t load_op;
  uint32_t store_op;
  uint32_t stencil_load_op;
  uint32_t stencil_store_op;
  float clear[4];
  uint32_t is_write;
};
static_assert(sizeof(orzo_resource_usage) == 64);

// Name-keyed usage records of a pass or group: keys sorted by name hash.
struct orzo_connection_table {
  orzo_graph_vector<std::pair<uint64_t, uint32_t>> keys;
  orzo_graph_vector<orzo_resource_usage> records;
};

// ---------------------------------------------------------------------------
// Passes and resources

enum : uint32_t {
  ORZO_PASS_RENDER = 1,
  ORZO_PASS_COMPUTE = 2,
  ORZO_PASS_TRANSFER = 4,
};
enum : uint32_t {
  ORZO_PASS_DO_NOT_CULL = 0x02,
  ORZO_PASS_CULLED = 0x04,
  ORZO_PASS_MULTISAMPLED = 0x08,
  ORZO_PASS_SYNC = 0x20,
};

struct orzo_pass_node {
  uint64_t header;  // struct type word | id << 32
  const char *name;
  uint64_t reserved[2];
  uint32_t stage_mask;
  uint32_t kind;
  orzo_connection_table inputs;
  orzo_connection_table outputs;
  uint64_t group_key;
  orzo_pass_task task;
  void *task_data;
  uint32_t pass_flags;
  uint32_t queue_class;
  uint32_t id;
};

enum : uint32_t {
  ORZO_RESOURCE_IMAGE = 0x01,
  ORZO_RESOURCE_BUFFER = 0x02,
  ORZO_RESOURCE_VERTEX = 0x04,
  ORZO_RESOURCE_INDEX = 0x08,
  ORZO_RESOURCE_INDIRECT = 0x10,
  ORZO_RESOURCE_SWAPCHAIN = 0x20,
  ORZO_RESOURCE_DEVICE_FORMAT = 0x40,
  ORZO_RESOURCE_IMAGE_LIKE = 0x61,
};
enum : uint32_t {
  ORZO_NODE_TRANSIENT = 0x001,
  ORZO_NODE_IMPORTED = 0x002,
  ORZO_NODE_ESSENTIAL = 0x020,
  ORZO_NODE_NEW_VERSION = 0x080,
  ORZO_NODE_WRITTEN = 0x100,
  ORZO_NODE_IMAGE_WRITTEN = 0x200,
  ORZO_NODE_IMAGE_READ = 0x400,
};

// One use of a resource in execution order (kept on version 0).
struct orzo_usage_history_entry {
  uint32_t group;
  orzo_resource_usage usage;
  uint32_t queue_family;
  uint32_t order;
  uint32_t released;
};

struct orzo_resource_node {
  uint32_t header;
  const char *name;
  uint32_t kind;
  uint32_t id;
  uint32_t version;
  uint32_t base_id;
  orzo_frame_graph *graph;
  orzo_resource_node *root;
  uint64_t buffer_size;
  orzo_buffer_info buffer_info;
  float clear_color[4];
  orzo_image_info image;
  uint32_t current_layout;
  uint32_t *image_layout_ref;
  void *image_view;
  orzo_image *imported_image;
  orzo_buffer *buffer;
  int32_t bindless_indexes[4];
  uint32_t reader_count;
  uint32_t initial_queue_family;
  uint32_t initial_layout;
  uint32_t initial_access;
  uint32_t initial_stage;
  uint32_t aliasing_stage;
  uint32_t aliasing_access;
  uint32_t transient_index;
  orzo_graph_vector<orzo_usage_history_entry> usage_history;
  uint32_t producer_group;
  orzo_graph_vector<uint32_t> reading_groups;
  uint32_t node_flags;
  uint32_t first_use;
  uint32_t last_use;
  orzo_buffer_provider buffer_provider;
  orzo_image_provider image_provider;
  // This execution's image provider returned an image (else it only sized
  // the node, which then is a transient of that size).
  bool provider_gave_image;
  void *user_data;
  // Made by tasks during one execution: a view per mip level of the
  // frame's image and their indexes per binding (released with the frame).
  void *mip_views;
  orzo_graph_vector<int32_t> mip_indexes[9];
};

// ---------------------------------------------------------------------------
// The queues a plan is made for

// One queue slot (index 0 graphics, 1 compute, 2 transfer): whether the
// context has it, its family and its capabilities (ORZO_QUEUE_* bits).
struct orzo_graph_queue {
  uint32_t present;
  uint32_t family;
  uint32_t capabilities;
};

// What the graph needs of its context while building and compiling.
struct orzo_graph_environment {
  orzo_graph_queue queues[3];
  uint32_t swapchain_width;
  uint32_t swapchain_height;
  uint32_t swapchain_format;
  uint32_t vsync;
  uint32_t has_swapchain;
  float swapchain_clear[4];
  uint32_t device_format;
  uint32_t sample_count;
  uint64_t buffer_alignment;
  uint64_t graph_allocation_size;  // bytes a kept graph may take (frame_graph_allocation_size)
  orzo_device *device;
};

// ---------------------------------------------------------------------------
// The plan

// A barrier planned at compile time; the executor fills in the handle.
struct orzo_planned_barrier {
  orzo_resource_node *node;
  uint32_t src_access;
  uint32_t dst_access;
  uint32_t old_layout;
  uint32_t new_layout;
  uint32_t src_family;
  uint32_t dst_family;
  uint64_t src_stage;  // 64-bit pipeline stages
  uint64_t dst_stage;
  uint32_t aspect;
  uint32_t mip_levels;
  uint32_t layers;
  // 1 on the barrier before a transient's first use: at execution it also
  // waits for what earlier executions last did with the arena memory the
  // transient is placed in.
  uint32_t carries;
};

struct orzo_group_barriers {
  orzo_graph_vector<orzo_planned_barrier> images_before;
  orzo_graph_vector<orzo_planned_barrier> buffers_before;
  orzo_graph_vector<orzo_planned_barrier> images_after;
  orzo_graph_vector<orzo_planned_barrier> buffers_after;
  // Before the first use of a transient buffer that needs no barrier within
  // the graph: recorded only when its arena memory was used before.
  orzo_graph_vector<orzo_planned_barrier> buffers_carried;
  // Before a dispatch that writes buffers after draws in its batch: one
  // memory barrier over all memory, with no node, since the draws' shaders
  // reach the bindless array's buffers whether their pass declared them or
  // not. No stages when the group needs none.
  orzo_planned_barrier shaders_before{};
};

struct orzo_group_queue {
  uint32_t slot;  // queue index: 0 graphics, 1 compute, 2 transfer
  uint32_t queue_family;
  uint32_t stage_mask;
  uint32_t queue_type;
};

enum : uint32_t {
  ORZO_GROUP_WRITES_SWAPCHAIN = 0x10,
  ORZO_GROUP_SYNC = 0x20,
};

struct orzo_pass_group {
  orzo_group_queue requested;
  orzo_group_queue effective;
  orzo_connection_table inputs;
  orzo_connection_table outputs;
  orzo_graph_vector<orzo_resource_node *> created;
  orzo_graph_vector<orzo_resource_node *> released;
  uint32_t order;
  orzo_group_barriers barriers;
  uint32_t renders;
  orzo_graph_vector<orzo_pass_node *> passes;
  uint32_t group_flags;
  uint64_t key;
  // Groups this one must follow besides its inputs' producers (later
  // writers of one resource on another queue).
  orzo_graph_vector<uint32_t> after;
  // The backend's barrier record of the group (slot 71, in the graph's arena).
  void *backend_record;
};

struct orzo_graph_level {
  uint32_t number;
  uint32_t queue_mask;
  orzo_graph_vector<uint32_t> groups;
};

struct orzo_batch_semaphore {
  uint32_t kind;  // 1 image available (wait), 2 present (signal)
  uint32_t stage;
};

struct orzo_queue_batch {
  uint32_t header;  // struct type word when the queue has work in this wave
  uint32_t queue_family;
  uint32_t queue_type;
  orzo_graph_vector<uint32_t> groups;
  uint32_t writes_swapchain;
  orzo_graph_vector<orzo_batch_semaphore> waits;
  orzo_graph_vector<orzo_batch_semaphore> signals;
  uint32_t stage_mask;
  uint32_t cross_queue_wait_stages;
  uint32_t first_on_queue;
  // The backend's record of the batch (slot 83, in the graph's arena).
  void *backend_record;
};

struct orzo_wave_submission {
  uint32_t header;
  uint32_t queue_mask;
  orzo_queue_batch batches[3];
};

struct orzo_transient_record {
  orzo_resource_node *node;
  uint32_t category;
  uint64_t size;
  uint64_t offset;
  uint64_t alignment;
  uint32_t first_use;
  uint32_t last_use;
  uint32_t first_wave_queue;
  uint32_t last_wave_queue;
  uint32_t first_wave;
  uint32_t last_wave;
  uint32_t placed;  // placed for the current execution
  orzo_buffer buffer;  // the range a placed transient buffer's node takes
  // A transient image per frame in flight, kept while its description,
  // its arena's memory and its offset stay the same (released with the
  // graph), and where it lies in that memory.
  orzo_handle images[2];
  orzo_image_info image_infos[2];
  struct image_place {
    uint64_t size;
    uint64_t alignment;
    uint64_t offset;
    uint32_t category;
    uint32_t serial;  // the arena's serial when the image was bound
    void *memory;  // the arena memory it is bound to
  } image_places[2];
  // An image made for this execution, not yet bound, and its description.
  orzo_handle new_image;
  orzo_image_info new_info;
};

// Placement figures of one memory category in the graph's last execution.
struct orzo_transient_statistics {
  uint32_t category;
  uint32_t record_count;
  uint32_t executions;
  uint64_t placed_size;  // the arena's end: bytes the category takes
  uint64_t peak_size;
  uint64_t unaliased_size;  // the sum of the records' sizes
};

struct orzo_frame_graph {
  uint32_t header;
  uint32_t flags;
  uint32_t status;
  uint32_t culled_pass_count;
  uint32_t dropped_transient_count;
  const char *name;
  // The arena that holds this record and every table of the graph.
  orzo_linear_arena *arena;
  orzo_context *context;
  orzo_graph_environment environment;
  orzo_graph_deque<orzo_pass_node> passes;
  orzo_graph_deque<orzo_resource_node> resources;
  orzo_graph_vector<std::pair<uint64_t, uint32_t>> resource_names;  // sorted name hash -> resource_list index
  orzo_graph_vector<orzo_resource_node *> resource_list;
  orzo_graph_vector<std::pair<uint32_t, uint32_t>> versions_by_id;  // sorted base id -> version_lists index
  orzo_graph_vector<orzo_graph_vector<orzo_resource_node *>> version_lists;
  orzo_graph_vector<orzo_pass_group> pass_groups;
  orzo_graph_vector<std::pair<uint64_t, uint32_t>> group_keys;
  orzo_graph_vector<orzo_graph_level> levels;
  orzo_graph_vector<uint32_t> execution_list;
  orzo_graph_vector<orzo_resource_node *> provided_resources;
  orzo_graph_vector<orzo_transient_record> transients;
  orzo_graph_vector<orzo_wave_submission> waves;
  uint64_t submission_hash;
  orzo_resource_node *swapchain_node;
  uint32_t signals_frame_timeline;
  uint32_t present_wave;
  uint32_t node_counter;
  uint64_t cache_key_hash;
  // The whole key (its 16-byte head and a copy of the caller data), so that
  // a cache hit never rests on the hash alone.
  orzo_graph_vector<unsigned char> cache_key_bytes;
  uint32_t has_cache_key;
  uint64_t cached_size;
  // Execution: the timeline the last wave signals (orzo_SignalTimeline),
  // the queue timeline values the last execution signalled per queue
  // index (0: none), the transient arenas held while executing.
  orzo_execution_timeline *signal_timeline;
  uint64_t queue_values[3];
  orzo_graph_vector<struct orzo_transient_arena *> arenas;
  uint32_t executions;
  orzo_transient_statistics transient_statistics[8];
  uint32_t transient_statistics_count;
  // The semaphore set of the graph's name (backend slot 6), which waves
  // signal and the next wave waits for.
  struct orzo_frame_graph_semaphores *semaphores;
  // The descriptor sets bound for every pass and their pipeline layout: the
  // device's global bindless set and standard layout unless the builder
  // chose others (orzo_SetDescriptorSets).
  orzo_graph_vector<struct orzo_descriptor_set *> descriptor_sets;
  struct orzo_pipeline_layout *descriptor_layout;
  // The record of the command list that pass tasks record into (slot 78, in
  // the graph's arena): the command buffer of the queue batch being recorded.
  struct orzo_vk_command_list_record *command_list_record;
};

// ---------------------------------------------------------------------------
// Operations

// XXH64 of a name (without its terminating zero), seed 0xABCDEF99.
uint64_t orzo__name_hash(const char *name);
// Index of key in a sorted key table, or -1.
int64_t orzo__find_key(const orzo_graph_vector<std::pair<uint64_t, uint32_t>> &keys, uint64_t key);
// Inserts {key, index} at its sorted place (the caller checked it is absent).
void orzo__insert_key(orzo_graph_vector<std::pair<uint64_t, uint32_t>> &keys, uint64_t key, uint32_t index);
// Stores a record under its name: an equal name is overwritten.
void orzo__table_store(orzo_connection_table &table, const orzo_resource_usage &record);
// The record stored under the name hash, or null.
const orzo_resource_usage *orzo__table_find(const orzo_connection_table &table, uint64_t name_hash);

// Aspect mask of a VkFormat: depth, stencil, both or colour.
uint32_t orzo__usage_aspect(uint32_t format);
// Fills an image usage record of a kind from the usage-kind table.
orzo_resource_usage orzo__image_usage_record(orzo_resource_node *node, uint32_t kind, uint32_t format, uint32_t load,
                                             uint32_t stencil_load, uint32_t stage);
// Fills a buffer usage record; false for a kind outside the table.
bool orzo__buffer_usage_record(orzo_resource_node *node, uint32_t kind, uint32_t stage, orzo_resource_usage *record);
// 32-bit stage bits to 64-bit synchronization2 stages.
uint64_t orzo__stage_to_vk2(uint32_t stage);

// The thread's graph being built, or null.
orzo_frame_graph *orzo__building_graph();
orzo_pass_node *orzo__current_pass();
// Registers a filled node in the graph; returns the stored node.
orzo_resource_node *orzo__add_resource_node(orzo_frame_graph *graph, const orzo_resource_node &node);
orzo_pass_node *orzo__new_pass_node(orzo_frame_graph *graph, const char *name, uint32_t kind);
// The version list of a node's base resource.
orzo_graph_vector<orzo_resource_node *> *orzo__version_list(orzo_frame_graph *graph, uint32_t base_id);
orzo_graph_vector<orzo_resource_node *> *orzo__new_resource_version(orzo_resource_node *node);

// Sets the descriptor sets of the graph being built on this thread; false
// when none is being built.
bool orzo__set_graph_descriptor_sets(struct orzo_pipeline_layout *layout, struct orzo_descriptor_set *const *sets,
                                     uint32_t count);
// Compiles the thread's graph; the outcome is its status.
orzo_frame_graph *orzo__compile_frame_graph();
// The image barriers around every use of an image-like node, in the order
// of its usage history.
void orzo__emit_image_barriers(orzo_frame_graph *graph, orzo_resource_node *node);
// The rendering description of a render group for this execution (its
// attachments, render area and render-pass key); false when the group does
// not render or its attachments do not agree.
bool orzo__prepare_group_rendering(orzo_context *context, orzo_frame_graph *graph, orzo_pass_group &group,
                                   struct orzo_rendering_description &description);
// Plans barriers, swapchain semaphores and the submission hash.
void orzo__plan_synchronisation(orzo_frame_graph *graph);

// The environment a context gives its graphs. Tests may replace it for the
// calling thread (a faked queue table, swapchain size); null restores the
// context's own.
void orzo__graph_environment(orzo_context *context, orzo_graph_environment *environment);
void orzo__override_graph_environment(const orzo_graph_environment *environment);
// The context's own words (queues, swapchain, device formats, allocation size).
void orzo__context_graph_environment(orzo_context *context, orzo_graph_environment *environment);
// Context flags: a graph was begun this frame; a graph will not run (invalid:
// the frame presents blank; nothing to run: no graph counts as begun).
void orzo__note_graph_begun(orzo_context *context);
void orzo__note_graph_not_run(orzo_context *context, uint32_t status);

// Bytes of every block of the graph's arena, and whether it had to chain
// more than its first block.
uint64_t orzo__graph_arena_capacity(const orzo_frame_graph *graph);
bool orzo__graph_arena_grew(const orzo_frame_graph *graph);

// Cache: keeps a compiled graph with a key; lookups compare the whole key.
uint64_t orzo__cache_key_hash(const orzo_frame_graph_cache_key *key);
void orzo__cache_frame_graph(orzo_frame_graph *graph);
// The graph kept under hash whose whole key equals key's, or null.
orzo_frame_graph *orzo__cache_lookup(orzo_context *context, uint64_t hash, const orzo_frame_graph_cache_key *key);
// Number of graphs the context keeps.
uint32_t orzo__cached_graph_count(orzo_context *context);

// The buffer placed this execution for the layer's transient resource that
// the command list's current pass connects, or null.
orzo_buffer *orzo__pass_layer_buffer(orzo_command_list *list, const void *layer);

// After an execution: the per-mip views and indexes tasks took go back once
// the frame's work is done.
void orzo__retire_transient_views(orzo_frame_graph *graph);

// Frees a graph that is not kept by a cache (kept graphs are freed by their
// cache). Clears the thread's builder when it holds the graph.
void orzo__destroy_frame_graph(orzo_frame_graph *graph);
// The size of a transient buffer that a graph not yet freed has bound to its
// node for the current execution: true with *size set. False for any other
// pointer (a buffer of a freed graph, one left from an earlier execution, or
// none of a graph's), which is then never read.
bool orzo__live_graph_buffer_size(const orzo_buffer *buffer, uint64_t *size);

// ---------------------------------------------------------------------------
// Transients (transients.cpp)

// One arena of a memory category (0 device-local buffers, 1 host-visible
// buffers, 2 + the memory type index for images), with a backing per frame
// in flight that only grows: a buffer for the buffer categories, device
// memory for the image ones.
struct orzo_transient_arena {
  uint32_t category;
  uint32_t in_use;
  orzo_buffer *backing[2];
  struct orzo_vk_memory_record *memory[2];
  uint64_t memory_size[2];
  uint64_t peak[2];
  uint32_t replacements[2];
  orzo_frame_graph *owner[2];
  uint32_t serial[2];
  // What executions on this frame slot's backing did with it, per queue
  // index (0 graphics, 1 compute, 2 transfer): the stages of every use and
  // the writes (the next user's first barriers on that queue wait on them;
  // a barrier cannot order work of another queue). A new backing starts
  // clean.
  uint64_t used_stages[2][3];
  uint32_t written_access[2][3];
};

// The arenas a context keeps for its graphs, the backings and arenas handed
// back per frame slot (released at that slot's next cleanup), and how many
// backings were ever made.
struct orzo_transient_pool {
  std::vector<orzo_transient_arena *> arenas;
  std::vector<orzo_buffer *> retired[2];
  std::vector<struct orzo_vk_memory_record *> retired_memory[2];
  std::vector<orzo_transient_arena *> returned[2];
  uint32_t serial;
  uint64_t backings_made;
};

// The stages and writes earlier executions left on queue index q in the
// arena memory of a placed transient of the graph (for the barrier before
// its first use, recorded on that queue); zero when the memory is fresh.
void orzo__carried_use(orzo_frame_graph *graph, orzo_resource_node *node, uint32_t slot, uint32_t queue,
                       uint64_t *stages, uint32_t *access);
// Adds the uses of the graph's placed transients to their arenas, once the
// graph's work is submitted.
void orzo__carry_transient_uses(orzo_frame_graph *graph, uint32_t slot);

// The context's pool (made on first use; null only when context is null).
orzo_transient_pool *orzo__transient_pool(orzo_context *context);
// Sizes, aliases and binds the graph's transients for the frame slot. 0 on
// failure (logged to the device log).
int orzo__place_transients(orzo_context *context, orzo_frame_graph *graph);
orzo_transient_arena *orzo__acquire_transient_arena(orzo_context *context, orzo_frame_graph *graph, uint32_t category);
// Grows the arena's backing of the slot to hold size bytes: by half again,
// in whole MiB, at least 1 MiB. 0 when the backing cannot be made.
int orzo__ensure_arena_backing(orzo_context *context, orzo_transient_arena *arena, uint32_t slot, uint64_t size);
// Queues every transient image of the graph for release (the device frees
// them once the frames that used them are done).
void orzo__release_transient_images(orzo_frame_graph *graph);
// Hands the graph's arenas back to the context (free again at the slot's
// next cleanup).
void orzo__release_graph_arenas(orzo_context *context, orzo_frame_graph *graph);
