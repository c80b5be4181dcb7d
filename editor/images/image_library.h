// The editor's image library: one ImageEntry per particle image of a library,
// keyed by the XXH64 (seed 0) of the image's stored file bytes, with the CPU
// pixels of its frames in an image collection from which one layered GPU
// texture per image is made (images/image_textures.h).
//
// Two image libraries exist side by side (the current library and the import
// library). Each knows the effect library it belongs to and reaches the rest
// of the editor (errors, notifications, the preview stage, GPU uploads, post
// effects of export profiles) through an ImageLibraryHost, a table of
// operations that the editor fills and tests replace.
//
// Images are identified by their bytes: equal bytes are the same image, and
// an image whose bytes change gets a new hash, after which every reference to
// the old one is rewritten (images/spawn_maps.h, ReplaceImageHash).
//
// Everything here runs on the main thread, except what the library loader's
// callbacks do on the file-job thread while a library loads (they only fill
// the CPU-side list and collection) and the generation counter, which image
// jobs read when they are made.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emberloom.h"
#include "images/image_codec.h"
#include "orzo/objects.h"

namespace emb_editor {

struct PostEffect;

struct HistoryState;
struct ImageCollection;

// One frame of a collection image: the frame size, its texture rectangle (the
// whole frame inset by half a texel), that rectangle packed into 64 bits, the
// frame index and count, and the image's bindless index with its sampler.
struct FrameRegion {
  float width, height;
  float uv[4];  // left, top, right, bottom
  uint64_t packed;
  uint32_t frame_index;
  uint32_t frame_count;
  int32_t bindless_index;  // -1 until the texture exists
  int32_t sampler_index;
};

// The pixels, frame layout and GPU texture of one image. Every frame is one
// layer of the image's array texture.
struct CollectionImage {
  ImageCollection *collection;
  uint32_t frame_count;
  uint32_t frame_width, frame_height;
  ImageBitmap bitmap;  // the sheet; frames in rows of sheet width / frame width
  bool owns_pixels;
  ImageFormat format;
  uint32_t index;  // in the collection's list
  orzo_handle gpu_image;
  // The image's KTX2 levels for the texture upload (block kinds only), and
  // the copy of the file bytes they point into: the levels never point into
  // the entry's own bytes, so replacing those can never leave them dangling.
  Ktx2Image *ktx2;
  ByteArray ktx2_bytes;
  std::vector<FrameRegion> frames;
};

// The images of one library. `pending` counts the images added since their
// textures were last created: they are the last `pending` of the list.
struct ImageCollection {
  std::vector<CollectionImage *> images;
  std::atomic<uint32_t> pending{0};
};

// Usage bits of an entry.
enum ImageUsage : uint32_t {
  kImageUsageParticle = 1,  // particle image of an emitter or ribbon emitter
  kImageUsageMask = 2,  // image of an "image_mask" post effect
  kImageUsageLayer = 4,  // image of an "image_layer" post effect
  kImageUsageSpawnMap = 8,  // emission map of a Bitmap emitter
};

// One image of the library (trivially copyable: it lives in an
// emb_storage_map, which moves values with memcpy).
struct ImageEntry {
  emb_str256 name;  // unique in the library, ignoring case; no comma
  FrameRegion *frames;  // the collection image's first frame region
  CollectionImage *collection_image;
  uint32_t preview_frame;
  FrameRegion *animated_frames;  // the frames again when there are more than one, else null
  uint32_t frame_count;  // 1 for a still image
  emb_str256 creation_name;
  float frame_width, frame_height;
  ByteArray file_bytes;  // the stored file (PNG, KTX2 or raw texels)
  uint64_t hash;
  ImageFormat format;
  ImageChannelAnalysis analysis;
  uint8_t analysed;
  uint32_t usage;
};

// What the image library asks of the rest of the editor: one entry per
// operation, each taking the host's context first. An absent entry does
// nothing, so a host fills only what it has.
struct ImageLibraryHostOps {
  // The error modal's text (opens it).
  void (*show_error)(void *context, const std::string &text);
  void (*notify)(void *context, const char *title, const std::string &message);
  // Waits for the preview stage's running update (before the library's
  // images or spawn maps change).
  void (*wait_for_preview_stage)(void *context);
  // Creates the textures of the collection's pending images.
  void (*create_textures)(void *context, ImageCollection &collection);
  // Queues a GPU image for release.
  void (*release_gpu_image)(void *context, orzo_handle image);
  void (*upload_library_gpu_data)(void *context);
  void (*mark_library_changed)(void *context);
  void (*restart_preview)(void *context);
  // The active export profile of every top-level effect that draws the image
  // must be recorded again.
  void (*mark_profiles_for_recording)(void *context, emb_effect_descriptor *effect);
  // Gives the selected emitter the image (an import that asked for it).
  void (*assign_to_selected_emitter)(void *context, const ImageEntry &entry);
  // The import dialog's preview texture becomes the bitmap (the caller keeps it).
  void (*set_import_preview_texture)(void *context, const ImageBitmap &bitmap);
  // Every post-effect stack and history of every export profile of the
  // library's effects (`effect` null) or of one effect.
  void (*for_each_post_effect)(void *context, emb_effect_descriptor *effect,
                               const std::function<void(PostEffect &)> &visit);
};

// The host table and its context.
struct ImageLibraryHost {
  const ImageLibraryHostOps *ops = nullptr;
  void *context = nullptr;

