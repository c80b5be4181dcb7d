// Stage hooks of the runtime context: the stage registry, waiting for a
// stage's update, stopping its update thread, and what suspension and ending
// do to stages.
#include <pthread.h>
#include <xmmintrin.h>

#include <cstring>

#include "context_support.h"

namespace {

// The part of a stage that these hooks see: its tag and its control record.
struct FakeStage {
  emb_object_tag tag;
  emb_stage_control control;
  std::atomic<int> updates;
  int update_ms;
  char os_name[32];
  char full_name[48];
  uint32_t csr;
};

// Runs on the stage's own thread, started by ThreadProcedure. The increment comes last, so a count
// of n means that update n has already written its names and register value. The strncpy leaves
// the final byte alone, and MakeStage's zeroing keeps it a terminator.
void Update(void *argument) {
  auto *stage = static_cast<FakeStage *>(argument);
  if (stage->update_ms) std::this_thread::sleep_for(std::chrono::milliseconds(stage->update_ms));
  pthread_getname_np(pthread_self(), stage->os_name, sizeof stage->os_name);
  std::strncpy(stage->full_name, emb__current_thread_name(), sizeof stage->full_name - 1);
  stage->csr = _mm_getcsr();
  stage->updates.fetch_add(1);
}

// The argument serves twice: it leads to the control record that the thread loop works on, and it
// is passed through as the argument of each Update call.
void ThreadProcedure(void *argument) {
  auto *stage = static_cast<FakeStage *>(argument);
  emb__run_stage_thread(&stage->control, Update, stage);
}

// The threaded hand-off the stage performs: the request claims the stage and
// hands the claim to the thread with the update.
void HandOff(FakeStage *stage) {
  // One lock covers the claim, the thread start and the hand-over, so no other thread can see the
  // stage claimed but without its update in between.
  std::unique_lock<std::mutex> lock(stage->control.lock);
  emb__claim_stage_locked(&stage->control, lock);
  // True for the first hand-off and again after each shutdown, which sets the flag back to 0. That
  // is how a stopped stage gets a new thread.
  if (!stage->control.thread_started) {
    ASSERT_TRUE(emb__start_stage_thread_locked(&stage->control, ThreadProcedure, stage));
  }
  emb__hand_update_locked(&stage->control);
}

// The registry only needs an address as its key and gets the control record as a separate pointer,
// so a FakeStage can stand in for an emb_stage.
emb_stage *AsStage(FakeStage *stage) { return reinterpret_cast<emb_stage *>(stage); }

FakeStage *MakeStage(int update_ms = 0) {
  auto *stage = static_cast<FakeStage *>(emb__allocate_memory(sizeof(FakeStage)));
  // Has to come before the control record and the atomic are set up, or it would wipe them. The
  // cast to void * tells the compiler that clearing a type with non-trivial members is intended.
  std::memset(static_cast<void *>(stage), 0, sizeof *stage);
  stage->tag = emb__make_object_tag(emb_object_stage);
  emb__init_stage_control(&stage->control, emb__next_stage_number());
  // The memory is raw and no constructor has run on it, so the atomic is constructed in place.
  new (&stage->updates) std::atomic<int>(0);
  stage->update_ms = update_ms;
  return stage;
}

int g_freed_stages = 0;

// The callback stored at registration, which ending the context calls for stages still alive;
// tests may call it directly too. Both waits come before the control record is destroyed because
// they use it, and the memory goes last because the stage's address is still the registry key.
void FreeStage(emb_stage *handle) {
  auto *stage = reinterpret_cast<FakeStage *>(handle);
  ++g_freed_stages;
  emb__wait_for_stage_recording(&stage->control);
  emb__wait_for_stage_update(&stage->control);
  emb__destroy_stage_control(&stage->control);
  emb__unregister_stage(handle);
  emb_Free(emb__current_allocator(), stage);
}

FakeStage *MakeRegisteredStage(int update_ms = 0) {
  FakeStage *stage = MakeStage(update_ms);
  emb__register_stage(AsStage(stage), &stage->control, FreeStage);
  return stage;
}

class StageControlTest : public ContextTest {
 protected:
  void SetUp() override {
    g_freed_stages = 0;
    Begin(3);
  }
};

// Removal keeps the order of registration instead of moving the last entry into the gap: with four
// stages, taking out index 1 turns 2 into 1 and 3 into 2.
TEST_F(StageControlTest, RegistryRemovalMovesLaterStagesDown) {
  FakeStage *stages[4];
  for (FakeStage *&stage : stages) stage = MakeRegisteredStage();
  EXPECT_EQ(emb__registered_stage_count(), 4u);

  EXPECT_TRUE(emb__unregister_stage(AsStage(stages[1])));
  EXPECT_FALSE(emb__unregister_stage(AsStage(stages[1]))) << "already gone";
  EXPECT_FALSE(emb__is_registered_stage(AsStage(stages[1])));

  auto &map = emb__context->registries.stages;
  ASSERT_EQ(map.Count(), 3u);
  const FakeStage *order[] = {stages[0], stages[2], stages[3]};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(map.values.data[i].stage, AsStage(const_cast<FakeStage *>(order[i])));
    EXPECT_EQ(map.values.data[i].control, &order[i]->control);
    EXPECT_EQ(map.GetIndex(reinterpret_cast<uintptr_t>(order[i])), i) << "index above decremented";
  }
  std::vector<emb_stage *> visited;
  emb__for_each_stage([](emb_stage *stage, emb_stage_control *,
                         void *user) { static_cast<std::vector<emb_stage *> *>(user)->push_back(stage); },
                      &visited);
  EXPECT_EQ(visited, (std::vector<emb_stage *>{AsStage(stages[0]), AsStage(stages[2]), AsStage(stages[3])}));

