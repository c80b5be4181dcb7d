// Pipelines on a validated lavapipe device with a headless context: the key
// map of the caches, one pipeline per template and render state, templates
// whose build failed, copies and freeing, a triangle drawn with a cached
// pipeline and push constants into an off-screen target (dynamic rendering
// and legacy render passes), computes built and dispatched, and the
// descriptor sets a frame graph is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/host_read_barrier.h"
#include "../context/context_fixture.h"
#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "images/images_internal.h"
#include "orzo/images.h"
#include "pipelines/pipelines_internal.h"
#include "shaders/shaders_internal.h"

namespace {

// A triangle that covers the whole target, coloured by push constants.
const char kCoverVertex[] = R"(#version 450
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// The block is one vec4 at offset 0, which is why the drawing helpers push exactly 16 bytes.
const char kPushColour[] = R"(#version 450
layout(push_constant) uniform Push { vec4 colour; } push;
layout(location = 0) out vec4 result;
void main() { result = push.colour; }
)";
// Doubles and offsets a storage buffer of the global set into another.
const char kDoubleCompute[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 16) in;
layout(set = 0, binding = 5) buffer Buffers { uint values[]; } buffers[];
layout(push_constant) uniform Push { uint source; uint target; uint count; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) buffers[push.target].values[i] = buffers[push.source].values[i] * 2u + 1u;
}
)";

TEST(KeyMap, KeepsKeysSortedAndReusesReleasedValueIndexes) {
  // The allocator is placed inside this buffer and takes all map memory from it, so the used block
  // count at the end covers everything the map allocated.
  alignas(16) static unsigned char memory[64 << 10];
  orzo_tlsf_allocator *allocator = orzo_tlsf_create(memory, sizeof memory);
  orzo_key_map *map = orzo__create_key_map(allocator);
  ASSERT_NE(map, nullptr);
  int values[6];
  // The keys arrive unsorted and include both ends of the 64-bit range, so neither 0 nor the
  // largest value may be reserved as an empty marker.
  const uint64_t keys[] = {50, 10, 0xFFFFFFFFFFFFFFFFull, 30, 0};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(orzo__key_map_insert(map, keys[i], &values[i]), 1);
  ASSERT_EQ(orzo__key_map_count(map), 5u);
  // The strict comparison also rules out duplicate keys. The expected order is 0, 10, 30, 50 and
  // the largest key.
  for (uint32_t i = 1; i < 5; ++i) EXPECT_LT(map->entries[i - 1].key, map->entries[i].key);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(orzo__key_map_find(map, keys[i]), &values[i]) << keys[i];
  EXPECT_EQ(orzo__key_map_find(map, 20), nullptr);

  EXPECT_EQ(orzo__key_map_insert(map, 30, &values[5]), 1) << "an existing key is replaced";
  EXPECT_EQ(orzo__key_map_count(map), 5u);
  EXPECT_EQ(orzo__key_map_find(map, 30), &values[5]);

  // An entry refers to its value by index, so entries can shift to stay sorted while the values
  // remain where they are.
  uint32_t freed_index = map->entries[1].value_index;  // key 10
  EXPECT_EQ(orzo__key_map_remove(map, 10), 1);
  EXPECT_EQ(orzo__key_map_remove(map, 10), 0);
  EXPECT_EQ(orzo__key_map_find(map, 10), nullptr);
  ASSERT_EQ(orzo__key_map_insert(map, 20, &values[1]), 1);
  EXPECT_EQ(orzo_VectorCount(map->values), 5u) << "the released value index is taken again";
  // After 10 is removed the order is 0, 30, 50, largest; 20 belongs between 0 and 30, at position
  // 1, the place key 10 had before.
  EXPECT_EQ(map->entries[1].key, 20u);
  EXPECT_EQ(map->entries[1].value_index, freed_index);
  orzo__free_key_map(map);
  EXPECT_EQ(allocator->used_blocks, 0u);
}

// Off-screen colour target with a read-back buffer (test-side Vulkan
// objects), 32 x 32 R8G8B8A8_UNORM.
struct Target {
  static constexpr uint32_t kSize = 32;
  VkDevice device = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory buffer_memory = VK_NULL_HANDLE;
  // The part of the library's image record that the rendering calls use, filled by hand because
  // this image was not created through the library. Descriptions point at it, so a Target must
  // outlive the descriptions made from it.
  orzo_vk_image_record record{};

