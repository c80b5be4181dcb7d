// GPU shape tables: the 48-byte per-frame shape records a renderer uploads.
#include "library/library_internal.h"

#include <cstring>

emb_gpu_shapes *emb_CreateGPUShapes() {
  auto *shapes = static_cast<emb_gpu_shapes *>(emb__allocate_memory_aligned(sizeof(emb_gpu_shapes), 16));
  if (!shapes) return nullptr;
  std::memset(static_cast<void *>(shapes), 0, sizeof *shapes);
  shapes->tag = emb_gpu_shapes_tag;
  shapes->shapes.alignment = 16;
  return shapes;
}

void emb_FreeGPUShapes(emb_gpu_shapes *shapes) {
  if (!emb__has_object_tag(shapes, emb_object_gpu_shapes)) return;
  shapes->shapes.free();
  shapes->tag = 0;
  emb_Free(emb__current_allocator(), shapes);
}
