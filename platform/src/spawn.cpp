// Starting helper programs: posix_spawnp with an argument vector (never a
// shell), output through a pipe, and the test hook that replaces starting.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform_internal.h"

extern char **environ;

namespace emb_platform {
namespace {

std::mutex g_spawn_lock;
SpawnHook g_spawn_hook;

// The pointers borrow the strings' storage, so arguments must outlive the result and stay
// unchanged. The closing null marks the end of the list for posix_spawnp.
std::vector<char *> argv_of(const std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Folders usually carry the execute bit too, so access alone would accept them.
bool is_executable(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Spawns; stdout goes to out_fd when it is >= 0, stdin from /dev/null.
pid_t spawn(const std::vector<std::string> &arguments, int out_fd, int close_fd) {
  if (arguments.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 does not inherit close-on-exec, so descriptor 1 stays open in the child
  // while the pipe's own descriptors close.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
  std::vector<char *> argv = argv_of(arguments);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so errno is not consulted.
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal has no exit status and gives -1, the same as one that never started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void SetSpawnHook(SpawnHook hook) {
  std::lock_guard<std::mutex> lock(g_spawn_lock);
  g_spawn_hook = std::move(hook);
}

std::string FindProgram(const std::string &name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return is_executable(name) ? name : std::string();
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty PATH entry means the current folder: "/usr/bin::/bin" tries "/usr/bin", "." and
    // "/bin".
    const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
    std::string candidate = folder + "/" + name;
    if (is_executable(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

bool HasDisplay() {
  const char *x = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && x[0]) || (wayland && wayland[0]);
}

int RunProgram(const std::vector<std::string> &arguments, std::string *output) {
  int fds[2] = {-1, -1};
  // Close-on-exec keeps programs started meanwhile by other threads from inheriting the write end
  // and delaying the end of the output.
  if (output && pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn(arguments, output ? fds[1] : -1, output ? fds[0] : -1);
  // While the parent held its own write end, the read loop would never see the end of the output.
  if (output) close(fds[1]);
  if (pid < 0) {
    if (output) close(fds[0]);
    return -1;
  }
  // Output is drained before waiting, since a child blocked on a full pipe would never exit.
  if (output) {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) {
        output->append(buffer, size_t(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    close(fds[0]);
  }
  return wait_for(pid);
}

bool StartProgram(const std::vector<std::string> &arguments) {
  {
    std::lock_guard<std::mutex> lock(g_spawn_lock);
    if (g_spawn_hook) return g_spawn_hook(arguments);
  }
  pid_t pid = spawn(arguments, -1, -1);
  if (pid < 0) return false;
  // Waiting in a thread keeps the ended child from staying a zombie. Its exit status is dropped,
  // so true means started, not succeeded.
  std::thread([pid] { wait_for(pid); }).detach();
  return true;
}

}  // namespace emb_platform
