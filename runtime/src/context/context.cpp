// Start, suspension and end of the runtime context, and its registries.
#include "context/context_internal.h"
#include "emberloom/strings.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace {

// Brings the one global context through its life: memory and workers at the start, suspension and
// resumption of the workers, and the release of everything at the end. Stages, libraries and
// animation managers enter registries keyed by address, together with the functions that free
// them, so that the end can free what the host left alive. A context must be suspended before it
// is resumed or taken apart, and emb_EndEmberloom suspends a running one itself. The registry lock
// is held only for short map accesses, never during a free or visit call, because those may come
// back to the registries.
uint32_t g_processor_override = 0;
uint32_t g_failing_thread_starts = 0;

void emb__do_nothing_job(emb_work_queue *, void *) {}

bool emb__same_callbacks(const emb_allocation_callbacks &a, const emb_allocation_callbacks &b) {
  return a.user == b.user && a.allocate == b.allocate && a.deallocate == b.deallocate;
}

// Starts the workers of a suspended context.
void emb__resume_context() {
  emb_runtime_context *context = emb__context;
  if (!context) {
    emb_PrintMessage("Emberloom error: cannot resume without a current Emberloom context.");
    return;
  }
  if (!context->suspended) {
    emb_PrintMessage("Emberloom error: the Emberloom context is already running.");
    return;
  }
  // Must precede the thread starts, since each worker receives a pointer to this object.
  emb__init_work_sync(&context->work_sync);
  uint32_t started = 0;
  for (uint32_t i = 0; i < context->worker_count; ++i) {
    // A start that fails leaves its slot without a thread. With two failures asked for and three
    // workers wanted, only workers[2] runs, so started is a count and not a range of used slots.
    if (g_failing_thread_starts > 0) {
      --g_failing_thread_starts;
      continue;
    }
    try {
      context->workers[i] = std::thread(emb__thread_worker, &context->work_sync);
      ++started;
    } catch (const std::system_error &) {
      // Not counted: the context runs with fewer workers.
    }
  }
  context->workers_started.store(started, std::memory_order_relaxed);
  context->suspended = 0;
}

// Waits for the stage's recording first, then for its update.
void emb__settle_stage(emb_stage *, emb_stage_control *control, void *) {
  emb__wait_for_stage_recording(control);
  emb__wait_for_stage_update(control);
}

void emb__stop_stage(emb_stage *, emb_stage_control *control, void *) { emb__shutdown_stage_thread(control); }

// Key of the value at index, or false when no key refers to it.
template <typename V>
bool emb__key_of_value(const emb_storage_map<V> &map, uint32_t index, uint64_t *key) {
  for (const emb_map_key &entry : map.keys) {
    if (entry.index == index) {
      *key = entry.key;
      return true;
    }
  }
  return false;
}

// Frees the objects of one registry, last registered first, then its
// storage. The free function unregisters its object; an entry it leaves
// behind is dropped here so that the loop always ends.
template <typename V, typename F>
void emb__free_registered(std::mutex &lock, emb_storage_map<V> &map, F free_object) {
  for (;;) {
    V last;
    uint32_t count;
    {
      // The lock must be released before free_object: the free function unregisters its object,
      // which takes the same non-recursive mutex and would otherwise deadlock.
      std::lock_guard<std::mutex> guard(lock);
      count = map.Count();
      if (count == 0) break;
      last = map.values.data[count - 1];
    }
    free_object(last);
    std::lock_guard<std::mutex> guard(lock);
    uint64_t key;
    // An unchanged count means the free function did not unregister the object, or that there was
    // no free function to call.
    if (map.Count() == count && emb__key_of_value(map, count - 1, &key)) map.Remove(key);
  }
  std::lock_guard<std::mutex> guard(lock);
  map.Free();
}

// An object must be unregistered before its memory is reused: a new object at the same address has
// the same key and would update the old entry instead of getting its own.
uint64_t emb__address_key(const void *object) { return reinterpret_cast<uintptr_t>(object); }

}  // namespace

void emb__set_processor_count_override(uint32_t processors) { g_processor_override = processors; }

void emb__set_failing_thread_starts(uint32_t count) { g_failing_thread_starts = count; }

uint32_t emb__processor_count() {
  if (g_processor_override) return g_processor_override;
  // hardware_concurrency may return 0 when the number is not known; one processor is then assumed.
  uint32_t processors = std::thread::hardware_concurrency();
  return processors ? processors : 1;
}

// One less than the processor count, but at least 1. emb_BeginEmberloom takes off one more for the
// calling thread, so with 8 processors this gives 7 and leads to 6 workers.
int emb_GetDefaultThreadCount() {
  uint32_t processors = emb__processor_count();
  return processors > 1 ? int(processors - 1) : 1;
}

