// Export profiles and "animation_profiles.txt": every field through a write
// and a read, the reader's rules (trimming, line limits, repeated names, the
// profile and post-effect limits, repairs), the legacy per-effect records of
// older library texts, and the numbers under a decimal-comma locale.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "context/context_internal.h"
#include "files/animation_profiles.h"
#include "keyvalue/keyvalue_internal.h"
#include "support/decimal_comma_locale.h"
#include "support/runtime_fixture.h"

using namespace emb_editor;

namespace {

// Checks the profile writer and reader against each other and against hand-written texts. Written
// turns a list of profiles into text, Read parses text into the shared sets_, and the round-trip
// tests chain the two and compare the result with what went in. The schema must be registered
// before a read, so SetUp does it for every test, and the table-driven cases inherit the same
// fixture. Lists and records that a test builds itself are its own to free, while sets_ is freed
// in TearDown. The last tests feed the older record format to its own parser, which fills a
// separate vector and uses neither the schema nor sets_.
class AnimationProfilesTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_TRUE(RegisterAnimationProfileSchema(&schema_));
  }
  // Releases in the reverse order of SetUp, with the base fixture's teardown last.
  void TearDown() override {
    FreeAnimationProfileSets(&sets_);
    schema_.types.Free();
    RuntimeTest::TearDown();
  }

  // The size is passed along with the pointer, so a text with NUL bytes inside it reaches the
  // reader whole.
  void Read(const std::string &text) { ReadAnimationProfiles(text.data(), text.size(), &schema_, &sets_); }

  // Produces the text of a file with one effect: the version line first, then the effect's
  // profiles. The checks are EXPECT because gtest's ASSERT macros return without a value and
  // cannot stand in a function that returns a string.
  static std::string Written(uint64_t hash, uint32_t active, const AnimationProfileList &list) {
    emb_stream stream = {};
    EXPECT_TRUE(WriteAnimationProfilesVersion(&stream));
    EXPECT_TRUE(WriteAnimationProfiles(hash, active, list, &stream));
    // The stream's size counts one byte beyond the text, which is left out here. The string is a
    // copy, so the stream can be destroyed before it is returned.
    std::string text(stream.data, size_t(stream.size - 1));
    stream.Destroy();
    return text;
  }

  // Settings with every stored field away from its default.
  static emb_animation_settings Unusual() {
    emb_animation_settings s;
    // Starts from the defaults so that a field not listed below still has a defined value. A field
    // that the writer forgot would come back as its default, and the round trip notices that only
    // because the values here differ.
    SetDefaultAnimationSettings(&s);
    s.frames = 48;
    s.export_frame_count = 40;
    s.current_frame = 7;
    s.frame_offset = 3;
    s.extra_frames_count = 2;
    s.position_x = 0.1f;
    s.position_y = -2.75f;
    // Too small for a fixed six-decimal format, which would write 0.000000. Like the nine-digit
    // values below, it comes back exactly only if the writer keeps enough digits.
    s.position_z = 1e-7f;
    s.animation_offset_into_camera = 12.345678f;
    s.frame_width = 128;
    s.frame_height = 64;
    // The sum is 59 against a default of 12, so bits 1, 2, 16 and 32 are on that the default
    // leaves off, and bit 4 is off that the default has on.
    s.animation_flags = 1 | 2 | 8 | 16 | 32;
    s.animation_view_mode = 4;
    // Above 2147483647, the largest signed 32-bit value, so both directions have to treat the seed
    // as unsigned.
    s.seed = 4000000000u;
    s.zoom = 2.5f;
    s.scale = 0.333333343f;
    s.playback_speed = 1.75f;
    s.color_option = 2;
    s.export_option = 1;
    s.camera_position_x = -1.5f;
    s.camera_position_y = 9.25f;
    s.camera_position_z = 3.14159274f;
    s.camera_fov = 0.7f;
    s.camera_hide_floor = 1;
    s.camera_floor_height = -3;
    s.camera_pitch = -0.1f;
    s.camera_yaw = 2.2f;
    s.camera_isometric_scale = 11;
    s.crop_to_mask = 1;
    return s;
  }

  emb_key_type_map schema_{};
  // Starts empty and is filled by Read. Some tests free it themselves between reads or at their
  // end, and TearDown then frees it again, so freeing an already emptied list has to stay
  // harmless.
  AnimationProfileSets sets_{};
};