  static uint32_t MemoryType(orzo_device *d, uint32_t bits, VkMemoryPropertyFlags wanted) {
    const VkPhysicalDeviceMemoryProperties &p = d->backend->memory_properties;
    // A type qualifies when its bit is set in the resource's mask and it has all wanted
    // properties, not just one of them. For host visible and coherent memory, a type that is
    // merely visible is passed over.
    for (uint32_t i = 0; i < p.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (p.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return 0;
  }

  explicit Target(orzo_device *d, uint32_t mip_levels = 1) {
    device = d->backend->device;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {kSize, kSize, 1};
    info.mipLevels = mip_levels;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    // Attachment use is for the draw, transfer source for the copy into the read-back buffer.
    info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    vkCreateImage(device, &info, nullptr, &image);
    VkMemoryRequirements r;
    vkGetImageMemoryRequirements(device, image, &r);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = r.size;
    allocate.memoryTypeIndex = MemoryType(d, r.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    vkAllocateMemory(device, &allocate, nullptr, &memory);
    // Memory is bound before the view is made, since Vulkan requires a non-sparse image to have
    // its memory when a view of it is created.
    vkBindImageMemory(device, image, memory, 0);
    VkImageViewCreateInfo v{};
    v.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    v.image = image;
    v.viewType = VK_IMAGE_VIEW_TYPE_2D;
    v.format = info.format;
    // The view spans all mips. A framebuffer attachment may have just one level, so with
    // mip_levels above 1 the legacy path cannot use this view directly.
    v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mip_levels, 0, 1};
    vkCreateImageView(device, &v, nullptr, &view);
    VkBufferCreateInfo b{};
    b.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // 32 * 32 pixels of 4 bytes make 4096 bytes, tightly packed.
    b.size = kSize * kSize * 4;
    b.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    vkCreateBuffer(device, &b, nullptr, &buffer);
    vkGetBufferMemoryRequirements(device, buffer, &r);
    allocate.allocationSize = r.size;
    // Host coherent memory lets Pixel read after a plain map, without invalidating the range. The
    // allocation struct is reused, so both its size and its type index must be replaced for the
    // buffer.
    allocate.memoryTypeIndex =
        MemoryType(d, r.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    vkAllocateMemory(device, &allocate, nullptr, &buffer_memory);
    vkBindBufferMemory(device, buffer, buffer_memory, 0);
    record.image = image;
    record.format = VK_FORMAT_R8G8B8A8_UNORM;
    record.aspect = record.view_aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    record.width = record.height = kSize;
    record.depth = 1;
  }
  // The view goes before its image, and the image and buffer before their memory. The tests keep
  // targets as locals, so this runs before TearDown gives up the device.
  ~Target() {
    vkDestroyImageView(device, view, nullptr);
    vkDestroyImage(device, image, nullptr);
    vkFreeMemory(device, memory, nullptr);
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, buffer_memory, nullptr);
  }

  orzo_rendering_description Description(uint32_t mip_levels = 1) const {
    orzo_rendering_description d{};
    d.colour_count = 1;
    d.colour_formats[0] = VK_FORMAT_R8G8B8A8_UNORM;
    d.colour[0].image = &record;
    d.colour[0].view = view;
    // This count tells the library how many levels the view spans; it must agree with the count
    // given to the constructor.
    d.colour[0].mip_levels = mip_levels;
    d.colour[0].load_op = VK_ATTACHMENT_LOAD_OP_CLEAR;
    d.colour[0].store_op = VK_ATTACHMENT_STORE_OP_STORE;
    d.width = d.height = kSize;
    // The key is computed from the description, so it comes after the other fields. A caller that
    // later changes an operation has to compute it again, as the render pass test does for its
    // load description.
    d.render_pass_key = orzo__rendering_description_key(&d);
    return d;
  }

  // Moves all mips of the colour image from one layout to another with a synchronization2 barrier.
  // Must be recorded outside a render pass, as the drawing helper does before begin and after end.
  void Barrier(VkCommandBuffer cb, VkImageLayout from, VkImageLayout to, VkPipelineStageFlags2 src,
               VkAccessFlags2 src_access, VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access) const {
    VkImageMemoryBarrier2 barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    barrier.srcStageMask = src;
    barrier.srcAccessMask = src_access;
    barrier.dstStageMask = dst;
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // No change of queue family takes place; the work stays on the graphics queue.
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cb, &dependency);
  }

  uint32_t Pixel(uint32_t x, uint32_t y) const {
    void *mapped = nullptr;
    vkMapMemory(device, buffer_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    // Rows follow each other without padding. The bytes are R, G, B, A, so a little-endian word
    // reads 0xAABBGGRR: opaque red is 0xFF0000FF and opaque blue 0xFFFF0000.
    uint32_t value = ((const uint32_t *)mapped)[y * kSize + x];
    vkUnmapMemory(device, buffer_memory);
    return value;
  }
};

// Gives every test a device, a headless context and two shaders compiled from the sources above.
// Templates and images made through the helpers are recorded and freed in TearDown, so a test that
// frees a template itself must also take it out of the list.
class PipelineTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // A skip or a fatal failure in the base method returns from that method alone, so it must be
    // checked here before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeDevice(extra_flags_), nullptr);
    context_under_test_ = Headless();
    ASSERT_NE(context_under_test_, nullptr) << Log();
    vertex_ = orzo_CreateShader(device_, kCoverVertex, ORZO_SHADER_VERTEX, "cover", nullptr, 1);
    fragment_ = orzo_CreateShader(device_, kPushColour, ORZO_SHADER_FRAGMENT, "push colour", nullptr, 1);
    ASSERT_FALSE(orzo_IsEmptyHandle(vertex_));
    ASSERT_FALSE(orzo_IsEmptyHandle(fragment_));
  }
  void TearDown() override {
    // Images and templates go first, then the shaders, and last the device in the base class.
    // Shaders keep lists of the templates that use them, and freeing a template takes it off those
    // lists.
    for (orzo_handle image : images_) orzo_FreeImageNow(image);
    for (orzo_pipeline_template *t : templates_) orzo_FreePipelineTemplate(t);
    // If SetUp stopped before a device was made, there are no shaders to free.
    if (device_) {
      orzo_FreeShader(vertex_);
      orzo_FreeShader(fragment_);
    }
    ContextTest::TearDown();
  }

  orzo_device *MakeDevice(uint32_t extra) { return MakeWindowed(kValidation | extra); }

