// Render pass groups: beginning and ending them with dynamic rendering, and
// the legacy path for devices without it (or made with
// ORZO_DEVICE_FLAG_NO_DYNAMIC_RENDERING): render passes cached per
// attachment set for the whole run, framebuffers and single-mip views made
// per pass and destroyed when their frame in flight is reused, and the
// pipeline builder that targets the cached render passes.
#include <cstring>

#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "log/invariant.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "pipelines/pipelines_internal.h"

namespace {

// These tags are set on the device or context just before the matching vkCreate call: the render
// pass tag goes through the device, the framebuffer and view tags through the context. Each create
// call then passes allocation callbacks from that same owner, and each destroy call below has to
// pass the matching set.
constexpr uint32_t kTagRenderPass = 0x18024E57u;
constexpr uint32_t kTagFramebuffer = 0x19014E57u;
constexpr uint32_t kTagImageView = 0x16014E57u;

// Dereferences the device and its backend without a test, so a caller must have checked both, or
// hold a context whose device is live.
VkDevice vk_device(orzo_device *device) { return device->backend->device; }

// Decides whether resolve attachments exist at all. The render pass, its framebuffer and its clear
// values are each built after asking this same question, which keeps their attachment numbering in
// step. The bound of 8 is the size of the colour array, whatever colour_count says.
bool has_resolve(const orzo_rendering_description *d) {
  for (uint32_t i = 0; i < d->colour_count && i < 8; ++i)
    if (d->colour[i].resolve_image) return true;
  return false;
}

// Vulkan's sample flags have the same value as the count they stand for, so a plain cast is
// enough: 4 becomes VK_SAMPLE_COUNT_4_BIT, and 0 becomes one sample. The count must therefore be a
// power of two that Vulkan defines.
VkSampleCountFlagBits samples_of(uint32_t count) {
  return count == 0 ? VK_SAMPLE_COUNT_1_BIT : VkSampleCountFlagBits(count);
}

// Fills one attachment whose initial and final layouts are equal, so the render pass makes no
// layout change. The image must already be in that layout when the pass begins, and it is still in
// it afterwards.
VkAttachmentDescription attachment(uint32_t format, VkSampleCountFlagBits samples, uint32_t load, uint32_t store,
                                   VkImageLayout layout) {
  VkAttachmentDescription a{};
  a.format = VkFormat(format);
  a.samples = samples;
  a.loadOp = VkAttachmentLoadOp(load);
  a.storeOp = VkAttachmentStoreOp(store);
  // The stencil ops are fixed, so the load and store arguments govern the colour or depth contents
  // alone.
  a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  a.initialLayout = layout;
  a.finalLayout = layout;
  return a;
}

// Creates a render pass of the attachments for one subpass; null on failure
// (reported).
VkRenderPass create_render_pass(orzo_device *device, const VkAttachmentDescription *attachments, uint32_t count,
                                const VkSubpassDescription *subpass, const VkSubpassDependency *dependencies,
                                uint32_t dependency_count, uint32_t view_mask) {
  VkRenderPassMultiviewCreateInfo multiview{};
  multiview.sType = VK_STRUCTURE_TYPE_RENDER_PASS_MULTIVIEW_CREATE_INFO;
  multiview.subpassCount = 1;
  multiview.pViewMasks = &view_mask;
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  // The multiview record is chained for a non-zero mask alone, so an ordinary pass does not depend
  // on multiview. It points at the view_mask parameter, which lives until vkCreateRenderPass
  // returns.
  info.pNext = view_mask ? &multiview : nullptr;
  info.attachmentCount = count;
  info.pAttachments = attachments;
  info.subpassCount = 1;
  info.pSubpasses = subpass;
  info.dependencyCount = dependency_count;
  info.pDependencies = dependencies;
  orzo__set_device_allocation_tag(device, kTagRenderPass);
  VkRenderPass render_pass = VK_NULL_HANDLE;
  VkResult result = vkCreateRenderPass(vk_device(device), &info, &device->backend->callbacks, &render_pass);
  // The result is stored on success as well as on failure, so last_result reflects the latest of
  // these create calls rather than the latest error.
  device->backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    orzo__log(device, "Unable to create a legacy VkRenderPass.\n");
    return VK_NULL_HANDLE;
  }
  return render_pass;
}

