// Crash reports at the next start: the newest dump not yet reported, and the
// archive that packs it with its text report and the crashed run's log.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/crash_handler.h"
#include "zip.h"

namespace emb_platform {

namespace {

bool IsFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileNameOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dot counts only after the last slash, so "/a.b/core" with ".zip" gives "/a.b/core.zip" and not
// "/a.zip".
std::string WithExtension(const std::string &path, const char *extension) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
  return stem + extension;
}

bool AddFile(zipFile zip, const std::string &path) {
  FILE *in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  bool ok = zipOpenNewFileInZip(zip, FileNameOf(path).c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                1) == ZIP_OK;
  std::vector<char> buffer(65536);
  size_t n;
  while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
    ok = zipWriteInFileInZip(zip, buffer.data(), unsigned(n)) == ZIP_OK;
  // fread returns 0 both at the end of the file and on an error, so only this check tells a
  // complete copy from a cut one.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // The close stands first because && would skip it after a failed write and leave the entry open
  // in the archive.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

bool FindNewestCrashDump(const std::string &user_folder, const std::string &last_seen, std::string *dump_path,
                         std::string *dump_name) {
  std::string folder = CrashFolder(user_folder);
  DIR *dir = opendir(folder.c_str());
  if (!dir) return false;
  std::string newest;
  struct timespec newest_time {};
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    // The length test drops a bare ".dmp" and keeps size() - 4 from wrapping below zero; "a.dmp"
    // has 5 characters and is compared from index 1.
    if (name == "." || name == ".." || name.size() < 5 || name.compare(name.size() - 4, 4, ".dmp") != 0) continue;
    struct stat st;
    // Folder and name are joined without a separator, so CrashFolder has to return a path ending
    // in '/'.
    if (stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Nanoseconds decide only between equal seconds; on a full tie the entry read first stays.
    bool later = newest.empty() || st.st_mtim.tv_sec > newest_time.tv_sec ||
                 (st.st_mtim.tv_sec == newest_time.tv_sec && st.st_mtim.tv_nsec > newest_time.tv_nsec);
    if (later) {
      newest = name;
      newest_time = st.st_mtim;
    }
  }
  closedir(dir);
  // Only the newest dump is compared with last_seen, so older ones are not offered once it has
  // been reported. The outputs stay untouched on false.
  if (newest.empty() || newest == last_seen) return false;
  *dump_path = folder + newest;
  *dump_name = newest;
  return true;
}

bool ZipCrashReport(const std::string &dump_path, const std::vector<std::string> &extra_files, std::string *zip_path) {
  if (dump_path.empty()) return false;
  std::string path = WithExtension(dump_path, ".zip");
  // An archive left by an earlier call is handed back as it is, and extra_files plays no part
  // then.
  if (IsFile(path)) {
    *zip_path = path;
    return true;
  }
  // Built beside the final name and moved there whole, so no half archive
  // is ever taken for a finished one.
  std::string partial = path + ".part";
  zipFile zip = zipOpen(partial.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool dump_added = AddFile(zip, dump_path);
  std::string report = WithExtension(dump_path, ".txt");
  // The results for the report and the extra files are ignored: a crash without them still gets an
  // archive, while a failed dump fails the whole call.
  if (IsFile(report)) AddFile(zip, report);
  for (const std::string &extra : extra_files)
    if (!extra.empty() && IsFile(extra)) AddFile(zip, extra);
  // zipClose writes the archive's central directory, so it has to succeed before the rename.
  bool closed = zipClose(zip, nullptr) == ZIP_OK;
  if (dump_added && closed && std::rename(partial.c_str(), path.c_str()) == 0) {
    *zip_path = path;
    return true;
  }
  unlink(partial.c_str());
  return false;
}

}  // namespace emb_platform
