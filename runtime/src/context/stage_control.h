// Update-thread control of a stage: the record every stage embeds to hand its
// updates to its own thread, the stage's exclusion (its claim), and the waits
// and the stop that the runtime context, libraries and recordings use on it.
//
// Exclusion: busy is the stage's claim. Whoever changes or reads stage data
// claims the stage first: an update request (the claim passes to the update
// thread with the update and is given up by the thread when the update is
// done, or by the requester after an inline update), and every stage call
// that may come from any host thread. Claiming waits, under the control lock,
// until busy is clear and then sets it; giving it up clears busy and wakes
// every waiter of the idle condition. So a call holds the stage from the wait
// to its end, and no update requested by another thread can start in between.
//
// The control lock is held only for short spans, never while an update or a
// claimed call runs, and is never taken twice by one thread. A thread never
// claims a stage it already holds: calls made from inside the stage's own
// update (host callbacks) run without claiming (emb_stage_claim).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct emb_stage;

struct emb_stage_control {
  std::mutex lock;  // the control lock
  std::condition_variable idle;  // notified (all) each time busy is cleared
  std::condition_variable go;  // notified (one) to hand over an update or deliver quit
  std::thread thread;  // the update thread; not joinable when there is none
  uint8_t busy;  // the stage is claimed (an update or a stage call holds it)
  uint8_t handed;  // an update was handed to the thread and not yet taken
  uint8_t thread_started;
  uint8_t quit;  // asks the thread to leave its loop
  uint8_t recording;  // a sprite-data recording owns the stage (with stage flag 0x4000)
  uint32_t stage_number;  // names the update thread
  std::thread::id recording_thread;
};

// Constructs the record in place in the stage's (raw, runtime-allocated)
// memory: no thread, not busy, not recording.
void emb__init_stage_control(emb_stage_control *control, uint32_t stage_number);

// Stops the update thread if it runs and destroys the record.
void emb__destroy_stage_control(emb_stage_control *control);

// Returns once the stage is not claimed: no update runs and no stage call
// holds it.
void emb__wait_for_stage_update(emb_stage_control *control);

// The same wait for a caller that already holds the control lock.
void emb__wait_for_stage_update_locked(emb_stage_control *control, std::unique_lock<std::mutex> &held);

// Claims the stage: waits until it is not claimed and then holds it. The
// caller gives it up with emb__release_stage (or hands it to the update
// thread with emb__hand_update_locked).
void emb__claim_stage(emb_stage_control *control);

// The same claim for a caller that already holds the control lock.
void emb__claim_stage_locked(emb_stage_control *control, std::unique_lock<std::mutex> &held);

// The claim of a caller that a sprite-data recording of another thread keeps
// out: false, without a claim, when such a recording owns the stage before
// or after the wait; else the stage is claimed and the control lock is still
// held through `held`.
bool emb__claim_unrecorded_stage_locked(emb_stage_control *control, std::unique_lock<std::mutex> &held);

// The same for a caller that does not hold the control lock; the lock is
// given back before it returns.
bool emb__claim_unrecorded_stage(emb_stage_control *control);

// Gives up a claim and wakes every waiter.
void emb__release_stage(emb_stage_control *control);

// Hands the caller's claim and the stored update to the update thread, which
// gives the claim up when the update is done. The caller holds the control
// lock and the claim, and the thread runs.
void emb__hand_update_locked(emb_stage_control *control);

// Polls every millisecond until no sprite-data recording of another thread
// owns the stage (a recording of the calling thread does not block it).
void emb__wait_for_stage_recording(emb_stage_control *control);

// Starts the update thread running procedure(argument); the caller holds the
// control lock. Clears quit first. A failed start leaves thread_started 0 and
// returns false; the caller then runs the update inline.
bool emb__start_stage_thread_locked(emb_stage_control *control, void (*procedure)(void *), void *argument);

// Body of a stage's update thread: names the thread "Emberloom Stage %u
// Update", sets flush-to-zero and denormals-are-zero, then runs update(argument)
// once per hand-off until quit is set.
void emb__run_stage_thread(emb_stage_control *control, void (*update)(void *), void *argument);

// Stops the update thread: claims the stage (so that no update runs or is
// handed over while it stops), sets quit, wakes the thread, joins it and gives
// the claim up; thread_started is 0 afterwards. Without a thread it only
// returns.
void emb__shutdown_stage_thread(emb_stage_control *control);

// The same stop for a caller that holds the stage's claim (and keeps it).
void emb__shutdown_claimed_stage_thread(emb_stage_control *control);

// Gives up, at the end of a scope, a claim the caller already took.
class emb_stage_claimed {
 public:
  explicit emb_stage_claimed(emb_stage_control *control) : control_(control) {}
  ~emb_stage_claimed() { emb__release_stage(control_); }
  emb_stage_claimed(const emb_stage_claimed &) = delete;
  emb_stage_claimed &operator=(const emb_stage_claimed &) = delete;

 private:
  emb_stage_control *control_;
};

// Holds a stage's claim for the length of a scope. From inside the stage's
// own update (the thread's current stage is this one) it claims nothing:
// that update already holds the stage, and claiming would wait for itself.
class emb_stage_claim {
 public:
  emb_stage_claim(emb_stage_control *control, bool inside_update) : control_(inside_update ? nullptr : control) {
    if (control_) emb__claim_stage(control_);
  }
  ~emb_stage_claim() { release(); }
  emb_stage_claim(const emb_stage_claim &) = delete;
  emb_stage_claim &operator=(const emb_stage_claim &) = delete;

  // Gives the claim up before the end of the scope.
  void release() {
    if (control_) emb__release_stage(control_);
    control_ = nullptr;
  }

 private:
  emb_stage_control *control_;
};
