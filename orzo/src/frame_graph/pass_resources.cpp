// Orzo frame graph pass resources: the lookups a pass task makes by the names
// it connected. The executor points the command list's task field at the
// pass node whose task runs.
#include "context/frames_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "orzo/bindless.h"
#include "orzo/commands.h"
#include "orzo/images.h"
#include "orzo/objects.h"

namespace {

const orzo_pass_node *current_pass(orzo_command_list *command_list) {
    if (!command_list) return nullptr;
    const orzo_pass_node *pass = static_cast<const orzo_pass_node *>(command_list->task);
    if (!pass || uint32_t(pass->header) != orzo_StructTypeWord(ORZO_STRUCT_TYPE_PASS_NODE)) return nullptr;
    return pass;
}

// The version-0 node of the connection of that name: it holds the frame's
// image or buffer.
orzo_resource_node *lookup(const orzo_connection_table *table, const char *name) {
    if (!table || table->keys.empty() || !name) return nullptr;
    const orzo_resource_usage *usage = orzo__table_find(*table, orzo__name_hash(name));
    if (!usage || !usage->resource) return nullptr;
    orzo_resource_node *node = usage->resource;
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
orzo_buffer *orzo_GetPassInputBuffer(orzo_command_list *command_list, const char *name) {
    orzo_resource_node *node = lookup(inputs(command_list), name);
    return node ? node->buffer : nullptr;
}
orzo_buffer *orzo_GetPassOutputBuffer(orzo_command_list *command_list, const char *name) {
    orzo_resource_node *node = lookup(outputs(command_list), name);
    return node ? node->buffer : nullptr;
}

int32_t orzo_GetTransientImageBindlessIndex(orzo_command_list *command_list, orzo_resource_node *node,
                                            uint32_t binding) {
    if (!command_list || !node || !(node->kind & ORZO_RESOURCE_IMAGE) || binding >= ORZO_BINDLESS_BINDING_COUNT)
        return -1;
    if (node->root && orzo_IsStructType(node->root, ORZO_STRUCT_TYPE_RESOURCE_NODE)) node = node->root;
    orzo_image *image = node->imported_image;
    if (!image || !node->graph || !node->graph->context) return -1;
    orzo_device *device = node->graph->context->device;
    if (binding == ORZO_BINDLESS_STORAGE_IMAGES) return orzo_AcquireStorageImageIndex(device, image, binding);
    return orzo_AcquireSampledImageIndex(device, image, binding);
}
