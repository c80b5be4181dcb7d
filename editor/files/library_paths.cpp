// Paths every file job shares: file names and extensions, the load-error and
// old-version texts, the write probe, path identity, the recovery file's
// name, the suggested folder of a conversion, the dialogs' start folders,
// recent files, and the temporary-file replace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_jobs_internal.h"
#include "files/files_internal.h"  // the runtime's file routines
#include "files/library_files.h"
#include "keyvalue/keyvalue_internal.h"
#include "platform/platform.h"

namespace emb_editor {

// Splits paths by text alone, probes folders on disk, and builds the names and messages that
// opening, saving and recovery use. The splitters accept both kinds of slash and return an empty
// string when the wanted part is absent. The write probe decides the dialogs' start folder, which
// falls back from the current library's folder to the documents folder and then to the user
// folder. Recent files are read from and written to the key-value settings on each call, with no
// copy kept here in between.
std::string FileNameOfPath(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOfPath(const std::string &path) {
  std::string name = FileNameOfPath(path);
  // The dot is searched in the name alone, so a dot in a folder does not count: "/a.b/c" gives "",
  // "x.tar.gz" gives "gz".
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ParentFolder(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  // A bare file name has no parent and gives "", which IsFolderWritable takes as the current
  // folder.
  if (slash == std::string::npos) return std::string();
  while (slash > 0 && (path[slash - 1] == '/' || path[slash - 1] == '\\')) --slash;
  // A run of slashes before the name counts as one, so "/a//b" gives "/a". A file directly under
  // the root keeps the slash: "/b" gives "/", not "".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string LibraryLoadErrorText(uint32_t flags) {
  static const struct {
    uint32_t bit;
    const char *text;
  } kLines[] = {
      {0x4, "Could not add image"},      {0x1, "Incorrect package format"},
      {0x2, "Data could not be loaded"}, {0x8, "Error loading images"},
      {0x10, "Some data not loaded"},    {0x20, "Unable to open file"},
      {0x40, "Unable to read file"},     {0x80, "Wrong file size"},
      {0x100, "Invalid format"},         {0x200, "No inventory for the package was found"},
      {0x400, "Invalid inventory"},
  };
  std::string text;
  // Flags combine, one line for each known bit, in table order rather than bit order: 0x5 gives
  // "Could not add image" and then "Incorrect package format". Bits without a row add nothing, so
  // nonzero flags can still give an empty text.
  for (const auto &line : kLines)
    if (flags & line.bit) text += std::string(line.text) + "\n";
  return text;
}

bool OldVersionNotice(uint32_t file_version, std::string *text, bool *needs_check) {
  static const struct {
    uint32_t version;
    bool check;
    const char *text;
  } kChanges[] = {
      {4, false,
       "Ribbon clipping changed from a start/end pair to an offset and size. Your ribbon clip graphs are converted "
       "for you on load."},
      {5, false,
       "Effects can store bookmarks: named times on the preview timeline that a game can read back to sync its own "
       "events."},
      {6, false,
       "Shapes record the image format they were imported as, so they can be re-encoded without going back to the "
       "source file."},
      {7, false,
       "Adds the Bitmap emission type, which spawns particles across an image. Its baked spawn grids are saved in "
       "the library."},
  };
  // For a current or newer file both outputs stay untouched, so callers may read them only after a
  // true result.
  if (file_version >= kSavedFileVersion) return false;
  char head[256];
  if (file_version == 0)
    std::snprintf(head, sizeof head,
                  "This file predates the file format version numbering, the editor now saves version %u. Re-save "
                  "it to bring it up to date.",
                  kSavedFileVersion);
  else
    std::snprintf(head, sizeof head,
                  "This file was saved in format version %u, the editor now saves version %u. Re-save it to bring "
                  "it up to date.",
                  file_version, kSavedFileVersion);
  *text = head;
  *needs_check = false;
  for (const auto &change : kChanges) {
    // Only changes newer than the file are listed: a version 5 file skips rows 4 and 5 and gets 6
    // and 7.
    if (change.version <= file_version) continue;
    *text += std::string("\n\n") + kIconFormat + " " + change.text;
    *needs_check = *needs_check || change.check;
  }
  return true;
}

bool IsFolderWritable(const std::string &folder) {
  std::string path = folder.empty() ? std::string(".") : folder;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The probe is opened without following a link and without emptying a
  // file: a link standing under its name is taken away (the file it names is
  // never written), a file there is opened as it is, and what cannot be
  // opened for writing (a folder of that name too) fails the test.
  std::string probe = path + (path.back() == '/' ? "" : "/") + ".emb_write_probe.tmp";
  // Two passes are enough: the first may meet a link and remove it, the second creates a real
  // file. A link that reappears in between ends the test as not writable instead of looping.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return true;
    }
    // O_NOFOLLOW makes open fail with ELOOP on a link. errno is tested before another system call
    // can overwrite it.
    if (errno != ELOOP || attempt > 0) return false;
    ::unlink(probe.c_str());  // only the link goes
  }
  return false;
}

bool IsParentFolderWritable(const std::string &file_path) { return IsFolderWritable(ParentFolder(file_path)); }

bool PathsEquivalent(const std::string &a, const std::string &b) {
  // An empty path matches nothing, not even another empty one, so two libraries without a path do
  // not count as the same file.
  if (a.empty() || b.empty()) return false;
  return emb_platform::SameFile(a, b);
}

std::string RecoveryPathFor(const std::string &library_path) {
  std::string path = library_path;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  std::string name = FileNameOfPath(path);
  size_t dot = name.find_last_of('.');
  // A folder library may have a dot in its name, which is not an extension, so the suffix is
  // appended: "/a/lib.v2" gives "/a/lib.v2.emb_r". Trailing slashes went first, so the recovery
  // file lands beside the folder and not in it.
  if (dot == std::string::npos || (!path.empty() && emb__path_is_directory(path.c_str()))) return path + ".emb_r";
  // Cuts off the old extension but keeps the dot: "/a/fx.emb" loses 3 characters and becomes
  // "/a/fx.emb_r".
  return path.substr(0, path.size() - (name.size() - dot - 1)) + "emb_r";
}

std::string LibraryFolderName(const std::string &library_path, const std::string &library_name) {
  std::string path = library_path.empty() ? library_name : library_path;
  if (!path.empty() && emb__path_is_directory(path.c_str())) return path;
  size_t slash = path.find_last_of("/\\");
  // The slash stays on the folder part, so the cleaned name can be appended directly. Only that
  // last name is sanitized.
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  emb_str256 stem, extension;
  emb__split_extension(name.c_str(), &stem, &extension);
  emb_str256 safe;
  emb__sanitize_file_name(stem.size > 1 ? stem.c_str() : "library", &safe);
  return folder + safe.c_str();
}

std::string LibraryFiles::DefaultDialogFolder() const {
  if (!current.path.empty()) {
    std::string parent = ParentFolder(current.path);
    // The root already ends in a slash and must not get a second one.
    if (!parent.empty() && IsFolderWritable(parent)) return parent.back() == '/' ? parent : parent + "/";
  }
  if (!documents_folder.empty() && IsFolderWritable(documents_folder)) return documents_folder;
  return user_folder;
}

std::string LibraryFiles::LastFileFolder() const {
  const char *last = settings ? emb__get_key_value_string(settings, "load_last_file_path") : "";
  std::string path = last ? last : "";
  size_t slash = path.find_last_of("/\\");
  // A file directly under the root has its slash at 0 and goes to the default folder instead.
  if (slash != std::string::npos && slash > 0) {
    std::string folder = path.substr(0, slash);
    if (emb__path_is_directory(folder.c_str())) return folder + "/";
  }
  return DefaultDialogFolder();
}

void LibraryFiles::AddRecentFile(const std::string &path) {
  // Recovery files enter neither the recent list nor the last-file path.
  if (!settings || ExtensionOfPath(path) == "emb_r") return;
  const char *keys[4] = {"recent1", "recent2", "recent3", "recent4"};
  std::string recent[4];
  for (int i = 0; i < 4; ++i) {
    const emb_key_value_entry *entry = emb__find_key_value(settings, keys[i]);
    // A missing key or one of another type is reset to an empty string first, so the read below
    // finds a string entry.
    if (!entry || entry->type != embValueType_string) emb__set_key_value_string(settings, keys[i], "");
    recent[i] = emb__get_key_value_string(settings, keys[i]);
  }
  // Set before the early return, so reopening the newest file still updates the last-file path.
  emb__set_key_value_string(settings, "load_last_file_path", path.c_str());
  if (recent[0] == path) return;
  // The entry the path is found at (or the last) drops out; the ones above shift down.
  int stop = recent[1] == path ? 1 : recent[2] == path ? 2 : 3;
  // With A, B, C, D stored, adding C stops at 2 and gives C, A, B, D; adding E stops at 3 and
  // drops D. Running downwards keeps each value from being overwritten before it is moved.
  for (int i = stop; i > 0; --i) recent[i] = recent[i - 1];
  recent[0] = path;
  for (int i = 0; i < 4; ++i) emb__set_key_value_string(settings, keys[i], recent[i].c_str());
}

bool WriteFileViaTemp(const std::string &path, const void *bytes, size_t size,
                      std::vector<std::string> *replaced_links) {
  const emb_byte_span span{bytes, size};
  bool link = false;
  if (!emb__replace_file(path.c_str(), emb__write_byte_span, &span, replaced_links ? &link : nullptr)) return false;
  // link can be true only if its address was passed, which needs a non-null replaced_links, so the
  // pointer needs no second test.
  if (link) replaced_links->push_back(path);
  return true;
}

std::string ReplacedLinksText(const std::vector<std::string> &links) {
  if (links.empty()) return std::string();
  if (links.size() == 1)
    return "\"" + links[0] +
           "\" was a symbolic link. The save replaced the link with the saved file and left the file it pointed to "
           "as it was.";
  return std::to_string(links.size()) + " files of the save were symbolic links, the first \"" + links[0] +
         "\". The save replaced the links with the saved files and left the files they pointed to as they were.";
}

}  // namespace emb_editor
