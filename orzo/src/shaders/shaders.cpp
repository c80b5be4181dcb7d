// Shaders: define lists, creation from GLSL (through the compiler slots and
// the cache) and from SPIR-V, freeing, back-lists, the compiler slots and
// the built-in overlay shaders.
#include <cstring>

#include <shaderc/shaderc.h>

#include "device/device_internal.h"
#include "log/invariant.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "shaders/shaders_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

orzo_device *store_device(orzo_resource_store *store) { return store ? orzo__as_device(store->owner) : nullptr; }

orzo_device *shader_device(const orzo_shader *shader) { return shader ? store_device(shader->handle.store) : nullptr; }

// Frees everything a record owns, gives its slot back and clears its header
// word. Works on records that are alive or still being built.
void release_shader(orzo_shader *shader) {
  // The callback runs first, while the name, source and code can still be read by it. The index is
  // taken before the memset because the memset clears the handle as well, and the slot goes back
  // last, when nothing here needs the record any more. Fields that were not filled yet are null
  // from the zeroing in take_shader, which is why a half-built record can be passed in.
  orzo_resource_store *store = shader->handle.store;
  orzo_tlsf_allocator *allocator = store->allocator;
  if (shader->release_callback) shader->release_callback(shader, shader->release_user_data);
  orzo__vector_free(allocator, shader->name);
  orzo__vector_free(allocator, shader->cache_path);
  orzo__vector_free(allocator, shader->source);
  orzo__vector_free(allocator, shader->error);
  orzo__free_define_list(allocator, &shader->defines);
  orzo__vector_free(allocator, shader->templates);
  orzo__vector_free(allocator, shader->computes);
  orzo__vector_free(allocator, shader->spirv);
  uint32_t index = orzo_HandleIndex(shader->handle.value);
  std::memset((void *)shader, 0, sizeof *shader);
  orzo__release_store_slot(store, index);
}

// Takes a slot of the device's shader store: a zeroed record with its
// struct-type word, handle, type and (empty) define list. Not alive yet.
orzo_shader *take_shader(orzo_device *device, uint32_t type, const char *name) {
  // Zeroing comes before the first step that can fail, so that release_shader finds null in each
  // field not yet set. Once the handle is stored, a failure has to go through release_shader to
  // give the slot back, as the failed name copy does. A null name is stored as an empty string, so
  // a record returned from here has a name that can be printed.
  orzo_resource_store *store = &device->stores[ORZO_STORE_SHADERS];
  if (!orzo_IsStructType(store, ORZO_STRUCT_TYPE_RESOURCE_STORE)) return nullptr;
  uint64_t value = orzo__acquire_store_slot(store);
  if (!value) return nullptr;
  orzo_shader *shader = (orzo_shader *)orzo__get_store_item_unchecked(store, value);
  if (!shader) return nullptr;
  std::memset((void *)shader, 0, sizeof *shader);
  shader->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_SHADER);
  shader->handle = {value, store};
  shader->type = type;
  orzo_InitShaderDefineList(&shader->defines, device);
  shader->name = orzo__copy_string(store->allocator, name ? name : "");
  if (!shader->name) {
    release_shader(shader);
    return nullptr;
  }
  return shader;
}

// The last step of both creation routines. A record is marked alive when its code is in place;
// failures before that point go through release_shader instead.
orzo_handle make_alive(orzo_shader *shader) {
  orzo__mark_store_item_alive(shader->handle.store, orzo_HandleIndex(shader->handle.value));
  return shader->handle;
}

// The shader of a handle for a public call; a handle whose device was
// destroyed gets the call's one refusal line.
orzo_shader *shader_for(orzo_handle handle, const char *call) {
  // An empty handle has no store, passes this test without a log line and gets null from
  // orzo__get_shader. The refusal line is kept for handles whose store no longer belongs to a live
  // device.
  if (handle.store && !orzo__live_device_of_store(handle.store, ORZO_STORE_SHADERS)) {
    orzo__refuse_call(call, "shader");
    return nullptr;
  }
  return orzo__get_shader(handle);
}