  orzo_pipeline_template *Template(const char *name, bool shaders = true) {
    orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device_, name);
    if (shaders) orzo_SetPipelineShaders(t, vertex_, fragment_);
    // The vertex shader derives its positions from gl_VertexIndex, so no vertex buffers are
    // described.
    orzo_SetPipelineDisableVertexInput(t);
    templates_.push_back(t);
    return t;
  }

  // A command list of the context with one colour attachment of format.
  orzo_command_list List(uint32_t format, uint64_t render_pass_key = 0) {
    // The list has no command buffer of its own. It carries the context and render state that the
    // pipeline lookup uses and must not be recorded into. A format of 0 stands for no colour
    // attachment, as in the depth-only case.
    orzo_command_list list{};
    list.struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMMAND_LIST);
    list.context = context_under_test_;
    list.device = device_;
    list.render_state.colour_attachment_count = format ? 1 : 0;
    list.render_state.colour_formats[0] = format;
    list.render_state.sample_count = 1;
    list.render_state.render_pass_key = render_pass_key;
    return list;
  }

  uint32_t CachedPipelines() const { return orzo__key_map_count(context_under_test_->pipelines); }

  // Draws the covering triangle in the pushed colour into the target with
  // one immediate graphics buffer and reads it back. The pipeline's
  // pointer, or null.
  orzo_pipeline *DrawInto(Target &target, orzo_pipeline_template *t, const float colour[4],
                          const orzo_rendering_description &description) {
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_GRAPHICS);
    EXPECT_NE(slot, nullptr);
    if (!slot) return nullptr;
    orzo_command_list list{};
    orzo_imm_CommandList(slot, &list);
    // The list filled from the slot still needs the context, whose cache is searched for the
    // pipeline, and a render state that matches the target.
    list.context = context_under_test_;
    list.render_state = List(VK_FORMAT_R8G8B8A8_UNORM).render_state;
    VkCommandBuffer cb = orzo__command_buffer_of(&list);
    // Starting from the undefined layout discards the old contents, which lets the same target be
    // drawn again after it was left in the transfer source layout.
    target.Barrier(cb, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, 0,
                   VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    // Begin and end are fetched from the device's operation table, so the same helper exercises
    // dynamic rendering or legacy render passes, depending on how the device was made.
    auto begin = orzo__device_op<orzo_vk_begin_rendering_fn>(device_, ORZO_SLOT_BEGIN_RENDERING);
    auto end = orzo__device_op<orzo_vk_end_rendering_fn>(device_, ORZO_SLOT_END_RENDERING);
    orzo_pipeline *pipeline = nullptr;
    if (begin(&list, &description) == 1) {
      pipeline = orzo_GetPipeline(t, &list);
      if (pipeline) {
        orzo_cmd_BindPipeline(&list, pipeline);
        orzo_cmd_Clip(&list, 0, 0, Target::kSize, Target::kSize, 0, 1);
        orzo_cmd_SendPushConstants(&list, colour, 16);
        // Vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3), so one triangle covers the whole
        // viewport, corners included.
        orzo_cmd_Draw(&list, 3, 1, 0, 0);
      }
      // The pass is closed even when no pipeline was found, because the barrier and copy that
      // follow are not allowed inside rendering.
      end(&list);
    }
    // The copy must wait for the colour writes and needs the transfer source layout; without this
    // barrier it could read unfinished pixels.
    target.Barrier(cb, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {Target::kSize, Target::kSize, 1};
    vkCmdCopyImageToBuffer(cb, target.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.buffer, 1, &region);
    // Callers read the pixels as soon as this helper returns, so the submission must have
    // completed by the time the slot is ended.
    EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
    return pipeline;
  }

  // The same draw into an image of the library (its level 0), read back
  // with orzo_CopyImageToData; the pixel at (x, y), or 0 when it failed.
  uint32_t DrawIntoImage(orzo_image *image, orzo_pipeline_template *t, const float colour[4], uint32_t x, uint32_t y) {
    orzo_rendering_description d{};
    d.colour_count = 1;
    d.colour_formats[0] = image->info.format;
    d.colour[0].image = image->backend;
    d.colour[0].view = image->default_view->view;
    // The full level count is passed although the draw goes to level 0. With a mip chain this is
    // what makes the legacy path create a one-level view.
    d.colour[0].mip_levels = image->info.mip_levels;
    d.colour[0].load_op = VK_ATTACHMENT_LOAD_OP_CLEAR;
    d.colour[0].store_op = VK_ATTACHMENT_STORE_OP_STORE;
    d.width = image->info.width;
    d.height = image->info.height;
    d.render_pass_key = orzo__rendering_description_key(&d);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_GRAPHICS);
    if (!slot) return 0;
    orzo_command_list list{};
    orzo_imm_CommandList(slot, &list);
    list.context = context_under_test_;
    list.render_state = List(image->info.format).render_state;
    // The transition covers the whole chain, not just the level drawn, because the default view in
    // the description may span all levels.
    orzo_cmd_TransitionImage(&list, image, ORZO_LAYOUT_COLOR_ATTACHMENT, 0, image->info.mip_levels, 0, 1);
    auto begin = orzo__device_op<orzo_vk_begin_rendering_fn>(device_, ORZO_SLOT_BEGIN_RENDERING);
    auto end = orzo__device_op<orzo_vk_end_rendering_fn>(device_, ORZO_SLOT_END_RENDERING);
    bool drawn = false;
    if (begin(&list, &d) == 1) {
      if (orzo_pipeline *pipeline = orzo_GetPipeline(t, &list)) {
        orzo_cmd_BindPipeline(&list, pipeline);
        orzo_cmd_Clip(&list, 0, 0, float(d.width), float(d.height), 0, 1);
        orzo_cmd_SendPushConstants(&list, colour, 16);
        orzo_cmd_Draw(&list, 3, 1, 0, 0);
        drawn = true;
      }
      end(&list);
    }
    // The slot is ended first, so the command buffer is finished even when nothing was drawn. A
    // result of 0 cannot be mistaken for a success, since the colours used here are opaque and
    // have 0xFF in the top byte.
    if (!orzo_imm_EndCommandBuffer(slot) || !drawn) return 0;
    std::vector<uint32_t> pixels(size_t(d.width) * d.height);
    if (!orzo_CopyImageToData(device_, image, pixels.data())) return 0;
    return pixels[size_t(y) * d.width + x];
  }

  orzo_image *ColourImage(uint32_t size, uint32_t flags) {
    orzo_image_info info = orzo_CreateImageInfo(size, size);
    info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST | flags;
    // The handle is kept for TearDown, while the caller works with the object behind it, or null
    // if the creation failed.
    images_.push_back(orzo_CreateImage(device_, &info));
    return orzo_GetImage(images_.back());
  }

  uint32_t extra_flags_ = 0;
  std::vector<orzo_handle> images_;
  orzo_context *context_under_test_ = nullptr;
  orzo_handle vertex_{}, fragment_{};
  std::vector<orzo_pipeline_template *> templates_;
};

