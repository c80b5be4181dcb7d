// The runtime upload layer: the resources particles are drawn with, uploads
// of a library's GPU data with their size checks, the staleness check, the
// per-frame gathering of stages and the sprite and ribbon recording.
#include <cstdio>
#include <cstring>

#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "layers/layers_internal.h"
#include "orzo/bindless.h"
#include "orzo/buffers.h"
#include "orzo/commands.h"
#include "orzo/emberloom_upload.h"
#include "orzo/frame_graph.h"
#include "orzo/images.h"
#include "orzo/layers.h"
#include "orzo/pipelines.h"

namespace {

// The word of the ribbon batch block that holds the shaders' image mode.
constexpr uint32_t kRibbonImageModeWord = 27;

// Marks a missing descriptor index. 0 cannot serve for that because it is a valid index, so zeroed
// structs must have their index fields set to this before anything may release them.
constexpr uint32_t kNone = ~0u;
constexpr uint32_t kInstanceCapacity = 50000;
// Starting sizes. The image data and properties buffers grow in orzo_emb_UploadBuffer when a
// library needs more.
constexpr uint64_t kImageDataBytes = 48000;
constexpr uint64_t kPropertiesBytes = 32000;
constexpr uint64_t kLookupBytes = 48000;
constexpr float kPi = 3.14159265358979f;

// Translates the library's own format names, so that its attribute table can be used without the
// library knowing Vulkan. A value outside the switch gives VK_FORMAT_UNDEFINED.
uint32_t vk_format(emb_vertex_format format) {
  switch (format) {
    case embVertexFormat_r32g32b32a32_sfloat: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case embVertexFormat_r16g16b16a16_snorm: return VK_FORMAT_R16G16B16A16_SNORM;
    case embVertexFormat_r16g16_uint: return VK_FORMAT_R16G16_UINT;
    case embVertexFormat_r8g8b8a8_snorm: return VK_FORMAT_R8G8B8A8_SNORM;
    case embVertexFormat_r8g8b8a8_unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case embVertexFormat_r32_uint: return VK_FORMAT_R32_UINT;
  }
  return VK_FORMAT_UNDEFINED;
}

// Keeps the result at 0 or 1, the range of the two-element arrays of staging and lookup buffers
// that are indexed with it.
uint32_t frame_of(orzo_context *context) { return context->frame_in_flight & 1; }

orzo_buffer *storage_buffer(orzo_device *device, uint64_t size) {
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_DEVICE);
  return orzo_CreateBuffer(device, size, &info);
}

// A missing buffer and a failed acquire both come back as kNone, so a caller that tests the index
// has tested the buffer as well.
uint32_t storage_index(orzo_device *device, orzo_buffer *buffer) {
  int32_t index = buffer ? orzo_AcquireStorageBufferIndex(device, buffer) : -1;
  return index < 0 ? kNone : uint32_t(index);
}

// The index is taken by reference and reset, so releasing it twice does nothing. The release is
// immediate; orzo_emb_UploadBuffer uses the deferred one, because there frames in flight may still
// read through the index.
void release_index(orzo_device *device, uint32_t &index) {
  if (index != kNone) orzo_ReleaseStorageBufferIndex(device, int32_t(index));
  index = kNone;
}

// What sprites and ribbons have in common. The blend state expects colours already multiplied by
// their alpha, so both fragment shaders must write them that way. The vertex layout is added by
// the caller, and null means the template could not be made.
orzo_pipeline_template *particle_template(orzo_device *device, const char *name, orzo_handle vertex,
                                          orzo_handle fragment) {
  orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device, name);
  if (!t) return nullptr;
  orzo_SetPipelineShaders(t, vertex, fragment);
  orzo_SetPipelineBlend(t, orzo_PreMultiplyBlendState());
  orzo_SetPipelineDepthTest(t, 1, 0);
  return t;
}

// The three indexes the draws push: the global data record's when there is
// one, else the resources'.
void draw_indexes(const orzo_emb_render_resources *r, uint32_t *lookup, uint32_t *image_data, uint32_t *properties) {
  if (r->global_data) {
    *lookup = r->global_data->lookup_index;
    *image_data = r->global_data->image_data_index;
    *properties = r->global_data->properties_index;
  } else {
    *lookup = r->lookup_index;
    *image_data = r->image_data_index;
    *properties = r->properties_index;
  }
}

// One immediate transfer of size bytes from data into the start of buffer.
int upload_bytes(orzo_device *device, orzo_buffer *buffer, const void *data, uint64_t size, const char *name) {
  // The data is copied into a staging buffer because the target lies in device memory. A failure
  // is printed with the buffer's name and returned as 0.
  orzo_buffer *staging = orzo_CreateDedicatedStagingBuffer(device, size, data);
  if (!staging) {
    std::printf("Unable to create a %zu byte staging buffer, the Emberloom %s buffer was not uploaded.\n", size_t(size),
                name);
    return 0;
  }
  int ok = 0;
  if (orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_TRANSFER))
    ok = orzo_imm_CopyBuffer(slot, staging, buffer, size) & orzo_imm_EndCommandBuffer(slot);
  // Freed at once rather than deferred, which relies on the transfer being finished when the
  // immediate command buffer has ended.
  orzo_FreeBufferNow(staging);
  if (!ok) std::printf("The Emberloom %s buffer could not be uploaded.\n", name);
  return ok;
}

bool library_changed(const orzo_emb_render_resources *r) {
  // The versions are cut to 32 bits on both sides, as they were when stored, so the comparison is
  // like with like. Before the first upload there is no library and nothing counts as changed. The
  // shapes version is not part of this test.
  emb_effect_library *library = r->uploaded_library;
  return library && (uint32_t(emb_GetColorRampVersion(library)) != r->uploaded_color_ramp_version ||
                     uint32_t(emb_GetPropertiesVersion(library)) != r->uploaded_properties_version);
}

