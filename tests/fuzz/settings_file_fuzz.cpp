// Fuzz target of the key=value settings file.
//
// The editor keeps its settings in "config.cfg" in the user folder, which a
// hand edit, another version or a damaged disk may leave in any state. Each
// input is read as that file with keys of every file type. Beyond crashes,
// sanitizer reports and leaks of runtime memory, the target checks what must
// hold for any input:
//   - every value read keeps within the entry limits;
//   - what is read is saved (the save never fails on read values), and the
//     saved file read and saved again is the same file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emberloom.h"
#include "fuzz_support.h"
#include "keyvalue/keyvalue_internal.h"

namespace {

emb_key_type_map g_types{};
std::string g_input_path, g_saved_path;

[[noreturn]] void fail(const char *what, const std::string &detail = std::string()) {
  fprintf(stderr, "settings file fuzz: %s\n%s\n", what, detail.c_str());
  abort();
}

void quiet(const char *, void *) {}

std::string read_file(const std::string &path) {
  std::string bytes;
  if (FILE *file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

void write_file(const std::string &path, const void *data, size_t size) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) fail("no scratch file", path);
  if (size && std::fwrite(data, 1, size, file) != size) fail("the scratch file was not written", path);
  std::fclose(file);
}

// The file saved from what reading `path` gives.
std::string read_and_save(const std::string &path) {
  emb_key_value_map values{};
  if (!emb__load_key_value_file(&g_types, &values, path.c_str())) fail("a readable file failed to load");
  for (const emb_key_value_entry &entry : values.values) {
    if (entry.key.length() == 0 || entry.key.length() > emb_key_value_max_key_length) fail("a key past its limits");
    if (entry.type == embValueType_string && entry.text.length() > emb_key_value_max_text_length)
      fail("a text past its limits");
  }
  if (!emb__save_key_value_file(&values, g_saved_path.c_str())) fail("what was read could not be saved");
  values.Free();
  return read_file(g_saved_path);
}

void run_one(const uint8_t *data, size_t size) {
  write_file(g_input_path, data, size);
  const std::string once = read_and_save(g_input_path);
  write_file(g_input_path, once.data(), once.size());
  const std::string twice = read_and_save(g_input_path);
  if (twice != once)
    fail("the saved file does not read back to itself", once + "\n--- read and saved again:\n" + twice);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  emb_SetMessageCallback(quiet, nullptr);
  if (!emb_InitialiseMemory(size_t(64) << 20, nullptr)) fail("no runtime memory");
  const struct {
    const char *key;
    uint32_t type;
  } keys[] = {{"window_width", embValueType_int},    {"ui_scale", embValueType_float},
              {"load_last_file", embValueType_bool}, {"path_line_color", embValueType_color},
              {"recent1", embValueType_string},      {"camera_fov", embValueType_float},
              {"max_threads", embValueType_int},     {"background_image", embValueType_string},
              {"show_tool_tips", embValueType_bool}, {"grid_color", embValueType_color},
              {"effect_count", embValueType_uint},   {"library_hash", embValueType_uint64}};
  for (const auto &k : keys)
    if (!emb__add_key_type(&g_types, k.key, k.type)) fail("no key types");
  const std::string scratch = "/tmp/emb_settings_fuzz_" + std::to_string(long(getpid()));
  g_input_path = scratch + ".in.cfg";
  g_saved_path = scratch + ".saved.cfg";
  std::atexit([] {
    unlink(g_input_path.c_str());
    unlink(g_saved_path.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!runs_without_leaked_blocks([&] { run_one(data, size); })) fail("runtime blocks leaked");
  return 0;
}
