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

struct RecordingHost : ImageLibraryHost {
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, std::string>> notices;
  int stage_waits = 0, texture_builds = 0, uploads = 0, changes = 0, restarts = 0, previews = 0;
  std::vector<emb_effect_descriptor *> recorded;
  std::vector<orzo_handle> released;
  std::vector<uint64_t> assigned;
  // The post effects of the "export profiles": per effect, one stack.
  std::vector<std::pair<emb_effect_descriptor *, std::vector<PostEffect>>> profiles;

  void ShowError(const std::string &text) override { errors.push_back(text); }
  void Notify(const char *title, const std::string &message) override { notices.emplace_back(title, message); }
  void WaitForPreviewStage() override { ++stage_waits; }
  void CreateTextures(ImageCollection &collection) override {
    ++texture_builds;
    collection.pending.store(0);
  }
  void ReleaseGpuImage(orzo_handle image) override { released.push_back(image); }
  void UploadLibraryGpuData() override { ++uploads; }
  void MarkLibraryChanged() override { ++changes; }
  void RestartPreview() override { ++restarts; }
  void MarkProfilesForRecording(emb_effect_descriptor *effect) override { recorded.push_back(effect); }
  void AssignToSelectedEmitter(const ImageEntry &entry) override { assigned.push_back(entry.hash); }
  void SetImportPreviewTexture(const ImageBitmap &) override { ++previews; }
  void ForEachPostEffect(emb_effect_descriptor *effect, const std::function<void(PostEffect &)> &visit) override {
    for (auto &profile : profiles)
      if (!effect || profile.first == effect)
        for (PostEffect &post : profile.second) visit(post);
  }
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
    images.host = &host;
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
