// The library files joined to the interface frame, on a headless toolkit
// context: the File menu's entries run the files' commands, Save writes the
// open library through the file job (a scripted Save As dialog for a library
// without a file), the "File" modal shows the running job, a failed open
// reaches the error modal and leaves the open library as it was, an opened
// library's images fill the image list, and the Author Notes window shows
// and edits the selected item's notes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <thread>

#include "app/editor_files.h"
#include "editor/ui/ui_harness.h"
#include "files/file_jobs_internal.h"
#include "files/files_internal.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "files/animation_profiles.h"
#include "images/editor_images.h"
#include "io/io_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "platform/platform.h"
#include "runtime/library/image_files.h"
#include "runtime/library/library_fixture.h"
#include "stage/recording/recording_internal.h"
#include "stage/stage_internal.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"

namespace {

using namespace emb_editor;

uint64_t HashOf(const std::vector<uint8_t> &v) { return emb_Hash(nullptr, v.data(), v.size(), 0); }

class EditorFilesTest : public RuntimeTest {
 protected:
  // "New": the request is served once the main loop has counted two frames.
  void NewLibrary() {
    emb_editor::Editor &e = editor();
    e.frame.commands.new_library(e);
    e.requests.ProcessRequests();
    ASSERT_TRUE(e.requests.Pending()) << "not before two frames";
    e.requests.CountRequestFrames();
    e.requests.CountRequestFrames();
    e.requests.ProcessRequests();
    ASSERT_FALSE(e.requests.Pending());
  }

  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_FALSE(scratch_.path().empty());
    ui.Start();
    Editor &e = *ui.editor;
    e.user_folder = scratch_.File("user") + "/";
    ::mkdir(e.user_folder.c_str(), 0755);
    e.settings_path = e.user_folder + "config.cfg";
    RegisterAnimationProfileSchema(&e.animation_profile_types);
    SetUpEditorImages(e);
    JoinLibraryFilesToEditor(e);
    e.files.clock_ms = [this] { return uint64_t(ui.now_ms); };
    e.files.NewLibrary();
    emb_platform::SetDialogHook([this](const emb_platform::DialogRequest &request) {
      if (block_dialog_) {
        dialog_waiting_ = true;
        while (block_dialog_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      dialogs_.push_back(request);
      emb_platform::DialogResult result;
      if (!answers_.empty()) {
        result.path = answers_.front();
        answers_.pop_front();
        result.chosen = !result.path.empty();
      }
      return result;
    });
    spark_ = image_files::MakePng(16, 16, 6, 1);
    puff_ = image_files::MakePng(8, 8, 6, 2);
  }

  void TearDown() override {
    emb_platform::SetDialogHook(nullptr);
    Editor &e = *ui.editor;
    if (e.files.job_thread.joinable()) e.files.job_thread.join();
    e.images.library = e.import_images.library = nullptr;
    e.files.FreeAll();
    ShutDownEditorImages(e);
    ClearEditRecords(e.history, nullptr);
    e.animation_profile_types.types.Free();
    ui.Stop();
    RuntimeTest::TearDown();
  }

  Editor &editor() { return *ui.editor; }

  std::string LibraryText() {
    return "library_version=3\nfile_version=7\n16776966\nspark.png,0,1,16,16,1," + std::to_string(HashOf(spark_)) +
           "\npuff.png,0,1,8,8,1," + std::to_string(HashOf(puff_)) +
           "\n16776967\n"
           "16776960\nname=Fire\n16776962\nname=Sparks\nimage_hash=" +
           std::to_string(HashOf(spark_)) +
           "\n16776963\n16776961\n"
           "16776960\nname=Smoke\n16776962\nname=Puff\nimage_hash=" +
           std::to_string(HashOf(puff_)) + "\n16776963\n16776961\n16776972\n";
  }

  std::string WriteFolderLibrary(const std::string &name) {
    const std::string folder = scratch_.File(name);
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/shapes").c_str(), 0755);
    WriteFileBytes(folder + "/effects.txt", LibraryText());
    WriteFileBytes(folder + "/shapes/spark.png", std::string(spark_.begin(), spark_.end()));
    WriteFileBytes(folder + "/shapes/puff.png", std::string(puff_.begin(), puff_.end()));
    return folder;
  }

  // Frames until no file job is requested or running, as
  // the main loop runs them (at most two seconds).
  void FramesUntilIdle() {
    for (int i = 0; i < 400; ++i) {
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

  void Open(const std::string &path) {
    ASSERT_TRUE(OpenLibraryPath(editor(), path));
    FramesUntilIdle();
    ASSERT_EQ(editor().files.last_job_result, 0);
  }

  bool Notified(const std::string &title) {
    editor().notifications.DeliverQueued();
    for (const core::Notification &n : editor().notifications.list)
      if (n.title == title) return true;
    return false;
  }

  ScratchFolder scratch_{"emb_editor_files"};
  UiHarness ui;
  std::vector<uint8_t> spark_, puff_;
  std::deque<std::string> answers_;
  std::vector<emb_platform::DialogRequest> dialogs_;
  std::atomic<bool> block_dialog_{false}, dialog_waiting_{false};
};

TEST_F(EditorFilesTest, TheFileMenusLibraryEntriesAreEnabled) {
  ui.Frame();
  ASSERT_TRUE(ui.Hover("##MainMenuBar", "File"));
  ui.Click();
  ui.Frame();
  ImGuiWindow *menu = UiHarness::TopPopup();
  ASSERT_NE(menu, nullptr);
  auto enabled = [&](const char *label) {
    return ui.Hover(menu, label) && !ImGui::GetCurrentContext()->HoveredIdIsDisabled;
  };
  for (const char *label : {"New", "Open Library", "Open Library Folder", "Import Library", "Save", "Save As..",
                            "Convert to Folder Library.."})
    EXPECT_TRUE(enabled(label)) << label;
  // The sprite-data export waits for a marked effect.
  EXPECT_FALSE(enabled("Export Sprite Data"));
}

TEST_F(EditorFilesTest, SaveOfALibraryWithoutAFileAsksForANameAndWritesAPackage) {
  Open(WriteFolderLibrary("Source"));
  // The opened folder library as a library never saved.
  editor().files.current.has_file = false;
  editor().files.current.path.clear();
  editor().files.MarkChanged();
  const std::string target = scratch_.File("Saved.emb");
  answers_.push_back(target);
  ASSERT_TRUE(ui.ChooseMenu({"File", "Save"}));
  FramesUntilIdle();
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].kind, emb_platform::DialogKind::save_file);
  EXPECT_EQ(editor().files.last_job_kind, uint32_t(kFileJobSaveAs));
  EXPECT_EQ(editor().files.last_job_result, 0);
  EXPECT_TRUE(emb__path_exists(target.c_str()));
  EXPECT_EQ(editor().files.current.path, target);
  EXPECT_FALSE(editor().files.current.Unsaved());
  EXPECT_EQ(editor().library_changed, 0);
  EXPECT_TRUE(Notified("Effect library has been saved."));
  EXPECT_STREQ(emb__get_key_value_string(&editor().settings, "recent1"), target.c_str());

  // The saved package opens with both effects and both images.
  Open(target);
  EXPECT_EQ(editor().files.current.library->images.Count(), 3u);  // with the default image
  EXPECT_NE(emb_GetEffectFromPath(editor().files.current.library, "Smoke"), nullptr);
}

// A package that cannot be saved where it was (its folder is gone) behind
// the unsaved-changes question's Yes: the error names the library, and the
// question's action does not happen.
TEST_F(EditorFilesTest, AFailedSaveBehindTheQuestionNamesTheLibrary) {
  Open(WriteFolderLibrary("Source"));
  editor().files.current.has_file = false;
  editor().files.current.path.clear();
  editor().files.MarkChanged();
  const std::string folder = scratch_.File("packages");
  ::mkdir(folder.c_str(), 0755);
  const std::string target = folder + "/Saved.emb";
  answers_.push_back(target);
  ASSERT_TRUE(ui.ChooseMenu({"File", "Save"}));
  FramesUntilIdle();
  ASSERT_EQ(editor().files.current.path, target);
  std::remove(target.c_str());
  ::rmdir(folder.c_str());
  editor().files.MarkChanged();
  ui.Frame();
  RequestConfirm(editor(), kConfirmNewLibrary, "Save first?");
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover(UiHarness::TopPopup(), "Yes##confirmyes"));
  ui.Click();
  ui.Frame(2);
  EXPECT_EQ(editor().frame.error_request, 1);
  EXPECT_EQ(editor().frame.error_text.rfind("Could not save the library, make sure", 0), 0u)
      << editor().frame.error_text;
  EXPECT_EQ(editor().files.current.path, target) << "no new library after a failed save";
}

TEST_F(EditorFilesTest, SaveOfAFolderLibraryRewritesItsFolder) {
  const std::string folder = WriteFolderLibrary("Library");
  Open(folder);
  // An edit step of Fire since the open.
  EditRecord *fire = FindEditRecord(editor().history, emb_GetEffectFromPath(editor().files.current.library, "Fire"));
  ASSERT_NE(fire, nullptr);
  fire->revision = fire->saved_revision + 1;
  editor().files.MarkChanged();
  ASSERT_TRUE(ui.ChooseMenu({"File", "Save"}));
  FramesUntilIdle();
  EXPECT_TRUE(dialogs_.empty()) << "a writable folder library saves where it is";
  EXPECT_EQ(editor().files.last_job_kind, uint32_t(kFileJobSaveFolder));
  EXPECT_EQ(editor().files.last_job_result, 0);
  const std::string text = ReadFileBytes(folder + "/effects.txt");
  EXPECT_NE(text.find("library_version=4"), std::string::npos) << text;
  EXPECT_EQ(fire->saved_revision, fire->revision) << "the saved library's histories count as saved";
}

// The unsaved-changes question's Yes: a library with a file of its own is
// saved on the spot; one without asks for a name through Save As and what
// was asked for waits.
TEST_F(EditorFilesTest, SaveNowSavesInPlaceOrAsksForANameFirst) {
  const std::string folder = WriteFolderLibrary("Library");
  Open(folder);
  editor().files.MarkChanged();
  ui.Frame();
  ASSERT_EQ(editor().library_changed, 1);
  std::string error;
  EXPECT_EQ(editor().frame.commands.save_now(editor(), &error), 0);
  EXPECT_FALSE(editor().files.current.Unsaved());
  EXPECT_NE(ReadFileBytes(folder + "/effects.txt").find("library_version=4"), std::string::npos);
  ui.Frame();
  EXPECT_EQ(editor().library_changed, 0);

  NewLibrary();
  editor().files.MarkChanged();
  EXPECT_EQ(editor().frame.commands.save_now(editor(), &error), kFileJobCancelled);
  EXPECT_TRUE(editor().files.job_requested);
  EXPECT_EQ(editor().files.job_kind == kFileJobSaveAs || editor().files.job_kind == kFileJobSaveAsFolder, true);
  answers_.push_back("");  // the Save As dialog is cancelled
  FramesUntilIdle();
  EXPECT_TRUE(editor().files.current.Unsaved()) << "nothing was saved";
}

TEST_F(EditorFilesTest, TheFileModalShowsTheRunningJobAndClosesAfterIt) {
  Open(WriteFolderLibrary("Library"));
  block_dialog_ = true;
  ASSERT_TRUE(ui.ChooseMenu({"File", "Save As.."}));
  for (int i = 0; i < 200 && !dialog_waiting_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(dialog_waiting_);
  const std::string during = ui.FrameText();
  EXPECT_NE(during.find("Saving library"), std::string::npos) << during;
  EXPECT_EQ(editor().frame.file_job.pending, 1);
  // Another save while the job runs is refused.
  editor().frame.commands.save_library(editor());
  EXPECT_EQ(editor().files.job_kind, uint32_t(kFileJobSaveAsFolder));
  block_dialog_ = false;  // the dialog is cancelled
  FramesUntilIdle();
  EXPECT_EQ(editor().files.last_job_result, kFileJobCancelled);
  EXPECT_EQ(editor().frame.file_job.pending, 0);
  EXPECT_FALSE(ImGui::IsPopupOpen("File", ImGuiPopupFlags_AnyPopupId));
  EXPECT_EQ(editor().frame.error_request, 0) << "a cancelled dialog is no error";
}

// On a machine without a dialog program (an empty PATH here) the File menu's
// Open runs the real dialog path on the job thread, which cannot start one:
// the editor says so in a notice that names what to install, and the open
// library stays.
TEST_F(EditorFilesTest, WithoutADialogProgramOpenSaysWhatToInstall) {
  emb_platform::SetDialogHook(nullptr);
  const char *old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  const char *old_display = std::getenv("DISPLAY");
  const std::string saved_display = old_display ? old_display : "";
  setenv("PATH", "", 1);
  setenv("DISPLAY", ":99", 1);
  editor().ConnectDialogProblemNotice();
  emb_effect_library *open = editor().files.current.library;
  ui.Frame();
  const bool chosen = ui.ChooseMenu({"File", "Open Library"});
  FramesUntilIdle();
  ui.Frame();
  setenv("PATH", saved_path.c_str(), 1);
  if (old_display)
    setenv("DISPLAY", saved_display.c_str(), 1);
  else
    unsetenv("DISPLAY");
  emb_platform::SetDialogProblemHook(nullptr);
  ASSERT_TRUE(chosen);
  ASSERT_TRUE(Notified("No File Dialog"));
  for (const core::Notification &n : editor().notifications.list) {
    if (n.title == "No File Dialog") {
      EXPECT_NE(n.message.find("apt install zenity"), std::string::npos) << n.message;
    }
  }
  EXPECT_EQ(editor().files.current.library, open);
  EXPECT_EQ(editor().frame.error_request, 0) << "no dialog is no error of the library";
}

TEST_F(EditorFilesTest, AFailedOpenShowsTheErrorAndKeepsTheOpenLibrary) {
  Open(WriteFolderLibrary("Library"));
  emb_effect_library *open = editor().files.current.library;
  const std::string damaged = scratch_.File("damaged.emb");
  WriteFileBytes(damaged, "not a package at all");
  ASSERT_TRUE(OpenLibraryPath(editor(), damaged));
  FramesUntilIdle();
  EXPECT_NE(editor().files.last_job_result, 0);
  EXPECT_EQ(editor().files.current.library, open);
  EXPECT_EQ(editor().images.library, open);
  EXPECT_EQ(editor().images.Count(), 3u);
  EXPECT_EQ(editor().frame.error_request, 1);
  EXPECT_FALSE(editor().frame.error_text.empty());
}

TEST_F(EditorFilesTest, AnOpenedLibrarysImagesFillTheImageList) {
  // The images are decoded on the job thread.
  static std::vector<std::thread::id> decoders;
  decoders.clear();
  editor().files.hooks.prepare_image = [](ImageFile &file, emb_image_data *record) {
    decoders.push_back(std::this_thread::get_id());
    PrepareLibraryImage(file, record);
  };
  Open(WriteFolderLibrary("Library"));
  ASSERT_EQ(decoders.size(), 2u);
  for (std::thread::id id : decoders) EXPECT_NE(id, std::this_thread::get_id());
  for (const auto &file : editor().files.current.images) EXPECT_EQ(file.second.prepared, nullptr) << "taken over";
  ImageLibrary &images = editor().images;
  EXPECT_EQ(images.library, editor().files.current.library);
  ASSERT_EQ(images.Count(), 3u);
  const ImageEntry *spark = images.Find(HashOf(spark_));
  ASSERT_NE(spark, nullptr);
  EXPECT_STREQ(spark->name.c_str(), "spark.png");
  ASSERT_NE(spark->collection_image, nullptr);
  EXPECT_EQ(spark->collection_image->frame_width, 16u);
  EXPECT_NE(images.Find(DefaultImageHash()), nullptr);

  // A new library releases them: only the default image is left.
  NewLibrary();
  EXPECT_EQ(images.library, editor().files.current.library);
  EXPECT_EQ(images.Count(), 1u);
  EXPECT_EQ(images.Find(HashOf(spark_)), nullptr);
}

// The open and import jobs reach the open libraries only through worker
// requests: the main thread lets go of the old library (2, or 3 for the
// import library) while it is still in place, then puts the loaded library
// in its place and builds its images (7, or 8), each as the request is
// served. A file that fails to load asks for nothing.
TEST_F(EditorFilesTest, OpenAndImportJobsPostTheirWorkerRequestsInOrder) {
  Editor &e = editor();
  struct Step {
    std::string what;
    uint32_t request;
    bool main_thread;
    emb_effect_library *library;
  };
  std::vector<Step> steps;
  const std::thread::id main = std::this_thread::get_id();
  FileHooks &hooks = e.files.hooks;
  auto release = hooks.release_library;
  hooks.release_library = [&, release](emb_effect_library *library, bool import) {
    steps.push_back(
        {import ? "release import" : "release", e.requests.PendingCode(), std::this_thread::get_id() == main, library});
    release(library, import);
  };
  auto ready = hooks.library_ready;
  hooks.library_ready = [&, ready](emb_effect_library *library, bool import) {
    steps.push_back(
        {import ? "ready import" : "ready", e.requests.PendingCode(), std::this_thread::get_id() == main, library});
    ready(library, import);
  };
  auto clear = hooks.clear_preview;
  hooks.clear_preview = [&, clear] {
    steps.push_back({"clear preview", e.requests.PendingCode(), std::this_thread::get_id() == main, nullptr});
    clear();
  };
  auto names = [&] {
    std::string text;
    for (const Step &step : steps) text += step.what + "(" + std::to_string(step.request) + ") ";
    return text;
  };
  auto on_main = [&] {
    for (const Step &step : steps)
      if (!step.main_thread) return false;
    return true;
  };

  emb_effect_library *before = e.files.current.library;
  Open(WriteFolderLibrary("Library"));
  EXPECT_EQ(names(), "clear preview(0) release(2) ready(7) ") << "the job's start, then its two requests";
  EXPECT_TRUE(on_main()) << names();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1].library, before) << "released while still the open library";
  EXPECT_EQ(steps[2].library, e.files.current.library);
  EXPECT_NE(e.files.current.library, before);
  EXPECT_EQ(e.images.library, e.files.current.library);
  EXPECT_EQ(e.images.Count(), 3u);
  EXPECT_FALSE(e.requests.Pending());

