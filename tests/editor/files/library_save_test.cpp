// Saving libraries: package and folder round trips with their profiles and
// author notes, the folder checks and their exact messages, the commands that
// turn Save into Save As, and saves that fail without touching the old file.
#include "editor/files/library_files_fixture.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "library/properties_internal.h"
#include "package/package_internal.h"

namespace files_test {
namespace {

// Drives saves the way the editor does: a test queues a path in answers_, calls a command on
// files_, which picks a job kind and requests it, and RunRequested then carries that job out. Run
// starts an open directly, without a command. The outcome is read back from files_
// (last_job_result with 0 for success, error_text, current) and from the files in the scratch
// folder. The kind must be checked between the command and RunRequested where a test wants to know
// which way a save went. Most tests start from the folder library or from a package exported from
// it, and change files on disk only after that open.
class LibrarySaveTest : public LibraryFilesTest {
 protected:
  // Opens the fixture's folder library.
  std::string OpenFixture() {
    std::string folder = WriteFolderLibrary("Library", LibraryText());
    Run(kFileJobOpen, folder);
    // This helper returns a value, so it uses EXPECT: the ASSERT macros of GoogleTest need a void
    // function. A failed open is recorded here and the test goes on.
    EXPECT_NE(files_.current.library, nullptr);
    EXPECT_EQ(files_.last_job_result, 0);
    return folder;
  }

  // The fixture exported as a package and opened from there.
  std::string OpenFixturePackage() {
    OpenFixture();
    const std::string package = scratch_.File("Library.emb");
    // The answer must be queued before the job runs, since the job takes its target path from it.
    answers_.push_back(package);
    files_.command_handled = false;
    files_.ExportLibraryPackage();
    RunRequested();
    EXPECT_EQ(files_.last_job_result, 0);
    // The export leaves current.path on the folder library, so the package has to be opened before
    // it becomes the library that later saves write to.
    Run(kFileJobOpen, package);
    EXPECT_EQ(files_.last_job_result, 0);
    EXPECT_EQ(files_.current.path, package);
    return package;
  }

  // A named profile with a post effect on the effect, active.
  void GiveProfiles(const char *path) {
    // An ASSERT that fails in here returns from this helper, not from the test that called it.
    EffectProfiles &p = ProfilesOf(path);
    // The existing profiles go first, so that the two pushed below sit at index 0 and 1.
    FreeAnimationProfiles(&p.list);
    AnimationProfile a = MakeDefaultAnimationProfile();
    AnimationProfile b = MakeDefaultAnimationProfile();
    SetAnimationProfileName(&b, "Close up");
    b.settings.frames = 64;
    ASSERT_TRUE(b.post_effects.push_back(MakePostEffect(PostEffectType_Glow)));
    ASSERT_TRUE(p.list.push_back(a));
    ASSERT_TRUE(p.list.push_back(b));
    // An index into the list: 1 selects "Close up", so a round trip that fell back to the first
    // profile would show.
    p.active = 1;
  }

  std::vector<std::string> EntryNames(const std::string &path) {
    std::vector<std::string> names;
    // Loads the file into a package object of its own, apart from the editor's state. The names
    // keep the order of the entries, so comparing two results compares the order too.
    emb_package *package = emb__create_package(path.c_str());
    EXPECT_EQ(emb__load_package_file(path.c_str(), package), 0u);
    // Each name is copied into a std::string, because the entries do not outlive
    // emb__free_package.
    for (emb_package_entry &e : package->entries.values) names.push_back(e.name.c_str());
    emb__free_package(package);
    return names;
  }

  // Lets a test tell a file that was left alone from one written anew with the same bytes, by
  // comparing inodes before and after a save.
  static emb_platform::FileIdentity Identity(const std::string &path) {
    emb_platform::FileIdentity identity;
    EXPECT_TRUE(emb_platform::GetFileIdentity(path, &identity)) << path;
    return identity;
  }

