// The image conversion menus ("Convert Format" of one image, the image
// options with "Convert All Images"), the "Convert Image Format" and
// "Convert All Images" modals, the loss tooltip and the spinners (see
// images_window.h). Every choice only appends conversion requests, which the
// next frame's image work starts on the image worker.
#include <cmath>
#include <cstdio>

#include "app/editor.h"
#include "images/editor_images.h"
#include "images/images_window.h"
#include "images/ktx2.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

// Shared by both modals for warnings that a conversion loses quality.
const ImVec4 kWarningColour(1.0f, 0.6f, 0.2f, 1.0f);

bool Setting(Editor &editor, const char *key) { return emb__get_key_value_bool(&editor.settings, key); }

void ToggleSetting(Editor &editor, const char *key) {
  emb__set_key_value_bool(&editor.settings, key, !Setting(editor, key));
}

// Wraps at 30 times the font size, so the tooltip's width grows with the font. Both texts go in
// unformatted, so a percent sign in them is plain text. A null `second` is left out, which lets
// callers pass a reason or note that may not exist.
void WrappedTooltip(const char *first, const char *second = nullptr) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
  ImGui::TextUnformatted(first);
  if (second) ImGui::TextUnformatted(second);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The default image and the preset library's images (another collection)
// cannot be converted.
bool Convertible(Editor &editor, const ImageEntry &entry) {
  // The null test of collection_image has to come before its collection is read.
  return entry.hash != editor.images.default_hash && entry.collection_image &&
         entry.collection_image->collection == &editor.images.collection;
}

void PlaceModal(Editor &editor) { ui::CentreNextWindow(editor); }

}  // namespace

// Builds the right-hand column of a format's menu item: the GPU size in that format, then the
// change against the current one. With 4000 bytes now and 1000 after, p is 25 and the suffix reads
// "-75%". The current format gets the size alone.
std::string ConversionMenuSizeText(const ImageEntry &entry, ImageFormat format) {
  const uint64_t now = ImageEntryGpuBytes(entry, entry.format);
  const uint64_t size = ImageEntryGpuBytes(entry, format);
  std::string text = ImageByteSizeText(size).c_str();
  // A current size of zero would make the division below meaningless, so then no change is shown.
  if (format != entry.format && now != 0) {
    // Adding 0.5 before the cut to an integer rounds to the nearest percent: 12.6 becomes 13. A
    // difference that rounds to 100 reads "same" rather than "+0%".
    const int32_t p = int32_t(double(size) * 100.0 / double(now) + 0.5);
    char change[32];
    if (p == 100)
      std::snprintf(change, sizeof change, "  same");
    else
      std::snprintf(change, sizeof change, "  %+d%%", p - 100);
    text += change;
  }
  return text;
}

void ShowImageFormatTooltip(ImageChannelAnalysis analysis, ImageFormat format) {
  const char *loss = ConversionLossText(analysis, format);
  WrappedTooltip(loss ? loss : "Lossless: the image will look exactly the same.", ImageFormatNote(format));
}

