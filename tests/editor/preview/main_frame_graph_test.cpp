// The main frame graph's depth buffer, built as on a cache miss against a
// one-queue environment (no device): "Preview Depth Buffer" is a kept image
// of the device's depth format and the preview's size, cleared by the
// background pass (the grid writes it) and loaded by the preview pass (the
// sprites test against it), in that order; with nothing but the background
// drawn it still gets the background pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "editor/preview/main_frame_graph_fixture.h"

namespace {

using namespace emb_editor;

class MainFrameGraphDepth : public MainFrameGraphFixture {
 protected:
  void SetUp() override { SetUpGraph(321.7f, 200.2f); }
};

TEST_F(MainFrameGraphDepth, TheGridWritesItAndTheSpritesLoadIt) {
  struct Case {
    const char *name;
    uint32_t features;
    uint32_t copy_flags;  // the image flags of usage hint 3 (copy source and destination)
  } const cases[] = {
      {"without bloom", kKeyPreviewDrawn | kKeyTonemap, 0},
      {"with bloom", kKeyPreviewDrawn | kKeyTonemap | kKeyBloom, 0x180},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orzo_frame_graph *graph = Build(c.features);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    const orzo_resource_node *depth = resource(graph, "Preview Depth Buffer");
    const orzo_resource_node *background = resource(graph, "Background Target");
    ASSERT_TRUE(depth && background);
    EXPECT_EQ(depth->image.format, kGraphDepthFormat) << "the device's depth format";
    EXPECT_EQ(depth->image.width, 321u);
    EXPECT_EQ(depth->image.height, 200u);
    EXPECT_EQ(depth->image.width, background->image.width);
    EXPECT_EQ(depth->image.mip_levels, 1u);
    EXPECT_EQ(depth->image.layers, 1u);
    EXPECT_EQ(depth->image.flags & 0x180, c.copy_flags);
    EXPECT_TRUE(depth->node_flags & ORZO_NODE_ESSENTIAL);

    const orzo_pass_node *grid = pass(graph, "Background Pass");
    const orzo_pass_node *sprites = pass(graph, "Preview Pass");
    ASSERT_TRUE(grid && sprites);
    const orzo_resource_usage *cleared = writes(grid, "Preview Depth Buffer");
    const orzo_resource_usage *loaded = writes(sprites, "Preview Depth Buffer");
    ASSERT_TRUE(cleared && loaded);
    EXPECT_EQ(cleared->kind, uint32_t(ORZO_USAGE_DEPTH_WRITE));
    EXPECT_EQ(cleared->load_op, 1u) << "cleared by its first writer";
    EXPECT_EQ(cleared->clear[0], 1.0f) << "to the far plane";
    EXPECT_EQ(loaded->kind, uint32_t(ORZO_USAGE_DEPTH_WRITE)) << "a depth attachment of the sprites' group";
    EXPECT_EQ(loaded->load_op, 0u) << "the grid's depth is loaded";
    ASSERT_NE(writes(grid, "Background Target"), nullptr);
    ASSERT_NE(writes(sprites, "Preview Tab Target"), nullptr);
    const int grid_at = executed_at(graph, grid), sprites_at = executed_at(graph, sprites);
    ASSERT_GE(grid_at, 0);
    EXPECT_GT(sprites_at, grid_at) << "the sprites test against the finished grid";
  }
}

// With neither the preview nor the sprite-data view drawn the background
// pass still runs; nothing reads its colour target, so its group keeps the
// depth buffer alone (a render group of no colour attachment).
TEST_F(MainFrameGraphDepth, BackgroundPassKeepsItWithNothingElseDrawn) {
  orzo_frame_graph *graph = Build(kKeyTonemap | kKeyBloom);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  EXPECT_EQ(resource(graph, "Preview Tab Target"), nullptr);
  EXPECT_EQ(pass(graph, "Preview Pass"), nullptr);
  const orzo_pass_node *grid = pass(graph, "Background Pass");
  ASSERT_NE(grid, nullptr);
  ASSERT_GE(executed_at(graph, grid), 0);
  const orzo_resource_usage *cleared = writes(grid, "Preview Depth Buffer");
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(cleared->kind, uint32_t(ORZO_USAGE_DEPTH_WRITE));
  const orzo_resource_node *depth = resource(graph, "Preview Depth Buffer");
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth->image.flags & 0x180, 0u) << "no bloom without the preview";
}

