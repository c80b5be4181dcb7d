// The editor's read-back of a tick's GPU particles when its upload cannot be
// staged (no staging buffer can be made: here, no device): nothing simulates
// that tick, so none of its instance range is drawn that frame, and nothing
// is uploaded.
#include <gtest/gtest.h>

#include "app/editor.h"
#include "runtime/stage/gpu_fixture.h"

namespace {

class GpuReadback : public GpuEmitterTest {};

TEST_F(GpuReadback, ATickWhoseUploadCannotBeStagedDrawsNoGpuInstances) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.sprites_per_layer = 64;
  info.gpu_particle_capacity = 1024;
  emb_stage *stage = MakeStage(info);
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(emb__add_effect_to_stage(stage, GpuEffect("Sparks", 2, 64, 600.0f)), EMB_NO_INDEX);
  emb__do_stage_update(stage, 1000.0 / 60.0, 3, 1);

  emb_editor::Editor editor;
  emb_editor::PreviewRenderer &p = editor.preview;
  p.stage = stage;
  // A pool stands for the GPU side; the read-back only asks whether there is one.
  orzo_buffer *const pool = reinterpret_cast<orzo_buffer *>(&editor);
  p.gpu_pool = pool;
  editor.preview_drawn = 1;
  // Instances held from an earlier tick (kept by a frame without new data).
  p.gpu.instance_count = 40;
  p.gpu.layers.count[0] = 40;
  editor.ReadBackGpuParticles();
  emb_gpu_particle_frame again;
  EXPECT_FALSE(emb_GetGPUParticleFrame(stage, &again)) << "the tick's data was fetched";
  EXPECT_EQ(p.gpu.upload_record_count, 0u) << "nothing to simulate";
  EXPECT_EQ(p.gpu.upload_bytes, 0u);
  EXPECT_EQ(p.gpu.instance_count, 0u) << "no instances held from the unstaged tick";
  for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(p.gpu.layers.count[l], 0u) << "layer " << l << " draws nothing";
  EXPECT_EQ(p.gpu.carry_mode, uint32_t(emb_editor::kCarryNone));
  p.gpu_pool = nullptr;
  p.stage = nullptr;
}

}  // namespace