  // A damaged file: the job starts and ends without a request.
  steps.clear();
  emb_effect_library *open = e.files.current.library;
  const std::string damaged = scratch_.File("damaged.emb");
  WriteFileBytes(damaged, "not a package at all");
  ASSERT_TRUE(OpenLibraryPath(e, damaged));
  FramesUntilIdle();
  EXPECT_EQ(names(), "clear preview(0) ");
  EXPECT_EQ(e.files.current.library, open);

  // Import twice: the first has no import library to let go of, the second
  // releases the first one's before its own takes the place.
  const std::string second = WriteFolderLibrary("Second");
  for (int i = 0; i < 2; ++i) {
    steps.clear();
    emb_effect_library *imported = e.files.imported.library;
    answers_.push_back(second);
    e.files.command_handled = false;
    e.files.ImportLibraryCommand();
    FramesUntilIdle();
    EXPECT_EQ(names(), i == 0 ? "ready import(8) " : "release import(3) ready import(8) ") << i;
    EXPECT_TRUE(on_main()) << names();
    EXPECT_NE(e.files.imported.library, nullptr);
    if (i == 1) {
      ASSERT_FALSE(steps.empty());
      EXPECT_EQ(steps[0].library, imported);
    }
    EXPECT_EQ(e.files.current.library, open) << "an import leaves the open library";
    EXPECT_EQ(e.import_images.library, e.files.imported.library);
  }
}