// Both sides must agree: the caller passes 0 and the device carries the flag. A caller can keep
// one shader out of the cache, but cannot turn caching on for a device created without it.
bool cache_applies(orzo_device *device, int disable_cache) {
  return disable_cache == 0 && (device->flags & ORZO_DEVICE_FLAG_CACHE_SHADERS) != 0;
}

// The copy is made before the old text is freed, so a failed copy leaves the old text in place and
// value may even point into the text it replaces. A null value is not counted as a failure.
bool set_text(orzo_tlsf_allocator *allocator, char *&text, const char *value) {
  char *copy = orzo__copy_string(allocator, value);
  if (value && !copy) return false;
  orzo__vector_free(allocator, text);
  text = copy;
  return true;
}

// The list is taken by reference so that an append can update the record's own field. Adding A, B
// and A again leaves two entries, and the third call still returns 1 because the pointer is in the
// list. A null pointer is refused.
int append_unique(orzo_tlsf_allocator *allocator, void **&list, void *pointer) {
  if (!pointer) return 0;
  for (uint32_t i = 0; i < orzo_VectorCount(list); ++i)
    if (list[i] == pointer) return 1;
  return orzo__vector_append(allocator, list, pointer) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Compiler slots

shaderc_shader_kind compiler_kind(uint32_t type) {
  // Types other than fragment and compute take the default, so an unknown value is compiled as a
  // vertex shader rather than refused.
  switch (type) {
    case ORZO_SHADER_FRAGMENT: return shaderc_glsl_fragment_shader;
    case ORZO_SHADER_COMPUTE: return shaderc_glsl_compute_shader;
    default: return shaderc_glsl_vertex_shader;
  }
}

// The backend's compiler, made on first use (null when it cannot be).
shaderc_compiler_t compiler_of(orzo_device *device) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend) return nullptr;
  // A failed start leaves the field null, so the next call tries again. The compiler stays with
  // the backend until orzo__vk_release_shader_compiler, so callers must not release it themselves.
  if (!backend->shader_compiler) backend->shader_compiler = shaderc_compiler_initialize();
  return (shaderc_compiler_t)backend->shader_compiler;
}

// The caller owns the returned options and must release them. Both compile_shader and
// check_shader_compiles take them from here, so a source is checked for the same target it is
// later compiled for.
shaderc_compile_options_t new_options(orzo_device *device) {
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  if (!options) return nullptr;
  // Vulkan 1.2 (SPIR-V 1.5) on every device: a 1.3 target would give
  // compute shaders LocalSizeId, which needs maintenance4 enabled.
  (void)device;
  shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
  return options;
}

void report_failure(orzo_device *device, const char *name, const char *message) {
  orzo__log(device, "Shader compilation failed: %s, %s\n", name, message);
  orzo__console(ORZO_CONSOLE_YELLOW "Shader compilation failed: %s, %s\n" ORZO_CONSOLE_RESET, name, message);
}

// The text belongs to the result, so it must be used or copied before shaderc_result_release. A
// missing result or an empty message gives a fixed text, which lets callers print the return value
// without a test.
const char *result_message(shaderc_compilation_result_t result) {
  const char *message = result ? shaderc_result_get_error_message(result) : nullptr;
  return message && message[0] ? message : "Unknown compile error";
}

