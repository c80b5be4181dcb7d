// Loading, saving and validating effect libraries: package files, folder
// libraries and packages held in memory; the load tips; the saved statistics
// record; effect templates.
//
// Saving never writes over a good file in place. A package goes through the
// package writer, which writes a new file beside the target and moves it over
// the target only when every byte, the flush and the close succeeded. A
// folder library is written the same way file by file, in two phases: every
// new file is written beside its target first, and only when all of them were
// written are they moved into place, the image files first and "effects.txt"
// last, so that a failed save leaves the library on disk as it was.
#include "io/library_files_internal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emberloom/library_text.h"
#include "files/files_internal.h"
#include "io/io_internal.h"
#include "library/images_internal.h"
#include "library/library_internal.h"
#include "lookup/lookup_internal.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

namespace {

constexpr char kDataEntry[] = "data.txt";
constexpr char kStatsEntry[] = "stats.struct";
constexpr char kProfilesEntry[] = "animation_profiles.txt";
constexpr char kEffectsFile[] = "effects.txt";
constexpr char kShapesFolder[] = "shapes";
constexpr char kLibraryVersionKey[] = "library_version=";
constexpr char kFileVersionLine[] = "\nfile_version=";
constexpr uint32_t kVersionBytes = 255;
constexpr char kMemoryName[] = "loaded from memory";

// ---------------------------------------------------------------------------
// Paths

// "%s/%s" or "%s/%s/%s" into a path buffer; false when it does not fit.
bool join_path(char (&out)[PATH_MAX], const char *a, const char *b, const char *c = nullptr) {
  const int n = c ? emb__snprintf(out, sizeof out, "%s/%s/%s", a, b, c) : emb__snprintf(out, sizeof out, "%s/%s", a, b);
  return n > 0 && size_t(n) < sizeof out;
}

// The decimal number at the start of the text, held at 0xFFFFFFFF.
uint32_t leading_number(const char *text) {
  uint64_t value = 0;
  for (const char *p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + uint64_t(*p - '0');
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return uint32_t(value);
}

// The system's text for an error number.
const char *error_text(int error, char (&buffer)[128]) { return strerror_r(error, buffer, sizeof buffer); }

void report_save_failure(const char *target, const char *reason) {
  emb_PrintMessage("Emberloom: the library could not be saved to \"%s\": %s.", target ? target : "", reason);
}

void report_save_errno(const char *target, int error) {
  char buffer[128];
  report_save_failure(target, error_text(error ? error : EIO, buffer));
}

// ---------------------------------------------------------------------------
// Tips

struct error_name {
  uint32_t bit;
  const char *suffix;
};

// The load-error table in the order the tip names the flags.
constexpr error_name kErrorNames[] = {
    {embErrorCode_incorrect_package_format, "incorrect_package_format"},
    {embErrorCode_data_could_not_be_loaded, "data_could_not_be_loaded"},
    {embErrorCode_could_not_add_shape, "could_not_add_shape"},
    {embErrorCode_error_loading_shapes, "error_loading_shapes"},
    {embErrorCode_some_data_not_loaded, "some_data_not_loaded"},
    {embErrorCode_unable_to_open_file, "unable_to_open_file"},
    {embErrorCode_unable_to_read_file, "unable_to_read_file"},
    {embErrorCode_wrong_file_size, "wrong_file_size"},
    {embErrorCode_invalid_format, "invalid_format"},
    {embErrorCode_no_inventory, "no_inventory"},
    {embErrorCode_invalid_inventory, "invalid_inventory"},
    {embErrorCode_file_version_out_of_date, "file_version_out_of_date"},
    {embErrorCode_library_loaded_without_shape_loader, "library_loaded_without_shape_loader"},
    {embErrorCode_library_object_could_not_be_created, "library_object_could_not_be_created"},
    {embErrorCode_some_images_loaded_without_user_ptr, "some_images_loaded_without_user_ptr"},
    {embErrorCode_folder_effect_data_not_found, "folder_effect_data_not_found"},
    {embErrorCode_could_not_find_valid_effect_data_in_folder, "could_not_find_valid_effect_data_in_folder"},
};

// ---------------------------------------------------------------------------
// Loading

// Names the package entries the read had to leave out.
void tip_damaged_entries(const char *name, const emb_package *package) {
  if (!package || package->damaged_entries == 0) return;
  if (package->damaged_entries == 1)
    emb_PrintMessage("Emberloom tip: Library \"%s\" has a damaged entry \"%s\" that was not loaded.", name,
                     package->first_damaged_name.c_str());
  else
    emb_PrintMessage(
        "Emberloom tip: Library \"%s\" has %u damaged entries that were not loaded, the first of them \"%s\".", name,
        package->damaged_entries, package->first_damaged_name.c_str());
}

// Reads the package (a file, or a folder library) into the library and
// reports the result.
void load_into(emb_effect_library *library, emb_package *package, uint32_t flags, const char *tip_name,
               emb_shape_loader shape_loader, emb_shape_data_callback shape_data_callback, void *user_data) {
  // Entries the package read had to leave out (damaged records, or records
  // the data ends inside) are data that could not be loaded.
  if (package && package->damaged_entries) flags |= embErrorCode_data_could_not_be_loaded;
  library->error_status = flags;
  if ((flags & emb_unreadable_library_flags) == 0)
    flags |= emb__load_library_data(package, library, shape_loader, shape_data_callback, user_data);
  library->error_status = flags;
  emb__tip_library_errors(tip_name, flags);
  tip_damaged_entries(tip_name, package);
}

// ---------------------------------------------------------------------------
// Saving: the parts of a saved library

// One image file of a save: its stored name and the host's bytes.
struct saved_image {
  emb_str256 name;
  const void *bytes;
  uint64_t size;
};

// Everything a save writes, gathered before anything is written.
struct saved_library {
  emb_stream text;  // the library text, NUL-terminated
  emb_vector<saved_image> images;  // in image-map order
  void free() {
    emb__free_stream_buffer(&text);
    images.free();
  }
};

// XXH64 of the name in ASCII lower case: names that differ only in case
// name the same file on some file systems.
uint64_t folded_name_key(const char *name) {
  char folded[emb_str256::capacity];
  size_t n = 0;
  for (; name[n] && n + 1 < sizeof folded; ++n) {
    const char c = name[n];
    folded[n] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
  }
  return emb_Hash(nullptr, folded, n, 0);
}

bool name_is_taken(const emb_storage_map<uint32_t> &taken, const char *name) {
  return taken.Contains(folded_name_key(name));
}

bool take_name(emb_storage_map<uint32_t> *taken, const char *name) {
  return taken->Insert(folded_name_key(name), 0) != nullptr;
}

// Cuts a text to at most `limit` bytes without splitting a UTF-8 character.
size_t cut_utf8(const char *text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// A plain file name made from a name that could not be stored: the
// characters a file name cannot hold, the separator of image lines and runs
// of dots become '_', then a unique one is formed with the image hash.
void storable_name(const char *name, uint64_t hash, const emb_storage_map<uint32_t> &taken, emb_str256 *out) {
  emb_str256 clean;
  emb__sanitize_file_name(name, &clean);
  char *text = clean.data;
  for (uint32_t i = 0; text[i]; ++i) {
    if (text[i] == ',') text[i] = '_';
    if (text[i] == '.' && text[i + 1] == '.') text[i + 1] = '_';
  }

  // The extension (from the last dot, when short) is kept at the end.
  const size_t length = std::strlen(text);
  const char *dot = std::strrchr(text, '.');
  size_t stem_length = length;
  const char *extension = "";
  if (dot && dot != text && size_t(text + length - dot) <= 16) {
    stem_length = size_t(dot - text);
    extension = dot;
  }
  const size_t extension_length = std::strlen(extension);
  const uint32_t short_hash = uint32_t(hash ^ (hash >> 32));

  for (uint32_t attempt = 0;; ++attempt) {
    char suffix[32] = "";
    if (attempt == 1) emb__snprintf(suffix, sizeof suffix, "_%08x", short_hash);
    if (attempt > 1) emb__snprintf(suffix, sizeof suffix, "_%08x_%u", short_hash, attempt - 1);
    const size_t room = emb_str256::capacity - 1 - extension_length - std::strlen(suffix);
    const size_t stem = cut_utf8(text, stem_length, room);
    out->Setf("%.*s%s%s", int(stem), text, suffix, extension);
    if (emb__is_safe_shape_name(out->c_str(), 0) && !name_is_taken(taken, out->c_str())) return;
    if (attempt > 100000) {
      out->Setf("image_%016llx_%u%s", static_cast<unsigned long long>(hash), attempt, extension);
      return;
    }
  }
}

// The names of the package entries that are not images: the library's own
// and any the caller put in the package already.
bool reserve_entry_names(emb_package *package, emb_storage_map<uint32_t> *taken) {
  bool ok = take_name(taken, kDataEntry) && take_name(taken, kStatsEntry) && take_name(taken, kProfilesEntry);
  if (package)
    for (const emb_package_entry &entry : package->entries.values) ok = ok && take_name(taken, entry.name.c_str());
  return ok;
}

// Gives every image a storable, unique file name (see
// emb__make_library_image_names_storable), with the names in `taken` already
// in use.
bool make_names_storable(emb_effect_library *library, emb_storage_map<uint32_t> *taken) {
  for (uint32_t i = 0; i < library->images.Count(); ++i) {
    const emb_image_data &image = library->images.values.data[i];
    emb_str256 entry;
    emb__library_image_entry_name(library, &image, &entry);
    if (emb__is_safe_shape_name(entry.c_str(), 0) && !name_is_taken(*taken, entry.c_str())) {
      if (!take_name(taken, entry.c_str())) return false;
      continue;
    }
    emb_str256 renamed;
    storable_name(entry.c_str(), image.hash, *taken, &renamed);
    if (emb_image_file_info *info = library->image_file_info.Find(image.hash)) {
      info->file_name.Set(renamed.c_str());
    } else if (!emb__record_shape(library, image.hash, renamed.c_str(), nullptr, 0)) {
      return false;
    }
    if (!take_name(taken, renamed.c_str())) return false;
  }
  return true;
}

// Gathers the text and the image files of a save. False with a message.
bool gather_library(emb_effect_library *library, emb_package *package, emb_shape_bytes_callback shape_bytes,
                    void *user_data, const char *target, saved_library *out) {
  emb_storage_map<uint32_t> taken = {};
  emb__hasher_seed(&taken.hasher, 0);
  const bool named = reserve_entry_names(package, &taken) && make_names_storable(library, &taken);
  taken.Free();
  if (!named) {
    report_save_errno(target, ENOMEM);
    return false;
  }

  if (!out->images.reserve(library->images.Count())) {
    report_save_errno(target, ENOMEM);
    return false;
  }
  for (const emb_image_data &image : library->images.values) {
    saved_image file;
    std::memset(static_cast<void *>(&file), 0, sizeof file);
    emb__library_image_entry_name(library, &image, &file.name);
    if (!shape_bytes || !shape_bytes(&image, &file.bytes, &file.size, user_data) || (!file.bytes && file.size)) {
      emb_str512 reason;
      reason.Setf("the bytes of image \"%s\" could not be had", image.file_name.c_str());
      report_save_failure(target, reason.c_str());
      return false;
    }
    // An image registered without its file size gets it now.
    const emb_image_file_info *info = library->image_file_info.Find(image.hash);
    if (info && info->width == 0 && info->height == 0)
      emb__record_shape(library, image.hash, file.name.c_str(), file.bytes, file.size);
    out->images.push_back(file);  // reserved above
  }

  if (!emb__write_library_text(library, &out->text)) {
    report_save_errno(target, ENOMEM);
    return false;
  }
  return true;
}

// Bytes of the text without its terminating NUL.
uint64_t text_size(const emb_stream &text) {
  if (!text.data || text.size <= 0) return 0;
  const uint64_t size = uint64_t(text.size);
  return text.data[size - 1] == '\0' ? size - 1 : size;
}

// A package path from a file name, for the messages.
const char *or_empty(const char *text) { return text ? text : ""; }

// ---------------------------------------------------------------------------
// Saving: files beside their targets

// A written file waiting to be moved over its target.
struct pending_file {
  char target[PATH_MAX];
  char temporary[emb__temporary_path_capacity];
  bool replaces_link;  // a symbolic link stood under the name: it is replaced, not followed
};

// The files of a folder save, written beside their targets and then moved.
struct folder_writer {
  const char *folder;
  emb_vector<pending_file *> pending;
  int error;

  // Writes one file beside its target; false (error set) on failure.
  bool write(const char *path, const void *bytes, uint64_t size) {
    auto *file = static_cast<pending_file *>(emb__allocate_memory(sizeof(pending_file)));
    if (!file) {
      error = ENOMEM;
      return false;
    }
    const size_t length = std::strlen(path);
    if (length >= sizeof file->target) {
      emb_Free(emb__current_allocator(), file);
      error = ENAMETOOLONG;
      return false;
    }
    std::memcpy(file->target, path, length + 1);
    const emb_byte_span span = {bytes, size};
    error = emb__write_file_beside(file->target, emb__write_byte_span, &span, file->temporary, &file->replaces_link);
    if (error == 0 && !pending.push_back(file)) {
      ::unlink(file->temporary);
      error = ENOMEM;
    }
    if (error) {
      emb_Free(emb__current_allocator(), file);
      return false;
    }
    return true;
  }

  // Moves every written file over its target, in the order written.
  bool commit() {
    for (uint32_t i = 0; i < pending.size; ++i) {
      pending_file *file = pending.data[i];
      if (!emb__rename_file(file->temporary, file->target)) {
        error = errno ? errno : EIO;
        return false;
      }
      file->temporary[0] = 0;
      if (file->replaces_link) emb__tip_replaced_link(file->target);
    }
    return true;
  }

  // Removes what was not moved and frees the list.
  void finish() {
    for (pending_file *file : pending) {
      if (file->temporary[0]) ::unlink(file->temporary);
      emb_Free(emb__current_allocator(), file);
    }
    pending.free();
  }
};

// Flushes a folder's entries (so that renames and new files in it last).
void sync_folder(const char *folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// ---------------------------------------------------------------------------
// Statistics

template <typename Visit>
void visit_subtree(const emb_effect_descriptor *d, Visit &visit) {
  visit(d);
  for (const emb_effect_descriptor *child : d->children)
    if (emb__is_descriptor(child)) visit_subtree(child, visit);
}

}  // namespace

// ---------------------------------------------------------------------------
// Folder libraries

uint32_t emb__folder_library_versions(const char *folder, uint32_t *file_version, uint32_t *library_version) {
  char path[PATH_MAX];
  if (!folder || !join_path(path, folder, kEffectsFile)) return embErrorCode_folder_effect_data_not_found;
  // Only a regular file is read: a FIFO or a device never blocks the check.
  const int fd = emb__open_regular_file(path, 0);
  if (fd < 0) return embErrorCode_folder_effect_data_not_found;
  char head[kVersionBytes + 1];
  size_t n = 0;
  while (n < kVersionBytes) {
    const ssize_t got = ::read(fd, head + n, kVersionBytes - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += size_t(got);
  }
  ::close(fd);
  if (n == 0) return embErrorCode_folder_effect_data_not_found;
  head[n] = 0;
  const size_t key_length = sizeof kLibraryVersionKey - 1;
  if (std::strncmp(head, kLibraryVersionKey, key_length) != 0)
    return embErrorCode_could_not_find_valid_effect_data_in_folder;

  const uint32_t library = leading_number(head + key_length);
  uint32_t format = 0;
  if (const char *line = std::strstr(head, kFileVersionLine))
    format = leading_number(line + sizeof kFileVersionLine - 1);
  if (library_version) *library_version = library;
  if (file_version) *file_version = format;
  return 0;
}

uint32_t emb__load_package_folder(const char *folder, emb_package *package, bool with_images) {
  if (!folder || !*folder || !emb__path_is_directory(folder)) return embErrorCode_unable_to_open_file;
  if (!package) return embErrorCode_unable_to_read_file;
  const uint32_t versions =
      emb__folder_library_versions(folder, &package->header.file_version, &package->header.library_version);
  if (versions) return versions;

  emb_package_entry entry;
  std::memset(static_cast<void *>(&entry), 0, sizeof entry);
  entry.name.Set(kDataEntry);
  char path[PATH_MAX];
  // An unreadable file leaves the entry empty (the read leaves the stream so).
  if (join_path(path, folder, kEffectsFile)) emb__read_entire_file(path, &entry.data, false);
  if (!emb__add_entry_to_package(package, &entry)) {
    emb__free_stream_buffer(&entry.data);
    return embErrorCode_unable_to_read_file;
  }

  uint32_t result = 0;
  if (with_images) {
    // Adding entries moves the package's entry records, not their data: the
    // loader reads the text through a copy of the stream record.
    const emb_package_entry *text = emb__get_package_entry(package, kDataEntry);
    if (text) {
      const emb_stream effects_text = text->data;
      result = emb__add_folder_shapes_to_package(folder, package, &effects_text);
    }
  }
  package->flags |= embPackageFlag_in_memory;
  package->path.Set(folder);
  return result;
}

// ---------------------------------------------------------------------------
// Tips

uint32_t emb__library_error_names(uint32_t flags, emb_str512 *out) {
  out->Set("");
  uint32_t named = 0;
  for (const error_name &entry : kErrorNames) {
    if (entry.bit == embErrorCode_file_version_out_of_date || (flags & entry.bit) == 0) continue;
    if (named == 0)
      out->Appendf("%s", entry.suffix);
    else
      out->Appendf(", %s", entry.suffix);
    ++named;
  }
  return named;
}

void emb__tip_library_errors(const char *name, uint32_t flags) {
  if (!name) name = "";
  if (flags & embErrorCode_file_version_out_of_date)
    emb_PrintMessage(
        "Emberloom tip: Library \"%s\" loaded fine, but it was saved in an older format. Re-save it in the editor to "
        "update it.",
        name);
  emb_str512 names;
  if (emb__library_error_names(flags, &names))
    emb_PrintMessage(
        "Emberloom tip: Library \"%s\" loaded with these embErrorCode_ flags set: %s. emb_GetLibraryErrorStatus "
        "returns them.",
        name, names.c_str());
}

// ---------------------------------------------------------------------------
// Loading

emb_effect_library *emb_LoadEffectLibrary(const char *file_name, emb_shape_loader shape_loader,
                                          emb_shape_data_callback shape_data_callback, void *user_data) {
  if (!file_name) file_name = "";
  emb_effect_library *library = emb_CreateLibrary();
  if (!library) return nullptr;
  emb__set_library_file_path(library, file_name);
  emb_package *package = emb__create_package(file_name);
  uint32_t flags;
  if (!package) {
    flags = embErrorCode_unable_to_read_file;
  } else if (*file_name && emb__path_is_directory(file_name)) {
    flags = emb__load_package_folder(file_name, package, true);
  } else {
    flags = emb__load_package_file(file_name, package);
  }
  load_into(library, package, flags, file_name, shape_loader, shape_data_callback, user_data);
  emb__free_package(package);
  return library;
}

emb_effect_library *emb_LoadEffectLibraryFromMemory(const void *data, uint64_t size, emb_shape_loader shape_loader,
                                                    emb_shape_data_callback shape_data_callback, void *user_data) {
  emb_effect_library *library = emb_CreateLibrary();
  if (!library) return nullptr;
  emb_package *package = emb__create_package("");
  uint32_t flags = embErrorCode_unable_to_read_file;
  if (package && package->memory) {
    // The caller keeps its buffer: the package reads from its own copy. No
    // bytes read as an empty package.
    const bool copied = !data || size == 0 || package->memory->Assign(data, size);
    if (copied) flags = emb__load_package_stream(package->memory, package);
  }
  if (package) {
    load_into(library, package, flags, kMemoryName, shape_loader, shape_data_callback, user_data);
  } else {
    library->error_status = flags;
    emb__tip_library_errors(kMemoryName, flags);
  }
  emb__free_package(package);
  return library;
}

uint32_t emb_ValidateEffectLibraryFile(const char *path) {
  if (!path) path = "";
  if (*path && emb__path_is_directory(path)) return emb__folder_library_versions(path, nullptr, nullptr);
  emb_package *package = emb__create_package(path);
  if (!package) return embErrorCode_unable_to_read_file;
  uint32_t result = emb__load_package_file(path, package);
  if ((result & emb_unreadable_library_flags) == 0 &&
      (package->damaged_entries || !emb__get_package_entry(package, kDataEntry)))
    result |= embErrorCode_data_could_not_be_loaded;
  emb__free_package(package);
  return result;
}

// ---------------------------------------------------------------------------
// Statistics

emb_library_stats *emb__count_library_stats(emb_library_stats *record, const emb_effect_library *library) {
  if (!record) return nullptr;
  std::memset(static_cast<void *>(record), 0, sizeof *record);
  if (!library) return record;
  record->root_count = library->roots.size;
  record->image_count = library->images.Count();

  auto count = [record](const emb_effect_descriptor *d) {
    if (!d->parent) return;
    if (d->type == embDescriptorType_emitter) ++record->emitter_count;
    if (d->type == embDescriptorType_ribbon_emitter) ++record->ribbon_emitter_count;
  };
  // Depth first through a stack; a subtree the stack cannot take is walked
  // recursively.
  emb_vector<const emb_effect_descriptor *> stack = {};
  for (const emb_effect_descriptor *root : library->roots)
    if (emb__is_descriptor(root) && !stack.push_back(root)) visit_subtree(root, count);
  while (stack.size) {
    const emb_effect_descriptor *d = stack.back();
    stack.pop_back();
    count(d);
    for (const emb_effect_descriptor *child : d->children)
      if (emb__is_descriptor(child) && !stack.push_back(child)) visit_subtree(child, count);
  }
  stack.free();
  return record;
}

// ---------------------------------------------------------------------------
// Saving

bool emb__make_library_image_names_storable(emb_effect_library *library) {
  if (!library) return false;
  emb_storage_map<uint32_t> taken = {};
  emb__hasher_seed(&taken.hasher, 0);
  const bool ok = reserve_entry_names(nullptr, &taken) && make_names_storable(library, &taken);
  taken.Free();
  return ok;
}

bool emb__add_library_to_package(emb_effect_library *library, emb_package *package,
                                 emb_shape_bytes_callback shape_bytes, void *user_data) {
  if (!emb__is_live_library(library) || !package) return false;
  const char *target = package->path.data ? package->path.data : "";
  saved_library saved = {};
  bool ok = gather_library(library, package, shape_bytes, user_data, target, &saved);
  if (ok) {
    emb_library_stats stats;
    emb__count_library_stats(&stats, library);
    ok = emb__add_package_data(package, kDataEntry, saved.text.data, text_size(saved.text)) &&
         emb__add_package_data(package, kStatsEntry, &stats, sizeof stats);
    for (uint32_t i = 0; ok && i < saved.images.size; ++i) {
      const saved_image &image = saved.images.data[i];
      ok = emb__add_package_data(package, image.name.c_str(), image.bytes, image.size);
    }
    if (!ok) report_save_errno(target, ENOMEM);
  }
  package->header.file_version = EMB_LIBRARY_TEXT_FILE_VERSION;
  package->header.library_version = library->library_version;
  saved.free();
  return ok;
}

bool emb_SaveEffectLibrary(emb_effect_library *library, const char *file_name, emb_shape_bytes_callback shape_bytes,
                           void *user_data) {
  if (!emb__is_live_library(library) || !file_name || !*file_name) {
    report_save_failure(or_empty(file_name), "no library or no file name");
    return false;
  }
  emb_package *package = emb__create_package(file_name);
  if (!package) {
    report_save_errno(file_name, ENOMEM);
    return false;
  }
  bool saved = emb__add_library_to_package(library, package, shape_bytes, user_data);
  if (saved) {
    saved = emb__save_package_file(package);
    if (!saved) report_save_errno(file_name, errno);
  }
  emb__free_package(package);
  return saved;
}

emb_stream *emb_SaveEffectLibraryToMemory(emb_effect_library *library, emb_shape_bytes_callback shape_bytes,
                                          void *user_data) {
  if (!emb__is_live_library(library)) return nullptr;
  emb_package *package = emb__create_package("");
  if (!package) return nullptr;
  emb_stream *stream = nullptr;
  if (emb__add_library_to_package(library, package, shape_bytes, user_data)) {
    stream = emb__save_package_stream(package);
    if (!stream) report_save_errno(kMemoryName, ENOMEM);
  }
  emb__free_package(package);
  return stream;
}

bool emb_SaveEffectLibraryFolder(emb_effect_library *library, const char *folder, emb_shape_bytes_callback shape_bytes,
                                 void *user_data) {
  if (!emb__is_live_library(library) || !folder || !*folder) {
    report_save_failure(or_empty(folder), "no library or no folder");
    return false;
  }
  const bool existed = emb__path_exists(folder);
  if (existed && !emb__path_is_directory(folder)) {
    report_save_failure(folder, "the path is not a folder");
    return false;
  }
  if (existed && !emb__folder_is_empty(folder) && emb__folder_library_versions(folder, nullptr, nullptr) != 0) {
    emb_PrintMessage(
        "Emberloom: \"%s\" is not empty and has no Emberloom effects.txt in it, so nothing was written in case it "
        "contains unrelated files.",
        folder);
    return false;
  }
  char effects_path[PATH_MAX];
  char shapes_path[PATH_MAX];
  if (!join_path(effects_path, folder, kEffectsFile) || !join_path(shapes_path, folder, kShapesFolder)) {
    report_save_errno(folder, ENAMETOOLONG);
    return false;
  }

  saved_library saved = {};
  if (!gather_library(library, nullptr, shape_bytes, user_data, folder, &saved)) {
    saved.free();
    return false;
  }

  // The folders first; those made here are removed again when the save fails.
  bool made_folder = false;
  bool made_shapes = false;
  bool ok = true;
  if (!existed) {
    ok = emb__create_folder(folder);
    made_folder = ok;
  }
  // A symbolic link where the shapes folder goes is replaced by a folder,
  // never followed.
  struct stat shapes_entry;
  if (ok && lstat(shapes_path, &shapes_entry) == 0 && S_ISLNK(shapes_entry.st_mode)) {
    ok = ::unlink(shapes_path) == 0;
    if (ok) emb__tip_replaced_link(shapes_path);
  }
  if (ok && !emb__path_exists(shapes_path)) {
    ok = emb__create_folder(shapes_path);
    made_shapes = ok;
  }
  if (ok && !emb__path_is_directory(shapes_path)) {
    errno = ENOTDIR;
    ok = false;
  }
  if (!ok) {
    report_save_errno(folder, errno);
    if (made_folder) ::rmdir(folder);
    saved.free();
    return false;
  }

  // Phase 1: every file beside its target. Phase 2: into place.
  folder_writer writer = {folder, {}, 0};
  for (uint32_t i = 0; ok && i < saved.images.size; ++i) {
    const saved_image &image = saved.images.data[i];
    char path[PATH_MAX];
    // The names were made storable; a name that still is not never becomes a path.
    if (!emb__is_safe_shape_name(image.name.c_str(), 0)) {
      writer.error = EINVAL;
      ok = false;
    } else if (!join_path(path, shapes_path, image.name.c_str())) {
      writer.error = ENAMETOOLONG;
      ok = false;
    } else {
      ok = writer.write(path, image.bytes, image.size);
    }
  }
  ok = ok && writer.write(effects_path, saved.text.data, text_size(saved.text));
  ok = ok && writer.commit();
  if (ok) {
    sync_folder(shapes_path);
    sync_folder(folder);
  } else {
    report_save_errno(folder, writer.error);
  }
  writer.finish();
  if (!ok) {
    if (made_shapes) ::rmdir(shapes_path);
    if (made_folder) ::rmdir(folder);
  }
  saved.free();
  return ok;
}

// ---------------------------------------------------------------------------
// Effect templates

emb_effect_template *emb__create_effect_template(emb_effect_library *library) {
  if (!emb__is_live_library(library)) return nullptr;
  auto *effect_template = static_cast<emb_effect_template *>(emb__allocate_memory(sizeof(emb_effect_template)));
  if (!effect_template) return nullptr;
  std::memset(static_cast<void *>(effect_template), 0, sizeof *effect_template);
  effect_template->tag = emb_effect_template_tag;
  effect_template->library = library;
  emb__hasher_seed(&effect_template->overrides.hasher, 0);
  if (!library->templates.push_back(effect_template)) {
    effect_template->tag = 0;
    emb_Free(emb__current_allocator(), effect_template);
    return nullptr;
  }
  return effect_template;
}

emb_effect_descriptor *emb__effect_template_descriptor(const emb_effect_template *effect_template) {
  if (!emb__has_object_tag(effect_template, emb_object_effect_template)) return nullptr;
  return effect_template->effect;
}

void emb_ResetEffectTemplate(emb_effect_template *effect_template) {
  if (!emb__has_object_tag(effect_template, emb_object_effect_template)) return;
  if (effect_template->effect || effect_template->overrides.Count()) {
    effect_template->overrides.Free();
    if (emb_effect_descriptor *effect = effect_template->effect) {
      // Its GPU slots go back to their lists before its records are released.
      emb__release_descriptor_gpu_slots(effect);
      emb__free_effect_descriptor(effect);
      effect_template->effect = nullptr;
    }
  }
  effect_template->emitter_overrides.free();
  effect_template->emitter_overrides.size = 0;
  effect_template->effect_overrides.free();
  effect_template->effect_overrides.size = 0;
}

void emb_FreeEffectTemplate(emb_effect_template *effect_template) {
  if (!emb__has_object_tag(effect_template, emb_object_effect_template)) return;
  emb_effect_library *library = effect_template->library;
  if (emb__is_live_library(library)) {
    emb_vector<emb_effect_template *> &list = library->templates;
    for (uint32_t i = 0; i < list.size; ++i) {
      if (list.data[i] != effect_template) continue;
      list.data[i] = list.data[list.size - 1];
      list.size -= 1;
      break;
    }
  }
  emb_ResetEffectTemplate(effect_template);
  effect_template->overrides.Free();
  effect_template->tag = 0;
  emb_Free(emb__current_allocator(), effect_template);
}
