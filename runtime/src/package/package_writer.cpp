// Writing packages to files and to streams. A file save goes to a new file
// beside the target, which replaces the target only once every byte is safely
// written, so a failed save never destroys the package already on disk.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/files_internal.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "package fields are stored as little-endian words");

bool magics_are_valid(const emb_package *package) {
  return package->header.magic == EMB_PACKAGE_MAGIC && package->inventory_magic == EMB_PACKAGE_INVENTORY_MAGIC;
}

// Loads every entry that is not loaded yet and checks every name, so that a
// save writes all of the package's data or nothing. False with errno set.
bool prepare_entries(emb_package *package) {
  for (emb_package_entry &entry : package->entries.values) {
    if (!emb__package_name_is_valid(&entry)) {
      errno = EINVAL;
      return false;
    }
    if (!emb__load_package_entry_data(package, &entry)) {
      errno = EIO;
      return false;
    }
  }
  return true;
}

// Entries in insertion order from offset 64, the inventory behind them.
void lay_out(emb_package *package) {
  uint64_t position = EMB_PACKAGE_HEADER_SIZE;
  for (emb_package_entry &entry : package->entries.values) {
    entry.size = entry.data.size > 0 ? static_cast<uint64_t>(entry.data.size) : 0;
    entry.offset = position;
    position += entry.size;
  }
  package->header.inventory_offset = position;
  package->entry_count = package->entries.Count();
}

// Emits the laid-out package to a sink with `bool put(const void *, uint64_t)`.
template <typename Sink>
bool emit(const emb_package *package, Sink &sink) {
  if (!sink.put(&package->header, EMB_PACKAGE_HEADER_SIZE)) return false;
  for (const emb_package_entry &entry : package->entries.values)
    if (entry.size && !sink.put(entry.data.data, entry.size)) return false;
  uint32_t inventory[2] = {package->inventory_magic, package->entry_count};
  if (!sink.put(inventory, sizeof inventory)) return false;
  for (const emb_package_entry &entry : package->entries.values) {
    uint32_t length = entry.name.size;
    uint64_t place[2] = {entry.size, entry.offset};
    if (!sink.put(&length, sizeof length) || !sink.put(entry.name.data, length) || !sink.put(place, sizeof place))
      return false;
  }
  return true;
}

// Copies into a stream reserved for the whole package.
struct stream_sink {
  emb_stream *stream;
  uint64_t position;
  bool put(const void *bytes, uint64_t n) {
    if (n > stream->capacity - position) return false;
    memcpy(stream->data + position, bytes, n);
    position += n;
    return true;
  }
};

// Buffered writes to a file descriptor; the first error is kept in `error`.
struct file_sink {
  int fd;
  int error;
  uint32_t used;
  char buffer[16384];

  bool write_all(const char *bytes, uint64_t n) {
    while (n > 0) {
      size_t chunk = n < (uint64_t(1) << 30) ? static_cast<size_t>(n) : size_t(1) << 30;
      ssize_t written = ::write(fd, bytes, chunk);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error = written < 0 && errno ? errno : EIO;
        return false;
      }
      bytes += written;
      n -= static_cast<uint64_t>(written);
    }
    return true;
  }
  bool flush() {
    if (error) return false;
    uint32_t n = used;
    used = 0;
    return write_all(buffer, n);
  }
  bool put(const void *bytes, uint64_t n) {
    if (error) return false;
    if (n > sizeof buffer - used) {
      if (!flush()) return false;
      if (n >= sizeof buffer) return write_all(static_cast<const char *>(bytes), n);
    }
    memcpy(buffer + used, bytes, n);
    used += static_cast<uint32_t>(n);
    return true;
  }
};

// Writes the laid-out package to the new file of a save.
int write_package(int fd, const void *context) {
  file_sink sink;
  sink.fd = fd;
  sink.error = 0;
  sink.used = 0;
  if (!emit(static_cast<const emb_package *>(context), sink) || !sink.flush()) return sink.error ? sink.error : EIO;
  return 0;
}

}  // namespace

uint64_t emb__package_written_size(const emb_package *package) {
  uint64_t total = EMB_PACKAGE_HEADER_SIZE + 8;
  for (const emb_package_entry &entry : package->entries.values) {
    uint64_t size = entry.data.size > 0 ? static_cast<uint64_t>(entry.data.size) : 0;
    total += size + entry.name.size + 20;
  }
  return total;
}

bool emb__save_package_file(emb_package *package) {
  if (!package || !package->path.data || package->path.size <= 1 || !package->path.data[0] ||
      !magics_are_valid(package)) {
    errno = EINVAL;
    return false;
  }
  if (!prepare_entries(package)) return false;
  lay_out(package);
  return emb__replace_file(package->path.data, write_package, package);
}

emb_stream *emb__save_package_stream(emb_package *package) {
  if (!package || !magics_are_valid(package) || !prepare_entries(package)) return nullptr;
  lay_out(package);
  uint64_t total = emb__package_written_size(package);
  emb_stream *stream = emb__create_stream();
  if (!stream) return nullptr;
  if (!stream->Reserve(total)) {
    stream->Destroy();
    return nullptr;
  }
  stream_sink sink = {stream, 0};
  if (!emit(package, sink) || sink.position != total) {
    stream->Destroy();
    return nullptr;
  }
  stream->size = static_cast<int64_t>(total);
  stream->position = total;
  return stream;
}
