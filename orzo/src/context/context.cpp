// The rendering context: creation (windowed and headless), its queues and
// timelines, teardown, the getters, the release marks that keep deferred
// frees behind the frames that may use them, and the thread's frame-graph
// build state.
#include <cstring>

#include "context/frames_internal.h"
#include "vulkan/vulkan_internal.h"
#include "buffers/buffers_internal.h"
#include "layers/layers_internal.h"
#include "bindless/bindless_internal.h"
#include "layouts/layouts_internal.h"
#include "log/invariant.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "orzo/camera.h"
#include "orzo/commands.h"
#include "orzo/timer.h"
#include "pipelines/pipelines_internal.h"
#include "release/release_internal.h"
#include "vulkan/swapchain_internal.h"

namespace {

// Builds a context in a fixed order and takes it down through one teardown path shared by ordinary
// destruction and failed creation. The context starts as a zeroed block from the device allocator,
// and null handles and clear flags tell the teardown how far setup got. Its parts mostly live in
// its own allocator, so that allocator goes near the end, just before the block itself. Vulkan
// work is reached through the device's slot table: a missing function fails the setup but is
// skipped in teardown. A finished context joins the device's list, which the release marks walk.
constexpr uint32_t kRoleKinds[ORZO_QUEUE_ROLES] = {ORZO_QUEUE_GRAPHICS, ORZO_QUEUE_COMPUTE, ORZO_QUEUE_TRANSFER};

// The first block of pool i of the context allocator (pool 0 follows the
// allocator state at the start of the context's block).
orzo_tlsf_block *context_pool_first_block(orzo_context *context, uint32_t i) {
  void *pool = context->memory.pools[i].memory;
  if (!pool) return nullptr;
  // Skips the allocator state and rounds up to 16 bytes. If the state took 100 bytes, 100 + 15 =
  // 115 would round down to 112, and the pool would start 112 bytes into an aligned block.
  if (i == 0) pool = (void *)((uintptr_t(pool) + sizeof(orzo_tlsf_allocator) + 15) & ~uintptr_t(15));
  return orzo_tlsf_first_block(pool);
}

template <typename Fn>
Fn op(orzo_context *context, uint32_t slot) {
  return orzo__device_op<Fn>(context->device, slot);
}

// Step 7 of initialisation: roles to families, then one context queue per
// distinct family.
int set_up_queues(orzo_context *context) {
  orzo_device *device = context->device;
  uint32_t family_count = orzo_VectorCount(device->backend->queue_families);
  // -1 means that no family has been found for the role.
  int32_t family_of[ORZO_QUEUE_ROLES] = {-1, -1, -1};
  // A windowed context's graphics role is the family that presents.
  if (context->swapchain) family_of[0] = int32_t(context->graphics_family);
  // A family fills at most one role: the first still open, in the order graphics, compute,
  // transfer, that its flags allow. In a headless context with family 0 supporting all three
  // kinds, family 1 compute and transfer, and family 2 transfer, the roles become 0, 1, 2. With
  // family 0 alone, only graphics is filled and the other two stay at -1.
  for (uint32_t f = 0; f < family_count; ++f) {
    orzo_queue_family_group *group = device->families ? device->families[f] : nullptr;
    if (!group || group->slot_count == 0) continue;
    bool taken = false;
    // Catches the presenting family, which was given the graphics role before the loop and must
    // not take a second one.
    for (uint32_t r = 0; r < ORZO_QUEUE_ROLES && !taken; ++r)
      if (family_of[r] == int32_t(f)) taken = true;
    for (uint32_t r = 0; r < ORZO_QUEUE_ROLES && !taken; ++r) {
      if (family_of[r] < 0 && (group->flags & kRoleKinds[r])) {
        family_of[r] = int32_t(f);
        taken = true;
      }
    }
  }
  if (family_of[0] < 0) {
    orzo__log(device, "No graphics queue family for the context.\n");
    return 0;
  }
  context->queue_count = 0;
  for (uint32_t r = 0; r < ORZO_QUEUE_ROLES; ++r) {
    // Role 0 is handled first and is known to have a family here, so its queue index is already
    // set when a later role borrows it.
    if (family_of[r] < 0) {  // shares the graphics queue
      context->role_queue[r] = context->role_queue[0];
      context->role_family[r] = uint32_t(family_of[0]);
      continue;
    }
    orzo_context_queue &queue = context->queues[context->queue_count];
    queue.group = device->families[family_of[r]];
    queue.kind = kRoleKinds[r];
    // The queue is counted before its pools are created, so the teardown loop also visits a queue
    // whose creation failed part-way.
    context->role_queue[r] = context->queue_count++;
    context->role_family[r] = uint32_t(family_of[r]);
    auto create = op<orzo_vk_create_queue_command_pools_fn>(context, ORZO_SLOT_CREATE_QUEUE_COMMAND_POOLS);
    if (!create || !create(context, &queue)) return 0;
  }
  // With a swapchain this field was an input to the role choice; without one it is filled from the
  // result.
  if (!context->swapchain) context->graphics_family = context->role_family[0];
  return 1;
}

// Steps 2.8 and 2.9: the five timelines and the two scratch arenas.
int set_up_frames(orzo_context *context) {
  orzo_device *device = context->device;
  // The results are gathered with &= and checked once, so every timeline is attempted even after
  // one fails. The teardown destroys those that have a semaphore.
  bool timelines = true;
  for (uint32_t r = 0; r < ORZO_QUEUE_ROLES; ++r)
    timelines &= orzo__init_execution_timeline(device, &context->queue_timelines[r]) != 0;
  uint64_t size = context->info.frame_graph_allocation_size;
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    // A size of 16 bytes or less, or a failed allocation, gives an arena with no first block and
    // size 0; neither fails the context.
    void *block = size > 16 ? orzo__allocate_aligned_with_growth(orzo__context_allocator(context), size, 16) : nullptr;
    orzo__init_linear_arena(&context->frame_arenas[f], block, block ? size : 0, context);
    timelines &= orzo__init_execution_timeline(device, &context->frame_timelines[f]) != 0;
  }
  if (!timelines) {
    orzo__log(device, "Unable to create the context timeline semaphores!\n");
    return 0;
  }
  auto pools = op<orzo_vk_create_frame_command_pools_fn>(context, ORZO_SLOT_CREATE_FRAME_COMMAND_POOLS);
  return pools && pools(context);
}

