// The frame lifecycle: orzo_BeginFrame (wait for the frame in flight,
// recycle its scratch, acquire a swapchain image), orzo_EndFrame (execute,
// present or submit a blank frame, release the queues), the context queues'
// per-frame slot claims, and the frame-level backend slots: the blank-frame
// submission, frame fence waits and the context's command pools.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "orzo/timer.h"
#include "vulkan/swapchain_internal.h"

namespace {

// Paces a context's frames with two in flight, told apart by the lowest bit of the frame counter.
// Beginning a frame waits for the timeline value last submitted under the same bit, and only then
// reuses that bit's pools, arena and framebuffers. Ending it runs the graph or submits a blank
// transition, presents, and gives back the claimed queue slots. pending_fence links a submission
// to the later wait, while the context flags record whether an image is held, its semaphore was
// waited on, or the frame failed. Backend functions are reached through the device's slot table,
// which the last function fills.
constexpr uint32_t kInitialQueueBuffers = 10;

// Looks up a backend function by slot and gives it the type the caller names, which must match the
// function stored there. Callers test the result for null before they call it.
template <typename Fn>
Fn op(orzo_context *context, uint32_t slot) {
  return orzo__device_op<Fn>(context->device, slot);
}

VkDevice vk_device(orzo_context *context) { return context->device->backend->device; }

// The steady clock does not jump when the system time is set, so elapsed times stay valid.
uint64_t now_ms() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Keeps the result in last_result and marks the context when the device is lost, so later steps
// can tell without the original return value.
void report(orzo_context *context, VkResult result, const char *file, int line) {
  context->device->backend->last_result = result;
  orzo__report_vulkan_result(context->device, result, file, line);
  if (result == VK_ERROR_DEVICE_LOST) context->flags |= ORZO_CONTEXT_DEVICE_LOST;
}
// A macro, so that __FILE__ and __LINE__ name the place of the failed call instead of report
// itself.
#define CONTEXT_REPORT(context, result) report((context), (result), __FILE__, __LINE__)

// ---------------------------------------------------------------------------
// Slot 46: one slice of a frame fence wait; slot 47: both frames, no limit.

int wait_frame_fence(orzo_context *context, orzo_execution_timeline *timeline, uint64_t timeout_ns) {
  if (!context || !timeline) return 2;
  // Waits for the timeline's current value, which is the newest one submitted on it. Returns 0
  // when reached, 1 on a time-out and 2 on an error.
  return orzo__wait_timeline_value(timeline, timeline->value, timeout_ns);
}

// Frames with nothing pending are skipped. pending_fence stays set, which does no harm: a later
// wait for a value already reached returns at once.
void wait_all_frames(orzo_context *context) {
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f)
    if (context->pending_fence[f])
      orzo__wait_timeline_value(context->pending_fence[f], context->pending_fence[f]->value, UINT64_MAX);
}

// ---------------------------------------------------------------------------
// Command pools (slots 56, 58, 61, 97, 105)

VkCommandPool create_pool(orzo_context *context, uint32_t family, VkCommandPoolCreateFlags flags) {
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  info.flags = flags;
  info.queueFamilyIndex = family;
  // The tag is set just before the call, so it covers the host memory Vulkan requests through the
  // callbacks while creating the pool.
  orzo__set_context_allocation_tag(context, 0x07024E57u);
  VkCommandPool pool = VK_NULL_HANDLE;
  VkResult result = vkCreateCommandPool(vk_device(context), &info, orzo__context_callbacks(context), &pool);
  if (result != VK_SUCCESS) {
    CONTEXT_REPORT(context, result);
    return VK_NULL_HANDLE;
  }
  return pool;
}

// out must have room for count handles. The buffers belong to the pool and are freed with it.
int allocate_buffers(orzo_context *context, VkCommandPool pool, uint32_t count, VkCommandBuffer *out) {
  VkCommandBufferAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  info.commandPool = pool;
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = count;
  orzo__set_context_allocation_tag(context, ORZO_TAG_COMMAND_BUFFER);
  VkResult result = vkAllocateCommandBuffers(vk_device(context), &info, out);
  if (result != VK_SUCCESS) {
    CONTEXT_REPORT(context, result);
    return 0;
  }
  return 1;
}

