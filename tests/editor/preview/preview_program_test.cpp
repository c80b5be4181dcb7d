// The editor program under a display (Xvfb) on lavapipe with an effect
// library open: the library is made here with the runtime's writer (a still
// cloud of sprites), the editor opens it with --open (read once, its images
// given one set of GPU textures) and its screenshot shows the background
// colour, the ground grid and the sprites of the CPU emitter in the preview
// below the menu bar, drawn with those textures, with no message of the
// validation layer. A second library with a selected Cylinder emitter and a
// Vortex shows the viewport widgets over the preview.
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

#include "core/cameras.h"
#include "graphs/graph_sets_internal.h"
#include "library/editing_internal.h"
#include "orzo/camera.h"
#include "runtime/stage/tick_fixture.h"
#include "library/images_internal.h"
#include "library/records_internal.h"
#include "support/png_writer.h"
#include "support/editor_program.h"
#include "support/scratch_folder.h"
#include "editor/preview/preview_program_fixture.h"
#include <xxhash.h>

namespace {

using Image = ProgramImage;

class PreviewProgram : public PreviewProgramFixture {
 protected:
  PreviewProgram() : PreviewProgramFixture("emb_preview_program") {}

  // A still cloud of sprites (a 2-unit cube at the origin, 40 a second, long
  // lives, 0.6 units wide, or a box and sprites of the given sizes) saved as
  // a package; with a floor height given, the effect's preview camera puts
  // the floor there (cloud_camera_ then points at those settings).
  struct Cloud {
    float width, height, depth, sprite;
  };
  std::string WriteCloudLibrary(const float *floor_height = nullptr, Cloud box = {2.0f, 2.0f, 2.0f, 0.6f}) {
    emb_effect_descriptor *effect = Effect("Cloud", 1);
    if (floor_height) {
      EXPECT_NE(emb__add_effect_camera_settings(library, effect), EMB_NO_INDEX);
      cloud_camera_ = effect->preview_camera;
      library->preview_cameras.data[cloud_camera_].floor_height = *floor_height;
    }
    emb_effect_descriptor *e = effect->children[0];
    // Graph sets with every graph, as the editor makes them.
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(effect->core.transform_graph_set_index, p, 0.0f);
    if (floor_height) {
      // The selection stands the effect where the camera's view ray meets
      // the floor (the default camera: at (0, 3.5, 7.5), 30 degrees down);
      // the effect's own offset takes the cloud back to the origin, below a
      // floor raised above it.
      const float drop = 3.5f - *floor_height;
      Constant(effect->core.transform_graph_set_index, embTransformGraph_translate_y, -*floor_height);
      Constant(effect->core.transform_graph_set_index, embTransformGraph_translate_z, -(7.5f - drop * 1.7320508f));
    }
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
    Constant(set, embEmitterGraph_property_emitter_width, box.width);
    Constant(set, embEmitterGraph_property_emitter_height, box.height);
    Constant(set, embEmitterGraph_property_emitter_depth, box.depth);
    for (uint32_t p :
         {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height, embEmitterGraph_overtime_intensity})
      Constant(set, p, 1.0f);
    Constant(set, embEmitterGraph_base_life, 5000.0f);
    // Alpha blended (blend factor 1), so overlapping dots keep their colour.
    Constant(set, embEmitterGraph_overtime_blendfactor, 1.0f);
    Constant(set, embEmitterGraph_base_width, box.sprite);
    Constant(set, embEmitterGraph_base_height, box.sprite);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    ControlsOf(e).emission_type = embEmissionType_area;
    ControlsOf(e).image_hash = AddDot(255, 140, 30);
    return SaveLibrary("cloud.emb");
  }
  uint32_t cloud_camera_ = EMB_NO_INDEX;
};

bool is_sprite(const uint8_t *p) { return p[0] > 150 && p[1] > 50 && p[1] < p[0] - 40 && p[2] < p[1] - 20; }

// Grid lines are grey, lighter than the background and without its blue cast.
bool is_grid_line(const uint8_t *p) {
  bool lighter = p[0] > 24 + 8 && p[1] > 28 + 8 && p[2] > 31 + 8;
  bool grey = std::abs(int(p[0]) - int(p[1])) < 12 && std::abs(int(p[1]) - int(p[2])) < 12;
  return lighter && grey;
}

// Within a few steps of the background: a grid line's faint edge at most.
bool near_background(const uint8_t *p) {
  return std::abs(int(p[0]) - 24) <= 6 && std::abs(int(p[1]) - 28) <= 6 && std::abs(int(p[2]) - 31) <= 6;
}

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
  EXPECT_NE(out.find("Preview ribbons: 0 batches computed, 0 drawn."), std::string::npos)
      << "an effect without ribbons computes and draws none: " << out;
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

