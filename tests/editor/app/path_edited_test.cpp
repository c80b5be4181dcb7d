// The curve editor's path notification (Editor::OnPathEdited) on an editor
// with its real preview stage: a graph edit of a ribbon emitter resamples
// its running ribbon from its path; an easing graph of the owner marks the
// lookup data for upload; a given path is rebuilt only when forced or when
// the item just drawn was edited; an empty state does nothing.
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "editor/app/preview_editor_fixture.h"
#include "library/paths_internal.h"
#include "library/records_internal.h"

namespace {

using namespace emb_editor;

class PathEditedTest : public PreviewEditorTest {
 protected:
  // "Fire" with a static ribbon "Trail" along a path of its own, selected and
  // running.
  void SetUp() override {
    PreviewEditorTest::SetUp();
    if (HasFatalFailure()) return;
    std::string text = LibraryText();
    text.insert(text.find("16776961\n16776960\nname=Smoke"), "16776985\nname=Trail\nstatic_ribbon=1\n16776986\n");
    Open(text);
    fire = Named("Fire");
    trail = Named("Fire/Trail");
    ASSERT_NE(trail, nullptr);
    emb_effect_library *library = trail->library;
    trail->core.path_index = emb__add_emitter_path(library);
    ASSERT_NE(trail->core.path_index, EMB_NO_INDEX);
    path = library->emitter_paths.at(trail->core.path_index);
    emb__build_path_nodes(path);
    library->ribbon_properties.data[trail->core.properties_index].ribbon_segment_count = 8;
    editor().selection_ops.SelectEmitter(trail, fire);
    ASSERT_EQ(editor().selection.GetSelectedRibbon(), trail);
    Tick(10);
    for (emb_ribbon_bucket &b : stage()->ribbon_buckets.values)
      for (const emb_vector<uint32_t> &list : b.emitters)
        for (uint32_t index : list)
          if (stage()->ribbon_emitters.data[index].descriptor == trail) {
            bucket = &b;
            running = &stage()->ribbon_emitters.data[index];
          }
    ASSERT_NE(running, nullptr) << "the ribbon runs";
    ASSERT_NE(running->cached_path, EMB_NO_INDEX);
    state.owner = trail;
  }

  // Moves the path's nodes (rebuilt) without telling the preview; the
  // points the running ribbon should then hold.
  std::vector<emb_path_point> MovePath(float dx) {
    for (emb_path_node &node : path->nodes) node.x += dx;
    emb__build_path_nodes(path);
    std::vector<emb_path_point> expected(running->points_per_ribbon);
    emb__sample_path_points(path, expected.data(), uint32_t(expected.size()));
    return expected;
  }
  bool RibbonHolds(const std::vector<emb_path_point> &expected) const {
    for (size_t i = 0; i < expected.size(); ++i)
      if (bucket->segment_points.data[running->cached_path + i].x != expected[i].x) return false;
    return true;
  }

  emb_effect_descriptor *fire = nullptr, *trail = nullptr;
  emb_emitter_path *path = nullptr;
  emb_ribbon_bucket *bucket = nullptr;
  emb_ribbon_emitter_instance *running = nullptr;
  GraphEditorState state;
};

TEST_F(PathEditedTest, AGraphEditOfARibbonResamplesItsRunningRibbonAndEasingGraphsMarkTheLookupData) {
  LookupUploadState &lookup = editor().preview.lookup_state;
  // A base graph (not an easing graph): the ribbon follows its path again,
  // the lookup data stay as they are.
  state.graph_type = 30;
  std::vector<emb_path_point> expected = MovePath(5);
  ASSERT_FALSE(RibbonHolds(expected)) << "not yet";
  lookup.changed[0] = lookup.changed[1] = 0;
  editor().OnPathEdited(&state, nullptr, true);
  EXPECT_TRUE(RibbonHolds(expected));
  EXPECT_EQ(lookup.changed[0], 0);
  // An over-life easing graph marks both frames' lookup data.
  state.graph_type = 60;
  editor().OnPathEdited(&state, nullptr, true);
  EXPECT_EQ(lookup.changed[0], 1);
  EXPECT_EQ(lookup.changed[1], 1);
  // No state, or a state without an owner: nothing happens.
  expected = MovePath(3);
  editor().OnPathEdited(nullptr, nullptr, true);
  state.owner = nullptr;
  editor().OnPathEdited(&state, nullptr, true);
  EXPECT_FALSE(RibbonHolds(expected));
}

TEST_F(PathEditedTest, AGivenPathIsRebuiltWhenForcedOrWhenTheItemJustDrawnWasEdited) {
  state.graph_type = 30;
  // Nodes moved but not rebuilt: not forced and nothing edited leaves both
  // the built arrays and the running ribbon alone.
  const float built_before = path->point_streams[0][0];
  for (emb_path_node &node : path->nodes) node.x += 7;
  ImGui::NewFrame();
  ImGui::Begin("rows");
  ImGui::Button("unrelated");
  editor().OnPathEdited(&state, path, false);
  ImGui::End();
  ImGui::Render();
  EXPECT_EQ(path->point_streams[0][0], built_before);
  // Forced: rebuilt, and the selected ribbon's running points follow.
  editor().OnPathEdited(&state, path, true);
  EXPECT_NE(path->point_streams[0][0], built_before);
  std::vector<emb_path_point> expected(running->points_per_ribbon);
  emb__sample_path_points(path, expected.data(), uint32_t(expected.size()));
  EXPECT_TRUE(RibbonHolds(expected));
}

}  // namespace
