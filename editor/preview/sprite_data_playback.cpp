// Sprite-data playback buffers and computes: creation at start-up, growth
// for an animation manager's lists, the upload of those lists, the push
// blocks of the four computes and their dispatch, and the bounding-box
// encoding the bounds computes share with the host.
#include "preview/sprite_data_playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/editor.h"
#include "app/resource_package.h"
#include "commands/commands_internal.h"
#include "orzo/bindless.h"
#include "orzo/buffers.h"
#include "orzo/commands.h"
#include "orzo/pipelines.h"
#include "orzo/shaders.h"
#include "preview/preview.h"
#include "preview/preview_internal.h"
#include "stage/recording/recording_internal.h"

namespace emb_editor {

// Entry i here, in kPlaybackShaderFiles and in SpriteDataPlaybackBuffers::computes belongs to the
// PlaybackCompute of value i. Moving an entry in one list alone would make DispatchPlaybackCompute
// run a shader against another compute's push block.
const char *const kPlaybackComputeNames[kPlaybackComputeCount] = {
    "Sprite data compute 3d", "Ribbon data compute 3d", "Sprite data bb 3d compute", "Ribbon data bb 3d compute"};
const char *const kPlaybackShaderFiles[kPlaybackComputeCount] = {
    "sprite_data_playback.comp.spv", "ribbon_data_playback.comp.spv", "sprite_data_bounding_box.comp.spv",
    "ribbon_data_bounding_box.comp.spv"};
// The position picks the stage: creation loads entry 0 as the vertex shader and entry 1 as the
// fragment shader.
const char *const kPlaybackBillboardShaderFiles[2] = {"playback_billboard_vert.spv", "playback_billboard_frag.spv"};

namespace {

// Turns the shape count into bytes when the shapes buffer grows: 10 shapes ask for 480 bytes.
constexpr uint32_t kShapeBytes = 48;
// Divisor for the 16-bit width and height packed in a sprite's size; a stored 65534 decodes to
// 128.0.
constexpr float kSizeUnit = 511.984375f;

// The push blocks hold unsigned indices, so a negative "no index" goes out as 0 rather than
// wrapping to a huge number.
uint32_t index_of(const PlaybackBuffer &b) { return b.index < 0 ? 0u : uint32_t(b.index); }

// If the buffer cannot be made, the index keeps its default. Creation therefore tests only the
// index, which covers both a failed buffer and a failed acquire.
PlaybackBuffer make_storage(orzo_device *device, uint64_t bytes, bool dedicated) {
  orzo_buffer_info info{};
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_DEVICE);
  PlaybackBuffer made;
  made.buffer = dedicated ? orzo_CreateDedicatedBuffer(device, bytes, &info) : orzo_CreateBuffer(device, bytes, &info);
  if (made.buffer) made.index = orzo_AcquireStorageBufferIndex(device, made.buffer);
  return made;
}

// A new index for the slot's (maybe replaced) buffer; the old one goes back
// once the frames that may still read it are done.
void retake_index(orzo_device *device, PlaybackBuffer *b) {
  if (!b->buffer) return;
  // The new index is taken before the old one is given up, so a failed acquire leaves the slot
  // with the index it had.
  const int32_t fresh = orzo_AcquireStorageBufferIndex(device, b->buffer);
  if (fresh < 0) return;  // the binding is full: the old index stays
  // If the deferred release is refused, the index is released at once, so that it is not lost to
  // the binding.
  if (b->index >= 0 && !orzo_ReleaseStorageBufferIndexDeferred(device, b->index))
    orzo_ReleaseStorageBufferIndex(device, b->index);
  b->index = fresh;
}

// Grows to hold bytes in whole records; 0 bytes leaves the buffer alone.
// True when the buffer was replaced.
bool grow(PlaybackBuffer *b, uint64_t unit, uint64_t bytes) {
  if (!b->buffer || bytes == 0) return false;
  // A replacement changes b->buffer but not b->index, which still stands for the former buffer.
  // Callers must follow up with retake_index before shaders use the slot.
  return orzo_GrowBuffer(&b->buffer, unit, bytes) == 1;
}

// Resets the whole record afterwards, so neither the freed buffer nor the released index can be
// used again through it.
void free_storage(orzo_device *device, PlaybackBuffer *b) {
  if (b->buffer) orzo_FreeBuffer(b->buffer);
  if (b->index >= 0) orzo_ReleaseStorageBufferIndex(device, b->index);
  *b = PlaybackBuffer{};
}

// Gives the buffers an order so that creation and release can loop over them. It must match
// kInitialSizes entry for entry, and both loops count to 10, so a new buffer means changing all of
// these together. An index past the end gives null.
PlaybackBuffer *storage_buffers(SpriteDataPlaybackBuffers *b, uint32_t i) {
  PlaybackBuffer *all[10] = {&b->shapes,
                             &b->sprites,
                             &b->emitter_properties,
                             &b->ribbons,
                             &b->ribbon_emitters,
                             &b->segments,
                             &b->gpu_ribbon_emitters,
                             &b->ribbon_instances,
                             &b->bounding_boxes,
                             &b->ribbon_bounding_boxes};
  return i < 10 ? all[i] : nullptr;
}

// Starting size of one buffer, and whether it is made through orzo_CreateDedicatedBuffer; later
// growth is up to grow.
struct InitialSize {
  uint64_t bytes;
  bool dedicated;
};
// Same order as storage_buffers: the second entry, the dedicated one, is the sprites buffer.
const InitialSize kInitialSizes[10] = {
    {kPlaybackShapeBytes, false},
    {kPlaybackSpriteBytes, true},
    {kPlaybackPropertyBytes, false},
    {kPlaybackRibbonBytes, false},
    {kPlaybackRibbonEmitterBytes, false},
    {kPlaybackSegmentBytes, false},
    {kPlaybackGpuRibbonEmitterBytes, false},
    {kPlaybackRibbonInstanceBytes, false},
    {kPlaybackBoundingBoxBytes, false},
    {kPlaybackBoundingBoxBytes, false},
};

// One box record per frame. The index is renewed only when the buffer was really replaced, so
// asking again for a size that already fits costs no index. The count is widened to 64 bits before
// the multiplication, which keeps large frame counts from wrapping.
void reserve_boxes(orzo_device *device, PlaybackBuffer *b, uint32_t frames) {
  if (frames == 0) return;
  if (grow(b, kBoundingBoxBytes, uint64_t(frames) * kBoundingBoxBytes)) retake_index(device, b);
}

// Copies the staged bytes of one list into a playback buffer.
struct UploadBatch {
  orzo_device *device;
  orzo_queue_slot *queue;
  // The recorded copies read from these, so they must stay alive until the command buffer has
  // ended; UploadSpriteDataBuffers frees them after that.
  std::vector<orzo_buffer *> staging;
  // Sticky: once a copy fails it stays false, while later lists are still tried.
  bool ok = true;

