// Fuzz target of the library text reader and writer.
//
// Each input is read as a library text, with a package that holds two images
// so that image lines can find bytes, once as the current version and once as
// an old one (whose conversions then run). Beyond crashes and sanitizer
// reports the target checks what must hold for any input:
//   - whatever the writer makes of the library reads back without a flag of
//     damaged or missing data (the writer only writes what the reader takes);
//   - the text is stable: the writer's text read and written again is the
//     same text, once the six decimals of the number format have settled
//     (after the second write);
//   - every block the runtime allocator handed out for an input is returned
//     (freeing the libraries frees everything they were given).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emberloom.h"
#include "fuzz_support.h"
#include "io/io_internal.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail = std::string()) {
  fprintf(stderr, "library text fuzz: %s\n%s\n", what, detail.c_str());
  abort();
}

void quiet(const char *, void *) {}

int g_handle;

void loader(const char *, emb_image_data *image, const void *, uint64_t, void *) { image->host_image = &g_handle; }

emb_package *g_images;

// The library the text makes, written back; the read's flags go to *flags.
std::string read_and_write(const char *text, size_t size, uint32_t version, uint32_t *flags) {
  emb_effect_library *library = emb_CreateLibrary();
  if (!library) fail("out of memory");
  *flags = emb__read_library_text(library, text, size, version, g_images, loader, nullptr, nullptr);
  emb_stream stream = {};
  if (!emb__write_library_text(library, &stream)) fail("the writer failed");
  std::string written(stream.data, size_t(stream.size - 1));
  if (stream.data[stream.size - 1] != '\0') fail("the written text is not NUL-terminated");
  emb__free_stream_buffer(&stream);
  emb_FreeLibrary(library);
  return written;
}

void run_one(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  uint32_t flags = 0;
  read_and_write(text, size, 3, &flags);
  const std::string first = read_and_write(text, size, EMB_LIBRARY_TEXT_FILE_VERSION, &flags);

  const std::string second = read_and_write(first.data(), first.size(), EMB_LIBRARY_TEXT_FILE_VERSION, &flags);
  if (flags & embErrorCode_some_data_not_loaded) fail("the writer's text does not read back whole", first);
  const std::string third = read_and_write(second.data(), second.size(), EMB_LIBRARY_TEXT_FILE_VERSION, &flags);
  if (flags != 0) fail("the writer's text reads back with flags", second);
  if (third != second) fail("the writer's text is not stable", second + "\n----\n" + third);
}

const char k_warm_up[] =
    "library_version=1\nfile_version=7\n16776966\na.png,0,1,8,8\n16776967\n16776960\nname=Warm\n16776964\n"
    "global_life,0,1,0,0,0,0,0\n16776965\n16776962\n16776995\nforce3,0,4,2,1,1,0,2\n16776996\n16776963\n"
    "16776985\n16776986\n16776961\n16776972\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  emb_SetMessageCallback(quiet, nullptr);
  if (!emb_InitialiseMemory(size_t(64) << 20, nullptr)) fail("no runtime memory");
  g_images = emb__create_package("");
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
                                'R',  0,   0,   0,   16,   0,    0,    0,    8, 8, 6, 0,  0,   0};
  static const uint8_t raw[] = {1, 2, 3, 4, 5, 6, 7, 8};
  if (!g_images || !emb__add_package_data(g_images, "a.png", png, sizeof png) ||
      !emb__add_package_data(g_images, "b.bin", raw, sizeof raw))
    fail("out of memory");
  // Tables built on first use (key types, graph names, lookup data) exist
  // before the block counts are compared.
  uint32_t flags = 0;
  read_and_write(k_warm_up, sizeof k_warm_up - 1, EMB_LIBRARY_TEXT_FILE_VERSION, &flags);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!runs_without_leaked_blocks([&] { run_one(data, size); })) fail("runtime blocks leaked");
  return 0;
}
