// GPU shape tables: the 48-byte per-frame shape records a renderer uploads,
// and their rebuild from an image map.
#include "library/images_internal.h"

#include <cstring>

#include "library/library_internal.h"
#include "library/paths_internal.h"

namespace {

bool is_table(const emb_gpu_shapes *shapes) { return emb__has_object_tag(shapes, emb_object_gpu_shapes); }

}  // namespace

emb_gpu_shapes *emb_CreateGPUShapes() {
  auto *shapes = static_cast<emb_gpu_shapes *>(emb__allocate_memory_aligned(sizeof(emb_gpu_shapes), 16));
  if (!shapes) return nullptr;
  std::memset(static_cast<void *>(shapes), 0, sizeof *shapes);
  shapes->tag = emb_gpu_shapes_tag;
  shapes->shapes.alignment = 16;
  return shapes;
}

void emb_FreeGPUShapes(emb_gpu_shapes *shapes) {
  if (!is_table(shapes)) return;
  shapes->shapes.free();
  shapes->tag = 0;
  emb_Free(emb__current_allocator(), shapes);
}

bool emb_AddGPUShape(emb_gpu_shapes *shapes, const emb_gpu_shape *shape) {
  if (!is_table(shapes) || !shape) return false;
  // emb_vector grows by half, to at least 8 and at least size + 1.
  return shapes->shapes.push_back(*shape) != nullptr;
}

void emb_ClearGPUShapes(emb_gpu_shapes *shapes) {
  if (!is_table(shapes)) return;
  if (shapes->shapes.data) shapes->shapes.clear();
}

emb_gpu_shape *emb_GetGPUShapeBuffer(emb_gpu_shapes *shapes) {
  return is_table(shapes) ? shapes->shapes.data : nullptr;
}

uint32_t emb_GetGPUShapeCount(const emb_gpu_shapes *shapes) { return is_table(shapes) ? shapes->shapes.size : 0; }

uint32_t emb_GetGPUShapeSizeInBytes(const emb_gpu_shapes *shapes) {
  return emb_GetGPUShapeCount(shapes) * uint32_t(sizeof(emb_gpu_shape));
}

uint32_t emb_GetGPUShapesVersion(const emb_gpu_shapes *shapes) { return is_table(shapes) ? shapes->version : 0; }

uint32_t emb__image_frame_total(float frame_count) {
  if (!(frame_count > 0.0f)) return 0;  // also NaN
  if (frame_count >= float(emb_max_image_frames)) return emb_max_image_frames;
  const uint32_t whole = uint32_t(frame_count);
  return float(whole) < frame_count ? whole + 1 : whole;
}

bool emb__build_gpu_shapes(emb_storage_map<emb_image_data> *images, emb_gpu_shapes *shapes,
                           emb_shape_data_callback callback) {
  if (!images) return false;
  if (!is_table(shapes)) {
    for (emb_image_data &image : images->values) image.first_gpu_shape = 0;
    return false;
  }
  emb_vector<emb_gpu_shape> &table = shapes->shapes;
  if (table.data) table.clear();

  // Room for every record first, so that a table is either whole or empty.
  uint64_t total = 0;
  for (const emb_image_data &image : images->values)
    total += image.frame_count == 1.0f ? 1 : emb__image_frame_total(image.frame_count);
  if (total > UINT32_MAX / sizeof(emb_gpu_shape) ||
      (table.capacity < total && !table.reserve(uint32_t(emb__grow_capacity(table.capacity, total))))) {
    for (emb_image_data &image : images->values) image.first_gpu_shape = 0;
    return false;
  }

  uint32_t index = 0;
  for (emb_image_data &image : images->values) {
    const uint32_t frames = image.frame_count == 1.0f ? 1 : emb__image_frame_total(image.frame_count);
    const float held_count = image.frame_count == 1.0f ? 1.0f : float(frames);
    image.first_gpu_shape = index;
    for (uint32_t frame = 0; frame < frames; ++frame) {
      emb_gpu_shape record;
      std::memset(&record, 0, sizeof record);
      record.frame_width = image.frame_width;
      record.frame_height = image.frame_height;
      record.frame_count = held_count;
      if (callback && image.host_image) callback(image.host_image, &record, frame);
      table.push_back(record);  // capacity reserved above
      ++index;
    }
  }
  return true;
}

void emb_UpdateLibraryGPUShapes(emb_effect_library *library) {
  if (!emb__is_live_library(library)) return;
  // The table is rebuilt and the emitters' shape indexes rewritten while
  // stages may read them.
  emb_library_hold hold(library);
  if (!is_table(library->gpu_shapes)) library->gpu_shapes = emb_CreateGPUShapes();
  emb_gpu_shapes *shapes = library->gpu_shapes;
  // Emitters read their image's first GPU shape index below: make sure every
  // binding names a record the image map holds now.
  emb__rebind_library_shapes(library);
  if (shapes) {
    shapes->shapes.free();
    shapes->version += 1;
    if (library->images.Count() && emb__build_gpu_shapes(&library->images, shapes, library->shape_callback))
      shapes->version += 1;
  } else {
    for (emb_image_data &image : library->images.values) image.first_gpu_shape = 0;
  }
  emb__update_particle_shape_indexes(library);
}
