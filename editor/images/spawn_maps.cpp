// Bitmap spawn maps and the rewrite of an image's hash (see spawn_maps.h).
#include "images/spawn_maps.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "history/history.h"
#include "library/editing_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"

namespace emb_editor {

namespace {

// Gives null for a missing descriptor, one without a library, or any type other than the two
// emitter kinds, so callers can walk mixed trees and test just the result.
emb_spawn_controls *ControlsOf(const emb_effect_descriptor *d) {
  if (!d || !d->library) return nullptr;
  if (d->type != embDescriptorType_emitter && d->type != embDescriptorType_ribbon_emitter) return nullptr;
  return d->library->spawn_controls.at(d->core.spawn_controls_index);
}

// Maps a texel to a weight from 0 to 255. The colour channels are scaled by alpha, so transparent
// texels count for nothing; any channel number outside 1 to 4 uses alpha itself.
uint32_t TexelWeight(const uint8_t *t, uint32_t channel) {
  const uint32_t r = t[0], g = t[1], b = t[2], a = t[3];
  switch (channel) {
    // The factors add up to 256 and 65280 is 255 * 256, so opaque white gives 255 and white at
    // alpha 128 gives 128. The largest product, 255 * 256 * 255, fits 32 bits.
    case 1: return (54 * r + 183 * g + 19 * b) * a / 65280;
    case 2: return a * r / 255;
    case 3: return a * g / 255;
    case 4: return a * b / 255;
    default: return a;
  }
}

bool MapInUse(const emb_effect_library *library, uint64_t map) {
  for (uint32_t i = 0; i < library->spawn_controls.size; ++i)
    if (library->spawn_controls.data[i].spawn_map_hash == map) return true;
  return false;
}

}  // namespace

// Decodes the source image, picks one frame and averages its texel weights over a smaller grid.
// The output arguments are written only after the last check that can fail, so a false return
// leaves them as they were.
bool BuildSpawnMapCells(ImageLibrary &images, const emb_spawn_controls &controls, std::vector<uint8_t> *cells,
                        uint32_t *width, uint32_t *height) {
  const ImageEntry *source = images.Find(controls.spawn_map_source_hash);
  if (!source || !source->collection_image || !source->file_bytes.size) return false;
  const CollectionImage *image = source->collection_image;
  const uint32_t frames = image->frame_count ? image->frame_count : 1;
  const uint32_t fw = image->frame_width ? image->frame_width : 1;
  const uint32_t fh = image->frame_height ? image->frame_height : 1;
  ImageBitmap sheet{};
  if (!DecodeImage(source->file_bytes.data, source->file_bytes.size, source->format, uint32_t(source->frame_width),
                   uint32_t(source->frame_height), sheet))
    return false;
  // A frame number past the end falls back to the last frame: 9 of 4 frames becomes index 3.
  const uint32_t index = controls.spawn_map_source_frame < frames ? controls.spawn_map_source_frame : frames - 1;
  const uint32_t columns = sheet.width / fw ? sheet.width / fw : 1;
  const uint64_t x0 = uint64_t(fw) * (index % columns), y0 = uint64_t(fh) * (index / columns);
  // A frame not wholly inside the decoded sheet is refused, which keeps the texel reads below in
  // bounds.
  if (x0 + fw > sheet.width || y0 + fh > sheet.height) {
    FreeImageBitmap(sheet);
    return false;
  }
  // The longer side is brought to the map resolution but never enlarged. A 200 x 100 frame at
  // resolution 64 has scale 0.32 and gives 64 x 32 cells.
  float scale = float(controls.spawn_map_resolution) / float(fw > fh ? fw : fh);
  if (scale > 1.0f) scale = 1.0f;
  uint32_t gw = uint32_t(float(fw) * scale + 0.5f), gh = uint32_t(float(fh) * scale + 0.5f);
  if (gw < 1) gw = 1;
  if (gh < 1) gh = 1;
  const uint32_t threshold = controls.spawn_map_threshold > 1 ? controls.spawn_map_threshold : 1;
  cells->assign(size_t(gw) * gh, 0);
  for (uint32_t i = 0; i < gh; ++i) {
    // Cell edges come from integer proportions, so neighbouring cells meet without gaps: 5 rows in
    // 2 cells split into rows 0 to 1 and 2 to 4. The max guarantees at least one row.
    const uint64_t row0 = uint64_t(i) * fh / gh;
    const uint64_t row1 = std::max<uint64_t>(row0 + 1, uint64_t(i + 1) * fh / gh);
    for (uint32_t j = 0; j < gw; ++j) {
      const uint64_t col0 = uint64_t(j) * fw / gw;
      const uint64_t col1 = std::max<uint64_t>(col0 + 1, uint64_t(j + 1) * fw / gw);
      uint64_t sum = 0, n = 0;
      for (uint64_t y = row0; y < row1 && y < fh; ++y)
        for (uint64_t x = col0; x < col1 && x < fw; ++x, ++n)
          sum += TexelWeight(sheet.pixels + ((y0 + y) * sheet.width + x0 + x) * 4, controls.spawn_map_channel);
      // Adding half the count rounds the average to nearest: a sum of 7 over 4 texels gives 2.
      // Weights below the threshold become 0, the others keep their value.
      const uint32_t weight = n ? uint32_t((sum + n / 2) / n) : 0;
      (*cells)[size_t(i) * gw + j] = weight < threshold ? 0 : uint8_t(weight);
    }
  }
  FreeImageBitmap(sheet);
  *width = gw;
  *height = gh;
  return true;
}

uint64_t BuildBitmapSpawnMap(ImageLibrary &images, const emb_spawn_controls &controls) {
  if (!images.library) return 0;
  std::vector<uint8_t> cells;
  uint32_t w = 0, h = 0;
  if (!BuildSpawnMapCells(images, controls, &cells, &w, &h)) return 0;
  // The cells are ready by now, so the wait comes just before the library's spawn maps change, as
  // it does before each removal in the functions below.
  images.Host().WaitForPreviewStage();
  return emb__add_spawn_map(images.library, cells.data(), w, h);
}

// Works in two passes: first every control on this image gets its new map, then the old maps are
// dropped. Removing them during the first pass could take a map that a later control still refers
// to.
void RebuildSpawnMapsForImage(ImageLibrary &images, uint64_t h) {
  emb_effect_library *library = images.library;
  if (!library) return;
  const ImageEntry *entry = images.Find(h);
  uint32_t frames = entry && entry->collection_image ? entry->collection_image->frame_count : 1;
  if (!frames) frames = 1;
  struct Built {
    uint32_t frame, resolution, threshold, channel;
    uint64_t map;
  };
  std::vector<Built> built;
  std::vector<uint64_t> replaced;
  for (uint32_t i = 0; i < library->spawn_controls.size; ++i) {
    emb_spawn_controls &c = library->spawn_controls.data[i];
    if (c.emission_type != embEmissionType_bitmap || c.spawn_map_source_hash != h) continue;
    if (c.spawn_map_source_frame > frames - 1) c.spawn_map_source_frame = frames - 1;
    uint64_t map = 0;
    // Controls with the same frame, resolution, threshold and channel share one build. A failed
    // build has map 0 and does not match, so it is tried again for the next control.
    for (const Built &b : built)
      if (b.frame == c.spawn_map_source_frame && b.resolution == c.spawn_map_resolution &&
          b.threshold == c.spawn_map_threshold && b.channel == c.spawn_map_channel && b.map) {
        map = b.map;
        break;
      }
    if (!map) {
      map = BuildBitmapSpawnMap(images, c);
      built.push_back(
          {c.spawn_map_source_frame, c.spawn_map_resolution, c.spawn_map_threshold, c.spawn_map_channel, map});
    }
    // When the build fails the control keeps its present map.
    if (map == 0) continue;
    if (map != c.spawn_map_hash) {
      replaced.push_back(c.spawn_map_hash);
      c.spawn_map_hash = map;
    }
  }
  for (uint64_t old : replaced) {
    // The same old hash may be listed several times; once removed, the Contains test skips the
    // repeats. MapInUse protects maps that are still referenced, also by controls with another
    // source image.
    if (old == 0 || !images.Find(h) || !library->spawn_maps.Contains(old) || MapInUse(library, old)) continue;
    images.Host().WaitForPreviewStage();
    emb__remove_spawn_map(library, old);
  }
}

void ReleaseSpawnMap(ImageLibrary &images, uint64_t m, uint64_t h) {
  emb_effect_library *library = images.library;
  // The conditions come before the wait, so the preview stage is not held up when there is nothing
  // to remove.
  if (!library || m == 0 || !images.Find(h) || !library->spawn_maps.Contains(m) || MapInUse(library, m)) return;
  images.Host().WaitForPreviewStage();
  emb__remove_spawn_map(library, m);
}

// Rebuilds only maps whose hash is set but absent from the library. If a build fails the hash
// stays, so a later call can try again.
void RestoreEffectSpawnMaps(ImageLibrary &images, emb_effect_descriptor *root) {
  if (!root || !images.library) return;
  std::vector<emb_effect_descriptor *> stack;
  stack.reserve(8);
  stack.push_back(root);
  while (!stack.empty()) {
    emb_effect_descriptor *d = stack.back();
    stack.pop_back();
    if (d->type == embDescriptorType_emitter)
      if (emb_spawn_controls *c = ControlsOf(d))
        if (c->emission_type == embEmissionType_bitmap && c->spawn_map_hash &&
            !images.library->spawn_maps.Contains(c->spawn_map_hash))
          if (const uint64_t map = BuildBitmapSpawnMap(images, *c)) c->spawn_map_hash = map;
    // Pushed in reverse so that children are popped in their own order, each subtree finished
    // before the next sibling.
    for (uint32_t i = d->children.size; i > 0; --i) stack.push_back(d->children.data[i - 1]);
  }
}

bool ReplaceKeyValueInText(std::string &text, const char *key, uint64_t a, uint64_t b) {
  if (text.empty()) return false;
  char old_line[128], new_line[128];
  std::snprintf(old_line, sizeof old_line, "%s=%" PRIu64, key, a);
  std::snprintf(new_line, sizeof new_line, "%s=%" PRIu64, key, b);
  const size_t old_length = std::char_traits<char>::length(old_line);
  const size_t new_length = std::char_traits<char>::length(new_line);
  bool replaced = false;
  size_t at = 0;
  while ((at = text.find(old_line, at)) != std::string::npos) {
    const bool starts = at == 0 || text[at - 1] == '\n';
    const size_t end = at + old_length;
    // A match must fill a whole line, ended by a line break or the end of the text. Searching for
    // image_hash=12 therefore leaves image_hash=123 alone, and the test on the line start rejects
    // longer keys with the same ending.
    const bool ends = end == text.size() || text[end] == '\n' || text[end] == '\r';
    if (starts && ends) {
      text.replace(at, old_length, new_line);
      // Continues behind the inserted text, so the loop ends even when a and b are equal.
      at += new_length;
      replaced = true;
    } else {
      at += 1;
    }
  }
  return replaced;
}

// Searches the tree depth first and stops at the first hit. Only image_hash counts; an image used
// just as a spawn map source is not found.
bool DescriptorUsesImage(const emb_effect_descriptor *d, uint64_t hash) {
  if (!d) return false;
  if (const emb_spawn_controls *c = ControlsOf(d))
    if (c->image_hash == hash) return true;
  for (uint32_t i = 0; i < d->children.size; ++i)
    if (DescriptorUsesImage(d->children.data[i], hash)) return true;
  return false;
}

// The order matters: RebuildSpawnMapsForImage finds controls by the new hash, so they must be
// switched first, and `images` must already hold an entry for b or no map can be built.
void ReplaceImageHash(ImageLibrary &images, uint64_t a, uint64_t b, CollectionImage *, CollectionImage *, ImageFormat) {
  images.usage_changed = true;
  emb_effect_library *library = images.library;
  if (library)
    for (uint32_t i = 0; i < library->spawn_controls.size; ++i) {
      emb_spawn_controls &c = library->spawn_controls.data[i];
      if (c.image_hash == a) c.image_hash = b;
      if (c.spawn_map_source_hash == a) c.spawn_map_source_hash = b;
    }
  RebuildSpawnMapsForImage(images, b);
  // Undo snapshots store the hashes as text and are rewritten too; otherwise undoing an edit would
  // bring back the old hash.
  if (images.history)
    images.history->records.ForEach([&](EditRecord &record) {
      for (HistoryEntry &entry : record.history) {
        ReplaceKeyValueInText(entry.snapshot, "image_hash", a, b);
        ReplaceKeyValueInText(entry.snapshot, "spawn_map_source_hash", a, b);
      }
    });
  ReplaceImageInPostEffects(images, a, b);
  if (!library) return;
  emb__update_library_shapes(library, images.default_hash);
  // Asks for b because the references to a are gone by now, so effects that already used b are
  // marked as well.
  for (uint32_t i = 0; i < library->roots.size; ++i)
    if (DescriptorUsesImage(library->roots.data[i], b)) images.Host().MarkProfilesForRecording(library->roots.data[i]);
}

}  // namespace emb_editor
