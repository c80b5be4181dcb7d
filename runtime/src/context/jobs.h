// Worker threads and job queues of the runtime context.
//
// Producers (stage ticks, stage update threads, the host) post jobs on their
// own emb_work_queue; each post pushes a reference to the queue on the
// context's reference stack, and a worker that pops a reference takes jobs
// from that queue until its ring is empty. A post while every worker holds a
// reference to the queue (and none waits on the stack) pushes none: those
// workers take the job, or the completion wait runs it. A worker that finds
// no work spins a little, then naps in short timed sleeps for about half a
// millisecond, and only then sleeps until a post wakes it: posts while
// workers spin or nap wake nobody. A producer whose ring is full runs queued
// jobs itself, and a completion wait runs queued jobs until all are done. A
// producer that finds the reference stack full runs its own waiting jobs and
// sleeps for space only when it has none left; a worker that posts never
// sleeps for space (it takes a reference off the stack and does that job
// instead), so jobs that post jobs cannot stall every worker.
//
// Lifetime rule: a queue may go away (leave scope, be freed with its stage)
// only after emb__complete_work_queue has returned for it; that wait takes the
// queue's last references off the reference stack and waits out any worker
// still holding one.
#pragma once

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "emberloom/context.h"

inline constexpr uint32_t emb_reference_stack_size = 64;
inline constexpr uint32_t emb_worker_table_size = 64;
inline constexpr uint32_t emb_max_worker_threads = 63;

// Flush-to-zero (0x8000) and denormals-are-zero (0x0040) in MXCSR.
inline constexpr uint32_t emb_mxcsr_ftz_daz = 0x8040;

// The hand-off between producers and workers. The lock guards only the
// pending count, the reference stack and the quit flag; ring entries and
// indices are not under it.
struct emb_work_sync {
  std::mutex lock;
  std::condition_variable space;  // producers wait here while the stack is full
  std::condition_variable work;  // workers wait here while the stack is empty
  uint32_t pending;  // references on the stack, 0 to 64
  uint8_t quit;
  uint32_t sleeping_workers;  // workers asleep on work
  std::atomic<uint32_t> ready;  // pending, readable without the lock (a hint)
  emb_work_queue *stack[emb_reference_stack_size];
};

// Readies the hand-off for a new set of workers: quit clear. References that
// outlived the last workers stay on the stack (their queues drop them when
// completed). The lock and condition variables live as long as the context;
// a new context starts with an empty stack.
void emb__init_work_sync(emb_work_sync *sync);

// Worker thread procedure; returns 0 once the quit flag is seen.
int emb__thread_worker(emb_work_sync *sync);

// Posts function(queue, data). Without worker threads the job runs at once on
// the calling thread (with flush-to-zero and denormals-are-zero set for it).
// One producer per queue at a time.
void emb__add_work_to_queue(emb_work_queue *queue, void *data, emb_job_function function);

// Helps and waits until every job posted since the last wait has completed,
// then returns the queue to idle: pushed = completed = 0 and no reference to
// it left anywhere. A job must not wait for its own queue.
void emb__complete_work_queue(emb_work_queue *queue);

// The same wait for the jobs, without waiting for the workers that still
// hold a reference to the queue: one of them may have lost its processor
// between its last look at the empty ring and the release of its reference,
// and the caller need not wait for it to run again. Such a worker touches
// only the queue's own words, and takes jobs posted later as any worker
// does; the queue must stay alive until emb__complete_work_queue has
// returned for it.
void emb__finish_queued_jobs(emb_work_queue *queue);

// Number of worker threads running now (0 when suspended or without context).
uint32_t emb__worker_thread_count();

// True on one of the context's worker threads.
bool emb__on_worker_thread();

// This thread's place among the threads that run jobs, the same for the
// thread's whole life: 0 on any thread but a worker, 1 + its number on a
// worker. Work split into shares by it goes to the same threads every time.
uint32_t emb__thread_slot();

// Sets flush-to-zero and denormals-are-zero for the rest of the thread's life.
void emb__set_flush_denormals();

// Sets flush-to-zero and denormals-are-zero for its scope and restores the
// earlier MXCSR on leaving when it had to change it.
class emb_mxcsr_guard {
 public:
  emb_mxcsr_guard();
  ~emb_mxcsr_guard();
  emb_mxcsr_guard(const emb_mxcsr_guard &) = delete;
  emb_mxcsr_guard &operator=(const emb_mxcsr_guard &) = delete;

 private:
  uint32_t saved_;
  bool changed_;
};

// Names the calling thread. The full name (up to 47 characters) is kept for
// emb__current_thread_name; the operating system gets it cut to its 15-
// character limit.
void emb__set_thread_name(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Full name given by emb__set_thread_name on this thread, "" when none.
const char *emb__current_thread_name();
