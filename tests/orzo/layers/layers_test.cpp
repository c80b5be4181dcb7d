// Instance layers, GPU instance layers and mesh layers on a validated
// lavapipe device with a headless context: instruction lists and their walk,
// instance appends across buffer growth, the upload task, the frame-graph
// size callback, mesh uploads and their refusal when a mesh does not fit,
// and the UV sphere with its normals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../context/context_fixture.h"
#include "commands/commands_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "layers/layers_internal.h"
#include "orzo/buffers.h"
#include "orzo/commands.h"
#include "orzo/layers.h"
#include "orzo/frame_graph.h"
#include "support/host_read_barrier.h"

namespace {

// Four plain 32-bit words, 16 bytes with no padding, so a block of instances can be compared with
// memcmp and its byte size is simply the count times 16: five instances take 80 bytes.
struct Instance {
  uint32_t words[4];
};

// The first word counts up from first and the second is its complement, so a lost, repeated or
// shifted instance shows up in the value itself. Starting a second batch where the first ended, as
// in (0, 3) then (3, 2), gives one unbroken sequence 0 to 4 across two appends.
std::vector<Instance> Instances(uint32_t first, uint32_t count) {
  std::vector<Instance> out(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = {{first + i, ~(first + i), 7, 9}};
  return out;
}

// Fixture that pairs a windowed validated device with a headless context and owns what the tests
// pass to Keep. Layers and meshes are made from context_under_test_, while raw buffers and
// immediate command buffers come from device_.
class LayerTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be checked here before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_under_test_ = Headless();
    ASSERT_NE(context_under_test_, nullptr) << Log();
  }
  // Runs even when an ASSERT ended the test early, which is why the tests hand their objects to
  // Keep instead of freeing them at the end. Meshes and layers go before the base class tears down
  // what they were made from.
  void TearDown() override {
    for (orzo_mesh *m : meshes_) orzo_FreeMesh(m);
    for (orzo_handle l : layers_) orzo_FreeLayer(l);
    ContextTest::TearDown();
  }

  // Records the handle before the caller has checked it, so a failed creation also puts an empty
  // handle in the list that TearDown passes to orzo_FreeLayer.
  orzo_handle Keep(orzo_handle layer) {
    layers_.push_back(layer);
    return layer;
  }
  orzo_mesh *Keep(orzo_mesh *mesh) {
    meshes_.push_back(mesh);
    return mesh;
  }

  // The first size bytes of a device-local buffer, read back through a
  // host buffer.
  std::vector<unsigned char> ReadBack(orzo_buffer *source, uint64_t offset, uint64_t size) {
    // The source is not host readable, so the bytes travel through a read-back buffer filled by an
    // immediate transfer command buffer. The range starts at offset in the source and lands at 0
    // in the target. An empty result means that the target could not be made or the submission
    // failed, so callers check the size before a memcmp over the whole block.
    orzo_buffer_info info;
    orzo_CreateBufferInfo(&info, ORZO_BUFFER_TRANSFER, ORZO_MEMORY_READ_BACK);
    orzo_buffer *target = orzo_CreateBuffer(device_, size, &info);
    std::vector<unsigned char> out;
    if (!target) return out;
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_TRANSFER);
    orzo_command_list list;
    auto copy = orzo__device_op<orzo_vk_cmd_copy_buffer_offsets_fn>(device_, ORZO_SLOT_CMD_COPY_BUFFER_OFFSETS);
    // The size comes before the two offsets in this call: source offset first, then target offset.
    if (slot && orzo_imm_CommandList(slot, &list) && copy) copy(&list, source, target, size, offset, 0);
    // The mapped bytes are read after the command buffer has ended successfully, since before that
    // the copy has merely been recorded.
    if (slot && orzo_imm_EndCommandBuffer(slot)) {
      auto *bytes = (const unsigned char *)orzo_BufferData(target);
      // The bytes are copied out because the target buffer is freed before the function returns.
      out.assign(bytes, bytes + size);
    }
    orzo_FreeBufferNow(target);
    return out;
  }

  orzo_context *context_under_test_ = nullptr;
  std::vector<orzo_handle> layers_;
  std::vector<orzo_mesh *> meshes_;
  // Two distinct made-up addresses with no template behind them. The tests pass them in and
  // compare them by identity, so code reached from here must not dereference them.
  orzo_pipeline_template *const a_ = (orzo_pipeline_template *)0x1000;
  orzo_pipeline_template *const b_ = (orzo_pipeline_template *)0x2000;
};

