// Orzo frame graph pass resources: the lookups a pass task makes by the names
// it connected. The executor points the command list's task field at the
// pass node whose task runs.
#include "bindless/bindless_internal.h"
#include "context/frames_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "images/images_internal.h"
#include "release/release_internal.h"
#include "vulkan/vulkan_internal.h"
#include "orzo/bindless.h"
#include "orzo/commands.h"
#include "orzo/images.h"
#include "orzo/objects.h"

namespace {

// Before the task pointer is used as a pass node, its header, cut to 32 bits, is compared with the
// pass node's type word. A null list, an empty task field or a task of another type yields null,
// which inputs and outputs hand on as a null table and lookup turns into a null result.
const orzo_pass_node *current_pass(orzo_command_list *command_list) {
  if (!command_list) return nullptr;
  const orzo_pass_node *pass = static_cast<const orzo_pass_node *>(command_list->task);
  if (!pass || uint32_t(pass->header) != orzo_StructTypeWord(ORZO_STRUCT_TYPE_PASS_NODE)) return nullptr;
  return pass;
}

// The version-0 node of the connection of that name: it holds the frame's
// image or buffer.
orzo_resource_node *lookup(const orzo_connection_table *table, const char *name) {
  // A pass that connected nothing has a table without keys, so it ends here, before the name is
  // hashed.
  if (!table || table->keys.empty() || !name) return nullptr;
  const orzo_resource_usage *usage = orzo__table_find(*table, orzo__name_hash(name));
  if (!usage || !usage->resource) return nullptr;
  orzo_resource_node *node = usage->resource;
  // A name may be connected to a later version of a resource, while the image, the buffer and the
  // cached indexes are read from the root node. The root is followed only if its type word says it
  // is a resource node; otherwise the connected node itself is returned.
  if (node->root && orzo_IsStructType(node->root, ORZO_STRUCT_TYPE_RESOURCE_NODE)) node = node->root;
  return node;
}

const orzo_connection_table *inputs(orzo_command_list *command_list) {
  const orzo_pass_node *pass = current_pass(command_list);
  return pass ? &pass->inputs : nullptr;
}
const orzo_connection_table *outputs(orzo_command_list *command_list) {
  const orzo_pass_node *pass = current_pass(command_list);
  return pass ? &pass->outputs : nullptr;
}

}  // namespace

orzo_resource_node *orzo_GetPassInputResource(orzo_command_list *command_list, const char *name) {
  return lookup(inputs(command_list), name);
}
orzo_resource_node *orzo_GetPassOutputResource(orzo_command_list *command_list, const char *name) {
  return lookup(outputs(command_list), name);
}
// Null has two meanings here: the pass has no input of that name, or the input is there but its
// root node holds no buffer.
orzo_buffer *orzo_GetPassInputBuffer(orzo_command_list *command_list, const char *name) {
  orzo_resource_node *node = lookup(inputs(command_list), name);
  return node ? node->buffer : nullptr;
}
orzo_buffer *orzo_GetPassOutputBuffer(orzo_command_list *command_list, const char *name) {
  orzo_resource_node *node = lookup(outputs(command_list), name);
  return node ? node->buffer : nullptr;
}

// Gives -1 for a node without the image bit, a binding out of range, or a root that has no image
// or no graph context. The index is not kept in the node: each call acquires again, unlike the mip
// and buffer variants below.
int32_t orzo_GetTransientImageBindlessIndex(orzo_command_list *command_list, orzo_resource_node *node,
                                            uint32_t binding) {
  if (!command_list || !node || !(node->kind & ORZO_RESOURCE_IMAGE) || binding >= ORZO_BINDLESS_BINDING_COUNT)
    return -1;
  if (node->root && orzo_IsStructType(node->root, ORZO_STRUCT_TYPE_RESOURCE_NODE)) node = node->root;
  orzo_image *image = node->imported_image;
  if (!image || !node->graph || !node->graph->context) return -1;
  orzo_device *device = node->graph->context->device;
  // Only the storage binding has its own acquire call; any other binding that passed the range
  // check is treated as sampled.
  if (binding == ORZO_BINDLESS_STORAGE_IMAGES) return orzo_AcquireStorageImageIndex(device, image, binding);
  return orzo_AcquireSampledImageIndex(device, image, binding);
}