// Draws the submenu for one image. A click either queues a request at once or, when confirmation
// is on, stores the choice in the window state for ConvertImageModal to ask about. An image that
// already has a conversion pending gets a disabled menu, so it cannot be queued twice from here.
void ImageFormatMenu(Editor &editor, ImageEntry &entry) {
  ImageImportContext context = EditorImageContext(editor);
  ImagesWindowState &ui = ImagesUi();
  const bool convertible = Convertible(editor, entry);
  const bool pending = TheImageWorker().IsConversionPending(entry.hash);
  const bool disabled = !convertible || pending;
  // Runs before BeginMenu, so the analysis is asked for while the submenu is still closed. The
  // short circuit keeps images that cannot be converted now from being analysed.
  const bool scanned = !disabled && EnsureImageAnalysed(context, entry);
  // ImGui takes the ID from the part after "###", so the item stays the same one when its visible
  // label changes to "converting...".
  const char *label = pending ? "Convert Format (converting...)###convertformat" : "Convert Format###convertformat";
  if (!ImGui::BeginMenu(label, !disabled)) {
    // A disabled item does not count as hovered without this flag, and the explanation is needed
    // just when the item is disabled.
    if (!convertible && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && editor.tool_tips.enabled)
      ImGui::SetTooltip("The default image and images from the preset library can't be converted.");
    return;
  }
  const bool supercompress = Setting(editor, "supercompress_block_shapes");
  const char *reencode = supercompress ? "Re-encode with zstd supercompression to match the current setting."
                                       : "Re-encode without zstd supercompression to match the current setting.";
  uint32_t count = 0;
  const ImageFormat *kinds = ConvertibleFormatList(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const ImageFormat kind = kinds[i];
    // RGBA (BC7) is the first block compressed entry of ConvertibleFormatList, so the separator
    // splits the PNG formats from the block formats. It depends on that list's order.
    if (kind == ImageFormat_RgbaBc7) ImGui::Separator();
    const bool current = kind == entry.format;
    // The current format is normally greyed out. It stays clickable when the stored file's
    // supercompression differs from the setting, and choosing it then re-encodes the image in the
    // same format.
    const bool enabled = !current || NeedsSupercompressionReencode(entry.format, entry.file_bytes.data,
                                                                   entry.file_bytes.size, supercompress);
    const std::string size = ConversionMenuSizeText(entry, kind);
    if (ImGui::MenuItem(ImageFormatName(kind), size.c_str(), current, enabled)) {
      if (Setting(editor, "confirm_shape_conversion")) {
        // The image is remembered by hash, not by pointer, because the modal is drawn in later
        // frames and looks the entry up again each time.
        ui.convert_hash = entry.hash;
        ui.convert_target = kind;
        ui.convert_name = entry.name.c_str();
        ui.convert_open = true;
        ui.convert_dont_show_again = false;
      } else {
        context.conversion_requests->push_back({entry.hash, kind});
      }
    }
    // Hover refers to the item drawn last, so this has to follow the MenuItem directly. Without a
    // flag for disabled items, a greyed-out current format shows no tooltip.
    if (!ImGui::IsItemHovered()) continue;
    if (current) {
      if (enabled) WrappedTooltip(reencode);
    } else if (scanned) {
      ShowImageFormatTooltip(entry.analysis, kind);
    } else {
      // What a conversion loses is not known until the analysis is done, so a spinner stands in
      // for the loss text.
      ImGui::BeginTooltip();
      DrawSpinnerText("Checking the image...", editor.dpi_factor);
      ImGui::EndTooltip();
    }
  }
  ImGui::EndMenu();
}

// Draws the settings, the "Convert All Images" submenu and the clearing of unused images. Choosing
// a bulk conversion queues nothing yet: it opens ConvertAllImagesModal, which does the queueing.
void ImageOptionsMenu(Editor &editor) {
  ImageImportContext context = EditorImageContext(editor);
  ImagesWindowState &ui = ImagesUi();
  if (ImGui::MenuItem("Confirm Image Conversions", nullptr, Setting(editor, "confirm_shape_conversion")))
    ToggleSetting(editor, "confirm_shape_conversion");
  if (ImGui::MenuItem("Supercompress Block Compressed Images (zstd)", nullptr,
                      Setting(editor, "supercompress_block_shapes")))
    ToggleSetting(editor, "supercompress_block_shapes");
  // Belongs to the supercompression item above; an item put in between would take over this
  // tooltip.
  if (ImGui::IsItemHovered())
    WrappedTooltip(
        "Applies to images converted or imported from now on. Hosts need zstd to load supercompressed KTX2 files. An "
        "existing image can be re-encoded from its Convert Format menu.");
  ImGui::Separator();
  uint32_t unscanned = 0;
  ImageLibrary &images = editor.images;
  // Goes over the whole library in each frame this menu is drawn, even with the submenu closed, so
  // that the analyses are under way before the user opens it. Images with a pending conversion are
  // passed over and do not hold up the submenu.
  for (uint32_t i = 0; i < images.entries.Count(); ++i) {
    ImageEntry &entry = images.entries.values.data[i];
    if (!Convertible(editor, entry) || TheImageWorker().IsConversionPending(entry.hash)) continue;
    if (!EnsureImageAnalysed(context, entry)) ++unscanned;
  }
  if (ImGui::BeginMenu("Convert All Images")) {
    if (unscanned) {
      char text[64];
      std::snprintf(text, sizeof text, "Checking %u image%s...", unscanned, PluralS(unscanned));
      DrawSpinnerText(text, editor.dpi_factor);
    }
    // The first pass draws the PNG choice, the second the block compressed one. The null last
    // argument makes CountConvertibleImages count without queueing.
    for (int block = 0; block < 2; ++block) {
      ConvertibleCounts counts;
      CountConvertibleImages(context, &counts, block != 0, nullptr);
      char shortcut[32] = "";
      if (counts.to_convert)
        std::snprintf(shortcut, sizeof shortcut, "%u image%s", counts.to_convert, PluralS(counts.to_convert));
      const char *label = block ? "Minimum Channels (Block Compressed)" : "Minimum Channels (PNG)";
      // Stays disabled until every image considered above is analysed, since the fewest channels
      // an image needs are known only then.
      if (ImGui::MenuItem(label, shortcut, false, unscanned == 0 && counts.to_convert > 0)) {
        // This modal opens whatever "confirm_shape_conversion" says; that setting governs
        // conversions of a single image only.
        ui.convert_all_open = true;
        ui.convert_all_block = block != 0;
      }
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const char *what =
            block ? "Block compresses every image with only the channels it needs: Alpha (BC4) for white images, "
                    "Luminance (BC4) for opaque grey images, Luminance + Alpha (BC5) for grey images with "
                    "transparency and RGBA (BC7) for the rest. Block compression is lossy."
                  : "Stores every image as a PNG with only the channels it needs: Alpha for white images, Luminance "
                    "for opaque grey images, Luminance + Alpha for grey images with transparency and RGBA for the "
                    "rest. Nothing visible is lost.";
        // Null when the item can be clicked, and the tooltip then holds the description alone.
        const char *why = unscanned                ? "Waiting for every image to be checked."
                          : counts.to_convert == 0 ? "Every image is already in this format."
                                                   : nullptr;
        WrappedTooltip(what, why);
      }
    }
    ImGui::EndMenu();
  }
  ImGui::Separator();
  const bool unused = CountUnusedImages(images) > 0;
  if (ImGui::MenuItem("Clear Unused Images", nullptr, false, unused)) QueueUnusedImagesForRemoval(images);
  if (!unused && editor.tool_tips.enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("There are no unused images to clear.");
}

