// Window layouts: loading the named layouts from the resource package, the
// user's arrangement from "imgui.ini", the switch to a requested layout
// before a frame, and the rewrite of older texts.
#include "app/window_layouts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/editor.h"
#include "app/resource_package.h"
#include "files/files_internal.h"
#include "files/library_files.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "package/package_internal.h"

namespace emb_editor {

namespace {

// Replaces every occurrence of `from` by `to` (both `length` bytes); the scan
// goes on after each replaced occurrence.
void replace_all(char *bytes, size_t count, const char *from, const char *to, size_t length) {
  if (length == 0 || count < length) return;
  for (size_t i = 0; i + length <= count;) {
    if (std::memcmp(bytes + i, from, length) == 0) {
      std::memcpy(bytes + i, to, length);
      i += length;
    } else {
      ++i;
    }
  }
}

bool contains(const char *bytes, size_t count, const char *text, size_t length) {
  for (size_t i = 0; i + length <= count; ++i)
    if (std::memcmp(bytes + i, text, length) == 0) return true;
  return false;
}

// "Selected=0x%08X" of a window's tab: the hash of "#TAB" seeded with the
// hash of the window's name.
void selected_text(const char *window, char out[20]) {
  const ImGuiID tab = ImHashStr("#TAB", 0, ImHashStr(window, 0, 0));
  std::snprintf(out, 20, "Selected=0x%08X", tab);
}

// The largest arrangement file read, in bytes (4 MiB): the editor's own are a
// few KiB.
constexpr uint64_t kLayoutIniLimit = uint64_t(4) << 20;

bool file_readable(const std::string &path) {
  const int fd = emb__open_regular_file(path.c_str(), 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Reads the arrangement file: only a regular file of at most kLayoutIniLimit
// bytes, so that a FIFO or a device under its name (a link to /dev/zero)
// never blocks, spins or fills memory. Anything else is told once and the
// layout the editor starts with stays.
bool read_file(const std::string &path, std::vector<char> *bytes) {
  emb_stream stream = {};
  const int error = emb__read_regular_file(path.c_str(), &stream, false, kLayoutIniLimit, 0);
  if (error == 0) bytes->assign(stream.data, stream.data + stream.size);
  stream.Destroy();
  if (error == EFBIG)
    std::printf("Layouts: %s is larger than 4 MiB; it was not read and the default layout is used.\n", path.c_str());
  else if (error == emb__not_a_regular_file || error == EISDIR)
    std::printf("Layouts: %s is not a regular file; it was not read and the default layout is used.\n", path.c_str());
  return error == 0;
}

}  // namespace

void MigrateLayoutIni(char *bytes, size_t count) {
  static const char kCurrent[] = "[Window][Images]";
  static const char kOld[] = "[Window][Shapes]";
  const size_t section_length = sizeof kCurrent - 1;
  if (!bytes || contains(bytes, count, kCurrent, section_length)) return;
  replace_all(bytes, count, kOld, kCurrent, section_length);
  char old_selected[20], new_selected[20];
  selected_text("Shapes", old_selected);
  selected_text("Images", new_selected);
  replace_all(bytes, count, old_selected, new_selected, 19);
}

const WindowLayout *Editor::FindWindowLayout(const char *name) const {
  for (const WindowLayout &layout : window_layouts)
    if (std::strcmp(layout.name.c_str(), name) == 0) return &layout;
  return nullptr;
}

void Editor::LoadWindowLayouts() {
  window_layouts.clear();
  std::vector<uint8_t> bytes;
  emb_package *package = emb__create_package("");
  if (package && ReadPackageFile(window_layouts_name.c_str(), std::string(), &bytes)) {
    emb_stream stream{};
    stream.data = reinterpret_cast<char *>(bytes.data());
    stream.size = int64_t(bytes.size());
    stream.capacity = bytes.size();
    if (emb__load_package_stream(&stream, package) == 0) {
      // Entry names first: the entries' data pointers change as they load.
      std::vector<std::string> names;
      for (uint32_t i = 0; i < package->entries.values.size; ++i)
        names.push_back(package->entries.values.data[i].name.c_str());
      for (const std::string &name : names) {
        emb_package_entry *entry = emb__get_package_entry(package, name.c_str());
        if (!entry || name.empty() || name.size() > 31) continue;
        WindowLayout layout;
        layout.name.Set(name.c_str());
        layout.ini.assign(entry->data.data ? entry->data.data : "", size_t(entry->size));
        MigrateLayoutIni(layout.ini.data(), layout.ini.size());
        // A second layout of the same name replaces the first in its place.
        bool replaced = false;
        for (WindowLayout &existing : window_layouts)
          if (std::strcmp(existing.name.c_str(), layout.name.c_str()) == 0) {
            existing.ini = layout.ini;
            replaced = true;
          }
        if (!replaced) window_layouts.push_back(std::move(layout));
      }
    } else {
      std::printf("Layouts: %s in the resource package is damaged; the Layouts menu stays empty.\n",
                  window_layouts_name.c_str());
    }
  }
  emb__free_package(package);
  // No arrangement of the user's yet: the first layout is applied in the
  // first frame.
  if (!window_layouts.empty() && !file_readable(layout_ini_path)) requested_layout.Set(window_layouts[0].name.c_str());
}

void Editor::LoadLayoutIni() {
  std::vector<char> bytes;
  if (!ImGui::GetCurrentContext() || !read_file(layout_ini_path, &bytes) || bytes.empty()) return;
  // The file is not rewritten here: the toolkit writes the migrated text
  // back when it next saves.
  MigrateLayoutIni(bytes.data(), bytes.size());
  ImGui::LoadIniSettingsFromMemory(bytes.data(), bytes.size());
}

void Editor::ApplyRequestedLayout() {
  if (requested_layout.length() == 0) return;
  if (const WindowLayout *layout = FindWindowLayout(requested_layout.c_str()); layout && ImGui::GetCurrentContext()) {
    if (!layout->ini.empty()) ImGui::LoadIniSettingsFromMemory(layout->ini.data(), layout->ini.size());
    SaveLayoutIni();
  }
  requested_layout.Clear();
}

bool Editor::SaveLayoutIni() {
  if (layout_ini_path.empty() || !ImGui::GetCurrentContext()) return false;
  size_t size = 0;
  const char *text = ImGui::SaveIniSettingsToMemory(&size);
  ImGui::GetIO().WantSaveIniSettings = false;  // the toolkit's request is met, or asked again at the next change
  return WriteFileViaTemp(layout_ini_path, text, size);
}

void Editor::RequestWindowLayout(const char *name) { requested_layout.Set(name); }

}  // namespace emb_editor
