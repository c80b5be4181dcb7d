// The hand-off of stage updates: a request claims the stage (the stage's
// exclusion, context/stage_control.h), then either runs at once on the calling
// thread (no worker threads, or the stage's thread could not be started) and
// gives the claim up, or hands the update and the claim to the stage's own
// update thread, started on first use, which gives the claim up when the
// update is done. At most one update per stage is in flight, and no stage
// call that claims the stage overlaps it.
#pragma once

#include <cstdint>

#include "stage/stage_internal.h"

struct emb_work_queue;

// The update request (emb_UpdateStage is (ms, 1, 1)). Dropped while another
// thread records sprite data on the stage, and from inside the stage's own
// update. Claims the stage (waiting for a running update or stage call),
// stores the request, adds sub_steps x min(ms, 240) to the pending time
// (moved to the last-final time when final_ticks is not 0), applies the user
// spawn locations for that time, then runs emb__update_stage inline (with
// flush-to-zero and denormals-are-zero for its length) and gives the claim
// up, or hands update and claim to the stage's update thread and returns.
void emb__do_stage_update(emb_stage *stage, double ms, uint32_t sub_steps, uint32_t final_ticks);

// Procedure of a stage's update thread (argument: the stage): named
// "Emberloom Stage %u Update", runs one emb__update_stage per hand-off until
// the thread is stopped.
void emb__update_stage_thread(void *stage);
