// The editor's side of its two image libraries (current and import): the
// host through which they reach the device, the notifications and the
// preview, and the release and build steps that run before and after a
// library is replaced (the library files' hooks run them, for a file job
// through its worker requests 2, 3, 7 and 8).
#pragma once

#include <string>

#include "files/library_files.h"
#include "images/image_import.h"
#include "images/image_library.h"
#include "images/image_textures.h"

struct orzo_device;
struct orzo_emb_render_resources;

namespace emb_editor {

struct Editor;

// The GPU side of one library's images.
struct LibraryImageTextures {
  ColorRampTexture color_ramps;
  int32_t sampler_index = 0;  // the particle images' sampler
  // The draw state whose sprites sample the colour-ramp texture (the
  // current library's: the preview's); null for none.
  orzo_emb_render_resources *draw = nullptr;
};

// The colour-ramp texture's index given to the textures' draw state (none
// while there is no texture or the library has no ramps).
void PublishColorRamps(LibraryImageTextures &textures);
// Main thread: builds the colour-ramp texture again when the library's ramps
// changed since it was made (edits, undo, tree operations), releasing the
// old one, and publishes it. True when it was rebuilt.
bool RefreshColorRampTexture(orzo_device *device, emb_effect_library *library, LibraryImageTextures &textures);

// Main thread: the current library's pending images get their textures and
// its colour-ramp texture is built again when its ramps changed.
void RebuildEditorImageTexture(Editor &editor);

// Main thread: frees every image of the list (GPU images queued for
// release), the colour-ramp texture and collection. The generation advances,
// so image jobs made for the old list are dropped.
void ReleaseLibraryImages(ImageLibrary &images, LibraryImageTextures &textures);
// Main thread, after a library loaded: textures of its new images, its
// colour-ramp texture, its emitters bound to their images and its GPU shape
// table rebuilt; then the host uploads the library's GPU data.
void BuildLibraryImageTextures(orzo_device *device, ImageLibrary &images, LibraryImageTextures &textures);

// Main thread, when the library files are about to free a library: the
// image list of the current (or import) library and its textures released.
void ReleaseEditorLibraryImages(Editor &editor, bool import);
// Main thread, once the library files put a library in place: the image
// list bound to it, the default image installed, every image the library
// names decoded from the file bytes the files kept, and its textures built.
// Images that do not decode are counted as unreadable and reported once.
void BuildEditorLibraryImages(Editor &editor, emb_effect_library *library, bool import);

// The file-job thread (FileHooks::prepare_image): the image's bytes decoded
// into the pixels BuildEditorLibraryImages stores, so the main thread does
// not decode. An image that does not decode is left for the main thread,
// which counts it as unreadable.
void PrepareLibraryImage(ImageFile &file, emb_image_data *record);

struct EditorImageHost;
// The image library's seam onto an editor image host: the editor's table
// with the host as its context.
ImageLibraryHost EditorImageLibraryHost(EditorImageHost *host);

// The host of an image library inside the editor: what its table's entries
// reach, and the seam (`library_host`) the image library is given, which
// dispatches to this host.
struct EditorImageHost {
  Editor *editor = nullptr;
  LibraryImageTextures *textures = nullptr;
  bool import = false;  // the import library's host
  ImageLibraryHost library_host = EditorImageLibraryHost(this);

  EditorImageHost() = default;
  EditorImageHost(const EditorImageHost &) = delete;  // the seam points at this one
  EditorImageHost &operator=(const EditorImageHost &) = delete;

  void ShowError(const std::string &text);
  void Notify(const char *title, const std::string &message);
  void CreateTextures(ImageCollection &collection);
  void ReleaseGpuImage(orzo_handle image);
  // The current library's GPU data goes to the preview's draw state, which
  // then plays its effect again; the stage's update is waited for first.
  void UploadLibraryGpuData();
  void WaitForPreviewStage();
  void RestartPreview();
  // The import's "assign to the emitter", the import dialog's picture and
  // the library's changed mark (images/images_window.cpp).
  void AssignToSelectedEmitter(const ImageEntry &entry);
  void SetImportPreviewTexture(const ImageBitmap &bitmap);
  void MarkLibraryChanged();
  // Every post effect of the export profiles' stacks and histories (of one
  // effect's profiles, or of all with null; postfx/post_effect_editing.cpp),
  // and the active profile of a top-level effect marked for recording.
  void ForEachPostEffect(emb_effect_descriptor *effect, const std::function<void(PostEffect &)> &visit);
  void MarkProfilesForRecording(emb_effect_descriptor *effect);
};

// Connects the editor's image libraries to their hosts.
void SetUpEditorImages(Editor &editor);
// Once per user-interface frame, early: a requested import queued, finished
// image jobs collected (held back while a request is pending or a library
// job runs), the images queued for removal removed, the colour-ramp
// texture rebuilt when the library's ramps changed, and new images' bytes
// kept for the next save.
void UpdateEditorImages(Editor &editor);
// Main thread, while no file job runs: every image of the list whose bytes
// the document lacks (imported, converted or merged since the library was
// read) gets them there, so that a save finds every image the library names.
void KeepImageFilesForSave(ImageLibrary &images, LibraryDocument &document);
// The import context of the current library (the dialog's state, the
// worker, the conversion requests).
ImageImportContext EditorImageContext(Editor &editor);

// "Load Particle Image": the file dialog (PNG and JPEG files) when no path
// is given, then LoadParticleImageFile. False when cancelled or unreadable.
bool LoadParticleImageDialog(ImageImportContext &context, bool assign_to_emitter, const char *path);

// Before the device goes: every image texture and colour-ramp texture of
// both libraries released.
void ReleaseEditorImageTextures(Editor &editor);
// Shutdown, after the device is gone: the worker stopped and every image's
// CPU side freed.
void ShutDownEditorImages(Editor &editor);

}  // namespace emb_editor
