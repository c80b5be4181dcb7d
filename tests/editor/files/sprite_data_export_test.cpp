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
#include "editor/files/embsd_reader.h"
#include "files/library_files.h"
#include "files/sprite_data_export.h"
#include "library/records_internal.h"
#include "stage/recording/recording_internal.h"
#include "core/tooltips.h"
#include "ui/ui_internal.h"

namespace {

using namespace emb_editor;
using namespace embsd;

// --- The fixture.

class SpriteDataExportTest : public PreviewEditorTest {
 protected:
  void SetUp() override {
    PreviewEditorTest::SetUp();
    if (HasFatalFailure()) return;
    editor().files.free_space = [](const std::string &) { return int64_t(1) << 40; };
  }

  void Mark(emb_effect_descriptor *effect, uint32_t frames = 12) {
    emb_effect_library *library = effect->library;
    if (!library->sprite_data_settings.at(effect->sprite_data_settings)) {
      ASSERT_NE(emb__add_sprite_data_settings(library, effect), EMB_NO_INDEX);
    }
    emb_sprite_data_settings *settings = library->sprite_data_settings.at(effect->sprite_data_settings);
    ASSERT_NE(settings, nullptr);
    settings->frames = frames;
    settings->flags |= core::kSpriteDataExportMark;
  }

  // Runs the export through the request the File menu makes.
  void Export(const std::string &path) {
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
  const emb_sprite_data_info &c = data->compressed;
  const emb_sprite_data_settings *settings = fire->library->sprite_data_settings.at(fire->sprite_data_settings);
  char length[64];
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
  EXPECT_EQ(e.values, expected);
  EXPECT_EQ(settings->frames, 12u);
  EXPECT_GT(c.total_sprites, 0u) << "the effect drew sprites";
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
        const uint64_t at = uint64_t(frame.index_offset[l] + k) * 48;
        ASSERT_LE(at + 48, sprite_bytes.size());
        emb_sprite_instance sprite;
        std::memcpy(&sprite, sprite_bytes.data() + at, 48);
        const emb_sprite_instance &recorded = data->compressed_sprite_streams.sprites[frame.index_offset[l] + k];
        for (int axis = 0; axis < 3; ++axis) {
          EXPECT_EQ(sprite.position[axis], recorded.position[axis]);
          EXPECT_LE(frame.min_corner[axis], sprite.position[axis] + 1e-3f);
          EXPECT_GE(frame.max_corner[axis], sprite.position[axis] - 1e-3f);
        }
      }
    }
    if (total > 0) {
      EXPECT_LT(frame.min_corner[0], frame.max_corner[0]) << "a box with room for the sprites";
    }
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
  text.replace(text.find(puff), puff.size(), "name=Puff\nimage_hash=" + std::to_string(HashOf(spark_)));
  Open(text);
  Mark(Named("Fire"), 6);
  Mark(Named("Smoke"), 6);
  for (int run = 0; run < 2; ++run) {
    const std::string path = scratch_.File("both" + std::to_string(run) + ".embsd");
    Export(path);
    EXPECT_EQ(editor().files.last_job_result, 0);
    EXPECT_EQ(editor().sprite_data_manager, nullptr);
    const PackageFile package = ReadPackage(path);
    ASSERT_TRUE(package.ok);
    EXPECT_EQ(std::count(package.order.begin(), package.order.end(), "spark.png"), 1);
    EXPECT_EQ(package.entries.count("puff.png"), 0u);
    const DataText data = ParseDataText(package.entries.at("data.txt"));
    ASSERT_TRUE(data.ok) << data.error;
    ASSERT_EQ(data.effects.size(), 2u);
    EXPECT_EQ(data.effects[0].values.at("name"), "Fire");
    EXPECT_EQ(data.effects[1].values.at("name"), "Smoke");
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
  text.insert(fire, "16776973\nname=Folder\n");
  text.insert(text.find("16776960\nname=Smoke"), "16776974\n");
  Open(text);
  emb_effect_library *library = editor().files.current.library;
  emb_effect_descriptor *nested = Named("Folder/Fire");
  ASSERT_NE(nested, nullptr);
  ASSERT_NE(nested->parent, nullptr);
  Mark(nested);
  EXPECT_TRUE(TopLevelSpriteDataEffects(library).empty());
  EXPECT_EQ(core::SpriteDataExportList(library).size(), 1u) << "the menu item is enabled by it";
  const std::string path = scratch_.File("none.embsd");
  Export(path);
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
  answers_.push_back(path);
  ui.Click();
  ui.Frame();
  FramesUntilIdle();
  EXPECT_EQ(editor().files.last_job_kind, kFileJobExportSpriteData);
  EXPECT_EQ(editor().files.last_job_result, 0);
  EXPECT_TRUE(ReadPackage(path).ok);
}

}  // namespace
