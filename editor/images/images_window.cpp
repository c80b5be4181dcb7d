// The Images window: the tool row, the filter, the grid of thumbnails with
// their tooltips, context menus and the marker of the current emitter's
// image, the pending imports, the "Rename Image" modal and the "Image
// Viewer" popup; assigning an image to an emitter; and the joining of the
// window and its modals to the frame (see images_window.h).
#include "images/images_window.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "images/editor_images.h"
#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "lookup/lookup_internal.h"
#include "preview/preview.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"
#include "windows/library_tree.h"

namespace emb_editor {

namespace {

constexpr const char *kIconImageOptions = "\xef\x8f\x9f";  // U+F3DF
constexpr const char *kIconCurrentImage = "\xef\x8e\x88";  // U+F388
constexpr const char *kIconRenamed = "\xef\x83\xa0";  // U+F0E0

constexpr const char *kFilterLabels[kImageFilterCount] = {"All Images",   "Particles",     "Masks",
                                                          "Image Layers", "Emission Maps", "Unused"};
// Entry i names bit i of an image's usage mask; ImageUsageText relies on this order.
constexpr const char *kUsageNames[4] = {"Particle", "Mask", "Image Layer", "Emission Map"};

// The grid's width when it is shown in a popup: a third of a wide main
// window, else half of it, and never less than twelve cells.
float PickerWidth(Editor &editor, float thumbnail) {
  const float screen = ScreenSize(editor).x;
  // A window 2400 wide gives a share of 800. At a DPI factor of 1, with thumbnails of 64 and a
  // spacing of 8, twelve cells take (64 + 8) * 12 = 864, so 864 is returned.
  const float share = screen > 2000 ? screen / 3 : screen / 2;
  const float cells = (thumbnail + ImGui::GetStyle().ItemSpacing.x) * editor.dpi_factor * 12;
  return share > cells ? share : cells;
}

// The image the current effect's particle emitter draws (0: none).
uint64_t SelectedEmitterImage(Editor &editor) {
  if (!editor.selection.HasCurrentEffect() || !editor.selection.HasSelectedEmitter()) return 0;
  const emb_spawn_controls *controls = emb__get_spawn_controls(editor.selection.GetSelectedEmitter());
  return controls ? controls->image_hash : 0;
}

// A thumbnail: the frame's texture when it has one, else a plain button of
// the same size (the image is still being uploaded).
bool Thumbnail(const FrameRegion *frame, const char *id, float size) {
  if (const orzo_atlas_region *texture = FrameTexture(frame)) return orzo_imgui_ImageButton(texture, id, size, size, 1);
  // The ## prefix hides the name and keeps it as the widget's ID. A name too long for the buffer
  // is cut off; the caller's PushID still tells two such buttons apart.
  char label[300];
  std::snprintf(label, sizeof label, "##%s", id);
  return ImGui::Button(label, ImVec2(size + 2, size + 2));
}

void ContextMenu(Editor &editor, ImageEntry &entry) {
  ImagesWindowState &ui = ImagesUi();
  ImageLibrary &images = editor.images;
  const bool is_default = entry.hash == images.default_hash;
  // The popup belongs to the last item drawn, so this has to be called while the thumbnail is
  // still that item and its PushID is in force.
  if (!ImGui::BeginPopupContextItem()) return;
  // A new effect, or an emitter of the current effect, from a preset, drawn
  // with this image.
  AddFromLibraryMenu(editor, "Add New Effect to Library", true, true, false, &entry);
  AddEmitterFromLibraryMenu(editor, "Add Emitter", editor.selection.HasCurrentEffect(), false, &entry);
  if (ImGui::MenuItem("View Image")) {
    // The viewer and the rename modal are only asked for here. Opening them inside this menu would
    // give their names another ID than the one RenameModal and DrawImageViewer look up.
    ui.viewer_hash = entry.hash;
    ui.viewer_open = true;
    ui.viewer_frame = 0;
  }
  // The hash is queued and the entry left in place, because the grid is still walking the entries
  // and holds a reference to this one.
  if (ImGui::MenuItem("Delete Image", nullptr, false, !is_default)) images.deleted.push_back(entry.hash);
  editor.ShowToolTipIf(556, is_default);
  if (ImGui::MenuItem("Rename##renameshape")) {
    std::snprintf(ui.rename_buffer, sizeof ui.rename_buffer, "%s", entry.name.c_str());
    ui.rename_open = true;
    ui.rename_target = entry.hash;
  }
  const bool reload = !is_default && editor.files.IsFolderLibrary();
  if (ImGui::MenuItem("Reload from Disk##reloadshape", nullptr, false, reload))
    editor.files.reload_queue.push_back(entry.hash);
  editor.ShowToolTipIf(559, !reload);
  ImageFormatMenu(editor, entry);
  ImGui::EndPopup();
}

void Tooltip(Editor &editor, const ImageEntry &entry) {
  ImGui::BeginTooltip();
  ImGui::Text("%s (%ipx x %ipx)", entry.name.c_str(), int(entry.frame_width), int(entry.frame_height));
  if (entry.frame_count > 1) ImGui::Text("Frame: %i / %i", int(entry.preview_frame + 1), int(entry.frame_count));
  ImGui::Text("Format: %s", ImageFormatName(entry.format));
  ImGui::Text("%llu", static_cast<unsigned long long>(entry.hash));
  DrawImageUsage(editor, entry);
  ImGui::EndTooltip();
}

void RenameModal(Editor &editor) {
  ImagesWindowState &ui = ImagesUi();
  // The flag stays set while the modal is up, so the IsPopupOpen test keeps OpenPopup to one call.
  // The viewer is opened here as well, at the ID level where DrawImageViewer begins it.
  if (ui.rename_open && !ImGui::IsPopupOpen("Rename Image")) ImGui::OpenPopup("Rename Image");
  if (ui.viewer_open && !ImGui::IsPopupOpen("Image Viewer")) ImGui::OpenPopup("Image Viewer");
  if (!ImGui::BeginPopupModal("Rename Image", &ui.rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  // The limit of 62 includes the terminating zero, leaving 61 bytes for the name.
  const bool enter = ImGui::InputText("##NewNameShape", ui.rename_buffer, 62, ImGuiInputTextFlags_EnterReturnsTrue);
  std::string message;
  const bool valid = ValidateImageName(editor.images, ui.rename_buffer, &message, ui.rename_target);
  if (!valid) ImGui::TextUnformatted(message.c_str());
  if (enter && valid) {
    RenameImage(editor, ui.rename_target, ui.rename_buffer, &message);
    ui.rename_open = false;
    ImGui::CloseCurrentPopup();
  }
  if (editor.frame.escape_request) {
    ui.rename_open = false;
    CloseModal(editor);
  }
  ImGui::EndPopup();
}

}  // namespace

ImagesWindowState &ImagesUi() {
  static ImagesWindowState state;
  return state;
}

std::string ImageUsageText(const ImageLibrary &images, const ImageEntry &entry) {
  if (!entry.usage) return entry.hash == images.default_hash ? "Default image" : "Not used";
  std::string text = "Used as:";
  bool first = true;
  // A usage of 5 has bits 0 and 2 set and gives "Used as: Particle, Image Layer".
  for (uint32_t bit = 0; bit < 4; ++bit) {
    if (!(entry.usage & (1u << bit))) continue;
    text += first ? " " : ", ";
    text += kUsageNames[bit];
    first = false;
  }
  return text;
}

uint32_t CountImagesForFilter(const ImageLibrary &images, uint32_t filter) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < images.entries.Count(); ++i)
    if (ImageMatchesFilter(images, images.entries.values.data[i], int32_t(filter))) ++count;
  return count;
}

int32_t WrapViewerFrame(int32_t frame, int32_t count) {
  if (count <= 0) return 0;
  // The remainder of a negative number is not positive in C++, so count is added before the second
  // remainder. With 4 frames, -1 gives (4 - 1) % 4 = 3, and 4 gives 0.
  return (count + frame % count) % count;
}

uint32_t ScrubbedFrame(uint32_t frame_count, float offset, float width) {
  if (frame_count < 2 || !(width > 0)) return 0;
  // With 8 frames on a thumbnail 64 wide, an offset of 20 gives 2.5 and so frame 2. An offset of
  // 64 gives 8, which is held at frame 7, and one left of the thumbnail gives 0. The test below is
  // written as a negation so that a NaN also ends at 0.
  const float at = float(frame_count) * offset / width;
  if (!(at > 0)) return 0;
  return at >= float(frame_count) ? frame_count - 1 : uint32_t(at);
}

const orzo_atlas_region *FrameTexture(const FrameRegion *frame) {
  if (!frame || frame->bindless_index < 0) return nullptr;
  // The region lives in the window's state, keyed by the frame's address, so the returned pointer
  // outlasts this call. It is filled anew each time, so a texture index changed by a new upload is
  // picked up. ReleaseImagesWindowTextures drops all regions, and with them the pointers handed
  // out.
  orzo_atlas_region &region = ImagesUi().thumbnails[frame];
  region = orzo_atlas_region{};
  region.width = uint32_t(frame->width);
  region.height = uint32_t(frame->height);
  for (int i = 0; i < 4; ++i) region.uv[i] = frame->uv[i];
  region.layer = frame->frame_index;
  region.image_layers = frame->frame_count ? frame->frame_count : 1;
  region.image_index = uint32_t(frame->bindless_index);
  region.binding = ORZO_BINDLESS_COLLECTION_IMAGES;
  return &region;
}

void DrawImageUsage(Editor &editor, const ImageEntry &entry) {
  ImGui::TextUnformatted(ImageUsageText(editor.images, entry).c_str());
}

void DrawImageFilter(Editor &editor) {
  ImagesWindowState &ui = ImagesUi();
  if (ui.filter >= kImageFilterCount) ui.filter = kImageFilterAll;
  char preview[64];
  std::snprintf(preview, sizeof preview, "%s (%u)", kFilterLabels[ui.filter],
                CountImagesForFilter(editor.images, ui.filter));
  ImGui::SetNextItemWidth(160 * editor.dpi_factor);
  if (ImGui::BeginCombo("##images_filter", preview, 0)) {
    for (uint32_t kind = 0; kind < kImageFilterCount; ++kind) {
      char label[64];
      std::snprintf(label, sizeof label, "%s (%u)", kFilterLabels[kind], CountImagesForFilter(editor.images, kind));
      if (ImGui::Selectable(label, kind == ui.filter)) ui.filter = kind;
    }
    ImGui::EndCombo();
  }
  ImGui::SetItemTooltip(
      "Show only the images used in a certain way. An image used in more than one way shows under each.");
}

void DrawImageViewer(Editor &editor) {
  ImagesWindowState &ui = ImagesUi();
  // The image is looked up by hash in each frame, so one deleted while the viewer is up is not
  // reached through an old pointer.
  const ImageEntry *entry = editor.images.Find(ui.viewer_hash);
  if (!entry) return;
  const ImVec2 screen = ScreenSize(editor);
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopup("Image Viewer", ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The request is spent once the popup is up. If it stayed set, RenameModal would open the viewer
  // again as soon as the user clicked it away.
  ui.viewer_open = false;
  const int32_t count = int32_t(entry->frame_count ? entry->frame_count : 1);
  // The image may have fewer frames than when the viewer was last drawn, so the frame is brought
  // into range before it is used as an index.
  ui.viewer_frame = WrapViewerFrame(ui.viewer_frame, count);
  const FrameRegion *frame = entry->frames;
  if (count > 1 && entry->collection_image && size_t(ui.viewer_frame) < entry->collection_image->frames.size())
    frame = &entry->collection_image->frames[size_t(ui.viewer_frame)];
  if (const orzo_atlas_region *texture = FrameTexture(frame))
    orzo_imgui_Image(texture, entry->frame_width, entry->frame_height);
  else
    ImGui::Dummy(ImVec2(entry->frame_width, entry->frame_height));
  if (count > 1) {
    const float available = ImGui::GetContentRegionAvail().x;
    if (available > 200) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (available - 200) * 0.5f);
    ImGui::SetNextItemWidth(200);
    ui::PushFlatLook(ImVec2(0, 0));
    // The toolkit's drag has no wrap-around: a step past either end is
    // taken round here, so the last frame is followed by the first.
    int32_t frame_value = ui.viewer_frame;
    // At a speed of 0.1 it takes ten pixels of drag to move one frame. The range reaches one past
    // each end: with 4 frames, 4 wraps to 0 and -1 to 3.
    if (ImGui::DragInt("##Current Frame", &frame_value, 0.1f, -1, count, "%d")) ui.viewer_frame = frame_value;
    ui::PopFlatLook();
    ui.viewer_frame = WrapViewerFrame(ui.viewer_frame, count);
  }
  ImGui::EndPopup();
}

emb_effect_descriptor *ImageAssignTarget(Editor &editor) {
  core::Selection &s = editor.selection;
  if (!s.HasCurrentEffect()) return nullptr;
  if (s.HasSelectedEmitter()) return s.GetSelectedEmitter();
  if (s.HasSelectedRibbon()) return s.GetSelectedRibbon();
  return nullptr;
}

void AssignImageToEmitter(Editor &editor, emb_effect_descriptor *target, const ImageEntry &entry) {
  ImageLibrary &images = editor.images;
  emb_spawn_controls *controls = target ? emb__get_spawn_controls(target) : nullptr;
  // An image missing from the library's own table is refused before anything changes, since the
  // emitter would then hold a hash the library cannot resolve.
  if (!controls || !images.library || !images.library->images.Find(entry.hash)) return;
  const bool animated = entry.frame_count > 1;
  // The stage's update threads read the emitter: it changes only between
  // updates.
  if (editor.preview.stage) emb_CompleteStageUpdate(editor.preview.stage);
  SetEmitterImage(images, target, entry);
  controls->image_start_frame = 0;
  // The end frame is the last index, not the count: 16 frames give 15. A still image gets 0, which
  // clears the range left by an earlier animated one.
  target->core.image_end_frame = animated ? float(entry.frame_count - 1) : 0.0f;
  emb__update_emitter_shape_index(target);
  UploadPreviewLibraryData(&editor);

  // The hash and both frame numbers go into one entry, so the history holds the assignment as one
  // step. The entry is moved into RecordPreparedChange and must not be used after it.
  HistoryEntry change = MakeValueEntry(target);
  change.relink_image = true;
  AppendSnapshotValue(target, &change, "image_hash");
  AppendSnapshotValue(target, &change, "image_start_frame");
  AppendSnapshotValue(target, &change, "image_end_frame");
  RecordPreparedChange(editor.history, target, std::move(change), "image", "%s", entry.name.c_str());
  editor.MarkLibraryChanged();

  emb_effect_descriptor *effect = editor.selection.GetCurrentEffect();
  if (effect) emb__update_emitters_flags(effect);
  // A still image only restarts the effect being played, at its present age when edits are
  // resimulated, else from 0 ms. An animated image goes through the graph refresh and then a
  // restart.
  if (!animated) {
    if (editor.frame.preview_has_effect) {
      if (target->type == embDescriptorType_emitter) emb__update_emitter_flags(target);
      RestartPreviewEffect(&editor, editor.resimulate_on_edit ? editor.frame.playing_effect_age_ms : 0.0f);
    }
  } else {
    editor.RefreshPreviewAfterGraphEdit(nullptr);
    editor.RefreshPreviewAfterEdit(kRefreshRestart);
  }
  images.usage_changed = true;
  editor.MarkLibraryChanged();
}

bool RenameImage(Editor &editor, uint64_t hash, const char *name, std::string *message) {
  ImageLibrary &images = editor.images;
  ImageEntry *entry = images.Find(hash);
  if (!entry || !ValidateImageName(images, name, message, hash)) return false;
  if (std::strcmp(entry->name.c_str(), name) != 0) {
    entry->name.Set(name);
    // The name is held twice, in the editor's entry and in the library's record, and both have to
    // change together.
    if (images.library)
      if (emb_image_data *record = images.library->images.Find(hash)) record->file_name.Set(name);
    // Image effects keep the name of their image beside its hash.
    ReplaceImageInPostEffects(images, hash, hash);
    editor.notifications.Notify(kIconRenamed, "Image renamed", "%s", "");
  }
  editor.MarkLibraryChanged();
  return true;
}

void DrawImagesWindow(Editor &editor, bool picker) {
  ImagesWindowState &ui = ImagesUi();
  ImageLibrary &images = editor.images;
  const float dpi = editor.dpi_factor;
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 10));
  if (ImGui::Button("Load")) {
    ImageImportContext context = EditorImageContext(editor);
    LoadParticleImageDialog(context, picker, nullptr);
  }
  ImGui::SameLine();
  char options[32];
  std::snprintf(options, sizeof options, "%s###shapeoptions", kIconImageOptions);
  if (ImGui::Button(options)) ImGui::OpenPopup("Image Options");
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  if (ImGui::BeginPopup("Image Options")) {
    ImageOptionsMenu(editor);
    ImGui::EndPopup();
  }
  // While a request is waiting or a file job runs on its own thread, the library's entries are not
  // touched: the tool row is drawn and the grid, with its modals, is left out for that frame.
  if (editor.requests.Pending() || editor.files.job_busy.load() || !images.library) return;
  RefreshImageUsageIfChanged(images);

  const float s = 64 * dpi;
  const ImGuiStyle &style = ImGui::GetStyle();
  float width = 0;
  if (picker) {
    FilterImagesByUsage(images, kImageUsageParticle, &ui.visible);
    width = PickerWidth(editor, s);
  } else {
    ImGui::SameLine();
    DrawImageFilter(editor);
    ui.visible.clear();
    for (uint32_t i = 0; i < images.entries.Count(); ++i)
      if (ImageMatchesFilter(images, images.entries.values.data[i], int32_t(ui.filter))) ui.visible.push_back(i);
    width = ImGui::GetContentRegionAvail().x;
  }
  const uint64_t selected_image = SelectedEmitterImage(editor);
  ImageWorker &worker = TheImageWorker();
  bool last_marked = false;
  for (uint32_t index : ui.visible) {
    // The menus drawn inside this loop can run commands, so each index is checked again against
    // the current count.
    if (index >= images.entries.Count()) continue;
    ImageEntry &entry = images.entries.values.data[index];
    ImageFormat converting_to = 0;
    const bool converting = worker.FindPendingConversion(entry.hash, &converting_to);
    ImGui::PushID(int(index));
    if (converting) ImGui::BeginDisabled();
    const bool animated = entry.frame_count > 1 && entry.collection_image;
    const ImVec2 cursor = ImGui::GetCursorPos();
    const FrameRegion *frame = entry.frames;
    if (animated && entry.preview_frame < entry.collection_image->frames.size())
      frame = &entry.collection_image->frames[entry.preview_frame];
    const bool clicked = Thumbnail(frame, animated ? entry.creation_name.c_str() : entry.name.c_str(), s);
    if (clicked) {
      if (picker) ImGui::CloseCurrentPopup();
      if (emb_effect_descriptor *target = ImageAssignTarget(editor)) AssignImageToEmitter(editor, target, entry);
    }
    if (!converting && ImGui::IsItemHovered()) {
      if (animated) {
        // GetCursorPos counts from the start of the scrolled contents, so the window position is
        // taken off and the scroll added back. A mouse at 530, a window at 400 and a thumbnail at
        // 100 without scrolling give an offset of 30.
        const float offset = ImGui::GetMousePos().x - cursor.x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
        entry.preview_frame = ScrubbedFrame(entry.frame_count, offset, ImGui::GetItemRectSize().x);
      }
      Tooltip(editor, entry);
    }
    if (converting) {
      ImGui::EndDisabled();
      DrawImportSpinner(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), dpi);
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s\nConverting to %s...", entry.name.c_str(), ImageFormatName(converting_to));
    } else {
      ContextMenu(editor, entry);
    }
    last_marked = entry.hash == selected_image && selected_image != 0;
    ImGui::SameLine();
    if (last_marked) {
      // The marker is laid over the thumbnail's right part: the cursor steps back from the end of
      // the row, draws the icon and returns to where the next thumbnail goes.
      const ImVec2 p = ImGui::GetCursorPos();
      ImGui::SetCursorPosX(p.x - 28 * dpi);
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.86f, 0.31f, 0.02f, 1));
      ImGui::TextUnformatted(kIconCurrentImage);
      ImGui::PopStyleColor();
      ImGui::SetCursorPos(p);
    }
    // SameLine has moved the cursor to the next cell, and the row ends when that cell would not
    // fit. With s at 64, a spacing of 8 and a width of 300, it ends once x is above 244.
    if (ImGui::GetCursorPos().x + s - style.ItemSpacing.x > width) {
      // The marker was an item of its own, so the row is joined again first; NewLine then moves
      // down by the thumbnail's height and not by that of a text line.
      if (last_marked) ImGui::SameLine();
      ImGui::NewLine();
      last_marked = false;
    }
    ImGui::PopID();
  }
  bool pending_on_line = false;
  // The placeholders go on in the row the grid left open. They share one label, so the job ID
  // tells them apart.
  for (const PendingImport &pending : worker.GetPendingImageImports()) {
    ImGui::PushID(int(pending.job_id));
    ImGui::BeginDisabled(true);
    ImGui::Button("##importingshape", ImVec2(s + 2, s + 2));
    ImGui::EndDisabled();
    DrawImportSpinner(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), dpi);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s\nImporting as %s...", pending.name.c_str(), ImageFormatName(pending.target));
    ImGui::PopID();
    ImGui::SameLine();
    pending_on_line = true;
    if (ImGui::GetCursorPos().x + s - style.ItemSpacing.x > width) {
      ImGui::NewLine();
      pending_on_line = false;
    }
  }
  // The loops leave the cursor moved by SameLine or NewLine with no item after it. The empty Dummy
  // gives ImGui that item, so the contents' size is settled.
  if (last_marked || pending_on_line || !ui.visible.empty()) ImGui::Dummy(ImVec2(0, 0));
  // Both calls stand outside the grid's PushID, so the popup names give the same IDs when opened
  // and when begun. RenameModal comes first because it also opens the viewer.
  RenameModal(editor);
  DrawImageViewer(editor);
}