// The order matters. The context allocator comes first because the backend, stores, arenas and
// pipeline map use it, and the swapchain comes before the queues because it decides which family
// presents. Returning 0 at any step leaves the cleanup to the caller, which runs free_context.
int initialise(orzo_context *context) {
  orzo_device *device = context->device;
  if (context->info.flags & ORZO_CONTEXT_INFO_VSYNC) context->flags |= ORZO_CONTEXT_VSYNC;
  orzo__log(device, "Create swap chain\n");
  if (!orzo__init_context_memory(context, context->info.context_memory_size)) return 0;
  auto new_backend = op<orzo_vk_new_context_backend_fn>(context, ORZO_SLOT_NEW_CONTEXT_BACKEND);
  context->backend = new_backend ? new_backend(context) : nullptr;
  if (!context->backend) return 0;
  orzo__init_resource_store(&context->uniform_buffers, orzo__context_allocator(context), context,
                            ORZO_UNIFORM_BUFFER_RECORD_SIZE, ORZO_STRUCT_TYPE_UNIFORM_BUFFER);
  orzo__init_resource_store(&context->layers, orzo__context_allocator(context), context, ORZO_LAYER_RECORD_SIZE,
                            ORZO_STRUCT_TYPE_LAYER);
  if (context->info.flags & ORZO_CONTEXT_INFO_HEADLESS) {
    context->flags |= ORZO_CONTEXT_HEADLESS;
  } else {
    auto surface = op<orzo_vk_create_window_surface_fn>(context, ORZO_SLOT_CREATE_WINDOW_SURFACE);
    if (!surface || !surface(context)) {
      orzo__log(device, "Unable to create window surface!\n");
      orzo__console_warning("Unable to create window surface!\n");
      return 0;
    }
    if (!orzo__create_swapchain(context, context->info.title)) return 0;
  }
  if (!set_up_queues(context) || !set_up_frames(context)) return 0;
  context->pipelines = orzo__create_key_map(orzo__context_allocator(context));
  if (!context->pipelines) return 0;
  // CPU timing is optional: if the allocation fails, the flag stays clear and the context is
  // created without it.
  if (context->info.flags & ORZO_CONTEXT_INFO_CPU_TIMING) {
    auto *timing = (orzo_cpu_timing *)orzo__allocate_aligned_with_growth(orzo__context_allocator(context),
                                                                         sizeof(orzo_cpu_timing), 16);
    if (timing) {
      std::memset((void *)timing, 0, sizeof *timing);
      // A new sample counts for about a tenth: a smoothed total of 10000 us followed by a frame of
      // 20000 us becomes about 11000 us.
      timing->smoothing = 0.1f;
      timing->frame_start_us = orzo_Microsecs();
      context->cpu_timing = timing;
      context->flags |= ORZO_CONTEXT_CPU_TIMING;
    }
  }
  // The result is not checked, so a context can come up without its timestamps.
  if (context->info.flags & ORZO_CONTEXT_INFO_GPU_TIMESTAMPS) orzo__create_context_timestamps(context);
  if ((context->info.flags & ORZO_CONTEXT_INFO_DEBUG_OVERLAY) && !orzo__create_debug_overlay(context)) {
    orzo__log(device, "The debug overlay could not be set up; the context goes on without it.\n");
    orzo__free_debug_overlay(context);
  }
  orzo__log(device, "Finished orzo initialisation\n");
  context->flags |= ORZO_CONTEXT_INITIALISED;
  return 1;
}

