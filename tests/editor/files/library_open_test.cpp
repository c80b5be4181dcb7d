// Opening and importing libraries: the threaded open with its dialog, loads
// that fail without touching the open library, the old-version notice, the
// recent files, legacy profiles, and the path helpers the jobs share.
#include "editor/files/library_files_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "library/properties_internal.h"
#include "package/package_internal.h"
#include "requests/worker_requests.h"
#include "support/fifo_guard.h"

namespace files_test {
namespace {

// Adds nothing to the fixture; it gives these tests their own suite name.
class LibraryOpenTest : public LibraryFilesTest {};

// The command only requests the job. The dialog comes up while the job runs, which is why the
// answer is queued first and the dialogs are counted after RunRequested.
TEST_F(LibraryOpenTest, AnOpenAsksForTheFileWhenThePathIsShort) {
  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  answers_.push_back(folder);
  files_.OpenLibraryCommand(true);
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobOpen));
  EXPECT_EQ(files_.job_message, "Loading library.");
  RunRequested();
  ASSERT_EQ(dialogs_.size(), 1u);
  // The true passed to the command selects the folder picker; the second half of the test clears
  // open_folder and gets the file dialog from the same kind of job.
  EXPECT_EQ(dialogs_[0].kind, emb_platform::DialogKind::pick_folder);
  EXPECT_EQ(dialogs_[0].title, "Open Library Folder");
  // Fatal, because the lines below look into the library that should now be open.
  ASSERT_EQ(files_.last_job_result, 0);
  EXPECT_EQ(files_.current.path, folder);
  EXPECT_STREQ(files_.current.Name(), "Library");
  EXPECT_TRUE(files_.IsFolderLibrary());
  EXPECT_FALSE(files_.library_loading);
  EXPECT_FALSE(files_.job_busy);
  EXPECT_NE(Effect("Magic/Swirl"), nullptr);
  EXPECT_NE(FindEditRecord(history_, Effect("Fire")), nullptr);
  EXPECT_EQ(files_.current.images.size(), 2u);
  // The folder's name has no extension to replace, so the suffix is appended and the recovery file
  // lies beside the folder, not in it.
  EXPECT_EQ(files_.recovery_path, folder + ".emb_r");
  EXPECT_STREQ(emb__get_key_value_string(&settings_, "recent1"), folder.c_str());

  // "ab" is too short to be a path: the dialog comes up, and cancelling it
  // keeps the library.
  answers_.push_back("");
  // Still true from the command above.
  files_.open_folder = false;
  Run(kFileJobOpen, "ab");
  ASSERT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[1].kind, emb_platform::DialogKind::open_file);
  EXPECT_EQ(dialogs_[1].title, "Load Effect Library");
  EXPECT_EQ(dialogs_[1].patterns, (std::vector<std::string>{"*.zip", "*.emb"}));
  EXPECT_EQ(files_.current.path, folder);
  EXPECT_NE(Effect("Fire"), nullptr);
}

// With unsaved changes the open commands request nothing: they ask the
// editor's question (the answers are the question's, tested with the
// interface frame), with the recent file's path for it to open.
TEST_F(LibraryOpenTest, UnsavedChangesAskTheQuestionBeforeAnOpen) {
  std::vector<std::string> asked;
  // Folds each question into one string, action number first and path in brackets, so the
  // comparison below also checks the order and number of questions. The plain open gives action 2
  // with an empty path, the recent file action 3 with its own.
  files_.hooks.ask_unsaved = [&](int32_t action, const std::string &question, const std::string &path) {
    asked.push_back(std::to_string(action) + " " + question + " [" + path + "]");
  };
  files_.NewLibrary();
  files_.MarkChanged();
  files_.OpenLibraryCommand(true);
  EXPECT_FALSE(files_.job_requested);
  EXPECT_TRUE(files_.open_folder) << "kept for the open that follows the answer";
  // Cleared before each further command, as Run does, so that the command before it cannot be what
  // holds this one back.
  files_.command_handled = false;
  files_.OpenRecentFile(scratch_.File("Other"));
  EXPECT_FALSE(files_.job_requested);
  EXPECT_EQ(asked, (std::vector<std::string>{"2 There are unsaved changes, do you want to save them before opening? []",
                                             "3 There are unsaved changes, do you want to save them before opening? [" +
                                                 scratch_.File("Other") + "]"}));

  // Without anyone to ask, unsaved work is never dropped by an open.
  files_.hooks.ask_unsaved = nullptr;
  files_.command_handled = false;
  files_.OpenRecentFile(scratch_.File("Other"));
  EXPECT_FALSE(files_.job_requested);
  EXPECT_TRUE(files_.current.Unsaved());

  // Saved work opens at once.
  files_.current.library->unsaved_changes = 0;
  files_.command_handled = false;
  files_.OpenRecentFile(scratch_.File("Other"));
  EXPECT_TRUE(files_.job_requested);
  EXPECT_EQ(files_.job_path, scratch_.File("Other"));
  // Takes the request back without running it: no library was ever written at that path, and only
  // the request is under test.
  files_.job_requested = false;
}