  // A list with no data, no bytes or no target buffer is skipped and does not count as a failure.
  // A list too large for its buffer, or one without staging memory, clears ok.
  void Copy(const PlaybackBuffer &to, const void *data, uint64_t bytes) {
    if (!data || bytes == 0 || !to.buffer) return;
    // Copy never grows the target; recording a copy past its end would be invalid, so the list is
    // dropped and reported instead.
    if (bytes > orzo_BufferSize(to.buffer)) {
      std::printf("Sprite data: %llu bytes do not fit a playback buffer of %llu; reserve first.\n",
                  (unsigned long long)bytes, (unsigned long long)orzo_BufferSize(to.buffer));
      ok = false;
      return;
    }
    orzo_buffer *s = orzo_CreateDedicatedStagingBuffer(device, bytes, data);
    if (!s) {
      ok = false;
      return;
    }
    // Stored before the copy is recorded, so the staging buffer is freed with the rest even when
    // that copy fails.
    staging.push_back(s);
    ok &= orzo_imm_CopyBuffer(queue, s, to.buffer, bytes) == 1;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Push blocks and dispatch

uint32_t AnimatedImagesFlag(const emb_animation_manager *manager) {
  // The object tag is checked before flags is read, so a pointer to some other kind of object
  // yields 0. Only bit 0 is passed on: flags 7 gives 1, flags 6 gives 0.
  if (!manager || !emb__has_object_tag(manager, emb_object_animation_manager)) return 0;
  return manager->flags & 1u;
}

// The three index arguments name frame-graph buffers, while the rest comes from the playback
// buffers. Uploads and box growth can change those indices, so build the block while recording the
// dispatch and do not keep it between uploads.
SpriteDataComputePush MakeSpriteDataPush(const SpriteDataPlaybackBuffers &b, const emb_animation_manager *manager,
                                         uint32_t offsets_index, uint32_t instances_index, uint32_t billboards_index) {
  emb_animation_metrics m;
  emb_GetAnimationManagerMetrics(manager, &m);
  SpriteDataComputePush push{};
  push.draw_instances = m.draw_instance_count;
  // The dispatch derives its group count from this same field, which keeps the shader's total and
  // the groups started in step.
  push.total_sprites = emb_GetTotalSprites(manager);
  push.animated = AnimatedImagesFlag(manager);
  push.offsets_index = offsets_index;
  push.instances_index = instances_index;
  push.billboards_index = billboards_index;
  push.sprites_index = index_of(b.sprites);
  push.shapes_index = index_of(b.shapes);
  push.properties_index = index_of(b.emitter_properties);
  return push;
}

// Carries no animated flag and no emitter properties, unlike the sprite block; output_index is the
// buffer that receives the ribbon draw records.
RibbonDataComputePush MakeRibbonDataPush(const SpriteDataPlaybackBuffers &b, const emb_animation_manager *manager,
                                         uint32_t ribbon_offsets_index, uint32_t instances_index,
                                         uint32_t output_index) {
  emb_animation_metrics m;
  emb_GetAnimationManagerMetrics(manager, &m);
  RibbonDataComputePush push{};
  push.draw_instances = m.draw_instance_count;
  // Despite the field's name this is the number of ribbon segments, the same total that sizes the
  // "Ribbons" output.
  push.total_ribbons = emb_GetTotalRibbonSegments(manager);
  push.ribbon_offsets_index = ribbon_offsets_index;
  push.instances_index = instances_index;
  push.ribbons_index = index_of(b.ribbons);
  push.output_index = output_index;
  push.ribbon_emitters_index = index_of(b.ribbon_emitters);
  push.shapes_index = index_of(b.shapes);
  return push;
}

// Takes the inputs of MakeSpriteDataPush, with the box buffer as output in place of the
// billboards. The manager may be another one than the manager being drawn, see measured_of.
SpriteBoundsPush MakeSpriteBoundsPush(const SpriteDataPlaybackBuffers &b, const emb_animation_manager *manager,
                                      uint32_t offsets_index, uint32_t instances_index, uint32_t boxes_index) {
  emb_animation_metrics m;
  emb_GetAnimationManagerMetrics(manager, &m);
  SpriteBoundsPush push{};
  push.draw_instances = m.draw_instance_count;
  push.total_sprites = emb_GetTotalSprites(manager);
  push.animated = AnimatedImagesFlag(manager);
  push.offsets_index = offsets_index;
  push.instances_index = instances_index;
  push.sprites_index = index_of(b.sprites);
  push.shapes_index = index_of(b.shapes);
  push.properties_index = index_of(b.emitter_properties);
  push.boxes_index = boxes_index;
  return push;
}

// Needs no metrics, as this block has no draw instance count. It reads the segments buffer, which
// the ribbon draw block does not use, and leaves out the shapes.
RibbonBoundsPush MakeRibbonBoundsPush(const SpriteDataPlaybackBuffers &b, const emb_animation_manager *manager,
                                      uint32_t ribbon_offsets_index, uint32_t instances_index, uint32_t boxes_index) {
  RibbonBoundsPush push{};
  push.total_ribbons = emb_GetTotalRibbonSegments(manager);
  push.instances_index = instances_index;
  push.ribbons_index = index_of(b.ribbons);
  push.segments_index = index_of(b.segments);
  push.ribbon_emitters_index = index_of(b.ribbon_emitters);
  push.boxes_index = boxes_index;
  push.ribbon_offsets_index = ribbon_offsets_index;
  return push;
}

// The push block arrives untyped, so nothing here checks that it belongs to the chosen compute;
// the caller must pair which, push and size correctly. False means nothing was recorded, and
// ComputeSpriteDataCallback uses that to decide on its barrier.
bool DispatchPlaybackCompute(orzo_command_list *list, const SpriteDataPlaybackBuffers &b, PlaybackCompute which,
                             const void *push, uint32_t size, uint32_t groups) {
  if (!list || which >= kPlaybackComputeCount || orzo_IsEmptyHandle(b.computes[which])) return false;
  // A handle that is not empty can still fail the checked lookup, hence the second test before
  // anything is bound.
  auto *compute = static_cast<orzo_compute *>(orzo_GetCheckedObject(&b.computes[which]));
  if (!compute) return false;
  orzo_cmd_BindComputePipeline(list, compute);
  orzo_cmd_SendPushConstants(list, push, size);
  orzo_cmd_DispatchCompute(list, groups, 1, 1);
  return true;
}

// ---------------------------------------------------------------------------
// Creation and release

bool CreateSpriteDataPlaybackResources(orzo_device *device, SpriteDataPlaybackBuffers *b) {
  if (!device || !b) return false;
  // A failure does not stop the set-up: everything else is still made and stays in b. The caller
  // gets false and releases the partial set with FreeSpriteDataPlaybackResources.
  bool all = true;
  for (uint32_t i = 0; i < 10; ++i) {
    *storage_buffers(b, i) = make_storage(device, kInitialSizes[i].bytes, kInitialSizes[i].dedicated);
    all &= storage_buffers(b, i)->index >= 0;
  }
  // One staging set per frame slot, so the host can fill one while the GPU may still be copying
  // from the other.
  for (uint32_t f = 0; f < 2; ++f) {
    b->offset_staging[f] = orzo_CreateStagingBuffer(device, kPlaybackOffsetStagingBytes, nullptr);
    b->ribbon_offset_staging[f] = orzo_CreateStagingBuffer(device, kPlaybackOffsetStagingBytes, nullptr);
    b->instance_staging[f] = orzo_CreateStagingBuffer(device, kPlaybackInstanceStagingBytes, nullptr);
    all &= b->offset_staging[f] && b->ribbon_offset_staging[f] && b->instance_staging[f];
  }
  // Host memory, not a device object. It is refilled on each reserve and is the source of the
  // shapes upload.
  b->shape_table = emb_CreateGPUShapes();
  all &= b->shape_table != nullptr;
  for (uint32_t i = 0; i < kPlaybackComputeCount; ++i) {
    b->shaders[i] = LoadShaderFromPackage(device, kPlaybackShaderFiles[i], ORZO_SHADER_COMPUTE);
    // Without its shader the compute handle stays empty; the test below then reports it, and
    // DispatchPlaybackCompute refuses that compute.
    if (!orzo_IsEmptyHandle(b->shaders[i]))
      b->computes[i] = orzo_CreateCompute(device, kPlaybackComputeNames[i], b->shaders[i]);
    all &= !orzo_IsEmptyHandle(b->computes[i]);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    b->billboard_shaders[i] = LoadShaderFromPackage(device, kPlaybackBillboardShaderFiles[i],
                                                    i == 0 ? ORZO_SHADER_VERTEX : ORZO_SHADER_FRAGMENT);
    all &= !orzo_IsEmptyHandle(b->billboard_shaders[i]);
  }
  if (!all) std::printf("Render set-up: some sprite-data playback buffers or computes could not be made.\n");
  return all;
}

// Copes with a partly created set, since each member is tested before it is freed. Without a
// device only the shape table is released, yet the struct is still reset, so pass the device
// whenever device objects exist.
void FreeSpriteDataPlaybackResources(orzo_device *device, SpriteDataPlaybackBuffers *b) {
  if (!b) return;
  if (device) {
    for (uint32_t i = 0; i < 10; ++i) free_storage(device, storage_buffers(b, i));
    for (orzo_buffer **set : {b->offset_staging, b->ribbon_offset_staging, b->instance_staging})
      for (uint32_t f = 0; f < 2; ++f)
        if (set[f]) orzo_FreeBuffer(set[f]);
    // The atlas is not created in this set-up but is owned by the struct all the same, so its
    // bindless index and its image are released here.
    if (b->atlas_index >= 0) orzo_ReleaseBindlessIndex(device, ORZO_BINDLESS_IMAGES, b->atlas_index);
    if (!orzo_IsEmptyHandle(b->atlas)) orzo_FreeImage(b->atlas);
    for (uint32_t i = 0; i < kPlaybackComputeCount; ++i) {
      // The compute goes before the shader it was made from.
      if (!orzo_IsEmptyHandle(b->computes[i])) orzo_FreeCompute(b->computes[i]);
      if (!orzo_IsEmptyHandle(b->shaders[i])) orzo_FreeShader(b->shaders[i]);
    }
    for (orzo_handle &shader : b->billboard_shaders)
      if (!orzo_IsEmptyHandle(shader)) orzo_FreeShader(shader);
  }
  if (b->shape_table) emb_FreeGPUShapes(b->shape_table);
  *b = SpriteDataPlaybackBuffers{};
}

// ---------------------------------------------------------------------------
// Growth and upload

void ReserveSpriteDataBuffers(orzo_device *device, SpriteDataPlaybackBuffers *b, emb_animation_manager *manager,
                              emb_shape_data_callback shape_callback) {
  if (!device || !b || !manager) return;
  // Must come first: the shape count used for the next growth is known only once the table is
  // built from this manager. The callback may be null, as the Editor overload passes it.
  if (b->shape_table) emb_BuildAnimationManagerGPUShapes(manager, b->shape_table, shape_callback);
  grow(&b->shapes, kShapeBytes, uint64_t(emb_GetGPUShapeCount(b->shape_table)) * kShapeBytes);
  grow(&b->emitter_properties, embAnimation_emitter_bytes, emb_GetAnimationManagerPropertySize(manager));
  grow(&b->sprites, embAnimation_sprite_bytes, emb_GetAnimationManagerSpriteSize(manager));
  // Without ribbons these buffers keep their size and old contents; the upload skips them under
  // the same condition.
  if (emb_AnimationManagerHasRibbons(manager)) {
    grow(&b->ribbons, embAnimation_ribbon_bytes, emb_GetAnimationManagerRibbonBufferSize(manager));
    grow(&b->ribbon_emitters, embAnimation_ribbon_emitter_bytes, emb_GetAnimationManagerRibbonPropertiesSize(manager));
    grow(&b->segments, embAnimation_segment_bytes, emb_GetAnimationManagerRibbonSegmentsSize(manager));
  }
  // Growth replaced buffers without looking at grow's result, so contents and bindless indices are
  // both due for renewal. The upload does the two.
  UploadSpriteDataBuffers(device, b, manager);
}

// Expects buffers already sized by ReserveSpriteDataBuffers, except the two ribbon lists it grows
// itself. All growth happens before recording starts, because a recorded copy refers to the buffer
// as it is at that moment.
bool UploadSpriteDataBuffers(orzo_device *device, SpriteDataPlaybackBuffers *b, const emb_animation_manager *manager) {
  if (!device || !b || !manager) return false;
  const bool ribbons = emb_AnimationManagerHasRibbons(manager);
  // The GPU ribbon emitter records are expanded on the CPU first.
  const uint32_t gpu_emitter_bytes = emb_GetAnimationManagerRibbonEmitterGPUSize(manager);
  std::vector<uint8_t> gpu_emitters(gpu_emitter_bytes);
  if (gpu_emitter_bytes) {
    grow(&b->gpu_ribbon_emitters, embAnimation_gpu_ribbon_emitter_bytes, gpu_emitter_bytes);
    emb_CopyAnimationManagerRibbonEmitterProperties(manager, gpu_emitters.data());
  }
  const uint32_t instance_bytes = emb_GetAnimationManagerRibbonInstancesSize(manager);
  if (instance_bytes) grow(&b->ribbon_instances, embAnimation_ribbon_graph_bytes, instance_bytes);

  // The empty braces start the staging list; ok keeps its default of true.
  UploadBatch batch{device, orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_TRANSFER), {}};
  if (!batch.queue) return false;
  batch.Copy(b->sprites, emb_GetAnimationManagerSprites(manager), emb_GetAnimationManagerSpriteSize(manager));
  batch.Copy(b->emitter_properties, emb_GetAnimationManagerProperties(manager),
             emb_GetAnimationManagerPropertySize(manager));
  if (ribbons) {
    batch.Copy(b->ribbons, emb_GetAnimationManagerRibbonBuffer(manager),
               emb_GetAnimationManagerRibbonBufferSize(manager));
    batch.Copy(b->ribbon_emitters, emb_GetAnimationManagerRibbonProperties(manager),
               emb_GetAnimationManagerRibbonPropertiesSize(manager));
    batch.Copy(b->segments, emb_GetAnimationManagerRibbonSegments(manager),
               emb_GetAnimationManagerRibbonSegmentsSize(manager));
  }
  // With no emitter records the vector is empty and the size 0, so Copy skips the call; the same
  // goes for ribbon instances.
  batch.Copy(b->gpu_ribbon_emitters, gpu_emitters.data(), gpu_emitter_bytes);
  batch.Copy(b->ribbon_instances, emb_GetAnimationManagerRibbonInstances(manager), instance_bytes);
  batch.Copy(b->shapes, emb_GetGPUShapeBuffer(b->shape_table), emb_GetGPUShapeSizeInBytes(b->shape_table));
  const bool finished = orzo_imm_EndCommandBuffer(batch.queue) == 1;
  // A finished buffer no longer reads its staging; otherwise they wait for
  // their frame slot.
  for (orzo_buffer *s : batch.staging) finished ? orzo_FreeBufferNow(s) : orzo_FreeBuffer(s);

  // Renewed whether or not a buffer changed, because it is no longer known here which ones the
  // reserve step replaced. Copies go by buffer and not by index, so this can wait until after
  // them.
  retake_index(device, &b->shapes);
  retake_index(device, &b->sprites);
  retake_index(device, &b->emitter_properties);
  if (ribbons) {
    retake_index(device, &b->ribbons);
    retake_index(device, &b->segments);
    retake_index(device, &b->ribbon_emitters);
    retake_index(device, &b->gpu_ribbon_emitters);
    retake_index(device, &b->ribbon_instances);
  }
  // True only when the command buffer finished and no copy failed; lists that were skipped as
  // empty do not make it false.
  return finished && batch.ok;
}

// Call it before the boxes for that many frames are needed. Zero frames changes nothing, and the
// old box contents are not to be relied on after growth.
void ReserveBoundingBoxBuffer(orzo_device *device, SpriteDataPlaybackBuffers *b, uint32_t frames) {
  if (device && b) reserve_boxes(device, &b->bounding_boxes, frames);
}

void ReserveRibbonBoundingBoxBuffer(orzo_device *device, SpriteDataPlaybackBuffers *b, uint32_t frames) {
  if (device && b) reserve_boxes(device, &b->ribbon_bounding_boxes, frames);
}

// Host half of the per-frame transfer. The slot must be the one TransferAnimationDataCallback will
// pick, the current frame in flight & 1, and the lists must be written before the GPU runs that
// copy.
void FillPlaybackStaging(orzo_device *device, SpriteDataPlaybackBuffers *b, const emb_animation_manager *manager,
                         uint32_t slot) {
  if (!device || !b || !manager || slot > 1) return;
  struct List {
    // Points at the member itself, so that EnsureStagingBuffer can put a larger buffer in its
    // place.
    orzo_buffer **buffer;
    const void *data;
    uint32_t bytes;
  };
  const List lists[3] = {
      {&b->offset_staging[slot], emb_GetOffsetsBuffer(manager), emb_GetOffsetsBufferSize(manager)},
      {&b->ribbon_offset_staging[slot], emb_GetRibbonOffsetsBuffer(manager), emb_GetRibbonOffsetsBufferSize(manager)},
      {&b->instance_staging[slot], emb_GetAnimationManagerRenderInstances(manager),
       emb_GetAnimationManagerRenderInstancesSize(manager)},
  };
  for (const List &l : lists) {
    if (!l.data || l.bytes == 0) continue;
    EnsureStagingBuffer(device, l.buffer, l.bytes);
    // The size is tested again because the buffer may still be missing or too small after the call
    // above; the list is then left out instead of being written past the end.
    if (*l.buffer && orzo_BufferSize(*l.buffer) >= l.bytes) std::memcpy(orzo_BufferData(*l.buffer), l.data, l.bytes);
  }
}

void ReserveSpriteDataBuffers(Editor *editor, emb_animation_manager *manager) {
  // The shape records of the recording's collection frames come with the
  // sprite-sheet export; until then they carry the image sizes only.
  ReserveSpriteDataBuffers(editor->device, &editor->preview.playback, manager, nullptr);
}

void UploadSpriteDataBuffers(Editor *editor, emb_animation_manager *manager) {
  UploadSpriteDataBuffers(editor->device, &editor->preview.playback, manager);
}

// The Editor overloads work on the one playback set in editor->preview. They read through editor
// at once, so it must not be null.
void ReserveBoundingBoxBuffer(Editor *editor, uint32_t frames) {
  ReserveBoundingBoxBuffer(editor->device, &editor->preview.playback, frames);
}

void ReserveRibbonBoundingBoxBuffer(Editor *editor, uint32_t frames) {
  ReserveRibbonBoundingBoxBuffer(editor->device, &editor->preview.playback, frames);
}

// ---------------------------------------------------------------------------
// Frame-graph passes

namespace {

// Floor for frame-graph buffers, so that an empty list still gets a buffer with a size above zero.
constexpr uint64_t kLeastGraphBuffer = 16;

// Looks the manager up through the node each time a provider runs, so a change of data->playback
// shows in the next sizes. Null when the node has no user data or no manager is set.
const emb_animation_manager *playback_of(orzo_resource_node *node) {
  const auto *data = static_cast<const PlaybackPassData *>(orzo_GetResourceUserData(node));
  return data ? data->playback : nullptr;
}

// A provider made with this only sets the node's size and hands back no buffer of its own. An
// empty list gives 16 bytes, a list of 480 bytes gives 480.
orzo_buffer *sized(orzo_resource_node *node, uint64_t bytes) {
  orzo_SetResourceBufferSize(node, std::max(bytes, kLeastGraphBuffer));
  return nullptr;
}

// The node keeps the data pointer for the provider to read later, so the PlaybackPassData must
// outlive the graph's use of the node.
orzo_resource_node *graph_buffer(const char *name, PlaybackPassData *data, orzo_buffer_provider provider) {
  orzo_buffer_resource_info info{0, 0, kLeastGraphBuffer};
  orzo_resource_node *node = orzo_AddTransientBufferResource(name, &info);
  if (!node) return nullptr;
  orzo_SetResourceUserData(node, data);
  orzo_SetResourceBufferProvider(node, provider);
  return node;
}

// This frame slot's staging into an output, as much as both hold.
void copy_staging(orzo_command_list *list, orzo_buffer *staging, orzo_buffer *to) {
  if (!staging || !to) return;
  // The sizes often differ: staging may have room to spare, and the output has a floor of 16
  // bytes. With 4096 bytes of staging and an output of 480, 480 are copied.
  const uint64_t bytes = std::min(orzo_BufferSize(staging), orzo_BufferSize(to));
  if (bytes) orzo_cmd_CopyBuffer(list, staging, to, bytes);
}

// Returns -1 both when the pass has no input of that name and when the node has no buffer, so one
// test for a negative index covers the two cases.
int32_t input_index(orzo_command_list *list, const char *name) {
  orzo_resource_node *node = orzo_GetPassInputResource(list, name);
  return node && orzo_ResourceHasBuffer(node) ? orzo_GetTransientBufferBindlessIndex(list, node) : -1;
}

int32_t output_index(orzo_command_list *list, const char *name) {
  orzo_resource_node *node = orzo_GetPassOutputResource(list, name);
  return node && orzo_ResourceHasBuffer(node) ? orzo_GetTransientBufferBindlessIndex(list, node) : -1;
}

// The manager the bounds tasks measure.
const emb_animation_manager *measured_of(const PlaybackPassData *data) {
  // A separate manager can be set for measuring; without one the bounds are those of the manager
  // being played.
  return data->measured ? data->measured : data->playback;
}

}  // namespace

// The names are the keys by which the pass callbacks find these buffers, so renaming one here
// means renaming it there too. The lambdas capture nothing and reach the manager through the node.
// A node that could not be added is null in the result.
PlaybackResources AddPlaybackResources(PlaybackPassData *data) {
  PlaybackResources r;
  r.offsets = graph_buffer("Buffer Offsets", data, [](orzo_context *, orzo_resource_node *node) {
    return sized(node, emb_GetOffsetsBufferSize(playback_of(node)));
  });
  r.instances = graph_buffer("Animation Instances", data, [](orzo_context *, orzo_resource_node *node) {
    return sized(node, emb_GetAnimationManagerRenderInstancesSize(playback_of(node)));
  });
  r.billboards = graph_buffer("Billboard Instances", data, [](orzo_context *, orzo_resource_node *node) {
    // Room for one record per sprite, the total that the sprite compute's push block also carries.
    return sized(node, uint64_t(emb_GetTotalSprites(playback_of(node))) * embAnimation_sprite_bytes);
  });
  r.ribbons = graph_buffer("Ribbons", data, [](orzo_context *, orzo_resource_node *node) {
    return sized(node, uint64_t(emb_GetTotalRibbonSegments(playback_of(node))) * sizeof(RibbonDrawRecord));
  });
  r.ribbon_offsets = graph_buffer("Ribbon Buffer Offsets", data, [](orzo_context *, orzo_resource_node *node) {
    return sized(node, emb_GetRibbonOffsetsBufferSize(playback_of(node)));
  });
  return r;
}

// GPU half of the transfer: copies what FillPlaybackStaging wrote for this slot. Offsets and
// instances are both required; ribbon offsets are optional, so a pass without that output still
// moves the sprite lists.
void TransferAnimationDataCallback(orzo_command_list *list, void *task_data) {
  auto *data = static_cast<PlaybackPassData *>(task_data);
  orzo_buffer *offsets = orzo_GetPassOutputBuffer(list, "Buffer Offsets");
  orzo_buffer *instances = orzo_GetPassOutputBuffer(list, "Animation Instances");
  if (!data || !data->buffers || !offsets || !instances) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  // Folds the frame index onto the two staging sets: 0 and 2 use set 0, 1 and 3 use set 1.
  const uint32_t slot = orzo_CurrentFrameInFlight(list->context) & 1;
  SpriteDataPlaybackBuffers &b = *data->buffers;
  copy_staging(list, b.offset_staging[slot], offsets);
  copy_staging(list, b.instance_staging[slot], instances);
  orzo_buffer *ribbon_offsets = orzo_GetPassOutputBuffer(list, "Ribbon Buffer Offsets");
  if (ribbon_offsets && emb_AnimationManagerHasRibbons(measured_of(data)))
    copy_staging(list, b.ribbon_offset_staging[slot], ribbon_offsets);
}

// Records up to two dispatches that do not depend on each other. A missing billboard output drops
// only the sprite part, and missing ribbon buffers or a segment total of 0 drop only the ribbon
// part.
void ComputeSpriteDataCallback(orzo_command_list *list, void *task_data) {
  auto *data = static_cast<PlaybackPassData *>(task_data);
  const int32_t offsets = input_index(list, "Buffer Offsets");
  const int32_t instances = input_index(list, "Animation Instances");
  if (!data || !data->buffers || !data->playback || offsets < 0 || instances < 0) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  const SpriteDataPlaybackBuffers &b = *data->buffers;
  const int32_t billboards = output_index(list, "Billboard Instances");
  // The lists were copied in by a transfer; the dispatches reach them (and
  // every other buffer) through the bindless array.
  orzo_cmd_InsertMemoryBarrier(list, ORZO_BARRIER_COPY_TO_COMPUTE);
  // Stays false if the sprite compute was not recorded, in which case there is no earlier dispatch
  // for the ribbon one to wait on.
  bool dispatched = false;
  if (billboards >= 0) {
    const SpriteDataComputePush push =
        MakeSpriteDataPush(b, data->playback, uint32_t(offsets), uint32_t(instances), uint32_t(billboards));
    dispatched = DispatchPlaybackCompute(list, b, kPlaybackSpriteCompute, &push, sizeof push,
                                         SpriteDataGroups(push.total_sprites));
  }
  const uint32_t ribbons_drawn = emb_GetTotalRibbonSegments(data->playback);
  const int32_t ribbon_offsets = input_index(list, "Ribbon Buffer Offsets");
  const int32_t ribbons = output_index(list, "Ribbons");
  if (ribbons_drawn && ribbon_offsets >= 0 && ribbons >= 0) {
    const RibbonDataComputePush push =
        MakeRibbonDataPush(b, data->playback, uint32_t(ribbon_offsets), uint32_t(instances), uint32_t(ribbons));
    // The two dispatches touch different buffers, but through one bindless
    // array, which the validation layer sees as every buffer of the array.
    if (dispatched) orzo_cmd_InsertMemoryBarrier(list, ORZO_BARRIER_COMPUTE_TO_COMPUTE);
    DispatchPlaybackCompute(list, b, kPlaybackRibbonCompute, &push, sizeof push, SpriteDataGroups(ribbons_drawn));
  }
}

// Zeros are the starting state the decoder relies on: a box nothing was written to keeps count 0
// and reads as empty. Fill sizes must be multiples of 4, so the size is rounded down, 1026
// becoming 1024. Either output may be absent from the pass.
void ClearBoundingBoxesCallback(orzo_command_list *list, void *) {
  for (const char *name : {"Bounding Boxes", "Ribbon Bounding Boxes"})
    if (orzo_buffer *boxes = orzo_GetPassOutputBuffer(list, name))
      orzo_cmd_FillBuffer(list, boxes, 0, orzo_BufferSize(boxes) & ~uint64_t(3), 0);
}

void ComputeBoundingBoxesCallback(orzo_command_list *list, void *task_data) {
  auto *data = static_cast<PlaybackPassData *>(task_data);
  const int32_t offsets = input_index(list, "Buffer Offsets");
  const int32_t instances = input_index(list, "Animation Instances");
  const int32_t boxes = output_index(list, "Bounding Boxes");
  if (!data || !data->buffers || offsets < 0 || instances < 0 || boxes < 0) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  // The counts come from the measured manager, so the offsets and instances fed to this pass have
  // to be that manager's as well.
  const emb_animation_manager *m = measured_of(data);
  const SpriteBoundsPush push =
      MakeSpriteBoundsPush(*data->buffers, m, uint32_t(offsets), uint32_t(instances), uint32_t(boxes));
  DispatchPlaybackCompute(list, *data->buffers, kPlaybackSpriteBoundsCompute, &push, sizeof push,
                          BoundsGroups(push.total_sprites));
}

void ComputeRibbonBoundingBoxesCallback(orzo_command_list *list, void *task_data) {
  auto *data = static_cast<PlaybackPassData *>(task_data);
  const int32_t ribbon_offsets = input_index(list, "Ribbon Buffer Offsets");
  const int32_t instances = input_index(list, "Animation Instances");
  const int32_t boxes = output_index(list, "Ribbon Bounding Boxes");
  if (!data || !data->buffers || ribbon_offsets < 0 || instances < 0 || boxes < 0) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  const emb_animation_manager *m = measured_of(data);
  const RibbonBoundsPush push =
      MakeRibbonBoundsPush(*data->buffers, m, uint32_t(ribbon_offsets), uint32_t(instances), uint32_t(boxes));
  // Groups follow the segment total, not the number of ribbons.
  DispatchPlaybackCompute(list, *data->buffers, kPlaybackRibbonBoundsCompute, &push, sizeof push,
                          BoundsGroups(push.total_ribbons));
}

// ---------------------------------------------------------------------------
// Bounding boxes

uint32_t BoundsOrderKey(float value) {
  // Maps a float to an unsigned key that sorts the same way, so bounds can be compared as
  // integers. Positive values get the top bit set, negative ones have all bits flipped, which
  // reverses their order and puts them below. 1.0 (0x3F800000) becomes 0xBF800000, -1.0
  // (0xBF800000) becomes 0x407FFFFF and -2.0 becomes 0x3FFFFFFF.
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

namespace {
// Exact inverse of BoundsOrderKey. A key with the top bit set came from a positive value and just
// loses that bit; any other is flipped back, so 0x407FFFFF gives 0xBF800000, which is -1.0.
float from_key(uint32_t key) {
  const uint32_t bits = (key & 0x80000000u) ? key & 0x7FFFFFFFu : ~key;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace

bool DecodeBoundingBox(const EncodedBoundingBox &box, float min[3], float max[3]) {
  // Zeroed first, so the caller gets defined values even when the box is empty and the result is
  // false.
  for (uint32_t a = 0; a < 3; ++a) min[a] = max[a] = 0.0f;
  if (box.count == 0) return false;
  for (uint32_t a = 0; a < 3; ++a) {
    // The minimum is stored with its key inverted, so a smaller minimum has a larger stored value
    // and both ends can grow upwards from a cleared 0. For -1.0 the stored value is 0xBF800000;
    // inverting gives 0x407FFFFF, which decodes to -1.0.
    min[a] = from_key(~box.min_key[a]);
    max[a] = from_key(box.max_key[a]);
  }
  return true;
}

// Radius around the sprite's handle that covers it at any rotation: the distance to the farthest
// corner. For a 2 by 2 sprite with a centred handle it is 0.5 * sqrt(4 + 4), about 1.41; with the
// handle in a corner both sides double and it is about 2.83.
float SpriteReach(const emb_sprite_instance &sprite, const emb_animation_emitter_properties *properties) {
  const float width = float(sprite.size & 0xFFFFu) / kSizeUnit;
  const float height = float(sprite.size >> 16) / kSizeUnit;
  float hx = 0.0f, hy = 0.0f, stretch = 1.0f;
  if (properties) {
    // Moves the handle from 0..1 to -1..1 around the centre: 0.5 becomes 0, and 0 becomes -1.
    // Without properties the handle counts as centred and nothing is stretched.
    hx = properties->handle[0] * 2.0f - 1.0f;
    hy = properties->handle[1] * 2.0f - 1.0f;
    // Applies only when the low two flag bits are exactly 1; a value of 3 does not qualify. A
    // stretch of 0.5 makes the height 1.5 times as large and leaves the width alone.
    if ((properties->flags & 3u) == 1u) stretch = 1.0f + sprite.stretch;
  }
  const float rx = width * (1.0f + std::fabs(hx));
  const float ry = height * (1.0f + std::fabs(hy)) * stretch;
  return 0.5f * std::sqrt(rx * rx + ry * ry);
}

}  // namespace emb_editor
