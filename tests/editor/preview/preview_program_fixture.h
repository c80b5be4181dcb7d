// The editor program under a display (Xvfb) with a library the test writes
// with the runtime's writer: a soft dot image of one colour registered as the
// library reader registers an image, the library saved as a package with the
// dot's bytes, the editor run to its end with the Khronos validation layer
// checking every frame, and its screenshot read back.
#pragma once

#include <gtest/gtest.h>
#include <stb_image.h>
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "library/images_internal.h"
#include "runtime/stage/tick_fixture.h"
#include "support/editor_program.h"
#include "support/png_writer.h"
#include "support/scratch_folder.h"

struct ProgramImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t *at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

class PreviewProgramFixture : public TickTest {
 protected:
  explicit PreviewProgramFixture(const char *folder) : folder_(folder) {}

  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    TickTest::SetUp();
  }

  // The library as a package file in the scratch folder, the dot's bytes
  // stored with it.
  std::string SaveLibrary(const char *file) {
    std::string path = folder_.File(file);
    auto bytes_of = [](const emb_image_data *, const void **bytes, uint64_t *size, void *user) {
      const std::vector<uint8_t> &png = *static_cast<const std::vector<uint8_t> *>(user);
      *bytes = png.data();
      *size = png.size();
      return true;
    };
    EXPECT_TRUE(emb_SaveEffectLibrary(library, path.c_str(), bytes_of, &dot_png_));
    return path;
  }

  // A 32 x 32 dot of the colour with a soft edge, registered as the library
  // reader registers an image; its hash.
  uint64_t AddDot(uint8_t red, uint8_t green, uint8_t blue) {
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
        uint8_t *p = &pixels[size_t(y * 32 + x) * 4];
        p[0] = red, p[1] = green, p[2] = blue;
        p[3] = uint8_t(255.0f * std::clamp(1.4f - 1.4f * d, 0.0f, 1.0f));
      }
    dot_png_.clear();
    stbi_write_png_to_func(
        [](void *context, void *data, int size) {
          auto *out = static_cast<std::vector<uint8_t> *>(context);
          out->insert(out->end(), (uint8_t *)data, (uint8_t *)data + size);
        },
        &dot_png_, 32, 32, 4, pixels.data(), 32 * 4);
    emb_image_data record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.file_name.Set("dot.png");
    record.hash = XXH64(dot_png_.data(), dot_png_.size(), 0);
    record.frame_count = 1;
    record.frame_width = 32;
    record.frame_height = 32;
    record.format = embImageFormat_rgba;
    EXPECT_NE(emb__record_shape(library, record.hash, "dot.png", dot_png_.data(), dot_png_.size()), nullptr);
    EXPECT_NE(emb__add_shape(library, &record), nullptr);
    return record.hash;
  }

  // An effect "Cloud" (transform graphs 0, effect graphs 1, no loop, no
  // warm-up) whose one emitter keeps spawning `per_second` of the cloud's
  // long-lived orange dots (MakeCloudEmitter); its emitter.
  emb_effect_descriptor *SpawningCloud(float per_second, float area, float size) {
    emb_effect_descriptor *effect = Effect("Cloud", 1);
    emb_effect_descriptor *e = effect->children[0];
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(effect->core.transform_graph_set_index, p, 0.0f);
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(effect->core.graph_set_index, p, 1.0f);
    effect->core.loop_length = 0.0f;
    effect->warmup_time = 0.0f;
    Quiet(e, per_second);
    MakeCloudEmitter(e, area, size);
    return e;
  }

  // The emitter of a cloud of soft orange dots that stand still where they
  // spawn in an area of `area` units a side, `size` units wide and high, and
  // live five seconds (its graphs initialised before).
  void MakeCloudEmitter(emb_effect_descriptor *e, float area, float size) {
    const uint32_t set = e->core.graph_set_index;
    for (uint32_t p :
         {embEmitterGraph_base_velocity, embEmitterGraph_variation_velocity, embEmitterGraph_base_weight,
          embEmitterGraph_variation_weight, embEmitterGraph_variation_width, embEmitterGraph_variation_height,
          embEmitterGraph_property_splatter, embEmitterGraph_overtime_velocity, embEmitterGraph_overtime_weight})
      Constant(set, p, 0.0f);
    for (uint32_t p : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      Constant(set, p, area);
    for (uint32_t p :
         {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height, embEmitterGraph_overtime_intensity})
      Constant(set, p, 1.0f);
    Constant(set, embEmitterGraph_base_life, 5000.0f);
    Constant(set, embEmitterGraph_overtime_blendfactor, 1.0f);
    Constant(set, embEmitterGraph_base_width, size);
    Constant(set, embEmitterGraph_base_height, size);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    ControlsOf(e).emission_type = embEmissionType_area;
    ControlsOf(e).image_hash = AddDot(255, 140, 30);
  }

  // Runs the editor to its end with the Khronos validation layer checking
  // every frame (its messages go to the program's output, with stdout and
  // stderr in one file); its exit status.
  int Run(const std::vector<std::string> &args, std::string *out) {
    const std::string log = folder_.File("stdout.txt");
    const int status = WaitForEditorProgram(SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, folder_.path(), log, log,
                                                               {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}));
    *out = ReadWholeFile(log);
    return status;
  }

  bool Load(const std::string &png, ProgramImage *image) {
    int channels = 0;
    unsigned char *pixels = stbi_load(png.c_str(), &image->width, &image->height, &channels, 4);
    if (!pixels) return false;
    image->rgba.assign(pixels, pixels + size_t(image->width) * size_t(image->height) * 4);
    stbi_image_free(pixels);
    return true;
  }

  std::vector<uint8_t> dot_png_;
  ScratchFolder folder_;
};
