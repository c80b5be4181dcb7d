// Update-thread control of a stage: the record every stage embeds to hand its
// updates to its own thread, and the waits and the stop that the runtime
// context, libraries and recordings use on it.
//
// Protocol: busy is set (under the control lock) by whoever hands an update to
// the thread and cleared (under the lock) by the thread when the update is
// done, which then wakes every waiter of the idle condition. The control lock
// is held only for short spans, never while an update runs, and is never
// taken twice by one thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct emb_stage;

struct emb_stage_control {
  std::mutex lock;               // the control lock
  std::condition_variable idle;  // notified (all) each time busy is cleared
  std::condition_variable go;    // notified (one) to hand over an update or deliver quit
  std::thread thread;            // the update thread; not joinable when there is none
  uint8_t busy;                  // an update was handed to the thread and is not finished
  uint8_t thread_started;
  uint8_t quit;                  // asks the thread to leave its loop
  uint8_t recording;             // a sprite-data recording owns the stage (with stage flag 0x4000)
  uint32_t stage_number;         // names the update thread
  std::thread::id recording_thread;
};

// Constructs the record in place in the stage's (raw, runtime-allocated)
// memory: no thread, not busy, not recording.
void emb__init_stage_control(emb_stage_control *control, uint32_t stage_number);

// Stops the update thread if it runs and destroys the record.
void emb__destroy_stage_control(emb_stage_control *control);

// Returns once no update of the stage is running.
void emb__wait_for_stage_update(emb_stage_control *control);

// The same wait for a caller that already holds the control lock.
void emb__wait_for_stage_update_locked(emb_stage_control *control,
                                       std::unique_lock<std::mutex> &held);

// Polls every millisecond until no sprite-data recording of another thread
// owns the stage (a recording of the calling thread does not block it).
void emb__wait_for_stage_recording(emb_stage_control *control);

// Starts the update thread running procedure(argument); the caller holds the
// control lock. Clears quit first. A failed start leaves thread_started 0 and
// returns false; the caller then runs the update inline.
bool emb__start_stage_thread_locked(emb_stage_control *control, void (*procedure)(void *),
                                    void *argument);

// Body of a stage's update thread: names the thread "Emberloom Stage %u
// Update", sets flush-to-zero and denormals-are-zero, then runs update(argument)
// once per hand-off until quit is set.
void emb__run_stage_thread(emb_stage_control *control, void (*update)(void *), void *argument);

// Stops the update thread: waits for a running update, sets quit, wakes the
// thread and joins it; thread_started is 0 afterwards. Without a thread it
// only returns. Nothing may hand the stage an update while it stops.
void emb__shutdown_stage_thread(emb_stage_control *control);
