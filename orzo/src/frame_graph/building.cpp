// Orzo frame graph building: beginning and ending a graph on the calling
// thread, pass nodes, resource nodes registered by name, their versions, and
// the setters and lookups of nodes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "layers/layers_internal.h"
#include "images/images_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "orzo/log.h"
#include "orzo/objects.h"
#include "vulkan/swapchain_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// Builds a frame graph through per-thread state: beginning a graph makes an arena and a graph
// record inside it, and the pass and resource calls that follow find that graph through t_builder.
// Resource nodes are stored in the graph, indexed by the hash of their name and grouped into
// version lists by base id. Ending the graph compiles it, may hand it to the cache, and leaves it
// in t_builder, so that the next begin on the thread frees it unless it is kept. A separate
// process-wide list of graphs, under its own lock, serves look-ups from any thread.
struct orzo_frame_graph_builder {
  orzo_context *context = nullptr;
  orzo_linear_arena *arena = nullptr;  // the arena of the graph being built
  orzo_frame_graph *graph = nullptr;
  orzo_pass_node *current_pass = nullptr;
};

thread_local orzo_frame_graph_builder t_builder;
// The arena that tables made on this thread belong to. It is kept apart from t_builder because it
// can differ from the builder's arena, for instance while an older graph is being destroyed under
// an orzo_graph_arena_scope.
thread_local orzo_linear_arena *t_arena_in_use = nullptr;
thread_local bool t_environment_overridden = false;
thread_local orzo_graph_environment t_environment{};

// A context's environment when it gives none: one graphics queue of family 0
// that can do everything, no swapchain, one sample, B8G8R8A8_UNORM.
void default_environment(orzo_graph_environment *environment) {
  *environment = {};
  environment->queues[0] = {1, 0, ORZO_QUEUE_GRAPHICS | ORZO_QUEUE_COMPUTE | ORZO_QUEUE_TRANSFER};
  environment->device_format = 44;
  environment->sample_count = 1;
  environment->buffer_alignment = 256;
  // 256u << 10 is 262144 bytes, the capacity of a graph's first arena block when nothing overrides
  // it.
  environment->graph_allocation_size = 256u << 10;
}

// The graphs made and not yet freed, for the size look-up of their transient
// buffers: a pointer is matched against these before anything it points at
// is read.
std::mutex &live_graphs_lock() {
  // A local static is constructed on the first call, and the language makes that construction
  // happen once even when threads race for it, so the lock and the list below do not depend on
  // initialization order between source files.
  static std::mutex lock;
  return lock;
}

std::vector<const orzo_frame_graph *> &live_graphs() {
  static std::vector<const orzo_frame_graph *> graphs;
  return graphs;
}

// An arena block: its record at the front, its memory after it. Blocks come
// from the process heap, not from the context's allocator, because a graph
// may outlive its context (the thread's last ended graph stays until the
// next one begins there).
constexpr size_t k_block_head = (sizeof(orzo_linear_arena) + 15) & ~size_t(15);

// The capacity counts only the bytes after the record, so the heap block is k_block_head larger
// than asked for. Freeing the record frees its memory with it, since both are one malloc block.
orzo_linear_arena *new_arena_block(uint64_t capacity) {
  void *memory = std::malloc(k_block_head + size_t(capacity));
  if (!memory) return nullptr;
  auto *block = static_cast<orzo_linear_arena *>(memory);
  orzo__init_linear_arena(block, static_cast<unsigned char *>(memory) + k_block_head, capacity, nullptr);
  return block;
}

void free_arena(orzo_linear_arena *arena) {
  while (arena) {
    // The link lives inside the block that is about to be freed, so it has to be read first.
    orzo_linear_arena *next = arena->next;
    std::free(arena);
    arena = next;
  }
}

// A new graph in a new arena whose first block takes size bytes (and at
// least the graph record); the arena is in use on this thread afterwards.
orzo_frame_graph *new_graph(uint64_t size) {
  // The floor guarantees that the graph record fits the first block however small the
  // environment's size is, which is why the result of the allocation below is used without a test.
  uint64_t least = sizeof(orzo_frame_graph) + 64;
  orzo_linear_arena *arena = new_arena_block(size > least ? size : least);
  if (!arena) return nullptr;
  // Set before the record is constructed, so that this arena is already the thread's current one
  // when the graph's constructor runs.
  t_arena_in_use = arena;
  void *record = orzo__linear_allocate(arena, sizeof(orzo_frame_graph));
  orzo_frame_graph *graph = new (record) orzo_frame_graph();
  graph->arena = arena;
  std::lock_guard<std::mutex> guard(live_graphs_lock());
  live_graphs().push_back(graph);
  return graph;
}

