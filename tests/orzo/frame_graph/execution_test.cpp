// Frame graphs run on lavapipe with the validation layer: one-off compute
// graphs flushed at once, transient placement in the context's arenas and
// the arenas' growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/host_read_barrier.h"
#include "unwritten_swapchain_graph.h"
#include "../context/context_fixture.h"
#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "orzo/bindless.h"
#include "orzo/frame_graph.h"
#include "images/images_internal.h"
#include "orzo/images.h"
#include "orzo/pipelines.h"
#include "orzo/release.h"
#include "orzo/shaders.h"
#include "pipelines/pipelines_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// The index pushed as target picks one buffer out of the array at binding 5. Groups are 16 wide,
// so 16 groups cover 256 values; the test against push.count keeps invocations past the end from
// writing. The push block is two uints, target first, and the tasks that use this shader fill
// their arrays in that order.
const char kTimesThree[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 16) in;
layout(set = 0, binding = 5) buffer Buffers { uint values[]; } buffers[];
layout(push_constant) uniform Push { uint target; uint count; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) buffers[push.target].values[i] = i * 3u;
}
)";

// A multiple of the shader's group width, so kCount / 16 dispatches exactly enough groups: 256 /
// 16 = 16. As 32-bit values it makes buffers of 1024 bytes.
constexpr uint32_t kCount = 256;

// One triangle covers the whole viewport without a vertex buffer. Indexes 0, 1 and 2 give p =
// (0,0), (2,0) and (0,2), hence the corners (-1,-1), (3,-1) and (-1,3); the parts outside the
// viewport are clipped away. Draws with it need three vertices and disabled vertex input.
const char kCoverVertex[] = R"(#version 450
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Reads 16 bytes of push constants from offset 0. The depth tests push a longer block whose first
// 16 bytes are this same colour, so the shader serves them too.
const char kPushColour[] = R"(#version 450
layout(push_constant) uniform Push { vec4 colour; } push;
layout(location = 0) out vec4 result;
void main() { result = push.colour; }
)";

// Borrowed pointers, handed to the task as its user pointer. The struct has to outlive the flush,
// because the task runs then and not when the pass is declared.
struct fill_data {
  orzo_device *device;
  orzo_compute *compute;
  std::vector<int32_t> *indexes;
};

// The buffer is looked up by the name it was declared with, so each graph that uses this task must
// connect an output called "values". A fatal assertion here leaves only this function: the list
// then goes on without the dispatch, and the value checks in the test fail as well.
void fill_values(orzo_command_list *list, void *p) {
  auto *data = static_cast<fill_data *>(p);
  orzo_buffer *values = orzo_GetPassOutputBuffer(list, "values");
  ASSERT_NE(values, nullptr);
  int32_t index = orzo_AcquireStorageBufferIndex(data->device, values);
  ASSERT_GE(index, 0);
  // The index must stay acquired until the GPU has run the dispatch. It is noted in the list the
  // test passed in, which is the fixture's indexes_, and is released in TearDown.
  data->indexes->push_back(index);
  orzo_cmd_BindComputePipeline(list, data->compute);
  const uint32_t push[2] = {uint32_t(index), kCount};
  orzo_cmd_SendPushConstants(list, push, sizeof push);
  orzo_cmd_DispatchCompute(list, kCount / 16, 1, 1);
}

// Needs an input named "values" and an output named "host copy", both of at least 1024 bytes. The
// 16 x 16 picture tests share it because 16 * 16 * 4 is the same 1024 bytes.
void copy_values(orzo_command_list *list, void *) {
  orzo_buffer *values = orzo_GetPassInputBuffer(list, "values");
  orzo_buffer *host = orzo_GetPassOutputBuffer(list, "host copy");
  ASSERT_TRUE(values && host);
  orzo_cmd_CopyBuffer(list, values, host, kCount * 4);
  // The host reads the copy once the graph's work is done.
  RecordTransferToHostBarrier(orzo__command_buffer_of(list));
}

void no_op_task(orzo_command_list *, void *) {}

// A fill pass writing i * 3 into a transient buffer, then a copy of it into
// the host buffer, which the graph keeps.
void AddTimesThreePasses(orzo_buffer *host, fill_data *data) {
  orzo_buffer_resource_info info{0, 0, kCount * 4};
  orzo_resource_node *values = orzo_AddTransientBufferResource("values", &info);
  orzo_resource_node *copy = orzo_ImportBufferResource("host copy", host, nullptr);
  // Nothing in the graph reads the host copy, so it is flagged. The transient buffer needs no
  // flag: the copy pass reads it, and that in turn is the reason for the fill pass.
  orzo_FlagResourceEssential(copy);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(values);
  orzo_SetPassTask(fill_values, data);
  orzo_BeginTransferPass("copy");
  orzo_ConnectInput(values);
  orzo_ConnectOutput(copy);
  orzo_SetPassTask(copy_values, nullptr);
}
orzo_frame_graph *Chain(orzo_context *context, const uint64_t *sizes, uint32_t count);

// Gives each test a device, a headless context and lists for what it creates. A test puts its
// handles, buffers and indexes into the members below and leaves the freeing to TearDown, which
// also runs after a failed assertion.
class FrameGraphRun : public ContextTest {
 protected:
  // Virtual so that the parameterised fixtures further down can choose the device they run on.
  // SetUp calls both functions after construction, so the overrides take effect.
  virtual uint32_t DeviceFlags() const { return 0; }
  virtual uint32_t ValidationFlags() const { return kValidation; }
  void SetUp() override {
    ContextTest::SetUp();
    // A fatal failure or a skip in the base SetUp returns from that function only. Without this
    // check the code below would go on with a fixture that is not set up.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeWindowed(ValidationFlags() | DeviceFlags()), nullptr);
    context_ = Headless();
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    // The device may be missing if SetUp stopped early. The indexes go back before the buffers
    // they were acquired for, and the compute pipeline before its shader. The whole block comes
    // before the base TearDown, while device_ is still set.
    if (device_) {
      for (int32_t index : indexes_) orzo_ReleaseStorageBufferIndex(device_, index);
      if (!orzo_IsEmptyHandle(compute_)) orzo_FreeCompute(compute_);
      if (!orzo_IsEmptyHandle(shader_)) orzo_FreeShader(shader_);
      for (orzo_buffer *buffer : buffers_) orzo_FreeBufferNow(buffer);
      for (orzo_handle image : images_) orzo_FreeImageNow(image);
      for (orzo_pipeline_template *t : templates_) orzo_FreePipelineTemplate(t);
      for (orzo_handle shader : shaders_) orzo_FreeShader(shader);
    }
    ContextTest::TearDown();
  }

  // The handle is kept in the fixture for TearDown, and the task gets the object behind it.
  // Callers check the returned pointer, which also covers a shader or pipeline that could not be
  // made.
  orzo_compute *Compute() {
    shader_ = orzo_CreateShader(device_, kTimesThree, ORZO_SHADER_COMPUTE, "times three", nullptr, 1);
    compute_ = orzo_CreateCompute(device_, "times three", shader_);
    return (orzo_compute *)orzo_GetCheckedObject(&compute_);
  }

  orzo_buffer *HostBuffer(uint64_t size) {
    orzo_buffer_info info;
    orzo_CreateBufferInfo(&info, ORZO_BUFFER_TRANSFER, ORZO_MEMORY_HOST);
    orzo_buffer *buffer = orzo_CreateBuffer(device_, size, &info);
    // Only a buffer that was made is put on the list, so TearDown frees no null entry. The caller
    // checks the result and must not free the buffer itself.
    if (buffer) buffers_.push_back(buffer);
    return buffer;
  }

  orzo_context *context_ = nullptr;
  orzo_handle shader_{};
  orzo_handle compute_{};
  std::vector<int32_t> indexes_;
  std::vector<orzo_buffer *> buffers_;
  std::vector<orzo_handle> images_;
  std::vector<orzo_handle> shaders_;
  std::vector<orzo_pipeline_template *> templates_;
};

// The basic round trip: a compute pass fills a transient buffer, a transfer pass copies it into
// host memory, and the CPU reads it as soon as the flush returns. A timeline signalled by the
// graph shows that the work was done by then.
TEST_F(FrameGraphRun, ComputeIntoTransientThenCopyToHostReadsBack) {
  orzo_compute *compute = Compute();
  ASSERT_NE(compute, nullptr);
  orzo_buffer *host = HostBuffer(kCount * 4);
  ASSERT_NE(host, nullptr);
  // A pattern that none of the expected values has: 0xEEEEEEEE is far above 255 * 3 = 765. Memory
  // the copy did not reach would therefore fail the comparison.
  std::memset(orzo_BufferData(host), 0xEE, kCount * 4);
  orzo_execution_timeline *timeline = orzo_CreateExecutionTimeline(device_);
  ASSERT_NE(timeline, nullptr);

  fill_data data{device_, compute, &indexes_};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "times three", nullptr), 1);
  AddTimesThreePasses(host, &data);
  // Called between begin and end, so the signal becomes part of the graph being built.
  orzo_SignalTimeline(timeline);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  // Read right before the flush, so the step of one checked below belongs to this run of the
  // graph.
  uint64_t before = orzo_GetTimelineValue(timeline);
  EXPECT_EQ(orzo_FlushFrameGraph(graph), 0);
  // The flush returns once the GPU is done.
  EXPECT_EQ(orzo_GetTimelineValue(timeline), before + 1);
  const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(read[i], i * 3) << i;
  EXPECT_FALSE(context_->flags & ORZO_CONTEXT_GRAPH_BEGUN);
  orzo_FreeExecutionTimeline(timeline);
  EXPECT_EQ(ValidationMessages(), "");
}

// The graphs of one name share one set of semaphores (made on first use):
// every wave but the last signals its queue's semaphore and the next wave
// waits for it, so the copy reads what the compute pass wrote.
TEST_F(FrameGraphRun, WavesWaitOnTheSemaphoresOfTheGraphsName) {
  // Runs the same graph name twice with a plan of several waves and checks two things: both graphs
  // point to one semaphore set, and the values in that set add up to the signals the plans called
  // for. The data check shows that the copy did wait for the fill.
  orzo_compute *compute = Compute();
  ASSERT_NE(compute, nullptr);
  orzo_buffer *host = HostBuffer(kCount * 4);
  ASSERT_NE(host, nullptr);
  auto semaphores =
      orzo__device_op<orzo_vk_get_frame_graph_semaphores_fn>(device_, ORZO_SLOT_GET_FRAME_GRAPH_SEMAPHORES);
  ASSERT_NE(semaphores, nullptr);
  fill_data data{device_, compute, &indexes_};
  orzo_frame_graph_semaphores *set = nullptr;
  // Adds up, over both runs, the batches with a header in the waves before the last. Each signal
  // raises one timeline by one, so the sum of the set's timeline values must come to this same
  // number at the end.
  uint64_t signalled = 0;
  for (int run = 0; run < 2; ++run) {
    std::memset(orzo_BufferData(host), 0xEE, kCount * 4);
    // Lavapipe has one queue: the plan is made as if compute and transfer
    // work had queues of their own in its family. The fill and an
    // unrelated transfer pass share the first level, on two queues (a wave
    // of its own); the copy after them is the second wave. All of it is
    // submitted to the one queue.
    orzo_graph_environment planned{};
    // Starts from what the context really reports and changes two queue entries only, so
    // alignments, device and the first queue stay true. The family is queue 0's, since the work
    // ends up on that one queue.
    orzo__graph_environment(context_, &planned);
    planned.queues[1] = {1, planned.queues[0].family, ORZO_QUEUE_COMPUTE | ORZO_QUEUE_TRANSFER};
    planned.queues[2] = {1, planned.queues[0].family, ORZO_QUEUE_TRANSFER};
    orzo__override_graph_environment(&planned);
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "times three", nullptr), 1);
    // Put back as soon as the graph has begun: the begin call is where a graph takes its
    // environment. Later graphs then see the context's real queues again.
    orzo__override_graph_environment(nullptr);
    AddTimesThreePasses(host, &data);
    orzo_buffer_resource_info pad_info{0, 0, 256};
    orzo_resource_node *pad = orzo_AddTransientBufferResource("pad", &pad_info);
    // No pass reads the pad, so without the flag nothing would ask for it. It has no link to the
    // fill or the copy, which is why it can share the first level with the fill.
    orzo_FlagResourceEssential(pad);
    orzo_BeginTransferPass("pad");
    orzo_ConnectOutput(pad);
    orzo_SetPassTask(no_op_task, nullptr);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    ASSERT_NE(graph->semaphores, nullptr);
    // Remembered from the first run. In the second run the comparison is between two different
    // graphs of one name.
    if (!set) set = graph->semaphores;
    EXPECT_EQ(graph->semaphores, set) << "one set per name";
    EXPECT_TRUE(orzo_IsStructType(set, ORZO_STRUCT_TYPE_FRAME_GRAPH_SEMAPHORES));
    // Batches of the waves before the last signal the set.
    for (size_t w = 0; w + 1 < graph->waves.size(); ++w)
      for (const orzo_queue_batch &batch : graph->waves[w].batches) signalled += batch.header ? 1 : 0;
    EXPECT_GE(graph->waves.size(), 2u);
    EXPECT_EQ(orzo_FlushFrameGraph(graph), 0);
    const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(read[i], i * 3) << i;
  }
  // Summed over every frame slot and queue, so the check does not depend on which slot a run used
  // or on how the signals were spread over the queues.
  uint64_t values = 0;
  for (const auto &frame : set->timelines)
    for (const orzo_execution_timeline &timeline : frame) {
      EXPECT_NE(timeline.semaphore, nullptr);
      values += timeline.value;
    }
  EXPECT_EQ(values, signalled);
  // Asking by name after both runs gives back the set the graphs used, and an unused name gives a
  // different one.
  EXPECT_EQ(semaphores(context_, "times three"), set);
  orzo_frame_graph_semaphores *other = semaphores(context_, "another name");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, set);
  EXPECT_EQ(ValidationMessages(), "");
}