// Checks a staging buffer of the frame: missing or smaller than bytes (at
// least 1) gets a new one. False when it could not be made.
bool fit_staging(orzo_device *device, orzo_buffer *&slot, uint64_t bytes) {
  // A size of 0 becomes 1 so that there is a real buffer to attach even in a frame without
  // ribbons. A buffer is kept while it is large enough: one of 4096 bytes is replaced when 5000
  // are needed and then kept when 3000 are. The old contents are not carried over, so this must
  // run before the frame's data is written.
  if (bytes == 0) bytes = 1;
  if (slot && orzo_BufferSize(slot) >= bytes) return true;
  orzo_FreeBuffer(slot);
  slot = orzo_CreateStagingBuffer(device, bytes, nullptr);
  return slot != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Resources

void orzo_emb_UpdateUniform(orzo_emb_render_resources *r, float screen_width, float screen_height) {
  // Writes the record of the frame in flight that the context currently names, so it has to run
  // once for each frame. The camera, the timer and the context must be set up before the first
  // call.
  if (!r || !r->context) return;
  orzo_emb_uniform u{};
  const orzo_camera &c = r->camera;
  orzo_vec3 centre = orzo_Vec3Set(c.position.x + c.front.x, c.position.y + c.front.y, c.position.z + c.front.z);
  orzo_LookAt(u.view, c.position, centre, c.up);
  // A height of 0, as with a minimised window, would divide by zero, so the aspect falls back to
  // 1. A screen of 1280 by 720 gives about 1.78.
  float aspect = screen_height > 0 ? screen_width / screen_height : 1.0f;
  orzo_Perspective(u.projection, c.field_of_view, aspect, 0.1f, 10000.0f);
  // Vulkan's clip space has y pointing down, so the vertical scale is negated. The frustum planes
  // are taken from the matrices after this, so they describe the same projection the shaders use.
  u.projection[5] = -u.projection[5];
  u.screen_width = screen_width;
  u.screen_height = screen_height;
  u.zero = 0.0f;
  u.one = 1.0f;
  u.update_time = float(r->timer.update_time);
  orzo_CalculateFrustumPlanes(u.view, u.projection, r->frustum_planes);
  if (void *mapped = orzo_GetUniformBufferData(orzo_GetUniformBuffer(r->uniform_buffer)))
    std::memcpy(mapped, &u, sizeof u);
}

// Builds everything into a zeroed struct and tests it in one place near the end; on failure
// orzo_emb_FreeRenderResources clears up whatever was made. The struct's old contents are
// overwritten, so it must not hold live resources. The shader handles are stored but stay the
// caller's: freeing the resources does not free them.
int orzo_emb_CreateRenderResources(orzo_context *context, orzo_emb_render_resources *r,
                                   orzo_handle sprite_vertex_shader, orzo_handle sprite_fragment_shader,
                                   orzo_handle ribbon_vertex_shader, orzo_handle ribbon_fragment_shader,
                                   orzo_handle ribbon_compute_shader) {
  if (!r || !orzo__as_context(context)) return 0;
  std::memset((void *)r, 0, sizeof *r);
  r->context = context;
  orzo_device *device = r->device = context->device;
  // Set straight after the zeroing: with 0 left in these fields, a failed creation would release
  // index 0, which may belong to another buffer.
  r->lookup_index = r->image_data_index = r->sampler_index = r->properties_index = kNone;
  r->color_ramp_index = ORZO_EMB_NO_COLOR_RAMPS;
  r->uniform_buffer = orzo_CreateUniformBuffer(context, "emb uniform", ORZO_EMB_UNIFORM_BYTES);
  // The timer comes before the uniform loop below because orzo_emb_UpdateUniform copies its update
  // time, here 1/60 of a second.
  orzo_CreateTimer(&r->timer, 60.0);
  orzo_CreateCamera(&r->camera);
  orzo_CameraSetFoV(&r->camera, 60.0f);
  orzo_CameraPosition(&r->camera, orzo_Vec3Set(0.0f, 3.5f, 7.5f));
  orzo_CameraSetYaw(&r->camera, -90.0f);
  orzo_CameraSetPitch(&r->camera, -30.0f);
  orzo_CameraUpdateFront(&r->camera);
  // Both frames in flight start with a valid record.
  float width = orzo_ScreenWidthf(context), height = orzo_ScreenHeightf(context);
  for (uint32_t f = 0; f < 2; ++f) {
    // orzo_emb_UpdateUniform picks its buffer from the context's frame in flight, so the loop
    // lends it each value in turn and puts the real one back straight after.
    uint32_t keep = context->frame_in_flight;
    context->frame_in_flight = f;
    orzo_emb_UpdateUniform(r, width, height);
    context->frame_in_flight = keep;
  }
  r->sprite_vertex_shader = sprite_vertex_shader;
  r->sprite_fragment_shader = sprite_fragment_shader;
  r->ribbon_vertex_shader = ribbon_vertex_shader;
  r->ribbon_fragment_shader = ribbon_fragment_shader;
  r->ribbon_compute_shader = ribbon_compute_shader;

  r->sprite_pipeline = particle_template(device, "Emberloom pipeline", sprite_vertex_shader, sprite_fragment_shader);
  if (r->sprite_pipeline) {
    // Instance rate: one record is read per sprite, not per vertex. The stride and the attributes
    // come from the library's own table, so the pipeline follows the layout in which the library
    // writes its sprites.
    orzo_AddVertexInputBindingDescription(r->sprite_pipeline, 0, emb_sprite_instance_stride,
                                          VK_VERTEX_INPUT_RATE_INSTANCE);
    for (const emb_vertex_attribute &a : emb_sprite_instance_attributes)
      orzo_AddVertexAttribute(r->sprite_pipeline, 0, a.location, vk_format(a.format), a.offset);
  }
  r->instance_layer =
      orzo_CreateGPUInstanceLayer(context, "Emberloom Layer", emb_sprite_instance_stride, kInstanceCapacity);
  int layer_indexes = orzo_AcquireInstanceLayerBufferIndex(r->instance_layer);

  orzo_sampler_info sampler_info;
  orzo_CreateSamplerInfoClampToEdge(&sampler_info);
  r->sampler = orzo_CreateSampler(device, &sampler_info);
  // The sampler is looked up again from its handle, so a failed creation leaves sampler_index at
  // kNone and is caught by the test at the end.
  if (orzo_sampler *s = orzo_GetSampler(r->sampler)) {
    int32_t index = orzo_AcquireSamplerIndex(device, s);
    r->sampler_index = index < 0 ? kNone : uint32_t(index);
  }
  r->image_data_buffer = storage_buffer(device, kImageDataBytes);
  r->image_data_index = storage_index(device, r->image_data_buffer);
  r->properties_buffer = storage_buffer(device, kPropertiesBytes);
  r->properties_index = storage_index(device, r->properties_buffer);
  // Defined contents until a library is uploaded: draws before that read
  // zeroed records, never stale memory.
  for (orzo_buffer *b : {r->image_data_buffer, r->properties_buffer}) {
    if (!b) continue;
    if (orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_TRANSFER)) {
      // Vulkan fills whole 32-bit words, so the size is rounded down to a multiple of 4: 48002
      // would become 48000.
      orzo_imm_FillBuffer(slot, b, 0, orzo_BufferSize(b) & ~uint64_t(3), 0);
      orzo_imm_EndCommandBuffer(slot);
    }
  }
  r->timeline = orzo_CreateExecutionTimeline(device);
  r->ribbon_compute = orzo_CreateCompute(device, "ribbon_emitters", ribbon_compute_shader);

  r->ribbon_pipeline =
      particle_template(device, "ribbon render pipeline", ribbon_vertex_shader, ribbon_fragment_shader);
  if (r->ribbon_pipeline) {
    // One ribbon vertex is 32 bytes: a position in bytes 0 to 11, then words at 12, a pair of
    // floats at 16, and words at 24 and 28. The compute pass writes these records, and the same 32
    // is used for sizing the buffer and for counting its room in each_ribbon_batch, so all of them
    // must change together.
    orzo_AddVertexInputBindingDescription(r->ribbon_pipeline, 0, 32, VK_VERTEX_INPUT_RATE_VERTEX);
    orzo_AddVertexAttribute(r->ribbon_pipeline, 0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
    orzo_AddVertexAttribute(r->ribbon_pipeline, 0, 1, VK_FORMAT_R32_UINT, 12);
    orzo_AddVertexAttribute(r->ribbon_pipeline, 0, 2, VK_FORMAT_R32G32_SFLOAT, 16);
    orzo_AddVertexAttribute(r->ribbon_pipeline, 0, 3, VK_FORMAT_R32_UINT, 24);
    // The colour-ramp position and row the compute writes into the spare word.
    orzo_AddVertexAttribute(r->ribbon_pipeline, 0, 4, VK_FORMAT_R32_UINT, 28);
  }
  // The two storage buffers are not listed because their indexes stand for them: storage_index
  // gives kNone for a missing buffer.
  bool ok = !orzo_IsEmptyHandle(r->uniform_buffer) && r->sprite_pipeline && r->ribbon_pipeline &&
            !orzo_IsEmptyHandle(r->instance_layer) && layer_indexes && r->sampler_index != kNone &&
            r->image_data_index != kNone && r->properties_index != kNone && r->timeline &&
            !orzo_IsEmptyHandle(r->ribbon_compute);
  if (!ok) {
    std::printf("The Emberloom render resources could not be created.\n");
    orzo_emb_FreeRenderResources(r);
    return 0;
  }
  return 1;
}

void orzo_emb_FreeRenderResources(orzo_emb_render_resources *r) {
  // The struct is zeroed at the end, so a second call finds no device and returns here.
  if (!r || !r->device) return;
  orzo_device *device = r->device;
  if (r->sprite_pipeline) orzo_FreePipelineTemplate(r->sprite_pipeline);
  if (r->ribbon_pipeline) orzo_FreePipelineTemplate(r->ribbon_pipeline);
  if (!orzo_IsEmptyHandle(r->ribbon_compute)) orzo_FreeCompute(r->ribbon_compute);
  orzo_FreeLayer(r->instance_layer);
  if (!orzo_IsEmptyHandle(r->sampler)) orzo_FreeSamplerNow(r->sampler);
  // Indexes go back before their buffers, so that none still names a freed buffer. They are
  // released at once, so no frame in flight may still be drawing with these resources.
  release_index(device, r->image_data_index);
  release_index(device, r->properties_index);
  orzo_FreeBuffer(r->image_data_buffer);
  orzo_FreeBuffer(r->properties_buffer);
  orzo_FreeUniformBuffer(r->uniform_buffer);
  if (r->timeline) orzo_FreeExecutionTimeline(r->timeline);
  std::memset((void *)r, 0, sizeof *r);
}

// One buffer for each frame in flight, so one can be written while the GPU reads the other. The
// loop goes on after a failure: that way both index fields hold a real index or kNone when the
// cleanup releases them, and not the 0 left by the memset.
int orzo_emb_CreateLookupBuffers(orzo_context *context, orzo_emb_lookup_buffers *lookups) {
  if (!lookups || !orzo__as_context(context)) return 0;
  std::memset((void *)lookups, 0, sizeof *lookups);
  int ok = 1;
  for (uint32_t f = 0; f < 2; ++f) {
    lookups->buffers[f] = storage_buffer(context->device, kLookupBytes);
    lookups->indexes[f] = storage_index(context->device, lookups->buffers[f]);
    ok &= lookups->indexes[f] != kNone;
  }
  if (!ok) orzo_emb_FreeLookupBuffers(context, lookups);
  return ok;
}

// The index is reset to kNone and the buffer to null, so the same struct can be passed again. The
// indexes are released without deferral, so the GPU must be done with them.
void orzo_emb_FreeLookupBuffers(orzo_context *context, orzo_emb_lookup_buffers *lookups) {
  if (!lookups || !orzo__as_context(context)) return;
  for (uint32_t f = 0; f < 2; ++f) {
    release_index(context->device, lookups->indexes[f]);
    orzo_FreeBuffer(lookups->buffers[f]);
    lookups->buffers[f] = nullptr;
  }
}

void orzo_emb_InitDrawData(orzo_context *context, orzo_emb_draw_data *draw, orzo_emb_render_resources *resources,
                           orzo_emb_lookup_buffers *lookups) {
  if (!draw) return;
  // The draw data borrows the context, resources and lookups, which must all outlive it. Zeroing
  // drops the staging buffer pointers, so a struct that was in use goes through
  // orzo_emb_FreeDrawData first.
  std::memset((void *)draw, 0, sizeof *draw);
  draw->context = context;
  draw->resources = resources;
  draw->lookups = lookups;
}

void orzo_emb_FreeDrawData(orzo_emb_draw_data *draw) {
  if (!draw) return;
  // Just the staging buffers belong to the draw data. Their pointers are cleared, so
  // orzo_emb_PrepareDrawData can make new ones if the struct is used again.
  for (uint32_t f = 0; f < 2; ++f) {
    orzo_FreeBuffer(draw->segment_staging[f]);
    orzo_FreeBuffer(draw->instance_staging[f]);
    orzo_FreeBuffer(draw->emitter_staging[f]);
    draw->segment_staging[f] = draw->instance_staging[f] = draw->emitter_staging[f] = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Uploads

int orzo_emb_UploadBuffer(orzo_context *context, orzo_buffer **slot, uint32_t *index_slot, uint32_t unit,
                          const void *data, uint64_t byte_size, const char *name) {
  if (!orzo__as_context(context) || !slot || !index_slot || !name) return 0;
  // Nothing to send counts as success, and is tested before the data pointer so that a null
  // pointer with size 0 is accepted.
  if (byte_size == 0) return 1;
  if (!data || unit == 0) return 0;
  orzo_device *device = context->device;
  // A first upload makes the buffer at the exact size, so the growth step further down has nothing
  // left to do for it.
  if (!*slot) {
    *slot = storage_buffer(device, byte_size);
    if (*slot) *index_slot = storage_index(device, *slot);
  }
  if (!*slot) {
    std::printf("Unable to grow the Emberloom %s buffer to %zu bytes, it was not uploaded.\n", name, size_t(byte_size));
    return 0;
  }
  orzo_buffer *before = *slot;
  // Remembered before growing, because the old pointer may no longer be usable afterwards. A new
  // pointer or a new size both mean that the descriptor behind the index no longer fits the
  // buffer; if neither changed, the index is kept.
  uint64_t size_before = orzo_BufferSize(before);
  if (orzo_GrowBuffer(slot, unit, byte_size) && (*slot != before || orzo_BufferSize(*slot) != size_before)) {
    // Frames in flight still read the old buffer through the old index.
    uint32_t grown = storage_index(device, *slot);
    if (*index_slot != kNone) orzo_ReleaseStorageBufferIndexDeferred(device, int32_t(*index_slot));
    *index_slot = grown;
  }
  // Catches a growth that failed as well as a buffer left without an index. Data of 40000 bytes
  // for a buffer still at 32000 ends here, before the copy could run past its end.
  if (orzo_BufferSize(*slot) < byte_size || *index_slot == kNone) {
    std::printf("Unable to grow the Emberloom %s buffer to %zu bytes, it was not uploaded.\n", name, size_t(byte_size));
    return 0;
  }
  return upload_bytes(device, *slot, data, byte_size, name);
}

int orzo_emb_UpdateLibraryGPUData(orzo_context *context, orzo_emb_render_resources *r, emb_effect_library *library) {
  if (!r || !library) return 0;
  // The library pointer is kept, and later staleness checks and uploads read from it, so the
  // library must stay alive while these resources use it.
  r->uploaded_library = library;
  r->uploaded_properties_version = uint32_t(emb_GetPropertiesVersion(library));
  r->uploaded_color_ramp_version = uint32_t(emb_GetColorRampVersion(library));
  const void *records = emb_GetParticleProperties(library);
  uint64_t bytes = emb_GetPropertiesBufferSize(library);
  // A library without properties is a success with nothing to send; its versions are noted all the
  // same, so it does not count as changed in the next frame.
  if (!records || bytes == 0) return 1;
  return orzo_emb_UploadBuffer(context, &r->properties_buffer, &r->properties_index,
                               uint32_t(sizeof(emb_particle_properties)), records, bytes, "particle properties");
}

int orzo_emb_UpdateImageGPUData(orzo_context *context, orzo_emb_render_resources *r, emb_effect_library *library) {
  if (!r || !library) return 0;
  emb_gpu_shapes *shapes = emb_GetLibraryGPUShapes(library);
  // A library without shapes gives a null pointer and 0 bytes, which falls into the success case
  // below. The buffer then keeps what it held before, or the zeroes from its creation.
  const void *records = shapes ? emb_GetGPUShapeBuffer(shapes) : nullptr;
  uint64_t bytes = shapes ? emb_GetGPUShapeSizeInBytes(shapes) : 0;
  if (!records || bytes == 0) return 1;
  r->uploaded_shapes_version = emb_GetGPUShapesVersion(shapes);
  return orzo_emb_UploadBuffer(context, &r->image_data_buffer, &r->image_data_index, uint32_t(sizeof(emb_gpu_shape)),
                               records, bytes, "image data");
}

// The counters and the version are compared for being different, not for being larger, so a value
// that wraps round or goes back still counts as a change. Data that was not uploaded yet counts as
// changed, while a null record does not.
int orzo_emb_GlobalDataChanged(const orzo_emb_global_data *g) {
  if (!g) return 0;
  return !g->uploaded || g->uploaded_counters[0] != emb_GetGraphFreedLibraryCount() ||
         g->uploaded_counters[1] != emb_GetGraphLookupCounterB() ||
         g->uploaded_counters[2] != emb_GetGraphLookupCounterC() ||
         g->uploaded_lookup_version != emb_GetGlobalLookupDataVersion();
}

// With a global data record, that record alone decides, and the lookups argument is not looked at.
// The return value tells the truth on each call, but the message is printed once per set of
// resources, since a program that forgets the upload would otherwise print it each frame.
int orzo_emb_CheckStaleGPUData(orzo_emb_render_resources *r, orzo_emb_lookup_buffers *lookups) {
  if (!r) return 0;
  int stale;
  const char *message;
  if (r->global_data) {
    stale = orzo_emb_GlobalDataChanged(r->global_data);
    message =
        "Emberloom global library data changed since it was uploaded, so particles can draw with the "
        "wrong properties or colors. Call orzo_emb_UpdateGlobalGPUData before orzo_BeginFrame each "
        "frame.\n";
  } else {
    stale = library_changed(r) || (lookups && lookups->uploaded_version != emb_GetGlobalLookupDataVersion());
    message =
        "Emberloom GPU data changed since it was uploaded, so particles can draw with the wrong "
        "properties or colors. Call orzo_emb_UpdateLibraryGPUData before orzo_BeginFrame each frame.\n";
  }
  if (stale && !r->warned) {
    std::fputs(message, stdout);
    r->warned = 1;
  }
  return stale;
}

// ---------------------------------------------------------------------------
// Frames

void orzo_emb_PrepareDrawData(orzo_emb_draw_data *draw) {
  // Starts a frame: it brings the library's GPU data up to date, attaches the staging buffers of
  // this frame in flight and empties the stage list and the sprite layer. It must run before
  // orzo_emb_AddStage, which writes into those buffers.
  if (!draw || !draw->resources || !orzo__as_context(draw->context)) return;
  orzo_emb_render_resources *r = draw->resources;
  orzo_context *context = draw->context;
  uint32_t f = frame_of(context);
  draw->skip_frame = 0;
  // Has to come before the upload below: the upload stores the new versions, and after that the
  // change could no longer be seen or reported.
  orzo_emb_CheckStaleGPUData(r, draw->lookups);
  // A library whose data moved on is uploaded again before anything is
  // drawn with it; when that fails this frame draws nothing.
  if (library_changed(r)) {
    emb_effect_library *library = r->uploaded_library;
    if (!orzo_emb_UpdateLibraryGPUData(context, r, library) || !orzo_emb_UpdateImageGPUData(context, r, library))
      draw->skip_frame = 1;
  }
  orzo_device *device = context->device;
  // The buffers are picked by frame in flight, as the GPU may still be copying from the other set.
  // Attaching writes their addresses into the frame, so all three must have their final size
  // before that.
  bool staged = fit_staging(device, draw->segment_staging[f], emb_GetRibbonSegmentBytes()) &&
                fit_staging(device, draw->instance_staging[f], emb_GetRibbonInstanceBytes()) &&
                fit_staging(device, draw->emitter_staging[f], emb_GetRibbonEmitterBytes());
  if (!staged) {
    std::printf("Unable to create the Emberloom ribbon staging buffers, no ribbons are drawn this frame.\n");
    // Null buffers are attached rather than the call being skipped, so the frame does not go on
    // writing through the pointers of an earlier one.
    emb_AttachFrameBuffers(&draw->frame, nullptr, 0, nullptr, 0, nullptr, 0);
  } else {
    emb_AttachFrameBuffers(&draw->frame, orzo_BufferData(draw->segment_staging[f]),
                           orzo_BufferSize(draw->segment_staging[f]), orzo_BufferData(draw->instance_staging[f]),
                           orzo_BufferSize(draw->instance_staging[f]), orzo_BufferData(draw->emitter_staging[f]),
                           orzo_BufferSize(draw->emitter_staging[f]));
  }
  std::memset(draw->stages, 0, sizeof draw->stages);
  // A host that draws the sprites itself keeps control of the layer, so it is left alone here and
  // in orzo_emb_AddStage.
  if (!draw->host_sprites) orzo_ResetLayer(r->instance_layer);
}

int orzo_emb_AddStage(orzo_emb_draw_data *draw, emb_stage *stage) {
  if (!draw || !draw->resources || !stage || draw->skip_frame) return 0;
  // Read before the library adds the stage, so the stage, its offsets and its interpolation share
  // one position n, and each_ribbon_batch finds them together later. Stages past
  // ORZO_EMB_MAX_STAGES are refused, because the arrays end there.
  uint32_t n = draw->frame.stage_count;
  if (n >= ORZO_EMB_MAX_STAGES) return 0;
  orzo_emb_render_resources *r = draw->resources;
  if (!emb_AddStageToFrameBuffers(&draw->frame, stage, &draw->offsets[n])) return 0;
  draw->stages[n] = stage;
  // The tick length is in microseconds and is divided by 1000 for milliseconds: at 60 updates per
  // second 16666.67 becomes 16.67. The lerp is 1 when more than one update ran in this frame.
  float interpolation =
      emb_GetStageInterpolation(stage, float(orzo_TimerLerp(&r->timer)), float(r->timer.tick_length / 1000.0));
  draw->interpolation[n] = interpolation;
  if (draw->host_sprites) return 1;
  orzo_layer *layer = orzo__get_layer(r->instance_layer);
  for (uint32_t l = 0; l < 4 && layer; ++l) {
    uint32_t count = emb_GetLayerInstanceCount(stage, l);
    const emb_sprite_instance *sprites = count ? emb_GetLayerInstanceBuffer(stage, l) : nullptr;
    if (!sprites) continue;
    // Each of the four layers opens its own run, because the interpolation is stored in the run's
    // push constants. It can be written only after the run was opened, and memcpy keeps the
    // float's bits in the 32-bit word.
    orzo_StartInstanceDrawing(r->instance_layer, r->sprite_pipeline);
    std::memcpy(&layer->open.push_constants[5], &interpolation, 4);
    if (orzo_DrawInstanceBuffer(r->instance_layer, sprites, count) == 2) {
      std::printf("Unable to grow the Emberloom instance buffer for %u sprites, they are not drawn.\n", count);
      return 0;
    }
  }
  orzo_StartInstanceDrawing(r->instance_layer, r->sprite_pipeline);  // closes the last run
  return 1;
}

int orzo_emb_HasRibbons(const orzo_emb_draw_data *draw) { return draw && draw->frame.index_count != 0; }

void orzo_emb_RibbonBufferSizes(const orzo_emb_draw_data *draw, uint64_t sizes[5]) {
  // Without draw data the capacities stay 0. The sizes come back in the order of
  // kRibbonBufferNames: segments, instances, emitters, vertices, indexes. The 32 is the byte size
  // of one ribbon vertex.
  emb_ribbon_buffer_capacities capacities{};
  if (draw) {
    capacities = {draw->frame.segments_used, draw->frame.ribbons_used, draw->frame.emitters_used,
                  draw->frame.vertex_count, draw->frame.index_count};
  }
  emb_GetMaxRibbonBufferSizes(sizes, &capacities, 32);
}

// ---------------------------------------------------------------------------
// Recording

uint32_t orzo_emb_ColorRampPushWord(const orzo_emb_render_resources *r) {
  // The index is shifted by one so that 0 can mean that there are no colour ramps: index 0 is sent
  // as 1 and index 7 as 8. The shaders have to take the one off again.
  if (!r || r->color_ramp_index == ORZO_EMB_NO_COLOR_RAMPS) return 0;
  return r->color_ramp_index + 1;
}

void orzo_emb_DrawInstanceLayer(orzo_command_list *list, orzo_emb_render_resources *r) {
  // Takes the instructions that orzo_emb_AddStage built in the layer and records one draw for
  // each. The stage's interpolation is already in word 5; the indexes in the other words are
  // filled in here, when the buffers they name are settled.
  if (!list || !r || !r->context) return;
  orzo_layer *layer = orzo__get_layer(r->instance_layer);
  orzo_buffer *instances = orzo_GetLayerInstanceBuffer(r->instance_layer);
  if (!layer || !instances) return;
  orzo_cmd_BindVertexBuffer(list, 0, 1, instances);
  uint32_t lookup, image_data, properties;
  draw_indexes(r, &lookup, &image_data, &properties);
  orzo_pipeline *bound = nullptr;
  uint64_t capacity = orzo_BufferSize(instances) / emb_sprite_instance_stride;
  while (orzo_draw_instruction *d = orzo_NextInstruction(r->instance_layer)) {
    // The sum is made in 64 bits so that it cannot wrap. With room for 50000 sprites, a run of 20
    // starting at 49990 would end at 50010 and is left out.
    if (uint64_t(d->instance_start) + d->instance_count > capacity) continue;  // never past the buffer
    orzo_cmd_LayerViewport(list, layer);
    orzo_pipeline *pipeline = d->pipeline_template ? orzo_GetPipeline(d->pipeline_template, list) : nullptr;
    if (!pipeline) continue;
    // Binding is repeated only when the pipeline changes, since consecutive runs often share it.
    // The pipeline is asked for with the command list, because one template can stand for several
    // pipelines.
    if (pipeline != bound) orzo_cmd_BindPipeline(list, pipeline);
    bound = pipeline;
    d->push_constants[0] = lookup;
    d->push_constants[1] = image_data;
    d->push_constants[2] = properties;
    d->push_constants[3] = r->sampler_index;
    d->push_constants[4] = orzo_GetLayerInstanceBufferIndex(r->instance_layer, 1);
    // Without an upload in the previous frame there is nothing to move
    // from: draw the current positions.
    if (layer->frames[layer->previous_frame].upload_size == 0) {
      const float current = 1.0f;
      std::memcpy(&d->push_constants[5], &current, 4);
    }
    d->push_constants[6] = orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(r->uniform_buffer));
    d->push_constants[7] = orzo_emb_ColorRampPushWord(r);
    orzo_cmd_SendPushConstants(list, d->push_constants, ORZO_EMB_INSTANCE_PUSH_BYTES);
    orzo_cmd_DrawLayerInstruction(list, 6, d);
  }
}

// The ribbon buffers are the graph's transient buffers of the pass: their
// sizes are those the graph placed this execution.
void orzo_emb_TransferRibbonDataTask(orzo_command_list *list, orzo_emb_draw_data *draw) {
  if (!list || !draw || !orzo__as_context(draw->context)) return;
  uint32_t f = frame_of(draw->context);
  const emb_frame_buffers &frame = draw->frame;
  // The factors are the record sizes in bytes, so 100 segments make a copy of 1600. Only the part
  // used this frame is copied, not the whole staging buffer.
  struct {
    orzo_buffer *source, *destination;
    uint64_t used;
  } copies[3] = {{draw->segment_staging[f], draw->ribbon_buffers.segments, uint64_t(frame.segments_used) * 16},
                 {draw->instance_staging[f], draw->ribbon_buffers.instances, uint64_t(frame.ribbons_used) * 48},
                 {draw->emitter_staging[f], draw->ribbon_buffers.emitters, uint64_t(frame.emitters_used) * 416}};
  for (auto &c : copies) {
    // A missing buffer or an unused kind of record is skipped quietly; Vulkan does not allow a
    // copy of 0 bytes.
    if (!c.source || !c.destination || c.used == 0) continue;
    // Both ends are checked because their sizes come from different places: the staging buffer was
    // fitted when the frame was prepared, the target was placed by the graph. One copy that does
    // not fit does not stop the others.
    if (c.used > orzo_BufferSize(c.source) || c.used > orzo_BufferSize(c.destination)) {
      std::printf("Emberloom ribbon data of %zu bytes does not fit its buffer, it was not uploaded.\n", size_t(c.used));
      continue;
    }
    orzo_cmd_CopyBuffer(list, c.source, c.destination, c.used);
  }
}

namespace {

// Walks every batch of every stage of the frame, with the batch's parameter
// block filled by fill; skips batches whose vertices or indexes pass the
// ribbon buffers.
template <typename Fn>
void each_ribbon_batch(orzo_emb_draw_data *draw, Fn &&fn) {
  const orzo_emb_ribbon_buffers &b = draw->ribbon_buffers;
  // Room is counted in records: 32 bytes per vertex and 4 per index. A missing buffer has room for
  // none, so its batches are skipped. The compute and draw tasks both come through here, so the
  // same limits decide what is computed and what is drawn.
  uint64_t vertex_room = b.vertices ? orzo_BufferSize(b.vertices) / 32 : 0;
  uint64_t index_room = b.indexes ? orzo_BufferSize(b.indexes) / 4 : 0;
  for (uint32_t n = 0; n < draw->frame.stage_count && n < ORZO_EMB_MAX_STAGES; ++n) {
    if (!draw->stages[n]) continue;
    emb_ribbon_iterator it;
    // The iterator starts from the offsets noted when the stage was added, so a batch's vertex and
    // index ranges are positions in the buffers shared by all stages.
    emb_CreateRibbonIterator(&it, &draw->offsets[n]);
    while (emb_NextRibbonBatch(draw->stages[n], &it)) {
      uint32_t *block = emb_GetRibbonBatchParameters(&it);
      if (!block) continue;
      if (uint64_t(it.vertex_offset) + it.vertex_count > vertex_room ||
          uint64_t(it.index_offset) + it.index_count > index_room)
        continue;
      // The block is handed out for writing: each task fills the words its own shader needs and
      // pushes the block before the iterator moves on.
      fn(n, it, block);
    }
  }
}

}  // namespace

uint32_t orzo_emb_RibbonImageMode(const orzo_emb_render_resources *resources) {
  return resources && resources->layered_shapes ? ORZO_EMB_RIBBON_LAYERED_SHAPES : ORZO_EMB_RIBBON_RUNTIME_SHAPES;
}

void orzo_emb_PushRibbonCompute(orzo_command_list *list, orzo_device *device, const uint32_t *block) {
  if (!list || !block) return;
  // The compute shader gets the batch block and one more word after it, the size of the image
  // binding that the mode selects. The assert ties the two byte counts together, so a changed
  // block cannot silently shift that last word.
  uint32_t words[ORZO_EMB_RIBBON_COMPUTE_PUSH_BYTES / 4];
  static_assert(embRibbonBatch_parameter_bytes + 4 == ORZO_EMB_RIBBON_COMPUTE_PUSH_BYTES);
  std::memcpy(words, block, embRibbonBatch_parameter_bytes);
  const uint32_t mode = block[kRibbonImageModeWord];
  const uint32_t binding =
      mode == ORZO_EMB_RIBBON_LAYERED_SHAPES ? ORZO_BINDLESS_COLLECTION_IMAGES : ORZO_BINDLESS_IMAGES;
  // Without a known binding size no record's image is read.
  words[embRibbonBatch_parameter_bytes / 4] =
      mode == ORZO_EMB_RIBBON_NO_IMAGES ? 0 : orzo_GetBindlessBindingSize(device, binding);
  orzo_cmd_SendPushConstants(list, words, ORZO_EMB_RIBBON_COMPUTE_PUSH_BYTES);
}

void orzo_emb_ComputeRibbonsTask(orzo_command_list *list, orzo_emb_draw_data *draw) {
  if (!list || !draw || !draw->resources || draw->frame.index_count == 0) return;
  orzo_emb_render_resources *r = draw->resources;
  auto *compute = (orzo_compute *)orzo_GetCheckedObject(&r->ribbon_compute);
  if (!compute) return;
  orzo_cmd_BindComputePipeline(list, compute);
  const orzo_emb_ribbon_buffers &b = draw->ribbon_buffers;
  uint32_t f = frame_of(draw->context);
  // The compute reads the lookup buffer of this frame in flight, while the draw task takes its
  // lookup index from draw_indexes. Without lookup buffers the word is kNone.
  uint32_t lookup = draw->lookups ? draw->lookups->indexes[f] : kNone;
  uint32_t uniform = orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(r->uniform_buffer));
  uint32_t global_lookup, image_data, properties;
  draw_indexes(r, &global_lookup, &image_data, &properties);
  float time_ms = float(r->timer.simulated_milliseconds);
  each_ribbon_batch(draw, [&](uint32_t n, const emb_ribbon_iterator &it, uint32_t *block) {
    block[11] = uniform;
    // The bindless indexes follow the buffer order, so 2 is the emitters, 1 the instances, 0 the
    // segments, 3 the vertices and 4 the indexes. The words they go to are fixed by the shader's
    // block and do not follow that order.
    block[12] = b.bindless[2];
    block[13] = lookup;
    block[14] = b.bindless[1];
    block[15] = b.bindless[0];
    block[16] = b.bindless[3];
    block[17] = b.bindless[4];
    // The block is made of 32-bit words, so the two floats are copied as raw bits; a plain
    // assignment would turn 0.5 into 0.
    std::memcpy(&block[22], &draw->interpolation[n], 4);
    std::memcpy(&block[23], &time_ms, 4);
    // The compute maps imaged strips into their image's area, from shape
    // records of the kind the resources hold.
    block[18] = image_data;
    block[kRibbonImageModeWord] = orzo_emb_RibbonImageMode(r);
    // The stage's ribbon emitter records start here in the shared buffer.
    block[26] = draw->offsets[n].ribbon_emitters;
    orzo_emb_PushRibbonCompute(list, r->device, block);
    // One group covers 256 segments and the division rounds up: 256 segments take 1 group, 600
    // take 3, and an empty batch takes none.
    orzo_cmd_DispatchCompute(list, (it.segment_count + 255) / 256, 1, 1);
  });
}

void orzo_emb_DrawRibbonsTask(orzo_command_list *list, orzo_emb_draw_data *draw) {
  if (!list || !draw || !draw->resources || draw->frame.index_count == 0) return;
  orzo_emb_render_resources *r = draw->resources;
  const orzo_emb_ribbon_buffers &b = draw->ribbon_buffers;
  orzo_layer *layer = orzo__get_layer(r->instance_layer);
  // The sprite layer is needed even when no sprites are drawn, because the ribbons take their
  // viewport from it. All checks come before the first recorded command, so a return leaves the
  // list unchanged.
  if (!b.vertices || !b.indexes || !layer) return;
  orzo_pipeline *pipeline = orzo_GetPipeline(r->ribbon_pipeline, list);
  if (!pipeline) return;
  orzo_cmd_BindVertexBuffer(list, 0, 1, b.vertices);
  orzo_cmd_BindIndexBuffer(list, b.indexes);
  orzo_cmd_BindPipeline(list, pipeline);
  orzo_cmd_LayerViewport(list, layer);
  uint32_t lookup, image_data, properties;
  draw_indexes(r, &lookup, &image_data, &properties);
  uint32_t uniform = orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(r->uniform_buffer));
  each_ribbon_batch(draw, [&](uint32_t, const emb_ribbon_iterator &it, uint32_t *block) {
    block[11] = uniform;
    block[18] = image_data;
    block[19] = r->sampler_index;
    block[20] = orzo_emb_ColorRampPushWord(r);
    block[kRibbonImageModeWord] = orzo_emb_RibbonImageMode(r);
    block[21] = lookup;
    // No tiling: the strips stay where they are (words 24 and 25 carry a
    // seamless sheet's tile offsets).
    block[24] = block[25] = 0;
    // Sent without the extra word that the compute push adds, since this block goes to the draw
    // shaders.
    orzo_cmd_SendPushConstants(list, block, embRibbonBatch_parameter_bytes);
    orzo_cmd_DrawIndexed(list, it.index_count, 1, it.index_offset, 0, 0);
  });
}

