// The editor program under a display (Xvfb) on lavapipe with an effect
// library open: the library is made here with the runtime's writer (a still
// cloud of sprites), the editor opens it with --open (read once, its images
// given one set of GPU textures) and its screenshot shows the background
// colour, the ground grid and the sprites of the CPU emitter in the preview
// below the menu bar, drawn with those textures, with no message of the
// validation layer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "runtime/stage/tick_fixture.h"
#include "library/images_internal.h"
#include "support/png_writer.h"
#include "support/editor_program.h"
#include "support/scratch_folder.h"
#include <xxhash.h>

namespace {

std::string read(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t *at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

class PreviewProgram : public TickTest {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    TickTest::SetUp();
  }

  // A still cloud of sprites (a 2-unit cube at the origin, 40 a second, long
  // lives, 0.6 units wide) saved as a package.
  std::string WriteCloudLibrary() {
    emb_effect_descriptor *effect = Effect("Cloud", 1);
    emb_effect_descriptor *e = effect->children[0];
    // Graph sets with every graph, as the editor makes them.
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(effect->core.transform_graph_set_index, p, 0.0f);
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(effect->core.graph_set_index, p, 1.0f);
    effect->core.loop_length = 0.0f;
    effect->warmup_time = 0.0f;
    Quiet(e, 40.0f);
    const uint32_t set = e->core.graph_set_index;
    for (uint32_t p :
         {embEmitterGraph_base_velocity, embEmitterGraph_variation_velocity, embEmitterGraph_base_weight,
          embEmitterGraph_variation_weight, embEmitterGraph_variation_width, embEmitterGraph_variation_height,
          embEmitterGraph_property_splatter, embEmitterGraph_overtime_velocity, embEmitterGraph_overtime_weight})
      Constant(set, p, 0.0f);
    for (uint32_t p : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      Constant(set, p, 2.0f);
    for (uint32_t p :
         {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height, embEmitterGraph_overtime_intensity})
      Constant(set, p, 1.0f);
    Constant(set, embEmitterGraph_base_life, 5000.0f);
    Constant(set, embEmitterGraph_base_width, 0.6f);
    Constant(set, embEmitterGraph_base_height, 0.6f);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    ControlsOf(e).emission_type = embEmissionType_area;
    ControlsOf(e).image_hash = AddDot();
    std::string path = folder_.File("cloud.emb");
    auto bytes_of = [](const emb_image_data *, const void **bytes, uint64_t *size, void *user) {
      const std::vector<uint8_t> &png = *static_cast<const std::vector<uint8_t> *>(user);
      *bytes = png.data();
      *size = png.size();
      return true;
    };
    EXPECT_TRUE(emb_SaveEffectLibrary(library, path.c_str(), bytes_of, &dot_png_));
    return path;
  }

  // A 32 x 32 orange dot with a soft edge, registered as the library reader
  // registers an image.
  uint64_t AddDot() {
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
        uint8_t *p = &pixels[size_t(y * 32 + x) * 4];
        p[0] = 255, p[1] = 140, p[2] = 30;
        p[3] = uint8_t(255.0f * std::clamp(1.4f - 1.4f * d, 0.0f, 1.0f));
      }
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
  std::vector<uint8_t> dot_png_;

  // Runs the editor to its end with the Khronos validation layer checking
  // every frame (its messages go to the program's output, with stdout and
  // stderr in one file); its exit status.
  int Run(const std::vector<std::string> &args, std::string *out) {
    const std::string log = folder_.File("stdout.txt");
    const int status = WaitForEditorProgram(SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, folder_.path(), log, log,
                                                               {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}));
    *out = read(log);
    return status;
  }

  bool Load(const std::string &png, Image *image) {
    int channels = 0;
    unsigned char *pixels = stbi_load(png.c_str(), &image->width, &image->height, &channels, 4);
    if (!pixels) return false;
    image->rgba.assign(pixels, pixels + size_t(image->width) * size_t(image->height) * 4);
    stbi_image_free(pixels);
    return true;
  }

  ScratchFolder folder_{"emb_preview_program"};
};

bool is_background(const uint8_t *p) {
  // (0.094, 0.11, 0.12) in 8 bits: 24, 28, 31 (30.6), one step of rounding either way.
  return std::abs(int(p[0]) - 24) <= 1 && std::abs(int(p[1]) - 28) <= 1 && std::abs(int(p[2]) - 31) <= 1;
}

}  // namespace

