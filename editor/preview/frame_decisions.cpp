// The decisions that shape a preview frame, without a GPU: the main frame
// graph's key, the carry of GPU instances between the per-frame instance
// buffers, the GPU particle dispatches, the lookup-data upload, the bloom
// steps and the tonemap block.
#include <algorithm>
#include <cstring>

#include "preview/preview.h"

namespace emb_editor {

// BuildMainFrameGraph passes this key's raw bytes to the graph cache, and build_graph picks its
// passes from the feature bits. An input that changes which passes get built therefore needs a bit
// here, or a cached graph of another shape would be reused.
MainFrameGraphKey ComputeMainFrameGraphKey(const FrameKeyInputs &in) {
  MainFrameGraphKey key;
  uint32_t bits = 0;
  if (in.preview_drawn) bits |= kKeyPreviewDrawn;
  if (in.ribbons) bits |= kKeyRibbons;
  if (in.sprite_data_drawn) bits |= kKeySpriteDataView;
  // Comes on top of kKeySpriteDataView: with the view bit alone, build_graph adds just a pass that
  // clears the target.
  if (in.sprite_data_drawn && in.bake_done && in.playback_manager) bits |= kKeySpriteData;
  if (in.animation_view) bits |= kKeyAnimationView;
  if (in.emitter_selected) bits |= kKeyShapePreview;
  if (in.preset_requested) bits |= kKeyPresetThumbnail;
  if (in.tonemap) bits |= kKeyTonemap;
  if (in.bloom) bits |= kKeyBloom;
  if (in.mask_view) bits |= kKeyMaskView;
  if (in.preset_ribbons) bits |= kKeyPresetRibbons;
  if (in.interface_draws) bits |= kKeyInterface;
  // Instances still held from an earlier tick need these passes too, even with no new records,
  // because the carry between buffers is one of them.
  if (in.preview_drawn && in.gpu_pool && (in.gpu_upload_records != 0 || in.gpu_instances_held != 0)) {
    bits |= kKeyGpuParticles;
    if (in.carry_mode == kCarryFromPrevious) bits |= kKeyCarryFromPrevious;
    if (in.carry_mode == kCarryIntoPrevious) bits |= kKeyCarryIntoPrevious;
  }
  key.features = bits;
  if (in.animation_view) {
    key.bloom_mips = in.effect_record ? in.animation_bloom_mips : 0;
    key.post_effect_hash = in.effect_record ? in.animation_stack_hash : 0;
  } else {
    key.bloom_mips = in.effect_record ? in.preview_bloom_mips : kDefaultBloomMips;
  }
  return key;
}

// ---------------------------------------------------------------------------
// GPU instance carry

void ResetGpuReadback(GpuParticleState *s) {
  // Called when the upload copy fails. With the count at zero, the next DecideGpuCarry finds
  // nothing to carry and so never copies a range that was not written.
  s->layers = LayerRanges{};
  s->instance_count = 0;
  s->holding_buffer = kNoHoldingBuffer;
  s->carry_mode = kCarryNone;
  s->carry_count = 0;
}

// Returns the end of the GPU instance range, which the caller reserves in the layer, or 0 to
// reserve nothing. An offset of 100 with 50 instances gives 150.
uint32_t DecideGpuCarry(GpuParticleState *s, bool fetched, const emb_gpu_particle_frame &frame,
                        uint32_t current_buffer) {
  const bool published = s->published != 0;
  // Read once and cleared, so each publish affects a single call.
  s->published = 0;
  s->carry_mode = kCarryNone;
  s->carry_count = 0;
  if (fetched) {
    // The last instances sit in the buffer the simulation is about to
    // overwrite: keep them in the other one first.
    if (s->instance_count != 0 && s->holding_buffer == current_buffer) {
      s->carry_mode = kCarryIntoPrevious;
      // Takes the old range before the assignments below replace it with the new frame's.
      s->carry_offset = s->instance_offset;
      s->carry_count = s->instance_count;
    }
    s->instance_offset = frame.first_instance;
    s->instance_count = frame.instance_total;
    s->holding_buffer = frame.instance_total ? current_buffer : kNoHoldingBuffer;
    for (int l = 0; l < 4; ++l) {
      s->layers.start[l] = frame.layer_first_instance[l];
      s->layers.count[l] = frame.layer_instance_count[l];
    }
    return s->instance_offset + s->instance_count;
  }
  if (published) {
    // The stage moved on without GPU data: the old instances are gone.
    for (uint32_t &count : s->layers.count) count = 0;
    s->instance_count = 0;
    s->holding_buffer = kNoHoldingBuffer;
    return 0;
  }
  // No new tick, but the layer now writes to the other buffer: the held instances are copied
  // across and the holder moves with them, so a second call on the same buffer copies nothing.
  if (s->instance_count != 0 && s->holding_buffer != current_buffer) {
    s->carry_mode = kCarryFromPrevious;
    s->carry_offset = s->instance_offset;
    s->carry_count = s->instance_count;
    s->holding_buffer = current_buffer;
    return s->instance_offset + s->instance_count;
  }
  return 0;
}

std::vector<GpuDispatch> PlanGpuDispatches(const void *records, uint32_t count) {
  std::vector<GpuDispatch> plan;
  if (!records) return plan;
  const uint8_t *bytes = static_cast<const uint8_t *>(records);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t particles = 0;
    // The particle count sits at byte 20 of each record; memcpy reads it without requiring
    // alignment.
    std::memcpy(&particles, bytes + size_t(i) * embGPUFrame_emitter_record_bytes + 20, 4);
    if (particles == 0) continue;
    // Rounds up to groups of 256: 256 particles take one group, 257 take two. The record's own
    // index is kept, so skipped emitters do not shift it.
    plan.push_back({i, (particles + 255) / 256});
  }
  return plan;
}

