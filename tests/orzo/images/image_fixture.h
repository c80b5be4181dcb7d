// Test helper: a validated lavapipe device (clean shutdown required) with
// image helpers: making images, reading any mip level back, and a compute
// shader that samples one texel of a bindless image into a storage buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "images/images_internal.h"
#include "orzo/gpu_memory/gpu_memory_fixture.h"
#include "shaders/shaders_internal.h"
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

class OrzoImageTest : public GpuMemoryTest {
protected:
    void TearDown() override {
        if (device_) {
            VkDevice vk = device_->backend->device;
            if (pipeline_) vkDestroyPipeline(vk, pipeline_, orzo__vk_callbacks(device_));
            if (module_) vkDestroyShaderModule(vk, module_, orzo__vk_callbacks(device_));
            if (!orzo_IsEmptyHandle(shader_)) orzo_FreeShader(shader_);
        }
        GpuMemoryTest::TearDown();
    }

    static orzo_image_info Info(uint32_t width, uint32_t height, uint32_t format, uint32_t flags) {
        orzo_image_info info = orzo_CreateImageInfo(width, height);
        info.format = format;
        info.flags = flags;
        return info;
    }
    static constexpr uint32_t kSampledCopyable =
        ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;

    // Level `level`, layer `layer` of an image in shader-read layout, read
    // back tightly packed (uncompressed formats).
    std::vector<uint8_t> ReadLevel(orzo_image *image, uint32_t level, uint32_t layer = 0) {
        LeakCheckPause pause;
        const orzo_image_info &info = *orzo_ImageInfo(image);
        uint32_t w = std::max(info.width >> level, 1u), h = std::max(info.height >> level, 1u);
        uint64_t size = orzo_FormatByteSize(info.format, w, h, 1);
        orzo_buffer *buffer = orzo_CreateStagingBuffer(device(), size, nullptr);
        EXPECT_NE(buffer, nullptr);
        orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_GRAPHICS);
        EXPECT_NE(slot, nullptr);
        if (!buffer || !slot) return {};
        uint32_t before = image->layout;
        orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_TRANSFER_SRC, level, 1, layer, 1);
        VkBufferImageCopy region{};
        region.bufferOffset = buffer->offset;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
        region.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(slot->queue_record->command_buffer, image->backend->image,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, orzo__vk_pool_buffer(buffer), 1, &region);
        image->layout = image->backend->layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_SHADER_READ, level, 1, layer, 1);
        orzo__vk_host_read_barrier(device(), slot->queue_record->command_buffer);
        EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
        image->layout = image->backend->layout = before;
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), orzo_BufferData(buffer), size);
        orzo_FreeBufferNow(buffer);
        return bytes;
    }

    // The texel (0, 0) a shader sees at index of binding 1 or 3, with the
    // debug font's sampler.
    std::vector<float> SampleTexel(int32_t index, uint32_t binding) {
        LeakCheckPause pause;
        if (!pipeline_) BuildSampler();
        orzo_buffer_info info;
        orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
        orzo_buffer *out = orzo_CreateBuffer(device(), 16, &info);
        std::memset(orzo_BufferData(out), 0xFF, 16);
        int32_t target = orzo_AcquireStorageBufferIndex(device(), out);
        orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device(), ORZO_QUEUE_COMPUTE);
        EXPECT_NE(slot, nullptr);
        VkCommandBuffer cb = slot->queue_record->command_buffer;
        VkPipelineLayout layout = orzo__vk_pipeline_layout(orzo_GetStandardPipelineLayout(device()));
        VkDescriptorSet set = device()->bindless->global_set->set;
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
        const uint32_t push[4] = {uint32_t(index), uint32_t(device()->debug_font_sampler_index), uint32_t(target),
                                  binding};
        vkCmdPushConstants(cb, layout, ORZO_ALL_SHADER_STAGES, 0, sizeof push, push);
        vkCmdDispatch(cb, 1, 1, 1);
        VkMemoryBarrier2 barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
        barrier.srcStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
        barrier.srcAccessMask = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
        barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
        barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
        VkDependencyInfo dependency{};
        dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
        dependency.memoryBarrierCount = 1;
        dependency.pMemoryBarriers = &barrier;
        vkCmdPipelineBarrier2(cb, &dependency);
        EXPECT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
        std::vector<float> texel(4);
        std::memcpy(texel.data(), orzo_BufferData(out), 16);
        orzo_ReleaseStorageBufferIndex(device(), target);
        orzo_FreeBufferNow(out);
        return texel;
    }

    void BuildSampler() {
        shader_ = orzo_CreateShader(device(), kSampleTexel, ORZO_SHADER_COMPUTE, "sample texel", nullptr, 1);
        ASSERT_FALSE(orzo_IsEmptyHandle(shader_));
        ASSERT_EQ(orzo__vk_create_shader_module(device(), orzo__get_shader(shader_)->spirv, &module_), VK_SUCCESS);
        VkComputePipelineCreateInfo create{};
        create.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        create.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        create.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        create.stage.module = module_;
        create.stage.pName = "main";
        create.layout = orzo__vk_pipeline_layout(orzo_GetStandardPipelineLayout(device()));
        ASSERT_EQ(vkCreateComputePipelines(device()->backend->device, VK_NULL_HANDLE, 1, &create,
                                           orzo__vk_callbacks(device()), &pipeline_),
                  VK_SUCCESS);
    }

    orzo_handle shader_{};
    VkShaderModule module_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
};