  void ShowError(const std::string &text) const {
    if (ops && ops->show_error) ops->show_error(context, text);
  }
  void Notify(const char *title, const std::string &message) const {
    if (ops && ops->notify) ops->notify(context, title, message);
  }
  void WaitForPreviewStage() const {
    if (ops && ops->wait_for_preview_stage) ops->wait_for_preview_stage(context);
  }
  void CreateTextures(ImageCollection &collection) const {
    if (ops && ops->create_textures) ops->create_textures(context, collection);
  }
  void ReleaseGpuImage(orzo_handle image) const {
    if (ops && ops->release_gpu_image) ops->release_gpu_image(context, image);
  }
  void UploadLibraryGpuData() const {
    if (ops && ops->upload_library_gpu_data) ops->upload_library_gpu_data(context);
  }
  void MarkLibraryChanged() const {
    if (ops && ops->mark_library_changed) ops->mark_library_changed(context);
  }
  void RestartPreview() const {
    if (ops && ops->restart_preview) ops->restart_preview(context);
  }
  void MarkProfilesForRecording(emb_effect_descriptor *effect) const {
    if (ops && ops->mark_profiles_for_recording) ops->mark_profiles_for_recording(context, effect);
  }
  void AssignToSelectedEmitter(const ImageEntry &entry) const {
    if (ops && ops->assign_to_selected_emitter) ops->assign_to_selected_emitter(context, entry);
  }
  void SetImportPreviewTexture(const ImageBitmap &bitmap) const {
    if (ops && ops->set_import_preview_texture) ops->set_import_preview_texture(context, bitmap);
  }
  void ForEachPostEffect(emb_effect_descriptor *effect, const std::function<void(PostEffect &)> &visit) const {
    if (ops && ops->for_each_post_effect) ops->for_each_post_effect(context, effect, visit);
  }
};

// The built-in default image "default_shape": an 8 x 8 white disc on
// transparent black, 256 bytes of RGBA8.
inline constexpr const char *kDefaultImageName = "default_shape";
const uint8_t *DefaultImagePixels();
uint64_t DefaultImageHash();

struct ImageLibrary {
  emb_storage_map<ImageEntry> entries = {};
  ImageCollection collection;
  uint64_t default_hash = 0;
  // Incremented whenever the list is cleared; image jobs carry it and their
  // results are dropped when it changed meanwhile.
  std::atomic<uint32_t> generation{0};
  std::vector<uint64_t> deleted;  // hashes to remove next frame
  bool usage_changed = true;  // usage bits must be recomputed
  emb_effect_library *library = nullptr;
  HistoryState *history = nullptr;
  ImageLibraryHost *host = nullptr;

