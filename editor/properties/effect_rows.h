// What the effect rows share with the rest of the editor: the summary of an
// effect's GPU emitters that the draw-order and spawn-location rows and the
// Insights window show.
#pragma once

#include <cstdint>

#include "emberloom.h"

namespace emb_editor {

inline constexpr uint32_t kGpuNoteSomeOnGpu = 1;  // some particle emitter runs on the GPU
inline constexpr uint32_t kGpuNoteWarmUpWithUserLocations = 2;  // a warm-up with user spawn locations
inline constexpr uint32_t kGpuNoteUnorderedGpu = 4;  // GPU emitters while a draw order is chosen
inline constexpr uint32_t kGpuNoteAllOnGpu = 8;  // every particle emitter runs on the GPU

// The note bits of an effect over its direct particle-emitter children; 0
// for anything but an effect.
uint32_t EffectGpuNoteFlags(const emb_effect_descriptor *descriptor);

}  // namespace emb_editor
