// Uniform buffers of a context: one buffer and bindless index per frame in
// flight, written by the CPU through the current frame's address and read by
// shaders at the current frame's index; their indexes go back with the
// deferred release of their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../context/context_fixture.h"
#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "orzo/bindless.h"
#include "orzo/buffers.h"
#include "orzo/commands.h"
#include "orzo/pipelines.h"
#include "orzo/release.h"
#include "orzo/shaders.h"
#include "support/host_read_barrier.h"

namespace {

// Copies the first four words of a uniform buffer of the global set into a
// storage buffer.
const char kCopyUniform[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 1) in;
layout(set = 0, binding = 7) uniform Words { uvec4 words; } uniforms[];
layout(set = 0, binding = 5) buffer Buffers { uvec4 words; } buffers[];
layout(push_constant) uniform Push { uint uniform_index; uint target; } push;
void main() { buffers[push.target].words = uniforms[nonuniformEXT(push.uniform_index)].words; }
)";

class UniformBufferTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_under_test_ = Headless();
    ASSERT_NE(context_under_test_, nullptr) << Log();
  }
  void TearDown() override {
    for (orzo_handle u : uniforms_) orzo_FreeUniformBuffer(u);
    if (!orzo_IsEmptyHandle(compute_)) orzo_FreeCompute(compute_);
    if (!orzo_IsEmptyHandle(shader_)) orzo_FreeShader(shader_);
    if (target_) orzo_FreeBufferNow(target_);
    ContextTest::TearDown();
  }

  orzo_handle Keep(orzo_handle u) {
    uniforms_.push_back(u);
    return u;
  }

  // One frame of the context: the device update, then begin and end.
  void Frame() {
    orzo_UpdateDevice(device_);
    ASSERT_EQ(orzo_BeginFrame(context_under_test_), 1);
    ASSERT_EQ(orzo_EndFrame(context_under_test_, nullptr), 1);
  }

  // What a compute shader reads at the uniform index.
  std::vector<uint32_t> ReadOnGpu(uint32_t uniform_index) {
    if (orzo_IsEmptyHandle(shader_)) {
      shader_ = orzo_CreateShader(device_, kCopyUniform, ORZO_SHADER_COMPUTE, "copy uniform", nullptr, 1);
      compute_ = orzo_CreateCompute(device_, "copy uniform", shader_);
      orzo_buffer_info info;
      orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
      target_ = orzo_CreateBuffer(device_, 16, &info);
    }
    auto *compute = (orzo_compute *)orzo_GetCheckedObject(&compute_);
    if (!compute || !target_) return {};
    const int32_t target = orzo_AcquireStorageBufferIndex(device_, target_);
    std::memset(orzo_BufferData(target_), 0, 16);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_COMPUTE);
    orzo_command_list list;
    std::vector<uint32_t> words;
    if (target >= 0 && slot && orzo_imm_CommandList(slot, &list)) {
      orzo_descriptor_set *global = device_->bindless->global_set;
      orzo_cmd_BindComputePipeline(&list, compute);
      orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_COMPUTE, orzo_GetStandardPipelineLayout(device_),
                                  &global, 1, 0);
      const uint32_t push[2] = {uniform_index, uint32_t(target)};
      orzo_cmd_SendPushConstants(&list, push, sizeof push);
      orzo_cmd_DispatchCompute(&list, 1, 1, 1);
      RecordComputeToHostBarrier(orzo__command_buffer_of(&list));
      if (orzo_imm_EndCommandBuffer(slot) == 1) {
        const auto *out = (const uint32_t *)orzo_BufferData(target_);
        words.assign(out, out + 4);
      }
    }
    orzo_ReleaseStorageBufferIndex(device_, target);
    return words;
  }

  orzo_context *context_under_test_ = nullptr;
  std::vector<orzo_handle> uniforms_;
  orzo_handle shader_{}, compute_{};
  orzo_buffer *target_ = nullptr;
};