// Edit > Create Author Notes gives the previewed effect its default notes,
// shows them, and counts as a change; a second time keeps what is there.
TEST_F(EditorFilesTest, CreateAuthorNotesGivesTheItemItsDefaultNotes) {
  Open(WriteFolderLibrary("Library"));
  emb_effect_descriptor *fire = emb_GetEffectFromPath(editor().files.current.library, "Fire");
  ASSERT_NE(fire, nullptr);
  editor().selection.current_effect.Set(fire);
  const uint64_t id = FindEditRecord(editor().history, fire)->id;
  ui.Frame();
  ASSERT_EQ(editor().library_changed, 0);
  ASSERT_TRUE(ui.ChooseMenu({"Edit", "Create Author Notes"}));
  ui.Frame(2);
  ASSERT_EQ(editor().files.current.notes.count(id), 1u);
  EXPECT_EQ(editor().files.current.notes[id].rfind("Add your effect author notes here.", 0), 0u)
      << editor().files.current.notes[id];
  EXPECT_EQ(editor().library_changed, 1);
  ImGuiWindow *window = ImGui::FindWindowByName("Author Notes");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Active);
  editor().files.current.notes[id] = "Mine";
  ASSERT_TRUE(ui.ChooseMenu({"Edit", "Create Author Notes"}));
  EXPECT_EQ(editor().files.current.notes[id], "Mine");
}