// Covers two ways to fail: a folder that gets past the first checks and then lacks an image, and a
// path where nothing exists.
TEST_F(LibraryOpenTest, AFileThatFailsToLoadLeavesTheOpenLibraryUntouched) {
  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  Run(kFileJobOpen, folder);
  ASSERT_EQ(files_.last_job_result, 0);
  files_.MarkChanged();
  // Pointer and text are both kept. The pointer shows that the library was not swapped for an
  // equal one, the text that it was not changed in place. They are taken after MarkChanged, so the
  // unsaved state has to survive as well.
  emb_effect_library *open = files_.current.library;
  const std::string text = CurrentText();

  // Passes the first checks (its effects.txt begins as it should) but its
  // image is missing from the shapes folder.
  const std::string broken = WriteFolderLibrary("Broken", LibraryText());
  ::unlink((broken + "/shapes/puff.png").c_str());
  Run(kFileJobOpen, broken);
  EXPECT_NE(files_.last_job_result, 0);
  EXPECT_TRUE(files_.error_modal);
  EXPECT_FALSE(files_.error_text.empty());
  EXPECT_EQ(files_.current.library, open);
  EXPECT_EQ(files_.current.path, folder);
  EXPECT_TRUE(files_.current.Unsaved());
  EXPECT_EQ(CurrentText(), text);
  EXPECT_NE(FindEditRecord(history_, Effect("Fire")), nullptr);

  // Fails the first checks: the flags' lines in the error modal.
  files_.error_modal = false;
  // The result is a set of error flags here, and the modal's text must be exactly what
  // LibraryLoadErrorText makes of them. The modal was lowered just before, so this failure has to
  // raise it itself.
  Run(kFileJobOpen, scratch_.File("missing.emb"));
  EXPECT_TRUE(files_.error_modal);
  EXPECT_EQ(files_.error_text, LibraryLoadErrorText(uint32_t(files_.last_job_result)));
  EXPECT_EQ(files_.current.library, open);
}

// Ribbons cannot emit along a path: one saved that way opens as an area
// ribbon (a new ribbon's shape graphs are not all zero), in an open as in an
// import.
TEST_F(LibraryOpenTest, RibbonsSavedWithPathEmissionOpenWithoutIt) {
  // The extra lines put the ribbon inside Fire, which is why it is looked up as "Fire/Trail".
  const std::string folder =
      WriteFolderLibrary("Library", LibraryText("16776985\nname=Trail\nemission_type=6\n16776986\n"));
  // Both kinds read the same folder but fill different slots: the open puts its library in
  // current, the import in imported.
  for (uint32_t kind : {kFileJobOpen, kFileJobImport}) {
    SCOPED_TRACE(kind);
    Run(kind, folder);
    ASSERT_EQ(files_.last_job_result, 0);
    emb_effect_library *library = kind == kFileJobOpen ? files_.current.library : files_.imported.library;
    ASSERT_NE(library, nullptr);
    emb_effect_descriptor *trail = emb_GetEffectFromPath(library, "Fire/Trail");
    ASSERT_NE(trail, nullptr);
    ASSERT_EQ(trail->type, embDescriptorType_ribbon_emitter);
    EXPECT_EQ(emb__get_spawn_controls(trail)->emission_type, uint32_t(embEmissionType_area));
  }
}

