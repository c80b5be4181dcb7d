// The image worker: one background thread that decodes, converts,
// block-compresses and scans images, so that no user-interface frame waits
// for that work. The main thread makes an ImageJob, queues it, and takes it
// back finished in a later frame (CollectImageJobs, images/image_import.h),
// where its result is applied or dropped.
//
// One mutex guards the queue, the finished list, the stop flag and the start
// of the thread; one condition variable wakes the worker. The pending-job
// and unreadable-image counters are atomic because the status bar, the
// window-close test and the file-job thread read or change them outside the
// lock. The bookkeeping lists (what is being imported, converted and scanned)
// belong to the main thread alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "images/image_codec.h"

namespace emb_editor {

enum ImageJobKind : uint32_t {
  kImageJobImport = 0,  // a new image from decoded pixels
  kImageJobConvert = 1,  // a library image to another kind
  kImageJobPreview = 2,  // the import dialog's preview of a kind
  kImageJobAnalyse = 3,  // channel scan of a library image
};

struct ImageJob {
  uint32_t kind = kImageJobImport;
  uint32_t job_id = 0;
  uint32_t generation = 0;  // the image list's generation when made
  uint32_t preview_request = 0;  // kind 2: the dialog's request number when made
  ImageFormat target_format = 0;
  uint32_t frames = 1;
  uint32_t frame_width = 0, frame_height = 0;  // 0: the whole bitmap
  uint8_t supercompress = 0;
  uint8_t assign_to_emitter = 0;
  std::string name;
  float stored_frame_width = 0, stored_frame_height = 0;
  uint64_t source_hash = 0;
  ImageFormat source_format = 0;
  float source_width = 0, source_height = 0;
  ByteArray input_bytes = {};
  ImageBitmap input_bitmap{};
  uint8_t done = 0;
  std::string error;
  ImageBitmap result_bitmap{};
  ByteArray output_bytes = {};
  uint64_t result_hash = 0;
  ImageChannelAnalysis analysis{1, 1, 1};
};

// A job with every field at its start value (frames 1, analysis all set).
ImageJob *InitImageJob(uint32_t kind);
// Frees the job's pixels, byte buffers and the job. Null is ignored.
void FreeImageJob(ImageJob *job);
// The work of one job, touching only the job (any thread).
void RunImageJob(ImageJob *job);

struct PendingConversion {
  uint64_t hash;
  ImageFormat target;
};
struct PendingImport {
  uint32_t job_id;
  std::string name;
  ImageFormat target;
};

class ImageWorker {
 public:
  ImageWorker() = default;
  ~ImageWorker() { Stop(); }
  ImageWorker(const ImageWorker &) = delete;
  ImageWorker &operator=(const ImageWorker &) = delete;

  // Main thread. Takes the job; starts the thread with the first one. When
  // the thread cannot be started the job is freed, nothing stays counted,
  // and the result is false.
  bool QueueImageJob(ImageJob *job);
  // The oldest finished job with its bookkeeping removed, or null; the
  // caller frees it.
  ImageJob *PopFinishedImageJob();
  // Frees every queued preview job that has not started.
  void CancelPreviewJobs();
  // Stops the thread (queued jobs never run) and frees every job.
  void Stop();

  bool JobsPending() const { return pending_.load(std::memory_order_acquire) != 0; }
  uint32_t JobCount() const { return pending_.load(std::memory_order_acquire); }

  const std::vector<PendingImport> &GetPendingImageImports() const { return imports_; }
  bool FindPendingConversion(uint64_t hash, ImageFormat *format) const;
  bool IsConversionPending(uint64_t hash) const { return FindPendingConversion(hash, nullptr); }
  bool IsAnalysisPending(uint64_t hash) const;

  // Any thread: one more image a library load could not decode.
  void CountUnreadable() { unreadable_.fetch_add(1, std::memory_order_acq_rel); }
  // Main thread: the count since the last call, which resets it.
  uint32_t TakeUnreadableCount() { return unreadable_.exchange(0, std::memory_order_acq_rel); }

  // For tests: waits until the queue is empty and no job runs (or the
  // worker stopped). Never used by the editor itself.
  void WaitUntilIdle();

 private:
  void Main();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<ImageJob *> queue_;
  std::vector<ImageJob *> finished_;
  std::thread thread_;
  bool stop_ = false;
  bool running_job_ = false;
  std::atomic<uint32_t> pending_{0};
  std::atomic<uint32_t> unreadable_{0};
  uint32_t next_id_ = 0;
  std::vector<PendingConversion> conversions_;
  std::vector<PendingImport> imports_;
  std::vector<uint64_t> analyses_;
};

// The editor's worker (one for the program).
ImageWorker &TheImageWorker();
// The worker's state as the rest of the editor asks for it: jobs still
// queued or running (a close waits for them), and the stop at shutdown.
bool ImageJobsPending();
uint32_t ImageJobCount();
void StopImageWorker();
// The library loader's image callbacks call this when an image fails to decode.
void CountUnreadableImage();

// The error text when the worker thread could not be started.
inline constexpr const char *kImageWorkerFailed =
    "The image worker could not be started, so the image was not processed.";

// The error text for n unreadable images.
std::string UnreadableImagesText(uint32_t count);

}  // namespace emb_editor