namespace {

// The views are made at the first request and stay with the node until
// orzo__retire_transient_views lets them go. A failed creation leaves mip_views null, so the next
// call tries, and logs, again.
orzo_image_view_array *mip_views_of(orzo_device *device, orzo_resource_node *node, orzo_image *image) {
  if (node->mip_views) return static_cast<orzo_image_view_array *>(node->mip_views);
  auto create = orzo__device_op<orzo_vk_create_mip_views_fn>(device, ORZO_SLOT_CREATE_MIP_VIEWS);
  const orzo_image_info &info = image->info;
  // Six layers give an array view, as does one layer with the array flag; one layer without the
  // flag gives a plain 2D view.
  uint32_t view_type =
      info.layers > 1 || (info.flags & ORZO_IMAGE_ARRAY_VIEW) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  orzo_image_view_array *views = create ? create(device, image, view_type, 0, info.layers, nullptr) : nullptr;
  if (!views)
    orzo__log(device, "Unable to create the mip views of frame-graph image %s.\n",
              node->name ? node->name : "(unnamed)");
  node->mip_views = views;
  return views;
}

void give_back(orzo_device *device, orzo_graph_vector<int32_t> &indexes, uint32_t binding) {
  for (int32_t index : indexes) orzo_ReleaseBindlessIndexDeferred(device, binding, index);
  // Clearing is part of the contract: orzo_GetTransientMipBindlessIndexes takes a list that is not
  // empty as a finished result, so indexes left here would be handed out after their release.
  indexes.clear();
}

}  // namespace

// Returns one index per mip level, in the order of the views, or null on failure. The node owns
// the array, so the pointer must not be used after orzo__retire_transient_views has cleared it.
const int32_t *orzo_GetTransientMipBindlessIndexes(orzo_command_list *command_list, orzo_resource_node *node,
                                                   uint32_t binding) {
  if (!command_list || !node || !(node->kind & ORZO_RESOURCE_IMAGE) || binding >= ORZO_BINDLESS_BINDING_COUNT)
    return nullptr;
  if (node->root && orzo_IsStructType(node->root, ORZO_STRUCT_TYPE_RESOURCE_NODE)) node = node->root;
  orzo_image *image = node->imported_image;
  if (!image || !node->graph || !node->graph->context) return nullptr;
  orzo_graph_vector<int32_t> &indexes = node->mip_indexes[binding];
  // A list with entries is complete, because a failure halfway empties it. It is not appended to
  // again either, so pointers returned earlier stay valid within the frame.
  if (!indexes.empty()) return indexes.data();
  orzo_device *device = node->graph->context->device;
  orzo_image_view_array *views = mip_views_of(device, node, image);
  if (!views) return nullptr;
  for (uint32_t level = 0; level < views->count; ++level) {
    int32_t index = orzo__acquire_view_index(device, image, views->entries[level].view, binding);
    if (index < 0) {
      // All levels or none: if level 3 of 5 fails, the indexes of levels 0 to 2 are given back and
      // a later call starts again at level 0. The views stay in the node for that call.
      give_back(device, indexes, binding);
      return nullptr;
    }
    indexes.push_back(index);
  }
  return indexes.data();
}

void orzo__retire_transient_views(orzo_frame_graph *graph) {
  orzo_device *device = graph->context ? graph->context->device : nullptr;
  if (!device) return;
  for (orzo_resource_node &node : graph->resources) {
    // The position in mip_indexes is the binding the indexes were acquired for, so the same number
    // has to go with their release.
    for (uint32_t binding = 0; binding < ORZO_BINDLESS_BINDING_COUNT; ++binding)
      give_back(device, node.mip_indexes[binding], binding);
    if (node.mip_views) {
      // The frame's work may still read through them.
      if (!orzo__defer_release(device, node.mip_views))
        orzo__release_image_view_array(static_cast<orzo_image_view_array *>(node.mip_views));
      // Without this reset mip_views_of would return the released array to the next request.
      node.mip_views = nullptr;
    }
  }
}

