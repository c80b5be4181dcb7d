// The "Recording Particles" modal on an editor with its library and preview
// stage: a requested bake opens it, runs on the bake thread and closes once
// the recording is the library's (the panel then loads it); its "Cancel"
// leaves the library as it was and turns the Sprite Data view off instead of
// baking again.
#include <chrono>
#include <thread>

#include "editor/app/preview_editor_fixture.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"

namespace {

using namespace emb_editor;

constexpr char kModal[] = "Recording Particles";

class BakeModalTest : public PreviewEditorTest {
 protected:
  void SetUp() override {
    PreviewEditorTest::SetUp();
    if (HasFatalFailure()) return;
    Open();
    fire_ = Named("Fire");
    ASSERT_NE(fire_, nullptr);
    ASSERT_EQ(editor().selection.GetCurrentEffect(), fire_);
    // The Preview window as the program draws it (without a device it draws
    // only the modal).
    editor().frame.windows.preview = [](Editor &e) { DrawPreviewWindow(&e); };
    ASSERT_NE(emb__add_sprite_data_settings(editor().files.current.library, fire_), EMB_NO_INDEX);
    settings_ = emb__get_descriptor_sprite_data_settings(fire_);
    DefaultSpriteDataSettings(settings_);
  }

  // One frame; whether the modal was open in it.
  static bool &open() {
    static bool value = false;
    return value;
  }
  bool ModalOpen() {
    editor().frame.windows.preview = [](Editor &e) {
      DrawPreviewWindow(&e);
      open() = ImGui::IsPopupOpen(kModal, ImGuiPopupFlags_AnyPopupId);
    };
    ui.Frame();
    return open();
  }

  emb_effect_descriptor *fire_ = nullptr;
  emb_sprite_data_settings *settings_ = nullptr;
};

TEST_F(BakeModalTest, ARequestedBakeRunsUnderTheModalAndIsLoadedOnceDone) {
  Editor &e = editor();
  PreviewWindowState &w = e.preview.window;
  e.options.sprite_data_view = true;
  w.bake_requested = 1;
  EXPECT_TRUE(ModalOpen()) << "the modal opens with the bake";
  EXPECT_TRUE(e.bake_thread.joinable() || e.sprite_data_bake_done.load());
  const auto start = std::chrono::steady_clock::now();
  while (w.bake_requested) {
    ui.Frame();
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(e.bake_thread.joinable());
  EXPECT_NE(e.files.current.library->sprite_data.Find(fire_->path_hash), nullptr) << "the recording is the library's";
  EXPECT_EQ(settings_->flags & embSpriteData_needs_recording, 0u);
  EXPECT_EQ(w.record_request, 1) << "the panel loads it next";
  EXPECT_TRUE(e.options.sprite_data_view);
  ModalOpen();
  EXPECT_FALSE(ModalOpen()) << "the modal closed";
}

TEST_F(BakeModalTest, CancellingLeavesTheLibraryAsItWasAndLeavesTheView) {
  Editor &e = editor();
  PreviewWindowState &w = e.preview.window;
  e.options.sprite_data_view = true;
  settings_->frames = settings_->compressed_frames = 99999;  // far longer than the test waits
  w.bake_requested = 1;
  ASSERT_TRUE(ModalOpen());
  // What the modal's "Cancel" does.
  w.bake_cancelled = 1;
  e.CancelSpriteDataBake();
  const auto start = std::chrono::steady_clock::now();
  while (w.bake_requested) {
    ui.Frame();
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(e.files.current.library->sprite_data.Find(fire_->path_hash), nullptr);
  EXPECT_EQ(settings_->frames, 99999u) << "the settings are as they were";
  EXPECT_NE(settings_->flags & embSpriteData_needs_recording, 0u);
  EXPECT_FALSE(e.options.sprite_data_view) << "back to the live preview, not baking again";
  EXPECT_EQ(FindEditRecord(e.history, fire_)->sprite_data_view, 0) << "the effect's own flag too";
  EXPECT_EQ(e.selection_ops.view_mode, 0);
  EXPECT_EQ(w.record_request, 0);
  ModalOpen();
  EXPECT_FALSE(ModalOpen());
  EXPECT_NE(e.preview.effect_handle, EMB_NO_INDEX) << "the effect plays again";
}

// The "Sprite Data Baking" toggle is each effect's own: turning it on keeps
// the flag in the effect's edit record and puts the selection's view mode
// at 2; another effect brings its own flag, and selecting the first one
// again puts the view mode back at 2 from its record. Another library's
// first effect keeps the view as it stands.
TEST_F(BakeModalTest, TheSpriteDataViewIsEachEffectsOwnAndSetsTheViewMode) {
  Editor &e = editor();
  emb_effect_descriptor *smoke = Named("Smoke");
  ASSERT_NE(smoke, nullptr);
  ui.Frame();
  EXPECT_FALSE(e.options.sprite_data_view);
  EXPECT_EQ(e.selection_ops.view_mode, 0);

  SetSpriteDataView(&e, true);
  EXPECT_TRUE(e.options.sprite_data_view);
  EXPECT_EQ(FindEditRecord(e.history, fire_)->sprite_data_view, 1);
  EXPECT_EQ(e.selection_ops.view_mode, 2);

  ASSERT_TRUE(e.selection_ops.SelectEffect(smoke));
  EXPECT_EQ(e.selection_ops.view_mode, 0) << "Smoke's record has the view off";
  ui.Frame();
  EXPECT_FALSE(e.options.sprite_data_view) << "the toggle shows Smoke's flag";
  EXPECT_EQ(FindEditRecord(e.history, fire_)->sprite_data_view, 1) << "Fire keeps its own";

  ASSERT_TRUE(e.selection_ops.SelectEffect(fire_));
  EXPECT_EQ(e.selection_ops.view_mode, 2) << "from Fire's record";
  ui.Frame();
  EXPECT_TRUE(e.options.sprite_data_view);

  // Another library: its first effect is shown in the view as it stands.
  ASSERT_TRUE(OpenLibraryPath(e, WriteFolderLibrary("Other", LibraryText())));
  FramesUntilIdle();
  emb_effect_descriptor *fire = Named("Fire");
  ASSERT_NE(fire, nullptr);
  ASSERT_EQ(e.selection.GetCurrentEffect(), fire);
  EXPECT_TRUE(e.options.sprite_data_view);
  EXPECT_EQ(FindEditRecord(e.history, fire)->sprite_data_view, 1);
  EXPECT_EQ(e.selection_ops.view_mode, 2);
  SetSpriteDataView(&e, false);
  EXPECT_EQ(FindEditRecord(e.history, fire)->sprite_data_view, 0);
  EXPECT_EQ(e.selection_ops.view_mode, 0);
}

}  // namespace