TEST_F(EditorFilesTest, AuthorNotesShowTheSelectedItemsNotesAndKeepEdits) {
  Open(WriteFolderLibrary("Library"));
  emb_effect_descriptor *fire = emb_GetEffectFromPath(editor().files.current.library, "Fire");
  emb_effect_descriptor *smoke = emb_GetEffectFromPath(editor().files.current.library, "Smoke");
  ASSERT_NE(fire, nullptr);
  ASSERT_NE(smoke, nullptr);
  const uint64_t id = FindEditRecord(editor().history, fire)->id;
  editor().files.current.notes[id] = "Fire notes: keep it warm";
  editor().selection.selected_item.Set(smoke);
  // The window's text as one line (a narrow window wraps it).
  auto frame_text = [&] {
    std::string text;
    for (char c : ui.FrameText())
      if (c != '\n' && c != ' ') text += c;
    return text;
  };
  std::string text = frame_text();
  EXPECT_EQ(text.find("keepitwarm"), std::string::npos) << "Smoke has no notes";
  editor().selection.selected_item.Set(fire);
  text = frame_text();
  EXPECT_NE(text.find("keepitwarm"), std::string::npos) << text;

  // Edited and saved in the window: the library has the new text and counts
  // as changed.
  editor().author_notes.notes.editing = true;
  editor().author_notes.notes.text = "Edited";
  ui.Frame();
  EXPECT_EQ(editor().files.current.notes[id], "Edited");
  ImGuiWindow *window = ImGui::FindWindowByName("Author Notes");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui.Hover(window, "\357\217\204###save_author_notes"));
  ui.Click();
  ui.Frame();
  EXPECT_FALSE(editor().author_notes.notes.editing);
  EXPECT_TRUE(editor().files.current.Unsaved());
  EXPECT_EQ(editor().library_changed, 1);
}

}  // namespace

namespace {

// The same editor with its preview stage (no device: the stage, the
// selection and the GPU shape table work without one).
class EditorFilesPreviewTest : public EditorFilesTest {
 protected:
  void SetUp() override {
    EditorFilesTest::SetUp();
    if (HasFatalFailure()) return;
    Editor &e = editor();
    // The selection's operations as the editor's start-up joins them.
    e.selection_ops.selection = &e.selection;
    e.selection_ops.history = &e.history;
    e.selection_ops.cameras = &e.cameras;
    e.selection_ops.registry = &e.descriptors;
    ASSERT_TRUE(CreatePreviewStage(&e));
    ConnectPreviewToEditor(&e);
  }
  void TearDown() override {
    Editor &e = editor();
    if (e.files.job_thread.joinable()) e.files.job_thread.join();
    // The release of the open library empties the stage before it goes.
    e.files.FreeAll();
    EXPECT_EQ(e.preview.library, nullptr);
    EXPECT_EQ(e.preview.effect, nullptr);
    emb_FreeStage(e.preview.stage);
    e.preview.stage = nullptr;
    DisconnectPreviewFromEditor(&e);
    EditorFilesTest::TearDown();
  }