  ImageLibraryHost &Host();
  ImageEntry *Find(uint64_t hash) { return entries.Find(hash); }
  uint32_t Count() const { return entries.Count(); }
};

// --- Collections.

// Adds a bitmap as one image of `frames` frames (below 2: one) of
// frame_width x frame_height (0: the bitmap's size). With take_over the image
// keeps the caller's pixels and frees them later; otherwise it copies them
// (a failed copy leaves it without pixels). The pending count rises by one.
CollectionImage *AddImageToCollection(ImageCollection &collection, ImageBitmap &bitmap, bool take_over, uint32_t frames,
                                      uint32_t frame_width, uint32_t frame_height, ImageFormat format);
CollectionImage *AddDefaultImageToCollection(ImageCollection &collection);
// Keeps the KTX2 levels of a block-kind image for its texture upload (reading
// them from a private copy of `bytes`); other kinds keep none.
void AttachKtx2ToImage(CollectionImage *image, const ByteArray &bytes);
// Frees the image's pixels and KTX2 data, takes it out of its collection (the
// last image moves into its slot) and frees it; its GPU image goes to the
// host for release.
void RemoveImageFromCollection(CollectionImage *image, ImageLibraryHost *host);
// Frees every image; GPU images go to the host (none at exit).
void ReleaseImageCollection(ImageCollection &collection, ImageLibraryHost *host);

// --- Entries.

// Inserts the default image's entry when its hash is not in the list and
// stores the hash as the library's default. Returns the hash.
uint64_t AddDefaultImageEntry(ImageLibrary &images, CollectionImage *image);
// A new, loaded or imported library's default image: its collection image,
// its entry, and (when the effect library lacks it) the library's own record
// of it, which emitters without an image fall back to. Returns the hash.
uint64_t InstallDefaultImage(ImageLibrary &images);
// Stores a still (StoreStillImageRecord) or animated (StoreImageRecord) image
// under its hash with a copy of its file bytes. 0 when an entry already uses
// the collection image or memory ran out.
uint64_t StoreStillImageRecord(ImageLibrary &images, CollectionImage *image, const char *name, const uint8_t *bytes,
                               uint64_t size, float frame_width, float frame_height, uint64_t hash);
uint64_t StoreImageRecord(ImageLibrary &images, CollectionImage *image, const char *name, const uint8_t *bytes,
                          uint64_t size, float frame_width, float frame_height, uint64_t hash);
// Empties the list (its generation advances first), freeing every entry's bytes.
void ClearImageList(ImageLibrary &images);
// ClearImageList and ReleaseImageCollection: the library is being replaced.
void ReleaseImageLibrary(ImageLibrary &images);
// Frees everything without the GPU (shutdown, after the device is gone).
void FreeImageLibraryAtExit(ImageLibrary &images);
// Removes an entry and its file bytes (not its collection image).
bool RemoveImageEntry(ImageLibrary &images, uint64_t hash);

// --- Names.

bool ImageNameExists(const ImageLibrary &images, const char *name);
bool ImageNameExistsExcept(const ImageLibrary &images, const char *name, uint64_t hash);
// Empty names, names with a comma and names another entry has (ignoring
// case; the entry `hash` itself is skipped) fail with the message.
bool ValidateImageName(const ImageLibrary &images, const char *name, std::string *message, uint64_t hash);
// stem + "_" + n + extension for n = 1, 2, ... until the name is free; the
// stem ends at the first '.' unless that is the first character.
emb_str256 MakeUniqueImageName(const ImageLibrary &images, const char *name);

// --- Usage.

// Recomputes every entry's usage bits from the library's visible items.
void UpdateImageUsage(ImageLibrary &images);
void RefreshImageUsageIfChanged(ImageLibrary &images);
// Entries with usage 0 other than the default image.
uint32_t CountUnusedImages(ImageLibrary &images);
void QueueUnusedImagesForRemoval(ImageLibrary &images);
// Removes the images of the deleted list (never the default) from the list,
// the collection and the effect library, then rebinds the library's emitters.
void RemoveDeletedImages(ImageLibrary &images);
// Entry indexes: those sharing a bit with the mask, then unused ones, then
// the rest.
void FilterImagesByUsage(ImageLibrary &images, uint32_t mask, std::vector<uint32_t> *out);
// Filters 1 to 4 test usage bits 1, 2, 4, 8; 5 unused images other than the
// default; anything else matches all.
bool ImageMatchesFilter(const ImageLibrary &images, const ImageEntry &entry, int32_t filter);

// --- Loading a library's images (the loader's callbacks on the file-job
// thread). `collection` is where the pixels go (the preset library's images
// go to their own collection while their entries share the list).
bool StoreLoadedImage(ImageLibrary &images, ImageCollection &collection, const char *name, emb_image_data *record,
                      ImageBitmap &bitmap, const uint8_t *bytes, uint64_t size);
// Decodes and stores one loaded image; failures are counted as unreadable
// (images/image_worker.h) and store an empty image.
void LoadLibraryImage(ImageLibrary &images, ImageCollection &collection, const char *name, emb_image_data *record,
                      const void *bytes, uint64_t size);

// Where the library loader's image callback stores images: the list and the
// collection of the pixels (the preset library's images share the current
// list but keep their own collection).
struct ImageLoadTarget {
  ImageLibrary *images;
  ImageCollection *collection;
};
// The loader's shape callback (user data: an ImageLoadTarget).
void LoadImageCallback(const char *file_name, emb_image_data *record, const void *bytes, uint64_t size, void *user);
// The loader's shape-data callback: a GPU shape record of frame `frame` of a
// collection image gets the frame's texture rectangle (four floats), the
// rectangle packed into 64 bits, and (bindless index << 16) | frame.
void CollectionFrameLookup(void *host_image, emb_gpu_shape *shape, uint32_t frame);

// --- Relinking.

// The emitter draws the entry: its shape, image hash and the record's frame
// count follow, and its shape index is written to its particle properties.
void SetEmitterImage(ImageLibrary &images, emb_effect_descriptor *emitter, const ImageEntry &entry);
// An emitter whose image the library lacks falls back to the default image
// (from frame 0 to the default's last); otherwise it is bound to its image.
void RelinkEmitterImage(ImageLibrary &images, emb_effect_descriptor *emitter);
// Every descriptor of the subtree bound to an image the library no longer
// holds is bound to the default image, frames 0 to 0.
void RelinkImages(ImageLibrary &images, emb_effect_descriptor *descriptor);

// Post effects whose image hash is not in the list but whose stored name is,
// exactly, take that image's hash.
void RelinkPostEffectImagesByName(ImageLibrary &images, emb_effect_descriptor *effect);
// Every post effect of every profile with image `old_hash` takes `new_hash`.
void ReplaceImageInPostEffects(ImageLibrary &images, uint64_t old_hash, uint64_t new_hash);

// GPU memory of the entry's texture stored as `format` (full mip chain).
uint64_t ImageEntryGpuBytes(const ImageEntry &entry, ImageFormat format);

// The hash of bytes as the library keys them.
uint64_t ImageBytesHash(const void *bytes, uint64_t size);

}  // namespace emb_editor