// The context is raw zero-filled memory, so members with constructors are built in place before
// anything uses them. emb_EndEmberloom calls the matching destructors for the sync object, the
// registries and the threads.
void emb__fill_context_defaults(emb_runtime_context *context) {
  new (&context->work_sync) emb_work_sync();
  // The empty parentheses also zero the struct's plain function pointers, which are later tested
  // for null.
  new (&context->registries) emb_object_registries();
  for (std::thread &worker : context->workers) new (&worker) std::thread();
  new (&context->workers_started) std::atomic<uint32_t>(0);
  new (&context->next_stage_id) std::atomic<uint32_t>(0);
  new (&context->next_library_id) std::atomic<uint32_t>(0);
  new (&context->next_worker_number) std::atomic<uint32_t>(0);
  context->updates_per_second = 60.0f;
  context->worker_count = 0;
  context->suspended = 1;
}

// Without a context the memory is set up first. With a suspended one only the workers are started
// again, and memory_pool_size is not used. Calling it on a running context returns null and leaves
// that context running.
emb_runtime_context *emb_BeginEmberloom(int thread_count, size_t memory_pool_size,
                                        const emb_allocation_callbacks *callbacks) {
  emb_runtime_context *context = emb__context;
  bool created = false;
  if (!context) {
    context = emb_InitialiseMemory(memory_pool_size, callbacks);
    if (!context) {
      emb_PrintMessage("Emberloom error: failed to initialise Emberloom.");
      return nullptr;
    }
    created = true;
  }
  if (!context->suspended) {
    emb_PrintMessage("Emberloom error: the Emberloom context is already running.");
    return nullptr;
  }
  if (callbacks) {
    if (!callbacks->allocate || !callbacks->deallocate) {
      emb_PrintMessage("Emberloom error: allocation callbacks must provide both allocate and deallocate.");
      return nullptr;
    }
    // The pools came from the callbacks the memory was initialised with and
    // must go back to them, so those stay in use.
    if (!created && !emb__same_callbacks(*callbacks, context->memory.callbacks)) {
      emb_PrintMessage(
          "Emberloom tip: the allocation callbacks passed to emb_BeginEmberloom were not used: "
          "Emberloom memory was already initialised with other callbacks, which stay in use.");
    }
  }

  uint32_t processors = emb__processor_count();
  // thread_count includes the calling thread, so 1 or less gives no workers. A request for 8 on 4
  // processors becomes 7 and is then cut to 3. The 64-bit type keeps the subtraction from
  // overflowing for the lowest int.
  int64_t requested = std::max<int64_t>(int64_t(thread_count) - 1, 0);
  int64_t workers = std::min<int64_t>(requested, int64_t(processors) - 1);
  workers = std::min<int64_t>(workers, emb_max_worker_threads);
  context->worker_count = uint32_t(std::max<int64_t>(workers, 0));

  // Thread starts that fail are not reported: the context is still returned, and workers_started
  // tells how many run.
  emb__resume_context();
  emb__init_graph_name_map();
  return context;
}

void emb_SuspendContext() {
  emb_runtime_context *context = emb__context;
  if (!context) {
    emb_PrintMessage("Emberloom error: cannot suspend without a current Emberloom context.");
    return;
  }
  if (context->suspended) {
    emb_PrintMessage("Emberloom error: the Emberloom context is already suspended.");
    return;
  }

  // Every stage is settled before any stage thread is shut down, and both passes come before the
  // workers are told to quit, while they can still run jobs.
  emb__for_each_stage(emb__settle_stage, nullptr);
  emb__for_each_stage(emb__stop_stage, nullptr);

  emb_work_sync *sync = &context->work_sync;
  {
    // quit changes under the lock, so a worker that tests it under the same lock cannot miss the
    // change between its test and its wait.
    std::lock_guard<std::mutex> lock(sync->lock);
    sync->quit = 1;
  }
  sync->work.notify_all();

  // One do-nothing job per worker wakes any worker still asleep; the
  // completion wait takes every reference to this queue back before it
  // leaves scope.
  emb_work_queue queue{};
  uint32_t started = context->workers_started.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < started; ++i) {
    emb__add_work_to_queue(&queue, nullptr, emb__do_nothing_job);
    emb__complete_work_queue(&queue);
  }

  // Goes over all requested slots and not just the first started ones, as failed starts can leave
  // gaps. joinable() skips those.
  for (uint32_t i = 0; i < context->worker_count; ++i) {
    if (context->workers[i].joinable()) context->workers[i].join();
  }
  context->workers_started.store(0, std::memory_order_relaxed);
  context->suspended = 1;
}