// On success this fills spirv and spirv_size and clears the error; on a failed compile it stores a
// copy of the message in shader->error and returns 0. It is called through
// ORZO_SLOT_COMPILE_SHADER, so its parameters must match orzo_vk_compile_shader_fn. source_length
// counts the text without its terminator, and a null entry point means "main".
int compile_shader(orzo_shader *shader, const char *source, uint64_t source_length, uint32_t type, const char *name,
                   const char *entry_point, const orzo_shader_define_list *defines) {
  orzo_device *device = shader_device(shader);
  if (!device || !source) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  if (!name) name = "";
  shaderc_compiler_t compiler = compiler_of(device);
  if (!compiler) {
    set_text(allocator, shader->error, "Shader compiler unavailable");
    orzo__log(device,
              "Was unable to load the shader from the cached shaders location and compiler is disabled, so "
              "cannot go any further with shader %s\n",
              name);
    return 0;
  }
  shaderc_compile_options_t options = new_options(device);
  if (!options) {
    set_text(allocator, shader->error, "Shader compiler unavailable");
    report_failure(device, name, "could not create compile options");
    return 0;
  }
  // Each entry acts like a #define line ahead of the source: the name COUNT with the value "4"
  // works as #define COUNT 4. A null value is passed with length 0 and defines the name without a
  // value.
  if (defines) {
    for (uint32_t i = 0; i < orzo_VectorCount(defines->defines); ++i) {
      const orzo_shader_define &d = defines->defines[i];
      if (!d.name) continue;
      shaderc_compile_options_add_macro_definition(options, d.name, std::strlen(d.name), d.value,
                                                   d.value ? std::strlen(d.value) : 0);
    }
  }
  shaderc_compilation_result_t result = shaderc_compile_into_spv(
      compiler, source, size_t(source_length), compiler_kind(type), name, entry_point ? entry_point : "main", options);
  int ok = 0;
  if (!result || shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
    const char *message = result_message(result);
    set_text(allocator, shader->error, message);
    report_failure(device, name, message);
  } else {
    size_t length = shaderc_result_get_length(result);
    const char *bytes = shaderc_result_get_bytes(result);
    // Vector sizes are 32 bits wide, so a result too long for them is turned away before the cast
    // could cut its length short.
    unsigned char *spirv = length < UINT32_MAX
                               ? (unsigned char *)orzo__vector_reserve(allocator, shader->spirv, 1, uint32_t(length))
                               : nullptr;
    if (!spirv || !bytes || length == 0) {
      set_text(allocator, shader->error, "Out of memory for the compiled shader");
      report_failure(device, name, "out of memory for the compiled shader");
    } else {
      // The bytes belong to the result, which is released below, so the record needs its own copy.
      // The count is set by hand after the reserve, and orzo__vk_create_shader_module takes the
      // module's size from that count rather than from spirv_size, so the two have to agree.
      std::memcpy(spirv, bytes, length);
      orzo_VectorHeader(spirv)->count = uint32_t(length);
      shader->spirv = spirv;
      shader->spirv_size = length;
      orzo__vector_free(allocator, shader->error);
      shader->error = nullptr;
      ok = 1;
    }
  }
  // Success and failure meet here, so the result and the options are released on both paths; the
  // returns above happen before there are options to release. The error message was copied into
  // the record and outlives the result.
  if (result) shaderc_result_release(result);
  shaderc_compile_options_release(options);
  return ok;
}

// Compiles as compile_shader does but keeps nothing: it takes no record and no defines, and the
// entry point is fixed to "main". A source that needs a define to compile therefore fails here.
// The reason goes to report_failure and the caller sees just 0.
int check_shader_compiles(orzo_device *device, const char *source, uint32_t type, const char *name) {
  if (!orzo__as_device(device) || !source) return 0;
  if (!name) name = "";
  shaderc_compiler_t compiler = compiler_of(device);
  if (!compiler) {
    report_failure(device, name, "Shader compiler unavailable");
    return 0;
  }
  shaderc_compile_options_t options = new_options(device);
  if (!options) {
    report_failure(device, name, "could not create compile options");
    return 0;
  }
  shaderc_compilation_result_t result =
      shaderc_compile_into_spv(compiler, source, std::strlen(source), compiler_kind(type), name, "main", options);
  int ok = result && shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success;
  if (!ok) report_failure(device, name, result_message(result));
  if (result) shaderc_result_release(result);
  shaderc_compile_options_release(options);
  return ok;
}

// ---------------------------------------------------------------------------
// Built-in overlay shaders

const char kOverlayVertexSource[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require

layout(push_constant) uniform imgui_push {
    vec4 transform;
    uint font_index;
    uint sampler_index;
} push;

layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 3) in uint in_character;

layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec2 out_uv;
layout(location = 2) flat out float out_layer;

void main() {
    out_colour = in_colour;
    out_uv = in_uv;
    out_layer = float(in_character);
    gl_Position = vec4(in_position * push.transform.xy + push.transform.zw, 0.0, 1.0);
}
)";

// The push block must keep the layout of the vertex shader's block: four floats, then one uint at
// byte 16 and one at byte 20, so font_index there and texture_index here are the same word. The
// layer arrives as a flat float and picks the slice of the texture array. The red channel serves
// as coverage: a vertex alpha of 0.5 over a texel of 0.5 gives 0.25.
const char kOverlayFragmentSource[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require

layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 1) uniform texture2D textures[];
layout(set = 0, binding = 3) uniform texture2DArray texture_arrays[];

layout(push_constant) uniform imgui_push {
    vec4 transform;
    uint texture_index;
    uint sampler_index;
} push;

layout(location = 0) in vec4 in_colour;
layout(location = 1) in vec2 in_uv;
layout(location = 2) flat in float in_layer;

layout(location = 0) out vec4 out_colour;

void main() {
    float alpha = texture(sampler2DArray(texture_arrays[push.texture_index], samplers[push.sampler_index]),
                          vec3(in_uv, in_layer)).r;
    out_colour = vec4(in_colour.rgb, in_colour.a * alpha);
}
)";

// Uses the public creation path with disable_cache set to 1, so the built-in source is compiled on
// each call and no cache file is read or written for it. A failure comes back as an empty handle.
orzo_handle create_overlay_vertex_shader(orzo_device *device) {
  return orzo_CreateShader(device, kOverlayVertexSource, ORZO_SHADER_VERTEX, "DB Overlay Vertex", nullptr, 1);
}

orzo_handle create_overlay_fragment_shader(orzo_device *device) {
  return orzo_CreateShader(device, kOverlayFragmentSource, ORZO_SHADER_FRAGMENT, "DB Overlay fragment", nullptr, 1);
}

void sweep_release(void *, void *item) { release_shader((orzo_shader *)item); }

}  // namespace

// ---------------------------------------------------------------------------
// Define lists

void orzo_InitShaderDefineList(orzo_shader_define_list *list, orzo_device *device) {
  // The fields are overwritten, not freed, so this is for a new list or one that was freed;
  // entries still in the list would be lost. The device is remembered because adding and freeing
  // take their allocator from it.
  if (!list) return;
  list->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_SHADER_DEFINE_LIST);
  list->device = orzo__as_device(device);
  list->defines = nullptr;
}

// Both strings are copied, so the caller's texts need not outlive the call. Names are not compared
// with those already in the list, so adding the same name twice gives two entries, passed to the
// compiler in that order.
int orzo_AddShaderDefine(orzo_shader_define_list *list, const char *name, const char *value) {
  if (!list || !name) return 0;
  if (list->device && !orzo__is_live_device(list->device)) {
    orzo__refuse_call("orzo_AddShaderDefine", "define list");
    return 0;
  }
  if (!orzo__as_device(list->device)) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(list->device);
  orzo_shader_define define{orzo__copy_string(allocator, name), orzo__copy_string(allocator, value)};
  // All or nothing: if one copy or the append fails, both copies are freed and the list keeps its
  // earlier entries. A null value is legal and stays apart from a failed copy by the test on
  // value.
  if (!define.name || (value && !define.value) || !orzo__vector_append(allocator, list->defines, define)) {
    orzo__vector_free(allocator, define.name);
    orzo__vector_free(allocator, define.value);
    return 0;
  }
  return 1;
}

// The texts go before the array, since the array holds the only pointers to them. The device field
// is kept and the array pointer reset, so the list can be filled again or freed a second time.
void orzo__free_define_list(orzo_tlsf_allocator *allocator, orzo_shader_define_list *list) {
  if (!list || !allocator) return;
  for (uint32_t i = 0; i < orzo_VectorCount(list->defines); ++i) {
    orzo__vector_free(allocator, list->defines[i].name);
    orzo__vector_free(allocator, list->defines[i].value);
  }
  orzo__vector_free(allocator, list->defines);
  list->defines = nullptr;
}

