// The shapes folder of a folder library: telling the editor's own shape
// files from files edited outside it, picking those edits up before a save,
// and the manual "Reload from Disk" of one image.
//
// A shape file's path is always the library folder's "shapes" sub-folder
// joined with the image's stored file name, and only a name that is a plain
// file name is ever used, so no name from a library file reaches outside it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/notifications.h"
#include "files/file_jobs_internal.h"
#include "files/files_internal.h"
#include "files/library_files.h"
#include "io/io_internal.h"
#include "library/images_internal.h"

namespace emb_editor {

namespace {

struct ChangedShape {
  uint64_t new_hash;
  uint64_t image_hash;
  std::vector<uint8_t> bytes;
  std::string name;
};

// A shape file is read only when it is a regular file standing in the shapes
// folder itself: a symbolic link is not followed (it could point at any file
// the user can read, which a save would then carry into the library) and a
// FIFO never blocks the editor.
bool read_file(const std::string &path, std::vector<uint8_t> *bytes) {
  emb_stream stream = {};
  bool ok = emb__read_regular_file(path.c_str(), &stream, false, INT32_MAX, emb_open_no_follow) == 0;
  if (ok) bytes->assign(stream.data, stream.data + stream.size);
  stream.Destroy();
  return ok && !bytes->empty();
}

// The file of an image in the shapes folder; "" when its name is not a plain
// file name.
std::string shape_file_path(const LibraryDocument &document, const emb_image_data &image) {
  emb_str256 name;
  emb__library_image_entry_name(document.library, &image, &name);
  if (!emb__is_safe_shape_name(name.c_str(), 0)) return std::string();
  return document.path + "/shapes/" + name.c_str();
}

const emb_image_data *image_of(emb_effect_library *library, uint64_t hash) {
  return library ? library->images.Find(hash) : nullptr;
}

}  // namespace

void ComputeImageFrameOffsets(emb_vector<emb_image_data> &images) {
  uint32_t layer = 0;
  for (emb_image_data &image : images) {
    image.first_gpu_shape = layer;
    layer += uint32_t(std::max(image.frame_count, 0.0f));
  }
}

bool LibraryFiles::ReloadImageData(uint64_t old_hash, const std::vector<uint8_t> &bytes, uint64_t new_hash) {
  const emb_image_data *image = image_of(current.library, old_hash);
  if (!image || bytes.empty()) return false;
  std::string name = image->file_name.c_str();
  if (hooks.reload_image) {
    if (!hooks.reload_image(old_hash, bytes, new_hash)) return false;
  } else {
    uint32_t result =
        emb_ReimportShape(current.library, name.c_str(), bytes.data(), bytes.size(), 1, 0, nullptr, nullptr, nullptr);
    if (!(result & embReimport_replaced)) return false;
  }
  emb_image_data *replaced = current.library->images.Find(new_hash);
  if (!replaced) return false;
  // The bytes a save writes follow the image: the old image's file goes, the
  // new one is kept under its hash (a merge into an image already there
  // keeps that image's own).
  ImageFile file;
  auto old = current.images.find(old_hash);
  if (old != current.images.end()) {
    file.name = old->second.name;
    current.images.erase(old);
  }
  if (current.images.find(new_hash) == current.images.end()) {
    file.bytes = bytes;
    file.frame_width = replaced->frame_width;
    file.frame_height = replaced->frame_height;
    ImageFile &stored = current.images[new_hash] = std::move(file);
    // Without the image list the record names the files' bytes.
    if (!hooks.reload_image) replaced->host_image = &stored;
  }
  MarkChanged();
  return true;
}

void LibraryFiles::CheckShapesEditedOutside() {
  if (!current.library || !IsFolderLibrary() || !PathsEquivalent(current.path, current.shapes_folder)) return;
  std::vector<ChangedShape> changed;
  for (const emb_image_data &image : current.library->images.values) {
    std::string path = shape_file_path(current, image);
    std::vector<uint8_t> bytes;
    if (path.empty() || !read_file(path, &bytes)) continue;
    uint64_t hash = emb_Hash(nullptr, bytes.data(), bytes.size(), 0);
    if (hash == image.hash || current.known_shape_files.count(hash)) continue;
    changed.push_back({hash, image.hash, std::move(bytes), image.file_name.c_str()});
  }
  uint32_t same_size = 0;
  std::string counted_name;
  for (ChangedShape &shape : changed) {
    const emb_image_data *before = image_of(current.library, shape.image_hash);
    const float old_width = before ? before->frame_width : 0, old_height = before ? before->frame_height : 0;
    if (!before || !ReloadImageData(shape.image_hash, shape.bytes, shape.new_hash)) {
      if (notifications)
        notifications->Notify(kIconWarning, "Image not saved",
                              "'%s' was edited outside the editor but can't be read or laid out in its frame grid, "
                              "so the file on disk was kept. Import it again to use it.",
                              shape.name.c_str());
      continue;
    }
    const emb_image_data *now = image_of(current.library, shape.new_hash);
    if (now && (now->frame_width != old_width || now->frame_height != old_height)) {
      if (notifications)
        notifications->Notify(kIconInfo, "Image updated from disk",
                              "'%s' was edited outside the editor and is now %ipx x %ipx", shape.name.c_str(),
                              int(now->frame_width), int(now->frame_height));
    } else {
      ++same_size;
      counted_name = shape.name;
    }
  }
  if (!notifications) return;
  if (same_size == 1)
    notifications->Notify(kIconInfo, "Image updated from disk",
                          "'%s' was edited outside the editor, so the library now uses the edited image",
                          counted_name.c_str());
  else if (same_size > 1)
    notifications->Notify(kIconInfo, "Images updated from disk",
                          "%u images were edited outside the editor, so the library now uses the edited images",
                          same_size);
}

void LibraryFiles::ReloadImageFromDisk(uint64_t hash) {
  if (!IsFolderLibrary()) return;
  const emb_image_data *image = image_of(current.library, hash);
  if (!image) return;
  const std::string name = image->file_name.c_str();
  const float width = image->frame_width, height = image->frame_height;
  std::string path = shape_file_path(current, *image);
  std::vector<uint8_t> bytes;
  struct stat entry;
  if (path.empty() || ::lstat(path.c_str(), &entry) != 0) {
    if (notifications)
      notifications->Notify(kIconWarning, "Image not reloaded",
                            "'%s' has no file in the library's shapes folder yet. Save the library first.",
                            name.c_str());
    return;
  }
  uint64_t file_hash = read_file(path, &bytes) ? emb_Hash(nullptr, bytes.data(), bytes.size(), 0) : 0;
  if (file_hash == hash) {
    if (notifications)
      notifications->Notify(kIconChanged, "Image unchanged", "'%s' is already the same as its file on disk",
                            name.c_str());
    return;
  }
  const char *unreadable = "'%s' on disk can't be read or laid out in its frame grid. Import it again to use it.";
  if (file_hash == 0 || !ReloadImageData(hash, bytes, file_hash)) {
    if (notifications) notifications->Notify(kIconWarning, "Image not reloaded", unreadable, name.c_str());
    return;
  }
  const emb_image_data *now = image_of(current.library, file_hash);
  if (!notifications || !now) return;
  if (now->frame_width != width || now->frame_height != height)
    notifications->Notify(kIconInfo, "Image reloaded", "'%s' was reloaded from disk and is now %ipx x %ipx",
                          name.c_str(), int(now->frame_width), int(now->frame_height));
  else
    notifications->Notify(kIconInfo, "Image reloaded", "'%s' was reloaded from disk", name.c_str());
}

void LibraryFiles::ReloadQueuedImages() {
  if (job_busy) return;  // a job may be writing the images: the queue waits
  std::vector<uint64_t> queue;
  queue.swap(reload_queue);
  for (uint64_t hash : queue) ReloadImageFromDisk(hash);
}

}  // namespace emb_editor