  // The Preview window is docked in the middle of the dock area ("Modern"),
  // right of the Library window's column, from under its tab strip (about 95
  // pixels from the top) to above the status bar. Its top rows look past the
  // grid's fade distance: nothing but the background colour. Bloom's widest
  // level lifts it by a few steps around a full cloud (how full depends on
  // how much time the 90 frames took). The image starts below the tool row;
  // the statistics rows sit in its top right corner.
  const int left = image.width * 23 / 100, right = image.width * 7 / 10, top = 132, bottom = image.height - 45;
  size_t background = 0, top_pixels = 0;
  for (int y = top; y < top + image.height / 40; ++y)
    for (int x = left + image.width / 10; x < right - 150; ++x, ++top_pixels)
      background += bloom ? near_background(image.at(x, y)) : is_background(image.at(x, y));
  EXPECT_GT(background, top_pixels * 95 / 100) << "the background colour above the horizon";

  // The lower half holds the floor: grid lines are grey, lighter than the
  // background and without its blue cast, in long runs across the view.
  size_t grid = 0, sprites = 0;
  for (int y = image.height / 2; y < bottom; ++y)
    for (int x = left; x < right; ++x) grid += is_grid_line(image.at(x, y));
  EXPECT_GT(grid, size_t(right - left) * 2) << "grid lines on the floor";

  // Sprites: orange dots around the centre of the preview, spread over the
  // cloud's 2-unit cube (a few hundred pixels across from this camera), not
  // piled on a few points: many 24-pixel cells of the view hold some.
  constexpr int kCell = 24;
  std::vector<bool> cells(size_t((right / kCell + 1) * (bottom / kCell + 1)), false);
  int low_x = right, high_x = left, low_y = bottom, high_y = top;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      if (!is_sprite(image.at(x, y))) continue;
      ++sprites;
      cells[size_t((y / kCell) * (right / kCell + 1) + x / kCell)] = true;
      low_x = std::min(low_x, x), high_x = std::max(high_x, x);
      low_y = std::min(low_y, y), high_y = std::max(high_y, y);
    }
  EXPECT_GT(sprites, 400u) << "the emitter's sprites";
  EXPECT_GT(high_x - low_x, 150) << "sprites across the cloud's width: " << png;
  EXPECT_GT(high_y - low_y, 150) << "and its height: " << png;
  EXPECT_GT(std::count(cells.begin(), cells.end(), true), 40) << "sprites all over the cloud: " << png;
}

INSTANTIATE_TEST_SUITE_P(BloomOnAndOff, PreviewProgramBloom, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Bloom" : "NoBloom"; });

// The emitter's colour graph tints its sprites: the orange dot through a
// cyan colour ramp (red 0, green and blue 1) draws green (the dot's green
// and blue), and no pixel keeps the dot's own orange.
TEST_F(PreviewProgram, SpritesShowTheColourOfTheEmittersColourGraph) {
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
         "show_about_at_start=0\nshow_help_window=0\n";
  WriteCloudLibrary();
  emb_effect_descriptor *cloud = emb_GetEffectFromPath(library, "Cloud");
  ASSERT_NE(cloud, nullptr);
  const uint32_t set = cloud->children[0]->core.graph_set_index;
  Constant(set, embEmitterGraph_overtime_red, 0.0f);
  Constant(set, embEmitterGraph_overtime_green, 1.0f);
  Constant(set, embEmitterGraph_overtime_blue, 1.0f);
  const std::string library_path = SaveLibrary("cyan.emb");
  const std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preview_colour_graph.png";
  std::remove(png.c_str());
  std::string out;
  ASSERT_EQ(Run({"--open", library_path, "--quit-after-frames", "90", "--screenshot", png, "--no-bloom"}, &out), 0)
      << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  Image image;
  ASSERT_TRUE(Load(png, &image)) << out;
  // The preview only: the Graphs window's orange tab lies below it.
  const int left = image.width * 23 / 100, right = image.width * 7 / 10, top = 132, bottom = image.height * 60 / 100;
  size_t tinted = 0, orange = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint8_t *p = image.at(x, y);
      tinted += p[1] > 100 && p[0] < 40 && p[1] > p[2] + 40;
      orange += is_sprite(p);
    }
  EXPECT_GT(tinted, 400u) << "the sprites in the ramp's colour";
  EXPECT_EQ(orange, 0u) << "no sprite in the image's own colour";
}