// Makes the map on first use, so a device that never needs a legacy pass has none. If creation
// fails the field stays null, the caller gets null, and the next call tries again.
orzo_key_map *cache_of(orzo_device *device) {
  orzo_vk_device_backend *backend = device->backend;
  if (!backend->legacy_render_passes)
    backend->legacy_render_passes = orzo__create_key_map(orzo__device_allocator(device));
  return backend->legacy_render_passes;
}

// Caches a new render pass; destroys it when the cache cannot hold it.
VkRenderPass cache(orzo_device *device, uint64_t key, VkRenderPass render_pass) {
  orzo_key_map *map = cache_of(device);
  // Insertion replaces a value already stored under the key, and the replaced pass would not be
  // destroyed here. Both callers therefore look the key up first and come here only after a miss.
  // Once inserted, the pass belongs to the map until orzo__destroy_legacy_render_passes.
  if (!map || !orzo__key_map_insert(map, key, (void *)render_pass)) {
    vkDestroyRenderPass(vk_device(device), render_pass, &device->backend->callbacks);
    orzo__log(device, "Unable to cache a legacy VkRenderPass.\n");
    return VK_NULL_HANDLE;
  }
  orzo__log(device, "Created legacy VkRenderPass (cache size: %i)\n", int(orzo__key_map_count(map)));
  return render_pass;
}

