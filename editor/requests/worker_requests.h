// Worker requests: how a job thread (file job, sprite-data bake, sprite-data
// export) gets the main thread to do something that only the main thread may
// do (touch GPU objects, the preview stage or the image lists), and waits for
// it.
//
// A poster calls RequestFromMainThread with an EditorRequest code. The call
// puts the code into a slot of its own and sleeps on a condition variable
// until the main thread has carried the request out. The main thread serves
// requests in ProcessRequests: once in every user-interface frame, and also in
// frames that draw no interface (a minimised window, a frame that could not
// begin), so a job never waits on a frame that does not come. Only the main
// thread clears a slot, after the work is done, so everything the main thread
// did is visible to the released job.
//
// Several threads may post at once: each pending request has its own slot
// (kRequestSlots of them) and none overwrites another. They are served in the
// order they were posted. A poster that finds every slot taken waits for one.
//
// Release requests (1, 2, 3) run only once the main loop has counted two
// frames (CountRequestFrames) since they were posted, so no frame still in
// flight uses what they release; the others run in the next
// ProcessRequests. Codes the main thread does not serve (4, and any code above
// 8) stay posted and untouched.
//
// What each code does is the main thread's business: the editor registers a
// handler per code (SetHandler). A served code without a handler does
// nothing and is cleared.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace emb_editor {

enum EditorRequest : uint32_t {
  kRequestNone = 0,
  kRequestNewLibrary = 1,  // Editor::NewLibrary
  kRequestReleaseLibraryAssets = 2,  // release the current library's images and GPU data
  kRequestReleaseImportLibraryAssets = 3,  // the same for the import library
  kRequestUnused = 4,  // never posted; left alone when it is
  kRequestSpriteDataBounds = 5,  // bounding boxes of recorded sprite data
  kRequestClearPreviewStage = 6,  // empty the preview stage (bake)
  kRequestLibraryImages = 7,  // build the current library's textures and GPU data
  kRequestImportLibraryImages = 8,  // the same for the import library
};

// Whether the main thread serves the code (1 to 3 and 5 to 8).
bool IsServedRequest(uint32_t code);
// Whether the code waits for two counted frames before it runs (1 to 3).
bool RequestWaitsForFrames(uint32_t code);

class WorkerRequests {
 public:
  static constexpr uint32_t kRequestSlots = 8;
  // Frames a release request waits for.
  static constexpr int32_t kReleaseFrames = 2;

  using Handler = std::function<void(uint32_t code)>;

  // Main thread, at start-up: what ProcessRequests does for a code.
  void SetHandler(uint32_t code, Handler handler);

  // Job thread: posts `code` and blocks (sleeping) until the main thread has
  // carried it out. `frames` is where the frame count of the request starts
  // (the bake starts at 1). False at once, posting nothing, for a code the
  // main thread does not serve, or when called on the main thread itself
  // (see SetMainThread): that thread would wait for itself.
  bool RequestFromMainThread(uint32_t code, int32_t frames = 0);

  // Any thread: posts without waiting. A code already pending from an earlier
  // Post is not posted twice; its frame count starts again from `frames`.
  // False when every slot is taken.
  bool Post(uint32_t code, int32_t frames = 0);

  // Main thread, once per main-loop frame: adds one to the frame count of
  // every pending request. Returns the code of the oldest pending request
  // (0 when none).
  uint32_t CountRequestFrames();

  // Main thread: carries out, in posting order, every pending request that is
  // due, then clears its slot and wakes its poster. Returns the code of the
  // oldest request that was pending on entry (0 when none).
  uint32_t ProcessRequests();

  // The code of the oldest pending request, 0 when none; any thread. This is
  // the "request pending" test of the loop and the image-job collection.
  uint32_t PendingCode() const { return word_.load(std::memory_order_acquire); }
  bool Pending() const { return PendingCode() != 0; }
  // How many requests are pending.
  uint32_t PendingCount() const;

  // The thread that serves requests (the editor's main thread). Until it is
  // set, every thread may post and wait.
  void SetMainThread();

 private:
  struct Slot {
    uint32_t code = 0;
    int32_t frames = 0;
    uint64_t order = 0;  // posting order
    bool waited = false;  // a poster sleeps on it
  };

  int FindFreeSlot() const;
  void UpdateWord();
  bool OnMainThread() const;

  mutable std::mutex mutex_;
  std::condition_variable served_;
  Slot slots_[kRequestSlots];
  uint64_t next_order_ = 1;
  std::atomic<uint32_t> word_{0};
  Handler handlers_[9];
  std::atomic<bool> have_main_thread_{false};
  std::thread::id main_thread_;
};

// The posts of the editor's jobs, by what they ask for. The job-thread ones
// return once the main thread has done the work; false when they were
// called on the main thread (run the steps directly there instead).
inline bool RequestReleaseLibraryAssets(WorkerRequests &r) {
  return r.RequestFromMainThread(kRequestReleaseLibraryAssets);
}
inline bool RequestReleaseImportLibraryAssets(WorkerRequests &r) {
  return r.RequestFromMainThread(kRequestReleaseImportLibraryAssets);
}
inline bool RequestLibraryImages(WorkerRequests &r) { return r.RequestFromMainThread(kRequestLibraryImages); }
inline bool RequestImportLibraryImages(WorkerRequests &r) {
  return r.RequestFromMainThread(kRequestImportLibraryImages);
}
inline bool RequestSpriteDataBounds(WorkerRequests &r) { return r.RequestFromMainThread(kRequestSpriteDataBounds); }
// The bake's request starts counted at one frame.
inline bool RequestClearPreviewStage(WorkerRequests &r) {
  return r.RequestFromMainThread(kRequestClearPreviewStage, 1);
}
// Without waiting: "New" from the menus and a failed load; the Import
// Library window closing its library.
inline bool RequestNewLibrary(WorkerRequests &r) { return r.Post(kRequestNewLibrary); }
inline bool PostReleaseImportLibraryAssets(WorkerRequests &r) { return r.Post(kRequestReleaseImportLibraryAssets); }

}  // namespace emb_editor
