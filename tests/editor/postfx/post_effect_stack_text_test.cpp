// Post-effect stack text: the key types, the writer's lines and their order,
// write -> read round trips of every setting and curve, damaged lines, and
// the 16-effect limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "context/context_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "postfx/post_effects.h"
#include "support/decimal_comma_locale.h"
#include "support/runtime_fixture.h"
#include "support/text_lines.h"

using namespace emb_editor;

namespace {

// Moves stacks to text and back. stack_ is what a test builds and writes, read_ is what comes out
// of the reader, and schema_ holds the key types that the reader needs. Most tests write or
// compose a text, call Read and compare whole records with ExpectSameEffects, so a line that
// disturbs any other field is noticed too.
class PostEffectTextTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The keys have to be registered before any Read, since the reader looks up the type of a
    // line's key in this map.
    ASSERT_TRUE(RegisterPostEffectKeys(&schema_));
  }
  void TearDown() override {
    // Both stacks and the key map return their memory before the base class takes the runtime
    // down.
    for (PostEffectStack *s : {&stack_, &read_}) s->free();
    schema_.types.Free();
    RuntimeTest::TearDown();
  }

  std::string Write(const PostEffectStack &stack) {
    emb_stream stream = {};
    EXPECT_TRUE(WritePostEffectStack(&stack, &stream));
    // The stream's size includes the closing zero byte, hence size - 1. The test for data and size
    // covers an empty stack, which may leave the stream without a buffer. The text is copied here
    // because Destroy releases that buffer.
    std::string text =
        stream.data && stream.size > 0 ? std::string(stream.data, size_t(stream.size - 1)) : std::string();
    stream.Destroy();
    return text;
  }

  // Reads the text into read_ (emptied first).
  void Read(const std::string &text) {
    read_.clear();
    ReadPostEffectStackText(&read_, &schema_, text.data(), text.size());
  }

  // A failed assertion leaves only this helper and not the calling test, which goes on with a
  // shorter stack.
  void Push(const PostEffect &e) { ASSERT_NE(stack_.push_back(e), nullptr); }

  // Single fields are compared first, so that a failure names the setting, and then the whole
  // record byte by byte. That last comparison also covers padding and unused nodes, so expected
  // records must start from MakePostEffect and curves filled by hand must be zeroed first.
  static void ExpectSameEffects(const PostEffectStack &actual, const std::vector<PostEffect> &expected) {
    // Returning on unequal sizes keeps the loop from reading past the end of the shorter list.
    ASSERT_EQ(actual.size, expected.size());
    for (uint32_t i = 0; i < actual.size; ++i) {
      SCOPED_TRACE("effect " + std::to_string(i) + " (" + kPostEffectCatalogue[expected[i].type].key + ")");
      const PostEffect &a = actual.data[i], &b = expected[i];
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(a.flags, b.flags);
      EXPECT_EQ(a.image_hash, b.image_hash);
      for (uint32_t slot = 0; slot < kPostEffectParamSlots; ++slot) {
        EXPECT_EQ(a.curves[slot].count, b.curves[slot].count) << "slot " << slot;
        EXPECT_EQ(std::memcmp(&a.curves[slot], &b.curves[slot], sizeof(PostEffectCurve)), 0) << "slot " << slot;
      }
      EXPECT_EQ(a.palette_count, b.palette_count);
      EXPECT_STREQ(a.image_name, b.image_name);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof(PostEffect)), 0) << "records differ";
    }
  }

  emb_key_type_map schema_ = {};
  PostEffectStack stack_ = {};
  PostEffectStack read_ = {};
};

// The arguments stand in the same order as the fields of a node line, so "radius_node=0,1,2,3,2,1"
// corresponds to Node(0, 1, 2, 3, 2, 1).
PostEffectCurveNode Node(float time, float value, float in, float out, int32_t easing, uint32_t flags) {
  return {time, value, in, out, easing, flags};
}