// One pool with a single buffer per frame in flight, used by the blank frame. On failure it
// returns 0 and leaves the partial record on the context, where destroy_context_backend can free
// it.
int create_frame_command_pools(orzo_context *context) {
  orzo_tlsf_allocator *allocator = orzo__context_allocator(context);
  auto *record =
      (orzo_vk_frame_commands *)orzo__allocate_aligned_with_growth(allocator, sizeof(orzo_vk_frame_commands), 16);
  if (!record) return 0;
  // Zeroed so that handles not yet created read as null and the destroy function skips them.
  std::memset((void *)record, 0, sizeof *record);
  context->frame_commands = record;
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    record->pools[f] = create_pool(context, context->graphics_family, 0);
    if (!record->pools[f] || !allocate_buffers(context, record->pools[f], 1, &record->buffers[f])) return 0;
  }
  return 1;
}

int create_queue_command_pools(orzo_context *context, orzo_context_queue *queue) {
  orzo__log(context->device, "Create context queue command buffer pools\n");
  orzo_tlsf_allocator *allocator = orzo__context_allocator(context);
  auto *record = (orzo_vk_context_queue_record *)orzo__allocate_aligned_with_growth(
      allocator, sizeof(orzo_vk_context_queue_record), 16);
  if (!record) return 0;
  std::memset((void *)record, 0, sizeof *record);
  // Attached before the pools exist, so destroy_queue_command_pools can clean up after a failure
  // halfway through.
  queue->backend = record;
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    record->pools[f] = create_pool(context, queue->group->family_index, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT);
    if (!record->pools[f]) return 0;
    // Vulkan writes the handles straight into the reserved storage, which does not change the
    // vector's count. The count is therefore set by hand once the allocation has succeeded.
    record->buffers[f] =
        (VkCommandBuffer *)orzo__vector_reserve(allocator, nullptr, sizeof(VkCommandBuffer), kInitialQueueBuffers);
    if (!record->buffers[f]) return 0;
    if (!allocate_buffers(context, record->pools[f], kInitialQueueBuffers, record->buffers[f])) return 0;
    orzo_VectorHeader(record->buffers[f])->count = kInitialQueueBuffers;
  }
  return 1;
}

// Hands out the current frame's buffers in order and adds one when they run out. With the initial
// 10, the eleventh request allocates another, and after the next reset all 11 can be used again.
int acquire_frame_command_buffer(orzo_command_list *list, orzo_context_queue *queue) {
  orzo_context *context = list ? orzo__as_context(list->context) : nullptr;
  if (!context || !queue || !queue->backend || !list->backend) return 0;
  uint32_t f = context->frame_in_flight & 1;
  orzo_vk_context_queue_record *record = queue->backend;
  if (queue->buffers_used >= orzo_VectorCount(record->buffers[f])) {
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (!allocate_buffers(context, record->pools[f], 1, &buffer)) return 0;
    if (!orzo__vector_append(orzo__context_allocator(context), record->buffers[f], buffer)) {
      // A buffer that cannot be recorded in the vector would stay in the pool without anyone able
      // to hand it out, so it is given back at once.
      vkFreeCommandBuffers(vk_device(context), record->pools[f], 1, &buffer);
      orzo__log(context->device, "Unable to keep another frame command buffer.\n");
      return 0;
    }
  }
  // buffers_used is a single counter for both frames in flight. That works because the pool reset
  // at the start of a frame sets it back to zero.
  list->backend->command_buffer = record->buffers[f][queue->buffers_used++];
  return 1;
}

// Resetting the pool returns its buffers to the initial state, so the count can restart while the
// handles stay in the vector. The GPU must be done with this frame in flight. A nonzero release
// also gives the pool's memory back; with 0 it is kept for reuse.
void reset_frame_command_pool(orzo_context *context, orzo_context_queue *queue, int release) {
  if (!queue || !queue->backend) return;
  VkCommandPool pool = queue->backend->pools[context->frame_in_flight & 1];
  if (pool) vkResetCommandPool(vk_device(context), pool, release ? VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT : 0);
  queue->buffers_used = 0;
}

// The GPU must have finished with both pools. A record that was only partly created is accepted,
// and clearing queue->backend makes a second call do nothing.
void destroy_queue_command_pools(orzo_context *context, orzo_context_queue *queue) {
  orzo_vk_context_queue_record *record = queue->backend;
  if (!record) return;
  orzo_tlsf_allocator *allocator = orzo__context_allocator(context);
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    // Destroying a pool frees its buffers.
    if (record->pools[f]) vkDestroyCommandPool(vk_device(context), record->pools[f], orzo__context_callbacks(context));
    orzo__vector_free(allocator, record->buffers[f]);
  }
  orzo_tlsf_free(allocator, record);
  queue->backend = nullptr;
}