// The floor raised above the whole cloud (a flat one, at the height of the
// origin, of sprites 3 units wide, so that grid lines cross each of them):
// the grid lies between the camera and every sprite, and its lines (whose
// cores write depth) hide the sprites behind them, while the sprites show
// between the lines and right up to them, without a band of background
// along their soft edges. The same frame with the floor hidden tells where the sprites
// are: there, the lines cross the cloud.
TEST_F(PreviewProgram, GridLinesHideTheSpritesBelowTheFloor) {
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
         "show_about_at_start=0\nshow_help_window=0\nresimulate_on_edit=1\n";
  const float floor_height = 1.8f;
  WriteCloudLibrary(&floor_height, {4.0f, 0.2f, 4.0f, 3.0f});
  // The two runs are compared pixel by pixel, and each stage is seeded from
  // its own clock: one shot of 40 sprites, drawn after the selection of the
  // emitter with "resimulate_on_edit" on restarts the effect on the preview
  // seed, lands on the same points in both, however many updates each run
  // has had.
  emb_effect_descriptor *cloud = emb_GetEffectFromPath(library, "Cloud");
  ASSERT_NE(cloud, nullptr);
  emb_effect_descriptor *e = cloud->children[0];
  e->property_flags |= embPropertyFlag_single;
  ControlsOf(e).spawn_amount = 40;
  const std::string raised_path = SaveLibrary("raised.emb");
  library->preview_cameras.data[cloud_camera_].hide_floor = 1;
  const std::string hidden_path = SaveLibrary("hidden.emb");
  Image shots[2];
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "floor hidden" : "floor above the cloud");
    const std::string &library_path = hidden ? hidden_path : raised_path;
    const std::string png = std::string(EMB_TEST_OUTPUT_DIR) +
                            (hidden ? "/editor_preview_floor_hidden.png" : "/editor_preview_floor_raised.png");
    std::remove(png.c_str());
    std::string out;
    ASSERT_EQ(Run({"--open", library_path, "--select", "Cloud/Emitter0", "--quit-after-frames", "90", "--screenshot",
                   png, "--no-bloom"},
                  &out),
              0)
        << out;
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
    ASSERT_TRUE(Load(png, &shots[hidden])) << out;
  }
  const Image &raised = shots[0], &hidden = shots[1];
  ASSERT_EQ(raised.width, hidden.width);
  ASSERT_EQ(raised.height, hidden.height);
  const int left = raised.width * 23 / 100, right = raised.width * 7 / 10, top = 100, bottom = raised.height - 45;
  // In the frame without the floor; of them, lines and sprites with it, and
  // pixels of about the background's colour: the background showing through
  // where a line's faint edge hid the sprite.
  size_t sprites = 0, crossed = 0, shown = 0, dark = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      if (!is_sprite(hidden.at(x, y))) continue;
      ++sprites;
      const uint8_t *p = raised.at(x, y);
      crossed += is_grid_line(p);
      shown += is_sprite(p);
      // Only at the sprites' inside: their soft rims blend with the grid.
      bool inside = true;
      for (int dy = -3; dy <= 3 && inside; ++dy)
        for (int dx = -3; dx <= 3 && inside; ++dx) inside = is_sprite(hidden.at(x + dx, y + dy));
      dark += inside && near_background(p);
    }
  ASSERT_GT(sprites, 400u) << "the emitter's sprites";
  EXPECT_GT(crossed, sprites / 50) << "grid lines in front of the sprites";
  EXPECT_GT(shown, sprites / 2) << "the sprites between the lines";
  EXPECT_LT(dark, crossed / 10) << "no band of background along the lines over the sprites";
}

// ---------------------------------------------------------------------------
// The viewport widgets over the preview: a Cylinder emitter with a Vortex,
// selected, with "draw_outlines" on and the force shown as while the forces
// panel edits it. The emitter spawns nothing, so the picture is the same from
// run to run but for the widgets: a run without them is the reference.