  // Names in the order of the roots, so two equal results mean the same order as well as the same
  // effects.
  std::vector<std::string> RootNames() {
    std::vector<std::string> names;
    for (emb_effect_descriptor *d : files_.current.library->roots) names.push_back(d->name.c_str());
    return names;
  }
};

TEST_F(LibrarySaveTest, APackageRoundTripKeepsTextOrderProfilesAndNotes) {
  OpenFixturePackage();
  GiveProfiles("Fire");
  // Notes are keyed by the id of an effect's edit record, not by its path. This one has a line
  // break, to check that a note of several lines survives the package.
  files_.current.notes[FindEditRecord(history_, Effect("Fire"))->id] = "Burst at 0.2 s.\nKeep it short.";
  files_.current.notes[FindEditRecord(history_, Effect("Magic/Swirl"))->id] = "Swirl notes";
  const std::string text = CurrentText();
  const std::vector<std::string> roots = RootNames();

  const std::string package = scratch_.File("saved.emb");
  answers_.push_back(package);
  // Marks the library as changed so that the Unsaved check after the save has something to prove.
  files_.MarkChanged();
  files_.SaveLibraryAs();
  // The open library is a package, so Save As picks the package job; from a folder library the
  // same command picks kFileJobSaveAsFolder, as the next test shows.
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSaveAs));
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0);
  EXPECT_TRUE(Notified("Effect library has been saved."));
  EXPECT_EQ(files_.current.path, package);
  EXPECT_FALSE(files_.current.Unsaved());
  EXPECT_EQ(files_.tab_title, "saved.emb");
  // Listed before the watch below exists: EntryNames opens the package itself and would be counted
  // as an open.
  const std::vector<std::string> entries = EntryNames(package);

  // The open reads the package from disk once: its check, its library, its
  // profiles and its notes all come from those bytes.
  const int watch = inotify_init1(IN_NONBLOCK);
  // The descriptor is non-blocking, so the read loop below ends with -1 once the queue is empty
  // instead of waiting for another event.
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, package.c_str(), IN_OPEN), 0);
  Run(kFileJobOpen, package);
  ASSERT_EQ(files_.last_job_result, 0);
  int opens = 0;
  // Events vary in length: a header and then len bytes of name. A watch on the file itself reports
  // no name, so one open is 16 bytes and the inner loop steps once. The alignment is needed for
  // the casts to inotify_event.
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    for (char *at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(at)->len)
      opens += (reinterpret_cast<inotify_event *>(at)->mask & IN_OPEN) != 0;
  close(watch);
  EXPECT_EQ(opens, 1) << "times the package file was opened";
  EXPECT_EQ(files_.current.path, package);
  // The save raised the library version; everything after that line is the same.
  EXPECT_EQ(CurrentText().substr(CurrentText().find('\n')), text.substr(text.find('\n')));
  EXPECT_EQ(RootNames(), roots);
  // Fetched again after the open, which has replaced the library and its profiles.
  EffectProfiles &fire = ProfilesOf("Fire");
  // Fatal, because the lines below index list[1].
  ASSERT_EQ(fire.list.size, 2u);
  EXPECT_EQ(fire.active, 1u);
  EXPECT_STREQ(fire.list[1].name.c_str(), "Close up");
  EXPECT_EQ(fire.list[1].settings.frames, 64);
  ASSERT_EQ(fire.list[1].post_effects.size, 1u);
  ASSERT_EQ(ProfilesOf("Smoke").list.size, 1u);  // written as one "Default" profile
  EXPECT_STREQ(ProfilesOf("Smoke").list[0].name.c_str(), "Default");
  // The ids are looked up anew in the reopened library, so this checks that each note came back to
  // the effect at the same path.
  EXPECT_EQ(files_.current.notes[FindEditRecord(history_, Effect("Fire"))->id], "Burst at 0.2 s.\nKeep it short.");
  EXPECT_EQ(files_.current.notes[FindEditRecord(history_, Effect("Magic/Swirl"))->id], "Swirl notes");

  // Saved again in place: the same entries in the same order.
  files_.MarkChanged();
  files_.command_handled = false;
  // No answer is queued: a package that already has a path is saved in place without a dialog.
  files_.SaveLibrary();
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSavePackage));
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0);
  EXPECT_EQ(EntryNames(package), entries);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "animation_profiles.txt"), entries.end());
}

