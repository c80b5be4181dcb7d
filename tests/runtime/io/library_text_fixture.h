// Test fixture of the library text reader and writer: a fresh runtime context
// per test with a clean shutdown, libraries and packages released at the end,
// reading a text into a new library, writing a library into a std::string,
// small PNG headers as image bytes and a host shape loader that hands out a
// handle for every image.
#pragma once

#include <gtest/gtest.h>

#include "runtime/library/library_fixture.h"
#include "support/text_lines.h"

#include <cstring>
#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "io/io_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

class LibraryTextTest : public LibraryTest {
 protected:
  void TearDown() override {
    for (emb_effect_library *library : libraries_) emb_FreeLibrary(library);
    libraries_.clear();
    for (emb_package *package : packages_) emb__free_package(package);
    packages_.clear();
    LibraryTest::TearDown();
  }

  emb_effect_library *NewLibrary() {
    emb_effect_library *library = emb_CreateLibrary();
    EXPECT_NE(library, nullptr);
    libraries_.push_back(library);
    return library;
  }

  emb_package *NewPackage() {
    emb_package *package = emb__create_package("");
    EXPECT_NE(package, nullptr);
    packages_.push_back(package);
    return package;
  }

  static void AddEntry(emb_package *package, const std::string &name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(emb__add_package_data(package, name.c_str(), bytes.data(), bytes.size()));
  }

  // Reads the text (its bytes exactly, no NUL added) into a new library.
  emb_effect_library *Read(const std::string &text, uint32_t *flags, uint32_t file_version = 7,
                           emb_package *package = nullptr, emb_shape_loader loader = nullptr,
                           emb_shape_data_callback callback = nullptr) {
    emb_effect_library *library = NewLibrary();
    const uint32_t result =
        emb__read_library_text(library, text.data(), text.size(), file_version, package, loader, callback, this);
    if (flags) *flags = result;
    return library;
  }

  // The whole document the writer makes of the library.
  static std::string Write(emb_effect_library *library) {
    emb_stream stream = {};
    EXPECT_TRUE(emb__write_library_text(library, &stream));
    std::string text = Text(&stream);
    emb__free_stream_buffer(&stream);
    return text;
  }

  // A stream's text without its terminating NUL.
  static std::string Text(const emb_stream *stream) {
    if (!stream->data || stream->size <= 0) return std::string();
    return std::string(stream->data, size_t(stream->size - 1));
  }

  // Lines of a text.
  static std::vector<std::string> Lines(const std::string &text) { return TextLines(text); }

  static bool HasLine(const std::string &text, const std::string &line) {
    for (const std::string &l : Lines(text))
      if (l == line) return true;
    return false;
  }

  // The start of a PNG: signature and IHDR with the sheet size, then `extra`
  // bytes that make different images.
  static std::vector<uint8_t> Png(uint32_t width, uint32_t height, uint8_t salt) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
    bytes.insert(bytes.end(), {8, 6, 0, 0, 0, salt, salt, salt, salt});
    return bytes;
  }

  static emb_emitter_path *EmitterPath(const emb_effect_descriptor *d, uint32_t index) {
    return index == EMB_NO_INDEX ? nullptr : d->library->emitter_paths.at(index);
  }

  static uint64_t HashOf(const std::vector<uint8_t> &bytes) { return emb_Hash(nullptr, bytes.data(), bytes.size(), 0); }

  // The host side of image loading: every image gets a handle.
  static void Loader(const char *name, emb_image_data *image, const void *bytes, uint64_t size, void *user) {
    auto *self = static_cast<LibraryTextTest *>(user);
    self->loaded_names.push_back(name);
    image->host_image = &self->loaded_names;
  }

  // A line of text as the library text lists it: one line per element.
  static std::string Document(std::initializer_list<const char *> lines) {
    std::string text;
    for (const char *line : lines) text += std::string(line) + "\n";
    return text;
  }

  std::vector<std::string> loaded_names;

 private:
  std::vector<emb_effect_library *> libraries_;
  std::vector<emb_package *> packages_;
};