void destroy_context_backend(orzo_context *context) {
  orzo_vk_frame_commands *record = context->frame_commands;
  if (!record) return;
  auto release = op<orzo_vk_release_frame_framebuffers_fn>(context, ORZO_SLOT_RELEASE_FRAME_FRAMEBUFFERS);
  orzo_tlsf_allocator *allocator = orzo__context_allocator(context);
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    // Runs before the framebuffer and view vectors are freed, while their entries can still be
    // read.
    if (release) release(context, f);
    orzo__vector_free(allocator, record->framebuffers[f]);
    orzo__vector_free(allocator, record->views[f]);
    if (record->pools[f]) vkDestroyCommandPool(vk_device(context), record->pools[f], orzo__context_callbacks(context));
  }
  orzo_tlsf_free(allocator, record);
  context->frame_commands = nullptr;
}

// ---------------------------------------------------------------------------
// Slot 16: the blank frame. The acquired image goes to the present layout
// and the frame's fence and the image's render-finished semaphore are
// signalled, so that presenting and the next use of the frame in flight
// wait for it.

int submit_empty_frame(orzo_context *context) {
  orzo_swapchain *swapchain = context->swapchain;
  orzo_vk_frame_commands *commands = context->frame_commands;
  orzo_vk_device_backend *backend = context->device->backend;
  if (!swapchain || !swapchain->backend || !commands || !backend->queue_submit2) return 0;
  uint32_t f = context->frame_in_flight & 1;
  VkCommandBuffer cb = commands->buffers[f];
  // BeginFrame has already waited for this frame in flight, and the pool holds only this one
  // buffer, so resetting the whole pool is enough.
  vkResetCommandPool(vk_device(context), commands->pools[f], 0);
  int changed = 0;
  // The slot stays claimed on the queue even if a later step fails; orzo_EndFrame releases it.
  orzo_queue_slot *slot = orzo__claim_context_queue(context, 0, &changed);
  if (!slot) return 0;

  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VkResult result = vkBeginCommandBuffer(cb, &begin);
  if (result != VK_SUCCESS) {
    CONTEXT_REPORT(context, result);
    return 0;
  }
  // The transition waits for the acquire (the semaphore's wait stage is
  // the barrier's source stage), so it never runs while the presentation
  // engine still reads the image.
  VkImageMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;
  // UNDEFINED discards the old contents, so the image's previous layout need not be known.
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = swapchain->images[swapchain->current_image].image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  backend->cmd_pipeline_barrier2(cb, &dependency);
  result = vkEndCommandBuffer(cb);
  if (result != VK_SUCCESS) {
    CONTEXT_REPORT(context, result);
    return 0;
  }

  orzo_execution_timeline *frame = &context->frame_timelines[f];
  orzo_execution_timeline *queue_timeline = &context->queue_timelines[0];
  VkSemaphoreSubmitInfo waits[2]{};
  uint32_t wait_count = 0;
  // The acquire semaphore is waited on here unless the frame's graph
  // already did (a graph that failed after its first wave).
  if (!(context->flags & ORZO_CONTEXT_ACQUIRE_WAITED)) {
    waits[wait_count].sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    waits[wait_count].semaphore = swapchain->backend->image_available[f];
    waits[wait_count++].stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  }
  // On the same queue no wait is needed. After a move to another queue, submission order no longer
  // orders the work, so this waits for the last value: if it is 7, the submission waits for 7 and
  // signals 8, which keeps the timeline rising.
  if (changed && queue_timeline->value) {
    waits[wait_count].sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    waits[wait_count].semaphore = *queue_timeline->semaphore;
    // Read before the increment below. Waiting for the new value would make the submission wait
    // for its own signal.
    waits[wait_count].value = queue_timeline->value;
    waits[wait_count++].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  }
  frame->value += 1;
  queue_timeline->value += 1;
  VkSemaphoreSubmitInfo signals[3]{};
  for (VkSemaphoreSubmitInfo &s : signals) {
    s.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    s.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  }
  signals[0].semaphore = *frame->semaphore;
  signals[0].value = frame->value;
  // Indexed by image, while the acquire semaphore is indexed by frame in flight. The presentation
  // waits on this one, and it is tied to the image until that image is acquired again.
  signals[1].semaphore = swapchain->backend->render_finished[swapchain->current_image];
  signals[2].semaphore = *queue_timeline->semaphore;
  signals[2].value = queue_timeline->value;
  VkCommandBufferSubmitInfo buffer{};
  buffer.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  buffer.commandBuffer = cb;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.waitSemaphoreInfoCount = wait_count;
  submit.pWaitSemaphoreInfos = waits;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &buffer;
  submit.signalSemaphoreInfoCount = 3;
  submit.pSignalSemaphoreInfos = signals;
  // No VkFence is passed, since the frame timeline's new value does that job.
  result = backend->queue_submit2(slot->queue, 1, &submit, VK_NULL_HANDLE);
  if (result != VK_SUCCESS) {
    // The values go back because nothing will signal them; a later wait for them would not end.
    frame->value -= 1;
    queue_timeline->value -= 1;
    CONTEXT_REPORT(context, result);
    return 0;
  }
  // From here on, the next BeginFrame with the same frame in flight waits for this submission.
  context->pending_fence[f] = frame;
  context->flags |= ORZO_CONTEXT_ACQUIRE_WAITED;
  return 1;
}