// Stand-ins for the descriptor-set bind and the device-idle wait that note
// their calls and go on to the real ones.
struct bind_call {
  uint32_t bind_point;
  orzo_pipeline_layout *layout;
  // A copy of the sets, because the array passed to the bind call belongs to the caller and may be
  // gone when the test looks at it.
  std::vector<orzo_descriptor_set *> sets;
};
std::vector<bind_call> g_binds;
orzo_vk_bind_descriptor_sets_fn g_real_bind = nullptr;
void NotingBind(orzo_command_list *list, uint32_t bind_point, orzo_pipeline_layout *layout,
                orzo_descriptor_set *const *sets, uint32_t count, uint32_t first) {
  g_binds.push_back({bind_point, layout, std::vector<orzo_descriptor_set *>(sets, sets + count)});
  g_real_bind(list, bind_point, layout, sets, count, first);
}
int g_idle_waits = 0;
orzo_vk_device_wait_idle_fn g_real_wait_idle = nullptr;
int NotingWaitIdle(orzo_device *device) {
  ++g_idle_waits;
  return g_real_wait_idle(device);
}

// A graph binds the descriptor sets its builder chose (the device's global
// set and standard layout unless orzo_SetDescriptorSets picked others) at
// the compute bind point of each batch.
TEST_F(FrameGraphRun, TheGraphsDescriptorSetsAreBoundForItsPasses) {
  // Runs twice, first with the sets a new graph starts out with, then with a layout and two sets
  // chosen while building. In both rounds the defaults are checked before anything is chosen, so
  // the second round also shows that a choice does not carry over from one graph to the next.
  orzo_descriptor_set *global = device_->bindless->global_set;
  orzo_pipeline_layout *standard = orzo_GetStandardPipelineLayout(device_);
  // A layout of two sets, both of the global set's layout.
  orzo_pipeline_layout_builder builder = orzo_NewLayoutBuilder(device_);
  ASSERT_EQ(orzo_AddToPipelineLayout(&builder, device_->bindless->global_layout), 1);
  orzo_pipeline_layout *layout = orzo_CreatePipelineLayout(&builder);
  ASSERT_NE(layout, nullptr);
  g_real_bind = orzo__device_op<orzo_vk_bind_descriptor_sets_fn>(device_, ORZO_SLOT_CMD_BIND_DESCRIPTOR_SETS);
  orzo__set_slot(device_->platform, ORZO_SLOT_CMD_BIND_DESCRIPTOR_SETS, &NotingBind);
  for (bool chosen : {false, true}) {
    // Emptied for each round, so the last entry read below comes from this round's flush.
    g_binds.clear();
    orzo_BeginComputeFrameGraph(context_, "sets", nullptr);
    orzo_frame_graph *building = orzo__building_graph();
    ASSERT_NE(building, nullptr);
    ASSERT_EQ(building->descriptor_sets.size(), 1u);
    EXPECT_EQ(building->descriptor_sets[0], global);
    EXPECT_EQ(building->descriptor_layout, standard);
    orzo_descriptor_set *sets[2] = {global, global};
    // The choice has to be made between begin and end, while the graph is still being built. The
    // global set is given twice because both sets of this layout have the global set's layout.
    if (chosen) orzo_SetDescriptorSets(layout, sets, 2);
    orzo_buffer_resource_info info{0, 0, 256};
    orzo_resource_node *t = orzo_AddTransientBufferResource("t", &info);
    orzo_FlagResourceEssential(t);
    orzo_BeginComputePass("fill");
    orzo_ConnectOutput(t);
    orzo_SetPassTask(no_op_task, nullptr);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    EXPECT_EQ(orzo_FlushFrameGraph(graph), 0);
    ASSERT_FALSE(g_binds.empty());
    // The graph has one pass, a compute pass, so the last bind noted is the one for its batch.
    const bind_call &compute = g_binds.back();
    EXPECT_EQ(compute.bind_point, uint32_t(VK_PIPELINE_BIND_POINT_COMPUTE));
    EXPECT_EQ(compute.layout, chosen ? layout : standard);
    ASSERT_EQ(compute.sets.size(), chosen ? 2u : 1u);
    EXPECT_EQ(compute.sets[0], global);
  }
  // The real function goes back into the slot before the layout is freed and the fixture takes the
  // device down.
  orzo__set_slot(device_->platform, ORZO_SLOT_CMD_BIND_DESCRIPTOR_SETS, g_real_bind);
  orzo_FreePipelineLayout(layout);
  EXPECT_EQ(ValidationMessages(), "");
}

// The device is idle before a graph whose submission shape differs from the
// last executed one; a graph of the same shape goes on at once.
TEST_F(FrameGraphRun, AChangedSubmissionShapeWaitsForTheIdleDevice) {
  // Flushes the shapes A, A, B, A and counts the idle waits after each one. The second A adds
  // none; the change to B and the change back add one each. So the comparison is with the graph
  // executed last, not with the shapes seen so far.
  g_real_wait_idle = orzo__device_op<orzo_vk_device_wait_idle_fn>(device_, ORZO_SLOT_DEVICE_WAIT_IDLE);
  orzo__set_slot(device_->platform, ORZO_SLOT_DEVICE_WAIT_IDLE, &NotingWaitIdle);
  g_idle_waits = 0;
  const uint64_t sizes[] = {256, 256};
  ASSERT_EQ(orzo_FlushFrameGraph(Chain(context_, sizes, 2)), 0);
  // The count after the first flush is the base line. Whether that first flush waited does not
  // matter, as the later checks are relative to this number.
  int first = g_idle_waits;
  ASSERT_EQ(orzo_FlushFrameGraph(Chain(context_, sizes, 2)), 0);
  EXPECT_EQ(g_idle_waits, first) << "the same shape";
  // Two waves in place of one: planned for three queues in lavapipe's one
  // family (as in the test of the waves above).
  orzo_graph_environment planned{};
  orzo__graph_environment(context_, &planned);
  planned.queues[1] = {1, planned.queues[0].family, ORZO_QUEUE_COMPUTE | ORZO_QUEUE_TRANSFER};
  planned.queues[2] = {1, planned.queues[0].family, ORZO_QUEUE_TRANSFER};
  orzo__override_graph_environment(&planned);
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "two waves", nullptr), 1);
  orzo__override_graph_environment(nullptr);
  orzo_buffer_resource_info info{0, 0, 256};
  orzo_resource_node *a = orzo_AddTransientBufferResource("a", &info);
  orzo_resource_node *b = orzo_AddTransientBufferResource("b", &info);
  orzo_resource_node *c = orzo_AddTransientBufferResource("c", &info);
  // Only b and c are flagged; a is wanted because the last pass reads it. The passes for a and b
  // depend on nothing and share the first level on two queues, while c has to follow a, which
  // gives the second wave.
  orzo_FlagResourceEssential(b);
  orzo_FlagResourceEssential(c);
  orzo_BeginComputePass("a");
  orzo_ConnectOutput(a);
  orzo_SetPassTask(no_op_task, nullptr);
  orzo_BeginTransferPass("b");
  orzo_ConnectOutput(b);
  orzo_SetPassTask(no_op_task, nullptr);
  orzo_BeginTransferPass("c");
  orzo_ConnectInput(a);
  orzo_ConnectOutput(c);
  orzo_SetPassTask(no_op_task, nullptr);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_GE(graph->waves.size(), 2u);
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
  EXPECT_EQ(g_idle_waits, first + 1) << "another shape";
  ASSERT_EQ(orzo_FlushFrameGraph(Chain(context_, sizes, 2)), 0);
  EXPECT_EQ(g_idle_waits, first + 2) << "and back";
  orzo__set_slot(device_->platform, ORZO_SLOT_DEVICE_WAIT_IDLE, g_real_wait_idle);
  EXPECT_EQ(ValidationMessages(), "");
}

// The two start values differ on purpose: if the task did not run, comparing index with again
// would fail instead of passing on equal defaults.
struct indexed_fill {
  orzo_compute *compute;
  int32_t index = -1;
  int32_t again = -2;
};

// Works as fill_values does, but the index comes from the graph. It is not put into the fixture's
// list, because the graph gives it back itself and a release in TearDown would be a second one.
void fill_through_transient_index(orzo_command_list *list, void *p) {
  auto *data = static_cast<indexed_fill *>(p);
  orzo_resource_node *values = orzo_GetPassOutputResource(list, "values");
  data->index = orzo_GetTransientBufferBindlessIndex(list, values);
  // Asked for twice in one execution, to show that the second request gets the same index and does
  // not take up another.
  data->again = orzo_GetTransientBufferBindlessIndex(list, values);
  ASSERT_GE(data->index, 0);
  orzo_cmd_BindComputePipeline(list, data->compute);
  const uint32_t push[2] = {uint32_t(data->index), kCount};
  orzo_cmd_SendPushConstants(list, push, sizeof push);
  orzo_cmd_DispatchCompute(list, kCount / 16, 1, 1);
}

// A pass takes its transient buffer's storage index from the graph: one
// index for the execution, written with the buffer placed this frame, and
// given back once the frame is done.
TEST_F(FrameGraphRun, ATransientBufferIndexLastsTheFrame) {
  orzo_compute *compute = Compute();
  ASSERT_NE(compute, nullptr);
  orzo_buffer *host = HostBuffer(kCount * 4);
  ASSERT_NE(host, nullptr);
  indexed_fill data{compute};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "indexed", nullptr), 1);
  orzo_buffer_resource_info info{0, 0, kCount * 4};
  orzo_resource_node *values = orzo_AddTransientBufferResource("values", &info);
  orzo_resource_node *copy = orzo_ImportBufferResource("host copy", host, nullptr);
  orzo_FlagResourceEssential(copy);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(values);
  orzo_SetPassTask(fill_through_transient_index, &data);
  orzo_BeginTransferPass("copy");
  orzo_ConnectInput(values);
  orzo_ConnectOutput(copy);
  orzo_SetPassTask(copy_values, nullptr);
  ASSERT_EQ(orzo_FlushFrameGraph(orzo_EndFrameGraph()), 0);
  ASSERT_GE(data.index, 0);
  EXPECT_EQ(data.again, data.index) << "one index a frame";
  const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(read[i], i * 3) << i;
  // Still taken right after the flush, although the GPU is done: the release goes through the
  // device's updates. Two updates later the index must be free.
  EXPECT_TRUE(orzo_IsBindlessIndexInUse(device_, data.index, ORZO_BINDLESS_STORAGE_BUFFERS));
  orzo_UpdateDevice(device_);
  orzo_UpdateDevice(device_);
  EXPECT_FALSE(orzo_IsBindlessIndexInUse(device_, data.index, ORZO_BINDLESS_STORAGE_BUFFERS));
  EXPECT_EQ(ValidationMessages(), "");
}

struct sized_fill {
  fill_data fill;
  orzo_buffer *values = nullptr;
  uint64_t size = 0;
};

// Notes the buffer pointer and its size while the graph runs, then fills the buffer as usual. The
// pointer is kept on purpose, to be asked about again after the graph is gone.
void fill_and_size(orzo_command_list *list, void *p) {
  auto *data = static_cast<sized_fill *>(p);
  data->values = orzo_GetPassOutputBuffer(list, "values");
  data->size = orzo_BufferSize(data->values);
  fill_values(list, &data->fill);
}

// A graph's transient buffer has its placed size while its graph lives (in
// the pass that writes it). Once the graph is freed (a flushed graph that no
// cache keeps) the pointer is refused with a warning, as is a record that no
// device or graph holds, without reading either.
TEST_F(FrameGraphRun, BufferSizeKnowsTheTransientBuffersOfLiveGraphsOnly) {
  orzo_compute *compute = Compute();
  ASSERT_NE(compute, nullptr);
  orzo_buffer *host = HostBuffer(kCount * 4);
  ASSERT_NE(host, nullptr);
  sized_fill data{{device_, compute, &indexes_}};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "sized", nullptr), 1);
  // Four bytes more than the 256 values need, so the asked size is 1028 and the rounding to the
  // graph's alignment shows in the result.
  orzo_buffer_resource_info info{0, 0, kCount * 4 + 4};
  orzo_resource_node *values = orzo_AddTransientBufferResource("values", &info);
  orzo_resource_node *copy = orzo_ImportBufferResource("host copy", host, nullptr);
  orzo_FlagResourceEssential(copy);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(values);
  orzo_SetPassTask(fill_and_size, &data);
  orzo_BeginTransferPass("copy");
  orzo_ConnectInput(values);
  orzo_ConnectOutput(copy);
  orzo_SetPassTask(copy_values, nullptr);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_NE(graph, nullptr);
  // The asked size rounded up to the graph's buffer alignment.
  const uint64_t alignment = graph->environment.buffer_alignment;
  // Worked out before the flush, which frees this graph along with its environment. With an
  // alignment of 256, for example, 1028 becomes (1028 + 255) / 256 * 256 = 1280.
  const uint64_t placed = (kCount * 4 + 4 + alignment - 1) / alignment * alignment;
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
  ASSERT_NE(data.values, nullptr);
  EXPECT_EQ(data.size, placed) << "inside the pass";
  const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(read[i], i * 3) << i;

  // The console of each call on its own; the fixture's capture goes on
  // after them with what it held.
  const std::string held = testing::internal::GetCapturedStdout();
  auto console_of = [](const std::function<void()> &call) {
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
  };
  // A record on the stack that was not made by a device or placed by a graph. Its size field is
  // filled in, so a result of 0 shows that the field was not believed.
  orzo_buffer foreign{kCount, 0, nullptr, 0, 0};
  for (const orzo_buffer *stale : {const_cast<const orzo_buffer *>(data.values), (const orzo_buffer *)&foreign}) {
    const std::string out = console_of([&] { EXPECT_EQ(orzo_BufferSize(stale), 0u); });
    EXPECT_NE(out.find("orzo_BufferSize ignored: the buffer does not belong to a live device or frame graph"),
              std::string::npos)
        << out;
  }
  // The counterpart of the refusals: a buffer the device owns reports its size and prints nothing.
  EXPECT_EQ(console_of([&] { EXPECT_EQ(orzo_BufferSize(host), kCount * 4) << "a device's buffer as before"; }), "");
  testing::internal::CaptureStdout();
  // Writes the kept text into the new capture, so that the check for validation messages also sees
  // what was printed before the capture was split.
  std::fputs(held.c_str(), stdout);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(FrameGraphRun, FlushWithoutTimelineStillWaitsForTheWork) {
  orzo_compute *compute = Compute();
  ASSERT_NE(compute, nullptr);
  orzo_buffer *host = HostBuffer(kCount * 4);
  ASSERT_NE(host, nullptr);
  fill_data data{device_, compute, &indexes_};
  // Host memory is cleared before each run, so values left by the run before cannot pass for new
  // ones. Value 0 is 0 either way; the other 255 show whether the flush waited.
  for (int run = 0; run < 3; ++run) {
    std::memset(orzo_BufferData(host), 0, kCount * 4);
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "no timeline", nullptr), 1);
    AddTimesThreePasses(host, &data);
    ASSERT_EQ(orzo_FlushFrameGraph(orzo_EndFrameGraph()), 0);
    const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(read[i], i * 3) << "run " << run << " value " << i;
  }
  EXPECT_EQ(ValidationMessages(), "");
}