TEST_F(LibrarySaveTest, AFolderRoundTripKeepsTextOrderAndProfiles) {
  OpenFixture();
  GiveProfiles("Magic/Swirl");
  const std::string text = CurrentText();
  const std::string target = scratch_.File("Copy");
  answers_.push_back(target);
  files_.SaveLibraryAs();
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSaveAsFolder));
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0) << files_.folder_error;
  EXPECT_EQ(files_.current.path, target);
  EXPECT_FALSE(Notified("Effect library has been saved."));  // folder saves are quiet
  // The shape file holds the same bytes as the image the library was opened with; it is not
  // encoded again.
  EXPECT_EQ(ReadFileBytes(target + "/shapes/spark.png"), AsString(spark_));
  // rfind with position 0 can match at the start alone, so a result of 0 means "begins with" and
  // anything else gives npos.
  EXPECT_EQ(ReadFileBytes(target + "/animation_profiles.txt").rfind("animation_profiles_file_version=1\n", 0), 0u);

  Run(kFileJobOpen, target);
  ASSERT_EQ(files_.last_job_result, 0);
  // Here the whole text must match, version line included, while the package test leaves the first
  // line out.
  EXPECT_EQ(CurrentText(), text);
  ASSERT_EQ(ProfilesOf("Magic/Swirl").list.size, 2u);
  EXPECT_EQ(ProfilesOf("Magic/Swirl").active, 1u);
}

// One refused target. The lambdas in the table capture nothing, which is what lets them convert to
// the plain function pointer.
struct FolderErrorCase {
  const char *name;
  // Prepares the target inside the scratch folder; returns the path to save to.
  std::string (*prepare)(const std::string &scratch);
  // Used as a snprintf format with the target as its one argument, so a message must hold a single
  // %s and no other conversion.
  const char *message;  // with %s for the target
};

// Runs the test below once for each case, with the helpers of LibrarySaveTest at hand.
class FolderSaveErrors : public LibrarySaveTest, public ::testing::WithParamInterface<FolderErrorCase> {};

TEST_P(FolderSaveErrors, AreExactAndWriteNothing) {
  OpenFixture();
  const FolderErrorCase &c = GetParam();
  const std::string target = c.prepare(scratch_.path());
  // Taken after prepare, so the comparison at the end covers what the case itself put there and
  // shows only what the refused save added or removed.
  const std::vector<std::string> before = scratch_.Tree();
  answers_.push_back(target);
  files_.ConvertToFolderLibrary();
  RunRequested();
  EXPECT_EQ(files_.last_job_result, kFileJobFailed);
  // A target path that makes the message longer than 1023 characters would be cut here, and the
  // comparison would fail.
  char expected[1024];
  std::snprintf(expected, sizeof expected, c.message, target.c_str());
  EXPECT_TRUE(files_.error_modal);
  EXPECT_EQ(files_.error_text, expected);
  EXPECT_EQ(scratch_.Tree(), before);
  EXPECT_EQ(files_.current.path, scratch_.File("Library"));  // the library keeps its place
}

