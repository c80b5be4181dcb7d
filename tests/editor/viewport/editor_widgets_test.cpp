// The preview widgets built from the editor's own state: a selected Cylinder
// emitter with a Vortex in an editor object (no window, no GPU), its outline
// and force where the selection places them, nothing when the Preview window
// was not drawn, and full slot buffers that are never written past their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/editor.h"
#include "editor/viewport/widget_test_support.h"
#include "graphs/graph_sets_internal.h"
#include "library/editing_internal.h"
#include "library/paths_internal.h"
#include "runtime/stage/tick_fixture.h"
#include "viewport/editor_widgets.h"

namespace {

using namespace emb_editor;
using namespace emb_editor_test;

class EditorWidgets : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    effect_ = Still("Widgets", 1, 0.0f);
    emitter_ = effect_->children[0];
    ASSERT_TRUE(emb__init_emitter_graphs(emitter_, true));
    for (uint32_t p : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      Constant(emitter_->core.graph_set_index, p, 2.0f);
    Constant(emitter_->core.graph_set_index, embEmitterGraph_property_arc_size, 6.2831855f);
    Constant(emitter_->core.graph_set_index, embEmitterGraph_property_arc_offset, 0.0f);
    emitter_->property_flags |= embPropertyFlag_emitter_handle_auto_center;
    emitter_->property_flags &= ~uint32_t(embPropertyFlag_fill_area);
    ControlsOf(emitter_).emission_type = embEmissionType_cylinder;
    emb_force *vortex = emb__add_force(emitter_, embForceKind_vortex);
    ASSERT_NE(vortex, nullptr);
    vortex->space = 0;  // world
    vortex->flags |= 1u;
    vortex->origin[0] = 5.0f;
    vortex->origin[1] = vortex->origin[2] = 0.0f;
    vortex->axis[0] = vortex->axis[2] = 0.0f;
    vortex->axis[1] = 1.0f;
    vortex->strength = 1.0f;
    vortex->radius = 1.0f;
    vortex->delay = 0.0f;
    vortex->fluctuation = 0.0f;

    // The selection as the library tree leaves it.
    editor_.selection.registry = &editor_.descriptors;
    effect_->editor_id = 101;
    emitter_->editor_id = 102;
    editor_.descriptors.Add(effect_);
    editor_.descriptors.Add(emitter_);
    editor_.selection.current_effect.Set(effect_);
    editor_.selection.selected_emitter.Set(emitter_);
    editor_.selection.selected_item.Set(emitter_);
    const float at[3] = {1.0f, 2.0f, 3.0f};
    std::memcpy(editor_.selection_ops.effect_position, at, sizeof at);
    editor_.cameras.preview.position = {1.0f, 4.0f, 12.0f};
    editor_.preview_drawn = 1;
    editor_.draw_outlines = 1;
    editor_.frame.hovered_force = 0;
  }

  static WidgetSlotMemory MemoryOf(OwnedStreams &owned, size_t extra_line_bytes = 0) {
    WidgetSlotMemory m;
    m.vertices = owned.streams.mesh.vertices;
    m.vertex_bytes = owned.streams.mesh.vertex_capacity * sizeof(WidgetVertex);
    m.indices = owned.streams.mesh.indices;
    m.index_bytes = owned.streams.mesh.index_capacity * sizeof(uint32_t);
    m.spheres = owned.streams.spheres.records;
    m.sphere_bytes = owned.streams.spheres.capacity * sizeof(WidgetSphereInstance);
    m.lines = owned.streams.lines.records;
    m.line_bytes = owned.streams.lines.capacity * sizeof(WidgetLine) + extra_line_bytes;
    return m;
  }

  Editor editor_;
  emb_effect_descriptor *effect_ = nullptr;
  emb_effect_descriptor *emitter_ = nullptr;
};

TEST_F(EditorWidgets, OutlineStandsAtTheEffectAndTheVortexAtItsOrigin) {
  OwnedStreams owned;
  const WidgetCounts counts = BuildEditorWidgets(editor_, MemoryOf(owned));
  ASSERT_GT(counts.line_count, 0u);
  EXPECT_EQ(editor_.preview.layers.line_count, counts.line_count);
  EXPECT_EQ(editor_.preview.layers.widget_index_count, counts.index_count);

  // Faint white: the cylinder's two rings (radius 1) and side lines, from the
  // effect position (auto-centred handle) to a full height above it.
  emb_vec3 lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
  uint32_t outline = 0, force = 0;
  float force_x = 0.0f;
  for (uint32_t i = 0; i < counts.line_count; ++i) {
    const WidgetLine &l = owned.Line(i);
    if (l.colour == kColourFaintWhite) {
      ++outline;
      for (emb_vec3 p : {l.start, l.end}) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
    } else if (l.colour == kColourForceRegion || l.colour == kColourForceArrow) {
      ++force;
      force_x += l.start.x;
    }
  }
  EXPECT_GT(outline, 16u);
  EXPECT_VEC3_NEAR(lo, (emb_vec3{0.0f, 2.0f, 2.0f}), 1e-3f);
  EXPECT_VEC3_NEAR(hi, (emb_vec3{2.0f, 4.0f, 4.0f}), 1e-3f);
  // The world-space vortex stands at x = 5, away from the emitter: its lines
  // and arrows average there, and with fluctuation off 8 arrows per ring and
  // height show its default profile.
  ASSERT_GT(force, 32u);
  EXPECT_NEAR(force_x / float(force), 5.0f, 0.5f);
  EXPECT_TRUE(owned.GuardsIntact());
}

