// The device builder, device creation and shutdown with its leak reports.
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "device/device_internal.h"
#include "context/frames_internal.h"
#include "log/invariant.h"
#include "pipelines/pipelines_internal.h"
#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "release/release_internal.h"
#include "vulkan/vulkan_internal.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ when AddressSanitizer is on, while Clang answers through
// __has_feature.
#define ORZO_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test sits in its own nested #if because a preprocessor without __has_feature could not parse
// the call, even behind a defined() check on the same line.
#define ORZO_LSAN 1
#endif
#endif
#ifdef ORZO_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// 1 MiB (1 << 20 = 1048576 bytes), which holds the allocator's control structure, the builder
// itself and its copied extension names.
constexpr uint64_t kBuilderBlockSize = 1ull << 20;
constexpr uint64_t kScratchBlockSize = 1ull << 20;

// Process-wide, not per device: the last registration wins. Atomic, because builders may be
// started and finished on different threads.
std::atomic<orzo_platform_setup_fn> g_platform_setup{nullptr};

// Memory from the operating system. Driver objects placed in it may hold the
// only pointers to the driver's own heap blocks, so under LeakSanitizer the
// block is scanned like the heap.
void *os_allocate(uint64_t size) {
  // The SIZE_MAX test matters where size_t is 32 bits: without it the cast below would cut a size
  // such as 4 GiB + 1 down to 1 byte. A pool size of 0 ends here too, and so fails device
  // creation.
  if (size == 0 || size > SIZE_MAX) return nullptr;
  void *p = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not null, so it is turned into the null that
  // the callers test for.
  if (p == MAP_FAILED) return nullptr;
#ifdef ORZO_LSAN
  __lsan_register_root_region(p, size_t(size));
#endif
  return p;
}

// The size must be the one given to os_allocate: it selects both the root region to unregister and
// the range to unmap. The region is unregistered first, so the leak scanner is never left with
// unmapped addresses.
void os_free(void *p, uint64_t size) {
  if (!p) return;
#ifdef ORZO_LSAN
  __lsan_unregister_root_region(p, size_t(size));
#endif
  munmap(p, size_t(size));
}

// The builder lives inside the block it describes, so both fields are read before the unmap. The
// builder, its allocator and everything placed in that block go in one step, and the pointer must
// not be used afterwards.
void free_builder(orzo_device_builder *builder) {
  if (!ORZO_INVARIANT(builder)) return;
  void *block = builder->block;
  uint64_t size = builder->block_size;
  os_free(block, size);
}

// The first pool of an allocator made by orzo_tlsf_create over block.
void *first_pool_of(void *block) {
  // The control structure lies at the start of the block and the pool follows at the next multiple
  // of 16. If start were 0x1A38, adding 15 gives 0x1A47 and the mask leaves 0x1A40; a start of
  // 0x1A40 stays as it is.
  uintptr_t start = uintptr_t(block) + sizeof(orzo_tlsf_allocator);
  return (void *)((start + 15) & ~uintptr_t(15));
}

