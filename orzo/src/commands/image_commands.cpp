// Image operations of command lists and immediate command buffers: layout
// transitions, buffer-to-image copies, mip chains by blits, the copy and blit
// of one mip level, the compute image barrier and the clear.
#include <cstring>

#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "images/images_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"

namespace {

// The range test works because the three combined depth-stencil formats have consecutive Vulkan
// values. D16_UNORM and D32_SFLOAT lie below that run, with other formats between them, so they
// are compared one by one.
bool is_depth_format(uint32_t format) {
  return format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_D32_SFLOAT ||
         (format >= VK_FORMAT_D16_UNORM_S8_UINT && format <= VK_FORMAT_D32_SFLOAT_S8_UINT);
}

// Checks in order so that a wrong struct type, an absent backend and a null Vulkan handle each
// stop the test before the next dereference. The recording functions call this before they touch
// image->backend, which the helpers below then use without testing it again.
bool live_image(const orzo_image *image) {
  return orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE) && image->backend && image->backend->image;
}

// Access bits a stage mask can carry: none at the top or bottom of the pipe.
VkAccessFlags access_for(VkImageLayout layout, VkPipelineStageFlags stages) {
  // Vulkan does not let a barrier pair access bits with only the top or bottom of the pipe, as
  // those stages access no memory. The test is for equality, so a mask that joins one of them with
  // a real stage still gets the access bits of the layout.
  if (stages == VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT || stages == VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT) return 0;
  return orzo__layout_access_mask(layout);
}

// Records the image's recorded layout as layout for both records.
void set_layout(orzo_image *image, VkImageLayout layout) {
  // There is a single layout word for the whole image, not one per level or layer. Barriers on
  // part of an image therefore need care: whatever is stored here becomes the old layout of the
  // next recorded barrier, whichever level that one names.
  image->layout = uint32_t(layout);
  image->backend->layout = uint32_t(layout);
}

// One classic barrier from the image's recorded layout to layout over the
// ranges, masks from the layout tables for a queue with queue_flags; the
// recorded layout becomes layout.
void record_layout_barrier(VkCommandBuffer cb, orzo_image *image, VkImageLayout layout, uint32_t base_level,
                           uint32_t level_count, uint32_t base_layer, uint32_t layer_count, uint32_t queue_flags) {
  // The old layout has to be read before set_layout runs at the end, since it selects the source
  // stages, the source access and oldLayout. Code that knows better than the record, such as the
  // mip chain, writes image->layout before calling.
  VkImageLayout old = VkImageLayout(image->layout);
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  VkPipelineStageFlags source = orzo__layout_stage_mask(old, queue_flags);
  // The queue flags matter because a barrier may name only stages that the queue family of its
  // command buffer supports; a compute queue, for one, must not be given fragment shader stages.
  VkPipelineStageFlags target = orzo__layout_stage_mask(layout, queue_flags);
  barrier.srcAccessMask = access_for(old, source);
  barrier.dstAccessMask = access_for(layout, target);
  barrier.oldLayout = old;
  barrier.newLayout = layout;
  // Equal family indices mean that no queue ownership transfer takes place; the barrier only
  // orders work and changes the layout.
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image->backend->image;
  barrier.subresourceRange = {image->backend->aspect, base_level, level_count, base_layer, layer_count};
  orzo__vk_image_barrier(image->device, cb, barrier, source, target);
  // The record changes for the whole image even when the barrier covered a few levels. After a
  // transition of level 2 alone, the next call takes every level to be in the new layout.
  set_layout(image, layout);
}

// A synchronization-2 barrier on one level of layer 0 (the mip copies).
void mip_barrier(orzo_command_list *list, const orzo_image *image, uint32_t mip, VkImageLayout from, VkImageLayout to,
                 VkPipelineStageFlags2 source_stages, VkAccessFlags2 source_access, VkPipelineStageFlags2 target_stages,
                 VkAccessFlags2 target_access) {
  // Unlike record_layout_barrier, this takes both layouts from the caller and leaves the recorded
  // layout alone. A caller must therefore bring the level back to the recorded layout with a
  // second barrier, as copy_or_blit_mip does.
  orzo_vk_device_backend *backend = orzo__vk_backend(list->device);
  VkImageMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  barrier.srcStageMask = source_stages;
  barrier.srcAccessMask = source_access;
  barrier.dstStageMask = target_stages;
  barrier.dstAccessMask = target_access;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image->backend->image;
  // The range is one level and one layer, so the other levels and layers keep their layouts while
  // this level is copied.
  barrier.subresourceRange = {image->backend->aspect, mip, 1, 0, 1};
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  if (backend && backend->cmd_pipeline_barrier2)
    backend->cmd_pipeline_barrier2(orzo__command_buffer_of(list), &dependency);
}