// The last argument turns the case name into the end of the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderSaveErrors,
    ::testing::Values(
        FolderErrorCase{"NotEmptyWithoutEffectsTxt",
                        [](const std::string &s) {
                          std::string t = s + "/Holiday photos";
                          ::mkdir(t.c_str(), 0755);
                          WriteFileBytes(t + "/beach.jpg", "jpeg");
                          return t;
                        },
                        "\"%s\" is not empty and has no Emberloom effects.txt in it, so nothing was written in case "
                        "it contains unrelated files."},
        FolderErrorCase{"EffectsTxtOfAnotherKind",
                        [](const std::string &s) {
                          std::string t = s + "/Other";
                          ::mkdir(t.c_str(), 0755);
                          // The file name alone is not enough: this text does not pass as an
                          // Emberloom library, so the case gets the same message as a folder with
                          // no "effects.txt".
                          WriteFileBytes(t + "/effects.txt", "library=1\n");
                          return t;
                        },
                        "\"%s\" is not empty and has no Emberloom effects.txt in it, so nothing was written in case "
                        "it contains unrelated files."},
        FolderErrorCase{"AFile",
                        [](const std::string &s) {
                          std::string t = s + "/notes.txt";
                          WriteFileBytes(t, "hello");
                          return t;
                        },
                        "\"%s\" already exists and is not a folder."},
        FolderErrorCase{"ReadOnlyLibraryFolder",
                        [](const std::string &s) {
                          std::string t = s + "/LockedLibrary";
                          ::mkdir(t.c_str(), 0755);
                          // A valid library text gets this folder past the check for unrelated
                          // files, so the refusal comes from the write probe. The directory below
                          // takes the probe's name, and a file cannot be created over it,
                          // whichever user runs the test; permission bits would not stop root.
                          WriteFileBytes(t + "/effects.txt", "library_version=1\nfile_version=7\n16776972\n");
                          ::mkdir((t + "/.emb_write_probe.tmp").c_str(), 0755);
                          return t;
                        },
                        "\"%s\" is read only, so the library could not be saved there."}),
    [](const ::testing::TestParamInfo<FolderErrorCase> &info) { return std::string(info.param.name); });

TEST_F(LibrarySaveTest, RecoveryFilesAndReadOnlyFoldersLeadToSaveAs) {
  OpenFixture();
  // A folder library whose folder fails the write probe: saved as a new folder.
  ::mkdir((files_.current.path + "/.emb_write_probe.tmp").c_str(), 0755);
  files_.SaveLibrary();
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSaveAsFolder));
  EXPECT_EQ(files_.job_message, "Saving library as...");
  // Drops the request without running it: this test is about the job each command picks, and the
  // next command starts from no pending job.
  files_.job_requested = false;
  ::rmdir((files_.current.path + "/.emb_write_probe.tmp").c_str());

  // A package opened from a recovery file is never saved over.
  const std::string recovery = scratch_.File("Fire.emb_r");
  answers_.push_back(recovery);
  files_.command_handled = false;
  files_.ExportLibraryPackage();
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0);
  Run(kFileJobOpen, recovery);
  ASSERT_EQ(files_.last_job_result, 0);
  // The name is the last part of the path with its extension, by which a recovery file differs
  // from a package.
  EXPECT_STREQ(files_.current.Name(), "Fire.emb_r");
  files_.command_handled = false;
  files_.SaveLibrary();
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSaveAs));
  files_.job_requested = false;

  // A package in a folder that fails the write probe.
  const std::string locked = scratch_.File("locked");
  ::mkdir(locked.c_str(), 0755);
  // The export and the open both come before the probe's name is blocked below, so that the
  // package can be written there and only the later Save meets the blocked folder.
  answers_.push_back(locked + "/Fire.emb");
  files_.command_handled = false;
  files_.ExportLibraryPackage();
  RunRequested();
  Run(kFileJobOpen, locked + "/Fire.emb");
  ::mkdir((locked + "/.emb_write_probe.tmp").c_str(), 0755);
  files_.command_handled = false;
  files_.SaveLibrary();
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSaveAs));
  files_.job_requested = false;

  // A new library asks for a folder when the setting says so.
  files_.NewLibrary();
  // A new library has no path, so Save has to ask for one. The setting decides between a folder
  // and the package dialog that the next test expects.
  emb__set_key_value_bool(&settings_, "new_library_saves_as_folder", true);
  files_.command_handled = false;
  files_.SaveLibrary();
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSaveAsFolder));
}

TEST_F(LibrarySaveTest, CancellingSaveAsChangesNothing) {
  files_.NewLibrary();
  // An empty path is how the dialog reports that it was cancelled.
  answers_.push_back("");
  files_.MarkChanged();
  // A package save raises the version, so it is kept here to show that a cancelled one does not.
  const uint32_t version = files_.current.library->library_version;
  files_.SaveLibrary();
  RunRequested();
  // Cancelled is a result of its own, apart from kFileJobFailed, and brings up no error.
  EXPECT_EQ(files_.last_job_result, kFileJobCancelled);
  EXPECT_TRUE(files_.current.Unsaved());
  EXPECT_TRUE(files_.current.path.empty());
  EXPECT_EQ(files_.current.library->library_version, version);
  EXPECT_FALSE(files_.error_modal);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, "Save effect library");
  // user_ ends with a slash here, so the file name is joined to it directly.
  EXPECT_EQ(dialogs_[0].start_path, user_ + "Untitled.emb");
}

