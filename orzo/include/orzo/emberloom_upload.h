// Orzo: the runtime upload layer, which draws the particle runtime's stages.
//
// It creates what particles are drawn with (a GPU instance layer of 48-byte
// sprite instances, the sprite and ribbon pipelines, the ribbon compute, a
// clamp-to-edge sampler, a per-frame uniform buffer and device storage
// buffers for a library's emitter properties and image data), uploads a
// library's GPU data on request, gathers the stages of each frame into
// per-frame staging buffers and records the sprite draws and the three ribbon
// steps (transfer, compute, draw):
//
//   orzo_emb_render_resources resources;
//   orzo_emb_CreateRenderResources(context, &resources, sprite_vs, sprite_fs, ribbon_vs, ribbon_fs, ribbon_cs);
//   orzo_emb_UpdateLibraryGPUData(context, &resources, library);
//   orzo_emb_UpdateImageGPUData(context, &resources, library);
//   orzo_emb_draw_data draw;
//   orzo_emb_InitDrawData(context, &draw, &resources, &lookups);
//   each frame:
//     orzo_emb_PrepareDrawData(&draw);
//     orzo_emb_AddStage(&draw, stage);                 // up to 16 stages
//     ... render task: orzo_emb_DrawInstanceLayer(list, &resources);
//     ... when orzo_emb_HasRibbons(&draw): the ribbon tasks
//   orzo_emb_FreeDrawData(&draw);
//   orzo_emb_FreeRenderResources(&resources);
//
// Every upload is checked against the buffer it goes into. Messages of this
// layer go to standard output.
#pragma once

#include <cstdint>

#include "emberloom.h"
#include "orzo/camera.h"
#include "orzo/objects.h"
#include "orzo/timer.h"

struct orzo_context;
struct orzo_device;
struct orzo_buffer;
struct orzo_command_list;
struct orzo_pipeline_template;
struct orzo_execution_timeline;
struct orzo_resource_node;
struct orzo_pass_node;

inline constexpr uint32_t ORZO_EMB_MAX_STAGES = 16;
inline constexpr uint32_t ORZO_EMB_UNIFORM_BYTES = 148;
inline constexpr uint32_t ORZO_EMB_INSTANCE_PUSH_BYTES = 32;
inline constexpr uint32_t ORZO_EMB_NO_COLOR_RAMPS = 0xFFFFFFFFu;

// The uniform record the particle shaders read (148 bytes).
struct orzo_emb_uniform {
  float view[16];
  float projection[16];  // element 5 negated: y down in the framebuffer
  float screen_width;
  float screen_height;
  float zero;
  float one;
  float update_time;  // seconds per update of the timer
};
static_assert(sizeof(orzo_emb_uniform) == ORZO_EMB_UNIFORM_BYTES);

// The eight words pushed with each sprite draw.
struct orzo_emb_instance_push {
  uint32_t lookup_index;
  uint32_t image_data_index;
  uint32_t properties_index;
  uint32_t sampler_index;
  uint32_t instance_buffer_index;  // the layer's previous-frame buffer
  uint32_t interpolation;  // float bits: the stages' interpolation value
  uint32_t uniform_index;
  // Bindless index + 1 of the library's colour-ramp texture (binding 3, one
  // 256 x 256 layer per ramp block); 0: no ramps, sprites are not tinted.
  uint32_t color_ramp;
};
static_assert(sizeof(orzo_emb_instance_push) == ORZO_EMB_INSTANCE_PUSH_BYTES);

// Separately uploaded global library data: when present, draws take their
// three indexes from here.
struct orzo_emb_global_data {
  uint32_t uploaded_lookup_version;
  uint32_t properties_index;
  uint32_t image_data_index;
  uint32_t lookup_index;
  uint32_t uploaded_counters[3];  // freed-library count and the two global data stamps
  uint32_t uploaded;
};

