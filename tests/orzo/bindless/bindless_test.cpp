// The global descriptor set on a validated lavapipe device: its layout and
// clamped counts, the standard pipeline layout, index allocation per binding
// and storage-buffer descriptor writes. The fixture requires a clean
// shutdown without layer messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bindless/bindless_internal.h"
#include "orzo/commands.h"
#include "shaders/shaders_internal.h"
#include "vulkan/vulkan_internal.h"
#include "orzo/gpu_memory/gpu_memory_fixture.h"
#include "support/host_read_barrier.h"
#include "support/leak_check_pause.h"
#include "layouts/layouts_internal.h"

namespace {

// Reads one storage buffer of the global set and writes another, both by
// index.
const char kIndexedCopy[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 16) in;
layout(set = 0, binding = 5) buffer Buffers { uint values[]; } buffers[];
layout(push_constant) uniform Push { uint source; uint target; uint count; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) buffers[push.target].values[i] = buffers[push.source].values[i] * 2u + 1u;
}
)";

// Fixture for the tests that need a device. It keeps one extra layout beside the device's own, and
// gtest runs TearDown even after a fatal ASSERT, so that layout is released on early exits too.
class BindlessTest : public GpuMemoryTest {
 protected:
  orzo_set_layout *Global() { return orzo_GetGlobalSetLayout(device()); }

  // A layout of its own with one storage-buffer binding of count
  // descriptors (freed at the end of the test).
  orzo_set_layout *SmallLayout(uint32_t count) {
    // The binding number is 2 while its place in the layout is 0, so the tests tell the two apart:
    // acquire and release take the binding number 2, but index_allocators is read at [0].
    orzo_set_layout_builder b = orzo_NewSetLayoutBuilder(device());
    orzo_AddLayoutBinding(&b, {2, ORZO_DESCRIPTOR_STORAGE_BUFFER, count, ORZO_ALL_SHADER_STAGES});
    // There is one slot for the result. Call this at most once per test, because a second call
    // would replace the pointer that TearDown frees.
    small_ = orzo_FinishDescriptorSetLayout(device(), &b, "Small");
    return small_;
  }

  void TearDown() override {
    // The layout goes before the base class tears down, since it was created from the base's
    // device. A test that never built one passes null here.
    orzo_FreeDescriptorSetLayout(small_);
    GpuMemoryTest::TearDown();
  }

  orzo_set_layout *small_ = nullptr;
};