// Null means there is nowhere to record per-frame objects. Callers then stop before creating
// anything, since a framebuffer or view that is not recorded would have no owner to destroy it.
orzo_vk_frame_commands *frame_lists(orzo_context *context) { return context ? context->frame_commands : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Render passes

uint64_t orzo__rendering_description_key(const orzo_rendering_description *d) {
  orzo_hasher hasher;
  orzo_HashBegin(&hasher, ORZO_HASH_SEED);
  // A sample count of 0 is hashed as 1, so both spellings share a pass. ~0u marks a missing depth
  // attachment and cannot equal a real load or store op. With two colours, no depth, sample count
  // 0 and no view mask, the words are {2, depth_format, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF}. Sizes,
  // images and clear values are left out, because a render pass does not depend on them.
  uint32_t words[6] = {d->colour_count,
                       d->depth_format,
                       d->sample_count ? d->sample_count : 1,
                       d->view_mask,
                       d->depth.image ? d->depth.load_op : ~0u,
                       d->depth.image ? d->depth.store_op : ~0u};
  orzo_HashUpdate(&hasher, words, sizeof words);
  for (uint32_t i = 0; i < d->colour_count && i < 8; ++i) {
    // Each colour adds 16 bytes after the 24 bytes above, so two colours hash 56 bytes in total.
    // Order matters: swapping two different attachments gives another key. For the resolve image,
    // its presence counts and its identity does not.
    uint32_t colour[4] = {d->colour_formats[i], d->colour[i].load_op, d->colour[i].store_op,
                          d->colour[i].resolve_image ? 1u : 0u};
    orzo_HashUpdate(&hasher, colour, sizeof colour);
  }
  return orzo_HashDigest(&hasher);
}

VkRenderPass orzo__get_legacy_render_pass(orzo_device *device, const orzo_rendering_description *d) {
  if (!orzo__as_device(device) || !device->backend || !d) return VK_NULL_HANDLE;
  // The key is read from the description and not computed here, so whoever fills the description
  // must set render_pass_key to match its contents. A stale key would return a pass made for other
  // formats or ops.
  if (void *found = orzo__key_map_find(device->backend->legacy_render_passes, d->render_pass_key))
    return (VkRenderPass)found;

  // The worst case is 8 colours, 8 resolve targets and one depth attachment, which makes 17.
  VkAttachmentDescription attachments[17];
  VkAttachmentReference colour_refs[8], resolve_refs[8], depth_ref{};
  uint32_t count = 0;
  uint32_t colour_count = d->colour_count > 8 ? 8 : d->colour_count;
  VkSampleCountFlagBits samples = samples_of(d->sample_count);
  for (uint32_t i = 0; i < colour_count; ++i) {
    attachments[count] = attachment(d->colour_formats[i], samples, d->colour[i].load_op, d->colour[i].store_op,
                                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // The reference takes the index just written and then advances count, so count is both the
    // next free slot and the number of attachments so far. Attachments are numbered colours first,
    // then resolve targets, then depth. With two colours, the second resolving, plus depth:
    // colours are 0 and 1, the resolve target is 2 and depth is 3.
    colour_refs[i] = {count++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  }
  bool resolves = has_resolve(d);
  if (resolves) {
    for (uint32_t i = 0; i < colour_count; ++i) {
      if (!d->colour[i].resolve_image) {
        // Vulkan reads one resolve reference per colour attachment once the array is given, so a
        // colour without a resolve needs an explicit unused entry. It takes no attachment slot,
        // and count stays as it is.
        resolve_refs[i] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
        continue;
      }
      // A resolve target has one sample and the colour's format. Its old contents need not be
      // loaded because the resolve at the end of the subpass overwrites the render area, and the
      // result must be stored to be of use.
      attachments[count] = attachment(d->colour_formats[i], VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                      VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      resolve_refs[i] = {count++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    }
  }
  if (d->depth.image) {
    attachments[count] = attachment(d->depth_format, samples, d->depth.load_op, d->depth.store_op,
                                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    depth_ref = {count++, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  }
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = colour_count;
  subpass.pColorAttachments = colour_refs;
  subpass.pResolveAttachments = resolves ? resolve_refs : nullptr;
  subpass.pDepthStencilAttachment = d->depth.image ? &depth_ref : nullptr;
  const VkPipelineStageFlags stages =
      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
  const VkAccessFlags writes = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  // The first dependency orders the subpass after earlier colour output and early depth work. The
  // second makes the attachment writes available when the pass ends, but its destination is the
  // bottom of the pipe with no access, so it does not hold back later commands. A later reader of
  // the attachments needs a barrier of its own.
  VkSubpassDependency dependencies[2] = {
      {VK_SUBPASS_EXTERNAL, 0, stages, stages, 0, writes, 0},
      {0, VK_SUBPASS_EXTERNAL, stages, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, writes, 0, 0},
  };
  VkRenderPass render_pass = create_render_pass(device, attachments, count, &subpass, dependencies, 2, d->view_mask);
  // On a failed insertion the new pass has already been destroyed by cache, so null here leaves
  // nothing to release.
  return render_pass ? cache(device, d->render_pass_key, render_pass) : VK_NULL_HANDLE;
}

uint32_t orzo__legacy_render_pass_count(orzo_device *device) {
  return orzo__as_device(device) && device->backend ? orzo__key_map_count(device->backend->legacy_render_passes) : 0;
}

void orzo__destroy_legacy_render_passes(orzo_device *device) {
  if (!orzo__as_device(device) || !device->backend) return;
  orzo_key_map *map = device->backend->legacy_render_passes;
  if (!map) return;
  // Freeing the map does not touch what its values refer to, so the passes are destroyed first,
  // while the map can still be walked by index.
  for (uint32_t i = 0; i < orzo__key_map_count(map); ++i)
    if (void *render_pass = orzo__key_map_value_at(map, i))
      vkDestroyRenderPass(vk_device(device), (VkRenderPass)render_pass, &device->backend->callbacks);
  orzo__free_key_map(map);
  // Clearing the field makes a second call return early, and lets cache_of start a fresh map
  // instead of using the freed one.
  device->backend->legacy_render_passes = nullptr;
}

// ---------------------------------------------------------------------------
// Framebuffers and views

VkImageView orzo__legacy_attachment_view(orzo_context *context, const orzo_vk_image_record *image,
                                         VkImageView default_view, uint32_t mip_levels) {
  if (!image) return VK_NULL_HANDLE;
  // The default view is handed back without being recorded for the frame, so the frame release
  // does not destroy it. Mip counts of 0 and 1 both take this path.
  if (mip_levels < 2) return default_view;
  orzo_vk_frame_commands *lists = frame_lists(context);
  if (!lists) return VK_NULL_HANDLE;
  orzo_device *device = context->device;
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image->image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = VkFormat(image->format);
  // The range covers mip 0 and layer 0, one of each, because a framebuffer attachment view must
  // have exactly one mip level. The record's view_aspect takes precedence when it is set,
  // otherwise the image's full aspect is used.
  info.subresourceRange = {image->view_aspect ? image->view_aspect : image->aspect, 0, 1, 0, 1};
  orzo__set_context_allocation_tag(context, kTagImageView);
  VkImageView view = VK_NULL_HANDLE;
  VkResult result = vkCreateImageView(vk_device(device), &info, orzo__context_callbacks(context), &view);
  device->backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return VK_NULL_HANDLE;
  }
  // Per-frame lists come in pairs, picked by the low bit of the frame number: 2 uses list 0 and 3
  // uses list 1. The release function masks its frame the same way, and the two must agree.
  uint32_t f = context->frame_in_flight & 1;
  if (!orzo__vector_append(orzo__context_allocator(context), lists->views[f], view)) {
    // A view that could not be recorded would never be destroyed later. It has not been used by
    // any command yet, so it can be destroyed at once.
    vkDestroyImageView(vk_device(device), view, orzo__context_callbacks(context));
    orzo__log(device, "Unable to keep an attachment view for the frame.\n");
    return VK_NULL_HANDLE;
  }
  return view;
}

VkFramebuffer orzo__create_legacy_framebuffer(orzo_context *context, VkRenderPass render_pass,
                                              const orzo_rendering_description *d, uint32_t width, uint32_t height) {
  orzo_vk_frame_commands *lists = frame_lists(context);
  if (!lists || !render_pass || !d) return VK_NULL_HANDLE;
  orzo_device *device = context->device;
  // Views must follow the attachment order of orzo__get_legacy_render_pass: colours, then the
  // resolve targets that exist, then depth. Changing the order in one place without the other
  // pairs images with the wrong attachments.
  VkImageView views[17];
  uint32_t count = 0;
  uint32_t colour_count = d->colour_count > 8 ? 8 : d->colour_count;
  auto add = [&](const orzo_vk_image_record *image, VkImageView view, uint32_t mips) {
    VkImageView v = orzo__legacy_attachment_view(context, image, view, mips);
    // A null view still takes its slot, and the failure is reported through the return value so
    // that the caller can give up after the whole walk.
    views[count++] = v;
    return v != VK_NULL_HANDLE;
  };
  bool ok = true;
  // The &= on bool does not short-circuit, so add runs for each attachment even after one has
  // failed.
  for (uint32_t i = 0; i < colour_count; ++i) ok &= add(d->colour[i].image, d->colour[i].view, d->colour[i].mip_levels);
  if (has_resolve(d))
    for (uint32_t i = 0; i < colour_count; ++i)
      if (d->colour[i].resolve_image)
        ok &= add(d->colour[i].resolve_image, d->colour[i].resolve_view, d->colour[i].resolve_mip_levels);
  if (d->depth.image) ok &= add(d->depth.image, d->depth.view, d->depth.mip_levels);
  // Single-mip views already made for this attempt are not destroyed here. They are in the frame's
  // list and go when that frame is released.
  if (!ok) {
    orzo__log(device, "A legacy framebuffer lacks the view of one of its attachments.\n");
    return VK_NULL_HANDLE;
  }
  VkFramebufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  info.renderPass = render_pass;
  info.attachmentCount = count;
  info.pAttachments = views;
  info.width = width;
  info.height = height;
  info.layers = 1;
  orzo__set_context_allocation_tag(context, kTagFramebuffer);
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkResult result = vkCreateFramebuffer(vk_device(device), &info, orzo__context_callbacks(context), &framebuffer);
  device->backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    orzo__log(device, "Unable to create a legacy framebuffer (%ux%u).\n", width, height);
    return VK_NULL_HANDLE;
  }
  uint32_t f = context->frame_in_flight & 1;
  // From here the frame's list owns the framebuffer. The caller may use the handle for the current
  // frame but must not destroy it or keep it beyond that frame.
  if (!orzo__vector_append(orzo__context_allocator(context), lists->framebuffers[f], framebuffer)) {
    vkDestroyFramebuffer(vk_device(device), framebuffer, orzo__context_callbacks(context));
    orzo__log(device, "Unable to keep a legacy framebuffer for the frame.\n");
    return VK_NULL_HANDLE;
  }
  return framebuffer;
}

// ---------------------------------------------------------------------------
// Backend slots

namespace {

// Slot 8 with dynamic rendering.
int orzo__vk_begin_rendering(orzo_command_list *list, const orzo_rendering_description *d) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  orzo_vk_device_backend *backend = list ? orzo__vk_backend(list->device) : nullptr;
  // Returning 0 means nothing was recorded and inside_rendering is unchanged, so a matching end
  // call would not act on this group.
  if (!cb || !d || !backend || !backend->cmd_begin_rendering) return 0;
  // Zero initialisation gives each entry a resolve mode of none, so attachments without a resolve
  // image need no further setup.
  VkRenderingAttachmentInfo colour[8]{};
  uint32_t colour_count = d->colour_count > 8 ? 8 : d->colour_count;
  for (uint32_t i = 0; i < colour_count; ++i) {
    const orzo_rendering_attachment &a = d->colour[i];
    colour[i].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour[i].imageView = a.view;
    colour[i].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Dynamic rendering keeps the resolve target inside the colour entry, so there is no separate
    // numbering of resolve attachments as in the legacy path.
    if (a.resolve_image) {
      colour[i].resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
      colour[i].resolveImageView = a.resolve_view;
      colour[i].resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    colour[i].loadOp = VkAttachmentLoadOp(a.load_op);
    colour[i].storeOp = VkAttachmentStoreOp(a.store_op);
    // The value is copied whatever the load op is, and Vulkan reads it only when the load op is
    // clear. The swapchain colour comes from the description, so attachments that choose it share
    // one value.
    std::memcpy(colour[i].clearValue.color.float32, a.use_swapchain_clear ? d->swapchain_clear_colour : a.clear_colour,
                sizeof(float) * 4);
  }
  VkRenderingAttachmentInfo depth{};
  if (d->depth.image) {
    depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    depth.imageView = d->depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.loadOp = VkAttachmentLoadOp(d->depth.load_op);
    depth.storeOp = VkAttachmentStoreOp(d->depth.store_op);
    depth.clearValue.depthStencil = {d->clear_depth, d->clear_stencil};
  }
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  info.renderArea = {{d->x, d->y}, {d->width, d->height}};
  info.layerCount = 1;
  info.viewMask = d->view_mask;
  info.colorAttachmentCount = colour_count;
  info.pColorAttachments = colour;
  info.pDepthAttachment = d->depth.image ? &depth : nullptr;
  backend->cmd_begin_rendering(cb, &info);
  // The flag is what lets the end function act, and it is set after the begin command has been
  // recorded.
  list->inside_rendering = 1;
  return 1;
}

void orzo__vk_end_rendering(orzo_command_list *list) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  orzo_vk_device_backend *backend = list ? orzo__vk_backend(list->device) : nullptr;
  // Without an open group this does nothing, so a failed begin or a repeated end does not record
  // an unmatched end command.
  if (!cb || !backend || !backend->cmd_end_rendering || !list->inside_rendering) return;
  backend->cmd_end_rendering(cb);
  list->inside_rendering = 0;
}

// Slot 8, legacy: the cached render pass and a framebuffer of this frame.
int orzo__vk_begin_render_pass(orzo_command_list *list, const orzo_rendering_description *d) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  orzo_context *context = list ? orzo__as_context(list->context) : nullptr;
  if (!cb || !d || !context) return 0;
  VkRenderPass render_pass = orzo__get_legacy_render_pass(list->device, d);
  if (!render_pass) return 0;
  // The render pass is fetched first because the framebuffer is created against it. If the
  // framebuffer fails, the pass stays cached for later use, and no command has been recorded.
  VkFramebuffer framebuffer = orzo__create_legacy_framebuffer(context, render_pass, d, d->width, d->height);
  if (!framebuffer) return 0;
  // Vulkan indexes clear values by attachment number, so this array follows the same order as the
  // render pass and the framebuffer views, including entries that are not cleared.
  VkClearValue clears[17]{};
  uint32_t count = 0;
  uint32_t colour_count = d->colour_count > 8 ? 8 : d->colour_count;
  for (uint32_t i = 0; i < colour_count; ++i)
    std::memcpy(clears[count++].color.float32,
                d->colour[i].use_swapchain_clear ? d->swapchain_clear_colour : d->colour[i].clear_colour,
                sizeof(float) * 4);
  if (has_resolve(d))
    for (uint32_t i = 0; i < colour_count; ++i)
      if (d->colour[i].resolve_image) clears[count++] = {};
  if (d->depth.image) clears[count++].depthStencil = {d->clear_depth, d->clear_stencil};
  VkRenderPassBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  info.renderPass = render_pass;
  info.framebuffer = framebuffer;
  info.renderArea = {{d->x, d->y}, {d->width, d->height}};
  info.clearValueCount = count;
  info.pClearValues = clears;
  vkCmdBeginRenderPass(cb, &info, VK_SUBPASS_CONTENTS_INLINE);
  list->inside_rendering = 1;
  // This key is how the legacy pipeline builder finds the pass being recorded. It has to be set
  // before a pipeline is built for this list, or the builder would look up the key of an earlier
  // pass.
  list->render_state.render_pass_key = d->render_pass_key;
  return 1;
}

void orzo__vk_end_render_pass(orzo_command_list *list) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!cb || !list->inside_rendering) return;
  vkCmdEndRenderPass(cb);
  list->inside_rendering = 0;
}

// Slot 148.
void orzo__vk_release_frame_framebuffers(orzo_context *context, uint32_t frame) {
  orzo_vk_frame_commands *lists = frame_lists(context);
  if (!lists) return;
  orzo_device *device = context->device;
  uint32_t f = frame & 1;
  for (uint32_t i = 0; i < orzo_VectorCount(lists->framebuffers[f]); ++i)
    vkDestroyFramebuffer(vk_device(device), lists->framebuffers[f][i], orzo__context_callbacks(context));
  for (uint32_t i = 0; i < orzo_VectorCount(lists->views[f]); ++i)
    vkDestroyImageView(vk_device(device), lists->views[f][i], orzo__context_callbacks(context));
  // Setting the count to zero keeps the array's storage for the next use of this frame index. It
  // also stops the handles just destroyed from being destroyed again. The null test comes first
  // because a null vector has no header to write.
  if (lists->framebuffers[f]) orzo_VectorHeader(lists->framebuffers[f])->count = 0;
  if (lists->views[f]) orzo_VectorHeader(lists->views[f])->count = 0;
}

// Slot 122: a render pass of clearing and storing attachments for a render
// state, under key 0 (unless key 0 is cached already).
VkRenderPass orzo__vk_create_legacy_render_pass(orzo_device *device, const orzo_render_state *state) {
  if (!orzo__as_device(device) || !device->backend || !state) return VK_NULL_HANDLE;
  if (void *found = orzo__key_map_find(device->backend->legacy_render_passes, 0)) return (VkRenderPass)found;
  // There are at most 8 colours and one depth attachment, since a pass made from a render state
  // has no resolve targets.
  VkAttachmentDescription attachments[9];
  VkAttachmentReference colour_refs[8], depth_ref{};
  uint32_t count = 0;
  uint32_t colour_count = state->colour_attachment_count > 8 ? 8 : state->colour_attachment_count;
  VkSampleCountFlagBits samples = samples_of(state->sample_count);
  for (uint32_t i = 0; i < colour_count; ++i) {
    attachments[count] = attachment(state->colour_formats[i], samples, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                    VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    colour_refs[i] = {count++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  }
  // A depth format of 0 is VK_FORMAT_UNDEFINED and means no depth attachment, both here and in the
  // subpass below.
  if (state->depth_format) {
    attachments[count] = attachment(state->depth_format, samples, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                    VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    depth_ref = {count++, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  }
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = colour_count;
  subpass.pColorAttachments = colour_refs;
  subpass.pDepthStencilAttachment = state->depth_format ? &depth_ref : nullptr;
  const VkPipelineStageFlags stages =
      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
  VkSubpassDependency dependency{VK_SUBPASS_EXTERNAL,
                                 0,
                                 stages,
                                 stages,
                                 0,
                                 VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                                 0};
  VkRenderPass render_pass = create_render_pass(device, attachments, count, &subpass, &dependency, 1, state->view_mask);
  // The pass shares the map with those made from descriptions, so it is counted and destroyed
  // along with them. A description whose render_pass_key is 0 would find this pass.
  return render_pass ? cache(device, 0, render_pass) : VK_NULL_HANDLE;
}

// Slot 43, legacy: the pipeline targets the render pass cached for the
// list's render-pass key (the pass was begun before its tasks run).
int orzo__vk_build_legacy_pipeline(orzo_pipeline *pipeline, orzo_command_list *list) {
  orzo_device *device = pipeline->source->device;
  auto *found =
      (VkRenderPass)orzo__key_map_find(device->backend->legacy_render_passes, list->render_state.render_pass_key);
  if (!found) {
    orzo__log(device, "Pipeline [%s]: no legacy render pass for the pass being recorded.\n", pipeline->source->name);
    // The failure is recorded on the template as well as returned, so it outlives this call and
    // applies to the template rather than to this one pipeline.
    pipeline->source->flags |= ORZO_TEMPLATE_BUILD_FAILED;
    return 0;
  }
  // Passing a non-null render pass makes the common builder target subpass 0 instead of chaining
  // the list's attachment formats for dynamic rendering.
  return orzo__vk_build_graphics_pipeline(pipeline, list, found, "Built legacy pipeline %s\n");
}

}  // namespace

// Must run before orzo__vk_use_legacy_render_passes when both are used, because this call would
// put the dynamic begin and end back while the legacy builder stayed in place. Slot 122 is set
// here and is left alone by the legacy switch.
void orzo__vk_fill_rendering_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_BEGIN_RENDERING, &orzo__vk_begin_rendering);
  orzo__set_slot(platform, ORZO_SLOT_END_RENDERING, &orzo__vk_end_rendering);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_LEGACY_RENDER_PASS, &orzo__vk_create_legacy_render_pass);
}

void orzo__vk_use_legacy_render_passes(orzo_platform *platform) {
  if (!ORZO_INVARIANT(platform)) return;
  // These four slots depend on each other and are switched together. The legacy begin stores the
  // key that the pipeline builder looks up, and it records the framebuffers and views that the
  // frame release destroys. The legacy end closes the kind of pass that this begin opens.
  orzo__set_slot(platform, ORZO_SLOT_BEGIN_RENDERING, &orzo__vk_begin_render_pass);
  orzo__set_slot(platform, ORZO_SLOT_END_RENDERING, &orzo__vk_end_render_pass);
  orzo__set_slot(platform, ORZO_SLOT_BUILD_PIPELINE, &orzo__vk_build_legacy_pipeline);
  orzo__set_slot(platform, ORZO_SLOT_RELEASE_FRAME_FRAMEBUFFERS, &orzo__vk_release_frame_framebuffers);
}
