// Stage update hand-off: update requests run inline or on the stage's own
// update thread; the per-emitter spawn job.
#include "stage/update_handoff_internal.h"

#include <mutex>
#include <thread>

#include "context/jobs.h"
#include "context/stage_control.h"
#include "stage/tick_internal.h"
#include "stage/spawn_internal.h"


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
  // From inside the stage's own update (a spawn callback) the request would
  // wait for itself, or run a tick inside a tick.
  if (emb__current_stage == stage) return;
  if (!(ms >= 0.0)) ms = 0.0;  // NaN and negative times advance nothing
  const bool threaded = emb__worker_thread_count() > 0;

  std::unique_lock<std::mutex> lock(stage->control.lock);
  if (stage->control.recording && stage->control.recording_thread != std::this_thread::get_id()) return;
  emb__wait_for_stage_update_locked(&stage->control, lock);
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

  if (!threaded) {
    lock.unlock();
    emb__apply_user_spawn_locations(stage, float(added));
    run_inline(stage);
    return;
  }

  // No update is running (busy is clear and the lock is held), so the pass
  // over the locations cannot race with a tick.
  emb__apply_user_spawn_locations(stage, float(added));
  if (!stage->control.thread_started) {
    // The previous thread (if any) was stopped and joined; a new one starts.
    emb__start_stage_thread_locked(&stage->control, emb__update_stage_thread, stage);
  }
  if (!stage->control.thread_started) {
    // The thread could not be started: this request runs here, the next one
    // tries again.
    lock.unlock();
    run_inline(stage);
    return;
  }
  stage->control.busy = 1;
  stage->control.go.notify_one();
}

void emb__do_spawn_work(emb_work_queue *, void *data) {
  emb_spawn_work *work = static_cast<emb_spawn_work *>(data);
  emb_stage *stage = work->stage;
  if (!stage || work->emitter >= stage->emitters.size) return;
  emb_emitter_instance *emitter = &stage->emitters[work->emitter];
  const bool unlinked = (work->emission_type == embEmissionType_spawn_on_ribbon && emitter->source_ribbon == EMB_NO_INDEX) ||
                        (work->emission_type == embEmissionType_other_emitter && emitter->capture_bank == EMB_NO_INDEX);
  if (unlinked) {
    work->count = 0;
    return;
  }
  emb__run_spawn_steps(stage, work, emitter);
}
