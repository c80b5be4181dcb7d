// Frame graphs run again and again on one context, on lavapipe with the
// validation layer's synchronisation checks (any message fails): the same
// graph flushed twice, and different graphs back to back whose transients
// take over the same arena memory. Every run's first use of a transient
// must wait for whatever the previous runs last did with that memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../context/context_fixture.h"
#include "commands/commands_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "orzo/bindless.h"
#include "orzo/frame_graph.h"
#include "orzo/images.h"
#include "orzo/pipelines.h"
#include "orzo/release.h"
#include "orzo/shaders.h"
#include "support/host_read_barrier.h"

namespace {

// Runs short sequences of frame graphs on one context and checks both the data each leaves and the
// waits it inherits. For every run the fixture writes colour and factor into a shared run_data,
// builds one of three chains, flushes it and compares the result word by word. The task of a
// chain's first pass notes where the first transient lies and which stages its barrier carries
// over from earlier runs; the test body compares these notes once all runs are done. A separate
// test drives the carrying functions directly on hand-made structures, without a device.
constexpr uint32_t kSide = 16;
// 16 * 16 = 256 texels of one word each, so host buffer and transient buffer are both 1024 bytes.
constexpr uint32_t kTexels = kSide * kSide;

// Stores one colour in every texel of a storage image.
const char kFill[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 6, rgba8) uniform writeonly image2D images[];
layout(push_constant) uniform Push { vec4 colour; uint image; } push;
void main() { imageStore(images[nonuniformEXT(push.image)], ivec2(gl_GlobalInvocationID.xy), push.colour); }
)";

// Packs an image (sampled, or loaded as a storage image) into a storage
// buffer, one word per texel.
#define PACK_SHADER(DECLARATION, READ)                                                  \
  "#version 450\n"                                                                      \
  "#extension GL_EXT_nonuniform_qualifier : require\n"                                  \
  "#extension GL_EXT_samplerless_texture_functions : require\n"                         \
  "layout(local_size_x = 8, local_size_y = 8) in;\n" DECLARATION                        \
  "layout(set = 0, binding = 5) buffer Buffers { uint values[]; } buffers[];\n"         \
  "layout(push_constant) uniform Push { uint source; uint target; } push;\n"            \
  "void main() {\n"                                                                     \
  "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"                                    \
  "    vec4 c = " READ                                                                  \
  ";\n"                                                                                 \
  "    buffers[nonuniformEXT(push.target)].values[p.y * 16 + p.x] = packUnorm4x8(c);\n" \
  "}\n"
// The 16 in the shader's index is the row length and has to follow kSide: texel (3, 2) goes to
// word 2 * 16 + 3 = 35. packUnorm4x8 puts the first component in the lowest byte, the same order
// pack() uses for the expected word.
const char kPackSampled[] = PACK_SHADER("layout(set = 0, binding = 1) uniform texture2D textures[];\n",
                                        "texelFetch(textures[nonuniformEXT(push.source)], p, 0)");
const char kPackStorage[] = PACK_SHADER("layout(set = 0, binding = 6, rgba8) uniform readonly image2D images[];\n",
                                        "imageLoad(images[nonuniformEXT(push.source)], p)");

// Writes value * factor into a storage buffer.
const char kScale[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 64) in;
layout(set = 0, binding = 5) buffer Buffers { uint values[]; } buffers[];
layout(push_constant) uniform Push { uint target; uint factor; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    buffers[nonuniformEXT(push.target)].values[i] = i * push.factor;
}
)";

// Where a run placed a transient: its arena memory (image memory or the
// arena buffer) and offset.
struct placement {
  // The memory pointer serves only as an identity to compare between runs and is not dereferenced
  // here.
  const void *memory;
  uint64_t offset;
  bool operator==(const placement &other) const { return memory == other.memory && offset == other.offset; }
};

// One instance serves all runs of a test. The colour and factor are overwritten before each run,
// while placed and carried grow by one entry per run, so entry i belongs to run i.
struct run_data {
  orzo_device *device;
  orzo_compute *fill, *pack_sampled, *pack_storage, *scale;
  // Points to the fixture's list, whose indexes are released in TearDown.
  std::vector<int32_t> *buffer_indexes;
  float colour[4];
  uint32_t factor;
  std::vector<placement> placed;  // of the run's first transient
  std::vector<uint64_t> carried;  // the stages its first barrier waits for from earlier runs
};

