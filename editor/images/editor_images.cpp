// The editor's side of its image libraries (see editor_images.h).
#include "images/editor_images.h"

#include "app/editor.h"
#include "images/images_window.h"
#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "platform/platform.h"

namespace emb_editor {

namespace {

constexpr const char *kImageIcon = "\xef\x80\xbe";  // the picture glyph

// Two parallel sets, one for the current library and one for the import library. The hosts and
// both image libraries hold pointers into this record, so it has to stay at one address.
struct EditorImages {
  EditorImageHost host, import_host;
  LibraryImageTextures textures, import_textures;
  ImageImportState import_state;
  std::vector<ConversionRequest> conversions;
};

// Built on the first call and shared by the whole process, so one editor at a time can be joined
// to it.
EditorImages &State() {
  static EditorImages state;
  return state;
}

}  // namespace

// Copies the ramp texture's draw index into the draw record, with a negative index becoming the
// "no ramps" value. It has to follow every create or release of the ramp texture, or drawing would
// go on using the old index.
void PublishColorRamps(LibraryImageTextures &textures) {
  if (!textures.draw) return;
  const int32_t index = ColorRampDrawIndex(textures.color_ramps);
  textures.draw->color_ramp_index = index < 0 ? ORZO_EMB_NO_COLOR_RAMPS : uint32_t(index);
}

// Rebuilds the ramp texture only when it no longer matches the library. The result says that a
// rebuild was made, not that creating the texture succeeded. The index is published either way,
// even without a device or library.
bool RefreshColorRampTexture(orzo_device *device, emb_effect_library *library, LibraryImageTextures &textures) {
  bool rebuilt = false;
  if (device && library && !ColorRampTextureCurrent(textures.color_ramps, library)) {
    ReleaseColorRampTexture(&textures.color_ramps);
    CreateColorRampTexture(device, library, &textures.color_ramps);
    rebuilt = true;
  }
  PublishColorRamps(textures);
  return rebuilt;
}

void RebuildEditorImageTexture(Editor &editor) {
  // Only for the editor whose image lists are joined to these textures.
  if (editor.images.host != &State().host.library_host) return;
  if (editor.device && editor.images.library)
    CreateParticleImageTexture(editor.device, editor.images.collection, State().textures.sampler_index);
  // Outside the condition above because it checks device and library itself and must still publish
  // the index when either is null.
  RefreshColorRampTexture(editor.device, editor.images.library, State().textures);
}

// Leaves images.library set; ReleaseEditorLibraryImages clears it afterwards.
void ReleaseLibraryImages(ImageLibrary &images, LibraryImageTextures &textures) {
  ReleaseImageLibrary(images);
  ReleaseColorRampTexture(&textures.color_ramps);
  PublishColorRamps(textures);
}

// Unlike RefreshColorRampTexture, this rebuilds the ramps without asking whether they are current.
// With no device the textures are skipped, but the shape data is still updated and handed to the
// host.
void BuildLibraryImageTextures(orzo_device *device, ImageLibrary &images, LibraryImageTextures &textures) {
  if (device) {
    CreateParticleImageTexture(device, images.collection, textures.sampler_index);
    ReleaseColorRampTexture(&textures.color_ramps);
    CreateColorRampTexture(device, images.library, &textures.color_ramps);
  }
  PublishColorRamps(textures);
  if (images.library) {
    emb__update_library_shapes(images.library, images.default_hash);
    emb_UpdateLibraryGPUShapes(images.library);
  }
  // Comes last so that the upload follows the shape updates above. The host decides whether the
  // data goes to the preview or to the import draw state.
  images.Host().UploadLibraryGpuData();
}

void ReleaseEditorLibraryImages(Editor &editor, bool import) {
  ImageLibrary &images = import ? editor.import_images : editor.images;
  ReleaseLibraryImages(images, import ? State().import_textures : State().textures);
  images.library = nullptr;
}

// Joins a library to the image bytes in its document. Another library's images are released first;
// a null library therefore just releases and leaves images.library null. Calling again with the
// same library releases nothing and loads only the records that have no entry yet.
void BuildEditorLibraryImages(Editor &editor, emb_effect_library *library, bool import) {
  ImageLibrary &images = import ? editor.import_images : editor.images;
  LibraryDocument &document = import ? editor.files.imported : editor.files.current;
  if (images.library && images.library != library) ReleaseEditorLibraryImages(editor, import);
  images.library = library;
  if (!library) return;
  InstallDefaultImage(images);
  // The library now holds the default image's record: its bytes go with the
  // files' image bytes, so every save finds them.
  ImageFile &default_file = document.images[images.default_hash];
  // The lookup above creates the file entry if it was absent. Filling it only when empty keeps
  // bytes already stored there; 256 bytes are 8 x 8 pixels of 4 bytes.
  if (default_file.bytes.empty()) {
    default_file.name = kDefaultImageName;
    default_file.bytes.assign(DefaultImagePixels(), DefaultImagePixels() + 256);
    default_file.frame_width = default_file.frame_height = 8;
  }
  // The default image's record was just added: the list of records is not
  // walked until it is complete.
  std::vector<emb_image_data *> records;
  // Keeps addresses of list elements, so the record list must not grow or shrink until the loop
  // below has finished with them.
  for (emb_image_data &record : library->images.values)
    if (record.hash != images.default_hash && !images.entries.Find(record.hash)) records.push_back(&record);
  for (emb_image_data *record : records) {
    auto file = document.images.find(record->hash);
    // Not an error: such a record gets no entry here and falls back to the default image further
    // down. Using find instead of [] avoids adding an empty file to the document.
    if (file == document.images.end() || file->second.bytes.empty()) continue;
    ImageFile &f = file->second;
    if (f.prepared) {
      // Decoded on the job thread: the collection takes the pixels over.
      StoreLoadedImage(images, images.collection, f.name.c_str(), record, *static_cast<ImageBitmap *>(f.prepared.get()),
                       f.bytes.data(), f.bytes.size());
      // Runs the deleter set in PrepareLibraryImage, which frees whatever the bitmap still owns,
      // so the pixels must have changed owner before this. A later load of the same file decodes
      // from its bytes again.
      f.prepared.reset();
    } else {
      LoadLibraryImage(images, images.collection, f.name.c_str(), record, f.bytes.data(), f.bytes.size());
    }
  }
  // Every record now names its collection image: the loader left the files'
  // own handles there, which the frame lookup must never read. A record
  // whose image has no bytes draws the default image.
  const ImageEntry *default_entry = images.entries.Find(images.default_hash);
  for (emb_image_data &record : library->images.values) {
    ImageEntry *entry = images.entries.Find(record.hash);
    // Null remains only if the default image has no entry either.
    record.host_image = entry ? entry->collection_image : default_entry ? default_entry->collection_image : nullptr;
  }
  // Set, like the host_image pointers, before BuildLibraryImageTextures updates the library's
  // shapes.
  library->shape_callback = CollectionFrameLookup;
  BuildLibraryImageTextures(editor.device, images, import ? State().import_textures : State().textures);
}

// Decodes a file ahead of time so that BuildEditorLibraryImages only has to store the pixels. It
// changes just the file and the record's format, which no other thread may use meanwhile. On
// failure file.prepared stays empty, and the build then tries the file's bytes through
// LoadLibraryImage.
void PrepareLibraryImage(ImageFile &file, emb_image_data *record) {
  file.prepared.reset();
  if (!record || file.bytes.empty()) return;
  if (record->format == ImageFormat_Unknown)
    record->format = emb__detect_image_format(file.bytes.data(), file.bytes.size());
  auto *bitmap = new ImageBitmap{};
  if (!DecodeImage(file.bytes.data(), file.bytes.size(), record->format, uint32_t(record->frame_width),
                   uint32_t(record->frame_height), *bitmap)) {
    FreeImageBitmap(*bitmap);
    delete bitmap;
    return;
  }
  // The pointer is held as void, so the deleter has to restore the type, and it must free the
  // pixels as well as the struct. An image that is prepared but never stored is freed this way
  // too.
  file.prepared = std::shared_ptr<void>(bitmap, [](void *p) {
    auto *b = static_cast<ImageBitmap *>(p);
    FreeImageBitmap(*b);
    delete b;
  });
}

void EditorImageHost::ShowError(const std::string &text) {
  // The text goes in as an argument, not as the format, so a percent sign in a file name is
  // printed as it is.
  if (editor) editor->notifications.NotifyTimed(4000, kImageIcon, "Images", "%s", text.c_str());
}

void EditorImageHost::Notify(const char *title, const std::string &message) {
  if (editor) editor->notifications.Notify(kImageIcon, title, "%s", message.c_str());
}

void EditorImageHost::CreateTextures(ImageCollection &collection) {
  if (editor && editor->device)
    CreateParticleImageTexture(editor->device, collection, textures ? textures->sampler_index : 0);
}

void EditorImageHost::ReleaseGpuImage(orzo_handle image) { orzo_FreeImage(image); }

// The current library's GPU data is the preview's; the import library's goes
// to its own draw state.
void EditorImageHost::UploadLibraryGpuData() {
  if (!editor) return;
  if (import)
    UploadImportLibraryData(editor);
  else
    UploadPreviewLibraryData(editor);
}

void EditorImageHost::WaitForPreviewStage() {
  // Applies to the import host as well, whereas the two methods below do nothing for it.
  if (editor && editor->preview.stage) emb_CompleteStageUpdate(editor->preview.stage);
}

void EditorImageHost::RestartPreview() {
  if (editor && !import) RestartPreviewEffect(editor);
}

void EditorImageHost::MarkProfilesForRecording(emb_effect_descriptor *effect) {
  if (editor && !import) editor->MarkProfileForRecording(effect);
}

namespace {

// Valid only because EditorImageLibraryHost stores an EditorImageHost pointer as the context; any
// other pointer type there would break the cast.
EditorImageHost *host_of(void *context) { return static_cast<EditorImageHost *>(context); }

// One constant table serves both hosts. The lambdas capture nothing, so the context argument alone
// tells which host is meant.
const ImageLibraryHostOps kEditorImageHostOps = {
    .show_error = [](void *c, const std::string &text) { host_of(c)->ShowError(text); },
    .notify = [](void *c, const char *title, const std::string &message) { host_of(c)->Notify(title, message); },
    .wait_for_preview_stage = [](void *c) { host_of(c)->WaitForPreviewStage(); },
    .create_textures = [](void *c, ImageCollection &collection) { host_of(c)->CreateTextures(collection); },
    .release_gpu_image = [](void *c, orzo_handle image) { host_of(c)->ReleaseGpuImage(image); },
    .upload_library_gpu_data = [](void *c) { host_of(c)->UploadLibraryGpuData(); },
    .mark_library_changed = [](void *c) { host_of(c)->MarkLibraryChanged(); },
    .restart_preview = [](void *c) { host_of(c)->RestartPreview(); },
    .mark_profiles_for_recording = [](void *c,
                                      emb_effect_descriptor *effect) { host_of(c)->MarkProfilesForRecording(effect); },
    .assign_to_selected_emitter = [](void *c, const ImageEntry &entry) { host_of(c)->AssignToSelectedEmitter(entry); },
    .set_import_preview_texture = [](void *c,
                                     const ImageBitmap &bitmap) { host_of(c)->SetImportPreviewTexture(bitmap); },
    .for_each_post_effect =
        [](void *c, emb_effect_descriptor *effect, const std::function<void(PostEffect &)> &visit) {
          host_of(c)->ForEachPostEffect(effect, visit);
        },
};

}  // namespace

// The result refers to the host without owning it, so the host must outlive every copy.
ImageLibraryHost EditorImageLibraryHost(EditorImageHost *host) { return ImageLibraryHost{&kEditorImageHostOps, host}; }

// Joins the editor to the shared state and has to run before the other functions rely on it: until
// then the hosts have no editor and the texture sets no draw record. It stores addresses inside
// the editor, which must therefore not move. Only the current library gets the undo history.
void SetUpEditorImages(Editor &editor) {
  EditorImages &state = State();
  state.host.editor = state.import_host.editor = &editor;
  state.host.textures = &state.textures;
  state.import_host.import = true;
  state.import_host.textures = &state.import_textures;
  state.textures.draw = &editor.preview.library_draw;
  state.import_textures.draw = &editor.preview.import_draw;
  editor.images.host = &state.host.library_host;
  editor.import_images.host = &state.import_host.library_host;
  editor.images.history = &editor.history;
}

// A bundle of pointers into the editor and the shared state, cheap enough to make on each update.
// The compression setting is read anew each time, so a change applies from the next context on.
ImageImportContext EditorImageContext(Editor &editor) {
  EditorImages &state = State();
  ImageImportContext context;
  context.images = &editor.images;
  context.worker = &TheImageWorker();
  context.import = &state.import_state;
  context.conversion_requests = &state.conversions;
  context.supercompress = emb__get_key_value_bool(&editor.settings, "supercompress_block_shapes");
  return context;
}

// Copies the file bytes of images the document does not have yet, so that a save can write them.
// The library check keeps images of one library out of another's document, and bytes already
// present are never overwritten.
void KeepImageFilesForSave(ImageLibrary &images, LibraryDocument &document) {
  if (!images.library || document.library != images.library) return;
  for (uint32_t i = 0; i < images.entries.Count(); ++i) {
    const ImageEntry &entry = images.entries.values.data[i];
    if (!entry.file_bytes.data || !entry.file_bytes.size) continue;
    ImageFile &file = document.images[entry.hash];
    if (!file.bytes.empty()) continue;
    file.name = entry.name.c_str();
    file.bytes.assign(entry.file_bytes.data, entry.file_bytes.data + entry.file_bytes.size);
    file.frame_width = entry.frame_width;
    file.frame_height = entry.frame_height;
  }
}

void UpdateEditorImages(Editor &editor) {
  ImageImportContext context = EditorImageContext(editor);
  if (context.import->import_requested) ImportImage(context);
  const bool busy = editor.library_loading.load() != 0 || editor.files.job_busy.load();
  CollectImageJobs(context, &editor.requests, busy);
  // Pending is asked after CollectImageJobs, which is given the request queue. The steps below
  // change the image list and the current document, so they wait until no load or file job is
  // running. Deleted images are removed before the copying, so their bytes are not added back.
  if (!busy && !editor.requests.Pending()) {
    RemoveDeletedImages(editor.images);
    // The textures are those of the editor joined to them (SetUpEditorImages).
    if (editor.images.host == &State().host.library_host)
      RefreshColorRampTexture(editor.device, editor.images.library, State().textures);
    KeepImageFilesForSave(editor.images, editor.files.current);
  }
}

// A null or empty path opens the file dialog; a given path is used directly, without the dialog's
// type filters. Cancelling returns false and loads nothing.
bool LoadParticleImageDialog(ImageImportContext &context, bool assign_to_emitter, const char *path) {
  std::string chosen = path ? path : "";
  if (chosen.empty()) {
    emb_platform::DialogRequest request;
    request.kind = emb_platform::DialogKind::open_file;
    request.title = "Load Particle Image";
    request.filters = {{"Image Files (*.png; *.jpg)", {"*.png", "*.jpg"}},
                       {"PNG Files (*.png)", {"*.png"}},
                       {"JPEG Files (*.jpg)", {"*.jpg"}}};
    const emb_platform::DialogResult result = emb_platform::ShowFileDialog(request);
    if (!result.chosen || result.path.empty()) return false;
    chosen = result.path;
  }
  return LoadParticleImageFile(context, chosen.c_str(), assign_to_emitter);
}

void ReleaseEditorImageTextures(Editor &editor) {
  // Stopped before anything is freed, so that no image job runs alongside the release.
  StopImageWorker();
  ReleaseImagesWindowTextures();
  EditorImages &state = State();
  for (ImageLibrary *images : {&editor.images, &editor.import_images})
    for (CollectionImage *image : images->collection.images) {
      orzo_FreeImage(image->gpu_image);
      // Cleared so that a later release does not free the same handle twice. The collection and
      // its images stay in place.
      image->gpu_image = orzo_handle{};
    }
  ReleaseColorRampTexture(&state.textures.color_ramps);
  ReleaseColorRampTexture(&state.import_textures.color_ramps);
  PublishColorRamps(state.textures);
}

void ShutDownEditorImages(Editor &editor) {
  StopImageWorker();
  EditorImages &state = State();
  // The import state is static, so these bitmaps would not be freed along with the editor.
  FreeImageBitmap(state.import_state.bitmap);
  FreeImageBitmap(state.import_state.preview);
  FreeImageBitmap(state.import_state.pending_bitmap);
  for (ImageLibrary *images : {&editor.images, &editor.import_images}) {
    FreeImageLibraryAtExit(*images);
    // With no host, RebuildEditorImageTexture no longer matches this editor and returns at once.
    images->host = nullptr;
  }
  // The ramp collections belong to the shared state and not to either image library, so the loop
  // above does not reach them.
  orzo_FreeImageCollection(&state.textures.color_ramps.collection);
  orzo_FreeImageCollection(&state.import_textures.color_ramps.collection);
}

}  // namespace emb_editor