// The graph leaves the live list before anything of it is torn down. A look-up holds the same lock
// for as long as it reads a graph, so it either finishes first or no longer finds this one.
void free_graph(orzo_frame_graph *graph) {
  {
    std::lock_guard<std::mutex> guard(live_graphs_lock());
    std::vector<const orzo_frame_graph *> &graphs = live_graphs();
    graphs.erase(std::remove(graphs.begin(), graphs.end(), graph), graphs.end());
  }
  // The graph record itself sits in this arena, so the pointer is taken out before the destructor
  // runs and the blocks go last.
  orzo_linear_arena *arena = graph->arena;
  // Must come before the scope below: the scope restores the arena it found when it ends, and
  // would otherwise put back a pointer to blocks that are freed right after.
  if (t_arena_in_use == arena) t_arena_in_use = nullptr;
  {
    // Tables the graph made outside its arena go back to the heap.
    orzo_graph_arena_scope scope(arena);
    graph->header = 0;
    graph->~orzo_frame_graph();
  }
  free_arena(arena);
}

// Returns 1 with a graph ready for passes and resources, or 0 when the arena cannot be allocated.
// In the second case the builder has already been cleared, so later building calls on this thread
// find no graph and return without doing anything.
int begin_graph(orzo_context *context, const char *name, const orzo_frame_graph_cache_key *key, bool compute) {
  // The thread's previous graph goes unless a cache keeps it: unfinished,
  // nothing can reach it; ended, its frame is over.
  if (t_builder.graph && !(t_builder.graph->flags & ORZO_GRAPH_KEPT)) {
    orzo__release_transient_images(t_builder.graph);
    free_graph(t_builder.graph);
  }
  t_builder = {};
  orzo_graph_environment environment;
  orzo__graph_environment(context, &environment);
  orzo_frame_graph *graph = new_graph(environment.graph_allocation_size);
  if (!graph) {
    std::fprintf(stderr, "Frame graph \"%s\": no memory for its arena.\n", name ? name : "");
    return 0;
  }
  graph->header = orzo_StructTypeWord(ORZO_STRUCT_TYPE_FRAME_GRAPH);
  graph->name = name;
  graph->context = context;
  graph->environment = environment;
  if (compute) graph->flags |= ORZO_GRAPH_COMPUTE;
  if (key) {
    graph->has_cache_key = 1;
    graph->cache_key_hash = orzo__cache_key_hash(key);
    const unsigned char *head = reinterpret_cast<const unsigned char *>(key);
    // The stored key is the first 16 bytes of the key record followed by a copy of the bytes its
    // data pointer leads to. A key with 8 data bytes gives a table of 24 bytes, and one with a
    // null pointer or size 0 gives just the 16.
    graph->cache_key_bytes.assign(head, head + 16);
    if (key->data && key->size) {
      const unsigned char *data = static_cast<const unsigned char *>(key->data);
      graph->cache_key_bytes.insert(graph->cache_key_bytes.end(), data, data + key->size);
    }
  }
  graph->present_wave = UINT32_MAX;
  // Has to precede the descriptor set call further down, which finds its graph through t_builder
  // and would return false without it.
  t_builder = {context, graph->arena, graph, nullptr};
  // A graph can be built without a context; its device then comes from the environment, and may be
  // null.
  orzo_device *device = context ? context->device : graph->environment.device;
  if (context) {
    auto semaphores =
        orzo__device_op<orzo_vk_get_frame_graph_semaphores_fn>(device, ORZO_SLOT_GET_FRAME_GRAPH_SEMAPHORES);
    if (semaphores) graph->semaphores = semaphores(context, name);
  }
  // The record of the command list every pass task records into: in the
  // graph's own arena, so that a kept graph still has it in later frames.
  auto new_record = orzo__device_op<orzo_vk_new_command_list_record_fn>(device, ORZO_SLOT_NEW_COMMAND_LIST_RECORD);
  if (new_record) graph->command_list_record = new_record(graph->arena);
  orzo_bindless_state *bindless = device ? device->bindless : nullptr;
  if (bindless && bindless->global_set && bindless->standard_layout) {
    orzo_descriptor_set *global = bindless->global_set;
    orzo__set_graph_descriptor_sets(bindless->standard_layout, &global, 1);
  }
  orzo__note_graph_begun(context);
  return 1;
}

// Ids come from the counter that pass nodes use as well, so no pass and resource of one graph
// share an id. The UINT32_MAX fields cannot start at 0, because 0 is a real value there: queue
// family 0, for example, is the one in the default environment.
void init_node(orzo_frame_graph *graph, orzo_resource_node *node, const char *name, uint32_t kind) {
  node->header = orzo_StructTypeWord(ORZO_STRUCT_TYPE_RESOURCE_NODE);
  node->name = name;
  node->kind = kind;
  node->id = graph->node_counter++;
  node->graph = graph;
  node->initial_queue_family = UINT32_MAX;
  node->producer_group = UINT32_MAX;
  node->first_use = UINT32_MAX;
  node->transient_index = UINT32_MAX;
}

// Beginning a pass while another is open simply makes the new one current; the earlier pass stays
// in the graph as it was.
orzo_pass_node *begin_pass(const char *name, uint32_t kind) {
  orzo_frame_graph *graph = t_builder.graph;
  if (!graph) return nullptr;
  t_builder.current_pass = orzo__new_pass_node(graph, name, kind);
  return t_builder.current_pass;
}

}  // namespace

