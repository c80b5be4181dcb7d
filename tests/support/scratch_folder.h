// Test helper: a fresh folder for the files a test writes, removed with
// everything in it when the object dies, and whole-file reads and writes.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchFolder {
 public:
  // A new folder "<prefix>_XXXXXX" under $TMPDIR (else /tmp); path() is empty
  // when it could not be made.
  explicit ScratchFolder(const char *prefix = "emb_test") {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  // Folders a test made unwritable or unreadable are opened up first.
  ~ScratchFolder() {
    if (!path_.empty()) Remove(path_);
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

  // Names in the folder, "." and ".." left out.
  std::vector<std::string> Entries() const { return Names(path_); }

  // Every name below the folder, relative to it ("sub/name"), each folder's
  // entries after the folder.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    Walk(path_, "", &names);
    return names;
  }

 private:
  static void Walk(const std::string &folder, const std::string &prefix, std::vector<std::string> *names) {
    for (const std::string &name : Names(folder)) {
      names->push_back(prefix + name);
      struct stat st;
      std::string full = folder + "/" + name;
      if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Walk(full, prefix + name + "/", names);
    }
  }
  static std::vector<std::string> Names(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
      while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }
  static void Remove(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      chmod(path.c_str(), 0700);
      for (const std::string &name : Names(path)) Remove(path + "/" + name);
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