// Has to be called every frame, as it both opens and draws the popup. The menu only raises
// ui.convert_open; opening the popup here gives OpenPopup and BeginPopupModal the same ID stack,
// which ImGui needs to match them.
void ConvertImageModal(Editor &editor) {
  ImagesWindowState &ui = ImagesUi();
  constexpr const char *kPopup = "Convert Image Format";
  // While the flag is set, a closed popup is opened again. Each way out below therefore clears
  // ui.convert_open as well as closing the popup, or it would be back in the next frame.
  if (ui.convert_open && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  PlaceModal(editor);
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImageImportContext context = EditorImageContext(editor);
  ImageEntry *entry = editor.images.Find(ui.convert_hash);
  ImGui::Text("Convert '%s' to %s?", ui.convert_name.c_str(), ImageFormatName(ui.convert_target));
  // The image may have left the library while the modal was open. A missing entry counts as ready,
  // as there is nothing to wait for, and no loss text is shown.
  const bool ready = !entry || EnsureImageAnalysed(context, *entry);
  if (ready && entry) {
    if (const char *loss = ConversionLossText(entry->analysis, ui.convert_target)) {
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
      ImGui::TextColored(kWarningColour, "%s", loss);
      ImGui::PopTextWrapPos();
    }
  } else if (!ready) {
    DrawSpinnerText("Checking the image...", editor.dpi_factor);
  }
  if (const char *warning = ImageFormatNote(ui.convert_target)) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    ImGui::TextUnformatted(warning);
    ImGui::PopTextWrapPos();
  }
  ImGui::TextUnformatted("A conversion can't be undone.");
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::Checkbox("Don't show me this again", &ui.convert_dont_show_again);
  ImGui::Dummy(ImVec2(0, 4));
  ui::PushDialogButtons();
  ImGui::BeginDisabled(!ready);
  if (ImGui::Button("Convert##convertshape")) {
    // The checkbox takes effect only together with Convert; Cancel and Escape leave the setting as
    // it was.
    if (ui.convert_dont_show_again) emb__set_key_value_bool(&editor.settings, "confirm_shape_conversion", false);
    context.conversion_requests->push_back({ui.convert_hash, ui.convert_target});
    ui.convert_open = false;
    ImGui::CloseCurrentPopup();
  }
  // Ends before Cancel is drawn, so the user can still back out while the image is being checked.
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel##convertshape")) {
    ui.convert_open = false;
    ImGui::CloseCurrentPopup();
  }
  ui::PopDialogButtons();
  if (editor.frame.escape_request) {
    ui.convert_open = false;
    CloseModal(editor);
  }
  ImGui::EndPopup();
}

