// Orzo: shaders, descriptor set layouts and pipeline layouts.
//
// Shaders
// -------
// A shader is a device object in the device's shader store, referred to by
// handle. It holds one SPIR-V module and the GLSL source, name and macro
// definitions it was made from:
//
//   orzo_shader_define_list defines;
//   orzo_InitShaderDefineList(&defines, device);
//   orzo_AddShaderDefine(&defines, "GROUP_SIZE", "64");
//   orzo_AddShaderDefine(&defines, "USE_NOISE", nullptr);      // defined without a value
//   orzo_handle cs = orzo_CreateShader(device, source, ORZO_SHADER_COMPUTE, "particle_sort", &defines, 0);
//   orzo_FreeShaderDefineList(&defines);                        // the shader keeps its own copy
//   if (orzo_IsEmptyHandle(cs)) ...                             // failed: the message is in the log and console
//   ...
//   orzo_FreeShader(cs);
//
// GLSL is compiled at run time (entry point "main"). A compile failure prints
// "Shader compilation failed: <name>, <message>" to the log and, in yellow, to
// the console; the shader is freed at once, so the handle returned does not
// resolve (every getter below gives null / 0 for it).
//
// The shader cache. With ORZO_DEVICE_FLAG_CACHE_SHADERS the compiled SPIR-V of
// every shader made from GLSL (unless disable_cache is set) is kept in one
// file per shader in the device's shader-cache folder (default "./spv/"):
// "<folder><name>.<16 hex digits>", the digits being the XXH64 (seed
// 0xABCDEF99) of the shader kind, entry point, source and defines. A later
// creation with the same inputs reads that file instead of compiling. The
// file holds the raw SPIR-V module, so one written by another host loads as
// well. Only regular files are read, and the open never blocks (a FIFO in
// its place is passed over). A cache file that is not whole words with the
// SPIR-V magic number, has no entry point "main" of the shader's kind, or
// fails the SPIR-V validator is ignored, logged and written anew. Without the flag no file is read or written. In the file name
// the characters '/' and '\' of the shader name become '_', and so do the dots
// of any run of two or more, so a name never reaches outside the folder.
//
// Shaders made from SPIR-V bytes (orzo_CreateShaderFromSPV) never touch the
// cache.
//
// Layouts
// -------
// Set layouts are made from a binding list and pipeline layouts from a list
// of set layouts plus one push-constant range:
//
//   orzo_set_layout_builder sb = orzo_NewSetLayoutBuilder(device);
//   orzo_AddLayoutBinding(&sb, {0, ORZO_DESCRIPTOR_STORAGE_BUFFER, 16, 0x20});
//   orzo_set_layout *set = orzo_FinishDescriptorSetLayout(device, &sb, "Sort Buffers");
//   orzo_pipeline_layout_builder pb = orzo_NewLayoutBuilder(device);   // starts with the global set, if any
//   orzo_AddToPipelineLayout(&pb, set);
//   orzo_pipeline_layout *layout = orzo_CreatePipelineLayout(&pb);      // always frees pb's list
//   ...
//   orzo_FreePipelineLayout(layout);
//   orzo_FreeDescriptorSetLayout(set);
//
// All of this runs on the thread that owns the device.
#pragma once

#include <cstdint>

#include "orzo/objects.h"

struct orzo_device;
struct orzo_tlsf_allocator;

// Device flag bit 0 (builder flags): read and write the shader cache.
inline constexpr uint32_t ORZO_DEVICE_FLAG_CACHE_SHADERS = 0x1;

// orzo_shader_type: also selects the compiler's kind (every value other than
// 1 and 2 compiles as a vertex shader).
enum : uint32_t {
  ORZO_SHADER_VERTEX = 0,
  ORZO_SHADER_FRAGMENT = 1,
  ORZO_SHADER_COMPUTE = 2,
};

// One macro definition: library strings (orzo_vector of char); value null
// for a macro defined without a value.
struct orzo_shader_define {
  char *name;
  char *value;
};

// Macro definitions in insertion order (the order is part of the cache hash).
struct orzo_shader_define_list {
  uint32_t struct_type;  // header word, type 0x33
  orzo_device *device;
  orzo_shader_define *defines;  // orzo_vector
};

// An empty list over the device's allocator.
void orzo_InitShaderDefineList(orzo_shader_define_list *list, orzo_device *device);
// Appends a copy of name and of value (null stays null). Returns 1, or 0 when
// the list has no device, name is null or memory ran out.
int orzo_AddShaderDefine(orzo_shader_define_list *list, const char *name, const char *value);
// Frees every pair and the array; the list is empty afterwards.
void orzo_FreeShaderDefineList(orzo_shader_define_list *list);