void orzo_FreeShaderDefineList(orzo_shader_define_list *list) {
  if (!list) return;
  // Liveness is tested before the device is used for anything else. A list that outlived its
  // device is refused and left untouched, because there is no allocator left to give its memory
  // back to.
  if (list->device && !orzo__is_live_device(list->device)) {
    orzo__refuse_call("orzo_FreeShaderDefineList", "define list");
    return;
  }
  if (!orzo__as_device(list->device)) return;
  orzo__free_define_list(orzo__device_allocator(list->device), list);
}

// ---------------------------------------------------------------------------
// Shaders

orzo_shader *orzo__get_shader(orzo_handle handle) {
  if (!handle.store) return nullptr;
  // The store is part of its device, whose memory went with it: a handle of
  // a destroyed device is refused before the store is read.
  if (!orzo__live_device_of_store(handle.store, ORZO_STORE_SHADERS)) return nullptr;
  // The struct-type word is checked on top of the handle, and release_shader leaves 0 in that word
  // when it clears a record.
  void *item = orzo_GetCheckedObject(&handle);
  return orzo_IsStructType(item, ORZO_STRUCT_TYPE_SHADER) ? (orzo_shader *)item : nullptr;
}

// Takes a slot, copies the inputs into the record, then gets the code from the cache or from the
// compiler, and marks the record alive last. A failure after the slot is taken releases the whole
// record, including the error text that the compiler slot stored there, so the caller sees an
// empty handle and the reason is found in the log.
orzo_handle orzo_CreateShader(orzo_device *device, const char *source, uint32_t type, const char *name,
                              const orzo_shader_define_list *defines, int disable_cache) {
  if (device && !orzo__is_live_device(device)) {
    orzo__refuse_call("orzo_CreateShader", "device");
    return {};
  }
  if (!orzo__as_device(device) || !source) return {};
  // 1, 2.
  orzo_shader *shader = take_shader(device, type, name);
  if (!shader) return {};
  // Copying a list into itself would append while the loop reads the growing count, and would not
  // end. Entries without a name are skipped, and one failed copy gives up the whole shader, since
  // code built with a define missing would be wrong.
  if (defines && defines != &shader->defines) {
    for (uint32_t i = 0; i < orzo_VectorCount(defines->defines); ++i) {
      const orzo_shader_define &d = defines->defines[i];
      if (d.name && !orzo_AddShaderDefine(&shader->defines, d.name, d.value)) {
        release_shader(shader);
        return {};
      }
    }
  }
  // 3.
  shader->source = orzo__copy_string(orzo__device_allocator(device), source);
  // The cache path depends on the source, type, defines and name, so all four must be in the
  // record before this call. Changing one of them later would leave the path pointing at the code
  // of other inputs.
  if (!shader->source || !orzo__set_shader_cache_path(device, shader)) {
    release_shader(shader);
    return {};
  }
  // 4.
  bool cache = cache_applies(device, disable_cache);
  if (cache && orzo__read_shader_cache(device, shader)) {
    orzo__log(device, "Loaded shader %s from cache (%s).\n", shader->name, shader->cache_path);
    return make_alive(shader);
  }
  // 5, 6.
  auto compile = orzo__device_op<orzo_vk_compile_shader_fn>(device, ORZO_SLOT_COMPILE_SHADER);
  // The vector's count includes the terminator, hence the minus one: the 13 characters of "void
  // main(){}" are stored with count 14 and passed with length 13. A backend without this slot gets
  // its own log line, because no compiler ran that could have reported anything.
  if (!compile || !compile(shader, shader->source, orzo_VectorCount(shader->source) - 1, type, shader->name, "main",
                           &shader->defines)) {
    if (!compile) orzo__log(device, "No shader compiler in this backend for shader %s\n", shader->name);
    release_shader(shader);
    return {};
  }
  // 7.
  if (cache) orzo__write_shader_cache(device, shader);
  return make_alive(shader);
}

