// The "Import Image" modal (frame layout, scale, kind, the preview with its
// frame grid), the "Image Name In Use" modal and the import library's image
// list (see images_window.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/editor.h"
#include "images/editor_images.h"
#include "images/image_resize.h"
#include "images/images_window.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Draws the import dialogs and the thumbnail list anew each UI frame, with the lasting state held
// in the shared ImageImportState and ImagesUi(). The import dialog copies the frame layout into
// locals, lets the widgets edit it, writes it back and clamps it before the frame grid and the fit
// test read it. Its OK button stores nothing in the library: it only raises import_requested and
// closes the popup. The name clash dialog holds a pending bitmap until the user cancels, which
// frees it, or accepts a valid name, which passes it on to OpenImageImport. The thumbnail list
// reads library entries and writes back only the previewed frame.
constexpr const char *kIconScaled = "\xef\x99\x82";  // U+F642
constexpr const char *kIconDragImage = "\xef\x98\x9f";  // U+F61F
// ImportFrameCount does not apply this ceiling itself, so its result has to be capped before use,
// as the dialog and ClampImportFrames do.
constexpr uint32_t kMostFrames = 256;
const ImVec4 kWarningColour(1.0f, 0.6f, 0.2f, 1.0f);

// The kinds the dialog offers, in its order.
constexpr ImageFormat kImportChoices[] = {
    ImageFormat_Rgba,    ImageFormat_LuminanceAlpha,    ImageFormat_Luminance,    ImageFormat_Alpha,
    ImageFormat_RgbaBc7, ImageFormat_LuminanceAlphaBc5, ImageFormat_LuminanceBc4, ImageFormat_AlphaBc4};

// A pair of small flat buttons; 1 when the first was pressed, 2 the second.
int HalfDoubleButtons(const char *half, const char *twice) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  // SameLine takes its gap from the spacing in force when it is called, so zero here makes the two
  // buttons touch.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  int pressed = 0;
  if (ImGui::Button(half)) pressed = 1;
  ImGui::SameLine();
  if (ImGui::Button(twice)) pressed = 2;
  // Leaves the cursor on the same line, so the caller's next widget sits right against the pair.
  // Call this helper directly before the widget it belongs to.
  ImGui::SameLine();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  return pressed;
}

// Pair each call with PopModalButtons, which pops exactly two style variables and two colours.
// Widths for centring must be measured between the two calls, while the larger padding is in
// force.
void PushModalButtons() {
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 10));
}