// These numbers matter beyond new profiles: a field with no line in the file reads as its default,
// so changing one changes what existing files mean. The checks on the first key and on index 28
// pin the order of the field table, since a row inserted between them would move crop_to_mask.
TEST_F(AnimationProfilesTest, DefaultsAreTheDocumentedValues) {
  emb_animation_settings s;
  SetDefaultAnimationSettings(&s);
  EXPECT_EQ(s.frame_width, 256);
  EXPECT_EQ(s.frames, 36);
  EXPECT_EQ(s.current_frame, 1);
  EXPECT_EQ(s.animation_flags, 12u);
  EXPECT_EQ(s.animation_view_mode, 1);
  EXPECT_NEAR(s.animation_offset_into_camera, 8.27647305f, 1e-6f);
  EXPECT_FLOAT_EQ(s.camera_pitch, -0.52359879f);
  EXPECT_FLOAT_EQ(s.camera_yaw, -1.57079637f);
  EXPECT_FLOAT_EQ(s.camera_fov, 1.04719758f);
  EXPECT_EQ(s.camera_floor_height, -10);
  EXPECT_EQ(s.camera_isometric_scale, 5);
  EXPECT_EQ(kAnimationProfileFields[0].key, std::string("frames"));
  EXPECT_EQ(kAnimationProfileFields[28].key, std::string("crop_to_mask"));
}

TEST_F(AnimationProfilesTest, EveryFieldNameBatchFlagAndStackRoundTrip) {
  AnimationProfileList list{};
  AnimationProfile first = MakeAnimationProfile("Side view", Unusual());
  first.batch_export = 0;
  PostEffect glow = MakePostEffect(PostEffectType_Glow);
  // 0.625 is 5/8 and exact in binary, so the comparison after the read does not depend on
  // rounding.
  glow.curves[0].nodes[0].value = 0.625f;
  ASSERT_TRUE(first.post_effects.push_back(glow));
  ASSERT_TRUE(first.post_effects.push_back(MakePostEffect(PostEffectType_Vignette)));
  ASSERT_TRUE(list.push_back(first));
  ASSERT_TRUE(list.push_back(MakeDefaultAnimationProfile()));

  // The hash is 2^64 - 59. It overflows a signed 64-bit number and would be rounded by a double,
  // so it survives only as an unsigned 64-bit integer. Active profile 1 is the last valid index
  // for the two profiles.
  Read(Written(18446744073709551557ull, 1, list));
  ASSERT_EQ(sets_.size, 1u);
  const AnimationProfileSet &set = sets_[0];
  EXPECT_EQ(set.effect_hash, 18446744073709551557ull);
  EXPECT_EQ(set.active_profile, 1u);
  ASSERT_EQ(set.profiles.size, 2u);
  const AnimationProfile &read = set.profiles[0];
  EXPECT_STREQ(read.name.c_str(), "Side view");
  EXPECT_EQ(read.batch_export, 0u);
  emb_animation_settings expected = Unusual();
  // The reader sets this flag on a profile whatever the file says, so the expected settings need
  // it too.
  expected.animation_flags |= kAnimationNeedsRecording;
  for (const AnimationProfileField &field : kAnimationProfileFields) {
    SCOPED_TRACE(field.key);
    // Bool fields are compared as one byte and the rest as four, bit for bit, so even a last-digit
    // rounding of a float fails. A field type of another width would need its own case here.
    size_t width = field.type == embValueType_bool ? 1 : 4;
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char *>(&read.settings) + field.offset,
                          reinterpret_cast<const char *>(&expected) + field.offset, width),
              0);
  }
  ASSERT_EQ(read.post_effects.size, 2u);
  EXPECT_EQ(read.post_effects[0].type, PostEffectType_Glow);
  EXPECT_FLOAT_EQ(read.post_effects[0].curves[0].nodes[0].value, 0.625f);
  EXPECT_EQ(read.post_effects[1].type, PostEffectType_Vignette);
  EXPECT_STREQ(set.profiles[1].name.c_str(), "Default");
  FreeAnimationProfiles(&list);
}

