// Pipelines: the key map of the caches, pipeline templates and their
// setters, graphics pipelines built per render state and cached per context,
// compute objects, and the pipeline-bind, push-constant and descriptor-set
// recording operations.
#include <cstring>

#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "layouts/layouts_internal.h"
#include "log/invariant.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "pipelines/pipelines_internal.h"
#include "release/release_internal.h"
#include "shaders/shaders_internal.h"

// ---------------------------------------------------------------------------
// Key map

namespace {

// The first entry whose key is not below key.
uint32_t lower_bound(const orzo_key_map *map, uint64_t key) {
  // Binary search over the half-open range low to high, with entries sorted by key. For keys 10,
  // 20, 30 and a search for 25: middle is 1 and 20 is below 25, so low becomes 2; then middle is 2
  // and 30 is not below 25, so high becomes 2 and the result is 2. When every key is smaller, or
  // the map is empty, the result equals the entry count, so callers compare against the count
  // before they read the entry.
  uint32_t low = 0, high = orzo_VectorCount(map->entries);
  while (low < high) {
    uint32_t middle = (low + high) / 2;
    if (map->entries[middle].key < key)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

}  // namespace

// The map remembers its allocator, and its later growth and freeing go through it. The three
// arrays start out null and are first allocated by an insert or a remove.
orzo_key_map *orzo__create_key_map(orzo_tlsf_allocator *allocator) {
  if (!allocator) return nullptr;
  auto *map = (orzo_key_map *)orzo__allocate_with_growth(allocator, sizeof(orzo_key_map));
  if (!map) return nullptr;
  *map = {};
  map->allocator = allocator;
  return map;
}

// Frees the map's own arrays but not the objects the values point to. Whoever owns those must
// destroy them first, as orzo__destroy_context_pipelines does.
void orzo__free_key_map(orzo_key_map *map) {
  if (!map) return;
  orzo__vector_free(map->allocator, map->entries);
  orzo__vector_free(map->allocator, map->values);
  orzo__vector_free(map->allocator, map->free_values);
  orzo_tlsf_free(map->allocator, map);
}

// A null result means either that the key is absent or that a null value was stored under it; the
// map does not tell the two apart.
void *orzo__key_map_find(const orzo_key_map *map, uint64_t key) {
  if (!map) return nullptr;
  uint32_t i = lower_bound(map, key);
  if (i == orzo_VectorCount(map->entries) || map->entries[i].key != key) return nullptr;
  return map->values[map->entries[i].value_index];
}

// Here i is a position in key order, not a value index. Positions shift with each insert of a new
// key and each remove, so a loop that removes while it walks has to run from the end.
void *orzo__key_map_value_at(const orzo_key_map *map, uint32_t i) {
  if (!map || i >= orzo_VectorCount(map->entries)) return nullptr;
  return map->values[map->entries[i].value_index];
}

// Keeps entries sorted by key while the values stay put in a separate array, so an insert moves
// only the small entries and a value index holds for as long as its key is in the map. Returns 1
// when stored and 0 on a null map or when memory runs out.
int orzo__key_map_insert(orzo_key_map *map, uint64_t key, void *value) {
  if (!map) return 0;
  uint32_t i = lower_bound(map, key);
  uint32_t count = orzo_VectorCount(map->entries);
  // A key already present has its value overwritten in place. The old value is not released, so a
  // caller that owns it must fetch it beforehand.
  if (i < count && map->entries[i].key == key) {
    map->values[map->entries[i].value_index] = value;
    return 1;
  }
  // Room first, so that a failure leaves the map as it was.
  void *grown = orzo__vector_grow(map->allocator, map->entries, sizeof(orzo_key_map_entry));
  if (!grown) return 0;
  // Growing may move the array, so the new pointer is stored at once, even though the count
  // changes only at the end. If appending the value fails below, the map merely has spare room and
  // the same entries as before.
  map->entries = (orzo_key_map_entry *)grown;
  uint32_t value_index;
  // Slots given back by removes are used before the values array grows, so its length follows the
  // largest number of keys held at one time, not the number of inserts.
  if (orzo_VectorCount(map->free_values)) {
    value_index = orzo__vector_pop(map->free_values);
    map->values[value_index] = value;
  } else {
    value_index = orzo_VectorCount(map->values);
    if (!orzo__vector_append(map->allocator, map->values, value)) return 0;
  }
  // Opens a gap at i. Inserting 20 into keys 10 and 30 gives i = 1 and count = 2, so one entry
  // moves from position 1 to 2. The count is written by hand afterwards because the grow call only
  // provided room.
  std::memmove((void *)(map->entries + i + 1), (void *)(map->entries + i), sizeof(orzo_key_map_entry) * (count - i));
  map->entries[i] = {key, value_index, 0};
  orzo_VectorHeader(map->entries)->count = count + 1;
  return 1;
}

// Returns 1 if the key was found and removed, 0 otherwise. The stored object is not destroyed,
// only forgotten, so the caller must already hold the pointer.
int orzo__key_map_remove(orzo_key_map *map, uint64_t key) {
  if (!map) return 0;
  uint32_t i = lower_bound(map, key);
  uint32_t count = orzo_VectorCount(map->entries);
  if (i == count || map->entries[i].key != key) return 0;
  uint32_t value_index = map->entries[i].value_index;
  // The slot is cleared but stays in the array, because closing the hole would change the value
  // index that other entries hold. Its number goes on the free stack for a later insert.
  map->values[value_index] = nullptr;
  // The free stack has room for every value: reserve never fails after the
  // values array grew to that size, but check anyway.
  if (!orzo__vector_append(map->allocator, map->free_values, value_index)) {
    // The value index is lost for reuse; the map stays consistent.
  }
  // Closes the gap and keeps the order that the binary search relies on. Removing position 0 of 3
  // moves 2 entries down; removing the last moves none.
  std::memmove((void *)(map->entries + i), (void *)(map->entries + i + 1),
               sizeof(orzo_key_map_entry) * (count - i - 1));
  orzo_VectorHeader(map->entries)->count = count - 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Templates

namespace {

// Blending for colours already multiplied by alpha: result = source + destination * (1 - source
// alpha). A source of 0.5 with alpha 0.5 over 0.8 gives 0.5 + 0.4 = 0.9. The fields follow the
// order of VkPipelineColorBlendAttachmentState, because the build copies the bytes straight into
// it; the last one is the write mask with all four channels set.
constexpr orzo_blend_state kDefaultBlend = {1,
                                            VK_BLEND_FACTOR_ONE,
                                            VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                            VK_BLEND_OP_ADD,
                                            VK_BLEND_FACTOR_ONE,
                                            VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                            VK_BLEND_OP_ADD,
                                            0xF};

orzo_tlsf_allocator *template_allocator(const orzo_pipeline_template *t) { return orzo__device_allocator(t->device); }

bool is_template(const void *t) { return orzo_IsStructType(t, ORZO_STRUCT_TYPE_PIPELINE_TEMPLATE); }

// Removes the first match only and keeps the order of the rest. A pointer that is not in the list
// changes nothing, so callers may ask again for something already taken out; free_compute depends
// on that.
void remove_pointer(orzo_tlsf_allocator *, void **list, void *pointer) {
  uint32_t count = orzo_VectorCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i] != pointer) continue;
    std::memmove((void *)(list + i), (void *)(list + i + 1), sizeof(void *) * (count - i - 1));
    orzo_VectorHeader(list)->count = count - 1;
    return;
  }
}

// A shader keeps a list of the templates that use it. The template has to leave that list before
// it is freed or switches shader, or the shader would hold a pointer to a template that no longer
// uses it. A handle that resolves to no shader is skipped.
void leave_shader(orzo_pipeline_template *t, orzo_handle shader) {
  if (orzo_shader *s = orzo__get_shader(shader)) remove_pointer(nullptr, s->templates, t);
}

void enter_shader(orzo_pipeline_template *t, orzo_handle shader) {
  if (orzo_shader *s = orzo__get_shader(shader)) orzo__add_shader_template(s, t);
}

orzo_pipeline_template *new_template(orzo_device *device, const char *name) {
  auto *t = (orzo_pipeline_template *)orzo__allocate_aligned_with_growth(orzo__device_allocator(device),
                                                                         sizeof(orzo_pipeline_template), 16);
  if (!t) return nullptr;
  // Zeroing covers the fields not set below: depth test and write, depth bias and stencil start
  // off, there are no shaders, the vertex arrays are empty and the failure flag is clear.
  std::memset((void *)t, 0, sizeof *t);
  t->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_PIPELINE_TEMPLATE);
  t->device = device;
  // Only the pointer is kept, so the caller's string must live at least as long as the template;
  // log messages read it long after creation.
  t->name = name ? name : "";
  t->topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  t->polygon_mode = VK_POLYGON_MODE_FILL;
  t->cull_mode = VK_CULL_MODE_NONE;
  t->front_face = VK_FRONT_FACE_CLOCKWISE;
  t->line_width = 1.0f;
  t->depth_compare_op = VK_COMPARE_OP_LESS_OR_EQUAL;
  t->vertex_entry = "main";
  t->fragment_entry = "main";
  t->layout = orzo_GetStandardPipelineLayout(device);
  t->blend = kDefaultBlend;
  return t;
}

}  // namespace