// Gives back everything of a device whose memory owner is memory: grown
// pools to the heap, the first block to the system.
void release_device_memory(orzo_memory_owner memory, uint64_t os_block_size) {
  // The owner comes in by value because the device record that held it has already been destroyed
  // by both callers. The first block goes last, since it contains the allocator from which the
  // other pools were grown.
  void *block = memory.pools[0].memory;
  orzo__free_grown_pools(&memory);
  os_free(block, os_block_size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Platform registration

void orzo__register_platform_setup(orzo_platform_setup_fn setup) { g_platform_setup.store(setup); }
orzo_platform_setup_fn orzo__registered_platform_setup() { return g_platform_setup.load(); }

// Memory reports: release/memory_report.cpp.

// ---------------------------------------------------------------------------
// Stores

void orzo__init_device_stores(orzo_device *device) {
  // Entry i must match both the ORZO_STORE_* numbering and ORZO_DEVICE_STORE_ITEM_SIZES: index 4,
  // for instance, is ORZO_STORE_SHADERS, with the shader type here and the shader record size
  // there. A new store has to be added at the same position in all three.
  static constexpr orzo_struct_type types[ORZO_DEVICE_STORE_COUNT] = {
      ORZO_STRUCT_TYPE_IMAGE,   ORZO_STRUCT_TYPE_IMAGE_VIEW, ORZO_STRUCT_TYPE_IMAGE_VIEW_ARRAY,
      ORZO_STRUCT_TYPE_SAMPLER, ORZO_STRUCT_TYPE_SHADER,     ORZO_STRUCT_TYPE_COMPUTE,
  };
  for (uint32_t i = 0; i < ORZO_DEVICE_STORE_COUNT; ++i)
    orzo__init_resource_store(&device->stores[i], orzo__device_allocator(device), device,
                              ORZO_DEVICE_STORE_ITEM_SIZES[i], types[i]);
}

void orzo__release_device_stores(orzo_device *device) {
  // The objects' own release routines sweep their stores first once they
  // exist; here the stores themselves go.
  orzo__release_device_computes(device);  // before the shaders they were built from
  orzo__release_device_shaders(device);
  // Only stores that carry the store type word are freed. A device whose creation failed before
  // step 7 still has zeroed stores, and this test passes over them.
  for (orzo_resource_store &store : device->stores)
    if (orzo_IsStructType(&store, ORZO_STRUCT_TYPE_RESOURCE_STORE)) orzo__free_resource_store(&store);
}

// ---------------------------------------------------------------------------
// Builder

orzo_device_builder *orzo_BeginVulkanDevice(uint32_t flags) {
  // Creation looks this function up again in step 6 of orzo_EndDeviceBuilder. It stays registered
  // even when the allocation below fails.
  orzo__register_platform_setup(&orzo__vk_fill_platform);
  void *block = os_allocate(kBuilderBlockSize);
  if (!block) return nullptr;
  orzo_tlsf_allocator *allocator = orzo_tlsf_create(block, size_t(kBuilderBlockSize));
  // A failed allocator and a failed allocation both end as a null b, so one branch below gives the
  // block back for either.
  orzo_device_builder *b =
      allocator ? (orzo_device_builder *)orzo_tlsf_allocate_aligned(allocator, sizeof(orzo_device_builder), 16)
                : nullptr;
  if (!b) {
    os_free(block, kBuilderBlockSize);
    return nullptr;
  }
  // Zeroing also makes instance_extensions null, which is the empty vector that
  // orzo_AddDeviceBuilderExtensions appends to.
  std::memset((void *)b, 0, sizeof *b);
  b->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_DEVICE_BUILDER);
  b->allocator = allocator;
  b->flags = flags;
  b->platform = ORZO_PLATFORM_VULKAN;
  // 64 MiB, the size of the first block of the device's own allocator, unless
  // orzo_SetDeviceBuilderMemoryPoolSize changes it.
  b->memory_pool_size = 64ull << 20;
  unsigned processors = std::thread::hardware_concurrency();
  // One processor is left for the calling thread: 8 processors give 7 workers.
  // hardware_concurrency may return 0 when it cannot tell, and then, as with a single processor,
  // the count is 1.
  b->worker_count = processors > 1 ? processors - 1 : 1;
  b->bindless_samplers = 64;
  b->bindless_sampled_images[0] = 1024;
  b->bindless_sampled_images[1] = 1024;
  b->bindless_sampled_images[2] = 1024;
  b->bindless_sampled_images[3] = 256;
  b->bindless_sampled_images_8 = 256;
  b->bindless_storage_buffers = 1024;
  b->bindless_storage_images = 1024;
  b->bindless_uniform_buffers = 64;
  b->opt_in_features = 0;
  b->reserved[0] = b->reserved[1] = b->reserved[2] = 0xFFFFFFFFu;
  b->small_buffer_threshold = 64ull << 10;
  b->dedicated_image_threshold = 4ull << 20;
  b->log_folder = "./";
  b->shader_cache_folder = "./spv/";
  // Kept so that free_builder can unmap the block later, knowing nothing but the builder.
  b->block = block;
  b->block_size = kBuilderBlockSize;
  return b;
}

// Returns 1 when every non-null name is in the list, 0 on a wrong builder or a failed allocation.
// After a failure the names added so far stay; calling again with the same list is harmless,
// because they are then found as known.
int orzo_AddDeviceBuilderExtensions(orzo_device_builder *builder, const char *const *names, uint32_t count) {
  if (!orzo_IsStructType(builder, ORZO_STRUCT_TYPE_DEVICE_BUILDER)) return 0;
  // A null array is accepted only together with a count of 0.
  if (!names) return count == 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!names[i]) continue;
    bool known = false;
    // The count is read anew for each name, so repeats within one call are caught as well: "A",
    // "B", "A" adds two entries.
    for (uint32_t j = 0; j < orzo_VectorCount(builder->instance_extensions) && !known; ++j)
      known = std::strcmp(builder->instance_extensions[j], names[i]) == 0;
    if (known) continue;
    char *copy = orzo__copy_string(builder->allocator, names[i]);
    if (!copy || !orzo__vector_append(builder->allocator, builder->instance_extensions, copy)) {
      // Reached with a null copy when the string could not be made, or with a copy that no vector
      // took over and that would otherwise stay allocated.
      orzo__vector_free(builder->allocator, copy);
      return 0;
    }
  }
  return 1;
}

