// Orzo log internals: log and console lines, Vulkan result and validation
// reports, the validation message table, the report list, files and the
// streaming hash.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include <vulkan/vulkan.h>

#include "orzo/log.h"

struct orzo_device;

// The colour codes that wrap library warnings and errors on the console.
#define ORZO_CONSOLE_YELLOW "\033[1;33m"
#define ORZO_CONSOLE_RESET "\033[0m"

// Appends one formatted line to the device's log file (opened in mode "a" and
// closed again). Dropped when the device is null, has no log path, or the
// file cannot be opened.
void orzo__log(orzo_device *device, const char *format, ...) __attribute__((format(printf, 2, 3)));
void orzo__log_v(orzo_device *device, const char *format, va_list args);
// A plain console line (standard output, flushed).
void orzo__console(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A library warning on the console: the text in bold yellow, ending with a
// newline inside the colour codes.
void orzo__console_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "VK_ERROR_DEVICE_LOST" -> "ERROR_DEVICE_LOST"; "UNKNOWN_ERROR" for results
// without a name.
const char *orzo__vk_result_name(VkResult result);
// Console and log lines for a failed (negative) or warning result of a Vulkan
// call at file:line.
void orzo__report_vulkan_result(orzo_device *device, VkResult result, const char *file, int line);
// Reports result when it is not VK_SUCCESS; returns result.
#define ORZO_VK_REPORT(device, result) orzo__report_vulkan_result((device), (result), __FILE__, __LINE__)

// A validation error found by the library's own checks: console with device
// flag 0x20, table entry (key XXH64 of the text) with flag 0x40.
void orzo__report_validation_error(orzo_device *device, const char *message);
// The debug-messenger callback (user data: the device). Always VK_FALSE.
VKAPI_ATTR VkBool32 VKAPI_CALL orzo__vk_debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                       VkDebugUtilsMessageTypeFlagsEXT types,
                                                       const VkDebugUtilsMessengerCallbackDataEXT *data,
                                                       void *user_data);

// Validation message table: adds the text under key unless the key is there.
// Returns 1 when added. Thread-safe (the driver may call back on its own
// threads).
int orzo__add_validation_message(orzo_device *device, uint64_t key, const char *message);
// Number of messages in the table, and message i in key order (null past the
// end). For the editor's validation window and tests.
uint32_t orzo__validation_message_count(orzo_device *device);
const char *orzo__validation_message(orzo_device *device, uint32_t i);
// Frees the table.
void orzo__free_validation_messages(orzo_device *device);

// Report list: a report at (file, function, line) with a formatted message.
// A report equal in file, line and message to an earlier one raises that
// record's count instead of adding one. file and function must outlive the
// device (string literals such as __FILE__ and __func__).
void orzo__add_report(orzo_device *device, const char *file, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
uint32_t orzo__report_count(orzo_device *device);
// Prints the list (orzo_PrintReports' body).
void orzo__print_reports(orzo_device *device);
// Frees the list.
void orzo__free_reports(orzo_device *device);

// fopen of a UTF-8 path; null when it cannot be opened.
FILE *orzo__open_file(const char *path, const char *mode);

// The streaming hash under its internal names.
inline void orzo__hash_begin(orzo_hasher *hasher, uint64_t seed) { orzo_HashBegin(hasher, seed); }
inline void orzo__hash_update(orzo_hasher *hasher, const void *data, uint64_t length) {
  orzo_HashUpdate(hasher, data, length);
}
inline uint64_t orzo__hash_digest(const orzo_hasher *hasher) { return orzo_HashDigest(hasher); }

// A library string: a zero-terminated copy of text in an orzo_vector of char
// from the allocator (count = length + 1). Null on failure or for null text.
struct orzo_tlsf_allocator;
char *orzo__copy_string(orzo_tlsf_allocator *allocator, const char *text);