TEST_F(LayerTest, InstructionsKeepTheirRunsAndTheWalkRestartsAfterOneNull) {
  orzo_handle layer = Keep(orzo_CreateInstanceLayer(context_under_test_, "Sprites", sizeof(Instance), 16));
  ASSERT_FALSE(orzo_IsEmptyHandle(layer)) << Log();
  // The return value is the index of the instruction just opened. It advances once the open one
  // holds instances: 0 for a_, 1 for b_, still 1 when b_ is started again empty, then 2.
  EXPECT_EQ(orzo_StartInstanceDrawing(layer, a_), 0u);
  auto first = Instances(0, 3);
  EXPECT_EQ(orzo_DrawInstanceBuffer(layer, first.data(), 3), 0);
  EXPECT_EQ(orzo_StartInstanceDrawing(layer, b_), 1u);
  EXPECT_EQ(orzo_StartInstanceDrawing(layer, b_), 1u) << "an instruction without instances is not kept";
  auto second = Instances(3, 2);
  EXPECT_EQ(orzo_DrawInstanceBuffer(layer, second.data(), 2), 0);
  // An append of zero instances succeeds and must leave the run of b_ at two.
  EXPECT_EQ(orzo_DrawInstanceBuffer(layer, second.data(), 0), 0);
  // Opens a third instruction that receives no instances. The walk below must not return it.
  EXPECT_EQ(orzo_StartInstanceDrawing(layer, a_), 2u);

  struct Run {
    orzo_pipeline_template *t;
    uint32_t start, count;
  };
  // Starts are running totals over the layer: a_ covers instances 0 to 2, so b_ begins at 3 and
  // covers 3 and 4.
  const Run expected[] = {{a_, 0, 3}, {b_, 3, 2}};
  // The second pass makes no call to rewind: the single null that ended the first pass has to do
  // it.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Run &run : expected) {
      orzo_draw_instruction *d = orzo_NextInstruction(layer);
      ASSERT_NE(d, nullptr) << "pass " << pass;
      EXPECT_EQ(d->pipeline_template, run.t);
      EXPECT_EQ(d->instance_start, run.start);
      EXPECT_EQ(d->instance_count, run.count);
      EXPECT_EQ(d->draw_mode, 1u);
    }
    EXPECT_EQ(orzo_NextInstruction(layer), nullptr) << "null once after the last, pass " << pass;
  }

  orzo_ResetLayer(layer);
  EXPECT_EQ(orzo_LayerInstructionCount(layer), 0u);
  EXPECT_EQ(orzo_LayerInstanceCount(layer), 0u);
  // With no instructions left the walk gives null at once, not a stale entry from before the
  // reset.
  EXPECT_EQ(orzo_NextInstruction(layer), nullptr);
}