// Fills the gap with the last entry, so the list does not keep its order: removing A from A, B, C
// leaves C, B. A context whose creation failed is not in the list yet, and then nothing changes.
void remove_from_device(orzo_context *context) {
  orzo_device *device = context->device;
  uint32_t count = orzo_VectorCount(device->contexts);
  for (uint32_t i = 0; i < count; ++i) {
    if (device->contexts[i] != context) continue;
    device->contexts[i] = device->contexts[count - 1];
    orzo_VectorHeader(device->contexts)->count = count - 1;
    return;
  }
}

// Teardown, also of a context whose creation failed part-way.
void free_context(orzo_context *context) {
  orzo_device *device = context->device;
  // Leaves the list first, so the release marks no longer reach a context that is being taken
  // apart.
  remove_from_device(context);
  if (context->cpu_timing) orzo_tlsf_free(orzo__context_allocator(context), context->cpu_timing);
  context->cpu_timing = nullptr;
  context->flags &= ~ORZO_CONTEXT_CPU_TIMING;
  orzo__free_context_timestamps(context);
  orzo__free_debug_overlay(context);
  // Live uniform buffers and layers go through their release routines.
  for (orzo_resource_store *store : {&context->uniform_buffers, &context->layers}) {
    // The block was zeroed at creation, so a store that initialise never reached has no type tag
    // and is skipped.
    if (!orzo_IsStructType(store, ORZO_STRUCT_TYPE_RESOURCE_STORE)) continue;
    // The live objects have to be released while the context allocator and backend still exist,
    // and before the store that holds their records is freed.
    orzo__sweep_resource_store(
        store, false,
        [](void *owner, void *item) { orzo__release_object(orzo__context_allocator((orzo_context *)owner), item); },
        context);
    orzo__free_resource_store(store);
  }
  orzo__release_context_queues(context);
  orzo__destroy_context_pipelines(context);
  if (context->swapchain) orzo__destroy_swapchain(context->swapchain);
  auto destroy_pools = op<orzo_vk_destroy_queue_command_pools_fn>(context, ORZO_SLOT_DESTROY_QUEUE_COMMAND_POOLS);
  for (uint32_t q = 0; q < context->queue_count; ++q)
    if (destroy_pools) destroy_pools(context, &context->queues[q]);
  auto destroy_timeline = op<orzo_vk_destroy_timeline_semaphore_fn>(context, ORZO_SLOT_DESTROY_TIMELINE_SEMAPHORE);
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    if (destroy_timeline && context->frame_timelines[f].semaphore) destroy_timeline(&context->frame_timelines[f]);
    orzo_linear_arena *arena = &context->frame_arenas[f];
    if (context->memory.allocator) {
      // The first block was allocated by set_up_frames, so it is given back here. Its address is
      // saved before the arena is torn down.
      void *first = arena->memory;
      orzo__free_linear_arena(arena);
      if (first) orzo_tlsf_free(orzo__context_allocator(context), first);
    }
    *arena = {};
  }
  for (uint32_t r = 0; r < ORZO_QUEUE_ROLES; ++r)
    if (destroy_timeline && context->queue_timelines[r].semaphore) destroy_timeline(&context->queue_timelines[r]);
  auto destroy_backend = op<orzo_vk_destroy_context_backend_fn>(context, ORZO_SLOT_DESTROY_CONTEXT_BACKEND);
  if (destroy_backend) destroy_backend(context);
  auto destroy_surface = op<orzo_vk_destroy_window_surface_fn>(context, ORZO_SLOT_DESTROY_WINDOW_SURFACE);
  if (destroy_surface) destroy_surface(context);
  // The backend holds the callbacks that orzo__context_callbacks hands out, so its memory is kept
  // until the Vulkan destroy calls above have run.
  if (context->backend) orzo_tlsf_free(orzo__context_allocator(context), context->backend);
  context->backend = nullptr;
  // The allocator is null when orzo__init_context_memory failed. Anything taken from the context
  // allocator must be freed before this point, or it is counted as a leak.
  if (context->memory.allocator) orzo__free_context_memory(context);
  // The context block belongs to the device allocator, not to its own, and so can go after the
  // context memory.
  orzo_tlsf_free(orzo__device_allocator(device), context);
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory

const VkAllocationCallbacks *orzo__context_callbacks(orzo_context *context) {
  // Until the backend exists, and again once it is freed, the device's callbacks stand in for the
  // context's own.
  return context->backend ? &context->backend->callbacks : orzo__vk_callbacks(context->device);
}

// Follows the same choice as orzo__context_callbacks, so the tag lands on the allocation counters
// of whichever backend is in use.
void orzo__set_context_allocation_tag(orzo_context *context, uint32_t tag) {
  if (orzo_vk_context_backend *b = context->backend)
    orzo__set_allocation_tag(&b->current_allocation_id, &b->current_tag, &b->next_allocation_id, tag);
  else
    orzo__set_device_allocation_tag(context->device, tag);
}

// Takes one block from the device allocator and builds the context's allocator inside it. On
// failure the block goes back and context->memory.allocator remains null, which is what
// free_context tests.
int orzo__init_context_memory(orzo_context *context, uint64_t memory_size) {
  orzo_tlsf_allocator *device_allocator = orzo__device_allocator(context->device);
  void *block = orzo__allocate_aligned_with_growth(device_allocator, size_t(memory_size), 16);
  orzo_tlsf_allocator *allocator = block ? orzo_tlsf_create(block, size_t(memory_size)) : nullptr;
  if (!allocator) {
    if (block) orzo_tlsf_free(device_allocator, block);
    return 0;
  }
  orzo__init_memory_owner(&context->memory, &context->device->memory, allocator, memory_size, block, memory_size);
  return 1;
}

uint32_t orzo__free_context_memory(orzo_context *context) {
  uint32_t used = 0;
  // Counts over all pools before printing, so the warning and block lists appear only when
  // something is still in use. The count is also the return value.
  for (uint32_t i = 0; i < context->memory.pool_count; ++i)
    if (orzo_tlsf_block *first = context_pool_first_block(context, i)) used += orzo__count_used_blocks(first);
  if (used) {
    orzo__console_warning(
        "There are still used memory blocks in a orzo context, this indicates a memory leak and a possible bug "
        "in the Orzo Renderer. There should be no used blocks after a orzo context has shutdown. Check the type "
        "of allocation in the list below and check to make sure you're freeing those objects.\n");
    for (uint32_t i = 0; i < context->memory.pool_count; ++i)
      if (orzo_tlsf_block *first = context_pool_first_block(context, i))
        orzo_PrintMemoryBlocks(context->memory.allocator, first, 1, 0, 0);
  }
  // Pools added by growth go first, because pool 0 holds the allocator state itself and has to
  // outlive them.
  orzo__free_grown_pools(&context->memory);
  orzo_tlsf_free(orzo__device_allocator(context->device), context->memory.pools[0].memory);
  context->memory.struct_type = 0;
  context->memory.allocator = nullptr;
  return used;
}

