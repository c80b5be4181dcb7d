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

namespace {

bool make_folder(const char *path, int *error) {
  if (mkdir(path, 0777) == 0) return true;
  *error = errno;
  return false;
}

int move_file(const char *source, const char *destination) { return rename(source, destination) == 0 ? 0 : errno; }

void sleep_milliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Moves that may succeed when tried again a little later: the target or the
// file system is busy.
bool move_may_succeed_later(int error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EINTR;
}

// The file a save replaces: a symbolic link's target, else the path itself.
bool resolve_target(const char *path, char (&target)[PATH_MAX]) {
  char resolved[PATH_MAX];
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, resolved)) path = resolved;
  size_t n = strlen(path);
  if (n >= sizeof target) return false;
  memcpy(target, path, n + 1);
  return true;
}

// Opens a new file beside the target; -1 with errno on failure.
int open_beside(const char *target, char (&name)[PATH_MAX + 64]) {
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    int n = emb__snprintf(name, sizeof name, "%s.%ld.%u.tmp", target, long(getpid()), counter.fetch_add(1));
    if (n <= 0 || size_t(n) >= sizeof name) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    size_t n = slash == path ? 1 : size_t(slash - path);
    if (n >= sizeof folder) return;
    memcpy(folder, path, n);
    folder[n] = 0;
  }
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

bool emb__path_exists(const char *path) {
  struct stat st;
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
  char buffer[emb__max_path_length + 1];
  memcpy(buffer, path, length + 1);
  for (size_t i = 0; i < length; ++i)
    if (buffer[i] == '\\') buffer[i] = '/';

  // Every separator after the first character ends a level.
  for (size_t i = 1; i < length; ++i) {
    if (buffer[i] != '/') continue;
    if (buffer[i - 1] == '/') continue;  // "a//b": the level was made already
    buffer[i] = 0;
    int error = 0;
    if (!emb__path_exists(buffer) && !make_folder(buffer, &error) && error != EEXIST) return false;
    buffer[i] = '/';
  }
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

bool emb__replace_file(const char *path, emb_file_contents_writer write, const void *context) {
  if (!path || !path[0] || !write) {
    errno = EINVAL;
    return false;
  }
  char target[PATH_MAX];
  if (!resolve_target(path, target)) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat old_file;
  bool replaces = stat(target, &old_file) == 0;
  if (replaces && S_ISDIR(old_file.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A file without write permission is read-only: it is not replaced, even
  // where the folder would allow it.
  if (replaces && S_ISREG(old_file.st_mode) && (old_file.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  char temporary[PATH_MAX + 64];
  int fd = open_beside(target, temporary);
  if (fd < 0) return false;
  // The new file keeps the old one's permissions.
  if (replaces && S_ISREG(old_file.st_mode)) fchmod(fd, old_file.st_mode & 07777);

  int error = write(fd, context);
  if (error == 0 && fsync(fd) != 0) error = errno ? errno : EIO;
  if (::close(fd) != 0 && error == 0) error = errno ? errno : EIO;
  if (error == 0 && !emb__rename_file(temporary, target)) error = errno ? errno : EIO;
  if (error) {
    ::unlink(temporary);
    errno = error;
    return false;
  }
  sync_parent_folder(target);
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
  if (n + 2 <= sizeof with_cloexec && !strchr(mode, 'e')) {
    memcpy(with_cloexec, mode, n);
    with_cloexec[n] = 'e';
    with_cloexec[n + 1] = 0;
    mode = with_cloexec;
  }
  return fopen(path, mode);
}

int emb__read_entire_file(const char *path, emb_stream *stream, bool terminate) {
  if (!stream) return EINVAL;
  FILE *file = emb__open_file(path, "rb");
  if (!file) {
    int error = errno ? errno : ENOENT;
    emb__free_stream_buffer(stream);
    return error;
  }
  int error = 0;
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
  off_t length = 0;
  if (!error && fseeko(file, 0, SEEK_END) != 0) error = errno ? errno : EIO;
  if (!error) {
    length = ftello(file);
    if (length < 0)
      error = errno ? errno : EIO;
    else if (length > INT32_MAX)
      error = EFBIG;  // lengths are 32-bit signed
    else if (fseeko(file, 0, SEEK_SET) != 0)
      error = errno ? errno : EIO;
  }
  uint64_t n = static_cast<uint64_t>(length);
  if (!error) {
    if ((terminate && !stream->Reserve(n + 1)) || !stream->Resize(n)) error = ENOMEM;
  }
  if (!error && n > 0 && fread(stream->data, 1, n, file) != n) error = ferror(file) && errno ? errno : EIO;
  if (!error) {
    if (terminate) {
      stream->data[n] = 0;
      stream->size = static_cast<int64_t>(n + 1);
    }
    stream->position = 0;
  }
  int closed = fclose(file);
  if (!error && closed != 0) error = errno ? errno : EIO;
  if (error) emb__free_stream_buffer(stream);
  return error;
}

void emb__split_extension(const char *name, emb_str256 *stem, emb_str256 *extension) {
  if (!name) name = "";
  const char *dot = strrchr(name, '.');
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
      bool bad = c < 0x20 || c == 0x7F || strchr("<>:\"/\\|?*", c) != nullptr;
      cleaned[n] = bad ? '_' : static_cast<char>(c);
      ++n;
    }
    // A cut inside a multi-byte UTF-8 character drops its partial bytes.
    if (n == keep && text[n]) {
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