// The stages that read an image after a mip copy: from shader stage bits.
VkPipelineStageFlags2 reading_stages(uint32_t shader_stages) {
  VkPipelineStageFlags2 stages = 0;
  if (shader_stages & VK_SHADER_STAGE_VERTEX_BIT) stages |= VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT;
  if (shader_stages & VK_SHADER_STAGE_FRAGMENT_BIT) stages |= VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
  if (shader_stages & VK_SHADER_STAGE_COMPUTE_BIT) stages |= VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
  // A mask with none of the three known bits, zero included, falls back to all commands: a wider
  // wait than needed, but never an empty stage mask that would let later work start early. Vertex
  // plus fragment bits, by contrast, give just those two shader stages.
  return stages ? stages : VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
}

// The layout an image goes back to after a mip copy: the recorded one, or
// shader read for an image that was never given one.
VkImageLayout return_layout(orzo_image *image) {
  // The result serves twice in copy_or_blit_mip: as the layout the level leaves before the copy
  // and as the one it returns to afterwards.
  VkImageLayout recorded = VkImageLayout(image->layout);
  if (recorded != VK_IMAGE_LAYOUT_UNDEFINED) return recorded;
  // Storing the choice keeps the record equal to the layout in which the closing barrier leaves
  // the level.
  set_layout(image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// Slots 123 and 124: one mip level from source to destination with the
// barriers around it.
void copy_or_blit_mip(orzo_command_list *list, orzo_image *source, orzo_image *destination, uint32_t mip,
                      uint32_t shader_stages, bool blit) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  // The level has to exist in both images. The check also comes before the shifts below, keeping
  // their count within the length of a real mip chain.
  if (!cb || !live_image(source) || !live_image(destination) || mip >= source->info.mip_levels ||
      mip >= destination->info.mip_levels)
    return;
  // Level sizes halve and round down, with a floor of one texel. For a 100 x 50 source at mip 6,
  // 100 >> 6 is 1 and 50 >> 6 is 0, which is raised to 1; a zero extent would not be a valid copy.
  uint32_t width = source->info.width >> mip, height = source->info.height >> mip;
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  VkImageLayout from = return_layout(source), to = return_layout(destination);
  const VkPipelineStageFlags2 s = reading_stages(shader_stages);
  // The level may have been written (or read) just before, in the same
  // pass: its layout changes wait for every earlier command and its writes.
  const VkPipelineStageFlags2 earlier = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  const VkAccessFlags2 written = VK_ACCESS_2_MEMORY_WRITE_BIT;
  // Both levels need their transfer layouts before the copy, because the copy command names these
  // layouts and Vulkan requires the images to be in them when it executes.
  mip_barrier(list, source, mip, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, earlier, written,
              VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
  mip_barrier(list, destination, mip, to, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, earlier, written,
              VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  if (blit) {
    VkImageBlit region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 0, 1};
    region.srcOffsets[1] = {int32_t(width), int32_t(height), 1};
    // The destination region equals the source region, so the blit never scales and nearest
    // filtering loses nothing. What it adds over the copy is format conversion, as vkCmdCopyImage
    // moves raw texels between size-compatible formats. The destination level must be at least as
    // large as the source level.
    region.dstSubresource = region.srcSubresource;
    region.dstOffsets[1] = region.srcOffsets[1];
    vkCmdBlitImage(cb, source->backend->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination->backend->image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
  } else {
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {width, height, 1};
    vkCmdCopyImage(cb, source->backend->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination->backend->image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  }
  // Back for the shaders after it, which may read the level or write it.
  const VkAccessFlags2 shaders = VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT;
  // The layouts are those of the first pair of barriers, swapped. This makes the recorded layout
  // true again for the level, which is why no set_layout call follows.
  mip_barrier(list, source, mip, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, from, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
              VK_ACCESS_2_TRANSFER_READ_BIT, s, shaders);
  mip_barrier(list, destination, mip, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, to, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
              VK_ACCESS_2_TRANSFER_WRITE_BIT, s, shaders);
}

// Shares its body with the copy variant below; the last argument alone selects vkCmdBlitImage
// instead of vkCmdCopyImage.
void orzo__vk_blit_image_mip(orzo_command_list *list, orzo_image *source, orzo_image *destination, uint32_t mip,
                             uint32_t shader_stages) {
  copy_or_blit_mip(list, source, destination, mip, shader_stages, true);
}

void orzo__vk_cmd_copy_image_mip(orzo_command_list *list, orzo_image *source, orzo_image *destination, uint32_t mip,
                                 uint32_t shader_stages) {
  copy_or_blit_mip(list, source, destination, mip, shader_stages, false);
}

// Slot 125.
void orzo__vk_cmd_insert_compute_image_barrier(orzo_command_list *list, orzo_image *image, uint32_t mip) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!cb || !live_image(image)) return;
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  // With the same layout on both sides this is purely a memory dependency: storage writes of
  // earlier dispatches become visible to reads in later ones. The level must already be in the
  // general layout, since the recorded layout is neither consulted nor changed here.
  barrier.oldLayout = barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image->backend->image;
  // Covers one level of layer 0, so a pass that writes several levels needs a call for each level
  // that is read next.
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, 0, 1};
  orzo__vk_image_barrier(list->device, cb, barrier, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
}

// Slot 137.
int orzo__vk_clear_image(orzo_command_list *list, orzo_image *image) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!cb || !live_image(image)) return 0;
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = 0;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // The level leaves the recorded layout, so the record has to be right for level 0 of layer 0
  // when this is called.
  barrier.oldLayout = VkImageLayout(image->layout);
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image->backend->image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  orzo__vk_image_barrier(list->device, cb, barrier, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  // Value initialisation makes all four components zero, which reads as zero in float, signed and
  // unsigned formats alike.
  VkClearColorValue colour{};
  VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cb, image->backend->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
  // The barrier and the clear touch level 0 of layer 0. The single layout word may follow only
  // when that is the entire image; with more levels or layers the record stays as it was, and the
  // caller has to account for the cleared level being in the transfer destination layout.
  if (image->info.mip_levels == 1 && image->info.layers == 1) set_layout(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  return 1;
}

// Slot 37.
int orzo__vk_transition_image(orzo_command_list *list, orzo_image *image, uint32_t kind, uint32_t base_level,
                              uint32_t level_count, uint32_t base_layer, uint32_t layer_count) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!cb || !live_image(image)) return 0;
  // The format is passed along because the shader read kind gives a different layout for depth
  // images. A kind that the switch does not know comes back as undefined and ends the call with 0,
  // before anything is recorded.
  VkImageLayout layout = orzo__layout_of_kind(kind, image->info.format);
  if (layout == VK_IMAGE_LAYOUT_UNDEFINED) return 0;  // no barrier may move to undefined
  // The ranges are used as given. orzo_imm_TransitionImage clamps them to the image first; callers
  // that use a command list have to pass ranges that exist.
  record_layout_barrier(cb, image, layout, base_level, level_count, base_layer, layer_count,
                        orzo__command_list_queue_flags(list));
  return 1;
}

