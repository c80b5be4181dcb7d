// Start-up of the editor program to its first presented frame, and its
// shutdown, in milliseconds: each iteration starts emberloom-editor with an
// empty user folder, lets it present one frame and close, and reads the
// times it prints. Needs a display (run under xvfb-run; lavapipe serves).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The value -1 marks a time that has not been read.
struct Times {
  double startup_ms = -1;
  double shutdown_ms = -1;
};

// Succeeds only if the program exits with code 0 and one line of its stderr holds both times, the
// first not negative. Stdout is discarded. Stderr goes to a file that is truncated on each run, so
// figures from an earlier iteration cannot be read again.
bool run_editor(const std::string &user_folder, Times *times) {
  std::string err = user_folder + "/stderr.txt";
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("EMB_USER_DIR=", 0) != 0) env.push_back(*e);
  // An inherited EMB_USER_DIR was left out of the copy above, so the child sees just this one.
  env.push_back("EMB_USER_DIR=" + user_folder);
  std::vector<char *> envp;
  // Pointers are taken only once the vector is complete, because a later push_back could move the
  // strings and leave them dangling.
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = EMB_EDITOR_PROGRAM;
  std::vector<std::string> args = {program, "--quit-after-frames", "1", "--print-timings"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // If the spawn fails, status stays -1, for which WIFEXITED is false, so the function returns
  // false without reading the file.
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream file(err);
  for (std::string line; std::getline(file, line);)
    if (std::sscanf(line.c_str(), "startup_to_first_frame_ms=%lf shutdown_ms=%lf", &times->startup_ms,
                    &times->shutdown_ms) == 2)
      return times->startup_ms >= 0;
  return false;
}

void BM_EditorStartupAndShutdown(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  // A writable array, since mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/emb_bench_editor_XXXXXX";
  std::string folder = mkdtemp(pattern);
  double startup = 0, shutdown = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // A fresh user folder each time: a first run.
    std::remove((folder + "/config.cfg").c_str());
    Times times;
    if (!run_editor(folder, &times)) {
      state.SkipWithError("the editor did not start, present and close");
      // SkipWithError does not leave the loop by itself. Breaking out still reaches the removal of
      // the folder below.
      break;
    }
    // Manual time is given in seconds: 800 ms and 200 ms are reported as 1.0. The times come from
    // the program itself, so spawning it and parsing its output do not count.
    state.SetIterationTime((times.startup_ms + times.shutdown_ms) / 1000.0);
    startup += times.startup_ms;
    shutdown += times.shutdown_ms;
    ++runs;
  }
  // Counts completed runs only, so a failure in the first iteration does not lead to a division by
  // zero.
  if (runs) {
    state.counters["startup_ms"] = startup / double(runs);
    state.counters["shutdown_ms"] = shutdown / double(runs);
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_EditorStartupAndShutdown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