// ---------------------------------------------------------------------------
// orzo_BeginFrame steps

// Step 3: 1 when frame f's fence was reached; 0 when the frame must fail.
int wait_for_frame(orzo_context *context, uint32_t f) {
  orzo_execution_timeline *fence = context->pending_fence[f];
  // Nothing was submitted the last time this frame in flight was used, so there is nothing to wait
  // for.
  if (!fence) return 1;
  auto wait = op<orzo_vk_wait_frame_fence_fn>(context, ORZO_SLOT_WAIT_FRAME_FENCE);
  if (!wait) return 0;
  uint64_t start = now_ms();
  uint32_t retry = 0;
  for (;;) {
    // The wait is cut into slices so that the callback or the time limit gets a say between them.
    int result = wait(context, fence, context->fence_wait_slice_ns);
    if (result == 0) return 1;
    if (result == 2) {
      orzo__console_warning("Critical error when waiting for the main loop fence.\n");
      return 0;
    }
    uint64_t elapsed = now_ms() - start;
    // The callback, when set, decides alone and gives up by returning 0; the time limit is then
    // ignored. Otherwise, with slices of 100 ms and a limit of 250 ms, the wait ends after the
    // third slice, at about 300 ms.
    bool give_up = context->fence_wait_callback
                       ? context->fence_wait_callback(uint32_t(elapsed), retry, context->fence_wait_user_data) == 0
                       : elapsed > context->info.fence_timeout_ms;
    if (give_up) {
      orzo__console_warning("Fence wait timed out.\n");
      return 0;
    }
    ++retry;
  }
}

// Only a failed rebuild marks the frame as failed; after a successful one the caller simply skips
// or finishes its frame.
void rebuild_swapchain(orzo_context *context) {
  if (!orzo__rebuild_swapchain(context)) {
    orzo__console_warning("Unable to rebuild the swapchain.\n");
    context->flags |= ORZO_CONTEXT_FRAME_FAILED;
  }
}

// Step 8: 1 when an image was acquired.
int acquire_image(orzo_context *context) {
  if (!context->swapchain) {
    // A rebuild that failed (the window may have been unusable then):
    // try again, the frame is skipped either way.
    if (orzo__create_swapchain(context, context->info.title))
      context->swapchain->flags |= ORZO_SWAPCHAIN_REBUILT;
    else
      context->flags |= ORZO_CONTEXT_FRAME_FAILED;
    return 0;
  }
  auto acquire = op<orzo_vk_acquire_next_image_fn>(context, ORZO_SLOT_ACQUIRE_NEXT_IMAGE);
  int result = acquire ? acquire(context->swapchain) : ORZO_ACQUIRE_FAILED;
  if (result == ORZO_ACQUIRE_OK) return 1;
  // The surface changed, so no image was acquired. The frame is skipped but does not count as
  // failed unless the rebuild fails too.
  if (result == ORZO_ACQUIRE_OUT_OF_DATE) {
    rebuild_swapchain(context);
    context->flags &= ~ORZO_CONTEXT_GRAPH_BEGUN;
    return 0;
  }
  // The acquire returns only its own short code, so the Vulkan reason is taken from last_result.
  VkResult last = context->device->backend->last_result;
  if (last == VK_ERROR_DEVICE_LOST) context->flags |= ORZO_CONTEXT_DEVICE_LOST;
  // A time-out only skips the frame; a lost surface or device fails it.
  if (last != VK_TIMEOUT && last != VK_NOT_READY) context->flags |= ORZO_CONTEXT_FRAME_FAILED;
  return 0;
}

