// The editor program under a display (Xvfb) on lavapipe with a library whose
// only emitter runs on the GPU: a plume of green dots pushed sideways by a
// Wind force, with colour graphs and an intensity graph over their lives. The
// library is made here with the runtime's writer; the editor opens it with
// --open, gives the effect its user spawn location, and its screenshot shows
// the green sprites in the preview, drawn from the GPU particle shader's
// instances, with no message of the validation layer.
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

}  // namespace