struct orzo_emb_render_resources {
  orzo_handle instance_layer;
  orzo_handle sprite_fragment_shader;
  orzo_handle sprite_vertex_shader;
  orzo_pipeline_template *sprite_pipeline;
  orzo_pipeline_template *ribbon_pipeline;
  orzo_handle ribbon_vertex_shader;
  orzo_handle ribbon_fragment_shader;
  orzo_handle ribbon_compute_shader;
  orzo_handle ribbon_compute;
  orzo_handle sampler;
  uint32_t lookup_index;
  uint32_t image_data_index;
  uint32_t sampler_index;
  uint32_t properties_index;
  orzo_handle uniform_buffer;
  orzo_buffer *properties_buffer;
  orzo_buffer *image_data_buffer;
  orzo_camera camera;
  orzo_timer timer;
  orzo_execution_timeline *timeline;
  orzo_vec4 frustum_planes[6];
  orzo_device *device;
  emb_effect_library *uploaded_library;
  orzo_emb_global_data *global_data;
  uint32_t uploaded_color_ramp_version;
  uint32_t uploaded_properties_version;
  uint32_t warned;
  // The context the resources were made for, and the shape-data version
  // last uploaded as image data.
  orzo_context *context;
  uint32_t uploaded_shapes_version;
  // The owner of the library's colour-ramp texture stores its bindless
  // index in binding 3 here (ORZO_EMB_NO_COLOR_RAMPS: none); the sprite and
  // ribbon draws read it.
  uint32_t color_ramp_index;
  // The kind of shape record the ribbon steps read from the image data: 0
  // the runtime's (an image's area and its bindless image index), 1 layered
  // ones (a record per animation frame with its rectangle and, in the host
  // value, (collection image << 16) | layer), as a host whose images are
  // layers of image collections writes them. Set by the host; 0 when made.
  uint32_t layered_shapes;
};

// Image modes of the ribbon shaders (word 24 of a ribbon batch block).
enum : uint32_t {
  ORZO_EMB_RIBBON_NO_IMAGES = 0,
  ORZO_EMB_RIBBON_RUNTIME_SHAPES = 1,
  ORZO_EMB_RIBBON_LAYERED_SHAPES = 2,
};
// Bytes the ribbon compute takes: the runtime's 112-byte batch block and the
// size of the image binding the block's image mode reads.
inline constexpr uint32_t ORZO_EMB_RIBBON_COMPUTE_PUSH_BYTES = 116;

struct orzo_emb_lookup_buffers {
  orzo_buffer *buffers[2];
  uint32_t indexes[2];
  uint32_t uploaded_version;
};

// The five device buffers the ribbon steps use this frame (the frame graph's
// transients, or the caller's).
struct orzo_emb_ribbon_buffers {
  orzo_buffer *segments;
  orzo_buffer *instances;
  orzo_buffer *emitters;
  orzo_buffer *vertices;
  orzo_buffer *indexes;
  uint32_t bindless[5];  // their storage-buffer indexes, same order
};

struct orzo_emb_draw_data {
  orzo_context *context;
  orzo_emb_render_resources *resources;
  orzo_emb_lookup_buffers *lookups;
  orzo_buffer *segment_staging[2];
  orzo_buffer *instance_staging[2];
  orzo_buffer *emitter_staging[2];
  emb_frame_buffers frame;
  emb_stage *stages[ORZO_EMB_MAX_STAGES];
  emb_ribbon_buffer_offsets offsets[ORZO_EMB_MAX_STAGES];
  float interpolation[ORZO_EMB_MAX_STAGES];
  orzo_emb_ribbon_buffers ribbon_buffers;
  // Set when this frame's library data is stale and could not be uploaded
  // again: no stage is drawn with another library's data.
  uint32_t skip_frame;
  // 1: the host writes the stages' sprites into the resources' instance
  // layer itself (the editor's preview); orzo_emb_PrepareDrawData then leaves
  // the layer as it is and orzo_emb_AddStage stages only the stage's ribbons.
  uint32_t host_sprites;
};

// Builds the resources for the context (see above). 1, or 0 with what was
// made released again (logged).
int orzo_emb_CreateRenderResources(orzo_context *context, orzo_emb_render_resources *resources,
                                   orzo_handle sprite_vertex_shader, orzo_handle sprite_fragment_shader,
                                   orzo_handle ribbon_vertex_shader, orzo_handle ribbon_fragment_shader,
                                   orzo_handle ribbon_compute_shader);
// Releases everything CreateRenderResources made (not the shaders).
void orzo_emb_FreeRenderResources(orzo_emb_render_resources *resources);
// Writes the uniform record of the current frame in flight from the camera,
// the screen size and the timer.
void orzo_emb_UpdateUniform(orzo_emb_render_resources *resources, float screen_width, float screen_height);

int orzo_emb_CreateLookupBuffers(orzo_context *context, orzo_emb_lookup_buffers *lookups);
void orzo_emb_FreeLookupBuffers(orzo_context *context, orzo_emb_lookup_buffers *lookups);

void orzo_emb_InitDrawData(orzo_context *context, orzo_emb_draw_data *draw, orzo_emb_render_resources *resources,
                           orzo_emb_lookup_buffers *lookups);
void orzo_emb_FreeDrawData(orzo_emb_draw_data *draw);