void orzo_DeviceBuilderSetLogPath(orzo_device_builder *builder, const char *folder) {
  // The pointer is stored, not the text, so the string must stay valid until orzo_EndDeviceBuilder
  // has run. A null folder turns the log file off.
  if (orzo_IsStructType(builder, ORZO_STRUCT_TYPE_DEVICE_BUILDER)) builder->log_folder = folder;
}

void orzo_SetDeviceBuilderMemoryPoolSize(orzo_device_builder *builder, uint64_t size) {
  // No range is checked here. A size that is 0 or too small shows up in orzo_EndDeviceBuilder,
  // which then warns and returns null.
  if (orzo_IsStructType(builder, ORZO_STRUCT_TYPE_DEVICE_BUILDER)) builder->memory_pool_size = size;
}

// ---------------------------------------------------------------------------
// Creation

namespace {

// Frees what a device holds in its allocator apart from the record, the
// table and the backend (which the caller handles).
void free_device_lists(orzo_device *device) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  // The strings are allocations of their own and must go before the vector that holds the only
  // pointers to them. The layer names further down are string literals, so there only the vector
  // is freed.
  for (uint32_t i = 0; i < orzo_VectorCount(device->instance_extensions); ++i)
    orzo__vector_free(allocator, device->instance_extensions[i]);
  orzo__vector_free(allocator, device->instance_extensions);
  device->instance_extensions = nullptr;
  orzo__vector_free(allocator, device->instance_layers);
  device->instance_layers = nullptr;
  orzo__vk_destroy_queues(device);
  // One round for each of the two frame slots. Only the lists are freed here; on a normal shutdown
  // orzo__release_all_deferred has dealt with their contents earlier.
  for (int i = 0; i < 2; ++i) {
    orzo__vector_free(allocator, device->deferred_objects[i]);
    orzo__vector_free(allocator, device->deferred_buffers[i]);
    orzo__vector_free(allocator, device->deferred_storage_indexes[i]);
    orzo__vector_free(allocator, device->deferred_bindless_indexes[i]);
    device->deferred_storage_indexes[i] = nullptr;
    device->deferred_bindless_indexes[i] = nullptr;
    device->deferred_objects[i] = device->deferred_buffers[i] = nullptr;
  }
  orzo__vector_free(allocator, device->contexts);
  device->contexts = nullptr;
  orzo__release_device_stores(device);
  if (device->scratch.memory) {
    // The first scratch block was taken from the device allocator by orzo_EndDeviceBuilder, so it
    // is returned there separately. Its address is saved so that the arena need not be read after
    // it has been freed.
    void *first = device->scratch.memory;
    orzo__free_linear_arena(&device->scratch);
    orzo_tlsf_free(allocator, first);
    device->scratch = {};
  }
  orzo__free_reports(device);
  orzo__free_validation_messages(device);
  orzo__vector_free(allocator, device->log_path);
  device->log_path = nullptr;
  orzo__vector_free(allocator, device->shader_cache_folder);
  device->shader_cache_folder = nullptr;
}

