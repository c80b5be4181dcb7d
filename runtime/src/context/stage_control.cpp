// Update-thread control of a stage and the stage's claim.
#include "context/stage_control.h"

#include <chrono>
#include <new>
#include <system_error>

#include "context/jobs.h"

void emb__init_stage_control(emb_stage_control *control, uint32_t stage_number) {
  // The mutex, condition variables and thread object need their constructors run before first use,
  // so the record is built with placement new rather than by filling the raw memory.
  new (control) emb_stage_control();
  control->busy = 0;
  control->handed = 0;
  control->thread_started = 0;
  control->quit = 0;
  control->recording = 0;
  control->stage_number = stage_number;
}

void emb__destroy_stage_control(emb_stage_control *control) {
  // Destroying a std::thread that is still joinable terminates the process, so the stop and join
  // come first.
  emb__shutdown_stage_thread(control);
  control->~emb_stage_control();
}

void emb__wait_for_stage_update_locked(emb_stage_control *control, std::unique_lock<std::mutex> &held) {
  while (control->busy) control->idle.wait(held);
}

void emb__wait_for_stage_update(emb_stage_control *control) {
  std::unique_lock<std::mutex> lock(control->lock);
  emb__wait_for_stage_update_locked(control, lock);
}

void emb__claim_stage_locked(emb_stage_control *control, std::unique_lock<std::mutex> &held) {
  emb__wait_for_stage_update_locked(control, held);
  // Set under the same hold of the lock that saw busy clear, so of several woken waiters one
  // claims and the others find busy set and wait again.
  control->busy = 1;
}

void emb__claim_stage(emb_stage_control *control) {
  std::unique_lock<std::mutex> lock(control->lock);
  emb__claim_stage_locked(control, lock);
}

bool emb__claim_unrecorded_stage_locked(emb_stage_control *control, std::unique_lock<std::mutex> &held) {
  const std::thread::id self = std::this_thread::get_id();
  // Tested before the wait too, so a caller kept out by a recording returns at once instead of
  // sleeping through a running update.
  if (control->recording && control->recording_thread != self) return false;
  emb__wait_for_stage_update_locked(control, held);
  // A recording of another thread may have taken the stage during the wait.
  if (control->recording && control->recording_thread != self) return false;
  control->busy = 1;
  return true;
}

bool emb__claim_unrecorded_stage(emb_stage_control *control) {
  std::unique_lock<std::mutex> lock(control->lock);
  return emb__claim_unrecorded_stage_locked(control, lock);
}

void emb__release_stage(emb_stage_control *control) {
  std::lock_guard<std::mutex> lock(control->lock);
  control->busy = 0;
  // A single wake-up could go to a thread that only waits and never claims; it would pass nothing
  // on, and a claimer would sleep on a free stage.
  control->idle.notify_all();
}

void emb__hand_update_locked(emb_stage_control *control) {
  control->handed = 1;
  control->go.notify_one();
}

void emb__wait_for_stage_recording(emb_stage_control *control) {
  const std::thread::id self = std::this_thread::get_id();
  for (;;) {
    bool blocked;
    {
      std::lock_guard<std::mutex> lock(control->lock);
      blocked = control->recording && control->recording_thread != self;
    }
    if (!blocked) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool emb__start_stage_thread_locked(emb_stage_control *control, void (*procedure)(void *), void *argument) {
  // An earlier stop leaves quit at 1, which would send the new thread straight out of its loop.
  control->quit = 0;
  try {
    control->thread = std::thread(procedure, argument);
  } catch (const std::system_error &) {
    control->thread_started = 0;
    return false;
  }
  control->thread_started = 1;
  return true;
}

void emb__run_stage_thread(emb_stage_control *control, void (*update)(void *), void *argument) {
  emb__set_thread_name("Emberloom Stage %u Update", control->stage_number);
  emb__set_flush_denormals();
  std::unique_lock<std::mutex> lock(control->lock);
  for (;;) {
    // The hand-off is tested before quit: leaving on quit first, with an update pending, would
    // keep busy at 1 and its waiters asleep.
    while (!control->handed) {
      if (control->quit) return;
      control->go.wait(lock);
    }
    control->handed = 0;
    if (control->quit) {
      // An update handed over while the stage stops is dropped; its claim
      // is given up so that waiters still wake.
      control->busy = 0;
      control->idle.notify_all();
      return;
    }
    // The claim passed to this thread with the update.
    lock.unlock();
    update(argument);
    lock.lock();
    control->busy = 0;
    control->idle.notify_all();
  }
}

void emb__shutdown_claimed_stage_thread(emb_stage_control *control) {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(control->lock);
    if (!control->thread_started) return;
    control->quit = 1;
    control->go.notify_one();
    // The handle moves to a local so that the join runs without the lock, which the thread needs
    // to see quit and leave.
    thread = std::move(control->thread);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(control->lock);
  control->thread_started = 0;
}

void emb__shutdown_stage_thread(emb_stage_control *control) {
  {
    std::unique_lock<std::mutex> lock(control->lock);
    if (!control->thread_started) return;
    emb__claim_stage_locked(control, lock);
  }
  // The wait for the claim drops the lock, so another caller may have finished the stop meanwhile;
  // thread_started is therefore tested again in this call.
  emb__shutdown_claimed_stage_thread(control);
  emb__release_stage(control);
}
