// The sprite-sheet export's time: a 64-frame sheet of 256 x 256 frames
// (2048 x 2048) of a point effect, each frame rendered through two post
// effects (blur and glow), copied into the sheet and the sheet written as a
// PNG, in seconds per export. The editor runs in-process on a headless
// context of the first Vulkan device (lavapipe here) with the resource
// package's shaders; the recording is made once, before the measured loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/editor.h"
#include "app/resource_package.h"
#include "bench_runtime.h"
#include "bench_stage.h"
#include "library/library_internal.h"
#include "postfx/post_effect_images.h"
#include "preview/preview_internal.h"

namespace {

using namespace emb_editor;

void SheetExport64Frames256(benchmark::State &state) {
  BenchRuntime runtime(size_t(256) << 20);
  emb_BeginEmberloom(1, 0, nullptr);
  orzo_device *device = orzo_EndDeviceBuilder(orzo_BeginVulkanDevice(0));
  if (!device) return state.SkipWithError("no Vulkan device");
  SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
  orzo_context_create_info info;
  orzo_CreateContextInfo(&info);
  orzo_context *context = orzo_CreateHeadlessContext(device, &info);
  auto editor = std::make_unique<Editor>();
  editor->device = device;
  editor->context = context;
  editor->selection.registry = &editor->descriptors;
  if (!context || !editor->CreateInterfaceRenderer()) {
    if (context) orzo_DestroyContext(context);
    orzo_DestroyDevice(device);
    return state.SkipWithError("no headless context");
  }
  InitPreviewRenderer(editor.get());
  CreatePostEffectPipelines(editor.get());

  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build_point_effect(library, 1, 400.0f);
  editor->files.history = &editor->history;
  editor->preview.library = library;
  // The edit record (and with it the effect's editor id) first, then the
  // effect becomes the current one.
  AnimationProfile *profile = editor->GetActiveProfile(effect);
  editor->descriptors.Add(effect);
  editor->selection.current_effect.Set(effect);
  bool ok = profile != nullptr;
  if (ok) {
    emb_animation_settings &s = profile->settings;
    s.frame_width = s.frame_height = 256;
    s.frames = s.export_frame_count = 64;
    s.export_option = 0;
    profile->post_effects.push_back(MakePostEffect(PostEffectType_Blur));
    profile->post_effects.push_back(MakePostEffect(PostEffectType_Glow));
    ok = editor->PrepareAnimationRecording(editor->preview.stage, 64);
    ok = ok && editor->RecordAnimation(effect, &editor->profile_sprite_data, 64);
  }
  const std::string path = "/tmp/emb_bench_sprite_sheet.png";
  if (!profile)
    state.SkipWithError("the effect has no export profile");
  else if (!ok)
    state.SkipWithError("the effect could not be recorded");
  for (auto _ : state) {
    if (!ok) break;
    if (!editor->ExportAnimationImages(path.c_str())) {
      state.SkipWithError("the export failed");
      break;
    }
    // The images the export released go with the next device updates.
    orzo_UpdateDevice(device);
  }
  std::remove(path.c_str());
  FreePostEffectImageCache();
  DestroyPostEffectPipelines(editor.get());
  FreePreviewRenderer(editor.get());
  editor->DestroyInterfaceRenderer();
  emb__free_sprite_data(&editor->profile_sprite_data);
  editor.reset();
  orzo_DestroyContext(context);
  orzo_DestroyDevice(device);
  CloseResourcePackage();
}
BENCHMARK(SheetExport64Frames256)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
