// Debug text, rectangles and profiling on a validated lavapipe device: the
// glyph quads of text (rows, replacement of characters outside the font),
// the cut at the overlay buffers' room, the overlay drawn into an off-screen
// image, GPU markers timed on lavapipe, the statistics of markers seen every
// other frame, and growable texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../context/context_fixture.h"
#include "commands/commands_internal.h"
#include "orzo/text.h"
#include "support/offscreen_image.h"
#include "support/png_writer.h"
#include "support/window_pixels.h"

namespace {

constexpr uint32_t kOverlayFlags =
    ORZO_CONTEXT_INFO_DEBUG_OVERLAY | ORZO_CONTEXT_INFO_GPU_TIMESTAMPS | ORZO_CONTEXT_INFO_CPU_TIMING;

// The overlay text of one row (quads at y whose glyph is not the block),
// left to right, from x on.
std::string RowText(orzo_context *context, float y, float from_x = 0) {
  std::vector<std::pair<float, char>> glyphs;
  uint32_t count = orzo_VectorCount(context->overlay_vertex_list);
  for (uint32_t q = 0; q + 3 < count; q += 4) {
    const orzo_overlay_vertex &v = context->overlay_vertex_list[q];
    if (v.y == y && v.x >= from_x && v.glyph != ORZO_OVERLAY_BLOCK_GLYPH) glyphs.push_back({v.x, char(32 + v.glyph)});
  }
  std::sort(glyphs.begin(), glyphs.end());
  std::string text;
  for (auto &g : glyphs) text += g.second;
  return text;
}

class OverlayTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_under_test_ = Headless(Info(kOverlayFlags));
    ASSERT_NE(context_under_test_, nullptr) << Log();
    ASSERT_NE(context_under_test_->flags & ORZO_CONTEXT_DEBUG_OVERLAY, 0u) << Log();
    ASSERT_NE(context_under_test_->flags & ORZO_CONTEXT_GPU_TIMESTAMPS, 0u) << Log();
  }
  uint32_t Vertices() const { return orzo_VectorCount(context_under_test_->overlay_vertex_list); }
  uint32_t Indexes() const { return orzo_VectorCount(context_under_test_->overlay_index_list); }
  const orzo_overlay_vertex &Vertex(uint32_t i) const { return context_under_test_->overlay_vertex_list[i]; }

  orzo_context *context_under_test_ = nullptr;
};

TEST_F(OverlayTest, TextRowsAndReplacedCharacters) {
  orzo_DrawDebugText(context_under_test_, 20, 30, 0xFF00FF00u, "A\nB%c", char(200));
  ASSERT_EQ(Vertices(), 12u);
  ASSERT_EQ(Indexes(), 18u);
  // A at (20, 30); B a row lower at the same x; then '?' beside it.
  EXPECT_EQ(Vertex(0).x, 20.0f);
  EXPECT_EQ(Vertex(0).y, 30.0f);
  EXPECT_EQ(Vertex(0).glyph, uint32_t('A' - 32));
  EXPECT_EQ(Vertex(4).x, 20.0f);
  EXPECT_EQ(Vertex(4).y, 38.0f);
  EXPECT_EQ(Vertex(4).glyph, uint32_t('B' - 32));
  EXPECT_EQ(Vertex(8).x, 28.0f);
  EXPECT_EQ(Vertex(8).glyph, uint32_t('?' - 32)) << "character 200 shows as '?'";
  // Mirrored texture coordinates, the colour on every vertex, and the six
  // indexes of each quad.
  const float u[4] = {1, 0, 0, 1}, v[4] = {0, 0, 1, 1}, dx[4] = {0, 8, 8, 0}, dy[4] = {0, 0, 8, 8};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(Vertex(4 + k).u, u[k]);
    EXPECT_EQ(Vertex(4 + k).v, v[k]);
    EXPECT_EQ(Vertex(4 + k).x, 20 + dx[k]);
    EXPECT_EQ(Vertex(4 + k).y, 38 + dy[k]);
    EXPECT_EQ(Vertex(4 + k).colour, 0xFF00FF00u);
  }
  const uint32_t quad[6] = {0, 1, 2, 2, 3, 0};
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(context_under_test_->overlay_index_list[12 + k], 8 + quad[k]);
}

