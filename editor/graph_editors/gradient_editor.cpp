// The colour gradient widget: a bar of the stops of an item's red, green and
// blue graphs, stop markers that select and drag, and the popup a left click
// opens (swatches, presets with their adjustment, delete, reset, flip, the
// stop's colour, the gradient clipboard). Once the runtime has baked the
// colour ramp the bar shows that ramp, so the interpolation mode shows too.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/editor.h"
#include "containers/containers_internal.h"
#include "graph_editors/graph_editors.h"
#include "graphs/graph_sets_internal.h"
#include "library/cloning_internal.h"
#include "library/queries_internal.h"
#include "lookup/lookup_internal.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

// Draws and edits a colour gradient stored as three parallel graphs, where stop i is node i of the
// red, green and blue graph alike. GradientEditor runs once a frame: it draws the bar, picks the
// stop under the mouse, handles dragging and hosts GradientPopup, whose buttons change the graphs
// through the helpers here. Selection, drag and popup state persist between frames in the editor's
// gradient state. Edits raise a changed flag, finished actions return a nonzero code, and the end
// of GradientEditor turns both into notifications. Anything that adds, deletes, moves or sorts
// nodes must treat all three graphs the same, or the colours of the stops get mixed up.
constexpr uint32_t kColourValueClass = 19;
constexpr char kIconSwatches[] = "\xef\x98\x95";  // U+F615
constexpr char kIconPresets[] = "\xef\x90\x96";  // U+F416
constexpr char kIconDelete[] = "\xef\x94\xbe";  // U+F53E
constexpr char kIconReset[] = "\xef\x83\xbc";  // U+F0FC
constexpr char kIconAdd[] = "\xef\x90\xa9";  // U+F429
constexpr char kIconFlip[] = "\xef\x8b\xa5";  // U+F2E5
constexpr char kIconCopy[] = "\xef\x93\x8c";  // U+F4CC
constexpr char kIconPaste[] = "\xef\x9a\x87";  // U+F687
constexpr char kIconDrag[] = "\xef\x94\x8b";  // U+F50B

// The palette, 0xAABBGGRR.
const ImU32 kPalette[48] = {
    IM_COL32(255, 252, 240, 255), IM_COL32(255, 240, 60, 255),  IM_COL32(255, 200, 0, 255),
    IM_COL32(255, 140, 0, 255),   IM_COL32(240, 90, 10, 255),   IM_COL32(220, 50, 10, 255),
    IM_COL32(200, 15, 5, 255),    IM_COL32(140, 8, 5, 255),     IM_COL32(255, 220, 180, 255),
    IM_COL32(240, 210, 50, 255),  IM_COL32(210, 160, 30, 255),  IM_COL32(170, 80, 15, 255),
    IM_COL32(130, 60, 15, 255),   IM_COL32(80, 35, 10, 255),    IM_COL32(110, 15, 20, 255),
    IM_COL32(80, 5, 10, 255),     IM_COL32(230, 240, 255, 255), IM_COL32(160, 220, 255, 255),
    IM_COL32(0, 220, 255, 255),   IM_COL32(30, 120, 255, 255),  IM_COL32(20, 60, 210, 255),
    IM_COL32(10, 30, 170, 255),   IM_COL32(5, 15, 100, 255),    IM_COL32(3, 8, 50, 255),
    IM_COL32(180, 255, 150, 255), IM_COL32(100, 240, 40, 255),  IM_COL32(10, 180, 80, 255),
    IM_COL32(0, 150, 140, 255),   IM_COL32(150, 40, 210, 255),  IM_COL32(210, 20, 160, 255),
    IM_COL32(255, 100, 160, 255), IM_COL32(255, 50, 100, 255),  IM_COL32(255, 255, 255, 255),
    IM_COL32(200, 195, 190, 255), IM_COL32(155, 150, 145, 255), IM_COL32(115, 112, 108, 255),
    IM_COL32(78, 75, 72, 255),    IM_COL32(48, 46, 44, 255),    IM_COL32(25, 24, 22, 255),
    IM_COL32(8, 8, 8, 255),       IM_COL32(190, 170, 230, 255), IM_COL32(120, 40, 200, 255),
    IM_COL32(255, 110, 80, 255),  IM_COL32(240, 140, 120, 255), IM_COL32(130, 140, 40, 255),
    IM_COL32(20, 100, 40, 255),   IM_COL32(10, 80, 80, 255),    IM_COL32(55, 45, 40, 255),
};