namespace {

// The camera the test library carries: from (0, 3.5, 6.06) looking down 30
// degrees at the origin on the floor (y = 0), where a selected effect is
// placed.
emb_preview_camera_settings WidgetCamera() {
  emb_preview_camera_settings c{};
  c.position_y = 3.5f;
  c.position_z = 6.0621778f;
  c.pitch = -0.5235988f;
  c.yaw = -1.5707964f;
  c.fov = 1.0471976f;
  c.floor_height = 0.0f;
  c.isometric_scale = 5.0f;
  c.view_mode = 1;
  c.effect_z_offset = 100.0f;
  c.speed = 1.0f;
  return c;
}

// The pixel of a world point in a preview image of w x h (the preview's own
// view and projection, as its uniform block holds them).
bool ProjectToPreview(emb_vec3 point, float w, float h, float *x, float *y) {
  orzo_camera camera;
  orzo_CreateCamera(&camera);
  emb_editor::core::ApplyCameraSettings(WidgetCamera(), &camera);
  float view[16], projection[16];
  const orzo_vec3 centre = orzo_Vec3Set(camera.position.x + camera.front.x, camera.position.y + camera.front.y,
                                        camera.position.z + camera.front.z);
  orzo_LookAt(view, camera.position, centre, camera.up);
  orzo_Perspective(projection, camera.field_of_view, w / h, 0.1f, 10000.0f);
  projection[5] = -projection[5];
  const orzo_vec2 s = orzo_WorldToScreen(orzo_Vec3Set(point.x, point.y, point.z), w, h, projection, view);
  *x = s.x;
  *y = s.y;
  return s.x >= 0 && s.y >= 0;
}

bool is_teal(const uint8_t *p) { return p[1] > p[0] + 35 && p[2] > p[0] + 30; }
bool is_faint_white(const uint8_t *p, const uint8_t *before) {
  const int lift = (int(p[0]) + p[1] + p[2]) - (int(before[0]) + before[1] + before[2]);
  return lift > 60 && std::abs(int(p[0]) - int(p[1])) < 16 && std::abs(int(p[1]) - int(p[2])) < 16;
}

}  // namespace

class PreviewWidgetsProgram : public PreviewProgram {
 protected:
  // One effect "Widgets" with one emitter: a Cylinder 2 wide, 2 high and 2
  // deep that spawns nothing, and a Vortex about +Y of radius 1.5 in emitter
  // space at the emitter.
  std::string WriteWidgetLibrary() {
    emb_effect_descriptor *effect = Still("Widgets", 1, 0.0f);
    emb_effect_descriptor *e = effect->children[0];
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) {
      Constant(effect->core.transform_graph_set_index, p, 0.0f);
      Constant(e->core.transform_graph_set_index, p, 0.0f);
    }
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(effect->core.graph_set_index, p, 1.0f);
    Quiet(e, 0.0f);
    const uint32_t set = e->core.graph_set_index;
    for (uint32_t p : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      Constant(set, p, 2.0f);
    Constant(set, embEmitterGraph_property_arc_size, 6.2831855f);
    Constant(set, embEmitterGraph_property_arc_offset, 0.0f);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position | embPropertyFlag_fill_area);
    e->property_flags |= embPropertyFlag_emitter_handle_auto_center;
    ControlsOf(e).emission_type = embEmissionType_cylinder;
    emb_force *vortex = emb__add_force(e, embForceKind_vortex);
    EXPECT_NE(vortex, nullptr);
    if (vortex) {
      vortex->space = 2;
      vortex->flags |= 1u;
      vortex->origin[0] = vortex->origin[1] = vortex->origin[2] = 0.0f;
      vortex->axis[0] = vortex->axis[2] = 0.0f;
      vortex->axis[1] = 1.0f;
      vortex->strength = 1.0f;
      vortex->radius = 1.5f;
      vortex->delay = 0.0f;
      vortex->radial_ratio = 0.0f;
      vortex->axial_ratio = 0.0f;
      vortex->fluctuation = 0.0f;
    }
    if (effect->preview_camera >= library->preview_cameras.size) {
      effect->preview_camera = library->preview_cameras.size;
      EXPECT_NE(library->preview_cameras.push_back(WidgetCamera()), nullptr);
    } else {
      library->preview_cameras[effect->preview_camera] = WidgetCamera();
    }
    std::string path = folder_.File("widgets.emb");
    EXPECT_TRUE(emb_SaveEffectLibrary(library, path.c_str(), nullptr, nullptr));
    return path;
  }

  void WriteConfig(bool outlines) {
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
           "show_about_at_start=0\nshow_help_window=0\ndraw_outlines="
        << (outlines ? 1 : 0) << "\n";
  }
};

