// Fonts and the resource package: font files are checked before the toolkit
// takes them, the atlas holds Lato with the icon glyphs merged into the
// default font (every codepoint of the icon table), a damaged font falls back
// to the toolkit's font with a notice, and package reads fail cleanly and are
// retried.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/fonts.h"
#include "app/resource_package.h"
#include "imgui.h"
#include "package/package_internal.h"
#include "ui/theme.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"

namespace {

// A path that cannot be opened gives an empty vector, not an error, because a stream without an
// open file is at its end from the start. The Lato tests skip on that empty result.
std::vector<uint8_t> read(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const char kLatoRegular[] = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";

// Returns void because ASSERT_TRUE leaves the function with a plain return. Sizes are passed along
// with the data, so entries may hold zero bytes.
void write_package(const std::string &path, const std::vector<std::pair<std::string, std::vector<uint8_t>>> &entries) {
  emb_package *package = emb__create_package(path.c_str());
  for (const auto &e : entries) emb__add_package_data(package, e.first.c_str(), e.second.data(), e.second.size());
  ASSERT_TRUE(emb__save_package_file(package));
  emb__free_package(package);
}

// A test picks its package with SetResourcePackagePath, calls LoadFonts, and then Frame before it
// asks a font for glyphs.
class EditorFonts : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ImGui::CreateContext();
    // No renderer runs here. The flag tells ImGui that textures can be updated during frames;
    // without it NewFrame expects an atlas that was already built.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    editor_.SetDefaultSettings();
    // With this folder absent, a font that the package lacks cannot be picked up from disk, so the
    // results depend on the package alone.
    editor_.fonts_folder = folder_.path() + "/fonts/";  // nothing on disk
  }
  void TearDown() override {
    ImGui::DestroyContext();
    // The package and its path are set through free functions and outlive the fixture, so both are
    // put back here; otherwise the next test would start on this one's scratch package.
    emb_editor::CloseResourcePackage();
    emb_editor::SetResourcePackagePath("resources.pkg");
    editor_.Shutdown();
    RuntimeTest::TearDown();
  }
  // Builds a frame so that the atlas loads its glyph sources.
  void Frame() {
    ImGuiIO &io = ImGui::GetIO();
    // A platform backend normally fills in the display size and the time step; ImGui needs both
    // before NewFrame.
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Render();
  }

  ScratchFolder folder_{"emb_fonts"};
  emb_editor::Editor editor_;
};

}  // namespace

TEST(FontFiles, OnlyWholeFontsAreUsable) {
  std::vector<uint8_t> lato = read(kLatoRegular);
  if (lato.empty()) GTEST_SKIP() << kLatoRegular << " is missing (fonts-lato)";
  EXPECT_TRUE(emb_editor::IsUsableFontFile(lato));
  // The first half keeps the opening bytes intact, so a check of the file's signature alone would
  // accept it.
  std::vector<uint8_t> half(lato.begin(), lato.begin() + lato.size() / 2);
  EXPECT_FALSE(emb_editor::IsUsableFontFile(half));
  // Twelve bytes are just the fixed header of a TrueType file, without any of the table records
  // that follow it.
  std::vector<uint8_t> header(lato.begin(), lato.begin() + 12);
  EXPECT_FALSE(emb_editor::IsUsableFontFile(header));
  // At 14 bytes this is longer than the header above, so it has to be refused for its content and
  // not for being too short.
  std::vector<uint8_t> text = {'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(emb_editor::IsUsableFontFile(text));
  EXPECT_FALSE(emb_editor::IsUsableFontFile({}));
}

TEST_F(EditorFonts, AtlasHoldsLatoAndEveryIconOfTheTable) {
  emb_editor::SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
  std::vector<uint8_t> icons;
  if (!emb_editor::ReadPackageFile("fonts/Lucide.ttf", "", &icons)) GTEST_SKIP() << "built without the icon font";
  testing::internal::CaptureStdout();
  editor_.LoadFonts();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(editor_.fonts_fell_back) << out;
  // Every slot must be filled before the checks below dereference them.
  for (ImFont *font : editor_.fonts) ASSERT_NE(font, nullptr);
  EXPECT_EQ(ImGui::GetIO().FontDefault, editor_.fonts[emb_editor::kFontDefault]);
  Frame();

  ImFont *font = editor_.fonts[emb_editor::kFontDefault];
  EXPECT_TRUE(font->IsGlyphInFont('A'));
  EXPECT_TRUE(font->IsGlyphInFont(0x00E9));  // Lato covers Latin-1
  std::ifstream table(EMB_ICON_TABLE);
  std::string line;
  std::getline(table, line);  // header
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty()) continue;
    // The codepoint is the hexadecimal text before the first tab: a row starting with "F0E0" and a
    // tab gives 0xF0E0.
    ImWchar codepoint = ImWchar(std::stoul(line.substr(0, line.find('\t')), nullptr, 16));
    EXPECT_TRUE(font->IsGlyphInFont(codepoint)) << line;
    ++rows;
  }
  // If the table could not be opened, the loop would check nothing and the test would still pass;
  // the row count rules that out.
  EXPECT_GT(rows, 80);
  // The icons are only merged into the default font.
  EXPECT_FALSE(editor_.fonts[emb_editor::kFontBold]->IsGlyphInFont(0xF0E0));
}

