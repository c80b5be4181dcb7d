// Fuzz target of the editor's animation profile file.
//
// A library keeps every effect's sprite-sheet export profiles, each with its
// post-effect stack, in "animation_profiles.txt", and older library texts keep
// one set of settings per effect; the editor reads whichever a library file
// holds. Each input is read as a profile file (and as an older library text).
// Beyond crashes, sanitizer reports and leaks of runtime memory, the target
// checks what must hold for any input:
//   - every set it reads keeps within the profile limit, with its active
//     profile one of its own;
//   - whatever the writer makes of the sets reads back to the same sets: the
//     written text read and written again is the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emberloom.h"
#include "files/animation_profiles.h"
#include "fuzz_support.h"
#include "keyvalue/keyvalue_internal.h"

namespace {

using namespace emb_editor;

emb_key_type_map g_schema{};

[[noreturn]] void fail(const char *what, const std::string &detail = std::string()) {
  fprintf(stderr, "animation profiles fuzz: %s\n%s\n", what, detail.c_str());
  abort();
}

void quiet(const char *, void *) {}

// The file the writer makes of the sets.
std::string written(const AnimationProfileSets &sets) {
  emb_stream stream = {};
  bool ok = WriteAnimationProfilesVersion(&stream);
  for (uint32_t i = 0; ok && i < sets.size; ++i)
    ok = WriteAnimationProfiles(sets.data[i].effect_hash, sets.data[i].active_profile, sets.data[i].profiles, &stream);
  if (!ok) fail("the writer failed");
  std::string text(stream.data, size_t(stream.size > 0 ? stream.size - 1 : 0));
  stream.Destroy();
  return text;
}

void check_sets(const AnimationProfileSets &sets) {
  for (uint32_t i = 0; i < sets.size; ++i) {
    const AnimationProfileSet &set = sets.data[i];
    if (set.profiles.size > kMaxAnimationProfiles) fail("a set holds more profiles than the limit");
    if (set.profiles.size > 0 && set.active_profile >= set.profiles.size) fail("the active profile is not the set's");
  }
}

std::string read_and_write(const char *text, size_t length) {
  AnimationProfileSets sets{};
  ReadAnimationProfiles(text, length, &g_schema, &sets);
  check_sets(sets);
  std::string out = written(sets);
  FreeAnimationProfileSets(&sets);
  return out;
}

void run_one(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  const std::string once = read_and_write(text, size);
  const std::string twice = read_and_write(once.data(), once.size());
  if (twice != once)
    fail("the written file does not read back to the same sets", once + "\n--- read and written again:\n" + twice);

  emb_vector<LegacyAnimationRecord> records{};
  ParseLegacyAnimationProfiles(text, size, &records);
  records.free();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  emb_SetMessageCallback(quiet, nullptr);
  if (!emb_InitialiseMemory(size_t(64) << 20, nullptr)) fail("no runtime memory");
  if (!RegisterAnimationProfileSchema(&g_schema)) fail("no profile keys");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!runs_without_leaked_blocks([&] { run_one(data, size); })) fail("runtime blocks leaked");
  return 0;
}
