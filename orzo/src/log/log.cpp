// Log file and console lines, Vulkan result reports, validation messages and
// the device's report list.
#include <algorithm>
#include <cstring>

#include "device/device_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"

namespace {

// Sends diagnostics to the device's log file, to the console and to two lists kept on the device:
// validation messages sorted by key, and reports merged by count. Vulkan's debug callback and the
// library's own validation errors both feed the message table, with device flags deciding what is
// printed and what is kept. Each list has its own mutex, and its strings are copies from the
// device allocator, released by the matching free function.
constexpr uint32_t kIgnoredMessageId = 0x675DC32Eu;
constexpr uint32_t kDescriptorSetMismatchId = 0x215F02CDu;

}  // namespace

// The copy is a byte vector whose count includes the terminator, so "abc" has count 4. Release it
// with orzo__vector_free on the same allocator. Null comes back for a null argument, an oversized
// text or a failed allocation.
char *orzo__copy_string(orzo_tlsf_allocator *allocator, const char *text) {
  if (!allocator || !text) return nullptr;
  size_t length = std::strlen(text);
  if (length + 1 >= UINT32_MAX) return nullptr;
  char *copy = (char *)orzo__vector_set_capacity(allocator, nullptr, 1, uint32_t(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length + 1);
  orzo_VectorHeader(copy)->count = uint32_t(length + 1);
  return copy;
}

// Does nothing without a device or a log path. The file is opened for append and closed again on
// each call, so a line has left the stdio buffer before the call returns. The caller keeps
// ownership of args and ends it.
void orzo__log_v(orzo_device *device, const char *format, va_list args) {
  if (!device || !device->log_path) return;
  FILE *file = orzo__open_file(device->log_path, "a");
  if (!file) return;
  std::vfprintf(file, format, args);
  std::fclose(file);
}

void orzo__log(orzo_device *device, const char *format, ...) {
  va_list args;
  va_start(args, format);
  orzo__log_v(device, format, args);
  va_end(args);
}

void orzo__console(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void orzo__console_warning(const char *format, ...) {
  char stack[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf consumes args, so a second pass over a long message needs its own copy,
  // taken before formatting starts.
  va_copy(copy, args);
  int n = std::vsnprintf(stack, sizeof stack, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  const char *text = stack;
  char *heap = nullptr;
  // n is the full length without the terminator: 511 still fits the stack buffer, 512 needs the
  // heap.
  if (size_t(n) >= sizeof stack) {
    heap = (char *)std::malloc(size_t(n) + 1);
    if (heap) {
      std::vsnprintf(heap, size_t(n) + 1, format, copy);
      text = heap;
    } else {
      // Without heap memory the cut text in stack is printed, and n drops to 511 so that the
      // newline test reads its real last character.
      n = int(sizeof stack - 1);
    }
  }
  va_end(copy);
  bool newline = n > 0 && text[n - 1] == '\n';
  std::printf(ORZO_CONSOLE_YELLOW "%s%s" ORZO_CONSOLE_RESET, text, newline ? "" : "\n");
  std::fflush(stdout);
  std::free(heap);
}

const char *orzo__vk_result_name(VkResult result) {
  switch (result) {
// Builds the case label and the returned string from one name; the string lacks the VK_ prefix, as
// in "ERROR_DEVICE_LOST".
#define ORZO_RESULT(name) \
  case VK_##name: return #name;
    ORZO_RESULT(SUCCESS)
    ORZO_RESULT(NOT_READY)
    ORZO_RESULT(TIMEOUT)
    ORZO_RESULT(EVENT_SET)
    ORZO_RESULT(EVENT_RESET)
    ORZO_RESULT(INCOMPLETE)
    ORZO_RESULT(ERROR_OUT_OF_HOST_MEMORY)
    ORZO_RESULT(ERROR_OUT_OF_DEVICE_MEMORY)
    ORZO_RESULT(ERROR_INITIALIZATION_FAILED)
    ORZO_RESULT(ERROR_DEVICE_LOST)
    ORZO_RESULT(ERROR_MEMORY_MAP_FAILED)
    ORZO_RESULT(ERROR_LAYER_NOT_PRESENT)
    ORZO_RESULT(ERROR_EXTENSION_NOT_PRESENT)
    ORZO_RESULT(ERROR_FEATURE_NOT_PRESENT)
    ORZO_RESULT(ERROR_INCOMPATIBLE_DRIVER)
    ORZO_RESULT(ERROR_TOO_MANY_OBJECTS)
    ORZO_RESULT(ERROR_FORMAT_NOT_SUPPORTED)
    ORZO_RESULT(ERROR_FRAGMENTED_POOL)
    ORZO_RESULT(ERROR_UNKNOWN)
    ORZO_RESULT(ERROR_OUT_OF_POOL_MEMORY)
    ORZO_RESULT(ERROR_INVALID_EXTERNAL_HANDLE)
    ORZO_RESULT(ERROR_FRAGMENTATION)
    ORZO_RESULT(ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
    ORZO_RESULT(PIPELINE_COMPILE_REQUIRED)
    ORZO_RESULT(ERROR_SURFACE_LOST_KHR)
    ORZO_RESULT(ERROR_NATIVE_WINDOW_IN_USE_KHR)
    ORZO_RESULT(SUBOPTIMAL_KHR)
    ORZO_RESULT(ERROR_OUT_OF_DATE_KHR)
    ORZO_RESULT(ERROR_INCOMPATIBLE_DISPLAY_KHR)
    ORZO_RESULT(ERROR_VALIDATION_FAILED_EXT)
    ORZO_RESULT(ERROR_INVALID_SHADER_NV)
    ORZO_RESULT(ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT)
    ORZO_RESULT(ERROR_NOT_PERMITTED_KHR)
    ORZO_RESULT(ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT)
    ORZO_RESULT(THREAD_IDLE_KHR)
    ORZO_RESULT(THREAD_DONE_KHR)
    ORZO_RESULT(OPERATION_DEFERRED_KHR)
    ORZO_RESULT(OPERATION_NOT_DEFERRED_KHR)
#undef ORZO_RESULT
    default: return "UNKNOWN_ERROR";
  }
}

void orzo__report_vulkan_result(orzo_device *device, VkResult result, const char *file, int line) {
  const char *name = orzo__vk_result_name(result);
  // Vulkan error codes are negative. Zero and positive codes take the warning branch, so
  // VK_SUCCESS would be reported as a warning too; callers pass only results worth reporting.
  if (result < 0) {
    orzo__console_warning("Orzo Vulkan Error in %s at line %d\n%s\n", file, line, name);
    orzo__log(device, "Orzo Vulkan Error: %s in %s at line %d\n", name, file, line);
  } else {
    orzo__console_warning("Orzo Vulkan Warning: in %s at line %d\n%s\n", file, line, name);
    orzo__log(device, "Orzo Vulkan Warning: %s in %s at line %d\n", name, file, line);
  }
}

// ---------------------------------------------------------------------------
// Validation message table

int orzo__add_validation_message(orzo_device *device, uint64_t key, const char *message) {
  if (!device || !message) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  std::lock_guard<std::mutex> guard(device->validation_lock);
  // The table is sorted by key, and count is read under the lock because position and the later
  // move depend on it.
  uint32_t count = orzo_VectorCount(device->validation_keys);
  orzo_validation_key *keys = device->validation_keys;
  orzo_validation_key *at =
      std::lower_bound(keys, keys + count, key, [](const orzo_validation_key &e, uint64_t k) { return e.key < k; });
  uint32_t position = uint32_t(at - keys);
  // A known key keeps its first message; 0 tells the caller that nothing was added, just as it
  // does for a failure.
  if (position < count && at->key == key) return 0;

  // Room for the entry first, so that a failure leaves the table as it was.
  void *grown = orzo__vector_grow(allocator, device->validation_keys, sizeof(orzo_validation_key));
  if (!grown) return 0;
  // Growing may move the array, so the new pointer is stored at once, even if a later step fails.
  // From here on at is stale and only position is used.
  device->validation_keys = (orzo_validation_key *)grown;
  char *text = orzo__copy_string(allocator, message);
  if (!text) return 0;

  uint32_t index;
  // Key entries refer to messages by index, so a message slot never moves when keys are inserted.
  // A released slot is reused before the message array grows.
  if (orzo_VectorCount(device->validation_free) > 0) {
    index = orzo__vector_pop(device->validation_free);
    device->validation_messages[index] = text;
  } else {
    index = orzo_VectorCount(device->validation_messages);
    if (!orzo__vector_append(allocator, device->validation_messages, text)) {
      orzo__vector_free(allocator, text);
      return 0;
    }
  }
  device->validation_last = index;

  keys = device->validation_keys;
  // Opens a gap at position. With keys 3 and 9, inserting 5 gives position 1: one entry moves from
  // 1 to 2, and the new one goes into 1. The count rises last.
  std::memmove(keys + position + 1, keys + position, size_t(count - position) * sizeof *keys);
  keys[position] = {key, int32_t(index), 0};
  orzo_VectorHeader(keys)->count = count + 1;
  return 1;
}

uint32_t orzo__validation_message_count(orzo_device *device) {
  if (!device) return 0;
  std::lock_guard<std::mutex> guard(device->validation_lock);
  return orzo_VectorCount(device->validation_keys);
}

// i is a rank in key order, not in order of arrival, so an insertion can shift it. The returned
// pointer belongs to the table and ends with orzo__free_validation_messages.
const char *orzo__validation_message(orzo_device *device, uint32_t i) {
  if (!device) return nullptr;
  std::lock_guard<std::mutex> guard(device->validation_lock);
  if (i >= orzo_VectorCount(device->validation_keys)) return nullptr;
  return device->validation_messages[device->validation_keys[i].message];
}

// Needs a non-null device. Messages are reached through the keys, so they are freed before the key
// array. Clearing the pointers leaves an empty table that can be filled again.
void orzo__free_validation_messages(orzo_device *device) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  std::lock_guard<std::mutex> guard(device->validation_lock);
  // Messages on the free stack were already given back.
  for (uint32_t i = 0; i < orzo_VectorCount(device->validation_keys); ++i)
    orzo__vector_free(allocator, device->validation_messages[device->validation_keys[i].message]);
  orzo__vector_free(allocator, device->validation_keys);
  orzo__vector_free(allocator, device->validation_messages);
  orzo__vector_free(allocator, device->validation_free);
  device->validation_keys = nullptr;
  device->validation_messages = nullptr;
  device->validation_free = nullptr;
  device->validation_last = 0;
}

void orzo__report_validation_error(orzo_device *device, const char *message) {
  if (!device || !message) return;
  if (device->flags & ORZO_DEVICE_FLAG_PRINT_VALIDATION) orzo__console_warning("Orzo Validation Error: %s\n", message);
  // These messages carry no id, so a hash of the text serves as key and a repeated text is stored
  // once.
  if (device->flags & ORZO_DEVICE_FLAG_KEEP_VALIDATION)
    orzo__add_validation_message(device, orzo_Hash(message, std::strlen(message), ORZO_HASH_SEED), message);
}

VKAPI_ATTR VkBool32 VKAPI_CALL orzo__vk_debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                       VkDebugUtilsMessageTypeFlagsEXT types,
                                                       const VkDebugUtilsMessengerCallbackDataEXT *data,
                                                       void *user_data) {
  (void)types;
  orzo_device *device = orzo__as_device(user_data);
  if (!data) return VK_FALSE;
  uint32_t id = uint32_t(data->messageIdNumber);
  // Dropped before the log line, so this id leaves no trace in the file, the console or the table.
  if (id == kIgnoredMessageId) return VK_FALSE;
  const char *text = data->pMessage ? data->pMessage : "";
  orzo__log(device, "Validation Layer: %s\n", text);
  // Without a valid device no flags apply, so the message is neither printed through the flag nor
  // kept.
  uint32_t flags = device ? device->flags : 0;
  if (flags & ORZO_DEVICE_FLAG_PRINT_VALIDATION) {
    orzo__console_warning("%s\nValidation Layer: %s / %i\n-------------------------------------------------------\n",
                          data->pMessageIdName ? data->pMessageIdName : "", text, data->messageIdNumber);
  }
  // This hint depends on the id alone and appears even when the print flag is off.
  if (id == kDescriptorSetMismatchId) {
    orzo__console_warning(
        "Error: This validation error usually indicates that the descriptor sets that you're binding don't match "
        "up with the set numbers in your shader.");
  }
  // Severity bits above 255 are warning (0x100) and error (0x1000); verbose and info messages are
  // not kept. The key is the id, so later texts under the same id are dropped.
  if ((flags & ORZO_DEVICE_FLAG_KEEP_VALIDATION) && uint32_t(severity) > 255)
    orzo__add_validation_message(device, id, text);
  // VK_FALSE lets the Vulkan call that triggered the message carry on.
  return VK_FALSE;
}

// ---------------------------------------------------------------------------
// Report list

void orzo__add_report(orzo_device *device, const char *file, const char *function, int line, const char *format, ...) {
  if (!device) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut, and the cut text is what gets compared and stored.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  std::lock_guard<std::mutex> guard(device->report_lock);
  for (uint32_t i = 0; i < orzo_VectorCount(device->reports); ++i) {
    orzo_report &r = device->reports[i];
    // Line, file and text identify a report; the function name is not compared. A repeat only
    // raises the count.
    if (r.line == uint32_t(line) && std::strcmp(r.file, file) == 0 && std::strcmp(r.message, text) == 0) {
      ++r.count;
      return;
    }
  }
  char *message = orzo__copy_string(allocator, text);
  if (!message) return;
  // Only the message is copied. The file and function pointers are stored as given, so they must
  // outlive the list, as __FILE__ and __func__ do.
  if (!orzo__vector_append(allocator, device->reports,
                           orzo_report{message, 1, file ? file : "", function ? function : "", uint32_t(line)}))
    orzo__vector_free(allocator, message);
}

uint32_t orzo__report_count(orzo_device *device) {
  if (!device) return 0;
  std::lock_guard<std::mutex> guard(device->report_lock);
  return orzo_VectorCount(device->reports);
}

void orzo__print_reports(orzo_device *device) {
  if (!device) return;
  // Held through the whole printout, so another thread adding a report waits until it ends.
  // Printing leaves the list and its counts unchanged.
  std::lock_guard<std::mutex> guard(device->report_lock);
  uint32_t count = orzo_VectorCount(device->reports);
  if (count == 0) return;
  std::printf("--- Orzo Reports ---\n");
  std::printf("\n");
  for (uint32_t i = 0; i < count; ++i) {
    const orzo_report &r = device->reports[i];
    std::printf("Count: %i. Message in file [%s] function [%s] on line %i: %s\n", int(r.count), r.file, r.function,
                int(r.line), r.message);
    std::printf("-------------------------------------------------\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}

void orzo__free_reports(orzo_device *device) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  std::lock_guard<std::mutex> guard(device->report_lock);
  for (uint32_t i = 0; i < orzo_VectorCount(device->reports); ++i)
    orzo__vector_free(allocator, device->reports[i].message);
  orzo__vector_free(allocator, device->reports);
  // Reset so that a later count gives 0 and a later report starts a new list.
  device->reports = nullptr;
}

void orzo_PrintReports(void *context_or_device) {
  orzo_memory_owner *owner = orzo__memory_owner(context_or_device);
  if (!owner) return;
  // An owner with a device pointer leads to that device; one without is taken to be the device
  // itself.
  orzo_device *device = owner->device ? orzo__as_device(owner->device) : orzo__as_device(owner);
  orzo__print_reports(device);
}
