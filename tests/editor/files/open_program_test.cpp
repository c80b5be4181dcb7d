// The editor program opening a library named on its command line: a package
// written with the runtime's library and package writers is opened at
// start-up through the open job, its images reach the image list, and the
// normal close records it as the last and most recent library. A pending
// recovery file comes first, and a damaged file leaves the editor running
// on its empty library.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "emberloom.h"
#include "package/package_internal.h"
#include "runtime/library/image_files.h"
#include "support/editor_program.h"
#include "support/scratch_folder.h"
#include "support/two_effect_package.h"

namespace {

class OpenProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    ASSERT_FALSE(folder_.path().empty());
    ::mkdir(user_.c_str(), 0755);
    WriteFileBytes(user_ + "/config.cfg", "first_run=0\nload_last_file=0\n");
  }

  // Runs the editor to its end (killed after 240 s: status -2); its exit
  // status, with stdout in `out`.
  int Run(const std::vector<std::string> &args, std::string *out) {
    const std::string out_path = folder_.File("out.txt");
    const int status = WaitForEditorProgramWithin(
        SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, user_, out_path, out_path + ".err"), 240);
    *out = ReadFileBytes(out_path) + ReadFileBytes(out_path + ".err");
    return status;
  }

  // The two-effect package under `name`.
  std::string WritePackage(const std::string &name) { return WriteTwoEffectPackage(folder_.File(name)); }

  ScratchFolder folder_{"emb_open_program"};
  std::string user_ = folder_.File("user");
};

TEST_F(OpenProgram, OpensTheLibraryNamedOnTheCommandLine) {
  const std::string library = WritePackage("Two Effects.emb");
  std::string out;
  ASSERT_EQ(Run({"--open", library, "--quit-after-frames", "90"}, &out), 0) << out;
  // Both images and the default image are in the image list.
  EXPECT_NE(out.find("Library: loaded " + library + " (3 images)."), std::string::npos) << out;
  const std::string config = ReadFileBytes(user_ + "/config.cfg");
  EXPECT_NE(config.find("load_last_file_path=" + library + "\n"), std::string::npos) << config;
  EXPECT_NE(config.find("recent1=" + library + "\n"), std::string::npos) << config;
}

// After an unclean end the recovery file is loaded first: its work exists
// nowhere else.
TEST_F(OpenProgram, APendingRecoveryComesBeforeTheNamedLibrary) {
  const std::string recovery = WritePackage("Lost work.emb_r");
  const std::string library = WritePackage("Other.emb");
  WriteFileBytes(user_ + "/config.cfg",
                 "first_run=0\nload_last_file=0\ntry_autorecover=1\nautorecovery_file=" + recovery + "\n");
  std::string out;
  ASSERT_EQ(Run({"--open", library, "--quit-after-frames", "60"}, &out), 0) << out;
  EXPECT_NE(out.find("Recovery: Recovery file has been loaded (" + recovery + ")."), std::string::npos) << out;
  EXPECT_NE(out.find("Library: the recovery file is loaded instead of " + library + "."), std::string::npos) << out;
  EXPECT_EQ(out.find("Library: loaded " + library), std::string::npos) << out;
}

TEST_F(OpenProgram, ADamagedFileLeavesTheEditorRunning) {
  const std::string damaged = folder_.File("damaged.emb");
  WriteFileBytes(damaged, "PK\x03\x04 not really a package");
  std::string out;
  ASSERT_EQ(Run({"--open", damaged, "--quit-after-frames", "60"}, &out), 0) << out;
  EXPECT_NE(out.find("Library: could not load the library; the open library is unchanged."), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(user_ + "/config.cfg").find("recent1=" + damaged), std::string::npos);
}

// Special files never hold the editor: a FIFO opened from the command line
// and one named as the recovery file fail their opens at once and the
// editor closes the normal way; "config.cfg" and "imgui.ini" as links to
// /dev/zero are refused with a message, the defaults are used, and the
// links are replaced at close (their target never written).
TEST_F(OpenProgram, SpecialFilesNeverHoldTheEditor) {
  const std::string fifo = folder_.File("library.emb");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ::unlink((user_ + "/imgui.ini").c_str());
  ASSERT_EQ(::symlink("/dev/zero", (user_ + "/imgui.ini").c_str()), 0);
  std::string out;
  ASSERT_EQ(Run({"--open", fifo, "--quit-after-frames", "30"}, &out), 0) << out;
  EXPECT_NE(out.find("Library: could not load the library; the open library is unchanged."), std::string::npos) << out;
  EXPECT_NE(out.find("Layouts: " + user_ +
                     "/imgui.ini is not a regular file; it was not read and the default layout "
                     "is used."),
            std::string::npos)
      << out;

  WriteFileBytes(user_ + "/config.cfg",
                 "first_run=0\nload_last_file=0\ntry_autorecover=1\nautorecovery_file=" + fifo + "\n");
  ASSERT_EQ(Run({"--quit-after-frames", "30"}, &out), 0) << out;
  EXPECT_NE(out.find("Recovery: Error recovering file (" + fifo + ")."), std::string::npos) << out;

  ::unlink((user_ + "/config.cfg").c_str());
  ASSERT_EQ(::symlink("/dev/zero", (user_ + "/config.cfg").c_str()), 0);
  ASSERT_EQ(Run({"--quit-after-frames", "30"}, &out), 0) << out;
  EXPECT_NE(out.find("Settings: " + user_ +
                     "/config.cfg is not a regular file; it was not read and the default "
                     "settings are used."),
            std::string::npos)
      << out;
  struct stat st;
  for (const char *name : {"/config.cfg", "/imgui.ini"}) {
    ASSERT_EQ(::lstat((user_ + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " is still the link";
  }
  EXPECT_NE(ReadFileBytes(user_ + "/config.cfg").find("first_run=0\n"), std::string::npos);
}

}  // namespace
