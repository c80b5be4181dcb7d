// Images of a library: header probes, file-size registration, names read from
// library files, the folder loader of shape files, find by name, the binding
// of emitters to image records and the replacement of an image's data.
#include "library/images_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "context/context_internal.h"
#include "files/files_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/queries_internal.h"
#include "lookup/lookup_internal.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kKtx2Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

constexpr uint64_t kPngSizeBytes = 24;  // through the IHDR height
constexpr uint64_t kPngFormatBytes = 26;  // through the IHDR colour type
constexpr uint64_t kKtx2FormatBytes = 16;  // through vkFormat
constexpr uint64_t kKtx2SizeBytes = 36;  // through layerCount

constexpr uint32_t kPngColorGrey = 0;
constexpr uint32_t kPngColorGreyAlpha = 4;

constexpr uint32_t kImagesBegin = 16776966;  // 0xFFFF06
constexpr uint32_t kImagesEnd = 16776967;  // 0xFFFF07
constexpr uint32_t kMinImageLineFields = 6;
constexpr uint32_t kFileNameField = 7;
constexpr uint32_t kMaxImageLineFields = 8;  // fields past the file name are not needed
constexpr uint32_t kMaxShapeNameLength = 255;
constexpr size_t kPathCapacity = 512;

uint32_t read_be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t read_le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool is_alpha_kind(uint32_t format) { return format == embImageFormat_alpha || format == embImageFormat_alpha_bc4; }

// A float of a record as a whole number: 0 below 1 (and for NaN), saturated at
// the top, so that damaged records never reach an undefined conversion.
uint32_t whole(float value) {
  if (!(value >= 1.0f)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return uint32_t(value);
}

// ---------------------------------------------------------------------------
// Image lines of the library text

struct text_view {
  const char *text;
  uint32_t length;
};

// Splits a line at ',' the way the library reader splits its lines: a ','
// ends a non-empty field, while one that meets an empty field (at the start or
// right after another ',') belongs to the next field. Keeps the first
// kMaxImageLineFields fields and returns how many there are in all.
uint32_t split_image_line(const char *line, uint32_t length, text_view *fields) {
  uint32_t count = 0;
  const char *start = nullptr;
  uint32_t field_length = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (line[i] == ',' && field_length) {
      if (count < kMaxImageLineFields) fields[count] = {start, field_length};
      ++count;
      field_length = 0;
      continue;
    }
    if (field_length == 0) start = line + i;
    ++field_length;
  }
  if (field_length) {
    if (count < kMaxImageLineFields) fields[count] = {start, field_length};
    ++count;
  }
  return count;
}

// A block code: a non-empty line of decimal digits (saturating).
bool parse_block_code(const char *line, uint32_t length, uint64_t *code) {
  if (length == 0) return false;
  uint64_t value = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') return false;
    value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + uint64_t(c - '0');
  }
  *code = value;
  return true;
}

// The shapes folder of a folder library, opened once for its image files.
struct shapes_folder {
  const char *library;  // the library folder, for the tips
  int fd;  // -1 when the shapes folder could not be opened
};

// Reads shapes/<name> whole into a new package entry. Only a regular file
// standing in the shapes folder itself is read: a symbolic link is not
// followed (a folder from someone else could point it at any file the user can
// read, which a later save would carry out) and a FIFO or a device never
// blocks the load; either is named in a tip. False when the path does not
// fit, the file cannot be read whole, is empty, or the package could not take
// it.
bool add_shape_file(const shapes_folder &shapes, emb_package *package, const char *name) {
  if (shapes.fd < 0) return false;
  // The file's whole path must fit the paths the savers and the editor use.
  if (std::strlen(shapes.library) + sizeof "/shapes/" - 1 + std::strlen(name) >= kPathCapacity) return false;
  const int fd = emb__open_regular_file_at(shapes.fd, name, emb_open_no_follow);
  if (fd < 0) {
    if (errno == ELOOP)
      emb_PrintMessage(
          "Emberloom tip: Library \"%s\" has a symbolic link \"shapes/%s\" in place of an image file. Links are not "
          "followed, so that image was not loaded.",
          shapes.library, name);
    else if (errno == emb__not_a_regular_file)
      emb_PrintMessage(
          "Emberloom tip: Library \"%s\" has \"shapes/%s\", which is not a regular file, so that image was not "
          "loaded.",
          shapes.library, name);
    return false;
  }
  emb_package_entry entry;
  std::memset(static_cast<void *>(&entry), 0, sizeof entry);
  const int error = emb__read_open_file(fd, &entry.data, false, INT32_MAX);
  ::close(fd);
  if (error != 0 || entry.data.size <= 0) {
    emb__free_stream_buffer(&entry.data);
    return false;
  }
  entry.name.Set(name);
  entry.size = uint64_t(entry.data.size);
  if (!emb__add_entry_to_package(package, &entry)) {
    emb__free_stream_buffer(&entry.data);
    return false;
  }
  return true;
}