// ---------------------------------------------------------------------------
// Creation and teardown

void orzo_CreateContextInfo(orzo_context_create_info *info) {
  if (!info) return;
  // Fields not set below stay zero, so callers should start from this function and then change
  // what they need.
  std::memset((void *)info, 0, sizeof *info);
  info->title = "Orzo Window";
  // 256 KiB for each frame's arena. The two arenas together take 512 KiB out of the 8 MiB context
  // memory set below, so raising this may call for raising that too.
  info->frame_graph_allocation_size = 256u << 10;
  info->window_width = 1280;
  info->window_height = 768;
  info->window_x = 0;
  info->window_y = 50;
  info->reserved[0] = 1280;
  info->reserved[1] = 768;
  info->fence_wait_slice_ms = 250;
  info->fence_timeout_ms = 10000;
  info->preferred_swapchain_format = ORZO_DEFAULT_SWAPCHAIN_FORMAT;
  info->flags = 0;
  info->context_memory_size = 8u << 20;
}

orzo_context *orzo_CreateContext(orzo_device *device, const orzo_window_info *window,
                                 const orzo_context_create_info *info) {
  if (!orzo__as_device(device) || !orzo__vk_backend(device) || !info) return nullptr;
  bool headless = (info->flags & ORZO_CONTEXT_INFO_HEADLESS) != 0;
  // A headless context may be given a null window; a windowed one needs both the struct and its
  // handle.
  if (!headless && (!window || !window->window)) {
    orzo__console_warning("orzo_CreateContext needs a window (or the headless flag).\n");
    return nullptr;
  }
  orzo_tlsf_allocator *device_allocator = orzo__device_allocator(device);
  auto *context = (orzo_context *)orzo__allocate_aligned_with_growth(device_allocator, sizeof(orzo_context), 16);
  if (!context) return nullptr;
  // The teardown tells built parts from unbuilt ones by null pointers, null semaphores and zero
  // counts, so free_context depends on this clearing.
  std::memset((void *)context, 0, sizeof *context);
  context->device = device;
  context->info = *info;
  // Raises smaller requests to 64 KiB, in the context's own copy only; the caller's info is not
  // changed.
  if (context->info.context_memory_size < (64u << 10)) context->info.context_memory_size = 64u << 10;
  if (context->info.fence_wait_slice_ms == 0) context->info.fence_wait_slice_ms = 1;
  // Milliseconds to nanoseconds in 64 bits: the default slice of 250 ms becomes 250000000.
  context->fence_wait_slice_ns = uint64_t(context->info.fence_wait_slice_ms) * 1000000ull;
  context->preferred_format = info->preferred_swapchain_format;
  if (window) context->window_info = *window;
  if (!initialise(context)) {
    orzo__console_warning("Unable to initialise the renderer. Check any validation errors.\n");
    // The device is drained before the partly built objects are destroyed, since Vulkan forbids
    // destroying objects that pending work still uses.
    auto wait_idle = op<orzo_vk_device_wait_idle_fn>(context, ORZO_SLOT_DEVICE_WAIT_IDLE);
    if (wait_idle) wait_idle(device);
    free_context(context);
    return nullptr;
  }
  // Appended last, so code that walks the device's list finds only fully initialised contexts.
  if (!orzo__vector_append(device_allocator, device->contexts, context)) {
    free_context(context);
    return nullptr;
  }
  return context;
}

orzo_context *orzo_CreateHeadlessContext(orzo_device *device, orzo_context_create_info *info) {
  if (!info) return nullptr;
  // This writes to the caller's struct: the headless flag is still set if the same info is used
  // for another context.
  info->flags |= ORZO_CONTEXT_INFO_HEADLESS;
  orzo_window_info none;
  std::memset((void *)&none, 0, sizeof none);
  return orzo_CreateContext(device, &none, info);
}