// ---------------------------------------------------------------------------
// Ribbon passes of the frame graph

namespace {

// The names are the keys under which the passes find their buffers again, and the positions are
// shared with the sizes, the providers and the bindless array. A reordering has to be made in all
// of them.
const char *const kRibbonBufferNames[5] = {"Ribbon Segment Buffer", "Ribbon Instance Buffer", "Emitter Buffer",
                                           "Ribbon Vertex Buffer", "Ribbon Index Buffer"};

orzo_buffer *size_ribbon_resource(orzo_resource_node *node, int which) {
  auto *draw = node ? static_cast<orzo_emb_draw_data *>(orzo_GetResourceUserData(node)) : nullptr;
  uint64_t sizes[5];
  orzo_emb_RibbonBufferSizes(draw, sizes);
  // Sizes follow the ribbons gathered for this frame, so the graph has to ask after the stages
  // were added. An empty kind still gets 16 bytes, because a Vulkan buffer cannot have size 0.
  // Nothing is returned, as the graph makes the buffer itself.
  orzo_SetResourceBufferSize(node, sizes[which] ? sizes[which] : 16);
  return nullptr;
}

// Takes the pass's graph buffers into the draw data; each gets a storage
// index of its own for this frame (a transient is a slice of an arena
// block, and the descriptor covers just the slice).
void take_pass_buffers(orzo_command_list *list, orzo_emb_draw_data *draw, bool inputs, int first, int count,
                       bool index) {
  orzo_emb_ribbon_buffers &b = draw->ribbon_buffers;
  orzo_buffer **slots[5] = {&b.segments, &b.instances, &b.emitters, &b.vertices, &b.indexes};
  for (int i = first; i < first + count; ++i) {
    *slots[i] = inputs ? orzo_GetPassInputBuffer(list, kRibbonBufferNames[i])
                       : orzo_GetPassOutputBuffer(list, kRibbonBufferNames[i]);
    if (!index) continue;
    // The index is acquired and its deferred release queued in the same step, so nothing has to be
    // remembered for later, and the index stays usable for the commands recorded now. A failure
    // leaves kNone, which compute_pass_task tests for.
    int32_t n = *slots[i] ? orzo_AcquireStorageBufferIndex(draw->context->device, *slots[i]) : -1;
    b.bindless[i] = n < 0 ? kNone : uint32_t(n);
    if (n >= 0) orzo_ReleaseStorageBufferIndexDeferred(draw->context->device, n);
  }
}

void transfer_pass_task(orzo_command_list *list, void *data) {
  auto *draw = static_cast<orzo_emb_draw_data *>(data);
  if (!list || !draw) return;
  // The three buffers are this pass's outputs and are just copied into, so they need no storage
  // index here.
  take_pass_buffers(list, draw, false, 0, 3, false);
  orzo_emb_TransferRibbonDataTask(list, draw);
}

void compute_pass_task(orzo_command_list *list, void *data) {
  auto *draw = static_cast<orzo_emb_draw_data *>(data);
  if (!list || !draw || !draw->context) return;
  // The two calls together renew all five buffers and indexes, so the loop below cannot meet an
  // index left from an earlier frame.
  take_pass_buffers(list, draw, true, 0, 3, true);
  take_pass_buffers(list, draw, false, 3, 2, true);
  const orzo_emb_ribbon_buffers &b = draw->ribbon_buffers;
  for (uint32_t index : b.bindless)
    if (index == kNone) return;  // no storage index left: nothing is computed
  // The compute reaches all five buffers through one descriptor array that
  // it both reads and writes, so the graph's read barrier is widened.
  orzo_cmd_InsertMemoryBarrier(list, ORZO_BARRIER_COPY_TO_COMPUTE);
  orzo_emb_ComputeRibbonsTask(list, draw);
}

void draw_pass_task(orzo_command_list *list, void *data) {
  auto *draw = static_cast<orzo_emb_draw_data *>(data);
  if (!list || !draw) return;
  // The vertices and indexes that were outputs of the compute pass are inputs here. They are bound
  // directly, so no storage index is taken.
  take_pass_buffers(list, draw, true, 3, 2, false);
  orzo_emb_DrawRibbonsTask(list, draw);
}

}  // namespace