int32_t buffer_index(run_data *data, orzo_buffer *buffer) {
  int32_t index = orzo_AcquireStorageBufferIndex(data->device, buffer);
  // Only valid indexes are noted for release; a negative one goes back to the caller, which
  // asserts on it. Each call acquires an index anew, and all are held until TearDown.
  if (index >= 0) data->buffer_indexes->push_back(index);
  return index;
}

// Called from the task of a chain's first pass and from no other task, which gives exactly one
// entry per run.
void note_placement(orzo_command_list *list, run_data *data) {
  auto *graph = static_cast<orzo_frame_graph *>(list->frame_graph);
  // Nothing is noted for a graph without transients; the size check at the end of Run would then
  // fail.
  if (graph->transients.empty()) return;
  const orzo_transient_record &record = graph->transients[0];
  // The lowest bit picks one of two frame slots, for instance frame 3 uses slot 1. Image places
  // and carried uses are both looked up by this slot.
  const uint32_t s = list->context->frame_in_flight & 1;
  uint64_t stages = 0;
  uint32_t access = 0;
  orzo__carried_use(graph, record.node, s, list->queue_index, &stages, &access);
  data->carried.push_back(stages);
  // An image has a place for each frame slot, whereas a buffer is identified by its pool and its
  // offset there.
  if (record.node->kind & ORZO_RESOURCE_IMAGE_LIKE)
    data->placed.push_back({record.image_places[s].memory, record.image_places[s].offset});
  else
    data->placed.push_back({record.node->buffer ? static_cast<const void *>(record.node->buffer->pool) : nullptr,
                            record.node->buffer ? record.node->buffer->offset : 0});
}

// Fills the pass's output image `name` with the run's colour.
void fill_output(orzo_command_list *list, run_data *data, const char *name) {
  orzo_resource_node *image = orzo_GetPassOutputResource(list, name);
  int32_t index = orzo_GetTransientImageBindlessIndex(list, image, ORZO_BINDLESS_STORAGE_IMAGES);
  // A failed assertion returns from this function only, leaving the pass without a dispatch; the
  // fatal failure is seen later by the test's loop.
  ASSERT_GE(index, 0);
  struct {
    float colour[4];
    uint32_t image;
  } push{{data->colour[0], data->colour[1], data->colour[2], data->colour[3]}, uint32_t(index)};
  orzo_cmd_BindComputePipeline(list, data->fill);
  // 20 bytes are four floats at offset 0 and the index at offset 16, matching the shader's vec4
  // and uint.
  orzo_cmd_SendPushConstants(list, &push, 20);
  // 16 / 8 = 2 groups each way, each covering 8 x 8 texels, fill the whole image. A kSide that is
  // no multiple of 8 would leave an edge unwritten.
  orzo_cmd_DispatchCompute(list, kSide / 8, kSide / 8, 1);
}

void fill_a(orzo_command_list *list, void *p) {
  auto *data = static_cast<run_data *>(p);
  note_placement(list, data);
  fill_output(list, data, "a");
}

// A rendered image is sampled, one written by compute is loaded.
void pack_into_host(orzo_command_list *list, const char *input, bool sampled, run_data *data) {
  int32_t source = orzo_GetTransientImageBindlessIndex(list, orzo_GetPassInputResource(list, input),
                                                       sampled ? ORZO_BINDLESS_IMAGES : ORZO_BINDLESS_STORAGE_IMAGES);
  int32_t target = buffer_index(data, orzo_GetPassOutputBuffer(list, "host"));
  ASSERT_TRUE(source >= 0 && target >= 0);
  const uint32_t push[2] = {uint32_t(source), uint32_t(target)};
  orzo_cmd_BindComputePipeline(list, sampled ? data->pack_sampled : data->pack_storage);
  orzo_cmd_SendPushConstants(list, push, sizeof push);
  orzo_cmd_DispatchCompute(list, kSide / 8, kSide / 8, 1);
  RecordTransferToHostBarrier(orzo__command_buffer_of(list));
}

