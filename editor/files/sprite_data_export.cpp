// The sprite-data export (see sprite_data_export.h).
#include "files/sprite_data_export.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "app/editor.h"
#include "core/tooltips.h"
#include "io/io_internal.h"
#include "package/package_internal.h"
#include "platform/platform.h"
#include "preview/sprite_data_playback.h"
#include "stage/recording/recording_internal.h"
#include "stage/stage_internal.h"

namespace emb_editor {

namespace {

// Records the marked top-level effects and packs the result, with the images and colour ramps it
// needs, into one package file. The file job enters through the export hook, which settles a path
// and an animation manager and hands both to ExportSpriteData. There the order matters: shapes are
// added, effects recorded on a private stage, boxes computed, and then the text and the binary
// arrays are written, since the text prints those boxes. The worker and the main thread meet in
// the editor's sprite_data_manager, which the bounds handler reads. Begin and End bracket the job
// by pausing the preview and giving the pause back.
constexpr const char *kIconExportError = "\xef\x8a\xa5";  // U+F2A5
constexpr const char *kSaveFailedText =
    "Could not save the file, make sure there's enough disk space and that the location you're saving to is not "
    "readonly.";

// Block codes of "data.txt".
enum : int32_t {
  kEmitterBegin = 0xFFFF02,
  kEmitterEnd = 0xFFFF03,
  kImagesBegin = 0xFFFF06,
  kImagesEnd = 0xFFFF07,
  kTextEnd = 0xFFFF0C,
  kEffectBegin = 0xFFFF13,
  kEffectEnd = 0xFFFF14,
  kFrameBegin = 0xFFFF15,
  kFrameEnd = 0xFFFF16,
  kFrameLayersBegin = 0xFFFF17,
  kFrameLayersEnd = 0xFFFF18,
  kRibbonFrameBegin = 0xFFFF1F,
  kRibbonFrameEnd = 0xFFFF20,
  kFrameValueBegin = 0xFFFF21,
  kFrameValueEnd = 0xFFFF22,
};

// Formats into a fixed buffer of 1024 bytes. The newline is added after the capped text, so even a
// line that was cut ends properly and the next item starts on a line of its own.
void Line(std::string *out, const char *format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, not what it stored, hence the cap:
  // a line of 1500 characters appends 1023. A negative result, a formatting error, appends nothing
  // but the newline.
  if (n > 0) out->append(buffer, size_t(std::min(n, int(sizeof buffer) - 1)));
  out->push_back('\n');
}

void Code(std::string *out, int32_t code) { Line(out, "%i", code); }

void FourValues(std::string *out, const char *label, const uint32_t values[4]) {
  Line(out, "%s,%u,%u,%u,%u", label, values[0], values[1], values[2], values[3]);
}

// A null descriptor, one without a library, one that is not an effect and one whose settings
// lookup gives null all count as unmarked.
bool MarkedForExport(const emb_effect_descriptor *d) {
  const emb_effect_library *library = d ? d->library : nullptr;
  if (!library || d->type != embDescriptorType_effect) return false;
  const emb_sprite_data_settings *settings = library->sprite_data_settings.at(d->sprite_data_settings);
  return settings && (settings->flags & core::kSpriteDataExportMark);
}

// Adds a record array as an entry (an empty one when the array is empty).
template <class T>
bool AddRecords(emb_package *package, const char *name, const emb_vector<T> &records) {
  // The count is widened to 64 bits before the multiplication, so a large array's byte size cannot
  // wrap at 32 bits. 100000 records of 48 bytes give 4800000.
  return emb__add_package_data(package, name, records.data, uint64_t(records.size) * sizeof(T));
}

}  // namespace

std::vector<emb_effect_descriptor *> TopLevelSpriteDataEffects(emb_effect_library *library) {
  std::vector<emb_effect_descriptor *> effects;
  if (!library) return effects;
  // Only the roots themselves are tested, not what lies below them, so a marked effect nested
  // inside another descriptor is not returned. The pointers still belong to the library.
  for (emb_effect_descriptor *root : library->roots)
    if (MarkedForExport(root)) effects.push_back(root);
  return effects;
}

// Writes effects first, then emitter records, then images, each closed by its own end code. A null
// manager gives an empty string without even the final code. Both callbacks run once per image or
// more and must be set when the manager has images.
std::string SpriteDataExportText(const emb_animation_manager *manager,
                                 const std::function<std::string(const emb_image_data &)> &file_name,
                                 const std::function<uint32_t(uint64_t hash)> &format_code) {
  std::string text;
  if (!manager) return text;
  for (const emb_sprite_data_info &info : manager->effects.values) {
    Code(&text, kEffectBegin);
    Line(&text, "name=%s", info.name.c_str());
    Line(&text, "path_hash=%" PRIu64, info.path_hash);
    Line(&text, "frames_after_compression=%u", info.frames_after_compression);
    Line(&text, "real_frames=%u", info.real_frames);
    Line(&text, "frame_count=%u", info.frame_count);
    // %f prints six decimals, here and for the corners and handles below: 1.5 becomes 1.500000,
    // and a value under half a millionth becomes zero.
    Line(&text, "animation_length_in_time=%f", double(info.animation_length_in_time));
    Line(&text, "total_sprites=%u", info.total_sprites);
    Line(&text, "total_memory_for_sprites=%u", info.total_memory_for_sprites);
    Line(&text, "start_offset=%u", info.start_offset);
    Line(&text, "total_ribbons=%u", info.total_ribbons);
    Line(&text, "total_memory_for_ribbons=%u", info.total_memory_for_ribbons);
    Line(&text, "ribbon_start_offset=%u", info.ribbon_start_offset);
    Line(&text, "ribbon_segment_start_offset=%u", info.ribbon_segment_start_offset);
    Line(&text, "ribbon_property_start=%u", info.ribbon_property_start);
    Line(&text, "ribbon_property_count=%u", info.ribbon_property_count);
    Line(&text, "flags=%u", info.flags);
    Line(&text, "animation_flags=%u", info.animation_flags);
    // Frames, ribbon frames and ribbon counts sit inside the effect's block, before its end code;
    // nothing else in them says which effect they belong to.
    for (const emb_frame_meta &frame : info.frames) {
      Code(&text, kFrameBegin);
      Code(&text, kFrameLayersBegin);
      FourValues(&text, "index_offset", frame.index_offset);
      FourValues(&text, "sprite_count", frame.sprite_count);
      Code(&text, kFrameLayersEnd);
      Line(&text, "total_sprites=%u", frame.total_sprites);
      Line(&text, "min_corner=%f,%f,%f", double(frame.min_corner[0]), double(frame.min_corner[1]),
           double(frame.min_corner[2]));
      Line(&text, "max_corner=%f,%f,%f", double(frame.max_corner[0]), double(frame.max_corner[1]),
           double(frame.max_corner[2]));
      Code(&text, kFrameEnd);
    }
    for (const emb_ribbon_frame_meta &frame : info.ribbon_frames) {
      Code(&text, kRibbonFrameBegin);
      Line(&text, "index_offset=%u", frame.index_offset);
      Line(&text, "ribbon_count=%u", frame.ribbon_count);
      Line(&text, "captured_offset=%u", frame.captured_offset);
      Code(&text, kRibbonFrameEnd);
    }
    for (uint32_t value : info.ribbon_emitter_counts) {
      Code(&text, kFrameValueBegin);
      Line(&text, "%u", value);
      Code(&text, kFrameValueEnd);
    }
    Code(&text, kEffectEnd);
  }
  // The text carries no index for these records, while a sprite refers to its record by position
  // (the upper 16 bits of its image_flags). They must therefore be written in array order.
  for (const emb_animation_emitter_properties &p : manager->emitter_properties) {
    Code(&text, kEmitterBegin);
    Line(&text, "animation_frames=%f", double(p.animation_frames));
    Line(&text, "flags=%u", p.flags);
    Line(&text, "handle=%f,%f", double(p.handle[0]), double(p.handle[1]));
    Line(&text, "start_frame_index=%u", p.start_frame_index);
    Line(&text, "color_ramp_index=%u", p.color_ramp_index);
    Code(&text, kEmitterEnd);
  }
  Code(&text, kImagesBegin);
  for (const emb_image_data &image : manager->images.values) {
    // The name column is written as the library text writes names: line
    // breaks, '=' and ',' would cut the line, so they are spaces.
    emb_str256 name;
    // This name is asked for without a library, while the file_name callback of the export passes
    // one, so the two names of an image can differ.
    emb__library_image_entry_name(nullptr, &image, &name);
    const std::string file = file_name(image);
    const int frames = int(image.frame_count);
    // The cast makes the argument match %llu on platforms where a 64-bit hash is declared as
    // unsigned long.
    const unsigned long long hash = (unsigned long long)image.hash;
    // The file name is added as an eighth column only when it differs from the name in the first;
    // otherwise the line ends after the hash, with seven columns.
    if (file != name.c_str())
      Line(&text, "%s,%i,%i,%i,%i,%i,%llu,%s", name.c_str(), 0, frames, int(image.frame_width), int(image.frame_height),
           int(format_code(image.hash)), hash, file.c_str());
    else
      Line(&text, "%s,%i,%i,%i,%i,%i,%llu", name.c_str(), 0, frames, int(image.frame_width), int(image.frame_height),
           int(format_code(image.hash)), hash);
  }
  Code(&text, kImagesEnd);
  Code(&text, kTextEnd);
  return text;
}

// Fills the corners in place, so it has to run after the recording and before the text is made. A
// manager that is null or lacks its object tag is left alone.
void ComputeSpriteDataBounds(emb_animation_manager *manager) {
  if (!manager || !emb__has_object_tag(manager, emb_object_animation_manager)) return;
  const emb_vector<emb_sprite_instance> &sprites = manager->sprites;
  const emb_vector<emb_animation_emitter_properties> &properties = manager->emitter_properties;
  for (emb_sprite_data_info &info : manager->effects.values) {
    for (emb_frame_meta &frame : info.frames) {
      // The box starts inside out, so the first sprite sets both corners. The lower limit is
      // -FLT_MAX because FLT_MIN is the smallest positive normal value, not the most negative one.
      float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
      bool any = false;
      for (uint32_t layer = 0; layer < 4; ++layer) {
        const uint64_t first = frame.index_offset[layer];
        // The sum is made in 64 bits and clipped to the sprites present. With 100 sprites, a layer
        // starting at 90 with a count of 20 visits 90 to 99; one starting at 120 gets an end of
        // 100 and visits none.
        const uint64_t end = std::min<uint64_t>(first + frame.sprite_count[layer], sprites.size);
        for (uint64_t i = first; i < end; ++i) {
          const emb_sprite_instance &sprite = sprites.data[i];
          // The upper 16 bits are the emitter record's index, so 0x00020005 refers to record 2. An
          // index past the array passes null to SpriteReach instead of reading beyond the end.
          const uint32_t property = sprite.image_flags >> 16;
          const float reach = SpriteReach(sprite, property < properties.size ? &properties.data[property] : nullptr);
          for (int k = 0; k < 3; ++k) {
            // The same reach is used on all three axes: a centre at 10 with a reach of 3 spans 7
            // to 13.
            lo[k] = std::min(lo[k], sprite.position[k] - reach);
            hi[k] = std::max(hi[k], sprite.position[k] + reach);
          }
          any = true;
        }
      }
      // Without this choice a frame that has no sprites would keep the inside-out start values as
      // its corners.
      for (int k = 0; k < 3; ++k) {
        frame.min_corner[k] = any ? lo[k] : 0.0f;
        frame.max_corner[k] = any ? hi[k] : 0.0f;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The job

uint32_t Editor::ExportSpriteDataJob() {
  LibraryFiles &f = files;
  f.job_busy = true;
  // The menu asks with the save dialog; a path given with the request (the
  // command line's export) is taken as it is.
  std::string path = f.job_path;
  if (path.empty()) {
    emb_platform::DialogRequest request;
    request.kind = emb_platform::DialogKind::save_file;
    request.title = "Save Sprite Data";
    request.patterns = {"*.embsd"};
    const emb_platform::DialogResult chosen = emb_platform::ShowFileDialog(request);
    if (chosen.chosen) path = chosen.path;
  }
  // The kind is tested after the dialog has closed, so a job whose kind changed meanwhile also
  // ends as cancelled. This return leaves an existing manager as it was.
  if (path.empty() || f.job_kind != kFileJobExportSpriteData) return kFileJobCancelled;
  emb_animation_manager *manager = sprite_data_manager;
  // A valid manager of the editor is used again. A new one is stored in the editor at once,
  // because the bounds handler looks for it there and not in an argument.
  if (!manager || !emb__has_object_tag(manager, emb_object_animation_manager)) {
    manager = emb_CreateAnimationManager(kExportManagerInstances, kExportManagerSprites);
    sprite_data_manager = manager;
  }
  if (!manager) return kFileJobFailed;
  return ExportSpriteData(path, manager);
}

// Takes over the manager: each way out passes through finish, which frees it, so the caller must
// not use it afterwards. Returns 0 on success and a job code otherwise.
uint32_t Editor::ExportSpriteData(const std::string &path, emb_animation_manager *manager) {
  LibraryFiles &f = files;
  auto finish = [this, manager](uint32_t result) {
    if (manager) emb_FreeAnimationManager(manager);
    if (sprite_data_manager == manager) sprite_data_manager = nullptr;
    if (preview.measured_manager == manager) preview.measured_manager = nullptr;
    return result;
  };
  // Clears what an earlier use left in the manager, so it has to come before the shapes are added.
  emb_ResetAnimationManager(manager);
  const std::vector<emb_effect_descriptor *> effects = TopLevelSpriteDataEffects(f.current.library);
  for (emb_effect_descriptor *effect : effects) emb_AddEffectShapesToAnimationManager(manager, effect);
  // Reported as cancelled, not failed: the message is posted here, and EndSpriteDataExport would
  // otherwise raise the save error as well.
  if (effects.empty()) {
    f.Post({FileJobMessage::kNotify, 0, kIconExportError, "Error exporting", "No effects found to be exported!"});
    return finish(kFileJobCancelled);
  }
  // Works over the whole image list, so it waits until every effect has added its shapes.
  ComputeImageFrameOffsets(manager->images.values);

  // The recording runs on a stage of the job's own, set up as the preview
  // stage is but without a GPU pool: every emitter records on the CPU, and
  // the main thread's preview stage is never touched from here.
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  // Copies all settings of the preview stage when there is one. The two assignments after it must
  // stay below, or the copy would overwrite them.
  if (preview.stage) info = preview.stage->info;
  info.gpu_particle_capacity = 0;
  info.ms_per_tick = period_ms;
  emb_stage *stage = emb_CreateStage(&info);
  bool recorded = stage != nullptr;
  for (emb_effect_descriptor *effect : effects) {
    if (!recorded) break;
    f.SetProgressLine(std::string("Recording data for: ") + effect->name.c_str());
    // The first effect that fails ends the loop and with it the export; nothing is saved from the
    // effects recorded before it.
    recorded = emb_AddSpriteDataToAnimationManager(manager, effect, stage, nullptr, nullptr);
  }
  // Freed before the result is tested, so success and failure both release the stage.
  if (stage) emb_FreeStage(stage);
  if (!recorded) return finish(kFileJobFailed);

  f.SetProgressLine("Calculating Bounding Boxes");
  // The request names no manager. Its handler measures sprite_data_manager, so that member must be
  // this same manager when the work goes through the main thread.
  preview.measured_manager = manager;
  // On the main thread (request 5); directly when called there.
  if (!RequestSpriteDataBounds(requests)) ComputeSpriteDataBounds(manager);
  preview.measured_manager = nullptr;

  f.SetProgressLine("Saving File...");
  emb_package *package = emb__create_package(path.c_str());
  if (!package) return finish(kFileJobFailed);
  package->header.caller_value = kSpriteDataRecordBytes;
  emb_effect_library *library = f.current.library;
  const std::string text = SpriteDataExportText(
      manager,
      [library](const emb_image_data &image) {
        emb_str256 name;
        emb__library_image_entry_name(library, &image, &name);
        return std::string(name.c_str());
      },
      [this](uint64_t hash) {
        const ImageEntry *entry = images.Find(hash);
        return entry ? uint32_t(entry->format) : 0u;
      });
  // From here ok carries the first failure along: each later add is skipped by the short circuit,
  // and no stream is made at the end.
  bool ok = emb__add_package_data(package, "data.txt", text.data(), text.size());
  std::set<std::string> added;
  for (const emb_image_data &image : manager->images.values) {
    emb_str256 name;
    emb__library_image_entry_name(library, &image, &name);
    // insert reports false for a name already taken, so two images that share an entry name give
    // one entry.
    if (!added.insert(name.c_str()).second) continue;
    auto file = f.current.images.find(image.hash);
    // An image without stored bytes gets no entry and does not fail the export; its line in the
    // text stays.
    if (file == f.current.images.end() || file->second.bytes.empty()) continue;
    ok = ok && emb__add_package_data(package, name.c_str(), file->second.bytes.data(), file->second.bytes.size());
  }
  for (uint32_t i = 0; i < manager->color_ramps.pages.size; ++i) {
    const emb_color_ramp &page = manager->color_ramps.pages.data[i];
    const std::string name = "color_ramp_" + std::to_string(i);
    // A page without data still gets an entry, an empty one, so the numbers in the names keep
    // matching the page indices.
    ok = ok && emb__add_package_data(package, name.c_str(), page.data, page.data ? page.size : 0);
  }
  ok = ok && AddRecords(package, "sprite_data", manager->sprites) &&
       AddRecords(package, "ribbon_data", manager->ribbons) &&
       AddRecords(package, "ribbon_segment_data", manager->segment_points) &&
       AddRecords(package, "ribbon_properties", manager->ribbon_emitters) &&
       AddRecords(package, "ribbon_graph_data", manager->ribbon_graphs);
  emb_stream *stream = ok ? emb__save_package_stream(package) : nullptr;
  std::vector<uint8_t> bytes;
  // The bytes are copied out, so stream, package and manager can all be released before the disk
  // is touched. After this the stream pointer serves only as a null test.
  if (stream) bytes.assign(stream->data, stream->data + stream->size);
  if (stream) stream->Destroy();
  emb__free_package(package);
  finish(0);

  // Written through a file beside the target, checked by reading it back:
  // a failed export leaves an older file whole.
  const int64_t space = f.free_space ? f.free_space(ParentFolder(path).empty() ? "." : ParentFolder(path)) : -1;
  // A negative figure means the free space is unknown, as when no free_space hook is set, and the
  // write is tried anyway.
  const bool room = space < 0 || uint64_t(space) >= bytes.size();
  if (!stream || !room || !WritePackageSnapshot(bytes, path, nullptr)) return kFileJobFailed;
  return 0;
}

// ---------------------------------------------------------------------------
// Wiring

void JoinSpriteDataExportToEditor(Editor &editor) {
  editor.files.hooks.export_sprite_data = [&editor] { return int32_t(editor.ExportSpriteDataJob()); };
  // The handler ignores a request that arrives while the current job is of another kind. Both
  // lambdas hold the editor by reference, so it must outlive its hooks and handlers.
  editor.requests.SetHandler(kRequestSpriteDataBounds, [&editor](uint32_t) {
    if (editor.files.job_kind != kFileJobExportSpriteData) return;
    ComputeSpriteDataBounds(editor.sprite_data_manager);
  });
}

void BeginSpriteDataExport(Editor &editor) {
  // The earlier pause state is kept for EndSpriteDataExport. The two calls must pair up: a second
  // Begin before the End would store 1 as the earlier state.
  editor.export_paused_before = editor.paused;
  editor.paused = 1;
  if (editor.selection_ops.seam) editor.selection_ops.seam->ClearStage();
}

void EndSpriteDataExport(Editor &editor) {
  editor.paused = editor.export_paused_before;
  editor.RestartPreview(0.0f);
  LibraryFiles &f = editor.files;
  std::printf("Sprite data: %s.\n", f.last_job_result == 0                   ? "exported"
                                    : f.last_job_result == kFileJobCancelled ? "nothing exported"
                                                                             : "the export failed");
  // Success shows a timed notice and a real failure raises the error text; a cancelled job shows
  // neither, only the console line above.
  if (f.last_job_result == 0)
    editor.notifications.NotifyTimed(2000, kIconSaved, "Sprite data has been exported.", "%s", "");
  else if (f.last_job_result != kFileJobCancelled) {
    editor.frame.error_text = kSaveFailedText;
    editor.frame.error_request = 1;
  }
}

}  // namespace emb_editor
