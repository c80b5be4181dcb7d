// The editor's layers and per-frame buffers besides the preview's draw
// state: the Animation view's frame and billboard layer, the export context
// and its billboard layer, the widget geometry buffers and the widget sphere.
#include <cstdio>

#include "orzo/bindless.h"
#include "orzo/buffers.h"
#include "orzo/layers.h"
#include "preview/preview.h"

namespace emb_editor {

namespace {

// Shared by the Animation view's and the export's billboard layers, which therefore have the same
// instance size and capacity.
constexpr uint32_t kBillboardInstanceBytes = 48;
constexpr uint32_t kBillboardCapacity = 100000;
// The size of one sphere instance in the mesh layer, not to be confused with kSphereInstanceBytes,
// which sizes the whole instance buffer.
constexpr uint32_t kSphereInstanceSize = 28;
constexpr uint64_t kExportScratchBytes = 0x400000;

// Makes index buffers as well: `kind` decides the use, and the memory is host memory in either
// case.
orzo_buffer *host_vertex_buffer(orzo_device *device, uint64_t bytes, uint32_t kind) {
  orzo_buffer_info info{};
  orzo_CreateBufferInfo(&info, kind, ORZO_MEMORY_HOST);
  return orzo_CreateBuffer(device, bytes, &info);
}

// The layer is sized for exactly this one sphere. If the layer cannot be made, sphere_draw is not
// written, so the result relies on it being ~0u on entry.
bool make_widget_sphere(orzo_context *context, EditorLayers *layers) {
  orzo_mesh *sphere = orzo_CreateSphere(context, 8, 8, 1.0f, 0xFFFFFFFFu);
  if (!sphere) return false;
  layers->widget_mesh_layer = orzo_CreateMeshLayer(context, "Widget Mesh Layer", kSphereInstanceSize,
                                                   orzo_MeshVertexDataSize(sphere), orzo_MeshIndexDataSize(sphere));
  if (!orzo_IsEmptyHandle(layers->widget_mesh_layer)) {
    layers->sphere_draw = orzo_AddToMeshLayer(layers->widget_mesh_layer, sphere, 0);
    layers->sphere_index_count = orzo_MeshIndexCount(sphere);
  }
  // The layer holds the uploaded copy; the mesh itself goes.
  orzo_FreeMesh(sphere);
  return layers->sphere_draw != ~0u;
}

}  // namespace

void InitWholeImageRegion(orzo_atlas_region *region, uint32_t width, uint32_t height) {
  *region = orzo_atlas_region{};
  region->width = width;
  region->height = height;
  // The far corner is 1.0 in both forms, 32767 being the largest signed 16-bit value; the near
  // corner stays at the zeros of the reset above.
  region->uv[2] = region->uv[3] = 1.0f;
  region->uv_packed[2] = region->uv_packed[3] = 32767;
  region->binding = ORZO_BINDLESS_COLLECTION_IMAGES;
  region->image_layers = 1;
}

bool CreateEditorLayers(orzo_context *context, EditorLayers *layers) {
  if (!context || !layers) return false;
  // These two regions start with no size, though their coordinates already span the whole image.
  InitWholeImageRegion(&layers->sprite_sheet_region, 0, 0);
  InitWholeImageRegion(&layers->shape_region, 0, 0);
  InitWholeImageRegion(&layers->preset_region, 256, 256);
  orzo_device *device = orzo_GetContextDevice(context);
  // A failure is noted and the remaining pieces are still created, so a false result can come with
  // partly filled layers that FreeEditorLayers has to release.
  bool all = true;
  layers->anim_billboard_layer =
      orzo_CreateInstanceLayer(context, "Anim Billboard Layer", kBillboardInstanceBytes, kBillboardCapacity);
  all &= !orzo_IsEmptyHandle(layers->anim_billboard_layer);

  orzo_context_create_info info;
  orzo_CreateContextInfo(&info);
  info.frame_graph_allocation_size = kExportScratchBytes;
  layers->export_context = orzo_CreateHeadlessContext(device, &info);
  // The export layer belongs to the export context, not to the editor's, so it is attempted only
  // once that context exists.
  if (layers->export_context)
    layers->export_billboard_layer = orzo_CreateInstanceLayer(layers->export_context, "Export Billboard Layer",
                                                              kBillboardInstanceBytes, kBillboardCapacity);
  all &= layers->export_context && !orzo_IsEmptyHandle(layers->export_billboard_layer);

  // One buffer of each kind for each of two frames, so index f picks a matching set of vertices,
  // indexes, spheres and lines.
  for (uint32_t f = 0; f < 2; ++f) {
    layers->widget_vertices[f] = host_vertex_buffer(device, kWidgetMeshBytes, ORZO_BUFFER_VERTEX);
    layers->widget_indexes[f] = host_vertex_buffer(device, kWidgetMeshBytes, ORZO_BUFFER_INDEX);
    all &= layers->widget_vertices[f] && layers->widget_indexes[f];
  }
  all &= make_widget_sphere(context, layers);
  for (uint32_t f = 0; f < 2; ++f) {
    layers->sphere_instances[f] = host_vertex_buffer(device, kSphereInstanceBytes, ORZO_BUFFER_VERTEX);
    all &= layers->sphere_instances[f] != nullptr;
  }
  for (uint32_t f = 0; f < 2; ++f) {
    layers->line_instances[f] = host_vertex_buffer(device, kLineInstanceBytes, ORZO_BUFFER_VERTEX);
    all &= layers->line_instances[f] != nullptr;
  }
  // With the counts at zero the new buffers hold nothing to draw until they are filled.
  layers->widget_vertex_count = layers->widget_index_count = layers->sphere_count = layers->line_count = 0;
  if (!all) std::printf("Render set-up: some of the editor's layers or widget buffers could not be made.\n");
  return all;
}

// Accepts the result of a partly failed CreateEditorLayers: the context and the buffers are tested
// for null first. The final reset clears the pointers, so no freed buffer stays reachable through
// the struct.
void FreeEditorLayers(EditorLayers *layers) {
  if (!layers) return;
  orzo_FreeLayer(layers->anim_billboard_layer);
  orzo_FreeLayer(layers->widget_mesh_layer);
  // Freed before the export context it was created in is destroyed.
  orzo_FreeLayer(layers->export_billboard_layer);
  if (layers->export_context) orzo_DestroyContext(layers->export_context);
  // Each entry is a two-element array that decays to a pointer, so the inner loop must use the
  // same count of 2 as the creation loops.
  for (orzo_buffer **set :
       {layers->widget_vertices, layers->widget_indexes, layers->sphere_instances, layers->line_instances})
    for (uint32_t f = 0; f < 2; ++f)
      if (set[f]) orzo_FreeBuffer(set[f]);
  *layers = EditorLayers{};
}

}  // namespace emb_editor