TEST_F(LibraryOpenTest, ALinkInTheShapesFolderIsNeverRead) {
  // The link points at a readable image outside the folder: it is not read
  // into the library (a later save or recovery file would carry it out), the
  // tip names it, and the library is refused as with a missing image file.
  const std::string folder = WriteFolderLibrary("Linked", LibraryText());
  // Holds the very bytes of spark.png, so its hash would match the library text if the link were
  // followed. The refusal can then only come from the link, not from different contents.
  const std::string outside = scratch_.File("outside.png");
  WriteFileBytes(outside, AsString(spark_));
  ::unlink((folder + "/shapes/spark.png").c_str());
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/shapes/spark.png").c_str()), 0);
  // Empties the log so that the message found below is from this open.
  ClearMessages();
  Run(kFileJobOpen, folder);
  // Tests the one flag, since the result may carry others too.
  EXPECT_NE(files_.last_job_result & embErrorCode_error_loading_shapes, 0);
  // Nothing was open before, so a refused library leaves none.
  EXPECT_EQ(files_.current.library, nullptr);
  EXPECT_TRUE(HasMessage("Library \"" + folder +
                         "\" has a symbolic link \"shapes/spark.png\" in place of an image "
                         "file. Links are not followed, so that image was not loaded."))
      << AllMessages();
}

TEST_F(LibraryOpenTest, FifosNeverBlockAnOpen) {
  // FIFOs nobody writes, as the opened library, as a folder library's shape
  // file, and as the last file and the recovery file the settings name: each
  // open ends at once with the library's error, the editor free again.
  const std::string fifo = scratch_.File("library.emb");
  ASSERT_TRUE(MakeFifo(fifo));
  const std::string folder = WriteFolderLibrary("FifoShape", LibraryText());
  ::unlink((folder + "/shapes/puff.png").c_str());
  // Here effects.txt is an ordinary file, so the open gets past it and meets the FIFO only when it
  // loads the images.
  ASSERT_TRUE(MakeFifo(folder + "/shapes/puff.png"));
  const std::vector<std::string> fifos = {fifo, folder + "/shapes/puff.png"};
  for (const std::string &path : {fifo, folder}) {
    SCOPED_TRACE(path);
    files_.error_modal = false;
    // Opening a FIFO to read normally waits until some process opens it to write. The guard sets a
    // limit on that wait, so a blocked job fails the test instead of hanging it.
    ASSERT_TRUE(ReturnsWithin(20, fifos, [&] { Run(kFileJobOpen, path); })) << "the open waited on a FIFO";
    EXPECT_NE(files_.last_job_result, 0);
    EXPECT_TRUE(files_.error_modal);
    EXPECT_FALSE(files_.job_busy);
  }

  for (const char *key : {"autorecovery_file", "load_last_file_path"})
    emb__set_key_value_string(&settings_, key, fifo.c_str());
  emb__set_key_value_bool(&settings_, "try_autorecover", true);
  emb__set_key_value_bool(&settings_, "load_last_file", true);
  // Both settings are on for the first round, and recovery goes first. The end of that round
  // switches try_autorecover off, so the second start-up falls through to the last file. Listing
  // the kinds the other way round would fail.
  for (uint32_t kind : {kFileJobOpenRecovery, kFileJobOpen}) {
    files_.error_modal = false;
    files_.StartUpFileJob();
    EXPECT_EQ(files_.job_kind, kind);
    ASSERT_TRUE(ReturnsWithin(20, fifos, [&] { RunRequested(); })) << "the start-up open waited on a FIFO";
    EXPECT_NE(files_.last_job_result, 0);
    EXPECT_FALSE(files_.job_busy);
    emb__set_key_value_bool(&settings_, "try_autorecover", false);
  }
}

