// The sprite-data export on an editor with its library files, images and
// preview stage: the File menu's "Export Sprite Data" runs file job 6, which
// records the marked top-level effects and writes an ".embsd" package. The
// package is read here with a reader of its own, written from the format's
// layout (header, inventory, "data.txt" and the record arrays), and every
// field of the recorded effect is checked against the library's recording.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "editor/app/preview_editor_fixture.h"
#include "files/library_files.h"
#include "files/sprite_data_export.h"
#include "library/records_internal.h"
#include "stage/recording/recording_internal.h"
#include "core/tooltips.h"
#include "ui/ui_internal.h"

namespace {

using namespace emb_editor;

// --- A reader of the package format.

struct PackageFile {
  // Stays false until the whole file has been walked, so the other fields may be partly filled
  // when a read stops early.
  bool ok = false;
  uint32_t file_version = 0;
  uint64_t caller_value = 0;
  std::vector<std::string> order;  // entry names in inventory order
  // A repeated name would overwrite the earlier contents here but appear twice in order, so
  // duplicates have to be looked for there.
  std::map<std::string, std::string> entries;
};

// Copies with memcpy because the fields may lie at unaligned offsets: names of any length come
// before them. A read that would pass the end gives a zero value.
template <class T>
T Read(const std::string &bytes, uint64_t at) {
  T value{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// Checks the layout while reading: a 64-byte header, the entries' data back to back, then the
// inventory up to the last byte of the file. Any departure returns with ok still false. A file
// that can't be opened gives an empty string and fails the first size check.
PackageFile ReadPackage(const std::string &path) {
  PackageFile p;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 64 || bytes.compare(0, 4, "EMB!") != 0) return p;
  p.file_version = Read<uint32_t>(bytes, 4);
  const uint64_t inventory = Read<uint64_t>(bytes, 16);
  p.caller_value = Read<uint64_t>(bytes, 24);
  // The inventory needs at least 8 bytes, its 4-byte mark and the entry count, before the count is
  // read.
  if (inventory + 8 > bytes.size() || bytes.compare(inventory, 4, "INV!") != 0) return p;
  const uint32_t count = Read<uint32_t>(bytes, inventory + 4);
  uint64_t at = inventory + 8;
  uint64_t expected_offset = 64;  // entry data follows the header with no padding
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = Read<uint32_t>(bytes, at);
    // The stored length includes the name's terminating NUL, so it can't be 0: "data.txt" is
    // stored with length 9. The 16 bytes after the name are its size and offset.
    if (length == 0 || at + 4 + length + 16 > bytes.size() || bytes[at + 4 + length - 1] != '\0') return p;
    const std::string name = bytes.substr(at + 4, length - 1);
    const uint64_t size = Read<uint64_t>(bytes, at + 4 + length);
    const uint64_t offset = Read<uint64_t>(bytes, at + 4 + length + 8);
    // Each entry must begin where the one before it ended, and none may run into the inventory. An
    // empty entry passes with the same offset as its successor.
    if (offset != expected_offset || offset + size > inventory) return p;
    expected_offset += size;
    p.order.push_back(name);
    p.entries[name] = bytes.substr(offset, size);
    // For "data.txt" this is 4 + 9 + 16 = 29 bytes.
    at += 4 + length + 16;
  }
  // Bytes left over after the last inventory record make the package invalid.
  p.ok = at == bytes.size();
  return p;
}

// "data.txt" read by its grammar.
struct TextFrame {
  // One slot per layer. The offsets count sprites, not bytes, from the start of the "sprite_data"
  // entry.
  uint32_t index_offset[4], sprite_count[4], total_sprites;
  float min_corner[3], max_corner[3];
};
struct TextEffect {
  std::map<std::string, std::string> values;
  std::vector<TextFrame> frames;
  // Ribbon frames and frame values are counted only; their contents are not kept.
  uint32_t ribbon_frames = 0, frame_values = 0;
};
struct TextEmitter {
  std::map<std::string, std::string> values;
};
struct DataText {
  bool ok = false;
  // Set when parsing stops, with the reason and the line the cursor stood at.
  std::string error;
  std::vector<TextEffect> effects;
  std::vector<TextEmitter> emitters;
  std::vector<std::string> images;
};

// Splits a line such as "index_offset,0,5,9,9" into 0, 5, 9, 9. A different label gives an empty
// list, which the caller's size check turns into a parse failure.
std::vector<uint32_t> Numbers(const std::string &line, const char *label) {
  std::vector<uint32_t> out;
  if (line.rfind(std::string(label) + ",", 0) != 0) return out;
  std::stringstream s(line.substr(std::strlen(label) + 1));
  std::string item;
  while (std::getline(s, item, ',')) out.push_back(uint32_t(std::stoul(item)));
  return out;
}

// Walks the lines once with the cursor i, never going back: effects with their nested frames
// first, then emitters, then the image list. The order is part of what is tested, so a block or
// key out of place ends the parse with an error.
DataText ParseDataText(const std::string &text) {
  DataText d;
  std::vector<std::string> lines;
  std::stringstream s(text);
  // getline yields no extra empty line for the final newline, so the cursor can be compared
  // exactly with the number of lines at the end.
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\0'), std::string::npos) << "no terminating NUL";
  size_t i = 0;
  auto fail = [&](const std::string &why) {
    d.error = why + " at line " + std::to_string(i + 1) + ": " + (i < lines.size() ? lines[i] : "(end)");
    return d;
  };
  // Past the end it returns a static empty string, so the reference stays valid and the caller's
  // prefix check fails in the ordinary way. The return type is spelled out because a lambda would
  // otherwise return a copy.
  auto next = [&]() -> const std::string & {
    static const std::string empty;
    return i < lines.size() ? lines[i++] : empty;
  };
  // Moves on only when the line matches, so the same call serves as a loop condition for optional
  // blocks and as a check for required ones. Codes stand in the text in decimal: 0xFFFF13 is the
  // line "16776979".
  auto expect = [&](int code) { return i < lines.size() && lines[i] == std::to_string(code) ? (++i, true) : false; };
  // Consumes a line whether or not it matches. The value is all that follows the first "key=", so
  // it may be empty or hold further equals signs.
  auto key_value = [&](std::map<std::string, std::string> *values, const char *key) {
    const std::string &line = next();
    const std::string prefix = std::string(key) + "=";
    if (line.rfind(prefix, 0) != 0) return false;
    (*values)[key] = line.substr(prefix.size());
    return true;
  };
  // The keys are read in exactly this order, so a missing, extra or swapped one fails the parse.
  const char *effect_keys[] = {"name",
                               "path_hash",
                               "frames_after_compression",
                               "real_frames",
                               "frame_count",
                               "animation_length_in_time",
                               "total_sprites",
                               "total_memory_for_sprites",
                               "start_offset",
                               "total_ribbons",
                               "total_memory_for_ribbons",
                               "ribbon_start_offset",
                               "ribbon_segment_start_offset",
                               "ribbon_property_start",
                               "ribbon_property_count",
                               "flags",
                               "animation_flags"};
  // An effect block runs until 0xFFFF14 and holds its keys, then its frames, its ribbon frames and
  // its frame values; each of these last three may be absent.
  while (expect(0xFFFF13)) {
    TextEffect effect;
    for (const char *key : effect_keys)
      if (!key_value(&effect.values, key)) return fail(std::string("effect key ") + key);
    while (expect(0xFFFF15)) {
      TextFrame frame{};
      if (!expect(0xFFFF17)) return fail("frame layers");
      std::vector<uint32_t> offsets = Numbers(next(), "index_offset");
      std::vector<uint32_t> counts = Numbers(next(), "sprite_count");
      // Checked before the copies below, which write into arrays of four.
      if (offsets.size() != 4 || counts.size() != 4) return fail("four layers");
      std::copy(offsets.begin(), offsets.end(), frame.index_offset);
      std::copy(counts.begin(), counts.end(), frame.sprite_count);
      if (!expect(0xFFFF18)) return fail("frame layers end");
      std::map<std::string, std::string> v;
      // The calls run from left to right and stop at the first failure, so the three keys are
      // required in this order.
      if (!key_value(&v, "total_sprites") || !key_value(&v, "min_corner") || !key_value(&v, "max_corner"))
        return fail("frame values");
      frame.total_sprites = uint32_t(std::stoul(v["total_sprites"]));
      // sscanf returns how many numbers it stored; fewer than 3 means a broken corner.
      if (std::sscanf(v["min_corner"].c_str(), "%f,%f,%f", &frame.min_corner[0], &frame.min_corner[1],
                      &frame.min_corner[2]) != 3 ||
          std::sscanf(v["max_corner"].c_str(), "%f,%f,%f", &frame.max_corner[0], &frame.max_corner[1],
                      &frame.max_corner[2]) != 3)
        return fail("corners");
      if (!expect(0xFFFF16)) return fail("frame end");
      effect.frames.push_back(frame);
    }
    while (expect(0xFFFF1F)) {
      std::map<std::string, std::string> v;
      if (!key_value(&v, "index_offset") || !key_value(&v, "ribbon_count") || !key_value(&v, "captured_offset") ||
          !expect(0xFFFF20))
        return fail("ribbon frame");
      ++effect.ribbon_frames;
    }
    while (expect(0xFFFF21)) {
      // The value's line is skipped unread.
      next();
      if (!expect(0xFFFF22)) return fail("frame value");
      ++effect.frame_values;
    }
    if (!expect(0xFFFF14)) return fail("effect end");
    d.effects.push_back(effect);
  }
  // Emitters form one list after all the effects and are not nested in them.
  while (expect(0xFFFF02)) {
    TextEmitter emitter;
    for (const char *key : {"animation_frames", "flags", "handle", "start_frame_index", "color_ramp_index"})
      if (!key_value(&emitter.values, key)) return fail(std::string("emitter key ") + key);
    if (!expect(0xFFFF03)) return fail("emitter end");
    d.emitters.push_back(emitter);
  }
  // The image block must be present even if it lists nothing.
  if (!expect(0xFFFF06)) return fail("images");
  while (i < lines.size() && lines[i] != std::to_string(0xFFFF07)) d.images.push_back(next());
  if (!expect(0xFFFF07) || !expect(0xFFFF0C)) return fail("images end");
  if (i != lines.size()) return fail("trailing lines");
  d.ok = true;
  return d;
}

// --- The fixture.

class SpriteDataExportTest : public PreviewEditorTest {
 protected:
  void SetUp() override {
    PreviewEditorTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure is looked
    // for here before the editor is touched.
    if (HasFatalFailure()) return;
    // Replaces the free-space query with a fixed, very large answer (2 to the power 40), so the
    // result doesn't depend on the machine's disk.
    editor().files.free_space = [](const std::string &) { return int64_t(1) << 40; };
  }