// Pins down the return values: 0 for a graph with nothing to run, 2 for an invalid graph and for
// no graph at all. The queue's timeline value serves as the witness that the invalid graph
// submitted nothing.
TEST_F(FrameGraphRun, FlushResults) {
  // Nothing to run: 0, nothing submitted.
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "empty", nullptr), 1);
  EXPECT_EQ(orzo_FlushFrameGraph(orzo_EndFrameGraph()), 0);
  // An invalid graph (a swapchain nothing writes): 2, and nothing is
  // submitted.
  BeginUnwrittenSwapchainGraph(context_, 64);
  // Ending the invalid graph writes a message to stderr. It is expected here, so it is captured
  // and dropped; its text is checked in the test of the plan on a context.
  testing::internal::CaptureStderr();
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  testing::internal::GetCapturedStderr();
  uint64_t submitted = context_->queue_timelines[0].value;
  EXPECT_EQ(orzo_GetFrameGraphStatus(graph), uint32_t(ORZO_GRAPH_STATUS_INVALID));
  EXPECT_EQ(orzo_FlushFrameGraph(graph), 2);
  EXPECT_EQ(context_->queue_timelines[0].value, submitted);
  EXPECT_EQ(orzo_FlushFrameGraph(nullptr), 2);
}

TEST_F(FrameGraphRun, TransientThatCannotBePlacedFailsTheRunAndNothingIsSubmitted) {
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "too big", nullptr), 1);
  // 1 << 44 bytes is 17592186044416, the number the log line below has to name. Planning accepts
  // the size (status 0), because memory is asked for when the graph runs; the failure therefore
  // comes from the flush.
  orzo_buffer_resource_info info{0, 0, uint64_t(1) << 44};
  orzo_resource_node *huge = orzo_AddTransientBufferResource("huge", &info);
  orzo_FlagResourceEssential(huge);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(huge);
  orzo_SetPassTask(no_op_task, nullptr);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  uint64_t submitted = context_->queue_timelines[0].value;
  EXPECT_EQ(orzo_FlushFrameGraph(graph), 2);
  EXPECT_EQ(context_->queue_timelines[0].value, submitted);
  EXPECT_NE(Log().find("Failed to allocate a transient arena backing of 17592186044416 bytes for category 0."),
            std::string::npos)
      << Log();
  // The context goes on: a graph that fits runs.
  const uint64_t sizes[] = {256};
  // Run after the failure on the same context, to show that the failed placement left nothing
  // behind that blocks the next graph.
  EXPECT_EQ(orzo_FlushFrameGraph(Chain(context_, sizes, 1)), 0);
  EXPECT_EQ(ValidationMessages(), "");
}

// A chain of compute passes, each writing a transient that the next reads:
// the first is free again before the third begins.
orzo_frame_graph *Chain(orzo_context *context, const uint64_t *sizes, uint32_t count) {
  // Takes between one and five sizes: the name tables hold five entries, and the last node is
  // flagged, so there must be one. The graph is ended but not run, and the caller has to flush it
  // or destroy it.
  orzo_BeginComputeFrameGraph(context, "chain", nullptr);
  std::vector<orzo_resource_node *> nodes;
  static const char *names[] = {"t0", "t1", "t2", "t3", "t4"};
  for (uint32_t i = 0; i < count; ++i) {
    orzo_buffer_resource_info info{0, 0, sizes[i]};
    nodes.push_back(orzo_AddTransientBufferResource(names[i], &info));
  }
  // Flagging the last buffer is enough. Its pass reads the one before, that pass reads the one
  // before it, and so on back to the first, so the whole chain is wanted.
  orzo_FlagResourceEssential(nodes.back());
  static const char *passes[] = {"p0", "p1", "p2", "p3", "p4"};
  for (uint32_t i = 0; i < count; ++i) {
    orzo_BeginComputePass(passes[i]);
    if (i) orzo_ConnectInput(nodes[i - 1]);
    orzo_ConnectOutput(nodes[i]);
    orzo_SetPassTask(no_op_task, nullptr);
  }
  return orzo_EndFrameGraph();
}

// Finds a placement record by the name its resource was declared with, or returns null. The
// pointer leads into the graph's own list, so it is good only while the graph lives.
const orzo_transient_record *Record(orzo_frame_graph *graph, const char *name) {
  for (const orzo_transient_record &record : graph->transients)
    if (std::strcmp(record.node->name, name) == 0) return &record;
  return nullptr;
}

// Places the buffers without running the graph, because the offsets can be compared only while the
// graph is still there. With equal sizes the third buffer fits exactly into the room the first one
// left.
TEST_F(FrameGraphRun, TransientsWhoseLivesDoNotOverlapShareAnOffset) {
  const uint64_t sizes[] = {4096, 4096, 4096};
  orzo_frame_graph *graph = Chain(context_, sizes, 3);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_EQ(orzo__place_transients(context_, graph), 1);
  const orzo_transient_record *t0 = Record(graph, "t0");
  const orzo_transient_record *t1 = Record(graph, "t1");
  const orzo_transient_record *t2 = Record(graph, "t2");
  ASSERT_TRUE(t0 && t1 && t2);
  // t0 and t1 live together in p1; t0 is gone by p2, where t2 begins.
  EXPECT_NE(t0->offset, t1->offset);
  EXPECT_EQ(t2->offset, t0->offset);
  EXPECT_EQ(t0->buffer.pool, t2->buffer.pool);
  // The buffer that a resource node reports is the one inside its placement record, not a copy of
  // it.
  EXPECT_EQ(orzo_GetResourceBuffer(t2->node), &t2->buffer);
  // The placement was made by hand, so it is undone by hand: the arenas go back and the frame slot
  // is cleaned before the flush places the same graph again.
  orzo__release_graph_arenas(context_, graph);
  orzo__frame_cleanup(context_, context_->frame_in_flight);
  EXPECT_EQ(orzo_FlushFrameGraph(graph), 0);
  EXPECT_EQ(ValidationMessages(), "");
}

// A graph records into command pools of its name's own (one queue frame
// record per name and queue); every execution flips the parity word of each
// record it submitted to and leaves the others, and the context's own
// queues, alone.
TEST_F(FrameGraphRun, EachExecutionFlipsTheParityOfTheQueueFrameRecordsItUsed) {
  // Makes the record that graphs named "chain" will use and a second one under a name that no
  // graph here has. The second one and the context's own queues serve as the controls that must
  // not change.
  const uint64_t sizes[] = {256, 256};
  uint32_t graphics = context_->role_queue[0];
  orzo_context_queue *chain = orzo__get_queue_frame_record(context_, "chain", graphics);
  orzo_context_queue *other = orzo__get_queue_frame_record(context_, "other", graphics);
  ASSERT_TRUE(chain && other);
  EXPECT_NE(chain, other);
  EXPECT_NE(chain->backend, context_->queues[graphics].backend) << "pools of its own";
  EXPECT_EQ(orzo__get_queue_frame_record(context_, "chain", graphics), chain) << "one record per name";
  std::vector<uint32_t> before;
  for (uint32_t i = 0; i < context_->queue_count; ++i) before.push_back(context_->queues[i].parity);
  uint32_t chain_before = chain->parity;
  uint32_t other_before = other->parity;
  for (uint32_t run = 1; run <= 3; ++run) {
    ASSERT_EQ(orzo_FlushFrameGraph(Chain(context_, sizes, 2)), 0);
    // The parity is one bit that flips with each run: starting from 0, the three runs leave 1, 0
    // and 1.
    EXPECT_EQ(chain->parity, (chain_before + run) & 1) << "run " << run;
    EXPECT_EQ(other->parity, other_before);
    for (uint32_t i = 0; i < context_->queue_count; ++i) EXPECT_EQ(context_->queues[i].parity, before[i]);
  }
  EXPECT_EQ(ValidationMessages(), "");
}