// Slot 36: every region in one copy (no limit on their number).
int orzo__vk_cmd_copy_buffer_to_image_regions(orzo_command_list *list, const orzo_image_copy_region *regions,
                                              uint32_t count, orzo_buffer *buffer, uint64_t buffer_offset,
                                              orzo_image *image) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer vk = orzo__vk_pool_buffer(buffer);
  if (!cb || !vk || !live_image(image) || !regions || count == 0) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(list->device);
  // A heap array is needed because the offsets must be adjusted while the caller's regions are
  // const.
  auto *copies = (VkBufferImageCopy *)orzo__allocate_with_growth(allocator, sizeof(VkBufferImageCopy) * count);
  if (!copies) {
    orzo__log(list->device, "Unable to allocate %u image copy regions.\n", count);
    return 0;
  }
  // The copy below reinterprets the caller's regions as Vulkan ones, so orzo_image_copy_region
  // must keep the field order of VkBufferImageCopy too; this assertion catches a change in size
  // but not a swap of two fields of equal size.
  static_assert(sizeof(VkBufferImageCopy) == sizeof(orzo_image_copy_region));
  std::memcpy((void *)copies, regions, sizeof(VkBufferImageCopy) * count);
  // A buffer is a range inside a larger Vulkan buffer, so three offsets add up. A region at 256,
  // with buffer_offset 1024 and the buffer placed at 65536, reads from 66816.
  for (uint32_t i = 0; i < count; ++i) copies[i].bufferOffset += buffer->offset + buffer_offset;
  // The destination layout is fixed here, whatever the record says, so the image must have been
  // moved to the transfer destination layout first.
  vkCmdCopyBufferToImage(cb, vk, image->backend->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, count, copies);
  // The array can be freed at once, because Vulkan reads the regions while the command is
  // recorded, not when it executes.
  orzo_tlsf_free(allocator, copies);
  return 1;
}

