// Release of an effect's recorded sprite data.
#include "library/library_internal.h"

#include <cstring>

namespace {

// Frees a recorded buffer and its compressed twin; without compression the
// twin shares the recorded storage and is only reset.
void free_buffer_pair(emb_soa_buffer *recorded, emb_soa_buffer *compressed) {
  const bool shared = compressed->data && compressed->data == recorded->data;
  emb__free_soa_buffer(recorded);
  if (shared) {
    emb__reset_soa_buffer(compressed);
  } else {
    emb__free_soa_buffer(compressed);
  }
}

void free_info_lists(emb_sprite_data_info *info) {
  info->frames.free();
  info->ribbon_frames.free();
  info->ribbon_emitter_counts.free();
  info->total_ribbons = 0;
  info->total_memory_for_ribbons = 0;
  info->ribbon_start_offset = 0;
  info->ribbon_segment_start_offset = 0;
  info->ribbon_property_start = 0;
  info->ribbon_property_count = 0;
}

}  // namespace

void emb__free_sprite_data(emb_sprite_data *sprite_data) {
  if (!sprite_data) return;
  free_buffer_pair(&sprite_data->recorded_sprites, &sprite_data->compressed_sprites);
  free_buffer_pair(&sprite_data->recorded_ribbons, &sprite_data->compressed_ribbons);
  // The stream records pointed into the storage just freed.
  std::memset(&sprite_data->recorded_sprite_streams, 0, sizeof sprite_data->recorded_sprite_streams);
  std::memset(&sprite_data->compressed_sprite_streams, 0, sizeof sprite_data->compressed_sprite_streams);
  std::memset(&sprite_data->recorded_ribbon_streams, 0, sizeof sprite_data->recorded_ribbon_streams);
  std::memset(&sprite_data->compressed_ribbon_streams, 0, sizeof sprite_data->compressed_ribbon_streams);
  // A compressed info copied from the recorded one may share its lists.
  emb_sprite_data_info *recorded = &sprite_data->recorded, *compressed = &sprite_data->compressed;
  if (compressed->frames.data == recorded->frames.data) compressed->frames = {};
  if (compressed->ribbon_frames.data == recorded->ribbon_frames.data) compressed->ribbon_frames = {};
  if (compressed->ribbon_emitter_counts.data == recorded->ribbon_emitter_counts.data)
    compressed->ribbon_emitter_counts = {};
  free_info_lists(recorded);
  free_info_lists(compressed);
  sprite_data->segment_points.free();
  sprite_data->ribbon_emitter_first_segment.free();
  sprite_data->trailing_word = 0;
  sprite_data->trailing_byte = 0;
}
