// The sprite-sheet export: the sheet layout of a profile, the file names,
// the frame renderer (each frame of the recording played by the editor's
// playback manager into an RGBA16F frame target, through the profile's
// post-effect chain, and copied into its cell of an 8-bit sheet by the
// "Correct Alpha" pass) and the export itself, which writes the sheet, the
// strip or one PNG per frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "export/export.h"
#include "context/frames_internal.h"
#include "images/image_codec.h"
#include "images/ktx2.h"
#include "platform/platform.h"
#include "postfx/post_effect_images.h"
#include "postfx/post_effect_passes.h"
#include "preview/preview_internal.h"
#include "preview/sprite_data_playback.h"
#include "stage/recording/recording_internal.h"

namespace emb_editor {

namespace {

// The first is used for the frame target, the post-effect output and the description given to the
// post-effect passes, the second for the bitmap that write_png encodes.
enum : uint32_t { kFormatRgba16f = 97, kFormatRgba8 = 37 };
// Image usage: device-local, sampled, storage and colour attachment (the
// frame targets).
constexpr uint32_t kFrameTargetUsage = 57;
constexpr uint32_t kStorageBinding = 6;

// Turns a stored size into whole pixels from 1 to 16384: 1920.7 gives 1920, while 0.4, negative
// values and NaN give 1. The upper limit is applied before the cast, because converting a float
// too large for int32_t is undefined.
int32_t frame_side(float value) { return value >= 1.0f ? int32_t(std::min(value, 16384.0f)) : 1; }

// Without a device the result is an empty handle, which storage_index turns into -1, so
// PrepareFrameExport sees the failure there.
orzo_handle make_image(orzo_device *device, int32_t width, int32_t height, uint32_t format, uint32_t usage) {
  orzo_image_info info = orzo_CreateImageInfo(uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)));
  info.format = format;
  info.flags = usage;
  return device ? orzo_CreateImage(device, &info) : orzo_handle{};
}

int32_t storage_index(orzo_device *device, orzo_handle handle) {
  orzo_image *image = orzo_IsEmptyHandle(handle) ? nullptr : orzo_GetImage(handle);
  return image ? orzo_AcquireStorageImageIndex(device, image, kStorageBinding) : -1;
}

// The handle is emptied afterwards, so freeing it a second time does nothing.
void free_image(orzo_handle *handle) {
  if (!orzo_IsEmptyHandle(*handle)) orzo_FreeImageNow(*handle);
  *handle = orzo_handle{};
}

// The first effect of the stack that renders without a shader of its own;
// null when every one has its shader.
const PostEffect *effect_without_shader(const Editor &editor, const PostEffectStack *stack) {
  if (!stack || !editor.device) return nullptr;
  const uint32_t n = PostEffectRenderCount(stack);
  for (uint32_t i = 0; i < n; ++i) {
    const PostEffect &e = stack->data[i];
    // Effects that are switched off or have an unknown type are passed over, so a missing shader
    // there doesn't cost the export its other effects.
    if (!(e.flags & PostEffectFlag_Enabled) || e.type < 0 || e.type >= kPostEffectTypeCount) continue;
    // Glow is looked up by its bloom prefilter shader instead of by its own type.
    if (e.type == PostEffectType_Glow) {
      if (orzo_IsEmptyHandle(editor.post_effects.computes[kPostEffectBloomPrefilter])) return &e;
    } else if (orzo_IsEmptyHandle(editor.post_effects.computes[e.type])) {
      return &e;
    }
  }
  return nullptr;
}