// Gives everything of a device that failed during creation back.
orzo_device *fail_creation(orzo_device *device, orzo_device_builder *builder) {
  // Also runs for failures before step 7, when the device has not been registered yet.
  orzo__unregister_live_device(device);
  // A null backend means that creation stopped before the backend was made, so there is nothing
  // for the destroy operation to work on.
  if (device->backend) {
    auto destroy = orzo__device_op<orzo_vk_destroy_device_fn>(device, ORZO_SLOT_DESTROY_DEVICE);
    if (destroy) destroy(device);
  }
  free_device_lists(device);
  // The owner and the block size are copied out because the destructor ends the record's life. The
  // record and the operation table are not freed one by one: they lie in the block that is
  // unmapped next.
  orzo_memory_owner memory = device->memory;
  uint64_t size = device->os_block_size;
  device->~orzo_device();
  release_device_memory(memory, size);
  free_builder(builder);
  return nullptr;
}

// Destroys the free-standing execution timelines still in the device
// allocator (collected first: destroying one changes the pool).
void release_live_timelines(orzo_device *device) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  orzo_execution_timeline **found = nullptr;
  const orzo_memory_owner &memory = device->memory;
  for (uint32_t i = 0; i < memory.pool_count; ++i) {
    // Pool 0 shares its block with the allocator's control structure and starts behind it, while a
    // grown pool starts at the beginning of its memory. The walk goes from block to block in
    // address order and stops at the one of size 0 that closes the pool.
    void *pool = i == 0 ? first_pool_of(memory.pools[0].memory) : memory.pools[i].memory;
    for (orzo_tlsf_block *b = orzo_tlsf_first_block(pool); orzo_tlsf_local_size(b) != 0;
         b = orzo_tlsf_next_physical(b)) {
      void *user = orzo_tlsf_user_of(b);
      // Recognises a timeline by its contents, so the order of the tests matters: the block must
      // be in use and large enough before its type word and device pointer are read. The device
      // comparison keeps out blocks that merely begin with the same word.
      if (!(b->size & ORZO_TLSF_BLOCK_FREE) && orzo_tlsf_local_size(b) >= sizeof(orzo_execution_timeline) &&
          orzo_IsStructType(user, ORZO_STRUCT_TYPE_EXECUTION_TIMELINE) &&
          ((orzo_execution_timeline *)user)->device == device)
        orzo__vector_append(allocator, found, (orzo_execution_timeline *)user);
    }
  }
  for (uint32_t i = 0; i < orzo_VectorCount(found); ++i) orzo__destroy_execution_timeline(found[i]);
  orzo__vector_free(allocator, found);
}

}  // namespace