// Works like ConvertImageModal, with ui.convert_all_open as its flag, but counts the images anew
// in every frame, so the numbers follow analyses that finish while it is open.
void ConvertAllImagesModal(Editor &editor) {
  ImagesWindowState &ui = ImagesUi();
  constexpr const char *kPopup = "Convert All Images";
  if (ui.convert_all_open && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  PlaceModal(editor);
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImageImportContext context = EditorImageContext(editor);
  ConvertibleCounts counts;
  CountConvertibleImages(context, &counts, ui.convert_all_block, nullptr);
  ImGui::Text("Convert %u image%s to the %s format with the fewest channels each one needs?", counts.to_convert,
              PluralS(counts.to_convert), ui.convert_all_block ? "block compressed" : "PNG");
  if (counts.not_scanned) DrawSpinnerText("Checking images...", editor.dpi_factor);
  ImGui::Text("GPU memory for these images: %s -> %s", ImageByteSizeText(counts.bytes_now).c_str(),
              ImageByteSizeText(counts.bytes_after).c_str());
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
  if (ui.convert_all_block)
    ImGui::TextColored(kWarningColour, "%s",
                       "Block compression is lossy: small errors show most at hard edges and wherever the alpha "
                       "threshold dissolves the image.");
  // Images that are block compressed now carry errors already: encoding them again adds to these,
  // and storing them as PNG cannot take them away.
  if (counts.already_block) {
    if (ui.convert_all_block)
      ImGui::TextColored(kWarningColour,
                         "%u of these are already block compressed and lose a little more quality when re-encoded.",
                         counts.already_block);
    else
      ImGui::TextColored(kWarningColour, "%u of these are block compressed now and keep their compression errors.",
                         counts.already_block);
  }
  ImGui::PopTextWrapPos();
  ImGui::TextUnformatted("A conversion can't be undone.");
  ImGui::Dummy(ImVec2(0, 4));
  ui::PushDialogButtons();
  ImGui::BeginDisabled(counts.not_scanned > 0 || counts.to_convert == 0);
  if (ImGui::Button("Convert##convertallshapes")) {
    ConvertibleCounts queued;
    // The same call as for the numbers shown, now with the request list, so the images queued are
    // picked by the same rule. The counts it fills in are not used.
    CountConvertibleImages(context, &queued, ui.convert_all_block, context.conversion_requests);
    ui.convert_all_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel##convertallshapes")) {
    ui.convert_all_open = false;
    ImGui::CloseCurrentPopup();
  }
  ui::PopDialogButtons();
  if (editor.frame.escape_request) {
    ui.convert_all_open = false;
    CloseModal(editor);
  }
  ImGui::EndPopup();
}

// ---------------------------------------------------------------------------
// Spinners.

void DrawSpinner(ImVec2 centre, float radius, float thickness) {
  ImDrawList *list = ImGui::GetWindowDrawList();
  const float t = float(ImGui::GetTime());
  const float start = 6.0f * t;
  list->PathClear();
  list->PathArcTo(centre, radius, start, start + 4.712389f, 24);
  list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, thickness);
}

void DrawSpinnerText(const char *message, float scale) {
  const float size = ImGui::GetFontSize();
  // Read before Dummy, which moves the cursor on. Dummy reserves a square one font size wide, and
  // the arc is then drawn into it: at size 20 its centre lies 10 pixels in and its radius is 7.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  DrawSpinner(ImVec2(at.x + size * 0.5f, at.y + size * 0.5f), size * 0.35f, 2 * scale);
  ImGui::SameLine();
  ImGui::TextUnformatted(message);
}

// Darkens the rectangle with black at alpha 0x96 (150 of 255) first, so the spinner lands on top.
// The radius follows the width alone: a rectangle 100 pixels wide gets a radius of 20.
void DrawImportSpinner(ImVec2 min, ImVec2 max, float scale) {
  ImDrawList *list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, 0x96000000u);
  DrawSpinner(ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), 0.2f * (max.x - min.x), 3 * scale);
}

}  // namespace emb_editor
