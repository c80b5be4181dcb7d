// Recording for the Export window: a recording loaded into the editor's
// playback manager, and each recorded frame's world-space box measured on
// the GPU (one graph per frame, the boxes read back in groups of 256 sprites
// and folded on the CPU) into the recording's frame records, which auto-fit,
// the bounds overlay and the crop read.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "app/editor.h"
#include "export/export.h"
#include "library/properties_internal.h"
#include "preview/preview_internal.h"
#include "preview/sprite_data_playback.h"
#include "stage/recording/recording_internal.h"

namespace emb_editor {

// Loads a recording into the playback manager and gives its frames a measured box. RecordAnimation
// resets the manager, adds the sprite data and one instance, reserves the sprite buffers and then
// calls ComputeAnimationBounds, which needs those in place. For a frame, that method swaps the
// manager's draw lists for a single hand-made instance, runs transfer, clear, compute and
// read-back passes, and folds the boxes on the CPU. While it measures, the preview's measured
// manager and playback pass point at the manager being measured; both are set again at the end.
uint32_t AnimationBoundsBoxCount(uint32_t count) { return count ? BoundsGroups(count) : 0; }

// Starts from an inverted box, so the first box that decodes replaces both corners; boxes that
// DecodeBoundingBox rejects are skipped. Boxes spanning x -1..2 and 0..5 fold to -1..5.
bool FoldAnimationBounds(const EncodedBoundingBox *boxes, uint32_t count, float min[3], float max[3]) {
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    min[k] = FLT_MAX;
    max[k] = -FLT_MAX;
  }
  for (uint32_t i = 0; i < count; ++i) {
    float lo[3], hi[3];
    if (!DecodeBoundingBox(boxes[i], lo, hi)) continue;
    any = true;
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], lo[k]);
      max[k] = std::max(max[k], hi[k]);
    }
  }
  // The inverted start values must not leave this function: auto-fit skips a frame by its zero
  // diagonal, and an inverted box squares to infinity, which would count as content.
  if (!any)
    for (int k = 0; k < 3; ++k) min[k] = max[k] = 0.0f;
  return any;
}

namespace {

// The read-back pass: the frame's boxes into a host-visible buffer (inside
// the graph: immediate commands wait for the queues a frame's graphs hold).
void read_back_boxes(orzo_command_list *list, void *) {
  // The two names must match those given to the imported buffers in ComputeAnimationBounds.
  orzo_buffer *boxes = orzo_GetPassInputBuffer(list, "Bounding Boxes");
  orzo_buffer *host = orzo_GetPassOutputBuffer(list, "Bounding Box Read-Back");
  if (!boxes || !host) return;
  // The two buffers are sized separately, so the smaller size limits the copy. The caller checks
  // that the host buffer holds all the groups it wants.
  orzo_cmd_CopyBuffer(list, boxes, host, std::min(orzo_BufferSize(boxes), orzo_BufferSize(host)));
}

}  // namespace