// Uses up the builder: once the type check has passed, every path frees it, on success and on
// failure alike. The caller must not touch it again, whatever is returned.
orzo_device *orzo_EndDeviceBuilder(orzo_device_builder *builder) {
  if (!orzo_IsStructType(builder, ORZO_STRUCT_TYPE_DEVICE_BUILDER)) return nullptr;

  // 1. The first block and the device allocator.
  uint64_t pool_size = builder->memory_pool_size;
  void *block = os_allocate(pool_size);
  orzo_tlsf_allocator *allocator = block ? orzo_tlsf_create(block, size_t(pool_size)) : nullptr;
  if (!block) {
    orzo__console_warning("Could not obtain %llu bytes for the Orzo device memory pool.",
                          (unsigned long long)pool_size);
    free_builder(builder);
    return nullptr;
  }

  // 2. The device record and the operation table.
  void *record = allocator ? orzo_tlsf_allocate_aligned(allocator, sizeof(orzo_device), 16) : nullptr;
  orzo_platform *platform =
      record ? (orzo_platform *)orzo_tlsf_allocate_aligned(allocator, sizeof(orzo_platform), 16) : nullptr;
  if (!record || !platform) {
    orzo__console_warning("The Orzo device memory pool size of %llu bytes is too small.",
                          (unsigned long long)pool_size);
    // fail_creation needs a constructed device, and there is none yet. Unmapping the block also
    // gives back a record that was allocated without its platform table.
    os_free(block, pool_size);
    free_builder(builder);
    return nullptr;
  }
  // The empty parentheses matter: they zero the whole record before the mutexes are constructed.
  // fail_creation and free_device_lists rely on this, since they read pointers that a failed
  // creation never set.
  orzo_device *device = new (record) orzo_device();
  std::memset((void *)platform, 0, sizeof *platform);
  device->platform = platform;
  // Must come before the first call that uses orzo__device_allocator, which reads the allocator
  // from this owner.
  orzo__init_memory_owner(&device->memory, nullptr, allocator, pool_size, block, pool_size);
  device->os_block_size = pool_size;
  device->flags = builder->flags;
  device->worker_count = builder->worker_count;
  orzo_device_settings &s = device->settings;
  s.platform = builder->platform;
  s.memory_pool_size = builder->memory_pool_size;
  s.worker_count = builder->worker_count;
  s.bindless_samplers = builder->bindless_samplers;
  std::memcpy(s.bindless_sampled_images, builder->bindless_sampled_images, sizeof s.bindless_sampled_images);
  s.bindless_sampled_images_8 = builder->bindless_sampled_images_8;
  s.bindless_storage_buffers = builder->bindless_storage_buffers;
  s.bindless_storage_images = builder->bindless_storage_images;
  s.bindless_uniform_buffers = builder->bindless_uniform_buffers;
  s.opt_in_features = builder->opt_in_features;
  std::memcpy(s.reserved, builder->reserved, sizeof s.reserved);
  s.small_buffer_threshold = builder->small_buffer_threshold;
  s.dedicated_image_threshold = builder->dedicated_image_threshold;
  // The builder flag is a second way to ask for this feature; it is added to the bits copied above
  // and clears none of them.
  if (device->flags & ORZO_DEVICE_FLAG_FRAGMENT_STORES) s.opt_in_features |= ORZO_OPT_IN_FRAGMENT_STORES;
  // The zeroed record would read as index 0, so "not made yet" has to be written as -1.
  device->debug_font_image_index = -1;
  device->debug_font_sampler_index = -1;

  // 3. Scratch arena.
  void *scratch = orzo__allocate_aligned_with_growth(allocator, size_t(kScratchBlockSize), 16);
  // From here on the record is complete enough for fail_creation to undo every later failure.
  if (!scratch) return fail_creation(device, builder);
  orzo__init_linear_arena(&device->scratch, scratch, kScratchBlockSize, device);

  // 4. Log file.
  if (builder->log_folder) {
    // sizeof counts the terminator, so it adds 14. The default folder "./" gives 2 + 14 = 16
    // bytes, just enough for ".//orzo_log.txt" with its 15 characters and the terminator; the
    // doubled slash does no harm in a path.
    size_t length = std::strlen(builder->log_folder) + sizeof "/orzo_log.txt";
    char *path = (char *)orzo__allocate_with_growth(allocator, length);
    if (path) {
      std::snprintf(path, length, "%s/%s", builder->log_folder, "orzo_log.txt");
      // Copied once more because log_path has to be a library string, which free_device_lists
      // frees with orzo__vector_free; the plain buffer goes back at once.
      device->log_path = orzo__copy_string(allocator, path);
      orzo_tlsf_free(allocator, path);
    }
    // Opening with "wb" empties the log of an earlier run. The file is closed again straight away,
    // and a failure prints a line without stopping creation.
    FILE *file = device->log_path ? orzo__open_file(device->log_path, "wb") : nullptr;
    if (file) {
      std::fputs("Start of Log\n", file);
      std::fclose(file);
    } else {
      orzo__console("Could Not Create Log file!");
    }
  }

  // 5. Shader cache folder.
  device->shader_cache_folder =
      orzo__copy_string(allocator, builder->shader_cache_folder ? builder->shader_cache_folder : "./spv/");

  // 6. Backend.
  if (builder->platform != ORZO_PLATFORM_VULKAN) return fail_creation(device, builder);
  orzo_platform_setup_fn setup = orzo__registered_platform_setup();
  if (!setup) {
    orzo__console_warning(
        "No platform set up function found. Make sure you called the appropriate function for the platform that "
        "you want to use like orzo_BeginVulkanDevice()");
    return fail_creation(device, builder);
  }
  // Fills the table that was zeroed in step 2; the operations taken from it are tested for null
  // before they are called.
  setup(platform);
  auto new_backend = orzo__platform_op<orzo_vk_new_device_backend_fn>(platform, ORZO_SLOT_NEW_DEVICE_BACKEND);
  // Once this is set, fail_creation also calls the backend's destroy operation.
  device->backend = new_backend ? new_backend(device) : nullptr;
  if (!device->backend) return fail_creation(device, builder);
  // The names are copied: the builder's memory goes back when this returns.
  for (uint32_t i = 0; i < orzo_VectorCount(builder->instance_extensions); ++i) {
    char *copy = orzo__copy_string(allocator, builder->instance_extensions[i]);
    if (!copy || !orzo__vector_append(allocator, device->instance_extensions, copy)) {
      orzo__vector_free(allocator, copy);
      return fail_creation(device, builder);
    }
  }
  // Runs after the names were copied, because it receives only the device and could not reach the
  // builder's list.
  auto initialise = orzo__platform_op<orzo_vk_initialise_device_fn>(platform, ORZO_SLOT_INITIALISE_DEVICE);
  if (!initialise || !initialise(device)) return fail_creation(device, builder);

  // 7. Stores.
  orzo__init_device_stores(device);
  orzo__set_default_pool_sizes(device);
  // From here on the device's own calls (buffers and images of the defaults
  // below) must find it live.
  orzo__register_live_device(device);

  // 8. The global bindless set, its layout and the standard pipeline layout.
  if (!orzo__create_global_layout(device)) {
    orzo__console_warning("Could not create the global descriptor set.");
    return fail_creation(device, builder);
  }

  // 9. The default images (a failure is logged; the device goes on).
  orzo__create_default_resources(device);

  // 10, 11.
  orzo__log(device, "Create standard pipelines\n");
  // Optional: without this operation depth_format is not set here and creation goes on.
  auto depth = orzo__platform_op<orzo_vk_choose_depth_format_fn>(platform, ORZO_SLOT_CHOOSE_DEPTH_FORMAT);
  if (depth) depth(device);

  // 12.
  orzo__create_debug_font(device);

  free_builder(builder);
  return device;
}

