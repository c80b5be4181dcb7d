// Orzo: instance layers, mesh layers and meshes.
//
// A layer gathers, for one frame, fixed-size instance records that the CPU
// writes and the draw instructions that say which pipeline template draws
// which run of them:
//
//   orzo_handle layer = orzo_CreateInstanceLayer(context, "Sprites", 48, 1000);
//   orzo_StartInstanceDrawing(layer, sprite_template);
//   orzo_DrawInstanceBuffer(layer, instances, count);      // appends to the open instruction
//   ... the frame graph uploads the instances; a render task walks:
//   while (orzo_draw_instruction *d = orzo_NextInstruction(layer)) ...
//   orzo_FreeLayer(layer);
//
// Three kinds exist. An instance layer keeps its instances in host-visible
// buffers (one per frame in flight); the frame graph places them in a
// transient vertex buffer. A GPU instance layer also owns one device-local
// buffer per frame in flight, into which its upload task copies. A mesh layer
// owns device-local vertex and index buffers into which whole meshes are
// appended once; a mesh that does not fit the room left is refused.
//
// A mesh is a CPU-side array of vertices (stride 56 at creation) with a list
// of 32-bit indexes.
//
// All of this runs on the main thread.
#pragma once

#include <cstdint>

#include "orzo/objects.h"

struct orzo_context;
struct orzo_buffer;
struct orzo_command_list;
struct orzo_pipeline_template;

// Layer flags.
enum : uint32_t {
  ORZO_LAYER_GPU_INSTANCES = 4,  // a device-local copy per frame in flight
  ORZO_LAYER_BINDLESS_INDEXES = 8,  // storage-buffer indexes taken for the device copies
  ORZO_LAYER_MESHES = 16,  // a mesh layer
};

// Bytes of push constants one draw instruction carries.
inline constexpr uint32_t ORZO_DRAW_PUSH_BYTES = 128;

// One draw of a run of a layer's instances. Copied by value into the frame's
// instruction array.
struct orzo_draw_instruction {
  uint32_t push_constants[ORZO_DRAW_PUSH_BYTES / 4];  // filled by the drawing code
  uint32_t instance_start;
  uint32_t instance_count;
  orzo_pipeline_template *pipeline_template;
  uint32_t draw_mode;  // 1: instanced draw
};

// Where one mesh lives in a mesh layer's buffers (in vertices and indexes).
struct orzo_mesh_draw {
  uint32_t vertex_offset;
  uint32_t index_offset;
  uint32_t vertex_count;
  uint32_t index_count;
  uint32_t user_value;
};

struct orzo_viewport_record {
  float x, y, width, height, min_depth, max_depth;
};

// A CPU mesh (struct type 0x27), from the device's allocator.
struct orzo_mesh {
  uint32_t struct_type;
  orzo_context *context;
  uint64_t stride;  // bytes per vertex, 56 at creation
  unsigned char *vertices;  // vertex_capacity x stride bytes
  uint32_t vertex_count;
  uint32_t vertex_capacity;
  uint32_t *indexes;  // orzo_vector
};

// The 56-byte vertex of orzo_CreateSphere.
struct orzo_mesh_vertex {
  float position[3];
  uint32_t colour;
  float normal[3];
  uint32_t unused[7];
};
static_assert(sizeof(orzo_mesh_vertex) == 56);

// ---------------------------------------------------------------------------
// Layers

// capacity: instances per frame in flight to start with (grown on demand).
// The empty handle when a buffer or the store slot could not be had.
orzo_handle orzo_CreateInstanceLayer(orzo_context *context, const char *name, uint64_t instance_size,
                                     uint32_t capacity);
orzo_handle orzo_CreateGPUInstanceLayer(orzo_context *context, const char *name, uint64_t instance_size,
                                        uint32_t capacity);
// An instance layer of capacity 1000 plus device-local vertex and index
// buffers of the given byte sizes.
orzo_handle orzo_CreateMeshLayer(orzo_context *context, const char *name, uint64_t instance_size, uint64_t vertex_bytes,
                                 uint64_t index_bytes);
// Releases the layer's buffers (when their frame in flight comes back), its
// bindless indexes and its slot. A stale or empty handle is ignored.
void orzo_FreeLayer(orzo_handle layer);