// The bytes are copied, so the caller may free its own after the call. Their content is not
// examined here; a size that is not a multiple of 4 is refused later, by
// orzo__vk_create_shader_module. The source stays null and there are no defines.
orzo_handle orzo_CreateShaderFromSPV(orzo_device *device, const char *name, const void *spirv, uint32_t size,
                                     uint32_t type) {
  if (device && !orzo__is_live_device(device)) {
    orzo__refuse_call("orzo_CreateShaderFromSPV", "device");
    return {};
  }
  if (!orzo__as_device(device) || !spirv || size == 0) return {};
  orzo_shader *shader = take_shader(device, type, name);
  if (!shader) return {};
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  // The path has no hash: nothing is ever written there.
  shader->cache_hash = 0;
  char *stem = orzo__shader_cache_stem(allocator, shader->name);
  const char *folder = device->shader_cache_folder ? device->shader_cache_folder : "";
  if (stem) {
    // The folder "cache/" with the stem "blur" gives length 10, a capacity of 11 and a count of
    // 11, the terminator included. The second copy takes one byte more than the stem's length to
    // bring that terminator along.
    size_t length = std::strlen(folder) + std::strlen(stem);
    shader->cache_path = (char *)orzo__vector_set_capacity(allocator, nullptr, 1, uint32_t(length + 1));
    if (shader->cache_path) {
      std::memcpy(shader->cache_path, folder, std::strlen(folder));
      std::memcpy(shader->cache_path + std::strlen(folder), stem, std::strlen(stem) + 1);
      orzo_VectorHeader(shader->cache_path)->count = uint32_t(length + 1);
    }
    orzo__vector_free(allocator, stem);
  }
  shader->spirv = (unsigned char *)orzo__vector_reserve(allocator, nullptr, 1, size);
  // A stem that could not be made leaves cache_path null, so this one test covers the stem, the
  // path and the code buffer.
  if (!shader->cache_path || !shader->spirv) {
    release_shader(shader);
    return {};
  }
  std::memcpy(shader->spirv, spirv, size);
  orzo_VectorHeader(shader->spirv)->count = size;
  shader->spirv_size = size;
  orzo__log(device, "Read shader %s from memory and added to renderer shaders.\n", shader->name);
  return make_alive(shader);
}

// The handle is checked first, so an empty handle frees nothing. The back-lists of templates and
// computes are freed with the record but not walked; what a user of the shader may rely on is the
// release callback.
void orzo_FreeShader(orzo_handle handle) {
  orzo_shader *shader = shader_for(handle, "orzo_FreeShader");
  if (shader) release_shader(shader);
}

int orzo_CheckShaderCompiles(orzo_device *device, const char *source, uint32_t type, const char *name) {
  if (device && !orzo__is_live_device(device)) {
    orzo__refuse_call("orzo_CheckShaderCompiles", "device");
    return 0;
  }
  auto check =
      orzo__device_op<orzo_vk_check_shader_compiles_fn>(orzo__as_device(device), ORZO_SLOT_CHECK_SHADER_COMPILES);
  return check ? check(device, source, type, name) : 0;
}

// The pointer is the record's own memory and is good until the shader is freed. The size is
// written on failure too, as 0, so a caller need not set it beforehand.
const void *orzo_GetShaderCode(orzo_handle handle, uint64_t *size) {
  orzo_shader *shader = shader_for(handle, "orzo_GetShaderCode");
  if (size) *size = shader ? shader->spirv_size : 0;
  return shader ? shader->spirv : nullptr;
}

const char *orzo_GetShaderName(orzo_handle handle) {
  orzo_shader *shader = shader_for(handle, "orzo_GetShaderName");
  return shader ? shader->name : nullptr;
}