void pack_a(orzo_command_list *list, void *p) { pack_into_host(list, "a", true, static_cast<run_data *>(p)); }

// Records no drawing: the image gets its contents from the clear colour set in render_chain, so
// the task only has to note the placement.
void clear_a(orzo_command_list *list, void *p) { note_placement(list, static_cast<run_data *>(p)); }

void scale_values(orzo_command_list *list, void *p) {
  auto *data = static_cast<run_data *>(p);
  note_placement(list, data);
  int32_t target = buffer_index(data, orzo_GetPassOutputBuffer(list, "values"));
  ASSERT_GE(target, 0);
  const uint32_t push[2] = {uint32_t(target), data->factor};
  orzo_cmd_BindComputePipeline(list, data->scale);
  orzo_cmd_SendPushConstants(list, push, sizeof push);
  // 256 / 64 = 4 groups, one invocation for each word.
  orzo_cmd_DispatchCompute(list, kTexels / 64, 1, 1);
}

void copy_values(orzo_command_list *list, void *) {
  orzo_buffer *values = orzo_GetPassInputBuffer(list, "values");
  orzo_buffer *host = orzo_GetPassOutputBuffer(list, "host");
  ASSERT_TRUE(values && host);
  orzo_cmd_CopyBuffer(list, values, host, kTexels * 4);
  // Run reads the mapped buffer directly after the flush, so the copy's write has to be made
  // visible to the host; the barrier must follow the copy.
  RecordTransferToHostBarrier(orzo__command_buffer_of(list));
}

orzo_resource_node *colour_image(const char *name) {
  orzo_image_resource_info info{VK_FORMAT_R8G8B8A8_UNORM, 0, kSide, kSide, 1, 1};
  return orzo_AddTransientImageResource(name, &info);
}

// The name "host" is what the tasks look up, so it must match there. The buffer itself belongs to
// the fixture and is used again by the next run.
orzo_resource_node *host_output(orzo_buffer *host) {
  orzo_resource_node *node = orzo_ImportBufferResource("host", host, nullptr);
  orzo_FlagResourceEssential(node);
  return node;
}

// The pass is not ended here: in the chains below, the next Begin call or orzo_EndFrameGraph
// follows. The data pointer is kept for the task, so it must stay valid until the graph has been
// flushed.
void pass(const char *name, bool render, std::vector<orzo_resource_node *> inputs, orzo_resource_node *output,
          orzo_pass_task task, run_data *data) {
  if (render)
    orzo_BeginRenderPass(name);
  else
    orzo_BeginComputePass(name);
  for (orzo_resource_node *input : inputs) orzo_ConnectInput(input);
  orzo_ConnectOutput(output);
  orzo_SetPassTask(task, data);
}

void fill_b(orzo_command_list *list, void *p) { fill_output(list, static_cast<run_data *>(p), "b"); }

void copy_b(orzo_command_list *list, void *) {
  orzo_resource_node *b = orzo_GetPassInputResource(list, "b");
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "target");
  // Both mip arguments are 0, as each image is used with a single level.
  ASSERT_EQ(orzo_cmd_CopyResourceMip(list, b, target, 0, 0), 1);
  RecordTransferToHostBarrier(orzo__command_buffer_of(list));
}

// Compute only: two storage images filled one after the other (b first used
// in the second group), b copied into the imported target.
void compute_chain(orzo_image *target_image, run_data *data) {
  // a is added first and also used first; note_placement relies on it being transients[0].
  orzo_resource_node *a = colour_image("a");
  orzo_resource_node *b = colour_image("b");
  orzo_resource_node *target = orzo_ImportImageResource("target", target_image, nullptr);
  orzo_FlagResourceEssential(target);
  pass("fill a", false, {}, a, fill_a, data);
  // The shader of this pass does not read a. The input is there to make the second fill depend on
  // the first, and it makes compute the last stage that uses a.
  pass("fill b", false, {a}, b, fill_b, data);
  orzo_BeginTransferPass("copy b");
  orzo_ConnectInput(b);
  orzo_ConnectOutput(target);
  orzo_SetPassTask(copy_b, nullptr);
}