// One image line: 0 when its file went into the package, else
// embErrorCode_error_loading_shapes.
uint32_t add_image_line(const shapes_folder &shapes, emb_package *package, const char *line, uint32_t length) {
  text_view fields[kMaxImageLineFields];
  const uint32_t count = split_image_line(line, length, fields);
  if (count < kMinImageLineFields) return embErrorCode_error_loading_shapes;
  const text_view name = count > kFileNameField ? fields[kFileNameField] : fields[0];
  if (!emb__is_safe_shape_name(name.text, name.length)) return embErrorCode_error_loading_shapes;

  char text[kMaxShapeNameLength + 1];
  std::memcpy(text, name.text, name.length);
  text[name.length] = '\0';
  if (emb__file_in_package(package, text)) return embErrorCode_error_loading_shapes;
  return add_shape_file(shapes, package, text) ? 0u : uint32_t(embErrorCode_error_loading_shapes);
}

// ---------------------------------------------------------------------------
// Replacement

// The image's frame count as a replacement starts from: the stored count when
// above 1 (held to emb_max_image_frames), else 1.
float current_frames(const emb_image_data *image) {
  const float count = image->frame_count;
  if (!(count > 1.0f)) return 1.0f;
  return count < float(emb_max_image_frames) ? count : float(emb_max_image_frames);
}

// The new frame layout of a replacement, or a failure code.
struct frame_layout {
  uint32_t failure;  // 0, embReimport_invalid_data or embReimport_layout_mismatch
  float frames;
  float width;
  float height;
};

frame_layout new_frame_layout(const emb_effect_library *library, uint64_t old_key, const emb_image_data *image,
                              const emb_image_header &header, uint32_t requested) {
  const frame_layout mismatch = {embReimport_layout_mismatch, 0.0f, 0.0f, 0.0f};
  const float f0 = current_frames(image);
  const float w0 = image->frame_width;
  const float h0 = image->frame_height;
  if (requested > emb_max_image_frames) return mismatch;
  const uint32_t t = requested ? requested : uint32_t(f0);

  if (!header.has_size) {
    // A KTX2 too short for its size fields keeps the current layout.
    if (float(t) != f0) return mismatch;
    return {0, f0, w0, h0};
  }
  const uint32_t w = header.width;
  const uint32_t h = header.height;
  if (w == 0 || h == 0) return mismatch;

  if (header.kind == embImageFile_ktx2) {
    if (header.layers > emb_max_image_frames || t != header.layers) return mismatch;
    return {0, float(header.layers), float(w), float(h)};
  }
  if (t == 1) return {0, 1.0f, float(w), float(h)};

  // A sprite sheet of t frames.
  const uint32_t iw0 = whole(w0);
  const uint32_t ih0 = whole(h0);
  if (iw0 == 0 || ih0 == 0) return mismatch;
  if (float(t) != f0 && w % iw0 == 0 && h % ih0 == 0 && uint64_t(w / iw0) * uint64_t(h / ih0) >= t)
    return {0, float(t), w0, h0};

  // Keep the grid of the old sheet.
  const emb_image_file_info *info = library->image_file_info.Find(old_key);
  const uint32_t sheet_w = info && info->width ? info->width : (f0 == 1.0f ? iw0 : 0);
  const uint32_t sheet_h = info && info->height ? info->height : (f0 == 1.0f ? ih0 : 0);
  if (sheet_w == 0 || sheet_h == 0) return mismatch;
  const uint32_t columns = sheet_w / iw0;
  uint64_t rows;
  if (float(t) == f0) {
    rows = sheet_h / ih0;
  } else {
    const uint64_t c = columns ? columns : 1;
    rows = (uint64_t(t) - 1 + c) / c;
  }
  if (columns == 0 || rows == 0 || w % columns != 0 || h % rows != 0) return mismatch;
  return {0, float(t), float(w / columns), float(h / uint32_t(rows))};
}

}  // namespace

