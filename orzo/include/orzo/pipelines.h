// Orzo: pipeline templates, graphics pipelines built per render state, and
// compute objects.
//
// A graphics pipeline is described once as a template and built on first
// use, inside a pass task, for the attachment formats of the pass being
// recorded; later requests with the same render state find it in the
// context's cache:
//
//   orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device, "Sprites");
//   orzo_SetPipelineShaders(t, vertex_shader, fragment_shader);
//   orzo_AddVertexInputBindingDescription(t, 0, 48, 1);          // per instance
//   orzo_AddVertexAttribute(t, 0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
//   ...
//   // in a pass task:
//   orzo_pipeline *p = orzo_GetPipeline(t, list);                 // null: build failed (logged)
//   orzo_cmd_BindPipeline(list, p);
//
// A template whose build failed stays failed: every later request returns
// null at once. The template's name is kept by pointer and must outlive it.
//
// Compute pipelines are built at once from a compute shader:
//
//   orzo_handle sort = orzo_CreateCompute(device, "sort", sort_shader);
//   orzo_cmd_BindComputePipeline(list, (orzo_compute *)orzo_GetCheckedObject(&sort));
//
// All of this runs on the thread that records the frame.
#pragma once

#include <cstdint>

#include "orzo/objects.h"

struct orzo_device;
struct orzo_context;
struct orzo_command_list;
struct orzo_pipeline_layout;
struct orzo_vk_handle_record;

// A colour-blend attachment state, in the layout of Vulkan's
// VkPipelineColorBlendAttachmentState.
struct orzo_blend_state {
  uint32_t enable;
  uint32_t source_colour;
  uint32_t destination_colour;
  uint32_t colour_op;
  uint32_t source_alpha;
  uint32_t destination_alpha;
  uint32_t alpha_op;
  uint32_t write_mask;
};
static_assert(sizeof(orzo_blend_state) == 32);

struct orzo_vertex_attribute {
  uint32_t location, binding, format, offset;
};
struct orzo_vertex_binding {
  uint32_t binding, stride, input_rate;
};

// Template flags.
enum : uint32_t {
  ORZO_TEMPLATE_BUILD_FAILED = 0x4,  // no more pipelines are built from it
};

// struct type 0x09, from the device allocator; fields in order.
struct orzo_pipeline_template {
  uint32_t struct_type;
  orzo_device *device;
  const char *name;
  uint32_t topology;  // VkPrimitiveTopology: 3 (triangle list)
  uint32_t polygon_mode;  // 0 (fill)
  uint32_t cull_mode;  // 0 (none)
  uint32_t front_face;  // 1 (clockwise)
  float line_width;  // 1.0
  uint32_t depth_clamp;
  uint32_t rasterizer_discard;
  uint32_t depth_bias;  // non-zero: depth bias is also a dynamic state
  float depth_bias_constant, depth_bias_clamp, depth_bias_slope;
  uint32_t depth_test;
  uint32_t depth_write;
  uint32_t depth_bounds_test;
  uint32_t stencil_test;
  uint32_t depth_compare_op;  // 3 (less or equal)
  uint32_t flags;  // ORZO_TEMPLATE_*
  orzo_vertex_attribute *attributes;  // orzo_vector
  orzo_vertex_binding *bindings;  // orzo_vector
  uint32_t no_vertex_input;
  const char *vertex_entry;  // "main"
  const char *fragment_entry;  // "main"
  orzo_handle vertex_shader;
  orzo_handle fragment_shader;
  orzo_pipeline_layout *layout;  // the device's global pipeline layout
  orzo_blend_state blend;  // applied to every colour attachment
};

// struct type 0x08, from the context allocator.
struct orzo_pipeline {
  uint32_t struct_type;
  orzo_context *context;
  orzo_vk_handle_record *backend;  // the Vulkan pipeline in its first word
  orzo_pipeline_template *source;  // the template it was built from
  orzo_pipeline_layout *layout;  // the template's layout when it was built
};

// struct type 0x10, in the device's compute store.
struct orzo_compute {
  uint32_t struct_type;
  struct orzo_vk_compute_record *backend;  // the Vulkan pipeline in its first word
  orzo_handle handle;
  orzo_pipeline_layout *layout;  // the device's global pipeline layout
  orzo_handle shader;
  uint32_t flags;  // 0xE
};

orzo_pipeline_template *orzo_CreatePipelineTemplate(orzo_device *device, const char *name);
// A new template named name with the source's state, layout, vertex input and
// shaders (not entered in the shaders' template lists); default entry points
// and flags.
orzo_pipeline_template *orzo_CopyPipelineTemplate(const char *name, const orzo_pipeline_template *source);
// Destroys every pipeline built from the template in every context (after
// waiting for the device when there is one) and frees the template.
void orzo_FreePipelineTemplate(orzo_pipeline_template *pipeline_template);

void orzo_SetPipelineTopology(orzo_pipeline_template *t, uint32_t topology);
void orzo_SetPipelineCullMode(orzo_pipeline_template *t, uint32_t mode);
void orzo_SetPipelineFrontFace(orzo_pipeline_template *t, uint32_t face);
// Also clears depth_bounds_test and stencil_test.
void orzo_SetPipelineDepthTest(orzo_pipeline_template *t, uint32_t test, uint32_t write);
void orzo_SetPipelineDisableVertexInput(orzo_pipeline_template *t);
void orzo_SetPipelineBlend(orzo_pipeline_template *t, orzo_blend_state blend);
void orzo_SetPipelineLayout(orzo_pipeline_template *t, orzo_pipeline_layout *layout);
void orzo_SetPipelineVertShader(orzo_pipeline_template *t, orzo_handle shader);
void orzo_SetPipelineFragShader(orzo_pipeline_template *t, orzo_handle shader);
void orzo_SetPipelineShaders(orzo_pipeline_template *t, orzo_handle vertex, orzo_handle fragment);
orzo_vertex_binding orzo_AddVertexInputBindingDescription(orzo_pipeline_template *t, uint32_t binding, uint32_t stride,
                                                          uint32_t input_rate);
void orzo_AddVertexAttribute(orzo_pipeline_template *t, uint32_t binding, uint32_t location, uint32_t format,
                             uint32_t offset);

orzo_blend_state orzo_AdditiveBlendState();
orzo_blend_state orzo_ImGuiBlendState();
orzo_blend_state orzo_PreMultiplyBlendState();

// The pipeline for the template and the list's render state, built and cached
// on first use; null when the template has no pipeline layout or its build
// failed (now or before).
orzo_pipeline *orzo_GetPipeline(orzo_pipeline_template *t, orzo_command_list *list);

// A compute pipeline from a compute shader; the empty handle on failure.
// name is not stored.
orzo_handle orzo_CreateCompute(orzo_device *device, const char *name, orzo_handle shader);
// The handle resolves to nothing at once; the pipeline is destroyed and the
// slot given back with the deferred releases of the frame slot (the second
// orzo_UpdateDevice after the free), once the frames that used it are done.
void orzo_FreeCompute(orzo_handle compute);