// Checks what creating the device has already set up, before any test code takes an index. The
// ASSERTs guard pointers that the following lines dereference.
TEST_F(BindlessTest, GlobalSetLayoutAndStandardPipelineLayoutExistAfterCreation) {
  orzo_set_layout *global = Global();
  ASSERT_NE(global, nullptr);
  EXPECT_STREQ(global->name, "Orzo Global Descriptor Layout");
  EXPECT_NE(orzo__vk_set_layout(global), VK_NULL_HANDLE);
  ASSERT_NE(device()->bindless, nullptr);
  ASSERT_NE(device()->bindless->global_set, nullptr);
  EXPECT_NE(device()->bindless->global_set->set, VK_NULL_HANDLE);

  // Nine bindings with the kinds of the table and the device's counts,
  // each within its ceiling.
  const orzo_device_settings &s = device()->settings;
  // Listed by binding number. Sampled images take bindings 1 to 4 and also 8, and the storage
  // buffers at 5 are what the shader above declares as binding 5.
  const uint32_t kinds[9] = {
      ORZO_DESCRIPTOR_SAMPLER,       ORZO_DESCRIPTOR_SAMPLED_IMAGE,  ORZO_DESCRIPTOR_SAMPLED_IMAGE,
      ORZO_DESCRIPTOR_SAMPLED_IMAGE, ORZO_DESCRIPTOR_SAMPLED_IMAGE,  ORZO_DESCRIPTOR_STORAGE_BUFFER,
      ORZO_DESCRIPTOR_STORAGE_IMAGE, ORZO_DESCRIPTOR_UNIFORM_BUFFER, ORZO_DESCRIPTOR_SAMPLED_IMAGE};
  // Same order as the kinds. The fifth sampled image count has a settings field of its own and
  // comes last, after the storage and uniform counts, because it belongs to binding 8.
  const uint32_t counts[9] = {s.bindless_samplers,          s.bindless_sampled_images[0], s.bindless_sampled_images[1],
                              s.bindless_sampled_images[2], s.bindless_sampled_images[3], s.bindless_storage_buffers,
                              s.bindless_storage_images,    s.bindless_uniform_buffers,   s.bindless_sampled_images_8};
  ASSERT_EQ(orzo_VectorCount(global->bindings), 9u);
  ASSERT_EQ(orzo_VectorCount(global->index_allocators), 9u);
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(global->bindings[i].binding, i);
    EXPECT_EQ(global->bindings[i].kind, kinds[i]) << "binding " << i;
    EXPECT_EQ(global->bindings[i].count, counts[i]) << "binding " << i;
    EXPECT_EQ(global->bindings[i].stage_flags, ORZO_ALL_SHADER_STAGES);
    // The allocator must be exactly as large as the descriptor array. A larger one could hand out
    // an index with no descriptor behind it, and a smaller one would leave descriptors
    // unreachable.
    EXPECT_EQ(global->index_allocators[i].capacity, counts[i]);
    // The debug font holds the first index of bindings 0 and 3.
    EXPECT_EQ(global->index_allocators[i].next_unused, i == 0 || i == 3 ? 1u : 0u) << "binding " << i;
  }
  const uint32_t *ceiling = device()->bindless_ceilings;
  EXPECT_LE(s.bindless_samplers, ceiling[0]);
  // The five sampled image bindings share one ceiling, so their sum is what counts. Widening the
  // first operand makes the whole addition 64-bit, and it cannot wrap around and pass by accident.
  EXPECT_LE(uint64_t(s.bindless_sampled_images[0]) + s.bindless_sampled_images[1] + s.bindless_sampled_images[2] +
                s.bindless_sampled_images[3] + s.bindless_sampled_images_8,
            ceiling[1]);
  EXPECT_LE(s.bindless_storage_buffers, ceiling[2]);
  EXPECT_LE(s.bindless_storage_images, ceiling[3]);
  EXPECT_LE(s.bindless_uniform_buffers, ceiling[4]);

  orzo_pipeline_layout *standard = orzo_GetStandardPipelineLayout(device());
  ASSERT_NE(standard, nullptr);
  EXPECT_NE(orzo__vk_pipeline_layout(standard), VK_NULL_HANDLE);
  EXPECT_EQ(standard->push_constant_size, 128u);
  // Vulkan wants a push to name all stages of the range it touches, so code pushing through this
  // layout has to pass the same stage mask, as the compute test below does.
  EXPECT_EQ(standard->push_constant_stages, ORZO_ALL_SHADER_STAGES);

  // Every pipeline layout builder starts with the global set.
  orzo_pipeline_layout_builder builder = orzo_NewLayoutBuilder(device());
  ASSERT_EQ(orzo_VectorCount(builder.sets), 1u);
  // The same object, not an equal one: the builder refers to the device's global layout, which
  // therefore becomes set 0 of the pipeline layout.
  EXPECT_EQ(builder.sets[0], global);
  orzo_pipeline_layout *own = orzo_CreatePipelineLayout(&builder);
  EXPECT_NE(own, nullptr);
  // Just the layout built here is freed. The global and standard layouts were obtained from the
  // device's getters and are left alone.
  orzo_FreePipelineLayout(own);
}

// One row of the clamping table: the ceilings put on the device, the counts expected afterwards
// and the log lines expected on the way.
struct ClampCase {
  const char *name;
  // In the device's order: samplers, sampled images (one ceiling for five bindings), storage
  // buffers, storage images, uniform buffers.
  uint32_t ceilings[5];
  uint32_t sampled[5];  // bindings 1, 2, 3, 4, 8 after clamping
  uint32_t others[4];  // samplers, storage buffers, storage images, uniform buffers
  // Each line is looked for as a part of the added log text. An empty list does not by itself
  // demand silence; see the condition at the end of the loop.
  std::vector<std::string> log;
};