void orzo_DestroyContext(orzo_context *context) {
  if (!orzo__as_context(context) || !context->backend) return;
  // Everything below frees objects that submitted frames may still use, so the whole device is
  // made idle first, not just this context's queues.
  auto wait_idle = op<orzo_vk_device_wait_idle_fn>(context, ORZO_SLOT_DEVICE_WAIT_IDLE);
  if (wait_idle) wait_idle(context->device);
  // Graphs the context kept go with it, so that no later context made at
  // the same address finds them.
  orzo__flush_frame_graphs(context);
  // These helpers work on the context's own state, so they must run before free_context releases
  // the context itself.
  orzo__free_transient_pool(context);
  orzo__destroy_queue_frame_records(context);
  orzo__destroy_frame_graph_semaphore_sets(context);
  free_context(context);
}

// Adapts orzo_DestroyContext to the signature of a release routine; the allocator is ignored, as
// the context knows which device it came from.
void orzo__release_context_object(orzo_tlsf_allocator *, void *record) { orzo_DestroyContext((orzo_context *)record); }

void orzo__destroy_live_contexts(orzo_device *device) {
  if (!ORZO_INVARIANT(orzo__as_device(device))) return;
  // The loop ends because each destroy takes its context off the list. orzo_CreateContext adds
  // only contexts that already have a backend, so orzo_DestroyContext does not return early for
  // them.
  while (orzo_VectorCount(device->contexts)) {
    orzo_context *context = device->contexts[orzo_VectorCount(device->contexts) - 1];
    orzo__console_warning(
        "A context was still alive at device shutdown; destroy contexts with "
        "orzo_DestroyContext before the device.\n");
    orzo_DestroyContext(context);
  }
}

// ---------------------------------------------------------------------------
// Release marks

void orzo__mark_release_slot(orzo_device *device, uint32_t slot) {
  // Saves the current value of both frame timelines of every context under one of two slots. If
  // they stand at 7 and 6, a later orzo__wait_release_slot on that slot waits for 7 and 6, however
  // far the timelines have moved on since.
  for (uint32_t i = 0; i < orzo_VectorCount(device->contexts); ++i) {
    orzo_context *context = device->contexts[i];
    for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f)
      context->release_marks[slot & 1].values[f] = context->frame_timelines[f].value;
  }
}

