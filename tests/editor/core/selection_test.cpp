// Selection: stale descriptors found through the registry (the freed one is
// never read, which AddressSanitizer would report), the path rules, the tree's
// key repeat and cursor moves, and the finished-effect test.
#include <gtest/gtest.h>

#include <memory>

#include "core/selection.h"

using namespace emb_editor::core;

namespace {

std::unique_ptr<emb_effect_descriptor> MakeItem(uint32_t type, uint64_t editor_id) {
  auto d = std::make_unique<emb_effect_descriptor>();
  d->tag = emb_descriptor_tag;
  d->type = type;
  d->editor_id = editor_id;
  d->core.path_index = EMB_NO_INDEX;
  d->core.morph_path_index = EMB_NO_INDEX;
  return d;
}

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    effect_ = MakeItem(embDescriptorType_effect, 1);
    emitter_ = MakeItem(embDescriptorType_emitter, 2);
    ribbon_ = MakeItem(embDescriptorType_ribbon_emitter, 3);
    for (auto *d : {effect_.get(), emitter_.get(), ribbon_.get()}) registry_.Add(d);
    selection_.registry = &registry_;
  }
  // What deleting an item does: out of the registry, then freed.
  void Free(std::unique_ptr<emb_effect_descriptor> &d) {
    registry_.Remove(d.get());
    d.reset();
  }
  DescriptorRegistry registry_;
  Selection selection_;
  std::unique_ptr<emb_effect_descriptor> effect_, emitter_, ribbon_;
};

TEST_F(SelectionTest, FreedCurrentEffectIsReportedOnceAndCleared) {
  selection_.current_effect.Set(effect_.get());
  EXPECT_TRUE(selection_.HasCurrentEffect());
  Free(effect_);
  EXPECT_FALSE(selection_.HasCurrentEffect());
  EXPECT_EQ(selection_.GetCurrentEffect(), nullptr);
  EXPECT_FALSE(selection_.HasCurrentEffect());
}

TEST_F(SelectionTest, ReusedAddressWithANewIdIsStale) {
  selection_.selected_item.Set(emitter_.get());
  // The same memory now holds another item: the id no longer matches.
  registry_.Remove(emitter_.get());
  emitter_->editor_id = 99;
  registry_.Add(emitter_.get());
  EXPECT_FALSE(selection_.HasSelectedItem());
  EXPECT_EQ(selection_.GetSelectedItem(), nullptr);
}

TEST_F(SelectionTest, OverwrittenTagIsStale) {
  selection_.selected_item.Set(emitter_.get());
  emitter_->tag = 0;
  EXPECT_FALSE(selection_.HasSelectedItem());
}

TEST_F(SelectionTest, EmitterQueryNeedsACurrentEffectAndKeepsThePointerWithoutOne) {
  selection_.selected_emitter.Set(emitter_.get());
  int record = 0;
  selection_.selected_emitter_record = &record;
  EXPECT_FALSE(selection_.HasSelectedEmitter());
  EXPECT_EQ(selection_.GetSelectedEmitter(), emitter_.get());
  selection_.current_effect.Set(effect_.get());
  EXPECT_TRUE(selection_.HasSelectedEmitter());
  Free(emitter_);
  EXPECT_FALSE(selection_.HasSelectedEmitter());
  EXPECT_EQ(selection_.GetSelectedEmitter(), nullptr);
  EXPECT_EQ(selection_.selected_emitter_record, nullptr);
}

TEST_F(SelectionTest, StaleRibbonClearsOnlyTheRibbon) {
  int record = 0;
  selection_.current_effect.Set(effect_.get());
  selection_.selected_ribbon.Set(ribbon_.get());
  selection_.selected_emitter_record = &record;
  Free(ribbon_);
  EXPECT_FALSE(selection_.HasSelectedRibbon());
  EXPECT_EQ(selection_.GetSelectedRibbon(), nullptr);
  EXPECT_EQ(selection_.selected_emitter_record, &record);
}

TEST_F(SelectionTest, WithoutARegistryNothingIsLive) {
  Selection s;
  s.current_effect.Set(effect_.get());
  EXPECT_FALSE(s.HasCurrentEffect());
}

TEST(SelectedPaths, Rules) {
  struct Case {
    int32_t mode_before, main, morph;
    int32_t main_after, morph_after, mode_after;
  } cases[] = {
      {kPathEditMorph, 3, -1, 3, -1, 0},
      {kPathEditMorph, -1, 5, -1, -1, 0},
      {kPathEditMorph, 3, 4, 3, 4, kPathEditMorph},
      {1, -1, -1, -1, -1, 1},
      {0, 2, 7, 2, 7, 0},
  };
  for (const Case &c : cases) {
    Selection s;
    s.path_edit_mode = c.mode_before;
    s.SetSelectedPaths(c.main, c.morph);
    EXPECT_EQ(s.main_path, c.main_after) << c.main << "," << c.morph;
    EXPECT_EQ(s.morph_path, c.morph_after) << c.main << "," << c.morph;
    EXPECT_EQ(s.path_edit_mode, c.mode_after) << c.main << "," << c.morph;
  }
}