TEST_F(LibraryOpenTest, ImagesChangedOnDiskAreNoticedAndUsed) {
  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  // Same size as the original spark.png but made with 40 in place of 1 as the last argument, so
  // the picture's hash no longer equals the one in the library text.
  const std::vector<uint8_t> edited = image_files::MakePng(16, 16, 6, 40);
  // Has to come after WriteFolderLibrary, which writes the original image to this path.
  WriteFileBytes(folder + "/shapes/spark.png", AsString(edited));
  Run(kFileJobOpen, folder);
  ASSERT_EQ(files_.last_job_result, 0);
  std::string message;
  ASSERT_TRUE(Notified("Images changed on disk", &message));
  // rfind from position 0 can match only at the start, so this checks the beginning of the message
  // and leaves the rest free.
  EXPECT_EQ(message.rfind("One or more images were edited outside the editor", 0), 0u);
  // Images are keyed by content hash. Finding the edited one's hash shows that the library took
  // the file on disk, not the hash stored in its text.
  EXPECT_EQ(files_.current.images.count(HashOf(edited)), 1u);
}

TEST_F(LibraryOpenTest, DamagedPackagesLeaveTheOpenLibraryAndGiveTheirError) {
  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  Run(kFileJobOpen, folder);
  const std::string good = scratch_.File("good.emb");
  // A real package is needed to cut pieces from, so the open library is exported first; this
  // answers the export's dialog.
  answers_.push_back(good);
  files_.command_handled = false;
  files_.ExportLibraryPackage();
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0);
  const std::string bytes = ReadFileBytes(good);
  emb_effect_library *open = files_.current.library;
  const std::string text = CurrentText();
  // Two cases keep a genuine beginning, one with half of the exported bytes and one with only the
  // first 40. The other two have none: an empty file, and 4096 equal bytes.
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"truncated.emb", bytes.substr(0, bytes.size() / 2)},
      {"header.emb", bytes.substr(0, 40)},
      {"empty.emb", ""},
      {"garbage.emb", std::string(4096, '\x7f')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch_.File(c.name);
    WriteFileBytes(path, c.bytes);
    // Lowered for each case, so that a modal left by the case before cannot satisfy the check.
    files_.error_modal = false;
    Run(kFileJobOpen, path);
    EXPECT_NE(files_.last_job_result, 0);
    EXPECT_TRUE(files_.error_modal);
    EXPECT_FALSE(files_.error_text.empty());
    EXPECT_EQ(files_.current.library, open);
    EXPECT_EQ(files_.current.path, folder);
    EXPECT_EQ(ReadFileBytes(path), c.bytes);  // a failed open writes nothing
  }
  // Compared once after all the cases, so damage done by any of them would show here.
  EXPECT_EQ(CurrentText(), text);
}

TEST_F(LibraryOpenTest, LoadErrorTextListsEveryFlagInItsOrder) {
  // The lines come in the function's own order, whatever the order of the flags in the expression,
  // and each ends in a newline. Four flags give three lines here.
  EXPECT_EQ(LibraryLoadErrorText(0x4 | 0x1 | 0x400 | 0x800),
            "Could not add image\nIncorrect package format\nInvalid inventory\n");
  EXPECT_EQ(LibraryLoadErrorText(0x10), "Some data not loaded\n");
  EXPECT_EQ(LibraryLoadErrorText(0), "");
}

TEST_F(LibraryOpenTest, OldVersionNoticeGetsOneParagraphPerNewerChange) {
  std::string text;
  // Starts as true so that the expectation below proves the call wrote false.
  bool check = true;
  ASSERT_TRUE(OldVersionNotice(0, &text, &check));
  EXPECT_FALSE(check);
  EXPECT_EQ(text.rfind("This file predates the file format version numbering, the editor now saves version 7.", 0), 0u);
  size_t paragraphs = 0;
  // Counts the blank lines between paragraphs, so the opening sentence is not included. The search
  // resumes two characters on, past the separator just found. A file of version 0 is behind on
  // every change and gets four.
  for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++paragraphs;
  EXPECT_EQ(paragraphs, 4u);
  // The same string is passed again. It must be replaced, not appended to, or the check of its
  // beginning would still meet the version 0 sentence. Version 5 is told of the image format
  // change but not of bookmarks.
  ASSERT_TRUE(OldVersionNotice(5, &text, &check));
  EXPECT_EQ(text.rfind("This file was saved in format version 5, the editor now saves version 7.", 0), 0u);
  EXPECT_NE(text.find("Shapes record the image format"), std::string::npos);
  EXPECT_EQ(text.find("bookmarks"), std::string::npos);
  // Version 7 is the one the editor saves, so there is nothing to tell and the result is false.
  EXPECT_FALSE(OldVersionNotice(7, &text, &check));

  // Opening a file of version 0 shows it.
  Run(kFileJobOpen, WriteFolderLibrary("Old", LibraryText("", 0)));
  // An old version alone is no error: the load succeeds and the notice comes on top.
  ASSERT_EQ(files_.last_job_result, 0);
  std::string message;
  ASSERT_TRUE(Notified("Old File Version", &message));
  EXPECT_EQ(message.rfind("This file predates", 0), 0u);
}