TEST_F(PreviewWidgetsProgram, ShowsTheEmitterOutlineAndTheVortexOverThePreview) {
  const std::string library_path = WriteWidgetLibrary();
  const std::string out_dir = EMB_TEST_OUTPUT_DIR;
  const std::string plain_png = out_dir + "/editor_preview_no_widgets.png";
  const std::string widgets_png = out_dir + "/editor_preview_widgets.png";
  std::remove(plain_png.c_str());
  std::remove(widgets_png.c_str());

  std::string out;
  WriteConfig(false);
  ASSERT_EQ(Run({"--open", library_path, "--quit-after-frames", "60", "--screenshot", plain_png, "--no-bloom"}, &out),
            0)
      << out;
  WriteConfig(true);
  ASSERT_EQ(Run({"--open", library_path, "--select", "Widgets/Emitter0", "--edit-force", "0", "--quit-after-frames",
                 "60", "--screenshot", widgets_png, "--no-bloom"},
                &out),
            0)
      << out;
  EXPECT_NE(out.find("previewing \"Widgets\""), std::string::npos) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  Image plain, widgets;
  ASSERT_TRUE(Load(plain_png, &plain)) << out;
  ASSERT_TRUE(Load(widgets_png, &widgets)) << out;
  ASSERT_EQ(plain.width, widgets.width);
  ASSERT_EQ(plain.height, widgets.height);

  // The preview image: its top rows show only the background colour (the
  // view looks past the grid's fade distance there); it spans the window's
  // middle part (right of the Library window's column) from below the tab
  // strip down to the Graphs window docked below it.
  const int probe_x = plain.width * 45 / 100;
  int top = 40;
  while (top < plain.height / 2 && !is_background(plain.at(probe_x, top))) ++top;
  int left = plain.width * 21 / 100;
  while (left < probe_x && !is_background(plain.at(left, top + 4))) ++left;
  int right = probe_x;
  while (right + 1 < plain.width && is_background(plain.at(right + 1, top + 4))) ++right;
  int bottom = plain.height - 1;
  // The Graphs window's tab shows its accent colour; the frame between is
  // neutral grey, and the preview has a blue cast.
  for (int y = top + 100; y < plain.height; ++y) {
    const uint8_t *p = plain.at(left + 8, y);
    if (p[0] > 120 && p[0] > p[1] + 50 && p[1] > p[2]) {
      bottom = y - 1;
      break;
    }
  }
  auto neutral = [](const uint8_t *p) { return p[0] == p[1] && p[1] == p[2]; };
  while (bottom > top && neutral(plain.at(left + 2, bottom))) --bottom;
  const float w = float(right - left + 1), h = float(bottom - top + 1);
  ASSERT_GT(w, 300.0f);
  ASSERT_GT(h, 200.0f);

  // The preview's changed pixels: outline and force colours (the Insights
  // window beside it shows the selection too).
  size_t changed = 0, teal = 0, white = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const uint8_t *a = plain.at(x, y), *b = widgets.at(x, y);
      if (std::abs(int(a[0]) - b[0]) + std::abs(int(a[1]) - b[1]) + std::abs(int(a[2]) - b[2]) <= 6) continue;
      ++changed;
      teal += is_teal(b);
      white += is_faint_white(b, a);
    }
  EXPECT_GT(teal, 1000u) << "the vortex's rings, side lines and arrows";
  EXPECT_GT(white, 500u) << "the cylinder's outline";
  EXPECT_GT(teal + white, changed * 3 / 4) << "nothing but the widgets changed";

  // At the projected points: the cylinder's outline rings (radius 1 at heights
  // 0 and 2; the auto-centred handle puts the lower ring at the emitter) and
  // the vortex's rings (radius 1.5 at heights -1.5 and 1.5). Each point
  // finds its colour within a few pixels.
  auto near = [&](emb_vec3 point, bool want_teal) {
    float px, py;
    if (!ProjectToPreview(point, w, h, &px, &py)) return false;
    const int cx = left + int(px), cy = top + int(py);
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const int x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= widgets.width || y >= widgets.height) continue;
        if (want_teal ? is_teal(widgets.at(x, y)) : is_faint_white(widgets.at(x, y), plain.at(x, y))) return true;
      }
    return false;
  };
  int outline_hits = 0, vortex_hits = 0;
  for (int i = 0; i < 8; ++i) {
    const float t = float(i) / 8.0f * 6.2831855f + 0.3f;
    outline_hits += near({std::cos(t), 2.0f, std::sin(t)}, false);
    vortex_hits += near({1.5f * std::cos(t), -1.5f, 1.5f * std::sin(t)}, true);
  }
  EXPECT_GE(outline_hits, 6) << "the upper outline ring at its projected place";
  EXPECT_GE(vortex_hits, 6) << "the lower vortex ring at its projected place";
  std::printf("preview %dx%d at (%d, %d); changed %zu, teal %zu, white %zu; hits %d, %d\n", int(w), int(h), left, top,
              changed, teal, white, outline_hits, vortex_hits);
}
