// The Preview window: the tool row (camera and post-processing popups, the
// selected-emitter-only toggle, the outline toggles, the sprite-data view,
// "Resimulate on edit"), then either the sprite-data panel or the playback
// row and the canvas that shows the preview image and takes the mouse, with
// the main loop's statistics rows in its corner.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/editor.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "paths/path_panels.h"
#include "preview/preview.h"
#include "preview/preview_internal.h"
#include "ui/dock/dock.h"
#include "ui/imgui_renderer.h"
#include "ui/theme.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

const ImVec4 kToggleOn(0.86f, 0.31f, 0.02f, 0.53f);

emb_effect_descriptor *current_effect(Editor *editor) {
  return editor->selection.HasCurrentEffect() ? editor->selection.GetCurrentEffect() : nullptr;
}

// Coming back to this window from the Export window's view re-aims the
// preview and starts the effect again; false while the Export window owns
// the frame (it is focused elsewhere).
bool switch_view(Editor *editor) {
  const bool focused = ImGui::IsWindowFocused(0);
  const bool sprite_view = editor->options.sprite_data_view;
  if (focused && editor->view_mode != kViewPreview && !(editor->view_mode == kViewSpriteData && sprite_view)) {
    if (const emb_preview_camera_settings *camera =
            current_effect(editor) ? emb__effect_camera_settings(current_effect(editor)) : nullptr)
      core::ApplyCameraSettings(*camera, &editor->cameras.preview);
    if (!sprite_view) editor->RestartPreview(0.0f);
    editor->view_mode = kViewPreview;
  } else if (!focused && editor->view_mode == kViewAnimation) {
    return false;
  }
  editor->animation_view_drawn = 0;
  return true;
}

// The main loop's statistics rows ("Updates", "Lerp"), faint, in the top
// right corner of the canvas.
void draw_statistics(Editor *editor) {
  const core::PreviewInput &in = editor->preview_input;
  const PreviewWindowState &w = editor->preview.window;
  const float right = w.canvas_origin[0] + w.canvas_size[0] - 8.0f * editor->dpi_factor;
  float y = w.canvas_origin[1] + 6.0f * editor->dpi_factor;
  ImDrawList *draw = ImGui::GetWindowDrawList();
  for (uint32_t i = 0; i < in.statistics_count; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s: %.2f", in.statistics[i].label, in.statistics[i].value);
    const ImVec2 size = ImGui::CalcTextSize(text);
    draw->AddText(ImVec2(right - size.x, y), IM_COL32(255, 255, 255, 115), text);
    y += size.y;
  }
}

void draw_tool_row(Editor *editor, emb_effect_descriptor *effect) {
  ui::PushFlatLook(ImVec2(0, 0));
  if (!effect) PushDisabledStyle();
  if (ImGui::Button("\xef\x91\xb5##camera_controls") && effect)  // U+F475
    ImGui::OpenPopup("camera_controls");
  ImGui::SameLine(0, -1);
  if (ImGui::Button("\xef\x92\x99##post_processing") && effect)  // U+F499
    ImGui::OpenPopup("post_processing_controls");
  editor->ShowToolTip(471);
  ImGui::SameLine(0, -1);
  if (!effect) PopDisabledStyle();
  if (effect) {
    ui::StripSeparator(editor->dpi_factor);
    // Only the selected emitter drawn (the others keep simulating at size 0).
    core::SelectionOps &ops = editor->selection_ops;
    const bool locked = editor->only_play_selected != 0;
    ImGui::PushStyleColor(ImGuiCol_Button, ops.solo ? kToggleOn : ImVec4(0, 0, 0, 0));
    if (locked) PushDisabledStyle();
    if (ImGui::Button("\xef\x92\x9a##solo_emitter") && !locked) {  // U+F49A
      ops.solo = !ops.solo;
      ops.UpdateSoloEmitter();
    }
    if (locked) PopDisabledStyle();
    ImGui::PopStyleColor();
    editor->ShowToolTip(locked ? 491 : 490);
    ImGui::SameLine(0, -1);
    ui::StripSeparator(editor->dpi_factor);
    DrawOutlinesToggle(*editor);
    ImGui::SameLine(0, -1);
    ui::StripSeparator(editor->dpi_factor);
    const bool sprite_view = editor->options.sprite_data_view;
    ImGui::PushStyleColor(ImGuiCol_Button, sprite_view ? kToggleOn : ImVec4(0, 0, 0, 0));
    if (ImGui::Button("Sprite Data Baking")) {
      SetSpriteDataView(editor, !sprite_view);
      editor->preview.window.recorded_effect = nullptr;
      if (sprite_view) editor->RestartPreview(0.0f);
    }
    ImGui::PopStyleColor();
    ImGui::SameLine(0, -1);
    ui::StripSeparator(editor->dpi_factor);
    bool resimulate = editor->resimulate_on_edit != 0;
    if (ImGui::Checkbox("Resimulate on edit", &resimulate)) {
      editor->resimulate_on_edit = resimulate;
      editor->selection_ops.resimulate_on_edit = resimulate;
      emb__set_key_value_bool(&editor->settings, "resimulate_on_edit", resimulate);
      editor->RestartPreview(0.0f);
    }
    editor->ShowToolTip(472);
    ImGui::SameLine(0, -1);
    draw_statistics(editor);
  }
  ui::PopFlatLook();
  ImGui::NewLine();
  ImGui::Dummy(ImVec2(0, 1));
}