// Presents on the graphics queue's slot; rebuilds or fails by the result.
void present_frame(orzo_context *context) {
  auto present = op<orzo_vk_present_fn>(context, ORZO_SLOT_PRESENT);
  // The slot must still be claimed here, which is why orzo_EndFrame releases the queues only after
  // presenting.
  orzo_queue_slot *slot = context->queues[context->role_queue[0]].slot;
  // Above zero the swapchain is kept, zero asks for a rebuild, and below zero is a failure. A
  // missing function or slot counts as a failure.
  int keep = present && slot ? present(context, slot) : -1;
  if (keep > 0) return;
  if (keep < 0) {
    context->flags |= ORZO_CONTEXT_FRAME_FAILED;
    if (context->device->backend->last_result == VK_ERROR_DEVICE_LOST) context->flags |= ORZO_CONTEXT_DEVICE_LOST;
    return;
  }
  rebuild_swapchain(context);
  orzo__flush_frame_graphs(context);
}

}  // namespace

// ---------------------------------------------------------------------------
// Timeline waits

int orzo__wait_timeline_value(orzo_execution_timeline *timeline, uint64_t value, uint64_t timeout_ns) {
  if (!timeline || !timeline->semaphore || !timeline->device) return 2;
  orzo_vk_device_backend *backend = orzo__vk_backend(timeline->device);
  if (!backend || !backend->device) return 2;
  VkSemaphoreWaitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  info.semaphoreCount = 1;
  info.pSemaphores = timeline->semaphore;
  info.pValues = &value;
  VkResult result = vkWaitSemaphores(backend->device, &info, timeout_ns);
  // 0 means the value was reached, 1 that the time ran out and 2 an error or an unusable timeline.
  // A time-out is also written to last_result. UINT64_MAX as timeout_ns waits without a practical
  // limit.
  if (result == VK_SUCCESS) return 0;
  backend->last_result = result;
  return result == VK_TIMEOUT ? 1 : 2;
}

// ---------------------------------------------------------------------------
// Scratch arenas

void orzo__recycle_frame_arena(orzo_linear_arena *arena) {
  // A single block was enough for the last frame, so it is rewound and its memory kept.
  if (!arena->next) {
    arena->used = 0;
    return;
  }
  orzo_memory_owner *owner = orzo__memory_owner(arena->owner);
  if (!owner) {
    orzo__reset_linear_arena(arena);
    return;
  }
  // A chain means the frame outgrew its first block. The blocks are replaced by one of their
  // combined capacity: 64 KB, 32 KB and 32 KB become a single 128 KB, so a frame of the same size
  // no longer needs to chain.
  uint64_t total = 0;
  for (orzo_linear_arena *block = arena; block; block = block->next) total += block->capacity;
  // Saved beforehand because the call below frees only the chained blocks, and the first one goes
  // back to the allocator separately.
  void *first = arena->memory;
  orzo__free_linear_arena(arena);  // the chained blocks and their records
  if (first) orzo_tlsf_free(owner->allocator, first);
  void *block = total > 16 ? orzo__allocate_aligned_with_growth(owner->allocator, size_t(total), 16) : nullptr;
  // If the allocation failed, the arena starts again with no block and a capacity of zero.
  // Everything allocated from the arena earlier is invalid by now.
  orzo__init_linear_arena(arena, block, block ? total : 0, arena->owner);
}

// ---------------------------------------------------------------------------
// Context queues