  PreviewRenderer &preview() { return editor().preview; }
  emb_effect_descriptor *Named(const char *name) { return emb_GetEffectFromPath(editor().files.current.library, name); }
  void Tick(int count) {
    for (int i = 0; i < count; ++i) emb_UpdateStage(preview().stage, 50);
    emb_CompleteStageUpdate(preview().stage);
  }
};

}  // namespace

// One library for the document: the stage plays the files' own library, whose
// GPU shape records come from the images area's collection images.
TEST_F(EditorFilesPreviewTest, AnOpenedLibraryPlaysOnThePreviewStageWithTheImageListsImages) {
  Open(WriteFolderLibrary("Library"));
  emb_effect_library *library = editor().files.current.library;
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(preview().library, library);
  emb_effect_descriptor *fire = Named("Fire");
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(preview().effect, fire);
  EXPECT_NE(preview().effect_handle, EMB_NO_INDEX);
  EXPECT_EQ(editor().selection.GetCurrentEffect(), fire);

  // Every image record names its collection image (the loader's own handles
  // are gone), and the shape table holds one record per image, filled by the
  // collection's frame lookup.
  ImageLibrary &images = editor().images;
  ASSERT_EQ(images.Count(), 3u);
  EXPECT_EQ(images.collection.images.size(), 3u);
  EXPECT_EQ(library->shape_callback, &CollectionFrameLookup);
  for (emb_image_data &record : library->images.values) {
    const ImageEntry *entry = images.Find(record.hash);
    ASSERT_NE(entry, nullptr) << record.file_name.c_str();
    EXPECT_EQ(record.host_image, entry->collection_image) << record.file_name.c_str();
  }
  ASSERT_NE(library->gpu_shapes, nullptr);
  EXPECT_EQ(library->gpu_shapes->shapes.size, 3u);
  emb_image_data *spark = library->images.Find(HashOf(spark_));
  ASSERT_NE(spark, nullptr);
  const FrameRegion &region = images.Find(HashOf(spark_))->collection_image->frames[0];
  float uv[4];
  std::memcpy(uv, library->gpu_shapes->shapes[spark->first_gpu_shape].host_area, sizeof uv);
  EXPECT_EQ(uv[0], region.uv[0]);
  EXPECT_EQ(uv[3], region.uv[3]);

  // Picking another effect plays that one alone.
  ASSERT_TRUE(editor().selection_ops.SelectEffect(Named("Smoke")));
  EXPECT_EQ(preview().effect, Named("Smoke"));
  EXPECT_NE(preview().effect_handle, EMB_NO_INDEX);

  // A file that fails to load keeps the open library, which plays again.
  const std::string damaged = scratch_.File("damaged.emb");
  WriteFileBytes(damaged, "not a package at all");
  ASSERT_TRUE(OpenLibraryPath(editor(), damaged));
  FramesUntilIdle();
  EXPECT_NE(editor().files.last_job_result, 0);
  EXPECT_EQ(preview().library, library);
  EXPECT_EQ(preview().effect, fire);
  EXPECT_NE(preview().effect_handle, EMB_NO_INDEX);
  // So does a cancelled open dialog.
  answers_.push_back("");
  ASSERT_TRUE(RequestFileJob(editor(), kFileJobOpen, "", "Loading library."));
  FramesUntilIdle();
  EXPECT_EQ(editor().files.current.library, library);
  EXPECT_EQ(preview().effect, fire);

  // Opening another library hands the stage over: the old effect leaves the
  // stage before its library is freed, the new one plays.
  Open(WriteFolderLibrary("Second"));
  EXPECT_EQ(preview().library, editor().files.current.library);
  EXPECT_NE(preview().library, nullptr);
  EXPECT_EQ(preview().effect, Named("Fire"));
  // A new library has no effect to play, and no particle properties to
  // upload: the draw state must not keep the freed library as its own.
  preview().library_draw.uploaded_library = preview().library;
  NewLibrary();
  EXPECT_EQ(preview().library_draw.uploaded_library, nullptr);
  EXPECT_EQ(preview().library, editor().files.current.library);
  EXPECT_EQ(preview().effect, nullptr);
  EXPECT_EQ(preview().effect_handle, EMB_NO_INDEX);
}

// The status bar reads the preview stage itself: the playing effect's name,
// the particles and ribbons of the last tick, the age while paused; P then
// shows no pause notice while particles are live.
// Opening another library: the recorded animation of the old one is emptied
// before its images go, and the preset thumbnail's stage starts afresh once
// the new library's textures are built.
TEST_F(EditorFilesPreviewTest, AnotherLibraryEmptiesTheRecordedAnimationAndThePresetStage) {
  Open(WriteFolderLibrary("Library"));
  Editor &e = editor();
  emb_effect_descriptor *fire = Named("Fire");
  ASSERT_NE(fire, nullptr);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  e.preview.preset_stage = emb_CreateStage(&info);
  ASSERT_NE(e.preview.preset_stage, nullptr);
  emb_animation_manager *manager = emb_CreateAnimationManager(4, 4096);
  ASSERT_NE(manager, nullptr);
  const float camera[3] = {0.0f, 0.0f, -10.0f};
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(manager, fire, e.preview.preset_stage, camera, nullptr));
  ASSERT_GE(emb_AddAnimationInstance(manager, fire->path_hash, 0), 0);
  ASSERT_GT(manager->instances.size, 0u);
  e.preview.playback_manager = manager;
  emb_ClearStage(e.preview.preset_stage, 1);
  ASSERT_NE(emb__add_effect_to_stage(e.preview.preset_stage, fire), EMB_NO_INDEX);
  ASSERT_GT(e.preview.preset_stage->effects.size, 0u);

  Open(WriteFolderLibrary("Other"));
  EXPECT_EQ(manager->instances.size, 0u) << "the recorded animation was emptied";
  uint32_t running = 0;
  for (const emb_effect_instance &instance : e.preview.preset_stage->effects) running += instance.descriptor != nullptr;
  EXPECT_EQ(running, 0u) << "the preset stage holds nothing of the old library";
  emb_FreeStage(e.preview.preset_stage);
  e.preview.preset_stage = nullptr;
  e.preview.playback_manager = nullptr;
  emb_FreeAnimationManager(manager);
}

