// A gate on the stage's ticks for the thread tests: while closed it holds
// every tick at its effects phase; it counts the ticks that entered and
// ended, and records the name and id of the thread each tick ran on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/jobs.h"
#include "stage/tick_internal.h"

struct TickGate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = true;
  uint32_t entered = 0;  // ticks that reached the effects phase
  uint32_t ended = 0;  // ticks that reached their end
  std::vector<std::string> names;
  std::vector<std::thread::id> threads;

  static void Observe(emb_stage *, uint32_t phase, void *user) {
    auto *g = static_cast<TickGate *>(user);
    std::unique_lock<std::mutex> hold(g->lock);
    if (phase == embTickPhase_effects) {
      ++g->entered;
      g->names.push_back(emb__current_thread_name());
      g->threads.push_back(std::this_thread::get_id());
      g->changed.notify_all();
      g->changed.wait(hold, [g] { return g->open; });
    } else if (phase == embTickPhase_end) {
      ++g->ended;
      g->changed.notify_all();
    }
  }
  void Install(emb_stage *stage) {
    stage->tick_jobs.observe = Observe;
    stage->tick_jobs.observe_user = this;
  }
  static void Remove(emb_stage *stage) { stage->tick_jobs.observe = nullptr; }
  void Close() {
    std::lock_guard<std::mutex> hold(lock);
    open = false;
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  // Waits (bounded, so that a fault fails rather than hangs) until n ticks
  // have entered.
  bool WaitEntered(uint32_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(5), [&] { return entered >= n; });
  }
  uint32_t Entered() {
    std::lock_guard<std::mutex> hold(lock);
    return entered;
  }
  uint32_t Ended() {
    std::lock_guard<std::mutex> hold(lock);
    return ended;
  }
};
