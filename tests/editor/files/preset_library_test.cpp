// The preset library in "resources.pkg": its effects and emitters in their
// order, a load without errors, and every effect playing on a stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/library_files.h"
#include "package/package_internal.h"
#include "library/queries_internal.h"
#include "emberloom/stage_output.h"
#include "emberloom/ribbons.h"
#include "support/runtime_fixture.h"

using namespace emb_editor;

namespace {

// Loads the preset library from the resource package as the editor does, then checks its structure
// and plays each of its root effects. SetUp finds the library's entry in the package and passes
// its bytes to files_, whose preset library both tests read. The stage is made by the playing test
// alone.
class PresetLibraryTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    package_ = emb__create_package(EMB_RESOURCE_PACKAGE);
    ASSERT_EQ(emb__load_package_file(EMB_RESOURCE_PACKAGE, package_), 0u);
    emb_package_entry *entry = emb__get_package_entry(package_, "preset_emitters.emb");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(files_.LoadPresetLibrary(entry->data.data, entry->size));
  }
  // Releases in reverse order: the stage before the library whose effects it plays, then the
  // package, then the runtime. stage_ is null when no test made one.
  void TearDown() override {
    if (stage_) emb_FreeStage(stage_);
    files_.FreeAll();
    emb__free_package(package_);
    RuntimeTest::TearDown();
  }
  static std::vector<std::string> Names(const emb_vector<emb_effect_descriptor *> &list) {
    std::vector<std::string> names;
    for (const emb_effect_descriptor *d : list) names.push_back(d->name.c_str());
    return names;
  }
  emb_package *package_ = nullptr;
  emb_stage *stage_ = nullptr;
  LibraryFiles files_;
};

TEST_F(PresetLibraryTest, HoldsTheEffectsInTheirOrder) {
  emb_effect_library *preset = files_.preset;
  // Masks out the one expected flag, that no shape loader was given; any other bit left in the
  // status fails the test.
  EXPECT_EQ(preset->error_status & ~uint32_t(embErrorCode_library_loaded_without_shape_loader), 0u);
  // The loader is given bytes and a size without a name, so this name does not come from the
  // package entry.
  EXPECT_STREQ(preset->name.c_str(), "preset_effects.emb");
  EXPECT_EQ(Names(preset->roots), (std::vector<std::string>{"Trails", "Flares", "Basic", "Fire", "Paths", "Ribbons"}));
  emb_effect_descriptor *ribbons = emb_GetEffectFromPath(preset, "Ribbons");
  ASSERT_NE(ribbons, nullptr);
  EXPECT_EQ(Names(ribbons->children), (std::vector<std::string>{"Spiral", "Rising ribbons", "Ripples"}));
  for (emb_effect_descriptor *ribbon : ribbons->children)
    EXPECT_EQ(ribbon->type, uint32_t(embDescriptorType_ribbon_emitter));
  emb_effect_descriptor *paths = emb_GetEffectFromPath(preset, "Paths");
  ASSERT_NE(paths, nullptr);
  ASSERT_EQ(paths->children.size, 1u);
  emb_emitter_path *path = preset->emitter_paths.at(paths->children[0]->core.path_index);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->nodes.size, 6u);
}

TEST_F(PresetLibraryTest, EveryEffectPlays) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.sprites_per_layer = 5000;
  stage_ = emb_CreateStage(&info);
  ASSERT_NE(stage_, nullptr);
  for (emb_effect_descriptor *effect : files_.preset->roots) {
    SCOPED_TRACE(effect->name.c_str());
    // Empties the stage, so that the counts below belong to this effect and not to the one before.
    emb_ClearStage(stage_, 0);
    ASSERT_NE(emb__add_effect_to_stage(stage_, effect), EMB_NO_INDEX);
    // 60 updates of about 16.67 ms play one second.
    for (int i = 0; i < 60; ++i) emb_UpdateStage(stage_, 1000.0 / 60.0);
    uint32_t sprites = 0;
    for (uint32_t layer = 0; layer < 4; ++layer) sprites += emb_GetLayerInstanceCount(stage_, layer);
    const bool ribbons = emb_HasActiveRibbons(stage_);
    // A ribbon effect may draw no sprites, so active ribbons count as playing too.
    EXPECT_TRUE(sprites > 0 || ribbons) << "no sprites and " << emb_GetRibbonAliveCount(stage_) << " ribbons";
  }
}

}  // namespace
