// Saving libraries: the package and folder snapshots taken on the main
// thread, and their writers on the file-job and recovery threads.
//
// Every file is written beside its target and renamed over it only when it
// was written whole, so a failed save leaves the old file as it was. A folder
// save writes the shape files first and "effects.txt" last, keeps shape files
// that were edited outside the editor, and removes only files whose content
// the editor itself loaded or wrote in that folder.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "files/file_jobs_internal.h"
#include "files/files_internal.h"
#include "files/library_files.h"
#include "io/io_internal.h"
#include "io/library_files_internal.h"
#include "library/queries_internal.h"
#include "package/package_internal.h"

namespace emb_editor {

namespace {

const char *kProfilesEntry = "animation_profiles.txt";

std::string format(const char *pattern, const std::string &value) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, pattern, value.c_str());
  return buffer;
}

// Reads a regular file of the folder that stands under the name itself: a
// symbolic link is not followed (nor a FIFO waited on), so what a save
// compares and keeps never comes from outside the folder.
bool read_file(const std::string &path, std::vector<uint8_t> *bytes) {
  emb_stream stream = {};
  bool ok = emb__read_regular_file(path.c_str(), &stream, false, INT32_MAX, emb_open_no_follow) == 0;
  if (ok) bytes->assign(stream.data, stream.data + stream.size);
  stream.Destroy();
  return ok;
}

uint64_t content_hash(const std::vector<uint8_t> &bytes) { return emb_Hash(nullptr, bytes.data(), bytes.size(), 0); }

void AddNotesEntries(emb_effect_descriptor *descriptor, LibraryDocument &document, HistoryState &history,
                     emb_package *package, bool *ok) {
  if (emb__is_hidden(descriptor)) return;
  auto found = document.notes.find(RecordIdOf(history, descriptor));
  if (found != document.notes.end() && !found->second.empty()) {
    char name[64];
    std::snprintf(name, sizeof name, "notes_%llu.md", static_cast<unsigned long long>(descriptor->path_hash));
    *ok = emb__add_package_data(package, name, found->second.data(), found->second.size()) && *ok;
  }
  for (emb_effect_descriptor *child : descriptor->children) AddNotesEntries(child, document, history, package, ok);
}

}  // namespace

bool ImageBytesOfDocument(const emb_image_data *image, const void **bytes, uint64_t *size, void *user_data) {
  const auto *images = static_cast<const std::map<uint64_t, ImageFile> *>(user_data);
  auto found = images->find(image->hash);
  if (found == images->end() || found->second.bytes.empty()) return false;
  *bytes = found->second.bytes.data();
  *size = found->second.bytes.size();
  return true;
}

bool SnapshotLibraryPackage(LibraryDocument &document, HistoryState &history, bool with_notes,
                            std::vector<uint8_t> *bytes) {
  bytes->clear();
  if (!document.library) return false;
  emb_package *package = emb__create_package("");
  if (!package) return false;
  bool ok = true;
  if (with_notes)
    for (emb_effect_descriptor *root : document.library->roots) AddNotesEntries(root, document, history, package, &ok);
  std::string profiles = WriteAnimationProfilesText(document, history);
  if (!profiles.empty()) ok = emb__add_package_data(package, kProfilesEntry, profiles.data(), profiles.size()) && ok;
  ok = ok && emb__add_library_to_package(document.library, package, ImageBytesOfDocument, &document.images);
  emb_stream *stream = ok ? emb__save_package_stream(package) : nullptr;
  if (stream) bytes->assign(stream->data, stream->data + stream->size);
  if (stream) stream->Destroy();
  emb__free_package(package);
  return stream != nullptr;
}

bool WritePackageSnapshot(const std::vector<uint8_t> &bytes, const std::string &path, std::string *error,
                          std::vector<std::string> *replaced_links) {
  if (bytes.empty() || path.empty()) {
    if (error) *error = "nothing to write";
    return false;
  }
  // Read it back: a package that does not read whole is never written.
  emb_stream stream = {};
  bool ok = stream.Assign(bytes.data(), bytes.size());
  emb_package *check = ok ? emb__create_package(path.c_str()) : nullptr;
  ok = check && emb__load_package_stream(&stream, check) == 0 && emb__get_package_entry(check, "data.txt");
  emb__free_package(check);
  stream.Destroy();
  if (!ok) {
    if (error) *error = "the package did not read back";
    return false;
  }
  if (!WriteFileViaTemp(path, bytes.data(), bytes.size(), replaced_links)) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

bool SnapshotLibraryFolder(LibraryDocument &document, HistoryState &history, LibrarySnapshot *snapshot) {
  *snapshot = LibrarySnapshot();
  emb_effect_library *library = document.library;
  if (!library || !emb__make_library_image_names_storable(library)) return false;
  emb_stream text = {};
  bool ok = emb__write_library_text(library, &text);
  if (ok) snapshot->effects_text.assign(text.data, size_t(text.size > 0 ? text.size - 1 : 0));
  text.Destroy();
  snapshot->profiles_text = WriteAnimationProfilesText(document, history);
  for (const emb_image_data &image : library->images.values) {
    emb_str256 name;
    emb__library_image_entry_name(library, &image, &name);
    auto found = document.images.find(image.hash);
    if (found == document.images.end() || found->second.bytes.empty()) {
      ok = false;
      continue;
    }
    LibrarySnapshot::Shape shape;
    shape.file_name = name.c_str();
    shape.hash = image.hash;
    shape.bytes = &found->second.bytes;
    snapshot->shape_names.push_back(shape.file_name);
    snapshot->shapes.push_back(shape);
  }
  snapshot->library_version = library->library_version;
  snapshot->ok = ok;
  return ok;
}

bool ValidateLibraryFolder(const std::string &folder, std::string *message) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    if (emb__create_folder(folder.c_str())) return true;
    *message = format("Could not create the folder \"%s\".", folder);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *message = format("\"%s\" already exists and is not a folder.", folder);
    return false;
  }
  if (!emb__folder_is_empty(folder.c_str())) {
    // Only the first line is looked at: a link is followed for it (a save
    // then replaces the link), a FIFO or a device is not waited on.
    std::vector<uint8_t> effects;
    std::string first_line;
    emb_stream stream = {};
    if (emb__read_regular_file((folder + "/effects.txt").c_str(), &stream, false, INT32_MAX, 0) == 0)
      effects.assign(stream.data, stream.data + stream.size);
    stream.Destroy();
    if (!effects.empty()) {
      size_t end = 0;
      while (end < effects.size() && effects[end] != '\n' && effects[end] != '\r') ++end;
      first_line.assign(effects.begin(), effects.begin() + long(end));
    }
    if (first_line.size() < 16 || first_line.compare(0, 16, "library_version=") != 0) {
      *message = format(
          "\"%s\" is not empty and has no Emberloom effects.txt in it, so nothing was written in case it contains "
          "unrelated files.",
          folder);
      return false;
    }
  }
  if (!IsFolderWritable(folder)) {
    *message = format("\"%s\" is read only, so the library could not be saved there.", folder);
    return false;
  }
  return true;
}