TEST_F(PipelineTest, OnePipelinePerTemplateAndRenderState) {
  orzo_pipeline_template *t = Template("Sprites");
  orzo_command_list rgba = List(VK_FORMAT_R8G8B8A8_UNORM);
  orzo_pipeline *first = orzo_GetPipeline(t, &rgba);
  ASSERT_NE(first, nullptr) << Log();
  EXPECT_EQ(first->source, t);
  EXPECT_EQ(first->layout, orzo_GetStandardPipelineLayout(device_));
  EXPECT_NE(orzo__vk_pipeline(first), VK_NULL_HANDLE);
  EXPECT_EQ(orzo_GetPipeline(t, &rgba), first) << "the same state hits the cache";

  orzo_command_list bgra = List(VK_FORMAT_B8G8R8A8_UNORM);
  orzo_pipeline *second = orzo_GetPipeline(t, &bgra);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first) << "another target format is another pipeline";
  EXPECT_EQ(orzo_GetPipeline(t, &rgba), first);
  EXPECT_EQ(CachedPipelines(), 2u);
  // Four requests so far, two for each side of a cache hit or miss, produced two builds.
  EXPECT_EQ(CountOf(Log(), "Built pipeline Sprites\n"), 2u);

  // Another template with the same state gets its own pipeline.
  orzo_pipeline_template *other = Template("Other");
  // The render state equals the first one, so the template itself must be part of the cache key.
  orzo_pipeline *third = orzo_GetPipeline(other, &rgba);
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third, first);

  // A depth-only pipeline: no fragment shader, no colour attachment.
  orzo_pipeline_template *depth = Template("Depth only", false);
  orzo_SetPipelineVertShader(depth, vertex_);
  orzo_SetPipelineDepthTest(depth, 1, 1);
  orzo_command_list depth_list = List(0);
  // The depth format takes the place of the colour format in the state, and no fragment shader is
  // needed because no colour is written.
  depth_list.render_state.depth_format = VK_FORMAT_D32_SFLOAT;
  EXPECT_NE(orzo_GetPipeline(depth, &depth_list), nullptr) << Log();

  // Freeing a template destroys its pipelines in the context.
  orzo_FreePipelineTemplate(t);
  templates_.erase(templates_.begin());
  // Four pipelines were cached: two of the freed template, one of the other and the depth-only
  // one. The last two remain.
  EXPECT_EQ(CachedPipelines(), 2u);
  // The survivor is looked up by its key, which shows that removing entries around it did not
  // disturb the map.
  EXPECT_EQ(orzo__key_map_find(context_under_test_->pipelines, orzo__pipeline_key(other, &rgba.render_state)), third);
}