// One call of AddRecentFile: the four slots before it, the path added, and the four slots expected
// after it, with recent1 first in both arrays.
struct RecentCase {
  // Becomes part of the test's name, so it must be unique among the cases and hold only characters
  // that GoogleTest allows there.
  const char *name;
  const char *before[4];
  const char *added;
  const char *after[4];
};

// Each case runs on a fixture of its own, so no settings carry over from one to the next.
class RecentFiles : public LibraryFilesTest, public ::testing::WithParamInterface<RecentCase> {};

TEST_P(RecentFiles, Shift) {
  const RecentCase &c = GetParam();
  const char *keys[4] = {"recent1", "recent2", "recent3", "recent4"};
  for (int i = 0; i < 4; ++i) emb__set_key_value_string(&settings_, keys[i], c.before[i]);
  files_.AddRecentFile(c.added);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(emb__get_key_value_string(&settings_, keys[i]), c.after[i]) << keys[i];
}

// A listed path moves to the front and only the entries ahead of it shift down: adding c to a, b,
// c, d gives c, a, b, d. A path not listed shifts all four, and d drops out. Case counts, so "A"
// is new beside "a". A path ending in .emb_r leaves the list as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentFiles,
    ::testing::Values(RecentCase{"New", {"a", "b", "c", "d"}, "e", {"e", "a", "b", "c"}},
                      RecentCase{"First", {"a", "b", "c", "d"}, "a", {"a", "b", "c", "d"}},
                      RecentCase{"Second", {"a", "b", "c", "d"}, "b", {"b", "a", "c", "d"}},
                      RecentCase{"Third", {"a", "b", "c", "d"}, "c", {"c", "a", "b", "d"}},
                      RecentCase{"Fourth", {"a", "b", "c", "d"}, "d", {"d", "a", "b", "c"}},
                      RecentCase{"CaseMatters", {"a", "b", "c", "d"}, "A", {"A", "a", "b", "c"}},
                      RecentCase{"RecoveryFile", {"a", "b", "c", "d"}, "x/Fx.emb_r", {"a", "b", "c", "d"}}),
    [](const ::testing::TestParamInfo<RecentCase> &info) { return std::string(info.param.name); });

// Starts from settings without any recent keys. One call has to create the slots, the unused ones
// as empty strings, and also record the path that a start-up open reads.
TEST_F(LibraryOpenTest, RecentFilesAreCreatedAndNameTheLastFile) {
  files_.AddRecentFile("/fx/Sparks.emb");
  EXPECT_STREQ(emb__get_key_value_string(&settings_, "recent1"), "/fx/Sparks.emb");
  EXPECT_STREQ(emb__get_key_value_string(&settings_, "recent4"), "");
  EXPECT_STREQ(emb__get_key_value_string(&settings_, "load_last_file_path"), "/fx/Sparks.emb");
}

