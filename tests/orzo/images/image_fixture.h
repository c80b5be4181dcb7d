// Test helper: a validated lavapipe device (clean shutdown required) with
// image helpers: making images, reading any mip level back, and compute
// shaders that read texels of bindless images into a storage buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "images/images_internal.h"
#include "orzo/gpu_memory/gpu_memory_fixture.h"
#include "shaders/shaders_internal.h"
#include "support/host_read_barrier.h"
#include "support/leak_check_pause.h"
#include "vulkan/vulkan_internal.h"

// Samples texel (0, 0) of level 0 of images[push.image] in binding 1 or 3
// (push.binding) with samplers[push.sampler] and writes it as four floats.
inline const char kSampleTexel[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 1) uniform texture2D images1[];
layout(set = 0, binding = 3) uniform texture2D images3[];
layout(set = 0, binding = 5) buffer Buffers { vec4 texels[]; } buffers[];
layout(push_constant) uniform Push { uint image; uint sampler_index; uint target; uint binding; } push;
void main() {
    vec4 texel = push.binding == 1u
        ? texelFetch(sampler2D(images1[nonuniformEXT(push.image)], samplers[push.sampler_index]), ivec2(0), 0)
        : texelFetch(sampler2D(images3[nonuniformEXT(push.image)], samplers[push.sampler_index]), ivec2(0), 0);
    buffers[push.target].texels[0] = texel;
}
)";

// Writes the 64 texels (red channel) of one layer of an 8 x 8 array image of
// binding 3 into a storage buffer, row by row.
inline const char kReadGlyph[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 3) uniform texture2DArray layered[];
layout(set = 0, binding = 5) buffer Buffers { float texels[]; } buffers[];
layout(push_constant) uniform Push { uint image; uint sampler_index; uint target; uint layer; } push;
void main() {
    ivec2 p = ivec2(gl_LocalInvocationID.xy);
    vec4 texel = texelFetch(sampler2DArray(layered[nonuniformEXT(push.image)], samplers[push.sampler_index]),
                            ivec3(p, int(push.layer)), 0);
    buffers[push.target].texels[p.y * 8 + p.x] = texel.r;
}
)";

// Keeps one compute pipeline for single texels and one for glyphs. Each is built at its first use
// and held until TearDown, so a test that reads several texels compiles its shader once. ReadLevel
// bypasses shaders and copies an image level straight into host memory.
class OrzoImageTest : public GpuMemoryTest {
 protected:
  // Releases what BuildPipeline made before the base class tears down, because the destroy calls
  // need the live device. Each object is checked on its own, since a failed assertion in
  // BuildPipeline can leave a shader without a module or a module without a pipeline.
  void TearDown() override {
    if (device_) {
      VkDevice vk = device_->backend->device;
      for (VkPipeline p : {pipeline_, glyph_pipeline_})
        if (p) vkDestroyPipeline(vk, p, orzo__vk_callbacks(device_));
      for (VkShaderModule m : {module_, glyph_module_})
        if (m) vkDestroyShaderModule(vk, m, orzo__vk_callbacks(device_));
      for (orzo_handle h : {shader_, glyph_shader_})
        if (!orzo_IsEmptyHandle(h)) orzo_FreeShader(h);
    }
    GpuMemoryTest::TearDown();
  }

  // Overrides just format and flags of the default description; tests that need layers, samples or
  // mip levels change the returned copy before creating the image.
  static orzo_image_info Info(uint32_t width, uint32_t height, uint32_t format, uint32_t flags) {
    orzo_image_info info = orzo_CreateImageInfo(width, height);
    info.format = format;
    info.flags = flags;
    return info;
  }
  static constexpr uint32_t kSampledCopyable = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;