// Reads one stop across the three graphs. A channel without a node at this index counts as 0, and
// alpha is fixed at 1.
ImVec4 StopColour(emb_graph *red, emb_graph *green, emb_graph *blue, uint32_t i) {
  const emb_graph_node *r = emb__get_graph_node(red, i), *g = emb__get_graph_node(green, i),
                       *b = emb__get_graph_node(blue, i);
  return ImVec4(r ? r->value : 0, g ? g->value : 0, b ? b->value : 0, 1);
}

void SetStopColour(emb_graph *red, emb_graph *green, emb_graph *blue, uint32_t i, const float rgb[3]) {
  emb_graph *graphs[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    emb_graph_node *node = emb__get_graph_node(graphs[c], i);
    if (!node) continue;
    // The setter takes a position as well as a value, so the node's own frame is handed back to
    // recolour the stop without moving it.
    float frame = node->frame, value = rgb[c];
    emb__set_graph_node(graphs[c], node, &frame, &value);
  }
}

void ResetGradient(emb_graph *red, emb_graph *green, emb_graph *blue) {
  // Identical arguments for all three graphs keep their nodes parallel.
  for (emb_graph *g : {red, green, blue}) emb__reset_graph(g, 1, kColourValueClass, true);
}

// The 256 texels of the colour-ramp row of the descriptor's graph set as 255
// quads across the bar, each channel clamped to 0..1 and drawn opaque (the
// alpha over life has its own graph); false when the set has no baked row
// of half-float texels.
bool DrawBakedRamp(ImDrawList *draw, const emb_effect_descriptor *descriptor, ImVec2 origin, float width,
                   float height) {
  if (!descriptor || !descriptor->library) return false;
  const emb_effect_library *library = descriptor->library;
  if (descriptor->core.graph_set_index >= library->graph_sets.size) return false;
  // The id carries a flag bit beside the slot number; it is masked off before the slot is used to
  // find the page and the row.
  const uint32_t slot =
      uint32_t(library->graph_sets.data[descriptor->core.graph_set_index].color_ramp_id) & ~emb_color_ramp_owned_bit;
  // The layout is checked before any texel is read: 8 bytes is four 16-bit channels, which the k *
  // 4 + ch indexing below relies on, and the width must match the fixed colour array.
  const uint32_t page = emb__color_ramp_slot_page(slot);
  if (page >= library->color_ramps.pages.size || library->color_ramps.pages.data[page].bytes_per_texel != 8 ||
      library->color_ramps.pages.data[page].width != EMB_COLOR_RAMP_WIDTH)
    return false;
  const void *row = emb__color_ramp_row(&library->color_ramps, slot);
  if (!row) return false;
  const uint16_t *texels = static_cast<const uint16_t *>(row);
  ImU32 colours[EMB_COLOR_RAMP_WIDTH];
  for (uint32_t k = 0; k < EMB_COLOR_RAMP_WIDTH; ++k) {
    float c[3];
    // Half floats can lie outside 0..1, so each channel is clamped before it is packed into 8
    // bits.
    for (int ch = 0; ch < 3; ++ch) c[ch] = std::clamp(emb__cvt_half_to_float(texels[k * 4 + ch]), 0.0f, 1.0f);
    colours[k] = ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], 1));
  }
  for (uint32_t j = 0; j + 1 < EMB_COLOR_RAMP_WIDTH; ++j) {
    // Dividing by 255 puts the first texel on the left edge and the last on the right: on a bar
    // 510 pixels wide each quad covers 2 pixels.
    const float x0 = origin.x + float(j) / 255 * width, x1 = origin.x + float(j + 1) / 255 * width;
    // Corners run clockwise from the top left, so the two left corners share one colour and the
    // two right corners the next.
    draw->AddRectFilledMultiColor(ImVec2(x0, origin.y), ImVec2(x1, origin.y + height), colours[j], colours[j + 1],
                                  colours[j + 1], colours[j]);
  }
  return true;
}