// Closes the open instruction and opens one for the template; returns the
// number of instructions already in this frame's list. ~0u for a handle that
// is not a layer.
uint32_t orzo_StartInstanceDrawing(orzo_handle layer, orzo_pipeline_template *pipeline_template);
// Appends count instances to the open instruction: 0 done (also for count
// 0), 1 done after the buffer grew, 2 the buffer could not grow and nothing
// was written (also for a bad handle or null data).
int orzo_DrawInstanceBuffer(orzo_handle layer, const void *instances, uint32_t count);
// GPU instance layers: makes the current device buffer hold count instances.
void orzo_ReserveLayerInstances(orzo_handle layer, uint32_t count);
// Starts the layer's next frame.
void orzo_ResetLayer(orzo_handle layer);
// This frame's instructions in order; after the last, null once, and the walk
// starts again.
orzo_draw_instruction *orzo_NextInstruction(orzo_handle layer);
// Instructions closed in this frame's list.
uint32_t orzo_LayerInstructionCount(orzo_handle layer);
// Instances written in the current frame.
uint32_t orzo_LayerInstanceCount(orzo_handle layer);

// Transfer-pass task: copies this frame's instances to the device buffer (or
// the buffer placed for the layer's frame-graph resource) once per frame.
void orzo_UploadInstanceLayerData(orzo_command_list *list, orzo_handle layer);
// For tests and passes without a frame graph: the destination the upload
// task copies to when the layer is not a GPU instance layer.
void orzo_SetLayerResourceBuffer(orzo_handle layer, orzo_buffer *buffer);

orzo_buffer *orzo_GetLayerInstanceBuffer(orzo_handle layer);
// The host buffer of the current frame.
orzo_buffer *orzo_GetLayerHostBuffer(orzo_handle layer);
// Bindless index of the current (previous, with the flag) frame's device
// buffer; ~0u when none.
uint32_t orzo_GetLayerInstanceBufferIndex(orzo_handle layer, int previous);
// Takes storage-buffer indexes for both device buffers of a GPU instance
// layer. 1 on success.
int orzo_AcquireInstanceLayerBufferIndex(orzo_handle layer);

void orzo_SetLayerColor(orzo_handle layer, float r, float g, float b, float a);
void orzo_SetLayerIntensity(orzo_handle layer, float intensity);
void orzo_SetLayerViewport(orzo_handle layer, int32_t x, int32_t y, uint32_t width, uint32_t height,
                           float viewport_width, float viewport_height);

// Mesh layers: uploads the mesh at the end of what the layer holds and
// appends its draw record; the record's index. ~0u when the mesh does not fit
// the room left in the layer's vertex or index buffer (nothing is written,
// a log line says so), the upload failed, or an argument is not valid.
uint32_t orzo_AddToMeshLayer(orzo_handle layer, orzo_mesh *mesh, uint32_t user_value);
// The draw records of a mesh layer and their count.
const orzo_mesh_draw *orzo_GetMeshDraws(orzo_handle layer, uint32_t *count);
orzo_buffer *orzo_GetMeshLayerVertexBuffer(orzo_handle layer);
orzo_buffer *orzo_GetMeshLayerIndexBuffer(orzo_handle layer);

// ---------------------------------------------------------------------------
// Meshes

orzo_mesh *orzo_NewMesh(orzo_context *context);
void orzo_FreeMesh(orzo_mesh *mesh);
// 1 when the mesh holds room for count vertices (0: out of memory).
int orzo_ReserveMeshVertices(orzo_mesh *mesh, uint32_t count);
// Appends one vertex of stride bytes (copied); 1 or 0.
int orzo_PushMeshVertex(orzo_mesh *mesh, const void *vertex);
int orzo_PushIndex(orzo_mesh *mesh, uint32_t index);
uint64_t orzo_MeshVertexDataSize(const orzo_mesh *mesh);
uint64_t orzo_MeshIndexDataSize(const orzo_mesh *mesh);
uint32_t orzo_MeshIndexCount(const orzo_mesh *mesh);
// A UV sphere of (stacks + 1) x (sectors + 1) vertices with normals; null
// when stacks or sectors is 0 or memory ran out.
orzo_mesh *orzo_CreateSphere(orzo_context *context, uint32_t stacks, uint32_t sectors, float radius, uint32_t colour);
void orzo_CalculateNormals(orzo_mesh *mesh);
orzo_viewport_record *orzo_CreateViewport(orzo_viewport_record *record, float x, float y, float width, float height,
                                          float min_depth, float max_depth);