orzo_pipeline_template *orzo_CreatePipelineTemplate(orzo_device *device, const char *name) {
  if (!orzo__as_device(device)) return nullptr;
  return new_template(device, name);
}

// Builds a fresh template and carries the state over field by field. The build-failed flag is not
// among the copied fields, so a copy of a template that failed to build can be tried again.
// Returns null if the source is not a template or memory runs out.
orzo_pipeline_template *orzo_CopyPipelineTemplate(const char *name, const orzo_pipeline_template *source) {
  if (!is_template(source)) return nullptr;
  orzo_pipeline_template *t = new_template(source->device, name);
  if (!t) return nullptr;
  t->topology = source->topology;
  // The rasterisation block (polygon mode through depth-bias slope) and the
  // depth block (depth test through stencil test, compare op).
  t->polygon_mode = source->polygon_mode;
  t->cull_mode = source->cull_mode;
  t->front_face = source->front_face;
  t->line_width = source->line_width;
  t->depth_clamp = source->depth_clamp;
  t->rasterizer_discard = source->rasterizer_discard;
  t->depth_bias = source->depth_bias;
  t->depth_bias_constant = source->depth_bias_constant;
  t->depth_bias_clamp = source->depth_bias_clamp;
  t->depth_bias_slope = source->depth_bias_slope;
  t->depth_test = source->depth_test;
  t->depth_write = source->depth_write;
  t->depth_bounds_test = source->depth_bounds_test;
  t->stencil_test = source->stencil_test;
  t->depth_compare_op = source->depth_compare_op;
  t->blend = source->blend;
  t->layout = source->layout;
  t->no_vertex_input = source->no_vertex_input;
  t->vertex_shader = source->vertex_shader;
  t->fragment_shader = source->fragment_shader;
  // The vertex arrays are copied element by element, so each template owns its own and can be
  // extended or freed alone. The layout, by contrast, is a shared pointer that freeing a template
  // leaves untouched.
  orzo_tlsf_allocator *allocator = template_allocator(t);
  for (uint32_t i = 0; i < orzo_VectorCount(source->attributes); ++i)
    if (!orzo__vector_append(allocator, t->attributes, source->attributes[i])) goto failed;
  for (uint32_t i = 0; i < orzo_VectorCount(source->bindings); ++i)
    if (!orzo__vector_append(allocator, t->bindings, source->bindings[i])) goto failed;
  return t;
// The half-filled copy has not been handed to anyone yet, so giving back its arrays and its memory
// is enough.
failed:
  orzo__vector_free(allocator, t->attributes);
  orzo__vector_free(allocator, t->bindings);
  orzo_tlsf_free(allocator, t);
  return nullptr;
}

