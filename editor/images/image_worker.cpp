// The image worker's thread, queue, finished list and bookkeeping, and the
// work of one job (see image_worker.h).
#include "images/image_worker.h"

#include <algorithm>
#include <system_error>

#include "images/image_library.h"
#include "platform/crash_handler.h"

namespace emb_editor {

ImageJob *InitImageJob(uint32_t kind) {
  ImageJob *job = new ImageJob;
  job->kind = kind;
  return job;
}

void FreeImageJob(ImageJob *job) {
  if (!job) return;
  FreeImageBitmap(job->input_bitmap);
  FreeImageBitmap(job->result_bitmap);
  job->input_bytes.free();
  job->output_bytes.free();
  delete job;
}

// A job reports failure by leaving done at 0. A conversion also writes an error text, while a scan
// whose image cannot be decoded gives none. Import and preview skip the decoding and start from
// pixels the job already holds.
void RunImageJob(ImageJob *job) {
  ImageBitmap pixels{};
  if (job->kind == kImageJobAnalyse || job->kind == kImageJobConvert) {
    if (!DecodeImage(job->input_bytes.data, job->input_bytes.size, job->source_format, uint32_t(job->source_width),
                     uint32_t(job->source_height), pixels)) {
      if (job->kind == kImageJobConvert) job->error = "The image of '" + job->name + "' could not be decoded.";
      return;
    }
    if (job->kind == kImageJobAnalyse) {
      job->analysis = AnalyseImageChannels(pixels);
      FreeImageBitmap(pixels);
      job->done = 1;
      return;
    }
  } else {
    // The pixels change owner here: input_bitmap is emptied so that FreeImageJob does not free the
    // same buffer twice when it comes back as result_bitmap.
    pixels = job->input_bitmap;
    job->input_bitmap = ImageBitmap{};
  }
  ReduceChannels(pixels, job->target_format);
  if (job->kind == kImageJobPreview) {
    SimulateBlockLoss(pixels, job->target_format);
    job->result_bitmap = pixels;
    job->done = 1;
    return;
  }
  if (!EncodeImage(pixels, job->target_format, job->frames, job->frame_width, job->frame_height,
                   job->supercompress != 0, job->output_bytes)) {
    FreeImageBitmap(pixels);
    job->error = "The image of '" + job->name + "' could not be encoded.";
    return;
  }
  job->result_hash = ImageBytesHash(job->output_bytes.data, job->output_bytes.size);
  // The scan runs on the reduced pixels, so it describes the image in its target kind and not the
  // picture it came from.
  job->analysis = AnalyseImageChannels(pixels);
  job->result_bitmap = pixels;
  job->done = 1;
}

bool ImageWorker::QueueImageJob(ImageJob *job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A thread that was never started and one that Stop has joined both read as not joinable, so
    // queueing after a Stop starts a new thread. The stop flag is cleared first, or that thread
    // would leave at once.
    if (!thread_.joinable()) {
      stop_ = false;
      try {
        thread_ = std::thread([this] {
          emb_platform::InstallCrashStackForThread();
          Main();
        });
      } catch (const std::system_error &) {
        // Nothing has been numbered, listed or counted yet, so freeing the job is all the undoing
        // needed.
        FreeImageJob(job);
        return false;
      }
    }
  }
  job->job_id = ++next_id_;
  // The lists are filled and the count raised before the job is pushed, because the worker can
  // take it as soon as the lock is released.
  switch (job->kind) {
    case kImageJobConvert: conversions_.push_back({job->source_hash, job->target_format}); break;
    case kImageJobImport: imports_.push_back({job->job_id, job->name.substr(0, 255), job->target_format}); break;
    case kImageJobAnalyse: analyses_.push_back(job->source_hash); break;
    default: break;
  }
  pending_.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(job);
  wake_.notify_one();
  return true;
}

