// Immediate command buffers: lock-free claims of queue slots, one-time
// command buffers submitted on the claimed queue and waited for on the slot's
// timeline.
#include <atomic>
#include <thread>

#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "pipelines/pipelines_internal.h"

// ---------------------------------------------------------------------------
// Claims

static bool take_free_count(orzo_queue_family_group *group) {
  // The count is a plain integer in the struct, made atomic by std::atomic_ref. Other threads must
  // reach it in the same way while claims are running.
  std::atomic_ref<uint32_t> free_count(group->free_count);
  // A failed exchange loads the current count into n, so the loop retries with a fresh value and
  // ends once it is 0. The count therefore never wraps below zero.
  uint32_t n = free_count.load();
  while (n > 0)
    if (free_count.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

orzo_queue_slot *orzo__try_claim_queue_slot(orzo_device *device, uint32_t kind) {
  // The kind indexes device->kind_groups directly, so the bounds check must come first.
  if (!device || kind == 0 || kind > 7) return nullptr;
  orzo_queue_family_group **groups = device->kind_groups[kind];
  for (uint32_t g = 0; g < orzo_VectorCount(groups); ++g) {
    orzo_queue_family_group *group = groups[g];
    if (!group || group->slot_count == 0 || !take_free_count(group)) continue;
    // One free count is ours: scan from the last slot down, wrapping,
    // until a claim flag turns from 0 to 1. A claim elsewhere may have set
    // a flag before lowering the count, so after one full round without a
    // flag the count goes back and the next group is tried.
    for (uint32_t step = 0; step < group->slot_count; ++step) {
      uint32_t i = group->slot_count - 1 - step;
      uint32_t expected = 0;
      // Only one thread can turn a given flag from 0 to 1, and from then on it alone uses the slot
      // and its queue record until release.
      if (std::atomic_ref<uint32_t>(group->slots[i].claimed).compare_exchange_strong(expected, 1))
        return &group->slots[i];
    }
    // Without this the group would lose one free count for good with each failed round, and would
    // in time look full while slots were free.
    std::atomic_ref<uint32_t>(group->free_count).fetch_add(1);
  }
  return nullptr;
}

// Blocks until a slot is free, with no time limit. Null means bad arguments or no groups for the
// kind, never a busy device. A thread should not wait here while it holds the slots it is waiting
// for.
orzo_queue_slot *orzo__claim_queue_slot(orzo_device *device, uint32_t kind) {
  if (!device || kind == 0 || kind > 7 || orzo_VectorCount(device->kind_groups[kind]) == 0) return nullptr;
  for (;;) {
    if (orzo_queue_slot *slot = orzo__try_claim_queue_slot(device, kind)) return slot;
    std::this_thread::yield();
  }
}

void orzo__release_queue_slot(orzo_queue_slot *slot) {
  if (!slot) return;
  orzo_vk_queue_record *record = slot->queue_record;
  orzo_vk_device_backend *backend = orzo__vk_backend(slot->device);
  // The buffer is freed while the claim is still held. Once the flag drops, another thread may
  // allocate from the same pool and write the same record, and Vulkan requires access to a command
  // pool to be serialised.
  if (record && record->command_buffer) {
    if (backend && backend->device)
      vkFreeCommandBuffers(backend->device, record->command_pool, 1, &record->command_buffer);
    record->command_buffer = VK_NULL_HANDLE;
  }
  uint32_t expected = 1;
  // The flag is cleared before the count rises, so a thread that takes the new count can find a
  // free flag. The exchange from 1 to 0 means that releasing an unclaimed slot does not raise the
  // count.
  if (std::atomic_ref<uint32_t>(slot->claimed).compare_exchange_strong(expected, 0) && slot->group)
    std::atomic_ref<uint32_t>(slot->group->free_count).fetch_add(1);
}

// ---------------------------------------------------------------------------
// Immediate buffers

static bool live_slot(const orzo_queue_slot *slot) {
  return orzo_IsStructType(slot, ORZO_STRUCT_TYPE_QUEUE) && slot->queue_record && slot->device &&
         orzo__vk_backend(slot->device);
}

// Returns a claimed slot whose buffer is recording. The caller must hand it to
// orzo_imm_EndCommandBuffer, which submits the work and gives the slot back. Each failure after
// the claim releases the slot before returning null.
orzo_queue_slot *orzo_imm_BeginCommandBuffer(orzo_device *device, uint32_t kind) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device) return nullptr;
  orzo_queue_slot *slot = orzo__claim_queue_slot(device, kind);
  if (!slot) return nullptr;
  orzo_vk_queue_record *record = slot->queue_record;
  if (!record) {
    orzo__release_queue_slot(slot);
    return nullptr;
  }

  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = record->command_pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  orzo__set_device_allocation_tag(device, ORZO_TAG_COMMAND_BUFFER);
  VkResult result = vkAllocateCommandBuffers(backend->device, &allocate, &record->command_buffer);
  if (result != VK_SUCCESS) {
    backend->last_result = result;
    // A null handle tells the release that there is no buffer to free. When vkBeginCommandBuffer
    // fails instead, the handle is kept so that the release frees it.
    record->command_buffer = VK_NULL_HANDLE;
    ORZO_VK_REPORT(device, result);
    orzo__release_queue_slot(slot);
    return nullptr;
  }

  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  result = vkBeginCommandBuffer(record->command_buffer, &begin);
  if (result != VK_SUCCESS) {
    backend->last_result = result;
    ORZO_VK_REPORT(device, result);
    orzo__release_queue_slot(slot);
    return nullptr;
  }
  // Work of the other kinds sees the device's global bindless set as set 0:
  // graphics work at both bind points, compute work at the compute one.
  orzo_bindless_state *bindless = device->bindless;
  auto bind = orzo__device_op<orzo_vk_bind_descriptor_sets_fn>(device, ORZO_SLOT_CMD_BIND_DESCRIPTOR_SETS);
  if (kind != ORZO_QUEUE_TRANSFER && bindless && bindless->global_set && bindless->standard_layout && bind) {
    // This record and list live on the stack for the bind calls only. Later commands get their own
    // list from orzo_imm_CommandList.
    orzo_vk_command_list_record list_record{record->command_buffer};
    orzo_command_list list{};
    list.struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMMAND_LIST);
    list.device = device;
    list.backend = &list_record;
    orzo_descriptor_set *global = bindless->global_set;
    // Vulkan keeps separate descriptor bindings for each bind point, so a graphics buffer that
    // also dispatches needs the set bound twice.
    if (kind == ORZO_QUEUE_GRAPHICS)
      bind(&list, VK_PIPELINE_BIND_POINT_GRAPHICS, bindless->standard_layout, &global, 1, 0);
    bind(&list, VK_PIPELINE_BIND_POINT_COMPUTE, bindless->standard_layout, &global, 1, 0);
  }
  return slot;
}