// Only Fire gets an animation record, through the extra lines. The other effects have none and
// must still end up with one profile each.
TEST_F(LibraryOpenTest, LegacyProfilesBecomeOneDefaultPerEffect) {
  const std::string folder =
      WriteFolderLibrary("Legacy", LibraryText("16776968\nseamless=1\nloop=1\nframes=20\n16776969\n"));
  Run(kFileJobOpen, folder);
  ASSERT_EQ(files_.last_job_result, 0);
  EffectProfiles &fire = ProfilesOf("Fire");
  ASSERT_EQ(fire.list.size, 1u);
  EXPECT_STREQ(fire.list[0].name.c_str(), "Default");
  // The effects without a record show 12 below, so that much is set by default. The seamless and
  // loop lines add the remaining 3, which makes 15.
  EXPECT_EQ(fire.list[0].settings.animation_flags, 15u);
  EXPECT_EQ(fire.list[0].settings.frames, 20);
  for (const char *path : {"Smoke", "Magic/Swirl"}) {
    ASSERT_EQ(ProfilesOf(path).list.size, 1u) << path;
    EXPECT_EQ(ProfilesOf(path).list[0].settings.animation_flags, 12u) << path;
  }
}

TEST_F(LibraryOpenTest, APackageFromBeforeProfilesGetsTheOldSettings) {
  // A package of the library text with its per-effect animation records, and
  // no "animation_profiles.txt".
  const std::string text = LibraryText("16776968\nframes=48\nseamless=1\n16776969\n");
  const std::string path = scratch_.File("old.emb");
  // Built by hand because the test needs a package without a profiles entry. The text goes in as
  // "data.txt" and the images under the bare names used in its shape rows, with no shapes folder.
  emb_package *package = emb__create_package(path.c_str());
  ASSERT_TRUE(emb__add_package_data(package, "data.txt", text.data(), text.size()));
  ASSERT_TRUE(emb__add_package_data(package, "spark.png", spark_.data(), spark_.size()));
  ASSERT_TRUE(emb__add_package_data(package, "puff.png", puff_.data(), puff_.size()));
  // Writes the file to disk, so it comes before the package is freed and the path is opened.
  ASSERT_TRUE(emb__save_package_file(package));
  emb__free_package(package);
  Run(kFileJobOpen, path);
  ASSERT_EQ(files_.last_job_result, 0);
  EffectProfiles &fire = ProfilesOf("Fire");
  ASSERT_EQ(fire.list.size, 1u);
  EXPECT_STREQ(fire.list[0].name.c_str(), "Default");
  EXPECT_EQ(fire.list[0].settings.frames, 48);
  // This record has seamless but no loop, so just that one flag joins the default 12.
  EXPECT_EQ(fire.list[0].settings.animation_flags, 12u | kAnimationSeamless);
  EXPECT_EQ(ProfilesOf("Smoke").list.size, 1u);
}

TEST_F(LibraryOpenTest, AnImportKeepsTheOpenLibraryAndItsOwnProfiles) {
  Run(kFileJobOpen, WriteFolderLibrary("Library", LibraryText()));
  emb_effect_library *open = files_.current.library;
  // Holds the same text as the open library, so names cannot tell the two apart; the pointer
  // comparison below does.
  answers_.push_back(WriteFolderLibrary("Other", LibraryText()));
  files_.ImportLibraryCommand();
  EXPECT_EQ(files_.job_message, "Importing library...");
  RunRequested();
  EXPECT_EQ(files_.current.library, open);
  ASSERT_NE(files_.imported.library, nullptr);
  EXPECT_TRUE(files_.import_window);
  EXPECT_TRUE(files_.import_focus);
  // One entry for each of the three effects, Fire, Swirl and Smoke. They are kept with the
  // imported library, apart from the profiles of the open one.
  EXPECT_EQ(files_.imported.import_profiles.size, 3u);
  EXPECT_EQ(emb_GetEffectFromPath(files_.imported.library, "Smoke") != nullptr, true);
}

