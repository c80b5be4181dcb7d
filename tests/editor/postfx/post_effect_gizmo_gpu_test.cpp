// The image layer's canvas gizmo with injected mouse input, on a picture
// with a real texture (lavapipe with the validation layer): dragging the
// picture moves it, a corner scales it, the handle above it turns it, each
// drag is one undo step when the button is let go, Escape and a click off
// the picture end the selection.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <memory>

#include "editor/properties/properties_fixture.h"
#include "history/history.h"
#include "images/image_library.h"
#include "images/image_textures.h"
#include "orzo/device/device_fixture.h"
#include "postfx/post_effect_editing.h"
#include "postfx/post_effect_images.h"
#include "support/headless_ui.h"
#include "support/leak_check_pause.h"

using namespace emb_editor;

namespace {

class PostEffectGizmoTest : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    SKIP_WITHOUT_VULKAN();
    pause_ = std::make_unique<LeakCheckPause>();
    device_ = MakeValidatedTestDevice();
    ASSERT_NE(device_, nullptr);
    orzo_sampler_info clamp;
    orzo_CreateSamplerInfoClampToEdge(&clamp);
    sampler_ = orzo_CreateSampler(device_, &clamp);
    ASSERT_NE(orzo_GetSampler(sampler_), nullptr);
    const int32_t sampler_index = orzo_AcquireSamplerIndex(device_, orzo_GetSampler(sampler_));

    ImageBitmap b{};
    b.width = b.height = 16;
    b.channels = b.bytes_per_pixel = 4;
    b.stride = 16 * 4;
    b.size = 16 * 16 * 4;
    b.format = VkFormat_R8G8B8A8_UNORM;
    b.pixels = static_cast<uint8_t *>(std::calloc(b.size, 1));
    CollectionImage *image = AddImageToCollection(editor->images.collection, b, true, 1, 16, 16, ImageFormat_Rgba);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(CreateParticleImageTexture(device_, editor->images.collection, sampler_index, nullptr), 1u);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(StoreStillImageRecord(editor->images, image, "logo.png", bytes, 4, 16, 16, 0x99), 0x99u);

    editor->files.history = &editor->history;
    editor->files.current.library = library;
    effect = AddEffect("Cloud");
    IndexLibraryForEditing(editor->history, library);
    editor->selection.current_effect.Set(effect);
    EffectProfiles *profiles = editor->GetAnimationProfiles(effect);
    ASSERT_NE(profiles, nullptr);
    profile = &profiles->list[profiles->active];
    profile->settings.frame_width = 64;
    profile->settings.frame_height = 32;
    PostEffect layer = MakePostEffect(PostEffectType_ImageLayer);
    layer.image_hash = 0x99;
    ASSERT_TRUE(PushPostEffect(&profile->post_effects, MakePostEffect(PostEffectType_Blur)));
    ASSERT_TRUE(PushPostEffect(&profile->post_effects, layer));
    ASSERT_TRUE(PushPostEffectHistory(&profile->history, &profile->post_effects));
    PostEffectLayerSelection &s = editor->post_effects.editing.selection;
    s.effect = effect;
    s.profile = int32_t(profiles->active);
    s.layer = 1;