// The two runs build separate graphs of one name. The count of backings covers the context's life
// so far, so a value of 1 after the second run means that it took over the memory the first one
// had made.
TEST_F(FrameGraphRun, SecondRunOfAGraphAllocatesNoArenaMemory) {
  const uint64_t sizes[] = {1 << 16, 1 << 16};
  for (int run = 0; run < 2; ++run) {
    orzo_frame_graph *graph = Chain(context_, sizes, 2);
    ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
    EXPECT_EQ(orzo__transient_pool(context_)->backings_made, 1u) << "run " << run;
    EXPECT_EQ(orzo__transient_pool(context_)->arenas.size(), 1u);
  }
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(FrameGraphRun, CpuTimingMarksTheRunItsStepsAndEachGroup) {
  // Timing is chosen when a context is made, so the fixture's context is replaced by one with the
  // flag. full_ is cleared together with the destroyed context, before Headless makes the next
  // one.
  orzo_DestroyContext(context_);
  full_ = nullptr;
  context_ = Headless(Info(ORZO_CONTEXT_INFO_CPU_TIMING));
  ASSERT_NE(context_, nullptr);
  ASSERT_TRUE(context_->flags & ORZO_CONTEXT_CPU_TIMING);
  const uint64_t sizes[] = {256, 256};
  ASSERT_EQ(orzo_FlushFrameGraph(Chain(context_, sizes, 2)), 0);
  std::vector<std::string> names;
  const orzo_cpu_timing *timing = context_->cpu_timing;
  for (uint32_t i = 0; i < timing->marker_count; ++i) names.push_back(timing->markers[i].name);
  // The list runs from compiling the graph to retiring its views and includes both passes by name.
  // The test looks for these names only, so further markers or another order do not break it.
  for (const char *expected :
       {"Compile chain", "Run chain", "Update resources", "Place Transients", "Wave Submission 0", "Queue 0", "Pass 0",
        "p0", "p1", "Submit Batch", "Reset Resources", "Retire Transient Views"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  EXPECT_EQ(timing->open, 0u) << "every marker is closed";
}

// Every group gets its own timestamp pair, labelled with its first pass and
// its queue type; the device writes both queries.
TEST_F(FrameGraphRun, GpuTimestampsTimeEachGroup) {
  // Flushes a chain of two passes, then reads the queries of the current frame slot back directly
  // through the device's read function and checks the label and the two times of each group.
  orzo_DestroyContext(context_);
  full_ = nullptr;
  context_ = Headless(Info(ORZO_CONTEXT_INFO_GPU_TIMESTAMPS));
  ASSERT_NE(context_, nullptr);
  ASSERT_TRUE(context_->flags & ORZO_CONTEXT_GPU_TIMESTAMPS);
  orzo_gpu_timestamps *t = context_->timestamps;
  uint32_t f = context_->frame_in_flight & 1;
  const uint64_t sizes[] = {256, 256};
  orzo_frame_graph *graph = Chain(context_, sizes, 2);
  // Counted before the flush, because this graph is kept by no cache and is gone afterwards.
  uint32_t groups = uint32_t(graph->pass_groups.size());
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
  // Two queries a group, one at its start and one at its end.
  ASSERT_EQ(context_->timestamps_written[f], 2 * groups);
  EXPECT_EQ(t->group_pair, -1) << "no group pair stays open";
  auto read = orzo__device_op<orzo_vk_read_timestamps_fn>(device_, ORZO_SLOT_READ_TIMESTAMPS);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read(t, f, context_->timestamps_written[f]), 1);
  std::vector<std::string> names;
  for (uint32_t pair = 0; pair < groups; ++pair) {
    const orzo_gpu_label &label = t->labels[f][pair];
    names.push_back(label.name);
    EXPECT_EQ(label.depth, 0u);
    EXPECT_TRUE(label.queue_type == 1 || label.queue_type == 2 || label.queue_type == 4) << label.queue_type;
    // Pair n lies at 2n and 2n + 1: the second group's times are results 2 and 3. Start and end
    // may be equal when a group does next to nothing, hence the comparison that allows a tie.
    uint64_t start = t->results[f][2 * pair], end = t->results[f][2 * pair + 1];
    EXPECT_GT(start, 0u) << label.name;
    EXPECT_GE(end, start) << label.name;
  }
  for (const char *expected : {"p0", "p1"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  EXPECT_EQ(ValidationMessages(), "");
}

// With the pool full, groups run untimed.
TEST_F(FrameGraphRun, GroupsPastTheTimestampPoolRunUntimed) {
  orzo_DestroyContext(context_);
  full_ = nullptr;
  context_ = Headless(Info(ORZO_CONTEXT_INFO_GPU_TIMESTAMPS));
  ASSERT_NE(context_, nullptr);
  orzo_gpu_timestamps *t = context_->timestamps;
  uint32_t f = context_->frame_in_flight & 1;
  // Leaves room for one query where a pair takes two, so the group must run without timing and the
  // count must stay as it is.
  context_->timestamps_written[f] = t->capacity - 1;
  const uint64_t sizes[] = {256};
  ASSERT_EQ(orzo_FlushFrameGraph(Chain(context_, sizes, 1)), 0);
  EXPECT_EQ(context_->timestamps_written[f], t->capacity - 1);
  // The count was set by hand and does not stand for written queries, so it is taken back before
  // the context goes on.
  context_->timestamps_written[f] = 0;
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(FrameGraphRun, ArenaBackingsGrowByHalfInWholeMebibytes) {
  // The graph only serves as the owner for which an arena is acquired. Its own buffer is not
  // placed before the steps below, so they start from an arena without a backing.
  orzo_frame_graph *graph = Chain(context_, std::vector<uint64_t>{64}.data(), 1);
  orzo_transient_arena *arena = orzo__acquire_transient_arena(context_, graph, 0);
  ASSERT_NE(arena, nullptr);
  struct step {
    uint64_t needed;
    uint64_t backing;
  };
  const step steps[] = {
      {100, 0x100000},  // at least 1 MiB
      {0x100000, 0x100000},  // fits: no new backing
      {0x133333, 0x200000},  // 1.2 MiB: 1.5 MiB rounded up to 2 MiB
      {0x300001, 0x400000},  // more than half again: what is needed, rounded up
  };
  // The order of the steps matters, since each one starts from the backing the last one left. From
  // 0x200000, half again is 0x300000, one byte short of the last request; so the request itself is
  // rounded up, to 0x400000.
  for (const step &s : steps) {
    ASSERT_EQ(orzo__ensure_arena_backing(context_, arena, 0, s.needed), 1);
    EXPECT_EQ(arena->backing[0]->size, s.backing) << s.needed;
  }
  // The peak is the largest size asked for, not the size of the backing. Four steps make two
  // replacements: the first one made the first backing and the second one fitted.
  EXPECT_EQ(arena->peak[0], 0x300001u);
  EXPECT_EQ(arena->replacements[0], 2u);
  orzo__release_graph_arenas(context_, graph);
  // Both frame slots are cleaned, so the backings that were replaced are let go and the list of
  // retired ones ends up empty.
  orzo__frame_cleanup(context_, 0);
  orzo__frame_cleanup(context_, 1);
  EXPECT_TRUE(orzo__transient_pool(context_)->retired[0].empty());
  EXPECT_EQ(orzo_FlushFrameGraph(graph), 0);
}

// Records the copy with plain Vulkan calls. A buffer here is a piece of a larger pool buffer, so
// the region starts at the buffer's own offset. The layout comes from the image's record, which
// must name the layout the graph left it in. The row length stays 0, which means tightly packed
// rows.
void copy_picture(orzo_command_list *list, void *) {
  orzo_resource_node *picture = orzo_GetPassInputResource(list, "picture");
  orzo_buffer *host = orzo_GetPassOutputBuffer(list, "host copy");
  ASSERT_TRUE(picture && picture->imported_image && host);
  VkBufferImageCopy region{};
  region.bufferOffset = host->offset;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {16, 16, 1};
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  vkCmdCopyImageToBuffer(cb, picture->imported_image->backend->image, VkImageLayout(picture->imported_image->layout),
                         orzo__vk_pool_buffer(host), 1, &region);
  RecordTransferToHostBarrier(cb);
}

// The first run builds the graph and the next two find it under its key, so the image handle noted
// in run 0 must come back in each of them. The second half shows the opposite for a graph without
// a key.
TEST_F(FrameGraphRun, TransientImageClearedByARenderPassIsKeptBetweenRuns) {
  orzo_buffer *host = HostBuffer(16 * 16 * 4);
  ASSERT_NE(host, nullptr);
  int frame_data = 7;
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, context_, &frame_data, sizeof frame_data);
  orzo_handle first{};
  for (int run = 0; run < 3; ++run) {
    std::memset(orzo_BufferData(host), 0, 16 * 16 * 4);
    orzo_frame_graph *graph = orzo_GetCachedFrameGraph(context_, &key);
    if (!graph) {
      ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "picture", &key), 1);
      orzo_image_resource_info info{VK_FORMAT_R8G8B8A8_UNORM, 0, 16, 16, 1, 1};
      orzo_resource_node *picture = orzo_AddTransientImageResource("picture", &info);
      orzo_SetResourceClearColor(picture, 0, 1, 0, 1);
      orzo_resource_node *copy = orzo_ImportBufferResource("host copy", host, nullptr);
      orzo_FlagResourceEssential(copy);
      orzo_BeginRenderPass("clear");
      orzo_ConnectOutput(picture);
      orzo_SetPassTask(no_op_task, nullptr);
      orzo_BeginTransferPass("read back");
      orzo_ConnectInput(picture);
      orzo_ConnectOutput(copy);
      orzo_SetPassTask(copy_picture, nullptr);
      graph = orzo_EndFrameGraph();
    }
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
    const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
    // The red byte is the lowest one in memory, so the clear colour (0, 1, 0, 1) reads as
    // 0xFF00FF00 on a little-endian machine.
    for (uint32_t i = 0; i < 16 * 16; ++i) ASSERT_EQ(read[i], 0xFF00FF00u) << "run " << run << " pixel " << i;
    ASSERT_EQ(graph->transients.size(), 1u);
    orzo_handle now = graph->transients[0].images[context_->frame_in_flight & 1];
    if (run == 0) first = now;
    EXPECT_EQ(now.value, first.value) << "the kept graph keeps its image";
  }
  // Drops the kept graph and what it holds before the second part begins.
  orzo_FlushCachedFrameGraphs(context_);

  // A graph no cache keeps lets its image go with its run.
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "one-off picture", nullptr), 1);
  orzo_image_resource_info info{VK_FORMAT_R8G8B8A8_UNORM, 0, 16, 16, 1, 1};
  orzo_resource_node *picture = orzo_AddTransientImageResource("picture", &info);
  orzo_FlagResourceEssential(picture);
  orzo_BeginRenderPass("clear");
  orzo_ConnectOutput(picture);
  orzo_SetPassTask(no_op_task, nullptr);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  // Executed directly and not flushed, because a flush would free the graph and with it the record
  // looked at on the next line.
  ASSERT_EQ(orzo__execute_frame_graph(context_, graph, nullptr), 1);
  EXPECT_TRUE(orzo_IsEmptyHandle(graph->transients[0].images[context_->frame_in_flight & 1]));
  // What a flush would have done is done by hand, in this order: the GPU finishes first, then the
  // context's queues are released, and the graph goes last.
  EXPECT_EQ(orzo_WaitForIdleDevice(device_), 0);
  orzo__release_context_queues(context_);
  orzo__destroy_frame_graph(graph);
  EXPECT_EQ(ValidationMessages(), "");
}

// One group of 16 x 16 covers the whole picture. Texels are fetched without a sampler from the
// image array at binding 1, and packUnorm4x8 puts red into the lowest byte, so the buffer holds
// the same words that a plain copy of the image would give.
const char kReadPicture[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 1) uniform texture2D images[];
layout(set = 0, binding = 5) buffer Buffers { uint values[]; } buffers[];
layout(push_constant) uniform Push { uint image; uint target; } push;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec4 c = texelFetch(images[push.image], p, 0);
    buffers[push.target].values[p.y * 16 + p.x] = packUnorm4x8(c);
}
)";

// Both indexes start at -1, the value of a refused request, so a task that did not run is noticed
// by the test's check for an index of at least 0.
struct read_picture_data {
  orzo_device *device;
  orzo_compute *compute;
  std::vector<int32_t> *buffer_indexes;
  int32_t image_index = -1;
  int32_t again = -1;
};

// The image index comes from the graph and is not released here. The index of the output buffer is
// acquired by hand, so it goes into the list that TearDown works through.
void read_picture(orzo_command_list *list, void *p) {
  auto *data = static_cast<read_picture_data *>(p);
  orzo_resource_node *picture = orzo_GetPassInputResource(list, "picture");
  orzo_buffer *values = orzo_GetPassOutputBuffer(list, "values");
  ASSERT_TRUE(picture && values);
  data->image_index = orzo_GetTransientImageBindlessIndex(list, picture, ORZO_BINDLESS_IMAGES);
  data->again = orzo_GetTransientImageBindlessIndex(list, picture, ORZO_BINDLESS_IMAGES);
  ASSERT_GE(data->image_index, 0);
  int32_t target = orzo_AcquireStorageBufferIndex(data->device, values);
  ASSERT_GE(target, 0);
  data->buffer_indexes->push_back(target);
  orzo_cmd_BindComputePipeline(list, data->compute);
  const uint32_t push[2] = {uint32_t(data->image_index), uint32_t(target)};
  orzo_cmd_SendPushConstants(list, push, sizeof push);
  orzo_cmd_DispatchCompute(list, 1, 1, 1);
}

// Wrong requests get -1: no storage flag for the storage binding, a buffer
// resource, a binding past the global set.
void refuse_indexes(orzo_command_list *list, void *p) {
  auto *results = static_cast<std::vector<int32_t> *>(p);
  orzo_resource_node *picture = orzo_GetPassOutputResource(list, "picture");
  // The three results keep the order of the calls. The first two name a real picture with a
  // binding it cannot have here; the third passes no resource at all.
  results->push_back(orzo_GetTransientImageBindlessIndex(list, picture, ORZO_BINDLESS_STORAGE_IMAGES));
  results->push_back(orzo_GetTransientImageBindlessIndex(list, picture, ORZO_BINDLESS_BINDING_COUNT));
  results->push_back(orzo_GetTransientImageBindlessIndex(list, nullptr, ORZO_BINDLESS_IMAGES));
}

// Into the graph being built: a render pass that clears the picture (and
// asks for wrong indexes), a compute pass that reads all its 16 x 16 texels
// into a transient buffer, and a copy of that buffer into the host buffer.
void AddClearReadAndCopy(orzo_resource_node *picture, orzo_buffer *host, read_picture_data *data,
                         std::vector<int32_t> *refused) {
  // The same 1024 bytes that copy_values copies, which is why this helper can use that task for
  // its last pass. The caller has already declared the picture, with its clear colour, in the
  // graph being built.
  orzo_buffer_resource_info buffer_info{0, 0, 16 * 16 * 4};
  orzo_resource_node *values = orzo_AddTransientBufferResource("values", &buffer_info);
  orzo_resource_node *copy = orzo_ImportBufferResource("host copy", host, nullptr);
  orzo_FlagResourceEssential(copy);
  orzo_BeginRenderPass("clear");
  orzo_ConnectOutput(picture);
  orzo_SetPassTask(refuse_indexes, refused);
  orzo_BeginComputePass("read");
  orzo_ConnectInput(picture);
  orzo_ConnectOutput(values);
  orzo_SetPassTask(read_picture, data);
  orzo_BeginTransferPass("copy");
  orzo_ConnectInput(values);
  orzo_ConnectOutput(copy);
  orzo_SetPassTask(copy_values, nullptr);
}

// The render pass clears the picture, the shader reads it through the index the graph handed out,
// and a copy brings the texels back to the CPU. Afterwards the index has to stay taken for a while
// and then come free.
TEST_F(FrameGraphRun, ComputeReadsATransientImageThroughItsBindlessIndex) {
  orzo_handle shader = orzo_CreateShader(device_, kReadPicture, ORZO_SHADER_COMPUTE, "read picture", nullptr, 1);
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  shaders_.push_back(shader);
  compute_ = orzo_CreateCompute(device_, "read picture", shader);
  orzo_compute *compute = (orzo_compute *)orzo_GetCheckedObject(&compute_);
  ASSERT_NE(compute, nullptr);
  orzo_buffer *host = HostBuffer(16 * 16 * 4);
  ASSERT_NE(host, nullptr);
  std::memset(orzo_BufferData(host), 0, 16 * 16 * 4);

  read_picture_data data{device_, compute, &indexes_};
  std::vector<int32_t> refused;
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "read picture", nullptr), 1);
  orzo_image_resource_info info{VK_FORMAT_R8G8B8A8_UNORM, 0, 16, 16, 1, 1};
  orzo_resource_node *picture = orzo_AddTransientImageResource("picture", &info);
  // No draw touches the picture, so this clear colour is the whole content the shader can find in
  // it.
  orzo_SetResourceClearColor(picture, 0, 1, 0, 1);
  AddClearReadAndCopy(picture, host, &data, &refused);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);

  EXPECT_EQ(refused, (std::vector<int32_t>{-1, -1, -1}));
  ASSERT_GE(data.image_index, 0);
  EXPECT_EQ(data.again, data.image_index) << "the first index is kept for the frame";
  const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
  for (uint32_t i = 0; i < 16 * 16; ++i) ASSERT_EQ(read[i], 0xFF00FF00u) << "pixel " << i;
  // The one-off graph's image went with its run, and its index with it.
  EXPECT_EQ(orzo_WaitForIdleDevice(device_), 0);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, data.image_index, ORZO_BINDLESS_IMAGES), 1)
      << "kept while frames that used it may still run";
  // An idle GPU is not enough to free the index; the device's updates do that. After three of them
  // it must be free.
  for (int update = 0; update < 3; ++update) orzo_UpdateDevice(device_);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, data.image_index, ORZO_BINDLESS_IMAGES), 0);
  EXPECT_EQ(ValidationMessages(), "");
}