// ---------------------------------------------------------------------------
// Shutdown

void orzo_DestroyDevice(orzo_device *device) {
  // A second destroy (or any pointer that is no live device) is refused
  // before the device's memory, which went with the first, is read.
  if (!orzo__begin_device_shutdown(device)) {
    if (device) orzo__refuse_call("orzo_DestroyDevice", "device");
    return;
  }
  if (!orzo__as_device(device)) return;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);

  // 1, 2.
  auto wait = orzo__device_op<orzo_vk_device_wait_idle_fn>(device, ORZO_SLOT_DEVICE_WAIT_IDLE);
  // Vulkan forbids destroying objects that submitted work still uses, so the wait comes before
  // every release below.
  if (wait) wait(device);
  orzo__destroy_live_contexts(device);  // their frames, pipelines and swapchains
  orzo__vk_destroy_queues(device);
  device->frame_counter = 0;
  orzo__release_all_deferred(device);  // both frame slots, objects and buffers
  orzo__release_device_images(device);  // images, samplers and views with their memory and indexes
  orzo__report_unfreed_buffers(device);  // buffers never freed, before their allocators go
  orzo__release_global_layout(device);  // standard pipeline layout, global set and layout
  orzo__release_device_stores(device);
  orzo__release_gpu_memory(device);  // buffers and memory pools, while the logical device exists
  orzo__free_buffer_records(device);

  // 3. Timelines never freed are reported, then destroyed while the
  // logical device still exists.
  int32_t timelines = std::atomic_ref<int32_t>(device->live_execution_timelines).load();
  if (timelines > 0) {
    orzo__console_warning(
        "%i execution timeline%s created with orzo_CreateExecutionTimeline %s never freed with "
        "orzo_FreeExecutionTimeline. Each one holds a backend semaphore and a heap allocation for as long as the "
        "device lives.\n",
        int(timelines), timelines == 1 ? "" : "s", timelines == 1 ? "was" : "were");
    release_live_timelines(device);
  }
  // Last before the logical device goes: pipeline layouts, define lists and
  // templates that nothing else released.
  orzo__release_unstored_objects(device, 0);
  orzo__destroy_legacy_render_passes(device);
  auto destroy = orzo__device_op<orzo_vk_destroy_device_fn>(device, ORZO_SLOT_DESTROY_DEVICE);
  if (destroy) destroy(device);

  // 4.
  int32_t allocations = std::atomic_ref<int32_t>(device->live_memory_allocations).load();
  if (allocations > 0)
    orzo__console_warning(
        "%i device memory allocation%s still live after device cleanup. Every orzo__vk_allocate_memory must be "
        "matched by a free before the device is destroyed - a leftover count usually means a memory pool, image "
        "backing or transient arena backing was not released. The driver reclaims these when the process exits, "
        "but during a long run they consume device memory and count against the %u allocation limit.\n",
        int(allocations), allocations == 1 ? "" : "s", device->max_memory_allocation_count);

  free_device_lists(device);

  // 5.
  orzo_memory_owner memory = device->memory;
  uint64_t os_block_size = device->os_block_size;
  // The table pointer is read out of the record, so the table goes first, then the destructor,
  // then the record. After that device serves only as an address.
  orzo_tlsf_free(allocator, device->platform);
  device->~orzo_device();
  orzo_tlsf_free(allocator, device);

  // 6. Every pool of the allocator should be one free block now.
  uint32_t used = orzo__count_used_blocks(orzo_tlsf_first_block(first_pool_of(memory.pools[0].memory)));
  for (uint32_t i = 1; i < memory.pool_count; ++i)
    used += orzo__count_used_blocks(orzo_tlsf_first_block(memory.pools[i].memory));
  if (used == 0) {
    orzo__console("Successful shutdown of Orzo Device.\n");
  } else {
    orzo__console_warning(
        "There are still used memory blocks in a Orzo Device, this indicates a memory leak and a possible bug in "
        "the Orzo Renderer. There should be no used blocks after Orzo has shutdown. Check the type of allocation "
        "in the list below and check to make sure you're freeing those objects.\n");
    // Printing walks the pools themselves and therefore has to come before release_device_memory.
    orzo_PrintMemoryBlocks(allocator, orzo_tlsf_first_block(first_pool_of(memory.pools[0].memory)), 1, 0, 0);
    for (uint32_t i = 1; i < memory.pool_count; ++i)
      orzo_PrintMemoryBlocks(allocator, orzo_tlsf_first_block(memory.pools[i].memory), 1, 0, 0);
  }

  // 7.
  orzo__unregister_live_device(device);
  release_device_memory(memory, os_block_size);
}