    ui_.Start(600, 400);
  }
  void TearDown() override {
    ui_.Stop();
    for (CollectionImage *image : editor->images.collection.images)
      if (!orzo_IsEmptyHandle(image->gpu_image)) orzo_FreeImageNow(image->gpu_image);
    FreeImageLibraryAtExit(editor->images);
    if (!orzo_IsEmptyHandle(sampler_)) orzo_FreeSamplerNow(sampler_);
    if (device_) {
      EXPECT_EQ(DeviceValidationMessages(device_), "");
      orzo_DestroyDevice(device_);
    }
    for (auto &[id, list] : editor->files.current.profiles) FreeAnimationProfiles(&list.list);
    editor->files.current.profiles.clear();
    editor->files.current.library = nullptr;
    ClearEditRecords(editor->history, library);
    pause_.reset();
    PropertiesTest::TearDown();
  }

  // A frame of the canvas: the sheet's frame at (100, 100), two canvas
  // pixels a frame pixel. The picture (16 x 16 fitted into 64 x 32) is 64 x
  // 64 canvas pixels around (164, 132).
  void Frame(int count = 1) {
    for (int i = 0; i < count; ++i) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
      EditPostEffectImageTransform(*editor, ImVec2(100, 100), 2.0f, true, ImVec2(0, 0), ImVec2(600, 400));
      ImGui::End();
      ImGui::Render();
    }
  }
  void Drag(ImVec2 from, ImVec2 to) {
    ImGui::GetIO().AddMousePosEvent(from.x, from.y);
    Frame();
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    Frame();
    for (int i = 1; i <= 4; ++i) {
      ImGui::GetIO().AddMousePosEvent(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
      Frame();
    }
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    Frame(2);
  }
  float Value(const char *key) {
    const PostEffect &layer = profile->post_effects[1];
    return EvaluatePostEffectCurve(&layer.curves[FindPostEffectParam(layer.type, key)], 0);
  }

  std::unique_ptr<LeakCheckPause> pause_;
  orzo_device *device_ = nullptr;
  orzo_handle sampler_{};
  HeadlessUi ui_;
  emb_effect_descriptor *effect = nullptr;
  AnimationProfile *profile = nullptr;
};

TEST_F(PostEffectGizmoTest, MoveScaleAndTurnThePictureOneUndoStepEach) {
  Frame(2);
  ASSERT_NE(GetSelectedPostEffectImageLayer(*editor), nullptr);
  EXPECT_TRUE(editor->frame.post_effect_stack_edited) << "Ctrl+Z steps the stack while a layer is selected";
  const uint32_t steps = profile->history.steps.size;

  Drag(ImVec2(164, 132), ImVec2(184, 142));  // 20 and 10 canvas pixels: 10 and 5 frame pixels
  EXPECT_NEAR(Value("image_x"), 0.5f + 10.0f / 64, 1e-4f);
  EXPECT_NEAR(Value("image_y"), 0.5f + 5.0f / 32, 1e-4f);
  EXPECT_EQ(profile->history.steps.size, steps + 1);
  EXPECT_TRUE(library->unsaved_changes);
  // Back to the middle for the corner and the handle.
  Drag(ImVec2(184, 142), ImVec2(164, 132));
  EXPECT_NEAR(Value("image_x"), 0.5f, 1e-4f);

  Drag(ImVec2(196, 164), ImVec2(228, 196));  // the bottom-right corner, twice as far from the centre
  EXPECT_NEAR(Value("image_scale"), 2.0f, 0.02f);
  EXPECT_EQ(profile->history.steps.size, steps + 3);

  // Scaled twice, the picture's top edge is 64 above the centre; the handle
  // is 24 further. A quarter turn clockwise takes it to the right.
  Drag(ImVec2(164, 132 - 64 - 24), ImVec2(164 + 88, 132));
  EXPECT_NEAR(Value("image_rotation"), 90.0f, 0.5f);
  EXPECT_EQ(profile->history.steps.size, steps + 4);
  EXPECT_EQ(DeviceValidationMessages(device_), "");
}

TEST_F(PostEffectGizmoTest, EscapeOrAClickOffThePictureEndsTheSelection) {
  Frame(2);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  Frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  Frame();
  EXPECT_EQ(editor->post_effects.editing.selection.layer, -1);
  EXPECT_EQ(editor->post_effects.editing.selection.clicked_off, 0);

  PostEffectLayerSelection &s = editor->post_effects.editing.selection;
  s.effect = effect;
  s.layer = 1;
  ImGui::GetIO().AddMousePosEvent(20, 350);
  Frame();
  ImGui::GetIO().AddMouseButtonEvent(0, true);
  Frame();
  ImGui::GetIO().AddMouseButtonEvent(0, false);
  Frame();
  EXPECT_EQ(s.layer, -1);
  EXPECT_EQ(s.clicked_off, 1);
}

}  // namespace