// Running in the preview, the outline follows the emitter's state on the
// stage (found by its path), not the selection's rest position; the stage is
// the editor's and is left to the fixture.
TEST_F(EditorWidgets, ARunningEmitterIsOutlinedWhereTheStagePlacesIt) {
  emb_stage *stage = MakeStage();
  const uint32_t handle = emb__add_effect_to_stage(stage, effect_);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const float at[3] = {-4.0f, 0.5f, 1.0f};
  emb_SetEffectPositionVec3(stage, handle, at);
  emb_UpdateStage(stage, 50.0);
  emb_CompleteStageUpdate(stage);
  editor_.preview.stage = stage;
  RunningEmitter running;
  ASSERT_TRUE(FindPreviewEmitterState(stage, emitter_, &running));
  const emb_vec3 p = {running.emitter->position[0], running.emitter->position[1], running.emitter->position[2]};
  EXPECT_NEAR(p.x, -4.0f, 1e-3f);

  OwnedStreams owned;
  const WidgetCounts counts = BuildEditorWidgets(editor_, MemoryOf(owned));
  emb_vec3 lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
  for (uint32_t i = 0; i < counts.line_count; ++i) {
    const WidgetLine &l = owned.Line(i);
    if (l.colour != kColourFaintWhite) continue;
    for (emb_vec3 q : {l.start, l.end}) {
      lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
      hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
  }
  EXPECT_VEC3_NEAR(lo, (emb_vec3{p.x - 1.0f, p.y, p.z - 1.0f}), 1e-3f);
  EXPECT_VEC3_NEAR(hi, (emb_vec3{p.x + 1.0f, p.y + 2.0f, p.z + 1.0f}), 1e-3f);
  editor_.preview.stage = nullptr;
}

// The toolbar's emitter-handle button shows the handle with its translate
// arrows, unless the emitter's handle is auto-centred.
TEST_F(EditorWidgets, TheHandleButtonShowsTheEmitterHandleUnlessAutoCentred) {
  editor_.draw_outlines = 0;
  editor_.frame.hovered_force = -1;
  emitter_->emitter_handle_y = 1.0f;
  struct Case {
    bool toggle, auto_centre, drawn;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const Case &c : cases) {
    editor_.frame.emitter_handle_toggle = c.toggle;
    if (c.auto_centre)
      emitter_->property_flags |= embPropertyFlag_emitter_handle_auto_center;
    else
      emitter_->property_flags &= ~uint32_t(embPropertyFlag_emitter_handle_auto_center);
    OwnedStreams owned;
    const WidgetCounts counts = BuildEditorWidgets(editor_, MemoryOf(owned));
    EXPECT_EQ(counts.line_count > 0, c.drawn) << c.toggle << c.auto_centre;
    EXPECT_EQ(counts.vertex_count > 0, c.drawn) << c.toggle << c.auto_centre;
  }
}

// The path tools' widgets are part of the frame's build: the selected
// emitter's path, while the tools edit it, is drawn in the path's colour
// (and nothing of it once the tools hold no path).
TEST_F(EditorWidgets, TheEditedPathIsDrawnWithTheOtherWidgets) {
  emb_emitter_path *path = emitter_->library->emitter_paths.at(emitter_->core.path_index);
  ASSERT_NE(path, nullptr);
  path->nodes.clear();
  for (int i = 0; i < 6; ++i) path->nodes.push_back(emb_path_node{0.0f, 0.5f * float(i), float(i % 2)});
  path->node_count_2 = 6;
  emb__build_path_nodes(path);
  PathEditRecord record;
  PathContext &c = editor_.path_tools.context;
  auto path_lines = [&] {
    OwnedStreams owned;
    const WidgetCounts counts = BuildEditorWidgets(editor_, MemoryOf(owned));
    uint32_t n = 0;
    for (uint32_t i = 0; i < counts.line_count; ++i) n += owned.Line(i).colour == kColourPathLine;
    return n;
  };
  EXPECT_EQ(path_lines(), 0u) << "the tools hold no path";
  c.emitter = emitter_;
  c.record = &record;
  c.main_path = path;
  c.path_edit_mode = 1;
  EXPECT_GT(path_lines(), 4u) << "the path's spans";
  c = PathContext{};
}

// A Path emitter's emission widget follows its path: with the emission
// direction "Path Gradient" its arrows stand along the built path, and a
// path of fewer than 4 nodes shows none.
TEST_F(EditorWidgets, APathEmittersEmissionArrowsFollowItsPath) {
  editor_.draw_outlines = 0;
  editor_.frame.hovered_force = -1;
  editor_.frame.show_emission_widget = 1;
  ControlsOf(emitter_).emission_type = embEmissionType_path;
  emitter_->library->emitter_properties.at(emitter_->core.properties_index)->emission_direction =
      embEmissionDirection_path_gradient;
  emb_emitter_path *path = emitter_->library->emitter_paths.at(emitter_->core.path_index);
  ASSERT_NE(path, nullptr);
  auto arrows = [&](int nodes) {
    path->nodes.clear();
    for (int i = 0; i < nodes; ++i) path->nodes.push_back(emb_path_node{2.0f * float(i), 0.0f, 0.0f});
    path->node_count_2 = uint32_t(nodes);
    emb__build_path_nodes(path);
    OwnedStreams owned;
    const WidgetCounts counts = BuildEditorWidgets(editor_, MemoryOf(owned));
    float far = 0.0f;
    for (uint32_t i = 0; i < counts.line_count; ++i) far = std::max(far, owned.Line(i).start.x);
    return std::make_pair(counts.line_count, far);
  };
  const auto along = arrows(6);
  EXPECT_GT(along.first, 0u) << "arrows along the path";
  EXPECT_GT(along.second, 1.0f + 4.0f) << "reaching along it from the effect position";
  EXPECT_EQ(arrows(2).first, 0u) << "no path to follow";
}

TEST_F(EditorWidgets, NothingWhenThePreviewWasNotDrawn) {
  OwnedStreams owned;
  BuildEditorWidgets(editor_, MemoryOf(owned));
  ASSERT_GT(editor_.preview.layers.line_count, 0u);
  editor_.preview_drawn = 0;
  std::vector<uint8_t> before(reinterpret_cast<const uint8_t *>(owned.streams.lines.records),
                              reinterpret_cast<const uint8_t *>(owned.streams.lines.records) + 64);
  const WidgetCounts counts = BuildEditorWidgets(editor_, MemoryOf(owned));
  EXPECT_EQ(counts.line_count, 0u);
  EXPECT_EQ(editor_.preview.layers.line_count, 0u);
  EXPECT_EQ(editor_.preview.layers.widget_vertex_count, 0u);
  EXPECT_EQ(editor_.preview.layers.widget_index_count, 0u);
  EXPECT_EQ(editor_.preview.layers.sphere_count, 0u);
  EXPECT_EQ(std::memcmp(before.data(), owned.streams.lines.records, before.size()), 0) << "nothing written";
  // The member does the same without any GPU buffer.
  editor_.preview.layers.line_count = 7;
  editor_.BuildWidgetGeometry();
  EXPECT_EQ(editor_.preview.layers.line_count, 0u);
}

TEST_F(EditorWidgets, FullSlotBuffersAreNeverWrittenPastTheirEnd) {
  // Room for a few records only, the line buffer's size not a multiple of a
  // line: the rest is dropped and the guards behind every buffer hold.
  struct Case {
    uint32_t lines, vertices, indices;
    size_t extra_line_bytes;
  } cases[] = {{5, 16384, 65536, 17}, {0, 16384, 65536, 31}, {32768, 7, 5, 0}, {3, 2, 2, 1}};
  OwnedStreams roomy;
  const uint32_t all_lines = BuildEditorWidgets(editor_, MemoryOf(roomy)).line_count;
  for (const Case &c : cases) {
    OwnedStreams owned(c.lines, c.vertices, c.indices, 4);
    const WidgetCounts counts = BuildEditorWidgets(editor_, MemoryOf(owned, c.extra_line_bytes));
    EXPECT_EQ(counts.line_count, std::min(c.lines, all_lines)) << c.lines;
    EXPECT_LE(counts.vertex_count, c.vertices) << c.vertices;
    EXPECT_LE(counts.index_count, c.indices) << c.indices;
    EXPECT_EQ(counts.index_count % 3, 0u);
    for (uint32_t i = 0; i < counts.index_count; ++i) EXPECT_LT(owned.streams.mesh.indices[i], counts.vertex_count);
    EXPECT_TRUE(owned.GuardsIntact()) << c.lines << " lines, " << c.vertices << " vertices";
  }
}

}  // namespace