// ---------------------------------------------------------------------------
// Small queries

int orzo_WaitForIdleDevice(orzo_device *device) {
  // The liveness check reads nothing through the pointer, so a destroyed device gets an error
  // instead of a read of unmapped memory. Null gives the same error but prints no line.
  if (!orzo__is_live_device(device)) {
    if (device) orzo__refuse_call("orzo_WaitForIdleDevice", "device");
    return int(VK_ERROR_INITIALIZATION_FAILED);
  }
  auto wait = orzo__device_op<orzo_vk_device_wait_idle_fn>(orzo__as_device(device), ORZO_SLOT_DEVICE_WAIT_IDLE);
  // The result is a VkResult as int: 0 is success and errors are negative. A missing operation
  // counts as an error, so callers never take it for an idle device.
  return wait ? wait(device) : int(VK_ERROR_INITIALIZATION_FAILED);
}

const char *orzo_GetErrorLogPath(orzo_device *device) {
  // The string belongs to the device and ends with it. It is null when no log folder was set, but
  // a path is returned even if the file could not be opened.
  return orzo__is_live_device(device) && orzo__as_device(device) ? device->log_path : nullptr;
}

uint32_t orzo_GetMaxImageSize(orzo_device *device) {
  // 0 stands for a pointer that is no live device.
  return orzo__is_live_device(device) && orzo__as_device(device) ? device->max_image_dimension_2d : 0;
}

orzo_memory_budget *orzo_GetDeviceMemoryBudget(orzo_memory_budget *budget, orzo_device *device) {
  if (!budget) return nullptr;
  // Zeroed before the checks, so a dead device, one created without the budget flag or a missing
  // operation yields zeros instead of whatever the caller's memory held. The result is null only
  // when budget is null.
  std::memset((void *)budget, 0, sizeof *budget);
  if (!orzo__is_live_device(device) || !orzo__as_device(device) || !(device->flags & ORZO_DEVICE_FLAG_MEMORY_BUDGET))
    return budget;
  typedef void (*get_budget_fn)(orzo_device *, orzo_memory_budget *);
  auto get = orzo__device_op<get_budget_fn>(device, 23);
  if (get) get(device, budget);
  return budget;
}
