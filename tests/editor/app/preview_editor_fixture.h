// An editor on a headless toolkit context with its library files, images and
// preview stage joined as the program joins them (no device: the stage, the
// selection and the library work without one), and a folder library of two
// effects opened through the open job: "Fire" (emitter "Sparks", image
// "spark.png") and "Smoke" (emitter "Puff", image "puff.png").
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/editor_files.h"
#include "editor/ui/ui_harness.h"
#include "files/animation_profiles.h"
#include "images/editor_images.h"
#include "io/io_internal.h"
#include "platform/platform.h"
#include "runtime/library/image_files.h"
#include "stage/stage_internal.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"

class PreviewEditorTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_FALSE(scratch_.path().empty());
    ui.Start();
    emb_editor::Editor &e = editor();
    e.user_folder = scratch_.File("user") + "/";
    ::mkdir(e.user_folder.c_str(), 0755);
    e.settings_path = e.user_folder + "config.cfg";
    emb_editor::RegisterAnimationProfileSchema(&e.animation_profile_types);
    emb_editor::SetUpEditorImages(e);
    emb_editor::JoinLibraryFilesToEditor(e);
    e.files.clock_ms = [this] { return uint64_t(ui.now_ms); };
    e.files.NewLibrary();
    e.selection_ops.selection = &e.selection;
    e.selection_ops.history = &e.history;
    e.selection_ops.cameras = &e.cameras;
    e.selection_ops.registry = &e.descriptors;
    orzo_CreateCamera(&e.cameras.preview);
    e.BuildEditRefreshTable();
    ASSERT_TRUE(emb_editor::CreatePreviewStage(&e));
    emb_editor::ConnectPreviewToEditor(&e);
    emb_editor::JoinPropertyHooksToEditor(e);
    emb_platform::SetDialogHook([this](const emb_platform::DialogRequest &request) {
      dialogs_.push_back(request);
      emb_platform::DialogResult result;
      if (!answers_.empty()) {
        result.path = answers_.front();
        answers_.erase(answers_.begin());
        result.chosen = !result.path.empty();
      }
      return result;
    });
    spark_ = image_files::MakePng(16, 16, 6, 1);
    puff_ = image_files::MakePng(8, 8, 6, 2);
  }

  void TearDown() override {
    emb_platform::SetDialogHook(nullptr);
    emb_editor::Editor &e = editor();
    if (e.files.job_thread.joinable()) e.files.job_thread.join();
    if (e.bake_thread.joinable()) e.bake_thread.join();
    e.images.library = e.import_images.library = nullptr;
    e.files.FreeAll();
    emb_FreeStage(e.preview.stage);
    e.preview.stage = nullptr;
    emb_editor::DisconnectPreviewFromEditor(&e);
    emb_editor::ShutDownEditorImages(e);
    emb_editor::ClearEditRecords(e.history, nullptr);
    e.animation_profile_types.types.Free();
    e.edit_refresh_kinds.Free();
    ui.Stop();
    RuntimeTest::TearDown();
  }

  emb_editor::Editor &editor() { return *ui.editor; }
  emb_stage *stage() { return editor().preview.stage; }

  static uint64_t HashOf(const std::vector<uint8_t> &v) { return emb_Hash(nullptr, v.data(), v.size(), 0); }

  // The library text; `fire_keys` and `sparks_keys` are extra key lines of
  // the effect "Fire" and its emitter.
  std::string LibraryText(const std::string &fire_keys = "", const std::string &sparks_keys = "") {
    return "library_version=3\nfile_version=7\n16776966\nspark.png,0,1,16,16,1," + std::to_string(HashOf(spark_)) +
           "\npuff.png,0,1,8,8,1," + std::to_string(HashOf(puff_)) +
           "\n16776967\n"
           "16776960\nname=Fire\n" +
           fire_keys + "16776962\nname=Sparks\nimage_hash=" + std::to_string(HashOf(spark_)) + "\n" + sparks_keys +
           "16776963\n16776961\n"
           "16776960\nname=Smoke\n16776962\nname=Puff\nimage_hash=" +
           std::to_string(HashOf(puff_)) + "\n16776963\n16776961\n16776972\n";
  }

  std::string WriteFolderLibrary(const std::string &name, const std::string &text) {
    const std::string folder = scratch_.File(name);
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/shapes").c_str(), 0755);
    WriteFileBytes(folder + "/effects.txt", text);
    WriteFileBytes(folder + "/shapes/spark.png", std::string(spark_.begin(), spark_.end()));
    WriteFileBytes(folder + "/shapes/puff.png", std::string(puff_.begin(), puff_.end()));
    return folder;
  }

  // Frames until no file job is requested or running, as
  // the main loop runs them (at most ten seconds).
  void FramesUntilIdle() {
    for (int i = 0; i < 2000; ++i) {
      // The main loop counts a frame for the pending worker request (the
      // open job's release waits for two) before each interface frame.
      editor().CountRequestFrames();
      ui.Frame();
      if (!editor().files.job_requested && !editor().files.job_busy) {
        ui.Frame();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the file job did not end";
  }

  void Open(const std::string &text = "") {
    ASSERT_TRUE(
        emb_editor::OpenLibraryPath(editor(), WriteFolderLibrary("Library", text.empty() ? LibraryText() : text)));
    FramesUntilIdle();
    ASSERT_EQ(editor().files.last_job_result, 0);
  }

  emb_effect_descriptor *Named(const char *path) { return emb_GetEffectFromPath(editor().files.current.library, path); }

  // The previewed effect's instance on the stage (null when none).
  emb_effect_instance *Instance() {
    emb_editor::PreviewRenderer &p = editor().preview;
    if (p.effect_handle == EMB_NO_INDEX) return nullptr;
    emb_CompleteStageUpdate(p.stage);
    const uint32_t slot = emb__effect_slot_of_handle(p.stage, p.effect_handle);
    return slot < p.stage->effects.size ? &p.stage->effects.data[slot] : nullptr;
  }
  double Age() {
    emb_effect_instance *instance = Instance();
    return instance ? instance->age : -1.0;
  }
  void Tick(int count, float ms = 1000.0f / 60.0f) {
    for (int i = 0; i < count; ++i) emb_UpdateStage(stage(), ms);
    emb_CompleteStageUpdate(stage());
  }

  bool Notified(const std::string &title) {
    editor().notifications.DeliverQueued();
    for (const emb_editor::core::Notification &n : editor().notifications.list)
      if (n.title == title) return true;
    return false;
  }

  ScratchFolder scratch_{"emb_preview_editor"};
  UiHarness ui;
  std::vector<uint8_t> spark_, puff_;
  std::vector<std::string> answers_;
  std::vector<emb_platform::DialogRequest> dialogs_;
};
