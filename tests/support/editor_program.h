// Test support: starting the editor program in a child process with its own
// user folder and environment, its standard output and error in files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

// The sanitizer options of an editor under test: the inherited ones with a
// small quarantine. The software driver allocates and frees large blocks for
// every render pass; a 256 MB quarantine lets a sanitized editor grow to
// several gigabytes over a hundred frames of a full-size preview.
inline std::string ChildSanitizerOptions() {
  const char *inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited && inherited[0] ? std::string(inherited) + ":" : std::string();
  return "ASAN_OPTIONS=" + options + "quarantine_size_mb=32";
}

inline std::string ReadWholeFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Starts `program` with `args`. The environment is the test's own with
// EMB_USER_DIR set to `user_folder`, the child sanitizer options, and the
// entries of `extra_env`, each replacing an inherited one of its name.
// Standard output goes to `out_path`, standard error to `err_path` (the same
// file when they are equal). The child's pid, 0 when it could not start.
inline pid_t SpawnEditorProgram(const std::string &program, const std::vector<std::string> &args,
                                const std::string &user_folder, const std::string &out_path,
                                const std::string &err_path, const std::vector<std::string> &extra_env = {}) {
  std::vector<std::string> own = {"EMB_USER_DIR=" + user_folder, ChildSanitizerOptions()};
  own.insert(own.end(), extra_env.begin(), extra_env.end());
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e, name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string &x : own) replaced = replaced || x.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), own.begin(), own.end());
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err_path == out_path)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status of a started child that ends within `seconds`: -1 when it
// did not exit normally, -2 when it was still running then (it is killed).
inline int WaitForEditorProgramWithin(pid_t pid, double seconds) {
  if (pid <= 0) return -1;
  int status = 0;
  for (double waited = 0; waited < seconds; waited += 0.05) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

// The exit status of a started child (-1 when it did not exit normally).
inline int WaitForEditorProgram(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