// Pipelines built from this template sit in the maps of the device's contexts and point back to it
// through source, so they are destroyed first. The template's own memory goes last, because its
// shader handles, arrays and device are needed until then.
void orzo_FreePipelineTemplate(orzo_pipeline_template *t) {
  if (!is_template(t)) return;
  orzo_device *device = t->device;
  bool waited = false;
  for (uint32_t c = 0; c < orzo_VectorCount(device->contexts); ++c) {
    orzo_context *context = device->contexts[c];
    orzo_key_map *map = context->pipelines;
    // Runs from the highest position down: a remove shifts later entries one place lower, and a
    // forward loop would then skip the entry that moved into the gap.
    for (uint32_t i = orzo__key_map_count(map); i-- > 0;) {
      auto *pipeline = (orzo_pipeline *)orzo__key_map_value_at(map, i);
      if (!pipeline || pipeline->source != t) continue;
      // The wait covers the whole device, so one is enough for all contexts, and it is made only
      // if a pipeline of this template is really found. A template that was never drawn with costs
      // no stall.
      if (!waited) {
        // A frame in flight may still draw with it.
        auto wait = orzo__device_op<orzo_vk_device_wait_idle_fn>(device, ORZO_SLOT_DEVICE_WAIT_IDLE);
        if (wait) wait(device);
        waited = true;
      }
      // The map entry goes before the pipeline's memory, so a later lookup cannot return a freed
      // pointer. The key is read from the entry rather than computed again, since the render state
      // it was hashed from is not at hand.
      orzo__key_map_remove(map, map->entries[i].key);
      auto destroy = orzo__device_op<orzo_vk_destroy_pipeline_fn>(device, ORZO_SLOT_DESTROY_PIPELINE);
      if (destroy) destroy(pipeline);
      pipeline->struct_type = 0;
      orzo_tlsf_free(orzo__context_allocator(context), pipeline);
    }
  }
  leave_shader(t, t->vertex_shader);
  leave_shader(t, t->fragment_shader);
  orzo_tlsf_allocator *allocator = template_allocator(t);
  orzo__vector_free(allocator, t->attributes);
  orzo__vector_free(allocator, t->bindings);
  t->struct_type = 0;
  orzo_tlsf_free(allocator, t);
}

void orzo__release_pipeline_template_object(orzo_tlsf_allocator *, void *record) {
  orzo_FreePipelineTemplate((orzo_pipeline_template *)record);
}

void orzo_SetPipelineTopology(orzo_pipeline_template *t, uint32_t topology) {
  if (is_template(t)) t->topology = topology;
}
void orzo_SetPipelineCullMode(orzo_pipeline_template *t, uint32_t mode) {
  if (is_template(t)) t->cull_mode = mode;
}
void orzo_SetPipelineFrontFace(orzo_pipeline_template *t, uint32_t face) {
  if (is_template(t)) t->front_face = face;
}
// Sets the whole depth block, not just the two arguments: depth-bounds and stencil tests are
// switched off by each call. The compare operation keeps its value, less-or-equal unless it was
// copied from another template.
void orzo_SetPipelineDepthTest(orzo_pipeline_template *t, uint32_t test, uint32_t write) {
  if (!is_template(t)) return;
  t->depth_test = test;
  t->depth_write = write;
  t->depth_bounds_test = 0;
  t->stencil_test = 0;
}
// Bindings and attributes already added stay in the template; the build just ignores them and
// passes an empty vertex input. This suits vertex shaders that fetch their own data.
void orzo_SetPipelineDisableVertexInput(orzo_pipeline_template *t) {
  if (is_template(t)) t->no_vertex_input = 1;
}
void orzo_SetPipelineBlend(orzo_pipeline_template *t, orzo_blend_state blend) {
  if (is_template(t)) t->blend = blend;
}
void orzo_SetPipelineLayout(orzo_pipeline_template *t, orzo_pipeline_layout *layout) {
  if (is_template(t)) t->layout = layout;
}
// Leaves the old shader's list before the handle is overwritten, since the handle is the only way
// back to that shader. A new handle that resolves to nothing is still stored, but the template
// then joins no list.
void orzo_SetPipelineVertShader(orzo_pipeline_template *t, orzo_handle shader) {
  if (!is_template(t)) return;
  leave_shader(t, t->vertex_shader);
  t->vertex_shader = shader;
  enter_shader(t, shader);
}
void orzo_SetPipelineFragShader(orzo_pipeline_template *t, orzo_handle shader) {
  if (!is_template(t)) return;
  leave_shader(t, t->fragment_shader);
  t->fragment_shader = shader;
  enter_shader(t, shader);
}
void orzo_SetPipelineShaders(orzo_pipeline_template *t, orzo_handle vertex, orzo_handle fragment) {
  orzo_SetPipelineVertShader(t, vertex);
  orzo_SetPipelineFragShader(t, fragment);
}