// False means only that no graph is being built on this thread. A count with a null array leaves
// the present sets and layout untouched, while a count of 0 empties the sets and still stores the
// layout.
bool orzo__set_graph_descriptor_sets(orzo_pipeline_layout *layout, orzo_descriptor_set *const *sets, uint32_t count) {
  orzo_frame_graph *graph = t_builder.graph;
  if (!graph) return false;
  if (count && !sets) return true;
  graph->descriptor_sets.assign(sets, sets + count);
  graph->descriptor_layout = layout;
  return true;
}

// ---------------------------------------------------------------------------
// Arena

orzo_linear_arena *orzo__graph_arena_in_use() { return t_arena_in_use; }

// Scopes may nest: each remembers the arena it replaced and puts it back when it ends, so they
// must end in reverse order on the thread that opened them.
orzo_graph_arena_scope::orzo_graph_arena_scope(orzo_linear_arena *arena) : previous_(t_arena_in_use) {
  t_arena_in_use = arena;
}
orzo_graph_arena_scope::~orzo_graph_arena_scope() { t_arena_in_use = previous_; }

// Without an arena the memory comes from operator new, which is what the release function relies
// on for pointers it finds in no block. When a new block cannot be had this throws instead of
// returning null.
void *orzo__graph_arena_allocate(orzo_linear_arena *arena, size_t size) {
  if (!arena) return ::operator new(size);
  if (void *memory = orzo__linear_allocate(arena, size)) return memory;
  // No block has room: chain one of twice the largest so far that holds
  // the request from a 16-byte boundary.
  uint64_t largest = 0;
  orzo_linear_arena *last = arena;
  for (orzo_linear_arena *block = arena; block; block = block->next) {
    largest = std::max(largest, block->capacity);
    last = block;
  }
  // With a single block of 262144 bytes, a request of 100 bytes chains one of 524288, and a
  // request of 1000000 bytes chains one of 1000016. Doubling keeps the chain short, and the extra
  // 16 bytes leave room for alignment.
  uint64_t capacity = std::max<uint64_t>(2 * largest, uint64_t(size) + 16);
  orzo_linear_arena *block = new_arena_block(capacity);
  if (!block) throw std::bad_alloc();
  last->next = block;
  return orzo__linear_allocate(block, size);
}

// Memory inside an arena block is not reclaimed here; it goes when the whole arena is freed. The
// arena passed must be the one the pointer was allocated from, since a pointer found in none of
// its blocks is given to operator delete.
void orzo__graph_arena_release(orzo_linear_arena *arena, void *pointer) {
  if (!pointer) return;
  const unsigned char *at = static_cast<const unsigned char *>(pointer);
  for (orzo_linear_arena *block = arena; block; block = block->next)
    if (at >= block->memory && at < block->memory + block->capacity) return;
  ::operator delete(pointer);
}

uint64_t orzo__graph_arena_capacity(const orzo_frame_graph *graph) {
  uint64_t bytes = 0;
  for (const orzo_linear_arena *block = graph ? graph->arena : nullptr; block; block = block->next)
    bytes += block->capacity;
  return bytes;
}

// A second block exists only when the first one ran out, so one link is enough to tell.
bool orzo__graph_arena_grew(const orzo_frame_graph *graph) { return graph && graph->arena && graph->arena->next; }

// ---------------------------------------------------------------------------
// Environment

void orzo__graph_environment(orzo_context *context, orzo_graph_environment *environment) {
  // An override set on this thread wins over everything the context would give, and the context is
  // then not consulted.
  if (t_environment_overridden) {
    *environment = t_environment;
    return;
  }
  // Defaults go in first, so that a graph without a context still gets a complete environment.
  default_environment(environment);
  if (context) orzo__context_graph_environment(context, environment);
}

// Null lifts the override. The override applies to the calling thread alone, and the record is
// copied, so the caller's need not outlive the call.
void orzo__override_graph_environment(const orzo_graph_environment *environment) {
  t_environment_overridden = environment != nullptr;
  if (environment) t_environment = *environment;
}

// ---------------------------------------------------------------------------
// Tables

uint64_t orzo__name_hash(const char *name) { return orzo_Hash(name, name ? std::strlen(name) : 0, ORZO_HASH_SEED); }

// Returns a position in keys, not a record index; callers still have to read the second member of
// that entry. With keys (5, 0) and (9, 1), looking up 9 gives 1, while 7 lands on the entry for 9,
// does not match it and gives -1.
int64_t orzo__find_key(const orzo_graph_vector<std::pair<uint64_t, uint32_t>> &keys, uint64_t key) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key,
                             [](const std::pair<uint64_t, uint32_t> &entry, uint64_t k) { return entry.first < k; });
  if (it == keys.end() || it->first != key) return -1;
  return it - keys.begin();
}