  // Freeing through the callback also unregisters, so stages[3], by now at index 2, moves down to
  // 1.
  FreeStage(AsStage(stages[2]));
  EXPECT_EQ(map.GetIndex(reinterpret_cast<uintptr_t>(stages[3])), 1u);
  // stages[1] was only unregistered: free it by hand.
  emb__destroy_stage_control(&stages[1]->control);
  emb_Free(emb__current_allocator(), stages[1]);
}

// The 20 ms sleep precedes the count in Update, so a wait that came back early would read a count
// one too low.
TEST_F(StageControlTest, WaitReturnsOnlyAfterTheHandedOffUpdates) {
  FakeStage *stage = MakeRegisteredStage(20);
  HandOff(stage);
  emb__wait_for_stage_update(&stage->control);
  EXPECT_EQ(stage->updates.load(), 1);

  // A second hand-off waits for the first; one wait covers both.
  HandOff(stage);
  HandOff(stage);
  emb__wait_for_stage_update(&stage->control);
  EXPECT_EQ(stage->updates.load(), 3);
  // A finished update gives up the claim that its hand-off took.
  EXPECT_EQ(stage->control.busy, 0);
}

TEST_F(StageControlTest, UpdateThreadIsNamedAndFlushesDenormals) {
  FakeStage *stage = MakeRegisteredStage();
  // Set before the hand-off because that is what starts the thread, and the expected name contains
  // this number.
  stage->control.stage_number = 7;
  HandOff(stage);
  emb__wait_for_stage_update(&stage->control);
  EXPECT_STREQ(stage->full_name, "Emberloom Stage 7 Update");
  // Linux keeps at most 15 characters of a thread name plus the terminator, and "Emberloom Stage"
  // is exactly 15. The number and "Update" survive only in the runtime's own copy of the name.
  EXPECT_STREQ(stage->os_name, "Emberloom Stage");
  // MXCSR belongs to each thread, so Update captures it on the stage's thread; reading it here
  // would show the test thread's setting.
  EXPECT_EQ(stage->csr & emb_mxcsr_ftz_daz, emb_mxcsr_ftz_daz);
}

