// The Import Library window: the import library as a read-only tree whose
// rows are dragged into the open library, the import-all and image buttons,
// the filter, and the end of the import (see library_tree.h).
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "files/file_jobs_internal.h"
#include "images/images_window.h"
#include "imgui.h"
#include "library/editing_internal.h"
#include "library/queries_internal.h"
#include "requests/pending_operations.h"
#include "ui/dock/dock.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"
#include "windows/library_tree.h"
#include "windows/library_tree_internal.h"

namespace emb_editor {

namespace {

constexpr const char kIconImportAll[] = "\xef\x92\x95";  // U+F495
constexpr const char kIconImages[] = "\xef\x99\xbe";  // U+F67E
constexpr const char kIconFinish[] = "\xef\x83\xa0";  // U+F0E0
constexpr const char kIconClear[] = "\xef\x94\xbe";  // U+F53E
constexpr const char kIconFolder[] = "\xef\x90\x82";  // U+F402

// Filtering starts at three characters: "ab" leaves the whole tree visible, "abc" narrows it.
bool Filtering(const Editor &editor) { return std::strlen(editor.library_tree.import_filter) >= 3; }

// NameFilterMatches reports a match with a result of zero or more. While the filter is too short,
// every effect passes.
bool PassesFilter(Editor &editor, const emb_effect_descriptor *effect) {
  return !Filtering(editor) || NameFilterMatches(effect->name.c_str(), editor.library_tree.import_filter) >= 0;
}

// The pointer and the object tag are tested before the roots are read. A library without roots
// counts as not shown, even with the window flag set.
bool ImportLibraryShown(Editor &editor) {
  emb_effect_library *library = editor.files.imported.library;
  return library && emb__has_object_tag(library, emb_object_effect_library) && library->roots.size &&
         editor.files.import_window;
}

// The images of the import library as thumbnails: the button imports them
// all, a thumbnail dragged onto the Images window imports that one.
void AvailableImages(Editor &editor) {
  // ToolBar opens this popup under the same name and in the same window; the two strings must
  // match. EndPopup belongs only to a BeginPopup that returned true.
  if (!ImGui::BeginPopup("available_shapes")) return;
  DrawImportImagesList(editor, true, editor.import_images);
  CloseModal(editor);
  ImGui::EndPopup();
}

// Returns true when the finish button was pressed (the window then ends).
bool ToolBar(Editor &editor) {
  ui::PushFlatLook(ImVec2(0, 6));
  if (ImGui::Button((std::string(kIconImportAll) + "##import_all").c_str()))
    editor.frame.pending_operations.push_back({0, 0, 0, kOperationImportAll});
  editor.ShowToolTip(467);
  ImGui::SameLine();
  ui::StripSeparator(editor.dpi_factor);
  if (ImGui::Button((std::string(kIconImages) + "##import_shapes").c_str())) ImGui::OpenPopup("available_shapes");
  editor.ShowToolTip(468);
  ImGui::SameLine();
  ui::StripSeparator(editor.dpi_factor);
  if (ImGui::Button((std::string(kIconFinish) + "##finish_import").c_str())) {
    // This path leaves early, so it needs its own pop to balance the push at the top.
    ui::PopFlatLook();
    FinishImport(editor);
    // FinishImport has freed the import library by now. The result tells the window to stop before
    // it reads the library again.
    return true;
  }
  editor.ShowToolTip(470);
  ui::PopFlatLook();
  return false;
}

}  // namespace

// Finds where the previewed effect stands: on the floor where the camera looks, if that is nearer
// than effect_z_offset, otherwise that far along the view. With the camera at height 5 looking
// straight down at a floor at 0, an offset of 10 gives the floor point, while an offset of 3 gives
// a point at height 2.
orzo_vec3 ImportPreviewPosition(const orzo_camera &camera, const emb_preview_camera_settings &settings) {
  float distance = 0;
  orzo_vec3 hit{};
  if (orzo_RayIntersectPlane(camera.position, camera.front, orzo_Vec3Set(0, settings.floor_height, 0),
                             orzo_Vec3Set(0, 1, 0), &distance, &hit) &&
      distance < settings.effect_z_offset)
    return hit;
  // Reached when the ray misses the floor or meets it at or beyond the offset.
  orzo_vec3 along{}, at{};
  orzo_ScaleVec3(&along, camera.front, settings.effect_z_offset);
  orzo_AddVec3(&at, camera.position, along);
  return at;
}

// Plays an effect of the import library itself, not a copy, so the stage must be reset before that
// library is freed. Returns true only when the effect was added to the stage.
bool PreviewImportEffect(Editor &editor, emb_effect_descriptor *effect) {
  PreviewRenderer &p = editor.preview;
  emb_effect_library *library = editor.files.imported.library;
  // All refusals come before the first change, so a call that fails here leaves selection and
  // stage alone.
  if (!effect || !library || effect->library != library || !p.stage) return false;
  editor.selection_ops.ForgetSelection();
  // The stage's update is completed before its effects are reclaimed, so the two do not overlap.
  emb_CompleteStageUpdate(p.stage);
  emb_ReclaimStage(p.stage);
  // This changes the import effect directly: emitters that were switched off are on from now on.
  emb__enable_all_emitters(effect);
  const uint32_t handle = emb__add_effect_to_stage(p.stage, effect);
  // Set ahead of the upload, which is handed the editor and no library.
  p.library = library;
  // The import library's data are normally uploaded when it loads.
  if (p.import_draw.uploaded_library != library) UploadPreviewLibraryData(&editor);
  // By now the old selection is gone and the stage has been reclaimed, so a failed add leaves the
  // preview without this effect.
  if (handle == EMB_NO_INDEX) return false;
  p.effect = effect;
  p.effect_handle = handle;
  editor.selection_ops.preview_handle = int32_t(handle);
  editor.selection_ops.current_effect_name = effect->name.c_str();
  editor.selection_ops.camera_settings_index = effect->preview_camera;
  editor.library_tree.previewed_import = effect;
  if (const emb_preview_camera_settings *settings = emb__effect_camera_settings(effect)) {
    p.camera_settings = *settings;
    // The camera has to be moved first, because ImportPreviewPosition reads its position and
    // direction.
    core::ApplyCameraSettings(*settings, &editor.cameras.preview);
    const orzo_vec3 at = ImportPreviewPosition(editor.cameras.preview, *settings);
    // The position is kept in two places, here for the editor and on the stage for the playing
    // effect, and both must agree.
    float *position = editor.selection_ops.effect_position;
    position[0] = at.x;
    position[1] = at.y;
    position[2] = at.z;
    emb_SetEffectPositionVec3(p.stage, handle, position);
  }
  editor.autoplay_clock = 0;
  return true;
}

// Ends the import by taking down everything that refers to the import library, then the library
// itself. The order matters: stage and GPU data first, then the tree's pointers, then the
// document.
void FinishImport(Editor &editor) {
  ResetPreviewStage(editor);
  // An import effect in the preview goes before its library does.
  ReleaseImportLibraryData(&editor);
  LibraryFiles &files = editor.files;
  // The import library's images and GPU data go first (this is the main
  // thread, so the release runs here rather than through a request).
  if (files.hooks.release_library && files.imported.library) files.hooks.release_library(files.imported.library, true);
  // The tree state holds pointers such as previewed_import, which would dangle once the document
  // is freed.
  ForgetLibraryTreeState(editor, true);
  FreeDocument(files.imported, nullptr);
  files.import_window = false;
}

// Draws a folder and the effects directly in it. While filtering, a folder without a matching
// child is left out; the folder's own name is not tested.
void ImportFolderNode(Editor &editor, emb_effect_descriptor *folder) {
  ImGuiTreeNodeFlags flags =
      ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth;
  if (!folder->children.size) flags |= ImGuiTreeNodeFlags_Leaf;
  if (Filtering(editor)) {
    bool match = false;
    for (const emb_effect_descriptor *child : folder->children)
      if (PassesFilter(editor, child)) match = true;
    if (!match) return;
    // Repeated every frame, so a folder with matches cannot be collapsed while the filter is
    // active.
    ImGui::SetNextItemOpen(true);
  }
  char label[64];
  // ImGui takes the ID from the part starting at ###, so it depends on the uid and not on the
  // visible name, and equal names do not clash.
  std::snprintf(label, sizeof label, "%s  %s###import_folder%u", kIconFolder, folder->name.c_str(), folder->uid);
  const bool open = ImGui::TreeNodeEx(label, flags);
  // Attached before the check for an open node, so that a collapsed folder can be dragged as well.
  TreeDragSource(editor, folder, true);
  if (!open) return;
  for (emb_effect_descriptor *child : folder->children)
    if (child->type == embDescriptorType_effect && PassesFilter(editor, child)) ImportEffectNode(editor, child);
  ImGui::TreePop();
}

// Draws an effect and, through ImportEmitterNode, its emitters. The two call each other, so nested
// effects show to any depth. The filter is applied by the callers for top-level effects and folder
// children; what lies below a shown effect is not filtered.
void ImportEffectNode(Editor &editor, emb_effect_descriptor *effect) {
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding;
  if (!effect->children.size) flags |= ImGuiTreeNodeFlags_Leaf;
  char label[128];
  std::snprintf(label, sizeof label, "%s###import_effect%u", effect->name.c_str(), effect->uid);
  const bool open = ImGui::TreeNodeEx(label, flags);
  TreeDragSource(editor, effect, true);
  // True only in the frame the row becomes active, so holding the button does not restart the
  // preview each frame.
  if (ImGui::IsItemActivated()) PreviewImportEffect(editor, effect);
  if (ImGui::BeginPopupContextItem()) {
    if (ImGui::MenuItem("Import Effect to Library with Images"))
      editor.frame.pending_operations.push_back({effect->path_hash, effect->path_hash, 0, kOperationImportEffect});
    ImGui::EndPopup();
  }
  if (!open) return;
  for (emb_effect_descriptor *child : effect->children) ImportEmitterNode(editor, child);
  ImGui::TreePop();
}

void ImportEmitterNode(Editor &editor, emb_effect_descriptor *emitter) {
  ImGuiTreeNodeFlags flags =
      ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth;
  if (!emitter->children.size) flags |= ImGuiTreeNodeFlags_Leaf;
  char label[160];
  // The leading spaces keep the name clear of the thumbnail, which is drawn just before the row.
  // The uid after ## stays hidden, and the part from ### alone makes the ID.
  std::snprintf(label, sizeof label, "         %s##%u###import_emitter%u", emitter->name.c_str(), emitter->uid,
                emitter->uid);
  EmitterRowThumbnail(editor, emitter);
  // A closed node pushes nothing onto ImGui's tree stack, so this return must skip TreePop.
  if (!ImGui::TreeNodeEx(label, flags)) return;
  TreeDragSource(editor, emitter, true);
  for (emb_effect_descriptor *child : emitter->children)
    if (child->type == embDescriptorType_effect) ImportEffectNode(editor, child);
  ImGui::TreePop();
}

void ImportLibraryWindow(Editor &editor) {
  if (!ImportLibraryShown(editor)) return;
  if (!dock::Begin("Import Library", nullptr, 0)) {
    // End is called even when Begin returns false, here as on the other ways out.
    dock::End();
    return;
  }
  // No autoplay restarts a previewed import effect while the window is open.
  editor.autoplay_clock = 0;
  if (ToolBar(editor)) {
    dock::End();
    return;
  }
  AvailableImages(editor);
  // Read only after ToolBar, which may have ended the import and freed the library.
  emb_effect_library *library = editor.files.imported.library;
  LibraryTreeState &tree = editor.library_tree;
  ImGui::InputTextWithHint("##Filter Effects", "Filter Effects", tree.import_filter, sizeof tree.import_filter);
  ImGui::SameLine();
  ui::PushFlatLook(ImVec2(0, 6));
  // A zero in the first byte makes the filter an empty string, which shows the whole tree again.
  if (ImGui::Button(kIconClear)) tree.import_filter[0] = 0;
  ui::PopFlatLook();
  ImGui::Separator();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // A size of zero takes all the space left, so the tree scrolls by itself while the buttons and
  // the filter stay in place.
  ImGui::BeginChild("importtreelist", ImVec2(0, 0));
  for (emb_effect_descriptor *root : library->roots) {
    if (root->type == embDescriptorType_folder)
      ImportFolderNode(editor, root);
    else if (PassesFilter(editor, root))
      ImportEffectNode(editor, root);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  dock::End();
}

}  // namespace emb_editor
