// Internal functions of the preview rendering: the pass tasks of the main
// frame graph and the per-frame steps the editor object calls.
#pragma once

#include "orzo.h"
#include "preview/preview.h"

namespace emb_editor {

// Positions in PreviewRenderer::computes.
enum PreviewCompute : uint32_t {
  kComputeImageProcessor = 0,
  kComputeDownsampler = 1,
  kComputeUpsampler = 2,
  kComputeGpuParticles = 3,
};

// What one bloom pass works on (its task data): the editor, the level it
// writes and the chain's level count.
struct BloomPassData {
  Editor *editor;
  uint32_t mip;
  uint32_t mips;
};

// Pass tasks (task data: the editor, or the bloom pass data).
void BackgroundPassCallback(orzo_command_list *list, void *editor);
void PreviewPassCallback(orzo_command_list *list, void *editor);
void CarryGpuInstancesCallback(orzo_command_list *list, void *editor);
void TransferGpuParticleDataCallback(orzo_command_list *list, void *editor);
void SimulateGpuParticlesCallback(orzo_command_list *list, void *editor);
void DownsamplerPassCallback(orzo_command_list *list, void *editor);
void BloomCopyCallback(orzo_command_list *list, void *editor);
void UpsamplerPassCallback(orzo_command_list *list, void *editor);
void FinalRenderCallback(orzo_command_list *list, void *editor);
void TonemapPassCallback(orzo_command_list *list, void *editor);

// The viewport widgets over the tonemapped preview (inside the tonemap
// pass): lines, triangles, spheres, each only with records and a pipeline.
void DrawPreviewWidgets(orzo_command_list *list, Editor *editor);

// The library layer (the instance layer of the library draw state).
orzo_handle LibraryLayer(const Editor *editor);
// The preview size, truncated, at least 1 x 1.
void PreviewTargetSize(const Editor *editor, uint32_t *width, uint32_t *height);

}  // namespace emb_editor
