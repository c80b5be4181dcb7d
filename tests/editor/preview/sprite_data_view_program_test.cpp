// The editor program under Xvfb in the Sprite Data view (--sprite-data-view):
// a library the test writes with the runtime's writer (a still cloud of
// orange dots at the origin), whose current effect the editor records with
// the runtime and plays back through the sprite-data passes of its main
// frame graph, with the validation layer checking every frame. The
// screenshot (kept beside the test program) shows the played-back sprites
// over the background and the ground grid, and none of the live preview's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor/preview/preview_program_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "library/editing_internal.h"

namespace {

class SpriteDataViewProgram : public PreviewProgramFixture {
 protected:
  SpriteDataViewProgram() : PreviewProgramFixture("emb_sprite_data_view_program") {}

  // A still cloud of 0.6-unit dots in a 2-unit cube at the origin.
  std::string WriteCloudLibrary() {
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
    Quiet(e, 40.0f);
    MakeCloudEmitter(e, 2.0f, 0.6f);
    return SaveLibrary("cloud.emb");
  }
};

bool is_orange(const uint8_t *p) { return p[0] > 150 && p[1] > 50 && p[1] < p[0] - 40 && p[2] < p[1] - 20; }
// The played-back dots: no atlas yet, so light grey to white.
bool is_playback_dot(const uint8_t *p) {
  return p[0] > 110 && std::abs(int(p[0]) - int(p[1])) < 30 && std::abs(int(p[1]) - int(p[2])) < 30;
}
bool is_background(const uint8_t *p) {
  return std::abs(int(p[0]) - 24) <= 1 && std::abs(int(p[1]) - 28) <= 1 && std::abs(int(p[2]) - 31) <= 1;
}

TEST_F(SpriteDataViewProgram, ARecordedEffectPlaysBackInTheSpriteDataView) {
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
         "show_about_at_start=0\nshow_help_window=0\n";
  const std::string library_path = WriteCloudLibrary();
  const std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_sprite_data_view.png";
  std::remove(png.c_str());
  std::string out;
  ASSERT_EQ(Run({"--open", library_path, "--quit-after-frames", "90", "--screenshot", png, "--sprite-data-view"}, &out),
            0)
      << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  EXPECT_EQ(out.find("could not be recorded"), std::string::npos) << out;
  ProgramImage image;
  ASSERT_TRUE(Load(png, &image)) << out;
  // The canvas, below the tool row and the panel's row (whose toggle and
  // slider grab are orange).
  const int left = image.width * 23 / 100, right = image.width * 7 / 10, top = 170, bottom = image.height * 60 / 100;
  size_t dots = 0, orange = 0, background = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint8_t *p = image.at(x, y);
      dots += is_playback_dot(p);
      orange += is_orange(p);
      background += is_background(p);
    }
  EXPECT_GT(dots, 300u) << "the played-back sprites";
  EXPECT_EQ(orange, 0u) << "the live preview's sprites are not drawn";
  EXPECT_GT(background, 1000u) << "around them the background";
}

}  // namespace
