// CPU meshes (vertex array and 32-bit index list), the UV sphere and vertex
// normals, and the upload of whole meshes into a mesh layer's buffers.
#include <cmath>
#include <cstring>

#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "layers/layers_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "orzo/buffers.h"
#include "orzo/commands.h"

namespace {

// Builds meshes in CPU memory and copies them into the buffers of a mesh layer. Vertices lie in
// one raw block that grows by doubling and indexes in a growable vector, both from the device's
// allocator. The sphere goes through the same push calls as a caller's own mesh, and normals are
// derived afterwards from positions and triangles. Adding a mesh checks the room left, uploads
// both arrays, appends a draw record and only then advances the write offsets, so a failed add
// leaves offsets and draw list as they were.
constexpr uint64_t kMeshStride = 56;

orzo_tlsf_allocator *allocator_of(const orzo_mesh *mesh) { return orzo__device_allocator(mesh->context->device); }

bool is_mesh(const orzo_mesh *mesh) { return orzo_IsStructType(mesh, ORZO_STRUCT_TYPE_MESH); }

float *position_of(orzo_mesh *mesh, uint32_t i) { return (float *)(mesh->vertices + uint64_t(i) * mesh->stride); }
// The normal begins four floats, or 16 bytes, into the vertex.
float *normal_of(orzo_mesh *mesh, uint32_t i) { return position_of(mesh, i) + 4; }

void normalise(float v[3]) {
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of being divided by zero. This covers triangles without area
  // and vertices that no triangle uses.
  if (length <= 0.0f) return;
  for (int k = 0; k < 3; ++k) v[k] /= length;
}

// Copies size bytes into the destination at offset with one immediate
// transfer buffer; 1 when it was submitted and finished.
int upload_at(orzo_device *device, const void *data, uint64_t size, orzo_buffer *destination, uint64_t offset) {
  orzo_buffer *staging = orzo_CreateDedicatedStagingBuffer(device, size, data);
  if (!staging) return 0;
  int ok = 0;
  if (orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_TRANSFER)) {
    orzo_command_list list;
    auto copy = orzo__device_op<orzo_vk_cmd_copy_buffer_offsets_fn>(device, ORZO_SLOT_CMD_COPY_BUFFER_OFFSETS);
    if (orzo_imm_CommandList(slot, &list) && copy) copy(&list, staging, destination, size, 0, offset);
    ok = orzo_imm_EndCommandBuffer(slot) && copy;
  }
  // Released whether or not a command buffer was obtained. Freeing at once relies on the transfer
  // having finished in the end call.
  orzo_FreeBufferNow(staging);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Meshes

orzo_mesh *orzo_NewMesh(orzo_context *context) {
  if (!orzo__as_context(context)) return nullptr;
  auto *mesh = (orzo_mesh *)orzo__allocate_with_growth(orzo__device_allocator(context->device), sizeof(orzo_mesh));
  if (!mesh) return nullptr;
  // The push, reserve and free functions rely on the null arrays and zero counts set here.
  std::memset((void *)mesh, 0, sizeof *mesh);
  orzo_SetStructType(mesh, ORZO_STRUCT_TYPE_MESH);
  mesh->context = context;
  mesh->stride = kMeshStride;
  return mesh;
}

void orzo_FreeMesh(orzo_mesh *mesh) {
  if (!is_mesh(mesh)) return;
  // Fetched first, because the allocator is reached through the mesh that is about to be freed.
  orzo_tlsf_allocator *allocator = allocator_of(mesh);
  if (mesh->vertices) orzo_tlsf_free(allocator, mesh->vertices);
  orzo__vector_free(allocator, mesh->indexes);
  mesh->struct_type = 0;
  orzo_tlsf_free(allocator, mesh);
}

// Only ever grows. The old block is released after the new one is filled, so a failed allocation
// leaves the mesh intact, while a successful growth invalidates pointers into the vertices.
int orzo_ReserveMeshVertices(orzo_mesh *mesh, uint32_t count) {
  if (!is_mesh(mesh)) return 0;
  if (mesh->vertex_capacity >= count) return 1;
  auto *grown = (unsigned char *)orzo__allocate_with_growth(allocator_of(mesh), size_t(uint64_t(count) * mesh->stride));
  if (!grown) return 0;
  std::memset(grown, 0, size_t(uint64_t(count) * mesh->stride));
  if (mesh->vertices) {
    std::memcpy(grown, mesh->vertices, size_t(uint64_t(mesh->vertex_count) * mesh->stride));
    orzo_tlsf_free(allocator_of(mesh), mesh->vertices);
  }
  mesh->vertices = grown;
  mesh->vertex_capacity = count;
  return 1;
}

int orzo_PushMeshVertex(orzo_mesh *mesh, const void *vertex) {
  if (!is_mesh(mesh) || !vertex) return 0;
  // Capacity goes 8, 16, 32 and so on, so the ninth vertex causes the second allocation.
  if (mesh->vertex_count == mesh->vertex_capacity &&
      !orzo_ReserveMeshVertices(mesh, mesh->vertex_capacity ? mesh->vertex_capacity * 2 : 8))
    return 0;
  // The caller's vertex must be at least stride bytes long, which is 56 for a mesh from
  // orzo_NewMesh.
  std::memcpy(mesh->vertices + uint64_t(mesh->vertex_count) * mesh->stride, vertex, size_t(mesh->stride));
  ++mesh->vertex_count;
  return 1;
}

int orzo_PushIndex(orzo_mesh *mesh, uint32_t index) {
  return is_mesh(mesh) && orzo__vector_append(allocator_of(mesh), mesh->indexes, index);
}

uint64_t orzo_MeshVertexDataSize(const orzo_mesh *mesh) {
  return is_mesh(mesh) ? uint64_t(mesh->vertex_count) * mesh->stride : 0;
}
uint64_t orzo_MeshIndexDataSize(const orzo_mesh *mesh) {
  return is_mesh(mesh) ? uint64_t(orzo_VectorCount(mesh->indexes)) * 4 : 0;
}
uint32_t orzo_MeshIndexCount(const orzo_mesh *mesh) { return is_mesh(mesh) ? orzo_VectorCount(mesh->indexes) : 0; }

// Makes (stacks + 1) x (sectors + 1) vertices: 3 stacks and 4 sectors give 20 vertices and 48
// indexes. A single stack yields vertices but no triangles, since both halves of its quads are
// skipped below.
orzo_mesh *orzo_CreateSphere(orzo_context *context, uint32_t stacks, uint32_t sectors, float radius, uint32_t colour) {
  if (stacks == 0 || sectors == 0) return nullptr;
  orzo_mesh *mesh = orzo_NewMesh(context);
  if (!mesh) return nullptr;
  const float pi = 3.14159265358979f;
  const float sector_step = 2 * pi / float(sectors), stack_step = pi / float(stacks);
  bool ok = true;
  for (uint32_t i = 0; i <= stacks && ok; ++i) {
    float phi = pi / 2 - float(i) * stack_step;
    // Runs to j == sectors, so the first column is repeated at the seam and the index loop needs
    // no wrap-around.
    for (uint32_t j = 0; j <= sectors && ok; ++j) {
      float theta = float(j) * sector_step;
      orzo_mesh_vertex v{};
      v.position[0] = radius * std::cos(phi) * std::cos(theta);
      v.position[1] = radius * std::cos(phi) * std::sin(theta);
      v.position[2] = radius * std::sin(phi);
      v.colour = colour;
      ok = orzo_PushMeshVertex(mesh, &v);
    }
  }
  for (uint32_t i = 0; i < stacks && ok; ++i) {
    // k1 walks the upper ring and k2 the lower one. With 4 sectors, row 1 starts at k1 = 5 and k2
    // = 10, and its first quad becomes triangles 5, 10, 6 and 6, 10, 11.
    uint32_t k1 = i * (sectors + 1), k2 = k1 + sectors + 1;
    for (uint32_t j = 0; j < sectors && ok; ++j, ++k1, ++k2) {
      // At the poles a whole ring falls on one point, so the triangle with two corners there has
      // no area and is left out.
      if (i != 0) ok = orzo_PushIndex(mesh, k1) && orzo_PushIndex(mesh, k2) && orzo_PushIndex(mesh, k1 + 1);
      if (ok && i + 1 != stacks)
        ok = orzo_PushIndex(mesh, k1 + 1) && orzo_PushIndex(mesh, k2) && orzo_PushIndex(mesh, k2 + 1);
    }
  }
  if (!ok) {
    orzo_FreeMesh(mesh);
    return nullptr;
  }
  orzo_CalculateNormals(mesh);
  return mesh;
}

// Sums the unit normals of the triangles around each vertex and normalises the sum, so a large
// triangle counts no more than a small one. Earlier normals are discarded.
void orzo_CalculateNormals(orzo_mesh *mesh) {
  if (!is_mesh(mesh)) return;
  for (uint32_t i = 0; i < mesh->vertex_count; ++i) std::memset(normal_of(mesh, i), 0, 12);
  uint32_t count = orzo_VectorCount(mesh->indexes);
  // One or two leftover indexes are ignored: with 7 indexes, only t = 0 and t = 3 run.
  for (uint32_t t = 0; t + 2 < count; t += 3) {
    uint32_t a = mesh->indexes[t], b = mesh->indexes[t + 1], c = mesh->indexes[t + 2];
    if (a >= mesh->vertex_count || b >= mesh->vertex_count || c >= mesh->vertex_count) continue;
    const float *pa = position_of(mesh, a), *pb = position_of(mesh, b), *pc = position_of(mesh, c);
    float e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    float e2[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    // Cross product of two edges, so the winding order decides the side. The sphere's order makes
    // it point outwards.
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    normalise(n);
    for (uint32_t v : {a, b, c})
      for (int k = 0; k < 3; ++k) normal_of(mesh, v)[k] += n[k];
  }
  for (uint32_t i = 0; i < mesh->vertex_count; ++i) normalise(normal_of(mesh, i));
}

orzo_viewport_record *orzo_CreateViewport(orzo_viewport_record *record, float x, float y, float width, float height,
                                          float min_depth, float max_depth) {
  if (record) *record = {x, y, width, height, min_depth, max_depth};
  return record;
}

// ---------------------------------------------------------------------------
// Mesh layers

uint32_t orzo_AddToMeshLayer(orzo_handle handle, orzo_mesh *mesh, uint32_t user_value) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer || !(layer->flags & ORZO_LAYER_MESHES) || !is_mesh(mesh)) return ~0u;
  orzo_device *device = layer->context->device;
  // The room check subtracts the write offset from the buffer size: 1000 bytes with 896 used leave
  // 104, enough for one 56-byte vertex but not two.
  uint64_t vertex_bytes = orzo_MeshVertexDataSize(mesh), index_bytes = orzo_MeshIndexDataSize(mesh);
  // A mesh past the room left would overwrite whatever lies after the
  // layer's buffers in their pool.
  if (vertex_bytes > orzo_BufferSize(layer->vertex_buffer) - layer->vertex_write_offset ||
      index_bytes > orzo_BufferSize(layer->index_buffer) - layer->index_write_offset) {
    orzo__log(device, "Mesh layer %s: a mesh of %llu vertex and %llu index bytes does not fit, not added.\n",
              layer->name ? layer->name : "", (unsigned long long)vertex_bytes, (unsigned long long)index_bytes);
    return ~0u;
  }
  if ((vertex_bytes &&
       !upload_at(device, mesh->vertices, vertex_bytes, layer->vertex_buffer, layer->vertex_write_offset)) ||
      (index_bytes && !upload_at(device, mesh->indexes, index_bytes, layer->index_buffer, layer->index_write_offset))) {
    orzo__log(device, "Mesh layer %s: the mesh upload failed.\n", layer->name ? layer->name : "");
    return ~0u;
  }
  // Draw offsets count vertices and indexes, not bytes. After a first mesh of 15 vertices and 24
  // indexes, the second starts at 15 and 24, which is byte 840 and byte 96. The two agree only
  // while all meshes of the layer share one stride.
  orzo_mesh_draw draw{};
  uint32_t count = orzo_VectorCount(layer->mesh_draws);
  if (count) {
    const orzo_mesh_draw &last = layer->mesh_draws[count - 1];
    draw.vertex_offset = last.vertex_offset + last.vertex_count;
    draw.index_offset = last.index_offset + last.index_count;
  }
  draw.vertex_count = mesh->vertex_count;
  draw.index_count = orzo_MeshIndexCount(mesh);
  draw.user_value = user_value;
  // If this fails, the next mesh simply overwrites the bytes just uploaded.
  if (!orzo__vector_append(orzo__context_allocator(layer->context), layer->mesh_draws, draw)) return ~0u;
  layer->vertex_write_offset += vertex_bytes;
  layer->index_write_offset += index_bytes;
  return count;
}

// Hands out the layer's own array, not a copy, so fetch it again after adding a mesh.
const orzo_mesh_draw *orzo_GetMeshDraws(orzo_handle handle, uint32_t *count) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (count) *count = layer ? orzo_VectorCount(layer->mesh_draws) : 0;
  return layer ? layer->mesh_draws : nullptr;
}

orzo_buffer *orzo_GetMeshLayerVertexBuffer(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  return layer ? layer->vertex_buffer : nullptr;
}

orzo_buffer *orzo_GetMeshLayerIndexBuffer(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  return layer ? layer->index_buffer : nullptr;
}