// Submits, waits and releases. Once the first check has passed, the slot is given back on each
// path, failures included, so the caller must not use it or a list made from it afterwards.
int orzo_imm_EndCommandBuffer(orzo_queue_slot *slot) {
  if (!live_slot(slot) || !slot->queue_record->command_buffer) return 0;
  orzo_device *device = slot->device;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  orzo_vk_queue_record *record = slot->queue_record;

  VkResult result = vkEndCommandBuffer(record->command_buffer);
  if (result != VK_SUCCESS) {
    backend->last_result = result;
    ORZO_VK_REPORT(device, result);
    orzo__release_queue_slot(slot);
    return 0;
  }

  VkCommandBufferSubmitInfo buffer{};
  buffer.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  buffer.commandBuffer = record->command_buffer;
  // The timeline counts submissions of this slot. At value 7 the submission signals 8, and the
  // wait below is for 8.
  slot->timeline.value += 1;
  VkSemaphoreSubmitInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  signal.semaphore = *slot->timeline.semaphore;
  signal.value = slot->timeline.value;
  signal.stageMask = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &buffer;
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal;
  result = backend->queue_submit2 ? backend->queue_submit2(record->queue, 1, &submit, VK_NULL_HANDLE)
                                  : VK_ERROR_FEATURE_NOT_PRESENT;
  if (result != VK_SUCCESS) {
    // Nothing will signal the raised value after a failed submit. Taking it back keeps the counter
    // in step with the semaphore, so nobody waits for a value that never comes.
    slot->timeline.value -= 1;
    backend->last_result = result;
    ORZO_VK_REPORT(device, result);
    orzo__release_queue_slot(slot);
    return 0;
  }

  auto wait = orzo__device_op<orzo_vk_wait_timeline_fn>(device, ORZO_SLOT_WAIT_TIMELINE);
  // A missing wait function yields 2, which counts as not waited and leads to the queue wait
  // below.
  int waited = wait ? wait(&slot->timeline, 1000000) : 2;  // one second
  if (waited != 0) {
    // The buffer may still be executing: it must not be freed under the
    // GPU. Wait for the queue before giving the slot back.
    vkQueueWaitIdle(record->queue);
  }
  // Releasing frees the command buffer, so it has to come after one of the two waits. A timeout
  // still returns 0 to the caller, even though the queue wait may since have seen the work finish.
  orzo__release_queue_slot(slot);
  return waited == 0;
}

