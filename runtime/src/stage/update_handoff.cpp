// Stage update hand-off: update requests run inline or on the stage's own
// update thread.
#include "stage/update_handoff_internal.h"

#include <mutex>
#include <thread>

#include "context/jobs.h"
#include "context/stage_control.h"
#include "stage/tick_internal.h"

namespace {

void run_update(void *stage) { emb__update_stage(static_cast<emb_stage *>(stage)); }

// The update on the calling thread, with the floating-point mode the workers
// and stage threads run in, so that inline and threaded updates agree.
void run_inline(emb_stage *stage) {
  emb_mxcsr_guard denormals;
  emb__update_stage(stage);
}

}  // namespace

void emb__update_stage_thread(void *stage) {
  emb_stage *s = static_cast<emb_stage *>(stage);
  emb__run_stage_thread(&s->control, run_update, s);
}

void emb__do_stage_update(emb_stage *stage, double ms, uint32_t sub_steps, uint32_t final_ticks) {
  if (!stage || !emb__has_object_tag(stage, emb_object_stage)) return;
  // From inside the stage's own update the request would wait for itself, or
  // run a tick inside a tick.
  if (emb__current_stage == stage) return;
  if (!(ms >= 0.0)) ms = 0.0;  // NaN and negative times advance nothing
  const bool threaded = emb__worker_thread_count() > 0;
  emb_stage_control &control = stage->control;

  std::unique_lock<std::mutex> lock(control.lock);
  if (!emb__claim_unrecorded_stage_locked(&control, lock)) return;
  stage->request.stage = stage;
  stage->request.ms = ms;
  stage->request.sub_steps = sub_steps;
  stage->request.final_ticks = final_ticks;
  const double capped = ms < double(stage->tick_cap) ? ms : double(stage->tick_cap);
  const double added = double(sub_steps) * capped;
  stage->pending_time += added;
  if (final_ticks) {
    stage->last_final_time = stage->pending_time;
    stage->pending_time = 0.0;
  }
  if (threaded && !control.thread_started) {
    // The previous thread (if any) was stopped and joined; a new one starts.
    emb__start_stage_thread_locked(&control, emb__update_stage_thread, stage);
  }
  const bool handed = threaded && control.thread_started;
  lock.unlock();

  // The stage is claimed: no other update and no other stage call runs while
  // the locations are applied and, inline, while the update runs.
  emb__apply_user_spawn_locations(stage, float(added));
  if (!handed) {
    // No workers, or the thread could not be started (the next request
    // tries again): the update runs here.
    run_inline(stage);
    emb__release_stage(&control);
    return;
  }
  lock.lock();
  emb__hand_update_locked(&control);
}