// A draw whose vertex and fragment shaders read a storage buffer through
// the bindless array, then a compute pass that writes that buffer: the
// render pass never declared the buffer, yet the write must wait for both
// shaders' reads (the validation layer's synchronisation check sees every
// buffer of the array as read by the draw).
const char kReadingVertex[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 0, binding = 5) readonly buffer Buffers { uint values[]; } buffers[];
layout(push_constant) uniform Push { uint source; } push;
layout(location = 0) flat out uint seen;
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    seen = buffers[push.source].values[0];
}
)";
// The result joins the word the vertex shader read with the one read here, so the output depends
// on the reads of both stages.
const char kReadingFragment[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 0, binding = 5) readonly buffer Buffers { uint values[]; } buffers[];
layout(push_constant) uniform Push { uint source; } push;
layout(location = 0) flat in uint seen;
layout(location = 0) out vec4 result;
void main() { result = unpackUnorm4x8(seen | buffers[push.source].values[1]); }
)";

struct reading_draw_data {
  orzo_pipeline_template *pipeline;
  int32_t source;
};

// Runs inside the render pass, so the pipeline is asked for with the list it will be recorded
// into. The one push constant word is the index that both shaders use to find the buffer.
void reading_draw(orzo_command_list *list, void *p) {
  auto *data = static_cast<reading_draw_data *>(p);
  orzo_pipeline *pipeline = orzo_GetPipeline(data->pipeline, list);
  ASSERT_NE(pipeline, nullptr);
  orzo_cmd_BindPipeline(list, pipeline);
  orzo_cmd_ViewPort(list, {0, 0, 16, 16, 0, 1});
  orzo_cmd_Scissor(list, {0, 0, 16, 16});
  const uint32_t push = uint32_t(data->source);
  orzo_cmd_SendPushConstants(list, &push, sizeof push);
  orzo_cmd_Draw(list, 3, 1, 0, 0);
}

// The buffer the compute pass writes is the one the draw may read, but the draw's pass does not
// say so to the graph. The values alone could come out right by luck; the empty list of validation
// messages at the end is the real proof of the ordering.
TEST_F(FrameGraphRun, AComputeWriteWaitsForTheDrawsThatCouldReadTheBufferThroughTheBindlessArray) {
  orzo_compute *compute = Compute();
  ASSERT_NE(compute, nullptr);
  shaders_.push_back(orzo_CreateShader(device_, kReadingVertex, ORZO_SHADER_VERTEX, "reading vertex", nullptr, 1));
  shaders_.push_back(
      orzo_CreateShader(device_, kReadingFragment, ORZO_SHADER_FRAGMENT, "reading fragment", nullptr, 1));
  ASSERT_FALSE(orzo_IsEmptyHandle(shaders_[0]));
  ASSERT_FALSE(orzo_IsEmptyHandle(shaders_[1]));
  orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device_, "reading draw");
  templates_.push_back(t);
  orzo_SetPipelineShaders(t, shaders_[0], shaders_[1]);
  orzo_SetPipelineDisableVertexInput(t);

  orzo_buffer_info buffer_info;
  orzo_CreateBufferInfo(&buffer_info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_DEVICE);
  // A device buffer and not a transient one: its index is acquired once, before the graphs, and
  // the draws of both runs read through it.
  orzo_buffer *values = orzo_CreateBuffer(device_, kCount * 4, &buffer_info);
  ASSERT_NE(values, nullptr);
  buffers_.push_back(values);
  const int32_t source = orzo_AcquireStorageBufferIndex(device_, values);
  ASSERT_GE(source, 0);
  indexes_.push_back(source);
  orzo_buffer *host = HostBuffer(kCount * 4);
  ASSERT_NE(host, nullptr);

  reading_draw_data draw{t, source};
  fill_data fill{device_, compute, &indexes_};
  // In the second run the draw reads what the fill of the first run wrote, so the order between
  // two executions is covered as well.
  for (int run = 0; run < 2; ++run) {
    std::memset(orzo_BufferData(host), 0, kCount * 4);
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "draw then fill", nullptr), 1);
    orzo_image_resource_info info{VK_FORMAT_R8G8B8A8_UNORM, 0, 16, 16, 1, 1};
    orzo_resource_node *picture = orzo_AddTransientImageResource("picture", &info);
    orzo_resource_node *buffer = orzo_ImportBufferResource("values", values, nullptr);
    orzo_resource_node *copy = orzo_ImportBufferResource("host copy", host, nullptr);
    orzo_FlagResourceEssential(copy);
    orzo_BeginRenderPass("draw");
    orzo_ConnectOutput(picture);
    orzo_SetPassTask(reading_draw, &draw);
    // The fill reads the picture only to run after the draw.
    orzo_BeginComputePass("fill");
    orzo_ConnectInput(picture);
    orzo_ConnectOutput(buffer);
    orzo_SetPassTask(fill_values, &fill);
    orzo_BeginTransferPass("copy");
    orzo_ConnectInput(buffer);
    orzo_ConnectOutput(copy);
    orzo_SetPassTask(copy_values, nullptr);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
    const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(read[i], i * 3) << "run " << run << " value " << i;
  }
  EXPECT_EQ(ValidationMessages(), "");
}

// A provider that only sizes its transient image (and returns no image)
// leaves a transient of that size, made by the graph: here a 4 x 4
// declaration the provider makes 16 x 16, cleared, then read whole.
orzo_image *sixteen_square(orzo_context *, orzo_resource_node *node) {
  // Sets the size on the node before the graph makes the image, so the 4 x 4 of the declaration no
  // longer counts. The null result says that no image of the provider's own is to be used.
  orzo_SetResourceWidth(node, 16);
  orzo_SetResourceHeight(node, 16);
  return nullptr;
}

// Uses the same passes as the test of the bindless index above, and they expect 16 x 16 texels.
// Were the image still 4 x 4, most of the 256 words compared at the end would lie outside it.
TEST_F(FrameGraphRun, AProviderThatOnlySizesATransientImageGetsOneOfThatSize) {
  orzo_handle shader = orzo_CreateShader(device_, kReadPicture, ORZO_SHADER_COMPUTE, "read picture", nullptr, 1);
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  shaders_.push_back(shader);
  compute_ = orzo_CreateCompute(device_, "read picture", shader);
  orzo_compute *compute = (orzo_compute *)orzo_GetCheckedObject(&compute_);
  ASSERT_NE(compute, nullptr);
  orzo_buffer *host = HostBuffer(16 * 16 * 4);
  ASSERT_NE(host, nullptr);
  std::memset(orzo_BufferData(host), 0, 16 * 16 * 4);

  read_picture_data data{device_, compute, &indexes_};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "sized picture", nullptr), 1);
  orzo_image_resource_info info{VK_FORMAT_R8G8B8A8_UNORM, 0, 4, 4, 1, 1};
  orzo_resource_node *picture = orzo_AddTransientImageResource("picture", &info);
  orzo_SetResourceImageProvider(picture, sixteen_square);
  orzo_SetResourceClearColor(picture, 0, 1, 0, 1);
  std::vector<int32_t> refused;
  AddClearReadAndCopy(picture, host, &data, &refused);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);

  ASSERT_GE(data.image_index, 0) << "the sized transient was made";
  const uint32_t *read = (const uint32_t *)orzo_BufferData(host);
  for (uint32_t i = 0; i < 16 * 16; ++i) ASSERT_EQ(read[i], 0xFF00FF00u) << "pixel " << i;
  EXPECT_EQ(ValidationMessages(), "");
}

// A chain of render passes over transient images of falling then rising
// size (the shape of a bloom chain): each pass samples the previous image
// and clears its own; the last one clears an imported target.
orzo_frame_graph *ImageChain(orzo_context *context, orzo_image *target) {
  orzo_BeginComputeFrameGraph(context, "image chain", nullptr);
  static const char *names[] = {"a", "b", "c", "d"};
  static const char *passes[] = {"into a", "into b", "into c", "into d", "into target"};
  // The sides fall from 64 to 16 and rise to 32 again, so that c is smaller than a, and d as large
  // as b. Each of the two later images can then fit where an earlier one was.
  const uint32_t sides[] = {64, 32, 16, 32};
  std::vector<orzo_resource_node *> nodes;
  for (uint32_t i = 0; i < 4; ++i) {
    orzo_image_resource_info info{VK_FORMAT_R8G8B8A8_UNORM, 0, sides[i], sides[i], 0, 0};
    nodes.push_back(orzo_AddTransientImageResource(names[i], &info));
    // The four transients get different shades of blue, while the target is cleared to green. The
    // final check reads only the target.
    orzo_SetResourceClearColor(nodes.back(), 0, 0, float(i) / 4, 1);
  }
  orzo_resource_node *out = orzo_ImportImageResource("target", target, nullptr);
  orzo_SetResourceClearColor(out, 0, 1, 0, 1);
  orzo_FlagResourceEssential(out);
  nodes.push_back(out);
  for (uint32_t i = 0; i < 5; ++i) {
    orzo_BeginRenderPass(passes[i]);
    // The first pass reads nothing. Pass 2, for instance, reads b and writes c, so a, last read by
    // pass 1, is free by the time c begins.
    if (i) orzo_ConnectInput(nodes[i - 1]);
    orzo_ConnectOutput(nodes[i]);
    orzo_SetPassTask(no_op_task, nullptr);
  }
  return orzo_EndFrameGraph();
}

// Transient images whose lives do not overlap share their arena's memory:
// c takes the memory a left, d the memory b left, and the run stays clean
// under the validation layer's synchronisation checks.
TEST_F(FrameGraphRun, TransientImagesWhoseLivesDoNotOverlapShareMemory) {
  orzo_image_info info = orzo_CreateImageInfo(32, 32);
  info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_image *target = orzo_GetImage(images_.back());
  ASSERT_NE(target, nullptr);
  uint64_t backings = 0;
  // Each run handles two graphs: one placed by hand, so that its records can be inspected, then a
  // fresh one that is really flushed and read back. The second run must find the memory of the
  // first.
  for (int run = 0; run < 2; ++run) {
    orzo_frame_graph *graph = ImageChain(context_, target);
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    ASSERT_EQ(orzo__place_transients(context_, graph), 1);
    const orzo_transient_record *a = Record(graph, "a"), *b = Record(graph, "b");
    const orzo_transient_record *c = Record(graph, "c"), *d = Record(graph, "d");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_GE(a->category, 2u) << "images are placed by memory type";
    EXPECT_EQ(c->category, a->category);
    EXPECT_NE(a->offset, b->offset) << "a and b live together in \"into b\"";
    EXPECT_EQ(c->offset, a->offset);
    EXPECT_EQ(d->offset, b->offset);
    // Places are kept per frame slot, so the slot in use now is the one to compare.
    uint32_t s = context_->frame_in_flight & 1;
    EXPECT_EQ(c->image_places[s].memory, a->image_places[s].memory);
    EXPECT_NE(a->node->imported_image, c->node->imported_image) << "two images over one memory";
    // c takes over a's memory after the pass that sampled a: its first
    // barrier waits for that fragment-shader read.
    const orzo_pass_group &into_c = graph->pass_groups[c->node->producer_group];
    // The barrier that first touches c must name the fragment-shader stage as its source, as this
    // is where a was last read. Without it c could be cleared while a is still being sampled from
    // the same memory.
    bool ordered = false;
    for (const orzo_planned_barrier &barrier : into_c.barriers.images_before)
      if (barrier.node == c->node) ordered = (barrier.src_stage & VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT) != 0;
    EXPECT_TRUE(ordered) << "the hand-over of aliased memory is ordered";
    ASSERT_EQ(graph->transient_statistics_count, 1u);
    const orzo_transient_statistics &stats = graph->transient_statistics[0];
    EXPECT_EQ(stats.record_count, 4u);
    EXPECT_EQ(stats.unaliased_size, a->size + b->size + c->size + d->size);
    // Two images' worth of memory holds four: c lies inside a's part and d inside b's. The
    // unaliased size, checked above, is what the four would take side by side.
    EXPECT_LE(stats.placed_size, a->size + b->size);
    // Undone from the inside out: the images first, then the arenas they lie in, then the frame
    // slot, and the graph that holds the records last.
    orzo__release_transient_images(graph);
    orzo__release_graph_arenas(context_, graph);
    orzo__frame_cleanup(context_, context_->frame_in_flight);
    orzo__destroy_frame_graph(graph);

    ASSERT_EQ(orzo_FlushFrameGraph(ImageChain(context_, target)), 0);
    std::vector<uint32_t> pixels(32 * 32);
    ASSERT_EQ(orzo_CopyImageToData(device_, target, pixels.data()), 1);
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    EXPECT_EQ(pixels[32 * 32 - 1], 0xFF00FF00u);
    // The count after the first run is the base line, as the number of backings the first
    // placement needs is not the point here. The second run must not add to it.
    if (run == 0)
      backings = orzo__transient_pool(context_)->backings_made;
    else
      EXPECT_EQ(orzo__transient_pool(context_)->backings_made, backings) << "the arena memory is reused";
  }
  EXPECT_EQ(ValidationMessages(), "");
}

// Copies and blits between frame-graph image resources: a render pass
// clears a transient picture, a transfer pass copies (or blits) its level 0
// into an imported image, which then reads the clear colour.
struct copy_data {
  // Both results start at -1, so a copy that was refused (0) can be told from a task that did not
  // run.
  bool blit;
  int result;
  int unconnected;
};