// Only the keys are kept sorted; the records they index stay in the order they were added. Adding
// hash 9 as record 0 and then hash 5 as record 1 leaves (5, 1), (9, 0). An equal key is not
// rejected here, so callers look it up first.
void orzo__insert_key(orzo_graph_vector<std::pair<uint64_t, uint32_t>> &keys, uint64_t key, uint32_t index) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key,
                             [](const std::pair<uint64_t, uint32_t> &entry, uint64_t k) { return entry.first < k; });
  keys.insert(it, {key, index});
}

// One record is kept per resource name, and a later one replaces it in place. Versions of a
// resource share its name, so storing a newer version takes over the record of the older one. The
// record's resource must not be null.
void orzo__table_store(orzo_connection_table &table, const orzo_resource_usage &record) {
  uint64_t hash = orzo__name_hash(record.resource->name);
  int64_t at = orzo__find_key(table.keys, hash);
  if (at >= 0) {
    table.records[table.keys[at].second] = record;
    return;
  }
  table.records.push_back(record);
  orzo__insert_key(table.keys, hash, uint32_t(table.records.size() - 1));
}

// The pointer leads into the table's own records, so it should not be held across a later store
// into the same table.
const orzo_resource_usage *orzo__table_find(const orzo_connection_table &table, uint64_t name_hash) {
  if (table.keys.empty()) return nullptr;
  int64_t at = orzo__find_key(table.keys, name_hash);
  if (at < 0) return nullptr;
  return &table.records[table.keys[at].second];
}

// ---------------------------------------------------------------------------
// Builder state

orzo_frame_graph *orzo__building_graph() { return t_builder.graph; }
orzo_pass_node *orzo__current_pass() { return t_builder.graph ? t_builder.current_pass : nullptr; }

// A kept graph is left alone because its cache still refers to it. If the graph is the thread's
// current one the builder is cleared too, or the next begin would free it a second time.
void orzo__destroy_frame_graph(orzo_frame_graph *graph) {
  if (!orzo_IsStructType(graph, ORZO_STRUCT_TYPE_FRAME_GRAPH) || (graph->flags & ORZO_GRAPH_KEPT)) return;
  if (t_builder.graph == graph) t_builder = {};
  orzo__release_transient_images(graph);
  free_graph(graph);
}

bool orzo__live_graph_buffer_size(const orzo_buffer *buffer, uint64_t *size) {
  if (!buffer) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
  std::lock_guard<std::mutex> guard(live_graphs_lock());
  for (const orzo_frame_graph *graph : live_graphs()) {
    const orzo_graph_vector<orzo_transient_record> &records = graph->transients;
    if (records.empty()) continue;
    // Works on addresses alone: the pointer is compared with the range of each graph's transient
    // records, and the offset divided by the record size picks the record. An offset of two and a
    // half records gives index 2, and the comparison with that record's buffer address then
    // rejects it.
    const uintptr_t first = reinterpret_cast<uintptr_t>(records.data());
    const uintptr_t end = first + records.size() * sizeof(orzo_transient_record);
    if (at < first || at >= end) continue;
    // Only a record's own buffer, bound to its node for this execution.
    const orzo_transient_record &record = records[(at - first) / sizeof(orzo_transient_record)];
    if (buffer != &record.buffer || !record.node || record.node->buffer != &record.buffer) return false;
    *size = record.buffer.size;
    return true;
  }
  return false;
}

int orzo_BeginFrameGraph(orzo_context *context, const char *name, const orzo_frame_graph_cache_key *cache_key) {
  return begin_graph(context, name, cache_key, false);
}

int orzo_BeginComputeFrameGraph(orzo_context *context, const char *name, const orzo_frame_graph_cache_key *cache_key) {
  return begin_graph(context, name, cache_key, true);
}

// The graph stays in t_builder after this, so the returned pointer is good until the next begin on
// this thread, or for longer if the graph is kept. An invalid graph is never offered to the cache,
// and any nonzero status is reported as a graph that did not run.
orzo_frame_graph *orzo_EndFrameGraph() {
  orzo_frame_graph *graph = t_builder.graph;
  if (!graph) return nullptr;
  orzo__compile_frame_graph();
  t_builder.current_pass = nullptr;
  if (graph->status != ORZO_GRAPH_STATUS_INVALID) orzo__cache_frame_graph(graph);
  if (graph->status) orzo__note_graph_not_run(graph->context, graph->status);
  // Building is over: tables made later on this thread belong to whatever
  // graph is compiled or executed then.
  if (t_arena_in_use == graph->arena) t_arena_in_use = nullptr;
  return graph;
}

// ---------------------------------------------------------------------------
// Passes

orzo_pass_node *orzo__new_pass_node(orzo_frame_graph *graph, const char *name, uint32_t kind) {
  graph->passes.emplace_back();
  orzo_pass_node *pass = &graph->passes.back();
  pass->id = graph->node_counter++;
  // The type word takes the low half of the header and the id the high half: id 3 adds
  // 0x300000000. The cast comes before the shift because shifting a 32-bit value by 32 is
  // undefined.
  pass->header = orzo_StructTypeWord(ORZO_STRUCT_TYPE_PASS_NODE) | (uint64_t(pass->id) << 32);
  pass->name = name;
  pass->kind = kind;
  pass->group_key = kind;
  switch (kind) {
    case ORZO_PASS_RENDER:
      pass->stage_mask = 0x0C;
      pass->queue_class = 1;
      break;
    case ORZO_PASS_COMPUTE:
      pass->stage_mask = 0x800;
      pass->queue_class = 2;
      break;
    // Every kind other than render and compute is set up as a transfer pass.
    default:
      pass->stage_mask = 0x1000;
      pass->queue_class = 3;
      break;
  }
  return pass;
}