void Separator(Editor *editor) {
  ImGui::SameLine();
  ui::StripSeparator(editor->dpi_factor);
  ImGui::SameLine();
}

// The content of the gradient popup; the change code (8 when nothing else
// happened, as the popup's own result).
int32_t GradientPopup(Editor *editor, emb_effect_descriptor *descriptor, GradientEditorState *state, emb_graph *red,
                      emb_graph *green, emb_graph *blue) {
  const float scale = editor->dpi_factor;
  // The result is 8 while the reset is pressed, else an earlier action's code
  // or the clipboard buttons' (the picker and the palette replace it).
  int32_t result = 8, action = 0;
  // Taken once, so the layout stays the same for the whole frame even when a button below clears
  // the selection. Negative means the click hit the bar and not a stop, and the popup then offers
  // ways to add one.
  const int32_t i = state->selected_stop;
  ui::PushFlatLook(ImVec2(0, 6));
  if (i < 0) {
    if (ImGui::Button((std::string(kIconSwatches) + "##openswatchespopup").c_str()))
      ImGui::OpenPopup("color_swatch_popup");
    editor->ShowToolTip(463);
    ImGui::SameLine();
    // Called every frame, since the nested popup draws itself here while open. Its alpha is the
    // signal: 0 means nothing was picked.
    const ImVec4 picked = ColorSwatchPopup(scale);
    if (picked.w > 0) {
      const float rgb[3] = {picked.x, picked.y, picked.z};
      AddGradientStop(red, green, blue, state->click_position, rgb);
      state->changed = 1;
      ImGui::CloseCurrentPopup();
      action = 3;
    }
  }
  if (ImGui::Button((std::string(kIconPresets) + "##opengradientspopup").c_str()))
    ImGui::OpenPopup("color_gradient_popup");
  editor->ShowToolTip(464);
  ImGui::SameLine();
  // A preset replaces the nodes of all three graphs, so the selected index may no longer exist
  // afterwards; the picker below checks it against the new count.
  if (PresetGradientsPopup(editor, descriptor, red, green, blue)) {
    ImGui::CloseCurrentPopup();
    state->changed = 1;
    action = 6;
  }
  if (i >= 0) {
    Separator(editor);
    // The first stop gets no delete button, just as MoveGradientStop refuses to move it.
    if (i != 0) {
      if (ImGui::Button((std::string(kIconDelete) + "##DeleteColorOvertime").c_str())) {
        for (emb_graph *g : {red, green, blue}) emb__delete_graph_node(g, emb__get_graph_node(g, uint32_t(i)));
        // Later stops shift down by one on delete. Clearing the index keeps the picker below from
        // editing whichever stop took this place.
        state->selected_stop = state->dragged_stop = -1;
        state->changed = 1;
        ImGui::CloseCurrentPopup();
        action = 4;
      }
      editor->ShowToolTip(462);
      ImGui::SameLine();
    }
    if (ImGui::Button((std::string(kIconReset) + "##ResetColorOvertime").c_str())) {
      ResetGradient(red, green, blue);
      state->changed = 1;
      result = 8;
    } else {
      // An action from earlier in the frame wins and the clipboard buttons are skipped. With no
      // action their code is returned, which is 0 when idle, so an open but untouched popup
      // reports nothing.
      result = action ? action : GradientClipboardButtons(editor, descriptor, state, red, green, blue);
    }
    editor->ShowToolTip(461);
    // The flat look ends before the picker and palette, so they draw in the normal style. The
    // layout without a stop has its own matching pop.
    ui::PopFlatLook();
    if (state->selected_stop >= 0 && uint32_t(state->selected_stop) < emb__get_graph_node_count(red)) {
      ImVec4 colour = StopColour(red, green, blue, uint32_t(state->selected_stop));
      float rgb[3] = {colour.x, colour.y, colour.z};
      // The interpolation mode belongs to the whole graph set, not to the stop. Without a set the
      // picker shows mode 0 and a change of mode is dropped.
      emb_graph_set *set = descriptor && descriptor->library
                               ? emb__get_library_graph_set(descriptor->library, descriptor->core.graph_set_index)
                               : nullptr;
      int32_t mode = set ? int32_t(set->color_interpolation_mode) : 0;
      const int32_t mode_before = mode;
      if (ColorPicker3("##color_overtime_picker", rgb,
                       ImGuiColorEditFlags_PickerHueWheel | ImGuiColorEditFlags_NoSidePreview |
                           ImGuiColorEditFlags_NoSmallPreview,
                       &mode)) {
        SetStopColour(red, green, blue, uint32_t(state->selected_stop), rgb);
        // While the picker is being dragged only this flag is raised, so the colours refresh every
        // frame without the library being marked as changed each time.
        state->changed = 1;
      }
      // The finished edit gets its code once, when the picker is let go, replacing any earlier
      // result.
      if (ImGui::IsItemDeactivatedAfterEdit()) result = 1;
      // A mode change leaves the stops and the result code alone, so it sends its own
      // notifications here.
      if (set && mode != mode_before) {
        set->color_interpolation_mode = uint32_t(mode);
        if (descriptor) editor->OnColorGraphEdited(red, descriptor);
        editor->OnPropertyEdited(4, 2, nullptr);
      }
      ImGui::SameLine();
      ImGui::BeginGroup();
      ImGui::ColorButton("##current", colour, ImGuiColorEditFlags_NoPicker, ImVec2(60 * scale, 40 * scale));
      ImGui::Dummy(ImVec2(0, 20));
      ImGui::TextUnformatted("Palette");
      ImGui::Separator();
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
      for (int k = 0; k < 48; ++k) {
        if (k % 8) ImGui::SameLine();
        const ImVec4 c = ImGui::ColorConvertU32ToFloat4(kPalette[k]);
        // The colour value itself serves as the widget id, so the palette entries must stay
        // distinct for ImGui to tell the buttons apart.
        const std::string id = "##" + std::to_string(int32_t(kPalette[k]));
        if (ImGui::ColorButton(id.c_str(), c, 0, ImVec2(25 * scale, 25 * scale))) {
          const float pick[3] = {c.x, c.y, c.z};
          SetStopColour(red, green, blue, uint32_t(state->selected_stop), pick);
          state->changed = 1;
          ImGui::CloseCurrentPopup();
          // Replaces the code from the buttons above, as the palette click is the last action of
          // the frame.
          result = 2;
        }
      }
      ImGui::PopStyleVar();
      ImGui::EndGroup();
    }
    return result;
  }
  if (ImGui::Button((std::string(kIconAdd) + "##overtime").c_str())) {
    const float white[3] = {1, 1, 1};
    // Adds a white stop where the bar was clicked, not where the mouse is now that it has moved to
    // this button.
    AddGradientStop(red, green, blue, state->click_position, white);
    state->changed = 1;
    ImGui::CloseCurrentPopup();
    action = 3;
  }
  editor->ShowToolTip(465);
  ImGui::SameLine();
  // With a single stop there is nothing to swap. Flipping exchanges values between stops, and all
  // three graphs must be reversed together.
  const bool can_flip = emb__get_graph_node_count(red) >= 2;
  ImGui::BeginDisabled(!can_flip);
  if (ImGui::Button((std::string(kIconFlip) + "##flipcolor").c_str()) && can_flip) {
    for (emb_graph *g : {red, green, blue}) emb__reverse_graph_values(g);
    state->changed = 1;
    ImGui::CloseCurrentPopup();
    action = 7;
  }
  ImGui::EndDisabled();
  editor->ShowToolTip(466);
  Separator(editor);
  if (ImGui::Button((std::string(kIconReset) + "##ResetColorOvertime").c_str())) {
    ResetGradient(red, green, blue);
    for (emb_graph *g : {red, green, blue}) emb__sort_graph_nodes(g);
    state->changed = 1;
    ImGui::CloseCurrentPopup();
    result = 8;
  } else {
    result = action ? action : GradientClipboardButtons(editor, descriptor, state, red, green, blue);
  }
  editor->ShowToolTip(461);
  ui::PopFlatLook();
  return result;
}

}  // namespace

