// The user interface's fonts: Lato in three weights at the editor's sizes,
// with the icon font merged into the default one, all read from the resource
// package and checked before the toolkit sees them.
#include <cstring>
#include <cstdio>

#include "app/editor.h"
#include "app/fonts.h"
#include "app/resource_package.h"
#include "imgui.h"
#include "ui/dock/dock.h"

namespace emb_editor {

namespace {

// Reads a big-endian number of a font file.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

bool IsUsableFontFile(const std::vector<uint8_t> &bytes) {
  if (bytes.size() < 12) return false;
  uint32_t version = be32(bytes.data());
  if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */ && version != 0x74727565u /* true */) return false;
  uint32_t tables = be16(bytes.data() + 4);
  // The 12-byte header is followed by 16 bytes per table, so a font with 10 tables needs at least
  // 172 bytes. This bound lets the loop read each record without checking again.
  if (tables == 0 || 12 + uint64_t(tables) * 16 > bytes.size()) return false;
  bool has_cmap = false, has_head = false;
  for (uint32_t i = 0; i < tables; ++i) {
    const uint8_t *record = bytes.data() + 12 + i * 16;
    // Held in 64 bits so the sum below cannot wrap: in 32 bits, offset 0xFFFFFFF0 plus length 0x20
    // would give 0x10 and pass.
    uint64_t offset = be32(record + 8), length = be32(record + 12);
    if (offset + length > bytes.size()) return false;
    if (std::memcmp(record, "cmap", 4) == 0) has_cmap = true;
    if (std::memcmp(record, "head", 4) == 0) has_head = true;
  }
  return has_cmap && has_head;
}

const FontSpec *FontTable(uint32_t *count) {
  static const FontSpec kFonts[] = {
      {kFontDefault, 0, 18.0f}, {kFontSmall, 0, 14.0f},    {kFontGraph, 0, 14.0f},    {kFontBold, 2, 18.0f},
      {kFontItalic, 1, 18.0f},  {kFontHeading1, 2, 28.0f}, {kFontHeading2, 2, 23.0f}, {kFontLarge, 2, 20.0f},
  };
  *count = uint32_t(sizeof kFonts / sizeof kFonts[0]);
  return kFonts;
}

// FontSpec::file indexes this array. No row of the font table uses slot 3, the icons, which
// LoadFonts merges into the default font instead.
const char *const kFontFiles[4] = {"fonts/Lato-Regular.ttf", "fonts/Lato-Italic.ttf", "fonts/Lato-Black.ttf",
                                   "fonts/Lucide.ttf"};

void Editor::LoadFonts() {
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO &io = ImGui::GetIO();
  dock::EnableDocking();
  dpi_factor = emb__get_key_value_float(&settings, "dpi_factor");
  // The atlas goes first because it may still point into the buffers in font_files, which the next
  // line frees.
  io.Fonts->Clear();
  for (std::vector<uint8_t> &file : font_files) std::vector<uint8_t>().swap(file);
  for (ImFont *&font : fonts) font = nullptr;
  fonts_fell_back = false;

  bool usable[4];
  for (int i = 0; i < 4; ++i) {
    ReadPackageFile(kFontFiles[i], fonts_folder, &font_files[i]);
    usable[i] = IsUsableFontFile(font_files[i]);
    if (!usable[i]) {
      std::printf("Fonts: %s is %s; the toolkit's default font stands in.\n", kFontFiles[i],
                  font_files[i].empty() ? "missing" : "not a usable font file");
      fonts_fell_back = true;
    }
  }

  ImFontConfig config;
  // The atlas borrows the bytes, so font_files must stay unchanged until the next Clear.
  config.FontDataOwnedByAtlas = false;
  config.PixelSnapH = true;
  uint32_t count = 0;
  const FontSpec *table = FontTable(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const FontSpec &spec = table[i];
    std::vector<uint8_t> &data = font_files[spec.file];
    ImFontConfig c = config;
    c.SizePixels = spec.size;
    // A face that failed the check still gets a font for its role, at the same size, so the other
    // faces load as usual.
    ImFont *font = usable[spec.file] ? io.Fonts->AddFontFromMemoryTTF(data.data(), int(data.size()), spec.size, &c)
                                     : io.Fonts->AddFontDefault(&c);
    fonts[spec.role] = font;
    if (spec.role == kFontDefault && usable[3]) {
      // Inclusive first and last code points, ended by 0. Static because the atlas keeps the
      // pointer, not a copy, after this call returns.
      static const ImWchar kIconRange[] = {0xF000, 0xF6A6, 0};
      ImFontConfig icons = config;
      // Merging targets the font added last, so the icons must be added here, before the next row
      // creates another font.
      icons.MergeMode = true;
      icons.GlyphOffset = ImVec2(0, 2);
      icons.GlyphRanges = kIconRange;
      io.Fonts->AddFontFromMemoryTTF(font_files[3].data(), int(font_files[3].size()), spec.size, &icons);
    }
  }
  io.FontDefault = fonts[kFontDefault];
  ApplyDpiFactor();
}

}  // namespace emb_editor