orzo_vertex_binding orzo_AddVertexInputBindingDescription(orzo_pipeline_template *t, uint32_t binding, uint32_t stride,
                                                          uint32_t input_rate) {
  // The record is returned even if the template is invalid or the append fails, so a returned
  // value does not prove that the binding was added; a failed append shows only in the log.
  orzo_vertex_binding record{binding, stride, input_rate};
  if (is_template(t) && !orzo__vector_append(template_allocator(t), t->bindings, record))
    orzo__log(t->device, "Unable to add a vertex binding to pipeline [%s].\n", t->name);
  return record;
}

void orzo_AddVertexAttribute(orzo_pipeline_template *t, uint32_t binding, uint32_t location, uint32_t format,
                             uint32_t offset) {
  // The arguments arrive as binding then location, but the record stores location first, as
  // VkVertexInputAttributeDescription does. The build casts the array to that type, so the order
  // must stay.
  if (is_template(t) && !orzo__vector_append(template_allocator(t), t->attributes,
                                             orzo_vertex_attribute{location, binding, format, offset}))
    orzo__log(t->device, "Unable to add a vertex attribute to pipeline [%s].\n", t->name);
}

// Adds source and destination without weighting by alpha: 0.7 over 0.6 gives 1.3, which a
// normalised colour format stores as 1.0.
orzo_blend_state orzo_AdditiveBlendState() {
  return {1,
          VK_BLEND_FACTOR_ONE,
          VK_BLEND_FACTOR_ONE,
          VK_BLEND_OP_ADD,
          VK_BLEND_FACTOR_ONE,
          VK_BLEND_FACTOR_ONE,
          VK_BLEND_OP_ADD,
          0xF};
}
// Colour uses straight alpha: source 1.0 with alpha 0.5 over 0.2 gives 0.5 + 0.1 = 0.6. The alpha
// channel ignores the destination and becomes a * (1 - a), so 0.5 is written as 0.25 and a fully
// opaque source writes 0.
orzo_blend_state orzo_ImGuiBlendState() {
  return {1,
          VK_BLEND_FACTOR_SRC_ALPHA,
          VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
          VK_BLEND_OP_ADD,
          VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
          VK_BLEND_FACTOR_ZERO,
          VK_BLEND_OP_ADD,
          0xF};
}
// The same values that a new template starts with, so it brings back the default after another
// blend was set.
orzo_blend_state orzo_PreMultiplyBlendState() {
  return {1,
          VK_BLEND_FACTOR_ONE,
          VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
          VK_BLEND_OP_ADD,
          VK_BLEND_FACTOR_ONE,
          VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
          VK_BLEND_OP_ADD,
          0xF};
}

// ---------------------------------------------------------------------------
// Pipelines

uint64_t orzo__pipeline_key(const orzo_pipeline_template *t, const orzo_render_state *state) {
  // All bytes of the render state are hashed, so two states that differ in any byte normally get
  // separate pipelines, even if the build ignores that byte. Of the template only the address
  // takes part, not its fields: a setter called after a pipeline was cached does not lead to a new
  // key.
  return orzo_Hash(state, sizeof(orzo_render_state), uint64_t(uintptr_t(t)));
}

namespace {

void destroy_pipeline_record(orzo_context *context, orzo_pipeline *pipeline) {
  // The backend destroy must run while the record is still intact: it reads the context and the
  // backend pointer from it.
  auto destroy = orzo__device_op<orzo_vk_destroy_pipeline_fn>(context->device, ORZO_SLOT_DESTROY_PIPELINE);
  if (destroy) destroy(pipeline);
  pipeline->struct_type = 0;
  orzo_tlsf_free(orzo__context_allocator(context), pipeline);
}

orzo_pipeline *build_and_cache(orzo_pipeline_template *t, orzo_command_list *list, orzo_context *context,
                               uint64_t key) {
  orzo_device *device = context->device;
  auto *pipeline = (orzo_pipeline *)orzo__allocate_with_growth(orzo__context_allocator(context), 56);
  if (!pipeline) return nullptr;
  std::memset((void *)pipeline, 0, 56);
  pipeline->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_PIPELINE);
  auto new_record = orzo__device_op<orzo_vk_new_pipeline_record_fn>(device, ORZO_SLOT_NEW_PIPELINE_RECORD);
  // The backend record is made before the build because the build writes the finished Vulkan
  // handle into it. If it could not be allocated, the build is not attempted and the case is
  // treated as a failed build.
  pipeline->backend = new_record ? new_record(context) : nullptr;
  pipeline->context = context;
  pipeline->source = t;
  pipeline->layout = t->layout;
  auto build = orzo__device_op<orzo_vk_build_pipeline_fn>(device, ORZO_SLOT_BUILD_PIPELINE);
  if (!pipeline->backend || !build || build(pipeline, list) != 1) {
    // The flag makes orzo_GetPipeline give up at once for this template, so a broken shader is not
    // rebuilt and logged for each draw. A failure to cache, further down, does not set it, and the
    // next request builds again.
    t->flags |= ORZO_TEMPLATE_BUILD_FAILED;
    destroy_pipeline_record(context, pipeline);
    return nullptr;
  }
  if (!orzo__key_map_insert(context->pipelines, key, pipeline)) {
    // Not cached: built again next time, so it goes now rather than leak.
    orzo__log(device, "Unable to cache pipeline [%s].\n", t->name);
    destroy_pipeline_record(context, pipeline);
    return nullptr;
  }
  return pipeline;
}

}  // namespace