void copy_picture_to_target(orzo_command_list *list, void *p) {
  auto *data = static_cast<copy_data *>(p);
  orzo_resource_node *picture = orzo_GetPassInputResource(list, "picture");
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "target");
  // The result is stored and checked by the test after the flush. Both calls take level 0 of the
  // source and level 0 of the target.
  data->result = data->blit ? orzo_cmd_BlitResourceMip(list, picture, target, 0, 0)
                            : orzo_cmd_CopyResourceMip(list, picture, target, 0, 0);
  RecordTransferToHostBarrier(orzo__command_buffer_of(list));
}

void copy_unconnected(orzo_command_list *list, void *p) {
  auto *data = static_cast<copy_data *>(p);
  orzo_resource_node *picture = orzo_GetPassOutputResource(list, "picture");
  orzo_frame_graph *graph = picture->graph;
  // The target is a resource of the graph that this pass does not connect.
  orzo_resource_node *target = nullptr;
  // The pass does not connect the target, so it is searched for by name in the graph's whole list
  // of resources.
  for (orzo_resource_node &node : graph->resources)
    if (std::strcmp(node.name, "target") == 0) target = &node;
  data->unconnected = orzo_cmd_CopyResourceMip(list, picture, target, 0, 0);
}

class FrameGraphImageCopies : public FrameGraphRun, public testing::WithParamInterface<bool> {};

TEST_P(FrameGraphImageCopies, ATransferPassCopiesOneResourceIntoAnother) {
  orzo_image_info info = orzo_CreateImageInfo(16, 16);
  info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_image *target_image = orzo_GetImage(images_.back());
  ASSERT_NE(target_image, nullptr);
  // The parameter chooses between blit and copy. The rest of the test is the same for both, since
  // source and target agree in size and a blit must then give the same pixels.
  copy_data data{GetParam(), -1, -1};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "copies", nullptr), 1);
  orzo_image_resource_info picture_info{VK_FORMAT_R8G8B8A8_UNORM, 0, 16, 16, 0, 0};
  orzo_resource_node *picture = orzo_AddTransientImageResource("picture", &picture_info);
  orzo_SetResourceClearColor(picture, 0, 0, 1, 1);
  orzo_resource_node *target = orzo_ImportImageResource("target", target_image, nullptr);
  orzo_FlagResourceEssential(target);
  orzo_BeginRenderPass("paint");
  orzo_ConnectOutput(picture);
  // The render pass needs no draw, as its clear paints the picture. Its task uses the occasion to
  // try a copy into a resource it did not connect, which must be refused.
  orzo_SetPassTask(copy_unconnected, &data);
  orzo_BeginTransferPass("copy");
  orzo_ConnectInput(picture);
  orzo_ConnectOutput(target);
  orzo_SetPassTask(copy_picture_to_target, &data);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
  EXPECT_EQ(data.result, 1);
  EXPECT_EQ(data.unconnected, 0) << "a resource the pass does not connect is refused";
  std::vector<uint32_t> pixels(16 * 16);
  ASSERT_EQ(orzo_CopyImageToData(device_, target_image, pixels.data()), 1);
  // Opaque blue: the blue byte lies above red and green, so (0, 0, 1, 1) reads as 0xFFFF0000.
  for (uint32_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xFFFF0000u) << i;
  EXPECT_EQ(ValidationMessages(), "");
}

INSTANTIATE_TEST_SUITE_P(CopyOrBlit, FrameGraphImageCopies, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("Blit") : std::string("Copy");
                         });

// Writes green through the storage image array at binding 6, in groups of 8 x 8. A level of 16 x
// 16 takes 2 x 2 groups; a level of 2 x 2 takes one group, whose stores outside the image have no
// effect.
const char kFillMip[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 6, rgba8) uniform writeonly image2D images[];
layout(push_constant) uniform Push { uint image; } push;
void main() { imageStore(images[nonuniformEXT(push.image)], ivec2(gl_GlobalInvocationID.xy), vec4(0, 1, 0, 1)); }
)";

// Filled by the task and read after the flush: the indexes are copied into the vector, so the test
// does not depend on how long the graph's own array lives.
struct mip_data {
  orzo_device *device;
  orzo_compute *compute;
  std::vector<int32_t> indexes;
  bool in_use = false;
  bool same_again = false;
};

void fill_mip_zero(orzo_command_list *list, void *p) {
  auto *data = static_cast<mip_data *>(p);
  orzo_resource_node *picture = orzo_GetPassOutputResource(list, "picture");
  const int32_t *indexes = orzo_GetTransientMipBindlessIndexes(list, picture, ORZO_BINDLESS_STORAGE_IMAGES);
  ASSERT_NE(indexes, nullptr);
  ASSERT_EQ(orzo_GetResourceMipLevels(picture), 3u);
  data->indexes.assign(indexes, indexes + 3);
  // Compares the pointers, not the contents: a second request in the same execution must give back
  // the same array.
  data->same_again = orzo_GetTransientMipBindlessIndexes(list, picture, ORZO_BINDLESS_STORAGE_IMAGES) == indexes;
  // Starts as true and is joined with the answer for each level, so one index that is not in use
  // makes it false.
  data->in_use = true;
  for (int32_t index : data->indexes)
    data->in_use = data->in_use && orzo_IsBindlessIndexInUse(data->device, index, ORZO_BINDLESS_STORAGE_IMAGES);
  EXPECT_EQ(orzo_GetTransientMipBindlessIndexes(list, picture, 99), nullptr);
  orzo_cmd_BindComputePipeline(list, data->compute);
  // The first entry belongs to level 0, the level that the copy pass reads afterwards. The other
  // two levels are not written.
  const uint32_t push = uint32_t(indexes[0]);
  orzo_cmd_SendPushConstants(list, &push, sizeof push);
  orzo_cmd_DispatchCompute(list, 2, 2, 1);
}

// Per-mip storage indexes of a transient image: one distinct index per
// level, written with a view of that level (the compute pass fills level 0
// through its index, a copy of level 0 shows it); they go back, with the
// views, once the frame is done.
TEST_F(FrameGraphRun, PerMipIndexesWriteOneLevelEachAndGoBackAfterTheFrame) {
  shaders_.push_back(orzo_CreateShader(device_, kFillMip, ORZO_SHADER_COMPUTE, "fill mip", nullptr, 1));
  orzo_handle compute = orzo_CreateCompute(device_, "fill mip", shaders_.back());
  mip_data data{device_, (orzo_compute *)orzo_GetCheckedObject(&compute), {}};
  ASSERT_NE(data.compute, nullptr);
  orzo_image_info info = orzo_CreateImageInfo(16, 16);
  info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_image *target_image = orzo_GetImage(images_.back());
  copy_data copy{false, -1, -1};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "mips", nullptr), 1);
  // Three levels for a picture of 16 x 16, that is 16, 8 and 4 texels a side, hence the three
  // indexes expected below.
  orzo_image_resource_info picture_info{VK_FORMAT_R8G8B8A8_UNORM, 0, 16, 16, 3, 0};
  orzo_resource_node *picture = orzo_AddTransientImageResource("picture", &picture_info);
  orzo_resource_node *target = orzo_ImportImageResource("target", target_image, nullptr);
  orzo_FlagResourceEssential(target);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(picture);
  orzo_SetPassTask(fill_mip_zero, &data);
  orzo_BeginTransferPass("copy");
  orzo_ConnectInput(picture);
  orzo_ConnectOutput(target);
  orzo_SetPassTask(copy_picture_to_target, &copy);
  ASSERT_EQ(orzo_FlushFrameGraph(orzo_EndFrameGraph()), 0);
  ASSERT_EQ(data.indexes.size(), 3u);
  EXPECT_TRUE(data.in_use);
  EXPECT_TRUE(data.same_again) << "one array per execution";
  EXPECT_NE(data.indexes[0], data.indexes[1]);
  EXPECT_NE(data.indexes[1], data.indexes[2]);
  EXPECT_EQ(copy.result, 1);
  std::vector<uint32_t> pixels(16 * 16);
  ASSERT_EQ(orzo_CopyImageToData(device_, target_image, pixels.data()), 1);
  for (uint32_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xFF00FF00u) << i;
  for (int32_t index : data.indexes)
    EXPECT_TRUE(orzo_IsBindlessIndexInUse(device_, index, ORZO_BINDLESS_STORAGE_IMAGES)) << "held until released";
  orzo_UpdateDevice(device_);
  orzo_UpdateDevice(device_);
  for (int32_t index : data.indexes)
    EXPECT_FALSE(orzo_IsBindlessIndexInUse(device_, index, ORZO_BINDLESS_STORAGE_IMAGES)) << index;
  // This pipeline's handle is a local one, not the fixture's compute_, so the test frees it
  // itself. The shader is in the fixture's list and goes in TearDown.
  orzo_FreeCompute(compute);
  EXPECT_EQ(ValidationMessages(), "");
}

// A size provider that shrinks an image below the levels its description
// asks for (7 levels, made 2 x 2): the image gets the levels its size has,
// its per-mip indexes are that many, and the barriers over it name no level
// beyond them (the validation layer stays silent).
orzo_image *two_square(orzo_context *, orzo_resource_node *node) {
  // Overrides the declared size before the image is made, as sixteen_square does, but towards a
  // smaller one.
  orzo_SetResourceWidth(node, 2);
  orzo_SetResourceHeight(node, 2);
  return nullptr;
}

struct shrunk_data {
  orzo_compute *compute;
  uint32_t levels = 0;
  bool indexes = false;
};

void fill_shrunk_mip_zero(orzo_command_list *list, void *p) {
  auto *data = static_cast<shrunk_data *>(p);
  orzo_resource_node *picture = orzo_GetPassOutputResource(list, "picture");
  const int32_t *indexes = orzo_GetTransientMipBindlessIndexes(list, picture, ORZO_BINDLESS_STORAGE_IMAGES);
  data->indexes = indexes != nullptr;
  // Read from the image that was really made, not from the declaration, which still asks for 7
  // levels.
  data->levels = picture && picture->imported_image ? picture->imported_image->info.mip_levels : 0;
  // The missing array is already noted in the struct for the test to report; there is nothing to
  // dispatch without an index.
  if (!indexes) return;
  orzo_cmd_BindComputePipeline(list, data->compute);
  const uint32_t push = uint32_t(indexes[0]);
  orzo_cmd_SendPushConstants(list, &push, sizeof push);
  orzo_cmd_DispatchCompute(list, 1, 1, 1);
}

TEST_F(FrameGraphRun, AnImageSizedBelowItsLevelsGetsTheLevelsItsSizeHas) {
  shaders_.push_back(orzo_CreateShader(device_, kFillMip, ORZO_SHADER_COMPUTE, "fill mip", nullptr, 1));
  orzo_handle compute = orzo_CreateCompute(device_, "fill mip", shaders_.back());
  shrunk_data data{(orzo_compute *)orzo_GetCheckedObject(&compute)};
  ASSERT_NE(data.compute, nullptr);
  orzo_image_info info = orzo_CreateImageInfo(2, 2);
  info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_image *target_image = orzo_GetImage(images_.back());
  copy_data copy{false, -1, -1};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "shrunk mips", nullptr), 1);
  // The copy reads level 0 into a target of 2 x 2, the size the provider chooses and not the 16 x
  // 16 given here.
  orzo_image_resource_info picture_info{VK_FORMAT_R8G8B8A8_UNORM, 0, 16, 16, 7, 0};
  orzo_resource_node *picture = orzo_AddTransientImageResource("picture", &picture_info);
  orzo_SetResourceImageProvider(picture, two_square);
  orzo_resource_node *target = orzo_ImportImageResource("target", target_image, nullptr);
  orzo_FlagResourceEssential(target);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(picture);
  orzo_SetPassTask(fill_shrunk_mip_zero, &data);
  orzo_BeginTransferPass("copy");
  orzo_ConnectInput(picture);
  orzo_ConnectOutput(target);
  orzo_SetPassTask(copy_picture_to_target, &copy);
  ASSERT_EQ(orzo_FlushFrameGraph(orzo_EndFrameGraph()), 0);
  EXPECT_TRUE(data.indexes);
  // A full chain halves the longer side until it is 1: 2, then 1, which makes two levels.
  EXPECT_EQ(data.levels, 2u) << "a 2 x 2 image has two levels";
  EXPECT_EQ(copy.result, 1);
  orzo_FreeCompute(compute);
  EXPECT_EQ(ValidationMessages(), "");
}