namespace {

// A symbolic link a save replaced: to the caller's list, else the runtime's tip.
void report_replaced_link(const std::string &path, std::vector<std::string> *replaced_links) {
  if (replaced_links)
    replaced_links->push_back(path);
  else
    emb__tip_replaced_link(path.c_str());
}

// Removes shape files of images no longer in the library: only regular files
// whose content the editor loaded or wrote in this folder.
void remove_stale_shapes(const std::string &shapes, const LibrarySnapshot &snapshot,
                         const std::set<uint64_t> &known_files) {
  DIR *dir = ::opendir(shapes.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent *entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool saved = false;
    for (const std::string &n : snapshot.shape_names) saved = saved || n == name;
    if (saved) continue;
    std::string path = shapes + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes) || bytes.empty()) continue;
    if (known_files.count(content_hash(bytes))) stale.push_back(path);
  }
  ::closedir(dir);
  for (const std::string &path : stale) emb__remove_file(path.c_str());
}

bool is_profiles_file(const std::string &path) {
  std::vector<uint8_t> bytes;
  static const char kHead[] = "animation_profiles_file_version=";
  return read_file(path, &bytes) && bytes.size() >= sizeof kHead - 1 &&
         std::memcmp(bytes.data(), kHead, sizeof kHead - 1) == 0;
}

}  // namespace

bool WriteFolderSnapshot(const LibrarySnapshot &snapshot, const std::string &folder,
                         const std::set<uint64_t> &known_files, bool same_folder, std::string *error,
                         std::vector<std::string> *replaced_links) {
  error->clear();
  if (!snapshot.ok) {
    *error = format("Some files could not be written to \"%s\", so the folder is incomplete.", folder);
    return false;
  }
  if (!ValidateLibraryFolder(folder, error)) return false;
  const std::string shapes = folder + "/shapes";
  struct stat st;
  // A symbolic link where the shapes folder goes is replaced by a folder,
  // never followed.
  if (::lstat(shapes.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!emb__remove_file(shapes.c_str())) {
      *error = format("Could not create the shapes folder inside \"%s\".", folder);
      return false;
    }
    report_replaced_link(shapes, replaced_links);
  }
  bool shapes_ok = ::lstat(shapes.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : emb__create_folder(shapes.c_str());
  if (!shapes_ok) {
    *error = format("Could not create the shapes folder inside \"%s\".", folder);
    return false;
  }
  static const std::set<uint64_t> kNone;
  const std::set<uint64_t> &known = same_folder ? known_files : kNone;
  bool ok = true;
  for (const LibrarySnapshot::Shape &shape : snapshot.shapes) {
    const std::string path = shapes + "/" + shape.file_name;
    std::vector<uint8_t> existing;
    bool present = read_file(path, &existing) && !existing.empty();
    if (present && same_folder) {
      uint64_t hash = content_hash(existing);
      if (hash != shape.hash && !known.count(hash)) continue;  // edited outside the editor: kept
    }
    if (present && existing == *shape.bytes) continue;
    ok = WriteFileViaTemp(path, shape.bytes->data(), shape.bytes->size(), replaced_links) && ok;
  }
  const std::string profiles = folder + "/" + kProfilesEntry;
  if (!snapshot.profiles_text.empty())
    ok = WriteFileViaTemp(profiles, snapshot.profiles_text.data(), snapshot.profiles_text.size(), replaced_links) && ok;
  else if (ok && is_profiles_file(profiles))
    emb__remove_file(profiles.c_str());
  // The post-effect file of older folder libraries: its settings now live in
  // the profiles.
  const std::string postfx = folder + "/postfx.txt";
  struct stat postfx_entry;
  if (ok && ::lstat(postfx.c_str(), &postfx_entry) == 0 && S_ISREG(postfx_entry.st_mode))
    emb__remove_file(postfx.c_str());
  ok = ok && WriteFileViaTemp(folder + "/effects.txt", snapshot.effects_text.data(), snapshot.effects_text.size(),
                              replaced_links);
  if (!ok) {
    *error = format("Some files could not be written to \"%s\", so the folder is incomplete.", folder);
    return false;
  }
  if (same_folder) remove_stale_shapes(shapes, snapshot, known);
  return true;
}

}  // namespace emb_editor
