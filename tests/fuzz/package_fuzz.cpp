// Fuzz target of the package reader (memory form).
//
// Each input is read as a package. The result is compared with a small
// reference reader written here from the file layout, so that wrong answers
// are caught as well as crashes: the same result flag, the same entries (a
// damaged entry left out, an inventory cut inside a record ending there),
// and each entry's bytes equal to the input's bytes
// at its offset. A package that
// reads is then written to a stream and read back, which must give the same
// entries again. The runtime allocator hands out blocks from its own pools, so
// the target also checks that every block an input took is returned.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "emberloom.h"
#include "fuzz_support.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

namespace {

struct reference_entry {
  uint64_t offset;
  uint64_t size;
};

struct reference_package {
  uint32_t result = 0;
  uint32_t stored_count = 0;
  std::map<std::string, reference_entry> entries;  // by name up to its first NUL; later records win
};

uint32_t word32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t word64(const uint8_t *p) { return uint64_t(word32(p)) | uint64_t(word32(p + 4)) << 32; }

reference_package read_reference(const uint8_t *data, size_t size) {
  reference_package out;
  if (size == 0) {
    out.result = embErrorCode_unable_to_read_file;
    return out;
  }
  if (size < 64) {
    out.result = embErrorCode_wrong_file_size;
    return out;
  }
  if (memcmp(data, "EMB!", 4) != 0) {
    out.result = embErrorCode_invalid_format;
    return out;
  }
  uint64_t position = word64(data + 16);
  if (position > size) {
    out.result = embErrorCode_no_inventory;
    return out;
  }
  // A missing inventory magic or count leaves a fresh package's "INV!" and 0.
  if (size - position >= 4) {
    if (memcmp(data + position, "INV!", 4) != 0) {
      out.result = embErrorCode_invalid_inventory;
      return out;
    }
    position += 4;
  }
  uint32_t count = 0;
  if (size - position >= 4) {
    count = word32(data + position);
    out.stored_count = count;
    position += 4;
  }
  // Data that ends inside a record ends the inventory, the records before it
  // kept; a record that can be walked over but whose entry is unusable is
  // skipped and reported; a count above the records present ends with the
  // data. A name is its bytes up to the first NUL, stored or not.
  bool skipped = false;
  for (uint32_t i = 0; i < count && position < size; ++i) {
    if (size - position < 4) break;
    uint32_t length = word32(data + position);
    position += 4;
    if (size - position < length) break;
    const char *name = reinterpret_cast<const char *>(data + position);
    position += length;
    if (size - position < 16) break;
    reference_entry entry = {word64(data + position + 8), word64(data + position)};
    position += 16;
    const bool has_nul = length > 0 && memchr(name, 0, length) != nullptr;
    if (length < 1 || length > 512 || (length == 512 && !has_nul) || entry.offset > size ||
        entry.size > size - entry.offset) {
      skipped = true;
      continue;
    }
    out.entries[std::string(name, has_nul ? strlen(name) : length)] = entry;
  }
  if (skipped) out.result = embErrorCode_data_could_not_be_loaded;
  return out;
}

[[noreturn]] void fail(const char *what) {
  fprintf(stderr, "package fuzz: %s\n", what);
  abort();
}

void quiet(const char *, void *) {}

// Compares the package's entries with the expected ones; `bytes` is the data
// the offsets refer to.
void check_entries(emb_package *package, const reference_package &expected, const uint8_t *bytes) {
  if (package->entries.Count() != expected.entries.size()) fail("entry count differs from the reference");
  for (const auto &[name, place] : expected.entries) {
    if (!emb__file_in_package(package, name.c_str())) fail("an entry of the reference is missing");
    emb_package_entry *entry = emb__get_package_entry(package, name.c_str());
    if (!entry) fail("an entry inside the data could not be read");
    if (entry->size != place.size || entry->offset != place.offset) fail("entry place differs from the reference");
    if (entry->data.size < 0 || uint64_t(entry->data.size) != place.size) fail("entry data has the wrong size");
    if (place.size && memcmp(entry->data.data, bytes + place.offset, place.size) != 0) fail("entry bytes differ");
    if (entry->data.data && entry->data.data[place.size] != 0) fail("entry data is not followed by a zero byte");
  }
}

void run_one(const uint8_t *data, size_t size) {
  reference_package expected = read_reference(data, size);

  emb_package *package = emb__create_package("fuzz.emb");
  emb_stream *input = emb__create_stream();
  if (!package || !input) fail("out of memory");
  if (size && !input->Assign(data, size)) fail("out of memory");
  uint32_t result = emb__load_package_stream(input, package);
  if (result != expected.result) fail("result differs from the reference");
  const bool readable = result == 0 || result == embErrorCode_data_could_not_be_loaded;
  if (!readable && package->entries.Count() != 0) fail("a refused package kept entries");
  if (readable) {
    if (package->entry_count != expected.stored_count) fail("stored count differs");
    check_entries(package, expected, data);

    // Written and read back, the package gives the same entries; its layout
    // is the writer's own now.
    emb_stream *written = emb__save_package_stream(package);
    if (!written) fail("a package that was read could not be written");
    if (uint64_t(written->size) != emb__package_written_size(package)) fail("written size differs");
    reference_package again = read_reference(reinterpret_cast<const uint8_t *>(written->data), size_t(written->size));
    if (again.result != 0 || again.entries.size() != expected.entries.size()) fail("written package reads differently");
    emb_package *copy = emb__create_package("");
    if (!copy) fail("out of memory");
    if (emb__load_package_stream(written, copy) != 0) fail("written package is refused");
    check_entries(copy, again, reinterpret_cast<const uint8_t *>(written->data));
    for (const auto &[name, place] : expected.entries) {
      const emb_package_entry *a = emb__get_package_entry(package, name.c_str());
      const emb_package_entry *b = emb__get_package_entry(copy, name.c_str());
      if (!a || !b || a->size != b->size || (a->size && memcmp(a->data.data, b->data.data, a->size) != 0))
        fail("round trip changed an entry");
    }
    emb__free_package(copy);
    written->Destroy();
  }
  input->Destroy();
  emb__free_package(package);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  emb_SetMessageCallback(quiet, nullptr);
  if (!emb_InitialiseMemory(size_t(64) << 20, nullptr)) fail("no runtime memory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!runs_without_leaked_blocks([&] { run_one(data, size); })) fail("runtime blocks leaked");
  return 0;
}