TEST_F(LibrarySaveTest, AFailedSaveLeavesTheOldFile) {
  const std::string opened = OpenFixturePackage();
  const std::string package = scratch_.File("kept.emb");
  WriteFileBytes(package, "the old file");
  ::chmod(package.c_str(), 0444);
  // The old file has just been made read only (0444) while its folder stays writable, so the
  // refusal hangs on the file's own mode.
  answers_.push_back(package);
  files_.SaveLibraryAs();
  RunRequested();
  EXPECT_EQ(ReadFileBytes(package), "the old file");
  EXPECT_TRUE(files_.error_modal);
  EXPECT_EQ(files_.error_text,
            "Could not save the file, make sure there's enough disk space and that the location you're saving to is "
            "not readonly.");
  EXPECT_EQ(files_.current.path, opened);
  // Looks for temporary files that a save broken off halfway would leave beside the target.
  std::vector<std::string> leftovers;
  for (const std::string &name : scratch_.Entries())
    if (name.find(".tmp") != std::string::npos) leftovers.push_back(name);
  EXPECT_TRUE(leftovers.empty());
}

TEST_F(LibrarySaveTest, APackageSaveNeedsRoomOnItsVolumeAndLeavesTheOldFileWithout) {
  const std::string opened = OpenFixturePackage();
  const std::string before = ReadFileBytes(opened);
  std::string asked;
  // 100 is less than the package needs and -1 is no possible size; both must stop the save before
  // the old file is touched.
  for (const int64_t space : {int64_t(100), int64_t(-1)}) {
    SCOPED_TRACE(space);
    // The lambda stays in files_ after each pass and holds a reference to asked, which is why
    // asked is declared outside the loop. space is copied, since it ends with the pass.
    files_.free_space = [&asked, space](const std::string &folder) {
      asked = folder;
      return space;
    };
    // Cleared in each pass, or the error of the first would satisfy the check in the second.
    files_.error_modal = false;
    files_.command_handled = false;
    files_.MarkChanged();
    files_.SaveLibrary();
    RunRequested();
    EXPECT_NE(files_.last_job_result, 0);
    EXPECT_TRUE(files_.error_modal);
    EXPECT_EQ(asked, ParentFolder(opened)) << "the volume of the library's folder";
    EXPECT_EQ(ReadFileBytes(opened), before);
  }
  // With 2 to the power of 40 bytes free the same library saves, so the two refusals left it in a
  // state that can still be saved.
  files_.free_space = [](const std::string &) { return int64_t(1) << 40; };
  files_.command_handled = false;
  files_.MarkChanged();
  files_.SaveLibrary();
  RunRequested();
  EXPECT_EQ(files_.last_job_result, 0);
}