// A provider gets no argument that tells which buffer it serves, so each buffer has its own small
// function. The number is the position in kRibbonBufferNames.
orzo_buffer *orzo_emb_SizeRibbonSegmentBuffer(orzo_context *, orzo_resource_node *node) {
  return size_ribbon_resource(node, 0);
}
orzo_buffer *orzo_emb_SizeRibbonInstanceBuffer(orzo_context *, orzo_resource_node *node) {
  return size_ribbon_resource(node, 1);
}
orzo_buffer *orzo_emb_SizeEmitterBuffer(orzo_context *, orzo_resource_node *node) {
  return size_ribbon_resource(node, 2);
}
orzo_buffer *orzo_emb_SizeRibbonVertexBuffer(orzo_context *, orzo_resource_node *node) {
  return size_ribbon_resource(node, 3);
}
orzo_buffer *orzo_emb_SizeRibbonIndexBuffer(orzo_context *, orzo_resource_node *node) {
  return size_ribbon_resource(node, 4);
}

// Declares the chain of transfer, compute and draw; the connections tell the graph what each pass
// writes and reads, and the tasks run later. The draw data is stored by pointer in the nodes and
// passes, so it must stay in place as long as the graph uses them.
orzo_pass_node *orzo_emb_AddRibbonPasses(orzo_emb_draw_data *draw, orzo_resource_node *target) {
  // The passes only name the draw data; their tasks record nothing while it
  // has no context.
  if (!draw) return nullptr;
  const orzo_buffer_provider providers[5] = {orzo_emb_SizeRibbonSegmentBuffer, orzo_emb_SizeRibbonInstanceBuffer,
                                             orzo_emb_SizeEmitterBuffer, orzo_emb_SizeRibbonVertexBuffer,
                                             orzo_emb_SizeRibbonIndexBuffer};
  const uint32_t flags[5] = {0, 0, 0, 0x10, 0x20};
  uint64_t sizes[5];
  orzo_emb_RibbonBufferSizes(draw, sizes);
  orzo_resource_node *nodes[5];
  for (int i = 0; i < 5; ++i) {
    // These sizes are taken from the draw data as it stands now, which may still be empty; the
    // provider set below gives the size of the frame being executed.
    orzo_buffer_resource_info info{flags[i], 0, sizes[i] ? sizes[i] : 16};
    nodes[i] = orzo_AddTransientBufferResource(kRibbonBufferNames[i], &info);
    if (!nodes[i]) return nullptr;
    orzo_SetResourceUserData(nodes[i], draw);
    orzo_SetResourceBufferProvider(nodes[i], providers[i]);
  }
  // Connections and tasks go to the pass begun last, so the lines of one pass must stay together
  // and before the next begin call.
  orzo_BeginTransferPass("Transfer Ribbon Data");
  for (int i = 0; i < 3; ++i) orzo_ConnectOutput(nodes[i]);
  orzo_SetPassTask(transfer_pass_task, draw);
  orzo_BeginComputePass("Compute Ribbons");
  for (int i = 0; i < 3; ++i) orzo_ConnectInput(nodes[i]);
  orzo_ConnectOutput(nodes[3]);
  orzo_ConnectOutput(nodes[4]);
  orzo_SetPassTask(compute_pass_task, draw);
  orzo_pass_node *pass = orzo_BeginRenderPass("Draw Ribbons Pass");
  orzo_ConnectInput(nodes[3]);
  orzo_ConnectInput(nodes[4]);
  // Without a target the ribbons go to the swap chain. The render pass is returned so that the
  // caller can work on with it.
  if (target)
    orzo_ConnectOutput(target);
  else
    orzo_ConnectSwapChainOutput();
  orzo_SetPassTask(draw_pass_task, draw);
  return pass;
}
