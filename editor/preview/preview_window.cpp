// The Preview window: a docked window filled with the preview image (the
// tonemapped target at the window's size).
#include <imgui.h>

#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/editor.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "preview/preview.h"
#include "preview/preview_internal.h"
#include "ui/dock/dock.h"
#include "ui/imgui_renderer.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

// The Sprite Data view in place of the live preview: the current effect is
// baked once on the bake thread, the first time there is one, and played
// back once the bake is done (the interface keeps running meanwhile).
void show_sprite_data_view(Editor *editor) {
  editor->sprite_view_drawn = 1;
  EditorOptions &options = editor->options;
  emb_effect_descriptor *effect = editor->selection.HasCurrentEffect() ? editor->selection.GetCurrentEffect() : nullptr;
  if (editor->FinishSpriteDataBake() && effect && !editor->RecordPlaybackAnimation(effect))
    std::printf("Sprite Data view: the effect could not be recorded.\n");
  if (options.sprite_data_view_tried || !effect) return;
  options.sprite_data_view_tried = true;
  // An effect never baked gets the default settings with the Sprite Data
  // panel's length.
  if (!emb__get_descriptor_sprite_data_settings(effect) && effect->library &&
      emb__add_sprite_data_settings(effect->library, effect) != EMB_NO_INDEX)
    if (emb_sprite_data_settings *settings = emb__get_descriptor_sprite_data_settings(effect))
      settings->frames = editor->preview.layers.sprite_data_length;
  if (!editor->StartSpriteDataBake() && !editor->RecordPlaybackAnimation(effect))
    std::printf("Sprite Data view: the effect could not be recorded.\n");
}

// The tool row, laid over the top left of the image (the image keeps the
// whole window): with an effect to show, the outline toggles between two
// separators.
void draw_tool_row(Editor *editor) {
  if (!editor->selection.HasCurrentEffect()) return;
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ui::StripSeparator(editor->dpi_factor);
  DrawOutlinesToggle(*editor);
  ImGui::SameLine(0, -1);
  ui::StripSeparator(editor->dpi_factor);
  // The current effect's post-processing of the preview.
  EditRecord *record = FindEditRecord(editor->history, editor->selection.GetCurrentEffect());
  ImGui::SameLine(0, -1);
  if (ImGui::Button("\xef\x92\x99##post_processing") && record)  // U+F499
    ImGui::OpenPopup("post_processing_controls");
  editor->ShowToolTip(471);
  ImGui::NewLine();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  if (record) DrawPostProcessingControls(editor, &record->post_process);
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

}  // namespace

void DrawPreviewWindow(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  if (!p.ready) return;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  if (dock::Begin("Preview", nullptr, flags)) {
    ImVec2 size = ImGui::GetContentRegionAvail();
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    if (size.x >= 1.0f && size.y >= 1.0f) {
      p.preview_width = size.x * (scale.x > 0 ? scale.x : 1.0f);
      p.preview_height = size.y * (scale.y > 0 ? scale.y : 1.0f);
      p.preview_region.width = uint32_t(p.preview_width);
      p.preview_region.height = uint32_t(p.preview_height);
      // The canvas takes the mouse (a left drag does not move the window),
      // and the image is drawn over it.
      const ImVec2 at = ImGui::GetCursorScreenPos(), cursor = ImGui::GetCursorPos();
      // The tool row's buttons lie over the canvas and take the mouse there.
      ImGui::SetNextItemAllowOverlap();
      ImGui::InvisibleButton("preview_canvas", size,
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
      const bool hovered = ImGui::IsItemHovered();
      ImGui::SetCursorPos(cursor);
      // The callback stores "Tonemapped Target"'s index in the region and
      // binds the interface's image pipeline for the image after it.
      ImGui::GetWindowDrawList()->AddCallback(PreviewImageCallback, editor);
      orzo_imgui_Image(&p.preview_region, size.x, size.y);
      track_canvas_mouse(editor, at, size, hovered);
      ImGui::SetCursorPos(cursor);
      draw_tool_row(editor);
      if (editor->options.sprite_data_view)
        show_sprite_data_view(editor);
      else
        editor->preview_drawn = 1;
      DrawPresetThumbnailOverlay(editor);
    }
  }
  dock::End();
  ImGui::PopStyleVar(2);
}

}  // namespace emb_editor