TEST_F(PipelineTest, FailedTemplateAlwaysGivesNull) {
  // No vertex shader: the build fails and the template stays failed, also
  // for another render state and after the shader is set.
  orzo_pipeline_template *t = Template("Broken", false);
  orzo_command_list rgba = List(VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(orzo_GetPipeline(t, &rgba), nullptr);
  // The first failure sets a flag on the template. Later requests see it and return null without
  // building, which is why setting the shaders below does not help.
  EXPECT_NE(t->flags & ORZO_TEMPLATE_BUILD_FAILED, 0u);
  orzo_SetPipelineShaders(t, vertex_, fragment_);
  orzo_command_list bgra = List(VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(orzo_GetPipeline(t, &bgra), nullptr);
  EXPECT_EQ(orzo_GetPipeline(t, &rgba), nullptr);
  EXPECT_EQ(CachedPipelines(), 0u);

  // A shader without SPIR-V fails the build with its message.
  orzo_pipeline_template *no_code = Template("No code");
  orzo_shader *shader = orzo__get_shader(fragment_);
  // The code pointer is taken away for one request and put back right after, so the shader is
  // whole again for later use and still owns its memory when it is freed.
  unsigned char *spirv = shader->spirv;
  shader->spirv = nullptr;
  EXPECT_EQ(orzo_GetPipeline(no_code, &rgba), nullptr);
  shader->spirv = spirv;
  EXPECT_NE(Log().find("Fragment shader [push colour] in pipeline [No code] did not have any spv data"),
            std::string::npos);

  // No pipeline layout: refused before any build, with the console error.
  orzo_pipeline_template *no_layout = Template("No layout");
  orzo_SetPipelineLayout(no_layout, nullptr);
  EXPECT_EQ(orzo_GetPipeline(no_layout, &rgba), nullptr);
  // The missing layout is found before a build is attempted, so the template is not marked as
  // failed.
  EXPECT_EQ(no_layout->flags & ORZO_TEMPLATE_BUILD_FAILED, 0u);
  std::string out = testing::internal::GetCapturedStdout();
  // Fetching the output ends the running capture, so a new one is started at once for the rest of
  // the test and the fixture.
  testing::internal::CaptureStdout();
  EXPECT_NE(out.find("ERROR: You're trying to build a pipeline (No layout) that has no pipeline layout"),
            std::string::npos);
  // The broken template was asked for three times, but the later two requests stopped at the flag.
  EXPECT_EQ(CountOf(out, "ERROR: Unable to build and cache pipeline [Broken]"), 1u) << "only the first request builds";
  EXPECT_EQ(CachedPipelines(), 0u);
}

TEST_F(PipelineTest, CopiesKeepTheShadersButNotTheirTemplateLists) {
  orzo_pipeline_template *t = Template("Original");
  t->depth_bias = 1;
  t->depth_bias_slope = 2.5f;
  // One binding with a stride of 24 bytes and one attribute at location 1, offset 8 give the copy
  // lists that it has to duplicate.
  orzo_AddVertexInputBindingDescription(t, 0, 24, 0);
  orzo_AddVertexAttribute(t, 0, 1, VK_FORMAT_R32G32_SFLOAT, 8);
  orzo_SetPipelineBlend(t, orzo_AdditiveBlendState());
  orzo_pipeline_template *copy = orzo_CopyPipelineTemplate("Copy", t);
  ASSERT_NE(copy, nullptr);
  templates_.push_back(copy);
  EXPECT_STREQ(copy->name, "Copy");
  EXPECT_EQ(copy->vertex_shader.value, vertex_.value);
  EXPECT_EQ(copy->depth_bias, 1u);
  EXPECT_FLOAT_EQ(copy->depth_bias_slope, 2.5f);
  EXPECT_EQ(std::memcmp(&copy->blend, &t->blend, sizeof t->blend), 0);
  ASSERT_EQ(orzo_VectorCount(copy->attributes), 1u);
  // The lists are separate arrays with equal contents, so either template can be freed without
  // touching the other's.
  EXPECT_NE(copy->attributes, t->attributes);
  EXPECT_EQ(copy->attributes[0].location, 1u);
  EXPECT_EQ(copy->attributes[0].offset, 8u);
  ASSERT_EQ(orzo_VectorCount(copy->bindings), 1u);
  EXPECT_EQ(copy->bindings[0].stride, 24u);
  // The copy uses the shader by handle but is not entered in the shader's list of templates.
  EXPECT_EQ(orzo_VectorCount(orzo__get_shader(vertex_)->templates), 1u) << "only the original";

  orzo_FreePipelineTemplate(copy);
  templates_.pop_back();
  // Freeing the copy must not remove the original's entry, which still refers to a living
  // template.
  EXPECT_EQ(orzo_VectorCount(orzo__get_shader(vertex_)->templates), 1u);
  orzo_FreePipelineTemplate(t);
  templates_.pop_back();
  EXPECT_EQ(orzo_VectorCount(orzo__get_shader(vertex_)->templates), 0u);
  EXPECT_EQ(orzo_VectorCount(orzo__get_shader(fragment_)->templates), 0u);
}

TEST_F(PipelineTest, CachedPipelineDrawsWithPushConstants) {
  Target target(device_);
  orzo_pipeline_template *t = Template("Cover");
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  orzo_pipeline *first = DrawInto(target, t, red, target.Description());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(target.Pixel(16, 16), 0xFF0000FFu);
  // A pixel at the edge shows that the triangle reaches the corners, not just the centre.
  EXPECT_EQ(target.Pixel(0, 31), 0xFF0000FFu);
  // The colour comes from push constants and is no part of the pipeline, so a second colour must
  // reuse the first pipeline.
  EXPECT_EQ(DrawInto(target, t, green, target.Description()), first);
  EXPECT_EQ(target.Pixel(16, 16), 0xFF00FF00u);
  EXPECT_EQ(CachedPipelines(), 1u);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(PipelineTest, DrawsIntoAnImageOfTheLibrary) {
  orzo_image *image = ColourImage(48, 0);
  ASSERT_NE(image, nullptr) << Log();
  const float yellow[4] = {1, 1, 0, 1};
  // Yellow has red and green at 255 and blue at 0, which reads 0xFF00FFFF with alpha on top.
  EXPECT_EQ(DrawIntoImage(image, Template("Into image"), yellow, 24, 24), 0xFF00FFFFu) << Log();
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(PipelineTest, ComputeBuildsAndRuns) {
  orzo_handle shader = orzo_CreateShader(device_, kDoubleCompute, ORZO_SHADER_COMPUTE, "double", nullptr, 1);
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  orzo_handle handle = orzo_CreateCompute(device_, "double", shader);
  ASSERT_FALSE(orzo_IsEmptyHandle(handle)) << Log();
  auto *compute = (orzo_compute *)orzo_GetCheckedObject(&handle);
  ASSERT_TRUE(orzo_IsStructType(compute, ORZO_STRUCT_TYPE_COMPUTE));
  EXPECT_EQ(compute->flags, 0xEu);
  EXPECT_EQ(orzo_VectorCount(orzo__get_shader(shader)->computes), 1u);

  // Host memory lets the test fill the input and read the output through the data pointers,
  // without staging copies.
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  const uint32_t count = 48;
  orzo_buffer *in = orzo_CreateBuffer(device_, count * 4, &info);
  orzo_buffer *out = orzo_CreateBuffer(device_, count * 4, &info);
  ASSERT_TRUE(in && out);
  for (uint32_t i = 0; i < count; ++i) ((uint32_t *)orzo_BufferData(in))[i] = i + 7;
  std::memset(orzo_BufferData(out), 0, count * 4);
  // These indexes select the buffers within the shader's array at binding 5 of the global set. A
  // negative index means that none was given out.
  int32_t from = orzo_AcquireStorageBufferIndex(device_, in);
  int32_t to = orzo_AcquireStorageBufferIndex(device_, out);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);

  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_COMPUTE);
  ASSERT_NE(slot, nullptr);
  orzo_command_list list;
  ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
  orzo_descriptor_set *global = device_->bindless->global_set;
  orzo_cmd_BindComputePipeline(&list, compute);
  orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_COMPUTE, orzo_GetStandardPipelineLayout(device_), &global,
                              1, 0);
  // The order follows the shader's push block: source, target, count.
  const uint32_t push[3] = {uint32_t(from), uint32_t(to), count};
  orzo_cmd_SendPushConstants(&list, push, sizeof push);
  // 48 elements at 16 invocations per group need 3 groups. The division is exact; another count
  // would have to round up.
  orzo_cmd_DispatchCompute(&list, count / 16, 1, 1);
  // Without this barrier the shader's writes need not be visible to the host, even after the work
  // has finished.
  RecordComputeToHostBarrier(orzo__command_buffer_of(&list));
  ASSERT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  // Element 0 holds 7 and must come out as 15, element 47 holds 54 and must come out as 109.
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(((const uint32_t *)orzo_BufferData(out))[i], (i + 7) * 2 + 1) << i;

  // An immediate buffer of compute or graphics work starts with the global
  // set bound: the dispatch needs no bind of its own (the validation layer
  // reports a dispatch without its set).
  for (uint32_t kind : {uint32_t(ORZO_QUEUE_COMPUTE), uint32_t(ORZO_QUEUE_GRAPHICS)}) {
    // The output still holds the right numbers from the run before, so it is cleared; otherwise a
    // dispatch that did nothing would pass.
    std::memset(orzo_BufferData(out), 0, count * 4);
    orzo_queue_slot *own = orzo_imm_BeginCommandBuffer(device_, kind);
    ASSERT_NE(own, nullptr);
    orzo_command_list bound;
    ASSERT_EQ(orzo_imm_CommandList(own, &bound), 1);
    orzo_cmd_BindComputePipeline(&bound, compute);
    orzo_cmd_SendPushConstants(&bound, push, sizeof push);
    orzo_cmd_DispatchCompute(&bound, count / 16, 1, 1);
    RecordComputeToHostBarrier(orzo__command_buffer_of(&bound));
    ASSERT_EQ(orzo_imm_EndCommandBuffer(own), 1);
    for (uint32_t i = 0; i < count; ++i)
      ASSERT_EQ(((const uint32_t *)orzo_BufferData(out))[i], (i + 7) * 2 + 1) << "kind " << kind << ", " << i;
    EXPECT_EQ(ValidationMessages(), "") << "kind " << kind;
  }

  orzo_FreeCompute(handle);
  EXPECT_EQ(orzo_GetCheckedObject(&handle), nullptr);
  // The shader keeps a list of its computes, and freeing one takes it off that list.
  EXPECT_EQ(orzo_VectorCount(orzo__get_shader(shader)->computes), 0u);
  // Without a compute shader behind the handle nothing is built and the
  // slot goes back.
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateCompute(device_, "none", orzo_handle{})));
  // A compute never freed is destroyed with the device (the fixture checks
  // for a clean shutdown).
  EXPECT_FALSE(orzo_IsEmptyHandle(orzo_CreateCompute(device_, "kept", shader)));
  // Index slots are given back while their buffers still exist, so no released buffer stays behind
  // an acquired index.
  orzo_ReleaseStorageBufferIndex(device_, from);
  orzo_ReleaseStorageBufferIndex(device_, to);
  orzo_FreeBufferNow(in);
  orzo_FreeBufferNow(out);
  orzo_FreeShader(shader);
  EXPECT_EQ(ValidationMessages(), "");
}