void EnsureStagingBuffer(orzo_device *device, orzo_buffer **slot, uint64_t bytes) {
  if (*slot && orzo_BufferSize(*slot) >= bytes) return;
  uint64_t old_size = *slot ? orzo_BufferSize(*slot) : 0;
  // Grows by at least half to avoid reallocating on every small increase: 1000 bytes asked for
  // 1001 become 1500. The old contents are not kept.
  uint64_t size = std::max<uint64_t>(std::max<uint64_t>(bytes, old_size + old_size / 2), 1);
  if (*slot) orzo_FreeBuffer(*slot);
  *slot = orzo_CreateStagingBuffer(device, size, nullptr);
}

// ---------------------------------------------------------------------------
// Lookup data

bool UploadLookupSlot(LookupUploadState *state, uint32_t slot, bool request_pending, bool file_job_busy, uint64_t bytes,
                      const std::function<bool(uint32_t)> &upload) {
  slot &= 1;
  // The changed flag stays set on this path, so the slot is tried again on a later call.
  if (request_pending || file_job_busy || !state->changed[slot] || bytes == 0) return false;
  if (!upload(slot)) return false;
  // Cleared after a successful upload only; a failed one is retried.
  state->changed[slot] = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Bloom and tonemapping

std::vector<BloomStep> PlanBloom(uint32_t width, uint32_t height, uint32_t mips) {
  std::vector<BloomStep> steps;
  if (mips < 2) return steps;
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  uint32_t w = width, h = height;
  for (uint32_t i = 1; i < mips; ++i) {
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
    // Groups cover 8 by 8 texels, rounded up: level 1 of 1920x1080 is 960x540 and takes 120x68
    // groups.
    steps.push_back({BloomStep::kDown, i, (w + 7) / 8, (h + 7) / 8});
  }
  steps.push_back({BloomStep::kCopy, mips - 1, 0, 0});
  // Tests before decrementing, so the unsigned index ends safely after level 0. Three mips give a
  // copy of level 2, then up steps for levels 1 and 0.
  for (uint32_t i = mips - 1; i-- > 0;) {
    uint32_t mw = std::max(width >> i, 1u), mh = std::max(height >> i, 1u);
    steps.push_back({BloomStep::kUp, i, (mw + 7) / 8, (mh + 7) / 8});
  }
  return steps;
}

PreviewPostSettings NoEffectPostSettings() {
  PreviewPostSettings s;
  s.blur_falloff = 0;
  s.blur_radius = 0;
  return s;
}

TonemapPush MakeTonemapPush(const PreviewPostSettings &s, uint32_t input_index, int32_t background_index,
                            uint32_t sampler_index, uint32_t width, uint32_t height) {
  TonemapPush p{};
  p.input_index = input_index;
  // A negative index means no background. It is sent as 0, which could also be a real index, so
  // has_background tells the two apart.
  p.background_index = background_index >= 0 ? uint32_t(background_index) : 0;
  p.sampler_index = sampler_index;
  p.exposure = s.exposure;
  p.white_point = s.white_point;
  p.contrast = s.contrast;
  p.saturation = s.saturation;
  p.vignette_strength = s.vignette_strength;
  p.vignette_radius = s.vignette_radius;
  p.chromatic_aberration = s.chromatic_aberration;
  for (int i = 0; i < 3; ++i) {
    p.lift[i] = s.lift[i];
    p.gamma[i] = s.gamma[i];
    p.gain[i] = s.gain[i];
  }
  p.radial_blur = s.radial_blur;
  p.blur_centre[0] = s.blur_centre[0];
  p.blur_centre[1] = s.blur_centre[1];
  p.blur_falloff = s.blur_falloff;
  p.blur_radius = s.blur_radius;
  p.blur_radius_falloff = s.blur_radius_falloff;
  p.sharpen = s.sharpen;
  // The clamp to 1 avoids dividing by zero for an empty view.
  p.texel[0] = 1.0f / float(std::max(width, 1u));
  p.texel[1] = 1.0f / float(std::max(height, 1u));
  p.zero = 0;
  p.has_background = background_index >= 0 ? 1 : 0;
  return p;
}

}  // namespace emb_editor