orzo_queue_slot *orzo__claim_context_queue(orzo_context *context, uint32_t role, int *changed) {
  if (changed) *changed = 0;
  // Several roles may map to the same queue and then share its slot.
  orzo_context_queue *queue = &context->queues[context->role_queue[role % ORZO_QUEUE_ROLES]];
  // Already claimed and not yet released: the same slot is returned and changed stays 0.
  if (queue->slot) return queue->slot;
  orzo_queue_family_group *group = queue->group;
  if (!group || group->slot_count == 0) return nullptr;
  uint32_t kind = role % ORZO_QUEUE_ROLES;
  // Loops until a slot is free, yielding after each full round. A slot that is not released can
  // therefore hold up another claimant for good.
  for (;;) {
    for (uint32_t step = 0; step < group->slot_count; ++step) {
      // Starts at the slot used last, so a role tends to stay on its queue and avoids the extra
      // wait. With 3 slots and the last one at 1, the order is 1, 2, 0.
      uint32_t i = (context->last_slot_index[kind] + step) % group->slot_count;
      uint32_t expected = 0;
      // The exchange from 0 to 1 lets just one claimant win the slot; the losers move on to the
      // next.
      if (!std::atomic_ref<uint32_t>(group->slots[i].claimed).compare_exchange_strong(expected, 1)) continue;
      std::atomic_ref<uint32_t>(group->free_count).fetch_sub(1);
      queue->slot = &group->slots[i];
      // Must be worked out before last_slot_index is overwritten. The first claim of a role
      // reports no change, as there is no earlier work to wait for.
      if (changed) *changed = context->slot_used[kind] && context->last_slot_index[kind] != i;
      context->last_slot_index[kind] = i;
      context->slot_used[kind] = 1;
      return queue->slot;
    }
    std::this_thread::yield();
  }
}

// ---------------------------------------------------------------------------
// Queue frame records

// Per context queue, the records sorted by the XXH64 of their graph name.
struct orzo_queue_frame_record_map {
  // The vectors hold pointers, so an insertion shifts the pairs while records already handed out
  // stay where they are.
  std::vector<std::pair<uint64_t, orzo_context_queue *>> records[ORZO_QUEUE_ROLES];
};

// Finds or creates the record for a graph name on one queue. Each record has its own pools, so
// graphs with different names do not draw on each other's buffers. Returns null for a bad queue
// index, a queue without a group or failed creation.
orzo_context_queue *orzo__get_queue_frame_record(orzo_context *context, const char *name, uint32_t queue) {
  if (!context || queue >= context->queue_count) return nullptr;
  if (!context->queue_frame_records) context->queue_frame_records = new orzo_queue_frame_record_map();
  auto &records = context->queue_frame_records->records[queue];
  uint64_t hash = orzo_Hash(name ? name : "", name ? std::strlen(name) : 0, ORZO_HASH_SEED);
  auto at = std::lower_bound(records.begin(), records.end(), hash,
                             [](const std::pair<uint64_t, orzo_context_queue *> &entry, uint64_t key) {
                               return entry.first < key;
                             });
  if (at != records.end() && at->first == hash) {
    orzo_context_queue *record = at->second;
    // The pool is reset at the first request in a frame only. A second request in the same frame
    // has an equal stamp and keeps the command buffers already handed out.
    if (record->stamp != context->frame_counter) {
      auto reset = op<orzo_vk_reset_frame_command_pool_fn>(context, ORZO_SLOT_RESET_FRAME_COMMAND_POOL);
      if (reset) reset(context, record, 0);
      record->buffers_used = 0;
      record->stamp = context->frame_counter;
    }
    return record;
  }
  const orzo_context_queue &of = context->queues[queue];
  auto create = op<orzo_vk_create_queue_command_pools_fn>(context, ORZO_SLOT_CREATE_QUEUE_COMMAND_POOLS);
  if (!of.group || !create) return nullptr;
  auto *record = new orzo_context_queue{};
  record->group = of.group;
  record->kind = of.kind;
  record->stamp = context->frame_counter;
  if (!create(context, record)) {
    // Creation may have stopped halfway, so the pools that do exist are destroyed before the
    // record is deleted.
    auto destroy = op<orzo_vk_destroy_queue_command_pools_fn>(context, ORZO_SLOT_DESTROY_QUEUE_COMMAND_POOLS);
    if (destroy) destroy(context, record);
    delete record;
    return nullptr;
  }
  // lower_bound gave the sorted place, and the vector has not changed since, so the iterator is
  // still valid.
  records.insert(at, {hash, record});
  return record;
}

// Resets only the pools of the current frame in flight and leaves the stamps alone.
void orzo__reset_queue_frame_records(orzo_context *context) {
  if (!context || !context->queue_frame_records) return;
  auto reset = op<orzo_vk_reset_frame_command_pool_fn>(context, ORZO_SLOT_RESET_FRAME_COMMAND_POOL);
  for (auto &records : context->queue_frame_records->records)
    for (auto &entry : records)
      if (reset) reset(context, entry.second, 0);
}

