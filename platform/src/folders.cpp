// The executable, user and documents folders.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace emb_platform {
namespace {

std::string env(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

std::string with_slash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool is_folder(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs, $HOME expanded.
std::string documents_from_user_dirs(const std::string &home) {
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Only a leading $HOME is replaced: with home "/h", "$HOME/Papers" becomes "/h/Papers".
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    return value;
  }
  return {};
}

}  // namespace

bool CreateFolders(const std::string &path) {
  if (path.empty()) return false;
  std::string partial;
  size_t position = 0;
  while (position != std::string::npos) {
    // Searching from position + 1 steps over a leading '/', so "/a/b" yields "/a" and then "/a/b".
    // The last search gives npos, which makes substr take the whole path and ends the loop.
    position = path.find('/', position + 1);
    partial = path.substr(0, position);
    if (partial.empty() || is_folder(partial)) continue;
    // EEXIST is accepted because another process may create the folder after the check above. A
    // plain file of that name also passes here, and the final is_folder then reports the failure.
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return is_folder(path);
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminating null and cuts a long path silently, so a completely filled buffer
  // is treated as a cut path.
  if (n <= 0 || size_t(n) >= sizeof buffer) return "./";
  std::string path(buffer, size_t(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string UserFolder() {
  std::string folder = env("EMB_USER_DIR");
  if (folder.empty()) {
    std::string data = env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the home folder, whereas EMB_USER_DIR is
    // taken as given.
    if (data.empty() || data.front() != '/') {
      std::string home = env("HOME");
      if (home.empty()) return {};
      data = home + "/.local/share";
    }
    folder = data + "/EMBEditor";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The folder exists whenever a non-empty path is returned; callers have to handle the empty one.
  if (!CreateFolders(folder)) return {};
  return with_slash(folder);
}

std::string DocumentsFolder() {
  std::string home = env("HOME");
  std::string documents = env("XDG_DOCUMENTS_DIR");
  // The environment variable wins over user-dirs.dirs. Whichever supplies the path, it must name
  // an existing folder, or the home folder and then "./" are used.
  if (documents.empty() && !home.empty()) documents = documents_from_user_dirs(home);
  if (!documents.empty() && is_folder(documents)) return with_slash(documents);
  if (!home.empty() && is_folder(home)) return with_slash(home);
  return "./";
}

}  // namespace emb_platform
