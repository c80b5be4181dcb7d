// Execution timelines handed out to callers: creation, deferred release,
// value and wait.
#include "commands/commands_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"

orzo_execution_timeline *orzo_CreateExecutionTimeline(orzo_device *device) {
  if (!orzo__as_device(device) || !orzo__vk_backend(device)) return nullptr;
  return orzo__create_execution_timeline(device);
}

void orzo_FreeExecutionTimeline(orzo_execution_timeline *timeline) {
  if (!orzo_IsStructType(timeline, ORZO_STRUCT_TYPE_EXECUTION_TIMELINE)) return;
  orzo_device *device = timeline->device;
  // The device's object list of the current frame slot; orzo_UpdateDevice
  // destroys it when it comes back to that slot. A list that cannot grow
  // leaves the timeline alive (the shutdown destroys it) rather than
  // destroying it under work that may still signal it.
  uint32_t slot = device->frame_counter & 1;
  void *record = timeline;
  if (!orzo__vector_append(orzo__device_allocator(device), device->deferred_objects[slot], record))
    orzo__log(device, "Unable to queue an execution timeline for release.\n");
}

uint64_t orzo_GetTimelineValue(const orzo_execution_timeline *timeline) {
  return orzo_IsStructType(timeline, ORZO_STRUCT_TYPE_EXECUTION_TIMELINE) ? timeline->value : 0;
}

int orzo_WaitTimeline(orzo_execution_timeline *timeline, uint64_t timeout_us) {
  if (!orzo_IsStructType(timeline, ORZO_STRUCT_TYPE_EXECUTION_TIMELINE)) return 2;
  auto wait = orzo__device_op<orzo_vk_wait_timeline_fn>(timeline->device, ORZO_SLOT_WAIT_TIMELINE);
  return wait ? wait(timeline, timeout_us) : 2;
}
