// Start, suspension and end of the runtime context: worker counts, misuse
// messages, allocation callbacks and what emb_EndEmberloom frees and reports.
#include <cstdlib>
#include <cstring>

#include "context_support.h"

namespace {

const std::string kAlreadyRunning = "Emberloom error: the Emberloom context is already running.";
const std::string kAlreadySuspended = "Emberloom error: the Emberloom context is already suspended.";
const std::string kBothCallbacks = "Emberloom error: allocation callbacks must provide both allocate and deallocate.";

class LifecycleTest : public ContextTest {};

// Every row follows one rule: workers are the smallest of threads, processors and 64, minus one
// for the calling thread, and never below 0. For example, 200 processors with 200 threads give 64
// - 1 = 63, and 4 processors with 3 threads give 3 - 1 = 2.
struct WorkerCountCase {
  uint32_t processors;
  int threads;  // -1000 stands for emb_GetDefaultThreadCount()
  uint32_t workers;
};

class WorkerCountTest : public ContextTest, public ::testing::WithParamInterface<WorkerCountCase> {};

TEST_P(WorkerCountTest, FollowsThreadsProcessorsAndTheTable) {
  const WorkerCountCase c = GetParam();
  // The override has to come before emb_GetDefaultThreadCount, which works from the processor
  // count. With 8 processors it returns 7, and the caller counts as one of those 7 threads, so 6
  // workers start.
  emb__set_processor_count_override(c.processors);
  int threads = c.threads == -1000 ? emb_GetDefaultThreadCount() : c.threads;
  ASSERT_NE(emb_BeginEmberloom(threads, kTestPoolSize, nullptr), nullptr);
  // worker_count and the live thread count agree here because every start succeeds.
  // FailedWorkerStartsAreNotCounted shows them apart.
  EXPECT_EQ(emb__context->worker_count, c.workers);
  EXPECT_EQ(emb__worker_thread_count(), c.workers);
  EXPECT_EQ(emb__context->suspended, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerCountTest,
                         ::testing::Values(WorkerCountCase{8, -1000, 6},  // the editor's call on 8 processors
                                           WorkerCountCase{8, 64, 7},  // never more than processors - 1
                                           WorkerCountCase{8, 1, 0},  // the caller is the only thread
                                           WorkerCountCase{8, 0, 0}, WorkerCountCase{8, -5, 0},
                                           WorkerCountCase{4, 3, 2},
                                           WorkerCountCase{1, -1000, 0},  // one processor: no worker
                                           WorkerCountCase{200, 200, 63},  // the 64-entry table keeps one spare
                                           WorkerCountCase{200, 64, 63}, WorkerCountCase{200, 63, 62}));

TEST(DefaultThreadCount, IsProcessorsMinusOneAndAtLeastOne) {
  const std::pair<uint32_t, int> cases[] = {{1, 1}, {2, 1}, {8, 7}, {64, 63}, {256, 255}};
  for (auto [processors, expected] : cases) {
    emb__set_processor_count_override(processors);
    EXPECT_EQ(emb_GetDefaultThreadCount(), expected) << processors << " processors";
  }
  // Replaces the 256 left by the last row, so that it does not carry over into later tests. No
  // exact count is expected after this, only the lower bound of 1.
  emb__set_processor_count_override(0);
  EXPECT_GE(emb_GetDefaultThreadCount(), 1);
}

TEST_F(LifecycleTest, BeginWhileRunningIsRefusedAndSuspendResumes) {
  Begin(4);
  // Kept so that the suspended context can still be inspected and the resume can be shown to
  // return this very pointer.
  emb_runtime_context *context = emb__context;
  EXPECT_EQ(emb__worker_thread_count(), 3u);

  EXPECT_EQ(emb_BeginEmberloom(4, kTestPoolSize, nullptr), nullptr);
  EXPECT_TRUE(messages_.Has(kAlreadyRunning));
  EXPECT_EQ(emb__worker_thread_count(), 3u) << "the refused call changes nothing";

  emb_SuspendContext();
  EXPECT_EQ(context->suspended, 1);
  EXPECT_EQ(emb__worker_thread_count(), 0u);
  // A std::thread that has been joined, or never started, is not joinable. The check therefore
  // covers used and unused entries of the table alike, and shows that the suspension left no
  // thread running behind it.
  for (const std::thread &worker : context->workers) EXPECT_FALSE(worker.joinable());

  // The next check compares the whole list of messages, so the one from the refused start has to
  // go first.
  messages_.Clear();
  emb_SuspendContext();
  EXPECT_EQ(messages_.Messages(), std::vector<std::string>{kAlreadySuspended});

  EXPECT_EQ(emb_BeginEmberloom(3, kTestPoolSize, nullptr), context) << "the same context resumes";
  EXPECT_EQ(emb__worker_thread_count(), 2u);
  // The counter is not reset by a suspension: Begin(4) brings it to 3 and the resume with 3
  // threads adds 2, which makes 5. It is polled because it may reach 5 only after
  // emb_BeginEmberloom has returned.
  EXPECT_TRUE(WaitUntil([&] { return context->next_worker_number.load() == 5u; })) << "three workers, then two more";
}

TEST_F(LifecycleTest, JobsStillCompleteAfterSuspendAndResume) {
  Begin(3);
  for (int cycle = 0; cycle < 3; ++cycle) {
    // The queue and its counter live for one cycle only, so the completion below must finish
    // before they go out of scope; a job run later would write to a dead counter.
    emb_work_queue queue{};
    std::atomic<uint32_t> runs{0};
    for (int i = 0; i < 500; ++i)
      emb__add_work_to_queue(&queue, &runs,
                             [](emb_work_queue *, void *d) { static_cast<std::atomic<uint32_t> *>(d)->fetch_add(1); });
    emb__complete_work_queue(&queue);
    EXPECT_EQ(runs.load(), 500u);
    emb_SuspendContext();
    // A reference still on the stack here would point to a queue that is destroyed at the end of
    // this cycle, and the resumed workers could pick it up.
    EXPECT_EQ(PendingReferences(), 0u);
    ASSERT_NE(emb_BeginEmberloom(3, kTestPoolSize, nullptr), nullptr);
  }
}

// Jobs posted before a suspension and completed after the resume: the
// references that outlived the old workers must neither be lost (the
// completion would wait for them forever) nor run twice.
TEST_F(LifecycleTest, JobsPendingAcrossSuspendAndResumeComplete) {
  Begin(3);
  for (int round = 0; round < 20; ++round) {
    emb_work_queue queue{};
    std::atomic<uint32_t> runs{0};
    for (int i = 0; i < 40; ++i)
      emb__add_work_to_queue(&queue, &runs, [](emb_work_queue *, void *d) {
        // The sleep keeps jobs waiting when the suspension arrives: 40 jobs of at least 50
        // microseconds each take two workers 1 ms or more, while posting them is normally much
        // quicker.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        static_cast<std::atomic<uint32_t> *>(d)->fetch_add(1);
      });
    emb_SuspendContext();
    ASSERT_NE(emb_BeginEmberloom(3, kTestPoolSize, nullptr), nullptr);
    emb__complete_work_queue(&queue);
    EXPECT_EQ(runs.load(), 40u);
    // Checked in each round because the queue is a local: no worker may still hold it when the
    // round ends.
    EXPECT_EQ(queue.references.load(), 0u);
  }
  EXPECT_EQ(PendingReferences(), 0u);
}

TEST_F(LifecycleTest, FailedWorkerStartsAreNotCounted) {
  // Set before Begin, since that is where the threads are started. Begin(5) asks for 4 workers and
  // 2 starts fail, so worker_count stays at 4 while 2 threads are live, and those two still have
  // to get through all the jobs.
  emb__set_failing_thread_starts(2);
  Begin(5);
  EXPECT_EQ(emb__context->worker_count, 4u);
  EXPECT_EQ(emb__worker_thread_count(), 2u);
  emb_work_queue queue{};
  std::atomic<uint32_t> runs{0};
  for (int i = 0; i < 300; ++i)
    emb__add_work_to_queue(&queue, &runs,
                           [](emb_work_queue *, void *d) { static_cast<std::atomic<uint32_t> *>(d)->fetch_add(1); });
  emb__complete_work_queue(&queue);
  EXPECT_EQ(runs.load(), 300u);
}

TEST_F(LifecycleTest, AllWorkerStartsFailingLeavesJobsInline) {
  // Three failures cover every worker that Begin(4) asks for.
  emb__set_failing_thread_starts(3);
  Begin(4);
  EXPECT_EQ(emb__worker_thread_count(), 0u);
  emb_work_queue queue{};
  std::thread::id ran_on;
  emb__add_work_to_queue(&queue, &ran_on, [](emb_work_queue *, void *d) {
    *static_cast<std::thread::id *>(d) = std::this_thread::get_id();
  });
  // Read without completing the queue first: with no live worker the post runs the job before it
  // returns, so the plain, unsynchronised thread id is already written.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(LifecycleWithoutContext, MisuseIsReported) {
  ASSERT_EQ(emb__context, nullptr);
  MessageCapture messages;
  emb_SuspendContext();
  emb_EndEmberloom();
  // The comparison is exact and ordered: one message per call, the suspension's first, and nothing
  // else.
  EXPECT_EQ(messages.Messages(),
            (std::vector<std::string>{"Emberloom error: cannot suspend without a current Emberloom context.",
                                      "Emberloom error: cannot end Emberloom without a current context."}));
}

// Host callbacks that count their calls and use the process heap.
struct CountingHost {
  int allocations = 0;
  int deallocations = 0;
  static void *Allocate(void *user, size_t size, size_t alignment) {
    static_cast<CountingHost *>(user)->allocations++;
    // std::aligned_alloc may require a size that is a multiple of the alignment, so the size is
    // rounded up. A size of 100 with an alignment of 64 becomes (100 + 63) / 64 * 64 = 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  static void Deallocate(void *user, void *pointer, size_t, size_t) {
    static_cast<CountingHost *>(user)->deallocations++;
    std::free(pointer);
  }
  // The callbacks carry this object's address as their user pointer, so the host must outlive the
  // context that uses them.
  emb_allocation_callbacks Callbacks() { return {this, Allocate, Deallocate}; }
};

TEST(LifecycleCallbacks, IncompleteCallbacksWithoutContextFailToStart) {
  MessageCapture messages;
  emb_allocation_callbacks callbacks = {nullptr, CountingHost::Allocate, nullptr};
  EXPECT_EQ(emb_BeginEmberloom(2, kTestPoolSize, &callbacks), nullptr);
  EXPECT_EQ(emb__context, nullptr);
  EXPECT_TRUE(messages.Has(kBothCallbacks));
  EXPECT_TRUE(messages.Has("Emberloom error: failed to initialise Emberloom."));
}

TEST(LifecycleCallbacks, IncompleteCallbacksOverAnExistingContextAreRefused) {
  MessageCapture messages;
  // Creates the context without starting it, so the refused call below meets an existing,
  // suspended context rather than none.
  ASSERT_NE(emb_InitialiseMemory(kTestPoolSize, nullptr), nullptr);
  emb_allocation_callbacks callbacks = {nullptr, nullptr, CountingHost::Deallocate};
  EXPECT_EQ(emb_BeginEmberloom(2, kTestPoolSize, &callbacks), nullptr);
  EXPECT_TRUE(messages.Has(kBothCallbacks));
  ASSERT_NE(emb__context, nullptr);
  EXPECT_EQ(emb__context->suspended, 1) << "nothing started";
  // The refusal must leave the context usable: a start without callbacks still succeeds on it.
  EXPECT_NE(emb_BeginEmberloom(2, kTestPoolSize, nullptr), nullptr);
  emb_EndEmberloom();
  EXPECT_TRUE(messages.Has(kCleanShutdown));
}

TEST(LifecycleCallbacks, PoolsGoBackToTheCallbacksThatGaveThem) {
  MessageCapture messages;
  CountingHost first, second;
  emb_allocation_callbacks first_callbacks = first.Callbacks();
  emb_allocation_callbacks second_callbacks = second.Callbacks();
  ASSERT_NE(emb_InitialiseMemory(kTestPoolSize, &first_callbacks), nullptr);
  // The pool size is 0 because the memory already exists. The single allocation counted below is
  // the pool from emb_InitialiseMemory.
  ASSERT_NE(emb_BeginEmberloom(2, 0, &second_callbacks), nullptr);
  EXPECT_TRUE(
      messages.Has("Emberloom tip: the allocation callbacks passed to emb_BeginEmberloom were not used: "
                   "Emberloom memory was already initialised with other callbacks, which stay in use."));
  emb_EndEmberloom();
  EXPECT_EQ(first.allocations, 1);
  EXPECT_EQ(first.deallocations, 1);
  // Neither count can be negative, so a sum of 0 means that the second host was never called.
  EXPECT_EQ(second.allocations + second.deallocations, 0);
}

TEST(LifecycleCallbacks, CallbacksOfANewContextServeItsPools) {
  MessageCapture messages;
  CountingHost host;
  emb_allocation_callbacks callbacks = host.Callbacks();
  ASSERT_NE(emb_BeginEmberloom(2, kTestPoolSize, &callbacks), nullptr);
  EXPECT_EQ(messages.Messages().size(), 0u) << "same callbacks: no tip";
  emb_EndEmberloom();
  EXPECT_EQ(host.allocations, 1);
  EXPECT_EQ(host.deallocations, 1);
}

// ---------------------------------------------------------------------------
// What emb_EndEmberloom frees and reports.

struct FakeLibrary {
  emb_object_tag tag;
  uint32_t templates;
};

void FreeFakeLibrary(emb_effect_library *library) {
  // Unregistered before the memory goes back, or the registry would keep a pointer to a freed
  // block. This function serves both as the registered callback and as a direct call in
  // EndWithNothingLeftGivesNoTip.
  emb__unregister_library(library);
  emb_Free(emb__current_allocator(), library);
}

// Supplies the effect_template number in the tip: one library made with 2 gives "effect_template:
// 2", and libraries made with 0 add no such entry.
uint32_t FakeTemplateCount(const emb_effect_library *library) {
  return reinterpret_cast<const FakeLibrary *>(library)->templates;
}

emb_effect_library *MakeFakeLibrary(uint32_t templates) {
  auto *library = static_cast<FakeLibrary *>(emb__allocate_memory(sizeof(FakeLibrary)));
  library->tag = emb__make_object_tag(emb_object_effect_library);
  library->templates = templates;
  auto *handle = reinterpret_cast<emb_effect_library *>(library);
  // Registered last, once the tag and the template count are set, so the callbacks never see a
  // half-filled library.
  emb__register_library(handle, FreeFakeLibrary, FakeTemplateCount);
  return handle;
}

emb_stream *MakeTopLevelStream(const char *text) {
  auto *stream = static_cast<emb_stream *>(emb__allocate_memory(sizeof(emb_stream)));
  // No constructor runs on this block, so its members are zeroed before Set uses them. The tag has
  // to follow, or the memset would wipe it.
  std::memset(stream, 0, sizeof *stream);
  stream->tag = emb__make_object_tag(emb_object_stream);
  stream->Set(text);
  return stream;
}

// The free callback receives only the manager and no user pointer, so the count is kept in a
// global that the test resets before use.
int g_freed_managers = 0;

void FreeFakeManager(emb_animation_manager *manager) {
  ++g_freed_managers;
  emb__unregister_animation_manager(manager);
  emb_Free(emb__current_allocator(), manager);
}

TEST_F(LifecycleTest, EndFreesLeftoversAndReportsThemInItsTip) {
  Begin(3);
  // The returned handles are dropped here and below, which leaves emb_EndEmberloom as the only one
  // to free these objects.
  MakeFakeLibrary(2);
  MakeTopLevelStream("first");
  MakeTopLevelStream("second");
  messages_.Clear();
  emb_EndEmberloom();
  EXPECT_EQ(
      messages_.Messages(),
      (std::vector<std::string>{"Emberloom tip: emb_EndEmberloom freed these for you: effect_library: 1, stream: 2, "
                                "effect_template: 2. That isn't a leak, but you can free them yourself before ending.",
                                kCleanShutdown}));
  EXPECT_EQ(emb__context, nullptr);
}

TEST_F(LifecycleTest, EndFreesLeftoverGpuShapeTables) {
  Begin(1);
  emb_gpu_shapes *shapes = emb_CreateGPUShapes();
  ASSERT_NE(shapes, nullptr);
  emb_gpu_shape shape = {};
  // The tip counts tables, not shapes: it reports 1 for the table, whatever it holds.
  ASSERT_TRUE(emb_AddGPUShape(shapes, &shape));
  messages_.Clear();
  emb_EndEmberloom();
  EXPECT_EQ(messages_.Messages(),
            (std::vector<std::string>{
                "Emberloom tip: emb_EndEmberloom freed these for you: gpu_shapes: 1. That isn't a leak, but you "
                "can free them yourself before ending.",
                kCleanShutdown}));
}

TEST_F(LifecycleTest, EndFreesRegistriesLastRegisteredFirst) {
  Begin(2);
  g_freed_managers = 0;
  std::vector<emb_effect_library *> libraries;
  for (int i = 0; i < 3; ++i) libraries.push_back(MakeFakeLibrary(0));
  // The 64 bytes are raw memory of which only the tag is written; FreeFakeManager uses nothing but
  // the address.
  auto *manager = static_cast<emb_object_tag *>(emb__allocate_memory(64));
  *manager = emb__make_object_tag(emb_object_animation_manager);
  emb__register_animation_manager(reinterpret_cast<emb_animation_manager *>(manager), FreeFakeManager);
  EXPECT_EQ(emb__registered_library_count(), 3u);
  EXPECT_TRUE(emb__is_registered_library(libraries[1]));

  messages_.Clear();
  emb_EndEmberloom();
  EXPECT_EQ(g_freed_managers, 1);
  EXPECT_EQ(messages_.Messages(),
            (std::vector<std::string>{
                "Emberloom tip: emb_EndEmberloom freed these for you: effect_library: 3, "
                "animation_mananger: 1. That isn't a leak, but you can free them yourself before ending.",
                kCleanShutdown}));
}

TEST_F(LifecycleTest, EndWithNothingLeftGivesNoTip) {
  Begin(2);
  emb_effect_library *library = MakeFakeLibrary(4);
  FreeFakeLibrary(library);
  EXPECT_FALSE(emb__is_registered_library(library));
  messages_.Clear();
  emb_EndEmberloom();
  // The clean shutdown message is still expected. Only the tip is missing when the host has freed
  // everything itself.
  EXPECT_EQ(messages_.Messages(), std::vector<std::string>{kCleanShutdown});
}

TEST_F(LifecycleTest, EndReleasesTheContextsOwnTables) {
  Begin(2);
  emb_runtime_context *context = emb__context;
  // Filled the way their owners fill them; all of it must be returned before
  // the leak check.
  context->graph_names.Insert(7, 1);
  context->key_types.types.Insert(9, 2);
  context->key_types.built = 1;
  // The element size and alignment are set before the resize, which needs them to size the
  // storage: 10 records of 48 bytes take 480 bytes.
  context->lookup.records.element_size = 48;
  context->lookup.records.alignment = 16;
  context->lookup.records.resize(10);
  for (auto &list : context->lookup.companions) list.push_back(3);
  // A null entry is enough, since the test is about the storage of the lists and not about what
  // they point to.
  for (auto &list : context->loader_work_lists) list.push_back(nullptr);
  for (uint32_t level = 0; level < emb_icosphere_levels; ++level) {
    context->icosphere_points[level].push_back({1, 2, 3});
    // Each level's count is kept in step with the one point just pushed.
    context->icosphere_point_counts[level] = 1;
  }
  context->gpu_emitter_slots.push_back({{1, 2}, 3});
  context->gpu_emitter_free_slots.push_back(0);
  messages_.Clear();
  emb_EndEmberloom();
  // The context's own tables are returned silently: they do not appear in the tip as objects the
  // host forgot.
  EXPECT_EQ(messages_.Messages(), std::vector<std::string>{kCleanShutdown});
}

TEST_F(LifecycleTest, DefaultsOfANewContext) {
  ASSERT_NE(emb_InitialiseMemory(kTestPoolSize, nullptr), nullptr);
  emb_runtime_context *context = emb__context;
  EXPECT_EQ(context->suspended, 1);
  EXPECT_EQ(context->updates_per_second, 60.0f);
  EXPECT_EQ(emb__worker_thread_count(), 0u);
  // The call returns the current number and then advances it, hence 0 followed by 1. Library ids
  // come from a separate counter, which still starts at 0 afterwards.
  EXPECT_EQ(emb__next_stage_number(), 0u);
  EXPECT_EQ(emb__next_stage_number(), 1u);
  EXPECT_EQ(emb__next_library_id(), 0u);
}

}  // namespace
