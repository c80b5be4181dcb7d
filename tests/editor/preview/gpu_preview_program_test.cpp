// The editor program under a display (Xvfb) on lavapipe with a library whose
// only emitter runs on the GPU: a plume of green dots pushed sideways by a
// Wind force, with colour graphs and an intensity graph over their lives. The
// library is made here with the runtime's writer; the editor opens it with
// --open, gives the effect its user spawn location, and its screenshot shows
// the green sprites in the preview, drawn from the GPU particle shader's
// instances, with no message of the validation layer. A second library's
// Disc emitter spawns at the preview's user spawn location, so the GPU makes
// its particles from the spawn blocks; its orange sprites show as well. A fast spray of the same dots, run once on
// the GPU and once on the CPU, is drawn between two updates where its
// particles are between their two positions, and the two runs draw it at the
// same places.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "runtime/stage/tick_fixture.h"
#include "support/editor_program.h"
#include "support/png_writer.h"
#include "support/scratch_folder.h"
#include "editor/preview/preview_program_fixture.h"

namespace {

class GpuPreviewProgram : public PreviewProgramFixture {
 protected:
  GpuPreviewProgram() : PreviewProgramFixture("emb_gpu_preview_program") {}

  // 80 dots a second from a 2-unit icosphere at the origin, rising slowly under
  // drag and pushed along x by a Wind, living 5 s, 0.6 units wide, fading
  // from full intensity to a half over their lives; the emitter runs on the
  // GPU.
  std::string WritePlumeLibrary() {
    // Graph sets with every graph, as the editor makes them.
    emb_effect_descriptor *effect = FullStill("Plume", 1, 80.0f);
    emb_effect_descriptor *e = effect->children[0];
    e->emitter_flags |= embEmitterFlag_run_on_gpu;
    e->core.gpu_capacity = 1024;
    const uint32_t set = e->core.graph_set_index;
    for (uint32_t p :
         {embEmitterGraph_variation_velocity, embEmitterGraph_base_weight, embEmitterGraph_variation_weight,
          embEmitterGraph_variation_width, embEmitterGraph_variation_height, embEmitterGraph_property_splatter,
          embEmitterGraph_overtime_weight, embEmitterGraph_overtime_gradient_mapper})
      Constant(set, p, 0.0f);
    for (uint32_t p : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      Constant(set, p, 2.0f);
    SetGraph(set, embEmitterGraph_overtime_intensity, {{0.0f, 1.0f}, {1.0f, 0.5f}});
    for (uint32_t p :
         {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height, embEmitterGraph_overtime_velocity,
          embEmitterGraph_overtime_blendfactor, embEmitterGraph_overtime_heat_response})
      Constant(set, p, 1.0f);
    Constant(set, embEmitterGraph_base_velocity, 0.3f);
    Constant(set, embEmitterGraph_base_life, 5000.0f);
    Constant(set, embEmitterGraph_base_width, 0.6f);
    Constant(set, embEmitterGraph_base_height, 0.6f);
    // Green colour graphs (the colour ramp of the emitter).
    Constant(set, embEmitterGraph_overtime_red, 0.1f);
    Constant(set, embEmitterGraph_overtime_green, 1.0f);
    Constant(set, embEmitterGraph_overtime_blue, 0.3f);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    // An icosphere: spawned on the CPU at the preview's user spawn location
    // and handed to the GPU as spawn records.
    ControlsOf(e).emission_type = embEmissionType_icosphere;
    ControlsOf(e).image_hash = AddDot(40, 230, 90);
    PropertiesOf(e).drag_half_life = 0.5f;
    emb_force *wind = emb__add_force(e, embForceKind_wind);
    EXPECT_NE(wind, nullptr);
    wind->space = 0;
    wind->delay = 0.0f;
    wind->direction[0] = 1.0f, wind->direction[1] = wind->direction[2] = 0.0f;
    wind->strength = 0.4f;
    return SaveLibrary("plume.emb");
  }

  // 150 orange dots a second over a filled disc 3 units across that the GPU
  // spawns at the preview's user spawn location: a Disc emitter that runs on
  // the GPU, its particles rising inside a cone, with variation in speed,
  // life and size.
  std::string WriteDiscLibrary() {
    emb_effect_descriptor *effect = FullStill("Disc", 1, 150.0f);
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    emb_effect_descriptor *e = effect->children[0];
    e->emitter_flags |= embEmitterFlag_run_on_gpu;
    e->core.gpu_capacity = 2048;
    const uint32_t set = e->core.graph_set_index;
    // Round dots: no stretch along the motion.
    for (uint32_t p :
         {embEmitterGraph_base_weight, embEmitterGraph_variation_weight, embEmitterGraph_property_splatter,
          embEmitterGraph_overtime_weight, embEmitterGraph_overtime_gradient_mapper, embEmitterGraph_overtime_stretch})
      Constant(set, p, 0.0f);
    Constant(set, embEmitterGraph_property_emitter_width, 3.0f);
    Constant(set, embEmitterGraph_property_emitter_height, 2.0f);
    Constant(set, embEmitterGraph_property_emitter_depth, 2.0f);
    Constant(set, embEmitterGraph_property_emission_range, 0.5f);
    for (uint32_t p : {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height,
                       embEmitterGraph_overtime_velocity, embEmitterGraph_overtime_blendfactor,
                       embEmitterGraph_overtime_heat_response, embEmitterGraph_overtime_intensity})
      Constant(set, p, 1.0f);
    Constant(set, embEmitterGraph_base_velocity, 0.4f);
    Constant(set, embEmitterGraph_variation_velocity, 0.2f);
    Constant(set, embEmitterGraph_base_life, 4000.0f);
    Constant(set, embEmitterGraph_variation_life, 1000.0f);
    Constant(set, embEmitterGraph_base_width, 0.4f);
    Constant(set, embEmitterGraph_base_height, 0.4f);
    Constant(set, embEmitterGraph_variation_width, 0.2f);
    Constant(set, embEmitterGraph_variation_height, 0.2f);
    // Orange colour graphs.
    Constant(set, embEmitterGraph_overtime_red, 1.0f);
    Constant(set, embEmitterGraph_overtime_green, 0.5f);
    Constant(set, embEmitterGraph_overtime_blue, 0.05f);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    e->property_flags |= embPropertyFlag_fill_area;
    ControlsOf(e).emission_type = embEmissionType_disc;
    ControlsOf(e).image_hash = AddDot(255, 140, 20);
    PropertiesOf(e).emission_direction = 3;
    return SaveLibrary("disc.emb");
  }

  // Pixels of the Preview window (from under its tab strip to above the
  // status bar, over the left 60% of the window; see the CPU emitter's
  // screenshot test) that pass the colour test, and their x extent.
  template <typename Test>
  static size_t CountInPreview(const ProgramImage &image, Test test, int *min_x, int *max_x) {
    const int left = 4, right = image.width * 6 / 10, top = 100, bottom = image.height - 45;
    size_t n = 0;
    *min_x = image.width, *max_x = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (test(image.at(x, y))) {
          ++n;
          *min_x = std::min(*min_x, x);
          *max_x = std::max(*max_x, x);
        }
    return n;
  }
};

TEST_F(GpuPreviewProgram, DrawsTheSpritesOfAGpuEmitterWithAForceAndAColourGraph) {
  const std::string library_path = WritePlumeLibrary();
  const std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preview_gpu_particles.png";
  std::remove(png.c_str());
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
         "show_about_at_start=0\nshow_help_window=0\n";
  std::string out;
  ASSERT_EQ(Run({"--open", library_path, "--quit-after-frames", "120", "--screenshot", png}, &out), 0) << out;
  EXPECT_NE(out.find("previewing \"Plume\""), std::string::npos) << out;
  EXPECT_EQ(out.find("GPU emitters are not drawn"), std::string::npos) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  int width = 0, height = 0, channels = 0;
  unsigned char *pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr) << out;
  std::vector<uint8_t> image(pixels, pixels + size_t(width) * size_t(height) * 4);
  stbi_image_free(pixels);
  ASSERT_GE(width, 320);
  ASSERT_GE(height, 240);

