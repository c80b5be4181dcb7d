// The build-time author of "preset_emitters.emb", the library new effects
// start from: reads the preset library's text (preset_emitters.txt beside
// this file), builds it into a library with the runtime's reader and saves it
// as a package with the runtime's writer. A text line the reader does not
// take fails the build, so the presets only use settings that exist.
//
//   emb_build_presets TEXT OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "emberloom.h"
#include "io/io_internal.h"
#include "io/library_files_internal.h"

namespace {

int build(const char *text_path, const char *output) {
  std::ifstream file(text_path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "emb_build_presets: cannot read %s\n", text_path);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  emb_effect_library *library = emb_CreateLibrary();
  if (!library) {
    std::fprintf(stderr, "emb_build_presets: out of memory\n");
    return 1;
  }
  uint32_t flags = emb__read_library_text(library, text.data(), text.size(), EMB_LIBRARY_TEXT_FILE_VERSION, nullptr,
                                          nullptr, nullptr, nullptr);
  int status = 0;
  if (flags != 0) {
    emb_str512 names;
    emb__library_error_names(flags, &names);
    std::fprintf(stderr, "emb_build_presets: %s does not read cleanly (%s)\n", text_path, names.c_str());
    status = 1;
  } else if (!emb_SaveEffectLibrary(library, output, nullptr, nullptr)) {
    std::fprintf(stderr, "emb_build_presets: cannot write %s\n", output);
    status = 1;
  }
  emb_FreeLibrary(library);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: emb_build_presets TEXT OUTPUT\n");
    return 2;
  }
  emb_InitialiseMemory(size_t(64) << 20, nullptr);
  int status = build(argv[1], argv[2]);
  emb_EndEmberloom();
  return status;
}