// Slot 41: level 0 at width x height, layers layers from layer 0.
int orzo__vk_cmd_copy_buffer_to_image(orzo_command_list *list, orzo_buffer *buffer, uint64_t buffer_offset,
                                      orzo_image *image, uint32_t width, uint32_t height) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer vk = orzo__vk_pool_buffer(buffer);
  if (!cb || !vk || !live_image(image)) return 0;
  VkBufferImageCopy region{};
  region.bufferOffset = buffer->offset + buffer_offset;
  // All layers when the buffer holds them all, else the first.
  uint64_t layer_bytes = orzo_FormatByteSize(image->info.format, width, height, image->info.depth);
  // The bytes left after buffer_offset decide. If one layer takes 16384 bytes and the image has 6,
  // then 98304 remaining bytes give a copy of 6 layers and 65536 give a copy of 1. A byte size of
  // 0 also gives 1.
  uint32_t layers =
      layer_bytes && buffer->size - buffer_offset >= layer_bytes * image->info.layers ? image->info.layers : 1;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, layers};
  // A depth of 0 or 1 becomes 1, as Vulkan rejects an extent with a zero dimension.
  region.imageExtent = {width, height, image->info.depth > 1 ? image->info.depth : 1};
  // Here the recorded layout is passed on, unlike in the copy by regions. It must be one that
  // Vulkan accepts as a copy destination, such as transfer destination or general.
  vkCmdCopyBufferToImage(cb, vk, image->backend->image, VkImageLayout(image->layout), 1, &region);
  return 1;
}

// Slot 42: each level from the one above by a linear blit.
int orzo__vk_cmd_generate_mipmaps(orzo_command_list *list, orzo_image *image) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  // The list is tested here because its device is read on the spot; a null list then fails the
  // check below.
  orzo_vk_device_backend *backend = list ? orzo__vk_backend(list->device) : nullptr;
  if (!cb || !backend || !live_image(image)) return 0;
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(backend->physical_device, VkFormat(image->info.format), &properties);
  // Both usages are required because each middle level is first the destination of one blit and
  // then the source of the next.
  if ((image->info.flags & (ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST)) !=
      (ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST)) {
    orzo__log(list->device, "An image without transfer source and destination usage gets no mip chain.\n");
    return 0;
  }
  // The blits use VK_FILTER_LINEAR, which Vulkan allows only for formats with this feature.
  // Integer formats typically lack it.
  if (!(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)) {
    orzo__log(list->device, "Format %u cannot be filtered linearly: no mip chain generated.\n", image->info.format);
    return 0;
  }
  const uint32_t layers = image->info.layers, levels = image->info.mip_levels;
  const uint32_t flags = orzo__command_list_queue_flags(list);
  int32_t w = int32_t(image->info.width), h = int32_t(image->info.height);
  for (uint32_t i = 1; i < levels; ++i) {
    // Levels not yet used as a source are still in the transfer destination layout from their
    // upload or blit, but the previous round left the record at shader read. Resetting it gives
    // the next barrier the right old layout for level i - 1. It follows that the whole image must
    // be in the transfer destination layout on entry.
    image->layout = image->backend->layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // With three levels the barriers run as follows: level 0 goes to source and then to shader
    // read, level 1 does the same, and level 2 goes straight to shader read after the loop. The
    // source access bits of this barrier also make the previous blit visible to the next one.
    record_layout_barrier(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, i - 1, 1, 0, layers, flags);
    VkImageBlit blit{};
    blit.srcSubresource = {image->backend->aspect, i - 1, 0, layers};
    blit.srcOffsets[1] = {w, h, 1};
    blit.dstSubresource = {image->backend->aspect, i, 0, layers};
    // Each side halves, rounds down and stops at 1. A 5 x 3 image blits to 2 x 1 and then to 1 x
    // 1. The updates of w and h at the end of the loop follow the same rule, so the next source
    // size equals this destination size.
    blit.dstOffsets[1] = {w > 1 ? w / 2 : 1, h > 1 ? h / 2 : 1, 1};
    vkCmdBlitImage(cb, image->backend->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image->backend->image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    // The old layout is the transfer source one that the previous barrier has just recorded. Level
    // i - 1 is finished now, as the next blit reads level i.
    record_layout_barrier(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, i - 1, 1, 0, layers, flags);
    if (w >= 2) w /= 2;
    if (h >= 2) h /= 2;
  }
  // The last level was only written to and never became a source, so it still needs its own move.
  // With a single level the loop does not run, and this step alone takes level 0 to shader read.
  image->layout = image->backend->layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  record_layout_barrier(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, levels - 1, 1, 0, layers, flags);
  return 1;
}

