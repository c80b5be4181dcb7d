// The Images window and the interface around the image library: the grid of
// thumbnails with its filter, usage line, context menu, rename modal and
// viewer (images_window.cpp); the "Import Image" and "Image Name In Use"
// modals and the import library's image list (image_import_modals.cpp); the
// conversion menus, their two modals and the spinners that mark work still
// waiting for the image worker (image_conversion_menus.cpp).
//
// None of it converts or imports anything itself: the menus append
// conversion requests and the modals set the import state, which the frame's
// image work (UpdateEditorImages) hands to the image worker in the next
// frame. Main thread only, inside the user-interface frame.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "images/image_import.h"
#include "images/image_library.h"
#include "imgui.h"
#include "orzo/images.h"

struct emb_effect_descriptor;

namespace emb_editor {

struct Editor;

// Filters of the Images window's combo.
enum ImageFilterKind : uint32_t {
  kImageFilterAll = 0,
  kImageFilterParticles = 1,
  kImageFilterMasks = 2,
  kImageFilterLayers = 3,
  kImageFilterEmissionMaps = 4,
  kImageFilterUnused = 5,
  kImageFilterCount = 6,
};

// The state of the Images window, its modals and the import dialog's
// picture, kept until the program ends.
struct ImagesWindowState {
  uint32_t filter = kImageFilterAll;
  std::vector<uint32_t> visible;  // indexes into the image library, rebuilt every frame
  // "Rename Image".
  char rename_buffer[64] = {};
  bool rename_open = false;
  uint64_t rename_target = 0;
  // "Image Viewer".
  uint64_t viewer_hash = 0;
  bool viewer_open = false;
  int32_t viewer_frame = 0;
  // "Convert Image Format".
  bool convert_open = false, convert_dont_show_again = false;
  uint64_t convert_hash = 0;
  ImageFormat convert_target = 0;
  std::string convert_name;
  // "Convert All Images".
  bool convert_all_open = false, convert_all_block = false;
  // "Import Image": the scale offered by "Scale Image" (kept between
  // imports), and the picture the modal shows (its own GPU image).
  float import_scale = 1.0f;
  orzo_handle import_preview_image{};
  orzo_atlas_region import_preview_region{};
  bool import_preview_ready = false;
  // "Image Name In Use": the name typed.
  char clash_name[64] = {};
  bool clash_name_set = false;
  // The toolkit's textures of the frames shown (the region's address is the
  // texture identifier, so each stays in place for as long as its frame).
  std::unordered_map<const FrameRegion *, orzo_atlas_region> thumbnails;
};

ImagesWindowState &ImagesUi();

// --- The Images window (images_window.cpp).
void DrawImagesWindow(Editor &editor, bool picker);
void DrawImageFilter(Editor &editor);
void DrawImageUsage(Editor &editor, const ImageEntry &entry);
void DrawImageViewer(Editor &editor);
// The usage line of an entry: "Used as: Particle, Mask", "Default image" or
// "Not used".
std::string ImageUsageText(const ImageLibrary &images, const ImageEntry &entry);
// Images of the library listed under a filter.
uint32_t CountImagesForFilter(const ImageLibrary &images, uint32_t filter);
// The viewer's frame taken round into 0 .. count - 1 (both ways).
int32_t WrapViewerFrame(int32_t frame, int32_t count);
// The displayed frame of an animated thumbnail for the mouse `offset` pixels
// from its left edge of `width`, kept within the frames.
uint32_t ScrubbedFrame(uint32_t frame_count, float offset, float width);
// Renames the image: false with the reason when the name is refused. A new
// name reaches the library's record and the image effects of every export
// profile, and notifies; the same name changes nothing. Either way the
// library counts as changed.
bool RenameImage(Editor &editor, uint64_t hash, const char *name, std::string *message);
// The emitter (particle or ribbon) draws the image from its first frame; the
// change is recorded in the history, the library marked changed and the
// preview brought up to date.
void AssignImageToEmitter(Editor &editor, emb_effect_descriptor *target, const ImageEntry &entry);
// The emitter a click in the grid gives the image: the current effect's
// particle emitter, else its ribbon emitter; null when neither is live.
emb_effect_descriptor *ImageAssignTarget(Editor &editor);
// The toolkit texture of one frame of a collection image (null while it has
// no GPU texture).
const orzo_atlas_region *FrameTexture(const FrameRegion *frame);
// The import dialog's picture as a GPU image (the old one released).
void SetImportPreviewPicture(Editor &editor, const ImageBitmap &bitmap);
void ReleaseImagesWindowTextures();

// --- The import modals (image_import_modals.cpp).
void DrawImportImageModal(Editor &editor);
void DrawImageNameClashModal(Editor &editor);
void DrawImportImagesList(Editor &editor, bool popup, ImageLibrary &list);
// The frame count that frames of fw x fh cut from a w x h picture give.
uint32_t ImportFrameCount(uint32_t width, uint32_t height, int32_t frame_width, int32_t frame_height);
// The end-of-frame limits of the frame settings: a count within 1 and 256,
// frame sides within 1 and the picture's.
void ClampImportFrames(ImageImportState &state);
// True when count frames of the frame size fit in the picture.
bool ImportFramesFit(const ImageImportState &state);
// The frame grid's cells over a preview of the picture shown w x h, in
// preview pixels: the top-left corner of each, row by row, stopping where a
// row starts at or below `limit`.
struct ImportFrameCell {
  float x, y;
};
std::vector<ImportFrameCell> ImportFrameCells(const ImageImportState &state, float shown_width, float shown_height,
                                              float limit, ImVec2 *cell_size);
// "Scale": the picture resized by the scale (at least 1 x 1), the channels
// scanned again, the frame size scaled. False when it could not be resized.
bool ScaleImportImage(ImageImportContext &context, float scale);

// --- The conversion menus, modals and spinners (image_conversion_menus.cpp).
void ImageFormatMenu(Editor &editor, ImageEntry &entry);
void ImageOptionsMenu(Editor &editor);
void ConvertImageModal(Editor &editor);
void ConvertAllImagesModal(Editor &editor);
void ShowImageFormatTooltip(ImageChannelAnalysis analysis, ImageFormat format);
void DrawSpinner(ImVec2 centre, float radius, float thickness);
void DrawSpinnerText(const char *message, float scale);
void DrawImportSpinner(ImVec2 min, ImVec2 max, float scale);
// The shortcut column of a kind in the "Convert Format" menu: the GPU size at
// that kind and, for another kind than the current, "  same" or "  -75%".
std::string ConversionMenuSizeText(const ImageEntry &entry, ImageFormat format);
// "s" unless the count is 1.
inline const char *PluralS(uint32_t count) { return count == 1 ? "" : "s"; }

// The Images window's content, its modals and the "Load Particle Image"
// command joined to the frame; the image hosts' assignment and import
// picture.
void JoinImagesWindowToEditor(Editor &editor);

}  // namespace emb_editor
