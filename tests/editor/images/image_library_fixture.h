// Fixture of the image-library tests: a library with an effect, two
// emitters and a ribbon (built as the editor builds them), its image library
// with the default image, a host that records what the library asked of the
// editor, and an image worker of the test's own.
#pragma once

#include "runtime/library/clone_fixture.h"

#include <string>
#include <utility>
#include <vector>

#include "history/history.h"
#include "library/images_internal.h"
#include "images/image_import.h"
#include "images/image_library.h"
#include "images/image_worker.h"
#include "images/spawn_maps.h"
#include "postfx/post_effects.h"

namespace image_test {

using namespace emb_editor;

// Records what the image library asks of its host; `seam` is the host the
// library is given.
struct RecordingHost {
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, std::string>> notices;
  int stage_waits = 0, texture_builds = 0, uploads = 0, changes = 0, restarts = 0, previews = 0;
  std::vector<emb_effect_descriptor *> recorded;
  std::vector<orzo_handle> released;
  std::vector<uint64_t> assigned;
  // The post effects of the "export profiles": per effect, one stack.
  std::vector<std::pair<emb_effect_descriptor *, std::vector<PostEffect>>> profiles;

  static RecordingHost &Of(void *c) { return *static_cast<RecordingHost *>(c); }
  static constexpr ImageLibraryHostOps kOps = {
      .show_error = [](void *c, const std::string &text) { Of(c).errors.push_back(text); },
      .notify = [](void *c, const char *title,
                   const std::string &message) { Of(c).notices.emplace_back(title, message); },
      .wait_for_preview_stage = [](void *c) { ++Of(c).stage_waits; },
      .create_textures =
          [](void *c, ImageCollection &collection) {
            ++Of(c).texture_builds;
            collection.pending.store(0);
          },
      .release_gpu_image = [](void *c, orzo_handle image) { Of(c).released.push_back(image); },
      .upload_library_gpu_data = [](void *c) { ++Of(c).uploads; },
      .mark_library_changed = [](void *c) { ++Of(c).changes; },
      .restart_preview = [](void *c) { ++Of(c).restarts; },
      .mark_profiles_for_recording = [](void *c, emb_effect_descriptor *effect) { Of(c).recorded.push_back(effect); },
      .assign_to_selected_emitter = [](void *c, const ImageEntry &entry) { Of(c).assigned.push_back(entry.hash); },
      .set_import_preview_texture = [](void *c, const ImageBitmap &) { ++Of(c).previews; },
      .for_each_post_effect =
          [](void *c, emb_effect_descriptor *effect, const std::function<void(PostEffect &)> &visit) {
            for (auto &profile : Of(c).profiles)
              if (!effect || profile.first == effect)
                for (PostEffect &post : profile.second) visit(post);
          },
  };
  ImageLibraryHost seam{&kOps, this};

  RecordingHost() = default;
  RecordingHost(const RecordingHost &) = delete;  // the seam points at this one
  RecordingHost &operator=(const RecordingHost &) = delete;
};

// An RGBA8 bitmap of the texels (C heap, owned by the caller).
inline ImageBitmap MakeBitmap(uint32_t width, uint32_t height, const std::vector<uint8_t> &rgba) {
  ImageBitmap b{};
  b.width = width;
  b.height = height;
  b.channels = 4;
  b.bytes_per_pixel = 4;
  b.stride = width * 4;
  b.size = uint64_t(width) * height * 4;
  b.format = VkFormat_R8G8B8A8_UNORM;
  b.pixels = static_cast<uint8_t *>(std::malloc(b.size));
  for (uint64_t i = 0; i < b.size; ++i) b.pixels[i] = rgba.empty() ? 0 : rgba[i % rgba.size()];
  return b;
}

// A bitmap whose texel (x, y) is f(x, y).
template <class F>
ImageBitmap PatternBitmap(uint32_t width, uint32_t height, F f) {
  ImageBitmap b = MakeBitmap(width, height, {});
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = f(x, y);
      std::memcpy(b.pixels + (uint64_t(y) * width + x) * 4, &c, 4);
    }
  return b;
}

class ImageLibraryFixture : public CloneFixture {
 protected:
  void SetUp() override {
    CloneFixture::SetUp();
    effect = NewEffect(library, "Fire");
    spark = NewEmitter(effect, "Spark");
    smoke = NewEmitter(effect, "Smoke");
    trail = NewRibbon(effect, "Trail");
    images.library = library;
    images.history = &history;
    images.host = &host.seam;
    InstallDefaultImage(images);
    context.images = &images;
    context.worker = &worker;
    context.import = &import;
    context.conversion_requests = &conversions;
  }
  void TearDown() override {
    worker.Stop();
    FreeImageBitmap(import.bitmap);
    FreeImageBitmap(import.preview);
    FreeImageBitmap(import.pending_bitmap);
    FreeImageLibraryAtExit(images);
    ClearEditRecords(history, library);
    CloneFixture::TearDown();
  }

  // Imports pixels as `format` under `name` through the worker, as the
  // import dialog does, and collects the result. The new image's hash, or 0.
  uint64_t Import(ImageBitmap bitmap, const char *name, ImageFormat format, uint32_t frames = 1,
                  uint32_t frame_width = 0, uint32_t frame_height = 0) {
    OpenImageImport(context, bitmap, name, false);
    import.format = format;
    import.frame_count = frames;
    if (frame_width) import.frame_width = frame_width;
    if (frame_height) import.frame_height = frame_height;
    const uint32_t before = images.Count();
    ImportImage(context);
    Collect();
    if (images.Count() == before) return 0;
    return images.entries.values.data[images.Count() - 1].hash;
  }

  // One frame's collection, once the worker is done.
  void Collect(const WorkerRequests *requests = nullptr, bool busy = false) {
    worker.WaitUntilIdle();
    CollectImageJobs(context, requests, busy);
  }

  ImageEntry &Entry(uint64_t hash) {
    ImageEntry *e = images.Find(hash);
    EXPECT_NE(e, nullptr);
    return *e;
  }

  HistoryState history;
  RecordingHost host;
  ImageLibrary images;
  ImageWorker worker;
  ImageImportState import;
  std::vector<ConversionRequest> conversions;
  ImageImportContext context;
  emb_effect_descriptor *effect = nullptr, *spark = nullptr, *smoke = nullptr, *trail = nullptr;
};

}  // namespace image_test