// Every effect type with every setting it carries moved off its default, and
// curves of one to sixteen nodes with every easing and both flag values.
std::vector<PostEffect> RichStack() {
  std::vector<PostEffect> out;
  for (int32_t t = 0; t < kPostEffectTypeCount; ++t) {
    // A setting is moved only where the catalogue gives the type that feature. The writer leaves
    // out settings an effect does not carry, so a change there would be lost and the record
    // comparison would fail.
    const PostEffectInfo &info = kPostEffectCatalogue[t];
    PostEffect e = MakePostEffect(t);
    if (t % 3 == 1) e.flags &= ~PostEffectFlag_Enabled;
    if ((info.features & PostEffectFeature_Invert) && t % 2 == 0) e.flags |= PostEffectFlag_Invert;
    if (info.features & PostEffectFeature_BloomMips) e.bloom_mip_count = 3;
    if (info.features & PostEffectFeature_Outline) {
      e.outline_placement = 2;
      e.outline_color = 0x80112233u;
    }
    if (info.features & PostEffectFeature_EdgeColor) e.edge_color = 0x01020304u;
    if (info.features & PostEffectFeature_Palette) {
      const uint32_t colours[] = {0u, 0xffffffffu, 0x12345678u, 7u, 0xff00ff00u};
      for (uint32_t c : colours) e.palette[e.palette_count++] = c;
      e.palette_use_all = 1;
    }
    if (info.features & PostEffectFeature_ColorBalance) {
      // Several values sit exactly on a limit, such as gamma 0.01 and 3 or gain 0 and 5, to show
      // that the reader's clamping leaves the limits themselves alone.
      const float lift[3] = {-0.25f, 0.1f, 1.0f}, gamma[3] = {0.01f, 1.7f, 3.0f}, gain[3] = {0.0f, 2.5f, 5.0f};
      std::memcpy(e.lift, lift, sizeof(lift));
      std::memcpy(e.gamma, gamma, sizeof(gamma));
      std::memcpy(e.gain, gain, sizeof(gain));
    }
    if (info.features & PostEffectFeature_Image) {
      // The top bit is set, so the hash survives only if it is written and read as an unsigned
      // 64-bit number.
      e.image_hash = 0xfedcba9876543210ull + uint64_t(t);
      // The comma and the space in the first name check that a name is taken whole and not split
      // like a list.
      std::strcpy(e.image_name, t == PostEffectType_ImageMask ? "smoke puff, soft.png" : "ember_sheet_8x8.ktx2");
      e.shape_fit = 3;
      e.shape_channel = 1;
      e.shape_filter = 1;
      e.shape_flip = 3;
    }
    if (info.features & PostEffectFeature_ImageLayer) {
      e.image_placement = 1;
      e.image_blend = 1;
      e.image_tint = 0x7f3f1f0fu;
      // The image layer starts with this flag set, so clearing it is what moves it off the
      // default.
      e.flags &= ~PostEffectFlag_LightAuto;
    }
    for (int32_t slot = 0; slot < info.param_count; ++slot) {
      const PostEffectParamInfo &p = info.params[slot];
      PostEffectCurve &c = e.curves[slot];
      const float span = p.maximum - p.minimum;
      // Slot 0 of each effect: a curve whose length grows with the type.
      const int32_t nodes = slot == 0 ? 2 + t % 15 : (slot == 1 ? 1 : 0);
      if (nodes == 0) {
        InitPostEffectCurve(&c, p.minimum + span * 0.1f);  // not a short decimal
        continue;
      }
      if (nodes == 1) {
        InitPostEffectCurve(&c, p.maximum);
        continue;
      }
      // The nodes beyond count must be zero, because the curves are compared as raw bytes.
      std::memset(&c, 0, sizeof(c));
      for (int32_t i = 0; i < nodes; ++i) {
        // Times must not go backwards or the reader would drop the node. The steps are at least 1
        // / 16 = 0.0625, so adding 0.01 to the odd nodes cannot pass the next one, and the last
        // node is set to 1 exactly.
        const float time = i == nodes - 1 ? 1.0f : float(i) / float(nodes) + 0.01f * float(i % 2);
        // Walks the range in scattered tenths: nodes 0, 1, 2 and 3 get 0, 0.4, 0.8 and 0.1 of the
        // span. The upper limit removes a rounding excess, which the reader would clamp and so
        // change.
        const float value = std::min(p.maximum, p.minimum + span * float((i * 37) % 11) / 10.0f);
        // The handles are placed well outside the parameter's range on purpose, since the reader
        // limits a node's time and value but not its handles.
        c.nodes[c.count++] = Node(time, value, value - 3.3f * span, value + 1.7f * span, i % 7, uint32_t(i % 2));
      }
    }
    out.push_back(e);
  }
  // A curve of sixteen nodes, two of them at one time.
  PostEffect blur = MakePostEffect(PostEffectType_Blur);
  PostEffectCurve &c = blur.curves[0];
  std::memset(&c, 0, sizeof(c));
  for (int32_t i = 0; i < 16; ++i) {
    // Nodes 7 and 8 both lie at 7 / 15. Equal times are allowed and must keep their order; only an
    // earlier time is refused.
    const float time = i == 8 ? 7.0f / 15.0f : float(i) / 15.0f;
    // The handles of -1e-7 and 1e30 need an exponent in the text, so the number format is tested
    // at both ends.
    c.nodes[c.count++] = Node(time, 0.333333343f * float(i), -1e-7f, 1e30f, 6 - i % 7, 1);
  }
  out.push_back(blur);
  return out;
}

// Each line of a text.
std::vector<std::string> Lines(const std::string &text) { return TextLines(text); }

// Each line gets a plain line feed, the last one as well. Texts with other line ends are written
// out by hand in the tests.
std::string Joined(std::initializer_list<const char *> lines) {
  std::string text;
  for (const char *l : lines) text += std::string(l) + "\n";
  return text;
}

}  // namespace

TEST_F(PostEffectTextTest, RegistersEveryKeyWithItsType) {
  const struct {
    const char *key;
    uint32_t type;
  } settings[] = {{"fx", 0},
                  {"enabled", 5},
                  {"invert", 5},
                  {"bloom_mip_count", 1},
                  {"outline_placement", 1},
                  {"outline_color", 6},
                  {"edge_color", 6},
                  {"palette", 0},
                  {"palette_use_all", 5},
                  {"lift", 0},
                  {"gamma", 0},
                  {"gain", 0},
                  {"shape", 7},
                  {"shape_name", 0},
                  {"shape_fit", 1},
                  {"shape_channel", 1},
                  {"shape_filter", 1},
                  {"shape_flip", 1},
                  {"image_placement", 1},
                  {"image_blend", 1},
                  {"image_tint", 6},
                  {"light_auto", 5}};
  for (const auto &s : settings) {
    // No key expects 99, so a lookup that reports success without storing a type is caught by the
    // comparison.
    uint32_t type = 99;
    EXPECT_TRUE(emb__find_key_type(&schema_, s.key, &type)) << s.key;
    EXPECT_EQ(type, s.type) << s.key;
  }
  for (const PostEffectInfo &info : kPostEffectCatalogue) {
    for (int32_t i = 0; i < info.param_count; ++i) {
      // Each parameter has two keys: the plain name for a constant and the name with "_node" for
      // one node of a curve. The node key is a string because its value is a list of several
      // fields.
      const std::string key = info.params[i].key;
      uint32_t type = 99;
      EXPECT_TRUE(emb__find_key_type(&schema_, key.c_str(), &type)) << key;
      EXPECT_EQ(type, uint32_t(embValueType_float)) << key;
      EXPECT_TRUE(emb__find_key_type(&schema_, (key + "_node").c_str(), &type)) << key;
      EXPECT_EQ(type, uint32_t(embValueType_string)) << key;
    }
  }
  uint32_t type = 99;
  // Only the capital letter differs from a registered key, so the lookup must be case-sensitive.
  EXPECT_FALSE(emb__find_key_type(&schema_, "Radius", &type));
  EXPECT_FALSE(RegisterPostEffectKeys(nullptr));
}