TEST_F(LayerTest, AppendsGrowTheHostBufferAndKeepEveryInstance) {
  orzo_handle layer = Keep(orzo_CreateGPUInstanceLayer(context_under_test_, "Grow", sizeof(Instance), 2));
  ASSERT_FALSE(orzo_IsEmptyHandle(layer)) << Log();
  ASSERT_EQ(orzo_AcquireInstanceLayerBufferIndex(layer), 1);
  // Remembered so that the test can show that the shader-visible index survives the buffer being
  // replaced. The second argument counts frames back, 0 being the current one.
  uint32_t index = orzo_GetLayerInstanceBufferIndex(layer, 0);
  EXPECT_NE(index, ~0u);
  orzo_StartInstanceDrawing(layer, a_);
  // The pool rounds the first buffer up: go past whatever it holds.
  uint32_t room = uint32_t(orzo_BufferSize(orzo_GetLayerHostBuffer(layer)) / sizeof(Instance));
  // Derived from the real capacity, so growth is certain whatever size the pool chose. If the
  // buffer held 256 bytes, room would be 16 and total 56.
  uint32_t total = room + 40;
  // The second batch starts at value 2, so after both appends the first word of instance i must
  // equal i.
  auto two = Instances(0, 2), many = Instances(2, total - 2);
  EXPECT_EQ(orzo_DrawInstanceBuffer(layer, two.data(), 2), 0);
  // The result tells the cases apart: 0 when the data fitted, 1 when the buffer grew, 2 when the
  // data pointer was null with a nonzero count.
  EXPECT_EQ(orzo_DrawInstanceBuffer(layer, many.data(), total - 2), 1) << "the buffer had to grow";
  ASSERT_EQ(orzo_LayerInstanceCount(layer), total);
  // Fetched again after the append, because growth may have put another buffer in place of the one
  // measured above.
  orzo_buffer *host = orzo_GetLayerHostBuffer(layer);
  ASSERT_GE(orzo_BufferSize(host), total * sizeof(Instance));
  auto *held = (const Instance *)orzo_BufferData(host);
  // Covers both sides of the growth: values 0 and 1 were written to the old buffer and must have
  // been carried over, the rest went in afterwards.
  for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(held[i].words[0], i) << "instance " << i;
  EXPECT_GE(orzo_BufferSize(orzo_GetLayerInstanceBuffer(layer)), orzo_BufferSize(host))
      << "the device copy grows with it";
  EXPECT_EQ(orzo_GetLayerInstanceBufferIndex(layer, 0), index) << "the index is rewritten, not replaced";
  EXPECT_EQ(orzo_DrawInstanceBuffer(layer, nullptr, 3), 2);
}

TEST_F(LayerTest, UploadTaskCopiesThisFramesInstancesOnce) {
  orzo_handle layer = Keep(orzo_CreateGPUInstanceLayer(context_under_test_, "Upload", sizeof(Instance), 8));
  ASSERT_FALSE(orzo_IsEmptyHandle(layer)) << Log();
  orzo_ResetLayer(layer);
  orzo_StartInstanceDrawing(layer, a_);
  auto data = Instances(100, 5);
  orzo_DrawInstanceBuffer(layer, data.data(), 5);
  orzo_StartInstanceDrawing(layer, a_);  // closes the instruction: the upload size is known

  // Records the layer's upload in an immediate transfer command buffer and submits it. An ASSERT
  // in here leaves just the lambda, and the test body carries on after it.
  auto upload = [&] {
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_TRANSFER);
    ASSERT_NE(slot, nullptr);
    orzo_command_list list;
    orzo_imm_CommandList(slot, &list);
    // The context is put into the command list by hand before the upload task is given the list.
    list.context = context_under_test_;
    orzo_UploadInstanceLayerData(&list, layer);
    ASSERT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  };
  upload();
  auto bytes = ReadBack(orzo_GetLayerInstanceBuffer(layer), 0, 5 * sizeof(Instance));
  ASSERT_EQ(bytes.size(), 5 * sizeof(Instance));
  EXPECT_EQ(std::memcmp(bytes.data(), data.data(), bytes.size()), 0);

  // A second run in the same frame finds nothing pending.
  auto *host = (Instance *)orzo_BufferData(orzo_GetLayerHostBuffer(layer));
  // Changes the host copy behind the layer's back. If the second upload copied again the device
  // would hold 999; the expected 100 shows that it did nothing.
  host[0].words[0] = 999;
  upload();
  bytes = ReadBack(orzo_GetLayerInstanceBuffer(layer), 0, sizeof(Instance));
  EXPECT_EQ(((const Instance *)bytes.data())->words[0], 100u);
}

