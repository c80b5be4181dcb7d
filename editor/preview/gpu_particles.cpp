// GPU particles of the preview: the compute of the GPU particle shader with
// the pool it simulates in (one device-local storage buffer holding the three
// per-slot sections the runtime lays out for the preview stage), the push
// block of each of its dispatches, and the user spawn location that effects
// spawning at user locations (GPU emitters among them) get in the preview.
#include <cstdio>

#include "app/editor.h"
#include "app/resource_package.h"
#include "preview/preview_internal.h"
#include "stage/stage_internal.h"

namespace emb_editor {

namespace {

constexpr const char *kGpuParticleShader = "emb_gpu_particles.spv";
constexpr const char *kGpuParticleCompute = "GPU Particles Compute";

}  // namespace

void Editor::CreateGpuParticleCompute() {
  PreviewRenderer &p = preview;
  if (!device || !p.stage) return;
  orzo_handle &shader = p.compute_shaders[kComputeGpuParticles];
  orzo_handle &compute = p.computes[kComputeGpuParticles];
  shader = LoadShaderFromPackage(device, kGpuParticleShader, ORZO_SHADER_COMPUTE);
  emb_GetGPUParticleBufferSizes(&p.gpu_layout, p.stage);
  if (orzo_IsEmptyHandle(shader) || p.gpu_layout.total_bytes == 0) {
    std::printf("Render set-up: no GPU particle shader or capacity; GPU emitters are not drawn.\n");
    return;
  }
  compute = orzo_CreateCompute(device, kGpuParticleCompute, shader);
  if (orzo_IsEmptyHandle(compute)) {
    std::printf("Render set-up: \"%s\" could not be made; GPU emitters are not drawn.\n", kGpuParticleCompute);
    return;
  }
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_DEVICE);
  p.gpu_pool = orzo_CreateBuffer(device, p.gpu_layout.total_bytes, &info);
  if (p.gpu_pool) p.gpu_pool_index = orzo_AcquireStorageBufferIndex(device, p.gpu_pool);
  if (p.gpu_pool && p.gpu_pool_index < 0) {
    orzo_FreeBuffer(p.gpu_pool);
    p.gpu_pool = nullptr;
  }
  if (!p.gpu_pool)
    std::printf("Render set-up: no GPU particle pool of %llu bytes; GPU emitters are not drawn.\n",
                static_cast<unsigned long long>(p.gpu_layout.total_bytes));
}

void Editor::UpdatePreviewSpawnLocation() {
  PreviewRenderer &p = preview;
  uint32_t slot = EMB_NO_INDEX;
  if (p.stage && p.effect_handle != EMB_NO_INDEX) {
    emb_CompleteStageUpdate(p.stage);
    slot = emb__effect_slot_of_handle(p.stage, p.effect_handle);
  }
  if (slot == EMB_NO_INDEX || slot >= p.stage->effects.size ||
      !(p.stage->effects[slot].descriptor_flags & embEffectFlag_user_spawn_locations)) {
    p.spawn_location_effect = EMB_NO_INDEX;
    p.spawn_location = ~uint64_t(0);
    return;
  }
  const float *at = p.stage->effects[slot].position;
  if (p.spawn_location_effect == p.effect_handle && p.spawn_location != ~uint64_t(0)) {
    emb_UpdateSpawnLocation(p.stage, p.spawn_location, at);
    return;
  }
  p.spawn_location_effect = p.effect_handle;
  p.spawn_location = emb_AddSpawnLocation(p.stage, p.effect_handle, at, 0);
}

void MakeGpuParticlePush(uint32_t push[16], uint32_t record, uint32_t pool_index, uint32_t instance_index,
                         uint32_t lookup_index, uint32_t upload_index, const emb_gpu_particle_buffer_sizes &layout,
                         const uint32_t element_offsets[3]) {
  push[0] = record;
  push[1] = push[2] = push[3] = pool_index;
  push[4] = instance_index;
  push[5] = lookup_index;
  push[6] = push[7] = push[8] = push[9] = upload_index;
  push[10] = layout.section2_element;
  push[11] = layout.section3_element;
  push[12] = element_offsets[0];
  push[13] = element_offsets[2];
  push[14] = element_offsets[1];
  push[15] = 0;
}

}  // namespace emb_editor