// Looks up the device's function for a slot, giving null for a null list. The wrappers below test
// the result, so a null list or an absent function turns into no action or a return of 0.
template <typename Fn>
Fn op(const orzo_command_list *list, uint32_t slot) {
  return list ? orzo__device_op<Fn>(list->device, slot) : nullptr;
}

// A command list over an immediate slot, its stage mask after the slot's
// queue family.
bool slot_list(orzo_queue_slot *slot, orzo_command_list *list) {
  // Fails when the slot has no open command buffer, that is before orzo_imm_BeginCommandBuffer or
  // after orzo_imm_EndCommandBuffer. On success the list has been reset and filled, so callers may
  // pass an uninitialised one.
  if (!orzo_imm_CommandList(slot, list)) return false;
  uint32_t family = slot->group ? slot->group->flags : uint32_t(VK_QUEUE_GRAPHICS_BIT);
  // The mask is what orzo__command_list_queue_flags later decodes, so the two must agree. All
  // commands decodes to graphics plus compute, compute with transfer to compute, and transfer
  // alone to transfer. Graphics is tested first because such families often support compute as
  // well.
  if (family & VK_QUEUE_GRAPHICS_BIT)
    list->stage_mask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  else if (family & VK_QUEUE_COMPUTE_BIT)
    list->stage_mask = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  else
    list->stage_mask = VK_PIPELINE_STAGE_TRANSFER_BIT;
  return true;
}

}  // namespace

// Lets callers fill in the classic barrier struct while the command itself goes through
// synchronization 2. The stages are separate arguments, as in the classic API, but end up inside
// the barrier. Without the entry point or a command buffer nothing is recorded.
void orzo__vk_image_barrier(orzo_device *device, VkCommandBuffer cb, const VkImageMemoryBarrier &barrier,
                            VkPipelineStageFlags source, VkPipelineStageFlags target) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->cmd_pipeline_barrier2 || !cb) return;
  // The stage and access bits of the classic flags keep their values.
  VkImageMemoryBarrier2 b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  b.srcStageMask = source;
  b.srcAccessMask = barrier.srcAccessMask;
  b.dstStageMask = target;
  b.dstAccessMask = barrier.dstAccessMask;
  b.oldLayout = barrier.oldLayout;
  b.newLayout = barrier.newLayout;
  b.srcQueueFamilyIndex = barrier.srcQueueFamilyIndex;
  b.dstQueueFamilyIndex = barrier.dstQueueFamilyIndex;
  b.image = barrier.image;
  b.subresourceRange = barrier.subresourceRange;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &b;
  backend->cmd_pipeline_barrier2(cb, &dependency);
}

// A global memory barrier: it names no image or buffer, so it covers any memory touched by the
// given stages and cannot change a layout.
void orzo__vk_memory_barrier(orzo_device *device, VkCommandBuffer cb, VkPipelineStageFlags2 source_stage,
                             VkAccessFlags2 source_access, VkPipelineStageFlags2 target_stage,
                             VkAccessFlags2 target_access) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->cmd_pipeline_barrier2 || !cb) return;
  VkMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  barrier.srcStageMask = source_stage;
  barrier.srcAccessMask = source_access;
  barrier.dstStageMask = target_stage;
  barrier.dstAccessMask = target_access;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  backend->cmd_pipeline_barrier2(cb, &dependency);
}