TEST_F(LayerTest, AFrameWithoutInstancesTakesNoTransientAndNoUpload) {
  orzo_handle handle = Keep(orzo_CreateInstanceLayer(context_under_test_, "Empty", sizeof(Instance), 4));
  orzo_layer *layer = orzo__get_layer(handle);
  ASSERT_NE(layer, nullptr);
  orzo_StartInstanceDrawing(handle, a_);
  // Calls the size callback directly, without a frame graph. The open instruction has no
  // instances, so the size is zero and the pending flag of the current frame stays clear.
  EXPECT_EQ(orzo__layer_resource_size(layer, nullptr), 0u);
  EXPECT_EQ(layer->upload_pending[layer->current_frame], 0u);

  auto data = Instances(0, 3);
  // These go into the instruction opened before the first callback call, which is why the count
  // further down is 1 and not 2.
  orzo_DrawInstanceBuffer(handle, data.data(), 3);
  // Three instances of 16 bytes give 48. The same call also marks the current frame's upload as
  // pending, so asking for the size has a side effect that the upload task depends on.
  EXPECT_EQ(orzo__layer_resource_size(layer, nullptr), 3 * sizeof(Instance));
  EXPECT_EQ(layer->upload_pending[layer->current_frame], 1u);
  EXPECT_EQ(orzo_LayerInstructionCount(handle), 1u) << "the callback closes the open instruction";
}

// Passed by address to both pass tasks. It lives on the test's stack, so the graph has to be
// flushed before the test returns.
struct layer_pass_data {
  orzo_handle layer;
  orzo_buffer *host;
  uint64_t size;
};

// A layer's instances as a frame-graph resource: a transient vertex buffer
// sized by this frame's instances, filled by the layer's upload task in one
// pass and copied to the host by the next.
TEST_F(LayerTest, ALayerResourceIsAVertexBufferOfThisFramesInstances) {
  orzo_handle layer = Keep(orzo_CreateInstanceLayer(context_under_test_, "Resource", sizeof(Instance), 4));
  ASSERT_FALSE(orzo_IsEmptyHandle(layer));
  orzo_ResetLayer(layer);
  orzo_StartInstanceDrawing(layer, a_);
  auto data = Instances(40, 6);
  orzo_DrawInstanceBuffer(layer, data.data(), 6);
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_TRANSFER, ORZO_MEMORY_HOST);
  orzo_buffer *host = orzo_CreateBuffer(device_, 6 * sizeof(Instance), &info);
  ASSERT_NE(host, nullptr);
  layer_pass_data pass_data{layer, host, 6 * sizeof(Instance)};

  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_under_test_, "layer resource", nullptr), 1);
  // The last argument picks the frame: 1 asks for the current frame's instances, 0 for those of
  // the frame before. The name is what the read-back pass uses to find the resource.
  orzo_resource_node *instances = orzo_AddTransientLayerResource("instances", layer, 1);
  ASSERT_NE(instances, nullptr);
  // The node carries the layer record itself, not the handle that was passed in.
  EXPECT_EQ(orzo_GetResourceUserData(instances), orzo__get_layer(layer));
  orzo_resource_node *copy = orzo_ImportBufferResource("host copy", host, nullptr);
  // No pass reads the host copy, so flagging it essential is what gives the two passes leading to
  // it a reason to run.
  orzo_FlagResourceEssential(copy);
  orzo_BeginTransferPass("upload");
  // Writing the instances here and reading them in the next pass is what orders the upload before
  // the copy.
  orzo_ConnectOutput(instances);
  orzo_SetPassTask([](orzo_command_list *list,
                      void *p) { orzo_UploadInstanceLayerData(list, static_cast<layer_pass_data *>(p)->layer); },
                   &pass_data);
  orzo_BeginTransferPass("read back");
  orzo_ConnectInput(instances);
  orzo_ConnectOutput(copy);
  orzo_SetPassTask(
      [](orzo_command_list *list, void *p) {
        auto *d = static_cast<layer_pass_data *>(p);
        orzo_resource_node *node = orzo_GetPassInputResource(list, "instances");
        ASSERT_NE(orzo_GetResourceBuffer(node), nullptr);
        uint64_t size = orzo_GetResourceBuffer(node)->size;
        // The buffer may be rounded up, so the check is a window: for 6 instances, from 96 up to
        // but not including 352 bytes.
        EXPECT_TRUE(size >= d->size && size < d->size + 256) << size << ": sized by this frame's instances";
        // Copies the 96 bytes asked for and not the node's own size, which may be larger than the
        // host buffer.
        orzo_cmd_CopyBuffer(list, orzo_GetResourceBuffer(node), d->host, d->size);
        // Makes the transfer write visible to host reads. Without it Vulkan does not guarantee
        // that the memcmp after the flush sees the copied data.
        RecordTransferToHostBarrier(orzo__command_buffer_of(list));
      },
      &pass_data);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
  EXPECT_EQ(std::memcmp(orzo_BufferData(host), data.data(), 6 * sizeof(Instance)), 0);
  orzo_FreeBufferNow(host);
  EXPECT_EQ(ValidationMessages(), "");
}