TEST_F(BindlessTest, CountsAreClampedToTheDeviceCeilings) {
  // Far above the requested counts, whose largest total is 3584, so a ceiling set to this never
  // takes part in a case.
  const uint32_t big = 1u << 20;
  // Sampled counts scale by ceiling over total, rounded down, with a minimum of 1. With 1000 for
  // 3584, 1024 becomes 285 and 256 becomes 71, together 997. With 5, 1024 gives 1 and 256 gives 0,
  // raised to 1, which just fits. With 3 the minimum still yields five descriptors, hence the
  // message. The other kinds are simply cut to their ceiling. A sampled image ceiling of 0 turns
  // off clamping altogether: 64 samplers stay although that row allows 16.
  const ClampCase cases[] = {
      {"within every ceiling", {big, big, big, big, big}, {1024, 1024, 1024, 256, 256}, {64, 1024, 1024, 64}, {}},
      {"sampled images scaled",
       {big, 1000, big, big, big},
       {285, 285, 285, 71, 71},
       {64, 1024, 1024, 64},
       {"Bindless sampled image counts total 3584 but the device allows 1000, scaling them down proportionally.\n"}},
      {"limit of five", {big, 5, big, big, big}, {1, 1, 1, 1, 1}, {64, 1024, 1024, 64}, {}},
      {"limit below the bindings",
       {big, 3, big, big, big},
       {1, 1, 1, 1, 1},
       {64, 1024, 1024, 64},
       {"Device sampled image limit of 3 is below the five bindings the global layout declares.\n"}},
      {"the other kinds",
       {16, big, 500, 8, 12},
       {1024, 1024, 1024, 256, 256},
       {16, 500, 8, 12},
       {"Bindless sampler count reduced from 64 to the device limit of 16.\n",
        "Bindless storage buffer count reduced from 1024 to the device limit of 500.\n",
        "Bindless storage image count reduced from 1024 to the device limit of 8.\n",
        "Bindless uniform buffer count reduced from 64 to the device limit of 12.\n"}},
      {"no sampled-image ceiling reported",
       {16, 0, 16, 16, 16},
       {1024, 1024, 1024, 256, 256},
       {64, 1024, 1024, 64},
       {}},
  };
  uint32_t saved[5];
  // The clamp reads its ceilings from the device, so the loop has to overwrite the real ones. Keep
  // the checks in the loop to EXPECT: an ASSERT would return before the values are put back.
  std::copy(std::begin(device()->bindless_ceilings), std::end(device()->bindless_ceilings), saved);
  for (const ClampCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh local copy for each case, because the clamp writes its results into it. The device's
    // own settings, which the existing global set was built from, are not touched.
    orzo_device_settings s{};
    s.bindless_samplers = 64;
    s.bindless_sampled_images[0] = s.bindless_sampled_images[1] = s.bindless_sampled_images[2] = 1024;
    s.bindless_sampled_images[3] = 256;
    s.bindless_sampled_images_8 = 256;
    s.bindless_storage_buffers = 1024;
    s.bindless_storage_images = 1024;
    s.bindless_uniform_buffers = 64;
    std::copy(std::begin(c.ceilings), std::end(c.ceilings), device()->bindless_ceilings);
    // The log accumulates, so its length is remembered and only the text added by this call is
    // examined.
    size_t before = Log().size();
    orzo__clamp_bindless_counts(device(), &s);
    const uint32_t sampled[5] = {s.bindless_sampled_images[0], s.bindless_sampled_images[1],
                                 s.bindless_sampled_images[2], s.bindless_sampled_images[3],
                                 s.bindless_sampled_images_8};
    EXPECT_EQ(std::vector<uint32_t>(sampled, sampled + 5), std::vector<uint32_t>(c.sampled, c.sampled + 5));
    const uint32_t others[4] = {s.bindless_samplers, s.bindless_storage_buffers, s.bindless_storage_images,
                                s.bindless_uniform_buffers};
    EXPECT_EQ(std::vector<uint32_t>(others, others + 4), std::vector<uint32_t>(c.others, c.others + 4));
    std::string added = Log().substr(before);
    for (const std::string &line : c.log) EXPECT_NE(added.find(line), std::string::npos) << added;
    // Of the rows without expected lines, this holds just the first to silence. The rows with
    // sampled ceilings of 5 and 0 also list none, but what they log is left unchecked.
    if (c.log.empty() && c.ceilings[1] > 5) {
      EXPECT_EQ(added, "");
    }
  }
  std::copy(saved, saved + 5, device()->bindless_ceilings);
}