// Returns the pipeline for this template under the list's current render state, building it on
// first use. The attachment formats and sample count must therefore already be set in the list.
// The context keeps ownership, so callers must not free the result.
orzo_pipeline *orzo_GetPipeline(orzo_pipeline_template *t, orzo_command_list *list) {
  if (!is_template(t) || !orzo_IsStructType(list, ORZO_STRUCT_TYPE_COMMAND_LIST)) return nullptr;
  orzo_context *context = orzo__as_context(list->context);
  if (!context || !context->pipelines) return nullptr;
  if (!orzo_IsStructType(t->layout, ORZO_STRUCT_TYPE_PIPELINE_LAYOUT)) {
    orzo__console(
        "\033[1;33mERROR: You're trying to build a pipeline (%s) that has no pipeline layout "
        "configured. You can add descriptor layouts when building the pipeline with "
        "orzo_SetPipelineLayout.\n\033[0m",
        t->name);
    return nullptr;
  }
  // Tested before the cache lookup, so a build that failed for one render state stops the template
  // for every state until the flag is cleared.
  if (t->flags & ORZO_TEMPLATE_BUILD_FAILED) return nullptr;
  // The cache belongs to the list's context: the same template and state used from two contexts is
  // built once in each.
  uint64_t key = orzo__pipeline_key(t, &list->render_state);
  if (void *found = orzo__key_map_find(context->pipelines, key)) return (orzo_pipeline *)found;
  orzo_pipeline *pipeline = build_and_cache(t, list, context, key);
  if (!pipeline)
    orzo__console(
        "\033[1;33mERROR: Unable to build and cache pipeline [%s]. Check the log and validation "
        "errors for the most recent errors.\n\033[0m",
        t->name);
  return pipeline;
}

// Destroys the pipelines but does not wait for the GPU, so work that uses them must have finished
// before the call. The map still holds the freed pointers during the loop and is dropped right
// after. The null stored at the end turns a second call into a no-op and makes orzo_GetPipeline
// return null.
void orzo__destroy_context_pipelines(orzo_context *context) {
  orzo_key_map *map = context->pipelines;
  if (!map) return;
  for (uint32_t i = 0; i < orzo__key_map_count(map); ++i)
    if (auto *pipeline = (orzo_pipeline *)orzo__key_map_value_at(map, i)) destroy_pipeline_record(context, pipeline);
  orzo__free_key_map(map);
  context->pipelines = nullptr;
}

// ---------------------------------------------------------------------------
// Computes

namespace {

// Shared end of a compute object: a failed creation, the deferred release and the device sweep all
// come here. It needs the handle to be filled in, because the store and through it the device are
// found there. The shader may have dropped the object already, in which case the list removal does
// nothing.
void free_compute(orzo_compute *compute) {
  orzo_resource_store *store = compute->handle.store;
  if (orzo_shader *shader = orzo__get_shader(compute->shader)) remove_pointer(nullptr, shader->computes, compute);
  auto destroy = orzo__device_op<orzo_vk_destroy_compute_pipeline_fn>((orzo_device *)store->owner,
                                                                      ORZO_SLOT_DESTROY_COMPUTE_PIPELINE);
  if (destroy) destroy(compute);
  // The index is taken out before the slot is released, since the object lives inside the store
  // and its memory may be reused from then on.
  uint32_t index = orzo_HandleIndex(compute->handle.value);
  compute->struct_type = 0;
  orzo__release_store_slot(store, index);
}

}  // namespace

orzo_handle orzo_CreateCompute(orzo_device *device, const char *, orzo_handle shader) {
  if (!orzo__as_device(device)) return {};
  orzo_resource_store *store = &device->stores[ORZO_STORE_COMPUTES];
  uint64_t value = orzo__acquire_store_slot(store);
  if (!value) return {};
  auto *compute = (orzo_compute *)orzo__get_store_item_unchecked(store, value);
  std::memset((void *)compute, 0, sizeof *compute);
  compute->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMPUTE);
  auto new_record = orzo__device_op<orzo_vk_new_compute_record_fn>(device, ORZO_SLOT_NEW_COMPUTE_RECORD);
  compute->backend = new_record ? new_record(device) : nullptr;
  // Set before the build because the failure path needs it: free_compute reaches the store and the
  // device through this handle.
  compute->handle = {value, store};
  compute->layout = orzo_GetStandardPipelineLayout(device);
  compute->shader = shader;
  compute->flags = 0xE;
  auto build = orzo__device_op<orzo_vk_build_compute_pipeline_fn>(device, ORZO_SLOT_BUILD_COMPUTE_PIPELINE);
  if (!compute->backend || !build || !build(device, compute)) {
    free_compute(compute);
    return {};
  }
  // The shader learns of the object only after a successful build, and the slot is marked alive
  // last, so a handle never resolves to a half-built compute.
  if (orzo_shader *s = orzo__get_shader(shader)) orzo__add_shader_compute(s, compute);
  orzo__mark_store_item_alive(store, orzo_HandleIndex(value));
  return compute->handle;
}

void orzo_FreeCompute(orzo_handle handle) {
  // A handle that was already freed no longer resolves, so a second free ends here instead of
  // queuing the object twice.
  auto *compute = (orzo_compute *)orzo_GetCheckedObject(&handle);
  if (!orzo_IsStructType(compute, ORZO_STRUCT_TYPE_COMPUTE)) return;
  orzo_resource_store *store = compute->handle.store;
  auto *device = (orzo_device *)store->owner;
  // A frame in flight may still dispatch it: the pipeline goes with the
  // deferred objects of this frame slot. From now on the handle resolves to
  // nothing and the shader no longer rebuilds it; the slot is taken again
  // only after the release.
  if (orzo_shader *shader = orzo__get_shader(compute->shader)) remove_pointer(nullptr, shader->computes, compute);
  orzo__clear_store_item_alive(store, orzo_HandleIndex(compute->handle.value));
  if (orzo__defer_release(device, compute)) return;
  // Not queued (out of memory): released once the device is idle.
  auto wait = orzo__device_op<orzo_vk_device_wait_idle_fn>(device, ORZO_SLOT_DEVICE_WAIT_IDLE);
  if (wait) wait(device);
  free_compute(compute);
}