orzo_pass_node *orzo_BeginRenderPass(const char *name) { return begin_pass(name, ORZO_PASS_RENDER); }
orzo_pass_node *orzo_BeginComputePass(const char *name) { return begin_pass(name, ORZO_PASS_COMPUTE); }
orzo_pass_node *orzo_BeginTransferPass(const char *name) { return begin_pass(name, ORZO_PASS_TRANSFER); }

// From here until another pass begins, orzo_SetPassTask and orzo_DoNotCullPass have no pass to act
// on and do nothing.
void orzo_EndPass() { t_builder.current_pass = nullptr; }

void orzo_SetPassTask(orzo_pass_task task, void *task_data) {
  orzo_pass_node *pass = orzo__current_pass();
  if (!pass) return;
  pass->task = task;
  pass->task_data = task_data;
}

void orzo_DoNotCullPass() {
  if (orzo_pass_node *pass = orzo__current_pass()) pass->pass_flags |= ORZO_PASS_DO_NOT_CULL;
}

// ---------------------------------------------------------------------------
// Resources

orzo_graph_vector<orzo_resource_node *> *orzo__version_list(orzo_frame_graph *graph, uint32_t base_id) {
  // versions_by_id is sorted by base id and holds indexes into version_lists. Null means that no
  // resource with this base id was added.
  auto it = std::lower_bound(graph->versions_by_id.begin(), graph->versions_by_id.end(), base_id,
                             [](const std::pair<uint32_t, uint32_t> &e, uint32_t k) { return e.first < k; });
  if (it == graph->versions_by_id.end() || it->first != base_id) return nullptr;
  return &graph->version_lists[it->second];
}

orzo_resource_node *orzo__add_resource_node(orzo_frame_graph *graph, const orzo_resource_node &filled) {
  // The node is copied, and from here on only the stored copy counts. Its address goes into the
  // name and version tables and back to the caller, so the container must not move its elements as
  // it grows.
  graph->resources.push_back(filled);
  orzo_resource_node *node = &graph->resources.back();
  uint64_t hash = orzo__name_hash(node->name);
  // The second node is still stored and returned, so callers need no special case, but it is left
  // out of the name index: a look-up by name keeps finding the first one. The invalid status is
  // what stops the graph from being cached.
  if (orzo__find_key(graph->resource_names, hash) >= 0) {
    orzo__report_validation_error(
        graph->environment.device,
        "Error: You have tried to add a resource to the graph with the same name as another resource. All "
        "resources must have unique names - passes and the orzo_GetPass*Resource callbacks look resources up by "
        "name, so duplicate names silently merge resources and corrupt the dependency graph.");
    std::fprintf(stderr, "Frame graph \"%s\": a second resource named \"%s\"; the graph is refused.\n",
                 graph->name ? graph->name : "", node->name ? node->name : "");
    graph->status = ORZO_GRAPH_STATUS_INVALID;
  } else {
    graph->resource_list.push_back(node);
    orzo__insert_key(graph->resource_names, hash, uint32_t(graph->resource_list.size() - 1));
  }
  // Overwrites whatever the filled node held, so a caller that knows a bindless index must set it
  // on the returned node afterwards, as orzo_AddTransientLayerResource does.
  for (int32_t &index : node->bindless_indexes) index = -1;
  node->base_id = node->id;
  node->version = 0;
  auto it = std::lower_bound(graph->versions_by_id.begin(), graph->versions_by_id.end(), node->base_id,
                             [](const std::pair<uint32_t, uint32_t> &e, uint32_t k) { return e.first < k; });
  if (it != graph->versions_by_id.end() && it->first == node->base_id) {
    graph->version_lists[it->second] = {node};
  } else {
    graph->version_lists.push_back({node});
    graph->versions_by_id.insert(it, {node->base_id, uint32_t(graph->version_lists.size() - 1)});
  }
  return node;
}