TEST_F(EditorFilesPreviewTest, TheStatusBarShowsWhatThePreviewStagePlays) {
  Open(WriteFolderLibrary("Library"));
  ASSERT_EQ(preview().effect, Named("Fire"));
  Tick(10);
  const uint32_t particles = emb_GetParticleCount(preview().stage);
  ASSERT_GT(particles, 0u);
  std::string text = ui.FrameText();
  EXPECT_NE(text.find("Now Playing: Fire"), std::string::npos) << text;
  EXPECT_NE(text.find("CPU Particles: " + std::to_string(particles)), std::string::npos) << text;
  EXPECT_NE(text.find("GPU Particles: 0"), std::string::npos) << text;
  EXPECT_NE(text.find("Ribbons: 0"), std::string::npos) << text;
  EXPECT_EQ(text.find("PAUSED"), std::string::npos) << text;

  const size_t notices = editor().notifications.list.size();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_P, true);
  ui.Frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_P, false);
  ui.Frame();
  ASSERT_EQ(editor().paused, 1);
  EXPECT_EQ(editor().notifications.list.size(), notices) << "particles are live: no pause notice";
  const int32_t age = int32_t(PreviewEffectAgeMs(&editor(), preview().effect_handle));
  EXPECT_GT(age, 0);
  text = ui.FrameText();
  EXPECT_NE(text.find("PAUSED - " + std::to_string(age) + " millisecs"), std::string::npos) << text;

  // An empty library plays nothing: no effect line, and the pause notice.
  editor().paused = 0;
  NewLibrary();
  text = ui.FrameText();
  EXPECT_EQ(text.find("Now Playing"), std::string::npos) << text;
  ImGui::GetIO().AddKeyEvent(ImGuiKey_P, true);
  ui.Frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_P, false);
  ui.Frame();
  EXPECT_EQ(editor().notifications.list.size(), notices + 1) << "nothing live: the notice says how to go on";
}

// An edit through the editor's history (a step undone) reaches the preview:
// the library's GPU data is rebuilt, the lookup data marked for upload, and
// the files' effect starts again on the stage.
TEST_F(EditorFilesPreviewTest, AnUndoneEditRestartsTheFilesEffectOnTheStage) {
  Open(WriteFolderLibrary("Library"));
  emb_effect_descriptor *fire = Named("Fire");
  emb_effect_descriptor *sparks = Named("Fire/Sparks");
  ASSERT_NE(sparks, nullptr);
  ASSERT_EQ(preview().effect, fire);

  emb__assign_key_value_text(sparks, "spawn_amount=9");
  HistoryEntry entry = MakeValueEntry(sparks);
  AppendSnapshotValue(sparks, &entry, "spawn_amount");
  ASSERT_EQ(AddHistoryEntry(editor().history, fire, std::move(entry)), 1);
  Tick(10);
  const uint32_t before = emb_GetParticleCount(preview().stage);
  const uint32_t shapes_version = editor().files.current.library->gpu_shapes->version;
  preview().lookup_state.changed[0] = preview().lookup_state.changed[1] = 0;

  ASSERT_TRUE(UndoSelectedHistory(editor().history, sparks, fire));
  EXPECT_EQ(preview().effect, fire) << "the files' effect, not a copy";
  EXPECT_EQ(preview().library, editor().files.current.library);
  EXPECT_NE(preview().effect_handle, EMB_NO_INDEX);
  EXPECT_GT(editor().files.current.library->gpu_shapes->version, shapes_version);
  EXPECT_EQ(preview().lookup_state.changed[0], 1);
  EXPECT_EQ(preview().lookup_state.changed[1], 1);
  ASSERT_GT(before, 0u) << "the effect ran";
  EXPECT_EQ(emb_GetParticleCount(preview().stage), 0u) << "started again";
  Tick(1);
  EXPECT_LT(PreviewEffectAgeMs(&editor(), preview().effect_handle), 100.0f) << "from the start";
}

// With "resimulate_on_edit" the edited effect comes back at the age it had
// reached (a warm-up of that age less one update), on the preview seed.
TEST_F(EditorFilesPreviewTest, WithResimulationAnEditKeepsTheEffectsAge) {
  editor().resimulate_on_edit = 1;
  Open(WriteFolderLibrary("Library"));
  emb_effect_descriptor *fire = Named("Fire");
  emb_effect_descriptor *sparks = Named("Fire/Sparks");
  ASSERT_EQ(preview().effect, fire);
  emb__assign_key_value_text(sparks, "spawn_amount=9");
  HistoryEntry entry = MakeValueEntry(sparks);
  AppendSnapshotValue(sparks, &entry, "spawn_amount");
  ASSERT_EQ(AddHistoryEntry(editor().history, fire, std::move(entry)), 1);
  Tick(20);
  const float age = PreviewEffectAgeMs(&editor(), preview().effect_handle);
  ASSERT_GT(age, 900.0f);
  const float warmup = fire->warmup_time;

  ASSERT_TRUE(UndoSelectedHistory(editor().history, sparks, fire));
  EXPECT_EQ(fire->warmup_time, warmup) << "the stored warm-up is kept";
  Tick(1);
  const float after = PreviewEffectAgeMs(&editor(), preview().effect_handle);
  EXPECT_GT(after, age - 2 * editor().period_ms);
  EXPECT_LT(after, age + 100.0f);
}