// Walks one allocator through its states: handing out fresh indexes in order, full, and refilled
// by releases. From the first loop on, all 70 indexes are held except those a step has just
// released.
TEST_F(BindlessTest, IndexesAreReusedAndExhaustionGivesMinusOne) {
  orzo_set_layout *layout = SmallLayout(70);  // more than one bitmap word
  ASSERT_NE(layout, nullptr);
  std::vector<int32_t> taken;
  for (int i = 0; i < 70; ++i) taken.push_back(orzo__acquire_bindless_index(layout, 2));
  for (int i = 0; i < 70; ++i) EXPECT_EQ(taken[i], i);
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), -1) << "full";
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), -1) << "still full, never past the capacity";
  // An unknown binding gives the same -1 as a full one, so a caller cannot tell the two apart from
  // the result.
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 3), -1) << "no such binding";

  // 65 lies beyond the first bitmap word, so this covers finding the right word as well as the
  // right bit.
  orzo__release_bindless_index(layout, 2, 65);
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), 65) << "the released index comes back";
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), -1);

  // Released twice: on the stack once.
  orzo__release_bindless_index(layout, 2, 7);
  orzo__release_bindless_index(layout, 2, 7);
  EXPECT_EQ(orzo_VectorCount(layout->index_allocators[0].free_indexes), 1u);
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), 7);
  // Had the second release of 7 counted, 7 would be handed out again here and two users would
  // share one descriptor.
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), -1);

  // Last released, first reused; nonsense is ignored.
  orzo__release_bindless_index(layout, 2, 3);
  orzo__release_bindless_index(layout, 2, 40);
  // 70 is the first index past the end. None of these four calls may change the allocator; a stray
  // index pushed on the stack would come out before 40 below.
  orzo__release_bindless_index(layout, 2, -1);
  orzo__release_bindless_index(layout, 2, 70);
  orzo__release_bindless_index(layout, 2, 1000);
  orzo__release_bindless_index(layout, 9, 4);
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), 40);
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), 3);
  EXPECT_EQ(orzo__acquire_bindless_index(layout, 2), -1);
}

// Four threads compete for one allocator. Each index has a count of its current holders, which
// must never exceed one, and after the threads have ended the allocator's own records are checked.
TEST_F(BindlessTest, IndexesNeverRepeatUnderConcurrentAcquireAndRelease) {
  orzo_set_layout *layout = SmallLayout(64);
  ASSERT_NE(layout, nullptr);
  // Holder count per index, starting at zero. Atomics cannot be moved, so the vector gets its full
  // size here and must not grow.
  std::vector<std::atomic<int>> owners(64);
  std::atomic<int> duplicates{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<int32_t> held;
      // Twelve rounds acquire and the thirteenth gives everything back. 2000 rounds are 153 such
      // cycles and 11 more, so a thread without failures leaves the loop still holding 11 indexes.
      for (int round = 0; round < 2000; ++round) {
        if (held.size() < 12) {
          int32_t i = orzo__acquire_bindless_index(layout, 2);
          // Tested before the index is used on owners, which a -1 would read out of bounds.
          if (i < 0 || i >= 64) {
            ++failures;
            continue;
          }
          // fetch_add returns the count before the addition; anything but 0 means another thread
          // still holds this index.
          if (owners[i].fetch_add(1) != 0) ++duplicates;
          held.push_back(i);
        } else {
          for (int32_t i : held) {
            // The count must drop before the release. Once released, the index may go to another
            // thread at once, and that thread would see the old count and report a false
            // duplicate.
            owners[i].fetch_sub(1);
            orzo__release_bindless_index(layout, 2, i);
          }
          held.clear();
        }
      }
      // Returns what the last, incomplete cycle left, without which the checks on the free stack
      // below would fail.
      for (int32_t i : held) {
        owners[i].fetch_sub(1);
        orzo__release_bindless_index(layout, 2, i);
      }
    });
  }
  // The lambdas refer to locals of this test, and the allocator is read below without
  // synchronisation, so the threads must have ended first.
  for (auto &t : threads) t.join();
  EXPECT_EQ(duplicates.load(), 0);
  EXPECT_EQ(failures.load(), 0) << "4 x 12 held never exhausts 64";
  // Everything came back: every index handed out is free and on the stack
  // once.
  const orzo_bindless_index_allocator &a = layout->index_allocators[0];
  // A set bit marks a free index. The capacity of 64 keeps i at 63 or below, so the first bitmap
  // word is the one to look at.
  for (uint32_t i = 0; i < a.next_unused; ++i) EXPECT_EQ((a.available[0] >> i) & 1, 1u) << i;
  std::set<uint32_t> stacked(a.free_indexes, a.free_indexes + orzo_VectorCount(a.free_indexes));
  // The set drops repeats, so the two comparisons together mean that the stack holds as many
  // entries as were ever handed out and no entry twice.
  EXPECT_EQ(orzo_VectorCount(a.free_indexes), a.next_unused);
  EXPECT_EQ(stacked.size(), a.next_unused);
}