// ---------------------------------------------------------------------------
// Header probes

emb_image_header emb__probe_image_header(const void *bytes, uint64_t size) {
  emb_image_header header;
  std::memset(&header, 0, sizeof header);
  if (!bytes) return header;
  const auto *p = static_cast<const uint8_t *>(bytes);
  if (size >= sizeof kPngSignature && std::memcmp(p, kPngSignature, sizeof kPngSignature) == 0) {
    header.kind = embImageFile_png;
    header.layers = 1;
    if (size >= kPngSizeBytes) {
      header.width = read_be32(p + 16);
      header.height = read_be32(p + 20);
      header.has_size = 1;
    }
    if (size >= kPngFormatBytes) {
      header.color_type = p[25];
      header.has_format = 1;
    }
  } else if (size >= sizeof kKtx2Identifier && std::memcmp(p, kKtx2Identifier, sizeof kKtx2Identifier) == 0) {
    header.kind = embImageFile_ktx2;
    if (size >= kKtx2FormatBytes) {
      header.vk_format = read_le32(p + 12);
      header.has_format = 1;
    }
    if (size >= kKtx2SizeBytes) {
      header.width = read_le32(p + 20);
      header.height = read_le32(p + 24);
      const uint32_t layers = read_le32(p + 32);
      header.layers = layers ? layers : 1;
      header.has_size = 1;
    }
  }
  return header;
}

uint32_t emb__detect_image_format(const void *bytes, uint64_t size) {
  return emb__probe_image_header(bytes, size).kind == embImageFile_png ? embImageFormat_rgba : embImageFormat_rgba_raw;
}

uint32_t emb__reimport_shape_format(const void *bytes, uint64_t size, uint32_t current_format) {
  const emb_image_header header = emb__probe_image_header(bytes, size);
  if (!header.has_format) return embImageFormat_undetermined;
  if (header.kind == embImageFile_png) {
    if (header.color_type == kPngColorGrey)
      return is_alpha_kind(current_format) ? embImageFormat_alpha : embImageFormat_luminance;
    if (header.color_type == kPngColorGreyAlpha) return embImageFormat_luminance_alpha;
    return embImageFormat_rgba;
  }
  switch (header.vk_format) {
    case 139:  // BC4 unorm
    case 140:  // BC4 snorm
      return is_alpha_kind(current_format) ? embImageFormat_alpha_bc4 : embImageFormat_luminance_bc4;
    case 141:  // BC5 unorm
    case 142:  // BC5 snorm
      return embImageFormat_luminance_alpha_bc5;
    case 145:  // BC7 unorm
    case 146:  // BC7 sRGB
      return embImageFormat_rgba_bc7;
    default: return embImageFormat_undetermined;
  }
}

// ---------------------------------------------------------------------------
// Names

bool emb__is_safe_shape_name(const char *name, uint32_t length) {
  if (!name) return false;
  if (length == 0) {
    const size_t n = std::strlen(name);
    if (n > kMaxShapeNameLength) return false;
    length = uint32_t(n);
  }
  if (length == 0 || length > kMaxShapeNameLength) return false;
  if (length == 1 && name[0] == '.') return false;
  for (uint32_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    if (c == '.' && i + 1 < length && name[i + 1] == '.') return false;
  }
  const unsigned char first = static_cast<unsigned char>(name[0] | 0x20);
  if (length >= 2 && first >= 'a' && first <= 'z' && name[1] == ':') return false;
  return true;
}

// ---------------------------------------------------------------------------
// Registration and lookup

emb_image_file_info *emb__record_shape(emb_effect_library *library, uint64_t hash, const char *name, const void *bytes,
                                       uint64_t size) {
  if (!library) return nullptr;
  emb_image_file_info info;
  std::memset(static_cast<void *>(&info), 0, sizeof info);
  info.file_name.Set(name ? name : "");
  const emb_image_header header = emb__probe_image_header(bytes, size);
  if (header.has_size) {
    info.width = header.width;
    info.height = header.height;
  }
  return library->image_file_info.Insert(hash, info);
}

