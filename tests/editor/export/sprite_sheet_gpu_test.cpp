// The sprite-sheet export on lavapipe, in an editor of its own: a cloud
// recorded into the playback manager and exported as a sheet and a reversed
// sheet of the layout's size, as separate frames named from the chosen path,
// to a path that cannot be written (named in a notice, the request kept),
// and with a post effect whose shader is missing (exported without post
// effects). The editor here has no image textures, so the frames' pixels are
// checked by the Export window's end-to-end test instead. The device runs
// with the validation layer and its synchronisation check, which must stay
// silent.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/resource_package.h"
#include "editor/preview/preview_program_fixture.h"
#include "orzo/device/device_fixture.h"
#include "postfx/post_effect_images.h"
#include "preview/preview_internal.h"
#include "support/leak_check_pause.h"

namespace {

using namespace emb_editor;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Drawn pixels (alpha above 16) of the cell of w x h at column c, row r.
  int Drawn(int c, int r, int w, int h) const {
    int n = 0;
    for (int y = r * h; y < (r + 1) * h; ++y)
      for (int x = c * w; x < (c + 1) * w; ++x) n += rgba[(size_t(y) * width + x) * 4 + 3] > 16;
    return n;
  }
};

Picture LoadPng(const std::string &path) {
  Picture p;
  int n = 0;
  if (unsigned char *pixels = stbi_load(path.c_str(), &p.width, &p.height, &n, 4)) {
    p.rgba.assign(pixels, pixels + size_t(p.width) * p.height * 4);
    stbi_image_free(pixels);
  }
  return p;
}

bool Exists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class SpriteSheetGpuTest : public PreviewProgramFixture {
 protected:
  SpriteSheetGpuTest() : PreviewProgramFixture("emb_sprite_sheet_gpu") {}
  void SetUp() override {
    SKIP_WITHOUT_VULKAN();
    TickTest::SetUp();
    pause_ = std::make_unique<LeakCheckPause>();
    orzo_device_builder *builder =
        orzo_BeginVulkanDevice(ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION);
    ASSERT_NE(builder, nullptr);
    orzo_DeviceBuilderSetLogPath(builder, folder_.path().c_str());
    device_ = orzo_EndDeviceBuilder(builder);
    ASSERT_NE(device_, nullptr);
    SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
    context_ = MakeTestHeadlessContext(device_);
    ASSERT_NE(context_, nullptr);
    editor_ = std::make_unique<Editor>();
    Editor &e = *editor_;
    e.device = device_;
    e.context = context_;
    e.selection.registry = &e.descriptors;
    e.files.history = &e.history;
    ASSERT_TRUE(e.CreateInterfaceRenderer());
    InitPreviewRenderer(&e);
    CreatePostEffectPipelines(&e);
    ASSERT_TRUE(e.preview.ready);
    // A cloud of dots spawned one after another: each frame holds more.
    AddDot(255, 140, 20);
    effect_ = SpawningCloud(30.0f, 1.5f, 0.5f)->parent;
    ASSERT_NE(effect_, nullptr);
    e.preview.library = library;
    profile_ = e.GetActiveProfile(effect_);
    ASSERT_NE(profile_, nullptr);
    e.descriptors.Add(effect_);
    e.selection.current_effect.Set(effect_);
    emb_animation_settings &s = profile_->settings;
    s.frame_width = s.frame_height = 64;
    s.frames = s.export_frame_count = 16;
    ASSERT_TRUE(e.PrepareAnimationRecording(e.preview.stage, 16));
    ASSERT_TRUE(e.RecordAnimation(effect_, &e.profile_sprite_data, 16));
  }
  void TearDown() override {
    if (editor_) {
      FreePostEffectImageCache();
      DestroyPostEffectPipelines(editor_.get());
      FreePreviewRenderer(editor_.get());
      editor_->DestroyInterfaceRenderer();
      emb__free_sprite_data(&editor_->profile_sprite_data);
    }
    if (context_) orzo_DestroyContext(context_);
    if (device_) {
      EXPECT_EQ(DeviceValidationMessages(device_), "");
      orzo_DestroyDevice(device_);
    }
    editor_.reset();
    CloseResourcePackage();
    pause_.reset();
    if (device_) TickTest::TearDown();
  }

  std::string Out(const char *name) { return folder_.File(name); }

  std::unique_ptr<LeakCheckPause> pause_;
  orzo_device *device_ = nullptr;
  orzo_context *context_ = nullptr;
  std::unique_ptr<Editor> editor_;
  emb_effect_descriptor *effect_ = nullptr;
  AnimationProfile *profile_ = nullptr;
};