TEST_F(BindlessTest, StorageBufferIndexesAreWrittenToBindingFive) {
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  orzo_buffer *a = orzo_CreateBuffer(device(), 4096, &info);
  orzo_buffer *b = orzo_CreateBuffer(device(), 256, &info);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int32_t ia = orzo_AcquireStorageBufferIndex(device(), a);
  int32_t ib = orzo_AcquireStorageBufferIndex(device(), b);
  // Exactly 0 and 1 because nothing has taken an index of this binding since the device was
  // created.
  EXPECT_EQ(ia, 0);
  EXPECT_EQ(ib, 1);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), ia, ORZO_BINDLESS_STORAGE_BUFFERS), 1);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), ib, ORZO_BINDLESS_STORAGE_BUFFERS), 1);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), 2, ORZO_BINDLESS_STORAGE_BUFFERS), 0) << "never handed out";
  // Each binding counts its indexes separately, so 0 being taken among the storage buffers says
  // nothing about the storage images.
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), ia, ORZO_BINDLESS_STORAGE_IMAGES), 0) << "another binding";
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), ia, 9), 0) << "no such binding";
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), -1, ORZO_BINDLESS_STORAGE_BUFFERS), 0);
  // A null buffer must not use up an index either; one lost here would make the capacity count
  // below come out one short.
  EXPECT_EQ(orzo_AcquireStorageBufferIndex(device(), nullptr), -1);

  orzo_ReleaseStorageBufferIndex(device(), ia);
  orzo_ReleaseStorageBufferIndex(device(), -1);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device(), ia, ORZO_BINDLESS_STORAGE_BUFFERS), 0);
  // An index names a descriptor, not a buffer: b now holds two of them, ib and the former index of
  // a.
  EXPECT_EQ(orzo_AcquireStorageBufferIndex(device(), b), ia) << "reused, rewritten for the other buffer";

  // The whole binding, then -1.
  const uint32_t capacity = device()->settings.bindless_storage_buffers;
  uint32_t more = 0;
  while (orzo_AcquireStorageBufferIndex(device(), a) >= 0) ++more;
  // Two indexes were in use before the loop, both naming b. With a capacity of 1024, for example,
  // the loop gets 1022 more.
  EXPECT_EQ(more + 2, capacity);
  EXPECT_EQ(orzo_AcquireStorageBufferIndex(device(), a), -1);
  orzo_FreeBufferNow(a);
  orzo_FreeBufferNow(b);
}