TEST_F(PostEffectTextTest, WritesLinesInFeatureOrder) {
  PostEffect glow = MakePostEffect(PostEffectType_Glow);
  glow.bloom_mip_count = 4;
  // 0.3 has no exact float, so the line shows nine significant digits, 0.300000012, which is
  // enough to get the same float back.
  glow.curves[0].nodes[0].value = 0.3f;
  // Inserting also sets the new node's handles: the expected line has 2 and 2.5 there, though the
  // test changes only flags and easing. With two nodes the parameter is written as node lines and
  // no longer as a constant.
  ASSERT_EQ(InsertPostEffectCurveNode(&glow.curves[2], 1.0f, 2.5f), 1);
  glow.curves[2].nodes[1].flags = 1;
  glow.curves[2].nodes[1].easing = 6;
  PostEffect mask = MakePostEffect(PostEffectType_ImageMask);
  // Assigning the flags outright also drops the enabled bit, so the text must show enabled=0 next
  // to invert=1.
  mask.flags = PostEffectFlag_Invert;  // disabled, inverted
  mask.image_hash = 18446744073709551615ull;
  PostEffect balance = MakePostEffect(PostEffectType_ColorBalance);
  balance.lift[1] = 0.1f;
  PostEffect palette = MakePostEffect(PostEffectType_Palette);  // empty palette: no palette line
  PostEffect layer = MakePostEffect(PostEffectType_ImageLayer);
  std::strcpy(layer.image_name, "a\nfx=blur");  // a line break in a name must not start a line
  for (const PostEffect &e : {glow, mask, balance, palette, layer}) Push(e);

  // An effect's lines come as fx, enabled, the settings its features call for and then its
  // parameters in catalogue order. Settings it does not carry are left out, so invert appears only
  // for the mask. An empty palette or image name gets no line, while an image hash of 0 is still
  // written as shape=0.
  const std::string expected = Joined({
      "fx=glow",
      "enabled=1",
      "bloom_mip_count=4",
      "threshold=0.300000012",
      "knee=0.5",
      "intensity_node=0,1,1,1,1,0",
      "intensity_node=1,2.5,2,2.5,6,1",
      "fx=image_mask",
      "enabled=0",
      "invert=1",
      "shape=18446744073709551615",
      "shape_fit=0",
      "shape_channel=0",
      "shape_filter=0",
      "shape_flip=0",
      "image_x=0.5",
      "image_y=0.5",
      "image_scale=1",
      "image_rotation=0",
      "threshold=0",
      "softness=1",
      "feather=0",
      "amount=1",
      "image_frame=0",
      "fx=color_balance",
      "enabled=1",
      "lift=0,0.100000001,0",
      "gamma=1,1,1",
      "gain=1,1,1",
      "fx=palette",
      "enabled=1",
      "palette_use_all=0",
      "amount=1",
      "dither=0",
      "range_low=0",
      "range_high=1",
      "fx=image_layer",
      "enabled=1",
      "shape=0",
      "shape_name=a",
      "shape_fit=0",
      "shape_channel=0",
      "shape_filter=0",
      "shape_flip=0",
      "image_placement=0",
      "image_blend=0",
      "image_tint=4294967295",
      "light_auto=1",
      "image_x=0.5",
      "image_y=0.5",
      "image_scale=1",
      "image_rotation=0",
      "opacity=1",
      "light=0",
      "image_frame=0",
  });
  EXPECT_EQ(Write(stack_), expected);

  // Outline and dissolve groups.
  stack_.clear();
  PostEffect outline = MakePostEffect(PostEffectType_Outline);
  outline.outline_placement = 1;
  PostEffect dissolve = MakePostEffect(PostEffectType_Dissolve);
  Push(outline);
  Push(dissolve);
  const std::vector<std::string> lines = Lines(Write(stack_));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[2], "outline_placement=1");
  EXPECT_EQ(lines[3], "outline_color=4278190080");
  const std::vector<std::string> dissolve_head(lines.begin() + 7, lines.begin() + 10);
  EXPECT_EQ(dissolve_head, (std::vector<std::string>{"fx=dissolve", "enabled=1", "edge_color=4279927039"}));
}

// An image name is written and read back the same: cut at a line break, it
// loses the spaces before it, and cut at its capacity, the spaces it then
// ends in (the reader trims both from a line's end).
TEST_F(PostEffectTextTest, ImageNamesReadBackAsWritten) {
  const struct {
    std::string name;
    const char *written;
  } cases[] = {
      {"Torch  \rglow", "Torch"},
      {"Torch \nfx=blur", "Torch"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.written);
    stack_.clear();
    PostEffect layer = MakePostEffect(PostEffectType_ImageLayer);
    // The copy is bounded by the size of the name field, so a longer case would be cut and not
    // overrun it.
    std::snprintf(layer.image_name, sizeof layer.image_name, "%s", c.name.c_str());
    Push(layer);
    const std::string once = Write(stack_);
    // The line feeds around the expected text make it match a whole line, so spaces left after
    // "Torch" would fail.
    EXPECT_NE(once.find(std::string("\nshape_name=") + c.written + "\n"), std::string::npos) << once;
    Read(once);
    ASSERT_EQ(read_.size, 1u);
    EXPECT_STREQ(read_.data[0].image_name, c.written);
    EXPECT_EQ(Write(read_), once);
  }
  // Cut at its capacity when read: "a", 62 spaces and more.
  Read("fx=image_layer\nshape_name=a" + std::string(62, ' ') + "b\n");
  ASSERT_EQ(read_.size, 1u);
  EXPECT_STREQ(read_.data[0].image_name, "a");
}

