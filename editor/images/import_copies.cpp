// Copying images with items taken from the import library (see
// import_copies.h).
#include "images/import_copies.h"

#include <cstring>
#include <vector>

#include "images/image_worker.h"
#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "lookup/lookup_internal.h"
#include "postfx/post_effects.h"

namespace emb_editor {

namespace {

// Null stands for "no spawn controls": a null item, one that belongs to no library yet, or a type
// other than the two emitter types. The index is looked up in the item's own library, so the item
// must already be in one.
emb_spawn_controls *ControlsOf(emb_effect_descriptor *d) {
  if (!d || !d->library) return nullptr;
  if (d->type != embDescriptorType_emitter && d->type != embDescriptorType_ribbon_emitter) return nullptr;
  return d->library->spawn_controls.at(d->core.spawn_controls_index);
}

// False covers several cases alike: no import library, a hash it does not hold, and an image the
// current list already has.
bool CopyIfImported(ImportCopy &copy, uint64_t hash) {
  const ImageEntry *entry = copy.import ? copy.import->Find(hash) : nullptr;
  return entry && CopyImportImage(copy, *entry);
}

}  // namespace

// Identity goes by hash and not by name: the same hash under another name is not stored twice,
// while a different image under a taken name gets a new one. The image enters the collection
// first, then the image list, then the effect library if there is one.
bool CopyImportImage(ImportCopy &copy, const ImageEntry &source, bool *renamed) {
  ImageLibrary &current = *copy.current;
  if (renamed) *renamed = false;
  if (current.entries.Contains(source.hash)) return false;
  emb_str256 name = source.name;
  if (ImageNameExists(current, name.c_str())) {
    name = MakeUniqueImageName(current, source.name.c_str());
    if (renamed) *renamed = true;
  }
  // Decoded again from the stored bytes: the import library's pixels are in
  // its own texture, not on the CPU.
  ImageBitmap bitmap{};
  // A failed decode is counted but does not end the copy, so the file bytes are still stored under
  // their hash.
  if (!DecodeImage(source.file_bytes.data, source.file_bytes.size, source.format, uint32_t(source.frame_width),
                   uint32_t(source.frame_height), bitmap))
    CountUnreadableImage();
  // A count of 0 is taken as 1, and a still passes no frame size to the collection: 4 frames of 64
  // x 64 give 4, 64, 64, but a single 128 x 128 picture gives 1, 0, 0.
  const uint32_t frames = source.frame_count ? source.frame_count : 1;
  const uint32_t fw = frames > 1 ? uint32_t(source.frame_width) : 0;
  const uint32_t fh = frames > 1 ? uint32_t(source.frame_height) : 0;
  CollectionImage *image = AddImageToCollection(current.collection, bitmap, true, frames, fw, fh, source.format);
  // Stored under the source's hash, so the hashes held by the inserted emitters and post effects
  // find the copy.
  const uint64_t stored =
      frames > 1 ? StoreImageRecord(current, image, name.c_str(), source.file_bytes.data, source.file_bytes.size,
                                    source.frame_width, source.frame_height, source.hash)
                 : StoreStillImageRecord(current, image, name.c_str(), source.file_bytes.data, source.file_bytes.size,
                                         source.frame_width, source.frame_height, source.hash);
  ImageEntry *entry = stored ? current.Find(source.hash) : nullptr;
  if (!entry) {
    // The collection already holds the image here; without this it would keep one that has no
    // entry.
    RemoveImageFromCollection(image, &current.Host());
    return false;
  }
  entry->format = source.format;
  entry->analysis = source.analysis;
  entry->analysed = source.analysed;
  AttachKtx2ToImage(image, entry->file_bytes);
  if (current.library) {
    emb_image_data record;
    // Fields not assigned below stay zero.
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.host_image = image;
    // Taken from the new entry, so the effect library sees the numbered name after a clash.
    record.file_name = entry->name;
    record.hash = entry->hash;
    record.frame_width = entry->frame_width;
    record.frame_height = entry->frame_height;
    record.frame_count = float(frames);
    record.format = entry->format;
    emb__add_shape(current.library, &record);
    emb__record_shape(current.library, entry->hash, entry->name.c_str(), entry->file_bytes.data,
                      entry->file_bytes.size);
  }
  return true;
}

// The result tells only whether an image was copied; the rebinding below happens either way.
bool CopyEmitterImages(ImportCopy &copy, emb_effect_descriptor *item, bool rebuild) {
  emb_spawn_controls *controls = ControlsOf(item);
  if (!controls) return false;
  bool copied = CopyIfImported(copy, controls->image_hash);
  // The emission map's hash is followed for this emission type alone.
  if (controls->emission_type == embEmissionType_bitmap)
    copied |= CopyIfImported(copy, controls->spawn_map_source_hash);
  ImageLibrary &current = *copy.current;
  if (emb_effect_library *library = current.library) {
    // Bound to the current library's record of its image (copied or not).
    emb__rebind_library_shapes(library);
    if (item->type == embDescriptorType_emitter) emb__update_emitter_shape_index(item);
  }
  // Without `rebuild` these steps are left to the caller, which can then do them once for many
  // emitters.
  if (copied && rebuild) {
    current.Host().CreateTextures(current.collection);
    if (current.library) emb__update_library_shapes(current.library, current.default_hash);
    current.Host().UploadLibraryGpuData();
  }
  return copied;
}

bool CopyPostEffectImages(ImportCopy &copy, emb_effect_descriptor *item) {
  if (!item) return false;
  if (item->type == embDescriptorType_folder) {
    bool copied = false;
    // The call sits on the right of |=, so it runs for each child even after one has copied
    // something.
    for (uint32_t i = 0; i < item->children.size; ++i) copied |= CopyPostEffectImages(copy, item->children.data[i]);
    return copied;
  }
  if (item->type != embDescriptorType_effect) return false;
  ImageLibrary &current = *copy.current;
  bool copied = false;
  current.Host().ForEachPostEffect(item, [&](PostEffect &post) {
    const PostEffectInfo *info = GetPostEffectInfo(post.type);
    if (!info || !(info->features & PostEffectFeature_Image)) return;
    copied |= CopyIfImported(copy, post.image_hash);
  });
  // Runs after the copying, so that the images just added can be matched by name too.
  RelinkPostEffectImagesByName(current, item);
  return copied;
}

bool CopySubtreeImages(ImportCopy &copy, emb_effect_descriptor *item) {
  if (!item) return false;
  bool copied = CopyPostEffectImages(copy, item);
  std::vector<emb_effect_descriptor *> stack;
  stack.reserve(8);
  for (uint32_t i = 0; i < item->children.size; ++i) stack.push_back(item->children.data[i]);
  // An emitter passed in directly needs its own images as well as those of its children.
  if (item->type == embDescriptorType_emitter || item->type == embDescriptorType_ribbon_emitter) stack.push_back(item);
  while (!stack.empty()) {
    emb_effect_descriptor *d = stack.back();
    stack.pop_back();
    if (d->type == embDescriptorType_folder) continue;  // folders below the top are skipped
    if (d->type == embDescriptorType_emitter || d->type == embDescriptorType_ribbon_emitter)
      copied |= CopyEmitterImages(copy, d, false);
    // Children of emitters are followed like those of effects, so nested effects are reached at
    // any depth.
    for (uint32_t i = 0; i < d->children.size; ++i) stack.push_back(d->children.data[i]);
  }
  return copied;
}

}  // namespace emb_editor
