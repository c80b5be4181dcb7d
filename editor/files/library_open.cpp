// Opening and importing libraries, a new empty library and the preset
// library: the load on the job thread into a library of its own, and the
// hand-over on the main thread that replaces the open library only once the
// new one loaded whole.
#include <cstdio>
#include <cstring>

#include "files/file_jobs_internal.h"
#include "files/files_internal.h"
#include "files/library_files.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/records_internal.h"
#include "io/library_files_internal.h"
#include "package/package_internal.h"
#include "requests/pending_operations.h"

namespace emb_editor {

// The load callback of LoadLibraryFile, with the `images` map as `user_data`. It copies the bytes,
// so the entry does not depend on the loader's buffer. A second image with the same hash
// overwrites the first one's entry.
void KeepImageBytes(const char *file_name, emb_image_data *image, const void *bytes, uint64_t size, void *user_data) {
  auto *images = static_cast<std::map<uint64_t, ImageFile> *>(user_data);
  if (!images || !image) return;
  ImageFile &file = (*images)[image->hash];
  file.name = image->file_name.c_str();
  if (file.name.empty() && file_name) file.name = file_name;
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  file.bytes.assign(p, p + size);
  file.frame_width = image->frame_width;
  file.frame_height = image->frame_height;
  // A std::map never moves its nodes, so this pointer holds while later images are inserted;
  // erasing the entry would leave it dangling.
  image->host_image = &file;
}

// Collects the author notes of a package by effect path hash. Without a package, as for a folder
// library, it adds nothing.
void ReadNotesEntries(emb_package *package, emb_effect_library *library, std::map<uint64_t, std::string> *notes) {
  if (!package) return;
  for (emb_package_entry &entry : package->entries.values) {
    unsigned long long hash = 0;
    char tail = 0;
    if (std::sscanf(entry.name.c_str(), "notes_%llu.m%c", &hash, &tail) != 2 || tail != 'd') continue;
    char expected[64];
    // sscanf also accepts leading zeros and trailing text, so the name is rebuilt and compared:
    // "notes_007.md" parses as 7, rebuilds as "notes_7.md" and is skipped.
    std::snprintf(expected, sizeof expected, "notes_%llu.md", hash);
    if (std::strcmp(expected, entry.name.c_str()) != 0) continue;
    // Notes whose effect is not in the library are dropped before their entry is loaded.
    if (!emb__get_library_effect(library, hash)) continue;
    emb_package_entry *loaded = emb__get_package_entry(package, entry.name.c_str());
    if (loaded) (*notes)[hash] = std::string(loaded->data.data, size_t(loaded->size));
  }
}

// Brings the struct back to its initial state, so it may be called repeatedly. The library goes
// before the map because its image records point at the map's entries.
void FreeLoadedLibrary(LoadedLibrary *loaded) {
  if (loaded->library) emb_FreeLibrary(loaded->library);
  loaded->library = nullptr;
  loaded->images.clear();
  FreeAnimationProfileSets(&loaded->profiles);
  loaded->notes.clear();
  loaded->flags = 0;
  loaded->file_version = kSavedFileVersion;
}

namespace {

// The package file read whole into memory and checked as
// emb_ValidateEffectLibraryFile checks it: 0, or the load-error flags.
uint32_t ReadPackageOnce(const std::string &path, emb_package *package) {
  if (!package) return embErrorCode_unable_to_read_file;
  uint32_t flags = emb__load_package_file(path.c_str(), package);
  if ((flags & emb_unreadable_library_flags) == 0 &&
      (package->damaged_entries || !emb__get_package_entry(package, "data.txt")))
    flags |= embErrorCode_data_could_not_be_loaded;
  // LoadLibraryFile dereferences `package->memory` after a result of 0, so missing or empty memory
  // has to become an error here.
  if (flags == 0 && (!package->memory || package->memory->size <= 0)) flags = embErrorCode_unable_to_read_file;
  return flags;
}

// Frees the package on every return path of LoadLibraryFile, and not earlier: the library, the
// profiles and the notes are all read from it. It stays null for a folder.
struct PackageHolder {
  emb_package *package = nullptr;
  ~PackageHolder() {
    if (package) emb__free_package(package);
  }
};

}  // namespace

// On false, `out->library` is null and `out->flags` tells why. On true, `out->flags` may still
// carry the accepted flags, so callers cannot take nonzero flags for a failure.
bool LoadLibraryFile(const std::string &path, const emb_key_type_map *schema, bool import, LoadedLibrary *out) {
  FreeLoadedLibrary(out);
  const bool folder = !path.empty() && emb__path_is_directory(path.c_str());
  PackageHolder held;
  uint32_t flags;
  if (folder) {
    flags = emb_ValidateEffectLibraryFile(path.c_str());
  } else {
    held.package = emb__create_package(path.c_str());
    flags = ReadPackageOnce(path, held.package);
  }
  if (flags != 0) {
    out->flags = flags;
    return false;
  }
  if (folder) {
    out->library = emb_LoadEffectLibrary(path.c_str(), KeepImageBytes, nullptr, &out->images);
  } else {
    // Parses the same bytes that were just checked, so a file changing on disk between check and
    // load makes no difference.
    const emb_stream &bytes = *held.package->memory;
    out->library =
        emb_LoadEffectLibraryFromMemory(bytes.data, uint64_t(bytes.size), KeepImageBytes, nullptr, &out->images);
    if (out->library) emb__set_library_file_path(out->library, path.c_str());
  }
  if (!out->library) {
    out->flags = embErrorCode_library_object_could_not_be_created;
    return false;
  }
  flags = out->library->error_status;
  out->file_version = out->library->file_version;
  out->flags = flags;
  uint32_t accepted =
      embErrorCode_some_data_not_loaded | embErrorCode_file_version_out_of_date | embErrorCode_image_hashes_remapped;
  // Data partly not loaded plus an old file version masks to 0 and the load goes on. One bit
  // outside `accepted` drops the whole library, and the version and remapped-hash bits are
  // stripped from the reported flags.
  if ((flags & ~accepted) != 0) {
    emb_FreeLibrary(out->library);
    out->library = nullptr;
    out->images.clear();
    out->flags = flags & ~(embErrorCode_file_version_out_of_date | embErrorCode_image_hashes_remapped);
    return false;
  }
  FixRibbonPathEmission(out->library);
  // The notes below are looked up by effect path hash, so the index is rebuilt first.
  emb__reindex_library(out->library);
  if (schema) LoadLibraryAnimationProfiles(path, held.package, schema, out->library, &out->profiles);
  if (!import) ReadNotesEntries(held.package, out->library, &out->notes);
  return true;
}

// Takes each image now in the document as a known shape file, so `document.images` must be filled
// before the call. An empty folder, meaning a package, leaves the set empty.
void ResetShapeFileState(LibraryDocument &document, const std::string &folder) {
  document.known_shape_files.clear();
  document.shapes_folder = folder;
  if (folder.empty()) return;
  for (const auto &image : document.images) document.known_shape_files.insert(image.first);
}

// Edit records are cleared while their library still exists. The import library has none, so its
// caller passes a null history.
void FreeDocument(LibraryDocument &document, HistoryState *history) {
  if (history && document.library) ClearEditRecords(*history, nullptr);
  for (auto &entry : document.profiles) FreeAnimationProfiles(&entry.second.list);
  document.profiles.clear();
  FreeAnimationProfileSets(&document.import_profiles);
  document.notes.clear();
  document.images.clear();
  if (document.library) emb_FreeLibrary(document.library);
  document.library = nullptr;
  document.path.clear();
  document.has_file = false;
  document.known_shape_files.clear();
  document.shapes_folder.clear();
}

// ---------------------------------------------------------------------------
// The hand-over (main thread).

namespace {
// Moves ownership from `loaded` to the document. The document must have been freed before, since
// its library pointer is simply overwritten.
void take_loaded(LibraryDocument &document, LoadedLibrary &loaded, const std::string &path) {
  document.library = loaded.library;
  loaded.library = nullptr;
  document.images = std::move(loaded.images);
  loaded.images.clear();
  // The images' host handles point at the entries, which a map move keeps.
  document.path = path;
  document.has_file = true;
  document.library->name.Set(FileNameOfPath(path).c_str());
  document.library->unsaved_changes = 0;
}
}  // namespace

// `path` must not refer to `files.current.path`, which FreeDocument clears before the path is
// used.
void InstallOpenedLibrary(LibraryFiles &files, LoadedLibrary &loaded, const std::string &path) {
  FreeDocument(files.current, files.history);
  take_loaded(files.current, loaded, path);
  const bool folder = emb__path_is_directory(path.c_str());
  ResetShapeFileState(files.current, folder ? path : std::string());
  if (files.history) {
    files.history->selected = nullptr;
    // Profiles and notes are kept by edit-record id, so the records have to exist before either is
    // assigned.
    IndexLibraryForEditing(*files.history, files.current.library);
    EnsureInitialRevisions(*files.history, files.current.library);
    AssignProfilesToRecords(files.current, *files.history, &loaded.profiles);
    for (const auto &note : loaded.notes) {
      // Moves a note from its path hash to its record id; a note whose effect has no record (id 0)
      // is dropped.
      uint64_t id = RecordIdOf(*files.history, emb__get_library_effect(files.current.library, note.first));
      if (id) files.current.notes[id] = note.second;
    }
  }
  FreeAnimationProfileSets(&loaded.profiles);
  loaded.notes.clear();
  files.SetRecoveryPath(path);
  if (files.hooks.library_ready) files.hooks.library_ready(files.current.library, false);
}

void InstallImportedLibrary(LibraryFiles &files, LoadedLibrary &loaded, const std::string &path) {
  FreeDocument(files.imported, nullptr);
  take_loaded(files.imported, loaded, path);
  files.imported.import_profiles = loaded.profiles;
  // The sets changed owner above. The source is emptied without being freed, so a later
  // FreeLoadedLibrary finds nothing of theirs.
  loaded.profiles = AnimationProfileSets{};
  loaded.notes.clear();
  if (files.hooks.library_ready) files.hooks.library_ready(files.imported.library, true);
}

// The hooks run while the old library still exists, then it is freed. If no library can be
// created, none is open afterwards and `library_ready` is not called.
void LibraryFiles::NewLibrary() {
  if (hooks.clear_preview) hooks.clear_preview();
  if (hooks.release_library && current.library) hooks.release_library(current.library, false);
  FreeDocument(current, history);
  current.library = emb_CreateLibrary();
  if (current.library) {
    emb__allocate_preview_camera_settings(current.library);
    current.library->unsaved_changes = 0;
  }
  if (history) history->selected = nullptr;
  SetRecoveryPath(user_folder + "UnsavedEffects");
  // Restarts the auto-save interval for the new library. `clock_ms` must be set, as calling an
  // empty std::function throws.
  autosave_timer = clock_ms();
  UpdateLibraryTabTitle();
  if (hooks.library_ready && current.library) hooks.library_ready(current.library, false);
}

// Null or empty input keeps the present preset, but a failed load does not: the old one is already
// freed and `preset` ends up null.
bool LibraryFiles::LoadPresetLibrary(const void *bytes, uint64_t size) {
  if (!bytes || size == 0) return false;
  if (preset) emb_FreeLibrary(preset);
  preset = emb_LoadEffectLibraryFromMemory(bytes, size, nullptr, nullptr, nullptr);
  if (!preset) return false;
  FixRibbonPathEmission(preset);
  emb__reindex_library(preset);
  preset->name.Set("preset_effects.emb");
  preset->unsaved_changes = 0;
  return true;
}

// Asks the disk on each call, so a folder library whose folder has disappeared counts as false.
bool LibraryFiles::IsFolderLibrary() const {
  return current.has_file && !current.path.empty() && emb__path_is_directory(current.path.c_str());
}

// A changed library named "smoke.emb" shows as "smoke.emb*"; one without a file shows as "Unsaved
// Effect Library*", whatever its name.
void LibraryFiles::UpdateLibraryTabTitle() {
  if (!current.library || !current.has_file || current.library->name.size <= 1)
    tab_title = "Unsaved Effect Library";
  else
    tab_title = current.library->name.c_str();
  if (current.Unsaved()) tab_title += "*";
}

void LibraryFiles::MarkChanged() {
  // The flag is set before the title is rebuilt, since the title takes its star from it.
  if (current.library) current.library->unsaved_changes = 1;
  UpdateLibraryTabTitle();
}

}  // namespace emb_editor
