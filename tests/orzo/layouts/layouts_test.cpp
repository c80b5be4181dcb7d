// Descriptor set layouts and pipeline layouts on the real driver with
// validation: the records, their pools and index allocators, push-constant
// ranges proved by building compute pipelines, and refused descriptions.
#include <vector>

#include "orzo/shaders/shader_fixture.h"

namespace {

// Uses set 0 binding 0 (storage buffer), set 1 binding 0 (uniform buffer)
// and 8 bytes of push constants.
const char kTwoSetSource[] = R"(#version 450
layout(local_size_x = 16) in;
layout(set = 0, binding = 0) buffer Values { float values[]; };
layout(set = 1, binding = 0) uniform Settings { float bias; };
layout(push_constant) uniform Push { float scale; uint count; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) values[i] = values[i] * push.scale + bias;
}
)";

// Fixture for tests that build layouts and then prove them against a real compute pipeline. A test
// calls Make first, since both helpers use device_, and frees the layouts it gets back itself.
class LayoutTest : public ShaderTest {
 protected:
  orzo_set_layout *SetLayout(std::initializer_list<orzo_layout_binding> bindings, const char *name) {
    orzo_set_layout_builder builder = orzo_NewSetLayoutBuilder(device_);
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. A refused
    // binding is reported here and the layout is still attempted; a null result reaches the
    // caller.
    for (const orzo_layout_binding &b : bindings) EXPECT_EQ(orzo_AddLayoutBinding(&builder, b), 1);
    orzo_set_layout *layout = orzo_FinishDescriptorSetLayout(device_, &builder, name);
    orzo_FreeSetLayoutBuilder(&builder);  // null after a success: nothing to free
    return layout;
  }

  // Builds and destroys a compute pipeline of the shader with the layout;
  // the result of vkCreateComputePipelines.
  VkResult BuildCompute(orzo_handle shader, orzo_pipeline_layout *layout) {
    VkShaderModule module = VK_NULL_HANDLE;
    // Goes below the library's own pipeline code: the module is made from the shader's stored
    // SPIR-V and the pipeline straight through Vulkan, so the layout alone is under test.
    VkResult result = orzo__vk_create_shader_module(device_, orzo__get_shader(shader)->spirv, &module);
    if (result != VK_SUCCESS) return result;
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.layout = orzo__vk_pipeline_layout(layout);
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDevice vk = device_->backend->device;
    result = vkCreateComputePipelines(vk, VK_NULL_HANDLE, 1, &info, orzo__vk_callbacks(device_), &pipeline);
    // The handle stays null when creation fails, so there may be nothing to destroy. The module is
    // destroyed either way, as Vulkan does not need it once the create call has returned.
    if (pipeline) vkDestroyPipeline(vk, pipeline, orzo__vk_callbacks(device_));
    vkDestroyShaderModule(vk, module, orzo__vk_callbacks(device_));
    return result;
  }
};

}  // namespace