// A render pass clears a to the colour; a compute pass packs it.
void render_chain(orzo_buffer *host, run_data *data) {
  orzo_resource_node *a = colour_image("a");
  // The colour is read while the graph is built, so Run has to set it before calling this
  // function.
  orzo_SetResourceClearColor(a, data->colour[0], data->colour[1], data->colour[2], data->colour[3]);
  orzo_resource_node *out = host_output(host);
  pass("clear a", true, {}, a, clear_a, data);
  pass("pack a", false, {a}, out, pack_a, data);
}

// A transient buffer scaled by compute, then copied to the host.
void buffer_chain(orzo_buffer *host, run_data *data) {
  orzo_buffer_resource_info info{0, 0, kTexels * 4};
  // The only transient of this chain, hence the one whose placement is noted. Compute writes it
  // and the transfer pass reads it last.
  orzo_resource_node *values = orzo_AddTransientBufferResource("values", &info);
  orzo_resource_node *out = host_output(host);
  pass("scale", false, {}, values, scale_values, data);
  orzo_BeginTransferPass("copy");
  orzo_ConnectInput(values);
  orzo_ConnectOutput(out);
  orzo_SetPassTask(copy_values, nullptr);
}

enum chain_kind { COMPUTE, RENDER, BUFFER };

// A run uses either the colour (COMPUTE and RENDER) or the factor (BUFFER); the other value is
// ignored.
struct chain_run {
  chain_kind kind;
  float colour[4];
  uint32_t factor;
};

// Expects components from 0 to 1; a larger one would spill into the next byte. Adding 0.5 rounds
// to nearest. {1, 0, 0, 1} gives 255 in bytes 0 and 3, that is 0xFF0000FF.
uint32_t pack(const float c[4]) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= uint32_t(c[i] * 255.0f + 0.5f) << (8 * i);
  return word;
}

// What the host buffer holds after the run, at texel i.
uint32_t expected(const chain_run &run, uint32_t i) {
  // With factor 3, word 10 holds 30. The colour runs leave the same word in every texel, so i does
  // not matter for them.
  if (run.kind == BUFFER) return i * run.factor;
  return pack(run.colour);
}

// The stage at which a chain last uses the memory of its first transient.
uint64_t last_stage(chain_kind kind) {
  // The buffer chain ends with a copy out of the transient. In the other two, a is last an input
  // of a compute pass: "fill b" or "pack a".
  return kind == BUFFER ? VK_PIPELINE_STAGE_2_TRANSFER_BIT : VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
}

const char *kind_name(chain_kind kind) { return kind == COMPUTE ? "compute" : kind == RENDER ? "render" : "buffer"; }

struct sequence {
  const char *name;
  std::vector<chain_run> runs;
};

// Lets the test framework print a parameter by its name in messages instead of dumping its bytes.
std::ostream &operator<<(std::ostream &out, const sequence &s) { return out << s.name; }