// A shader compiled from GLSL (see above). defines may be null. With
// disable_cache non-zero the cache is neither read nor written for it. The
// empty handle when compilation failed, no store slot could be had or an
// argument is null.
orzo_handle orzo_CreateShader(orzo_device *device, const char *source, uint32_t type, const char *name,
                              const orzo_shader_define_list *defines, int disable_cache);
// A shader holding a copy of size bytes of SPIR-V; the empty handle for null
// bytes or size 0.
orzo_handle orzo_CreateShaderFromSPV(orzo_device *device, const char *name, const void *spirv, uint32_t size,
                                     uint32_t type);
// Frees the shader at once (a stale or empty handle is ignored).
void orzo_FreeShader(orzo_handle handle);
// 1 when source compiles as a shader of type; the failure is reported like a
// failed orzo_CreateShader. Nothing is kept.
int orzo_CheckShaderCompiles(orzo_device *device, const char *source, uint32_t type, const char *name);

// The SPIR-V of a live shader and its byte count (null / 0 otherwise).
const void *orzo_GetShaderCode(orzo_handle handle, uint64_t *size);
// Its name and cache-file path (null for a handle that does not resolve).
const char *orzo_GetShaderName(orzo_handle handle);
const char *orzo_GetShaderCachePath(orzo_handle handle);

// ---------------------------------------------------------------------------
// Layouts

// Descriptor kinds of a binding.
enum : uint32_t {
  ORZO_DESCRIPTOR_SAMPLER = 0,
  ORZO_DESCRIPTOR_SAMPLED_IMAGE = 1,
  ORZO_DESCRIPTOR_STORAGE_IMAGE = 2,
  ORZO_DESCRIPTOR_UNIFORM_BUFFER = 3,
  ORZO_DESCRIPTOR_STORAGE_BUFFER = 4,
};

// Shader stages of the global layout and the default push constants:
// vertex | fragment | compute.
inline constexpr uint32_t ORZO_ALL_SHADER_STAGES = 0x31;

struct orzo_layout_binding {
  uint32_t binding;
  uint32_t kind;  // ORZO_DESCRIPTOR_*
  uint32_t count;  // descriptors in the binding (at least 1)
  uint32_t stage_flags;  // Vulkan shader stage bits
};

struct orzo_set_layout_builder {
  orzo_tlsf_allocator *allocator;  // the device allocator
  orzo_layout_binding *bindings;  // orzo_vector
};

struct orzo_set_layout;
struct orzo_pipeline_layout;

struct orzo_pipeline_layout_builder {
  orzo_device *device;
  orzo_set_layout **sets;  // orzo_vector; list order = set numbers
  uint32_t push_constant_stages;
  uint32_t push_constant_offset;
  uint32_t push_constant_size;  // 0: no push-constant range
};

// An empty set-layout builder over the device's allocator.
orzo_set_layout_builder orzo_NewSetLayoutBuilder(orzo_device *device);
// Appends a copy of binding. Returns 1, 0 when memory ran out.
int orzo_AddLayoutBinding(orzo_set_layout_builder *builder, orzo_layout_binding binding);
// Frees a builder's binding list without making a layout.
void orzo_FreeSetLayoutBuilder(orzo_set_layout_builder *builder);
// The set layout (update-after-bind, one index allocator per binding, a
// descriptor pool for one set), or null. On success the binding list moves
// into the layout; on failure it stays with the builder.
orzo_set_layout *orzo_FinishDescriptorSetLayout(orzo_device *device, orzo_set_layout_builder *builder,
                                                const char *name);
// Destroys a set layout with its pool and index allocators (null is fine).
void orzo_FreeDescriptorSetLayout(orzo_set_layout *layout);

// A builder whose set list holds the device's global set layout (when the
// device has one), push constants for ORZO_ALL_SHADER_STAGES at offset 0,
// 128 bytes.
orzo_pipeline_layout_builder orzo_NewLayoutBuilder(orzo_device *device);
// Appends a set layout. Returns 1, 0 when memory ran out or set is not a set
// layout.
int orzo_AddToPipelineLayout(orzo_pipeline_layout_builder *builder, orzo_set_layout *set);
// The pipeline layout or null; the builder's set list is freed in both cases.
orzo_pipeline_layout *orzo_CreatePipelineLayout(orzo_pipeline_layout_builder *builder);
// Destroys a pipeline layout (null is fine). Pipelines built with it must be
// gone first.
void orzo_FreePipelineLayout(orzo_pipeline_layout *layout);

// On the frame graph being built on the calling thread: the descriptor sets
// (count pointers, copied) and the pipeline layout that its passes are run
// with. Every frame graph starts with the device's global descriptor set and
// its standard pipeline layout. Outside the building of a frame graph
// nothing changes (a console warning).
struct orzo_descriptor_set;
void orzo_SetDescriptorSets(orzo_pipeline_layout *layout, orzo_descriptor_set *const *sets, uint32_t count);