// The GPU must be done with these pools. The backend part goes first because it hangs on the
// record deleted after it.
void orzo__destroy_queue_frame_records(orzo_context *context) {
  if (!context || !context->queue_frame_records) return;
  auto destroy = op<orzo_vk_destroy_queue_command_pools_fn>(context, ORZO_SLOT_DESTROY_QUEUE_COMMAND_POOLS);
  for (auto &records : context->queue_frame_records->records)
    for (auto &entry : records) {
      if (destroy) destroy(context, entry.second);
      delete entry.second;
    }
  delete context->queue_frame_records;
  context->queue_frame_records = nullptr;
}

void orzo__release_context_queues(orzo_context *context) {
  for (uint32_t q = 0; q < context->queue_count; ++q) {
    orzo_queue_slot *slot = context->queues[q].slot;
    if (!slot) continue;
    context->queues[q].slot = nullptr;
    uint32_t expected = 1;
    // free_count rises only if the slot really went from claimed to free, so it cannot be counted
    // twice.
    if (std::atomic_ref<uint32_t>(slot->claimed).compare_exchange_strong(expected, 0) && slot->group)
      std::atomic_ref<uint32_t>(slot->group->free_count).fetch_add(1);
  }
}

// ---------------------------------------------------------------------------
// The frame

int orzo_BeginFrame(orzo_context *context) {
  if (!orzo__as_context(context) || !(context->flags & ORZO_CONTEXT_INITIALISED)) return 0;
  // The flag is cleared by orzo_EndFrame, so finding it set here means that call was missed.
  if (context->flags & ORZO_CONTEXT_IMAGE_ACQUIRED) {
    // The last frame was never ended: its image is presented blank, so
    // that its semaphore is waited on before it is used again.
    orzo__log(context->device, "orzo_BeginFrame without orzo_EndFrame: the previous frame is ended first.\n");
    orzo_EndFrame(context, nullptr);
  }
  orzo_BeginCPUMarker(context, "Begin Frame");
  context->device_frame_at_begin = context->device->frame_counter;
  context->frame_counter += 1;
  // Frame 7 uses index 1, frame 8 index 0 and frame 9 index 1 again, so the wait below is for the
  // frame two before this one.
  uint32_t f = context->frame_counter & 1;
  context->frame_in_flight = f;
  context->flags &= ~ORZO_CONTEXT_FRAME_FAILED;

  orzo_BeginCPUMarker(context, "Semaphore Wait");
  if (!wait_for_frame(context, f)) {
    // The pending fence stays set and nothing is recycled, since the GPU may still be using this
    // frame's resources. Both open markers are closed before leaving.
    context->flags |= ORZO_CONTEXT_FRAME_FAILED;
    orzo_EndCPUMarker(context);
    orzo_EndCPUMarker(context);
    return 0;
  }
  context->pending_fence[f] = nullptr;
  orzo_EndCPUMarker(context);
  context->flags &= ~(ORZO_CONTEXT_IMAGE_ACQUIRED | ORZO_CONTEXT_ACQUIRE_WAITED);

  // This and the resets below reuse memory and pools the GPU was reading, so they must come after
  // the wait.
  orzo__recycle_frame_arena(&context->frame_arenas[f]);
  auto release_framebuffers = op<orzo_vk_release_frame_framebuffers_fn>(context, ORZO_SLOT_RELEASE_FRAME_FRAMEBUFFERS);
  if (release_framebuffers) release_framebuffers(context, f);
  auto reset = op<orzo_vk_reset_frame_command_pool_fn>(context, ORZO_SLOT_RESET_FRAME_COMMAND_POOL);
  for (uint32_t q = 0; q < context->queue_count; ++q)
    if (reset) reset(context, &context->queues[q], 0);
  orzo__frame_cleanup(context, f);
  orzo_EndCPUMarker(context);
  if (context->flags & ORZO_CONTEXT_GPU_TIMESTAMPS) orzo__read_gpu_timestamps(context);
  if (context->flags & ORZO_CONTEXT_CPU_TIMING) orzo__update_cpu_frame_stats(context->cpu_timing, orzo_Microsecs());

  // A headless context has no image to acquire, so the frame is open at once.
  if (context->flags & ORZO_CONTEXT_HEADLESS) {
    context->flags |= ORZO_CONTEXT_INSIDE_FRAME;
    return 1;
  }
  // Returns 0 for a skipped frame as well as for a failed one; only ORZO_CONTEXT_FRAME_FAILED
  // tells them apart.
  if (!acquire_image(context)) return 0;
  // From here an image is held, and orzo_EndFrame has to hand it back.
  context->flags |= ORZO_CONTEXT_IMAGE_ACQUIRED | ORZO_CONTEXT_INSIDE_FRAME;
  context->swapchain->flags &= ~ORZO_SWAPCHAIN_REBUILT;
  return 1;
}