// Uploads the library's particle properties ("particle properties", 32-byte
// units) and records the library and its versions. 1, 0 when the upload
// failed; 1 with nothing uploaded when the library has none.
int orzo_emb_UpdateLibraryGPUData(orzo_context *context, orzo_emb_render_resources *resources,
                                  emb_effect_library *library);
// Uploads the library's GPU shape records ("image data", 48-byte units).
int orzo_emb_UpdateImageGPUData(orzo_context *context, orzo_emb_render_resources *resources,
                                emb_effect_library *library);
// Uploads byte_size bytes of data into the device storage buffer in *slot,
// making or growing it (in steps of unit) first; a buffer that grows takes a
// new storage index and the old one is released when its frame slot comes
// back. 1, or 0 with a message and the GPU data as it was.
int orzo_emb_UploadBuffer(orzo_context *context, orzo_buffer **slot, uint32_t *index_slot, uint32_t unit,
                          const void *data, uint64_t byte_size, const char *name);

int orzo_emb_GlobalDataChanged(const orzo_emb_global_data *global_data);
// Prints the staleness warning, at most once per render resources. 1 when
// the GPU data is stale.
int orzo_emb_CheckStaleGPUData(orzo_emb_render_resources *resources, orzo_emb_lookup_buffers *lookups);

// Once per frame before any AddStage: uploads stale library data again,
// sizes the frame's ribbon staging buffers and starts the frame record.
void orzo_emb_PrepareDrawData(orzo_emb_draw_data *draw);
// Queues a stage for this frame: its sprites go into the instance layer, its
// ribbon data into the staging buffers. 0 when it does not fit (left out of
// this frame) or 16 stages were added already.
int orzo_emb_AddStage(orzo_emb_draw_data *draw, emb_stage *stage);
int orzo_emb_HasRibbons(const orzo_emb_draw_data *draw);
// The five ribbon buffer sizes of this frame (segments, instances, emitters,
// vertices, indexes).
void orzo_emb_RibbonBufferSizes(const orzo_emb_draw_data *draw, uint64_t sizes[5]);

// Render-task body: the instance layer's instructions with 6 vertices per
// instance.
void orzo_emb_DrawInstanceLayer(orzo_command_list *list, orzo_emb_render_resources *resources);
// The sprite push's colour-ramp word of the resources: their colour-ramp
// texture's index + 1, or 0 when they have none.
uint32_t orzo_emb_ColorRampPushWord(const orzo_emb_render_resources *resources);
// The ribbon image mode of the resources (ORZO_EMB_RIBBON_*_SHAPES).
uint32_t orzo_emb_RibbonImageMode(const orzo_emb_render_resources *resources);
// Pushes a filled 112-byte ribbon batch block to the bound ribbon compute,
// followed by the size of the image binding its image mode (word 24) reads,
// so that no shape record can make the strips sample outside the binding.
void orzo_emb_PushRibbonCompute(orzo_command_list *list, orzo_device *device, const uint32_t *block);
// The ribbon steps over draw->ribbon_buffers.
void orzo_emb_TransferRibbonDataTask(orzo_command_list *list, orzo_emb_draw_data *draw);
void orzo_emb_ComputeRibbonsTask(orzo_command_list *list, orzo_emb_draw_data *draw);
void orzo_emb_DrawRibbonsTask(orzo_command_list *list, orzo_emb_draw_data *draw);

// Buffer callbacks of the five ribbon resources of the graph: each sets its
// resource's size from the node's draw data and returns no buffer, so the
// graph places the resource as a transient of that size.
orzo_buffer *orzo_emb_SizeRibbonSegmentBuffer(orzo_context *context, orzo_resource_node *node);
orzo_buffer *orzo_emb_SizeRibbonInstanceBuffer(orzo_context *context, orzo_resource_node *node);
orzo_buffer *orzo_emb_SizeEmitterBuffer(orzo_context *context, orzo_resource_node *node);
orzo_buffer *orzo_emb_SizeRibbonVertexBuffer(orzo_context *context, orzo_resource_node *node);
orzo_buffer *orzo_emb_SizeRibbonIndexBuffer(orzo_context *context, orzo_resource_node *node);
// Adds the transfer, compute and draw ribbon passes to the calling thread's
// graph; the draw pass writes target, or the swapchain when target is null.
// The passes take their five buffers from the graph's transients each frame
// (with storage indexes of their own that are released when the frame's
// slot comes round again). The draw pass, or null when nothing was added.
orzo_pass_node *orzo_emb_AddRibbonPasses(orzo_emb_draw_data *draw, orzo_resource_node *target);