namespace {

// A library the runtime's writer saves: an effect per shape (Area, then
// Disc), each with one emitter that fills a 4-unit shape at 120 particles a
// second, still and long-lived.
std::string WriteShapeLibrary(const std::string &path) {
  emb_effect_library *library = emb_CreateLibrary();
  EXPECT_NE(library, nullptr);
  auto constant = [library](uint32_t set, uint32_t position, float value) {
    emb_graph *graph = &library->graph_sets[set].graphs[position];
    emb__remove_graph_nodes(graph);
    emb_graph_node node = {};
    node.value = node.left_y = node.right_y = value;
    EXPECT_NE(graph->nodes.push_back(node), nullptr);
  };
  for (const auto &[name, type] : {std::pair<const char *, uint32_t>{"Area", embEmissionType_area},
                                   std::pair<const char *, uint32_t>{"Disc", embEmissionType_disc}}) {
    emb_effect_descriptor *effect = LibraryTest::AddFullEffect(library, name);
    emb_effect_descriptor *e = LibraryTest::AddFullEmitter(effect, "Dust", 0);
    e->property_flags |= embPropertyFlag_enabled | embPropertyFlag_fill_area;
    e->property_flags &=
        ~uint32_t(embPropertyFlag_relative_position | embPropertyFlag_single | embPropertyFlag_spawn_on_grid);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_run_on_gpu | embEmitterFlag_use_spawn_ratio);
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) {
      constant(effect->core.transform_graph_set_index, p, 0.0f);
      constant(e->core.transform_graph_set_index, p, 0.0f);
    }
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) constant(effect->core.graph_set_index, p, 1.0f);
    effect->core.loop_length = 0.0f;
    effect->warmup_time = 0.0f;
    e->core.delay_spawning = 0.0f;
    e->core.loop_length = 0.0f;
    const uint32_t set = e->core.graph_set_index;
    for (uint32_t p : {embEmitterGraph_variation_amount, embEmitterGraph_variation_life, embEmitterGraph_base_velocity,
                       embEmitterGraph_variation_velocity, embEmitterGraph_base_weight,
                       embEmitterGraph_variation_weight, embEmitterGraph_property_splatter})
      constant(set, p, 0.0f);
    constant(set, embEmitterGraph_base_amount, 120.0f);
    constant(set, embEmitterGraph_base_life, 1.0e6f);
    for (uint32_t p : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      constant(set, p, 4.0f);
    LibraryTest::ControlsOf(e).emission_type = type;
  }
  EXPECT_TRUE(emb_SaveEffectLibrary(library, path.c_str(), nullptr, nullptr));
  emb_FreeLibrary(library);
  return path;
}

}  // namespace