// Entry point for a release by raw record pointer. The type check skips a record whose tag
// free_compute has already cleared.
void orzo__release_compute_object(orzo_tlsf_allocator *, void *record) {
  auto *compute = (orzo_compute *)record;
  if (orzo_IsStructType(compute, ORZO_STRUCT_TYPE_COMPUTE)) free_compute(compute);
}

// Frees the compute objects still in the store without deferring them, so the GPU must be done
// with them by now. The device must still be usable, because each one destroys its Vulkan pipeline
// through it.
void orzo__release_device_computes(orzo_device *device) {
  if (!ORZO_INVARIANT(orzo__as_device(device))) return;
  orzo__sweep_resource_store(
      &device->stores[ORZO_STORE_COMPUTES], false, [](void *, void *item) { free_compute((orzo_compute *)item); },
      nullptr);
}

// ---------------------------------------------------------------------------
// Backend: records, builds, destruction

namespace {

orzo_vk_handle_record *new_pipeline_record(orzo_context *context) {
  auto *record = (orzo_vk_handle_record *)orzo__allocate_with_growth(orzo__context_allocator(context),
                                                                     sizeof(orzo_vk_handle_record));
  // The record keeps the context whose allocator it came from; destroy_pipeline gives it back to
  // that same allocator.
  if (record) *record = {0, context};
  return record;
}

orzo_vk_compute_record *new_compute_record(orzo_device *device) {
  auto *record = (orzo_vk_compute_record *)orzo__allocate_with_growth(orzo__device_allocator(device),
                                                                      sizeof(orzo_vk_compute_record));
  // The pipeline handle starts null, which lets destroy_compute_pipeline tell a record whose build
  // failed from one that owns a Vulkan pipeline.
  if (record) *record = {};
  return record;
}

VkDevice vk_device(orzo_device *device) { return device->backend->device; }

// The shader module of a stage: 1 made; 0 no shader behind the handle; -1
// the shader has no SPIR-V or the module failed (logged).
int stage_module(orzo_device *device, orzo_handle handle, const char *stage, const char *pipeline_name,
                 VkShaderModule *module) {
  orzo_shader *shader = orzo__get_shader(handle);
  if (!shader) return 0;
  if (!shader->spirv || orzo_VectorCount(shader->spirv) == 0) {
    orzo__log(device, "%s shader [%s] in pipeline [%s] did not have any spv data, make sure it's compiled.\n", stage,
              shader->name ? shader->name : "", pipeline_name);
    return -1;
  }
  return orzo__vk_create_shader_module(device, shader->spirv, module) == VK_SUCCESS ? 1 : -1;
}

}  // namespace