// Records a write. The first write to a resource only marks the node, since version 0 has no
// earlier content to keep apart; each later write appends a version. For a node with id 4, the
// first call leaves the list at v0, the second makes it v0, v1, and the third v0, v1, v2, all with
// base id 4. The last entry of the returned list is the version being written.
orzo_graph_vector<orzo_resource_node *> *orzo__new_resource_version(orzo_resource_node *node) {
  orzo_frame_graph *graph = node->graph;
  orzo_graph_vector<orzo_resource_node *> *versions = orzo__version_list(graph, node->base_id);
  if (!versions) return nullptr;
  orzo_resource_node *latest = versions->back();
  if (latest->node_flags & ORZO_NODE_WRITTEN) {
    orzo_resource_node *root = versions->front();
    graph->resources.emplace_back();
    orzo_resource_node *next = &graph->resources.back();
    init_node(graph, next, latest->name, latest->kind);
    next->buffer_size = node->buffer_size;
    next->buffer_info = node->buffer_info;
    next->image = node->image;
    next->current_layout = node->current_layout;
    next->version = latest->version + 1;
    next->base_id = node->base_id;
    // The buffer pointer, providers and user data are not copied to a version. Code that needs
    // them goes through root to version 0, as orzo__pass_layer_buffer does.
    next->root = root;
    next->node_flags = ORZO_NODE_NEW_VERSION | ORZO_NODE_WRITTEN;
    for (int32_t &index : next->bindless_indexes) index = -1;
    versions = orzo__version_list(graph, node->base_id);
    versions->push_back(next);
  }
  node->node_flags |= ORZO_NODE_WRITTEN;
  return versions;
}

orzo_resource_node *orzo_AddTransientBufferResource(const char *name, const orzo_buffer_resource_info *info) {
  orzo_frame_graph *graph = t_builder.graph;
  if (!graph || !info) return nullptr;
  orzo_resource_node node{};
  init_node(graph, &node, name, ORZO_RESOURCE_BUFFER);
  node.buffer_info.usage = 0x23;
  // Flag 0x10 is tested first, so a buffer that has both 0x10 and 0x20 becomes a vertex buffer.
  if (info->flags & 0x10) {
    node.kind = ORZO_RESOURCE_BUFFER | ORZO_RESOURCE_VERTEX;
    node.buffer_info.usage = 0x83;
  } else if (info->flags & 0x20) {
    node.kind = ORZO_RESOURCE_BUFFER | ORZO_RESOURCE_INDEX;
    node.buffer_info.usage = 0x43;
  }
  node.buffer_info.memory_properties = (info->flags & 0x0C) ? 6 : 1;
  node.buffer_size = info->size;
  node.node_flags = ORZO_NODE_TRANSIENT;
  return orzo__add_resource_node(graph, node);
}

orzo_resource_node *orzo_AddTransientImageResource(const char *name, const orzo_image_resource_info *info) {
  orzo_frame_graph *graph = t_builder.graph;
  if (!graph || !info) return nullptr;
  const orzo_graph_environment &env = graph->environment;
  orzo_resource_node node{};
  // The device format gets its own node kind whether it was asked for through ORZO_DEVICE_FORMAT
  // or named outright, because the comparison below uses the resolved format.
  uint32_t format = info->format == ORZO_DEVICE_FORMAT ? env.device_format : info->format;
  init_node(graph, &node, name, format == env.device_format ? ORZO_RESOURCE_DEVICE_FORMAT : ORZO_RESOURCE_IMAGE);
  // A width or height of 0 means the swapchain's. For an 800 by 600 swapchain, an info of 0 by 256
  // gives an image of 800 by 256.
  node.image.width = info->width ? info->width : env.swapchain_width;
  node.image.height = info->height ? info->height : env.swapchain_height;
  node.image.depth = 1;
  node.image.mip_levels = info->mip_levels ? info->mip_levels : 1;
  node.image.layers = info->layers ? info->layers : 1;
  node.image.format = format;
  node.image.aspect = orzo__usage_aspect(format);
  node.image.reserved = (info->flags & 0x80) ? env.sample_count : 1;  // sample count
  node.image.samples = node.image.reserved;
  // The bits add up: info flags 0x03 give 0x180, and 0x44 gives 0x20186. Either bit of 0x0C is
  // enough for 0x186.
  uint32_t flags = 0;
  if (info->flags & 0x02) flags |= 0x100;
  if (info->flags & 0x01) flags |= 0x80;
  if (info->flags & 0x0C) flags |= 0x186;
  if (info->flags & 0x40) flags |= 0x20000;
  node.image.flags = flags;
  node.node_flags = ORZO_NODE_TRANSIENT;
  orzo_resource_node *stored = orzo__add_resource_node(graph, node);
  stored->current_layout = 0;
  return stored;
}

// The buffer may be null, for instance when a provider is to supply it: size and usage are then 0
// and the kind is a plain buffer.
orzo_resource_node *orzo_ImportBufferResource(const char *name, orzo_buffer *buffer, orzo_buffer_provider provider) {
  orzo_frame_graph *graph = t_builder.graph;
  if (!graph) return nullptr;
  orzo_resource_node node{};
  uint32_t usage = buffer ? buffer->usage : 0;
  uint32_t kind = ORZO_RESOURCE_BUFFER;
  // The order decides for buffers with several usages: 0xC0 has both 0x40 and 0x80 and becomes
  // kind 0x0A.
  if (usage & 0x40)
    kind = 0x0A;
  else if (usage & 0x100)
    kind = 0x12;
  else if (usage & 0x80)
    kind = 0x06;
  init_node(graph, &node, name, kind);
  node.buffer_size = buffer ? buffer->size : 0;
  node.buffer = buffer;
  node.buffer_info.usage = usage;
  node.node_flags = ORZO_NODE_IMPORTED | ORZO_NODE_ESSENTIAL;
  node.buffer_provider = provider;
  return orzo__add_resource_node(graph, node);
}