class FrameGraphRepeatedRuns : public ContextTest, public testing::WithParamInterface<sequence> {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from there, so it has to be checked
    // before the context is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_ = Headless();
    ASSERT_NE(context_, nullptr);
    data_.device = device_;
    data_.buffer_indexes = &indexes_;
    data_.fill = Compute(kFill, "fill");
    data_.pack_sampled = Compute(kPackSampled, "pack sampled");
    data_.pack_storage = Compute(kPackStorage, "pack storage");
    data_.scale = Compute(kScale, "scale");
    ASSERT_TRUE(data_.fill && data_.pack_sampled && data_.pack_storage && data_.scale);
    orzo_buffer_info info;
    // Host memory lets Run clear and read the buffer through a pointer; storage use is for the
    // shaders that write it, transfer use for the copy.
    orzo_CreateBufferInfo(&info, ORZO_BUFFER_TRANSFER | ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
    host_ = orzo_CreateBuffer(device_, kTexels * 4, &info);
    ASSERT_NE(host_, nullptr);
    orzo_image_info image_info = orzo_CreateImageInfo(kSide, kSide);
    // Transfer destination for "copy b", transfer source for reading the pixels back in Run.
    image_info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
    target_ = orzo_CreateImage(device_, &image_info);
    ASSERT_NE(orzo_GetImage(target_), nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that stopped halfway, which is why the device, buffer and
    // image are checked first. The base TearDown comes last, after everything made on the device
    // has been freed.
    if (device_) {
      for (int32_t index : indexes_) orzo_ReleaseStorageBufferIndex(device_, index);
      for (orzo_handle compute : computes_) orzo_FreeCompute(compute);
      for (orzo_handle shader : shaders_) orzo_FreeShader(shader);
      if (host_) orzo_FreeBufferNow(host_);
      if (orzo_GetImage(target_)) orzo_FreeImageNow(target_);
    }
    ContextTest::TearDown();
  }

  orzo_compute *Compute(const char *source, const char *name) {
    // The handles are kept in members so that TearDown can free them even when a later step of
    // SetUp fails. A null result from here is caught by the assertion in SetUp.
    shaders_.push_back(orzo_CreateShader(device_, source, ORZO_SHADER_COMPUTE, name, nullptr, 1));
    computes_.push_back(orzo_CreateCompute(device_, name, shaders_.back()));
    return (orzo_compute *)orzo_GetCheckedObject(&computes_.back());
  }

  // Builds and flushes one run and checks what it left in the host buffer.
  void Run(const chain_run &run, uint32_t number) {
    // Must come before the graph is built: render_chain reads the colour at once, the other tasks
    // read data_ while they record.
    std::memcpy(data_.colour, run.colour, sizeof data_.colour);
    data_.factor = run.factor;
    // Clears what the previous run left, so a run that writes nothing cannot pass on old contents.
    std::memset(orzo_BufferData(host_), 0, kTexels * 4);
    ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, kind_name(run.kind), nullptr), 1);
    if (run.kind == COMPUTE) compute_chain(orzo_GetImage(target_), &data_);
    if (run.kind == RENDER) render_chain(host_, &data_);
    if (run.kind == BUFFER) buffer_chain(host_, &data_);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    // The results are read right below without another wait, so the work has to be complete when
    // the flush returns.
    ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
    const uint32_t *read = static_cast<const uint32_t *>(orzo_BufferData(host_));
    std::vector<uint32_t> pixels(kTexels);
    // The compute chain ends in the target image, not the host buffer, so its texels are copied
    // out and compared from there.
    if (run.kind == COMPUTE) {
      ASSERT_EQ(orzo_CopyImageToData(device_, orzo_GetImage(target_), pixels.data()), 1);
      read = pixels.data();
    }
    for (uint32_t i = 0; i < kTexels; ++i)
      ASSERT_EQ(read[i], expected(run, i)) << "run " << number << " (" << kind_name(run.kind) << "), texel " << i;
    // Exactly one note per run: after run 2 there are three. A missing or extra one would shift
    // the entries the test compares by run number.
    ASSERT_EQ(data_.placed.size(), size_t(number) + 1);
  }

  orzo_context *context_ = nullptr;
  orzo_buffer *host_ = nullptr;
  orzo_handle target_{};
  run_data data_{};
  std::vector<int32_t> indexes_;
  std::vector<orzo_handle> computes_, shaders_;
};

TEST_P(FrameGraphRepeatedRuns, EveryRunWaitsForWhatTheLastOneDidWithItsMemory) {
  const sequence &s = GetParam();
  for (uint32_t i = 0; i < s.runs.size(); ++i) {
    Run(s.runs[i], i);
    // Assertions in Run leave only Run, so the loop has to stop here itself.
    if (HasFatalFailure()) return;
  }
  // The runs took over one and the same memory, which is the point, and
  // each run's first barrier on it waits for the run before.
  ASSERT_EQ(data_.carried.size(), data_.placed.size());
  EXPECT_EQ(data_.carried[0], 0u) << "fresh memory waits for nothing";
  for (uint32_t i = 1; i < data_.placed.size(); ++i) {
    // If a run got other memory, it would have nothing to wait for and the check on the next line
    // would prove little.
    EXPECT_TRUE(data_.placed[i] == data_.placed[0]) << "run " << i << " placed its first transient elsewhere";
    // Only the previous run's last stage has to be among the carried ones; more may be set. In
    // BufferTwice, run 1 must wait for the transfer stage of run 0's copy.
    EXPECT_NE(data_.carried[i] & last_stage(s.runs[i - 1].kind), 0u) << "run " << i;
  }
  EXPECT_EQ(ValidationMessages(), "");
}