// Suspends if needed, frees registered objects, then the context's own containers, and the memory
// last. The context pointer must not be used afterwards.
void emb_EndEmberloom() {
  emb_runtime_context *context = emb__context;
  if (!context) {
    emb_PrintMessage("Emberloom error: cannot end Emberloom without a current context.");
    return;
  }
  if (!context->suspended) emb_SuspendContext();

  emb_object_registries &registries = context->registries;
  // Indexed by object type and filled before anything is freed, because freeing empties the
  // registries these numbers come from.
  uint32_t counts[8] = {};
  {
    std::lock_guard<std::mutex> lock(registries.lock);
    counts[emb_object_effect_library] = registries.libraries.Count();
    counts[emb_object_stage] = registries.stages.Count();
    counts[emb_object_animation_manager] = registries.animation_managers.Count();
    // Templates have no registry of their own, so their number is summed over the libraries, while
    // these are still alive.
    if (registries.library_template_count) {
      for (emb_effect_library *library : registries.libraries.values)
        counts[emb_object_effect_template] += registries.library_template_count(library);
    }
  }

  // Stages first (they run effects of the libraries), then animation
  // managers, then libraries.
  emb__free_registered(registries.lock, registries.stages, [&](emb_stage_entry entry) {
    if (registries.free_stage) registries.free_stage(entry.stage);
  });
  emb__free_registered(registries.lock, registries.animation_managers, [&](emb_animation_manager *manager) {
    if (registries.free_animation_manager) registries.free_animation_manager(manager);
  });
  emb__free_registered(registries.lock, registries.libraries, [&](emb_effect_library *library) {
    if (registries.free_library) registries.free_library(library);
  });

  // The storage of these containers came from the runtime allocator, so it has to go back before
  // emb__finish_memory ends that allocator.
  context->graph_names.Free();
  context->key_types.types.Free();
  context->key_types.built = 0;
  context->lookup.records.free();
  for (emb_vector<uint32_t> &list : context->lookup.companions) list.free();
  // Shapes are freed only through the function their creator stored, and before the allocator
  // goes.
  if (context->gpu_shapes && context->free_gpu_shapes) context->free_gpu_shapes(context->gpu_shapes);
  context->gpu_shapes = nullptr;

  // Every thread of the runtime has stopped: nobody can hold the allocator.
  if (context->memory.allocator) context->memory.allocator->lock = 0;

  for (emb_vector<void *> &list : context->loader_work_lists) list.free();
  for (emb_vector<emb_icosphere_point> &table : context->icosphere_points) table.free();
  std::fill(std::begin(context->icosphere_point_counts), std::end(context->icosphere_point_counts), 0u);
  context->gpu_emitter_slots.free();
  context->gpu_emitter_free_slots.free();

  // Runs after the registered objects and the context's containers have been freed, so that those
  // blocks are already gone when the scan starts.
  emb__scan_and_free_objects(counts);

  emb_str512 freed;
  freed.Clear();
  bool first = true;
  for (uint32_t type = 0; type < 8; ++type) {
    if (!counts[type]) continue;
    if (first) {
      // The first type present starts the text and later ones are appended after a comma.
      // emb__tag_type_name takes the type in the bits from 16 up, so type 3 is passed as 0x30000.
      freed.Setf("%s: %u", emb__tag_type_name(type << 16), counts[type]);
      first = false;
    } else {
      freed.Appendf(", %s: %u", emb__tag_type_name(type << 16), counts[type]);
    }
  }
  if (!first) {
    emb_PrintMessage(
        "Emberloom tip: emb_EndEmberloom freed these for you: %s. That isn't a leak, but you can "
        "free them yourself before ending.",
        freed.c_str());
  }

  // The context block goes back to the allocator in emb__finish_memory; the
  // members that own operating-system objects end here.
  context->work_sync.~emb_work_sync();
  context->registries.~emb_object_registries();
  // Destroying a joinable std::thread ends the process; the joins in emb_SuspendContext make this
  // loop possible.
  for (std::thread &worker : context->workers) worker.~thread();

  emb__finish_memory(context);
}

// ---------------------------------------------------------------------------
// Registries.