// Each frame in flight has its own buffer and index: what the CPU writes in
// one frame is what the shader reads at that frame's index, and the other
// frame's copy keeps its own contents.
TEST_F(UniformBufferTest, EachFrameInFlightWritesAndReadsItsOwnCopy) {
  orzo_handle handle = Keep(orzo_CreateUniformBuffer(context_under_test_, "Frame", 64));
  ASSERT_FALSE(orzo_IsEmptyHandle(handle)) << Log();
  orzo_uniform_buffer *u = orzo_GetUniformBuffer(handle);
  ASSERT_NE(u, nullptr);

  uint32_t indexes[2], seen_frames[2];
  void *addresses[2];
  for (uint32_t round = 0; round < 2; ++round) {
    seen_frames[round] = orzo_CurrentFrameInFlight(context_under_test_) & 1;
    indexes[round] = orzo_GetUniformBufferDescriptorIndex(u);
    addresses[round] = orzo_GetUniformBufferData(u);
    ASSERT_NE(indexes[round], ~0u);
    ASSERT_NE(addresses[round], nullptr);
    EXPECT_TRUE(orzo_IsBindlessIndexInUse(device_, int32_t(indexes[round]), ORZO_BINDLESS_UNIFORM_BUFFERS));
    const uint32_t words[4] = {0xA0 + round, 0xB0 + round, 0xC0 + round, 0xD0 + round};
    std::memcpy(addresses[round], words, sizeof words);
    EXPECT_EQ(ReadOnGpu(indexes[round]), std::vector<uint32_t>(words, words + 4));
    Frame();
  }
  ASSERT_NE(seen_frames[0], seen_frames[1]) << "one frame moved the frame in flight on";
  EXPECT_NE(indexes[0], indexes[1]);
  EXPECT_NE(addresses[0], addresses[1]);
  // The first frame's copy was not touched by the second frame's write.
  EXPECT_EQ(orzo_GetUniformBufferDescriptorIndex(u), indexes[0]) << "back to the first frame";
  EXPECT_EQ(ReadOnGpu(indexes[0]), (std::vector<uint32_t>{0xA0, 0xB0, 0xC0, 0xD0}));
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(UniformBufferTest, EmptyAndFreedHandlesGiveNoRecord) {
  EXPECT_EQ(orzo_GetUniformBuffer(orzo_handle{}), nullptr);
  EXPECT_EQ(orzo_GetUniformBufferData(nullptr), nullptr);
  EXPECT_EQ(orzo_GetUniformBufferDescriptorIndex(nullptr), ~0u);
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateUniformBuffer(context_under_test_, "none", 0)));
  orzo_handle handle = orzo_CreateUniformBuffer(context_under_test_, "Freed", 16);
  ASSERT_FALSE(orzo_IsEmptyHandle(handle));
  orzo_FreeUniformBuffer(handle);
  EXPECT_EQ(orzo_GetUniformBuffer(handle), nullptr);
  orzo_FreeUniformBuffer(handle);  // twice: ignored
}

// A frame in flight may still read the descriptors of a freed uniform
// buffer: its indexes stay taken (and are not handed to a new buffer) until
// its buffers are released, two device updates later.
TEST_F(UniformBufferTest, FreedIndexesGoBackWithTheBuffers) {
  orzo_handle handle = orzo_CreateUniformBuffer(context_under_test_, "Old", 64);
  ASSERT_FALSE(orzo_IsEmptyHandle(handle));
  auto *record = orzo_GetUniformBuffer(handle);
  const int32_t old_indexes[2] = {record->indexes[0], record->indexes[1]};
  orzo_FreeUniformBuffer(handle);
  for (int32_t index : old_indexes)
    EXPECT_TRUE(orzo_IsBindlessIndexInUse(device_, index, ORZO_BINDLESS_UNIFORM_BUFFERS)) << index;

  orzo_handle next = Keep(orzo_CreateUniformBuffer(context_under_test_, "New", 64));
  ASSERT_FALSE(orzo_IsEmptyHandle(next));
  auto *fresh = orzo_GetUniformBuffer(next);
  for (int32_t index : old_indexes) {
    EXPECT_NE(fresh->indexes[0], index) << "a descriptor a frame in flight reads was rewritten";
    EXPECT_NE(fresh->indexes[1], index) << "a descriptor a frame in flight reads was rewritten";
  }
  Frame();
  Frame();
  Frame();
  for (int32_t index : old_indexes)
    EXPECT_FALSE(orzo_IsBindlessIndexInUse(device_, index, ORZO_BINDLESS_UNIFORM_BUFFERS)) << index;
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