TEST_F(SpriteSheetGpuTest, SheetsAreWrittenForwardAndReversedAtTheLayoutsSize) {
  Editor &e = *editor_;
  const std::string forward = Out("fire.png"), reversed = Out("reversed.png");
  ASSERT_TRUE(e.ExportAnimationImages(forward.c_str()));
  EXPECT_EQ(profile_->settings.export_state, 3);
  profile_->settings.animation_flags |= kAnimationReverse;
  ASSERT_TRUE(e.ExportAnimationImages(reversed.c_str()));
  const Picture a = LoadPng(forward), b = LoadPng(reversed);
  ASSERT_EQ(a.width, 256);
  ASSERT_EQ(a.height, 256);
  ASSERT_EQ(b.width, 256);
  ASSERT_EQ(b.height, 256);
  stbi_write_png((std::string(EMB_TEST_OUTPUT_DIR) + "/export_gpu_sheet.png").c_str(), a.width, a.height, 4,
                 a.rgba.data(), a.width * 4);
}

TEST_F(SpriteSheetGpuTest, SeparateFramesAreNumberedFromThePath) {
  Editor &e = *editor_;
  profile_->settings.export_option = 2;
  ASSERT_TRUE(e.ExportAnimationImages(Out("fire.png").c_str()));
  EXPECT_EQ(e.export_window.files_written, 16u);
  for (const char *name : {"fire0000.png", "fire0007.png", "fire0015.png"}) {
    const Picture p = LoadPng(Out(name));
    EXPECT_EQ(p.width, 64) << name;
    EXPECT_EQ(p.height, 64) << name;
  }
  EXPECT_FALSE(Exists(Out("fire0016.png")));
  EXPECT_FALSE(Exists(Out("fire.png"))) << "separate frames only";
}

TEST_F(SpriteSheetGpuTest, AFileThatCannotBeWrittenIsReportedAndTheRequestKept) {
  Editor &e = *editor_;
  const std::string path = Out("missing/folder/fire.png");
  profile_->settings.export_state = 1;
  EXPECT_FALSE(e.ExportAnimationImages(path.c_str()));
  EXPECT_TRUE(e.export_window.write_failed);
  EXPECT_EQ(profile_->settings.export_state, 1) << "not marked as exported";
  bool named = false;
  for (const core::Notification &n : e.notifications.list) named = named || n.message.find(path) != std::string::npos;
  EXPECT_TRUE(named) << "a notice names the file";
}

TEST_F(SpriteSheetGpuTest, APostEffectWithoutItsShaderIsLeftOut) {
  Editor &e = *editor_;
  profile_->post_effects.push_back(MakePostEffect(PostEffectType_Blur));
  const orzo_handle kept = e.post_effects.computes[PostEffectType_Blur];
  e.post_effects.computes[PostEffectType_Blur] = orzo_handle{};
  const bool ok = e.ExportAnimationImages(Out("fire.png").c_str());
  e.post_effects.computes[PostEffectType_Blur] = kept;
  EXPECT_TRUE(ok) << "the export goes on without the post effect";
  EXPECT_EQ(LoadPng(Out("fire.png")).width, 256);
}

}  // namespace
