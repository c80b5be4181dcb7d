// The undo list of one profile's post-effect stack: whole copies of the
// stack in one record pool, at most 64 steps.
#include <cstring>

#include "postfx/post_effects.h"

namespace emb_editor {

namespace {

// The current step, or -1 when nothing is recorded (a zero-filled history
// has position 0 and no steps, which counts as nothing recorded too).
int32_t current_step(const PostEffectHistory *history) {
  const int32_t position = history->position;
  return position >= 0 && uint32_t(position) < history->steps.size ? position : -1;
}

// Capacity for `needed` elements by the growth policy of the runtime's
// arrays (half as much again, at least 8). False when the array could not grow.
template <typename T>
bool make_room(emb_vector<T> *v, uint64_t needed) {
  if (needed <= v->capacity) return true;
  const uint64_t n = emb__grow_capacity(v->capacity, needed);
  return n != 0 && v->reserve(uint32_t(n));
}

bool restore_step(const PostEffectHistory *history, int32_t index, PostEffectStack *stack) {
  const PostEffectHistoryStep &step = history->steps.data[index];
  if (!stack->resize(step.count)) return false;
  if (step.count)
    std::memcpy(static_cast<void *>(stack->data), history->records.data + step.first,
                size_t(step.count) * sizeof(PostEffect));
  return true;
}

}  // namespace

bool PushPostEffectHistory(PostEffectHistory *history, const PostEffectStack *stack) {
  if (!history || !stack) return false;
  const uint32_t n = stack->size;
  const int32_t position = current_step(history);

  // The pool and step lengths once the steps ahead of the current one go.
  uint32_t kept_steps = history->steps.size;
  uint32_t kept_records = history->records.size;
  if (position >= 0) {
    const PostEffectHistoryStep &current = history->steps.data[position];
    if (current.count == n && (n == 0 || std::memcmp(history->records.data + current.first, stack->data,
                                                     size_t(n) * sizeof(PostEffect)) == 0))
      return true;  // nothing changed
    kept_steps = uint32_t(position) + 1;
    kept_records = current.first + current.count;
  }
  // Room first, so that a failed allocation leaves the history as it was.
  if (!make_room(&history->records, uint64_t(kept_records) + n) ||
      !make_room(&history->steps, uint64_t(kept_steps) + 1))
    return false;

  history->steps.size = kept_steps;
  history->records.size = kept_records;

  if (history->steps.size >= kPostEffectHistoryMaxSteps) {
    // The oldest step leaves the front of the pool and of the steps.
    const uint32_t k = history->steps.data[0].count;
    std::memmove(static_cast<void *>(history->records.data), history->records.data + k,
                 size_t(history->records.size - k) * sizeof(PostEffect));
    history->records.size -= k;
    history->steps.erase(0);
    for (PostEffectHistoryStep &step : history->steps) step.first -= k;
  }

  const uint32_t first = history->records.size;
  if (n) {
    std::memcpy(static_cast<void *>(history->records.data + first), stack->data, size_t(n) * sizeof(PostEffect));
    history->records.size += n;
  }
  history->steps.push_back(PostEffectHistoryStep{first, n});  // capacity reserved above
  history->position = int32_t(history->steps.size - 1);
  return true;
}

bool UndoPostEffect(PostEffectHistory *history, PostEffectStack *stack) {
  if (!history || !stack) return false;
  const int32_t position = current_step(history);
  if (position <= 0) return false;
  if (!restore_step(history, position - 1, stack)) return false;
  history->position = position - 1;
  return true;
}

bool RedoPostEffect(PostEffectHistory *history, PostEffectStack *stack) {
  if (!history || !stack) return false;
  const int32_t position = current_step(history);
  if (position < 0 || uint32_t(position) + 1 >= history->steps.size) return false;
  if (!restore_step(history, position + 1, stack)) return false;
  history->position = position + 1;
  return true;
}

bool PostEffectHistoryCanUndo(const PostEffectHistory *history) { return history && current_step(history) > 0; }

bool PostEffectHistoryCanRedo(const PostEffectHistory *history) {
  if (!history) return false;
  const int32_t position = current_step(history);
  return position >= 0 && uint32_t(position) + 1 < history->steps.size;
}

void ClearPostEffectHistory(PostEffectHistory *history) {
  if (!history) return;
  history->records.clear();
  history->steps.clear();
  history->position = -1;
}

void FreePostEffectHistory(PostEffectHistory *history) {
  if (!history) return;
  history->records.free();
  history->steps.free();
  history->position = -1;
}

}  // namespace emb_editor
