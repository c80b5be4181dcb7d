// The post-effect chain without a device: the stack hash (against libxxhash),
// the glow mip count, pass counts and the active test, the passes the chain
// adds to a frame graph (names, inputs and outputs, the glow's four passes,
// the mask view), the pass walk of the tasks and the push constants of every
// effect type and of the alpha conversion.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/preview/main_frame_graph_fixture.h"
#include "postfx/post_effect_passes.h"

namespace {

using namespace emb_editor;

// Runs the post-effect chain's builder on the graph fixture of the base class. A test fills stack_
// through Add, points target 0 at it through Aim, then either calls BuildChain and inspects the
// finished graph or calls the counting, hashing and push constant functions directly. Aim has to
// come before BuildChain, because the builder is given a target index and takes the stack,
// background and mask settings from that target.
class PostEffectPassesTest : public MainFrameGraphFixture {
 protected:
  void SetUp() override {
    // The memory pool is 16 << 20 bytes, that is 16 MiB, and has to exist before the graph and the
    // stack are set up. A fatal failure here makes googletest skip the test body, so tests need
    // not check for it again.
    ASSERT_NE(emb_InitialiseMemory(size_t(16) << 20, nullptr), nullptr);
    SetUpGraph(64, 64);
    CreatePostEffectPipelines(editor_.get());
  }
  void TearDown() override {
    // The stack gives its storage back while the runtime that holds the pool is still up;
    // emb_EndEmberloom therefore comes last, after the base fixture and the editor are gone.
    stack_.free();
    MainFrameGraphFixture::TearDown();
    editor_.reset();
    emb_EndEmberloom();
  }

  // The reference points into the stack's own storage, which may move when the stack grows, so it
  // must not be used after another Add. A disabled effect keeps its place in the stack and only
  // loses its flag.
  PostEffect &Add(int32_t type, bool enabled = true) {
    PostEffect e = MakePostEffect(type);
    if (!enabled) e.flags &= ~uint32_t(PostEffectFlag_Enabled);
    return *stack_.push_back(e);
  }

  // Index 0 here must match the target index that BuildChain hands to BuildPostEffectPasses,
  // otherwise the settings made by Aim would not reach the builder.
  PostEffectTarget &Target() { return editor_->post_effects.targets[0]; }
  // The target stores the address of stack_, not a copy, so effects added after Aim are seen too.
  // With the defaults, no mask view and background 0, only an enabled effect can make the target
  // active.
  void Aim(bool mask_view = false, int32_t background = 0) {
    PostEffectTarget &t = Target();
    t.stack = &stack_;
    t.has_stack = true;
    t.input_name = "Sprite Sheet Tab Target";
    t.output_name = "Sprite Sheet Post FX";
    t.mask_view = mask_view;
    t.background_mode = background;
  }

  // The chain between two 64 x 64 images in a graph of its own; result_ is
  // what BuildPostEffectPasses returned.
  orzo_frame_graph *BuildChain(uint32_t bloom_mips = 0, orzo_image_provider provider = nullptr) {
    // A graph that cannot be started comes back as null, which is why the tests assert on the
    // result before they read its passes.
    if (!orzo_BeginComputeFrameGraph(nullptr, "Post FX test", nullptr)) return nullptr;
    const orzo_image_resource_info info{97, 0, 64, 64, 1, 1};
    orzo_AddTransientImageResource("Sprite Sheet Tab Target", &info);
    orzo_resource_node *out = orzo_AddTransientImageResource("Sprite Sheet Post FX", &info);
    // Nothing in this small graph reads the output image, so it is flagged essential to give the
    // chain a result that counts as used. TwoBlursChainFourPassesThroughTheNumberedImages relies
    // on this when it expects each blur to have been executed.
    orzo_FlagResourceEssential(out);
    // bloom_mips is handed over as given and not derived from the 64 x 64 size, so a test can ask
    // for 3, 2 or 0 levels whatever PostEffectBloomMipCount would say.
    result_ = BuildPostEffectPasses(editor_.get(), 0, "Sprite Sheet Tab Target", "Sprite Sheet Post FX", info,
                                    bloom_mips, provider);
    return orzo_EndFrameGraph();
  }

  // The cast holds only for passes added by the post-effect builder, whose task data is a
  // PostEffectPassRecord. Null is passed through for a missing pass, but the callers dereference
  // the result, so they must have found the pass first.
  const PostEffectPassRecord *RecordOf(const orzo_pass_node *p) const {
    return p ? static_cast<const PostEffectPassRecord *>(p->task_data) : nullptr;
  }

