// Opening web links with xdg-open: http and https only, no shell.
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "platform/platform.h"
#include "platform_internal.h"

namespace emb_platform {
namespace {

bool starts_with_nocase(const std::string &text, const char *prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower((unsigned char)text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsOpenableLink(const std::string &link) {
  size_t host = 0;
  if (starts_with_nocase(link, "https://"))
    host = 8;
  else if (starts_with_nocase(link, "http://"))
    host = 7;
  else
    return false;
  if (host >= link.size() || link[host] == '/') return false;
  for (unsigned char c : link) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool OpenLink(const std::string &link) {
  if (!IsOpenableLink(link)) {
    std::fprintf(stderr, "Emberloom: only http and https links are opened, not \"%s\".\n", link.c_str());
    return false;
  }
  // "--" is not understood by xdg-open; the check above guarantees the link
  // starts with a scheme, so it can never be read as an option.
  if (!StartProgram({"xdg-open", link})) {
    std::fprintf(stderr, "Emberloom: could not start xdg-open for %s.\n", link.c_str());
    return false;
  }
  return true;
}

std::string RevealFolderOf(const std::string &file_path) {
  if (file_path.empty()) return "";
  std::string folder = file_path;
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  if (folder.empty() || folder[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return "";
    std::string base = cwd;
    if (base.empty() || base.back() != '/') base += '/';
    folder = base + folder;
  }
  return folder;
}

bool RevealInExplorer(const std::string &file_path) {
  // An absolute path always starts with '/', so the opener never reads it as
  // an option, whatever the file is called.
  const std::string folder = RevealFolderOf(file_path);
  if (folder.empty()) return false;
  if (!StartProgram({"xdg-open", folder})) {
    std::fprintf(stderr, "Emberloom: could not start xdg-open for %s.\n", folder.c_str());
    return false;
  }
  return true;
}

}  // namespace emb_platform