  // The Preview window: from under its tab strip to above the status bar,
  // over the left 60% of the window (see the CPU emitter's screenshot test).
  // The dots are green (the background, the grid and the interface are
  // greys and blue-greys), around the middle of the view.
  const int left = 4, right = width * 6 / 10, top = 100, bottom = height - 45;
  size_t green = 0;
  int min_x = width, max_x = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint8_t *p = &image[(size_t(y) * size_t(width) + size_t(x)) * 4];
      if (p[1] > 90 && p[1] > p[0] + 40 && p[1] > p[2] + 25) {
        ++green;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
      }
    }
  EXPECT_GT(green, 400u) << "the GPU emitter's sprites, in the colour of its graphs" << out.substr(0, 4000);
  EXPECT_GT(max_x - min_x, 40) << "spread over the view";
}

TEST_F(GpuPreviewProgram, DrawsAGpuDiscEmitterWhoseParticlesTheGpuSpawns) {
  const std::string library_path = WriteDiscLibrary();
  const std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preview_gpu_spawn_disc.png";
  std::remove(png.c_str());
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
         "show_about_at_start=0\nshow_help_window=0\n";
  std::string out;
  ASSERT_EQ(Run({"--open", library_path, "--quit-after-frames", "120", "--screenshot", png}, &out), 0) << out;
  EXPECT_NE(out.find("previewing \"Disc\""), std::string::npos) << out;
  EXPECT_EQ(out.find("GPU emitters are not drawn"), std::string::npos) << out;
  EXPECT_EQ(out.find("runs on the CPU"), std::string::npos) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  ProgramImage image;
  ASSERT_TRUE(Load(png, &image)) << out;
  ASSERT_GE(image.width, 320);
  ASSERT_GE(image.height, 240);
  // Orange: red well above green, green well above blue (the background,
  // the grid and the interface are greys and blue-greys).
  int min_x = 0, max_x = 0;
  const size_t orange = CountInPreview(
      image, [](const uint8_t *p) { return p[0] > 120 && p[0] > p[1] + 30 && p[1] > p[2] + 30; }, &min_x, &max_x);
  EXPECT_GT(orange, 400u) << "the GPU-spawned sprites, in the colour of their graphs" << out.substr(0, 4000);
  EXPECT_GT(max_x - min_x, 60) << "spread over the disc";
}