  PostEffectStack stack_{};
  const char *result_ = nullptr;
};

// ---------------------------------------------------------------------------
// Hash, mip count and pass count

TEST_F(PostEffectPassesTest, StackHashIsXxh64OfOneBytePerRenderingEffect) {
  // Null and empty stacks both give exactly 0 and not the hash of zero bytes, so 0 can be read as
  // "no effects".
  EXPECT_EQ(PostEffectStackHash(nullptr), 0u);
  EXPECT_EQ(PostEffectStackHash(&stack_), 0u);
  Add(PostEffectType_Blur);
  Add(PostEffectType_Glow, false);
  Add(PostEffectType_ImageLayer);
  // The top bit says enabled and the rest is the type: Blur is 0 and on, giving 0x80; Glow is 1
  // and off, giving 0x01; ImageLayer is 23 and on, giving 0x97. A disabled effect still
  // contributes its byte.
  const uint8_t bytes[3] = {0x80, 0x01, 0x80 | 23};
  EXPECT_EQ(PostEffectStackHash(&stack_), XXH64(bytes, sizeof bytes, 0xABCDEF99ull));
  // Only the first 16 count.
  stack_.clear();
  uint8_t sixteen[16];
  // Types 0 to 16 are added, but the expected bytes stop at 0x8F for type 15, so the seventeenth
  // effect must leave the hash unchanged.
  for (int i = 0; i < 17; ++i) Add(i % 24);
  for (int i = 0; i < 16; ++i) sixteen[i] = uint8_t(0x80 | i);
  EXPECT_EQ(PostEffectStackHash(&stack_), XXH64(sixteen, 16, 0xABCDEF99ull));
}

// The hash stands for the layout of the passes. Each change below is undone before the next one,
// so every comparison with base tests a single difference.
TEST_F(PostEffectPassesTest, StackHashFollowsLayoutNotValues) {
  Add(PostEffectType_Blur);
  Add(PostEffectType_Hue);
  const uint64_t base = PostEffectStackHash(&stack_);
  // A curve value, an image hash and a colour reach the shaders as data and change no pass, so
  // editing them must keep the hash.
  InitPostEffectCurve(&stack_[0].curves[0], 77.0f);
  stack_[1].image_hash = 1234;
  stack_[1].outline_color = 0x12345678;
  EXPECT_EQ(PostEffectStackHash(&stack_), base) << "values do not rebuild the graph";
  stack_[1].flags &= ~uint32_t(PostEffectFlag_Enabled);
  EXPECT_NE(PostEffectStackHash(&stack_), base) << "disabled";
  stack_[1].flags |= PostEffectFlag_Enabled;
  // Both effects are enabled, so the swap leaves the same two bytes in another order; a hash that
  // merely summed the bytes would miss it.
  std::swap(stack_[0], stack_[1]);
  EXPECT_NE(PostEffectStackHash(&stack_), base) << "reordered";
  std::swap(stack_[0], stack_[1]);
  stack_[1].type = PostEffectType_Tonemap;
  EXPECT_NE(PostEffectStackHash(&stack_), base) << "another type";
}

TEST_F(PostEffectPassesTest, BloomMipCountByFrameSize) {
  EXPECT_EQ(PostEffectBloomMipCount(nullptr, 64, 64), 0u);
  Add(PostEffectType_Blur);
  EXPECT_EQ(PostEffectBloomMipCount(&stack_, 64, 64), 0u) << "no glow";
  // No Add follows until the glow has been enabled through this reference, so it still points at
  // the stored effect when the flag is set.
  PostEffect &glow = Add(PostEffectType_Glow, false);
  EXPECT_EQ(PostEffectBloomMipCount(&stack_, 64, 64), 0u) << "a disabled glow";
  glow.flags |= PostEffectFlag_Enabled;
  // The smaller side decides: the count is the whole part of its base-2 logarithm plus 1, at most
  // 6, with a side of 0 treated as 1. For 100 x 7 the side is 7, log2 is 2 and a bit, so 3 levels;
  // 31 gives 5, 32 gives 6, and 64 would give 7 but is held at 6.
  struct Case {
    uint32_t w, h, mips;
  } const cases[] = {{1, 100, 1}, {0, 10, 1},  {2, 2, 2},   {3, 3, 2},   {4, 4, 3},
                     {100, 7, 3}, {31, 40, 5}, {32, 32, 6}, {64, 64, 6}, {4096, 2048, 6}};
  for (const Case &c : cases) EXPECT_EQ(PostEffectBloomMipCount(&stack_, c.w, c.h), c.mips) << c.w << " x " << c.h;
  // A glow past the 16th effect does not render.
  stack_.clear();
  for (int i = 0; i < 16; ++i) Add(PostEffectType_Hue);
  Add(PostEffectType_Glow);
  EXPECT_EQ(PostEffectBloomMipCount(&stack_, 64, 64), 0u);
}

TEST_F(PostEffectPassesTest, PassCountAndActiveTarget) {
  EXPECT_EQ(CountPostEffectPasses(nullptr), 0u);
  Aim();
  EXPECT_FALSE(PostEffectTargetActive(Target())) << "empty stack, no background, no mask view";
  Add(PostEffectType_Blur);
  Add(PostEffectType_Glow);
  Add(PostEffectType_Hue, false);
  Add(PostEffectType_Vignette);
  // Blur takes 2 passes, Glow 4 and Vignette 1, which makes 7; the disabled Hue takes none. The
  // alpha conversion passes at the two ends of the chain are not part of this count.
  EXPECT_EQ(CountPostEffectPasses(&stack_), 7u);
  EXPECT_TRUE(PostEffectTargetActive(Target()));
  stack_.clear();
  Add(PostEffectType_Hue, false);
  EXPECT_FALSE(PostEffectTargetActive(Target()));
  Target().background_mode = 2;
  EXPECT_TRUE(PostEffectTargetActive(Target()));
  // The background mode is put back first, so that the mask view alone has to make the target
  // active; the only effect left in the stack is disabled.
  Target().background_mode = 0;
  Target().mask_view = true;
  EXPECT_TRUE(PostEffectTargetActive(Target()));
  // Sixteen glows fill the 64 records.
  stack_.clear();
  // Twenty glows would need 80 passes, but only the first 16 effects render and no effect here
  // takes more than a glow's 4, so 16 x 4 = 64 records are enough.
  for (int i = 0; i < 20; ++i) Add(PostEffectType_Glow);
  EXPECT_EQ(CountPostEffectPasses(&stack_), 64u);
}

// A pass knows only its record number, so its task must recover the effect from the stack. Glow
// owns records 0 to 3, the disabled Hue none, Blur 4 and 5, and Tonemap 6. Record 5 thus gives
// effect 2, first pass 4 and sub pass 1, where the effect index counts the disabled entry too.
TEST_F(PostEffectPassesTest, TheTasksFindTheirEffectByWalkingTheStack) {
  Add(PostEffectType_Glow);
  Add(PostEffectType_Hue, false);
  Add(PostEffectType_Blur);
  Add(PostEffectType_Tonemap);
  struct Case {
    uint32_t record;
    bool found;
    uint32_t effect, first, sub;
  } const cases[] = {{0, true, 0, 0, 0}, {3, true, 0, 0, 3}, {4, true, 2, 4, 0},
                     {5, true, 2, 4, 1}, {6, true, 3, 6, 0}, {7, false, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.record);
    PostEffectPassPlace place;
    ASSERT_EQ(FindPostEffectPass(&stack_, c.record, &place), c.found);
    // For record 7, past the last pass, place is not read: it was declared without a value and the
    // lookup reported failure.
    if (!c.found) continue;
    EXPECT_EQ(place.effect, c.effect);
    EXPECT_EQ(place.first_pass, c.first);
    EXPECT_EQ(place.sub_pass, c.sub);
  }
}

TEST_F(PostEffectPassesTest, StartUpTablesAndRecords) {
  // The test makes no call of its own, so the names and records must be complete once SetUp has
  // run, before any graph is built.
  const PostEffectState &s = editor_->post_effects;
  EXPECT_STREQ(s.pass_names[0], "Post FX 0");
  EXPECT_STREQ(s.pass_names[63], "Post FX 63");
  EXPECT_STREQ(s.down_names[12], "Bloom Down 12");
  EXPECT_STREQ(s.up_names[63], "Bloom Up 63");
  for (uint32_t t = 0; t < kPostEffectTargetCount; ++t)
    for (uint32_t r = 0; r < kPostEffectPassRecords; ++r) {
      // Each record carries its editor, target and number, so a task that receives just one
      // pointer can get back to the stack it renders.
      EXPECT_EQ(s.records[t][r].editor, editor_.get());
      EXPECT_EQ(s.records[t][r].record_index, r);
      EXPECT_EQ(s.records[t][r].target_index, t);
    }
  EXPECT_STREQ(PostEffectShaderEntry(PostEffectType_Outline), "postfx_toon_comp.spv");
  EXPECT_STREQ(PostEffectComputeName(PostEffectType_AlphaDither), "Post FX Alpha Dither");
  // A glow has no shader of its own type; its passes are looked up under separate identifiers such
  // as kPostEffectBloomPrefilter, which the same two functions accept.
  EXPECT_EQ(PostEffectShaderEntry(PostEffectType_Glow), nullptr);
  EXPECT_STREQ(PostEffectShaderEntry(kPostEffectBloomPrefilter), "postfx_bloom_prefilter_comp.spv");
  EXPECT_STREQ(PostEffectComputeName(kPostEffectAlphaConvert), "Post FX Alpha Convert");
}

// ---------------------------------------------------------------------------
// Graph building

TEST_F(PostEffectPassesTest, NothingIsAddedWhenTheTargetIsInactive) {
  Aim();
  Add(PostEffectType_Blur, false);
  orzo_frame_graph *graph = BuildChain();
  ASSERT_NE(graph, nullptr);
  // The returned name tells the caller which image holds the result. With nothing to do it is the
  // input's name, so the caller can show the input directly and no pass or intermediate image is
  // created.
  EXPECT_STREQ(result_, "Sprite Sheet Tab Target");
  EXPECT_TRUE(graph->passes.empty());
  EXPECT_EQ(resource(graph, "Post FX Input"), nullptr);
}

TEST_F(PostEffectPassesTest, AnEmptyStackWithABackgroundOrMaskViewAddsOnlyTheFinalPass) {
  // With no effect there is nothing that needs straight alpha, so the first conversion is left out
  // and the final pass reads the original input. The mask view selects another pass name, but the
  // callback and the record stay the same.
  struct Case {
    bool mask;
    int32_t background;
    const char *pass;
  } const cases[] = {{false, 1, "Post FX To Premultiplied Alpha"}, {true, 0, "Post FX Mask"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pass);
    // Both settings are written again in every round, so the background of the first case does not
    // carry over into the mask case.
    Aim(c.mask, c.background);
    orzo_frame_graph *graph = BuildChain();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    EXPECT_STREQ(result_, "Sprite Sheet Post FX");
    ASSERT_EQ(pass_names(graph), std::vector<std::string>{c.pass});
    const orzo_pass_node *p = pass(graph, c.pass);
    EXPECT_TRUE(reads(p, "Sprite Sheet Tab Target"));
    EXPECT_NE(writes(p, "Sprite Sheet Post FX"), nullptr);
    EXPECT_EQ(p->task, PostEffectAlphaConvertCallback);
    EXPECT_EQ(RecordOf(p)->record_index, kPostEffectFinalRecord);
  }
}

TEST_F(PostEffectPassesTest, TwoBlursChainFourPassesThroughTheNumberedImages) {
  Aim(true);
  Add(PostEffectType_Blur);
  Add(PostEffectType_Blur);
  orzo_frame_graph *graph = BuildChain();
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  const std::vector<std::string> expected = {
      "Post FX To Straight Alpha", "Blur", "Blur", "Blur", "Blur", "Post FX Mask"};
  ASSERT_EQ(pass_names(graph), expected);
  const orzo_pass_node &straight = graph->passes[0];
  EXPECT_TRUE(reads(&straight, "Sprite Sheet Tab Target"));
  EXPECT_NE(writes(&straight, "Post FX Input"), nullptr);
  EXPECT_EQ(RecordOf(&straight)->record_index, kPostEffectToStraightRecord);
  // Pass e reads what the pass before it wrote and writes the image numbered e: the second blur's
  // first pass, e = 2, reads "Post FX 1" and writes "Post FX 2". The names come from the record
  // number and not from the effect's place in the stack.
  const char *inputs[4] = {"Post FX Input", "Post FX 0", "Post FX 1", "Post FX 2"};
  for (uint32_t e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const orzo_pass_node &p = graph->passes[1 + e];
    EXPECT_TRUE(reads(&p, inputs[e]));
    // After the first conversion a blur works on the straight-alpha copy only; reading the
    // original image again would mix in premultiplied colour.
    EXPECT_FALSE(reads(&p, "Sprite Sheet Tab Target"));
    EXPECT_NE(writes(&p, editor_->post_effects.pass_names[e]), nullptr);
    EXPECT_EQ(p.task, PostEffectCallback);
    EXPECT_EQ(RecordOf(&p)->record_index, e);
    EXPECT_GE(executed_at(graph, &p), 0);
  }
  const orzo_pass_node &last = graph->passes[5];
  EXPECT_TRUE(reads(&last, "Post FX 3"));
  EXPECT_NE(writes(&last, "Sprite Sheet Post FX"), nullptr);
}

TEST_F(PostEffectPassesTest, AGlowAddsItsFourPassesAndTwoMipChains) {
  Aim();
  Add(PostEffectType_Glow);
  Add(PostEffectType_ImageLayer);
  orzo_frame_graph *graph = BuildChain(3);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  const std::vector<std::string> expected = {"Post FX To Straight Alpha",     "Post FX Bloom Prefilter",
                                             "Post FX Bloom Downsample",      "Post FX Bloom Upsample",
                                             "Post FX Bloom Composite",       "Image Layer",
                                             "Post FX To Premultiplied Alpha"};
  ASSERT_EQ(pass_names(graph), expected);
  // The chains are numbered by the glow's first record. The glow is first in the stack here, so
  // that is 0; EveryImageOfTheChainIsSizedByTheProvider puts a blur in front and gets "Bloom Down
  // 2".
  for (const char *name : {"Bloom Down 0", "Bloom Up 0"}) {
    const orzo_resource_node *chain = resource(graph, name);
    ASSERT_NE(chain, nullptr) << name;
    EXPECT_EQ(chain->image.mip_levels, 3u) << name;
    EXPECT_EQ(chain->image.flags & 0x180, 0x180u) << name << ": copy source and destination";
    EXPECT_EQ(chain->image.width, 64u);
  }
  ASSERT_NE(resource(graph, "Post FX 3"), nullptr);
  EXPECT_EQ(resource(graph, "Post FX 3")->image.mip_levels, 1u);
  EXPECT_EQ(resource(graph, "Post FX 0"), nullptr) << "the glow's first three passes write its chains";
  const orzo_pass_node *prefilter = &graph->passes[1], *down = &graph->passes[2], *up = &graph->passes[3];
  const orzo_pass_node *composite = &graph->passes[4], *layer = &graph->passes[5];
  EXPECT_TRUE(reads(prefilter, "Post FX Input"));
  EXPECT_NE(writes(prefilter, "Bloom Down 0"), nullptr);
  // The downsample pass has the same chain as source and target, because it fills the smaller
  // levels from the larger ones inside one image.
  EXPECT_TRUE(reads(down, "Bloom Down 0"));
  EXPECT_NE(writes(down, "Bloom Down 0"), nullptr);
  EXPECT_TRUE(reads(up, "Bloom Down 0"));
  EXPECT_NE(writes(up, "Bloom Up 0"), nullptr);
  EXPECT_TRUE(reads(composite, "Bloom Up 0"));
  // The composite needs the glow's input as well as the blurred light, so the image that went into
  // the glow must stay untouched until this pass has read it.
  EXPECT_TRUE(reads(composite, "Post FX Input"));
  EXPECT_NE(writes(composite, "Post FX 3"), nullptr);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(RecordOf(&graph->passes[1 + i])->record_index, i);
  // The image layer reads the frame as rendered besides its input.
  EXPECT_TRUE(reads(layer, "Post FX 3"));
  EXPECT_TRUE(reads(layer, "Sprite Sheet Tab Target"));
  EXPECT_NE(writes(layer, "Post FX 4"), nullptr);
  EXPECT_EQ(RecordOf(layer)->record_index, 4u);
  EXPECT_TRUE(reads(&graph->passes[6], "Post FX 4"));
}

TEST_F(PostEffectPassesTest, WithoutMipsTheGlowChainsHaveOneLevel) {
  Aim();
  Add(PostEffectType_Glow);
  orzo_frame_graph *graph = BuildChain(0);
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(resource(graph, "Bloom Down 0"), nullptr);
  // A mip count of 0 is raised to 1, since an image cannot be made without any level.
  EXPECT_EQ(resource(graph, "Bloom Down 0")->image.mip_levels, 1u);
}

// Serves only as a recognisable address: the tests compare the pointer stored in the resource
// nodes and do not depend on what it returns.
orzo_image *no_image(orzo_context *, orzo_resource_node *) { return nullptr; }

TEST_F(PostEffectPassesTest, EveryImageOfTheChainIsSizedByTheProvider) {
  Aim();
  Add(PostEffectType_Blur);
  Add(PostEffectType_Glow);
  orzo_frame_graph *graph = BuildChain(2, no_image);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  // The blur uses records 0 and 1 and the glow 2 to 5, so the glow's chains end in 2 and its
  // composite writes "Post FX 5". "Post FX 2" to "Post FX 4" are not made.
  for (const char *name : {"Post FX Input", "Post FX 0", "Post FX 1", "Bloom Down 2", "Bloom Up 2", "Post FX 5"}) {
    const orzo_resource_node *node = resource(graph, name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->image_provider, no_image) << name;
  }
  EXPECT_EQ(resource(graph, "Sprite Sheet Post FX")->image_provider, nullptr) << "the caller's own image";
}

// ---------------------------------------------------------------------------
// Push constants

float f32_at(const uint8_t *b, uint32_t at) {
  // Copying the bytes avoids reading a float through a byte pointer, which alignment and aliasing
  // rules do not allow.
  float v;
  std::memcpy(&v, b + at, 4);
  return v;
}
uint32_t u32_at(const uint8_t *b, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, b + at, 4);
  return v;
}