TEST_F(StageControlTest, ShutdownWaitsForTheRunningUpdateAndJoins) {
  FakeStage *stage = MakeRegisteredStage(30);
  emb__shutdown_stage_thread(&stage->control);  // no thread yet: returns at once
  EXPECT_EQ(stage->control.thread_started, 0);

  HandOff(stage);
  emb__shutdown_stage_thread(&stage->control);
  EXPECT_EQ(stage->updates.load(), 1) << "the update in flight finished first";
  EXPECT_EQ(stage->control.thread_started, 0);
  // Not joinable means the thread was really joined. A std::thread destroyed while joinable would
  // terminate the program.
  EXPECT_FALSE(stage->control.thread.joinable());
  emb__shutdown_stage_thread(&stage->control);  // twice is harmless

  // A later hand-off starts a new thread.
  HandOff(stage);
  emb__wait_for_stage_update(&stage->control);
  EXPECT_EQ(stage->updates.load(), 2);
  EXPECT_EQ(stage->control.thread_started, 1);
}

TEST_F(StageControlTest, ShutdownOfAnIdleThreadDoesNotDeadlock) {
  // Many rounds of start, idle, stop: the stop must wake the sleeping thread.
  FakeStage *stage = MakeRegisteredStage();
  // Each round finds thread_started at 0, starts a new thread and adds one update, hence 50 at the
  // end. A lost wake-up would show as a hang here, not as a wrong count.
  for (int round = 0; round < 50; ++round) {
    HandOff(stage);
    emb__wait_for_stage_update(&stage->control);
    emb__shutdown_stage_thread(&stage->control);
  }
  EXPECT_EQ(stage->updates.load(), 50);
}

// A claim holds the stage from the wait to its release: a hand-off of
// another thread waits for it, and a claim waits for the update in flight.
TEST_F(StageControlTest, AClaimExcludesHandOffsAndWaitsForTheUpdateInFlight) {
  FakeStage *stage = MakeRegisteredStage(30);
  HandOff(stage);
  emb__claim_stage(&stage->control);
  EXPECT_EQ(stage->updates.load(), 1) << "the claim waited for the running update";

  std::atomic<bool> handed{false};
  std::thread other([&] {
    HandOff(stage);
    handed = true;
  });
  // Longer than the 30 ms update, so a hand-off that slipped past the claim would have had time
  // both to return and to raise the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(handed.load()) << "a hand-off started while the stage was claimed";
  EXPECT_EQ(stage->updates.load(), 1);
  emb__release_stage(&stage->control);
  // Joining first makes sure the second update has been handed over; otherwise the wait below
  // could find an idle stage and return with the count still at 1.
  other.join();
  emb__wait_for_stage_update(&stage->control);
  EXPECT_EQ(stage->updates.load(), 2);

  // The scoped claim: nothing inside an update, the claim otherwise.
  {
    // Code inside an update runs while the stage is already claimed, so claiming again would wait
    // for itself. With true the object leaves busy untouched.
    emb_stage_claim inside(&stage->control, true);
    EXPECT_EQ(stage->control.busy, 0);
  }
  {
    emb_stage_claim held(&stage->control, false);
    EXPECT_EQ(stage->control.busy, 1);
    held.release();
    EXPECT_EQ(stage->control.busy, 0);
  }
  // The claim was released by hand inside the block, and the end of the scope must not release it
  // a second time.
  EXPECT_EQ(stage->control.busy, 0);
}

// A stop while another thread holds the claim waits for it, and no update
// handed over meanwhile is lost or left claimed.
TEST_F(StageControlTest, ShutdownWaitsForAClaimOfAnotherThread) {
  FakeStage *stage = MakeRegisteredStage();
  // Gives the stage a running thread; without one the shutdown would return at once and never meet
  // the claim.
  HandOff(stage);
  emb__wait_for_stage_update(&stage->control);
  std::atomic<bool> claimed{false}, released{false};
  std::thread holder([&] {
    emb__claim_stage(&stage->control);
    claimed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Set before the release, so a shutdown that waited properly is certain to see it. Set
    // afterwards, it could still be false when the shutdown returns.
    released = true;
    emb__release_stage(&stage->control);
  });
  ASSERT_TRUE(WaitUntil([&] { return claimed.load(); }));
  emb__shutdown_stage_thread(&stage->control);
  EXPECT_TRUE(released.load());
  holder.join();
  EXPECT_EQ(stage->control.thread_started, 0);
  EXPECT_EQ(stage->control.busy, 0);
}