TEST_F(AnimationProfilesTest, NumbersIgnoreADecimalCommaLocale) {
  // Holds for the write and the read. The search for "1.75" in the text is needed as well, because
  // a writer and a reader that both used a comma would still agree with each other.
  DecimalCommaScope comma;
  AnimationProfileList list{};
  ASSERT_TRUE(list.push_back(MakeAnimationProfile("P", Unusual())));
  std::string text = Written(5, 0, list);
  EXPECT_NE(text.find("playback_speed=1.75\n"), std::string::npos) << text;
  Read(text);
  ASSERT_EQ(sets_.size, 1u);
  EXPECT_FLOAT_EQ(sets_[0].profiles[0].settings.playback_speed, 1.75f);
  FreeAnimationProfiles(&list);
}

// One text and what the reader should make of it. The values that mean "not checked" are ones no
// case needs to expect: 0 for the frame numbers and the width, but -1 for color_option, where 0 is
// a real result. Without a set, only the number of sets is checked.
struct ReadCase {
  const char *name;
  const char *text;
  uint32_t sets;
  uint32_t profiles;  // of the first set
  // When this is given, profiles must be at least 2, since the test then looks at index 1.
  const char *second_name;  // of the first set's second profile, or null
  uint32_t active;
  int32_t frames;  // of the first profile; 0 to skip
  float frame_width;  // of the first profile; 0 to skip
  int32_t current_frame;  // 0 to skip
  int32_t color_option;  // -1 to skip
};

// Deriving from the fixture gives each case its own schema and an empty sets_, so no case sees
// what another one read.
class AnimationProfileReadTable : public AnimationProfilesTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(AnimationProfileReadTable, Reads) {
  const ReadCase &c = GetParam();
  Read(c.text);
  ASSERT_EQ(sets_.size, c.sets);
  // There is no first set to look into, and the checks below would index an empty list.
  if (c.sets == 0) return;
  const AnimationProfileSet &set = sets_[0];
  ASSERT_EQ(set.profiles.size, c.profiles);
  EXPECT_EQ(set.active_profile, c.active);
  if (c.second_name) {
    EXPECT_STREQ(set.profiles[1].name.c_str(), c.second_name);
  }
  const emb_animation_settings &s = set.profiles[0].settings;
  if (c.frames) {
    EXPECT_EQ(s.frames, c.frames);
  }
  if (c.frame_width) {
    EXPECT_EQ(s.frame_width, c.frame_width);
  }
  if (c.current_frame) {
    EXPECT_EQ(s.current_frame, c.current_frame);
  }
  if (c.color_option >= 0) {
    EXPECT_EQ(s.color_option, c.color_option);
  }
  // Holds for every case with a set, although none of the texts has a line for the flags.
  EXPECT_TRUE(s.animation_flags & kAnimationNeedsRecording);
}

