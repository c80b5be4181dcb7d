// Barriers that make GPU writes visible to the host once the command buffer
// has finished: the read-back step of the GPU tests.
#pragma once

#include <vulkan/vulkan.h>

inline void RecordHostReadBarrier(VkCommandBuffer cb, VkPipelineStageFlags2 source_stage,
                                  VkAccessFlags2 source_access) {
  VkMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  barrier.srcStageMask = source_stage;
  barrier.srcAccessMask = source_access;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cb, &dependency);
}

// A compute shader's storage writes.
inline void RecordComputeToHostBarrier(VkCommandBuffer cb) {
  RecordHostReadBarrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
}

// A transfer's writes.
inline void RecordTransferToHostBarrier(VkCommandBuffer cb) {
  RecordHostReadBarrier(cb, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
}