TEST_F(PostEffectTextTest, RoundTripKeepsEverySettingAndCurve) {
  const std::vector<PostEffect> rich = RichStack();
  // The two slices below start at 0 and 13 and hold up to 13 effects each, so they cover at most
  // 26. If RichStack grows past that, effects at its end would go untested without this limit.
  ASSERT_LE(rich.size(), 25u);
  // Two stacks of at most 16, since a read stack stops at 16.
  for (size_t begin : {size_t(0), size_t(13)}) {
    stack_.clear();
    std::vector<PostEffect> part(rich.begin() + begin, rich.begin() + std::min(rich.size(), begin + 13));
    for (const PostEffect &e : part) Push(e);
    const std::string text = Write(stack_);
    Read(text);
    ExpectSameEffects(read_, part);
    // Equal text after reading shows that the writer and the reader agree on every rounded number,
    // not just on values that happen to be short.
    EXPECT_EQ(Write(read_), text) << "a second write gives the same text";
  }

  // Every key of the vocabulary was written by some effect.
  std::string all;
  for (const PostEffect &e : rich) {
    stack_.clear();
    Push(e);
    all += Write(stack_);
  }
  const std::vector<std::string> lines = Lines(all);
  // The equals sign is part of the match, so "shape" is not taken as found because of a line such
  // as "shape_fit=3".
  auto has_key = [&](const std::string &key) {
    for (const std::string &l : lines)
      if (l.compare(0, key.size() + 1, key + "=") == 0) return true;
    return false;
  };
  for (const char *key : {"fx",
                          "enabled",
                          "invert",
                          "bloom_mip_count",
                          "outline_placement",
                          "outline_color",
                          "edge_color",
                          "palette",
                          "palette_use_all",
                          "lift",
                          "gamma",
                          "gain",
                          "shape",
                          "shape_name",
                          "shape_fit",
                          "shape_channel",
                          "shape_filter",
                          "shape_flip",
                          "image_placement",
                          "image_blend",
                          "image_tint",
                          "light_auto"})
    EXPECT_TRUE(has_key(key)) << key;
  for (const PostEffectInfo &info : kPostEffectCatalogue)
    for (int32_t i = 0; i < info.param_count; ++i) {
      // Either form is enough, since RichStack makes some parameters curves and others constants.
      EXPECT_TRUE(has_key(info.params[i].key) || has_key(std::string(info.params[i].key) + "_node"))
          << info.params[i].key;
    }
  // radius is the blur's first parameter, written as nodes, and the sharpen's second, written as a
  // constant, so both forms of one key must turn up.
  EXPECT_TRUE(has_key("radius_node"));
  EXPECT_TRUE(has_key("radius"));
}