// With the worker requests joined, the open job's steps on the open library
// are the requests' (released at 2 while the old library is still in place,
// the new one put in place at 7), served while the job is waited for; the
// job that fails to load asks for nothing and keeps the open library.
TEST_F(LibraryOpenTest, WithWorkerRequestsJoinedTheOpenWaitsForTheMainThreadsSteps) {
  WorkerRequests requests;
  // Makes the test's own thread the one that serves requests, which it does while it waits for the
  // job to end.
  requests.SetMainThread();
  files_.JoinRequests(requests);
  std::vector<std::string> steps;
  // Notes which request is pending when the hook runs and whether the library passed in is the
  // current one. "(open)" therefore means the old library is still in place at a release, and the
  // new one already in place when ready.
  files_.hooks.release_library = [&](emb_effect_library *library, bool import) {
    steps.push_back((import ? "release import " : "release ") + std::to_string(requests.PendingCode()) +
                    (library == files_.current.library ? " (open)" : ""));
  };
  files_.hooks.library_ready = [&](emb_effect_library *library, bool import) {
    steps.push_back((import ? "ready import " : "ready ") + std::to_string(requests.PendingCode()) +
                    (library == files_.current.library ? " (open)" : ""));
  };
  Run(kFileJobOpen, WriteFolderLibrary("Library", LibraryText()));
  ASSERT_EQ(files_.last_job_result, 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"ready 7 (open)"})) << "nothing open to release yet";
  emb_effect_library *first = files_.current.library;

  steps.clear();
  Run(kFileJobOpen, WriteFolderLibrary("Second", LibraryText()));
  ASSERT_EQ(files_.last_job_result, 0);
  // The old library is released under code 2 while it is still current, then the new one is
  // announced under code 7. Any other order, or a missing step, changes this list.
  EXPECT_EQ(steps, (std::vector<std::string>{"release 2 (open)", "ready 7 (open)"}));
  EXPECT_NE(files_.current.library, first);
  EXPECT_NE(Effect("Magic/Swirl"), nullptr);
  EXPECT_NE(FindEditRecord(history_, Effect("Fire")), nullptr);

  steps.clear();
  emb_effect_library *open = files_.current.library;
  const std::string damaged = scratch_.File("damaged.emb");
  WriteFileBytes(damaged, "not a package at all");
  Run(kFileJobOpen, damaged);
  EXPECT_NE(files_.last_job_result, 0);
  // The load fails before the job needs anything from the main thread, so neither hook has run.
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(files_.current.library, open);

  steps.clear();
  answers_.push_back(WriteFolderLibrary("Other", LibraryText()));
  files_.command_handled = false;
  files_.ImportLibraryCommand();
  RunRequested();
  // No "(open)" here, as the library handed over is the imported one, and no release, as nothing
  // had been imported before.
  EXPECT_EQ(steps, (std::vector<std::string>{"ready import 8"}));
  EXPECT_EQ(files_.current.library, open);
  EXPECT_NE(files_.imported.library, nullptr);
  EXPECT_FALSE(requests.Pending());
  files_.requests = nullptr;  // the queue goes with the test
}