// Encodes tightly packed RGBA rows of 4 bytes per pixel and writes them to path. The bitmap only
// borrows the pixels, which stay the caller's; the encoded bytes belong to this function and are
// freed on success and failure alike.
bool write_png(const char *path, const uint8_t *rgba, int32_t width, int32_t height) {
  ImageBitmap bitmap{};
  bitmap.width = uint32_t(width);
  bitmap.height = uint32_t(height);
  bitmap.channels = bitmap.bytes_per_pixel = 4;
  bitmap.stride = uint32_t(width) * 4;
  bitmap.size = uint64_t(bitmap.stride) * uint32_t(height);
  bitmap.format = kFormatRgba8;
  bitmap.pixels = const_cast<uint8_t *>(rgba);
  bitmap.borrowed = 1;
  ByteArray bytes{};
  const bool encoded = EncodeImage(bitmap, ImageFormat_Rgba, 1, uint32_t(width), uint32_t(height), false, bytes);
  // Written beside the target and renamed over it: a failed write leaves an
  // older file whole.
  const bool ok = encoded && WriteFileViaTemp(path, bytes.data, bytes.size);
  bytes.free();
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout and names

uint32_t SheetFrameCount(const emb_animation_settings &settings) {
  // Never 0, so a layout has at least one cell. PrepareFrameExport clamps its own count to 0
  // instead, and the export loop follows that one.
  return settings.export_frame_count > 1 ? uint32_t(settings.export_frame_count) : 1u;
}

// Works out the grid and pixel size from the size of one frame, already cropped if cropping
// applies. Separate images get a sheet of a single frame, which is filled again for each file. An
// unknown option is laid out as a sheet.
SheetLayout ComputeSheetLayoutFor(const emb_animation_settings &settings, const FrameRect &rect) {
  const uint32_t n = SheetFrameCount(settings);
  const uint32_t w = uint32_t(std::max(rect.width, 1)), h = uint32_t(std::max(rect.height, 1));
  SheetLayout layout;
  switch (settings.export_option) {
    case 1:
      layout.columns = n;
      layout.rows = 1;
      break;
    case 2: layout.columns = layout.rows = 1; break;
    default: {
      // The smallest square that holds all frames, with unused rows dropped. 10 frames give 4
      // columns and (10 + 3) / 4 = 3 rows, leaving 2 cells empty; at 512 x 256 per frame that is
      // 2048 x 768. The loop below makes up for a square root that was rounded down.
      uint32_t c = uint32_t(std::ceil(std::sqrt(double(n))));
      while (uint64_t(c) * c < n) ++c;
      layout.columns = std::max(c, 1u);
      layout.rows = (n + layout.columns - 1) / layout.columns;
      break;
    }
  }
  layout.width = w * layout.columns;
  layout.height = h * layout.rows;
  return layout;
}

// Both the total pixel count and each side have to be within their limits. 40 frames 512 wide make
// a strip of 20480, too wide for a limit of 16384, while the same frames as a sheet of 7 columns
// are only 3584 wide. The product is taken in 64 bits so that it can't wrap.
bool SheetFitsImageSize(const SheetLayout &layout, int32_t export_option, uint32_t max_image_size) {
  if (export_option == 2) return true;
  return uint64_t(layout.width) * layout.height <= kMaxSheetPixels && layout.width <= max_image_size &&
         layout.height <= max_image_size;
}

// How many frames fit by area alone: a limit of 16384 and frames of 512 x 512 give 1024. The
// arrangement is not considered, so a strip of that length can still be refused by
// SheetFitsImageSize. The result is at least 1.
int32_t MaxAnimationLength(uint32_t max_image_size, float frame_width, float frame_height) {
  const uint64_t side = max_image_size;
  const uint64_t frame = uint64_t(frame_side(frame_width)) * uint64_t(frame_side(frame_height));
  return int32_t(std::clamp<uint64_t>(side * side / std::max<uint64_t>(frame, 1), 1, 0x7fffffff));
}

// Length of the path without its extension. Only a dot after the last separator counts, with both
// slash kinds accepted: "out/run.v2.png" gives 10, for "out/run.v2", and "my.dir/walk" keeps its
// full length.
size_t ExportPathStemLength(const char *path) {
  const size_t n = std::strlen(path);
  size_t separator = 0;
  for (size_t i = 0; i < n; ++i)
    if (path[i] == '/' || path[i] == '\\') separator = i + 1;
  for (size_t i = n; i > separator; --i)
    if (path[i - 1] == '.') return i - 1;
  return n;
}

// "walk.png" with index 7 becomes "walk0007.png". The number takes more than four digits when it
// needs them. Cutting the stem to 490 bytes leaves room for 10 digits and the extension, at most
// 504 in all.
emb_str512 SeparateFrameFileName(const char *path, uint32_t index) {
  char text[600];
  std::snprintf(text, sizeof text, "%.*s%04u.%s", int(std::min<size_t>(ExportPathStemLength(path), 490)), path, index,
                "png");
  emb_str512 name;
  name.Set(text);
  return name;
}

// Adds the profile name to the stem: "walk.png" with "Idle: v1.2" gives "walk_Idle_ v1_2.png".
// Control characters, dots and characters that Windows forbids in file names become underscores,
// while bytes above 127 pass through, so UTF-8 names survive. With the stem cut to 440 and the
// name to 63 bytes, the result has at most 508.
emb_str512 MakeAnimationExportFileName(const char *path, const char *profile_name) {
  char cleaned[64] = {};
  size_t n = 0;
  for (; profile_name[n] && n < 63; ++n) {
    const unsigned char c = static_cast<unsigned char>(profile_name[n]);
    cleaned[n] = (c < 32 || std::strchr("\\/:*?\"<>|.", c)) ? '_' : char(c);
  }
  cleaned[n] = 0;
  char text[600];
  std::snprintf(text, sizeof text, "%.*s_%s.png", int(std::min<size_t>(ExportPathStemLength(path), 440)), path,
                cleaned);
  emb_str512 name;
  name.Set(text);
  return name;
}

// The stem is cut at the same 440 bytes as in MakeAnimationExportFileName, so that the pattern
// also covers the names made from a very long path.
emb_str512 AnimationExportFilePattern(const char *path) {
  char text[600];
  std::snprintf(text, sizeof text, "%.*s_*.png", int(std::min<size_t>(ExportPathStemLength(path), 440)), path);
  emb_str512 name;
  name.Set(text);
  return name;
}

// Maps the place in the output to the moment played: with 10 frames in reverse, output 0 plays
// frame 9. Cells and file numbers keep the output index, so only the playback is turned round.
int32_t ExportFrameIndex(const ExportFrameState &state, int32_t index) {
  return state.reverse ? state.frame_count - 1 - index : index;
}

// Cells fill row by row from the top left. With 4 columns and frames of 512 x 256, index 6 lands
// at x 1024, y 256. Only the width and height of rect are used; its corner is a position in the
// source frame.
void ExportCellOf(const FrameRect &rect, uint32_t columns, int32_t export_option, uint32_t index, int32_t *x,
                  int32_t *y) {
  if (export_option == 2) {
    *x = *y = 0;
    return;
  }
  const uint32_t c = std::max(columns, 1u);
  *x = rect.width * int32_t(index % c);
  *y = rect.height * int32_t(index / c);
}

// ---------------------------------------------------------------------------
// The editor's part

FrameRect Editor::GetExportFrameSize(emb_effect_descriptor *effect, bool *cropped) {
  FrameRect rect;
  if (cropped) *cropped = false;
  AnimationProfile *profile = effect ? GetActiveProfile(effect) : nullptr;
  if (!profile) return rect;
  const emb_animation_settings &s = profile->settings;
  rect.width = frame_side(s.frame_width);
  rect.height = frame_side(s.frame_height);
  // The crop starts out as the whole frame, given as x, y, width and height.
  int32_t crop[4] = {0, 0, rect.width, rect.height};
  const bool has_crop = ComputePostEffectMaskCrop(this, &profile->post_effects, uint32_t(rect.width),
                                                  uint32_t(rect.height), SheetFrameCount(s), crop);
  // Reported whether or not the setting is on, because the options popup uses it to decide if the
  // checkbox can be offered. The rectangle itself is only cropped when the setting is on too and
  // the crop isn't empty.
  if (cropped) *cropped = has_crop;
  if (s.crop_to_mask && has_crop && crop[2] > 0 && crop[3] > 0) rect = FrameRect{crop[0], crop[1], crop[2], crop[3]};
  return rect;
}

void Editor::ComputeSheetLayout(const emb_animation_settings &settings, const FrameRect &rect, SheetLayout *layout) {
  *layout = ComputeSheetLayoutFor(settings, rect);
  // A copy is kept for the Export window. SheetFitsGpu uses the plain function instead, so testing
  // a size doesn't replace it.
  export_window.sheet = *layout;
}

bool Editor::SheetFitsGpu(const emb_animation_settings &settings, const FrameRect &rect) {
  const uint32_t max_side = device ? orzo_GetMaxImageSize(device) : 16384u;
  return SheetFitsImageSize(ComputeSheetLayoutFor(settings, rect), settings.export_option, max_side);
}

// Sets up what the frames share: targets, post-effect slot, camera, view and the instance to play.
// The stack is kept by pointer and must outlive the export. FinishFrameExport has to follow even
// when this returns false, as images may exist and the instance may already be in use by then.
bool Editor::PrepareFrameExport(emb_effect_descriptor *effect, const PostEffectStack *stack, bool transparency,
                                ExportFrameState *state) {
  *state = ExportFrameState{};
  AnimationProfile *profile = effect ? GetActiveProfile(effect) : nullptr;
  if (!profile || !device || !context) return false;
  ExportFrameState &s = *state;
  // The frames work from this copy of the settings.
  s.settings = profile->settings;
  // The full frame size even when cropping, since the crop is only applied when a frame is copied
  // into its cell.
  s.width = frame_side(s.settings.frame_width);
  s.height = frame_side(s.settings.frame_height);
  s.frame_count = std::max(s.settings.export_frame_count, 0);
  s.reverse = s.settings.animation_flags & kAnimationReverse;
  PreviewRenderer &p = preview;
  p.sheet_size[0] = uint32_t(s.width);
  p.sheet_size[1] = uint32_t(s.height);
  if (!orzo_IsEmptyHandle(p.layers.anim_billboard_layer))
    orzo_SetLayerViewport(p.layers.anim_billboard_layer, 0, 0, uint32_t(s.width), uint32_t(s.height), float(s.width),
                          float(s.height));

  // The export's post-effect slot.
  PostEffectTarget &target = post_effects.targets[kPostEffectTargetExport];
  target = PostEffectTarget{};
  target.stack = stack;
  target.has_stack = stack != nullptr;
  target.input_name = "Sprite Sheet Frame Target";
  target.output_name = "Post Process Output";
  target.seamless = s.settings.animation_flags & kAnimationSeamless;
  if (const PostEffect *missing = effect_without_shader(*this, stack)) {
    // The frames go out as rendered rather than not at all.
    const PostEffectInfo *info = GetPostEffectInfo(missing->type);
    std::printf("Export: the post effect \"%s\" has no shader; the frames are exported without post effects.\n",
                info ? info->label : "?");
    target.stack = nullptr;
    target.has_stack = false;
  }
  // Decided after the shader check above, which may have taken the stack away. The mip count and
  // the second image depend on it.
  s.post_effects = PostEffectTargetActive(target);
  s.bloom_mips = PostEffectBloomMipCount(target.stack, uint32_t(s.width), uint32_t(s.height));

  s.frame_target = make_image(device, s.width, s.height, kFormatRgba16f, kFrameTargetUsage);
  if (s.post_effects) s.post_output = make_image(device, s.width, s.height, kFormatRgba16f, kFrameTargetUsage);
  // The image the copy pass is to read: the output of the chain if there is one, otherwise the
  // frame target. Failure is -1, which clears ready; output_index then holds 0 and must not be
  // relied on.
  const int32_t output = storage_index(device, s.post_effects ? s.post_output : s.frame_target);
  s.ready = output >= 0 && (!s.post_effects || orzo_GetImage(s.post_output));
  s.output_index = uint32_t(std::max(output, 0));
  s.timeline = orzo_CreateExecutionTimeline(device);
  UpdateAnimationCamera();

  // The playback draws into the frame target.
  SpriteDataView &view = p.sprite_view;
  view = SpriteDataView{};
  view.target_name = "Sprite Sheet Frame Target";
  view.viewport_layer = p.layers.anim_billboard_layer;
  view.camera = &cameras.animation;
  // Transparent exports clear to alpha 0, the others to opaque black.
  const float alpha = transparency ? 0.0f : 1.0f;
  view.clear_colour[0] = view.clear_colour[1] = view.clear_colour[2] = 0.0f;
  view.clear_colour[3] = alpha;
  view.draw_floor = 0;
  view.seamless = target.seamless ? 1 : 0;

  s.manager = p.playback_manager;
  emb_animation_manager *m = s.manager;
  const emb_sprite_data_info *info =
      m && emb__has_object_tag(m, emb_object_animation_manager) ? m->effects.Find(effect->path_hash) : nullptr;
  float length = 0;
  if (info) {
    // An instance of the effect that is already playing is used in preference to adding a new one.
    const emb_vector<uint32_t> &current = m->instance_lists[m->current_list & 1];
    for (uint32_t i = 0; i < current.size && s.instance == EMB_NO_INDEX; ++i) {
      const emb_animation_instance *instance = emb_GetAnimationInstance(m, current.data[i]);
      if (instance && instance->effect_index == m->effects.GetIndex(effect->path_hash)) s.instance = current.data[i];
    }
    if (s.instance == EMB_NO_INDEX) s.instance = emb_AddAnimationInstance(m, effect->path_hash, 0);
    if (const emb_animation_instance *instance = emb_GetAnimationInstance(m, s.instance)) {
      // Saved before rendering starts to overwrite the time and position, so that
      // FinishFrameExport can put the instance back as it was.
      s.saved_instance = *instance;
      length = instance->length;
    } else {
      s.instance = EMB_NO_INDEX;
    }
  }
  // The length is divided by the frame count, not by one less, so the end itself is not drawn: a
  // length of 2.0 in 20 frames steps by 0.1 and stops at 1.9. In a loop the end would repeat the
  // first frame. Without an instance the step is 0.
  s.frame_step = s.frame_count > 0 ? length / float(s.frame_count) : 0.0f;
  s.ribbons = m && emb_AnimationManagerHasRibbons(m);
  return s.ready;
}

// A graph whose status isn't 0 is not flushed, but the context's queues are released in either
// case.
bool FlushExportGraph(orzo_context *context, orzo_frame_graph *graph) {
  const bool ok = orzo_GetFrameGraphStatus(graph) == 0 && orzo_FlushFrameGraph(graph) == 0;
  if (context) orzo__release_context_queues(context);
  return ok;
}

// A host-memory buffer of 4 bytes per pixel that the copy pass fills and the CPU then reads
// directly for the PNG. It is zeroed, so cells without a frame come out fully transparent. The
// caller has to check the index as well, since the buffer can exist without one.
ExportSheet CreateExportSheet(orzo_device *device, uint32_t width, uint32_t height) {
  ExportSheet sheet;
  if (!device || !width || !height) return sheet;
  orzo_buffer_info info{};
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  sheet.buffer = orzo_CreateDedicatedBuffer(device, uint64_t(width) * height * 4, &info);
  if (!sheet.buffer) return sheet;
  std::memset(orzo_BufferData(sheet.buffer), 0, size_t(width) * height * 4);
  sheet.index = orzo_AcquireStorageBufferIndex(device, sheet.buffer);
  sheet.width = width;
  sheet.height = height;
  return sheet;
}

// Index and buffer are tested separately, because creation can stop between the two. The index is
// released while its buffer still exists.
void FreeExportSheet(orzo_device *device, ExportSheet *sheet) {
  if (sheet->index >= 0) orzo_ReleaseStorageBufferIndex(device, sheet->index);
  if (sheet->buffer) orzo_FreeBufferNow(sheet->buffer);
  *sheet = ExportSheet{};
}

// Draws one frame in a frame graph of its own: playback into the frame target, the post effects if
// active, then the copy into the cell given in constants. PrepareFrameExport must have succeeded
// first. False means the graph could not be built or flushed, and the caller then stops the
// export.
bool Editor::RenderExportFrame(ExportFrameState &state, int32_t index, const ExportSheet &target,
                               const FrameCopyConstants &constants) {
  if (!state.ready || !context) return false;
  const float t = float(ExportFrameIndex(state, index)) * state.frame_step;
  emb_animation_manager *m = state.manager;
  if (m && state.instance != EMB_NO_INDEX) {
    if (emb_animation_instance *instance = emb_GetAnimationInstance(m, state.instance)) {
      // Time and position are set before the manager is cycled, and the staging data is filled
      // after that, so that the passes draw this frame's moment and not the one before.
      instance->time = t;
      const float position[3] = {state.settings.position_x, state.settings.position_y, state.settings.position_z};
      emb_SetAnimationInstancePosition(m, state.instance, position);
      instance->zero = 0;
    }
  }
  WriteAnimationViewUniform(this, state.settings, t);
  if (m) {
    emb_CycleAnimationManager(m);
    FillPlaybackStaging(device, &preview.playback, m, orzo_CurrentFrameInFlight(context));
  }
  // Progress through the output from 0 up to just below 1, taken from the output index: frame 5 of
  // 20 gives 0.25. In a reversed export it still runs forward.
  post_effects.targets[kPostEffectTargetExport].time =
      state.frame_count > 0 ? float(index) / float(state.frame_count) : 0.0f;

  orzo_image *frame = orzo_GetImage(state.frame_target);
  // Checked before the graph is begun, so that returning here leaves no graph open.
  if (!frame || !target.buffer || target.index < 0) return false;
  if (orzo_BeginComputeFrameGraph(context, "Export Sprite Sheets", nullptr) != 1) return false;
  ResetSpriteDataPlaybackNodes();
  orzo_resource_node *frame_node = orzo_ImportImageResource("Sprite Sheet Frame Target", frame, nullptr);
  const float *clear = preview.sprite_view.clear_colour;
  orzo_SetResourceClearColor(frame_node, clear[0], clear[1], clear[2], clear[3]);
  orzo_resource_node *sheet_node = orzo_ImportBufferResource("Sprite Sheet Target", target.buffer, nullptr);
  // No pass in this graph reads the sheet, so it is flagged as a result that has to be produced.
  orzo_FlagResourceEssential(sheet_node);
  AddSpriteDataPlaybackPasses(frame_node);
  orzo_resource_node *source = frame_node;
  if (state.post_effects) {
    orzo_resource_node *post =
        orzo_ImportImageResource("Post Process Output", orzo_GetImage(state.post_output), nullptr);
    const orzo_image_resource_info description{kFormatRgba16f, 0, uint32_t(state.width), uint32_t(state.height), 1, 1};
    const char *last = BuildPostEffectPasses(this, kPostEffectTargetExport, "Sprite Sheet Frame Target",
                                             "Post Process Output", description, state.bloom_mips, nullptr);
    // The chain's output is read only if its last pass really wrote there. Otherwise the copy
    // falls back to the frame target.
    if (last && std::strcmp(last, "Post Process Output") == 0) source = post;
  }
  // The pass keeps a pointer to this task, so it must not live on the stack. Each call overwrites
  // it, which means two frames can't be built at the same time.
  static ImageProcessorTask copy;
  copy = ImageProcessorTask{this, constants, target.width};
  // The sheet and source indices in the caller's constants are replaced here, because which image
  // is read is only known once the chain has been built.
  copy.record.sheet_index = uint32_t(target.index);
  // The chain leaves its result in the post-process output; without one
  // the frame target is read.
  copy.record.source_index =
      uint32_t(std::max(storage_index(device, source == frame_node ? state.frame_target : state.post_output), 0));
  orzo_BeginComputePass("Correct Alpha");
  orzo_ConnectInput(source);
  orzo_ConnectOutput(sheet_node);
  orzo_SetPassTask(ImageProcessorCallback, &copy);
  orzo_EndPass();
  if (state.timeline) orzo_SignalTimeline(state.timeline);
  return FlushExportGraph(context, orzo_EndFrameGraph());
}

// Undoes PrepareFrameExport and copes with a state that was only partly filled. The export slot is
// cleared because it points to the profile's stack, and the instance gets back the time and
// position it had before the export.
void Editor::FinishFrameExport(ExportFrameState &state) {
  free_image(&state.frame_target);
  free_image(&state.post_output);
  if (state.manager && state.instance != EMB_NO_INDEX)
    if (emb_animation_instance *instance = emb_GetAnimationInstance(state.manager, state.instance))
      *instance = state.saved_instance;
  if (state.timeline) orzo_FreeExecutionTimeline(state.timeline);
  state.timeline = nullptr;
  post_effects.targets[kPostEffectTargetExport] = PostEffectTarget{};
  // The Animation view draws its own target again.
  UpdateSpriteDataView(this, animation_view_drawn != 0);
  state.ready = false;
}

// Runs the whole export in one call. A null or empty path opens the save dialog, and cancelling it
// ends the export as failed without a message. True means that every file was written.
bool Editor::ExportAnimationImages(const char *path_text) {
  ExportWindowState &w = export_window;
  w.files_written = 0;
  w.write_failed = false;
  w.last_written.Set("");
  emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
  AnimationProfile *profile = effect ? GetActiveProfile(effect) : nullptr;
  // Ends the request and lets the wait window close. The early returns go through here too, since
  // otherwise the window opened by the Export Animation button would stay up.
  auto finish = [&](bool ok) {
    if (profile) profile->settings.export_state = 3;
    w.export_finished = 1;
    frame.wait_modal_done = 1;
    return ok;
  };
  if (!profile) return finish(false);
  std::string path = path_text ? path_text : "";
  if (path.empty()) {
    emb_platform::DialogRequest request;
    request.kind = emb_platform::DialogKind::save_file;
    request.title = "Export Effect Animation";
    request.start_path = std::string(effect->name.c_str()) + ".png";
    request.patterns = {"*.png"};
    const emb_platform::DialogResult chosen = emb_platform::ShowFileDialog(request);
    if (chosen.chosen) path = chosen.path;
  }
  if (path.empty()) return finish(false);

  const FrameRect rect = GetExportFrameSize(effect);
  SheetLayout layout;
  ComputeSheetLayout(profile->settings, rect, &layout);
  const int32_t option = profile->settings.export_option;
  ExportFrameState state;
  const bool prepared = PrepareFrameExport(effect, &profile->post_effects,
                                           profile->settings.animation_flags & kAnimationTransparency, &state);
  ExportSheet sheet = prepared ? CreateExportSheet(device, layout.width, layout.height) : ExportSheet{};
  // Kept apart because FreeExportSheet resets the sheet before the index is tested for the failure
  // message.
  const int32_t sheet_index = sheet.index;
  bool ok = prepared && sheet_index >= 0;
  FrameCopyConstants constants{};
  constants.color_option = profile->settings.color_option;
  constants.source_index = state.output_index;
  constants.sheet_index = uint32_t(std::max(sheet_index, 0));
  // The corner is the crop's position inside the full frame, so cropping happens in the copy pass:
  // it reads from there while the cell position says where to write.
  const FrameRect copy_rect = GetExportFrameSize(effect);
  constants.rect_x = copy_rect.x;
  constants.rect_y = copy_rect.y;
  constants.rect_width = copy_rect.width;
  constants.rect_height = copy_rect.height;
  // Saves the sheet as it stands now and keeps the count and last name for the window. It relies
  // on the flush in RenderExportFrame having finished the frame.
  auto write = [&](const char *file) {
    const uint8_t *pixels = static_cast<const uint8_t *>(orzo_BufferData(sheet.buffer));
    if (!pixels || !write_png(file, pixels, int32_t(layout.width), int32_t(layout.height))) {
      w.write_failed = true;
      notifications.Notify(kIconWarning, "Export Failed", "The image could not be written to %s.", file);
      std::printf("Export: %s could not be written.\n", file);
      return false;
    }
    ++w.files_written;
    w.last_written.Set(file);
    return true;
  };
  // Stops at the first failure; separate images written before it stay on disk. Those are saved
  // inside the loop, as the next frame reuses the same sheet, while a sheet or strip is written
  // once after the last frame.
  for (int32_t i = 0; ok && i < state.frame_count; ++i) {
    ExportCellOf(rect, layout.columns, option, uint32_t(i), &constants.cell_x, &constants.cell_y);
    if (!RenderExportFrame(state, i, sheet, constants)) ok = false;
    if (ok && option == 2) ok = write(SeparateFrameFileName(path.c_str(), uint32_t(i)).c_str());
  }
  if (ok && option != 2) ok = write(path.c_str());
  // Both clean-ups run whether or not the export worked, and only after the last write, which
  // reads the sheet's buffer.
  FreeExportSheet(device, &sheet);
  FinishFrameExport(state);
  if (!prepared || sheet_index < 0)
    notifications.Notify(kIconWarning, "Export Failed", "The frames could not be rendered for %s.", path.c_str());
  if (ok)
    std::printf("Export: %u file%s written to %s.\n", w.files_written, w.files_written == 1 ? "" : "s", path.c_str());
  // A failed write keeps the request, so the export can be tried again.
  if (w.write_failed) {
    // Does what finish does except for setting export_state, so the wait window still closes.
    w.export_finished = 1;
    frame.wait_modal_done = 1;
    return false;
  }
  return finish(ok);
}

}  // namespace emb_editor