void PopModalButtons() {
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

// Applies to the next window begun, so it must come just before BeginPopupModal. The Appearing
// condition centres the popup only as it opens, which lets the user drag it away afterwards.
void CentreOnScreen(Editor &editor) {
  const ImVec2 screen = ScreenSize(editor);
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

}  // namespace

// Divides areas rather than counting whole columns and rows: a 256 x 128 image with 64 x 64 frames
// gives 32768 / 4096 = 8.
uint32_t ImportFrameCount(uint32_t width, uint32_t height, int32_t frame_width, int32_t frame_height) {
  const float frame_area = float(frame_width) * float(frame_height);
  // A zero frame side would divide by zero below, so it counts as one frame.
  if (!(frame_area > 0)) return 1;
  return uint32_t(std::floor(float(width) * float(height) / frame_area));
}

// The upper limits come before the raise to 1. With an empty bitmap a side is first cut to 0 and
// then lifted to 1, so no count or side leaves here as zero.
void ClampImportFrames(ImageImportState &state) {
  if (state.frame_count > kMostFrames) state.frame_count = kMostFrames;
  if (state.frame_count == 0) state.frame_count = 1;
  if (state.frame_width > state.bitmap.width) state.frame_width = state.bitmap.width;
  if (state.frame_height > state.bitmap.height) state.frame_height = state.bitmap.height;
  if (state.frame_width == 0) state.frame_width = 1;
  if (state.frame_height == 0) state.frame_height = 1;
}

// Compares areas in 64 bits so the products do not wrap at 32. A 256 x 256 image takes sixteen 64
// x 64 frames exactly, and a seventeenth fails.
bool ImportFramesFit(const ImageImportState &state) {
  return uint64_t(state.frame_count) * state.frame_width * state.frame_height <=
         uint64_t(state.bitmap.width) * state.bitmap.height;
}

std::vector<ImportFrameCell> ImportFrameCells(const ImageImportState &state, float shown_width, float shown_height,
                                              float limit, ImVec2 *cell_size) {
  std::vector<ImportFrameCell> cells;
  // Guards the divisions below and the row walk, which needs a frame width above zero to advance.
  // cell_size is left untouched in this case.
  if (!state.bitmap.width || !state.bitmap.height || !state.frame_width || !state.frame_height) return cells;
  // A cell is the frame size carried over to the preview's scale: a 64 pixel frame of a 1000 pixel
  // image shown 500 wide becomes 32.
  const ImVec2 cell(float(state.frame_width) * shown_width / float(state.bitmap.width),
                    float(state.frame_height) * shown_height / float(state.bitmap.height));
  if (cell_size) *cell_size = cell;
  int32_t column = 0, row = 0;
  // Pixels left in the current row. It is signed because the last frame of a row may run past the
  // edge: width 100 with frames of 60 goes 100, 40, -20, so such a row has two cells.
  int64_t remaining = state.bitmap.width;
  for (uint32_t i = 0; i < state.frame_count; ++i) {
    // Stops at the first row that would start at or below the limit, however many frames are still
    // to come.
    if (float(row) * cell.y >= limit) break;
    cells.push_back({float(column) * cell.x, float(row) * cell.y});
    ++column;
    remaining -= state.frame_width;
    if (remaining <= 0) {
      column = 0;
      ++row;
      remaining = state.bitmap.width;
    }
  }
  return cells;
}

// Replaces the import bitmap with a resized copy. Each false return comes before the old pixels
// are freed, so a failed scale leaves the state as it was.
bool ScaleImportImage(ImageImportContext &context, float scale) {
  ImageImportState &state = *context.import;
  const ImageBitmap &source = state.bitmap;
  if (!source.pixels || source.channels != 4) return false;
  // The cast drops the fraction, so 3 pixels at 0.1 would become 0. The lower limit keeps at least
  // one pixel per side.
  const uint32_t width = std::max<uint32_t>(1, uint32_t(float(source.width) * scale));
  const uint32_t height = std::max<uint32_t>(1, uint32_t(float(source.height) * scale));
  // Tested before anything is allocated, with the product widened to 64 bits so that a huge size
  // cannot wrap round and pass.
  if (uint64_t(width) * height * 4 > ImageMaxDecodedBytes || width > ImageMaxDecodedSide ||
      height > ImageMaxDecodedSide)
    return false;
  // A null output makes the resizer allocate the block, and an output stride of 0 means tightly
  // packed rows, which is why the new bitmap's stride is width * 4. The linear variant filters the
  // stored values without an sRGB conversion.
  unsigned char *pixels =
      stbir_resize_uint8_linear(source.pixels, int(source.width), int(source.height), int(source.stride), nullptr,
                                int(width), int(height), 0, STBIR_RGBA);
  if (!pixels) return false;
  FreeImageBitmap(state.bitmap);
  state.bitmap =
      ImageBitmap{width, height, 4, 4, width * 4, uint64_t(width) * height * 4, VkFormat_R8G8B8A8_UNORM, pixels, 0};
  // The analysis and the preview both derive from the pixels, so both are renewed once the new
  // bitmap is in place.
  state.analysis = AnalyseImageChannels(state.bitmap);
  UpdateImportPreview(context);
  // Frames shrink or grow with the image while their count stays. Fractions are dropped, so 33 at
  // 0.5 becomes 16, and the clamp lifts a side that reached 0 back to 1.
  state.frame_width = uint32_t(float(state.frame_width) * scale);
  state.frame_height = uint32_t(float(state.frame_height) * scale);
  ClampImportFrames(state);
  return true;
}

void DrawImportImageModal(Editor &editor) {
  ImageImportContext context = EditorImageContext(editor);
  ImageImportState &state = *context.import;
  ImagesWindowState &ui = ImagesUi();
  constexpr const char *kPopup = "Import Image";
  // OpenPopup is called only while the popup is closed, since dialog_open stays set for as long as
  // the dialog is shown.
  if (state.dialog_open && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  CentreOnScreen(editor);
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const uint32_t image_width = state.bitmap.width, image_height = state.bitmap.height;
  // Signed working copies for the drag widgets. A negative value is cut to 0 when they are written
  // back.
  int32_t frame_width = int32_t(state.frame_width), frame_height = int32_t(state.frame_height);
  bool layout_changed = false;

  // The text after ## is not displayed but keeps the widget ids apart, as several pairs share the
  // same visible labels.
  switch (HalfDoubleButtons("-##halfwidthsize", "+##doublewidthsize")) {
    case 1: frame_width /= 2, layout_changed = true; break;
    // Doubling may pass the image width for a moment. For a 256 x 256 image with one full frame,
    // 512 gives a count of floor(0.5) = 0, which is raised to 1, and the later clamp returns the
    // width to 256.
    case 2: frame_width *= 2, layout_changed = true; break;
  }
  // These limits hold while dragging, but a value typed into the field can fall outside them, so
  // the clamps further down are still needed.
  const int32_t min_side = 2, max_width = int32_t(image_width), max_height = int32_t(image_height);
  ImGui::DragScalar("Frame Width", ImGuiDataType_S32, &frame_width, 1.0f, &min_side, &max_width);
  // Refers to the widget just drawn, so it must directly follow its drag. The |= keeps a button
  // press noted earlier.
  layout_changed |= ImGui::IsItemEdited();
  switch (HalfDoubleButtons("-##halfheightsize", "+##doubleheightsize")) {
    case 1: frame_height /= 2, layout_changed = true; break;
    case 2: frame_height *= 2, layout_changed = true; break;
  }
  ImGui::DragScalar("Frame Height", ImGuiDataType_S32, &frame_height, 1.0f, &min_side, &max_height);
  layout_changed |= ImGui::IsItemEdited();
  state.frame_width = uint32_t(std::max(frame_width, 0));
  state.frame_height = uint32_t(std::max(frame_height, 0));
  // Recomputed only when the frame size changed. Doing it every time would overwrite the count the
  // user sets below.
  if (layout_changed) state.frame_count = ImportFrameCount(image_width, image_height, frame_width, frame_height);

  switch (HalfDoubleButtons("-##halfframecount", "+##doubleframecount")) {
    case 1: state.frame_count >>= 1; break;
    case 2: state.frame_count *= 2; break;
  }
  if (state.frame_count > kMostFrames) state.frame_count = kMostFrames;
  // Halving 1 gives 0, so each zero is lifted to 1 before the count field is shown.
  if (state.frame_count == 0 || state.frame_width == 0 || state.frame_height == 0) {
    if (state.frame_count == 0) state.frame_count = 1;
    if (state.frame_width == 0) state.frame_width = 1;
    if (state.frame_height == 0) state.frame_height = 1;
  }
  const uint32_t min_count = 1, max_count = kMostFrames;
  ImGui::DragScalar("Frame Count", ImGuiDataType_U32, &state.frame_count, 1.0f, &min_count, &max_count);

  switch (HalfDoubleButtons("-##halfscale", "+##doublescale")) {
    case 1: ui.import_scale *= 0.5f; break;
    case 2: ui.import_scale *= 2.0f; break;
  }
  ui.import_scale = std::clamp(ui.import_scale, 0.1f, 16.0f);
  ImGui::DragFloat("Scale Image", &ui.import_scale, 0.01f, 0.1f, 16.0f, "%.3f");
  // At 1.0 there is nothing to scale, so the button is hidden.
  if (ui.import_scale != 1.0f) {
    ImGui::SameLine();
    if (ImGui::Button("Scale") && ScaleImportImage(context, ui.import_scale)) {
      // The factor is relative to the current image, so it returns to 1 after use: applying 2.0
      // twice makes the image four times as wide. A failed scale keeps the chosen factor.
      ui.import_scale = 1.0f;
      editor.notifications.Notify(kIconScaled, "Image Scaled", "Imported image was scaled to %i x %i",
                                  int(state.bitmap.width), int(state.bitmap.height));
    }
  }

  if (ImGui::BeginCombo("Format", ImageFormatName(state.format))) {
    for (ImageFormat format : kImportChoices) {
      char label[64];
      // A null loss text means the conversion loses nothing, which earns the format its suffix.
      std::snprintf(label, sizeof label, "%s%s", ImageFormatName(format),
                    ConversionLossText(state.analysis, format) ? "" : "  (lossless)");
      if (ImGui::Selectable(label, format == state.format)) {
        state.format = format;
        UpdateImportPreview(context);
      }
      if (ImGui::IsItemHovered()) ShowImageFormatTooltip(state.analysis, format);
    }
    ImGui::EndCombo();
  }
  editor.ShowToolTip(555, false);
  // The count field above may have taken a typed 0, and the full clamp comes later, hence the
  // lower limit of 1.
  ImGui::TextDisabled("GPU memory: %.1f KB",
                      double(ImageFormatGpuBytes(state.format, std::max<uint32_t>(1, state.frame_count),
                                                 state.frame_width, state.frame_height)) /
                          1024.0);
  if (IsBlockFormat(state.format)) {
    ImGui::TextDisabled("The preview shows the image after block compression.");
    ImGui::TextDisabled(emb__get_key_value_bool(&editor.settings, "supercompress_block_shapes")
                            ? "Stored with zstd supercompression (see the Images window options)."
                            : "Stored without supercompression (see the Images window options).");
    // The blank item is as tall as the message, so the auto-sized dialog does not jump when the
    // compression starts or ends.
    if (state.preview_running)
      ImGui::TextColored(kWarningColour, "Compressing preview...");
    else
      ImGui::Dummy(ImVec2(0, ImGui::GetFontSize()));
  }
  if (const char *loss = ConversionLossText(state.analysis, state.format)) {
    // An auto-sized window would widen to fit a long line, so the wrap position is set explicitly,
    // in units of the font size.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    ImGui::TextColored(kWarningColour, "%s", loss);
    ImGui::PopTextWrapPos();
  }
  if (const char *note = ImageFormatNote(state.format)) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    ImGui::TextUnformatted(note);
    ImGui::PopTextWrapPos();
  }
  // Must follow the last widget that edits the layout and precede the grid and the fit test, which
  // both read the clamped values.
  ClampImportFrames(state);

  // The preview, with one red cell per frame.
  if (image_width && image_height) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float longer = float(std::max(image_width, image_height));
    // The longer side is shown at 500 at most and is never enlarged: 1000 x 500 becomes 500 x 250,
    // while 200 x 100 stays as it is.
    const float side = std::min(500.0f, longer);
    const float aspect = float(image_width) / float(image_height);
    const ImVec2 shown = aspect >= 1 ? ImVec2(side, side / aspect) : ImVec2(side * aspect, side);
    if (ui.import_preview_ready)
      orzo_imgui_Image(&ui.import_preview_region, shown.x, shown.y);
    else
      ImGui::Dummy(shown);
    ImVec2 cell;
    ImDrawList *list = ImGui::GetWindowDrawList();
    for (const ImportFrameCell &c : ImportFrameCells(state, shown.x, shown.y, side, &cell)) {
      const ImVec2 a(origin.x + c.x, origin.y + c.y);
      list->AddRect(a, ImVec2(a.x + cell.x, a.y + cell.y), 0xFF0000FFu, 0, 0, 2);
    }
  }

  ImGui::Dummy(ImVec2(0, 8));
  PushModalButtons();
  const ImGuiStyle &style = ImGui::GetStyle();
  // Read after PushModalButtons, as the style reference then shows the pushed values: spacing 6
  // and padding 14 make 12 + 42 = 54 plus the text width.
  const float buttons = 2 * style.ItemSpacing.x + 3 * style.FramePadding.x + ImGui::CalcTextSize("Cancel").x;
  // A layout that needs more area than the image has gets no OK button, so it cannot be requested.
  if (!ImportFramesFit(state)) {
    ImGui::Text("The number of frames and frame size is too large for the loaded image.");
    AlignForWidth(buttons - style.ItemSpacing.x - 3 * style.FramePadding.x, 0.5f);
  } else {
    AlignForWidth(buttons + ImGui::CalcTextSize("OK").x, 0.5f);
    if (ImGui::Button("OK##importshape")) {
      state.import_requested = 1;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
  }
  if (ImGui::Button("Cancel##importshape")) {
    CloseImageImport(context);
    ImGui::CloseCurrentPopup();
  }
  PopModalButtons();
  // Lets the popup follow the state: if dialog_open is cleared elsewhere and no import is
  // requested, it closes too.
  if (!state.dialog_open && !state.import_requested) ImGui::CloseCurrentPopup();
  if (editor.frame.escape_request) CloseModal(editor);
  ImGui::EndPopup();
}

void DrawImageNameClashModal(Editor &editor) {
  ImageImportContext context = EditorImageContext(editor);
  ImageImportState &state = *context.import;
  ImagesWindowState &ui = ImagesUi();
  constexpr const char *kPopup = "Image Name In Use";
  if (state.name_in_use && !ImGui::IsPopupOpen(kPopup)) {
    ImGui::OpenPopup(kPopup);
    // Filled only on opening. Doing this every time would wipe what the user types.
    std::snprintf(ui.clash_name, sizeof ui.clash_name, "%s", state.proposed_name.c_str());
  }
  CentreOnScreen(editor);
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("A different image called '%s' is already in the library.", state.pending_name.c_str());
  ImGui::Text("Import this one as:");
  ImGui::SetNextItemWidth(320);
  const bool enter = ImGui::InputText("##NewImportShapeName", ui.clash_name, sizeof ui.clash_name,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  std::string message;
  // Checked again on each draw, against the text as it now stands. The hash 0 exempts no entry, so
  // every name in the library counts as taken.
  const bool valid = ValidateImageName(editor.images, ui.clash_name, &message, 0);
  // An empty line is drawn for a valid name too, so the buttons keep their place.
  ImGui::TextUnformatted(valid ? "" : message.c_str());
  ImGui::Dummy(ImVec2(0, 8));
  PushModalButtons();
  ImGui::BeginDisabled(!valid);
  const bool accept = ImGui::Button("Accept##importshapename");
  // Ends before Cancel is drawn, so Cancel works even when the name is invalid.
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel##importshapename")) {
    FreeImageBitmap(state.pending_bitmap);
    // Cleared after the free so that the state no longer refers to the released pixels.
    state.pending_bitmap = ImageBitmap{};
    state.name_in_use = 0;
    ImGui::CloseCurrentPopup();
  }
  PopModalButtons();
  // Enter in the text field is not blocked by the disabled button, so validity is tested again.
  // The name_in_use test drops an accept when Cancel has cleared it in the same pass.
  if (state.name_in_use && valid && (accept || enter)) {
    state.name_in_use = 0;
    OpenImageImport(context, state.pending_bitmap, ui.clash_name, state.pending_assign != 0);
    // Reset without a free, because the pixels now belong to the import just opened.
    state.pending_bitmap = ImageBitmap{};
    ImGui::CloseCurrentPopup();
  }
  if (editor.frame.escape_request) CloseModal(editor);
  ImGui::EndPopup();
}

void DrawImportImagesList(Editor &editor, bool popup, ImageLibrary &list) {
  const float dpi = editor.dpi_factor;
  const float s = 64 * dpi;
  const ImGuiStyle &style = ImGui::GetStyle();
  float width = ImGui::GetContentRegionAvail().x;
  if (popup) {
    const float screen = ScreenSize(editor).x;
    // A screen 2560 wide gives 853 and one 1920 wide gives 960. The popup takes this share or the
    // width of twelve cells, whichever is larger.
    const float share = screen > 2000 ? screen / 3 : screen / 2;
    const float cells = (s + style.ItemSpacing.x) * dpi * 12;
    width = share > cells ? share : cells;
  }
  float columns = width / ((s + style.ItemSpacing.x) * dpi);
  // With no room for even one column, the count is taken from the viewport space right of the
  // cursor, and if that is not positive either, it is 5.
  if (columns < 1) {
    columns = (ImGui::GetMainViewport()->Size.x - ImGui::GetCursorScreenPos().x - 50) / (style.ItemSpacing.x * dpi + s);
    if (!(columns > 0)) columns = 5;
  }
  // At least 1, since the row break below takes a remainder by it.
  const uint32_t column_count = std::max<uint32_t>(1, uint32_t(columns));
  PushModalButtons();
  // Only queues the operation. It stands before the early return, so the button is there even when
  // no thumbnails are drawn.
  if (ImGui::Button("Import All Images"))
    editor.frame.pending_operations.push_back({0, 0, 0, kOperationImportAllImages});
  PopModalButtons();
  if (editor.requests.Pending() || editor.files.job_busy.load() || list.entries.Count() == 0) return;
  uint32_t drawn = 0;
  for (uint32_t i = 0; i < list.entries.Count(); ++i) {
    ImageEntry &entry = list.entries.values.data[i];
    // Skipped before PushID, so the id stack stays balanced. Row breaks go by the number drawn,
    // not by i, so the gap does not shorten a row.
    if (entry.hash == list.default_hash) continue;
    ImGui::PushID(int(i));
    // Taken before the button moves the cursor. The scrubbing below needs the button's left edge.
    const ImVec2 cursor = ImGui::GetCursorPos();
    const bool animated = entry.frame_count > 1 && entry.collection_image;
    const FrameRegion *frame = entry.frames;
    // A preview frame outside the collection's range falls back to the entry's first region.
    if (animated && entry.preview_frame < entry.collection_image->frames.size())
      frame = &entry.collection_image->frames[entry.preview_frame];
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Without a texture a blank button fills the slot, so the drag source and the tooltip still
    // have an item to attach to.
    if (const orzo_atlas_region *texture = FrameTexture(frame))
      orzo_imgui_ImageButton(texture, animated ? entry.creation_name.c_str() : entry.name.c_str(), s, s, 1);
    else
      ImGui::Button("##importimage", ImVec2(s + 2, s + 2));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    // Attaches to the button just drawn, so nothing may come between them. ImGui copies the
    // payload, so the hash stays valid if the entry moves during the drag.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover |
                                   ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
      ImGui::Text("%s %s", kIconDragImage, entry.name.c_str());
      // The Images window's drop target reads the image's hash.
      ImGui::SetDragDropPayload("dragging_import_shape", &entry.hash, sizeof entry.hash);
      ImGui::EndDragDropSource();
    }
    if (ImGui::IsItemHovered()) {
      if (animated) {
        // The cursor is in window coordinates that include scrolling, so the mouse is brought into
        // the same space. Mouse 530, window 300, cursor 200 and no scroll give an offset of 30
        // into the button.
        const float offset = ImGui::GetMousePos().x - cursor.x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
        // The region for this pass was chosen above, so the new frame shows on the next one.
        entry.preview_frame = ScrubbedFrame(entry.frame_count, offset, ImGui::GetItemRectSize().x);
      } else {
        editor.ShowToolTip(469, false);
      }
      ImGui::BeginTooltip();
      ImGui::Text("%s (%ipx x %ipx)", entry.name.c_str(), int(entry.frame_width), int(entry.frame_height));
      if (animated) ImGui::Text("Frame: %i / %i", int(entry.preview_frame + 1), int(entry.frame_count));
      ImGui::EndTooltip();
    }
    ImGui::PopID();
    ++drawn;
    // With five columns the line continues after images 1 to 4 and breaks after the fifth.
    if (drawn % column_count != 0) ImGui::SameLine();
  }
}

}  // namespace emb_editor
