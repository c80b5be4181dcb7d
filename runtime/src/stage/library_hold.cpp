// Holding the stages that play a library while the library is edited or
// freed, so that no stage update reads memory the edit frees or moves.
#include "stage/stage_internal.h"

#include "context/context_internal.h"
#include "library/library_internal.h"

namespace {

// Depth of library holds on this thread: only the outermost claims stages.
thread_local uint32_t g_hold_depth = 0;

// True when a running effect of the stage comes from the library (any effect
// when library is null).
bool plays_library(const emb_stage *stage, const emb_effect_library *library) {
  const emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list];
  if (!library) return list.size != 0;
  for (const emb_effect_entry &entry : list)
    if (entry.slot < stage->effects.size && stage->effects.data[entry.slot].library == library) return true;
  return false;
}

struct hold_visit {
  const emb_effect_library *library;
  emb_vector<emb_stage *> *held;
};

void claim_if_playing(emb_stage *stage, emb_stage_control *control, void *user) {
  const hold_visit *visit = static_cast<const hold_visit *>(user);
  if (!control || stage == emb__current_stage || !emb__has_object_tag(stage, emb_object_stage)) return;
  emb__claim_stage(control);
  if (plays_library(stage, visit->library) && visit->held->push_back(stage)) return;
  // Not playing the library (or no room to remember it: the wait above is
  // all the edit gets then).
  emb__release_stage(control);
}

}  // namespace

emb_library_hold::emb_library_hold(const emb_effect_library *library) {
  outer_ = g_hold_depth++ == 0;
  if (!outer_) return;
  // A library no stage ever took an effect of (one being loaded or built)
  // is read by no update: nothing to hold.
  if (library &&
      !std::atomic_ref<uint32_t>(const_cast<emb_effect_library *>(library)->played).load(std::memory_order_acquire))
    return;
  hold_visit visit = {library, &stages_};
  emb__for_each_stage(claim_if_playing, &visit);
}

emb_library_hold::~emb_library_hold() {
  --g_hold_depth;
  for (uint32_t i = stages_.size; i-- > 0;) emb__release_stage(&stages_.data[i]->control);
  stages_.free();
}