int orzo_EndFrame(orzo_context *context, void *frame_graph) {
  if (!orzo__as_context(context)) return 0;
  orzo_BeginCPUMarker(context, "End Frame");
  context->flags &= ~(ORZO_CONTEXT_INSIDE_FRAME | ORZO_CONTEXT_SUBMITTED);

  uint32_t graph_flags = 0;
  if (orzo_IsStructType(frame_graph, ORZO_STRUCT_TYPE_FRAME_GRAPH) && orzo__frame_graph_status(frame_graph) == 0) {
    orzo_frame_graph_build_state state{context, &context->frame_arenas[context->frame_in_flight & 1], frame_graph,
                                       nullptr};
    // A build state that is already current is kept while the graph runs; otherwise a local one is
    // set and removed again before it goes out of scope.
    bool installed = orzo__current_build_state() == nullptr;
    if (installed) orzo__set_build_state(&state);
    // When execution fails, its flags are cleared, so a graph that meant to present does not, and
    // the held image takes the blank path below.
    if (orzo__execute_frame_graph(context, frame_graph, &graph_flags))
      context->flags |= ORZO_CONTEXT_SUBMITTED;
    else
      graph_flags = 0;
    if (installed) orzo__set_build_state(nullptr);
  }
  orzo_BeginCPUMarker(context, "Cleanup Frame Graph");
  orzo__set_build_state(nullptr);
  orzo_EndCPUMarker(context);

  orzo_BeginCPUMarker(context, "Present Frame");
  if (context->swapchain && (graph_flags & ORZO_GRAPH_PRESENTS)) {
    present_frame(context);
  } else if (context->swapchain && (context->flags & ORZO_CONTEXT_IMAGE_ACQUIRED)) {
    // The acquired image goes back to the presentation engine whatever the
    // graph did: without a graph, with one that did not run, and with one
    // that ran but never imported the swapchain. An image left acquired
    // keeps its acquire semaphore signalled for the next acquire of this
    // frame slot.
    auto blank = op<orzo_vk_submit_empty_frame_fn>(context, ORZO_SLOT_SUBMIT_EMPTY_FRAME);
    if (blank && blank(context))
      present_frame(context);
    else
      context->flags |= ORZO_CONTEXT_FRAME_FAILED;
  }
  orzo_EndCPUMarker(context);
  context->flags &= ~(ORZO_CONTEXT_IMAGE_ACQUIRED | ORZO_CONTEXT_ACQUIRE_WAITED);
  orzo_BeginCPUMarker(context, "Release Queues");
  // Comes after presenting, which still needs the graphics slot, and runs on the failure paths too
  // so that others can claim the queues.
  orzo__release_context_queues(context);
  orzo_EndCPUMarker(context);
  orzo_EndCPUMarker(context);
  // A graph that failed still gives 1 if the blank frame was presented and nothing else went
  // wrong. ORZO_CONTEXT_SUBMITTED says whether the graph itself ran.
  return (context->flags & ORZO_CONTEXT_FRAME_FAILED) ? 0 : 1;
}

// Has to run before a frame begins on this platform, since the frame code finds these functions
// only through their slots.
void orzo__vk_fill_frame_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_ACQUIRE_FRAME_COMMAND_BUFFER, &acquire_frame_command_buffer);
  orzo__set_slot(platform, ORZO_SLOT_SUBMIT_EMPTY_FRAME, &submit_empty_frame);
  orzo__set_slot(platform, ORZO_SLOT_WAIT_FRAME_FENCE, &wait_frame_fence);
  orzo__set_slot(platform, ORZO_SLOT_WAIT_ALL_FRAMES, &wait_all_frames);
  orzo__set_slot(platform, ORZO_SLOT_RESET_FRAME_COMMAND_POOL, &reset_frame_command_pool);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_FRAME_COMMAND_POOLS, &create_frame_command_pools);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_QUEUE_COMMAND_POOLS, &create_queue_command_pools);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_CONTEXT_BACKEND, &destroy_context_backend);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_QUEUE_COMMAND_POOLS, &destroy_queue_command_pools);
}