// What an execution leaves on an arena is kept per frame slot and per
// queue: a barrier on one queue cannot order another queue's work, and a
// graphics stage in a barrier of a compute-only queue would be invalid.
TEST(TransientCarry, UsesAreKeptPerFrameSlotAndQueue) {
  orzo_transient_arena arena{};
  // Has to equal the record's category below, just as the node's transient_index has to be the
  // record's position in graph.transients.
  arena.category = 2;
  orzo_resource_node node{};
  node.transient_index = 0;
  orzo_usage_history_entry compute_write{};
  // Puts this use on queue 1, while the transfer read keeps order 0 and so belongs to queue 0. The
  // checks below find each one only under its own queue index.
  compute_write.order = 1u << 24;
  compute_write.usage.stage = 0x800;
  compute_write.usage.access = 0x40;  // shader write
  orzo_usage_history_entry transfer_read{};
  transfer_read.usage.stage = 0x1000;
  transfer_read.usage.access = 0x800;  // transfer read: a read is no write
  node.usage_history = {compute_write, transfer_read};
  orzo_frame_graph graph{};
  graph.arenas.push_back(&arena);
  orzo_transient_record record{};
  record.node = &node;
  record.category = 2;
  record.placed = 1;
  graph.transients.push_back(record);

  // Both start as 1, so the zeros expected next show that the call really wrote its results.
  uint64_t stages = 1;
  uint32_t access = 1;
  orzo__carried_use(&graph, &node, 1, 1, &stages, &access);
  EXPECT_EQ(stages, 0u) << "fresh memory";
  EXPECT_EQ(access, 0u);
  // Stores the uses in the node's history for frame slot 1; the identical query before and after
  // shows the difference.
  orzo__carry_transient_uses(&graph, 1);
  orzo__carried_use(&graph, &node, 1, 1, &stages, &access);
  EXPECT_EQ(stages, uint64_t(VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT));
  EXPECT_EQ(access, uint32_t(VK_ACCESS_2_SHADER_WRITE_BIT));
  orzo__carried_use(&graph, &node, 1, 0, &stages, &access);
  EXPECT_EQ(stages, uint64_t(VK_PIPELINE_STAGE_2_TRANSFER_BIT));
  // A read leaves nothing to make available, so the stage alone is carried for ordering and the
  // access mask stays empty.
  EXPECT_EQ(access, 0u);
  orzo__carried_use(&graph, &node, 1, 2, &stages, &access);
  EXPECT_EQ(stages, 0u) << "the transfer queue did nothing";
  orzo__carried_use(&graph, &node, 0, 1, &stages, &access);
  EXPECT_EQ(stages, 0u) << "the other frame slot's backing is other memory";
  // The arena still holds the uses carried above, so the zero stages come from this flag alone.
  graph.transients[0].placed = 0;
  orzo__carried_use(&graph, &node, 1, 1, &stages, &access);
  EXPECT_EQ(stages, 0u) << "a transient not placed this execution has no memory";
  // The graph only borrows the address of the local arena, so the list is emptied before the graph
  // goes out of scope.
  graph.arenas.clear();
}

// Neighbouring runs differ in colour or factor, so words left over from the run before would fail
// the comparison. To add a case, keep that difference and let every run's first transient fit the
// same place.
const sequence kSequences[] = {
    {"ComputeTwice", {{COMPUTE, {1, 0, 0, 1}, 0}, {COMPUTE, {0, 1, 0, 1}, 0}}},
    {"RenderTwice", {{RENDER, {0, 0, 1, 1}, 0}, {RENDER, {1, 1, 0, 1}, 0}}},
    {"RenderAfterCompute", {{COMPUTE, {1, 0, 0, 1}, 0}, {RENDER, {0, 1, 1, 1}, 0}, {COMPUTE, {0, 0, 1, 1}, 0}}},
    {"ComputeAfterRender", {{RENDER, {1, 0, 1, 1}, 0}, {COMPUTE, {1, 1, 1, 1}, 0}}},
    {"BufferTwice", {{BUFFER, {}, 3}, {BUFFER, {}, 5}, {BUFFER, {}, 7}}},
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(OneContext, FrameGraphRepeatedRuns, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<sequence> &info) { return std::string(info.param.name); });

}  // namespace
