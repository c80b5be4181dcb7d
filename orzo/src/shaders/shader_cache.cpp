// The shader cache: content hash, file path, reading (regular files only,
// never blocking, with the module's checksum and a structural check of the
// SPIR-V), and writing through a temporary file.
//
// A cache file holds the SPIR-V module followed by a 16-byte trailer: the
// eight characters "ORZOSUM1" and the XXH64 of the module seeded with the
// shader's cache hash (little-endian). A module whose trailer is missing or
// does not match is compiled anew and the file rewritten.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/device_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "shaders/shaders_internal.h"

namespace {

void hash_u32(orzo_hasher *hasher, uint32_t value) {
  unsigned char bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  orzo__hash_update(hasher, bytes, 4);
}

void hash_text(orzo_hasher *hasher, const char *text) {
  if (text) orzo__hash_update(hasher, text, std::strlen(text));
}

// A library string of the concatenated parts (null parts are skipped).
char *join(orzo_tlsf_allocator *allocator, const char *a, const char *b, const char *c) {
  const char *parts[3] = {a, b, c};
  size_t length = 0;
  for (const char *p : parts) length += p ? std::strlen(p) : 0;
  if (length + 1 >= UINT32_MAX) return nullptr;
  char *text = (char *)orzo__vector_set_capacity(allocator, nullptr, 1, uint32_t(length + 1));
  if (!text) return nullptr;
  char *at = text;
  for (const char *p : parts) {
    if (!p) continue;
    size_t n = std::strlen(p);
    std::memcpy(at, p, n);
    at += n;
  }
  *at = 0;
  orzo_VectorHeader(text)->count = uint32_t(length + 1);
  return text;
}

const char *cache_folder(const orzo_device *device) {
  return device->shader_cache_folder && device->shader_cache_folder[0] ? device->shader_cache_folder : "";
}

// SPIR-V constants.
constexpr uint32_t kSpirvMagic = 0x07230203u;
constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kOpFunctionEnd = 56;
constexpr uint32_t kHeaderWords = 5;

constexpr char kTrailerTag[8] = {'O', 'R', 'Z', 'O', 'S', 'U', 'M', '1'};
constexpr uint64_t kTrailerSize = 16;

// The trailer that follows a module of the shader in its cache file.
void make_trailer(const void *module, uint64_t size, uint64_t cache_hash, unsigned char trailer[kTrailerSize]) {
  std::memcpy(trailer, kTrailerTag, sizeof kTrailerTag);
  uint64_t sum = orzo_Hash(module, size, cache_hash);
  for (int i = 0; i < 8; ++i) trailer[8 + i] = (unsigned char)(sum >> (8 * i));
}

// Reads a whole regular file into a device vector without ever blocking: a
// FIFO, a device node or a folder put in a cache file's place is refused
// (null, *not_regular set). Null also when the file is absent, unreadable or
// of 4 GiB or more.
unsigned char *read_regular_file(orzo_device *device, const char *path, bool *not_regular) {
  *not_regular = false;
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *not_regular = true;
    ::close(fd);
    return nullptr;
  }
  if (info.st_size < 0 || uint64_t(info.st_size) + 1 >= UINT32_MAX) {
    ::close(fd);
    return nullptr;
  }
  uint32_t size = uint32_t(info.st_size);
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  unsigned char *data = (unsigned char *)orzo__vector_set_capacity(allocator, nullptr, 1, size <= 1 ? 8 : size);
  if (!data) {
    ::close(fd);
    return nullptr;
  }
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // error, or the file shrank while it was read
    done += uint32_t(n);
  }
  ::close(fd);
  if (done != size) {
    orzo__vector_free(allocator, data);
    return nullptr;
  }
  orzo_VectorHeader(data)->count = size;
  return data;
}

uint32_t execution_model(uint32_t type) {
  switch (type) {
    case ORZO_SHADER_FRAGMENT: return 4;  // Fragment
    case ORZO_SHADER_COMPUTE: return 5;  // GLCompute
    default: return 0;  // Vertex
  }
}

}  // namespace

uint64_t orzo__shader_cache_hash(const char *source, uint32_t type, const char *entry_point,
                                 const orzo_shader_define_list *defines) {
  orzo_hasher hasher;
  orzo__hash_begin(&hasher, ORZO_HASH_SEED);
  hash_u32(&hasher, 1);
  hash_u32(&hasher, type);
  hash_text(&hasher, entry_point);
  hash_text(&hasher, source);
  if (defines) {
    for (uint32_t i = 0; i < orzo_VectorCount(defines->defines); ++i) {
      hash_text(&hasher, defines->defines[i].name);
      orzo__hash_update(&hasher, "=", 1);
      hash_text(&hasher, defines->defines[i].value);
      orzo__hash_update(&hasher, ";", 1);
    }
  }
  return orzo__hash_digest(&hasher);
}

char *orzo__shader_cache_stem(orzo_tlsf_allocator *allocator, const char *name) {
  char *stem = orzo__copy_string(allocator, name ? name : "");
  if (!stem) return nullptr;
  size_t length = std::strlen(stem);
  for (size_t i = 0; i < length; ++i) {
    if (stem[i] == '/' || stem[i] == '\\') stem[i] = '_';
  }
  // Runs of two or more dots ("..", "...") would name a parent folder when
  // the stem stands alone (no hash suffix).
  for (size_t i = 0; i < length;) {
    if (stem[i] != '.') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < length && stem[end] == '.') ++end;
    if (end - i >= 2) std::memset(stem + i, '_', end - i);
    i = end;
  }
  return stem;
}