  // Level `level`, layer `layer` of an image in shader-read layout, read
  // back tightly packed (uncompressed formats).
  std::vector<uint8_t> ReadLevel(orzo_image *image, uint32_t level, uint32_t layer = 0) {
    LeakCheckPause pause;
    const orzo_image_info &info = *orzo_ImageInfo(image);
    // Each level halves the sides, rounding down, but never below one texel: level 3 of 100 x 60
    // is 12 x 7, and level 3 of 8 x 4 is 1 x 1 although 4 >> 3 is 0.
    uint32_t w = std::max(info.width >> level, 1u), h = std::max(info.height >> level, 1u);
    uint64_t size = orzo_FormatByteSize(info.format, w, h, 1);
    orzo_buffer *buffer = orzo_CreateStagingBuffer(device(), size, nullptr);
    EXPECT_NE(buffer, nullptr);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_GRAPHICS);
    EXPECT_NE(slot, nullptr);
    // EXPECT records a failure and carries on, and ASSERT cannot be used in a function that
    // returns a value, so this return keeps the null pointers from being used below.
    if (!buffer || !slot) return {};
    // The recorded layout is one value for the whole image, while the transitions below move a
    // single level and layer. It is saved here and put back at the end.
    uint32_t before = image->layout;
    orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_TRANSFER_SRC, level, 1, layer, 1);
    VkBufferImageCopy region{};
    // The staging buffer can be a range inside a larger Vulkan buffer, so the copy names the
    // pool's buffer and starts at this offset. The row length and image height left at zero mean
    // tightly packed rows.
    region.bufferOffset = buffer->offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
    region.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(slot->queue_record->command_buffer, image->backend->image,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, orzo__vk_pool_buffer(buffer), 1, &region);
    // Set by hand so that the transition back starts from the layout this level is really in after
    // the copy.
    image->layout = image->backend->layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_SHADER_READ, level, 1, layer, 1);
    // Has to be recorded after the copy and in the same command buffer, so that the copied bytes
    // are visible to the host when memcpy reads them.
    orzo__vk_host_read_barrier(device(), slot->queue_record->command_buffer);
    EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
    // Correct only if the image was in shader-read layout on entry, because that is where the
    // level has just been left.
    image->layout = image->backend->layout = before;
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), orzo_BufferData(buffer), size);
    orzo_FreeBufferNow(buffer);
    return bytes;
  }

  // The texel (0, 0) a shader sees at index of binding 1 or 3, with the
  // debug font's sampler.
  std::vector<float> SampleTexel(int32_t index, uint32_t binding) {
    // If building fails, the pipeline stays null and Run returns an empty vector.
    if (!pipeline_) BuildPipeline(kSampleTexel, &shader_, &module_, &pipeline_);
    return Run(pipeline_, index, binding, 4, 1);
  }
  // The 64 texels of one layer of an 8 x 8 array image in binding 3.
  std::vector<float> ReadGlyph(int32_t index, uint32_t layer) {
    if (!glyph_pipeline_) BuildPipeline(kReadGlyph, &glyph_shader_, &glyph_module_, &glyph_pipeline_);
    // One group is enough: the shader's local size of 8 x 8 covers the 64 texels of the layer.
    return Run(glyph_pipeline_, index, layer, 64, 1);
  }

  // Dispatches one group of a pipeline with push constants {index, the
  // debug font's sampler, the target buffer, last}; returns `floats`
  // values of the target.
  std::vector<float> Run(VkPipeline pipeline, int32_t index, uint32_t last, uint32_t floats, uint32_t groups) {
    LeakCheckPause pause;
    if (!pipeline) return {};
    orzo_buffer_info info;
    orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
    orzo_buffer *out = orzo_CreateBuffer(device(), floats * 4, &info);
    // Four 0xFF bytes form a NaN, which compares unequal to every number, so a value the shader
    // did not write cannot pass for an expected one.
    std::memset(orzo_BufferData(out), 0xFF, floats * 4);
    int32_t target = orzo_AcquireStorageBufferIndex(device(), out);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_COMPUTE);
    EXPECT_NE(slot, nullptr);
    VkCommandBuffer cb = slot->queue_record->command_buffer;
    // The pipelines are created with this same layout, which keeps the bound descriptor set and
    // the push constants compatible with them.
    VkPipelineLayout layout = orzo__vk_pipeline_layout(orzo_GetStandardPipelineLayout(device()));
    VkDescriptorSet set = device()->bindless->global_set->set;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    // The order must match the Push block of both shaders: image, sampler, target, then the
    // binding for kSampleTexel or the layer for kReadGlyph.
    const uint32_t push[4] = {uint32_t(index), uint32_t(device()->debug_font_sampler_index), uint32_t(target), last};
    vkCmdPushConstants(cb, layout, ORZO_ALL_SHADER_STAGES, 0, sizeof push, push);
    vkCmdDispatch(cb, groups, 1, 1);
    // Makes the shader's writes visible to the host before the result is copied out.
    RecordComputeToHostBarrier(cb);
    EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
    std::vector<float> texel(floats);
    std::memcpy(texel.data(), orzo_BufferData(out), floats * 4);
    // The index goes back before its buffer is freed, so it does not name a buffer that is gone.
    orzo_ReleaseStorageBufferIndex(device(), target);
    orzo_FreeBufferNow(out);
    return texel;
  }

  // Goes from GLSL to a shader object, from its SPIR-V to a module, and from that to a pipeline.
  // ASSERT needs a void function, so results leave through the pointers, each as soon as it
  // exists, and TearDown can release a half-finished set.
  void BuildPipeline(const char *source, orzo_handle *shader, VkShaderModule *module, VkPipeline *pipeline) {
    *shader = orzo_CreateShader(device(), source, ORZO_SHADER_COMPUTE, "image test", nullptr, 1);
    ASSERT_FALSE(orzo_IsEmptyHandle(*shader));
    ASSERT_EQ(orzo__vk_create_shader_module(device(), orzo__get_shader(*shader)->spirv, module), VK_SUCCESS);
    VkComputePipelineCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    create.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    create.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    create.stage.module = *module;
    create.stage.pName = "main";
    create.layout = orzo__vk_pipeline_layout(orzo_GetStandardPipelineLayout(device()));
    ASSERT_EQ(vkCreateComputePipelines(device()->backend->device, VK_NULL_HANDLE, 1, &create,
                                       orzo__vk_callbacks(device()), pipeline),
              VK_SUCCESS);
  }

  orzo_handle shader_{}, glyph_shader_{};
  VkShaderModule module_ = VK_NULL_HANDLE, glyph_module_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE, glyph_pipeline_ = VK_NULL_HANDLE;
};