// The common build of both builders: render_pass null chains a rendering
// record with the list's formats (dynamic rendering).
int orzo__vk_build_graphics_pipeline(orzo_pipeline *pipeline, orzo_command_list *list, VkRenderPass render_pass,
                                     const char *built_message) {
  // Works in three steps: make the shader modules, translate the template and render state into
  // Vulkan structures, then clean up and record the outcome. Both failing and succeeding builds
  // pass through the module cleanup. Returns 1 on success, with the handle stored in the backend
  // record, and 0 otherwise.
  orzo_pipeline_template *t = pipeline->source;
  orzo_device *device = t->device;
  orzo_vk_device_backend *backend = device->backend;
  const orzo_render_state &state = list->render_state;

  VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  VkPipelineShaderStageCreateInfo stages[2]{};
  uint32_t stage_count = 0;
  int vertex = stage_module(device, t->vertex_shader, "Vertex", t->name, &modules[0]);
  // A template without a vertex shader cannot draw: it fails like one
  // whose shader has no code.
  if (vertex == 0) orzo__log(device, "Pipeline [%s] has no vertex shader.\n", t->name);
  // The fragment module is tried only after the vertex module worked. A result of 0 means no
  // fragment shader, which is allowed and gives a pipeline with the vertex stage alone, for
  // example for depth-only passes; -1 means a shader was named but could not be used, and the
  // build fails.
  int fragment = vertex == 1 ? stage_module(device, t->fragment_shader, "Fragment", t->name, &modules[1]) : 0;
  int ok = vertex == 1 && fragment >= 0;
  if (ok) {
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                 nullptr,
                 0,
                 VK_SHADER_STAGE_VERTEX_BIT,
                 modules[0],
                 t->vertex_entry,
                 nullptr};
    stage_count = 1;
    if (fragment == 1) {
      stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                   nullptr,
                   0,
                   VK_SHADER_STAGE_FRAGMENT_BIT,
                   modules[1],
                   t->fragment_entry,
                   nullptr};
      stage_count = 2;
    }
  }

  VkResult result = VK_ERROR_INITIALIZATION_FAILED;
  VkPipeline vk_pipeline = VK_NULL_HANDLE;
  if (ok) {
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    if (!t->no_vertex_input) {
      // The arrays are handed to Vulkan by a cast, not converted. The asserts catch a change in
      // size but not two fields swapped, so the field order has to be kept by hand.
      static_assert(sizeof(orzo_vertex_binding) == sizeof(VkVertexInputBindingDescription));
      static_assert(sizeof(orzo_vertex_attribute) == sizeof(VkVertexInputAttributeDescription));
      vertex_input.vertexBindingDescriptionCount = orzo_VectorCount(t->bindings);
      vertex_input.pVertexBindingDescriptions = (const VkVertexInputBindingDescription *)t->bindings;
      vertex_input.vertexAttributeDescriptionCount = orzo_VectorCount(t->attributes);
      vertex_input.pVertexAttributeDescriptions = (const VkVertexInputAttributeDescription *)t->attributes;
    }
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VkPrimitiveTopology(t->topology);
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // The counts are fixed at one, but no rectangles are given, because both are dynamic states:
    // the command list must set viewport and scissor before it draws.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkDynamicState dynamic_states[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                        VK_DYNAMIC_STATE_DEPTH_BIAS};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    // Depth bias becomes a dynamic state only when the template enables it. The list must then
    // record the bias before drawing, and Vulkan ignores the constant, clamp and slope values set
    // below.
    dynamic.dynamicStateCount = t->depth_bias ? 3 : 2;
    dynamic.pDynamicStates = dynamic_states;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.depthClampEnable = t->depth_clamp ? VK_TRUE : VK_FALSE;
    raster.rasterizerDiscardEnable = t->rasterizer_discard ? VK_TRUE : VK_FALSE;
    raster.polygonMode = VkPolygonMode(t->polygon_mode);
    raster.cullMode = t->cull_mode;
    raster.frontFace = VkFrontFace(t->front_face);
    raster.depthBiasEnable = t->depth_bias ? VK_TRUE : VK_FALSE;
    raster.depthBiasConstantFactor = t->depth_bias_constant;
    raster.depthBiasClamp = t->depth_bias_clamp;
    raster.depthBiasSlopeFactor = t->depth_bias_slope;
    raster.lineWidth = t->line_width;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // Vulkan's sample flags have the numeric value of the count, so 4 samples is simply 4. A state
    // that leaves the count at 0 is built with one sample.
    multisample.rasterizationSamples =
        VkSampleCountFlagBits(list->render_state.sample_count ? list->render_state.sample_count : 1);
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = t->depth_test ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = t->depth_write ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = VkCompareOp(t->depth_compare_op);
    depth.depthBoundsTestEnable = t->depth_bounds_test ? VK_TRUE : VK_FALSE;
    depth.stencilTestEnable = t->stencil_test ? VK_TRUE : VK_FALSE;
    static_assert(sizeof(orzo_blend_state) == sizeof(VkPipelineColorBlendAttachmentState));
    VkPipelineColorBlendAttachmentState attachments[8];
    // Both local arrays hold eight elements, so a larger count is cut to 8 to keep the loops
    // inside them. Each attachment gets the template's single blend state; without a fragment
    // stage no blend states are passed.
    uint32_t colour_count = state.colour_attachment_count > 8 ? 8 : state.colour_attachment_count;
    uint32_t blend_count = stage_count == 2 ? colour_count : 0;
    for (uint32_t i = 0; i < blend_count; ++i) std::memcpy(&attachments[i], &t->blend, sizeof t->blend);
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.logicOp = VK_LOGIC_OP_COPY;
    blend.attachmentCount = blend_count;
    blend.pAttachments = attachments;
    VkFormat colour_formats[8];
    for (uint32_t i = 0; i < colour_count; ++i) colour_formats[i] = VkFormat(state.colour_formats[i]);
    VkPipelineRenderingCreateInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = colour_count;
    rendering.pColorAttachmentFormats = colour_formats;
    rendering.depthAttachmentFormat = VkFormat(state.depth_format);
    rendering.stencilAttachmentFormat = VkFormat(state.stencil_format);

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // The formats are chained only for dynamic rendering. With a render pass object Vulkan takes
    // them from the pass, and subpass 0 is used.
    info.pNext = render_pass ? nullptr : &rendering;
    info.stageCount = stage_count;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = orzo__vk_pipeline_layout(pipeline->layout);
    info.renderPass = render_pass;
    info.subpass = 0;
    orzo__set_device_allocation_tag(device, ORZO_TAG_GRAPHICS_PIPELINE);
    result = vkCreateGraphicsPipelines(vk_device(device), backend->pipeline_cache, 1, &info, &backend->callbacks,
                                       &vk_pipeline);
    backend->last_result = result;
    if (result != VK_SUCCESS) {
      ORZO_VK_REPORT(device, result);
      vk_pipeline = VK_NULL_HANDLE;
    }
  }
  // Vulkan needs the modules only while the pipeline is being created, so they go here on every
  // path. That includes a build where the vertex module was made and the fragment one failed;
  // entries never made are null and skipped.
  for (VkShaderModule module : modules)
    if (module) vkDestroyShaderModule(vk_device(device), module, &backend->callbacks);
  if (!ok || result != VK_SUCCESS) {
    t->flags |= ORZO_TEMPLATE_BUILD_FAILED;
    return 0;
  }
  // The handle is stored only on success; after a failure the record keeps 0 and destroy_pipeline
  // frees just the record.
  pipeline->backend->handle = (uint64_t)vk_pipeline;
  // The message is used as a format string with the template's name as its only argument, so it
  // must contain exactly one string placeholder.
  orzo__log(device, built_message, t->name);
  // A successful build lifts an earlier failure mark, so that orzo_GetPipeline serves the template
  // again.
  t->flags &= ~uint32_t(ORZO_TEMPLATE_BUILD_FAILED);
  return 1;
}