namespace {

orzo_layer *node_layer(orzo_resource_node *node) { return node ? static_cast<orzo_layer *>(node->user_data) : nullptr; }

// The providers of layer resources, run each execution: the GPU layer's
// device buffer of this frame (or of the previous one), or the size of the
// transient vertex buffer that takes this frame's instances.
orzo_buffer *current_layer_buffer(orzo_context *, orzo_resource_node *node) {
  orzo_layer *layer = node_layer(node);
  // If there is no layer to ask, ~0u becomes -1 when stored as int32_t, the same value a new
  // node's bindless indexes start with.
  uint32_t index = ~0u;
  orzo_buffer *buffer = layer ? orzo__layer_current_buffer(layer, node, &index) : nullptr;
  node->bindless_indexes[0] = int32_t(index);
  return buffer;
}

orzo_buffer *previous_layer_buffer(orzo_context *, orzo_resource_node *node) {
  orzo_layer *layer = node_layer(node);
  uint32_t index = ~0u;
  orzo_buffer *buffer = layer ? orzo__layer_previous_buffer(layer, node, &index) : nullptr;
  node->bindless_indexes[0] = int32_t(index);
  return buffer;
}

// Supplies a size and no buffer, hence the null result. Its address also serves as a mark:
// orzo__pass_layer_buffer recognizes transient layer nodes by this provider.
orzo_buffer *size_layer_buffer(orzo_context *, orzo_resource_node *node) {
  orzo_layer *layer = node_layer(node);
  node->buffer_size = layer ? orzo__layer_resource_size(layer, node) : 0;
  return nullptr;
}

}  // namespace

orzo_resource_node *orzo_AddTransientLayerResource(const char *name, orzo_handle layer_handle, int current) {
  orzo_frame_graph *graph = t_builder.graph;
  orzo_layer *layer = orzo__get_layer(layer_handle);
  if (!graph || !layer) return nullptr;
  orzo_resource_node *node = nullptr;
  if (layer->flags & ORZO_LAYER_GPU_INSTANCES) {
    const orzo_layer_frame &frame = layer->frames[current ? layer->current_frame : layer->previous_frame];
    node = orzo_ImportBufferResource(name, frame.device_buffer, current ? current_layer_buffer : previous_layer_buffer);
    if (!node) return nullptr;
    // Set after the import, which resets the bindless indexes to -1.
    node->bindless_indexes[0] = int32_t(frame.bindless_index);
  } else {
    // The count is widened before the multiplication so the product is formed in 64 bits:
    // 100000000 instances of 64 bytes are 6400000000 bytes, more than 32 bits hold. Flag 0x10
    // makes the node a vertex buffer.
    orzo_buffer_resource_info info{0x10, 0,
                                   uint64_t(layer->frames[layer->current_frame].instance_count) * layer->instance_size};
    node = orzo_AddTransientBufferResource(name, &info);
    if (!node) return nullptr;
    node->buffer_provider = size_layer_buffer;
  }
  // The providers find the layer through user_data, so replacing it on this node would break them.
  // The layer remembers one node, the last one added for it.
  node->user_data = layer;
  layer->resource_node = node;
  return node;
}

// Finds the transient buffer that holds a layer's instances in the pass now recording, looking at
// outputs before inputs. Layers with GPU instances give null here, because their nodes carry a
// different provider.
orzo_buffer *orzo__pass_layer_buffer(orzo_command_list *list, const void *layer) {
  orzo_pass_node *pass = list ? static_cast<orzo_pass_node *>(list->task) : nullptr;
  if (!pass || !layer) return nullptr;
  for (const orzo_connection_table *table : {&pass->outputs, &pass->inputs})
    for (const orzo_resource_usage &usage : table->records) {
      orzo_resource_node *node = usage.resource->root ? usage.resource->root : usage.resource;
      if (node->user_data == layer && node->buffer_provider == size_layer_buffer) return node->buffer;
    }
  return nullptr;
}

orzo_resource_node *orzo_ImportImageResource(const char *name, orzo_image *image, orzo_image_provider provider) {
  orzo_frame_graph *graph = t_builder.graph;
  if (!graph) return nullptr;
  orzo_resource_node node{};
  init_node(graph, &node, name, ORZO_RESOURCE_IMAGE);
  // Points at the image's own layout field, so the graph refers to the image's state and not just
  // to a copy; the image must therefore outlive the use of this node. It stays null when the image
  // is null or not an image record.
  uint32_t *layout = nullptr;
  if (orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE)) {
    node.image = image->info;
    node.image_view = image->default_view;
    layout = &image->layout;
  }
  node.imported_image = image;
  node.node_flags = ORZO_NODE_IMPORTED | ORZO_NODE_ESSENTIAL;
  node.image_provider = provider;
  orzo_resource_node *stored = orzo__add_resource_node(graph, node);
  stored->image_layout_ref = layout;
  stored->current_layout = layout ? *layout : 0;
  return stored;
}