// A GPU instance layer's resource is its device buffer of the frame asked
// for, with that buffer's storage index.
TEST_F(LayerTest, AGpuLayerResourceImportsItsDeviceBufferWithItsIndex) {
  orzo_handle layer = Keep(orzo_CreateGPUInstanceLayer(context_under_test_, "Gpu", sizeof(Instance), 8));
  ASSERT_FALSE(orzo_IsEmptyHandle(layer));
  // The indexes are acquired before the graph is built, since the nodes are expected to carry
  // them.
  ASSERT_EQ(orzo_AcquireInstanceLayerBufferIndex(layer), 1);
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_under_test_, "gpu layer", nullptr), 1);
  orzo_resource_node *now = orzo_AddTransientLayerResource("now", layer, 1);
  orzo_resource_node *before = orzo_AddTransientLayerResource("before", layer, 0);
  ASSERT_TRUE(now && before);
  // The two calls count in opposite ways: frame argument 1 of the resource matches previous 0 of
  // the index getter, and 0 matches previous 1. The two frames have separate indexes.
  EXPECT_EQ(orzo_GetResourceBuffer(now), orzo_GetLayerInstanceBuffer(layer));
  EXPECT_EQ(uint32_t(now->bindless_indexes[0]), orzo_GetLayerInstanceBufferIndex(layer, 0));
  EXPECT_EQ(uint32_t(before->bindless_indexes[0]), orzo_GetLayerInstanceBufferIndex(layer, 1));
  EXPECT_NE(now->bindless_indexes[0], before->bindless_indexes[0]);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  EXPECT_EQ(orzo_FlushFrameGraph(graph), 0) << "nothing reads them: nothing to run";
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(LayerTest, ColourChannelsAreTruncatedToBytes) {
  orzo_handle handle = Keep(orzo_CreateInstanceLayer(context_under_test_, "Colour", 16, 1));
  orzo_layer *layer = orzo__get_layer(handle);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->colour, 0xFFFFFFFFu);
  EXPECT_EQ(layer->intensity, 1.0f);
  orzo_SetLayerColor(handle, 1.0f, 0.5f, 0.0f, 0.999f);
  // Red sits in the lowest byte and alpha in the highest. Truncation shows in two channels: 0.5 *
  // 255 = 127.5 becomes 0x7F, and 0.999 * 255 = 254.7 becomes 0xFE where rounding would give 0xFF.
  EXPECT_EQ(layer->colour, 0xFEu << 24 | 0x00u << 16 | 0x7Fu << 8 | 0xFFu);
  // Scissor and viewport sizes are separate: 100 by 50 whole pixels for the scissor, 200 by 100 as
  // floats for the viewport, which starts at x = 4.
  orzo_SetLayerViewport(handle, 4, 8, 100, 50, 200.0f, 100.0f);
  EXPECT_EQ(layer->scissor.width, 100u);
  EXPECT_EQ(layer->viewport.width, 200.0f);
  EXPECT_EQ(layer->viewport.x, 4.0f);
}