namespace {

int build_pipeline(orzo_pipeline *pipeline, orzo_command_list *list) {
  // The null render pass selects dynamic rendering, with the attachment formats taken from the
  // list's render state.
  return orzo__vk_build_graphics_pipeline(pipeline, list, VK_NULL_HANDLE, "Built pipeline %s\n");
}

int build_compute_pipeline(orzo_device *device, orzo_compute *compute) {
  orzo_shader *shader = orzo__get_shader(compute->shader);
  // Unlike an absent fragment shader, an absent compute shader is an error, since a compute
  // pipeline has no other stage.
  if (!shader || !shader->spirv || orzo_VectorCount(shader->spirv) == 0) {
    orzo__log(device, "Compute shader [%s] did not have any spv data, make sure it's compiled.\n",
              shader && shader->name ? shader->name : "");
    return 0;
  }
  VkShaderModule module = VK_NULL_HANDLE;
  if (orzo__vk_create_shader_module(device, shader->spirv, &module) != VK_SUCCESS) return 0;
  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                nullptr,
                0,
                VK_SHADER_STAGE_COMPUTE_BIT,
                module,
                "main",
                nullptr};
  info.layout = orzo__vk_pipeline_layout(compute->layout);
  orzo__set_device_allocation_tag(device, ORZO_TAG_COMPUTE_PIPELINE);
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkResult result =
      vkCreateComputePipelines(vk_device(device), VK_NULL_HANDLE, 1, &info, &device->backend->callbacks, &pipeline);
  device->backend->last_result = result;
  // Destroyed before the result is examined, so the error return below does not leak it; the
  // finished pipeline does not depend on the module.
  vkDestroyShaderModule(vk_device(device), module, &device->backend->callbacks);
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return 0;
  }
  compute->backend->pipeline = pipeline;
  return 1;
}

void destroy_compute_pipeline(orzo_compute *compute) {
  orzo_vk_compute_record *record = compute->backend;
  // No record means that its allocation failed during creation or that it was destroyed before.
  // Clearing the pointer at the end makes a repeated call harmless.
  if (!record) return;
  orzo_device *device = (orzo_device *)compute->handle.store->owner;
  if (record->pipeline) vkDestroyPipeline(vk_device(device), record->pipeline, &device->backend->callbacks);
  orzo_tlsf_free(orzo__device_allocator(device), record);
  compute->backend = nullptr;
}

void destroy_pipeline(orzo_pipeline *pipeline) {
  // The same scheme as for compute, except that the record returns to the context's allocator. The
  // pipeline's context pointer must still be valid, so pipelines have to go before their context.
  orzo_vk_handle_record *record = pipeline->backend;
  if (!record) return;
  orzo_context *context = pipeline->context;
  orzo_device *device = context->device;
  if (record->handle) vkDestroyPipeline(vk_device(device), (VkPipeline)record->handle, &device->backend->callbacks);
  orzo_tlsf_free(orzo__context_allocator(context), record);
  pipeline->backend = nullptr;
}

// ---------------------------------------------------------------------------
// Recording: binds and push constants

void cmd_bind_pipeline(orzo_command_list *list, orzo_pipeline *pipeline) {
  // If the list has no command buffer or the pipeline no Vulkan handle, nothing is recorded and no
  // error is raised; whatever was bound before stays bound.
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkPipeline vk = orzo__vk_pipeline(pipeline);
  if (cb && vk) vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, vk);
}

void cmd_bind_compute_pipeline(orzo_command_list *list, orzo_compute *compute) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (cb && compute && compute->backend && compute->backend->pipeline)
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, compute->backend->pipeline);
}

void cmd_send_push_constants(orzo_command_list *list, const void *data, uint32_t size) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  // The constants are pushed against the device's standard layout, not the layout of the bound
  // pipeline. A pipeline with its own layout sees them only if its push-constant ranges match the
  // standard one.
  orzo_pipeline_layout *layout = list ? orzo_GetStandardPipelineLayout(list->device) : nullptr;
  if (!cb || !layout || !data || size == 0) return;
  // Beyond the layout's range the command would be invalid: nothing is
  // recorded.
  if (size > layout->push_constant_size || (size & 3)) return;
  vkCmdPushConstants(cb, orzo__vk_pipeline_layout(layout), layout->push_constant_stages, 0, size, data);
}

void bind_descriptor_sets(orzo_command_list *list, uint32_t bind_point, orzo_pipeline_layout *layout,
                          orzo_descriptor_set *const *sets, uint32_t count, uint32_t first_set) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  // The local array holds 16 sets, and a larger count is refused as a whole rather than cut short.
  if (!cb || !layout || !sets || count == 0 || count > 16) return;
  VkDescriptorSet handles[16];
  for (uint32_t i = 0; i < count; ++i) {
    // One null set cancels the whole call, because the sets take consecutive numbers from
    // first_set on and leaving one out would shift those behind it.
    if (!sets[i]) return;
    handles[i] = sets[i]->set;
  }
  vkCmdBindDescriptorSets(cb, VkPipelineBindPoint(bind_point), orzo__vk_pipeline_layout(layout), first_set, count,
                          handles, 0, nullptr);
}

}  // namespace

// Connects the backend functions to the code above, which reaches them only through slots. Each
// fetch names its own function type, so when a signature here changes, the type used with that
// slot must change with it.
void orzo__vk_fill_pipeline_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_BUILD_PIPELINE, &build_pipeline);
  orzo__set_slot(platform, ORZO_SLOT_BUILD_COMPUTE_PIPELINE, &build_compute_pipeline);
  orzo__set_slot(platform, ORZO_SLOT_NEW_PIPELINE_RECORD, &new_pipeline_record);
  orzo__set_slot(platform, ORZO_SLOT_NEW_COMPUTE_RECORD, &new_compute_record);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_COMPUTE_PIPELINE, &destroy_compute_pipeline);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_PIPELINE, &destroy_pipeline);
  orzo__set_slot(platform, ORZO_SLOT_CMD_BIND_PIPELINE, &cmd_bind_pipeline);
  orzo__set_slot(platform, ORZO_SLOT_CMD_BIND_COMPUTE_PIPELINE, &cmd_bind_compute_pipeline);
  orzo__set_slot(platform, ORZO_SLOT_CMD_SEND_PUSH_CONSTANTS, &cmd_send_push_constants);
  orzo__set_slot(platform, ORZO_SLOT_CMD_BIND_DESCRIPTOR_SETS, &bind_descriptor_sets);
}
