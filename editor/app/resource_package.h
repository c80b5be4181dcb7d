// The read-only resource package "resources.pkg" beside the executable: the
// editor's shaders, fonts, help pages, window layouts and presets. Opened on
// first use; a failed open is retried on the next access. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orzo.h"

struct emb_package;

namespace emb_editor {

struct Editor;

void SetResourcePackagePath(const std::string &path);
const std::string &ResourcePackagePath();

// The open package (opened now when needed), or null after one log line when
// the file is missing or damaged.
emb_package *OpenResourcePackage();
void CloseResourcePackage();

// The bytes of an entry: true and the bytes in *bytes when the package holds
// the entry with at least one byte; otherwise false and *bytes untouched.
// Without the package, or without the entry in it, the file of the same name
// under fallback_folder is read instead when fallback_folder is not empty.
bool ReadPackageFile(const char *name, const std::string &fallback_folder, std::vector<uint8_t> *bytes);

// A shader from an entry's SPIR-V (stage 0 vertex, 1 fragment, 2 compute);
// the empty handle when the package, the entry or its data is missing.
orzo_handle LoadShaderFromPackage(orzo_device *device, const char *name, uint32_t stage);

// The particle and editor shaders Init needs. Missing ones stay empty (one
// log line counts them).
void LoadEditorShaders(Editor *editor);

}  // namespace emb_editor