// With bloom (the default) and without it: the same picture, each frame from
// a cached graph (built once, or again when the swapchain is rebuilt).
class PreviewProgramBloom : public PreviewProgram, public ::testing::WithParamInterface<bool> {};

TEST_P(PreviewProgramBloom, ShowsTheBackgroundTheGridAndTheSpritesOfACpuEmitter) {
  const bool bloom = GetParam();
  const std::string library_path = WriteCloudLibrary();
  const std::string png =
      std::string(EMB_TEST_OUTPUT_DIR) + (bloom ? "/editor_preview_screenshot.png" : "/editor_preview_no_bloom.png");
  std::remove(png.c_str());
  // The About window of a first start would dim the frame, and the help
  // window would share the dock area.
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
         "show_about_at_start=0\nshow_help_window=0\n";
  std::string out;
  std::vector<std::string> args = {"--open", library_path, "--quit-after-frames", "90", "--screenshot", png};
  if (!bloom) args.push_back("--no-bloom");
  ASSERT_EQ(Run(args, &out), 0) << out;
  size_t built = out.find("Main frame graph: built ");
  ASSERT_NE(built, std::string::npos) << out;
  EXPECT_LE(std::atoi(out.c_str() + built + 24), 3) << "90 frames from the cache: " << out;
  EXPECT_NE(out.find("previewing \"Cloud\""), std::string::npos) << out;
  // The library is read once, by the open job, and its images have one set
  // of GPU textures (the dot and the default image), which the preview draws.
  const size_t loaded = out.find("Library: loaded " + library_path + " (2 images).");
  ASSERT_NE(loaded, std::string::npos) << out;
  EXPECT_EQ(out.find("Library: loaded ", loaded + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Library: 2 GPU textures for its images."), std::string::npos) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  Image image;
  ASSERT_TRUE(Load(png, &image)) << out;
  ASSERT_GE(image.width, 320);
  ASSERT_GE(image.height, 240);

  // The Preview window is docked at the left of the dock area ("Modern"), from
  // under its tab strip (about 95 pixels from the top) to above the status
  // bar, over at least the left 60% of the window. Its top rows look past the
  // grid's fade distance: nothing but the background colour.
  const int left = 4, right = image.width * 6 / 10, top = 100, bottom = image.height - 45;
  size_t background = 0, top_pixels = 0;
  for (int y = top; y < top + image.height / 20; ++y)
    for (int x = left; x < right; ++x, ++top_pixels) background += is_background(image.at(x, y));
  EXPECT_GT(background, top_pixels * 95 / 100) << "the background colour above the horizon";

  // The lower half holds the floor: grid lines are grey, lighter than the
  // background and without its blue cast, in long runs across the view.
  size_t grid = 0, sprites = 0;
  for (int y = image.height / 2; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint8_t *p = image.at(x, y);
      bool lighter = p[0] > 24 + 8 && p[1] > 28 + 8 && p[2] > 31 + 8;
      bool grey = std::abs(int(p[0]) - int(p[1])) < 12 && std::abs(int(p[1]) - int(p[2])) < 12;
      grid += lighter && grey;
    }
  EXPECT_GT(grid, size_t(right - left) * 2) << "grid lines on the floor";

  // Sprites: orange dots around the centre of the preview.
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint8_t *p = image.at(x, y);
      sprites += p[0] > 150 && p[1] > 50 && p[1] < p[0] - 40 && p[2] < p[1] - 20;
    }
  EXPECT_GT(sprites, 400u) << "the emitter's sprites";
}

INSTANTIATE_TEST_SUITE_P(BloomOnAndOff, PreviewProgramBloom, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Bloom" : "NoBloom"; });
