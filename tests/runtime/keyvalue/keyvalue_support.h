// Shared helpers of the key/value tests: the shared runtime-context fixture
// with their first pool, a scratch folder, and a decimal-comma locale.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "context/context_internal.h"
#include "emberloom.h"
#include "keyvalue/keyvalue_internal.h"
#include "support/runtime_fixture.h"

// The shared runtime-context fixture with the key/value tests' first pool.
class KeyValueTest : public RuntimeTest {
 protected:
  static constexpr size_t kFirstPool = size_t(8) << 20;
  KeyValueTest() : RuntimeTest(kFirstPool) {}
};

// A fresh folder, removed with everything in it when the object dies.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/emb_keyvalue_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~ScratchFolder() {
    if (!path_.empty()) Remove(path_);
  }
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

  // Names in the folder, "." and ".." left out.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR *dir = opendir(path_.c_str())) {
      while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

 private:
  static void Remove(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      chmod(path.c_str(), 0700);
      if (DIR *dir = opendir(path.c_str())) {
        std::vector<std::string> names;
        while (dirent *entry = readdir(dir)) {
          std::string name = entry->d_name;
          if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
        for (const std::string &name : names) Remove(path + "/" + name);
      }
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
  std::string path_;
};

inline std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A locale whose decimal separator is a comma: an installed one, or one built
// once into a scratch folder with localedef (found through LOCPATH). Null when
// neither can be had.
inline locale_t DecimalCommaLocale() {
  static locale_t locale = [] {
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"})
      if (locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0))) return l;
    static std::string folder;
    std::string pattern = "/tmp/emb_locale_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) return static_cast<locale_t>(0);
    folder = buffer.data();
    std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return static_cast<locale_t>(0);
    setenv("LOCPATH", folder.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // the C library keeps the parsed LOCPATH for good
#endif
    locale_t made = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    std::system(("rm -rf " + folder).c_str());  // the locale is loaded by now
    return made;
  }();
  return locale;
}

// Switches the calling thread to the decimal-comma locale while it lives.
class DecimalCommaScope {
 public:
  DecimalCommaScope() {
    locale_t l = DecimalCommaLocale();
    if (l) previous_ = uselocale(l);
    active_ = l != static_cast<locale_t>(0);
  }
  ~DecimalCommaScope() {
    if (active_) uselocale(previous_);
  }
  bool active() const { return active_; }

 private:
  locale_t previous_ = static_cast<locale_t>(0);
  bool active_ = false;
};