TEST_F(LayoutTest, SetLayoutsAndPipelineLayoutWithPushConstantsAreCreatedAndFreedCleanly) {
  ASSERT_NE(Make(kValidationFlags), nullptr);
  // The binding numbers skip 3, so a position in the list is not a binding number: entry 3 of the
  // arrays checked below belongs to binding 4.
  orzo_set_layout *buffers = SetLayout(
      {
          {0, ORZO_DESCRIPTOR_STORAGE_BUFFER, 16, VK_SHADER_STAGE_COMPUTE_BIT},
          {1, ORZO_DESCRIPTOR_SAMPLER, 4, ORZO_ALL_SHADER_STAGES},
          {2, ORZO_DESCRIPTOR_SAMPLED_IMAGE, 100, ORZO_ALL_SHADER_STAGES},
          {4, ORZO_DESCRIPTOR_STORAGE_IMAGE, 64, VK_SHADER_STAGE_COMPUTE_BIT},
      },
      "Test Buffers");
  orzo_set_layout *settings =
      SetLayout({{0, ORZO_DESCRIPTOR_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT}}, "Test Settings");
  ASSERT_NE(buffers, nullptr);
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(orzo_IsStructType(buffers, ORZO_STRUCT_TYPE_SET_LAYOUT));
  EXPECT_STREQ(buffers->name, "Test Buffers");
  EXPECT_TRUE(buffers->flags & ORZO_SET_LAYOUT_CREATED);
  EXPECT_NE(orzo__vk_set_layout(buffers), VK_NULL_HANDLE);
  ASSERT_EQ(orzo_VectorCount(buffers->bindings), 4u);

  // One index allocator per binding: an empty stack with room for every
  // index (at least 8), a zeroed bit for every index.
  ASSERT_EQ(orzo_VectorCount(buffers->index_allocators), 4u);
  // The availability bits are packed 64 to a word: 100 indexes need two words, while 64 still fit
  // in one.
  const uint32_t capacities[] = {16, 4, 100, 64}, words[] = {1, 1, 2, 1};
  for (uint32_t i = 0; i < 4; ++i) {
    const orzo_bindless_index_allocator &a = buffers->index_allocators[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(a.capacity, capacities[i]);
    EXPECT_EQ(a.kind, buffers->bindings[i].kind);
    EXPECT_EQ(a.next_unused, 0u);
    EXPECT_EQ(orzo_VectorCount(a.free_indexes), 0u);
    // Capacity 4 is the case that meets the minimum of 8; the other three get exactly their own
    // count.
    EXPECT_EQ(orzo_VectorCapacity(a.free_indexes), capacities[i] < 8 ? 8u : capacities[i]);
    ASSERT_EQ(orzo_VectorCount(a.available), words[i]);
    for (uint32_t w = 0; w < words[i]; ++w) EXPECT_EQ(a.available[w], 0u);
  }

  // The pool holds exactly one set of the layout.
  ASSERT_NE(buffers->pool, nullptr);
  EXPECT_TRUE(orzo_IsStructType(buffers->pool, ORZO_STRUCT_TYPE_DESCRIPTOR_POOL));
  ASSERT_NE(buffers->pool->backend->pool, VK_NULL_HANDLE);
  VkDescriptorSetLayout vk_layout = orzo__vk_set_layout(buffers);
  VkDescriptorSetAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocate.descriptorPool = buffers->pool->backend->pool;
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &vk_layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // Allocating with raw Vulkan shows that the pool has descriptors of the right kinds and numbers
  // for this layout, beyond merely being a valid handle.
  EXPECT_EQ(vkAllocateDescriptorSets(device_->backend->device, &allocate, &set), VK_SUCCESS);

  // The default builder: the device's global set first, 128 bytes of push
  // constants for vertex, fragment and compute. The shader below uses the
  // two sets of this test as sets 0 and 1, so the global set is dropped.
  orzo_pipeline_layout_builder builder = orzo_NewLayoutBuilder(device_);
  EXPECT_EQ(builder.device, device_);
  // The Vulkan stage bits are vertex 0x1, fragment 0x10 and compute 0x20, which add up to 0x31.
  EXPECT_EQ(builder.push_constant_stages, 0x31u);
  EXPECT_EQ(builder.push_constant_offset, 0u);
  EXPECT_EQ(builder.push_constant_size, 128u);
  ASSERT_EQ(orzo_VectorCount(builder.sets), 1u);
  EXPECT_EQ(builder.sets[0], orzo__global_set_layout(device_));
  // Setting the count to zero drops the global set but keeps the vector. The order of the next two
  // calls then decides the set numbers: buffers becomes set 0 and settings set 1, as the shader
  // expects.
  orzo_VectorHeader(builder.sets)->count = 0;
  EXPECT_EQ(orzo_AddToPipelineLayout(&builder, buffers), 1);
  EXPECT_EQ(orzo_AddToPipelineLayout(&builder, settings), 1);
  orzo_pipeline_layout *layout = orzo_CreatePipelineLayout(&builder);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(builder.sets, nullptr) << "the set list is always freed";
  EXPECT_TRUE(orzo_IsStructType(layout, ORZO_STRUCT_TYPE_PIPELINE_LAYOUT));
  EXPECT_EQ(layout->device, device_);
  EXPECT_EQ(layout->push_constant_stages, 0x31u);
  EXPECT_EQ(layout->push_constant_size, 128u);
  EXPECT_NE(orzo__vk_pipeline_layout(layout), VK_NULL_HANDLE);

  // A shader using both sets and push constants builds against it.
  orzo_handle shader = orzo_CreateShader(device_, kTwoSetSource, ORZO_SHADER_COMPUTE, "two sets", nullptr, 1);
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  // Works because the shader's 8 bytes of push constants lie within the 128-byte range, and
  // compute is among its stages.
  EXPECT_EQ(BuildCompute(shader, layout), VK_SUCCESS);
  // A successful result is not enough: the driver may accept a mismatch that the validation layer
  // reports, so the message count is checked too.
  EXPECT_EQ(orzo__validation_message_count(device_), 0u) << ValidationMessages();

  orzo_FreeShader(shader);
  orzo_FreePipelineLayout(layout);
  orzo_FreeDescriptorSetLayout(buffers);  // its pool takes the set with it
  orzo_FreeDescriptorSetLayout(settings);
  EXPECT_EQ(orzo__validation_message_count(device_), 0u) << ValidationMessages();

  // Takes the device out of the fixture so that it can be destroyed here, inside the capture, and
  // is not destroyed again at teardown.
  orzo_device *device = Release();
  testing::internal::CaptureStdout();
  orzo_DestroyDevice(device);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
  // Objects that outlive the device are reported by the validation layer while it is destroyed,
  // when the device's own counter can no longer be asked. The captured console text is searched
  // instead.
  EXPECT_EQ(LayerMessagesOnConsole(out), "");
}

TEST_F(LayoutTest, PushConstantSizeZeroLeavesTheRangeOut) {
  ASSERT_NE(Make(kValidationFlags), nullptr);
  orzo_set_layout *buffers = SetLayout({{0, ORZO_DESCRIPTOR_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT}}, "b");
  orzo_set_layout *settings = SetLayout({{0, ORZO_DESCRIPTOR_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT}}, "s");
  ASSERT_NE(buffers, nullptr);
  ASSERT_NE(settings, nullptr);
  orzo_pipeline_layout_builder builder = orzo_NewLayoutBuilder(device_);
  orzo_AddToPipelineLayout(&builder, buffers);
  orzo_AddToPipelineLayout(&builder, settings);
  // Overrides the default of 128 and leaves the stages at 0x31: the zero size by itself must drop
  // the range.
  builder.push_constant_size = 0;
  orzo_pipeline_layout *layout = orzo_CreatePipelineLayout(&builder);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->push_constant_size, 0u);
  // Checked before the pipeline is built, because the mismatch provoked below adds messages on
  // purpose.
  EXPECT_EQ(orzo__validation_message_count(device_), 0u) << ValidationMessages();

  // The shader reads push constants the layout lacks: the validation layer
  // says so, which shows the range really was left out.
  orzo_handle shader = orzo_CreateShader(device_, kTwoSetSource, ORZO_SHADER_COMPUTE, "two sets", nullptr, 1);
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  // The result is ignored, as a driver may accept or reject the pipeline. The global set was kept
  // in this builder, so the two sets sit at 1 and 2 and other messages may appear; the test looks
  // for the push-constant one.
  BuildCompute(shader, layout);
  std::string messages = ValidationMessages();
  EXPECT_NE(messages.find("Push constant is used"), std::string::npos) << messages;
  orzo_FreeShader(shader);
  orzo_FreePipelineLayout(layout);
  orzo_FreeDescriptorSetLayout(buffers);
  orzo_FreeDescriptorSetLayout(settings);
}

