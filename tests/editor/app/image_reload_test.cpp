// An image edited outside the editor and reloaded from disk, on an editor with
// its real library files, image list and preview stage: every reference to
// the old image (the emitter, the history lines, the export profiles' post
// effects, the bytes a save writes) moves to the new one, the library is
// marked changed, and an undo afterwards leaves the emitter on an image the
// library holds.
#include "editor/app/preview_editor_fixture.h"
#include "library/editing_internal.h"
#include "library/properties_internal.h"
#include "postfx/post_effects.h"

namespace {

using namespace emb_editor;

class ImageReloadTest : public PreviewEditorTest {};

TEST_F(ImageReloadTest, AReloadedImageReplacesTheOldHashEverywhereAndUndoKeepsItLinked) {
  Open();
  Editor &e = editor();
  emb_effect_descriptor *fire = Named("Fire");
  emb_effect_descriptor *sparks = Named("Fire/Sparks");
  ASSERT_NE(sparks, nullptr);
  const uint64_t old_hash = HashOf(spark_);
  ASSERT_NE(sparks->shape, nullptr);
  ASSERT_EQ(sparks->shape->hash, old_hash);
  e.selection_ops.SelectEmitter(sparks, fire);
  e.history.current_effect = fire;

  // A history line naming the image, and a post effect drawing it.
  emb__assign_key_value_text(sparks, "spawn_amount=9");
  HistoryEntry entry = MakeValueEntry(sparks);
  AppendSnapshotValue(sparks, &entry, "spawn_amount");
  AppendSnapshotValue(sparks, &entry, "image_hash");
  ASSERT_EQ(AddHistoryEntry(e.history, fire, std::move(entry)), 1);
  AnimationProfile *profile = e.GetActiveProfile(fire);
  ASSERT_NE(profile, nullptr);
  PostEffect post = MakePostEffect(0);
  post.image_hash = old_hash;
  profile->post_effects.push_back(post);
  ASSERT_TRUE(PushPostEffectHistory(&profile->history, &profile->post_effects));
  e.library_changed = 0;

  // The artist repaints the file; the Images window's "Reload from Disk".
  const std::vector<uint8_t> edited = image_files::MakePng(16, 16, 6, 9);
  const uint64_t new_hash = HashOf(edited);
  WriteFileBytes(e.files.current.path + "/shapes/spark.png", std::string(edited.begin(), edited.end()));
  e.files.reload_queue.push_back(old_hash);
  ui.Frame();
  EXPECT_TRUE(e.files.reload_queue.empty());
  EXPECT_TRUE(Notified("Image reloaded"));

  EXPECT_EQ(e.images.entries.Find(old_hash), nullptr);
  ASSERT_NE(e.images.entries.Find(new_hash), nullptr);
  EXPECT_EQ(e.files.current.library->images.Find(old_hash), nullptr);
  ASSERT_NE(sparks->shape, nullptr);
  EXPECT_EQ(sparks->shape->hash, new_hash);
  const std::string line = "image_hash=" + std::to_string(new_hash);
  EXPECT_NE(FindEditRecord(e.history, fire)->history[1].snapshot.find(line), std::string::npos)
      << "the history line names the new image";
  EXPECT_EQ(profile->post_effects[0].image_hash, new_hash);
  EXPECT_EQ(profile->history.records[0].image_hash, new_hash);
  EXPECT_EQ(e.files.current.images.count(old_hash), 0u);
  ASSERT_EQ(e.files.current.images.count(new_hash), 1u);
  EXPECT_EQ(e.files.current.images[new_hash].bytes, edited) << "a save writes the new bytes";
  EXPECT_TRUE(e.library_changed);

  // Undo back to the loaded state: the emitter draws the reloaded image.
  e.files.command_handled = false;
  e.Undo(false);
  ASSERT_EQ(FindEditRecord(e.history, fire)->current_index, 0);
  ASSERT_NE(sparks->shape, nullptr);
  EXPECT_EQ(sparks->shape->hash, new_hash);
  EXPECT_EQ(emb__get_spawn_controls(sparks)->image_hash, new_hash);
  EXPECT_EQ(e.files.current.library->images.Find(sparks->shape->hash), sparks->shape);
}

}  // namespace
