// Image import, conversion, merge, replaced bytes, scans on demand and the
// collection of finished image jobs (see image_import.h).
#include "images/image_import.h"

#include <cstring>

#include "files/files_internal.h"
#include "images/spawn_maps.h"
#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "requests/worker_requests.h"

namespace emb_editor {

namespace {

// Fills at most three %s places, in order; arguments the format does not use are ignored by
// snprintf, so a two-part message can leave `c` empty. The text is cut to 1023 characters, which
// matters for long image names that appear twice in one message.
std::string Format(const char *format, const std::string &a, const std::string &b = {}, const std::string &c = {}) {
  char text[1024];
  std::snprintf(text, sizeof text, format, a.c_str(), b.c_str(), c.c_str());
  return text;
}

// The effect library's record of a new collection image.
emb_image_data MakeLibraryRecord(const ImageEntry &entry) {
  emb_image_data record;
  // Zeroes the whole record first, so the fields not set below hold zero instead of stack garbage
  // when the library reads them.
  std::memset(static_cast<void *>(&record), 0, sizeof record);
  record.host_image = entry.collection_image;
  record.file_name = entry.name;
  record.hash = entry.hash;
  record.frame_width = entry.frame_width;
  record.frame_height = entry.frame_height;
  // The library keeps the frame count as a float, and a count of 0 is stored as 1.0, so a still
  // image counts as one frame.
  record.frame_count = float(entry.frame_count ? entry.frame_count : 1);
  record.format = entry.format;
  return record;
}

// Does nothing without an open effect library. The record takes its kind, hash and name from the
// entry, so the entry must have its final values before this call.
void AddLibraryRecord(ImageLibrary &images, const ImageEntry &entry) {
  if (!images.library) return;
  const emb_image_data record = MakeLibraryRecord(entry);
  emb__add_shape(images.library, &record);
  emb__record_shape(images.library, entry.hash, entry.name.c_str(), entry.file_bytes.data, entry.file_bytes.size);
}

// Textures of the new images, emitters rebound, GPU data uploaded.
void RefreshLibraryImages(ImageLibrary &images) {
  ImageLibraryHost &host = images.Host();
  // Runs after the new record is in the library. The GPU upload comes last, so that it follows the
  // emitter update of the step before.
  host.CreateTextures(images.collection);
  if (images.library) emb__update_library_shapes(images.library, images.default_hash);
  host.UploadLibraryGpuData();
}

// Overwrites `out` without freeing it, so `out` must not own memory yet; the callers pass a new
// job's input or a fresh local array. The alignment is set before the append that allocates. False
// means the copy failed, and the caller then drops its job or gives up.
bool CopyBytes(ByteArray &out, const ByteArray &in) {
  out = {};
  out.alignment = 16;
  return ByteArrayAppend(out, in.data, in.size);
}

}  // namespace

// ---------------------------------------------------------------------------
// The import dialog.

void OpenImageImport(ImageImportContext &context, ImageBitmap &bitmap, const char *name, bool assign_to_emitter) {
  ImageImportState &state = *context.import;
  // The dialog owns one source bitmap. The one from an earlier import is kept after closing and
  // freed here, just before it is replaced.
  FreeImageBitmap(state.bitmap);
  state.bitmap = bitmap;
  // Emptying the caller's bitmap completes the handover: the pixels have a single owner and can't
  // be freed twice.
  bitmap = ImageBitmap{};
  state.analysis = AnalyseImageChannels(state.bitmap);
  // The kind must be set before UpdateImportPreview below, which reads it to choose between the
  // direct and the worker path.
  state.format = RecommendImageFormat(state.analysis);
  state.name = name ? name : "";
  UpdateImportPreview(context);
  // Starts as a still image: one frame that covers the whole bitmap.
  state.frame_width = state.bitmap.width;
  state.frame_height = state.bitmap.height;
  state.frame_count = 1;
  state.dialog_open = 1;
  state.assign_to_emitter = assign_to_emitter;
}

// Works on a copy of the source, so that switching kinds does not add up losses: going from Alpha
// back to RGBA starts from the full pixels again. ImportImage also needs the unreduced source.
void UpdateImportPreview(ImageImportContext &context) {
  ImageImportState &state = *context.import;
  context.worker->CancelPreviewJobs();
  // Raised even when there is no bitmap to show, so a result queued earlier no longer matches in
  // CollectImageJobs. With request 5 running, a change of kind makes the number 6 and the result
  // of 5 is dropped.
  ++state.preview_request;
  if (!state.bitmap.pixels || !state.bitmap.width || !state.bitmap.height) return;
  ImageBitmap copy{};
  if (!CopyBitmap(state.bitmap, copy)) return;
  ImageLibraryHost &host = context.images->Host();
  if (IsBlockFormat(state.format)) {
    // The unreduced picture at once; the block result replaces it when its
    // request number still matches.
    if (!state.preview_running) {
      // Done only when no block preview is running; otherwise the picture already shown stays up
      // while the user steps through block kinds.
      FreeImageBitmap(state.preview);
      CopyBitmap(copy, state.preview);
      host.SetImportPreviewTexture(state.preview);
    }
    ImageJob *job = InitImageJob(kImageJobPreview);
    job->target_format = state.format;
    job->preview_request = state.preview_request;
    job->generation = context.images->generation.load(std::memory_order_acquire);
    // The job takes over the copied pixels, so `copy` must not be freed or used after this line.
    job->input_bitmap = copy;
    // The flag follows whether the job was queued. If the worker refuses it, the unreduced picture
    // simply stays in the dialog.
    state.preview_running = context.worker->QueueImageJob(job);
    return;
  }
  // Uncompressed kinds are quick enough to reduce here. The reduced copy becomes the preview
  // itself, and no worker result is awaited.
  ReduceChannels(copy, state.format);
  FreeImageBitmap(state.preview);
  state.preview = copy;
  host.SetImportPreviewTexture(state.preview);
  state.preview_running = 0;
}

// Returns true once the file is decoded, even if the dialog is not open yet because the name is
// taken. On false the error has been shown and the import state is unchanged.
bool LoadParticleImageFile(ImageImportContext &context, const char *path, bool assign_to_emitter) {
  ImageLibrary &images = *context.images;
  const std::string full = path ? path : "";
  // Takes what follows the last slash or backslash, or the whole path when there is none. For
  // example, "art\fx/spark,1.png" gives "spark,1.png", and the loop below makes it "spark_1.png".
  std::string name = full.substr(full.find_last_of("/\\") == std::string::npos ? 0 : full.find_last_of("/\\") + 1);
  for (char &ch : name)
    if (ch == ',') ch = '_';
  // Only a regular file is read: a FIFO or a device picked in the dialog
  // never holds the editor.
  emb_stream bytes{};
  const int read_error = emb__read_entire_file(full.c_str(), &bytes, false);
  ImageBitmap bitmap{};
  // A PNG or JPEG file (DecodeImage refuses any other by its first bytes).
  const bool decoded =
      read_error == 0 && bytes.size > 0 &&
      DecodeImage(reinterpret_cast<const uint8_t *>(bytes.data), size_t(bytes.size), ImageFormat_Rgba, 0, 0, bitmap);
  // The decoded pixels are separate from the file's bytes, so the stream is released here on both
  // the success and the failure path.
  bytes.Destroy();
  if (!decoded) {
    images.Host().ShowError("The image could not be read: " + full);
    return false;
  }
  if (!ImageNameExists(images, name.c_str())) {
    OpenImageImport(context, bitmap, name.c_str(), assign_to_emitter);
    return true;
  }
  ImageImportState &state = *context.import;
  // Only one file can wait for a new name; a second one with a taken name replaces the first,
  // whose pixels are freed here.
  FreeImageBitmap(state.pending_bitmap);
  state.pending_bitmap = bitmap;
  state.pending_name = name;
  state.pending_assign = assign_to_emitter;
  // The proposal is cut to its first 64 characters. It is only a suggestion: ApplyImageImport
  // checks the name again before storing the image.
  state.proposed_name = std::string(MakeUniqueImageName(images, name.c_str()).c_str()).substr(0, 64);
  state.name_in_use = 1;
  return true;
}

// Resets only the flags. The bitmap, preview and name stay until the next import replaces them,
// and a preview that finishes later is dropped because `dialog_open` is 0.
void CloseImageImport(ImageImportContext &context) {
  ImageImportState &state = *context.import;
  state.dialog_open = 0;
  state.assign_to_emitter = 0;
  state.import_requested = 0;
  state.preview_running = 0;
}

// Copies all the job needs out of the dialog state, so the user can open another import while the
// worker encodes this one.
void ImportImage(ImageImportContext &context) {
  ImageImportState &state = *context.import;
  context.worker->CancelPreviewJobs();
  ImageJob *job = InitImageJob(kImageJobImport);
  job->generation = context.images->generation.load(std::memory_order_acquire);
  job->target_format = state.format;
  job->frames = state.frame_count ? state.frame_count : 1;
  // The frame size used for slicing is set only for sheets. A 256 x 64 sheet of 4 frames passes 64
  // x 64; a still image leaves these fields as InitImageJob made them, while the stored size below
  // is set in both cases.
  if (job->frames >= 2) {
    job->frame_width = state.frame_width;
    job->frame_height = state.frame_height;
  }
  job->stored_frame_width = float(state.frame_width);
  job->stored_frame_height = float(state.frame_height);
  job->supercompress = context.supercompress;
  // The name gets the extension of the chosen kind before queueing: flare.png imported as kind 9
  // is stored as flare.ktx2.
  job->name = ImageFileNameForFormat(state.name.c_str(), state.format).c_str();
  job->assign_to_emitter = state.assign_to_emitter;
  if (CopyBitmap(state.bitmap, job->input_bitmap)) {
    if (!context.worker->QueueImageJob(job)) context.images->Host().ShowError(kImageWorkerFailed);
  } else {
    // This job was not queued, so it is freed here. After QueueImageJob the function no longer
    // touches the job.
    FreeImageJob(job);
    context.images->Host().ShowError("The image could not be prepared for import.");
  }
  // Must come after the job is filled, because closing clears `assign_to_emitter`. It runs on
  // failure too, so the dialog doesn't stay open behind an error.
  CloseImageImport(context);
}

// ---------------------------------------------------------------------------
// Applying finished jobs.

void ApplyImageImport(ImageImportContext &context, ImageJob &job) {
  ImageLibrary &images = *context.images;
  ImageLibraryHost &host = images.Host();
  // A failed job is reported before the generation check, so the user sees the error even if the
  // library was replaced meanwhile.
  if (!job.done) {
    host.ShowError(job.error);
    return;
  }
  // The library was replaced while the job ran, so its result belongs to a list that no longer
  // exists and is dropped silently.
  if (job.generation != images.generation.load(std::memory_order_acquire)) return;
  // Duplicates are found by the hash of the encoded result, not by name, so the same picture under
  // a new name is refused. Entries are keyed by this hash and can't hold it twice.
  if (const ImageEntry *existing = images.Find(job.result_hash)) {
    host.ShowError(std::string("This image is already in the library as '") + existing->name.c_str() + "'.");
    return;
  }
  emb_str256 name;
  name.Set(job.name.c_str());
  // The name is checked again because another image may have taken it while the job was running.
  if (ImageNameExists(images, name.c_str())) {
    name = MakeUniqueImageName(images, job.name.c_str());
    host.Notify("Image Imported", Format("Added as '%s' because '%s' is already taken", name.c_str(), job.name));
  }
  // The library's image map may move its records, which the running
  // preview's instances point at: the stage's update finishes first, and the
  // preview plays again once the map is complete.
  host.WaitForPreviewStage();
  CollectionImage *image = AddImageToCollection(images.collection, job.result_bitmap, true, job.frames, job.frame_width,
                                                job.frame_height, job.target_format);
  const uint64_t stored =
      job.frames < 2 ? StoreStillImageRecord(images, image, name.c_str(), job.output_bytes.data, job.output_bytes.size,
                                             job.stored_frame_width, job.stored_frame_height, job.result_hash)
                     : StoreImageRecord(images, image, name.c_str(), job.output_bytes.data, job.output_bytes.size,
                                        job.stored_frame_width, job.stored_frame_height, job.result_hash);
  ImageEntry *entry = stored ? images.Find(job.result_hash) : nullptr;
  if (!entry) {
    // Undoes the AddImageToCollection above, so a failed store leaves no image without an entry in
    // the collection.
    RemoveImageFromCollection(image, &host);
    host.ShowError("The image could not be added to the library.");
    return;
  }
  // The worker already scanned the pixels; copying its result here saves a later scan by
  // EnsureImageAnalysed. The kind must be set before AddLibraryRecord, which copies it into the
  // library's record.
  entry->format = job.target_format;
  entry->analysis = job.analysis;
  entry->analysed = 1;
  // Uses the entry's stored bytes and not the job's output, because CollectImageJobs frees the job
  // right after this function returns.
  AttachKtx2ToImage(image, entry->file_bytes);
  AddLibraryRecord(images, *entry);
  RefreshLibraryImages(images);
  host.RestartPreview();
  // Looked up again instead of trusting the old pointer across the library refresh and the host
  // calls.
  entry = images.Find(job.result_hash);
  if (job.assign_to_emitter && entry) host.AssignToSelectedEmitter(*entry);
  host.MarkLibraryChanged();
}

// True means that nothing went wrong, not that a job was queued: an image already in the target
// kind also returns true. `error` is written on every false return and must not be null.
bool StartImageConversion(ImageImportContext &context, uint64_t hash, ImageFormat target, std::string *error) {
  ImageLibrary &images = *context.images;
  ImageEntry *entry = images.Find(hash);
  if (hash == images.default_hash || !entry) {
    *error = "This image can't be converted.";
    return false;
  }
  // Entries without a collection image, or with one from another collection, are refused, since
  // applying the result replaces the image inside this collection.
  if (!entry->collection_image || entry->collection_image->collection != &images.collection) {
    *error = "Only images that belong to the library can be converted.";
    return false;
  }
  if (context.worker->IsConversionPending(hash)) {
    *error = std::string("'") + entry->name.c_str() + "' is already being converted.";
    return false;
  }
  // The same kind is encoded again only when the stored bytes don't match the supercompression
  // setting. Otherwise there is nothing to do.
  if (target == entry->format && !NeedsSupercompressionReencode(entry->format, entry->file_bytes.data,
                                                                entry->file_bytes.size, context.supercompress))
    return true;
  ImageJob *job = InitImageJob(kImageJobConvert);
  job->generation = images.generation.load(std::memory_order_acquire);
  job->target_format = target;
  const CollectionImage *image = entry->collection_image;
  job->frames = image->frame_count;
  job->frame_width = image->frame_width;
  job->frame_height = image->frame_height;
  job->supercompress = context.supercompress;
  job->name = entry->name.c_str();
  job->source_hash = hash;
  job->source_format = entry->format;
  // The decoder needs the size from outside for raw RGBA8 texels, whose bytes do not carry it.
  job->source_width = entry->frame_width;
  job->source_height = entry->frame_height;
  // The worker gets its own copy of the file, so the main thread may replace or free the entry's
  // bytes while the job runs.
  if (!CopyBytes(job->input_bytes, entry->file_bytes)) {
    FreeImageJob(job);
    *error = std::string("'") + entry->name.c_str() + "' could not be prepared for conversion.";
    return false;
  }
  if (!context.worker->QueueImageJob(job)) {
    *error = kImageWorkerFailed;
    return false;
  }
  return true;
}

void ApplyImageConversion(ImageImportContext &context, ImageJob &job) {
  ImageLibrary &images = *context.images;
  ImageLibraryHost &host = images.Host();
  if (!job.done) {
    host.ShowError(job.error);
    return;
  }
  if (job.generation != images.generation.load(std::memory_order_acquire)) return;
  ImageEntry *old_entry = images.Find(job.source_hash);
  // The source may have been removed or given another kind since the job was queued; the result no
  // longer fits and is dropped without a message.
  if (!old_entry || old_entry->format != job.source_format) return;
  // An entry with the result's hash already exists, so the two are merged instead of inserted
  // under one key. If the result equals the source itself, the merge returns at once and nothing
  // changes.
  if (images.entries.Contains(job.result_hash)) {
    MergeConvertedImage(context, job.source_hash, job.result_hash);
    return;
  }
  const std::string old_name = old_entry->name.c_str();
  emb_str256 name = ImageFileNameForFormat(old_name.c_str(), job.target_format);
  // The image's own name does not count as taken, so converting kind 1 to 2 keeps flare.png.
  // Converting to kind 9 asks for flare.ktx2, which gets a unique name if another image holds it.
  if (std::strcmp(name.c_str(), old_name.c_str()) != 0 && ImageNameExistsExcept(images, name.c_str(), job.source_hash))
    name = MakeUniqueImageName(images, name.c_str());
  ByteArray bytes;
  // Copied before the first change to the collection or the library, so running out of memory here
  // leaves both as they were.
  if (!CopyBytes(bytes, job.output_bytes)) {
    host.ShowError("'" + old_name + "' could not be converted: out of memory.");
    return;
  }
  host.WaitForPreviewStage();
  CollectionImage *old_image = old_entry->collection_image;
  CollectionImage *image = AddImageToCollection(images.collection, job.result_bitmap, true, old_image->frame_count,
                                                old_image->frame_width, old_image->frame_height, job.target_format);
  AttachKtx2ToImage(image, bytes);
  host.CreateTextures(images.collection);

  // The entry is edited as a copy because its key changes: the old hash is removed and the copy
  // inserted under the new one. `old_entry` must not be used after that removal.
  ImageEntry entry = *old_entry;
  entry.file_bytes.free();
  entry.name = name;
  entry.creation_name = name;
  entry.collection_image = image;
  // These pointers lead into the frames of the collection image, so they must move to the new
  // image before the old one is removed below.
  entry.frames = image->frames.data();
  entry.preview_frame = 0;
  entry.animated_frames = image->frame_count > 1 ? image->frames.data() : nullptr;
  entry.file_bytes = bytes;
  entry.hash = job.result_hash;
  entry.format = job.target_format;
  entry.analysis = job.analysis;
  entry.analysed = 1;
  images.entries.Remove(job.source_hash);
  images.entries.Insert(entry.hash, entry);

  if (images.library && images.library->images.Contains(job.source_hash)) {
    emb__remove_shape(images.library, job.source_hash);
    AddLibraryRecord(images, entry);
  }
  // Users of the old image are moved to the new one while both still exist; only then is the old
  // image removed. The reverse order would leave references to a removed image.
  ReplaceImageHash(images, job.source_hash, entry.hash, old_image, image, job.target_format);
  RemoveImageFromCollection(old_image, &host);
  host.UploadLibraryGpuData();
  host.MarkLibraryChanged();
  host.RestartPreview();
  const std::string kind = ImageFormatName(job.target_format);
  if (old_name != name.c_str())
    host.Notify("Image Converted", Format("'%s' is now %s and was renamed to '%s'", old_name, kind, name.c_str()));
  else
    host.Notify("Image Converted", Format("'%s' is now %s", old_name, kind));
}

// Keeps entry `b` unchanged, with its own name and kind. Does nothing if either image is gone or
// both hashes are the same, as removing `a` would then remove the survivor.
void MergeConvertedImage(ImageImportContext &context, uint64_t a, uint64_t b) {
  ImageLibrary &images = *context.images;
  ImageLibraryHost &host = images.Host();
  ImageEntry *from = images.Find(a);
  ImageEntry *to = images.Find(b);
  if (!from || !to || a == b) return;
  // Names, images and kind are read out now, because RemoveImageEntry below ends the life of
  // `from` and may move `to`.
  const std::string from_name = from->name.c_str(), to_name = to->name.c_str();
  CollectionImage *old_image = from->collection_image;
  CollectionImage *new_image = to->collection_image;
  const ImageFormat format = to->format;
  host.WaitForPreviewStage();
  RemoveImageEntry(images, a);
  if (images.library) emb__remove_shape(images.library, a);
  ReplaceImageHash(images, a, b, old_image, new_image, format);
  // Only an image of this library's collection is removed; one owned by another collection is left
  // alone.
  if (old_image && old_image->collection == &images.collection) RemoveImageFromCollection(old_image, &host);
  host.UploadLibraryGpuData();
  host.MarkLibraryChanged();
  host.RestartPreview();
  host.Notify("Images Merged", Format("'%s' converted to the same image as '%s', so it was merged into '%s'", from_name,
                                      to_name, to_name));
}

// ---------------------------------------------------------------------------
// Replaced bytes.

namespace {

// Carries the decoded bitmap into ReloadedImageCallback and the created image back out. `image`
// stays null if the callback does not run, which ReloadImageData checks.
struct ReloadState {
  ImageLibrary *images;
  ImageBitmap *bitmap;
  CollectionImage *image;
};

void ReloadedImageCallback(const char *, emb_image_data *record, const void *, uint64_t, void *user) {
  ReloadState &state = *static_cast<ReloadState *>(user);
  const uint32_t frames = emb__image_frame_total(record->frame_count);
  // Still images pass a frame size of 0 x 0; only with two or more frames is the record's frame
  // size used to slice the bitmap.
  const uint32_t fw = frames >= 2 ? uint32_t(record->frame_width) : 0;
  const uint32_t fh = frames >= 2 ? uint32_t(record->frame_height) : 0;
  state.image = AddImageToCollection(state.images->collection, *state.bitmap, true, frames, fw, fh, record->format);
  record->host_image = state.image;
}

}  // namespace

bool ReloadImageData(ImageImportContext &context, uint64_t a, const uint8_t *bytes, uint64_t size, uint64_t b) {
  ImageLibrary &images = *context.images;
  ImageLibraryHost &host = images.Host();
  ImageEntry *entry = images.Find(a);
  if (!entry || !images.library || !bytes || !size) return false;
  // The new bytes match an image already listed. When `b` equals `a` the merge does nothing, and
  // the call still returns true.
  if (images.entries.Contains(b)) {
    MergeConvertedImage(context, a, b);
    return true;
  }
  // The kind is worked out from the new bytes, with the present kind as a hint, so a file may
  // change kind on reload. A result of 0 means the bytes are unusable.
  const ImageFormat format = emb__reimport_shape_format(bytes, size, entry->format);
  ImageBitmap bitmap{};
  if (format == 0 ||
      !DecodeImage(bytes, size, format, uint32_t(entry->frame_width), uint32_t(entry->frame_height), bitmap))
    return false;
  ReloadState state{&images, &bitmap, nullptr};
  // Decoding is done by now, so unusable bytes return before the preview stage is waited for or
  // the library is touched.
  host.WaitForPreviewStage();
  const uint32_t result =
      emb_ReimportShape(images.library, entry->name.c_str(), bytes, size, 0, 0, ReloadedImageCallback, nullptr, &state);
  FreeImageBitmap(bitmap);  // left over only when the callback never ran
  // The reimport has run since the first lookup, so the entry is fetched again, and the record is
  // looked up under its new hash.
  entry = images.Find(a);
  const emb_image_data *record = images.library->images.Find(b);
  if (!(result & embReimport_replaced) || !state.image || !record) {
    if (state.image) RemoveImageFromCollection(state.image, &host);
    return false;
  }
  ByteArray stored = {};
  stored.alignment = 16;
  if (!ByteArrayAppend(stored, bytes, size)) {
    RemoveImageFromCollection(state.image, &host);
    return false;
  }
  // The kind in the library's record is the final one; it is set before the KTX2 data is attached
  // to the image.
  state.image->format = record->format;
  AttachKtx2ToImage(state.image, stored);
  host.CreateTextures(images.collection);
  CollectionImage *old_image = entry->collection_image;
  ImageEntry updated = *entry;
  entry->file_bytes.free();
  updated.collection_image = state.image;
  updated.frames = state.image->frames.data();
  updated.animated_frames = state.image->frame_count >= 2 ? state.image->frames.data() : nullptr;
  updated.frame_count = state.image->frame_count;
  updated.preview_frame = 0;
  updated.file_bytes = stored;
  updated.hash = b;
  updated.frame_width = record->frame_width;
  updated.frame_height = record->frame_height;
  updated.format = record->format;
  // The pixels are new, so the old scan no longer holds. Unlike a conversion, a reload brings no
  // analysis with it, and EnsureImageAnalysed will queue a scan when one is needed.
  updated.analysed = 0;
  images.entries.Remove(a);
  images.entries.Insert(b, updated);
  ReplaceImageHash(images, a, b, old_image, state.image, updated.format);
  if (old_image && old_image->collection == &images.collection) RemoveImageFromCollection(old_image, &host);
  host.UploadLibraryGpuData();
  host.MarkLibraryChanged();
  host.RestartPreview();
  return true;
}

// ---------------------------------------------------------------------------
// Scans and "Minimum Channels".

bool EnsureImageAnalysed(ImageImportContext &context, ImageEntry &entry) {
  // True only when the analysis is ready now. Otherwise a scan is queued at most once per pending
  // hash, and the caller asks again in a later frame, after CollectImageJobs has stored the
  // result.
  if (entry.analysed) return true;
  if (context.worker->IsAnalysisPending(entry.hash)) return false;
  ImageJob *job = InitImageJob(kImageJobAnalyse);
  job->generation = context.images->generation.load(std::memory_order_acquire);
  job->name = entry.name.c_str();
  job->source_hash = entry.hash;
  job->source_format = entry.format;
  job->source_width = entry.frame_width;
  job->source_height = entry.frame_height;
  if (!CopyBytes(job->input_bytes, entry.file_bytes)) {
    FreeImageJob(job);
    return false;
  }
  context.worker->QueueImageJob(job);  // a worker that cannot start leaves it unscanned
  return false;
}

ImageFormat MinimumChannelsFormat(ImageChannelAnalysis a, bool block) {
  // White is tested first because a white image is also grey: a soft white glow has white = 1 and
  // grey = 1 and needs only alpha (4 or 6), while the grey tests would give it two channels. An
  // image with no visible texel also ends here.
  if (a.white) return block ? ImageFormat_AlphaBc4 : ImageFormat_Alpha;
  if (a.grey && a.opaque) return block ? ImageFormat_LuminanceBc4 : ImageFormat_Luminance;
  if (a.grey) return block ? ImageFormat_LuminanceAlphaBc5 : ImageFormat_LuminanceAlpha;
  return block ? ImageFormat_RgbaBc7 : ImageFormat_Rgba;
}

// Calling this also starts the missing scans, so the totals are partial while `not_scanned` is
// above 0 and settle over later calls. With null `requests` it only counts; otherwise the list can
// be handed on as conversion requests.
void CountConvertibleImages(ImageImportContext &context, ConvertibleCounts *counts, bool block,
                            std::vector<ConversionRequest> *requests) {
  *counts = ConvertibleCounts{};
  ImageLibrary &images = *context.images;
  for (uint32_t i = 0; i < images.entries.values.size; ++i) {
    ImageEntry &entry = images.entries.values.data[i];
    if (entry.hash == images.default_hash) continue;
    if (!entry.collection_image || entry.collection_image->collection != &images.collection) continue;
    if (context.worker->IsConversionPending(entry.hash)) continue;
    if (!EnsureImageAnalysed(context, entry)) {
      ++counts->not_scanned;
      continue;
    }
    const ImageFormat target = MinimumChannelsFormat(entry.analysis, block);
    if (target == entry.format) continue;
    ++counts->to_convert;
    counts->bytes_now += ImageEntryGpuBytes(entry, entry.format);
    counts->bytes_after += ImageEntryGpuBytes(entry, target);
    // Counted only among the images to convert. With `block` set, a white BC7 image has target 6
    // and raises both counters; one already in kind 6 was skipped above.
    if (IsBlockFormat(entry.format)) ++counts->already_block;
    if (requests) requests->push_back({entry.hash, target});
  }
}

// ---------------------------------------------------------------------------
// Collecting.

void CollectImageJobs(ImageImportContext &context, const WorkerRequests *requests, bool library_busy) {
  ImageLibrary &images = *context.images;
  ImageLibraryHost &host = images.Host();
  if (const uint32_t n = context.worker->TakeUnreadableCount()) host.ShowError(UnreadableImagesText(n));
  if (context.conversion_requests) {
    // Runs before the early return below, so requested conversions are queued even while finished
    // results have to wait.
    for (const ConversionRequest &request : *context.conversion_requests) {
      std::string error;
      if (!StartImageConversion(context, request.hash, request.target, &error)) host.ShowError(error);
    }
    // Refused requests are dropped too, so each error is shown once and not again in the next
    // frame.
    context.conversion_requests->clear();
  }
  // Results wait while the library is being replaced.
  if ((requests && requests->Pending()) || library_busy) return;
  while (ImageJob *job = context.worker->PopFinishedImageJob()) {
    switch (job->kind) {
      case kImageJobImport: ApplyImageImport(context, *job); break;
      case kImageJobConvert: ApplyImageConversion(context, *job); break;
      case kImageJobPreview: {
        ImageImportState *state = context.import;
        // The result is used only if the dialog is still open and no newer preview was requested
        // since; otherwise it is freed with the job.
        if (job->done && state && state->dialog_open && job->preview_request == state->preview_request) {
          FreeImageBitmap(state->preview);
          state->preview = job->result_bitmap;
          // The state now owns these pixels. Without emptying the job's bitmap, FreeImageJob below
          // would free the picture the dialog is showing.
          job->result_bitmap = ImageBitmap{};
          host.SetImportPreviewTexture(state->preview);
          state->preview_running = 0;
        }
        break;
      }
      case kImageJobAnalyse: {
        ImageEntry *entry = images.Find(job->source_hash);
        // A scan counts only for the same library generation and an entry still listed under the
        // scanned hash. A conversion changes the hash, so a late scan of the old bytes can't
        // overwrite the new analysis.
        if (job->generation == images.generation.load(std::memory_order_acquire) && entry && !entry->analysed) {
          entry->analysis = job->analysis;
          entry->analysed = 1;
        }
        break;
      }
      default: break;
    }
    // Frees the job whatever its kind or outcome, so anything worth keeping must have been copied
    // or moved out in the switch above.
    FreeImageJob(job);
  }
}

}  // namespace emb_editor
