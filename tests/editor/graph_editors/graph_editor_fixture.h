// Test fixture of the graph editors: a library with an effect and a particle
// emitter indexed for editing (records and initial revisions), the editor's
// graph tables and curve-editor states, a headless toolkit context, frames
// that draw the graph editor window's canvas into a fixed window, injected
// mouse and keys, and the screen position of drawn shapes found by colour in
// the frame's draw data.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/properties/properties_fixture.h"
#include "history/history.h"
#include "library/queries_internal.h"
#include "support/headless_ui.h"

class GraphEditorTest : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    ui_.Start(1000, 700);
    editor->graph_tables.Build();
    editor->BuildToolTips();
    emb_editor::BuildGraphEditorStates(editor.get());
    effect = AddEffect("Cloud");
    emitter = AddEmitter(effect, embEmissionType_area);
    emitter->name.Set("Sparks");
    emitter->core.loop_length = 1000;
    emb_editor::IndexLibraryForEditing(editor->history, library);
    emb_editor::EnsureInitialRevisions(editor->history, library);
    SelectEmitter(effect, emitter);
    editor->selection.selected_item.Set(emitter);
  }
  void TearDown() override {
    emb_editor::FreeGraphEditors(editor.get());
    ui_.Stop();
    emb_editor::ClearEditRecords(editor->history, library);
    PropertiesTest::TearDown();
  }

  // One frame of the canvas in a window at (0, 0) of 900 x 600.
  void Frame(int count = 1) {
    for (int i = 0; i < count; ++i)
      HeadlessUi::WindowFrame("canvas", ImVec2(0, 0), ImVec2(900, 600),
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize,
                              [&] { emb_editor::GraphEditor(editor.get()); });
  }

  static void Mouse(float x, float y) { HeadlessUi::MouseTo(x, y); }
  static void Button(bool down, int button = 0) { HeadlessUi::MouseButton(button, down); }
  static void Key(ImGuiKey key, bool down) { HeadlessUi::KeyEvent(key, down); }

  // The centre of the vertices drawn in exactly this colour in the last
  // frame (a filled circle's centre); x < 0 when none were drawn.
  static ImVec2 DrawnAt(ImU32 colour) {
    ImDrawData *data = ImGui::GetDrawData();
    double x = 0, y = 0;
    int n = 0;
    for (ImDrawList *list : data->CmdLists)
      for (const ImDrawVert &v : list->VtxBuffer)
        if (v.col == colour) x += v.pos.x, y += v.pos.y, ++n;
    return n ? ImVec2(float(x / n), float(y / n)) : ImVec2(-1, -1);
  }

  // Drags from `from` through `via` (when given) to `to`, a few frames for
  // each leg, holding the button.
  void Drag(ImVec2 from, ImVec2 to, int steps = 4, const ImVec2 *via = nullptr) {
    Mouse(from.x, from.y);
    Frame(2);
    Button(true);
    Frame();
    ImVec2 at = from;
    auto leg = [&](ImVec2 target) {
      for (int i = 1; i <= steps; ++i) {
        Mouse(at.x + (target.x - at.x) * i / steps, at.y + (target.y - at.y) * i / steps);
        Frame();
      }
      at = target;
    };
    if (via) leg(*via);
    leg(to);
    Button(false);
    Frame();
  }

  emb_graph *Graph(uint32_t position) { return emb__get_effect_graph(emitter, position); }
  emb_editor::EditRecord *EffectRecord() { return emb_editor::FindEditRecord(editor->history, effect); }

  HeadlessUi ui_;
  emb_effect_descriptor *effect = nullptr, *emitter = nullptr;
};