// The preview input's view of the canvas: where it is, and whether the
// mouse is over it. A right-button drag that began over it keeps it hovered
// (the cursor is captured and the interface takes no mouse meanwhile). The
// preview trail moves the effect while the left button is not dragging it;
// a released left button ends the drag's one restart.
void track_canvas_mouse(Editor *editor, ImVec2 at, ImVec2 size, bool hovered) {
  core::PreviewInput &in = editor->preview_input;
  in.origin[0] = at.x;
  in.origin[1] = at.y;
  in.size[0] = size.x;
  in.size[1] = size.y;
  const bool left = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  const bool right =
      editor->window.window && glfwGetMouseButton(editor->window.window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
  if (hovered) {
    in.mouse_over_preview = 1;
    if (!left) {
      editor->UpdatePreviewTrail();
      in.drag_restart = 0;
    }
  } else {
    if (editor->UpdatePreviewTrail() && !right) {
      in.drag_restart = 0;
      in.mouse_over_preview = 0;
    } else if (!right) {
      in.mouse_over_preview = 0;
    }
  }
}

// The popups of the tool row over the current effect's camera and
// post-processing settings.
void draw_tool_popups(Editor *editor, emb_effect_descriptor *effect) {
  if (!effect) return;
  if (emb_preview_camera_settings *camera = editor->GetCurrentCameraSettings())
    DrawCameraControls(editor, camera, &editor->cameras.preview);
  if (EditRecord *record = FindEditRecord(editor->history, effect))
    DrawPostProcessingControls(editor, &record->post_process);
}

}  // namespace

void DrawPreviewCanvas(Editor *editor, const char *id) {
  PreviewRenderer &p = editor->preview;
  PreviewWindowState &w = p.window;
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const ImVec2 size(std::max(1.0f, available.x), std::max(1.0f, available.y));
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  const float texture_scale = float(std::max(1, editor->preview_texture_scale));
  w.canvas_size[0] = size.x;
  w.canvas_size[1] = size.y;
  w.canvas_origin[0] = ImGui::GetCursorScreenPos().x;
  w.canvas_origin[1] = ImGui::GetCursorScreenPos().y;
  w.render_size[0] = std::max(1.0f, size.x / texture_scale);
  w.render_size[1] = std::max(1.0f, size.y / texture_scale);
  p.preview_width = std::max(1.0f, size.x * (scale.x > 0 ? scale.x : 1.0f) / texture_scale);
  p.preview_height = std::max(1.0f, size.y * (scale.y > 0 ? scale.y : 1.0f) / texture_scale);
  p.preview_region.width = uint32_t(p.preview_width);
  p.preview_region.height = uint32_t(p.preview_height);
  // The canvas takes the mouse (a left drag does not move the window), and
  // the image is drawn over it; what floats over its corner takes the mouse
  // there.
  const ImVec2 at = ImGui::GetCursorScreenPos(), cursor = ImGui::GetCursorPos();
  ImGui::SetNextItemAllowOverlap();
  ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::SetCursorPos(cursor);
  // The callback stores "Tonemapped Target"'s index in the region and binds
  // the interface's image pipeline for the image after it.
  ImGui::GetWindowDrawList()->AddCallback(PreviewImageCallback, editor);
  orzo_imgui_Image(&p.preview_region, size.x, size.y);
  track_canvas_mouse(editor, at, size, hovered);
  ImGui::SetCursorPos(cursor);
}

void SetSpriteDataView(Editor *editor, bool on) {
  editor->options.sprite_data_view = on;
  emb_effect_descriptor *effect = current_effect(editor);
  EditRecord *record = effect ? FindEditRecord(editor->history, effect) : nullptr;
  if (!record) return;
  record->sprite_data_view = on ? 1 : 0;
  editor->selection_ops.view_mode = on ? 2 : 0;
  editor->preview.window.view_effect = effect;
}

void FollowEffectSpriteDataView(Editor *editor) {
  PreviewWindowState &w = editor->preview.window;
  emb_effect_descriptor *effect = current_effect(editor);
  if (!effect || effect == w.view_effect) return;
  EditRecord *record = FindEditRecord(editor->history, effect);
  if (!record) return;
  if (w.view_effect)
    editor->options.sprite_data_view = record->sprite_data_view != 0;
  else
    record->sprite_data_view = editor->options.sprite_data_view ? 1 : 0;
  editor->selection_ops.view_mode = record->sprite_data_view ? 2 : 0;
  w.view_effect = effect;
}

void DrawPreviewWindow(Editor *editor) {
  FollowEffectSpriteDataView(editor);
  // The bake's modal stands over every window.
  DrawBakeSpriteDataModal(editor);
  PreviewRenderer &p = editor->preview;
  if (!p.ready) return;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  if (dock::Begin("Preview", nullptr, flags) && switch_view(editor)) {
    emb_effect_descriptor *effect = current_effect(editor);
    draw_tool_row(editor, effect);
    if (editor->options.sprite_data_view && effect) {
      editor->view_mode = kViewSpriteData;
      editor->sprite_view_drawn = 1;
      DrawSpriteDataPanel(editor);
    } else {
      if (editor->view_mode == kViewSpriteData) editor->view_mode = kViewPreview;
      if (editor->resimulate_on_edit && effect) DrawPlaybackRow(editor, effect);
      editor->preview_drawn = 1;
      draw_tool_popups(editor, effect);
      DrawPreviewCanvas(editor, "preview_canvas");
      DrawPathNodeContextMenu(*editor);
      DrawPathToolbar(*editor,
                      ImVec2(editor->preview.window.canvas_origin[0], editor->preview.window.canvas_origin[1]));
      draw_statistics(editor);
      DrawPresetThumbnailOverlay(editor);
    }
  }
  dock::End();
  ImGui::PopStyleVar(2);
}

}  // namespace emb_editor