int orzo__set_shader_cache_path(orzo_device *device, orzo_shader *shader) {
  if (!orzo__as_device(device) || !shader) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  shader->cache_hash = orzo__shader_cache_hash(shader->source, shader->type, "main", &shader->defines);
  char *stem = orzo__shader_cache_stem(allocator, shader->name);
  if (!stem) return 0;
  char suffix[24] = "";
  if (shader->cache_hash) std::snprintf(suffix, sizeof suffix, ".%016llx", (unsigned long long)shader->cache_hash);
  char *path = join(allocator, cache_folder(device), stem, suffix);
  orzo__vector_free(allocator, stem);
  if (!path) return 0;
  orzo__vector_free(allocator, shader->cache_path);
  shader->cache_path = path;
  return 1;
}

int orzo__is_spirv_module(const void *bytes, uint64_t size, uint32_t type) {
  if (!bytes || size % 4 != 0 || size < 4 * (kHeaderWords + 1)) return 0;
  uint64_t count = size / 4;
  auto word = [bytes](uint64_t i) {
    uint32_t w;
    std::memcpy(&w, (const unsigned char *)bytes + 4 * i, 4);
    return w;
  };
  if (word(0) != kSpirvMagic || word(3) == 0) return 0;
  bool entry_point = false;
  uint32_t last_opcode = 0;
  for (uint64_t i = kHeaderWords; i < count;) {
    uint32_t w = word(i);
    uint32_t words = w >> 16, opcode = w & 0xFFFFu;
    if (words == 0 || i + words > count) return 0;
    // OpEntryPoint: execution model, function id, zero-terminated name.
    if (opcode == kOpEntryPoint && words >= 4 && word(i + 1) == execution_model(type)) {
      char name[5] = {};
      uint32_t first = word(i + 3);
      std::memcpy(name, &first, 4);
      if (std::memcmp(name, "main", 4) == 0 && words >= 5 && (word(i + 4) & 0xFFu) == 0) entry_point = true;
    }
    last_opcode = opcode;
    i += words;
  }
  return entry_point && last_opcode == kOpFunctionEnd;
}

int orzo__read_shader_cache(orzo_device *device, orzo_shader *shader) {
  if (!orzo__as_device(device) || !shader || !shader->cache_path || !shader->cache_path[0]) return 0;
  bool not_regular = false;
  unsigned char *data = read_regular_file(device, shader->cache_path, &not_regular);
  if (!data) {
    if (not_regular)
      orzo__log(device, "Ignored the shader cache file %s of shader %s: not a regular file; compiling it.\n",
                shader->cache_path, shader->name);
    return 0;
  }
  uint32_t size = orzo_VectorCount(data);
  // The module is what precedes the trailer, and must carry its checksum.
  uint32_t module = size >= kTrailerSize ? uint32_t(size - kTrailerSize) : 0;
  bool sound = size >= kTrailerSize;
  if (sound) {
    unsigned char expected[kTrailerSize];
    make_trailer(data, module, shader->cache_hash, expected);
    sound = std::memcmp(data + module, expected, kTrailerSize) == 0;
  }
  if (!sound || !orzo__is_spirv_module(data, module, shader->type)) {
    // An empty file is simply no cache entry; anything else is damaged.
    if (size > 0)
      orzo__log(device, "Ignored the damaged shader cache file %s of shader %s; compiling it again.\n",
                shader->cache_path, shader->name);
    orzo_FreeEntireFile(device, data);
    return 0;
  }
  orzo_VectorHeader(data)->count = module;
  orzo__vector_free(orzo__device_allocator(device), shader->spirv);
  shader->spirv = data;
  shader->spirv_size = module;
  return 1;
}

int orzo__write_shader_cache(orzo_device *device, orzo_shader *shader) {
  // 1.
  if (!orzo__as_device(device) || !shader || !shader->cache_path || !shader->cache_path[0]) return 0;
  // 2. One folder level, no parents.
  const char *folder = cache_folder(device);
  if (folder[0] && ::mkdir(folder, 0777) == 0) orzo__log(device, "Folder created successfully: %s\n", folder);
  // 3, 4. The bytes go to a temporary file beside the cache file, which then
  // replaces the old one, so a reader never finds half a module. The
  // temporary file is made new: whatever stands under its name (left by an
  // earlier run, or a link to some other file) is taken away, never written
  // through.
  const char *path = shader->cache_path;
  char temporary[32];
  std::snprintf(temporary, sizeof temporary, ".%ld.tmp", (long)::getpid());
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  char *temporary_path = join(allocator, path, temporary, nullptr);
  if (!temporary_path) return 0;
  ::unlink(temporary_path);
  const int fd = ::open(temporary_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  FILE *file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file && fd >= 0) ::close(fd);
  if (!file) {
    orzo__log(device, "Failed to open file for writing: %s\n", path);
    orzo__vector_free(allocator, temporary_path);
    return 0;
  }
  size_t size = size_t(shader->spirv_size);
  unsigned char trailer[kTrailerSize];
  make_trailer(shader->spirv, size, shader->cache_hash, trailer);
  size_t written = size ? std::fwrite(shader->spirv, 1, size, file) : 0;
  written += std::fwrite(trailer, 1, kTrailerSize, file);
  int closed = std::fclose(file) == 0;
  int ok = written == size + kTrailerSize && closed && std::rename(temporary_path, path) == 0;
  if (!ok) {
    orzo__log(device, "Failed to write entire shader to file: %s\n", path);
    std::remove(temporary_path);
  }
  orzo__vector_free(allocator, temporary_path);
  return ok;
}