// ---------------------------------------------------------------------------
// The import dialog's picture and the hosts' assignment.

void SetImportPreviewPicture(Editor &editor, const ImageBitmap &bitmap) {
  ImagesWindowState &ui = ImagesUi();
  // The old picture goes first, so a bitmap that is empty or does not have 4 channels leaves the
  // dialog with no picture.
  if (ui.import_preview_ready) orzo_FreeImage(ui.import_preview_image);
  ui.import_preview_image = orzo_handle{};
  ui.import_preview_ready = false;
  if (!editor.device || !bitmap.pixels || !bitmap.width || !bitmap.height || bitmap.channels != 4) return;
  std::vector<uint8_t> texels(size_t(bitmap.width) * bitmap.height * 4);
  // Rows are copied one by one because the stride may be larger than a row: at a width of 100, 400
  // bytes are taken from each row, however far apart the rows lie.
  for (uint32_t y = 0; y < bitmap.height; ++y)
    std::memcpy(texels.data() + size_t(y) * bitmap.width * 4, bitmap.pixels + size_t(y) * bitmap.stride,
                size_t(bitmap.width) * 4);
  orzo_image_info info = orzo_CreateImageInfo(bitmap.width, bitmap.height);
  info.flags = ORZO_IMAGE_DEVICE_LOCAL | ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST | ORZO_IMAGE_ARRAY_VIEW;
  orzo_handle handle = orzo_CreateImageWithPixels(editor.device, texels.data(), texels.size(), &info);
  orzo_image *image = orzo_GetImage(handle);
  // Without a bindless index the image could not be sampled, so it is freed and the ready flag
  // stays false.
  if (!image || orzo_AcquireSampledImageIndex(editor.device, image, ORZO_BINDLESS_COLLECTION_IMAGES) < 0) {
    orzo_FreeImage(handle);
    return;
  }
  ui.import_preview_image = handle;
  orzo_NewAtlasRegion(&ui.import_preview_region);
  ui.import_preview_region.width = bitmap.width;
  ui.import_preview_region.height = bitmap.height;
  orzo_BindAtlasRegionToImage(&ui.import_preview_region, ORZO_BINDLESS_COLLECTION_IMAGES, image);
  ui.import_preview_ready = true;
}