int orzo__wait_release_slot(orzo_device *device, uint32_t slot) {
  for (uint32_t i = 0; i < orzo_VectorCount(device->contexts); ++i) {
    orzo_context *context = device->contexts[i];
    for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
      uint64_t mark = context->release_marks[slot & 1].values[f];
      // Zero means nothing was recorded for this timeline, as in a context made after the slot was
      // marked, so there is nothing to wait for.
      if (mark == 0) continue;
      // The limit applies to each timeline separately, so the total wait can be several times
      // this. The default 10000 ms is ten billion nanoseconds, too large for 32 bits.
      uint64_t timeout_ns = uint64_t(context->info.fence_timeout_ms) * 1000000ull;
      if (orzo__wait_timeline_value(&context->frame_timelines[f], mark, timeout_ns) != 0) {
        orzo__log(device,
                  "A frame in flight did not finish within %u ms; the objects it may use are "
                  "kept for a later release.\n",
                  context->info.fence_timeout_ms);
        // One timeline that is not reached fails the whole slot; the caller must then keep every
        // object queued in it.
        return 0;
      }
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Getters

uint32_t orzo_CurrentFrameInFlight(const orzo_context *context) {
  // An invalid context also gives 0, which callers cannot tell from frame slot 0.
  return orzo__as_context(context) ? context->frame_in_flight : 0;
}
float orzo_CurrentSwapchainScale(const orzo_context *context) {
  return orzo__as_context(context) ? context->framebuffer_scale : 0.0f;
}
void orzo_DirtySwapchain(orzo_context *context) {
  if (orzo__as_context(context)) context->flags |= ORZO_CONTEXT_SWAPCHAIN_DIRTY;
}
uint32_t orzo_ScreenWidth(const orzo_context *context) {
  return orzo__as_context(context) ? context->window_extent_width : 0;
}
uint32_t orzo_ScreenHeight(const orzo_context *context) {
  return orzo__as_context(context) ? context->window_extent_height : 0;
}
float orzo_ScreenWidthf(const orzo_context *context) { return float(orzo_ScreenWidth(context)); }
float orzo_ScreenHeightf(const orzo_context *context) { return float(orzo_ScreenHeight(context)); }
uint64_t orzo_GetWindowExtent(const orzo_context *context) {
  // Width in the low 32 bits, height in the high 32: 1280 by 768 gives 0x0000030000000500. An
  // invalid context gives 0.
  return uint64_t(orzo_ScreenWidth(context)) | (uint64_t(orzo_ScreenHeight(context)) << 32);
}
GLFWwindow *orzo_WindowHandle(const orzo_context *context) {
  return orzo__as_context(context) ? context->window_info.window : nullptr;
}
orzo_context *orzo_GetContext(const orzo_command_list *list) {
  return orzo_IsStructType(list, ORZO_STRUCT_TYPE_COMMAND_LIST) ? list->context : nullptr;
}
orzo_device *orzo_GetContextDevice(const orzo_context *context) {
  return orzo__as_context(context) ? context->device : nullptr;
}
orzo_linear_arena *orzo_GetFrameArena(orzo_context *context) {
  // The arena belongs to the frame slot now in use, so the pointer should be fetched again each
  // frame instead of being kept.
  return orzo__as_context(context) ? &context->frame_arenas[context->frame_in_flight & 1] : nullptr;
}
int orzo_FrameFailed(const orzo_context *context) {
  return orzo__as_context(context) && (context->flags & ORZO_CONTEXT_FRAME_FAILED) ? 1 : 0;
}
void orzo_SetFenceWaitCallback(orzo_context *context, orzo_fence_wait_fn callback, void *user_data) {
  if (!orzo__as_context(context)) return;
  context->fence_wait_callback = callback;
  context->fence_wait_user_data = user_data;
}

void orzo_ScreenRay(float out[3], float x, float y, float width, float height, const float projection[16],
                    const float view[16]) {
  if (!out || !projection || !view) return;
  float inverse_projection[16], inverse_view[16];
  orzo_Inverse4x4(inverse_projection, projection);
  orzo_Inverse4x4(inverse_view, view);
  // Maps pixels to the range -1 to 1: with a width of 1280, x = 0 gives -1, 640 gives 0 and 1280
  // gives 1. Width and height must not be zero.
  float u = 2.0f * x / width - 1.0f, v = 2.0f * y / height - 1.0f;
  orzo_vec4 e;
  orzo_MatrixTransformVec4(&e, inverse_projection, orzo_vec4{u, v, -1.0f, 1.0f});
  orzo_vec4 w;
  orzo_MatrixTransformVec4(&w, inverse_view, orzo_vec4{e.x, e.y, -1.0f, 1.0f});
  out[0] = w.x;
  out[1] = w.y;
  out[2] = w.z;
}

// ---------------------------------------------------------------------------
// Frame-graph build state

namespace {
// One pointer per thread, so threads can build graphs at the same time without seeing each other's
// state; it is null until the thread sets it.
thread_local orzo_frame_graph_build_state *t_build_state = nullptr;
}

orzo_frame_graph_build_state *orzo__current_build_state() { return t_build_state; }
// Stores the pointer without taking ownership. The state must stay alive until it is replaced or
// cleared with null on the same thread.
void orzo__set_build_state(orzo_frame_graph_build_state *state) { t_build_state = state; }

void orzo__init_frame_graph_bindings(orzo_frame_graph_bindings *bindings, orzo_device *device,
                                     orzo_linear_arena *arena) {
  *bindings = {};
  bindings->layout = orzo_GetStandardPipelineLayout(device);
  orzo_bindless_state *bindless = device ? device->bindless : nullptr;
  // Leaving here, or when the arena is full, still gives valid bindings: the layout is set, with
  // no sets and a count of 0.
  if (!bindless || !bindless->global_set || !arena) return;
  // The one-entry array lives in the arena, so the bindings must not be used after the arena is
  // reset.
  bindings->sets = (orzo_descriptor_set **)orzo__linear_allocate(arena, sizeof(orzo_descriptor_set *));
  if (!bindings->sets) return;
  bindings->sets[0] = bindless->global_set;
  bindings->count = 1;
}