TEST_F(LayoutTest, UnsoundBindingsAreRefusedAndTheBuilderKeepsItsList) {
  ASSERT_NE(Make(kValidationFlags), nullptr);
  // The text in what serves as trace label and as layout name, so it also turns up inside the
  // expected message.
  struct Case {
    const char *what;
    std::vector<orzo_layout_binding> bindings;
    const char *message;
  };
  const Case cases[] = {
      {"twice",
       {{0, ORZO_DESCRIPTOR_SAMPLER, 1, 0x31}, {0, ORZO_DESCRIPTOR_SAMPLED_IMAGE, 4, 0x31}},
       "Binding 0 of the descriptor set layout twice is declared twice."},
      {"empty",
       {{3, ORZO_DESCRIPTOR_STORAGE_BUFFER, 0, 0x20}},
       "Binding 3 of the descriptor set layout empty holds "
       "no descriptors."},
      {"kind", {{1, 9, 1, 0x20}}, "Binding 1 of the descriptor set layout kind has an unknown descriptor kind."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    orzo_set_layout_builder builder = orzo_NewSetLayoutBuilder(device_);
    // Adding does not judge the bindings here, so its result is not checked. The refusal is
    // expected from the finishing call.
    for (const orzo_layout_binding &b : c.bindings) orzo_AddLayoutBinding(&builder, b);
    testing::internal::CaptureStdout();
    EXPECT_EQ(orzo_FinishDescriptorSetLayout(device_, &builder, c.what), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // A refused finish leaves the list with the builder, so the caller still has to free it. After
    // a success the builder's list is null.
    EXPECT_EQ(orzo_VectorCount(builder.bindings), c.bindings.size());
    orzo_FreeSetLayoutBuilder(&builder);
  }
  // An empty layout is fine (it has no pool to allocate from).
  orzo_set_layout *empty = SetLayout({}, "nothing");
  ASSERT_NE(empty, nullptr);
  // With no bindings there are no descriptors to pool, so code that uses a layout's pool must
  // allow for null.
  EXPECT_EQ(empty->pool, nullptr);
  orzo_FreeDescriptorSetLayout(empty);
  EXPECT_EQ(orzo__validation_message_count(device_), 0u) << ValidationMessages();
}

TEST_F(LayoutTest, UnsoundPushConstantRangesAreRefusedAndTheSetListFreed) {
  ASSERT_NE(Make(kValidationFlags), nullptr);
  orzo_set_layout *set = SetLayout({{0, ORZO_DESCRIPTOR_STORAGE_BUFFER, 1, 0x20}}, "set");
  ASSERT_NE(set, nullptr);
  // Read from the device so that the range past the end is wrong on any hardware: offset 4 plus
  // the full limit overshoots by 4 bytes, 132 against a limit of 128 for instance.
  const uint32_t limit = device_->backend->properties.limits.maxPushConstantsSize;
  struct Case {
    uint32_t stages, offset, size;
  };
  const Case cases[] = {
      {0x31, 2, 64},  // offset not a whole word
      {0x31, 0, 6},  // size not a whole word
      {0x31, 4, limit},  // past the device's push-constant space
      {0, 0, 16},  // no stage
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.stages << " " << c.offset << " " << c.size);
    orzo_pipeline_layout_builder builder = orzo_NewLayoutBuilder(device_);
    orzo_AddToPipelineLayout(&builder, set);
    // The builder starts from sound defaults, so a refusal comes from the values written here and
    // not from the set that was added.
    builder.push_constant_stages = c.stages;
    builder.push_constant_offset = c.offset;
    builder.push_constant_size = c.size;
    testing::internal::CaptureStdout();
    EXPECT_EQ(orzo_CreatePipelineLayout(&builder), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\033[1;33mError: Could not create a pipeline layout. Check for validation errors.\n\033[0m"),
              std::string::npos)
        << out;
    // Unlike the set layout builder, this one loses its list on failure as well as on success. A
    // retry needs a new builder, which is why the loop makes one for each case.
    EXPECT_EQ(builder.sets, nullptr);
  }
  // Things that are not set layouts are not added.
  orzo_pipeline_layout_builder builder = orzo_NewLayoutBuilder(device_);
  int not_a_layout = 0;
  // Both calls return 0 and leave the builder usable, which the successful creation after them
  // confirms.
  EXPECT_EQ(orzo_AddToPipelineLayout(&builder, (orzo_set_layout *)&not_a_layout), 0);
  EXPECT_EQ(orzo_AddToPipelineLayout(&builder, nullptr), 0);
  orzo_pipeline_layout *plain = orzo_CreatePipelineLayout(&builder);
  ASSERT_NE(plain, nullptr) << "no sets, 128 bytes of push constants";
  orzo_FreePipelineLayout(plain);
  // Freed after the loop, since every case adds this same set and a refused pipeline layout must
  // not take it along.
  orzo_FreeDescriptorSetLayout(set);
  EXPECT_EQ(orzo__validation_message_count(device_), 0u) << ValidationMessages();
}