namespace {

// Returns false without a context or when the address is not registered. The object is not
// dereferenced, so the pointer serves only as a key.
template <typename V>
bool emb__registry_remove(emb_storage_map<V> &map, const void *object) {
  emb_runtime_context *context = emb__context;
  if (!context) return false;
  std::lock_guard<std::mutex> lock(context->registries.lock);
  return map.Remove(emb__address_key(object));
}

template <typename V>
bool emb__registry_contains(const emb_storage_map<V> &map, const void *object) {
  emb_runtime_context *context = emb__context;
  if (!context || !object) return false;
  std::lock_guard<std::mutex> lock(context->registries.lock);
  return map.Contains(emb__address_key(object));
}

// The number is a snapshot: another thread may change the registry as soon as the lock is
// released.
template <typename V>
uint32_t emb__registry_count(const emb_storage_map<V> &map) {
  emb_runtime_context *context = emb__context;
  if (!context) return 0;
  std::lock_guard<std::mutex> lock(context->registries.lock);
  return map.Count();
}

}  // namespace

void emb__register_stage(emb_stage *stage, emb_stage_control *control, void (*free_stage)(emb_stage *)) {
  emb_runtime_context *context = emb__context;
  if (!context || !stage) return;
  std::lock_guard<std::mutex> lock(context->registries.lock);
  context->registries.stages.Insert(emb__address_key(stage), emb_stage_entry{stage, control});
  // One free function is kept for all stages, not one per stage. The last non-null one passed
  // replaces the earlier, and null keeps what is there.
  if (free_stage) context->registries.free_stage = free_stage;
}

bool emb__unregister_stage(emb_stage *stage) {
  // The context is tested before the map is named, because the argument itself goes through the
  // context pointer. The other wrappers do the same.
  return emb__context && emb__registry_remove(emb__context->registries.stages, stage);
}

bool emb__is_registered_stage(const emb_stage *stage) {
  return emb__context && emb__registry_contains(emb__context->registries.stages, stage);
}

uint32_t emb__registered_stage_count() {
  return emb__context ? emb__registry_count(emb__context->registries.stages) : 0;
}

void emb__register_library(emb_effect_library *library, void (*free_library)(emb_effect_library *),
                           uint32_t (*template_count)(const emb_effect_library *)) {
  emb_runtime_context *context = emb__context;
  if (!context || !library) return;
  std::lock_guard<std::mutex> lock(context->registries.lock);
  context->registries.libraries.Insert(emb__address_key(library), library);
  if (free_library) context->registries.free_library = free_library;
  // Kept once for all libraries, as is the free function; emb_EndEmberloom skips the template
  // count while this is null.
  if (template_count) context->registries.library_template_count = template_count;
}

bool emb__unregister_library(emb_effect_library *library) {
  return emb__context && emb__registry_remove(emb__context->registries.libraries, library);
}

bool emb__is_registered_library(const emb_effect_library *library) {
  return emb__context && emb__registry_contains(emb__context->registries.libraries, library);
}

uint32_t emb__registered_library_count() {
  return emb__context ? emb__registry_count(emb__context->registries.libraries) : 0;
}

void emb__register_animation_manager(emb_animation_manager *manager, void (*free_manager)(emb_animation_manager *)) {
  emb_runtime_context *context = emb__context;
  if (!context || !manager) return;
  std::lock_guard<std::mutex> lock(context->registries.lock);
  context->registries.animation_managers.Insert(emb__address_key(manager), manager);
  if (free_manager) context->registries.free_animation_manager = free_manager;
}

bool emb__unregister_animation_manager(emb_animation_manager *manager) {
  return emb__context && emb__registry_remove(emb__context->registries.animation_managers, manager);
}

bool emb__is_registered_animation_manager(const emb_animation_manager *manager) {
  return emb__context && emb__registry_contains(emb__context->registries.animation_managers, manager);
}

uint32_t emb__registered_animation_manager_count() {
  return emb__context ? emb__registry_count(emb__context->registries.animation_managers) : 0;
}

void emb__for_each_stage(void (*visit)(emb_stage *, emb_stage_control *, void *), void *user) {
  emb_runtime_context *context = emb__context;
  if (!context) return;
  // The lock is taken anew for each entry and the bound checked under it, so visit may block or
  // use the registry functions. Removing a stage meanwhile would move later ones down a slot, and
  // the next one would be skipped.
  for (uint32_t i = 0;; ++i) {
    emb_stage_entry entry;
    {
      std::lock_guard<std::mutex> lock(context->registries.lock);
      if (i >= context->registries.stages.Count()) return;
      entry = context->registries.stages.values.data[i];
    }
    visit(entry.stage, entry.control, user);
  }
}

// fetch_add returns the value before the increment, so simultaneous callers get different numbers.
// Counting starts at 0, which means that a result of 0 does not prove the context is absent.
uint32_t emb__next_stage_number() { return emb__context ? emb__context->next_stage_id.fetch_add(1) : 0; }

uint32_t emb__next_library_id() { return emb__context ? emb__context->next_library_id.fetch_add(1) : 0; }