  // Gives the effect sprite-data settings if it has none, then sets the frame count and the export
  // mark. An ASSERT that fails here leaves this helper only; the calling test continues.
  void Mark(emb_effect_descriptor *effect, uint32_t frames = 12) {
    emb_effect_library *library = effect->library;
    if (!library->sprite_data_settings.at(effect->sprite_data_settings))
      ASSERT_NE(emb__add_sprite_data_settings(library, effect), EMB_NO_INDEX);
    // Looked up after the settings may have been added, through the index the effect holds by
    // then.
    emb_sprite_data_settings *settings = library->sprite_data_settings.at(effect->sprite_data_settings);
    ASSERT_NE(settings, nullptr);
    settings->frames = frames;
    // Added with OR so that flags already set are kept.
    settings->flags |= core::kSpriteDataExportMark;
  }

  // Runs the export through the request the File menu makes.
  void Export(const std::string &path) {
    // The answer is queued before the request because the save dialog takes it while the frames
    // run. An empty path stands for a cancelled dialog.
    answers_.push_back(path);
    ASSERT_TRUE(RequestFileJob(editor(), kFileJobExportSpriteData, "", "Exporting Sprite Data..."));
    FramesUntilIdle();
  }
};

TEST_F(SpriteDataExportTest, TheExportWritesEveryFieldOfTheRecordedEffectInTheFormatsLayout) {
  Open();
  emb_effect_descriptor *fire = Named("Fire");
  ASSERT_NE(fire, nullptr);
  Mark(fire);
  const std::string path = scratch_.File("fire.embsd");
  Export(path);
  EXPECT_EQ(editor().files.last_job_result, 0);
  EXPECT_TRUE(Notified("Sprite data has been exported."));
  EXPECT_EQ(editor().sprite_data_manager, nullptr) << "the export frees its manager";
  ASSERT_FALSE(dialogs_.empty());
  EXPECT_EQ(dialogs_.back().title, "Save Sprite Data");
  EXPECT_EQ(dialogs_.back().patterns, std::vector<std::string>{"*.embsd"});
  EXPECT_EQ(editor().paused, 0) << "the preview runs again";
  EXPECT_EQ(editor().preview.effect, fire) << "and plays the current effect";

  const PackageFile package = ReadPackage(path);
  ASSERT_TRUE(package.ok);
  EXPECT_EQ(package.caller_value, 48u);
  // The whole order is compared: the text first, then the image and the color ramp, then the
  // record arrays.
  EXPECT_EQ(package.order,
            (std::vector<std::string>{"data.txt", "spark.png", "color_ramp_0", "sprite_data", "ribbon_data",
                                      "ribbon_segment_data", "ribbon_properties", "ribbon_graph_data"}));
  EXPECT_EQ(package.entries.at("spark.png"), std::string(spark_.begin(), spark_.end()));
  EXPECT_EQ(package.entries.at("color_ramp_0").size(), EMB_COLOR_RAMP_PAGE_BYTES);
  for (const char *empty : {"ribbon_data", "ribbon_segment_data", "ribbon_properties", "ribbon_graph_data"})
    EXPECT_TRUE(package.entries.at(empty).empty()) << empty << ": no ribbons, the entry still exists";

  const DataText text = ParseDataText(package.entries.at("data.txt"));
  ASSERT_TRUE(text.ok) << text.error;
  ASSERT_EQ(text.effects.size(), 1u);
  const TextEffect &e = text.effects[0];
  // The library's own recording of the effect is what was exported.
  emb_sprite_data *data = editor().files.current.library->sprite_data.Find(fire->path_hash);
  ASSERT_NE(data, nullptr);
  // The file is compared with the compressed recording, whose frame count may differ from the 12
  // frames asked for.
  const emb_sprite_data_info &c = data->compressed;
  const emb_sprite_data_settings *settings = fire->library->sprite_data_settings.at(fire->sprite_data_settings);
  char length[64];
  // Formatted with "%f" because the values are compared as text, digit for digit.
  std::snprintf(length, sizeof length, "%f", double(settings->animation_length));
  const std::map<std::string, std::string> expected = {
      {"name", "Fire"},
      {"path_hash", std::to_string(fire->path_hash)},
      {"frames_after_compression", std::to_string(settings->compressed_frames)},
      {"real_frames", std::to_string(settings->frames)},
      {"frame_count", std::to_string(c.frame_count)},
      {"animation_length_in_time", length},
      {"total_sprites", std::to_string(c.total_sprites)},
      {"total_memory_for_sprites", std::to_string(c.total_sprites * 48)},
      {"start_offset", "0"},
      {"total_ribbons", "0"},
      {"total_memory_for_ribbons", "0"},
      {"ribbon_start_offset", "0"},
      {"ribbon_segment_start_offset", "0"},
      {"ribbon_property_start", "0"},
      {"ribbon_property_count", "0"},
      {"flags", "0"},
      {"animation_flags", std::to_string(settings->flags)},
  };
  // Comparing whole maps also catches a key that is missing on either side.
  EXPECT_EQ(e.values, expected);
  EXPECT_EQ(settings->frames, 12u);
  EXPECT_GT(c.total_sprites, 0u) << "the effect drew sprites";
  // Has to hold before the loop, which uses one index for both lists.
  ASSERT_EQ(e.frames.size(), c.frames.size);
  EXPECT_EQ(e.ribbon_frames, 0u);
  const std::string &sprite_bytes = package.entries.at("sprite_data");
  ASSERT_EQ(sprite_bytes.size(), uint64_t(c.total_sprites) * 48);
  for (uint32_t f = 0; f < c.frames.size; ++f) {
    const TextFrame &frame = e.frames[f];
    uint32_t total = 0;
    for (int l = 0; l < 4; ++l) {
      EXPECT_EQ(frame.index_offset[l], c.frames.data[f].index_offset[l]) << f;
      EXPECT_EQ(frame.sprite_count[l], c.frames.data[f].sprite_count[l]) << f;
      total += frame.sprite_count[l];
    }
    EXPECT_EQ(frame.total_sprites, c.frames.data[f].total_sprites) << f;
    // The box holds every sprite of the frame, read from "sprite_data".
    for (int l = 0; l < 4; ++l) {
      for (uint32_t k = 0; k < frame.sprite_count[l]; ++k) {
        // Turns a sprite index into a byte position: with offset 5 and k = 2 it is 7 * 48 = 336.
        const uint64_t at = uint64_t(frame.index_offset[l] + k) * 48;
        ASSERT_LE(at + 48, sprite_bytes.size());
        emb_sprite_instance sprite;
        std::memcpy(&sprite, sprite_bytes.data() + at, 48);
        const emb_sprite_instance &recorded = data->compressed_sprite_streams.sprites[frame.index_offset[l] + k];
        for (int axis = 0; axis < 3; ++axis) {
          EXPECT_EQ(sprite.position[axis], recorded.position[axis]);
          // The corners have passed through decimal text, so the comparison allows a small
          // rounding difference.
          EXPECT_LE(frame.min_corner[axis], sprite.position[axis] + 1e-3f);
          EXPECT_GE(frame.max_corner[axis], sprite.position[axis] - 1e-3f);
        }
      }
    }
    // Frames without sprites are left out, since nothing requires their box to have any width.
    if (total > 0) EXPECT_LT(frame.min_corner[0], frame.max_corner[0]) << "a box with room for the sprites";
  }
  ASSERT_EQ(text.emitters.size(), 1u);
  EXPECT_EQ(text.emitters[0].values.at("animation_frames"), "1.000000");
  EXPECT_EQ(text.emitters[0].values.at("start_frame_index"), "0");
  ASSERT_EQ(text.images.size(), 1u);
  EXPECT_EQ(text.images[0], "spark.png,0,1,16,16,1," + std::to_string(HashOf(spark_)));
}

TEST_F(SpriteDataExportTest, TwoEffectsSharingAnImageStoreItOnceAndAnExportAgainMakesItsManagerAnew) {
  std::string text = LibraryText();
  // Smoke's emitter draws the spark image too.
  const std::string puff = "name=Puff\nimage_hash=" + std::to_string(HashOf(puff_));
  // Both emitters now name the same hash, so two marked effects lead to one image.
  text.replace(text.find(puff), puff.size(), "name=Puff\nimage_hash=" + std::to_string(HashOf(spark_)));
  Open(text);
  Mark(Named("Fire"), 6);
  Mark(Named("Smoke"), 6);
  // The second pass starts with no manager left over and must give an equally complete package.
  for (int run = 0; run < 2; ++run) {
    const std::string path = scratch_.File("both" + std::to_string(run) + ".embsd");
    Export(path);
    EXPECT_EQ(editor().files.last_job_result, 0);
    EXPECT_EQ(editor().sprite_data_manager, nullptr);
    const PackageFile package = ReadPackage(path);
    ASSERT_TRUE(package.ok);
    // Counted in the inventory order, as the map of entries would hide a second copy.
    EXPECT_EQ(std::count(package.order.begin(), package.order.end(), "spark.png"), 1);
    EXPECT_EQ(package.entries.count("puff.png"), 0u);
    const DataText data = ParseDataText(package.entries.at("data.txt"));
    ASSERT_TRUE(data.ok) << data.error;
    ASSERT_EQ(data.effects.size(), 2u);
    EXPECT_EQ(data.effects[0].values.at("name"), "Fire");
    EXPECT_EQ(data.effects[1].values.at("name"), "Smoke");
    // Sprites of all effects share one array, and offsets count sprites: if Fire had 30, Smoke
    // would start at 30.
    EXPECT_EQ(data.effects[1].values.at("start_offset"), data.effects[0].values.at("total_sprites"));
    EXPECT_EQ(data.emitters.size(), 2u);
    EXPECT_EQ(data.images.size(), 1u);
  }
}

// Only top-level effects count: one marked inside a folder is not exported.
TEST_F(SpriteDataExportTest, AMarkedEffectInsideAFolderIsIgnored) {
  // "Fire" inside the folder "Folder".
  std::string text = LibraryText();
  const size_t fire = text.find("16776960\nname=Fire");
  // The folder's opening lines go in just before Fire. The position of Smoke is searched for
  // afterwards, because this insertion has moved it, and the closing line goes in front of it,
  // leaving Smoke outside.
  text.insert(fire, "16776973\nname=Folder\n");
  text.insert(text.find("16776960\nname=Smoke"), "16776974\n");
  Open(text);
  emb_effect_library *library = editor().files.current.library;
  emb_effect_descriptor *nested = Named("Folder/Fire");
  ASSERT_NE(nested, nullptr);
  ASSERT_NE(nested->parent, nullptr);
  Mark(nested);
  // The two lists differ on purpose: the menu counts marked effects at any depth, while the export
  // takes top-level ones only. The item can therefore be chosen and still find nothing to export.
  EXPECT_TRUE(TopLevelSpriteDataEffects(library).empty());
  EXPECT_EQ(core::SpriteDataExportList(library).size(), 1u) << "the menu item is enabled by it";
  const std::string path = scratch_.File("none.embsd");
  Export(path);
  // Having nothing to export ends as a cancelled job, not as kFileJobFailed, though a notice is
  // shown.
  EXPECT_EQ(editor().files.last_job_result, kFileJobCancelled);
  EXPECT_TRUE(Notified("Error exporting"));
  EXPECT_FALSE(Notified("Sprite data has been exported."));
  EXPECT_FALSE(std::ifstream(path).good()) << "no file";
  EXPECT_EQ(editor().sprite_data_manager, nullptr);
}

TEST_F(SpriteDataExportTest, ACancelledDialogWritesNothingAndAFailedWriteShowsTheErrorModal) {
  Open();
  Mark(Named("Fire"));
  Export("");  // cancelled
  EXPECT_EQ(editor().files.last_job_result, kFileJobCancelled);
  // A cancelled dialog is not an error. This is checked before the failing export, which raises
  // the request to 1.
  EXPECT_EQ(editor().frame.error_request, 0);
  EXPECT_FALSE(Notified("Sprite data has been exported."));
  // A folder that does not exist cannot take the file.
  Export(scratch_.File("missing/folder/fire.embsd"));
  EXPECT_EQ(editor().files.last_job_result, kFileJobFailed);
  EXPECT_EQ(editor().frame.error_request, 1);
  EXPECT_NE(editor().frame.error_text.find("enough disk space"), std::string::npos);
}

// The menu item waits for a marked item and runs the export.
TEST_F(SpriteDataExportTest, TheFileMenuItemIsEnabledByAMarkedItemAndExports) {
  Open();
  ui.Frame();
  // Leaves the File menu open with the mouse over the export item, so the later click lands on it.
  // The disabled state is read from ImGui's hovered item, which is why the hover has to come
  // first.
  auto enabled = [&] {
    if (!ui.Hover("##MainMenuBar", "File")) return false;
    ui.Click();
    ui.Frame();
    ImGuiWindow *menu = UiHarness::TopPopup();
    const bool on = menu && ui.Hover(menu, "Export Sprite Data") && !ImGui::GetCurrentContext()->HoveredIdIsDisabled;
    return on;
  };
  // (Without a marked item it is disabled: the files' menu test.)
  Mark(Named("Smoke"));
  ASSERT_TRUE(enabled());
  const std::string path = scratch_.File("menu.embsd");
  // Must be queued before the click, which starts the export and its dialog.
  answers_.push_back(path);
  ui.Click();
  ui.Frame();
  FramesUntilIdle();
  EXPECT_EQ(editor().files.last_job_kind, kFileJobExportSpriteData);
  EXPECT_EQ(editor().files.last_job_result, 0);
  EXPECT_TRUE(ReadPackage(path).ok);
}

}  // namespace