// The bloom chain: "Downsampler" and "Upsampler" each hold the key's level
// count as the mips of one preview-sized image, sized by PreviewTargetSize
// before each execution, and are storage images in the compute passes, as
// their shaders read and write them. Each pass finds its level count on its
// own graph's images.
TEST_F(MainFrameGraphDepth, BloomLevelsAreTheMipsOfTwoPreviewSizedImages) {
  orzo_frame_graph *graph = Build(kKeyPreviewDrawn | kKeyTonemap | kKeyBloom);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  const orzo_pass_node *down_pass = pass(graph, "Downsampler Pass"), *up_pass = pass(graph, "Upsampler Pass");
  ASSERT_NE(down_pass, nullptr);
  ASSERT_NE(up_pass, nullptr);
  EXPECT_EQ(down_pass->task_data, editor_.get()) << "no pass data shared between graphs";
  EXPECT_EQ(up_pass->task_data, editor_.get());
  for (const char *name : {"Downsampler", "Upsampler"}) {
    const orzo_resource_node *image = resource(graph, name);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(image->image.mip_levels, 7u) << name;
    EXPECT_EQ(image->image.width, 321u) << name;
    EXPECT_EQ(image->image.height, 200u) << name;
    EXPECT_EQ(image->image_provider, static_cast<orzo_image_provider>(emb_editor::PreviewTargetSize)) << name;
  }
  EXPECT_EQ(resource(graph, "Upsampler 0"), nullptr) << "no image per level";
  const orzo_resource_usage *read = orzo__table_find(up_pass->inputs, orzo__name_hash("Downsampler"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->kind, uint32_t(ORZO_USAGE_STORAGE_IMAGE_READ));
  for (const orzo_resource_usage *written : {writes(down_pass, "Downsampler"), writes(up_pass, "Upsampler")}) {
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->kind == ORZO_USAGE_STORAGE_IMAGE_WRITE ||
                written->kind == ORZO_USAGE_STORAGE_IMAGE_READ_WRITE);
  }
  EXPECT_TRUE(reads(pass(graph, "Final Render"), "Upsampler"));
  EXPECT_TRUE(reads(pass(graph, "Final Render"), "Preview Tab Target"));
}

// Two effects of other bloom level counts: each graph keeps the levels it
// was built with (its tasks read them from its own images), whichever was
// built last.
TEST_F(MainFrameGraphDepth, GraphsOfOtherBloomLevelCountsKeepTheirOwn) {
  auto build = [&](uint32_t mips, uint32_t tag) {
    editor_->preview.key = emb_editor::MainFrameGraphKey{};
    editor_->preview.key.features = kKeyPreviewDrawn | kKeyTonemap | kKeyBloom;
    editor_->preview.key.bloom_mips = mips;
    orzo_frame_graph_cache_key key{};
    key.width = tag;  // another cache entry
    return emb_editor::BuildMainFrameGraphForKey(editor_.get(), key);
  };
  orzo_frame_graph *three = build(3, 1);
  orzo_frame_graph *eight = build(8, 2);
  ASSERT_NE(three, nullptr);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(resource(three, "Downsampler")->image.mip_levels, 3u);
  EXPECT_EQ(resource(three, "Upsampler")->image.mip_levels, 3u);
  EXPECT_EQ(resource(eight, "Downsampler")->image.mip_levels, 8u);
  for (const orzo_frame_graph *graph : {three, eight}) {
    EXPECT_EQ(pass(graph, "Downsampler Pass")->task_data, editor_.get());
    EXPECT_EQ(pass(graph, "Upsampler Pass")->task_data, editor_.get());
  }
}

}  // namespace
