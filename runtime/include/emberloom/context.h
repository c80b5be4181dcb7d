// Emberloom runtime: the runtime context, its worker threads and job queues.
//
// The runtime keeps one process-wide context. emb_BeginEmberloom creates it
// (through emb_InitialiseMemory when the host has not done so already) and
// starts the worker threads; emb_SuspendContext stops every stage thread and
// worker but keeps the context; emb_EndEmberloom frees whatever the host left
// alive, reports it, checks the first memory pool for leaks and hands all
// memory back to the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct emb_runtime_context;
struct emb_allocation_callbacks;
struct emb_work_queue;

// Starts the runtime. thread_count counts the calling thread, so 1 starts no
// worker and every job then runs inline on the thread that posts it. The
// number of workers is also limited by the processors of the machine (one
// fewer than the logical processor count) and by the 63-entry worker table.
// memory_pool_size and callbacks are used only when no context exists yet.
// Returns the context, or null after a message when the runtime is already
// running or could not be started. After emb_SuspendContext this resumes the
// suspended context with new workers.
emb_runtime_context *emb_BeginEmberloom(int thread_count, size_t memory_pool_size,
                                        const emb_allocation_callbacks *callbacks);

// Stops every stage's update thread and all worker threads. The context, its
// libraries and stages stay; emb_BeginEmberloom resumes it.
void emb_SuspendContext();

// Ends the runtime: suspends it when needed, frees the stages, animation
// managers and libraries still registered (and says so in a tip), runs the
// leak check and returns every memory pool to the host.
void emb_EndEmberloom();

// Logical processors minus one, or 1 on a single-processor machine.
int emb_GetDefaultThreadCount();

// ---------------------------------------------------------------------------
// Job queues
//
// A job queue is a ring of 128 (function, data) entries owned by one producer
// at a time; the worker threads take jobs from it once the producer has
// published a reference to it on the context's reference stack. A zero-filled
// queue is empty and idle. A job is called as function(queue, data).
//
// read and write run freely (the slot is the low 7 bits), so the ring is empty
// when read == write and full when write - read == 127: it holds at most 127
// waiting jobs.

typedef void (*emb_job_function)(emb_work_queue *queue, void *data);

struct emb_work_entry {
  std::atomic<emb_job_function> function;
  std::atomic<void *> data;
};

struct emb_work_queue {
  std::atomic<uint32_t> pushed;  // jobs added since the last completion wait
  std::atomic<uint32_t> completed;  // jobs finished since then
  std::atomic<uint32_t> read;  // next entry to run, advanced by compare-exchange
  std::atomic<uint32_t> write;  // next free entry, stored by the producer only
  std::atomic<uint32_t> references;  // references on the reference stack or held by a worker
  std::atomic<uint32_t> draining;  // workers taking its jobs right now
  emb_work_entry entries[128];
};

inline constexpr uint32_t emb_work_queue_slots = 128;
inline constexpr uint32_t emb_work_queue_capacity = emb_work_queue_slots - 1;