TEST_F(OverlayTest, TextPastTheBuffersRoomIsCutWithOneLogLine) {
  std::string line(1000, 'x');
  uint32_t calls = ORZO_OVERLAY_VERTEX_ROOM / 4 / 1000 + 3;
  for (uint32_t i = 0; i < calls; ++i)
    orzo_DrawDebugText(context_under_test_, 0, float(i), 0xFFFFFFFFu, "%s", line.c_str());
  EXPECT_LE(Vertices(), ORZO_OVERLAY_VERTEX_ROOM);
  EXPECT_GT(Vertices() + 4, ORZO_OVERLAY_VERTEX_ROOM) << "filled up to the last whole quad";
  EXPECT_EQ(Vertices() % 4, 0u);
  EXPECT_EQ(Indexes(), Vertices() / 4 * 6);
  orzo__add_debug_rectangle(context_under_test_, 0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_LE(Vertices(), ORZO_OVERLAY_VERTEX_ROOM);
  std::string log = Log();
  size_t first = log.find("Debug overlay full");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Debug overlay full", first + 1), std::string::npos) << "one line a frame";

  // Drawing copies exactly the lists into the fixed buffers and empties them.
  OffscreenImage target(device_, 16, 16);
  auto pixels = target.Render(context_under_test_, [&](orzo_command_list &list) {
    EXPECT_EQ(orzo__draw_debug_overlay_sized(&list, 16, 16), 1);
  });
  EXPECT_FALSE(pixels.empty());
  EXPECT_EQ(Vertices(), 0u);
  EXPECT_EQ(Indexes(), 0u);
}

TEST_F(OverlayTest, OverlayDrawsRectanglesAndGlyphsIntoTheTarget) {
  OffscreenImage target(device_, 64, 32);
  orzo__add_debug_rectangle(context_under_test_, 4, 4, 12, 10, 0xFF0000FFu);  // opaque red
  orzo_DrawDebugText(context_under_test_, 32, 8, 0xFFFFFFFFu, "%c", 127);  // the solid block glyph
  auto pixels = target.Render(context_under_test_, [&](orzo_command_list &list) {
    EXPECT_EQ(orzo__draw_debug_overlay_sized(&list, 64, 32), 1);
  });
  ASSERT_EQ(pixels.size(), 64u * 32);
  auto at = [&](uint32_t x, uint32_t y) { return pixels[y * 64 + x]; };
  EXPECT_EQ(Red(at(8, 8)), 255);
  EXPECT_EQ(Green(at(8, 8)), 0);
  EXPECT_EQ(at(2, 2), 0u) << "outside the rectangle stays clear";
  EXPECT_EQ(at(20, 8), 0u);
  EXPECT_GT(Green(at(35, 11)), 200) << "inside the block glyph";
  // Nothing queued: nothing is drawn.
  target.Render(context_under_test_,
                [&](orzo_command_list &list) { EXPECT_EQ(orzo__draw_debug_overlay_sized(&list, 64, 32), 0); });
}

TEST_F(OverlayTest, GpuMarkersAreTimedOnTheDevice) {
  orzo_gpu_timestamps *t = context_under_test_->timestamps;
  ASSERT_EQ(orzo_BeginFrame(context_under_test_), 1) << Log();
  OffscreenImage target(device_, 256, 256);
  target.Render(context_under_test_, [&](orzo_command_list &list) {
    orzo_BeginGPUMarker(&list, "Outer %d", 1);
    orzo_BeginGPUMarker(&list, "Inner");
    orzo__add_debug_rectangle(context_under_test_, 0, 0, 256, 256, 0xFF202020u);
    orzo__draw_debug_overlay_sized(&list, 256, 256);
    orzo_EndGPUMarker(&list);
    orzo_EndGPUMarker(&list);
  });
  ASSERT_EQ(orzo_EndFrame(context_under_test_, nullptr), 1);
  ASSERT_EQ(orzo_BeginFrame(context_under_test_), 1) << "reads the previous frame's timestamps";
  ASSERT_EQ(t->stat_count, 2u) << Log();
  std::map<std::string, orzo_gpu_stat> stats;
  for (uint32_t i = 0; i < t->stat_count; ++i) stats[t->stats[i].name] = t->stats[i];
  ASSERT_TRUE(stats.count("Outer 1"));
  ASSERT_TRUE(stats.count("Inner"));
  EXPECT_EQ(stats["Outer 1"].depth, 1u);
  EXPECT_EQ(stats["Inner"].depth, 2u);
  EXPECT_GT(stats["Outer 1"].mean_us, 0.0);
  EXPECT_GT(stats["Inner"].mean_us, 0.0);
  EXPECT_GT(t->frame_total_us, 0.0);
  EXPECT_GE(t->frame_total_us, stats["Inner"].mean_us);
  ASSERT_EQ(orzo_EndFrame(context_under_test_, nullptr), 1);
}

TEST_F(OverlayTest, AMarkerWithOneQueryLeftIsIgnored) {
  orzo_gpu_timestamps *t = context_under_test_->timestamps;
  uint32_t f = context_under_test_->frame_in_flight & 1;
  context_under_test_->timestamps_written[f] = t->capacity - 1;
  orzo_command_list list{};
  list.context = context_under_test_;
  list.timestamps = t;
  orzo_BeginGPUMarker(&list, "Too late");
  EXPECT_EQ(context_under_test_->timestamps_written[f], t->capacity - 1);
  EXPECT_EQ(t->open_depth, 0u);
  orzo_EndGPUMarker(&list);  // nothing open: nothing happens
  context_under_test_->timestamps_written[f] = 0;
}

// Every other frame: an interval of 2, shown as 50 % in the GPU profile.
TEST_F(OverlayTest, AnEntryTimedEveryOtherFrameShowsFiftyPercent) {
  orzo_gpu_timestamps *t = context_under_test_->timestamps;
  t->period = 1000.0f;  // one tick: one microsecond
  for (int frame = 0; frame < 60; ++frame) {
    uint32_t pairs = frame % 2 ? 2 : 1;
    const char *names[2] = {"Always", "Sometimes"};
    for (uint32_t p = 0; p < pairs; ++p) {
      std::snprintf(t->labels[0][p].name, 64, "%s", names[p]);
      t->labels[0][p].depth = 0;
      t->labels[0][p].skipped = 0;
      t->labels[0][p].queue_type = 1;
      t->results[0][2 * p] = 100;
      t->results[0][2 * p + 1] = 100 + 40 * (p + 1);
    }
    orzo__fold_gpu_timestamps(context_under_test_, 0, pairs * 2);
  }
  ASSERT_EQ(t->stat_count, 2u);
  EXPECT_STREQ(t->stats[0].name, "Always");
  EXPECT_NEAR(t->stats[0].interval, 1.0, 1e-9);
  EXPECT_NEAR(t->stats[1].interval, 2.0, 1e-6);
  EXPECT_NEAR(t->stats[1].mean_us, 80.0, 1e-6);
  orzo__draw_gpu_profile(context_under_test_);
  // Rows start at 42 under the CPU line when CPU timing has entries, else 30.
  float top = context_under_test_->cpu_timing->stat_count ? 42 : 30;
  EXPECT_EQ(RowText(context_under_test_, top + 1, 0), "Always   40.0us");
  EXPECT_EQ(RowText(context_under_test_, top + 13, 250), " 50%");
  // Frames of 40 and 80 us alternate: the smoothed total lies between.
  std::string title = RowText(context_under_test_, 19);
  ASSERT_EQ(title.rfind("GPU Profile - Total: ", 0), 0u) << title;
  double total = std::atof(title.c_str() + 21);
  EXPECT_GT(total, 40.0);
  EXPECT_LT(total, 80.0);
  EXPECT_EQ(title.substr(title.size() - 2), "us");
}

// In a presented frame: the overlay is recorded in the render pass that
// writes the swapchain of the frame's graph, and its rectangle and glyph
// show in the window the X server holds; a task may draw it itself, or the
// executor does at the end of the group.
void draw_overlay_task(orzo_command_list *list, void *) { orzo__draw_debug_overlay(list); }
void clear_only_task(orzo_command_list *, void *) {}

void ExpectOverlayInAPresentedFrame(ContextTest *test, orzo_device *device, orzo_context *context, GLFWwindow *window,
                                    orzo_pass_task task, const char *png) {
  MoveWindowForReadback(window, 1060, 40);
  bool shown = false;
  std::vector<uint32_t> pixels;
  for (int frame = 0; frame < 4; ++frame) {
    orzo_UpdateDevice(device);
    if (!orzo_BeginFrame(context)) continue;
    orzo__add_debug_rectangle(context, 10, 10, 40, 30, 0xFF0000FFu);  // opaque red
    orzo_DrawDebugText(context, 80, 20, 0xFF00FF00u, "%c", 127);  // the solid block glyph, green
    ASSERT_EQ(orzo_BeginFrameGraph(context, "overlay", nullptr), 1);
    orzo_ImportSwapchainResource();
    orzo_BeginRenderPass("overlay");
    orzo_ConnectSwapChainOutput();
    orzo_SetPassTask(task, nullptr);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    ASSERT_EQ(orzo_EndFrame(context, graph), 1);
    EXPECT_EQ(orzo_VectorCount(context->overlay_vertex_list), 0u) << "drawn and emptied";
    shown = true;
  }
  ASSERT_TRUE(shown);
  orzo_WaitForIdleDevice(device);
  // The driver hands the presented image to the X server on a connection of
  // its own, so the server may show it a moment after the GPU is idle: the
  // window is read again (for at most five seconds) until the frame is there.
  for (int attempt = 0; attempt < 100; ++attempt) {
    pixels = ReadWindowPixels(window, 160, 120);
    if (pixels.empty() || ((pixels[20 * 160 + 25] >> 16) & 0xFF) > 200u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (pixels.empty()) GTEST_SKIP() << "the X library cannot be loaded";
  std::vector<uint32_t> rgba(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i)
    rgba[i] = 0xFF000000u | ((pixels[i] >> 16) & 0xFF) | (pixels[i] & 0xFF00) | ((pixels[i] & 0xFF) << 16);
  stbi_write_png(png, 160, 120, 4, rgba.data(), 160 * 4);
  auto at = [&](uint32_t x, uint32_t y) { return pixels[y * 160 + x]; };
  EXPECT_GT((at(25, 20) >> 16) & 0xFF, 200u) << "inside the red rectangle";
  EXPECT_LT((at(25, 20) >> 8) & 0xFF, 60u);
  EXPECT_GT((at(83, 23) >> 8) & 0xFF, 200u) << "inside the green block glyph";
  EXPECT_LT((at(5, 5) >> 16) & 0xFF, 60u) << "away from both nothing is lit";
  EXPECT_LT((at(120, 90) >> 8) & 0xFF, 60u);
  (void)test;
}

// Without CPU timing and GPU timestamps no profile panel covers them.
TEST_F(ContextTest, OverlayShowsInAPresentedFrame) {
  orzo_context *context = Windowed(160, 120, Info(ORZO_CONTEXT_INFO_DEBUG_OVERLAY));
  if (!context) GTEST_SKIP() << "no window can be opened here";
  ExpectOverlayInAPresentedFrame(this, device_, context, (GLFWwindow *)window_.window, draw_overlay_task,
                                 EMB_TEST_OUTPUT_DIR "/overlay_presented_frame.png");
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(ContextTest, TheExecutorDrawsTheOverlayInTheSwapchainGroup) {
  orzo_context *context = Windowed(160, 120, Info(ORZO_CONTEXT_INFO_DEBUG_OVERLAY));
  if (!context) GTEST_SKIP() << "no window can be opened here";
  ExpectOverlayInAPresentedFrame(this, device_, context, (GLFWwindow *)window_.window, clear_only_task,
                                 EMB_TEST_OUTPUT_DIR "/overlay_drawn_by_the_executor.png");
  EXPECT_EQ(ValidationMessages(), "");
}

TEST(GrowableText, SetFormatAndAppend) {
  alignas(16) static unsigned char memory[64 << 10];
  orzo_tlsf_allocator *allocator = orzo_tlsf_create(memory, sizeof memory);
  char *text = nullptr;
  EXPECT_EQ(orzo_AppendTextf(allocator, &text, "%s", ""), -1) << "an empty result changes nothing";
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(orzo_AppendTextf(allocator, &text, "frame %d", 4), 7);
  EXPECT_EQ(orzo_AppendTextf(allocator, &text, "/%s", "two"), 4);
  EXPECT_STREQ(text, "frame 4/two");
  EXPECT_EQ(orzo_VectorCount(text), 12u) << "one terminating zero";
  EXPECT_EQ(orzo_SetTextf(allocator, &text, "%05d", 42), 5);
  EXPECT_STREQ(text, "00042");
  EXPECT_EQ(orzo_VectorCount(text), 6u);
  std::string longer(300, 'z');
  EXPECT_EQ(orzo_SetText(allocator, &text, longer.c_str()), 1);
  EXPECT_EQ(std::string(text), longer);
  EXPECT_EQ(orzo_SetText(allocator, &text, nullptr), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(allocator->used_blocks, 0u);
}

}  // namespace
