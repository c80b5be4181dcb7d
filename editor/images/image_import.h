// Images entering the library and changing kind: the import dialog's state
// and preview, imports and conversions run as image jobs, merging an image
// into an identical one, replacing an image's bytes, channel scans on demand,
// the "Minimum Channels" counts, and the once-per-frame collection of
// finished jobs.
//
// The heavy work runs on the image worker; the main thread copies bytes or
// pixels into a job and applies finished results. A failed import or
// conversion explains itself in the error modal and leaves the library as it
// was; results made for a list that has since been replaced (another
// generation) are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/image_library.h"
#include "images/image_worker.h"

namespace emb_editor {

class WorkerRequests;

// The import dialog's state.
struct ImageImportState {
  ImageBitmap bitmap{};  // the decoded source, owned here
  ImageChannelAnalysis analysis{1, 1, 1};
  ImageFormat format = ImageFormat_Rgba;
  std::string name;
  uint32_t frame_width = 0, frame_height = 0, frame_count = 1;
  uint8_t dialog_open = 0, assign_to_emitter = 0, import_requested = 0;
  uint32_t preview_request = 0;
  uint8_t preview_running = 0;
  // The bitmap the dialog shows (its texture is the host's).
  ImageBitmap preview{};
  // A file whose name is taken waits here while the user picks another.
  ImageBitmap pending_bitmap{};
  std::string pending_name, proposed_name;
  uint8_t pending_assign = 0, name_in_use = 0;
};

// Conversion requests of the menus, started by the next CollectImageJobs.
struct ConversionRequest {
  uint64_t hash;
  ImageFormat target;
};

// Everything the image operations of this file work on.
struct ImageImportContext {
  ImageLibrary *images = nullptr;
  ImageWorker *worker = nullptr;
  ImageImportState *import = nullptr;
  std::vector<ConversionRequest> *conversion_requests = nullptr;
  bool supercompress = true;  // "supercompress_block_shapes"
};

// --- The import dialog.
// Takes the decoded bitmap, scans it, recommends a kind and opens the dialog.
void OpenImageImport(ImageImportContext &context, ImageBitmap &bitmap, const char *name, bool assign_to_emitter);
// Rebuilds the preview of the current kind: at once for the PNG kinds, on
// the worker for the block kinds (a stale result is ignored).
void UpdateImportPreview(ImageImportContext &context);
// Queues the import job and closes the dialog.
void ImportImage(ImageImportContext &context);
void CloseImageImport(ImageImportContext &context);

// Reads an image file for import: its name (the path's last part, commas
// made '_'), decoded to RGBA8. A free name opens the import dialog; a taken
// one waits in the pending fields with a proposed unique name; a file that
// does not decode explains why. False when it could not be read.
bool LoadParticleImageFile(ImageImportContext &context, const char *path, bool assign_to_emitter);

// --- Applying finished jobs.
void ApplyImageImport(ImageImportContext &context, ImageJob &job);
void ApplyImageConversion(ImageImportContext &context, ImageJob &job);

// --- Conversions, merges and replaced bytes.
// False with the reason when the image cannot be converted now.
bool StartImageConversion(ImageImportContext &context, uint64_t hash, ImageFormat target, std::string *error);
// Image `a` now has the bytes of `b`: a goes, and everything that used it
// uses b.
void MergeConvertedImage(ImageImportContext &context, uint64_t a, uint64_t b);
// The file of image `a` changed to `bytes` (hash `b`). False when the bytes
// are unusable; the library is then unchanged.
bool ReloadImageData(ImageImportContext &context, uint64_t a, const uint8_t *bytes, uint64_t size, uint64_t b);

// --- Channel scans and "Minimum Channels".
bool EnsureImageAnalysed(ImageImportContext &context, ImageEntry &entry);
struct ConvertibleCounts {
  uint32_t to_convert = 0, not_scanned = 0, already_block = 0;
  uint64_t bytes_now = 0, bytes_after = 0;
};
// The kind with the fewest channels an analysis needs.
ImageFormat MinimumChannelsFormat(ImageChannelAnalysis analysis, bool block_compressed);
void CountConvertibleImages(ImageImportContext &context, ConvertibleCounts *counts, bool block_compressed,
                            std::vector<ConversionRequest> *requests);

// Once per user-interface frame: reports unreadable images, starts the
// requested conversions, and (unless a worker request is pending or a
// library job runs) applies every finished job.
void CollectImageJobs(ImageImportContext &context, const WorkerRequests *requests, bool library_busy);

}  // namespace emb_editor