// Moves a stop and returns its index afterwards, which callers must store, since passing another
// stop changes it. The first stop and an index out of range are left alone and returned unchanged.
int32_t MoveGradientStop(emb_graph *red, emb_graph *green, emb_graph *blue, int32_t index, float frame) {
  const uint32_t n = emb__get_graph_node_count(red);
  if (index <= 0 || uint32_t(index) >= n) return index;
  // The lower bound keeps a moved stop off position 0, where it could tie with a first stop placed
  // there.
  frame = std::clamp(frame, 0.001f, 1.0f);
  // Sorting changes indices, so the stop is remembered by id. With stops at 0, 0.3, 0.6 and 1,
  // moving index 1 to 0.7 makes it index 2.
  const uint32_t id = emb__get_graph_node(red, uint32_t(index))->id;
  for (emb_graph *g : {red, green, blue}) {
    emb_graph_node *node = emb__get_graph_node(g, uint32_t(index));
    if (node) node->frame = frame;
  }
  int32_t now = index;
  // Red decides for all three: the same frame was written to each graph, so green and blue need
  // sorting exactly when red does.
  if (emb__sort_graph_nodes(red)) {
    emb__sort_graph_nodes(green);
    emb__sort_graph_nodes(blue);
    // The stop's new place, however many stops it passed.
    now = int32_t(emb__get_graph_node_position(red, emb__find_graph_node_by_id(red, id)));
  }
  // Runs on the new index, so it must come after the sort.
  for (emb_graph *g : {red, green, blue}) {
    emb_graph_node *node = emb__get_graph_node(g, uint32_t(now));
    if (node) emb__settle_graph_node(g, node);
  }
  return now;
}

