// The preview input's steps on an editor whose preview stage plays an
// effect (no window): a drag of an effect whose camera settings attach it to
// the camera puts it at the camera whatever the ray, and marks the instance;
// the trail moves the effect inside the preview, waits after a drag, keeps
// still in a preview too small for it, and stops for attach-to-camera.
#include <gtest/gtest.h>

#include <cmath>

#include "app/editor.h"
#include "runtime/stage/tick_fixture.h"
#include "stage/stage_internal.h"

using emb_editor::Editor;

namespace {

class PreviewInputSteps : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    editor_ = std::make_unique<Editor>();
    Editor &e = *editor_;
    e.SetDefaultSettings();
    orzo_CreateCamera(&e.cameras.preview);
    e.cameras.preview.position = {0, 3.5f, 7.5f};
    orzo_CameraSetYaw(&e.cameras.preview, -90.0f);
    orzo_CameraSetPitch(&e.cameras.preview, -30.0f);
    orzo_CameraSetFoV(&e.cameras.preview, 60.0f);
    orzo_CameraUpdateFront(&e.cameras.preview);
    stage_ = MakeStage();
    e.preview.stage = stage_;
    effect_ = Still("Cloud");
    e.preview.effect_handle = emb__add_effect_to_stage(stage_, effect_);
    ASSERT_NE(e.preview.effect_handle, EMB_NO_INDEX);
    e.preview.camera_settings.fov = 1.0471976f;
    e.preview.camera_settings.view_mode = 1;
    e.preview.camera_settings.effect_z_offset = 5.0f;
    e.preview_input.size[0] = 1000;
    e.preview_input.size[1] = 500;
  }
  void TearDown() override {
    editor_->preview.stage = nullptr;
    editor_->settings.Free();
    editor_.reset();
    TickTest::TearDown();
  }
  uint32_t InstanceFlags() {
    emb_CompleteStageUpdate(stage_);
    const uint32_t slot = emb__effect_slot_of_handle(stage_, editor_->preview.effect_handle);
    return stage_->effects.data[slot].flags;
  }
  float *Position() { return editor_->selection_ops.effect_position; }

  std::unique_ptr<Editor> editor_;
  emb_stage *stage_ = nullptr;
  emb_effect_descriptor *effect_ = nullptr;
};

}  // namespace

TEST_F(PreviewInputSteps, ADragPutsAnEffectAttachedToTheCameraAtTheCamera) {
  Editor &e = *editor_;
  e.preview_input.cursor[0] = 100;  // far from the centre
  e.preview_input.cursor[1] = 400;
  e.preview.camera_settings.attach_effect_to_camera = 1;
  e.DragPreviewEffect();
  EXPECT_FLOAT_EQ(Position()[0], 0.0f);
  EXPECT_FLOAT_EQ(Position()[1], 3.5f);
  EXPECT_FLOAT_EQ(Position()[2], 7.5f);
  EXPECT_NE(InstanceFlags() & emb_editor::core::kAttachToCameraFlag, 0u);
  EXPECT_EQ(e.preview_input.autoplay.drag_countdown, emb_editor::core::kDragCountdownSeconds);
  EXPECT_EQ(e.preview_input.drag_restart, 1);

  // Not attached: the floor under the cursor (the centre ray meets it well
  // within the reach of 5 units: 3.5 / sin 30 = 7 units would not).
  e.preview.camera_settings.attach_effect_to_camera = 0;
  e.preview_input.cursor[0] = 500;
  e.preview_input.cursor[1] = 480;
  e.DragPreviewEffect();
  EXPECT_EQ(InstanceFlags() & emb_editor::core::kAttachToCameraFlag, 0u);
  EXPECT_NEAR(Position()[1], 0.0f, 1e-3f) << "on the floor";
  EXPECT_EQ(e.preview_input.effect_drag_active, 1);
  // Near the horizon the floor lies beyond the reach: the effect stops at it.
  e.preview_input.cursor[1] = 200;
  e.DragPreviewEffect();
  const float *p = Position();
  const float distance =
      std::sqrt((p[0] - 0) * (p[0] - 0) + (p[1] - 3.5f) * (p[1] - 3.5f) + (p[2] - 7.5f) * (p[2] - 7.5f));
  EXPECT_GT(p[1], 0.0f);
  EXPECT_GT(distance, 5.0f) << "five units of view depth, a little more along a ray off the centre";
  EXPECT_LT(distance, 6.0f);
}

TEST_F(PreviewInputSteps, TheTrailMovesTheEffectInsideThePreviewAndWaitsAfterADrag) {
  Editor &e = *editor_;
  EXPECT_FALSE(e.UpdatePreviewTrail()) << "trail mode is off";
  emb__set_key_value_bool(&e.settings, "preview_trail_mode", true);
  e.seconds_clock = 10.0;
  ASSERT_TRUE(e.UpdatePreviewTrail());
  EXPECT_EQ(e.preview_input.trail_anchor_valid, 1);
  const float first[3] = {Position()[0], Position()[1], Position()[2]};
  e.seconds_clock = 11.0;
  ASSERT_TRUE(e.UpdatePreviewTrail());
  const float moved =
      std::fabs(Position()[0] - first[0]) + std::fabs(Position()[1] - first[1]) + std::fabs(Position()[2] - first[2]);
  EXPECT_GT(moved, 0.01f) << "a second later the effect is elsewhere on the figure";
  // Inside the preview: the effect projects within its margins.
  float view[16], projection[16];
  emb_editor::core::PreviewViewMatrices(e.cameras.preview, 1000, 500, view, projection);
  for (double t = 11.0; t < 40.0; t += 0.7) {
    e.seconds_clock = t;
    ASSERT_TRUE(e.UpdatePreviewTrail());
    const orzo_vec2 at = orzo_WorldToScreen({Position()[0], Position()[1], Position()[2]}, 1000, 500, projection, view);
    EXPECT_GT(at.x, 0.0f) << t;
    EXPECT_LT(at.x, 1000.0f) << t;
    EXPECT_GT(at.y, 0.0f) << t;
    EXPECT_LT(at.y, 500.0f) << t;
  }

  // A preview too small freezes the trail without forgetting its anchor.
  e.preview_input.size[0] = 20;
  EXPECT_FALSE(e.UpdatePreviewTrail());
  EXPECT_EQ(e.preview_input.trail_anchor_valid, 1);
  e.preview_input.size[0] = 1000;
  // A drag stops it for four seconds; attach-to-camera stops it too.
  e.preview_input.autoplay.drag_countdown = 1;
  EXPECT_FALSE(e.UpdatePreviewTrail());
  EXPECT_EQ(e.preview_input.trail_anchor_valid, 0);
  e.preview_input.autoplay.drag_countdown = 0;
  EXPECT_TRUE(e.UpdatePreviewTrail());
  e.preview.camera_settings.attach_effect_to_camera = 1;
  EXPECT_FALSE(e.UpdatePreviewTrail());
}

TEST_F(PreviewInputSteps, TheTrailToggleActsOncePerInterfaceFrame) {
  Editor &e = *editor_;
  e.TogglePreviewTrailMode();
  e.TogglePreviewTrailMode();  // the menu and the shortcut in one frame
  EXPECT_TRUE(emb__get_key_value_bool(&e.settings, "preview_trail_mode"));
  EXPECT_EQ(e.frame.preview_trail_mode, 1);
  e.files.command_handled = false;
  e.TogglePreviewTrailMode();
  EXPECT_FALSE(emb__get_key_value_bool(&e.settings, "preview_trail_mode"));
}