const char *orzo_GetShaderCachePath(orzo_handle handle) {
  orzo_shader *shader = shader_for(handle, "orzo_GetShaderCachePath");
  return shader ? shader->cache_path : nullptr;
}

// The shader's struct type is checked before its handle is followed to the store's allocator. The
// list holds plain pointers and does not own the templates.
int orzo__add_shader_template(orzo_shader *shader, void *pipeline_template) {
  if (!orzo_IsStructType(shader, ORZO_STRUCT_TYPE_SHADER)) return 0;
  return append_unique(shader->handle.store->allocator, shader->templates, pipeline_template);
}

int orzo__add_shader_compute(orzo_shader *shader, void *compute) {
  if (!orzo_IsStructType(shader, ORZO_STRUCT_TYPE_SHADER)) return 0;
  return append_unique(shader->handle.store->allocator, shader->computes, compute);
}

void orzo__release_device_shaders(orzo_device *device) {
  if (!ORZO_INVARIANT(orzo__as_device(device))) return;
  orzo_resource_store *store = &device->stores[ORZO_STORE_SHADERS];
  if (!orzo_IsStructType(store, ORZO_STRUCT_TYPE_RESOURCE_STORE)) return;
  // Each swept record goes through release_shader, so release callbacks run at shutdown as well.
  // The device and the store's allocator must still be usable at this point.
  orzo__sweep_resource_store(store, false, &sweep_release, nullptr);
}

// ---------------------------------------------------------------------------
// Backend

VkResult orzo__vk_create_shader_module(orzo_device *device, const unsigned char *spirv, VkShaderModule *out_module) {
  orzo_vk_device_backend *backend = orzo__vk_backend(orzo__as_device(device));
  // The output is cleared before the other checks, so a caller that ignores the result still finds
  // a null module after a failure.
  if (out_module) *out_module = VK_NULL_HANDLE;
  if (!backend || !backend->device || !out_module) return VK_ERROR_INITIALIZATION_FAILED;
  uint32_t size = orzo_VectorCount(spirv);
  // SPIR-V is made of 32-bit words, so a size such as 1030, which leaves 2 over, cannot be a
  // module and is stopped before the driver sees it. Vulkan takes codeSize in bytes although pCode
  // points to words.
  if (!spirv || size == 0 || size % 4 != 0) {
    backend->last_result = VK_ERROR_INITIALIZATION_FAILED;
    ORZO_VK_REPORT(device, backend->last_result);
    return backend->last_result;
  }
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = size;
  info.pCode = (const uint32_t *)spirv;
  // Set before the call, because the driver allocates through the backend's callbacks while it
  // runs. The caller owns the module and must destroy it with compatible callbacks.
  orzo__set_device_allocation_tag(device, 0x13024E57u);
  VkResult result = vkCreateShaderModule(backend->device, &info, &backend->callbacks, out_module);
  backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    *out_module = VK_NULL_HANDLE;
  }
  return result;
}

void orzo__vk_release_shader_compiler(orzo_vk_device_backend *backend) {
  if (!backend) return;
  if (backend->shader_compiler) shaderc_compiler_release((shaderc_compiler_t)backend->shader_compiler);
  // Reset so that a second call releases nothing and a later compiler_of would start a new
  // compiler.
  backend->shader_compiler = nullptr;
}

void orzo__vk_fill_shader_slots(orzo_platform *platform) {
  // Callers fetch a slot by number and choose the function type themselves, so each function's
  // signature has to match the type used with its slot, as with orzo_vk_compile_shader_fn and
  // ORZO_SLOT_COMPILE_SHADER.
  orzo__set_slot(platform, ORZO_SLOT_CREATE_OVERLAY_VERTEX_SHADER, &create_overlay_vertex_shader);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_OVERLAY_FRAGMENT_SHADER, &create_overlay_fragment_shader);
  orzo__set_slot(platform, ORZO_SLOT_CHECK_SHADER_COMPILES, &check_shader_compiles);
  orzo__set_slot(platform, ORZO_SLOT_COMPILE_SHADER, &compile_shader);
}
