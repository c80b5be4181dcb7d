// Internal functions of the library files area, shared between its sources.
#pragma once

#include <string>

#include "files/library_files.h"

namespace emb_editor {

// --- Loading (any thread; nothing here touches the open library).

// The shape loader the runtime calls per image: keeps a copy of the file
// bytes in the LoadedLibrary's image map (user data) and marks the image as
// held by the host.
void KeepImageBytes(const char *file_name, emb_image_data *image, const void *bytes, uint64_t size, void *user_data);
// The save callback: the bytes of an image from a document's image map.
bool ImageBytesOfDocument(const emb_image_data *image, const void **bytes, uint64_t *size, void *user_data);
// Checks, loads, reads notes and profiles. The load-error flags that reject
// the load are in out->flags (the library is then freed). True when the
// library may replace the open one. A package file is read from disk once:
// the check, the library, its profiles and its notes all read those bytes.
bool LoadLibraryFile(const std::string &path, const emb_key_type_map *schema, bool import, LoadedLibrary *out);
void FreeLoadedLibrary(LoadedLibrary *loaded);
// Author notes of a package in memory: "notes_<path hash>.md" entries by
// path hash.
void ReadNotesEntries(emb_package *package, emb_effect_library *library, std::map<uint64_t, std::string> *notes);

// --- Documents (main thread).

// Put a library a job loaded in place of the open (or import) library: the
// old one (its assets already released) is freed only now, the new one
// indexed for editing with its profiles and notes handed to the edit records.
void InstallOpenedLibrary(LibraryFiles &files, LoadedLibrary &loaded, const std::string &path);
void InstallImportedLibrary(LibraryFiles &files, LoadedLibrary &loaded, const std::string &path);

// Frees the document's library, its edit records and everything beside it.
void FreeDocument(LibraryDocument &document, HistoryState *history);
// Empties the known shape files; with a folder, enters every image hash.
void ResetShapeFileState(LibraryDocument &document, const std::string &folder);
// The record id of a descriptor (0 when it has none).
uint64_t RecordIdOf(HistoryState &history, emb_effect_descriptor *descriptor);
// The visible top-level effects and the effects directly in visible
// top-level folders, in library order.
std::vector<emb_effect_descriptor *> ProfileEffects(emb_effect_library *library);

}  // namespace emb_editor