// A transient image stays bound where it was while its description and its
// place in the arena hold; when the arena's memory is replaced it is made
// again over the new memory (the old one goes once its frame is done).
TEST_F(FrameGraphRun, ATransientImageIsRemadeWhenItsArenaMemoryChanges) {
  // Places one graph three times without running it. The second placement finds nothing changed
  // and keeps the image; before the third the arena gets new memory, and the image must be made
  // anew.
  orzo_image_info info = orzo_CreateImageInfo(32, 32);
  info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_frame_graph *graph = ImageChain(context_, orzo_GetImage(images_.back()));
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  uint32_t s = context_->frame_in_flight & 1;
  ASSERT_EQ(orzo__place_transients(context_, graph), 1);
  const orzo_transient_record *c = Record(graph, "c");
  orzo_handle first = c->images[s];
  orzo_transient_arena *arena = graph->arenas.at(0);
  // The arenas are given back and the slot cleaned after each placement, so that the next one can
  // take the same arena again. The check on graph->arenas confirms that it did.
  orzo__release_graph_arenas(context_, graph);
  orzo__frame_cleanup(context_, context_->frame_in_flight);

  ASSERT_EQ(orzo__place_transients(context_, graph), 1);
  EXPECT_EQ(c->images[s].value, first.value) << "same description, same place: kept";
  ASSERT_EQ(graph->arenas.at(0), arena);
  // One byte more than the arena has now is enough to force a replacement of its memory. It is
  // done while the graph holds the arena, between the second and the third placement.
  ASSERT_EQ(orzo__ensure_arena_backing(context_, arena, s, arena->memory_size[s] + 1), 1);
  orzo__release_graph_arenas(context_, graph);
  orzo__frame_cleanup(context_, context_->frame_in_flight);

  ASSERT_EQ(orzo__place_transients(context_, graph), 1);
  EXPECT_NE(c->images[s].value, first.value) << "new memory: a new image over it";
  EXPECT_EQ(c->image_places[s].memory, (void *)arena->memory[s]);
  // The old image must outlive the placement that replaced it, as frames still running could use
  // it. Two updates later its handle no longer leads to an image.
  EXPECT_NE(orzo_GetImage(first), nullptr) << "the old image waits for its frame";
  orzo_UpdateDevice(device_);
  orzo_UpdateDevice(device_);
  EXPECT_EQ(orzo_GetImage(first), nullptr);
  // The graph was not flushed, so its images, its arenas and the graph itself are released here,
  // in that order.
  orzo__release_transient_images(graph);
  orzo__release_graph_arenas(context_, graph);
  orzo__frame_cleanup(context_, context_->frame_in_flight);
  orzo__destroy_frame_graph(graph);
  EXPECT_EQ(ValidationMessages(), "");
}

// Render groups: an imported image cleared by its render pass, a draw into
// its right half, read back; with dynamic rendering and with classic render
// passes (device flag 0x100).
class FrameGraphRender : public FrameGraphRun, public testing::WithParamInterface<uint32_t> {
 protected:
  // The test parameter is passed on as device flags: 0 takes the default way of rendering, the
  // other value classic render passes.
  uint32_t DeviceFlags() const override { return GetParam(); }
};

struct draw_data {
  orzo_pipeline_template *pipeline;
  float colour[4];
  int drawn;
};

void draw_right_half(orzo_command_list *list, void *p) {
  auto *data = static_cast<draw_data *>(p);
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "target");
  ASSERT_NE(target, nullptr);
  // Checked inside the task, because this state of the list holds only while the group is being
  // recorded. The pipeline asked for below has to match these formats.
  EXPECT_EQ(list->inside_rendering, 1u);
  EXPECT_EQ(list->render_state.colour_attachment_count, 1u);
  EXPECT_EQ(list->render_state.colour_formats[0], uint32_t(VK_FORMAT_R8G8B8A8_UNORM));
  orzo_pipeline *pipeline = orzo_GetPipeline(data->pipeline, list);
  ASSERT_NE(pipeline, nullptr);
  orzo_cmd_BindPipeline(list, pipeline);
  orzo_cmd_ViewPort(list, {0, 0, 64, 64, 0, 1});
  // The viewport covers the whole image and the triangle fills it; the scissor alone limits the
  // draw to columns 32 to 63. The left half therefore keeps the clear colour.
  orzo_cmd_Scissor(list, {32, 0, 32, 64});
  orzo_cmd_SendPushConstants(list, data->colour, 16);
  orzo_cmd_Draw(list, 3, 1, 0, 0);
  data->drawn++;
}

// Draws into an imported image and reads back both halves, so that a missing clear, a missing draw
// and a misplaced scissor each show as a wrong colour in a known place.
TEST_P(FrameGraphRender, ClearThenDrawIntoTheRightHalf) {
  orzo_image_info info = orzo_CreateImageInfo(64, 64);
  info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_image *image = orzo_GetImage(images_.back());
  ASSERT_NE(image, nullptr);
  // Makes sure that the run meant for classic render passes really uses them and does not repeat
  // the other kind.
  if (GetParam() & ORZO_DEVICE_FLAG_NO_DYNAMIC_RENDERING) {
    ASSERT_TRUE(device_->flags & ORZO_DEVICE_FLAG_LEGACY_RENDER_PASSES);
  }
  shaders_.push_back(orzo_CreateShader(device_, kCoverVertex, ORZO_SHADER_VERTEX, "cover", nullptr, 1));
  shaders_.push_back(orzo_CreateShader(device_, kPushColour, ORZO_SHADER_FRAGMENT, "push colour", nullptr, 1));
  orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device_, "right half");
  templates_.push_back(t);
  orzo_SetPipelineShaders(t, shaders_[0], shaders_[1]);
  orzo_SetPipelineDisableVertexInput(t);

  draw_data data{t, {0.0f, 1.0f, 1.0f, 1.0f}, 0};
  // The second run finds the image as the first run and the readback left it, so the graph has to
  // bring it back into a state it can render to.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "right half", nullptr), 1);
    orzo_resource_node *target = orzo_ImportImageResource("target", image, nullptr);
    ASSERT_NE(target, nullptr);
    orzo_SetResourceClearColor(target, 1, 0, 0, 1);
    orzo_FlagResourceEssential(target);
    orzo_BeginRenderPass("draw");
    orzo_ConnectOutput(target);
    orzo_SetPassTask(draw_right_half, &data);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
    ASSERT_EQ(data.drawn, run + 1);
    std::vector<uint32_t> pixels(64 * 64);
    ASSERT_EQ(orzo_CopyImageToData(device_, image, pixels.data()), 1);
    // Every column is compared but only each seventh row, which is enough for an edge that runs
    // from top to bottom. Red reads as 0xFF0000FF and the drawn (0, 1, 1, 1) as 0xFFFFFF00.
    for (uint32_t y = 0; y < 64; y += 7)
      for (uint32_t x = 0; x < 64; ++x)
        ASSERT_EQ(pixels[y * 64 + x], x < 32 ? 0xFF0000FFu : 0xFFFFFF00u) << "run " << run << " at " << x << ", " << y;
  }
  EXPECT_EQ(ValidationMessages(), "");
}

void draw_multisampled_right_half(orzo_command_list *list, void *p) {
  auto *data = static_cast<draw_data *>(p);
  EXPECT_EQ(list->render_state.sample_count, 4u);
  // The pass writes two images, yet only the multisampled one counts as a colour attachment. A
  // pipeline made for two would not fit this group.
  EXPECT_EQ(list->render_state.colour_attachment_count, 1u) << "the resolve target is no colour attachment";
  orzo_pipeline *pipeline = orzo_GetPipeline(data->pipeline, list);
  ASSERT_NE(pipeline, nullptr);
  orzo_cmd_BindPipeline(list, pipeline);
  // The covered area starts a quarter into column 32: of that column's
  // four samples three are covered, where one centre sample would be.
  orzo_cmd_ViewPort(list, {32.25f, 0, 64, 64, 0, 1});
  orzo_cmd_Scissor(list, {32, 0, 32, 64});
  orzo_cmd_SendPushConstants(list, data->colour, 16);
  orzo_cmd_Draw(list, 3, 1, 0, 0);
  data->drawn++;
}

// A render pass into a multisampled transient resolves into the
// single-sampled image it also writes: the covered half reads the drawn
// colour, the other the clear colour, and the column the edge crosses
// holds the average of its samples.
TEST_P(FrameGraphRender, MultisampledTargetResolvesIntoTheSingleSampledOne) {
  orzo_image_info info = orzo_CreateImageInfo(64, 64);
  info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_image *image = orzo_GetImage(images_.back());
  ASSERT_NE(image, nullptr);
  shaders_.push_back(orzo_CreateShader(device_, kCoverVertex, ORZO_SHADER_VERTEX, "cover", nullptr, 1));
  shaders_.push_back(orzo_CreateShader(device_, kPushColour, ORZO_SHADER_FRAGMENT, "push colour", nullptr, 1));
  orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device_, "multisampled half");
  templates_.push_back(t);
  orzo_SetPipelineShaders(t, shaders_[0], shaders_[1]);
  orzo_SetPipelineDisableVertexInput(t);
  draw_data data{t, {0.0f, 1.0f, 1.0f, 1.0f}, 0};
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "multisampled", nullptr), 1);
    orzo_image_resource_info ms{VK_FORMAT_R8G8B8A8_UNORM, 0x80, 64, 64, 0, 0};
    orzo_resource_node *samples = orzo_AddTransientImageResource("samples", &ms);
    // Confirms that the flag in the description gave four samples, the count the task and the edge
    // column below rely on.
    ASSERT_EQ(samples->image.samples, 4u);
    // The clear belongs to the multisampled image. The target gets its content from the resolve,
    // so it has no clear colour of its own.
    orzo_SetResourceClearColor(samples, 1, 0, 0, 1);
    orzo_resource_node *target = orzo_ImportImageResource("target", image, nullptr);
    orzo_FlagResourceEssential(target);
    orzo_FlagResourceEssential(samples);
    orzo_BeginRenderPass("draw");
    orzo_ConnectOutput(samples);
    orzo_ConnectOutput(target);
    orzo_SetPassTask(draw_multisampled_right_half, &data);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
    ASSERT_EQ(data.drawn, run + 1);
    std::vector<uint32_t> pixels(64 * 64);
    ASSERT_EQ(orzo_CopyImageToData(device_, image, pixels.data()), 1);
    for (uint32_t y = 0; y < 64; y += 9) {
      for (uint32_t x = 0; x < 64; ++x) {
        // The edge column is a mix and is checked on its own below.
        if (x == 32) continue;
        ASSERT_EQ(pixels[y * 64 + x], x < 32 ? 0xFF0000FFu : 0xFFFFFF00u) << "run " << run << " at " << x;
      }
      uint32_t edge = pixels[y * 64 + 32];
      uint32_t red = edge & 0xFF, green = (edge >> 8) & 0xFF;
      EXPECT_GT(red, 20u) << "the edge column is a mix, not one sample's colour";
      EXPECT_LT(red, 235u);
      // One uncovered sample of four leaves about 255 / 4 = 64 of red, and the three covered ones
      // give about 191 of green. Each sample is either red or drawn, so the two parts add up to
      // 255, give or take the rounding.
      EXPECT_NEAR(double(red + green), 255.0, 3.0);
    }
  }
  EXPECT_EQ(ValidationMessages(), "");
}

// Multisampled groups whose attachments do not agree are refused with a
// line naming the group, and nothing is recorded: a resolve target of
// another format, a single-sampled depth attachment.
TEST_P(FrameGraphRender, MultisampledGroupsWhoseAttachmentsDisagreeAreRefused) {
  // One row for each disagreement, with the start of the log line it must give. The first differs
  // in the format of the resolve target, the second adds a depth attachment with one sample.
  struct refused {
    uint32_t target_format;
    bool depth;
    const char *message;
  } cases[] = {
      {VK_FORMAT_B8G8R8A8_UNORM, false, "Render group mismatched resolves format 37 into format 44"},
      {VK_FORMAT_R8G8B8A8_UNORM, true, "Render group mismatched has a depth attachment of 1 samples for colour of 4"},
  };
  for (const refused &c : cases) {
    orzo_image_info info = orzo_CreateImageInfo(16, 16);
    info.format = c.target_format;
    info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC;
    images_.push_back(orzo_CreateImage(device_, &info));
    orzo_image *image = orzo_GetImage(images_.back());
    ASSERT_NE(image, nullptr);
    int runs = 0;
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "mismatch", nullptr), 1);
    orzo_image_resource_info ms{VK_FORMAT_R8G8B8A8_UNORM, 0x80, 16, 16, 0, 0};
    orzo_resource_node *samples = orzo_AddTransientImageResource("samples", &ms);
    orzo_resource_node *target = orzo_ImportImageResource("target", image, nullptr);
    orzo_image_resource_info depth_info{VK_FORMAT_D32_SFLOAT, 0, 16, 16, 0, 0};
    // Declared only for the row that needs it. A null node means that the group has no depth
    // attachment, and the two tests below skip it.
    orzo_resource_node *depth = c.depth ? orzo_AddTransientImageResource("depth", &depth_info) : nullptr;
    orzo_FlagResourceEssential(samples);
    orzo_FlagResourceEssential(target);
    if (depth) orzo_FlagResourceEssential(depth);
    orzo_BeginRenderPass("mismatched");
    orzo_ConnectOutput(samples);
    orzo_ConnectOutput(target);
    if (depth) orzo_ConnectOutput(depth);
    orzo_SetPassTask([](orzo_command_list *, void *p) { ++*static_cast<int *>(p); }, &runs);
    // The flush itself still returns 0: a refused group does not fail the run. That nothing was
    // recorded shows in the counter, as the task was not called.
    ASSERT_EQ(orzo_FlushFrameGraph(orzo_EndFrameGraph()), 0);
    EXPECT_EQ(runs, 0) << c.message;
    EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
  }
  EXPECT_EQ(ValidationMessages(), "");
}

void check_two_views(orzo_command_list *list, void *p) {
  EXPECT_EQ(list->inside_rendering, 1u);
  // A mask of 3 has bits 0 and 1 set, one for each of the two layers.
  EXPECT_EQ(list->render_state.view_mask, 3u);
  ++*static_cast<int *>(p);
}

