// Post-effect history: steps, undo and redo, the redo tail, the 64-step cap,
// and a history that cannot grow.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "postfx/post_effects.h"
#include "support/runtime_fixture.h"

using namespace emb_editor;

namespace {

class PostEffectHistoryTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    history_.position = -1;
  }
  void TearDown() override {
    FreePostEffectHistory(&history_);
    stack_.free();
    RuntimeTest::TearDown();
  }

  // A stack of `length` effects that differs from every other (tag, length) pair.
  static std::vector<PostEffect> Stack(int tag, uint32_t length) {
    std::vector<PostEffect> s;
    for (uint32_t i = 0; i < length; ++i) {
      PostEffect e = MakePostEffect(int32_t((uint32_t(tag) + i) % uint32_t(kPostEffectTypeCount)));
      e.image_hash = uint64_t(tag) * 1000 + i;
      s.push_back(e);
    }
    return s;
  }

  void SetStack(const std::vector<PostEffect> &effects) {
    stack_.clear();
    for (const PostEffect &e : effects) ASSERT_NE(stack_.push_back(e), nullptr);
  }

  bool Push(const std::vector<PostEffect> &effects) {
    SetStack(effects);
    return PushPostEffectHistory(&history_, &stack_);
  }

  void ExpectStack(const std::vector<PostEffect> &effects) {
    ASSERT_EQ(stack_.size, effects.size());
    if (!effects.empty()) {
      EXPECT_EQ(std::memcmp(stack_.data, effects.data(), effects.size() * sizeof(PostEffect)), 0);
    }
  }

  // The steps use consecutive pool ranges from 0, covering the pool exactly.
  void ExpectPoolConsistent() {
    uint32_t next = 0;
    for (const PostEffectHistoryStep &step : history_.steps) {
      EXPECT_EQ(step.first, next);
      next += step.count;
    }
    EXPECT_EQ(next, history_.records.size);
  }

  PostEffectHistory history_ = {};
  PostEffectStack stack_ = {};
};

}  // namespace

TEST_F(PostEffectHistoryTest, FirstPushIsAStepThatCannotBeUndone) {
  EXPECT_FALSE(PostEffectHistoryCanUndo(&history_));
  EXPECT_FALSE(PostEffectHistoryCanRedo(&history_));
  const auto a = Stack(1, 2);
  ASSERT_TRUE(Push(a));
  EXPECT_EQ(history_.position, 0);
  EXPECT_EQ(history_.steps.size, 1u);
  EXPECT_FALSE(PostEffectHistoryCanUndo(&history_));
  EXPECT_FALSE(UndoPostEffect(&history_, &stack_));
  EXPECT_FALSE(RedoPostEffect(&history_, &stack_));
  ExpectStack(a);

  // Pushing the same stack again records nothing; so does an empty stack twice.
  ASSERT_TRUE(Push(a));
  EXPECT_EQ(history_.steps.size, 1u);
  ASSERT_TRUE(Push({}));
  ASSERT_TRUE(Push({}));
  EXPECT_EQ(history_.steps.size, 2u);
  EXPECT_EQ(history_.steps.data[1].count, 0u);

  // One changed byte is a change.
  auto b = a;
  b[1].curves[0].nodes[0].value += 1.0f;
  ASSERT_TRUE(Push(a));
  ASSERT_TRUE(Push(b));
  EXPECT_EQ(history_.steps.size, 4u);
  ExpectPoolConsistent();
}

TEST_F(PostEffectHistoryTest, UndoAndRedoRestoreEachStep) {
  const auto a = Stack(1, 3), b = Stack(2, 0), c = Stack(3, 20);  // c is longer than the 16 that render
  ASSERT_TRUE(Push(a));
  ASSERT_TRUE(Push(b));
  ASSERT_TRUE(Push(c));
  EXPECT_TRUE(PostEffectHistoryCanUndo(&history_));
  EXPECT_FALSE(PostEffectHistoryCanRedo(&history_));

  ASSERT_TRUE(UndoPostEffect(&history_, &stack_));
  ExpectStack(b);
  ASSERT_TRUE(UndoPostEffect(&history_, &stack_));
  ExpectStack(a);
  EXPECT_FALSE(UndoPostEffect(&history_, &stack_));
  ExpectStack(a);
  EXPECT_EQ(history_.position, 0);
  EXPECT_TRUE(PostEffectHistoryCanRedo(&history_));

  ASSERT_TRUE(RedoPostEffect(&history_, &stack_));
  ExpectStack(b);
  ASSERT_TRUE(RedoPostEffect(&history_, &stack_));
  ExpectStack(c);
  EXPECT_FALSE(RedoPostEffect(&history_, &stack_));
  ExpectStack(c);
  ExpectPoolConsistent();
}

TEST_F(PostEffectHistoryTest, NewStepAfterUndoDropsTheRedoTail) {
  const auto a = Stack(1, 2), b = Stack(2, 5), c = Stack(3, 1), d = Stack(4, 4);
  ASSERT_TRUE(Push(a));
  ASSERT_TRUE(Push(b));
  ASSERT_TRUE(Push(c));
  ASSERT_TRUE(UndoPostEffect(&history_, &stack_));
  ASSERT_TRUE(UndoPostEffect(&history_, &stack_));
  // The restored stack itself is the current step: pushing it changes nothing.
  ASSERT_TRUE(PushPostEffectHistory(&history_, &stack_));
  EXPECT_EQ(history_.steps.size, 3u);

  ASSERT_TRUE(Push(d));
  EXPECT_EQ(history_.steps.size, 2u);
  EXPECT_EQ(history_.position, 1);
  EXPECT_EQ(history_.records.size, uint32_t(a.size() + d.size()));
  EXPECT_FALSE(PostEffectHistoryCanRedo(&history_));
  ExpectPoolConsistent();
  ASSERT_TRUE(UndoPostEffect(&history_, &stack_));
  ExpectStack(a);
  ASSERT_TRUE(RedoPostEffect(&history_, &stack_));
  ExpectStack(d);
}