namespace {

// The frame's image of a resource connected to the pass being recorded, in
// the layout the graph gives it there (both layout records set to it). Null
// when the resource has no image or the pass does not connect it.
orzo_image *pass_image(orzo_command_list *list, orzo_resource_node *node) {
  const orzo_pass_node *pass = current_pass(list);
  if (!pass || !node || !(node->kind & ORZO_RESOURCE_IMAGE)) return nullptr;
  // Any version of the resource may be passed in, as both sides are compared by root node.
  orzo_resource_node *root = node->root ? node->root : node;
  orzo_image *image = root->imported_image;
  if (!image || !image->backend) return nullptr;
  // Outputs come first, so a resource the pass both reads and writes takes the layout of its
  // output. A usage without a layout is skipped and the search goes on.
  for (const orzo_connection_table *table : {&pass->outputs, &pass->inputs})
    for (const orzo_resource_usage &usage : table->records) {
      orzo_resource_node *connected = usage.resource->root ? usage.resource->root : usage.resource;
      if (connected != root || !usage.layout) continue;
      image->layout = usage.layout;
      image->backend->layout = usage.layout;
      return image;
    }
  return nullptr;
}

int copy_or_blit(orzo_command_list *list, orzo_resource_node *source, orzo_resource_node *destination, uint32_t mip,
                 uint32_t reading_stages, bool blit) {
  orzo_image *from = pass_image(list, source);
  orzo_image *to = pass_image(list, destination);
  // Two versions of one resource resolve to the same image, and such a copy is refused with 0,
  // like a node the pass does not connect. The result is 1 once the command has been passed on.
  if (!from || !to || from == to) return 0;
  if (blit)
    orzo_cmd_BlitImageMip(list, from, to, mip, reading_stages);
  else
    orzo_cmd_CopyImageMip(list, from, to, mip, reading_stages);
  return 1;
}

}  // namespace

int orzo_cmd_CopyResourceMip(orzo_command_list *list, orzo_resource_node *source, orzo_resource_node *destination,
                             uint32_t mip, uint32_t reading_stages) {
  return copy_or_blit(list, source, destination, mip, reading_stages, false);
}

int orzo_cmd_BlitResourceMip(orzo_command_list *list, orzo_resource_node *source, orzo_resource_node *destination,
                             uint32_t mip, uint32_t reading_stages) {
  return copy_or_blit(list, source, destination, mip, reading_stages, true);
}

// Answers 0 and records nothing when pass_image finds no image for this pass. Otherwise the
// image's layout records are already set when the barrier is recorded.
int orzo_cmd_InsertComputeResourceBarrier(orzo_command_list *list, orzo_resource_node *node, uint32_t mip) {
  orzo_image *image = pass_image(list, node);
  if (!image) return 0;
  orzo_cmd_InsertComputeImageBarrier(list, image, mip);
  return 1;
}

int32_t orzo_GetTransientBufferBindlessIndex(orzo_command_list *command_list, orzo_resource_node *node) {
  if (!command_list || !node || (node->kind & ORZO_RESOURCE_IMAGE_LIKE)) return -1;
  if (node->root && orzo_IsStructType(node->root, ORZO_STRUCT_TYPE_RESOURCE_NODE)) node = node->root;
  // Slot 0 of the root node caches the index. Zero is a valid index, so only a negative value
  // means that none has been acquired.
  if (node->bindless_indexes[0] >= 0) return node->bindless_indexes[0];
  if (!node->buffer || !node->graph || !node->graph->context) return -1;
  orzo_device *device = node->graph->context->device;
  int32_t index = orzo_AcquireStorageBufferIndex(device, node->buffer);
  if (index < 0) return -1;
  // Frames still in flight may read it: it goes back with this frame.
  if (!orzo_ReleaseStorageBufferIndexDeferred(device, index)) {
    // With no deferred release queued, nothing here would return the index later. It is released
    // at once and the cache stays unset, so the next call can try again.
    orzo_ReleaseStorageBufferIndex(device, index);
    return -1;
  }
  node->bindless_indexes[0] = index;
  return index;
}
