// The Preview window's plain parts: the scrubber's range and track (time
// under the pointer, marker places), moving a bookmark (re-sorted, its start
// or end flag applied again), renaming one, the camera copy between the
// preview camera and an export profile, the isometric snap, and the
// sprite-data options' length edits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "files/animation_profiles.h"
#include "library/editing_internal.h"
#include "preview/preview.h"
#include "runtime/stage/tick_fixture.h"

namespace {

using namespace emb_editor;

TEST(Scrubber, TheRangeIsTheEffectsLengthElseTheAutoplayIntervalElseFiveSeconds) {
  struct Case {
    float length;
    int32_t autoplay;
    float end;
  } cases[] = {
      {2500, -1, 2500}, {2500, 3, 2500}, {0, -1, 5000}, {0, 0, 5000}, {0, 3, 3000}, {0, 10, 10000}, {-4, 2, 5000},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(ScrubberRangeMs(c.length, c.autoplay), c.end) << c.length << " ms, autoplay " << c.autoplay;
}

TEST(Scrubber, TheTrackMapsThePointerToTimesAndTimesToMarkers) {
  // A 500-pixel slider at x 100 with a grab of 10: the grab's centre runs
  // from 107 to 593.
  const ScrubberTrack t = ScrubberTrack::Of(100, 500, 10, 5000);
  EXPECT_FLOAT_EQ(t.left, 107);
  EXPECT_FLOAT_EQ(t.right, 593);
  EXPECT_FLOAT_EQ(t.TimeAt(107), 1);
  EXPECT_FLOAT_EQ(t.TimeAt(593), 5000);
  EXPECT_FLOAT_EQ(t.TimeAt(0), 1);  // clamped at both ends
  EXPECT_FLOAT_EQ(t.TimeAt(900), 5000);
  EXPECT_NEAR(t.TimeAt(350), 1 + 4999 * 0.5f, 0.01f);
  EXPECT_FLOAT_EQ(t.MarkerX(1), 107);  // a bookmark at 1 ms sits at the left end
  EXPECT_FLOAT_EQ(t.MarkerX(5000), 593);
  for (float ms : {1.0f, 800.0f, 2500.0f, 4999.0f}) EXPECT_NEAR(t.TimeAt(t.MarkerX(ms)), ms, 0.01f) << ms;
  // A range of at most 1 ms puts every marker at the left end; a track with
  // no length gives 1 ms everywhere.
  const ScrubberTrack one = ScrubberTrack::Of(100, 500, 10, 1);
  EXPECT_FLOAT_EQ(one.MarkerX(400), 107);
  const ScrubberTrack none = ScrubberTrack::Of(100, 8, 10, 5000);
  EXPECT_FLOAT_EQ(none.TimeAt(150), 1);
}

class BookmarkRows : public TickTest {
 protected:
  std::string Names(const emb_effect_descriptor *e) {
    std::string s;
    for (uint32_t i = 0; i < emb__count_bookmarks(e); ++i) s += std::string(e->bookmarks[i].name.c_str()) + ";";
    return s;
  }
};

TEST_F(BookmarkRows, DraggingABookmarkPastOthersResortsThemAndItFollowsItsNewSlot) {
  emb_effect_descriptor *e = Effect("Fire", 1);
  ASSERT_GE(emb__add_bookmark(e, 100, "a"), 0);
  ASSERT_GE(emb__add_bookmark(e, 200, "b"), 0);
  ASSERT_GE(emb__add_bookmark(e, 300, "c"), 0);
  int32_t slot = MoveBookmark(e, 0, 250);  // "a" past "b"
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(Names(e), "b;a;c;");
  slot = MoveBookmark(e, slot, 400);  // and past "c"
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(Names(e), "b;c;a;");
  EXPECT_EQ(e->bookmarks[2].time, 400);
  // A time of 0 would free the slot: it stays at 1 ms.
  slot = MoveBookmark(e, slot, 0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(e->bookmarks[0].time, 1);
  EXPECT_EQ(emb__count_bookmarks(e), 3u);
  // A slot that is not used is left alone.
  EXPECT_EQ(MoveBookmark(e, 5, 100), 5);
  EXPECT_EQ(emb__count_bookmarks(e), 3u);
}

TEST_F(BookmarkRows, AMovedStartOrEndBookmarkKeepsTheRangeInOrder) {
  emb_effect_descriptor *e = Effect("Fire", 1);
  const int32_t start = emb__add_bookmark(e, 100, "start");
  const int32_t end = emb__add_bookmark(e, 500, "end");
  emb__set_bookmark_flag(e, start, 1, true);
  emb__set_bookmark_flag(e, end, 2, true);
  // The end dragged before the start: the start loses its flag, so no end
  // lies before a start.
  const int32_t moved = MoveBookmark(e, 1, 50);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(e->bookmarks[0].flags, 2u);
  EXPECT_EQ(e->bookmarks[1].flags, 0u);
  EXPECT_EQ(emb__effect_end_time(e), 50);
  EXPECT_EQ(emb__effect_start_time(e), 0);
}

TEST_F(BookmarkRows, RenamesStoreCommasAsSpacesAndKeepSixtyTwoCharacters) {
  emb_effect_descriptor *e = Effect("Fire", 1);
  ASSERT_GE(emb__add_bookmark(e, 100, "x"), 0);
  ASSERT_GE(emb__add_bookmark(e, 200, "y"), 0);
  RenameBookmark(e, 0, "a,b");
  EXPECT_STREQ(e->bookmarks[0].name.c_str(), "a b");
  const std::string long_name(63, 'n');
  RenameBookmark(e, 0, long_name.c_str());
  EXPECT_EQ(std::string(e->bookmarks[0].name.c_str()), long_name.substr(0, 62));
  // The same name on another slot is found (the earliest other one).
  EXPECT_EQ(SameNamedBookmark(e, 0), -1);
  RenameBookmark(e, 1, long_name.c_str());
  EXPECT_EQ(SameNamedBookmark(e, 0), 1);
  EXPECT_EQ(SameNamedBookmark(e, 1), 0);
  RenameBookmark(e, 0, "");
  RenameBookmark(e, 1, "");
  EXPECT_EQ(SameNamedBookmark(e, 0), -1);  // empty names are not compared
}

TEST(CameraCopy, PastingCarriesOnlyTheCameraFieldsBetweenThePreviewAndTheExport) {
  emb_preview_camera_settings preview{};
  preview.position_x = 1, preview.position_y = 2, preview.position_z = 3;
  preview.pitch = -0.4f, preview.yaw = 1.2f, preview.fov = 0.9f;
  preview.floor_height = -3, preview.isometric_scale = 12;
  preview.isometric = 1, preview.hide_floor = 1;
  preview.view_mode = 2, preview.effect_z_offset = 9, preview.speed = 7, preview.attach_effect_to_camera = 1;
  CameraCopyBuffer buffer;
  CopyCamera(preview, &buffer);
  emb_animation_settings profile;
  std::memset(static_cast<void *>(&profile), 0, sizeof profile);
  profile.animation_view_mode = 1;
  profile.animation_offset_into_camera = 0.25f;
  profile.position_x = 5;
  PasteCamera(buffer, &profile);
  EXPECT_EQ(profile.camera_position_x, 1);
  EXPECT_EQ(profile.camera_position_y, 2);
  EXPECT_EQ(profile.camera_position_z, 3);
  EXPECT_EQ(profile.camera_pitch, -0.4f);
  EXPECT_EQ(profile.camera_yaw, 1.2f);
  EXPECT_EQ(profile.camera_fov, 0.9f);
  EXPECT_EQ(profile.camera_floor_height, -3);
  EXPECT_EQ(profile.camera_isometric_scale, 12);
  EXPECT_EQ(profile.camera_isometric, 1);
  EXPECT_EQ(profile.camera_hide_floor, 1);
  // Not the view mode, the offsets or the effect position.
  EXPECT_EQ(profile.animation_view_mode, 1);
  EXPECT_EQ(profile.animation_offset_into_camera, 0.25f);
  EXPECT_EQ(profile.position_x, 5);

  // And back: the export camera over another preview camera keeps that
  // camera's view mode, speed, offset and attach switch.
  profile.camera_position_x = -8;
  profile.camera_isometric = 0;
  CopyCamera(profile, &buffer);
  emb_preview_camera_settings other{};
  other.view_mode = 1, other.speed = 5, other.effect_z_offset = 6, other.attach_effect_to_camera = 0;
  PasteCamera(buffer, &other);
  EXPECT_EQ(other.position_x, -8);
  EXPECT_EQ(other.fov, 0.9f);
  EXPECT_EQ(other.isometric, 0);
  EXPECT_EQ(other.hide_floor, 1);
  EXPECT_EQ(other.view_mode, 1u);
  EXPECT_EQ(other.speed, 5);
  EXPECT_EQ(other.effect_z_offset, 6);
  EXPECT_EQ(other.attach_effect_to_camera, 0);
}

TEST(CameraCopy, ResetDefaultsAndTheIsometricSnap) {
  emb_preview_camera_settings s{};
  ResetPreviewCamera(&s);
  EXPECT_EQ(s.speed, 5);
  EXPECT_EQ(s.effect_z_offset, 6);
  EXPECT_EQ(s.floor_height, -10);
  EXPECT_NEAR(s.pitch, -30 * 3.14159265f / 180, 1e-5f);
  EXPECT_NEAR(s.yaw, -90 * 3.14159265f / 180, 1e-5f);
  EXPECT_EQ(s.position_z, 7.5f);
  const float q = 3.14159265f / 4;
  for (float yaw : {0.1f, 0.7f, 1.5f, -0.6f, 3.0f}) {
    const float snap = IsometricSnapYaw(yaw);
    EXPECT_NEAR(std::remainder(snap - q, 2 * q), 0, 1e-4f) << yaw;  // a diagonal
    EXPECT_LE(std::fabs(snap - yaw), q + 1e-4f) << yaw;  // the nearest
  }
}

TEST(SpriteDataOptions, LengthAndCompressedLengthSetThePlaybackSpeed) {
  emb_sprite_data_settings s;
  DefaultSpriteDataSettings(&s);
  EXPECT_EQ(s.frames, 32u);
  EXPECT_EQ(s.compressed_frames, 32u);
  EXPECT_EQ(s.flags, 12u);
  // Uncompressed: the compressed length follows the length.
  SetSpriteDataLength(&s, 40);
  EXPECT_EQ(s.compressed_frames, 40u);
  EXPECT_EQ(s.playback_speed, 1.0f);
  SetSpriteDataLength(&s, 32);
  SetSpriteDataCompressedLength(&s, 16);
  EXPECT_FLOAT_EQ(s.playback_speed, 0.5f);
  EXPECT_EQ(int32_t(std::floor((1.0f - s.playback_speed) * 100.0f)), 50);  // "Compression Amount"
  // Compressed: a longer length keeps the compressed length, a shorter one
  // lowers it to the length.
  SetSpriteDataLength(&s, 64);
  EXPECT_EQ(s.compressed_frames, 16u);
  EXPECT_FLOAT_EQ(s.playback_speed, 0.25f);
  SetSpriteDataLength(&s, 10);
  EXPECT_EQ(s.compressed_frames, 10u);
  EXPECT_FLOAT_EQ(s.playback_speed, 1.0f);  // nothing is compressed any more
  // The compressed length never exceeds the length.
  SetSpriteDataCompressedLength(&s, 50);
  EXPECT_EQ(s.compressed_frames, 10u);
}

TEST(SpriteDataOptions, MatchingTheLoopLengthCountsWholeUpdatesUpToAThousand) {
  EXPECT_EQ(LoopLengthFrames(2000, 1000.0f / 60.0f), 120);
  EXPECT_EQ(LoopLengthFrames(60000, 1000.0f / 60.0f), 1000);
  EXPECT_EQ(LoopLengthFrames(0, 1000.0f / 60.0f), 0);
  EXPECT_EQ(LoopLengthFrames(100, 0), 0);
}

}  // namespace