// A compute freed while a recorded command buffer still dispatches it stays
// until its frame slot is released: the submission runs and is valid, the
// handle no longer resolves, and the second device update after the free
// destroys the pipeline and gives the slot back.
TEST_F(PipelineTest, AFreedComputeLastsUntilTheFramesThatUsedItAreDone) {
  orzo_handle shader = orzo_CreateShader(device_, kDoubleCompute, ORZO_SHADER_COMPUTE, "double", nullptr, 1);
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  orzo_handle handle = orzo_CreateCompute(device_, "double", shader);
  ASSERT_FALSE(orzo_IsEmptyHandle(handle)) << Log();
  auto *compute = (orzo_compute *)orzo_GetCheckedObject(&handle);
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  orzo_buffer *buffer = orzo_CreateBuffer(device_, 64, &info);
  ASSERT_NE(buffer, nullptr);
  // The buffer holds 16 words, all 0, so any change comes from the dispatch.
  std::memset(orzo_BufferData(buffer), 0, 64);
  const int32_t index = orzo_AcquireStorageBufferIndex(device_, buffer);
  ASSERT_GE(index, 0);

  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_COMPUTE);
  ASSERT_NE(slot, nullptr);
  orzo_command_list list;
  ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
  orzo_descriptor_set *global = device_->bindless->global_set;
  orzo_cmd_BindComputePipeline(&list, compute);
  orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_COMPUTE, orzo_GetStandardPipelineLayout(device_), &global,
                              1, 0);
  // Source and target are the same buffer. Each invocation touches its own element, and 0 * 2 + 1
  // leaves a 1 in all 16 words.
  const uint32_t push[3] = {uint32_t(index), uint32_t(index), 16};
  orzo_cmd_SendPushConstants(&list, push, sizeof push);
  orzo_cmd_DispatchCompute(&list, 1, 1, 1);
  RecordComputeToHostBarrier(orzo__command_buffer_of(&list));
  // The free comes after recording but before the submission, the moment when destroying the
  // pipeline at once would make the command buffer invalid.
  orzo_FreeCompute(handle);  // while the command buffer still uses it
  EXPECT_EQ(orzo_GetCheckedObject(&handle), nullptr);
  // The raw pointer is used because the handle no longer resolves. The record's type word tells
  // whether the compute has been torn down yet.
  EXPECT_TRUE(orzo_IsStructType(compute, ORZO_STRUCT_TYPE_COMPUTE)) << "kept until its frame slot is released";
  ASSERT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  EXPECT_EQ(((const uint32_t *)orzo_BufferData(buffer))[3], 1u) << "the dispatch ran";
  EXPECT_EQ(ValidationMessages(), "");

  orzo_UpdateDevice(device_);
  // One update is not enough: the compute waits in a frame slot that comes round again with the
  // second update.
  EXPECT_TRUE(orzo_IsStructType(compute, ORZO_STRUCT_TYPE_COMPUTE));
  orzo_UpdateDevice(device_);
  EXPECT_FALSE(orzo_IsStructType(compute, ORZO_STRUCT_TYPE_COMPUTE)) << "released by the second update";
  orzo_FreeCompute(handle);  // a stale handle: ignored
  orzo_ReleaseStorageBufferIndex(device_, index);
  orzo_FreeBufferNow(buffer);
  orzo_FreeShader(shader);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(PipelineTest, PushConstantsBeyondTheLayoutAreNotRecorded) {
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_GRAPHICS);
  ASSERT_NE(slot, nullptr);
  orzo_command_list list;
  ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
  // 40 words are 160 bytes, enough for the largest of the three calls.
  uint32_t data[40] = {};
  orzo_cmd_SendPushConstants(&list, data, 160);  // the layout holds 128 bytes
  orzo_cmd_SendPushConstants(&list, data, 6);  // not whole words
  // Exactly 128 bytes is the limit and must be accepted. Had either call before it been recorded,
  // the validation layer would have reported it.
  orzo_cmd_SendPushConstants(&list, data, 128);
  EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(PipelineTest, DescriptorSetsGoToTheFrameGraphBeingBuilt) {
  orzo_linear_arena *arena = orzo_GetFrameArena(context_under_test_);
  orzo_frame_graph_bindings bindings;
  orzo__init_frame_graph_bindings(&bindings, device_, arena);
  // Bindings start out with the global set and the standard layout, so a graph that sets nothing
  // still has both.
  ASSERT_EQ(bindings.count, 1u);
  EXPECT_EQ(bindings.sets[0], device_->bindless->global_set);
  EXPECT_EQ(bindings.layout, orzo_GetStandardPipelineLayout(device_));

  orzo_frame_graph_build_state state{context_under_test_, arena, nullptr, &bindings};
  // While this state is set, descriptor sets go into its bindings. It points at locals of this
  // test, so it has to be cleared before they go out of scope.
  orzo__set_build_state(&state);
  orzo_descriptor_set *sets[2] = {device_->bindless->global_set, device_->bindless->global_set};
  orzo_pipeline_layout_builder builder = orzo_NewLayoutBuilder(device_);
  orzo_pipeline_layout *layout = orzo_CreatePipelineLayout(&builder);
  ASSERT_NE(layout, nullptr);
  orzo_SetDescriptorSets(layout, sets, 2);
  // Clearing the caller's array afterwards proves that the bindings hold their own copy of the
  // pointers.
  sets[1] = nullptr;  // copied, not kept
  ASSERT_EQ(bindings.count, 2u);
  EXPECT_EQ(bindings.sets[1], device_->bindless->global_set);
  EXPECT_EQ(bindings.layout, layout);
  orzo__set_build_state(nullptr);

  // Outside the building of a graph nothing changes.
  orzo_SetDescriptorSets(orzo_GetStandardPipelineLayout(device_), sets, 1);
  // The call above had no current build state, so it left the count and the layout of the earlier
  // graph alone.
  EXPECT_EQ(bindings.count, 2u);
  EXPECT_EQ(bindings.layout, layout);
  orzo_FreePipelineLayout(layout);
}

