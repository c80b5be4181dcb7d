// Orzo shader internals: the shader record of the device's shader store, the
// cache hash and path, the compiler slots and the shader-module routine of
// pipeline creation.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "orzo/objects.h"
#include "orzo/shaders.h"

struct orzo_device;
struct orzo_tlsf_allocator;
struct orzo_platform;
struct orzo_vk_device_backend;

// One item of the device's shader store (struct type 0x15 "shader"). All
// texts are library strings (orzo_vector of char) owned by the record.
struct orzo_shader {
  uint32_t struct_type;  // 0x154E57
  orzo_handle handle;  // its own handle
  unsigned char *spirv;  // orzo_vector of bytes; null until compiled, loaded or copied
  uint64_t spirv_size;
  char *source;  // null for shaders made from SPIR-V
  char *name;
  char *cache_path;
  uint64_t cache_hash;  // 0: no hash in the cache path
  char *error;  // last compile error or null
  uint32_t type;  // ORZO_SHADER_*
  orzo_shader_define_list defines;
  void (*release_callback)(orzo_shader *shader, void *user_data);
  void *release_user_data;
  void **templates;  // orzo_vector: pipeline templates that use the shader
  void **computes;  // orzo_vector: compute objects that use it
};

// Item size of the device's shader store.
inline constexpr uint32_t ORZO_SHADER_RECORD_SIZE = sizeof(orzo_shader);

// The live shader of a handle, or null.
orzo_shader *orzo__get_shader(orzo_handle handle);

// Streaming XXH64 (seed 0xABCDEF99) over the 32-bit value 1, the 32-bit type,
// the entry point, the source and every define as name '=' value ';' (null
// parts add nothing). Little-endian words.
uint64_t orzo__shader_cache_hash(const char *source, uint32_t type, const char *entry_point,
                                 const orzo_shader_define_list *defines);
// The cache-file stem of a shader name: '/' and '\' become '_', and so does
// every dot of a run of two or more dots. Written into out (a library string
// from allocator); null on failure.
char *orzo__shader_cache_stem(orzo_tlsf_allocator *allocator, const char *name);
// Sets the shader's cache_hash and cache_path from its source, type, defines
// and name: "<folder><stem>.<hash as 16 hex digits>", or "<folder><stem>"
// when the hash is 0. Returns 1, 0 when memory ran out.
int orzo__set_shader_cache_path(orzo_device *device, orzo_shader *shader);
// Writes the shader's raw SPIR-V to its cache path, through a temporary file
// renamed over the old one, so a failed write never leaves a damaged file.
// Returns 1 when the file was written.
int orzo__write_shader_cache(orzo_device *device, orzo_shader *shader);
// Reads the cache file of the shader into its SPIR-V when it is a regular
// file (opened without blocking) holding a SPIR-V module: whole words with
// the magic number, an entry point "main" of the shader's kind, accepted by
// the SPIR-V validator for Vulkan 1.2. Returns 1 when the shader now has its
// code; 0 (and a log line for a damaged file, with what is wrong with it, or
// one that is not a regular file) otherwise.
int orzo__read_shader_cache(orzo_device *device, orzo_shader *shader);
// Whether bytes hold a structurally sound SPIR-V module: magic number, whole
// words, a header, instructions that exactly fill the module, the last one
// OpFunctionEnd, and an OpEntryPoint "main" of the execution model of type.
int orzo__is_spirv_module(const void *bytes, uint64_t size, uint32_t type);

// Frees every pair and the array of a define list.
void orzo__free_define_list(orzo_tlsf_allocator *allocator, orzo_shader_define_list *list);
// Back-lists: append unless the pointer is already there. Return 1 when the
// pointer is in the list afterwards.
int orzo__add_shader_template(orzo_shader *shader, void *pipeline_template);
int orzo__add_shader_compute(orzo_shader *shader, void *compute);

// Frees every shader still alive in the device's store (device shutdown).
void orzo__release_device_shaders(orzo_device *device);

// Backend: slots 62, 63, 68 and 69.
typedef orzo_handle (*orzo_vk_create_overlay_shader_fn)(orzo_device *);
typedef int (*orzo_vk_check_shader_compiles_fn)(orzo_device *, const char *source, uint32_t type, const char *name);
typedef int (*orzo_vk_compile_shader_fn)(orzo_shader *, const char *source, uint64_t source_length, uint32_t type,
                                         const char *name, const char *entry_point,
                                         const orzo_shader_define_list *defines);
void orzo__vk_fill_shader_slots(orzo_platform *platform);
// Releases the backend's shader compiler (device shutdown).
void orzo__vk_release_shader_compiler(orzo_vk_device_backend *backend);

// A Vulkan shader module from a SPIR-V vector (tag 0x13024E57). The result
// code (VK_SUCCESS on success) is also stored as the backend's last result;
// failures are reported.
VkResult orzo__vk_create_shader_module(orzo_device *device, const unsigned char *spirv, VkShaderModule *out_module);

// Slots of the operation table filled here.
enum : uint32_t {
  ORZO_SLOT_CREATE_OVERLAY_VERTEX_SHADER = 62,
  ORZO_SLOT_CREATE_OVERLAY_FRAGMENT_SHADER = 63,
  ORZO_SLOT_CHECK_SHADER_COMPILES = 68,
  ORZO_SLOT_COMPILE_SHADER = 69,
};
