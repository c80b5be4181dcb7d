// The shader cache: content hash, file path, reading (regular files only,
// never blocking, each module checked before use), and writing through a
// temporary file.
//
// A cache file holds the raw SPIR-V module and nothing else, so a file that
// another host or tool wrote for the same name loads as well. What is read is
// used only when it is whole words opening with the SPIR-V magic number, has
// an entry point "main" of the shader's kind, and passes the SPIR-V
// validator for the device's Vulkan version; anything else is compiled anew
// and the file rewritten.
#include <fcntl.h>
#include <spirv-tools/libspirv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

// Whether the SPIR-V validator accepts the module for a Vulkan 1.2 device;
// its message goes to *message (a static text when there is none).
bool validator_accepts(const void *bytes, uint64_t size, std::string *message) {
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_2);
  if (!context) {
    *message = "the SPIR-V validator is unavailable";
    return false;
  }
  spv_const_binary_t binary{(const uint32_t *)bytes, size_t(size / 4)};
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidate(context, &binary, &diagnostic);
  if (result != SPV_SUCCESS) *message = diagnostic && diagnostic->error ? diagnostic->error : "not valid SPIR-V";
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return result == SPV_SUCCESS;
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
  const uint32_t size = orzo_VectorCount(data);
  uint32_t magic = 0;
  if (size >= 4) std::memcpy(&magic, data, 4);
  std::string problem;
  if (size % 4 != 0 || magic != kSpirvMagic)
    problem = "not a SPIR-V module";
  else if (!orzo__is_spirv_module(data, size, shader->type))
    problem = "no entry point main of the shader's kind";
  else
    validator_accepts(data, size, &problem);
  if (size == 0 || !problem.empty()) {
    // An empty file is simply no cache entry; anything else is damaged.
    if (size > 0)
      orzo__log(device, "Ignored the damaged shader cache file %s of shader %s (%s); compiling it again.\n",
                shader->cache_path, shader->name, problem.c_str());
    orzo_FreeEntireFile(device, data);
    return 0;
  }
  orzo__vector_free(orzo__device_allocator(device), shader->spirv);
  shader->spirv = data;
  shader->spirv_size = size;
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
  size_t written = size ? std::fwrite(shader->spirv, 1, size, file) : 0;
  int closed = std::fclose(file) == 0;
  int ok = written == size && closed && std::rename(temporary_path, path) == 0;
  if (!ok) {
    orzo__log(device, "Failed to write entire shader to file: %s\n", path);
    std::remove(temporary_path);
  }
  orzo__vector_free(allocator, temporary_path);
  return ok;
}
