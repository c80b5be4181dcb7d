// Worker requests: slots, posting and waiting, frame counting and serving
// (see worker_requests.h).
#include "requests/worker_requests.h"

namespace emb_editor {

// Code 4 lies in the gap between the two ranges, and 0 marks a free slot. RequestFromMainThread
// refuses a code this rejects, because its slot would never be cleared and the caller would sleep
// forever.
bool IsServedRequest(uint32_t code) { return (code >= 1 && code <= 3) || (code >= 5 && code <= 8); }

bool RequestWaitsForFrames(uint32_t code) { return code >= 1 && code <= 3; }

void WorkerRequests::SetHandler(uint32_t code, Handler handler) {
  // The table has entries 0 to 8; a handler for a larger code is dropped.
  if (code < 9) handlers_[code] = std::move(handler);
}

void WorkerRequests::SetMainThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  main_thread_ = std::this_thread::get_id();
  // Stored after the id: OnMainThread reads both without the mutex, and its acquire load of this
  // flag makes the id visible to it.
  have_main_thread_.store(true, std::memory_order_release);
}

bool WorkerRequests::OnMainThread() const {
  return have_main_thread_.load(std::memory_order_acquire) && std::this_thread::get_id() == main_thread_;
}

int WorkerRequests::FindFreeSlot() const {
  for (uint32_t i = 0; i < kRequestSlots; ++i)
    if (slots_[i].code == 0) return int(i);
  return -1;
}

// The word mirrors the oldest pending code; called with the mutex held.
void WorkerRequests::UpdateWord() {
  uint32_t code = 0;
  // Starts above the order numbers in use, so the first occupied slot wins. With code 5 at order 7
  // and code 2 at order 4 the word becomes 2; with no slot occupied it becomes 0.
  uint64_t oldest = UINT64_MAX;
  for (const Slot &slot : slots_)
    if (slot.code != 0 && slot.order < oldest) {
      oldest = slot.order;
      code = slot.code;
    }
  word_.store(code, std::memory_order_release);
}

bool WorkerRequests::RequestFromMainThread(uint32_t code, int32_t frames) {
  if (!IsServedRequest(code) || OnMainThread()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  int index;
  // The predicate leaves the free slot's number in index, and the mutex stays held from its
  // success until the slot is filled, so no other poster can take it.
  served_.wait(lock, [&] { return (index = FindFreeSlot()) >= 0; });
  Slot &slot = slots_[index];
  const uint64_t order = next_order_++;
  slot = Slot{code, frames, order, true};
  UpdateWord();
  // The slot is ours until the main thread clears it; a later post may reuse
  // it only after that, with a new order number.
  served_.wait(lock, [&] { return slot.order != order || slot.code == 0; });
  return true;
}

bool WorkerRequests::Post(uint32_t code, int32_t frames) {
  if (code == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // A slot with a sleeping poster is not reused, so that request keeps its own frame count.
  for (Slot &slot : slots_)
    if (slot.code == code && !slot.waited) {
      slot.frames = frames;
      return true;
    }
  const int index = FindFreeSlot();
  if (index < 0) return false;
  slots_[index] = Slot{code, frames, next_order_++, false};
  UpdateWord();
  return true;
}

uint32_t WorkerRequests::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t count = 0;
  for (const Slot &slot : slots_) count += slot.code != 0;
  return count;
}

uint32_t WorkerRequests::CountRequestFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The count stops at INT32_MAX, as one more would overflow the signed value.
  for (Slot &slot : slots_)
    if (slot.code != 0 && slot.frames < INT32_MAX) ++slot.frames;
  return word_.load(std::memory_order_relaxed);
}

uint32_t WorkerRequests::ProcessRequests() {
  struct Due {
    uint32_t index;
    uint64_t order;
    uint32_t code;
  };
  Due due[kRequestSlots];
  uint32_t count = 0;
  uint32_t first;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = word_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < kRequestSlots; ++i) {
      const Slot &slot = slots_[i];
      if (!IsServedRequest(slot.code)) continue;
      // A release request posted at 0 is skipped at count 1 and taken at count 2.
      if (RequestWaitsForFrames(slot.code) && slot.frames < kReleaseFrames) continue;
      due[count++] = Due{i, slot.order, slot.code};
    }
  }
  // Posting order.
  for (uint32_t i = 1; i < count; ++i)
    for (uint32_t j = i; j > 0 && due[j].order < due[j - 1].order; --j) std::swap(due[j], due[j - 1]);
  for (uint32_t i = 0; i < count; ++i) {
    // The work runs without the lock: a handler may post, and posters only
    // ever touch free slots.
    if (handlers_[due[i].code]) handlers_[due[i].code](due[i].code);
    std::lock_guard<std::mutex> lock(mutex_);
    Slot &slot = slots_[due[i].index];
    if (slot.order == due[i].order) slot = Slot{};
    UpdateWord();
    // All are woken because one condition variable serves both the posters waiting for a free slot
    // and those waiting for their work.
    served_.notify_all();
  }
  return first;
}

}  // namespace emb_editor
