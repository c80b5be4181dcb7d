// Names of the struct types, for memory reports and diagnostics.
#include "objects/objects_internal.h"

namespace {

// Turns a struct-type number into a readable name by searching a constant table of number and name
// pairs. The table is fixed at compile time and nothing here changes it, so lookups need no lock
// or set-up. The names are string literals: they last as long as the program and the caller must
// not free them.
struct type_name {
  orzo_struct_type type;
  const char *name;
};

// Entries are found by value and not by position, so their order is free. A struct type added
// elsewhere reads as "UNKNOWN" until it gets an entry here.
constexpr type_name kNames[] = {
    {ORZO_STRUCT_TYPE_IMAGE_VIEW_ARRAY, "image_view_array"},
    {ORZO_STRUCT_TYPE_IMAGE, "image"},
    {ORZO_STRUCT_TYPE_IMGUI_IMAGE, "imgui_image"},
    {ORZO_STRUCT_TYPE_IMAGE_COLLECTION, "image_collection"},
    {ORZO_STRUCT_TYPE_SAMPLER, "sampler"},
    {ORZO_STRUCT_TYPE_LAYER, "layer"},
    {ORZO_STRUCT_TYPE_PIPELINE, "pipeline"},
    {ORZO_STRUCT_TYPE_PIPELINE_TEMPLATE, "pipeline_template"},
    {ORZO_STRUCT_TYPE_SET_LAYOUT, "set_layout"},
    {ORZO_STRUCT_TYPE_DESCRIPTOR_SET, "descriptor_set"},
    {ORZO_STRUCT_TYPE_UNIFORM_BUFFER, "uniform_buffer"},
    {ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR, "buffer_allocator"},
    {ORZO_STRUCT_TYPE_DESCRIPTOR_POOL, "descriptor_pool"},
    {ORZO_STRUCT_TYPE_COMPUTE, "compute"},
    {ORZO_STRUCT_TYPE_BUFFER, "buffer"},
    {ORZO_STRUCT_TYPE_DEVICE_MEMORY_POOL, "device_memory_pool"},
    {ORZO_STRUCT_TYPE_TIMER, "timer"},
    {ORZO_STRUCT_TYPE_WINDOW, "window"},
    {ORZO_STRUCT_TYPE_SHADER, "shader"},
    {ORZO_STRUCT_TYPE_IMGUI, "imgui"},
    {ORZO_STRUCT_TYPE_QUEUE, "queue"},
    {ORZO_STRUCT_TYPE_EXECUTION_TIMELINE, "execution_timeline"},
    {ORZO_STRUCT_TYPE_FRAME_GRAPH_SEMAPHORES, "frame_graph_semaphores"},
    {ORZO_STRUCT_TYPE_SWAPCHAIN, "swapchain"},
    {ORZO_STRUCT_TYPE_FRAME_GRAPH, "frame_graph"},
    {ORZO_STRUCT_TYPE_PASS_NODE, "pass_node"},
    {ORZO_STRUCT_TYPE_RESOURCE_NODE, "resource_node"},
    {ORZO_STRUCT_TYPE_WAVE_SUBMISSION, "wave_submission"},
    {ORZO_STRUCT_TYPE_DEVICE, "device"},
    {ORZO_STRUCT_TYPE_APP, "app"},
    {ORZO_STRUCT_TYPE_VECTOR, "vector"},
    {ORZO_STRUCT_TYPE_BITMAP, "bitmap"},
    {ORZO_STRUCT_TYPE_RENDER_TARGET_GROUP, "render_target_group"},
    {ORZO_STRUCT_TYPE_SLANG_INFO, "slang_info"},
    {ORZO_STRUCT_TYPE_RENDER_PASS, "render_pass"},
    {ORZO_STRUCT_TYPE_MESH, "mesh"},
    {ORZO_STRUCT_TYPE_TEXTURE_ASSET, "texture_asset"},
    {ORZO_STRUCT_TYPE_ATLAS_REGION, "atlas_region"},
    {ORZO_STRUCT_TYPE_IMAGE_VIEW, "image_view"},
    {ORZO_STRUCT_TYPE_SLANG_SESSION, "slang_session"},
};

}  // namespace

// Compares the whole number without masking anything, which is why the caller has to clear the
// mark bits first. The result is never null, so it can go straight into a format string.
const char *orzo__struct_type_name(uint32_t type) {
  for (const type_name &entry : kNames)
    if (entry.type == type) return entry.name;
  return "UNKNOWN";
}
