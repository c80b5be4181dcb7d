// Fonts of the user interface: the table of roles, faces and sizes, and the
// check a font file passes before the toolkit is given it.
#pragma once

#include <cstdint>
#include <vector>

namespace emb_editor {

struct FontSpec {
  uint32_t role;  // FontRole
  uint32_t file;  // 0 Lato-Regular, 1 Lato-Italic, 2 Lato-Black
  float size;  // pixels before the interface scale
};

// The fonts in creation order.
const FontSpec *FontTable(uint32_t *count);

// The package entries of the four font files (regular, italic, black, icons).
extern const char *const kFontFiles[4];

// Whether the bytes look like a whole TrueType or OpenType font: a known
// version word, a table directory inside the file, each table inside the
// file, and "cmap" and "head" tables.
bool IsUsableFontFile(const std::vector<uint8_t> &bytes);

}  // namespace emb_editor
