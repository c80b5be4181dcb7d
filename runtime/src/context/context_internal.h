// The runtime context: the one global object of the runtime library.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "context/jobs.h"
#include "context/stage_control.h"
#include "emberloom/containers.h"
#include "memory/memory_internal.h"

struct emb_stage;
struct emb_effect_library;
struct emb_animation_manager;
struct emb_gpu_shapes;

// Value types of the library text's key names (built by the first library read).
struct emb_key_type_map {
  uint32_t built;  // non-zero once filled
  emb_storage_map<uint32_t> types;  // XXH64 of a key name -> value type
};

// One table of 48-byte easing records for every easing graph of every live
// library, with the lists the lookup code keeps beside it.
struct emb_lookup_data {
  emb_buffer records;  // 48-byte records, alignment 16
  emb_vector<uint32_t> companions[4];  // slot lists of the lookup code
  uint32_t version;
};

// Slot of the GPU emitter table that library emitters hold.
struct emb_gpu_emitter_slot {
  uint64_t words[2];
  uint32_t version;
};
static_assert(sizeof(emb_gpu_emitter_slot) == 24, "GPU emitter slots are 24 bytes");

struct emb_icosphere_point {
  float x, y, z;
};

inline constexpr uint32_t emb_icosphere_levels = 6;
// Points of each level's table once built (12 vertices subdivided L + 1 times).
inline constexpr uint32_t emb_icosphere_level_points[emb_icosphere_levels] = {42, 162, 642, 2562, 10242, 40962};

// A stage in the registry: the stage and its embedded update-thread control.
struct emb_stage_entry {
  emb_stage *stage;
  emb_stage_control *control;
};

// The registries of live stages, libraries and animation managers, keyed by
// the object's address with the values in creation order. The free functions
// are handed over by the owning areas when they register an object, so that
// emb_EndEmberloom can free what the host left alive; each free function must
// unregister its object.
struct emb_object_registries {
  std::mutex lock;  // guards the three maps; never held while an object is freed
  emb_storage_map<emb_stage_entry> stages;
  emb_storage_map<emb_effect_library *> libraries;
  emb_storage_map<emb_animation_manager *> animation_managers;
  void (*free_stage)(emb_stage *);
  void (*free_library)(emb_effect_library *);
  uint32_t (*library_template_count)(const emb_effect_library *);
  void (*free_animation_manager)(emb_animation_manager *);
};

struct emb_runtime_context {
  emb_memory_state memory;  // pools, allocator and host callbacks: always first

  emb_key_type_map key_types;
  emb_work_sync work_sync;
  emb_object_registries registries;
  emb_storage_map<uint32_t> graph_names;  // XXH64 of a graph name -> position in its graph set
  emb_lookup_data lookup;
  emb_gpu_shapes *gpu_shapes;  // the context's own shape table
  void (*free_gpu_shapes)(emb_gpu_shapes *);  // set by whoever creates gpu_shapes

  // Counters and flags kept for the library and lookup code.
  uint32_t freed_library_count;  // libraries freed that held GPU property slots
  uint32_t lookup_counter_b;
  uint32_t lookup_counter_c;
  uint8_t library_flags[2];

  float updates_per_second;  // 60 by default

  std::thread workers[emb_worker_table_size];
  std::atomic<uint32_t> workers_started;
  uint32_t worker_count;  // workers asked for by the last emb_BeginEmberloom
  uint8_t suspended;  // 1 while no worker runs

  std::atomic<uint32_t> next_stage_id;
  std::atomic<uint32_t> next_library_id;
  std::atomic<uint32_t> next_worker_number;

  emb_vector<void *> loader_work_lists[6];  // work lists of the library loader

  emb_vector<emb_icosphere_point> icosphere_points[emb_icosphere_levels];
  uint32_t icosphere_point_counts[emb_icosphere_levels];  // 0 while not built

  emb_vector<emb_gpu_emitter_slot> gpu_emitter_slots;
  uint32_t gpu_emitter_slot_version;
  emb_vector<uint32_t> gpu_emitter_free_slots;
};

// Fills the non-memory fields of a freshly allocated (zero-filled) context with
// their defaults: suspended, no workers, 60 updates per second.
void emb__fill_context_defaults(emb_runtime_context *context);

// ---------------------------------------------------------------------------
// Registries. Registering an object that is already registered only updates
// its entry. Unregistering returns false when the object was not registered;
// the values above it move down one slot.

void emb__register_stage(emb_stage *stage, emb_stage_control *control, void (*free_stage)(emb_stage *));
bool emb__unregister_stage(emb_stage *stage);
bool emb__is_registered_stage(const emb_stage *stage);
uint32_t emb__registered_stage_count();

void emb__register_library(emb_effect_library *library, void (*free_library)(emb_effect_library *),
                           uint32_t (*template_count)(const emb_effect_library *));
bool emb__unregister_library(emb_effect_library *library);
bool emb__is_registered_library(const emb_effect_library *library);
uint32_t emb__registered_library_count();

void emb__register_animation_manager(emb_animation_manager *manager, void (*free_manager)(emb_animation_manager *));
bool emb__unregister_animation_manager(emb_animation_manager *manager);
bool emb__is_registered_animation_manager(const emb_animation_manager *manager);
uint32_t emb__registered_animation_manager_count();

// Calls visit(stage, control, user) for every registered stage in creation
// order, with the registry lock not held (stages must not be registered or
// freed meanwhile).
void emb__for_each_stage(void (*visit)(emb_stage *, emb_stage_control *, void *), void *user);

// Ids taken from the context's counters (atomic; 0 without a context).
uint32_t emb__next_stage_number();
uint32_t emb__next_library_id();

// ---------------------------------------------------------------------------
// Fills the graph-name map. Defined by the graph vocabulary, in the same source
// file as its lookups; emb_BeginEmberloom calls it after the workers have
// started whenever it is linked in.
void emb__init_graph_name_map();

// ---------------------------------------------------------------------------
// For tests: the processor count used in place of the machine's (0 = the
// machine's), and a number of coming worker-thread starts that fail.
void emb__set_processor_count_override(uint32_t processors);
void emb__set_failing_thread_starts(uint32_t count);
uint32_t emb__processor_count();