void ReleaseImagesWindowTextures() {
  ImagesWindowState &ui = ImagesUi();
  if (ui.import_preview_ready) orzo_FreeImage(ui.import_preview_image);
  ui.import_preview_image = orzo_handle{};
  ui.import_preview_ready = false;
  ui.thumbnails.clear();
}

void EditorImageHost::AssignToSelectedEmitter(const ImageEntry &entry) {
  // A host without an editor, or with import set, drops the call; the two methods below follow the
  // same rule.
  if (!editor || import) return;
  if (emb_effect_descriptor *target = ImageAssignTarget(*editor)) AssignImageToEmitter(*editor, target, entry);
}

void EditorImageHost::SetImportPreviewTexture(const ImageBitmap &bitmap) {
  if (editor && !import) SetImportPreviewPicture(*editor, bitmap);
}

void EditorImageHost::MarkLibraryChanged() {
  if (editor && !import) editor->MarkLibraryChanged();
}

// The hooks are handed the editor at each call and capture nothing, so they do not hold on to the
// reference passed here.
void JoinImagesWindowToEditor(Editor &editor) {
  FrameWindows &w = editor.frame.windows;
  w.images = [](Editor &e) { DrawImagesWindow(e, false); };
  w.import_image_modal = DrawImportImageModal;
  w.convert_image_modal = ConvertImageModal;
  w.convert_all_images_modal = ConvertAllImagesModal;
  w.image_name_clash_modal = DrawImageNameClashModal;
  editor.frame.commands.load_particle_image = [](Editor &e) {
    ImageImportContext context = EditorImageContext(e);
    LoadParticleImageDialog(context, false, nullptr);
  };
}

}  // namespace emb_editor
