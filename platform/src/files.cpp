// Free disk space and file identity.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/platform.h"

namespace emb_platform {

int64_t FreeDiskSpace(const std::string &path) {
  struct statvfs info;
  if (path.empty() || statvfs(path.c_str(), &info) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  unsigned long long bytes = (unsigned long long)info.f_bavail * info.f_frsize;
  // Clamping keeps a huge volume from turning negative and looking like the -1 of a failure.
  return bytes > (unsigned long long)INT64_MAX ? INT64_MAX : int64_t(bytes);
}

bool GetFileIdentity(const std::string &path, FileIdentity *identity) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return false;
  if (identity) {
    identity->device = uint64_t(info.st_dev);
    identity->inode = uint64_t(info.st_ino);
    identity->size = uint64_t(info.st_size);
    identity->modified_ns = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  return true;
}

// Since stat follows symbolic links, a link equals its target; a path that cannot be read equals
// nothing, not even itself.
bool SameFile(const std::string &a, const std::string &b) {
  FileIdentity x, y;
  return GetFileIdentity(a, &x) && GetFileIdentity(b, &y) && x.device == y.device && x.inode == y.inode;
}

}  // namespace emb_platform