// The program's screenshots of a frame with an update and of the next one,
// without, on the stepped clock (half an update period a frame); with the
// stage updates counted in each.
struct SprayFrames {
  ProgramImage images[2];
  long long updates[2] = {-1, -1};
};

class GpuSprayProgram : public GpuPreviewProgram {
 protected:
  // 60 dots a second from a 1-unit icosphere, blown along x by a strong
  // Wind, living 0.5 s: far enough apart between two updates to show where
  // they are drawn. The library holds this one effect; its emitter runs on
  // the GPU or on the CPU.
  std::string WriteSprayLibrary(bool gpu, const char *file) {
    if (!spray_) MakeSpray();
    emb_effect_descriptor *e = spray_->children[0];
    if (gpu)
      e->emitter_flags |= embEmitterFlag_run_on_gpu;
    else
      e->emitter_flags &= ~uint32_t(embEmitterFlag_run_on_gpu);
    return SaveLibrary(file);
  }
  void MakeSpray() {
    emb_effect_descriptor *effect = FullStill("Spray", 1, 60.0f);
    emb_effect_descriptor *e = effect->children[0];
    e->core.gpu_capacity = 1024;
    const uint32_t set = e->core.graph_set_index;
    for (uint32_t p :
         {embEmitterGraph_variation_velocity, embEmitterGraph_base_weight, embEmitterGraph_variation_weight,
          embEmitterGraph_variation_width, embEmitterGraph_variation_height, embEmitterGraph_property_splatter,
          embEmitterGraph_overtime_weight, embEmitterGraph_overtime_gradient_mapper, embEmitterGraph_variation_life})
      Constant(set, p, 0.0f);
    for (uint32_t p : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      Constant(set, p, 1.0f);
    for (uint32_t p : {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height,
                       embEmitterGraph_overtime_velocity, embEmitterGraph_overtime_blendfactor,
                       embEmitterGraph_overtime_heat_response, embEmitterGraph_overtime_intensity})
      Constant(set, p, 1.0f);
    Constant(set, embEmitterGraph_base_velocity, 0.5f);
    Constant(set, embEmitterGraph_base_life, 500.0f);
    Constant(set, embEmitterGraph_base_width, 0.35f);
    Constant(set, embEmitterGraph_base_height, 0.35f);
    Constant(set, embEmitterGraph_overtime_red, 0.1f);
    Constant(set, embEmitterGraph_overtime_green, 1.0f);
    Constant(set, embEmitterGraph_overtime_blue, 0.3f);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    ControlsOf(e).emission_type = embEmissionType_icosphere;
    ControlsOf(e).image_hash = AddDot(40, 230, 90);
    emb_force *wind = emb__add_force(e, embForceKind_wind);
    EXPECT_NE(wind, nullptr);
    wind->space = 0;
    wind->delay = 0.0f;
    wind->direction[0] = 1.0f, wind->direction[1] = wind->direction[2] = 0.0f;
    wind->strength = 40.0f;
    spray_ = effect;
  }

  void RunSpray(bool gpu, SprayFrames *frames) {
    const std::string name = gpu ? "spray_gpu" : "spray_cpu";
    const std::string library_path = WriteSprayLibrary(gpu, (name + ".emb").c_str());
    const std::string first = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preview_" + name + ".png";
    const std::string next = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preview_" + name + "_next.png";
    std::remove(first.c_str());
    std::remove(next.c_str());
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
           "show_about_at_start=0\nshow_help_window=0\nresimulate_on_edit=1\n";
    // The two runs draw the same random numbers: each stage is seeded from
    // its own clock, and selecting the emitter with "resimulate_on_edit" on
    // restarts the effect on the preview seed.
    std::string out;
    ASSERT_EQ(Run({"--open", library_path, "--select", "Spray/Emitter0", "--quit-after-frames", "80", "--screenshot",
                   first, "--screenshot-next", next, "--frame-step-us", "8334"},
                  &out),
              0)
        << out;
    EXPECT_NE(out.find("previewing \"Spray\""), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
    for (int i = 0; i < 2; ++i) {
      const std::string label = i == 0 ? "Screenshot frame: " : "Next screenshot frame: ";
      const size_t at = out.find(label);
      ASSERT_NE(at, std::string::npos) << out;
      frames->updates[i] = std::atoll(out.c_str() + at + label.size());
      ASSERT_TRUE(Load(i == 0 ? first : next, &frames->images[i])) << out;
    }
  }

  // The green dots of the preview area (as in the plume's screenshot).
  static std::vector<uint8_t> DotMask(const ProgramImage &image, size_t *lit) {
    std::vector<uint8_t> mask(size_t(image.width) * size_t(image.height), 0);
    *lit = 0;
    for (int y = 100; y < image.height - 45; ++y)
      for (int x = 4; x < image.width * 6 / 10; ++x) {
        const uint8_t *p = image.at(x, y);
        if (p[1] > 90 && p[1] > p[0] + 40 && p[1] > p[2] + 25) {
          mask[size_t(y) * size_t(image.width) + size_t(x)] = 1;
          ++*lit;
        }
      }
    return mask;
  }
  emb_effect_descriptor *spray_ = nullptr;
  static size_t Differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
  }
};

TEST_F(GpuSprayProgram, GpuSpritesMoveBetweenUpdatesToWhereTheCpuDrawsThem) {
  SprayFrames gpu, cpu;
  RunSpray(true, &gpu);
  if (HasFatalFailure()) return;
  RunSpray(false, &cpu);
  if (HasFatalFailure()) return;
  for (const SprayFrames *f : {&gpu, &cpu}) {
    // The stepped clock starts the timer empty: even frames run an update.
    EXPECT_EQ(f->updates[0], 1) << "the first frame ran an update";
    EXPECT_EQ(f->updates[1], 0) << "the next ran none";
    ASSERT_EQ(f->images[0].width, gpu.images[0].width);
    ASSERT_EQ(f->images[0].height, gpu.images[0].height);
    ASSERT_EQ(f->images[1].width, gpu.images[0].width);
  }
  size_t lit[4];
  const std::vector<uint8_t> masks[4] = {DotMask(gpu.images[0], &lit[0]), DotMask(gpu.images[1], &lit[1]),
                                         DotMask(cpu.images[0], &lit[2]), DotMask(cpu.images[1], &lit[3])};
  for (size_t n : lit) EXPECT_GT(n, 1000u) << "the spray covers pixels";
  // Without an update the dots still move on: drawn further along between
  // the two updates.
  EXPECT_GT(Differing(masks[0], masks[1]), lit[0] / 10) << "the GPU sprites move on a frame without an update";
  EXPECT_GT(Differing(masks[2], masks[3]), lit[2] / 10) << "the CPU sprites move on a frame without an update";
  // Both frames show the GPU and the CPU sprites at the same places.
  EXPECT_LT(Differing(masks[0], masks[2]), lit[2] / 50) << "the frame with the update";
  EXPECT_LT(Differing(masks[1], masks[3]), lit[3] / 50) << "the frame between the updates";
}

}  // namespace