// An attachment of two layers renders both as views of one multiview group;
// a device without enough views refuses the group with a log line.
TEST_P(FrameGraphRender, TwoLayerAttachmentRendersAsMultiview) {
  ASSERT_GE(device_->max_multiview_view_count, 2u) << "lavapipe supports multiview";
  orzo_image_info info = orzo_CreateImageInfo(16, 16);
  info.layers = 2;
  info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_image *image = orzo_GetImage(images_.back());
  ASSERT_NE(image, nullptr);
  const uint32_t supported = device_->max_multiview_view_count;
  // The second round lowers the limit on the device's record to 1, which stands in for a device
  // that cannot render two views at once.
  for (uint32_t views : {supported, 1u}) {
    device_->max_multiview_view_count = views;
    int runs = 0;
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "layers", nullptr), 1);
    orzo_resource_node *target = orzo_ImportImageResource("target", image, nullptr);
    orzo_SetResourceClearColor(target, 0, 0, 1, 1);
    orzo_FlagResourceEssential(target);
    orzo_BeginRenderPass("both layers");
    orzo_ConnectOutput(target);
    orzo_SetPassTask(check_two_views, &runs);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
    // The true limit is restored right after the flush, before the results are looked at. It has
    // to stay lowered until then, as the group is recorded during the flush.
    device_->max_multiview_view_count = supported;
    if (views == 1) {
      EXPECT_EQ(runs, 0) << "a refused group records nothing";
      EXPECT_NE(Log().find("needs multiview with 2 views"), std::string::npos) << Log();
      continue;
    }
    EXPECT_EQ(runs, 1);
    std::vector<uint32_t> pixels(16 * 16);
    ASSERT_EQ(orzo_CopyImageToData(device_, image, pixels.data()), 1);
    for (uint32_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xFFFF0000u) << i;
  }
  EXPECT_EQ(ValidationMessages(), "");
}

// The same covering triangle as above at a depth taken from the push constants. The depth follows
// the colour at byte 16, which matches the five floats of depth_draw::push, 20 bytes in all.
const char kDepthCoverVertex[] = R"(#version 450
layout(push_constant) uniform Push { vec4 colour; float depth; } push;
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(p * 2.0 - 1.0, push.depth, 1.0);
}
)";

// Has no output, so it fits a group without colour attachments; the draw then leaves only its
// depth behind.
const char kNoColour[] = R"(#version 450
void main() {}
)";

// Describes one draw together with the state its task should find: the number of colour
// attachments and the depth format are expectations, not settings. One task can so serve the near
// and the far pass.
struct depth_draw {
  orzo_pipeline_template *pipeline;
  float push[5];  // colour, depth
  uint32_t scissor_width;
  uint32_t colour_count;
  uint32_t depth_format;
  int drawn;
};

void draw_with_depth(orzo_command_list *list, void *p) {
  auto *data = static_cast<depth_draw *>(p);
  EXPECT_EQ(list->render_state.colour_attachment_count, data->colour_count);
  EXPECT_EQ(list->render_state.depth_format, data->depth_format);
  orzo_pipeline *pipeline = orzo_GetPipeline(data->pipeline, list);
  ASSERT_NE(pipeline, nullptr);
  orzo_cmd_BindPipeline(list, pipeline);
  orzo_cmd_ViewPort(list, {0, 0, 64, 64, 0, 1});
  orzo_cmd_Scissor(list, {0, 0, data->scissor_width, 64});
  orzo_cmd_SendPushConstants(list, data->push, sizeof data->push);
  orzo_cmd_Draw(list, 3, 1, 0, 0);
  data->drawn++;
}

// Render groups with a depth attachment, a transient of the device's depth
// format cleared to 1 by its first writer: the first pass writes depth 0.25
// into the left half, the second covers everything at depth 0.5 and loses
// the depth test there. The first pass also draws green, or writes depth
// alone: a group of no colour attachment (as a graph whose colour target
// nothing reads leaves it), for which the driver copies an empty colour
// array through our allocation callbacks. With both rendering kinds, and
// without the validation layer too, which hands the driver copies of its own.
class FrameGraphDepth : public FrameGraphRun, public testing::WithParamInterface<std::tuple<uint32_t, bool>> {
 protected:
  uint32_t DeviceFlags() const override { return std::get<0>(GetParam()); }
  uint32_t ValidationFlags() const override { return std::get<1>(GetParam()) ? kValidation : 0; }
};

// The far draw covers the whole image after the near one. In the left half its depth of 0.5 loses
// against the stored 0.25, so the colour from before stays; in the right half it meets the cleared
// 1 and passes.
TEST_P(FrameGraphDepth, DepthAttachmentKeepsTheNearerDrawInFront) {
  orzo_image_info info = orzo_CreateImageInfo(64, 64);
  info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  images_.push_back(orzo_CreateImage(device_, &info));
  orzo_image *image = orzo_GetImage(images_.back());
  ASSERT_NE(image, nullptr);
  ASSERT_NE(device_->depth_format, 0u);
  orzo_handle vertex = orzo_CreateShader(device_, kDepthCoverVertex, ORZO_SHADER_VERTEX, "depth cover", nullptr, 1);
  orzo_handle colour = orzo_CreateShader(device_, kPushColour, ORZO_SHADER_FRAGMENT, "push colour", nullptr, 1);
  orzo_handle none = orzo_CreateShader(device_, kNoColour, ORZO_SHADER_FRAGMENT, "no colour", nullptr, 1);
  shaders_.insert(shaders_.end(), {vertex, colour, none});
  // Both templates test and write depth and differ only in the fragment shader. Each is put on the
  // fixture's list here, so TearDown frees it.
  auto depth_template = [&](orzo_handle fragment, const char *name) {
    orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device_, name);
    templates_.push_back(t);
    orzo_SetPipelineShaders(t, vertex, fragment);
    orzo_SetPipelineDisableVertexInput(t);
    orzo_SetPipelineDepthTest(t, 1, 1);
    return t;
  };
  orzo_pipeline_template *coloured = depth_template(colour, "depth tested");
  orzo_pipeline_template *depth_only = depth_template(none, "depth only");
  for (bool near_has_colour : {true, false}) {
    SCOPED_TRACE(near_has_colour ? "both passes draw colour" : "the first pass writes depth alone");
    depth_draw near_draw{near_has_colour ? coloured : depth_only,
                         {0, 1, 0, 1, 0.25f},
                         32,
                         near_has_colour ? 1u : 0u,
                         device_->depth_format,
                         0};
    depth_draw far_draw{coloured, {0, 0, 1, 1, 0.5f}, 64, 1, device_->depth_format, 0};
    // What the far draw leaves standing on the left: the near draw's green, or, when the near pass
    // wrote depth alone, the red the target was cleared to at the start of the far pass.
    const uint32_t left = near_has_colour ? 0xFF00FF00u : 0xFF0000FFu;
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "depth", nullptr), 1);
      orzo_resource_node *target = orzo_ImportImageResource("target", image, nullptr);
      orzo_SetResourceClearColor(target, 1, 0, 0, 1);
      orzo_FlagResourceEssential(target);
      orzo_image_resource_info depth_info{185, 0, 64, 64, 1, 1};
      orzo_resource_node *depth = orzo_AddTransientImageResource("depth", &depth_info);
      ASSERT_NE(depth, nullptr);
      orzo_FlagResourceEssential(depth);
      // Without colour here the target's clear goes with the second pass.
      orzo_BeginRenderPass("near");
      if (near_has_colour) orzo_ConnectOutput(target);
      orzo_ConnectOutput(depth);
      orzo_SetPassTask(draw_with_depth, &near_draw);
      orzo_BeginRenderPass("far");
      orzo_ConnectOutput(target);
      orzo_ConnectOutput(depth);
      orzo_SetPassTask(draw_with_depth, &far_draw);
      orzo_frame_graph *graph = orzo_EndFrameGraph();
      ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
      ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
      // The counters live across both runs, so after run 0 they stand at 1 and after run 1 at 2.
      ASSERT_EQ(near_draw.drawn, run + 1);
      ASSERT_EQ(far_draw.drawn, run + 1);
      std::vector<uint32_t> pixels(64 * 64);
      ASSERT_EQ(orzo_CopyImageToData(device_, image, pixels.data()), 1);
      for (uint32_t y = 0; y < 64; y += 7)
        for (uint32_t x = 0; x < 64; ++x)
          ASSERT_EQ(pixels[y * 64 + x], x < 32 ? left : 0xFFFF0000u) << "run " << run << " at " << x << ", " << y;
    }
  }
  EXPECT_EQ(ValidationMessages(), "");
}

INSTANTIATE_TEST_SUITE_P(RenderingKinds, FrameGraphRender, testing::Values(0u, 0x100u),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                           return info.param ? std::string("ClassicRenderPasses") : std::string("DynamicRendering");
                         });
// Two ways of rendering times layer on or off makes four instances. The name is built from both
// values, so each instance has a name of its own.
INSTANTIATE_TEST_SUITE_P(RenderingKinds, FrameGraphDepth,
                         testing::Combine(testing::Values(0u, 0x100u), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<uint32_t, bool>> &info) {
                           return std::string(std::get<0>(info.param) ? "ClassicRenderPasses" : "DynamicRendering") +
                                  (std::get<1>(info.param) ? "Validated" : "WithoutLayer");
                         });

// The frame loop runs the frame's graph: the swapchain cleared by a render
// pass and presented, frame after frame.
class FrameGraphFrames : public ContextTest {
 protected:
  // Returns the kept graph if the key hits, and otherwise builds and ends a new one. It has to be
  // called inside a frame, between orzo_BeginFrame and orzo_EndFrame, as the tests below do.
  orzo_frame_graph *ClearGraph(orzo_context *context) {
    orzo_frame_graph_cache_key key{};
    orzo_InitialiseCacheKey(&key, context, &kind_, sizeof kind_);
    if (orzo_frame_graph *kept = orzo_GetCachedFrameGraph(context, &key)) return kept;
    orzo_BeginFrameGraph(context, "main window", &key);
    orzo_ImportSwapchainResource();
    orzo_BeginRenderPass("clear");
    orzo_ConnectSwapChainOutput();
    orzo_SetPassTask(no_op_task, nullptr);
    return orzo_EndFrameGraph();
  }
  // The sum of the two frame timelines goes up by one for a signal on either of them, so the
  // caller need not know which slot a frame used.
  uint64_t Submitted(orzo_context *context) const {
    return context->frame_timelines[0].value + context->frame_timelines[1].value;
  }
  int kind_ = 3;
};

// Each frame must come out with a graph that ran. A blank frame in its place would leave the
// submitted flag or the executed flag unset, and an extra submission would push the sum of the
// timelines past 100.
TEST_F(FrameGraphFrames, HundredFramesClearAndPresentTheSwapchain) {
  orzo_context *context = Windowed(160, 120);
  ASSERT_NE(context, nullptr);
  uint64_t before = Submitted(context);
  int presented = 0;
  for (int i = 0; i < 100; ++i) {
    orzo_UpdateDevice(device_);
    if (!orzo_BeginFrame(context)) continue;
    orzo_frame_graph *graph = ClearGraph(context);
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    ASSERT_NE(graph->swapchain_node, nullptr);
    // The imported node takes its name from the swapchain, so the two strings are compared by
    // content.
    EXPECT_STREQ(graph->swapchain_node->name, context->swapchain->name) << "the swapchain's own name";
    ASSERT_EQ(orzo_EndFrame(context, graph), 1) << "frame " << i;
    EXPECT_TRUE(context->flags & ORZO_CONTEXT_SUBMITTED) << "frame " << i << " ran its graph";
    EXPECT_TRUE(orzo_GetFrameGraphFlags(graph) & ORZO_GRAPH_EXECUTED);
    presented++;
  }
  EXPECT_EQ(presented, 100);
  EXPECT_EQ(Submitted(context), before + 100) << "one frame-timeline signal per frame, no blank frames";
  EXPECT_EQ(ValidationMessages(), "");
}

// A one-off graph is flushed while a frame is open. It uses the same context, so the test watches
// that its clean-up does not also reset the scratch memory that the open frame has already handed
// out.
TEST_F(FrameGraphFrames, FlushInTheMiddleOfAFrameKeepsTheFrameScratch) {
  orzo_context *context = Windowed(160, 120);
  ASSERT_NE(context, nullptr);
  orzo_buffer_info host_info;
  orzo_CreateBufferInfo(&host_info, ORZO_BUFFER_TRANSFER, ORZO_MEMORY_HOST);
  orzo_buffer *host = orzo_CreateBuffer(device_, 1024, &host_info);
  ASSERT_NE(host, nullptr);
  for (int i = 0; i < 3; ++i) {
    orzo_UpdateDevice(device_);
    ASSERT_EQ(orzo_BeginFrame(context), 1);
    orzo_linear_arena *scratch = &context->frame_arenas[context->frame_in_flight & 1];
    // Something has to be in use before the flush; with an empty arena a reset would go unnoticed.
    ASSERT_NE(orzo__linear_allocate(scratch, 64), nullptr);
    uint64_t used = scratch->used;
    // A one-off graph between the frame's begin and end.
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context, "upload", nullptr), 1);
    orzo_buffer_resource_info info{0, 0, 1024};
    orzo_resource_node *staging = orzo_AddTransientBufferResource("staging", &info);
    orzo_resource_node *copy = orzo_ImportBufferResource("host copy", host, nullptr);
    orzo_FlagResourceEssential(copy);
    orzo_BeginComputePass("fill");
    orzo_ConnectOutput(staging);
    orzo_SetPassTask(no_op_task, nullptr);
    orzo_BeginTransferPass("copy");
    orzo_ConnectInput(staging);
    orzo_ConnectOutput(copy);
    orzo_SetPassTask(no_op_task, nullptr);
    ASSERT_EQ(orzo_FlushFrameGraph(orzo_EndFrameGraph()), 0);
    EXPECT_EQ(scratch->used, used) << "frame " << i;
    // The frame still ends with its own graph, so the flush in between did not use up the frame or
    // close it.
    ASSERT_EQ(orzo_EndFrame(context, ClearGraph(context)), 1);
    EXPECT_TRUE(context->flags & ORZO_CONTEXT_SUBMITTED);
  }
  // This fixture has no list of buffers as FrameGraphRun has, so the test frees the host buffer
  // itself.
  orzo_FreeBufferNow(host);
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