// Inserts one node per channel at the same frame and sorts each graph, so the new stop lands at
// the same index in all three. With stops at 0 and 1, adding at 0.25 makes it index 1.
void AddGradientStop(emb_graph *red, emb_graph *green, emb_graph *blue, float frame, const float rgb[3]) {
  // Uses the same range as MoveGradientStop, so a click on the far left gives 0.001 and not 0.
  frame = std::clamp(frame, 0.001f, 1.0f);
  emb_graph *graphs[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    emb__add_graph_node_values(graphs[c], frame, rgb[c], 0, 0, 0, 0, 0);
    emb__sort_graph_nodes(graphs[c]);
  }
}

// Must be called every frame, open or not. It returns alpha 1 only in the frame a swatch is
// clicked; callers test alpha and not the colour, since a dark pick is a valid result.
ImVec4 ColorSwatchPopup(float scale) {
  ImVec4 picked(0, 0, 0, 0);
  if (!ImGui::BeginPopup("color_swatch_popup")) return picked;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
  for (int k = 0; k < 48; ++k) {
    // Starts a new row after every eighth swatch, giving six rows.
    if (k % 8) ImGui::SameLine();
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(kPalette[k]);
    const std::string id = "##" + std::to_string(int32_t(kPalette[k]));
    if (ImGui::ColorButton(id.c_str(), c, 0, ImVec2(25 * scale, 25 * scale))) {
      picked = ImVec4(c.x, c.y, c.z, 1);
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::PopStyleVar();
  ImGui::EndPopup();
  return picked;
}

bool PresetGradientsPopup(Editor *editor, emb_effect_descriptor *, emb_graph *red, emb_graph *green, emb_graph *blue) {
  if (!ImGui::BeginPopup("color_gradient_popup")) return false;
  GraphEditors &g = editor->graph_editors;
  // The slider values live in the editor's shared graph state, so they carry over between openings
  // and from one gradient to another.
  float *adjust = g.preset_adjustment;
  ImGui::SliderFloat("Hue", &adjust[0], 0, 360, "%.1f");
  ImGui::SliderFloat("Brightness", &adjust[1], 0, 5, "%.2f");
  ImGui::SliderFloat("Saturation", &adjust[2], 0, 2, "%.2f");
  ImGui::SliderFloat("Contrast", &adjust[3], 0, 3, "%.2f");
  const float scale = editor->dpi_factor;
  bool applied = false;
  for (size_t k = 0; k < g.gradient_presets.size() && !applied; ++k) {
    ColorGradient &preset = g.gradient_presets[k];
    const std::string id = "preset_gradient##" + std::to_string(k);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // The button reserves the row and takes the click; the preset's colours are painted over the
    // same rectangle afterwards.
    if (ImGui::InvisibleButton(id.c_str(), ImVec2(width, 20 * scale))) {
      emb_graph *targets[3] = {red, green, blue};
      emb_graph *sources[3] = {&preset.red, &preset.green, &preset.blue};
      // The adjustment is applied to the copies, so the stored preset keeps its own colours and
      // applying it twice does not add up.
      for (int c = 0; c < 3; ++c) emb__copy_graph(sources[c], targets[c], false);
      const uint32_t n = emb__get_graph_node_count(red);
      for (uint32_t i = 0; i < n; ++i) {
        ImVec4 colour = StopColour(red, green, blue, i);
        float rgb[3] = {colour.x, colour.y, colour.z};
        AdjustGradientColour(adjust[0], adjust[1], adjust[2], adjust[3], rgb);
        SetStopColour(red, green, blue, i, rgb);
      }
      ImGui::CloseCurrentPopup();
      applied = true;
      // Leaves before this row is painted; the popup is closing anyway.
      break;
    }
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const uint32_t n = emb__get_graph_node_count(&preset.red);
    for (uint32_t i = 0; i < n; ++i) {
      const float f0 = emb__get_graph_node(&preset.red, i)->frame;
      // The last stop's colour runs flat to the end: stops at 0 and 0.4 on a row 200 pixels wide
      // give a blend from 0 to 80 and a solid part from 80 to 200.
      const float f1 = i + 1 < n ? emb__get_graph_node(&preset.red, i + 1)->frame : 1.0f;
      ImVec4 c0 = StopColour(&preset.red, &preset.green, &preset.blue, i);
      ImVec4 c1 = i + 1 < n ? StopColour(&preset.red, &preset.green, &preset.blue, i + 1) : c0;
      float a[3] = {c0.x, c0.y, c0.z}, b[3] = {c1.x, c1.y, c1.z};
      // The preview goes through the same adjustment as the applied copy, so moving a slider shows
      // the result before a preset is chosen.
      AdjustGradientColour(adjust[0], adjust[1], adjust[2], adjust[3], a);
      AdjustGradientColour(adjust[0], adjust[1], adjust[2], adjust[3], b);
      const ImU32 ca = ImGui::ColorConvertFloat4ToU32(ImVec4(a[0], a[1], a[2], 1));
      const ImU32 cb = ImGui::ColorConvertFloat4ToU32(ImVec4(b[0], b[1], b[2], 1));
      draw->AddRectFilledMultiColor(ImVec2(at.x + f0 * width, at.y), ImVec2(at.x + f1 * width, at.y + 20 * scale), ca,
                                    cb, cb, ca);
    }
  }
  ImGui::EndPopup();
  return applied;
}

// Returns 9 after a paste and 0 otherwise; copying reports nothing because the edited gradient
// stays as it was.
int32_t GradientClipboardButtons(Editor *editor, emb_effect_descriptor *descriptor, GradientEditorState *,
                                 emb_graph *red, emb_graph *green, emb_graph *blue) {
  GradientClipboard &clip = editor->graph_editors.gradient_clipboard;
  Separator(editor);
  if (ImGui::Button((std::string(kIconCopy) + "##copygradient").c_str())) {
    emb__copy_graph(red, &clip.red, true);
    emb__copy_graph(green, &clip.green, true);
    emb__copy_graph(blue, &clip.blue, true);
    clip.filled = 1;
    ImGui::CloseCurrentPopup();
  }
  // Makes the copy button a drag source too. The payload is the descriptor's path hash and not the
  // colours, so the drop side has to look the effect up, and without a descriptor there is nothing
  // to drag.
  if (descriptor && ImGui::BeginDragDropSource(0)) {
    ImGui::SetDragDropPayload("dragging_gradient", &descriptor->path_hash, sizeof descriptor->path_hash);
    ImGui::Text("%s color overtime gradient of %s", kIconDrag, descriptor->name.data);
    ImGui::EndDragDropSource();
  }
  editor->ShowToolTip(517);
  ImGui::SameLine();
  int32_t code = 0;
  // One clipboard serves the whole editor, and paste stays disabled until something has been
  // copied.
  ImGui::BeginDisabled(!clip.filled);
  if (ImGui::Button((std::string(kIconPaste) + "##pastegradient").c_str()) && clip.filled) {
    emb__copy_graph(&clip.red, red, false);
    emb__copy_graph(&clip.green, green, false);
    emb__copy_graph(&clip.blue, blue, false);
    if (descriptor) editor->OnColorGraphEdited(red, descriptor);
    ImGui::CloseCurrentPopup();
    editor->MarkLibraryChanged();
    code = 9;
  }
  ImGui::EndDisabled();
  return code;
}

int32_t GradientEditor(Editor *editor, const char *widget_id, emb_effect_descriptor *descriptor, emb_graph *red,
                       emb_graph *green, emb_graph *blue, ImRect *rect) {
  if (!red || !green || !blue) return 0;
  GraphEditors &g = editor->graph_editors;
  // Calls without a descriptor share the state stored under key 0.
  const uint64_t key = descriptor ? descriptor->editor_id : 0;
  // Type 48 graphs have their own table, so a descriptor can show a second gradient without the
  // two sharing a selection or drag.
  GradientEditorState &state = g.gradient_states[red->type == 48 ? 0 : 1][key];
  // At least 1, because mouse positions are divided by this width further down.
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 40);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float height = 30;
  ImDrawList *draw = ImGui::GetWindowDrawList();
  const uint32_t n = emb__get_graph_node_count(red);

  // The hit area reaches 2 pixels past the bar on every side, so stops at the very ends are easier
  // to grab.
  ImGui::SetCursorScreenPos(origin - ImVec2(2, 2));
  ImGui::InvisibleButton(widget_id, ImVec2(width + 4, 34));
  if (rect) *rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (descriptor && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover |
                                               ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
    ImGui::SetDragDropPayload("dragging_gradient", &descriptor->path_hash, sizeof descriptor->path_hash);
    ImGui::Text("%s color overtime gradient of %s", kIconDrag, descriptor->name.data);
    ImGui::EndDragDropSource();
  }
  // Hover refers to the last submitted item, so it is read while that is still the invisible
  // button.
  const bool bar_hovered = ImGui::IsItemHovered();

  // The ramp the runtime baked from the colour graphs (in the set's
  // interpolation mode), or before the first bake straight segments between
  // the stops.
  const bool baked = red->type == 48 && DrawBakedRamp(draw, descriptor, origin, width, height);
  for (uint32_t i = 0; i < n && !baked; ++i) {
    const float f0 = emb__get_graph_node(red, i)->frame;
    // The last segment has no following stop, so it runs to the end in a single colour.
    const float f1 = i + 1 < n ? emb__get_graph_node(red, i + 1)->frame : 1.0f;
    const ImVec4 c0 = StopColour(red, green, blue, i);
    const ImVec4 c1 = i + 1 < n ? StopColour(red, green, blue, i + 1) : c0;
    const ImU32 a = ImGui::ColorConvertFloat4ToU32(c0), b = ImGui::ColorConvertFloat4ToU32(c1);
    draw->AddRectFilledMultiColor(ImVec2(origin.x + f0 * width, origin.y),
                                  ImVec2(origin.x + f1 * width, origin.y + height), a, b, b, a);
  }
  // Stop markers and the selection.
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool mouse_down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  bool any_hovered = false;
  for (uint32_t i = 0; i < n; ++i) {
    const float x = origin.x + width * emb__get_graph_node(red, i)->frame;
    const bool near = std::fabs(mouse.x - x) <= 3 && mouse.y >= origin.y - 1 && mouse.y <= origin.y + 31;
    // Hovering is enough to select. It is blocked while the button is down, so a dragged stop is
    // not swapped for one it passes, and while the popup is open, so the popup keeps its stop.
    // Where markers overlap, the later one wins.
    if (!state.popup_open && !mouse_down && near && (bar_hovered || ImGui::IsWindowHovered())) {
      state.selected_stop = int32_t(i);
      any_hovered = true;
    }
    const ImVec4 c = StopColour(red, green, blue, i);
    const float brightness = (c.x + c.y + c.z) / 3;
    const bool selected = state.selected_stop == int32_t(i);
    // The base holds only colour and no alpha; the alpha is added in the call below. Outlines are
    // white, or black on a very light stop: (1, 1, 0.8) averages 0.93 and gets black.
    const ImU32 base = brightness > 0.9f ? IM_COL32(0, 0, 0, 0) : IM_COL32(255, 255, 255, 0);
    draw->AddRect(ImVec2(x - 3, origin.y - 1), ImVec2(x + 3, origin.y + 31),
                  base | IM_COL32(0, 0, 0, selected ? 255 : 200), 0, 0, selected ? 3.0f : 2.0f);
  }
  // Moving off a marker drops the selection, except while the button is held on a selected stop, a
  // drag is running or the popup is open, since each of these still needs the index.
  if (!any_hovered && !(mouse_down && state.selected_stop >= 0) && state.dragged_stop < 0 && !state.popup_open)
    state.selected_stop = -1;

  // Result codes: 0 nothing finished, 1 picker edit, 2 palette colour, 3 stop added, 4 stop
  // deleted, 5 drag ended, 6 preset applied, 7 flipped, 8 reset, 9 pasted.
  int32_t code = 0;
  // A left click on the bar opens the popup; the release that ends a stop's
  // drag does not.
  const float threshold = ImGui::GetIO().MouseDragThreshold;
  const ImGuiID popup_id = ImGui::GetItemID();
  // ImGui keeps the longest drag distance squared, so the threshold is squared too: 6 pixels
  // compares as 36. This test must run before the drag state is cleared below, or the releasing
  // frame would count as a click.
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
      ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && state.dragged_stop < 0 &&
      ImGui::GetIO().MouseDragMaxDistanceSqr[0] < threshold * threshold)
    ImGui::OpenPopupEx(popup_id);
  const bool popup = ImGui::BeginPopupEx(
      popup_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
  if (popup) {
    // Stored only in the frame the popup appears, because the mouse then moves off to the buttons.
    // A click 100 pixels into a bar 400 wide gives 0.25, which is where added stops go.
    if (!state.popup_open) state.click_position = std::clamp((mouse.x - origin.x) / width, 0.001f, 1.0f);
    state.popup_open = 1;
    code = GradientPopup(editor, descriptor, &state, red, green, blue);
    ImGui::EndPopup();
  } else {
    // Runs in the first frame after the popup closes, so its stop does not stay selected.
    if (state.popup_open) state.selected_stop = -1;
    // Greater than 0, not at least 0, because the first stop is fixed.
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Left) && state.selected_stop > 0) {
      state.dragged_stop = state.selected_stop;
      const int32_t moved = MoveGradientStop(red, green, blue, state.selected_stop, (mouse.x - origin.x) / width);
      // Both indices follow the stop to its new place; otherwise the next frame would drag the
      // neighbour it has just passed.
      state.selected_stop = state.dragged_stop = moved;
      state.changed = 1;
    } else if (state.dragged_stop >= 0) {
      state.dragged_stop = -1;
      // Reported once, in the first frame that is no longer dragging; the frames before it only
      // raised the changed flag.
      code = 5;
    }
    state.popup_open = 0;
  }
  // An edit in progress only refreshes the colours and clears the flag. A finished action also
  // marks the library as changed, and leaves the flag set, so the next frame without a code
  // refreshes once more.
  if ((code == 0 && state.changed) || code != 0) {
    if (descriptor) editor->OnColorGraphEdited(red, descriptor);
    if (code == 0) {
      state.changed = 0;
    } else {
      // Ribbon emitters that use a path also need their selected paths refreshed, which is left
      // until the edit is finished and not done on each frame of a drag.
      if (descriptor && descriptor->type == embDescriptorType_ribbon_emitter &&
          descriptor->core.path_index != EMB_NO_INDEX)
        editor->RefreshSelectedRibbonPaths();
      editor->MarkLibraryChanged();
    }
  }
  return code;
}

}  // namespace emb_editor