TEST_F(StageControlTest, RecordingOfAnotherThreadBlocksTheWait) {
  FakeStage *stage = MakeRegisteredStage();
  std::atomic<bool> claimed{false}, released{false};
  std::thread recorder([&] {
    {
      std::lock_guard<std::mutex> lock(stage->control.lock);
      stage->control.recording = 1;
      stage->control.recording_thread = std::this_thread::get_id();
    }
    claimed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    released = true;
    // The flag is cleared under the lock but nothing is signalled, so the waiting side has to look
    // at it again by itself.
    std::lock_guard<std::mutex> lock(stage->control.lock);
    stage->control.recording = 0;
    stage->control.recording_thread = std::thread::id();
  });
  ASSERT_TRUE(WaitUntil([&] { return claimed.load(); }));
  emb__wait_for_stage_recording(&stage->control);
  EXPECT_TRUE(released.load());
  recorder.join();

  // A recording of the calling thread itself does not block it.
  stage->control.recording = 1;
  // The thread id decides: were only the recording flag looked at, this thread would wait for
  // itself forever.
  stage->control.recording_thread = std::this_thread::get_id();
  emb__wait_for_stage_recording(&stage->control);
  stage->control.recording = 0;
}

TEST_F(StageControlTest, SuspendStopsEveryStageThread) {
  FakeStage *a = MakeRegisteredStage(10);
  FakeStage *b = MakeRegisteredStage(10);
  HandOff(a);
  HandOff(b);
  emb_SuspendContext();
  EXPECT_EQ(a->updates.load(), 1);
  EXPECT_EQ(b->updates.load(), 1);
  EXPECT_EQ(a->control.thread_started, 0);
  EXPECT_EQ(b->control.thread_started, 0);
  EXPECT_EQ(emb__registered_stage_count(), 2u) << "suspension keeps the stages";
  ASSERT_NE(emb_BeginEmberloom(3, kTestPoolSize, nullptr), nullptr);
  // Suspension stopped the thread, so this hand-off starts a new one on the same stage and the
  // count goes from 1 to 2.
  HandOff(a);
  emb__wait_for_stage_update(&a->control);
  EXPECT_EQ(a->updates.load(), 2);
}

TEST_F(StageControlTest, SuspendWaitsForARecordingOnAnotherThread) {
  FakeStage *stage = MakeRegisteredStage();
  std::atomic<bool> claimed{false}, released{false};
  std::thread recorder([&] {
    {
      std::lock_guard<std::mutex> lock(stage->control.lock);
      stage->control.recording = 1;
      stage->control.recording_thread = std::this_thread::get_id();
    }
    claimed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    released = true;
    std::lock_guard<std::mutex> lock(stage->control.lock);
    stage->control.recording = 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return claimed.load(); }));
  emb_SuspendContext();
  EXPECT_TRUE(released.load());
  recorder.join();
}

TEST_F(StageControlTest, EndStopsAndFreesStagesLeftAlive) {
  FakeStage *stage = MakeRegisteredStage(20);
  MakeRegisteredStage();
  HandOff(stage);
  // Drops earlier messages so that the comparison sees only what ending reports. After the end,
  // the stage pointer is dangling, because FreeStage has released its memory.
  messages_.Clear();
  emb_EndEmberloom();
  EXPECT_EQ(g_freed_stages, 2);
  EXPECT_EQ(
      messages_.Messages(),
      (std::vector<std::string>{"Emberloom tip: emb_EndEmberloom freed these for you: stage: 2. That isn't a leak, "
                                "but you can free them yourself before ending.",
                                kCleanShutdown}));
}

}  // namespace