emb_image_data *emb__add_shape(emb_effect_library *library, const emb_image_data *record) {
  if (!library || !record) return nullptr;
  emb_image_data *stored = library->images.Insert(record->hash, *record);
  if (stored) emb__rebind_library_shapes(library);
  return stored;
}

emb_image_data *emb__find_shape_by_name(emb_effect_library *library, const char *name) {
  if (!library || !name) return nullptr;
  const char *last = name;
  for (const char *p = name; *p; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;

  emb_storage_map<emb_image_data> &images = library->images;
  for (uint32_t i = 0; i < images.values.size; ++i) {
    emb_image_data *image = &images.values.data[i];
    if (emb__names_match(image->file_name.data, last)) return image;
    const emb_image_file_info *info = library->image_file_info.Find(image->hash);
    if (info && emb__names_match(info->file_name.data, last)) return image;
  }
  return nullptr;
}

void emb__rebind_library_shapes(emb_effect_library *library) {
  if (!library) return;
  emb__visit_library_descriptors(library, [library](emb_effect_descriptor *d) {
    if (!emb__is_emitter(d)) return;
    const emb_spawn_controls *spawn = emb__spawn_controls_in(library, d);
    d->shape = spawn ? library->images.Find(spawn->image_hash) : nullptr;
  });
}

// ---------------------------------------------------------------------------
// Folder libraries

uint32_t emb__add_folder_shapes_to_package(const char *folder, emb_package *package, const emb_stream *effects_text) {
  if (!folder || !*folder || !emb__has_object_tag(package, emb_object_package) || !effects_text)
    return embErrorCode_error_loading_shapes;
  const char *text = effects_text->data;
  uint64_t length = effects_text->size > 0 && text ? uint64_t(effects_text->size) : 0;
  if (const void *nul = length ? std::memchr(text, '\0', length) : nullptr)
    length = uint64_t(static_cast<const char *>(nul) - text);

  // The shapes folder is opened without following a link: a link in its
  // place could point anywhere.
  shapes_folder shapes = {folder, -1};
  char path[kPathCapacity];
  if (std::strlen(folder) + sizeof "/shapes" <= sizeof path) {
    emb__snprintf(path, sizeof path, "%s/shapes", folder);
    shapes.fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (shapes.fd < 0 && lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
      emb_PrintMessage(
          "Emberloom tip: Library \"%s\" has a symbolic link \"shapes\" in place of its shapes folder. Links are "
          "not followed, so its images were not loaded.",
          folder);
  }

  uint32_t result = 0;
  uint64_t code = 0;
  uint64_t position = 0;
  while (position < length) {
    const char *line = text + position;
    const void *feed = std::memchr(line, '\n', length - position);
    uint64_t line_length = feed ? uint64_t(static_cast<const char *>(feed) - line) : length - position;
    position += line_length + (feed ? 1 : 0);
    if (line_length && line[line_length - 1] == '\r') --line_length;
    // A line longer than any image line could be is no image line of ours.
    const uint32_t n = line_length > UINT32_MAX ? UINT32_MAX : uint32_t(line_length);

    if (parse_block_code(line, n, &code)) {
      if (code == kImagesEnd) break;
      continue;
    }
    if (code != kImagesBegin) continue;
    result |= add_image_line(shapes, package, line, n);
  }
  if (shapes.fd >= 0) ::close(shapes.fd);
  return result;
}

// ---------------------------------------------------------------------------
// Replacement

uint32_t emb__reimport_shape(emb_effect_library *library, emb_image_data *image, const void *bytes, uint64_t size,
                             uint32_t allow_layout_change, uint32_t frame_count, emb_shape_loader shape_loader,
                             emb_shape_release_callback release_callback, void *user_data) {
  if (!emb__is_live_library(library)) return embReimport_no_such_image;
  emb_storage_map<emb_image_data> &images = library->images;
  const uint32_t index = images.values.index_of(image);
  if (index == UINT32_MAX) return embReimport_no_such_image;
  uint64_t old_key = image->hash;
  for (const emb_map_key &entry : images.keys)
    if (entry.index == index) old_key = entry.key;

  // 1. Usable bytes.
  if (!bytes || size == 0) return embReimport_invalid_data;
  const uint32_t format = emb__reimport_shape_format(bytes, size, image->format);
  if (format == embImageFormat_undetermined) return embReimport_invalid_data;
  const emb_image_header header = emb__probe_image_header(bytes, size);

  // 2. Bytes another image already has.
  const uint64_t new_hash = emb_Hash(nullptr, bytes, size, 0);
  const bool hash_changed = new_hash != old_key;
  if (hash_changed && images.Contains(new_hash)) return embReimport_duplicate_image;

  // 3 to 5. The new frame layout.
  const frame_layout layout = new_frame_layout(library, old_key, image, header, frame_count);
  if (layout.failure) return layout.failure;

  // 6, 7. Whether the layout changes, and whether that was asked for.
  const float f0 = current_frames(image);
  const bool frames_changed = layout.frames != f0;
  const bool layout_changed =
      frames_changed || layout.width != image->frame_width || layout.height != image->frame_height;
  if (layout_changed && !(allow_layout_change & 1) && frame_count == 0) return embReimport_layout_mismatch;
  if (!hash_changed && !layout_changed) return embReimport_unchanged;

  // 8. Nothing a stage update reads may change while one runs: the stages
  // that play the library are held to the end.
  emb_library_hold hold(library);

  // 9. The name the file is registered under, and the record as it was.
  emb_str256 name;
  const emb_image_file_info *info = library->image_file_info.Find(old_key);
  name = info ? info->file_name : image->file_name;
  emb_image_data old_image;
  std::memcpy(static_cast<void *>(&old_image), static_cast<const void *>(image), sizeof old_image);

  // 10, 11. The new record, decoded by the host.
  image->format = format;
  image->host_image = nullptr;
  image->hash = new_hash;
  image->frame_width = layout.width;
  image->frame_height = layout.height;
  image->frame_count = layout.frames;
  if (shape_loader) shape_loader(image->file_name.data, image, bytes, size, user_data);
  if (release_callback && old_image.host_image) release_callback(&old_image, user_data);

  // 12, 13. The maps follow the new content hash. Rekeying moves no record.
  if (hash_changed) {
    images.Rekey(old_key, new_hash);
    library->image_file_info.Remove(old_key);
  }
  emb__record_shape(library, new_hash, name.data, bytes, size);

  // 14. Spawn controls that draw the image.
  const float last_frame = layout.frames - 1.0f;
  for (emb_spawn_controls &spawn : library->spawn_controls) {
    if (spawn.image_hash == old_key) spawn.image_hash = new_hash;
    if (frames_changed && spawn.image_hash == new_hash && spawn.image_start_frame > last_frame)
      spawn.image_start_frame = last_frame;
  }

  // 15, 16. Bindings, end frames and shape indexes.
  if (frames_changed) emb__update_library_shapes(library, new_hash);
  uint32_t result = embReimport_replaced;
  if (library->shape_callback) {
    emb_UpdateLibraryGPUShapes(library);
    result |= embReimport_gpu_shapes_rebuilt;
  } else if (frames_changed) {
    emb__update_particle_shape_indexes(library);
  }

  // 17, 18.
  if (frames_changed) {
    result |= embReimport_frame_count_changed;
    for (uint32_t i = 0; i < hold.count(); ++i) emb__reload_stage_effects_using_image(hold.stage(i), library, new_hash);
  }
  if (layout_changed) result |= embReimport_layout_changed;
  return result;
}

uint32_t emb_ReimportShape(emb_effect_library *library, const char *name, const void *bytes, uint64_t size,
                           uint32_t allow_layout_change, uint32_t frame_count, emb_shape_loader shape_loader,
                           emb_shape_release_callback release_callback, void *user_data) {
  if (!emb__is_live_library(library)) return embReimport_no_such_image;
  emb_image_data *image = emb__find_shape_by_name(library, name);
  if (!image) return embReimport_no_such_image;
  return emb__reimport_shape(library, image, bytes, size, allow_layout_change, frame_count, shape_loader,
                             release_callback, user_data);
}
