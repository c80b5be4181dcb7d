// The real editor program under Xvfb with a library of two effects, driven
// with real X input: the first effect's "Effect Attributes Overtime" group
// header in the Properties window is dragged onto the second effect's row
// in the Library window, and Ctrl+S writes the library, whose second effect
// then holds the first one's global velocity graph.
//
// Nothing waits for a fixed time for a result: the drag is held until the
// row shows the drop target's frame, and the result is waited for in the
// file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/preview/preview_input_fixture.h"
#include "editor/windows/library_program_fixture.h"
#include "library/queries_internal.h"
#include "support/x_input.h"

namespace {

using library_program::IsText;
using library_program::ModifiedNs;
using library_program::TextRows;

// The Library window's column and the Properties window's column of the
// "Modern" layout in a 1280 x 800 window.
constexpr int kLibraryLeft = 4, kLibraryRight = 240, kLibraryTop = 70, kLibraryBottom = 400;
constexpr int kPropsLeft = 930, kPropsRight = 1270, kPropsTop = 66, kPropsBottom = 500;
constexpr float kDraggedVelocity = 0.37f;

class LibraryValueDropsInput : public PreviewInputFixture {
 protected:
  LibraryValueDropsInput() : PreviewInputFixture("emb_library_value_drops_input", "load_last_file=0\n") {}

  // "Cloud" (the first effect, shown at the start) with a global velocity
  // of 0.37, and "Second" with every global graph at 1.
  std::string WriteLibrary() {
    emb_effect_descriptor *cloud = SpawningCloud(60.0f, 0.6f, 0.15f)->parent;
    Constant(cloud->core.graph_set_index, embEffectGraph_global_velocity, kDraggedVelocity);
    emb_effect_descriptor *second = Effect("Second", 1);
    EXPECT_TRUE(emb__init_effect_graphs(second, true));
    EXPECT_TRUE(emb__init_transform_graphs(second, true));
    EXPECT_TRUE(emb__init_emitter_graphs(second->children[0], true));
    EXPECT_TRUE(emb__init_transform_graphs(second->children[0], true));
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(second->core.graph_set_index, p, 1.0f);
    MakeCloudEmitter(second->children[0], 0.6f, 0.15f);
    return SaveLibrary("drops.emb");
  }

  // The saved second effect's global velocity, or -1.
  float SavedVelocity(const std::string &path) {
    float value = -1.0f;
    if (emb_effect_library *saved = emb_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr)) {
      if (emb_effect_descriptor *second = emb_GetEffectFromPath(saved, "Second"))
        if (const float *v = emb__graph_first_node_value(emb__get_effect_graph(second, embEffectGraph_global_velocity)))
          value = *v;
      emb_FreeLibrary(saved);
    }
    return value;
  }

  std::string Png(const char *name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name; }
};

TEST_F(LibraryValueDropsInput, AGroupHeaderDroppedOnAnotherEffectRowCopiesItsGraphs) {
  const std::string path = WriteLibrary();
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", path}, folder_.path(), {}, 5000)) << editor.Out() << editor.Err();
  ASSERT_TRUE(xinput::WaitUntil([&] { return editor.Out().find("Library: loaded") != std::string::npos; }, 60000))
      << editor.Out() << editor.Err();
  xinput::MoveTo(editor.window, 640, 600);

  // The Library window lists Cloud and Second below its tab and filter; the
  // Properties window shows its tab, the search header and Cloud's two
  // group headers.
  std::vector<int> rows, headers;
  xinput::Screen before;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        before = xinput::Grab(editor.window);
        rows = TextRows(before, kLibraryLeft, kLibraryRight, kLibraryTop, kLibraryBottom);
        headers = TextRows(before, kPropsLeft, kPropsRight, kPropsTop, kPropsBottom);
        return rows.size() >= 3 && headers.size() >= 4;
      },
      30000))
      << "library rows at " << library_program::Describe(rows) << "; properties rows at "
      << library_program::Describe(headers);
  xinput::SavePng(before, Png("library_value_drops_before.png"));
  const int second_y = rows.back(), group_y = headers[3];

  // Press on the group header and carry it onto Second's row; the button
  // stays down until the row shows the drop target's frame at its left end
  // (the drag's tooltip sits right of the pointer).
  xinput::MoveTo(editor.window, kPropsLeft + 60, group_y);
  xinput::Pause(300);
  xinput::ButtonDown(1);
  const int steps = 16, to_x = 160;
  for (int i = 1; i <= steps; ++i) {
    xinput::MoveTo(editor.window, kPropsLeft + 60 + (to_x - kPropsLeft - 60) * i / steps,
                   group_y + (second_y - group_y) * i / steps);
    xinput::Pause(60);
  }
  xinput::Screen dragging;
  const bool framed = xinput::WaitUntil(
      [&] {
        xinput::MoveTo(editor.window, to_x + 1, second_y + 1);
        xinput::MoveTo(editor.window, to_x, second_y);
        dragging = xinput::Grab(editor.window);
        return xinput::DifferingFraction(before, dragging, kLibraryLeft, second_y - 12, kLibraryLeft + 6,
                                         second_y + 12) > 0.05;
      },
      20000);
  xinput::SavePng(dragging, Png("library_value_drops_dragging.png"));
  xinput::ButtonUp(1);
  ASSERT_TRUE(framed) << "Second's row showed the drop target's frame";

  // Ctrl+S writes the library in place; Second now has Cloud's velocity.
  ASSERT_TRUE(library_program::SaveWithCtrlS(editor.window, 640, 600, path)) << editor.Out();
  float velocity = -1.0f;
  EXPECT_TRUE(xinput::WaitUntil(
      [&] {
        velocity = SavedVelocity(path);
        return velocity == kDraggedVelocity;
      },
      20000))
      << "saved velocity " << velocity;
  xinput::SavePng(xinput::Grab(editor.window), Png("library_value_drops_after.png"));
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

}  // namespace