// Measures the first n frames, at most those recorded; later frames keep the corners they had. The
// manager's draw lists come back empty.
void Editor::ComputeAnimationBounds(emb_animation_manager *m, emb_effect_descriptor *effect, uint32_t n) {
  if (!m || !effect || !emb__has_object_tag(m, emb_object_animation_manager)) return;
  emb_sprite_data_info *info = m->effects.Find(effect->path_hash);
  if (!info) return;
  n = std::min(n, info->frames.size);
  PreviewRenderer &p = preview;
  ReserveBoundingBoxBuffer(this, std::max(n, 1u));
  p.measured_manager = m;
  p.playback_pass = PlaybackPassData{device, &p.playback, m, m};
  const emb_sprite_data_settings *recorded = emb__get_descriptor_sprite_data_settings(effect);
  // Frame times are in milliseconds, with 60 frames per second when the effect gives no rate. At
  // 30 per second, frame 3 is measured at 100 ms.
  const float rate = recorded && recorded->recording_frame_rate > 0 ? recorded->recording_frame_rate : 60.0f;
  const uint32_t effect_index = m->effects.GetIndex(effect->path_hash);
  std::vector<EncodedBoundingBox> boxes;
  orzo_buffer *read_back = nullptr;
  float time = 0;
  for (uint32_t e = 0; e < n; ++e, time += 1000.0f / rate) {
    emb_frame_meta &frame = info->frames.data[e];
    // No position is set on this instance, so the boxes leave out the profile's position;
    // AutoFitAnimationFrame adds it when it reads them.
    emb_animation_instance record{};
    record.scale = 1.0f;
    record.sprite_count = frame.total_sprites;
    record.frame_count = info->frame_count;
    record.first_sprite = frame.first_sprite;
    record.effect_index = effect_index;
    record.time = time;
    record.length = info->animation_length_in_time;
    m->draw_instances.clear();
    m->sprite_offsets.clear();
    m->draw_instances.push_back(record);
    m->sprite_offsets.push_back(frame.total_sprites);
    emb_UpdateAnimationManagerMetrics(m);
    // 600 sprites need three boxes. A frame without sprites gives 0, which skips the graph and
    // leaves the zero box.
    const uint32_t groups = AnimationBoundsBoxCount(frame.total_sprites);
    bool measured = false;
    if (groups && device && context) {
      ReserveBoundingBoxBuffer(this, groups);
      FillPlaybackStaging(device, &p.playback, m, orzo_CurrentFrameInFlight(context));
      if (orzo_BeginComputeFrameGraph(context, "Bounding Boxes", nullptr) == 1) {
        orzo_resource_node *box_node =
            orzo_ImportBufferResource("Bounding Boxes", p.playback.bounding_boxes.buffer, nullptr);
        orzo_FlagResourceEssential(box_node);
        const PlaybackResources r = AddPlaybackResources(&p.playback_pass);
        orzo_BeginTransferPass("Transfer Animation Data");
        orzo_ConnectOutput(r.offsets);
        orzo_ConnectOutput(r.instances);
        orzo_SetPassTask(TransferAnimationDataCallback, &p.playback_pass);
        orzo_EndPass();
        // One box buffer serves all the frames, so what the previous frame left has to be cleared
        // before the compute pass writes.
        orzo_BeginTransferPass("Clear Bounding Boxes");
        orzo_ConnectOutput(box_node);
        orzo_SetPassTask(ClearBoundingBoxesCallback, &p.playback_pass);
        orzo_EndPass();
        orzo_BeginComputePass("Compute Bounding Boxes");
        orzo_ConnectInput(r.offsets);
        orzo_ConnectInput(r.instances);
        orzo_ConnectOutput(box_node);
        orzo_SetPassTask(ComputeBoundingBoxesCallback, &p.playback_pass);
        orzo_EndPass();
        // The same read-back buffer is offered again for the next frame and freed once after the
        // loop, so it may be larger than this frame needs.
        EnsureStagingBuffer(device, &read_back, uint64_t(groups) * kBoundingBoxBytes);
        orzo_resource_node *host = orzo_ImportBufferResource("Bounding Box Read-Back", read_back, nullptr);
        orzo_FlagResourceEssential(host);
        orzo_BeginTransferPass("Read Back Bounding Boxes");
        orzo_ConnectInput(box_node);
        orzo_ConnectOutput(host);
        orzo_SetPassTask(read_back_boxes, nullptr);
        orzo_EndPass();
        // The flush waits for the GPU, which is why the boxes can be read through the host pointer
        // just below.
        measured = FlushExportGraph(context, orzo_EndFrameGraph());
      }
    }
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    if (measured && read_back && orzo_BufferSize(read_back) >= uint64_t(groups) * kBoundingBoxBytes) {
      boxes.resize(groups);
      std::memcpy(boxes.data(), orzo_BufferData(read_back), size_t(groups) * kBoundingBoxBytes);
      FoldAnimationBounds(boxes.data(), groups, lo, hi);
    }
    // Written whatever happened above: an empty frame or a failed graph stores zeros over any
    // corners from an earlier measurement.
    for (int k = 0; k < 3; ++k) {
      frame.min_corner[k] = lo[k];
      frame.max_corner[k] = hi[k];
    }
  }
  // Drops the last hand-made instance, so that the measurement leaves nothing to draw.
  m->draw_instances.clear();
  m->sprite_offsets.clear();
  if (read_back) orzo_FreeBuffer(read_back);
  p.measured_manager = nullptr;
  p.playback_pass = PlaybackPassData{device, &p.playback, p.playback_manager, nullptr};
}

// True only when an instance of the recording exists at the end. A playback manager with a valid
// tag is reused; otherwise a new one is created and handed to the editor.
bool Editor::RecordAnimation(emb_effect_descriptor *effect, emb_sprite_data *source, int32_t frame_count) {
  if (!effect) return false;
  PreviewRenderer &p = preview;
  emb_animation_manager *m = p.playback_manager;
  if (!m || !emb__has_object_tag(m, emb_object_animation_manager)) {
    m = emb_CreateAnimationManager(10, 100000);
    if (!m) return false;
    SetPlaybackAnimationManager(m);
  }
  emb_ResetAnimationManager(m);
  // Without a source the library's sprite data is played, recorded first
  // when the effect has none: from the Preview's camera, whose Sprite Data
  // view shows it.
  const orzo_vec3 eye = source ? cameras.animation.position : cameras.preview.position;
  const float camera[3] = {eye.x, eye.y, eye.z};
  const bool added = emb_AddSpriteDataToAnimationManager(m, effect, p.stage, camera, source);
  const emb_sprite_data_info *info = added ? m->effects.Find(effect->path_hash) : nullptr;
  // A failed add and a recording without frames end alike: the manager is reset again and the
  // count cleared, so no half-loaded recording stays behind.
  if (!info || info->frames.size == 0) {
    emb_ResetAnimationManager(m);
    animation_count = 0;
    notifications.Notify(kIconWarning, "Nothing was recorded",
                         "The effect didn't spawn any particles or ribbons while recording.");
    return false;
  }
  const uint32_t slot = emb_AddAnimationInstance(m, effect->path_hash, 0);
  ReserveSpriteDataBuffers(this, m);
  // Clamped before the cast: -1 would turn into 4294967295 and measure all the recorded frames
  // instead of none.
  ComputeAnimationBounds(m, effect, uint32_t(std::max(frame_count, 0)));
  const emb_animation_instance *instance = slot == EMB_NO_INDEX ? nullptr : emb_GetAnimationInstance(m, slot);
  if (instance) {
    emb_animation_settings *s = GetActiveProfileSettings(effect);
    // Set after the measurement, which works without it; an effect without active settings is
    // placed at the origin.
    const float position[3] = {s ? s->position_x : 0.0f, s ? s->position_y : 0.0f, s ? s->position_z : 0.0f};
    emb_SetAnimationInstancePosition(m, slot, position);
  }
  animation_count = instance ? 1 : 0;
  animation_length_ms = instance ? instance->length : 0.0f;
  return instance != nullptr;
}

}  // namespace emb_editor