// The same draws on a device made without dynamic rendering.
class LegacyPipelineTest : public PipelineTest {
 protected:
  // The flag is set in the constructor because SetUp, which runs later, reads it when it makes the
  // device.
  LegacyPipelineTest() { extra_flags_ = ORZO_DEVICE_FLAG_NO_DYNAMIC_RENDERING; }
  // Views and framebuffers are listed per frame in flight; both counters look at the current one,
  // so their results change meaning after a new frame begins.
  uint32_t FrameViews() const {
    return orzo_VectorCount(context_under_test_->frame_commands->views[context_under_test_->frame_in_flight]);
  }
  uint32_t FrameFramebuffers() const {
    return orzo_VectorCount(context_under_test_->frame_commands->framebuffers[context_under_test_->frame_in_flight]);
  }
};

TEST_F(LegacyPipelineTest, OneRenderPassPerKeyAndFramebuffersPerFrame) {
  ASSERT_NE(device_->flags & ORZO_DEVICE_FLAG_LEGACY_RENDER_PASSES, 0u);
  ASSERT_EQ(device_->backend->dynamic_rendering, 0u);
  // The legacy path puts its framebuffers and views on the lists of the current frame, so the
  // draws are made between begin and end.
  ASSERT_EQ(orzo_BeginFrame(context_under_test_), 1);
  Target target(device_);
  orzo_pipeline_template *t = Template("Legacy cover");
  const float blue[4] = {0, 0, 1, 1}, white[4] = {1, 1, 1, 1};
  orzo_pipeline *first = DrawInto(target, t, blue, target.Description());
  ASSERT_NE(first, nullptr) << Log();
  EXPECT_EQ(target.Pixel(16, 16), 0xFFFF0000u);
  EXPECT_EQ(DrawInto(target, t, white, target.Description()), first);
  EXPECT_EQ(target.Pixel(5, 30), 0xFFFFFFFFu);
  EXPECT_EQ(orzo__legacy_render_pass_count(device_), 1u) << "one VkRenderPass for the key";
  EXPECT_EQ(CountOf(Log(), "Created legacy VkRenderPass (cache size: 1)\n"), 1u);
  EXPECT_EQ(CountOf(Log(), "Built legacy pipeline Legacy cover\n"), 1u);
  // Render passes are cached by key, but framebuffers are not: the two draws into the same target
  // made one each.
  EXPECT_EQ(FrameFramebuffers(), 2u);
  EXPECT_EQ(FrameViews(), 0u) << "a single-mip image uses its own view";

  // Other ops are another render pass; the same formats and ops share one.
  orzo_rendering_description load = target.Description();
  load.colour[0].load_op = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  // The load operation is part of the key, so the old key would find the render pass that clears.
  load.render_pass_key = orzo__rendering_description_key(&load);
  EXPECT_NE(load.render_pass_key, target.Description().render_pass_key);
  EXPECT_NE(orzo__get_legacy_render_pass(device_, &load), VK_NULL_HANDLE);
  EXPECT_EQ(orzo__legacy_render_pass_count(device_), 2u);
  EXPECT_NE(Log().find("Created legacy VkRenderPass (cache size: 2)\n"), std::string::npos);
  EXPECT_EQ(orzo__get_legacy_render_pass(device_, &load), orzo__get_legacy_render_pass(device_, &load));
  EXPECT_EQ(orzo__legacy_render_pass_count(device_), 2u);

  // An image of several mips gets a view of mip 0 for the frame.
  Target mipped(device_, 3);
  // The colour format is the same, but the attachment view spans three levels, so the library
  // makes a view of its own to put in the framebuffer.
  EXPECT_NE(DrawInto(mipped, t, blue, mipped.Description(3)), nullptr);
  EXPECT_EQ(mipped.Pixel(16, 16), 0xFFFF0000u);
  EXPECT_EQ(FrameViews(), 1u);
  EXPECT_EQ(FrameFramebuffers(), 3u);
  EXPECT_EQ(orzo_EndFrame(context_under_test_, nullptr), 1);
  // Both go when the frame in flight is next begun.
  ASSERT_EQ(orzo_BeginFrame(context_under_test_), 1);
  EXPECT_EQ(orzo_EndFrame(context_under_test_, nullptr), 1);
  // The lists are emptied when the same frame slot comes round again. The begin before this one
  // took another slot, so the counts are checked after the second.
  ASSERT_EQ(orzo_BeginFrame(context_under_test_), 1);
  EXPECT_EQ(FrameViews(), 0u);
  EXPECT_EQ(FrameFramebuffers(), 0u);
  EXPECT_EQ(orzo_EndFrame(context_under_test_, nullptr), 1);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(LegacyPipelineTest, DrawsIntoLevelZeroOfAnImageWithAMipChain) {
  ASSERT_EQ(orzo_BeginFrame(context_under_test_), 1);
  orzo_image *image = ColourImage(64, ORZO_IMAGE_FULL_MIP_CHAIN);
  ASSERT_NE(image, nullptr) << Log();
  // 64, 32, 16, 8, 4, 2 and 1 make seven levels.
  ASSERT_EQ(image->info.mip_levels, 7u);
  const float cyan[4] = {0, 1, 1, 1};
  // Cyan has red at 0 and green and blue at 255, which reads 0xFFFFFF00.
  EXPECT_EQ(DrawIntoImage(image, Template("Into mips"), cyan, 10, 50), 0xFFFFFF00u) << Log();
  EXPECT_EQ(FrameViews(), 1u) << "a view of level 0 only, for this frame";
  EXPECT_EQ(orzo_EndFrame(context_under_test_, nullptr), 1);
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(LegacyPipelineTest, AFramebufferWithoutAnAttachmentViewIsALoggedNull) {
  Target target(device_);
  orzo_rendering_description d = target.Description();
  // The render pass is made from the complete description, so the failure below can come from the
  // missing view alone.
  VkRenderPass render_pass = orzo__get_legacy_render_pass(device_, &d);
  ASSERT_NE(render_pass, VK_NULL_HANDLE);
  d.colour[0].view = VK_NULL_HANDLE;
  EXPECT_EQ(orzo__create_legacy_framebuffer(context_under_test_, render_pass, &d, d.width, d.height), VK_NULL_HANDLE);
  EXPECT_NE(Log().find("A legacy framebuffer lacks the view of one of its attachments.\n"), std::string::npos);
  EXPECT_EQ(FrameFramebuffers(), 0u);
  // Beginning such a pass records nothing and reports 0.
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_GRAPHICS);
  ASSERT_NE(slot, nullptr);
  orzo_command_list list;
  ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
  list.context = context_under_test_;
  auto begin = orzo__device_op<orzo_vk_begin_rendering_fn>(device_, ORZO_SLOT_BEGIN_RENDERING);
  // A return of 0 means no pass was opened, so the caller must not call end, and the list stays
  // marked as outside rendering.
  EXPECT_EQ(begin(&list, &d), 0);
  EXPECT_EQ(list.inside_rendering, 0u);
  // The command buffer is still usable after the refused pass and can be ended and submitted as
  // usual.
  EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