TEST_F(LayerTest, SphereOfEightByEightHasOutwardUnitNormals) {
  orzo_mesh *sphere = Keep(orzo_CreateSphere(context_under_test_, 8, 8, 2.0f, 0xFF00FF00u));
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->vertex_count, 81u);
  // The grid has 9 by 9 vertices. The two pole rows give 8 triangles each and the 6 rows between
  // them 8 quads of two triangles, so 8 + 8 + 96 = 112 triangles and 336 indexes.
  EXPECT_EQ(orzo_MeshIndexCount(sphere), 3u * (8 + 8 + 6 * 16));
  EXPECT_EQ(orzo_MeshVertexDataSize(sphere), 81u * 56);
  EXPECT_EQ(orzo_MeshIndexDataSize(sphere), orzo_MeshIndexCount(sphere) * 4ull);
  auto *v = (const orzo_mesh_vertex *)sphere->vertices;
  // Marks the vertices that some triangle refers to, so the geometry checks below can pass over
  // the rest.
  std::vector<bool> used(sphere->vertex_count);
  for (uint32_t k = 0; k < orzo_MeshIndexCount(sphere); ++k) {
    ASSERT_LT(sphere->indexes[k], 81u);
    used[sphere->indexes[k]] = true;
  }
  for (uint32_t i = 0; i < sphere->vertex_count; ++i) {
    if (!used[i]) continue;  // one vertex of each pole row closes no triangle
    const float *p = v[i].position, *n = v[i].normal;
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 2.0f, 1e-4f) << i;
    EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-4f) << i;
    // The sphere is centred on the origin, so the position is itself the outward direction. A
    // positive dot product means the normal leans the same way; for an exact one it is 2.0, the
    // radius.
    EXPECT_GT(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], 0.0f) << "normal " << i << " points inwards";
    EXPECT_EQ(v[i].colour, 0xFF00FF00u);
  }
  // A division count of zero is refused with null, so there is nothing to hand to Keep.
  EXPECT_EQ(orzo_CreateSphere(context_under_test_, 0, 8, 1.0f, 0), nullptr);
}

TEST_F(LayerTest, MeshLayerAppendsMeshesAndRefusesOneThatDoesNotFit) {
  orzo_mesh *small = Keep(orzo_CreateSphere(context_under_test_, 2, 3, 1.0f, 1));
  orzo_mesh *sphere = Keep(orzo_CreateSphere(context_under_test_, 8, 8, 1.0f, 2));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(sphere, nullptr);
  // Room for exactly the three meshes added first, so those must fit even if the pool does not
  // round the buffers up.
  uint64_t vertex_bytes = 2 * orzo_MeshVertexDataSize(small) + orzo_MeshVertexDataSize(sphere);
  uint64_t index_bytes = 2 * orzo_MeshIndexDataSize(small) + orzo_MeshIndexDataSize(sphere);
  orzo_handle layer = Keep(orzo_CreateMeshLayer(context_under_test_, "Meshes", 64, vertex_bytes, index_bytes));
  ASSERT_FALSE(orzo_IsEmptyHandle(layer)) << Log();
  // The pool may round the buffers up; the layer refuses by their real
  // size, so fill what is left with the sphere until it no longer fits.
  EXPECT_EQ(orzo_AddToMeshLayer(layer, small, 10), 0u);
  EXPECT_EQ(orzo_AddToMeshLayer(layer, sphere, 11), 1u);
  EXPECT_EQ(orzo_AddToMeshLayer(layer, small, 12), 2u);
  uint32_t count = 0;
  const orzo_mesh_draw *draws = orzo_GetMeshDraws(layer, &count);
  ASSERT_EQ(count, 3u);
  // Offsets count vertices and indexes, not bytes. The 8 by 8 sphere moves the third mesh 81
  // vertices and 336 indexes past the start of the second.
  EXPECT_EQ(draws[1].vertex_offset, small->vertex_count);
  EXPECT_EQ(draws[1].index_offset, orzo_MeshIndexCount(small));
  EXPECT_EQ(draws[2].vertex_offset, small->vertex_count + sphere->vertex_count);
  EXPECT_EQ(draws[2].index_offset, orzo_MeshIndexCount(small) + orzo_MeshIndexCount(sphere));
  EXPECT_EQ(draws[2].user_value, 12u);

  uint32_t refused = 0;
  // Each sphere takes 4536 bytes of vertices and 1344 of indexes. The limit of 64 tries ends the
  // loop even if no mesh is refused, and the ASSERT after it then fails.
  for (int i = 0; i < 64 && refused == 0; ++i)
    if (orzo_AddToMeshLayer(layer, sphere, 99) == ~0u) refused = 1;
  ASSERT_EQ(refused, 1u) << "a mesh past the room left must be refused";
  EXPECT_NE(Log().find("does not fit"), std::string::npos);
  orzo_GetMeshDraws(layer, &count);
  const orzo_mesh_draw &last = orzo_GetMeshDraws(layer, &count)[count - 1];
  // The last accepted mesh has to end inside both buffers, at 56 bytes a vertex and 4 an index.
  // The sum is widened to 64 bits so that it cannot wrap and pass by accident.
  EXPECT_LE((uint64_t(last.vertex_offset) + last.vertex_count) * 56,
            orzo_BufferSize(orzo_GetMeshLayerVertexBuffer(layer)));
  EXPECT_LE((uint64_t(last.index_offset) + last.index_count) * 4, orzo_BufferSize(orzo_GetMeshLayerIndexBuffer(layer)));

  // What went in is what the buffers hold.
  auto indexes = ReadBack(orzo_GetMeshLayerIndexBuffer(layer), uint64_t(draws[1].index_offset) * 4,
                          orzo_MeshIndexDataSize(sphere));
  ASSERT_EQ(indexes.size(), orzo_MeshIndexDataSize(sphere));
  EXPECT_EQ(std::memcmp(indexes.data(), sphere->indexes, indexes.size()), 0);
  auto vertices = ReadBack(orzo_GetMeshLayerVertexBuffer(layer), 0, orzo_MeshVertexDataSize(small));
  ASSERT_EQ(vertices.size(), orzo_MeshVertexDataSize(small));
  EXPECT_EQ(std::memcmp(vertices.data(), small->vertices, vertices.size()), 0);
  // An empty layer handle gives the same ~0u as a mesh that does not fit.
  EXPECT_EQ(orzo_AddToMeshLayer(orzo_handle{}, small, 0), ~0u);
}

}  // namespace