TEST_F(PostEffectTextTest, OneNodeCurveComesBackAsItsConstant) {
  PostEffect e = MakePostEffect(PostEffectType_Sharpen);
  PostEffectCurveNode &n = e.curves[1].nodes[0];
  // A curve with one node has the same value at each time, so only the value is written. The time,
  // handles, easing and flag set here are lost, and the node comes back as InitPostEffectCurve
  // makes it.
  n = Node(0.4f, 2.75f, 9.0f, -9.0f, 3, 1);
  Push(e);
  const std::string text = Write(stack_);
  EXPECT_NE(text.find("\nradius=2.75\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("radius_node"), std::string::npos);
  Read(text);
  ASSERT_EQ(read_.size, 1u);
  PostEffect expected = MakePostEffect(PostEffectType_Sharpen);
  InitPostEffectCurve(&expected.curves[1], 2.75f);
  ExpectSameEffects(read_, {expected});
}

TEST_F(PostEffectTextTest, NumbersIgnoreADecimalCommaLocale) {
  PostEffect e = MakePostEffect(PostEffectType_ColorBalance);
  e.gamma[0] = 1.25f;
  PostEffect swirl = MakePostEffect(PostEffectType_Swirl);
  ASSERT_EQ(InsertPostEffectCurveNode(&swirl.curves[0], 0.75f, -12.5f), 1);
  Push(e);
  Push(swirl);
  const std::string plain = Write(stack_);
  // The reference text is written before the locale changes. Under a decimal comma a
  // locale-dependent writer would give 1,25, which looks like two fields of a list.
  DecimalCommaScope scope;
  if (!scope.active()) GTEST_SKIP() << "no decimal-comma locale";
  EXPECT_EQ(Write(stack_), plain);
  EXPECT_NE(plain.find("gamma=1.25,1,1"), std::string::npos);
  // The text is also read while the locale is active; a reader that followed it would stop at the
  // point in 1.25 and get 1.
  Read(plain);
  ExpectSameEffects(read_, {e, swirl});
}

// A damaged or unusual text: what the reader makes of it, compared with the
// whole records it should give (so nothing beside the line's own field moves).
TEST_F(PostEffectTextTest, DamagedLinesGiveClearResults) {
  using Build = std::function<std::vector<PostEffect>()>;
  // Makes a builder for a stack of one default effect with one change applied. Captures are by
  // value, because the builder is called long after the arguments of this call are gone.
  auto one = [](int32_t type, std::function<void(PostEffect &)> change) -> Build {
    return [=] {
      PostEffect e = MakePostEffect(type);
      change(e);
      return std::vector<PostEffect>{e};
    };
  };
  // The constant cases limit values to the parameter's range: a blur radius of 1000 becomes 128.
  // Text that is no number, and NaN, count as 0 first and are then limited, so white_point=nan
  // ends as 0.25.
  auto constant = [](int32_t slot, float v) { return [=](PostEffect &e) { InitPostEffectCurve(&e.curves[slot], v); }; };
  // A node line needs its first five fields; with four or fewer it is dropped. A missing flag
  // reads as 0. An easing outside 0 to 6 becomes 1 and is not clamped, so 9 gives 1, and a flag
  // value of 3 is kept as 1.
  auto nodes = [](int32_t slot, std::vector<PostEffectCurveNode> list) {
    return [=](PostEffect &e) {
      std::memset(&e.curves[slot], 0, sizeof(PostEffectCurve));
      for (const PostEffectCurveNode &n : list) e.curves[slot].nodes[e.curves[slot].count++] = n;
    };
  };
  std::string lift_5;  // a palette line of twenty colours
  for (int i = 0; i < 20; ++i) lift_5 += (i ? "," : "") + std::to_string(i + 1);

  // Lines apply to the effect opened by the last valid fx line. A refused fx line, or a profile or
  // effect line, closes it, and parameters after that are ignored. Within an open effect a line
  // that does not fit leaves all other fields as they were.
  const struct {
    const char *name;
    std::string text;
    // A constant and node lines replace one another: the first node line discards the constant,
    // and a later constant discards the nodes, so the next node line starts a new curve. A node
    // that is earlier than the last kept one is dropped, while one at the same time is kept.
    Build expected;
  } cases[] = {
      {"unknown fx key opens nothing", Joined({"fx=bogus", "radius=9", "enabled=0"}),
       [] { return std::vector<PostEffect>{}; }},
      {"fx keys are case-sensitive", Joined({"fx=Blur", "radius=9"}), [] { return std::vector<PostEffect>{}; }},
      {"lines before any fx", Joined({"radius=9", "fx=blur"}), one(0, [](PostEffect &) {})},
      {"a failed fx closes the open effect", Joined({"fx=blur", "fx=nope", "radius=9"}), one(0, [](PostEffect &) {})},
      {"profile and effect lines close it",
       Joined({"fx=blur", "profile=Other", "radius=9", "fx=hue", "effect=5", "hue=20"}),
       [] {
         // Both effects keep their defaults: radius=9 follows the profile line and hue=20 follows
         // the effect line, so neither has an open effect to go to.
         return std::vector<PostEffect>{MakePostEffect(0), MakePostEffect(14)};
       }},
      {"constant above the maximum", Joined({"fx=blur", "radius=1000"}), one(0, constant(0, 128.0f))},
      {"constant below the minimum", Joined({"fx=tonemap", "white_point=-3"}), one(5, constant(0, 0.25f))},
      {"unreadable constant counts as 0", Joined({"fx=hue", "hue=abc"}), one(14, constant(0, 0.0f))},
      {"NaN constant counts as 0", Joined({"fx=tonemap", "white_point=nan"}), one(5, constant(0, 0.25f))},
      {"key of another effect", Joined({"fx=blur", "knee=1", "threshold_node=0,1,1,1,1,0"}),
       one(0, [](PostEffect &) {})},
      {"key outside the vocabulary", Joined({"fx=blur", "radius_x=3", "bogus=1", "=4", "no equals sign"}),
       one(0, [](PostEffect &) {})},
      {"bloom mips clamp", Joined({"fx=glow", "bloom_mip_count=0"}),
       one(1, [](PostEffect &e) { e.bloom_mip_count = 1; })},
      {"bloom mips clamp high", Joined({"fx=glow", "bloom_mip_count=9"}),
       one(1, [](PostEffect &e) { e.bloom_mip_count = 6; })},
      {"huge integer saturates", Joined({"fx=glow", "bloom_mip_count=99999999999"}),
       one(1, [](PostEffect &e) { e.bloom_mip_count = 6; })},
      {"unreadable integer counts as 0", Joined({"fx=glow", "bloom_mip_count=six"}),
       one(1, [](PostEffect &e) { e.bloom_mip_count = 1; })},
      {"outline placement clamps", Joined({"fx=outline", "outline_placement=-3", "fx=outline", "outline_placement=7"}),
       [] {
         PostEffect a = MakePostEffect(6), b = MakePostEffect(6);
         // The second outline's 7 is limited to 2. The first one's -3 becomes 0, which is the
         // default, so its record needs no change.
         b.outline_placement = 2;
         return std::vector<PostEffect>{a, b};
       }},
      {"flags from integers", Joined({"fx=vignette", "enabled=0", "invert=5", "light_auto=1", "invert=x", "invert=-2"}),
       one(3, [](PostEffect &e) { e.flags = PostEffectFlag_Invert | PostEffectFlag_LightAuto; })},
      {"colours as read, unreadable as 0",
       Joined({"fx=outline", "outline_color=4294967295", "fx=dissolve", "edge_color=-1"}),
       [] {
         PostEffect a = MakePostEffect(6), b = MakePostEffect(17);
         a.outline_color = 0xffffffffu;
         // -1 is not wrapped round to 0xffffffff but counts as unreadable, whereas 4294967295, the
         // largest 32-bit value, is kept.
         b.edge_color = 0;
         return std::vector<PostEffect>{a, b};
       }},
      {"empty palette", Joined({"fx=palette", "palette=1,2", "palette=", "palette_use_all=3"}),
       one(10, [](PostEffect &e) { e.palette_use_all = 1; })},
      {"palette keeps the first sixteen", "fx=palette\npalette=" + lift_5 + "\n",
       one(10,
           [](PostEffect &e) {
             // The text lists the colours 1 to 20; 17 to 20 are dropped without discarding the
             // line.
             for (int i = 0; i < 16; ++i) e.palette[i] = uint32_t(i + 1);
             e.palette_count = 16;
           })},
      {"palette stops at an unreadable entry", Joined({"fx=palette", "palette=5, 6,x,8"}),
       one(10,
           [](PostEffect &e) {
             e.palette[0] = 5;
             e.palette[1] = 6;
             // The space before the 6 is skipped, but the x ends the list, so the readable 8 after
             // it is not taken up.
             e.palette_count = 2;
           })},
      {"lift with two values is left alone", Joined({"fx=color_balance", "lift=0.5,0.5", "gamma=2,x,1", "gain="}),
       one(16, [](PostEffect &) {})},
      {"colour balance clamps", Joined({"fx=color_balance", "lift=9,-9,0.5", "gamma=0,10,1.5,7", "gain=-1,6,2"}),
       one(16,
           [](PostEffect &e) {
             // Each value is limited to its own group's range, 0.01 to 3 for gamma and 0 to 5 for
             // gain. The fourth gamma value, 7, is ignored, while a line with fewer than three
             // readable values changes nothing at all.
             const float lift[3] = {1, -1, 0.5f}, gamma[3] = {0.01f, 3, 1.5f}, gain[3] = {0, 5, 2};
             std::memcpy(e.lift, lift, sizeof(lift));
             std::memcpy(e.gamma, gamma, sizeof(gamma));
             std::memcpy(e.gain, gain, sizeof(gain));
           })},
      {"image settings clamp",
       Joined({"fx=image_layer", "shape_fit=9", "shape_channel=-1", "shape_filter=4", "shape_flip=7",
               "image_placement=2", "image_blend=-5", "image_tint=16", "shape=abc"}),
       one(23,
           [](PostEffect &e) {
             // shape_channel, image_blend and shape are missing here because their lines, -1, -5
             // and "abc", all end as 0, which is the default.
             e.shape_fit = 3;
             e.shape_filter = 1;
             e.shape_flip = 3;
             e.image_placement = 1;
             e.image_tint = 16;
           })},
      {"image hash past 64 bits reads as none", Joined({"fx=image_mask", "shape=42", "shape=18446744073709551616"}),
       one(22, [](PostEffect &) {})},
      {"long image name is cut to 63", "fx=image_mask\nshape_name=" + std::string(80, 'n') + "\n",
       one(22, [](PostEffect &e) { std::memset(e.image_name, 'n', 63); })},
      {"node lines replace the constant", Joined({"fx=blur", "radius_node=0,1,2,3,2,1", "radius_node=1,5,4,6,0,0"}),
       one(0, nodes(0, {Node(0, 1, 2, 3, 2, 1), Node(1, 5, 4, 6, 0, 0)}))},
      {"node lines with missing fields",
       Joined({"fx=blur", "radius_node=0,1,1", "radius_node=0,1,1,1", "radius_node=", "radius_node=0.5"}),
       one(0, [](PostEffect &) {})},
      {"node easing and flags",
       Joined({"fx=blur", "radius_node=0,1,1,1,9,3", "radius_node=0.5,2,2,2,-1", "radius_node=0.7,3,3,3,6,"}),
       one(0, nodes(0, {Node(0, 1, 1, 1, 1, 1), Node(0.5f, 2, 2, 2, 1, 0), Node(0.7f, 3, 3, 3, 6, 0)}))},
      {"node time and value clamp, handles do not",
       Joined({"fx=blur", "radius_node=-1,-5,-50,500,1,0", "radius_node=1.5,999,-1e9,1e9,1,0"}),
       one(0, nodes(0, {Node(0, 0, -50, 500, 1, 0), Node(1, 128, -1e9f, 1e9f, 1, 0)}))},
      {"out-of-order node dropped",
       Joined({"fx=blur", "radius_node=0.5,1,1,1,1,0", "radius_node=0.25,2,2,2,1,0", "radius_node=0.5,3,3,3,1,0"}),
       one(0, nodes(0, {Node(0.5f, 1, 1, 1, 1, 0), Node(0.5f, 3, 3, 3, 1, 0)}))},
      {"NaN in a node drops the line",
       Joined({"fx=blur", "radius_node=0,1,1,1,1,0", "radius_node=0.5,nan,1,1,1,0", "radius_node=0.6,2,inf,1,1,0"}),
       one(0, nodes(0, {Node(0, 1, 1, 1, 1, 0)}))},
      {"constant after nodes, nodes after constant",
       Joined({"fx=blur", "radius_node=0,1,1,1,1,0", "radius_node=1,2,2,2,1,0", "radius=5", "radius_node=0,3,3,3,1,0",
               "radius_node=1,4,4,4,1,0"}),
       one(0, nodes(0, {Node(0, 3, 3, 3, 1, 0), Node(1, 4, 4, 4, 1, 0)}))},
      {"CR LF line ends", "fx=blur\r\nradius=7\r\nenabled=0\r\n",
       one(0,
           [](PostEffect &e) {
             // The carriage return has to be removed from each line; left in place, "blur"
             // followed by it would match no effect key and the stack would stay empty.
             InitPostEffectCurve(&e.curves[0], 7);
             e.flags = 0;
           })},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Read(c.text);
    ExpectSameEffects(read_, c.expected());
  }

  // Seventeen node lines keep the first sixteen.
  std::string text = "fx=blur\n";
  // Times run from 0 to 1 in steps of 1 / 16, so no line is refused for its order and only the
  // limit can drop the seventeenth. The last node kept has the value 15.
  for (int i = 0; i < 17; ++i)
    text += "radius_node=" + std::to_string(i / 16.0) + "," + std::to_string(i) + ",0,0,1,0\n";
  Read(text);
  ASSERT_EQ(read_.size, 1u);
  EXPECT_EQ(read_.data[0].curves[0].count, 16);
  EXPECT_EQ(read_.data[0].curves[0].nodes[15].value, 15.0f);
}

TEST_F(PostEffectTextTest, SeventeenthEffectIsNotRead) {
  std::string text;
  // Each blur has its own radius, 1 to 17, so the loop below can tell that the right sixteen were
  // kept. The radius of 17 follows a refused fx line and must not land on the sixteenth effect.
  for (int i = 0; i < 17; ++i) text += "fx=blur\nradius=" + std::to_string(i + 1) + "\n";
  text += "fx=hue\nhue=20\n";
  Read(text);
  ASSERT_EQ(read_.size, 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(read_.data[i].curves[0].nodes[0].value, float(i + 1));
  // The full stack's reader leaves the lines after the refused fx unapplied.
  EXPECT_EQ(read_.data[15].curves[0].nodes[0].value, 16.0f);
}

TEST_F(PostEffectTextTest, OnlyTheFirstSixteenRenderButAllAreWritten) {
  for (int i = 0; i < 16; ++i) Push(MakePostEffect(i % 2 ? PostEffectType_Blur : PostEffectType_Hue));
  // Index 3 held a blur before. With this as the only glow, PostEffectStackHasType can find one
  // only by ignoring the enabled flag.
  stack_.data[3] = MakePostEffect(PostEffectType_Glow);  // the only glow, disabled
  stack_.data[3].flags &= ~PostEffectFlag_Enabled;
  Push(MakePostEffect(PostEffectType_Tonemap));
  Push(MakePostEffect(PostEffectType_Swirl));
  ASSERT_EQ(stack_.size, 18u);

  // The count covers places among the first sixteen and not enabled effects, so the disabled glow
  // is included.
  EXPECT_EQ(PostEffectRenderCount(&stack_), 16u);
  EXPECT_TRUE(PostEffectStackHasType(&stack_, PostEffectType_Hue));
  EXPECT_FALSE(PostEffectStackHasType(&stack_, PostEffectType_Glow)) << "disabled";
  EXPECT_FALSE(PostEffectStackHasType(&stack_, PostEffectType_Tonemap)) << "17th effect does not render";
  EXPECT_FALSE(PostEffectStackHasType(&stack_, PostEffectType_Swirl));
  EXPECT_FALSE(PostEffectStackHasType(nullptr, PostEffectType_Hue));

  const std::string text = Write(stack_);
  size_t fx_lines = 0;
  // Searching backwards from position 0 can match only at the start of the line, so the comparison
  // is a prefix test that adds 0 or 1.
  for (const std::string &l : Lines(text)) fx_lines += l.rfind("fx=", 0) == 0;
  EXPECT_EQ(fx_lines, 18u);
  EXPECT_NE(text.find("fx=swirl"), std::string::npos);
  // Read back, the stack stops at sixteen: the readers never add a seventeenth.
  Read(text);
  ASSERT_EQ(read_.size, 16u);
  // Writing does not stop at the render limit but reading does, so the tonemap and the swirl are
  // in the text and missing from read_.
  EXPECT_EQ(std::memcmp(read_.data, stack_.data, 16 * sizeof(PostEffect)), 0);
}

TEST_F(PostEffectTextTest, FailedAllocationsAreReportedAndHarmless) {
  // The stack is filled while memory is still available; afterwards only the writer and the reader
  // meet the exhausted pools.
  for (const PostEffect &e : RichStack()) Push(e);
  ExhaustPools();
  emb_stream stream = {};
  EXPECT_FALSE(WritePostEffectStack(&stack_, &stream));
  // A stack that cannot grow takes no effect, and the lines for it are dropped.
  PostEffectStack empty = {};
  const std::string text = "fx=blur\nradius=9\nfx=hue\n";
  // Adding the blur fails, so no effect is open when radius=9 arrives, and that line must be
  // dropped and not written through a missing effect.
  ReadPostEffectStackText(&empty, &schema_, text.data(), text.size());
  EXPECT_EQ(empty.size, 0u);
  ReleasePools();
  // Destroy has to cope with whatever a failed write left in the stream.
  stream.Destroy();
  empty.free();
}

// Random lines of post-effect keys with scrambled values: the reader never
// crashes and every stored value stays in its range.
TEST_F(PostEffectTextTest, ScrambledLinesKeepEveryValueInRange) {
  // The colour keys are left out, since any 32-bit value is valid for them and there would be no
  // range to check.
  std::vector<std::string> keys = {"enabled",
                                   "invert",
                                   "bloom_mip_count",
                                   "outline_placement",
                                   "palette",
                                   "palette_use_all",
                                   "lift",
                                   "gamma",
                                   "gain",
                                   "shape",
                                   "shape_name",
                                   "shape_fit",
                                   "shape_channel",
                                   "shape_filter",
                                   "shape_flip",
                                   "image_placement",
                                   "image_blend",
                                   "light_auto",
                                   "profile"};
  for (const PostEffectInfo &info : kPostEffectCatalogue)
    for (int32_t i = 0; i < info.param_count; ++i) {
      keys.push_back(info.params[i].key);
      keys.push_back(std::string(info.params[i].key) + "_node");
    }
  const char alphabet[] = "0123456789,,,..--+eE xna";
  // A fixed start value gives the same text on each run, so a failure can be repeated. The value
  // must not be 0, because the shifts and exclusive ors below would then yield 0 for ever.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state](uint32_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state % n);
  };
  std::string text;
  for (int block = 0; block < 16; ++block) {
    const PostEffectInfo &info = kPostEffectCatalogue[next(kPostEffectTypeCount)];
    text += std::string("fx=") + info.key + "\n";
    for (int line = 0; line < 250; ++line) {
      // Half the lines name a parameter of the open effect.
      std::string key = keys[next(uint32_t(keys.size()))];
      // The count is tested first, because next takes a remainder and must not be called with 0.
      // Two out of three of these lines are node lines, which gives the curves a chance to collect
      // several nodes.
      if (info.param_count > 0 && next(2))
        key = std::string(info.params[next(uint32_t(info.param_count))].key) + (next(3) ? "_node" : "");
      // A profile line closes the open effect and wastes the rest of its block, so three out of
      // four are skipped.
      if (key == "profile" && next(4)) continue;
      text += key + "=";
      if (next(2)) {
        const uint32_t length = next(40);
        // The size of the array includes its closing zero, which is excluded so that no zero byte
        // gets into the text.
        for (uint32_t i = 0; i < length; ++i) text += alphabet[next(sizeof(alphabet) - 1)];
      } else {
        // Numbers in fields, some of them far out of range or cut short.
        const uint32_t fields = 1 + next(7);
        for (uint32_t i = 0; i < fields; ++i) {
          if (i) text += ",";
          const int32_t n = int32_t(next(4000)) - 2000;
          // n runs from -2000 to 1999. Two times in three it gives -2 to 1.999, near the usual
          // ranges, and otherwise up to two thousand million either way to test the clamping.
          text += std::to_string(next(3) ? n / 1000.0 : double(n) * 1e6);
        }
      }
      text += "\n";
    }
  }
  Read(text);
  ASSERT_GT(read_.size, 0u);
  EXPECT_LE(read_.size, 16u);
  uint32_t keyed_curves = 0, palettes = 0;
  for (const PostEffect &e : read_) {
    const PostEffectInfo &info = kPostEffectCatalogue[e.type];
    SCOPED_TRACE(info.key);
    // Whatever integers the flag lines hold, they may set or clear only the three known bits.
    EXPECT_EQ(e.flags & ~7u, 0u);
    EXPECT_GE(e.bloom_mip_count, 1);
    EXPECT_LE(e.bloom_mip_count, 6);
    EXPECT_GE(e.outline_placement, 0);
    EXPECT_LE(e.outline_placement, 2);
    EXPECT_GE(e.palette_count, 0);
    EXPECT_LE(e.palette_count, 16);
    EXPECT_TRUE(e.palette_use_all == 0 || e.palette_use_all == 1);
    palettes += e.palette_count > 0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(e.lift[c] >= -1 && e.lift[c] <= 1);
      EXPECT_TRUE(e.gamma[c] >= 0.01f && e.gamma[c] <= 3);
      EXPECT_TRUE(e.gain[c] >= 0 && e.gain[c] <= 5);
    }
    EXPECT_TRUE(e.shape_fit >= 0 && e.shape_fit <= 3);
    EXPECT_TRUE(e.shape_channel >= 0 && e.shape_channel <= 1);
    EXPECT_TRUE(e.shape_filter >= 0 && e.shape_filter <= 1);
    EXPECT_TRUE(e.shape_flip >= 0 && e.shape_flip <= 3);
    EXPECT_TRUE(e.image_placement >= 0 && e.image_placement <= 1);
    EXPECT_TRUE(e.image_blend >= 0 && e.image_blend <= 1);
    EXPECT_EQ(e.image_name[63], 0);
    for (int32_t slot = 0; slot < info.param_count; ++slot) {
      const PostEffectCurve &c = e.curves[slot];
      const PostEffectParamInfo &p = info.params[slot];
      // A count outside 1 to 16 ends the test here, before the loop below would read nodes past
      // the end of the curve.
      ASSERT_GE(c.count, 1);
      ASSERT_LE(c.count, 16);
      for (int32_t i = 0; i < c.count; ++i) {
        const PostEffectCurveNode &n = c.nodes[i];
        EXPECT_TRUE(n.time >= 0 && n.time <= 1);
        if (i) {
          EXPECT_GE(n.time, c.nodes[i - 1].time);
        }
        EXPECT_TRUE(n.value >= p.minimum && n.value <= p.maximum) << p.key << " " << n.value;
        // Handles have no range of their own, but they must be finite, or the evaluation further
        // down could return infinity or NaN.
        EXPECT_TRUE(std::isfinite(n.in_handle) && std::isfinite(n.out_handle));
        EXPECT_TRUE(n.easing >= 0 && n.easing <= 6);
        EXPECT_LE(n.flags, 1u);
      }
      keyed_curves += c.count > 1;
      const float v = EvaluatePostEffectCurve(&c, 0.37f);
      EXPECT_TRUE(std::isfinite(v));
    }
    // Slots the type does not use must stay empty, even though the text is full of keys that
    // belong to other effects.
    for (uint32_t slot = uint32_t(info.param_count); slot < kPostEffectParamSlots; ++slot)
      EXPECT_EQ(e.curves[slot].count, 0);
  }
  // Without these two checks the test would also pass if the reader had dropped every node and
  // palette line.
  EXPECT_GT(keyed_curves, 0u);
  EXPECT_GT(palettes, 0u);
  // What was read writes a text that reads back to the same text (settings an
  // effect does not carry are not written, so the records may differ there).
  const std::string again = Write(read_);
  // This stack is not one of the fixture's, so it is freed at the end of the test.
  PostEffectStack copy = {};
  ReadPostEffectStackText(&copy, &schema_, again.data(), again.size());
  EXPECT_EQ(Write(copy), again);
  copy.free();
}