TEST_F(LibrarySaveTest, FolderSavesNeverRemoveFilesTheEditorDidNotWrite) {
  const std::string folder = OpenFixture();
  // Taken before the save, to compare the inode afterwards. Equal bytes alone would not show
  // whether the file was rewritten.
  const emb_platform::FileIdentity spark_identity = Identity(folder + "/shapes/spark.png");
  // These three files are added after the open, so the library knows nothing of them.
  // reference.png is a real image in the shapes folder, where a save that cleared out unknown
  // shapes would remove it.
  WriteFileBytes(folder + "/postfx.txt", "an older tool's stack");
  WriteFileBytes(folder + "/shapes/reference.png", AsString(image_files::MakePng(4, 4, 6, 9)));
  WriteFileBytes(folder + "/readme.md", "mine");
  files_.MarkChanged();
  files_.SaveLibrary();
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSaveFolder));
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0) << files_.folder_error;
  // The post-effect file of older folder libraries goes: the stacks live in
  // the profiles now.
  struct stat postfx;
  // lstat fails when nothing at all has that name, not even a dangling link.
  EXPECT_NE(::lstat((folder + "/postfx.txt").c_str(), &postfx), 0);
  // Unchanged shape files are not rewritten (the same file, not a new one).
  EXPECT_EQ(spark_identity.inode, Identity(folder + "/shapes/spark.png").inode);
  EXPECT_FALSE(ReadFileBytes(folder + "/shapes/reference.png").empty());
  EXPECT_EQ(ReadFileBytes(folder + "/readme.md"), "mine");

  // Save As into another library's folder keeps that folder's own files.
  const std::string other = WriteFolderLibrary("Other", LibraryText());
  const std::string foreign = AsString(image_files::MakePng(5, 5, 6, 4));
  // The target is a valid library, so the folder check lets the save in, but this image belongs to
  // no library the editor has opened.
  WriteFileBytes(other + "/shapes/old_effect.png", foreign);
  answers_.push_back(other);
  files_.command_handled = false;
  files_.SaveLibraryAs();
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0) << files_.folder_error;
  EXPECT_EQ(ReadFileBytes(other + "/shapes/old_effect.png"), foreign);
}

TEST_F(LibrarySaveTest, AFolderSaveRemovesTheFileOfAnImageTheLibraryNoLongerHas) {
  const std::string folder = OpenFixture();
  emb_effect_descriptor *dust = Effect("Magic/Swirl/Dust");
  ASSERT_NE(dust, nullptr);
  // The effect is pointed at the other image first, and the rebind makes the library follow the
  // new hash. After that puff_ can be removed without an effect still naming it.
  emb__assign_key_value_text(dust, ("image_hash=" + std::to_string(HashOf(spark_))).c_str());
  emb__rebind_library_shapes(files_.current.library);
  ASSERT_TRUE(emb__remove_shape(files_.current.library, HashOf(puff_)));
  // The editor keeps its own map of images beside the library's shapes, so the image has to leave
  // both.
  files_.current.images.erase(HashOf(puff_));
  files_.MarkChanged();
  files_.SaveLibrary();
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0) << files_.folder_error;
  // Unlike reference.png in the test above, puff.png was part of the library when it was opened,
  // so the save removes it.
  EXPECT_FALSE(emb__path_exists((folder + "/shapes/puff.png").c_str()));
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/spark.png"), AsString(spark_));
}