TEST_F(LibraryOpenTest, PathHelpers) {
  // Backslashes separate folders as well as slashes do, whatever the platform.
  EXPECT_EQ(FileNameOfPath("C:\\fx\\Sparks.emb"), "Sparks.emb");
  EXPECT_EQ(FileNameOfPath("/fx/Sparks"), "Sparks");
  EXPECT_EQ(FileNameOfPath(""), "");
  // An extension is replaced and a missing one is added, so both names lead to the same recovery
  // path.
  EXPECT_EQ(RecoveryPathFor("/fx/Sparks.emb"), "/fx/Sparks.emb_r");
  EXPECT_EQ(RecoveryPathFor("/fx/Sparks"), "/fx/Sparks.emb_r");
  // Has to exist on disk for its check: from the text alone, ".v2" would look like a file's
  // extension.
  const std::string folder = scratch_.File("lib.v2");
  ::mkdir(folder.c_str(), 0755);
  EXPECT_EQ(RecoveryPathFor(folder), folder + ".emb_r");  // a folder's dot is not an extension
  // The extension is dropped and the question mark becomes an underscore. With both arguments
  // empty the name falls back to "library".
  EXPECT_EQ(LibraryFolderName("/fx/Spark?s.emb", ""), "/fx/Spark_s");
  EXPECT_EQ(LibraryFolderName("", ""), "library");
  EXPECT_TRUE(IsFolderWritable(scratch_.path()));
  EXPECT_FALSE(IsFolderWritable(scratch_.File("nowhere")));
  // A link under the probe's name is taken away, never written through: the
  // file it names stays as it was, and nothing of the probe stays behind.
  const std::string shared = scratch_.File("shared");
  ::mkdir(shared.c_str(), 0755);
  std::ofstream(scratch_.File("precious.txt")) << "keep me";
  // Planted under the probe's own name before the call. A probe that simply opened that name for
  // writing would overwrite precious.txt through the link.
  ASSERT_EQ(::symlink(scratch_.File("precious.txt").c_str(), (shared + "/.emb_write_probe.tmp").c_str()), 0);
  EXPECT_TRUE(IsFolderWritable(shared));
  std::ifstream precious(scratch_.File("precious.txt"));
  std::string kept((std::istreambuf_iterator<char>(precious)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep me");
  // Counts names that do not start with a dot, and dot names whose second character is 'e'. That
  // skips "." and ".." but counts ".emb_write_probe.tmp", so 0 means both the link and the probe
  // are gone.
  size_t entries = 0;
  if (DIR *dir = ::opendir(shared.c_str())) {
    while (const dirent *entry = ::readdir(dir)) entries += entry->d_name[0] != '.' || entry->d_name[1] == 'e';
    ::closedir(dir);
  }
  EXPECT_EQ(entries, 0u);
  // The two texts differ but name one folder, so comparing strings would not be enough. An empty
  // path does not match the folder.
  EXPECT_TRUE(PathsEquivalent(scratch_.path(), scratch_.path() + "/."));
  EXPECT_FALSE(PathsEquivalent("", scratch_.path()));
}

}  // namespace
}  // namespace files_test

namespace files_test {
namespace {

class ActiveProfileTest : public LibraryFilesTest {};

TEST_F(ActiveProfileTest, SwitchingFollowsTheRecordingStateAndMarksTheLibrary) {
  Run(kFileJobOpen, WriteFolderLibrary("Library", LibraryText()));
  emb_effect_descriptor *fire = Effect("Fire");
  EffectProfiles *profiles = files_.GetAnimationProfiles(fire);
  ASSERT_NE(profiles, nullptr);
  ASSERT_EQ(profiles->list.size, 1u);  // never empty
  // A second profile to switch to, with the same recording settings as the first; only its current
  // frame is changed.
  AnimationProfile second = MakeDefaultAnimationProfile();
  second.settings.current_frame = 80;  // beyond its 36 frames
  ASSERT_TRUE(profiles->list.push_back(second));
  // Cleared on both profiles, so that the flag can be set later only by a switch.
  profiles->list[0].settings.animation_flags &= ~uint32_t(kAnimationNeedsRecording);
  profiles->list[1].settings.animation_flags &= ~uint32_t(kAnimationNeedsRecording);

  int cameras = 0;
  files_.apply_profile_camera = [&](emb_effect_descriptor *, const emb_animation_settings &) { ++cameras; };
  files_.current_effect = fire;
  // The stored frame 80 is pulled back to the profile's last, 36, and the time follows from it: 36
  // frames of 16.666666 each, about 600.
  files_.SetActiveProfile(fire, 1);
  EXPECT_EQ(profiles->active, 1u);
  const emb_animation_settings &s = profiles->list[1].settings;
  EXPECT_EQ(s.current_frame, 36);
  EXPECT_FLOAT_EQ(s.current_frame_time, 36 * 16.666666f);
  EXPECT_FALSE(s.animation_flags & kAnimationNeedsRecording);  // the same recording
  EXPECT_EQ(cameras, 1);
  EXPECT_TRUE(files_.current.Unsaved());

  // A profile that records differently needs recording.
  profiles->list[0].settings.seed = 77;
  files_.SetActiveProfile(fire, 0);
  EXPECT_TRUE(profiles->list[0].settings.animation_flags & kAnimationNeedsRecording);
  // Outside the list, or the active one: nothing.
  files_.SetActiveProfile(fire, 5);
  files_.SetActiveProfile(fire, 0);
  EXPECT_EQ(profiles->active, 0u);
  EXPECT_EQ(cameras, 2);
}

}  // namespace
}  // namespace files_test
