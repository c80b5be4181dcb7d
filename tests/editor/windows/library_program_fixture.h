// Test support for end-to-end tests of the Library window on the real
// editor program under Xvfb: the window arrangement, a small library
// package with one image, the rows of text the tree shows, and the saved
// file's modification time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emberloom.h"
#include "package/package_internal.h"
#include "runtime/library/image_files.h"
#include "support/x_input.h"

namespace library_program {

// A 1000 x 640 window at the screen's corner, no start-up windows.
inline constexpr char kConfig[] =
    "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
    "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";

// The library text of an effect `name` with one emitter `emitter` drawn
// with the image of `hash`.
inline std::string EffectText(const char *name, const char *emitter, const std::string &hash) {
  return std::string("16776960\nname=") + name + "\n16776962\nname=" + emitter + "\nimage_hash=" + hash +
         "\n16776963\n16776961\n";
}

// Writes a package at `path` whose tree is what `tree` makes of the image
// hash (EffectText and folder lines), with one 16 x 16 image "spark.png".
template <typename Tree>
std::string WritePackage(const std::string &path, Tree tree) {
  const std::vector<uint8_t> spark = image_files::MakePng(16, 16, 6, 1);
  const std::string hash = std::to_string(emb_Hash(nullptr, spark.data(), spark.size(), 0));
  const std::string text = "library_version=3\nfile_version=7\n16776966\nspark.png,0,1,16,16,1," + hash +
                           "\n16776967\n" + tree(hash) + "16776972\n";
  emb_InitialiseMemory(0x1000000, nullptr);
  emb_package *package = emb__create_package(path.c_str());
  EXPECT_TRUE(emb__add_package_data(package, "data.txt", text.data(), text.size()));
  EXPECT_TRUE(emb__add_package_data(package, "spark.png", spark.data(), spark.size()));
  EXPECT_TRUE(emb__save_package_file(package));
  emb__free_package(package);
  emb_EndEmberloom();
  return path;
}

inline int64_t ModifiedNs(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Ctrl+S with the pointer at (x, y) of the editor's window, pressed again
// while the file shows no save (a slow frame can miss a short key press; a
// second save writes the same library): true once the file was written.
inline bool SaveWithCtrlS(unsigned long window, int x, int y, const std::string &path) {
  const int64_t written = ModifiedNs(path);
  for (int attempt = 0; attempt < 6; ++attempt) {
    xinput::MoveTo(window, x, y);
    xinput::Pause(300);
    xinput::Key("ctrl+s");
    if (xinput::WaitUntil([&] { return ModifiedNs(path) != written; }, 10000)) return true;
  }
  return false;
}

inline bool IsText(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 170 && g > 170 && b > 170;
}

// Rows of text in a column: the centre y of each run of lines holding text.
inline std::vector<int> TextRows(const xinput::Screen &s, int left, int right, int top, int bottom) {
  std::vector<int> rows;
  int start = -1;
  for (int y = top; y <= bottom; ++y) {
    const bool text = y < bottom && xinput::CountPixels(s, left, y, right, y + 1, IsText) >= 2;
    if (text && start < 0) start = y;
    if (!text && start >= 0) {
      if (y - start >= 5) rows.push_back((start + y) / 2);
      start = -1;
    }
  }
  return rows;
}

// The Library window's column (the left dock node of the "Modern" layout).
inline std::vector<int> LibraryRows(const xinput::Screen &s) { return TextRows(s, 4, 190, 70, 330); }

inline std::string Describe(const std::vector<int> &rows) {
  std::string text;
  for (int y : rows) text += std::to_string(y) + " ";
  return text;
}

}  // namespace library_program