orzo_resource_node *orzo_ImportSwapchainResource() {
  orzo_frame_graph *graph = t_builder.graph;
  if (!graph) return nullptr;
  // Importing twice returns the same node. A second node would carry the same name, and the graph
  // would be refused for it.
  if (graph->swapchain_node) return graph->swapchain_node;
  const orzo_graph_environment &env = graph->environment;
  // The node carries the swapchain's own name (a plan made for a faked
  // swapchain has none and calls it "swapchain").
  orzo_context *context = orzo__as_context(graph->context);
  const char *name = context && context->swapchain && context->swapchain->name ? context->swapchain->name : "swapchain";
  orzo_resource_node node{};
  init_node(graph, &node, name, ORZO_RESOURCE_SWAPCHAIN);
  node.image.width = env.swapchain_width;
  node.image.height = env.swapchain_height;
  node.image.depth = 1;
  node.image.mip_levels = 1;
  node.image.layers = 1;
  node.image.format = env.swapchain_format;
  node.image.aspect = 1;
  node.image.reserved = 1;
  node.image.samples = 1;
  node.image.flags = 0x20;
  // Copies as many bytes as the node's field holds, so the environment's clear color must be at
  // least that large.
  std::memcpy(node.clear_color, env.swapchain_clear, sizeof node.clear_color);
  node.node_flags = ORZO_NODE_IMPORTED | ORZO_NODE_ESSENTIAL;
  orzo_resource_node *stored = orzo__add_resource_node(graph, node);
  stored->current_layout = 0;
  stored->initial_stage = 0x1;
  graph->swapchain_node = stored;
  graph->flags |= ORZO_GRAPH_IMPORTS_SWAPCHAIN;
  graph->signals_frame_timeline = 1;
  return stored;
}

void orzo_FlagResourceEssential(orzo_resource_node *node) {
  if (node) node->node_flags |= ORZO_NODE_ESSENTIAL;
}

void orzo_SetResourceBufferProvider(orzo_resource_node *node, orzo_buffer_provider provider) {
  if (node) node->buffer_provider = provider;
}
void orzo_SetResourceImageProvider(orzo_resource_node *node, orzo_image_provider provider) {
  if (node) node->image_provider = provider;
}
// Changes this node alone. Versions take their size and image info from the node at the moment
// they are made, so a later change does not reach versions that already exist.
void orzo_SetResourceBufferSize(orzo_resource_node *node, uint64_t size) {
  if (node) node->buffer_size = size;
}
void orzo_SetResourceWidth(orzo_resource_node *node, uint32_t width) {
  if (node) node->image.width = width;
}
void orzo_SetResourceHeight(orzo_resource_node *node, uint32_t height) {
  if (node) node->image.height = height;
}
void orzo_SetResourceClearColor(orzo_resource_node *node, float r, float g, float b, float a) {
  if (!node) return;
  node->clear_color[0] = r;
  node->clear_color[1] = g;
  node->clear_color[2] = b;
  node->clear_color[3] = a;
}
void orzo_SetResourceUserData(orzo_resource_node *node, void *user_data) {
  if (node) node->user_data = user_data;
}

void orzo_PrintCompiledFrameGraph(orzo_frame_graph *) {
  std::printf("--- Printing the frame graph is only available in debug mode or if you define ORZO_DEBUGGING ---\n");
}

uint32_t orzo_GetFrameGraphStatus(const orzo_frame_graph *graph) {
  // The header is checked before any other field is read. A result of 0 can also mean that the
  // pointer was not a graph.
  return orzo_IsStructType(graph, ORZO_STRUCT_TYPE_FRAME_GRAPH) ? graph->status : 0;
}
uint32_t orzo_GetFrameGraphFlags(const orzo_frame_graph *graph) {
  return orzo_IsStructType(graph, ORZO_STRUCT_TYPE_FRAME_GRAPH) ? graph->flags : 0;
}

// ---------------------------------------------------------------------------
// Lookups for tasks: node fields (the pass lookups need the command list of
// the executor)

orzo_buffer *orzo_GetResourceBuffer(orzo_resource_node *node) {
  // The vertex and index kinds include the buffer bit, so they pass this test, while image nodes
  // give null. A transient buffer node has no buffer when it is added, so null is an ordinary
  // result before execution.
  return node && (node->kind & ORZO_RESOURCE_BUFFER) ? node->buffer : nullptr;
}
int orzo_ResourceHasBuffer(orzo_resource_node *node) {
  return node && (node->kind & ORZO_RESOURCE_BUFFER) && node->buffer ? 1 : 0;
}
uint32_t orzo_GetResourceWidth(orzo_resource_node *node) { return node ? node->image.width : 0; }
uint32_t orzo_GetResourceHeight(orzo_resource_node *node) { return node ? node->image.height : 0; }
uint32_t orzo_GetResourceMipLevels(orzo_resource_node *node) { return node ? node->image.mip_levels : 0; }
void *orzo_GetResourceUserData(orzo_resource_node *node) { return node ? node->user_data : nullptr; }
