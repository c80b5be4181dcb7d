// Opening web links with xdg-open: http and https only, no shell.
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

}  // namespace emb_platform