TEST_F(LibrarySaveTest, AFolderSaveReplacesLinksAndNeverWritesThroughThem) {
  // Someone else's folder library with links where the save writes: the
  // profiles file to a file of the user's, a shape file to another image,
  // "effects.txt" to another library's text, and a shape whose image is the
  // link target's bytes (a save that compared through the link would keep
  // the link). Every link is replaced by the library's own file, what they
  // pointed to is left as it was, and the save tells of them once.
  const std::string folder = OpenFixture();
  const std::string mine = scratch_.File("mine.txt");
  WriteFileBytes(mine, "the user's own notes");
  const std::string other = WriteFolderLibrary("Other", "library_version=9\nfile_version=7\n16776972\n");
  const std::string same_image = scratch_.File("same.png");
  WriteFileBytes(same_image, AsString(puff_));
  const std::string other_image = scratch_.File("other.png");
  WriteFileBytes(other_image, AsString(image_files::MakePng(4, 4, 6, 8)));
  const struct {
    std::string name, target;
  } links[] = {{"animation_profiles.txt", mine},
               {"shapes/spark.png", other_image},
               {"shapes/puff.png", same_image},
               {"effects.txt", other + "/effects.txt"}};
  // The links are put in after the open, so the library in memory still holds its own images and
  // text, and the save has the right bytes to write in their place.
  for (const auto &link : links) {
    ::unlink((folder + "/" + link.name).c_str());
    ASSERT_EQ(::symlink(link.target.c_str(), (folder + "/" + link.name).c_str()), 0) << link.name;
  }
  const std::string other_text = ReadFileBytes(other + "/effects.txt");
  GiveProfiles("Fire");
  files_.MarkChanged();
  files_.SaveLibrary();
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0) << files_.folder_error;

  EXPECT_EQ(ReadFileBytes(mine), "the user's own notes");
  EXPECT_EQ(ReadFileBytes(other + "/effects.txt"), other_text);
  EXPECT_EQ(ReadFileBytes(other_image), AsString(image_files::MakePng(4, 4, 6, 8)));
  EXPECT_EQ(ReadFileBytes(same_image), AsString(puff_));
  for (const auto &link : links) {
    struct stat st;
    // lstat looks at the name itself. stat would follow a link that was kept and report the
    // regular file behind it.
    ASSERT_EQ(::lstat((folder + "/" + link.name).c_str(), &st), 0) << link.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << link.name << " is still a link";
  }
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/spark.png"), AsString(spark_));
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/puff.png"), AsString(puff_));
  EXPECT_EQ(ReadFileBytes(folder + "/effects.txt"), CurrentText());
  EXPECT_EQ(ReadFileBytes(folder + "/animation_profiles.txt").rfind("animation_profiles_file_version=", 0), 0u);
  std::string message;
  ASSERT_TRUE(Notified("Link replaced", &message));
  // The message names spark.png although the table above starts with "animation_profiles.txt":
  // "first" follows the order of the save, not of this table.
  EXPECT_EQ(message, "4 files of the save were symbolic links, the first \"" + folder +
                         "/shapes/spark.png\". The save replaced the links with the saved files and left the files "
                         "they pointed to as they were.");

  // The next save finds the library's own files: nothing more to tell.
  notifications_.list.clear();
  files_.MarkChanged();
  files_.SaveLibrary();
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0) << files_.folder_error;
  EXPECT_FALSE(Notified("Link replaced"));
}

TEST_F(LibrarySaveTest, APackageSaveReplacesALinkUnderItsName) {
  const std::string package = OpenFixturePackage();
  const std::string elsewhere = scratch_.File("elsewhere.emb");
  // These bytes are not a package, so a save that read the old package through the link would
  // fail.
  WriteFileBytes(elsewhere, "someone else's file");
  ::unlink(package.c_str());
  ASSERT_EQ(::symlink(elsewhere.c_str(), package.c_str()), 0);
  files_.MarkChanged();
  files_.SaveLibrary();
  // A link under the library's name does not turn Save into Save As.
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSavePackage));
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0);
  EXPECT_EQ(ReadFileBytes(elsewhere), "someone else's file");
  struct stat st;
  ASSERT_EQ(::lstat(package.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  std::string message;
  ASSERT_TRUE(Notified("Link replaced", &message));
  EXPECT_EQ(message, "\"" + package +
                         "\" was a symbolic link. The save replaced the link with the saved file and left the file "
                         "it pointed to as it was.");
}

TEST_F(LibrarySaveTest, ALibraryWithoutEffectsWritesNoProfiles) {
  const std::string folder = WriteFolderLibrary("Empty", "library_version=1\nfile_version=7\n16776972\n");
  // Names an effect the library does not have. With no effects there is nothing to write, and the
  // save must remove this file rather than leave it.
  WriteFileBytes(folder + "/animation_profiles.txt", "animation_profiles_file_version=1\neffect=5\n");
  Run(kFileJobOpen, folder);
  ASSERT_EQ(files_.last_job_result, 0);
  files_.SaveLibrary();
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0) << files_.folder_error;
  EXPECT_FALSE(emb__path_exists((folder + "/animation_profiles.txt").c_str()));

  const std::string package = scratch_.File("empty.emb");
  answers_.push_back(package);
  files_.command_handled = false;
  files_.ExportLibraryPackage();
  RunRequested();
  std::vector<std::string> entries = EntryNames(package);
  // Reaching end() means that the package has no profiles entry either.
  EXPECT_EQ(std::find(entries.begin(), entries.end(), "animation_profiles.txt"), entries.end());
  EXPECT_EQ(files_.current.path, folder);  // an export leaves the library where it is
}

}  // namespace
}  // namespace files_test
