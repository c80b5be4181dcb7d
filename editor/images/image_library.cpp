// The image library: the default image, collections and their images, entries
// and their names, usage bits, removal of deleted images, the loader's
// callbacks and the relinking of post effects (see image_library.h).
#include "images/image_library.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "images/image_worker.h"
#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "lookup/lookup_internal.h"
#include "postfx/post_effects.h"

namespace emb_editor {

namespace {

// Keeps images in two linked stores: a collection that owns pixels, frame regions, KTX2 data and
// GPU images, and a table of entries, keyed by hash, that point into it. Loading runs from
// LoadImageCallback through decoding to StoreLoadedImage, which adds to the collection first and
// to the entries second. Removal is in two steps: hashes are queued in deleted, then
// RemoveDeletedImages drops the entry, the collection image and the library's record together.
// Usage bits are rebuilt from the effect tree, often only when usage_changed is set. The default
// image is the fallback when an emitter's image is gone, so the removal code passes over it.
struct DefaultImage {
  uint8_t pixels[256];
  uint64_t hash;
  DefaultImage() {
    static const uint8_t first[8] = {3, 2, 1, 0, 0, 1, 2, 3};
    std::memset(pixels, 0, sizeof pixels);
    // Row y is filled from column first[y] up to, but not including, 8 - first[y]: a 3 sets
    // columns 3 and 4, a 0 the whole row. The other pixels stay transparent black.
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = first[y]; x < 8u - first[y]; ++x) std::memset(pixels + (y * 8 + x) * 4, 255, 4);
    // Derived from the pixels, so any change to the pattern gives the default image a different
    // hash.
    hash = ImageBytesHash(pixels, sizeof pixels);
  }
};

// Built on first use and then shared. The references and pixel pointers taken from it stay valid
// until the program's static objects are destroyed.
const DefaultImage &TheDefaultImage() {
  static const DefaultImage image;
  return image;
}

// Lets Host() always return a usable reference, so its callers need no null test.
ImageLibraryHost &NullHost() {
  static ImageLibraryHost host;
  return host;
}

// Gives every frame the same coordinates, since each covers its whole picture; frames differ only
// in frame_index. Both frame sides must be above zero, which AddImageToCollection makes sure of.
void FillFrameRegions(CollectionImage *image) {
  image->frames.resize(image->frame_count);
  for (uint32_t i = 0; i < image->frame_count; ++i) {
    FrameRegion &r = image->frames[i];
    // Resizing keeps old elements, and packed is built up with |= below, so each region starts
    // from a cleared value.
    r = FrameRegion{};
    r.width = float(image->frame_width);
    r.height = float(image->frame_height);
    // Half a texel of inset keeps filtering at the edges inside the picture. For a 64 pixel side
    // it is 0.5 / 64 = 0.0078125.
    const float left = 0.5f / float(image->frame_width), top = 0.5f / float(image->frame_height);
    r.uv[0] = left;
    r.uv[1] = top;
    r.uv[2] = 1.0f - left;
    r.uv[3] = 1.0f - top;
    // Four 16-bit fractions, uv[0] in the lowest bits. An inset of 0.0078125 becomes 511.99 + 0.5,
    // stored as 512.
    for (int k = 0; k < 4; ++k) r.packed |= uint64_t(uint16_t(r.uv[k] * 65535.0f + 0.5f)) << (16 * k);
    r.frame_index = i;
    r.frame_count = image->frame_count;
    // Marks a frame without a bindless slot yet. CollectionFrameLookup reports such a frame as
    // slot 0.
    r.bindless_index = -1;
  }
}

// Frees the CPU side only, so callers must release the GPU image themselves. The KTX2 object goes
// before ktx2_bytes, because its levels may point into that block.
void FreeCollectionImageData(CollectionImage *image) {
  if (image->owns_pixels) FreeImageBitmap(image->bitmap);
  image->bitmap = ImageBitmap{};
  FreeKtx2(image->ktx2);
  image->ktx2 = nullptr;
  image->ktx2_bytes.free();
}

bool NamesEqualIgnoringCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    // Through unsigned char, as tolower is undefined for negative values and char may be signed.
    const int ca = std::tolower((unsigned char)*a), cb = std::tolower((unsigned char)*b);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Takes both kinds of slash, so "a/b\c.png" gives "c.png". The result points into the given path
// and lives only as long as it does; null gives an empty name.
const char *FileNameOfPath(const char *path) {
  const char *name = path ? path : "";
  for (const char *p = name; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

bool EntryUsesCollectionImage(const ImageLibrary &images, const CollectionImage *image) {
  for (uint32_t i = 0; i < images.entries.values.size; ++i)
    if (images.entries.values.data[i].collection_image == image) return true;
  return false;
}

// The common path for still and animated images. Returns the hash, or 0 if nothing was stored. An
// entry already under this hash is pointed at the new image but keeps its file bytes.
uint64_t StoreRecord(ImageLibrary &images, CollectionImage *image, const char *name, const uint8_t *bytes,
                     uint64_t size, float frame_width, float frame_height, uint64_t hash, bool animated) {
  // An image may belong to one entry only. Otherwise removing one entry would free the image under
  // the other.
  if (!image || EntryUsesCollectionImage(images, image)) return 0;
  ImageEntry *entry = images.entries.Find(hash);
  if (!entry) {
    ImageEntry fresh;
    std::memset(&fresh, 0, sizeof fresh);
    fresh.analysis = ImageChannelAnalysis{1, 1, 1};
    fresh.file_bytes.alignment = 16;
    // The entry gets its own copy of the file bytes, so the caller's buffer may go afterwards.
    if (size && !ByteArrayAppend(fresh.file_bytes, bytes, size)) return 0;
    entry = images.entries.Insert(hash, fresh);
    if (!entry) {
      // Freed only when the insert fails. On success the entry in the table holds this same block.
      fresh.file_bytes.free();
      return 0;
    }
  }
  entry->collection_image = image;
  // Points into the image's own vector, so frames must not be resized, nor the image deleted,
  // while the entry refers to it.
  entry->frames = image->frames.data();
  entry->name.Set(FileNameOfPath(name));
  entry->creation_name = entry->name;
  entry->preview_frame = 0;
  // A still record counts one frame whatever the image holds, and animated_frames stays null
  // unless there are at least two.
  entry->frame_count = animated ? image->frame_count : 1;
  entry->animated_frames = animated && image->frame_count > 1 ? image->frames.data() : nullptr;
  entry->hash = hash;
  entry->frame_width = frame_width;
  entry->frame_height = frame_height;
  // A format already set on an existing entry is kept; a fresh entry, zeroed above, takes the
  // image's.
  if (!entry->format) entry->format = image->format;
  images.usage_changed = true;
  return hash;
}

// The spawn controls of an emitter or ribbon emitter, else null.
emb_spawn_controls *SpawnControlsOf(emb_effect_descriptor *d) {
  if (!d || !d->library) return nullptr;
  if (d->type != embDescriptorType_emitter && d->type != embDescriptorType_ribbon_emitter) return nullptr;
  return d->library->spawn_controls.at(d->core.spawn_controls_index);
}

void MarkUsage(ImageLibrary &images, uint64_t hash, uint32_t bit) {
  // Bits add up, so an image used as both particle and mask carries both. A hash without an entry
  // is ignored.
  if (ImageEntry *entry = images.entries.Find(hash)) entry->usage |= bit;
}

void UpdateUsageTree(ImageLibrary &images, emb_effect_descriptor *d) {
  // Returns before the children are reached, so an image used only below a hidden descriptor
  // counts as unused.
  if (!d || (d->property_flags & embPropertyFlag_hidden)) return;
  if (d->type == embDescriptorType_effect) {
    images.Host().ForEachPostEffect(d, [&](PostEffect &effect) {
      const PostEffectInfo *info = GetPostEffectInfo(effect.type);
      if (!info || !(info->features & PostEffectFeature_Image)) return;
      MarkUsage(images, effect.image_hash,
                (info->features & PostEffectFeature_ImageLayer) ? kImageUsageLayer : kImageUsageMask);
    });
  }
  if (emb_spawn_controls *controls = SpawnControlsOf(d)) {
    MarkUsage(images, controls->image_hash, kImageUsageParticle);
    // The spawn map hash counts only while the emission type is bitmap. One left over from an
    // earlier setting does not keep its image in use.
    if (controls->emission_type == embEmissionType_bitmap)
      MarkUsage(images, controls->spawn_map_source_hash, kImageUsageSpawnMap);
  }
  for (uint32_t i = 0; i < d->children.size; ++i) UpdateUsageTree(images, d->children.data[i]);
}

}  // namespace

uint64_t ImageBytesHash(const void *bytes, uint64_t size) { return emb_Hash(nullptr, bytes, size, 0); }

uint64_t ImageEntryGpuBytes(const ImageEntry &entry, ImageFormat format) {
  // A count of 0 is sized as one frame.
  return ImageFormatGpuBytes(format, entry.frame_count ? entry.frame_count : 1, uint32_t(entry.frame_width),
                             uint32_t(entry.frame_height));
}

const uint8_t *DefaultImagePixels() { return TheDefaultImage().pixels; }
uint64_t DefaultImageHash() { return TheDefaultImage().hash; }

ImageLibraryHost &ImageLibrary::Host() { return host ? *host : NullHost(); }

// ---------------------------------------------------------------------------
// Collections.

CollectionImage *AddImageToCollection(ImageCollection &collection, ImageBitmap &bitmap, bool take_over, uint32_t frames,
                                      uint32_t frame_width, uint32_t frame_height, ImageFormat format) {
  // The collection owns the new image until RemoveImageFromCollection or ReleaseImageCollection
  // deletes it.
  CollectionImage *image = new CollectionImage{};
  image->collection = &collection;
  image->frame_count = frames < 2 ? 1 : frames;
  // Zero means the whole bitmap. If that is empty too, the sides become 1 below, so the frame
  // regions never divide by zero.
  image->frame_width = frame_width ? frame_width : bitmap.width;
  image->frame_height = frame_height ? frame_height : bitmap.height;
  if (!image->frame_width) image->frame_width = 1;
  if (!image->frame_height) image->frame_height = 1;
  image->format = format;
  if (take_over) {
    image->bitmap = bitmap;
    // Borrowed pixels can be taken over but are not marked as owned, so they are not freed with
    // the image.
    image->owns_pixels = bitmap.pixels != nullptr && !bitmap.borrowed;
    // Clears the caller's bitmap so the pixels cannot be freed from both sides.
    bitmap = ImageBitmap{};
  } else if (bitmap.pixels && CopyBitmap(bitmap, image->bitmap)) {
    image->owns_pixels = true;
  } else {
    // A failed copy or a bitmap without pixels still yields an image in the list, only with
    // nothing to show.
    image->bitmap = ImageBitmap{};
  }
  FillFrameRegions(image);
  // The index must equal the position in the list. Removal relies on it to find the slot without a
  // search.
  image->index = uint32_t(collection.images.size());
  collection.images.push_back(image);
  // Counts images at the tail of the list that still wait for a texture. It goes up after the
  // push, so it does not run ahead of the list.
  collection.pending.fetch_add(1, std::memory_order_acq_rel);
  return image;
}

CollectionImage *AddDefaultImageToCollection(ImageCollection &collection) {
  // The pixels are static and must not be written or freed. Passing false for take_over makes the
  // collection copy them. Eight pixels of 4 bytes make a stride of 32, and eight rows make 256.
  ImageBitmap bitmap{8, 8, 4, 4, 32, 256, VkFormat_R8G8B8A8_UNORM, const_cast<uint8_t *>(DefaultImagePixels()), 1};
  return AddImageToCollection(collection, bitmap, false, 1, 0, 0, ImageFormat_RgbaRaw);
}

void AttachKtx2ToImage(CollectionImage *image, const ByteArray &bytes) {
  if (!image) return;
  // The old object and its bytes go first, so a call with a format that is not block compressed,
  // or with no bytes, just detaches what was there.
  FreeKtx2(image->ktx2);
  image->ktx2 = nullptr;
  image->ktx2_bytes.free();
  if (!IsBlockFormat(image->format) || !bytes.size) return;
  // Loaded from the image's own copy, since the KTX2 object may go on pointing into the bytes it
  // was given.
  if (!ByteArrayAppend(image->ktx2_bytes, bytes.data, bytes.size)) return;
  image->ktx2 = LoadKtx2(image->ktx2_bytes.data, image->ktx2_bytes.size);
  // Supercompressed levels were decompressed into the record's own block.
  if (image->ktx2 && image->ktx2->supercompression != Ktx2SupercompressionNone) image->ktx2_bytes.free();
  // Bytes that did not load are of no use, so the copy is dropped as well.
  if (!image->ktx2) image->ktx2_bytes.free();
}

// Deletes the image, so the pointer is dead afterwards. With a null host the GPU image is not
// released here.
void RemoveImageFromCollection(CollectionImage *image, ImageLibraryHost *host) {
  if (!image) return;
  if (!orzo_IsEmptyHandle(image->gpu_image) && host) host->ReleaseGpuImage(image->gpu_image);
  FreeCollectionImageData(image);
  if (ImageCollection *collection = image->collection) {
    std::vector<CollectionImage *> &list = collection->images;
    // Only touches the list if the slot really holds this image, so a stale index cannot remove
    // another one.
    if (image->index < list.size() && list[image->index] == image) {
      const uint32_t pending = collection->pending.load(std::memory_order_acquire);
      if (pending == 0) {
        // The last image moves into the slot.
        list[image->index] = list.back();
        // The moved image must learn its new position. If the removed image was itself the last,
        // this only rewrites its own index before the pop.
        list[image->index]->index = image->index;
        list.pop_back();
      } else {
        // Images still waiting for textures are the last `pending` of the
        // list; moving one of them forward would hide it from the next
        // texture build, so the order is kept.
        if (image->index + pending >= list.size()) collection->pending.fetch_sub(1, std::memory_order_acq_rel);
        // With five images and two pending, the tail is 3 and 4. Removing 3 meets 3 + 2 >= 5 and
        // lowers pending to 1; removing 2 gives 4 < 5 and leaves it at 2. The images behind the
        // gap are then renumbered.
        list.erase(list.begin() + image->index);
        for (size_t i = image->index; i < list.size(); ++i) list[i]->index = uint32_t(i);
      }
    }
  }
  delete image;
}

void ReleaseImageCollection(ImageCollection &collection, ImageLibraryHost *host) {
  collection.pending.store(0, std::memory_order_release);
  while (!collection.images.empty()) {
    CollectionImage *image = collection.images.back();
    // Taken off the back, so the images left keep their indices and need no renumbering.
    collection.images.pop_back();
    if (!orzo_IsEmptyHandle(image->gpu_image) && host) host->ReleaseGpuImage(image->gpu_image);
    FreeCollectionImageData(image);
    delete image;
  }
  // Swapping with an empty vector gives back the capacity too, which emptying the list does not.
  std::vector<CollectionImage *>().swap(collection.images);
}

// ---------------------------------------------------------------------------
// Entries.

uint64_t AddDefaultImageEntry(ImageLibrary &images, CollectionImage *image) {
  const uint64_t hash = DefaultImageHash();
  if (!images.entries.Contains(hash)) {
    StoreStillImageRecord(images, image, kDefaultImageName, DefaultImagePixels(), 256, 8, 8, hash);
    // Set by hand, so the default entry has the raw format whatever the image passed in carries.
    if (ImageEntry *entry = images.entries.Find(hash)) entry->format = ImageFormat_RgbaRaw;
  }
  images.default_hash = hash;
  return hash;
}

uint64_t InstallDefaultImage(ImageLibrary &images) {
  const uint64_t hash = DefaultImageHash();
  ImageEntry *entry = images.entries.Find(hash);
  // Reuses the image of an existing entry, so repeated calls do not add further copies to the
  // collection.
  CollectionImage *image = entry ? entry->collection_image : AddDefaultImageToCollection(images.collection);
  AddDefaultImageEntry(images, image);
  // The effect library keeps its own record, separate from the entry, so it is checked and added
  // on its own.
  if (images.library && !images.library->images.Contains(hash)) {
    emb_image_data record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.host_image = image;
    record.file_name.Set(kDefaultImageName);
    record.hash = hash;
    record.frame_width = record.frame_height = 8;
    record.frame_count = 1;
    record.format = ImageFormat_RgbaRaw;
    emb__add_shape(images.library, &record);
  }
  return hash;
}

uint64_t StoreStillImageRecord(ImageLibrary &images, CollectionImage *image, const char *name, const uint8_t *bytes,
                               uint64_t size, float frame_width, float frame_height, uint64_t hash) {
  return StoreRecord(images, image, name, bytes, size, frame_width, frame_height, hash, false);
}

uint64_t StoreImageRecord(ImageLibrary &images, CollectionImage *image, const char *name, const uint8_t *bytes,
                          uint64_t size, float frame_width, float frame_height, uint64_t hash) {
  return StoreRecord(images, image, name, bytes, size, frame_width, frame_height, hash, true);
}

void ClearImageList(ImageLibrary &images) {
  // Goes up with every clear, so a holder of an older number can tell that its entries are gone.
  images.generation.fetch_add(1, std::memory_order_acq_rel);
  // The file bytes are freed by hand while the entries can still be reached. Collection images are
  // not touched here.
  for (uint32_t i = 0; i < images.entries.values.size; ++i) images.entries.values.data[i].file_bytes.free();
  images.entries.Clear();
  images.deleted.clear();
  images.usage_changed = true;
}

void ReleaseImageLibrary(ImageLibrary &images) {
  // Entries point at collection images, so they go first and never refer to deleted ones.
  ClearImageList(images);
  ReleaseImageCollection(images.collection, &images.Host());
}

void FreeImageLibraryAtExit(ImageLibrary &images) {
  ClearImageList(images);
  images.entries.Free();
  // No host is passed, so the GPU images are not released through it at exit.
  ReleaseImageCollection(images.collection, nullptr);
}

bool RemoveImageEntry(ImageLibrary &images, uint64_t hash) {
  ImageEntry *entry = images.entries.Find(hash);
  if (!entry) return false;
  // Must come before Remove, after which the entry pointer may no longer be used. The collection
  // image survives, so a caller that wants it gone has to read its pointer beforehand.
  entry->file_bytes.free();
  images.entries.Remove(hash);
  images.usage_changed = true;
  return true;
}

// ---------------------------------------------------------------------------
// Names.

bool ImageNameExists(const ImageLibrary &images, const char *name) { return ImageNameExistsExcept(images, name, 0); }

bool ImageNameExistsExcept(const ImageLibrary &images, const char *name, uint64_t hash) {
  for (uint32_t i = 0; i < images.entries.values.size; ++i) {
    const ImageEntry &entry = images.entries.values.data[i];
    // Lets an entry keep its own name when it is being renamed. A hash of 0 exempts none.
    if (hash != 0 && entry.hash == hash) continue;
    // Case is ignored, so "Smoke.png" and "smoke.PNG" clash.
    if (NamesEqualIgnoringCase(entry.name.c_str(), name ? name : "")) return true;
  }
  return false;
}

bool ValidateImageName(const ImageLibrary &images, const char *name, std::string *message, uint64_t hash) {
  std::string text;
  if (!name || !*name)
    text = "The name cannot be empty.";
  else if (std::strchr(name, ','))
    text = "The name cannot contain a comma.";
  else if (ImageNameExistsExcept(images, name, hash))
    text = "That name is already in the library.";
  // Written on success as well, so text from an earlier check does not linger.
  if (message) *message = text;
  return text.empty();
}

// A number is added even if the name is free: "smoke.png" gives "smoke_1.png", or "smoke_2.png" if
// that is taken. The split is at the first dot, so "a.b.png" becomes "a_1.b.png".
emb_str256 MakeUniqueImageName(const ImageLibrary &images, const char *name) {
  const std::string full = name ? name : "";
  size_t dot = full.find('.');
  if (dot == 0) dot = std::string::npos;  // ".hidden": no extension
  const std::string stem = dot == std::string::npos ? full : full.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : full.substr(dot);
  emb_str256 out;
  for (uint32_t n = 1;; ++n) {
    // For "_1.png", 6 characters, the stem may keep 255 - 6 = 249.
    std::string suffix = "_" + std::to_string(n) + extension;
    // Names hold 255 characters: a long stem loses its end, never the number.
    std::string candidate = stem.substr(0, suffix.size() < 255 ? 255 - suffix.size() : 0) + suffix;
    if (!ImageNameExists(images, candidate.c_str())) {
      out.Set(candidate.c_str());
      return out;
    }
  }
}

// ---------------------------------------------------------------------------
// Usage.

void UpdateImageUsage(ImageLibrary &images) {
  // Bits are only ever added during the walk, so old ones must be cleared first. Without a library
  // every entry ends up unused.
  for (uint32_t i = 0; i < images.entries.values.size; ++i) images.entries.values.data[i].usage = 0;
  if (emb_effect_library *library = images.library)
    for (uint32_t i = 0; i < library->roots.size; ++i) UpdateUsageTree(images, library->roots.data[i]);
  images.usage_changed = false;
}

void RefreshImageUsageIfChanged(ImageLibrary &images) {
  if (images.usage_changed) UpdateImageUsage(images);
}

uint32_t CountUnusedImages(ImageLibrary &images) {
  // Brings the bits up to date first if something changed, so the count does not rest on old
  // usage.
  RefreshImageUsageIfChanged(images);
  uint32_t count = 0;
  for (uint32_t i = 0; i < images.entries.values.size; ++i) {
    const ImageEntry &entry = images.entries.values.data[i];
    if (entry.usage == 0 && entry.hash != images.default_hash) ++count;
  }
  return count;
}

void QueueUnusedImagesForRemoval(ImageLibrary &images) {
  // Rebuilds the bits whatever usage_changed says, because the result decides what gets deleted.
  // The images are only queued here; RemoveDeletedImages does the work.
  UpdateImageUsage(images);
  for (uint32_t i = 0; i < images.entries.values.size; ++i) {
    const ImageEntry &entry = images.entries.values.data[i];
    if (entry.usage == 0 && entry.hash != images.default_hash) images.deleted.push_back(entry.hash);
  }
}

void RemoveDeletedImages(ImageLibrary &images) {
  if (images.deleted.empty()) return;
  ImageLibraryHost &host = images.Host();
  // Comes before anything is freed, and once for the whole batch.
  host.WaitForPreviewStage();
  for (uint64_t hash : images.deleted) {
    if (hash == images.default_hash) continue;
    // A hash queued twice finds no entry the second time, so its image is not freed again.
    if (ImageEntry *entry = images.entries.Find(hash)) {
      // Read now, because the entry is gone after the next call.
      CollectionImage *image = entry->collection_image;
      RemoveImageEntry(images, hash);
      // Only images of the library's own collection are deleted. One that belongs to another
      // collection is left to that collection.
      if (image && image->collection == &images.collection) RemoveImageFromCollection(image, &host);
    }
    if (images.library) emb__remove_shape(images.library, hash);
  }
  // Done once after the loop, so the library's shapes are settled before the upload and the
  // preview restart below.
  if (images.library) emb__update_library_shapes(images.library, images.default_hash);
  host.UploadLibraryGpuData();
  host.MarkLibraryChanged();
  host.RestartPreview();
  images.deleted.clear();
  images.usage_changed = true;
}

// Fills out with indices in three groups: matches, unused images, then the rest. Each entry
// appears once and keeps its order within its group. The indices hold only until the entries
// change.
void FilterImagesByUsage(ImageLibrary &images, uint32_t mask, std::vector<uint32_t> *out) {
  out->clear();
  const uint32_t n = images.entries.values.size;
  const ImageEntry *values = images.entries.values.data;
  for (uint32_t i = 0; i < n; ++i)
    if (values[i].usage & mask) out->push_back(i);
  for (uint32_t i = 0; i < n; ++i)
    if (values[i].usage == 0) out->push_back(i);
  for (uint32_t i = 0; i < n; ++i)
    if (values[i].usage != 0 && !(values[i].usage & mask)) out->push_back(i);
}

bool ImageMatchesFilter(const ImageLibrary &images, const ImageEntry &entry, int32_t filter) {
  switch (filter) {
    case 1: return entry.usage & kImageUsageParticle;
    case 2: return entry.usage & kImageUsageMask;
    case 3: return entry.usage & kImageUsageLayer;
    case 4: return entry.usage & kImageUsageSpawnMap;
    // The same rule as CountUnusedImages, so the default image is not listed as unused.
    case 5: return entry.usage == 0 && entry.hash != images.default_hash;
    default: return true;
  }
}

// ---------------------------------------------------------------------------
// Loading.

bool StoreLoadedImage(ImageLibrary &images, ImageCollection &collection, const char *name, emb_image_data *record,
                      ImageBitmap &bitmap, const uint8_t *bytes, uint64_t size) {
  const uint32_t frames = emb__image_frame_total(record->frame_count);
  // A still image leaves both at 0, which makes the collection image take the full bitmap size.
  uint32_t fw = 0, fh = 0;
  if (frames >= 2) {
    fw = uint32_t(record->frame_width);
    fh = uint32_t(record->frame_height);
  }
  // The bitmap is taken over here, so the caller's copy is empty afterwards, whether or not the
  // record is stored.
  CollectionImage *image = AddImageToCollection(collection, bitmap, true, frames, fw, fh, record->format);
  record->host_image = image;
  // The record's size wins if it has one; otherwise the size worked out for the collection image
  // is used.
  const float w = record->frame_width > 0 ? record->frame_width : float(image->frame_width);
  const float h = record->frame_height > 0 ? record->frame_height : float(image->frame_height);
  const uint64_t stored = frames < 2 ? StoreStillImageRecord(images, image, name, bytes, size, w, h, record->hash)
                                     : StoreImageRecord(images, image, name, bytes, size, w, h, record->hash);
  if (ImageEntry *entry = images.entries.Find(record->hash)) {
    entry->format = record->format;
    // Reads the entry's stored copy of the file. The call keeps data for block formats only.
    AttachKtx2ToImage(image, entry->file_bytes);
  }
  return stored != 0;
}

void LoadLibraryImage(ImageLibrary &images, ImageCollection &collection, const char *name, emb_image_data *record,
                      const void *bytes, uint64_t size) {
  if (!record) return;
  // A known format is trusted as given; detection from the bytes is only for records without one.
  if (record->format == ImageFormat_Unknown) record->format = emb__detect_image_format(bytes, size);
  ImageBitmap bitmap{};
  // A failed decode is counted, but the image is stored all the same, so the record still gets an
  // image to point at.
  if (!DecodeImage(static_cast<const uint8_t *>(bytes), size, record->format, uint32_t(record->frame_width),
                   uint32_t(record->frame_height), bitmap))
    CountUnreadableImage();
  StoreLoadedImage(images, collection, name, record, bitmap, static_cast<const uint8_t *>(bytes), size);
}

void LoadImageCallback(const char *file_name, emb_image_data *record, const void *bytes, uint64_t size, void *user) {
  ImageLoadTarget *target = static_cast<ImageLoadTarget *>(user);
  // The user pointer must be an ImageLoadTarget. Without a collection of its own, the image goes
  // to the library's.
  if (!target || !target->images) return;
  LoadLibraryImage(*target->images, target->collection ? *target->collection : target->images->collection, file_name,
                   record, bytes, size);
}

void CollectionFrameLookup(void *host_image, emb_gpu_shape *shape, uint32_t frame) {
  const CollectionImage *image = static_cast<const CollectionImage *>(host_image);
  // Leaves the shape as it was when there is nothing to look up.
  if (!image || !shape || image->frames.empty()) return;
  // A frame past the end shows the last one.
  if (frame >= image->frames.size()) frame = uint32_t(image->frames.size() - 1);
  const FrameRegion &region = image->frames[frame];
  // The four coordinates and the packed value must fill host_area exactly. A change to either type
  // stops the build here instead of overrunning the copy.
  static_assert(sizeof shape->host_area == sizeof region.uv + sizeof region.packed);
  std::memcpy(shape->host_area, region.uv, sizeof region.uv);
  std::memcpy(shape->host_area + sizeof region.uv, &region.packed, sizeof region.packed);
  const uint32_t index = region.bindless_index < 0 ? 0u : uint32_t(region.bindless_index);
  // The slot is in the upper 16 bits and the frame in the lower: slot 3 with frame 5 gives 196613.
  // A frame of 65536 or more would spill into the slot.
  shape->host_value = (index << 16) | frame;
}

// ---------------------------------------------------------------------------
// Relinking.

void SetEmitterImage(ImageLibrary &images, emb_effect_descriptor *emitter, const ImageEntry &entry) {
  emb_spawn_controls *controls = SpawnControlsOf(emitter);
  if (!images.library || !controls) return;
  emb_image_data *record = images.library->images.Find(entry.hash);
  // Without a library record the emitter keeps its present image, as nothing has been changed yet.
  if (!record) return;
  emitter->shape = record;
  controls->image_hash = entry.hash;
  // Written to the library's record, so every emitter that shares the image sees the new count.
  record->frame_count = float(entry.frame_count ? entry.frame_count : 1);
  // Done for plain emitters only; a ribbon emitter skips this step.
  if (emitter->type == embDescriptorType_emitter) emb__update_emitter_shape_index(emitter);
  images.usage_changed = true;
}

void RelinkEmitterImage(ImageLibrary &images, emb_effect_descriptor *emitter) {
  emb_spawn_controls *controls = SpawnControlsOf(emitter);
  if (!images.library || !controls) return;
  // When the hash is still known, only the pointer needs renewing and the frame range stays.
  if (emb_image_data *record = images.library->images.Find(controls->image_hash)) {
    emitter->shape = record;
    return;
  }
  emb_image_data *fallback = images.library->images.Find(images.default_hash);
  controls->image_hash = images.default_hash;
  controls->image_start_frame = 0;
  emitter->shape = fallback;
  // The last frame is the count less one, so the single-frame default gives 0. If the default has
  // no record either, shape is null and the end frame is 0.
  emitter->core.image_end_frame = fallback ? fallback->frame_count - 1 : 0;
}

void RelinkImages(ImageLibrary &images, emb_effect_descriptor *d) {
  if (!d || !images.library) return;
  emb_spawn_controls *controls = SpawnControlsOf(d);
  // Goes by the hash of the shape in use, while RelinkEmitterImage goes by the hash in the spawn
  // controls.
  if (controls && d->shape && !images.library->images.Contains(d->shape->hash)) {
    d->shape = images.library->images.Find(images.default_hash);
    controls->image_hash = images.default_hash;
    // The default image has a single frame, so a range kept from the lost image would point past
    // it.
    controls->image_start_frame = 0;
    d->core.image_end_frame = 0;
  }
  // Runs for every descriptor, not just emitters, so one call on an effect reaches the emitters
  // nested below it.
  for (uint32_t i = 0; i < d->children.size; ++i) RelinkImages(images, d->children.data[i]);
}

void RelinkPostEffectImagesByName(ImageLibrary &images, emb_effect_descriptor *effect) {
  images.Host().ForEachPostEffect(effect, [&](PostEffect &post) {
    const PostEffectInfo *info = GetPostEffectInfo(post.type);
    if (!info || !(info->features & PostEffectFeature_Image)) return;
    // Only a link that is set but no longer found is repaired, and only if a name was stored to
    // search by.
    if (post.image_hash == 0 || images.entries.Contains(post.image_hash) || !post.image_name[0]) return;
    for (uint32_t i = 0; i < images.entries.values.size; ++i)
      if (std::strcmp(images.entries.values.data[i].name.c_str(), post.image_name) == 0) {
        post.image_hash = images.entries.values.data[i].hash;
        // Leaves the lambda only, so the walk goes on with the next post effect.
        return;
      }
  });
}

void ReplaceImageInPostEffects(ImageLibrary &images, uint64_t old_hash, uint64_t new_hash) {
  // May be null. The hash is then still replaced, but the stored name stays as it was.
  const ImageEntry *entry = images.entries.Find(new_hash);
  images.Host().ForEachPostEffect(nullptr, [&](PostEffect &post) {
    if (post.image_hash != old_hash) return;
    post.image_hash = new_hash;
    if (entry) {
      std::strncpy(post.image_name, entry->name.c_str(), sizeof post.image_name - 1);
      // strncpy writes no terminator when the name fills the buffer, so the last byte is set by
      // hand.
      post.image_name[sizeof post.image_name - 1] = 0;
    }
  });
}

}  // namespace emb_editor
