// The editor program after an unclean end: a run that opens a library writes
// its recovery file (the interval shortened through EMB_AUTOSAVE_INTERVAL_MS)
// and records it; the process is killed; the next start loads the recovery
// file and says so, with the work of the killed run in it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/editor_program.h"
#include "support/scratch_folder.h"

namespace {

class RecoveryProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    ASSERT_FALSE(folder_.path().empty());
  }

  pid_t Spawn(const std::vector<std::string> &args, const std::string &out_name) {
    const std::string out = folder_.File(out_name);
    return SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, user_, out, out + ".err", {"EMB_AUTOSAVE_INTERVAL_MS=300"});
  }

  ScratchFolder folder_{"emb_recovery"};
  std::string user_ = folder_.File("user");
};

TEST_F(RecoveryProgram, AKilledRunIsRecoveredAtTheNextStart) {
  ::mkdir(user_.c_str(), 0755);
  const std::string library = folder_.File("Sparks");
  ::mkdir(library.c_str(), 0755);
  WriteFileBytes(library + "/effects.txt",
                 "library_version=4\nfile_version=7\n16776966\n16776967\n"
                 "16776960\nname=Sparks\n16776962\nname=Spark\n16776963\n16776961\n"
                 "16776960\nname=Unsaved work\n16776961\n16776972\n");
  WriteFileBytes(user_ + "/config.cfg", "first_run=0\nload_last_file=1\nload_last_file_path=" + library + "\n");

  pid_t pid = Spawn({"--quit-after-frames", "100000"}, "first.txt");
  ASSERT_GT(pid, 0);
  const std::string recovery = library + ".emb_r";
  bool recorded = false;
  for (int i = 0; i < 1200 && !recorded; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    recorded = ReadFileBytes(user_ + "/config.cfg").find("try_autorecover=1\n") != std::string::npos;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(recorded) << ReadFileBytes(folder_.File("first.txt")) << ReadFileBytes(folder_.File("first.txt.err"));
  EXPECT_NE(ReadFileBytes(user_ + "/config.cfg").find("autorecovery_file=" + recovery + "\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(recovery.c_str(), &st), 0);
  // The library on disk is not the recovery: remove it, so that only the
  // recovery file can bring the work back.
  std::filesystem::remove_all(library);

  pid = Spawn({"--quit-after-frames", "60"}, "second.txt");
  ASSERT_GT(pid, 0);
  waitpid(pid, &status, 0);
  const std::string out = ReadFileBytes(folder_.File("second.txt"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << ReadFileBytes(folder_.File("second.txt.err"));
  EXPECT_NE(out.find("Recovery: Recovery file has been loaded (" + recovery + ")."), std::string::npos) << out;
  // The recovery package holds the killed run's library.
  EXPECT_NE(ReadFileBytes(recovery).find("name=Unsaved work"), std::string::npos);
}

}  // namespace