void ImageWorker::Main() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !queue_.empty() || stop_; });
    if (stop_) {
      idle_.notify_all();
      return;
    }
    ImageJob *job = queue_.front();
    queue_.pop_front();
    running_job_ = true;
    // The job runs with the lock released, so the main thread can go on queueing and popping.
    // running_job_ covers the time in which the job is in neither list.
    lock.unlock();
    RunImageJob(job);
    lock.lock();
    finished_.push_back(job);
    running_job_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

ImageJob *ImageWorker::PopFinishedImageJob() {
  ImageJob *job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_.empty()) return nullptr;
    job = finished_.front();
    finished_.erase(finished_.begin());
  }
  switch (job->kind) {
    case kImageJobConvert: {
      // One entry is taken out per job, so with two conversions of one image queued, the second
      // still shows as pending after the first is popped.
      auto it = std::find_if(conversions_.begin(), conversions_.end(),
                             [&](const PendingConversion &c) { return c.hash == job->source_hash; });
      if (it != conversions_.end()) conversions_.erase(it);
      break;
    }
    case kImageJobImport: {
      auto it = std::find_if(imports_.begin(), imports_.end(),
                             [&](const PendingImport &i) { return i.job_id == job->job_id; });
      if (it != imports_.end()) imports_.erase(it);
      break;
    }
    case kImageJobAnalyse: {
      auto it = std::find(analyses_.begin(), analyses_.end(), job->source_hash);
      if (it != analyses_.end()) analyses_.erase(it);
      break;
    }
    default: break;
  }
  // The count drops here and not when the worker finishes, so JobsPending stays true until the
  // main thread has taken the result.
  pending_.fetch_sub(1, std::memory_order_acq_rel);
  return job;
}

void ImageWorker::CancelPreviewJobs() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = queue_.begin(); it != queue_.end();) {
    if ((*it)->kind == kImageJobPreview) {
      FreeImageJob(*it);
      it = queue_.erase(it);
      // A preview has no bookkeeping entry, so only the count has to follow. A preview already
      // running has left the queue and comes back through PopFinishedImageJob.
      pending_.fetch_sub(1, std::memory_order_acq_rel);
    } else {
      ++it;
    }
  }
}

void ImageWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
  }
  // The join happens with the lock released, because the worker needs the mutex to store its
  // current job and to see the flag. A job already running is thus finished, not broken off.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  for (ImageJob *job : queue_) FreeImageJob(job);
  for (ImageJob *job : finished_) FreeImageJob(job);
  std::deque<ImageJob *>().swap(queue_);
  std::vector<ImageJob *>().swap(finished_);
  std::vector<PendingConversion>().swap(conversions_);
  std::vector<PendingImport>().swap(imports_);
  std::vector<uint64_t>().swap(analyses_);
  pending_.store(0, std::memory_order_release);
}

void ImageWorker::WaitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return (queue_.empty() && !running_job_) || stop_ || !thread_.joinable(); });
}

bool ImageWorker::FindPendingConversion(uint64_t hash, ImageFormat *format) const {
  for (const PendingConversion &c : conversions_)
    if (c.hash == hash) {
      if (format) *format = c.target;
      return true;
    }
  return false;
}

bool ImageWorker::IsAnalysisPending(uint64_t hash) const {
  return std::find(analyses_.begin(), analyses_.end(), hash) != analyses_.end();
}

ImageWorker &TheImageWorker() {
  static ImageWorker worker;
  return worker;
}

bool ImageJobsPending() { return TheImageWorker().JobsPending(); }
uint32_t ImageJobCount() { return TheImageWorker().JobCount(); }
void StopImageWorker() { TheImageWorker().Stop(); }
void CountUnreadableImage() { TheImageWorker().CountUnreadable(); }

std::string UnreadableImagesText(uint32_t count) {
  return std::to_string(count) +
         " image(s) couldn't be read and will draw blank. They may use a format from a newer version of the "
         "editor, or be damaged.";
}

}  // namespace emb_editor
