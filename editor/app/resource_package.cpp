// Access to "resources.pkg": open on first use, entries by name, shaders.
#include "app/resource_package.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/editor.h"
#include "package/package_internal.h"

namespace emb_editor {
namespace {

// Keeps one package open for the whole program and hands out copies of its entries by name.
// OpenResourcePackage loads it on first use, and the readers go through that call, so none has to
// open it first. ReadPackageFile can fall back to a folder on disk, while shaders come from the
// package alone.
std::string g_package_path = "resources.pkg";
emb_package *g_package = nullptr;
// Holds the failure message to one until the package loads or is closed, since each request tries
// to load it again.
bool g_reported = false;

bool read_file(const std::string &path, std::vector<uint8_t> *bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // An empty file counts as a failure, and on failure *bytes is left as it was.
  if (data.empty()) return false;
  *bytes = std::move(data);
  return true;
}

struct ShaderFile {
  const char *file;
  // In the table below, 0 goes with the vertex shaders, 1 with the fragment shaders and 2 with the
  // compute shader.
  uint32_t stage;
};

// The particle shaders, then the editor's pipeline and compute shaders.
const ShaderFile kShaderFiles[] = {
    {"emb_frag.spv", 1},         {"emb_vertex.spv", 0},       {"emb_ribbon_frag.spv", 1},
    {"emb_ribbon_vert.spv", 0},  {"emb_ribbon_comp.spv", 2},  {"emb_anim_billboard_vert.spv", 0},
    {"emb_imgui_frag.spv", 1},   {"ground_grid.spv", 1},      {"ground_grid_vert.spv", 0},
    {"fullscreen.spv", 0},       {"tonemap.spv", 1},          {"composite_bloom_frag.spv", 1},
    {"widget_vert.spv", 0},      {"widget_frag.spv", 1},      {"widget_mesh_vert.spv", 0},
    {"widget_line_vert.spv", 0}, {"widget_line_frag.spv", 1},
};

}  // namespace

// A package that is already open stays in use; the new path counts after CloseResourcePackage.
void SetResourcePackagePath(const std::string &path) { g_package_path = path; }
const std::string &ResourcePackagePath() { return g_package_path; }

emb_package *OpenResourcePackage() {
  if (g_package) return g_package;
  emb_package *package = emb__create_package(g_package_path.c_str());
  if (!package) return nullptr;
  uint32_t result = emb__load_package_file(g_package_path.c_str(), package);
  if (result != 0) {
    // A package that failed to load is freed and not kept, so the next call starts afresh.
    emb__free_package(package);
    if (!g_reported) {
      std::printf("Resources: %s is missing or damaged (error flags 0x%x); it is tried again when next needed.\n",
                  g_package_path.c_str(), result);
      g_reported = true;
    }
    return nullptr;
  }
  g_package = package;
  g_reported = false;
  return g_package;
}

void CloseResourcePackage() {
  emb__free_package(g_package);
  g_package = nullptr;
  g_reported = false;
}

bool ReadPackageFile(const char *name, const std::string &fallback_folder, std::vector<uint8_t> *bytes) {
  if (emb_package *package = OpenResourcePackage()) {
    if (emb_package_entry *entry = emb__get_package_entry(package, name)) {
      // An entry without data is treated like a missing one and goes on to the folder.
      if (entry->size > 0 && entry->data.data) {
        bytes->assign((const uint8_t *)entry->data.data, (const uint8_t *)entry->data.data + entry->size);
        return true;
      }
    }
  }
  if (fallback_folder.empty()) return false;
  // The entry name is the part after the folder's own name ("fonts/x.ttf" in
  // the folder "fonts/" is the file "fonts/x.ttf"); it may not climb out.
  std::string entry = name;
  if (entry.find("..") != std::string::npos || (!entry.empty() && entry[0] == '/')) return false;
  std::string path = fallback_folder;
  size_t slash = entry.find('/');
  // Cuts the name up to its first slash and appends the rest as it is, so the folder must end in a
  // separator: "data/fonts/" and "fonts/x.ttf" give "data/fonts/x.ttf".
  path += slash == std::string::npos ? entry : entry.substr(slash + 1);
  return read_file(path, bytes);
}

orzo_handle LoadShaderFromPackage(orzo_device *device, const char *name, uint32_t stage) {
  std::vector<uint8_t> bytes;
  // The empty folder name turns the fallback off. A null device or an unreadable entry gives an
  // empty handle.
  if (!device || !ReadPackageFile(name, std::string(), &bytes)) return orzo_handle{};
  return orzo_CreateShaderFromSPV(device, name, bytes.data(), uint32_t(bytes.size()), stage);
}

void LoadEditorShaders(Editor *editor) {
  uint32_t missing = 0;
  for (const ShaderFile &shader : kShaderFiles) {
    orzo_handle handle = LoadShaderFromPackage(editor->device, shader.file, shader.stage);
    // Counts entries that can't be read as well as shaders the device fails to create.
    if (orzo_IsEmptyHandle(handle))
      ++missing;
    else
      orzo_FreeShader(handle);  // the pipelines that keep them arrive with the frame graph
  }
  if (missing)
    std::printf("Resources: %u of %zu editor shaders are not in %s yet; their passes draw nothing.\n", missing,
                std::size(kShaderFiles), g_package_path.c_str());
}

}  // namespace emb_editor