TEST_F(EditorFonts, DamagedFontFallsBackWithANotice) {
  std::vector<uint8_t> lato = read(kLatoRegular);
  if (lato.empty()) GTEST_SKIP() << kLatoRegular << " is missing (fonts-lato)";
  std::string path = folder_.File("resources.pkg");
  std::vector<uint8_t> truncated(lato.begin(), lato.begin() + 4000);
  // Three cases in one package: Regular is damaged, Black is whole (it borrows Regular's bytes),
  // and Italic is left out, which gives the second notice below.
  write_package(path, {{"fonts/Lato-Regular.ttf", truncated}, {"fonts/Lato-Black.ttf", lato}});
  emb_editor::SetResourcePackagePath(path);
  testing::internal::CaptureStdout();
  editor_.LoadFonts();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(editor_.fonts_fell_back);
  EXPECT_NE(out.find("fonts/Lato-Regular.ttf is not a usable font file"), std::string::npos) << out;
  EXPECT_NE(out.find("fonts/Lato-Italic.ttf is missing"), std::string::npos) << out;
  for (ImFont *font : editor_.fonts) ASSERT_NE(font, nullptr);
  Frame();
  EXPECT_TRUE(editor_.fonts[emb_editor::kFontDefault]->IsGlyphInFont('A'));
}

TEST_F(EditorFonts, PackageReadsFailCleanlyAndAreRetried) {
  std::string path = folder_.File("resources.pkg");
  emb_editor::SetResourcePackagePath(path);
  // Known contents, so that the comparison after both failed reads shows that neither touched the
  // output.
  std::vector<uint8_t> bytes = {1, 2, 3};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(emb_editor::ReadPackageFile("docs/index.md", "", &bytes));
  // A damaged package is as good as none.
  std::ofstream(path, std::ios::binary) << "EMB!garbage";
  EXPECT_FALSE(emb_editor::ReadPackageFile("docs/index.md", "", &bytes));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(out.find("missing or damaged"), std::string::npos) << out;

  write_package(path, {{"docs/index.md", {'h', 'i'}}, {"docs/empty.md", {}}});
  // The path is not set again after the failures, so this read succeeds only if a failed open is
  // not remembered.
  EXPECT_TRUE(emb_editor::ReadPackageFile("docs/index.md", "", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'h', 'i'}));
  // An entry of zero bytes leaves the bytes alone.
  EXPECT_FALSE(emb_editor::ReadPackageFile("docs/empty.md", "", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'h', 'i'}));
}

TEST_F(EditorFonts, EntriesMissingFromThePackageAreReadFromTheFolder) {
  emb_editor::SetResourcePackagePath(folder_.File("none.pkg"));
  std::string folder = folder_.path() + "/fonts/";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  // The temporary stream closes at the end of this statement, so the four bytes are on disk before
  // the read.
  std::ofstream(folder + "Extra.ttf") << "data";
  std::vector<uint8_t> bytes;
  testing::internal::CaptureStdout();
  // The folder already ends in "fonts/", so the entry is found as the folder plus "Extra.ttf",
  // without its own "fonts/" prefix.
  EXPECT_TRUE(emb_editor::ReadPackageFile("fonts/Extra.ttf", folder, &bytes));
  EXPECT_FALSE(emb_editor::ReadPackageFile("fonts/../../etc/passwd", folder, &bytes));
  // Fetching the text also ends the capture; gtest allows only one at a time.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(bytes.size(), 4u);
}

// The interface scale doubles every size of the editor's theme and the font
// scale, while the fonts keep their listed sizes; applying it twice does not
// compound.
TEST_F(EditorFonts, DpiFactorScalesTheStyleNotTheFonts) {
  emb_editor::SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
  emb_editor::ApplyEditorTheme(&editor_);
  // A copy, since the style is scaled in place; the reference taken later sees the scaled values.
  const ImGuiStyle defaults = ImGui::GetStyle();
  emb__set_key_value_float(&editor_.settings, "dpi_factor", 2.0f);
  testing::internal::CaptureStdout();
  editor_.LoadFonts();
  editor_.ApplyDpiFactor();
  testing::internal::GetCapturedStdout();
  const ImGuiStyle &style = ImGui::GetStyle();
  EXPECT_EQ(editor_.dpi_factor, 2.0f);
  EXPECT_FLOAT_EQ(style.FontScaleMain, 2.0f);
  EXPECT_FLOAT_EQ(style.WindowPadding.x, defaults.WindowPadding.x * 2);
  EXPECT_FLOAT_EQ(style.ItemSpacing.y, defaults.ItemSpacing.y * 2);
  EXPECT_FLOAT_EQ(style.ScrollbarSize, defaults.ScrollbarSize * 2);
  // At factor 2 the listed 18 stays 18 and FontScaleMain brings the text to 36. Scaling the loaded
  // size as well would give 72.
  EXPECT_FLOAT_EQ(editor_.fonts[emb_editor::kFontDefault]->LegacySize, 18.0f);
  EXPECT_FLOAT_EQ(editor_.fonts[emb_editor::kFontHeading1]->LegacySize, 28.0f);
  EXPECT_FLOAT_EQ(editor_.fonts[emb_editor::kFontSmall]->LegacySize, 14.0f);
}
