// File and path utilities.
#include "files/files_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "memory/memory_internal.h"
#include "text/text_internal.h"

// Wraps POSIX calls for folders, whole-file reads and saves that swap in a finished file. A save
// goes from open_beside through the caller's writer, fsync and close to the rename, then flushes
// the parent folder, so the name holds either the old contents or the complete new ones. Reads
// keep only regular files and fill a stream that is emptied on failure. Functions that move
// contents return an errno value, while the open, move and replace functions leave it in errno.
// Cleanup calls can overwrite errno, so the error number is held in a local across them.
static_assert(emb__temporary_path_capacity >= PATH_MAX + 64, "a new file's name beside any target fits");

namespace {

bool make_folder(const char *path, int *error) {
  // The process's umask takes bits away from 0777. The error goes to the caller, which accepts
  // EEXIST when another process made the same level first.
  if (mkdir(path, 0777) == 0) return true;
  *error = errno;
  return false;
}

// The retry loop takes the error from the return value, so it does not depend on errno surviving
// the sleep.
int move_file(const char *source, const char *destination) { return rename(source, destination) == 0 ? 0 : errno; }

void sleep_milliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Moves that may succeed when tried again a little later: the target or the
// file system is busy.
bool move_may_succeed_later(int error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EINTR;
}

// Opens a new file beside the target; -1 with errno on failure.
int open_beside(const char *target, char (&name)[emb__temporary_path_capacity]) {
  // Shared by all threads, so two saves in one process get different numbers; the process id keeps
  // processes apart. Target "a.txt" in process 42 at count 7 gives "a.txt.42.7.tmp".
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    int n = emb__snprintf(name, sizeof name, "%s.%ld.%u.tmp", target, long(getpid()), counter.fetch_add(1));
    if (n <= 0 || size_t(n) >= sizeof name) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // O_EXCL makes the open fail when anything stands under the name, a symbolic link included, so
    // no existing file is ever opened for the save.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name clash is worth another number. Every other error, such as a missing folder,
    // returns at once with errno as open left it.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Flushes the folder that holds the path, so that the rename itself lasts.
void sync_parent_folder(const char *path) {
  char folder[PATH_MAX];
  const char *slash = strrchr(path, '/');
  if (!slash) {
    folder[0] = '.';
    folder[1] = 0;
  } else {
    // For "/a" the slash is the whole folder, so one byte is kept; for "d/a" the slash is at 1 and
    // "d" remains.
    size_t n = slash == path ? 1 : size_t(slash - path);
    if (n >= sizeof folder) return;
    memcpy(folder, path, n);
    folder[n] = 0;
  }
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened when this runs, so a folder that cannot be opened or flushed
  // does not turn the save into a failure.
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

bool emb__path_exists(const char *path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return path && lstat(path, &st) == 0;
}

bool emb__path_is_directory(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool emb__create_folder(const char *path) {
  if (!path || !path[0]) return false;
  size_t length = strlen(path);
  if (length > emb__max_path_length) return false;
  // One byte more than the longest accepted path, so the copy of length + 1 bytes takes the NUL
  // along.
  char buffer[emb__max_path_length + 1];
  memcpy(buffer, path, length + 1);
  for (size_t i = 0; i < length; ++i)
    if (buffer[i] == '\\') buffer[i] = '/';

  // Every separator after the first character ends a level.
  for (size_t i = 1; i < length; ++i) {
    // The scan starts at index 1, so the leading '/' of an absolute path never makes an empty
    // level.
    if (buffer[i] != '/') continue;
    if (buffer[i - 1] == '/') continue;  // "a//b": the level was made already
    // The path is cut here for the calls below and joined again afterwards. "a/b/c" makes "a",
    // then "a/b"; the last level is made after the loop.
    buffer[i] = 0;
    int error = 0;
    // EEXIST passes because another process may create the level between the check and mkdir. A
    // level that is a file also passes here, but then the level below it cannot be made.
    if (!emb__path_exists(buffer) && !make_folder(buffer, &error) && error != EEXIST) return false;
    buffer[i] = '/';
  }
  // Also covers a trailing '/': for "a/" the loop has already made "a", and the full path is then
  // found as a folder.
  if (emb__path_exists(buffer)) return emb__path_is_directory(buffer);
  int error = 0;
  if (make_folder(buffer, &error)) return true;
  return error == EEXIST && emb__path_is_directory(buffer);
}

bool emb__folder_is_empty(const char *folder) {
  DIR *listing = folder ? opendir(folder) : nullptr;
  if (!listing) return true;
  bool empty = true;
  while (dirent *entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    empty = false;
    break;
  }
  closedir(listing);
  return empty;
}

bool emb__remove_file(const char *path) { return path && unlink(path) == 0; }

bool emb__rename_file_with(const char *source, const char *destination, emb_file_move_function move,
                           emb_sleep_function sleep) {
  if (!source || !destination) {
    errno = EINVAL;
    return false;
  }
  // A file without write permission is read-only: it is not replaced, even
  // where the folder would allow it.
  struct stat target;
  // The mode test needs all write bits clear: 0444 is refused, 0644 is not. A symbolic link is not
  // a regular file under lstat, so it goes on to the move.
  if (lstat(destination, &target) == 0 && S_ISREG(target.st_mode) && (target.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  for (uint32_t failures = 1;; ++failures) {
    int error = move(source, destination);
    if (error == 0) return true;
    if (!move_may_succeed_later(error)) {
      errno = error;
      return false;
    }
    // The wait grows with the failures: 10 ms after the first, 20 ms after the second, up to 200
    // ms.
    sleep(10 * failures);
    if (failures == 20) {
      errno = error;
      return false;
    }
  }
}

bool emb__rename_file(const char *source, const char *destination) {
  return emb__rename_file_with(source, destination, move_file, sleep_milliseconds);
}

int emb__write_byte_span(int fd, const void *context) {
  const auto *span = static_cast<const emb_byte_span *>(context);
  const char *p = static_cast<const char *>(span->bytes);
  uint64_t left = span->size;
  while (left > 0) {
    // One call asks for at most 1 GiB, so a span of 2.5 GiB needs at least three rounds. A short
    // write just leaves more for the next round.
    const size_t chunk = left < (uint64_t(1) << 30) ? size_t(left) : size_t(1) << 30;
    const ssize_t written = ::write(fd, p, chunk);
    if (written < 0 && errno == EINTR) continue;
    // Zero bytes written for a non-empty chunk becomes EIO; going on would repeat the same call
    // without progress.
    if (written <= 0) return written < 0 && errno ? errno : EIO;
    p += written;
    left -= uint64_t(written);
  }
  return 0;
}

int emb__write_file_beside(const char *path, emb_file_contents_writer write, const void *context,
                           char (&temporary)[emb__temporary_path_capacity], bool *replaces_link) {
  if (replaces_link) *replaces_link = false;
  // An empty name tells the caller that there is no new file to remove, so it is set before the
  // first return.
  temporary[0] = 0;
  if (!path || !path[0] || !write) return EINVAL;
  if (strlen(path) >= PATH_MAX) return ENAMETOOLONG;
  // What stands under the name itself, a link not followed: the save
  // replaces it, and never writes the file a link points at.
  struct stat old_file;
  const bool replaces = lstat(path, &old_file) == 0;
  if (replaces && S_ISDIR(old_file.st_mode)) return EISDIR;
  // A file without write permission is read-only: it is not replaced, even
  // where the folder would allow it.
  if (replaces && S_ISREG(old_file.st_mode) && (old_file.st_mode & 0222) == 0) return EACCES;
  if (replaces_link) *replaces_link = replaces && S_ISLNK(old_file.st_mode);

  int fd = open_beside(path, temporary);
  if (fd < 0) {
    const int error = errno ? errno : EIO;
    // The buffer may hold a name that belongs to someone else's file. Clearing it keeps the caller
    // from deleting that file.
    temporary[0] = 0;
    return error;
  }
  // The new file keeps the old one's permissions.
  if (replaces && S_ISREG(old_file.st_mode)) fchmod(fd, old_file.st_mode & 07777);

  int error = write(fd, context);
  // The contents must reach the disk before the rename; otherwise a crash could leave the name on
  // a file with missing data.
  if (error == 0 && fsync(fd) != 0) error = errno ? errno : EIO;
  // Runs after a failed write too, so the descriptor does not leak. Its own error counts only when
  // no earlier one is held.
  if (::close(fd) != 0 && error == 0) error = errno ? errno : EIO;
  if (error) {
    ::unlink(temporary);
    temporary[0] = 0;
  }
  return error;
}

void emb__tip_replaced_link(const char *path) {
  emb_PrintMessage(
      "Emberloom tip: \"%s\" was a symbolic link. The save replaced the link and left what it pointed to as it "
      "was.",
      path ? path : "");
}

bool emb__replace_file(const char *path, emb_file_contents_writer write, const void *context, bool *replaced_link) {
  if (replaced_link) *replaced_link = false;
  char temporary[emb__temporary_path_capacity];
  bool link = false;
  int error = emb__write_file_beside(path, write, context, temporary, &link);
  if (error == 0 && !emb__rename_file(temporary, path)) error = errno ? errno : EIO;
  if (error) {
    // Non-empty only when the rename failed, since a failed write has already removed its file and
    // cleared the name.
    if (temporary[0]) ::unlink(temporary);
    errno = error;
    return false;
  }
  sync_parent_folder(path);
  if (link && replaced_link)
    *replaced_link = true;
  else if (link)
    emb__tip_replaced_link(path);
  return true;
}

FILE *emb__open_file(const char *path, const char *mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  // Files are not inherited by programs that the process starts.
  char with_cloexec[16];
  size_t n = strlen(mode);
  // Needs room for 'e' and the NUL, so modes of up to 14 characters are extended: "rb" becomes
  // "rbe". A longer mode, or one with an 'e' already, is passed on as given.
  if (n + 2 <= sizeof with_cloexec && !strchr(mode, 'e')) {
    memcpy(with_cloexec, mode, n);
    with_cloexec[n] = 'e';
    with_cloexec[n + 1] = 0;
    mode = with_cloexec;
  }
  return fopen(path, mode);
}

int emb__open_regular_file_at(int folder, const char *path, uint32_t options) {
  if (!path || !path[0]) {
    errno = path ? ENOENT : EINVAL;
    return -1;
  }
  // Opened without waiting, so that a FIFO or a device under the name can
  // never block the open; only a regular file is kept, and reads on it then
  // wait as usual.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (options & emb_open_no_follow) flags |= O_NOFOLLOW;
  const int fd = ::openat(folder, path, flags);
  if (fd < 0) return -1;
  // The type is read from the descriptor rather than the path, so it is that of the file opened
  // even if the name is changed meanwhile.
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0)
    error = errno ? errno : EIO;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (!S_ISREG(st.st_mode))
    error = emb__not_a_regular_file;
  if (!error) {
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno ? errno : EIO;
  }
  if (error) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int emb__open_regular_file(const char *path, uint32_t options) {
  return emb__open_regular_file_at(AT_FDCWD, path, options);
}

int emb__read_open_file(int fd, emb_stream *stream, bool terminate, uint64_t limit) {
  if (!stream || fd < 0) return EINVAL;
  struct stat st;
  if (fstat(fd, &st) != 0) return errno ? errno : EIO;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : emb__not_a_regular_file;
  if (st.st_size < 0) return EIO;
  const uint64_t n = uint64_t(st.st_size);
  // The second test keeps n + 1 within a signed 64-bit size when the NUL is counted.
  if (n > limit || n >= uint64_t(INT64_MAX)) return EFBIG;
  if ((terminate && !stream->Reserve(n + 1)) || !stream->Resize(n)) return ENOMEM;
  uint64_t got = 0;
  while (got < n) {
    // Reads at an explicit offset, so the descriptor's own position neither matters nor moves.
    const ssize_t r = ::pread(fd, stream->data + got, size_t(n - got), off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r < 0 && errno ? errno : EIO;  // the file was cut while it was read
    got += uint64_t(r);
  }
  if (terminate) {
    stream->data[n] = 0;
    stream->size = static_cast<int64_t>(n + 1);
  }
  stream->position = 0;
  return 0;
}

int emb__read_regular_file(const char *path, emb_stream *stream, bool terminate, uint64_t limit, uint32_t options) {
  if (!stream) return EINVAL;
  const int fd = emb__open_regular_file(path, options);
  int error = fd < 0 ? (errno ? errno : ENOENT) : emb__read_open_file(fd, stream, terminate, limit);
  if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno ? errno : EIO;
  // Covers a failed open as well: whatever the stream held before the call is gone after any
  // error.
  if (error) emb__free_stream_buffer(stream);
  return error;
}

int emb__read_entire_file(const char *path, emb_stream *stream, bool terminate) {
  return emb__read_regular_file(path, stream, terminate, INT32_MAX, 0);  // lengths are 32-bit signed
}

void emb__split_extension(const char *name, emb_str256 *stem, emb_str256 *extension) {
  if (!name) name = "";
  const char *dot = strrchr(name, '.');
  // "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" stays whole as the stem.
  if (dot && dot != name) {
    stem->Setf("%.*s", static_cast<int>(dot - name), name);
    extension->Set(dot);
  } else {
    stem->Set(name);
    extension->Set("");
  }
}

void emb__sanitize_file_name(const char *text, emb_str256 *result) {
  constexpr size_t keep = 250;
  char cleaned[keep + 1];
  size_t n = 0;
  if (text) {
    while (n < keep && text[n]) {
      unsigned char c = static_cast<unsigned char>(text[n]);
      // Bytes from 0x80 up pass unchanged, so UTF-8 characters survive. The loop stops at the NUL,
      // which strchr would otherwise find in the list.
      bool bad = c < 0x20 || c == 0x7F || strchr("<>:\"/\\|?*", c) != nullptr;
      cleaned[n] = bad ? '_' : static_cast<char>(c);
      ++n;
    }
    // A cut inside a multi-byte UTF-8 character drops its partial bytes.
    if (n == keep && text[n]) {
      // Steps back over continuation bytes to just behind the last lead byte. With 249 ASCII bytes
      // and a two-byte character, only its lead byte was kept; 1 is less than the width 2, so n
      // becomes 249.
      size_t lead = n;
      while (lead > 0 && (static_cast<unsigned char>(cleaned[lead - 1]) & 0xC0) == 0x80) --lead;
      if (lead > 0 && static_cast<unsigned char>(cleaned[lead - 1]) >= 0xC0) {
        unsigned char c = static_cast<unsigned char>(cleaned[lead - 1]);
        size_t width = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (n - (lead - 1) < width) n = lead - 1;
      }
    }
  }
  while (n > 0 && (cleaned[n - 1] == ' ' || cleaned[n - 1] == '.')) --n;
  if (n == 0) {
    result->Set("unnamed");
    return;
  }
  cleaned[n] = 0;

  static const char *const reserved[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4",
                                         "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3",
                                         "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  char stem[32];
  size_t s = 0;
  // Only the part before the first dot counts: "con.tar.gz" gives "con" and becomes "_con.tar.gz".
  // A stem stopped at 31 bytes is longer than any reserved name, so it is not compared.
  while (s < 31 && cleaned[s] && cleaned[s] != '.') {
    stem[s] = cleaned[s];
    ++s;
  }
  stem[s] = 0;
  bool device = false;
  if (cleaned[s] == 0 || cleaned[s] == '.')
    for (const char *name : reserved)
      if (emb__names_match(stem, name)) device = true;
  if (device)
    result->Setf("_%s", cleaned);
  else
    result->Set(cleaned);
}
