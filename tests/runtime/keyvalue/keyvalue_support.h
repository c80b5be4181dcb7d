// Shared helpers of the key/value tests: a runtime memory context per test
// (from host callbacks that can refuse further pools), message capture, a
// scratch folder, and a decimal-comma locale.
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

class KeyValueTest : public ::testing::Test {
 protected:
  static constexpr size_t kFirstPool = size_t(8) << 20;

  void SetUp() override {
    emb_SetMessageCallback(&Capture, this);
    callbacks_ = {this, &Allocate, &Deallocate};
    ASSERT_NE(emb_InitialiseMemory(kFirstPool, &callbacks_), nullptr);
  }

  void TearDown() override {
    ReleasePools();
    emb_EndEmberloom();
    emb_SetMessageCallback(nullptr, nullptr);
    for (const std::string &m : Messages()) EXPECT_EQ(m.find("memory leak"), std::string::npos) << m;
  }

  // Takes every byte the pools can give and refuses new pools, so that the
  // next allocation fails; ReleasePools gives it back.
  void ExhaustPools() {
    refuse_new_pools_ = true;
    for (size_t chunk = size_t(1) << 20; chunk >= 8; chunk /= 2)
      while (void *p = emb__allocate_memory(chunk)) held_.push_back(p);
  }
  void ReleasePools() {
    for (void *p : held_) emb_Free(emb__current_allocator(), p);
    held_.clear();
    refuse_new_pools_ = false;
  }

  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(messages_lock_);
    return messages_;
  }

 private:
  static void Capture(const char *text, void *user) {
    auto *self = static_cast<KeyValueTest *>(user);
    std::lock_guard<std::mutex> lock(self->messages_lock_);
    self->messages_.push_back(text);
  }
  static void *Allocate(void *user, size_t size, size_t) {
    auto *self = static_cast<KeyValueTest *>(user);
    if (self->refuse_new_pools_) return nullptr;
    if (size > (size_t(1) << 32)) return nullptr;
    return std::aligned_alloc(16, (size + 15) / 16 * 16);
  }
  static void Deallocate(void *, void *pointer, size_t, size_t) { std::free(pointer); }

  emb_allocation_callbacks callbacks_{};
  bool refuse_new_pools_ = false;
  std::vector<void *> held_;
  std::mutex messages_lock_;
  std::vector<std::string> messages_;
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