// Runs a real dispatch to show that an index reaches the shader's buffer array, and that an index
// taken over by another buffer leads to the new one.
TEST_F(BindlessTest, ShadersReachStorageBuffersThroughTheirIndexes) {
  LeakCheckPause pause;
  orzo_buffer_info info = Info(ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  const uint32_t count = 64;
  orzo_buffer *source = orzo_CreateBuffer(device(), count * 4, &info);
  orzo_buffer *first = orzo_CreateBuffer(device(), count * 4, &info);
  orzo_buffer *second = orzo_CreateBuffer(device(), count * 4, &info);
  ASSERT_TRUE(source && first && second);
  uint32_t *in = (uint32_t *)orzo_BufferData(source);
  // The shader doubles and adds one, so element i must become 6i + 1; element 5 goes from 15 to
  // 31. No expected value is 0, so the zeroed outputs cannot pass for results.
  for (uint32_t i = 0; i < count; ++i) in[i] = i * 3;
  std::memset(orzo_BufferData(first), 0, count * 4);
  std::memset(orzo_BufferData(second), 0, count * 4);

  orzo_handle shader = orzo_CreateShader(device(), kIndexedCopy, ORZO_SHADER_COMPUTE, "indexed copy", nullptr, 1);
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  VkDevice vk = device()->backend->device;
  VkShaderModule module = VK_NULL_HANDLE;
  ASSERT_EQ(orzo__vk_create_shader_module(device(), orzo__get_shader(shader)->spirv, &module), VK_SUCCESS);
  VkComputePipelineCreateInfo pipeline_info{};
  pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pipeline_info.stage.module = module;
  pipeline_info.stage.pName = "main";
  // The global set is set 0 of this layout and its push range covers the shader's block. The
  // pipeline, the set binding and the push all use this one layout, which keeps them compatible.
  VkPipelineLayout layout = orzo__vk_pipeline_layout(orzo_GetStandardPipelineLayout(device()));
  pipeline_info.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateComputePipelines(vk, VK_NULL_HANDLE, 1, &pipeline_info, orzo__vk_callbacks(device()), &pipeline),
            VK_SUCCESS);

  // Records and submits one dispatch. The ASSERT inside leaves just the lambda, not the test, so
  // the caller goes on to its own checks.
  auto run = [&](int32_t from, int32_t to) {
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_COMPUTE);
    ASSERT_NE(slot, nullptr);
    VkCommandBuffer cb = slot->queue_record->command_buffer;
    VkDescriptorSet set = device()->bindless->global_set->set;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    // Same order as the Push block in the shader: source, target, count. The indexes have been
    // checked to be non-negative, as -1 would turn into a huge unsigned index.
    const uint32_t push[3] = {uint32_t(from), uint32_t(to), count};
    vkCmdPushConstants(cb, layout, ORZO_ALL_SHADER_STAGES, 0, sizeof push, push);
    // 64 elements in groups of 16 make 4 groups. The division rounds down, so count has to stay a
    // multiple of 16 or the last elements are not processed.
    vkCmdDispatch(cb, count / 16, 1, 1);
    // Makes the shader's writes visible to the host, which reads the buffers through their mapped
    // memory straight after this lambda, with no wait of its own.
    RecordComputeToHostBarrier(cb);
    EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  };

  int32_t from = orzo_AcquireStorageBufferIndex(device(), source);
  int32_t to = orzo_AcquireStorageBufferIndex(device(), first);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  run(from, to);
  const uint32_t *out = (const uint32_t *)orzo_BufferData(first);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(out[i], i * 6 + 1) << i;

  // The index given back and taken again now names the second buffer.
  orzo_ReleaseStorageBufferIndex(device(), to);
  ASSERT_EQ(orzo_AcquireStorageBufferIndex(device(), second), to);
  // The first run left 31 in element 5. Cleared here, it would reappear if the second run still
  // wrote through the old descriptor.
  std::memset(orzo_BufferData(first), 0, count * 4);
  run(from, to);
  const uint32_t *again = (const uint32_t *)orzo_BufferData(second);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(again[i], i * 6 + 1) << i;
  EXPECT_EQ(((const uint32_t *)orzo_BufferData(first))[5], 0u) << "the first buffer is no longer written";

  // Vulkan requires an object created with allocation callbacks to be destroyed with compatible
  // ones, so both calls pass the device's callbacks again.
  vkDestroyPipeline(vk, pipeline, orzo__vk_callbacks(device()));
  vkDestroyShaderModule(vk, module, orzo__vk_callbacks(device()));
  orzo_FreeShader(shader);
  orzo_FreeBufferNow(source);
  orzo_FreeBufferNow(first);
  orzo_FreeBufferNow(second);
}

// A plain TEST, so no device is created. Failure is -1 for an acquire, 0 for the in-use query and
// null for the getters; the releases return nothing, so for them it is enough to come back.
TEST(BindlessWithoutDevice, NullArgumentsAreHarmless) {
  EXPECT_EQ(orzo_AcquireStorageBufferIndex(nullptr, nullptr), -1);
  orzo_ReleaseStorageBufferIndex(nullptr, 0);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(nullptr, 0, 5), 0);
  EXPECT_EQ(orzo_GetGlobalSetLayout(nullptr), nullptr);
  EXPECT_EQ(orzo_GetStandardPipelineLayout(nullptr), nullptr);
  EXPECT_EQ(orzo__acquire_bindless_index(nullptr, 0), -1);
  orzo__release_bindless_index(nullptr, 0, 0);
}

}  // namespace