// In FieldsBeforeProfileMakeDefault, frames=12 arrives before a profile line, so a profile is made
// to hold it and "Second" becomes the second of two. In Repairs, no frames line is given, so
// frames is 36 and current_frame=50 is brought down to 36; the width 0 becomes 256 and the color
// option 5 becomes 0. An active index of 7 with two profiles falls back to 0, while 1 is kept. The
// names become part of the gtest names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationProfileReadTable,
    ::testing::Values(
        ReadCase{"VersionOnly", "animation_profiles_file_version=1\n", 0, 0, nullptr, 0, 0, 0, 0, -1},
        ReadCase{"KeysBeforeEffectIgnored", "frames=9\nprofile=A\n", 0, 0, nullptr, 0, 0, 0, 0, -1},
        ReadCase{"FieldsBeforeProfileMakeDefault", "effect=1\nframes=12\nprofile=Second\n", 1, 2, "Second", 0, 12, 0, 0,
                 -1},
        ReadCase{"RepeatedNameGetsTwo", "effect=1\nprofile=Top\nprofile=Top\nprofile=Top\n", 1, 3, "Top 2", 0, 0, 0, 0,
                 -1},
        ReadCase{"ActiveBeyondCountIsZero", "effect=1\nactive_profile=7\nprofile=A\nprofile=B\n", 1, 2, "B", 0, 0, 0, 0,
                 -1},
        ReadCase{"ActiveInRangeKept", "effect=1\nactive_profile=1\nprofile=A\nprofile=B\n", 1, 2, "B", 1, 0, 0, 0, -1},
        ReadCase{"Repairs", "effect=1\nprofile=A\nframe_width=0\ncurrent_frame=50\ncolor_option=5\n", 1, 1, nullptr, 0,
                 36, 256, 36, 0},
        ReadCase{"CarriageReturnsAndSpacesTrimmed", "effect=1\r\nprofile=A  \r\nframes=20 \r\n", 1, 1, nullptr, 0, 20,
                 0, 0, -1},
        ReadCase{"UnknownKeysAndBrokenLinesSkipped", "effect=1\nprofile=A\n=5\nframes\nbogus=3\nframes=30\n", 1, 1,
                 nullptr, 0, 30, 0, 0, -1},
        ReadCase{"TwoEffects", "effect=1\nprofile=A\neffect=2\nprofile=B\n", 2, 1, nullptr, 0, 0, 0, 0, -1}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// The first line is 7 + 248 = 255 characters and is skipped, so frames keeps its default of 36 and
// not some clamped number. The second is 7 + 245 zeros + "14" = 254 characters and is read as 14;
// the leading zeros reach the length without changing the value.
TEST_F(AnimationProfilesTest, LinesOf255CharactersAreIgnoredEvenWithAKnownKey) {
  std::string long_value(255 - std::strlen("frames="), '7');
  std::string fits = "frames=" + std::string(254 - std::strlen("frames=") - 2, '0') + "14";
  ASSERT_EQ(fits.size(), 254u);
  Read("effect=1\nprofile=A\nframes=" + long_value + "\n");
  ASSERT_EQ(sets_.size, 1u);
  EXPECT_EQ(sets_[0].profiles[0].settings.frames, 36);
  // Empties the list so that index 0 below can only come from the second read.
  FreeAnimationProfileSets(&sets_);
  Read("effect=1\nprofile=A\n" + fits + "\n");
  EXPECT_EQ(sets_[0].profiles[0].settings.frames, 14);
}

// P0 to P31 are kept and P32 is dropped, and the effects that follow it land in the last kept
// profile, index 31. Lines after a dropped or unknown effect behave differently: both enabled=0
// lines must vanish and not switch off the sixteenth blur, which is why the loop looks at the flag
// of all 16.
TEST_F(AnimationProfilesTest, AThirtyThirdProfileAndASeventeenthEffectAreDropped) {
  std::string text = "effect=1\n";
  for (int i = 0; i < 33; ++i) text += "profile=P" + std::to_string(i) + "\n";
  for (int i = 0; i < 17; ++i) text += "fx=blur\n";
  text += "enabled=0\n";  // belongs to the dropped 17th effect
  text += "fx=no_such_effect\nenabled=0\n";
  Read(text);
  ASSERT_EQ(sets_.size, 1u);
  ASSERT_EQ(sets_[0].profiles.size, 32u);
  const PostEffectStack &stack = sets_[0].profiles[31].post_effects;
  ASSERT_EQ(stack.size, 16u);
  for (const PostEffect &e : stack) EXPECT_TRUE(e.flags & PostEffectFlag_Enabled);
}

// A stored name is cut to 62 characters. For a unique name the base is cut further, to 58, before
// the counter is added; cutting afterwards could remove the " 2" and leave the same name twice.
TEST_F(AnimationProfilesTest, UniqueNamesKeepTheirCounterWithinTheLength) {
  AnimationProfileList list{};
  std::string long_name(70, 'x');
  emb_animation_settings defaults;
  ASSERT_TRUE(list.push_back(MakeAnimationProfile(long_name.c_str(), *SetDefaultAnimationSettings(&defaults))));
  EXPECT_EQ(std::strlen(list[0].name.c_str()), 62u);
  emb_str64 unique = UniqueAnimationProfileName(long_name.c_str(), list);
  EXPECT_EQ(std::string(unique.c_str()), std::string(58, 'x') + " 2");
  EXPECT_STREQ(UniqueAnimationProfileName("Fresh", list).c_str(), "Fresh");
  FreeAnimationProfiles(&list);
}

// The flags are flipped with XOR, so the two settings differ in those bits whatever the defaults
// are. The third check adds its flag to the earlier differences, and b is then reset so that the
// seed alone is tested.
TEST_F(AnimationProfilesTest, SetActiveProfileRulesOfRerecording) {
  emb_animation_settings a, b;
  SetDefaultAnimationSettings(&a);
  b = a;
  EXPECT_FALSE(AnimationNeedsRerecord(a, b));
  b.animation_flags ^= kAnimationTransparency | kAnimationSeamless;  // not recorded differently
  EXPECT_FALSE(AnimationNeedsRerecord(a, b));
  b.animation_flags ^= kAnimationAutoSetFrames;
  EXPECT_TRUE(AnimationNeedsRerecord(a, b));
  b = a;
  b.seed = 3;
  EXPECT_TRUE(AnimationNeedsRerecord(a, b));
}

TEST_F(AnimationProfilesTest, CopiesOwnTheirStacksAndDropTheHistory) {
  AnimationProfile source = MakeDefaultAnimationProfile();
  ASSERT_TRUE(source.post_effects.push_back(MakePostEffect(PostEffectType_Blur)));
  // Gives the source a history, so that the position of -1 in the copy shows it was left behind
  // and was not merely empty from the start.
  ASSERT_TRUE(PushPostEffectHistory(&source.history, &source.post_effects));
  AnimationProfileList from{}, to{};
  ASSERT_TRUE(from.push_back(source));
  ASSERT_TRUE(CopyAnimationProfileList(from, &to));
  ASSERT_EQ(to.size, 1u);
  // Both lists are freed below, so a shared stack would be released twice.
  EXPECT_NE(to[0].post_effects.data, from[0].post_effects.data);
  EXPECT_EQ(to[0].post_effects.size, 1u);
  EXPECT_EQ(to[0].history.position, -1);
  FreeAnimationProfiles(&from);
  FreeAnimationProfiles(&to);
}

// A name is never read with a trailing space that the next read of the
// written file would drop: a NUL inside a line ends its value where the
// line's own end would be trimmed, and so does the cut of a name too long
// for what it is kept in (62 characters of a profile name, 63 of an image
// name).
TEST_F(AnimationProfilesTest, ANameIsNeverReadWithATrailingSpace) {
  // The lengths 18 and 24 are spelled out because a string built from the literal alone would stop
  // at its NUL. In the second case the profile name is 3 + 59 + 1 = 63 characters and the image
  // name 1 + 62 + 1 = 64, so each cut removes just the last letter and leaves the spaces at the
  // end.
  const struct {
    const char *what;
    std::string profile_line, image_line;
    const char *profile_name, *image_name;
  } cases[] = {
      {"ended by a NUL", std::string("profile=Side \0view", 18), std::string("shape_name=Torch \r \0glow", 24), "Side",
       "Torch"},
      {"cut to its length", "profile=Sid" + std::string(59, ' ') + "e", "shape_name=a" + std::string(62, ' ') + "b",
       "Sid", "a"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Read("effect=1\n" + c.profile_line + "\nfx=image_layer\n" + c.image_line + "\n");
    ASSERT_EQ(sets_.size, 1u);
    ASSERT_EQ(sets_[0].profiles.size, 1u);
    const AnimationProfile &profile = sets_[0].profiles[0];
    EXPECT_STREQ(profile.name.c_str(), c.profile_name);
    ASSERT_EQ(profile.post_effects.size, 1u);
    EXPECT_STREQ(profile.post_effects[0].image_name, c.image_name);
    // Written before the sets are freed, because the profiles live in them. Writing what was read
    // back must then give the same text again.
    const std::string once = Written(1, 0, sets_[0].profiles);
    FreeAnimationProfileSets(&sets_);
    Read(once);
    ASSERT_EQ(sets_.size, 1u);
    EXPECT_EQ(Written(1, 0, sets_[0].profiles), once);
    FreeAnimationProfileSets(&sets_);
  }
}

TEST_F(AnimationProfilesTest, DamagedTextNeverBreaksTheReader) {
  std::string text = "effect=1\nprofile=A\n";
  // Seven characters and three control bytes; the explicit length keeps the NULs in the text.
  text += std::string("frames=\0\0\x01", 10) + "\n";
  text += "effect=99999999999999999999999999\n";  // saturates
  text += "profile=" + std::string(300, 'n') + "\n";  // too long: ignored
  text += "fx=glow\nglow_radius_node=1,2\n";
  text += std::string(5000, 'x');  // no line end
  // The generator is seeded with 1 to 39, so each run reads the same noise and a failure can be
  // repeated. The alphabet is rich in key names, "=" and line ends so that some lines get past the
  // first checks, and the upper bits are used because the low bits of such a generator repeat
  // quickly.
  for (uint32_t seed = 1; seed < 40; ++seed) {
    std::string noise;
    uint32_t x = seed;
    for (int i = 0; i < 2000; ++i) {
      x = x * 1103515245u + 12345u;
      const char alphabet[] = "effect=profile=fx=blur\n=0123456789.-\r \t";
      noise += alphabet[(x >> 16) % (sizeof alphabet - 1)];
    }
    Read(noise);
  }
  Read(text);
  ASSERT_GE(sets_.size, 2u);
  for (const AnimationProfileSet &set : sets_) {
    // For a set without profiles the only index allowed is 0.
    EXPECT_LT(set.active_profile, set.profiles.size ? set.profiles.size : 1u);
    EXPECT_LE(set.profiles.size, kMaxAnimationProfiles);
    for (const AnimationProfile &p : set.profiles) {
      EXPECT_GE(p.settings.frames, 1);
      EXPECT_GT(p.settings.frame_width, 0);
      EXPECT_LE(p.post_effects.size, kPostEffectStackLimit);
    }
  }
  std::string legacy = std::string("16776960\nname=") + std::string(400, 'q') + "\n16776968\nloop=1\n16776961\n";
  legacy += "16776961\n16776961\n16776963\n16776973\n16776960\n";  // unbalanced codes
  emb_vector<LegacyAnimationRecord> records{};
  ParseLegacyAnimationProfiles(legacy.data(), legacy.size(), &records);
  // One record for each of the two 16776960 lines, the last of which is never closed; the surplus
  // codes between them add none.
  EXPECT_EQ(records.size, 2u);
  records.free();
}

// --- Legacy records.

std::string LegacyText() {
  // Sparks has an emitter inside it with its own frames=99, Torch lies inside the folder Fire, and
  // AfterTheEnd comes after the 16776972 line, where the parser has stopped. Two records are
  // therefore expected from three effects.
  return "library_version=3\n"
         "16776960\nname=Sparks\n"
         "16776968\nseamless=1\nloop=1\nframes=24\n16776969\n"
         "16776962\nname=Emitter\n16776968\nframes=99\n16776963\n"
         "16776961\n"
         "16776973\nname=Fire\n"
         "16776960\nname=Torch\n16776968\nexport_with_transparency=0\nframe_width=64\n16776969\n16776961\n"
         "16776974\n"
         "16776972\n"
         "16776960\nname=AfterTheEnd\n16776961\n";
}

TEST_F(AnimationProfilesTest, LegacyRecordsCarryFlagsPathsAndSettings) {
  emb_vector<LegacyAnimationRecord> records{};
  std::string text = LegacyText();
  ParseLegacyAnimationProfiles(text.data(), text.size(), &records);
  ASSERT_EQ(records.size, 2u);
  EXPECT_STREQ(records[0].path.c_str(), "Sparks");
  // The default of 12 plus the 3 that seamless=1 and loop=1 add together.
  EXPECT_EQ(records[0].settings.animation_flags, 15u);
  EXPECT_EQ(records[0].settings.frames, 24);  // the emitter's own section is not the effect's
  EXPECT_STREQ(records[1].path.c_str(), "Fire/Torch");
  EXPECT_EQ(records[1].settings.animation_flags, 12u);  // a 0 leaves the flags as they were
  EXPECT_EQ(records[1].settings.frame_width, 64);
  records.free();
}

}  // namespace