TEST_F(PostEffectHistoryTest, KeepsAtMostSixtyFourSteps) {
  const int pushes = 70;
  for (int i = 0; i < pushes; ++i) ASSERT_TRUE(Push(Stack(i, uint32_t(i % 4))));
  EXPECT_EQ(history_.steps.size, kPostEffectHistoryMaxSteps);
  EXPECT_EQ(history_.position, 63);
  ExpectPoolConsistent();

  // Undo walks back to the oldest kept step (push 6) and stops there.
  int undone = 0;
  while (UndoPostEffect(&history_, &stack_)) ++undone;
  EXPECT_EQ(undone, 63);
  ExpectStack(Stack(pushes - 64, uint32_t((pushes - 64) % 4)));
  for (int i = pushes - 63; i < pushes; ++i) {
    ASSERT_TRUE(RedoPostEffect(&history_, &stack_));
    ExpectStack(Stack(i, uint32_t(i % 4)));
  }
  EXPECT_FALSE(RedoPostEffect(&history_, &stack_));

  // A push after undoing part of a full history drops the tail first, so
  // nothing old has to go.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(UndoPostEffect(&history_, &stack_));
  ASSERT_TRUE(Push(Stack(500, 2)));
  EXPECT_EQ(history_.steps.size, 55u);
  while (UndoPostEffect(&history_, &stack_)) {}
  ExpectStack(Stack(pushes - 64, uint32_t((pushes - 64) % 4)));
  ExpectPoolConsistent();
}

TEST_F(PostEffectHistoryTest, ClearFreeAndZeroFilledHistories) {
  ASSERT_TRUE(Push(Stack(1, 2)));
  ASSERT_TRUE(Push(Stack(2, 2)));
  const uint32_t capacity = history_.records.capacity;
  ClearPostEffectHistory(&history_);
  EXPECT_EQ(history_.position, -1);
  EXPECT_EQ(history_.steps.size, 0u);
  EXPECT_EQ(history_.records.size, 0u);
  EXPECT_EQ(history_.records.capacity, capacity) << "clearing keeps the storage";
  EXPECT_FALSE(PostEffectHistoryCanUndo(&history_));
  EXPECT_FALSE(UndoPostEffect(&history_, &stack_));
  ASSERT_TRUE(Push(Stack(3, 1)));
  EXPECT_EQ(history_.position, 0);
  EXPECT_EQ(history_.steps.data[0].first, 0u);

  FreePostEffectHistory(&history_);
  EXPECT_EQ(history_.position, -1);
  EXPECT_EQ(history_.records.data, nullptr);
  EXPECT_EQ(history_.steps.data, nullptr);

  // A zero-filled history (position 0, no steps) is an empty one.
  PostEffectHistory zeroed;
  std::memset(&zeroed, 0, sizeof(zeroed));
  EXPECT_FALSE(PostEffectHistoryCanUndo(&zeroed));
  EXPECT_FALSE(PostEffectHistoryCanRedo(&zeroed));
  EXPECT_FALSE(UndoPostEffect(&zeroed, &stack_));
  ASSERT_TRUE(PushPostEffectHistory(&zeroed, &stack_));
  EXPECT_EQ(zeroed.steps.size, 1u);
  EXPECT_EQ(zeroed.position, 0);
  FreePostEffectHistory(&zeroed);
}

TEST_F(PostEffectHistoryTest, AHistoryThatCannotGrowIsLeftUnchanged) {
  ASSERT_TRUE(Push(Stack(1, 1)));
  ASSERT_TRUE(Push(Stack(2, 1)));
  ASSERT_TRUE(UndoPostEffect(&history_, &stack_));  // a redo tail that a push would drop
  const auto big = Stack(3, 40);
  SetStack(big);
  stack_.clear();
  ExhaustPools();

  // The history's pool is too small for forty more effects.
  SetStack({});
  for (const PostEffect &e : big) stack_.data[stack_.size++] = e;  // capacity from before
  const uint32_t steps = history_.steps.size, records = history_.records.size;
  EXPECT_FALSE(PushPostEffectHistory(&history_, &stack_));
  EXPECT_EQ(history_.steps.size, steps);
  EXPECT_EQ(history_.records.size, records);
  EXPECT_EQ(history_.position, 0);
  EXPECT_TRUE(PostEffectHistoryCanRedo(&history_)) << "the redo tail is still there";
  ReleasePools();

  // Undo into a stack that cannot grow: nothing moves.
  ASSERT_TRUE(Push(Stack(4, 30)));
  stack_.free();
  ExhaustPools();
  EXPECT_FALSE(UndoPostEffect(&history_, &stack_));
  EXPECT_EQ(history_.position, 1);
  ReleasePools();
  ASSERT_TRUE(UndoPostEffect(&history_, &stack_));
  ExpectStack(Stack(1, 1));
}