TEST(SelectedPaths, OnlyPathEmittersAndRibbonsSelectTheirPath) {
  auto emitter = MakeItem(embDescriptorType_emitter, 5);
  emitter->core.path_index = 2;
  emitter->core.morph_path_index = 4;
  Selection s;
  s.SelectPathsOf(emitter.get(), 1);  // Area emission
  EXPECT_EQ(s.main_path, -1);
  EXPECT_EQ(s.morph_path, -1);
  s.SelectPathsOf(emitter.get(), 6);  // Path emission
  EXPECT_EQ(s.main_path, 2);
  EXPECT_EQ(s.morph_path, 4);
  auto ribbon = MakeItem(embDescriptorType_ribbon_emitter, 6);
  ribbon->core.path_index = 1;
  s.SelectPathsOf(ribbon.get(), 0);
  EXPECT_EQ(s.main_path, 1);
  EXPECT_EQ(s.morph_path, -1);
  ribbon->core.path_index = EMB_NO_INDEX;
  s.SelectPathsOf(ribbon.get(), 0);
  EXPECT_EQ(s.main_path, -1);
}

TEST_F(SelectionTest, ClearingKeepsOrDropsThePathsAsEachOperationSays) {
  int record = 0;
  auto fill = [&] {
    selection_.current_effect.Set(effect_.get());
    selection_.selected_emitter.Set(emitter_.get());
    selection_.selected_item.Set(emitter_.get());
    selection_.selected_emitter_record = &record;
    selection_.SetSelectedPaths(1, 2);
  };
  fill();
  selection_.ResetSelectionPointers();
  EXPECT_EQ(selection_.GetCurrentEffect(), nullptr);
  EXPECT_EQ(selection_.selected_emitter_record, &record);
  EXPECT_EQ(selection_.main_path, 1);
  fill();
  selection_.ForgetPointers();
  EXPECT_EQ(selection_.selected_emitter_record, nullptr);
  EXPECT_EQ(selection_.main_path, 1);
  fill();
  selection_.ClearPointers();
  EXPECT_EQ(selection_.GetSelectedItem(), nullptr);
  EXPECT_EQ(selection_.main_path, -1);
  EXPECT_EQ(selection_.morph_path, -1);
}

// Drives the repeat as the main loop does: every fixed-step update counts
// the repeat, then builds a user-interface frame in which the key is held.
TEST(TreeKeyRepeat, HeldKeyMovesAtOnceThenAfter31UpdatesThenEvery6) {
  TreeKeyRepeat repeat;
  std::vector<int> moves;
  for (int update = 0; update < 50; ++update) {
    if (update > 0) repeat.Update();
    if (repeat.Held()) moves.push_back(update);
  }
  EXPECT_EQ(moves, (std::vector<int>{0, 31, 37, 43, 49}));
  // Letting go makes the next press move at once again.
  repeat.Release();
  repeat.Update();
  EXPECT_TRUE(repeat.Held());
}

TEST(TreeCursor, DownAndUp) {
  EXPECT_EQ(CursorAfterDown(7, 5, false), 0);  // nothing selected: the first item
  EXPECT_EQ(CursorAfterDown(0, 5, true), 1);
  EXPECT_EQ(CursorAfterDown(4, 5, true), 4);  // stays on the last
  EXPECT_EQ(CursorAfterDown(0, 0, false), 0);
  EXPECT_EQ(CursorAfterUp(2, 5, false), 4);  // nothing selected: the last item
  EXPECT_EQ(CursorAfterUp(0, 5, true), 0);  // stays on the first
  EXPECT_EQ(CursorAfterUp(3, 5, true), 2);
}

TEST(PreviewEffectDone, WaitsForLivingParticlesOneSecondAndEveryChild) {
  PreviewEffectState s;
  s.age_ms = 1500;
  EXPECT_TRUE(IsPreviewEffectDone(s));
  s.particles_alive = true;
  EXPECT_FALSE(IsPreviewEffectDone(s));
  s.particles_alive = false;
  s.emitter_waiting = true;
  EXPECT_FALSE(IsPreviewEffectDone(s));
  s.emitter_waiting = false;
  s.age_ms = 1000;
  EXPECT_FALSE(IsPreviewEffectDone(s));
  s.age_ms = 1500;
  s.children.push_back({1500, true, 0, 0});  // single shot still in its delay
  EXPECT_FALSE(IsPreviewEffectDone(s));
  s.children.back().spawn_delay_ms = 1000;
  EXPECT_TRUE(IsPreviewEffectDone(s));
}

// A continuous child is judged by time, not by its spawn amounts: spawning
// 5000 particles a second for 500 ms with 2000 ms lives ends after
// 100 + 500 + 2000 ms.
TEST(PreviewEffectDone, ContinuousChildNeedsItsSpawnEndPlusLongestLife) {
  PreviewEffectState s;
  s.children.push_back({0, false, 500, 2000});
  s.age_ms = 2600;
  EXPECT_FALSE(IsPreviewEffectDone(s));
  s.age_ms = 2601;
  EXPECT_TRUE(IsPreviewEffectDone(s));
}

}  // namespace
