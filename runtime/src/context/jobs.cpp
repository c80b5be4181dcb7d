// Job queues and the worker thread procedure.
#include "context/jobs.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <xmmintrin.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "context/context_internal.h"

namespace {

thread_local bool t_on_worker = false;
thread_local uint32_t t_slot = 0;  // see emb__thread_slot
thread_local char t_thread_name[48];

constexpr uint32_t emb_worker_spins = 4000;
// A worker that spun without finding work naps in timed sleeps of
// emb_worker_nap_ns, for up to emb_worker_nap_span, before it sleeps until
// a producer wakes it.
constexpr long emb_worker_nap_ns = 20000;
constexpr std::chrono::nanoseconds emb_worker_nap_span{500000};
// Timer slack of the worker threads, so that a nap lasts about what it asks
// for (the default slack of 50 us would double it).
constexpr unsigned long emb_worker_timer_slack_ns = 1000;
// Tries of the sync lock before sleeping on it, and the pause of a worker
// that found it taken.
constexpr uint32_t emb_lock_spins = 256;
constexpr uint32_t emb_lock_backoff = 32;

inline void emb__cpu_relax(uint32_t &spins) {
  if (++spins < 64) {
    _mm_pause();
  } else {
    spins = 0;
    std::this_thread::yield();
  }
}

// Naps until work shows or the nap span has passed; true when work showed.
//
// Waking a sleeping worker costs the producer a system call (15-20 us on a
// virtualised host, and the worker runs tens of microseconds later), and a
// tick's phases post their jobs further apart than the spin lasts. A napping
// worker finds the next phase's references by itself, so those posts wake
// nobody, and unlike a spinning one it leaves its processor to the threads
// doing work meanwhile.
inline bool emb__nap_for_work(emb_work_sync *sync) {
  const auto end = std::chrono::steady_clock::now() + emb_worker_nap_span;
  const timespec nap{0, emb_worker_nap_ns};
  do {
    nanosleep(&nap, nullptr);
    if (sync->ready.load(std::memory_order_relaxed) != 0) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Takes the job at the read index and runs it. Returns false when the ring is
// empty. Losing the compare-exchange to another thread means that thread took
// that entry: the next one is tried, so a thread that holds a reference never
// leaves a waiting job behind. The entry is read before the compare-exchange:
// once read has moved past a slot the producer may reuse it at any moment.
inline bool emb__take_one_job(emb_work_queue *queue) {
  uint32_t read = queue->read.load(std::memory_order_acquire);
  for (;;) {
    if (read == queue->write.load(std::memory_order_acquire)) return false;
    emb_work_entry &entry = queue->entries[read & (emb_work_queue_slots - 1)];
    emb_job_function function = entry.function.load(std::memory_order_relaxed);
    void *data = entry.data.load(std::memory_order_relaxed);
    if (queue->read.compare_exchange_weak(read, read + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      function(queue, data);
      queue->completed.fetch_add(1, std::memory_order_release);
      return true;
    }
  }
}

// Takes the sync lock, trying a while before sleeping on it. The lock is held
// for a few instructions at a time; a producer that slept on it would pay a
// kernel round trip for every job it posts.
inline void emb__lock_sync(std::unique_lock<std::mutex> &lock) {
  for (uint32_t i = 0; i < emb_lock_spins; ++i) {
    if (lock.try_lock()) return;
    _mm_pause();
  }
  lock.lock();
}

// Pops the top reference; the caller holds the sync lock and pending > 0.
inline emb_work_queue *emb__pop_reference(emb_work_sync *sync) {
  emb_work_queue *queue = sync->stack[--sync->pending];
  sync->stack[sync->pending] = nullptr;
  sync->ready.store(sync->pending, std::memory_order_relaxed);
  return queue;
}

// One step of a worker on a popped reference: take a job if one waits, then
// give the reference back. The release is the last touch of the queue.
inline void emb__work_on_reference(emb_work_queue *queue) {
  // Jobs posted in a stream come faster than references can be popped under
  // the lock: keep taking jobs of this queue while it has any. The references
  // other workers pop meanwhile find it empty and are simply given back.
  //
  // While every worker is draining the queue, posts publish no reference (see
  // emb__add_work_to_queue). A worker therefore leaves the draining count
  // first and then looks at the ring once more: either the producer saw it
  // leave and published a reference, or the worker sees the producer's job
  // and goes back to taking. Both sides use sequentially consistent
  // operations, so one of the two always happens.
  queue->draining.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    while (emb__take_one_job(queue)) {}
    queue->draining.fetch_sub(1, std::memory_order_seq_cst);
    if (queue->read.load(std::memory_order_seq_cst) == queue->write.load(std::memory_order_seq_cst)) break;
    queue->draining.fetch_add(1, std::memory_order_seq_cst);
  }
  queue->references.fetch_sub(1, std::memory_order_release);
}

// Takes every reference to the queue off the stack, then waits until no
// worker holds one any more.
void emb__drain_queue_references(emb_work_queue *queue) {
  emb_runtime_context *context = emb__context;
  if (!context) {
    // Without a context there is no stack and no worker to hold a reference.
    queue->references.store(0, std::memory_order_relaxed);
    return;
  }
  emb_work_sync *sync = &context->work_sync;
  uint32_t removed = 0;
  {
    std::lock_guard<std::mutex> lock(sync->lock);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < sync->pending; ++i) {
      if (sync->stack[i] == queue) {
        ++removed;
      } else {
        sync->stack[kept++] = sync->stack[i];
      }
    }
    for (uint32_t i = kept; i < sync->pending; ++i) sync->stack[i] = nullptr;
    sync->pending = kept;
    sync->ready.store(kept, std::memory_order_relaxed);
    if (removed) queue->references.fetch_sub(removed, std::memory_order_relaxed);
  }
  if (removed) sync->space.notify_all();
  uint32_t spins = 0;
  while (queue->references.load(std::memory_order_acquire) != 0) emb__cpu_relax(spins);
}

}  // namespace

emb_mxcsr_guard::emb_mxcsr_guard() : saved_(_mm_getcsr()), changed_(false) {
  if ((saved_ & emb_mxcsr_ftz_daz) != emb_mxcsr_ftz_daz) {
    _mm_setcsr(saved_ | emb_mxcsr_ftz_daz);
    changed_ = true;
  }
}

emb_mxcsr_guard::~emb_mxcsr_guard() {
  if (changed_) _mm_setcsr(saved_);
}

void emb__set_flush_denormals() {
  uint32_t csr = _mm_getcsr();
  if ((csr & emb_mxcsr_ftz_daz) != emb_mxcsr_ftz_daz) _mm_setcsr(csr | emb_mxcsr_ftz_daz);
}

void emb__set_thread_name(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  emb__vsnprintf(t_thread_name, sizeof t_thread_name, format, arguments);
  va_end(arguments);
  char os_name[16];
  std::strncpy(os_name, t_thread_name, sizeof os_name - 1);
  os_name[sizeof os_name - 1] = 0;
  pthread_setname_np(pthread_self(), os_name);
}

const char *emb__current_thread_name() { return t_thread_name; }

bool emb__on_worker_thread() { return t_on_worker; }

uint32_t emb__thread_slot() { return t_slot; }

uint32_t emb__worker_thread_count() {
  emb_runtime_context *context = emb__context;
  return context ? context->workers_started.load(std::memory_order_relaxed) : 0;
}

void emb__init_work_sync(emb_work_sync *sync) {
  std::lock_guard<std::mutex> lock(sync->lock);
  sync->sleeping_workers = 0;
  sync->quit = 0;
  // References still on the stack stay: their queues are alive until their
  // producers complete them, and the new workers take those jobs.
  sync->ready.store(sync->pending, std::memory_order_relaxed);
}

int emb__thread_worker(emb_work_sync *sync) {
  t_on_worker = true;
  emb_runtime_context *context = emb__context;
  uint32_t number = context ? context->next_worker_number.fetch_add(1) : 0;
  t_slot = number + 1;
  emb__set_thread_name("Emberloom Worker %u", number);
  emb__set_flush_denormals();
  prctl(PR_SET_TIMERSLACK, emb_worker_timer_slack_ns, 0, 0, 0);
  for (;;) {
    // Look for work a little while before going to sleep, so that a producer
    // posting a stream of jobs does not pay a wake-up per job: spin, then
    // nap. A worker that saw work but lost it to another goes back to
    // looking, not to sleep. Napping workers are not counted as sleeping: a
    // post wakes none of them, and each looks at the stack under the lock
    // before it goes to sleep.
    uint32_t spin = 0;
    while (spin < emb_worker_spins && sync->ready.load(std::memory_order_relaxed) == 0) {
      _mm_pause();
      ++spin;
    }
    const bool saw_work = spin < emb_worker_spins || emb__nap_for_work(sync);
    emb_work_queue *queue = nullptr;
    bool quit;
    {
      // A worker that saw work only tries the lock: when it is taken (by a
      // producer posting or another worker popping) it goes back to looking
      // instead of queueing on the lock, so a stream of small jobs does not
      // turn every post into a contended lock.
      std::unique_lock<std::mutex> lock(sync->lock, std::defer_lock);
      if (saw_work) {
        if (!lock.try_lock()) {
          for (uint32_t i = 0; i < emb_lock_backoff; ++i) _mm_pause();
          continue;
        }
      } else {
        lock.lock();
      }
      if (saw_work && sync->pending == 0 && !sync->quit) continue;
      while (sync->pending == 0 && !sync->quit) {
        ++sync->sleeping_workers;
        sync->work.wait(lock);
        --sync->sleeping_workers;
      }
      if (sync->pending > 0) {
        queue = emb__pop_reference(sync);
        sync->space.notify_one();
      }
      quit = sync->quit != 0;
    }
    if (queue) emb__work_on_reference(queue);
    if (quit) return 0;
  }
}

void emb__add_work_to_queue(emb_work_queue *queue, void *data, emb_job_function function) {
  emb_runtime_context *context = emb__context;
  if (!context || context->workers_started.load(std::memory_order_relaxed) == 0) {
    emb_mxcsr_guard guard;
    function(queue, data);
    return;
  }

  uint32_t write = queue->write.load(std::memory_order_relaxed);
  if (write - queue->read.load(std::memory_order_acquire) >= emb_work_queue_capacity) {
    // Ring full: run waiting jobs here until a slot frees up.
    emb_mxcsr_guard guard;
    uint32_t spins = 0;
    while (write - queue->read.load(std::memory_order_acquire) >= emb_work_queue_capacity) {
      if (!emb__take_one_job(queue)) emb__cpu_relax(spins);
    }
  }

  emb_work_entry &entry = queue->entries[write & (emb_work_queue_slots - 1)];
  entry.function.store(function, std::memory_order_relaxed);
  entry.data.store(data, std::memory_order_relaxed);
  queue->pushed.fetch_add(1, std::memory_order_relaxed);
  // The entry is visible before its reference is published, so the worker
  // that pops the reference finds the job.
  queue->write.store(write + 1, std::memory_order_seq_cst);

  // Every worker is already taking jobs from this queue and no reference
  // waits on the stack: each of them goes on until it finds the ring empty,
  // so one more reference would only cost a lock round trip here and in a
  // worker. A worker on its way out looks at the ring again after leaving the
  // draining count (emb__work_on_reference), so the job is not left behind.
  emb_work_sync *sync = &context->work_sync;
  const uint32_t workers = context->workers_started.load(std::memory_order_relaxed);
  if (queue->draining.load(std::memory_order_seq_cst) >= workers && sync->ready.load(std::memory_order_relaxed) == 0)
    return;
  queue->references.fetch_add(1, std::memory_order_relaxed);

  bool wake;
  {
    std::unique_lock<std::mutex> lock(sync->lock, std::defer_lock);
    emb__lock_sync(lock);
    while (sync->pending == emb_reference_stack_size) {
      if (!t_on_worker) {
        // As with a full ring, the producer first runs its own waiting jobs;
        // it sleeps for space only when it has none left.
        lock.unlock();
        bool ran;
        {
          emb_mxcsr_guard guard;
          ran = emb__take_one_job(queue);
        }
        lock.lock();
        if (!ran && sync->pending == emb_reference_stack_size) sync->space.wait(lock);
        continue;
      }
      // A job posting from a worker never sleeps for space: if every worker
      // did, nobody would be left to empty the stack. It does a worker's
      // step itself instead.
      emb_work_queue *other = emb__pop_reference(sync);
      lock.unlock();
      {
        emb_mxcsr_guard guard;
        emb__work_on_reference(other);
      }
      lock.lock();
    }
    sync->stack[sync->pending++] = queue;
    sync->ready.store(sync->pending, std::memory_order_relaxed);
    wake = sync->sleeping_workers > 0;
  }
  if (wake) sync->work.notify_one();
}

void emb__complete_work_queue(emb_work_queue *queue) {
  emb__finish_queued_jobs(queue);
  if (queue->references.load(std::memory_order_acquire) != 0) emb__drain_queue_references(queue);
}

void emb__finish_queued_jobs(emb_work_queue *queue) {
  if (queue->completed.load(std::memory_order_acquire) != queue->pushed.load(std::memory_order_relaxed)) {
    emb_mxcsr_guard guard;
    uint32_t spins = 0;
    while (queue->completed.load(std::memory_order_acquire) != queue->pushed.load(std::memory_order_relaxed)) {
      if (emb__take_one_job(queue)) {
        spins = 0;
      } else {
        emb__cpu_relax(spins);
      }
    }
  }
  queue->pushed.store(0, std::memory_order_relaxed);
  queue->completed.store(0, std::memory_order_relaxed);
}