// The files' open of a written library, then the preview stage as the editor
// runs it (created and seeded by nobody but the stage itself): the new
// particles of an Area and of a Disc emitter land all over the shape, at many
// distinct x and z positions, not on a few points tick after tick.
TEST_F(EditorFilesPreviewTest, AreaAndDiscEmittersOfAnOpenedLibrarySpreadOverTheirShape) {
  Open(WriteShapeLibrary(scratch_.File("shapes.emb")));
  for (const char *name : {"Area", "Disc"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(editor().selection_ops.SelectEffect(Named(name)));
    ASSERT_EQ(preview().effect, Named(name));
    for (int i = 0; i < 30; ++i) emb_UpdateStage(preview().stage, editor().period_ms);
    emb_CompleteStageUpdate(preview().stage);
    emb_stage *stage = preview().stage;
    const uint32_t slot = emb__effect_slot_of_handle(stage, preview().effect_handle);
    ASSERT_NE(slot, EMB_NO_INDEX);
    const emb_vector<uint32_t> &emitters = stage->effects[slot].emitter_lists[stage->effect_list];
    ASSERT_EQ(emitters.size, 1u);
    const emb_emitter_instance &emitter = stage->emitters[emitters[0]];
    ASSERT_NE(emitter.bank, EMB_NO_INDEX);
    const emb_soa_buffer &bank = stage->particle_banks.banks[emitter.bank];
    ASSERT_GE(bank.count, 40u);
    const float *x = static_cast<const float *>(bank.streams[embParticleStream_position_x].data);
    const float *z = static_cast<const float *>(bank.streams[embParticleStream_position_z].data);
    std::set<float> xs, zs;
    float low_x = 1e9f, high_x = -1e9f, low_z = 1e9f, high_z = -1e9f;
    for (uint32_t k = 0; k < bank.count; ++k) {
      const uint32_t i = (bank.start + k) % bank.capacity;
      xs.insert(x[i]), zs.insert(z[i]);
      low_x = std::min(low_x, x[i]), high_x = std::max(high_x, x[i]);
      low_z = std::min(low_z, z[i]), high_z = std::max(high_z, z[i]);
    }
    EXPECT_GT(xs.size(), bank.count * 3 / 4);
    EXPECT_GT(zs.size(), bank.count * 3 / 4);
    EXPECT_GT(high_x - low_x, 2.0f);
    EXPECT_GT(high_z - low_z, 2.0f);
  }
}

// ---------------------------------------------------------------------------
// The unsaved-changes question: the interface frame's, asked once whichever
// command leads to it, the files' own open commands included.

namespace {

constexpr const char kAskOpen[] = "There are unsaved changes, do you want to save them before opening?";
constexpr const char kAskNew[] = "There are unsaved changes, do you want to save them before creating a new library?";
constexpr const char kAskClose[] = "There are unsaved changes, do you want to save them before closing?";
constexpr const char kQuestion[] = "Are you sure?##confirm";

class UnsavedQuestionTest : public EditorFilesTest {
 protected:
  // An open folder library with an unsaved change, and a second library
  // named as the most recent file.
  void SetUp() override {
    EditorFilesTest::SetUp();
    if (HasFatalFailure()) return;
    first_ = WriteFolderLibrary("First");
    second_ = WriteFolderLibrary("Second");
    Open(first_);
    emb__set_key_value_string(&editor().settings, "recent1", second_.c_str());
    editor().files.MarkChanged();
    saved_text_ = ReadFileBytes(first_ + "/effects.txt");
    ui.Frame();
  }

  // Popups open now: the question is asked once when it is the only one.
  static int OpenPopups() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
  bool Answer(const char *button) {
    ui.Frame(2);
    if (!ui.Hover(ImGui::FindWindowByName(kQuestion), button)) return false;
    ui.Click();
    return true;
  }

  std::string first_, second_, saved_text_;
};

struct Trigger {
  const char *name;
  std::function<void(UiHarness &, Editor &, const std::string &recent)> ask;
  const char *question;
};

class UnsavedQuestionTriggers : public UnsavedQuestionTest, public ::testing::WithParamInterface<Trigger> {};

}  // namespace

TEST_P(UnsavedQuestionTriggers, AskOnceAndCancelKeepsTheLibraryAndItsChanges) {
  const Trigger &trigger = GetParam();
  trigger.ask(ui, editor(), second_);
  ui.Frame(2);
  EXPECT_EQ(editor().frame.confirm_request, 1);
  EXPECT_EQ(editor().frame.confirm_text, trigger.question);
  ASSERT_NE(ImGui::FindWindowByName(kQuestion), nullptr);
  EXPECT_TRUE(ImGui::FindWindowByName(kQuestion)->Active) << "the frame's question is shown";
  EXPECT_EQ(OpenPopups(), 1) << "one question, once";
  EXPECT_FALSE(editor().files.job_requested) << "nothing happens before the answer";

  ASSERT_TRUE(Answer("Cancel##confirmcancel"));
  ui.Frame(2);
  EXPECT_EQ(OpenPopups(), 0);
  EXPECT_FALSE(editor().files.job_requested);
  EXPECT_EQ(editor().files.current.path, first_);
  EXPECT_TRUE(editor().files.current.Unsaved());
  EXPECT_EQ(ReadFileBytes(first_ + "/effects.txt"), saved_text_) << "Cancel writes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnsavedQuestionTriggers,
    ::testing::Values(Trigger{"New",
                              [](UiHarness &ui, Editor &, const std::string &) {
                                ASSERT_TRUE(ui.ChooseMenu({"File", "New"}));
                              },
                              kAskNew},
                      Trigger{"OpenLibrary",
                              [](UiHarness &ui, Editor &, const std::string &) {
                                ASSERT_TRUE(ui.ChooseMenu({"File", "Open Library"}));
                              },
                              kAskOpen},
                      Trigger{"OpenRecent",
                              [](UiHarness &ui, Editor &, const std::string &recent) {
                                ASSERT_TRUE(ui.ChooseMenu({"File", "Open Recent", (recent + "###recent1").c_str()}));
                              },
                              kAskOpen},
                      Trigger{"Quit",
                              [](UiHarness &ui, Editor &, const std::string &) {
                                ASSERT_TRUE(ui.ChooseMenu({"File", "Quit"}));
                              },
                              kAskClose},
                      // The library files' own commands ask the same question.
                      Trigger{"FilesOpenCommand",
                              [](UiHarness &, Editor &e, const std::string &) {
                                e.files.command_handled = false;
                                e.files.OpenLibraryCommand(false);
                              },
                              kAskOpen},
                      Trigger{"FilesRecentFile",
                              [](UiHarness &, Editor &e, const std::string &recent) {
                                e.files.command_handled = false;
                                e.files.OpenRecentFile(recent);
                              },
                              kAskOpen}),
    [](const ::testing::TestParamInfo<Trigger> &info) { return std::string(info.param.name); });

// Don't Save goes on without writing: the recent file opens, and a new
// library replaces the open one.
TEST_F(UnsavedQuestionTest, DontSaveGoesOnWithoutWriting) {
  editor().files.command_handled = false;
  editor().files.OpenRecentFile(second_);
  ASSERT_TRUE(Answer("No##confirmno"));
  FramesUntilIdle();
  EXPECT_EQ(editor().files.last_job_result, 0);
  EXPECT_EQ(editor().files.current.path, second_);
  EXPECT_EQ(ReadFileBytes(first_ + "/effects.txt"), saved_text_);

  editor().files.MarkChanged();
  ui.Frame();
  ASSERT_TRUE(ui.ChooseMenu({"File", "New"}));
  ASSERT_TRUE(Answer("No##confirmno"));
  ui.Frame(2);
  EXPECT_EQ(editor().files.current.path, second_) << "not before two main-loop frames";
  editor().requests.CountRequestFrames();
  editor().requests.CountRequestFrames();
  ui.Frame();
  EXPECT_TRUE(editor().files.current.path.empty()) << "a new library";
  EXPECT_FALSE(editor().files.current.Unsaved());
  EXPECT_EQ(OpenPopups(), 0);
}

// Save writes the library where it is (its version raised), then the open
// goes on; a library without a file is saved under a new name first and the
// open waits for the user to ask again.
TEST_F(UnsavedQuestionTest, SaveWritesFirstThenGoesOnOrAsksForANameFirst) {
  const uint32_t version = editor().files.current.library->library_version;
  editor().files.command_handled = false;
  editor().files.OpenRecentFile(second_);
  ASSERT_TRUE(Answer("Yes##confirmyes"));
  EXPECT_NE(ReadFileBytes(first_ + "/effects.txt").find("library_version=" + std::to_string(version + 1) + "\n"),
            std::string::npos);
  FramesUntilIdle();
  EXPECT_EQ(editor().files.current.path, second_) << "the open went on after the save";

  // Never saved: Save As comes up (cancelled here), nothing is opened and the
  // changes stay.
  NewLibrary();
  editor().files.MarkChanged();
  ui.Frame();
  ASSERT_TRUE(ui.ChooseMenu({"File", "Open Library"}));
  answers_.push_back("");
  ASSERT_TRUE(Answer("Yes##confirmyes"));
  FramesUntilIdle();
  ASSERT_FALSE(dialogs_.empty());
  EXPECT_EQ(dialogs_.back().kind, emb_platform::DialogKind::save_file);
  EXPECT_EQ(editor().files.last_job_kind, uint32_t(kFileJobSaveAs));
  EXPECT_TRUE(editor().files.current.path.empty());
  EXPECT_TRUE(editor().files.current.Unsaved());
  EXPECT_EQ(OpenPopups(), 0);

  // Quit: Save writes, and the question closes (the close follows it).
  Open(first_);
  editor().files.MarkChanged();
  ui.Frame();
  ASSERT_TRUE(ui.ChooseMenu({"File", "Quit"}));
  ASSERT_TRUE(Answer("Yes##confirmyes"));
  ui.Frame(2);
  EXPECT_FALSE(editor().files.current.Unsaved());
  EXPECT_EQ(OpenPopups(), 0);
}