TEST_F(PostEffectPassesTest, PushConstantsOfEveryTypeFromTheCurveValues) {
  // One field of the block: its byte offset, how to read it and the expected value. A double holds
  // each 32-bit integer exactly, so colours and floats can share the same column.
  struct Field {
    uint32_t at;
    bool is_float;
    double value;
  };
  struct Case {
    int32_t type;
    // Curve values can lie outside what a shader accepts, so several cases check clamping: a swirl
    // of 2000 degrees is held at 1440 before it is turned into radians. The radial blur sends 16
    // weights from byte 28, (1 - j / 15) to the power of the falloff: with falloff 2 that is 1,
    // then (14 / 15) squared, down to 0 at byte 88.
    std::vector<float> params;
    uint32_t size;
    std::vector<Field> fields;
  } const cases[] = {
      {PostEffectType_Blur, {3.6f}, 20, {{8, false, 1}, {12, false, 4}, {16, false, 1}}},
      {PostEffectType_Blur, {300}, 20, {{12, false, 256}}},
      {PostEffectType_RadialBlur,
       {0.25f, 2, 2, -1},
       92,
       {{8, false, 128},
        {12, false, 16},
        {16, true, 1.5},
        {20, true, -0.5},
        {24, true, 0.25},
        {28, true, 1},
        {32, true, (14.0 / 15) * (14.0 / 15)},
        {88, true, 0}}},
      {PostEffectType_Vignette, {0.3f, 2, -1}, 24, {{8, true, 0.3f}, {12, true, 1}, {16, true, 0}, {20, false, 0}}},
      {PostEffectType_WhiteMask, {0.5f}, 12, {{8, true, 3}}},
      {PostEffectType_Tonemap, {0.1f}, 12, {{8, true, 0.25}}},
      {PostEffectType_Outline,
       {40, 0.5f, 2},
       32,
       {{8, false, 32}, {12, false, 0}, {16, true, 0.5}, {20, true, 1}, {24, false, 0xff000000u}, {28, false, 1}}},
      {PostEffectType_AlphaDither, {-1, 0.5f}, 16, {{8, true, 0}, {12, true, 0.5}}},
      {PostEffectType_ColorGrade, {-9, 5, 0.5f, 2}, 24, {{8, true, -8}, {12, true, 4}, {16, true, 0.5}, {20, true, 1}}},
      {PostEffectType_AlphaLevels, {0.2f, 0.8f, 0, 1}, 24, {{16, true, 0.01f}}},
      {PostEffectType_Shatter, {1, 1, 0.3f, 0.4f}, 24, {{8, true, 1}, {12, true, 2}}},
      {PostEffectType_Sharpen, {6, 0, 0.1f}, 24, {{8, true, 5}, {12, true, 0.001f}, {20, false, 1}}},
      {PostEffectType_LumaFade, {0.1f, 0.2f, 3}, 20, {{8, true, 0.1f}, {12, true, 0.2f}, {16, true, 1}}},
      {PostEffectType_Hue, {270}, 12, {{8, true, 270 * 1.7453292e-2f}}},
      {PostEffectType_ChromaticAberration, {-3, 0.2f, 2}, 20, {{8, true, 0}, {12, true, 0.2f}, {16, true, 1.5}}},
      {PostEffectType_Dissolve,
       {0.5f, 0, 0.5f, 0, 1, 20, 0.25f},
       44,
       {{12, true, 1},
        {20, true, 0.001f},
        {24, true, 0.5},
        {28, true, 16},
        {32, true, 0.25},
        {36, false, 0xff1a80ffu},
        {40, false, 1}}},
      {PostEffectType_Swirl, {2000, 0.5f, 2, 0.5f, 0.5f}, 28, {{8, true, 1440 * 1.7453292e-2f}, {12, true, 0.5}}},
      {PostEffectType_NoiseDisplace,
       {8, 32, 1, 0.5f, 1},
       40,
       {{16, true, 0.6f}, {28, true, 2.7777777f}, {36, false, 1}}},
      {PostEffectType_Pinch, {-2, 0.5f, 0.5f, 0.5f}, 24, {{8, true, -1}}},
      {PostEffectType_ImageMask, {0.5f, 0.5f, 1, 0, 0, 1, 0, 1, 0}, 64, {{8, false, 0xFFFFFFFFu}}},
      {PostEffectType_ImageLayer, {0.5f, 0.5f, 1, 0, 1, 0, 0}, 76, {{8, false, 0xFFFFFFFFu}, {72, false, 0xFFFFFFFFu}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(kPostEffectCatalogue[c.type].key);
    PostEffect effect = MakePostEffect(c.type);
    // Slots a case does not list stay 0, so an expected value may also come from a parameter that
    // was left out.
    float params[kPostEffectParamSlots] = {};
    for (size_t i = 0; i < c.params.size(); ++i) params[i] = c.params[i];
    uint8_t block[128];
    // The return value is the block's size in bytes. The two indices, 11 and 22, differ so that a
    // swap of the first two fields would show.
    ASSERT_EQ(MakePostEffectPushConstants(effect, params, 1, true, 11, 22, block), c.size);
    EXPECT_EQ(u32_at(block, 0), 11u);
    EXPECT_EQ(u32_at(block, 4), 22u);
    for (const Field &f : c.fields) {
      SCOPED_TRACE(f.at);
      if (f.is_float)
        EXPECT_FLOAT_EQ(f32_at(block, f.at), float(f.value));
      else
        EXPECT_EQ(u32_at(block, f.at), uint32_t(f.value));
    }
  }
  float none[kPostEffectParamSlots] = {};
  uint8_t block[128];
  // A size of 0 means the type has no block here, which matches its missing shader entry.
  EXPECT_EQ(MakePostEffectPushConstants(MakePostEffect(PostEffectType_Glow), none, 0, false, 0, 0, block), 0u);
}

TEST_F(PostEffectPassesTest, PushConstantsFromTheEffectsOwnSettings) {
  float params[kPostEffectParamSlots] = {};
  uint8_t block[128];
  // Radial blur with falloff 0 sends 16 weights of 1.
  PostEffect radial = MakePostEffect(PostEffectType_RadialBlur);
  params[1] = 0;
  MakePostEffectPushConstants(radial, params, 0, false, 0, 0, block);
  // At falloff 0 the last weight is 0 to the power 0, which has to come out as 1 like the others.
  for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(f32_at(block, 28 + 4 * j), 1.0f) << j;
  // Vignette invert, outline placement out of range, seamless off.
  PostEffect vignette = MakePostEffect(PostEffectType_Vignette);
  vignette.flags |= PostEffectFlag_Invert;
  MakePostEffectPushConstants(vignette, params, 0, false, 0, 0, block);
  EXPECT_EQ(u32_at(block, 20), 1u);
  PostEffect outline = MakePostEffect(PostEffectType_Outline);
  outline.outline_placement = 2;
  MakePostEffectPushConstants(outline, params, 0, false, 0, 0, block);
  EXPECT_EQ(u32_at(block, 12), 2u);
  EXPECT_EQ(u32_at(block, 28), 0u);
  EXPECT_EQ(u32_at(block, 8), 1u) << "thickness at least 1";
  // An unknown placement falls back to 0 here and is not clamped to 2, unlike the text reader,
  // which turns 7 into 2.
  outline.outline_placement = 5;
  MakePostEffectPushConstants(outline, params, 0, false, 0, 0, block);
  EXPECT_EQ(u32_at(block, 12), 0u);
  // Colour balance sends lift, gamma and gain as stored.
  PostEffect balance = MakePostEffect(PostEffectType_ColorBalance);
  // Three groups of three floats follow the two indices: lift from byte 8, gamma from 20 and gain
  // from 32, ending at 44. So lift[1] is at 12, gamma[2] at 28, and byte 36 shows the untouched
  // gain[1].
  balance.lift[1] = 0.25f;
  balance.gamma[2] = 1.5f;
  balance.gain[0] = 2.0f;
  EXPECT_EQ(MakePostEffectPushConstants(balance, params, 0, false, 0, 0, block), 44u);
  EXPECT_EQ(f32_at(block, 12), 0.25f);
  EXPECT_EQ(f32_at(block, 28), 1.5f);
  EXPECT_EQ(f32_at(block, 32), 2.0f);
  EXPECT_EQ(f32_at(block, 36), 1.0f);
}

TEST_F(PostEffectPassesTest, PaletteIsSortedByLuminanceOnlyWhenUsingAllColours) {
  PostEffect palette = MakePostEffect(PostEffectType_Palette);
  const uint32_t colours[5] = {0xFFFFFFFFu, 0xFF0000FFu, 0xFF000000u, 0xFF00FF00u, 0xFF0000FFu};
  std::memcpy(palette.palette, colours, sizeof colours);
  // This dark entry would sort between black and red if the sort took in more than palette_count
  // colours.
  palette.palette[5] = 0x11111111u;  // beyond the count
  palette.palette_count = 5;
  float params[kPostEffectParamSlots] = {0.5f, 2, -1, 0.75f};
  uint8_t block[128];
  ASSERT_EQ(MakePostEffectPushConstants(palette, params, 0, false, 0, 0, block), 96u);
  EXPECT_EQ(u32_at(block, 8), 5u);
  EXPECT_EQ(u32_at(block, 12), 0u);
  EXPECT_EQ(f32_at(block, 20), 1.0f);
  EXPECT_EQ(f32_at(block, 24), 0.0f);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(u32_at(block, 32 + 4 * i), colours[i]) << "unsorted " << i;
  palette.palette_use_all = 1;
  MakePostEffectPushConstants(palette, params, 0, false, 0, 0, block);
  // Black, red, red (stable), green, white.
  const uint32_t sorted[5] = {0xFF000000u, 0xFF0000FFu, 0xFF0000FFu, 0xFF00FF00u, 0xFFFFFFFFu};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(u32_at(block, 32 + 4 * i), sorted[i]) << "sorted " << i;
  // The colours start at byte 32 and the block is 96 bytes long, which leaves room for (96 - 32) /
  // 4 = 16, so a larger count must be cut before it is sent.
  palette.palette_count = 40;
  MakePostEffectPushConstants(palette, params, 0, false, 0, 0, block);
  EXPECT_EQ(u32_at(block, 8), 16u);
}

TEST_F(PostEffectPassesTest, DerivedNormalisationsOfNoiseAndRipple) {
  uint8_t block[128];
  float params[kPostEffectParamSlots] = {8, 32, 0.5f, 0, 1};
  MakePostEffectPushConstants(MakePostEffect(PostEffectType_NoiseDisplace), params, 0, false, 0, 0, block);
  const double p = 0.3;
  double s = 0, w = 0;
  // Four octaves, each with p times the amplitude and twice the frequency of the one before. s
  // adds the squared amplitudes and w the squared slopes, giving about 1.0988 and 1.5363, so the
  // expected factor is close to 0.818.
  for (int k = 0; k < 4; ++k) {
    s += std::pow(p, 2 * k);
    w += std::pow(std::pow(2.0, k) * std::pow(p, k), 2);
  }
  EXPECT_NEAR(f32_at(block, 32), std::sqrt(s / w) / 1.034, 1e-5);
  // Ripple: a single bump (R = 0) has slope 4k(1 - k^2) at most 8 / (3 sqrt 3).
  float ripple[kPostEffectParamSlots] = {0.4f, 0.15f, 1, 0, 0.5f, 0.5f};
  MakePostEffectPushConstants(MakePostEffect(PostEffectType_Ripple), ripple, 0, false, 0, 0, block);
  double most = 0;
  // The slope is that of the bump (1 - k^2)^2. It peaks near k = 0.577 at about 1.54, so the
  // factor sent is about 0.65; 129 samples come close enough to the peak for the tolerance of
  // 1e-4.
  for (int j = 0; j <= 128; ++j) {
    const double k = j / 128.0;
    most = std::max(most, 4 * k * (1 - k * k));
  }
  EXPECT_NEAR(f32_at(block, 16), 1.0 / most, 1e-4);
  EXPECT_EQ(f32_at(block, 20), 0.0f);
  ripple[3] = 3;
  MakePostEffectPushConstants(MakePostEffect(PostEffectType_Ripple), ripple, 0, false, 0, 0, block);
  const double r = 3 * 3.1415927;
  most = 0;
  for (int j = 0; j <= 128; ++j) {
    // With R = 3 the bump is multiplied by cos(k r), so the product rule adds a second term. The
    // absolute value is needed because the steepest point may fall as well as rise.
    const double k = j / 128.0, q = 1 - k * k;
    most = std::max(most, std::fabs(-4 * k * q * std::cos(k * r) - q * q * r * std::sin(k * r)));
  }
  EXPECT_NEAR(f32_at(block, 16), 1.0 / most, 1e-4);
}

TEST_F(PostEffectPassesTest, CurvesAreEvaluatedAtTheTargetsTime) {
  PostEffect blur = MakePostEffect(PostEffectType_Blur);
  ASSERT_GE(InsertPostEffectCurveNode(&blur.curves[0], 1.0f, 12.0f), 0);
  float params[kPostEffectParamSlots];
  EvaluatePostEffectParams(blur, 0.5f, params);
  EXPECT_FLOAT_EQ(params[0], 8.0f);
  // params was not initialised, so this also shows that the evaluation writes 0 into the slots the
  // effect does not use.
  for (uint32_t i = 1; i < kPostEffectParamSlots; ++i) EXPECT_EQ(params[i], 0.0f);
}

TEST_F(PostEffectPassesTest, AlphaConversionModes) {
  Aim();
  Target().background_colour[0] = 0.25f;
  Target().background_mode = 2;
  // The mode depends on the record, the mask view and whether an effect renders. Without effects
  // the final pass reads the original premultiplied image, with effects the straight-alpha one,
  // hence 4 against 1 and 3 against 2. Only the final record carries the background mode; the
  // first conversion sends 0 although the target is set to 2.
  struct Case {
    bool mask;
    bool effects;
    uint32_t record;
    uint32_t mode;
    int32_t background;
  } const cases[] = {
      {false, true, kPostEffectToStraightRecord, 0, 0}, {false, true, kPostEffectFinalRecord, 1, 2},
      {false, false, kPostEffectFinalRecord, 4, 2},     {true, true, kPostEffectFinalRecord, 2, 2},
      {true, false, kPostEffectFinalRecord, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " effects " << c.effects << " record " << c.record);
    stack_.clear();
    if (c.effects) Add(PostEffectType_Hue);
    Target().mask_view = c.mask;
    PostEffectAlphaConvertPush push = MakePostEffectAlphaConvertPush(Target(), c.record, 3, 4, false);
    EXPECT_EQ(push.mode, c.mode);
    EXPECT_EQ(push.background_mode, c.background);
    EXPECT_EQ(push.background[0], 0.25f);
    EXPECT_EQ(push.input_index, 3u);
    push = MakePostEffectAlphaConvertPush(Target(), c.record, 3, 4, true);
    // The sampled flag is added on top of the mode, so the choice of conversion must stay the same
    // however the input is read.
    EXPECT_EQ(push.mode, c.mode | kPostEffectSampledInput);
  }
  static_assert(sizeof(PostEffectAlphaConvertPush) == 28);
}

}  // namespace