// Makes transfer writes visible to the CPU, so it belongs after the copies whose results are read
// back. The barrier does not make the CPU wait; the caller still has to wait for the submission to
// finish before reading.
void orzo__vk_host_read_barrier(orzo_device *device, VkCommandBuffer cb) {
  orzo__vk_memory_barrier(device, cb, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
}

// The format counts only for the shader read kind, where a depth image gets the read-only
// depth-stencil layout. Undefined doubles as the error value for unknown kinds, which callers can
// test because undefined is never a valid target layout.
VkImageLayout orzo__layout_of_kind(uint32_t kind, uint32_t format) {
  switch (kind) {
    case ORZO_LAYOUT_SHADER_READ:
      return is_depth_format(format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                     : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case ORZO_LAYOUT_GENERAL: return VK_IMAGE_LAYOUT_GENERAL;
    case ORZO_LAYOUT_TRANSFER_SRC: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case ORZO_LAYOUT_TRANSFER_DST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case ORZO_LAYOUT_COLOR_ATTACHMENT: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case ORZO_LAYOUT_DEPTH_ATTACHMENT: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case ORZO_LAYOUT_DEPTH_READ_ONLY: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    case ORZO_LAYOUT_PRESENT: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default: return VK_IMAGE_LAYOUT_UNDEFINED;
  }
}

uint32_t orzo__command_list_queue_flags(const orzo_command_list *list) {
  uint32_t stages = list ? list->stage_mask : 0;
  const uint32_t graphics = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                            VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  // A mask of 0, as in a null list or one whose mask was never set, counts as a graphics queue.
  // The order matters: the all-commands bit wins over a compute bit beside it, and compute wins
  // over transfer.
  if (stages == 0 || (stages & graphics)) return VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
  if (stages & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT) return VK_QUEUE_COMPUTE_BIT;
  return VK_QUEUE_TRANSFER_BIT;
}

// ---------------------------------------------------------------------------
// Wrappers

void orzo_cmd_CopyImageMip(orzo_command_list *list, orzo_image *source, orzo_image *destination, uint32_t mip,
                           uint32_t reading_stages) {
  if (auto fn = op<void (*)(orzo_command_list *, orzo_image *, orzo_image *, uint32_t, uint32_t)>(
          list, ORZO_SLOT_CMD_COPY_IMAGE_MIP))
    fn(list, source, destination, mip, reading_stages);
}

void orzo_cmd_BlitImageMip(orzo_command_list *list, orzo_image *source, orzo_image *destination, uint32_t mip,
                           uint32_t reading_stages) {
  if (auto fn = op<void (*)(orzo_command_list *, orzo_image *, orzo_image *, uint32_t, uint32_t)>(
          list, ORZO_SLOT_BLIT_IMAGE_MIP))
    fn(list, source, destination, mip, reading_stages);
}

void orzo_cmd_InsertComputeImageBarrier(orzo_command_list *list, orzo_image *image, uint32_t mip) {
  if (auto fn =
          op<void (*)(orzo_command_list *, orzo_image *, uint32_t)>(list, ORZO_SLOT_CMD_INSERT_COMPUTE_IMAGE_BARRIER))
    fn(list, image, mip);
}

int orzo_cmd_ClearImage(orzo_command_list *list, orzo_image *image) {
  auto fn = op<int (*)(orzo_command_list *, orzo_image *)>(list, ORZO_SLOT_CLEAR_IMAGE);
  return fn ? fn(list, image) : 0;
}

int orzo_cmd_TransitionImage(orzo_command_list *list, orzo_image *image, uint32_t layout_kind, uint32_t base_level,
                             uint32_t level_count, uint32_t base_layer, uint32_t layer_count) {
  auto fn = op<orzo_vk_transition_image_fn>(list, ORZO_SLOT_TRANSITION_IMAGE);
  return fn ? fn(list, image, layout_kind, base_level, level_count, base_layer, layer_count) : 0;
}

int orzo_cmd_CopyBufferToImage(orzo_command_list *list, orzo_buffer *buffer, orzo_image *image, uint32_t width,
                               uint32_t height) {
  auto fn = op<orzo_vk_cmd_copy_buffer_to_image_fn>(list, ORZO_SLOT_CMD_COPY_BUFFER_TO_IMAGE);
  // The wrapper has no offset parameter, so the copy starts at the beginning of the buffer.
  return fn ? fn(list, buffer, 0, image, width, height) : 0;
}

int orzo_cmd_GenerateMipmaps(orzo_command_list *list, orzo_image *image) {
  auto fn = op<orzo_vk_cmd_generate_mipmaps_fn>(list, ORZO_SLOT_CMD_GENERATE_MIPMAPS);
  return fn ? fn(list, image) : 0;
}

// ---------------------------------------------------------------------------
// Immediate image operations

int orzo_imm_CopyBufferToImage(orzo_queue_slot *slot, const orzo_image_copy_region *regions, uint32_t count,
                               orzo_buffer *buffer, orzo_image *image) {
  orzo_command_list list;
  // The count is tested before a list is made. The other arguments are checked by the function in
  // the slot, which returns 0 for them.
  if (!slot || count == 0 || !slot_list(slot, &list)) return 0;
  auto fn = op<orzo_vk_cmd_copy_buffer_to_image_regions_fn>(&list, ORZO_SLOT_CMD_COPY_BUFFER_TO_IMAGE_REGIONS);
  return fn ? fn(&list, regions, count, buffer, 0, image) : 0;
}

int orzo_imm_GenerateMipmaps(orzo_queue_slot *slot, orzo_image *image) {
  orzo_command_list list;
  if (!slot || !slot_list(slot, &list)) return 0;
  return orzo_cmd_GenerateMipmaps(&list, image);
}

int orzo_imm_TransitionImage(orzo_queue_slot *slot, orzo_image *image, uint32_t layout_kind, uint32_t base_level,
                             uint32_t level_count, uint32_t base_layer, uint32_t layer_count) {
  orzo_command_list list;
  // The image is tested here as well as in the slot function, because its level and layer counts
  // are read before that function is reached.
  if (!slot || !live_image(image) || !slot_list(slot, &list)) return 0;
  if (base_level >= image->info.mip_levels || base_layer >= image->info.layers) return 0;
  // Subtracting from the total avoids the overflow that base plus count could have. With 10
  // levels, base level 3 and a count of 0xFFFFFFFF, the count becomes 7, so a caller can pass a
  // huge count to mean the rest.
  if (level_count > image->info.mip_levels - base_level) level_count = image->info.mip_levels - base_level;
  if (layer_count > image->info.layers - base_layer) layer_count = image->info.layers - base_layer;
  return orzo_cmd_TransitionImage(&list, image, layout_kind, base_level, level_count, base_layer, layer_count);
}

// The wrappers reach the functions above through these slots, so this must run before they can do
// anything. The lookups cast to a function type, so a changed signature has to be changed at the
// matching op call too.
void orzo__vk_fill_image_command_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_CMD_COPY_BUFFER_TO_IMAGE_REGIONS, &orzo__vk_cmd_copy_buffer_to_image_regions);
  orzo__set_slot(platform, ORZO_SLOT_TRANSITION_IMAGE, &orzo__vk_transition_image);
  orzo__set_slot(platform, ORZO_SLOT_CMD_COPY_BUFFER_TO_IMAGE, &orzo__vk_cmd_copy_buffer_to_image);
  orzo__set_slot(platform, ORZO_SLOT_CMD_GENERATE_MIPMAPS, &orzo__vk_cmd_generate_mipmaps);
  orzo__set_slot(platform, ORZO_SLOT_BLIT_IMAGE_MIP, &orzo__vk_blit_image_mip);
  orzo__set_slot(platform, ORZO_SLOT_CMD_COPY_IMAGE_MIP, &orzo__vk_cmd_copy_image_mip);
  orzo__set_slot(platform, ORZO_SLOT_CMD_INSERT_COMPUTE_IMAGE_BARRIER, &orzo__vk_cmd_insert_compute_image_barrier);
  orzo__set_slot(platform, ORZO_SLOT_CLEAR_IMAGE, &orzo__vk_clear_image);
}