// A command list over the slot's immediate buffer: its backend record is the
// queue record's command-buffer word.
int orzo_imm_CommandList(orzo_queue_slot *slot, orzo_command_list *list) {
  // An open command buffer is required, so this works between begin and end.
  if (!live_slot(slot) || !list || !slot->queue_record->command_buffer) return 0;
  *list = {};
  list->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMMAND_LIST);
  list->device = slot->device;
  static_assert(sizeof(orzo_vk_command_list_record) == sizeof(VkCommandBuffer));
  // The list points into the slot's record rather than holding a copy of the handle. It owns
  // nothing and becomes useless once the slot is released, as the handle is then null.
  list->backend = reinterpret_cast<orzo_vk_command_list_record *>(&slot->queue_record->command_buffer);
  // A default for any queue; slot_list replaces it with a mask that fits the slot's queue family.
  list->stage_mask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  return 1;
}

int orzo_imm_CopyBuffer(orzo_queue_slot *slot, orzo_buffer *source, orzo_buffer *destination, uint64_t size) {
  orzo_command_list list;
  if (!orzo_imm_CommandList(slot, &list)) return 0;
  auto copy = orzo__device_op<orzo_vk_cmd_copy_buffer_offsets_fn>(slot->device, ORZO_SLOT_CMD_COPY_BUFFER_OFFSETS);
  // Both offsets are 0, so the copy runs from the start of the source to the start of the
  // destination.
  if (copy) copy(&list, source, destination, size, 0, 0);
  return 1;
}

int orzo_imm_FillBuffer(orzo_queue_slot *slot, orzo_buffer *buffer, uint64_t offset, uint64_t size, uint32_t word) {
  orzo_command_list list;
  // Vulkan fills whole 32-bit words, so the size must be a multiple of 4: 12 passes, while 10 & 3
  // is 2 and is refused.
  if (!orzo_imm_CommandList(slot, &list) || !buffer || size == 0 || (size & 3) || offset + size > buffer->size)
    return 0;
  orzo_cmd_FillBuffer(&list, buffer, offset, size, word);
  return 1;
}

int orzo_imm_UpdateBuffer(orzo_queue_slot *slot, orzo_buffer *buffer, uint64_t offset, uint64_t size,
                          const void *data) {
  orzo_command_list list;
  // 65536 bytes is Vulkan's limit for one vkCmdUpdateBuffer, so exactly 65536 passes and 65540 is
  // refused. Larger data has to be split or go through a buffer copy.
  if (!orzo_imm_CommandList(slot, &list) || !buffer || !data || size == 0 || (size & 3) || size > 65536 ||
      offset + size > buffer->size)
    return 0;
  orzo_cmd_UpdateBuffer(&list, buffer, offset, size, data);
  return 1;
}