// The storage-buffer indexes of a freed GPU instance layer stay taken until
// its device buffers are released: a frame in flight may still read them,
// and a layer made meanwhile must not have them rewritten for its buffers.
TEST_F(LayerTest, AFreedLayerGivesItsIndexesBackWithItsBuffers) {
  // Not passed to Keep, because the test frees this layer itself and TearDown would free it a
  // second time.
  orzo_handle old_layer = orzo_CreateGPUInstanceLayer(context_under_test_, "Old", sizeof(Instance), 8);
  ASSERT_FALSE(orzo_IsEmptyHandle(old_layer));
  ASSERT_EQ(orzo_AcquireInstanceLayerBufferIndex(old_layer), 1);
  const int32_t old_indexes[2] = {int32_t(orzo_GetLayerInstanceBufferIndex(old_layer, 0)),
                                  int32_t(orzo_GetLayerInstanceBufferIndex(old_layer, 1))};
  orzo_FreeLayer(old_layer);
  // Checked straight after the free, before a frame has run: both indexes must still count as
  // taken.
  for (int32_t index : old_indexes) EXPECT_TRUE(orzo_IsBindlessIndexInUse(device_, index, 5)) << index;

  orzo_handle next = Keep(orzo_CreateGPUInstanceLayer(context_under_test_, "New", sizeof(Instance), 8));
  ASSERT_EQ(orzo_AcquireInstanceLayerBufferIndex(next), 1);
  // Compares both indexes of the new layer with both old ones, four pairs in all, as a clash in
  // either frame's slot would matter.
  for (int previous = 0; previous < 2; ++previous)
    for (int32_t index : old_indexes) EXPECT_NE(int32_t(orzo_GetLayerInstanceBufferIndex(next, previous)), index);
  // Device updates and empty frames let the deferred release come due. Three rounds are enough
  // here for both old indexes to be given back.
  for (int i = 0; i < 3; ++i) {
    orzo_UpdateDevice(device_);
    ASSERT_EQ(orzo_BeginFrame(context_under_test_), 1);
    ASSERT_EQ(orzo_EndFrame(context_under_test_, nullptr), 1);
  }
  for (int32_t index : old_indexes) EXPECT_FALSE(orzo_IsBindlessIndexInUse(device_, index, 5)) << index;
  EXPECT_EQ(ValidationMessages(), "");
}
