// Export profiles and sprite-data recording on an editor with its library
// files and preview stage: the profile list of an effect (at most 32, never
// fewer than one, names made unique), resetting a profile, a recording of
// the active profile at its playback speed, the bake on its own thread with
// the interface running meanwhile, its cancel, and the bake modal's stages.
#include <chrono>
#include <thread>

#include "editor/app/preview_editor_fixture.h"
#include "history/history_internal.h"
#include "library/properties_internal.h"
#include "library/library_internal.h"
#include "library/records_internal.h"

namespace {

using namespace emb_editor;

class AnimationRecordingTest : public PreviewEditorTest {
 protected:
  void SetUp() override {
    PreviewEditorTest::SetUp();
    if (HasFatalFailure()) return;
    Open();
    fire_ = Named("Fire");
    ASSERT_NE(fire_, nullptr);
  }

  std::vector<std::string> Names(emb_effect_descriptor *effect) {
    std::vector<std::string> names;
    for (const AnimationProfile &p : editor().GetAnimationProfiles(effect)->list) names.push_back(p.name.c_str());
    return names;
  }
  void Pend(emb_effect_descriptor *effect, bool add, int32_t select, int32_t remove) {
    editor().pending_profile_edit = {effect, uint8_t(add ? 1 : 0), select, remove};
    editor().ApplyPendingProfileEdit(effect);
    const Editor::PendingProfileEdit &cleared = editor().pending_profile_edit;
    EXPECT_EQ(cleared.effect, nullptr);
    EXPECT_EQ(cleared.add, 0);
    EXPECT_EQ(cleared.select, -1);
    EXPECT_EQ(cleared.remove, -1);
  }

  emb_effect_descriptor *fire_ = nullptr;
};

TEST_F(AnimationRecordingTest, ProfilesAreAddedUpToThirtyTwoAndNeverFewerThanOne) {
  Editor &e = editor();
  ClearEditRecords(e.history, e.files.current.library);
  ASSERT_EQ(FindEditRecord(e.history, fire_), nullptr);
  EffectProfiles *profiles = e.GetAnimationProfiles(fire_);
  ASSERT_NE(profiles, nullptr) << "an effect without an edit record gets one";
  EXPECT_NE(FindEditRecord(e.history, fire_), nullptr);
  EXPECT_EQ(Names(fire_), std::vector<std::string>{"Default"});

  e.GetActiveProfile(fire_)->settings.frame_width = 77;
  Pend(fire_, true, -1, -1);
  EXPECT_EQ(Names(fire_), (std::vector<std::string>{"Default", "Profile"}));
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->active, 1u);
  EXPECT_EQ(e.GetActiveProfile(fire_)->settings.frame_width, 77) << "a copy of the active profile";
  Pend(fire_, true, -1, -1);
  EXPECT_EQ(Names(fire_).back(), "Profile 2");
  while (e.GetAnimationProfiles(fire_)->list.size < 31) Pend(fire_, true, -1, -1);
  Pend(fire_, true, -1, -1);
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->list.size, 32u);
  Pend(fire_, true, -1, -1);
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->list.size, 32u) << "no 33rd profile";

  // A pending edit of another effect is dropped.
  e.pending_profile_edit = {Named("Smoke"), 1, -1, -1};
  e.ApplyPendingProfileEdit(fire_);
  EXPECT_EQ(e.pending_profile_edit.effect, nullptr);
  EXPECT_EQ(Names(Named("Smoke")).size(), 1u);

  // Selecting, then deleting profile 0 while active: the former profile 1
  // becomes the active one at index 0.
  Pend(fire_, false, 0, -1);
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->active, 0u);
  e.library_changed = 0;
  Pend(fire_, false, -1, 0);
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->list.size, 31u);
  EXPECT_EQ(Names(fire_).front(), "Profile");
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->active, 0u);
  EXPECT_EQ(e.library_changed, 1);
  // Deleting below the active one moves the active index down with it.
  Pend(fire_, false, 5, -1);
  Pend(fire_, false, -1, 2);
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->active, 4u);
  Pend(fire_, false, -1, 99);
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->list.size, 30u) << "an index beyond the list deletes nothing";
  while (e.GetAnimationProfiles(fire_)->list.size > 1) Pend(fire_, false, -1, 0);
  Pend(fire_, false, -1, 0);
  EXPECT_EQ(e.GetAnimationProfiles(fire_)->list.size, 1u) << "the only profile stays";
}

TEST_F(AnimationRecordingTest, ResettingAProfileKeepsItsOldStackForUndo) {
  Editor &e = editor();
  AnimationProfile *profile = e.GetActiveProfile(fire_);
  ASSERT_NE(profile, nullptr);
  profile->settings.seed = 1234;
  profile->settings.frame_width = 300;
  ASSERT_NE(profile->post_effects.push_back(MakePostEffect(0)), nullptr);
  e.library_changed = 0;
  e.ResetActiveProfile(fire_);
  emb_animation_settings defaults;
  SetDefaultAnimationSettings(&defaults);
  EXPECT_EQ(profile->settings.seed, defaults.seed);
  EXPECT_EQ(profile->settings.frame_width, defaults.frame_width);
  EXPECT_TRUE(profile->post_effects.empty());
  EXPECT_EQ(e.library_changed, 1);
  ASSERT_TRUE(PostEffectHistoryCanUndo(&profile->history));
  ASSERT_TRUE(UndoPostEffect(&profile->history, &profile->post_effects));
  EXPECT_EQ(profile->post_effects.size, 1u) << "undo brings the old stack back";
  EXPECT_EQ(e.GetExportFrameCount(profile->settings), uint32_t(profile->settings.export_frame_count));
}

// A playback speed of 2 records at 120 updates a second: the same frames
// last half as long; the editor's 60 come back afterwards.
TEST_F(AnimationRecordingTest, ARecordingRunsAtSixtyTimesThePlaybackSpeed) {
  Editor &e = editor();
  e.SetUpdateRate(60);
  AnimationProfile *profile = e.GetActiveProfile(fire_);
  ASSERT_NE(profile, nullptr);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  ASSERT_NE(stage, nullptr);
  float lengths[2] = {};
  for (int i = 0; i < 2; ++i) {
    profile->settings.playback_speed = i == 0 ? 1.0f : 2.0f;
    profile->settings.frames = 12;
    profile->settings.animation_flags = 0;
    ASSERT_TRUE(e.PrepareAnimationRecording(stage, 12));
    EXPECT_EQ(e.update_rate, 60.0f) << "the editor's rate is restored";
    EXPECT_NEAR(e.period_ms, 1000.0f / 60.0f, 1e-4f);
    EXPECT_EQ(e.recorded_frame_count, uint32_t(profile->settings.frames));
    lengths[i] = e.profile_sprite_data.recorded.animation_length_in_time;
  }
  EXPECT_GT(lengths[0], 0.0f);
  EXPECT_NEAR(lengths[1], lengths[0] / 2, 1e-3f);
  emb_FreeStage(stage);
  emb__free_sprite_data(&e.profile_sprite_data);
}

// The bake runs on its own thread: the interface frames go on while it
// records (they serve its request to empty the preview stage), and once done
// the recording is the library's and the effect plays again.
TEST_F(AnimationRecordingTest, TheBakeRunsOnItsThreadWhileTheInterfaceKeepsRunning) {
  Editor &e = editor();
  ASSERT_NE(emb__add_sprite_data_settings(e.files.current.library, fire_), EMB_NO_INDEX);
  emb_sprite_data_settings *settings = emb__get_descriptor_sprite_data_settings(fire_);
  settings->frames = 600;
  settings->flags |= embSpriteData_needs_recording;
  ASSERT_EQ(e.files.current.library->sprite_data.Find(fire_->path_hash), nullptr);
  ASSERT_TRUE(e.StartSpriteDataBake());
  EXPECT_FALSE(e.StartSpriteDataBake()) << "one bake at a time";
  int frames = 0;
  bool stage_emptied = false;
  std::set<uint32_t> stages;
  const auto start = std::chrono::steady_clock::now();
  while (!e.FinishSpriteDataBake()) {
    ui.Frame();
    ++frames;
    if (e.preview.effect_handle == EMB_NO_INDEX) stage_emptied = true;
    stages.insert(std::atomic_ref<uint32_t>(e.bake_stage).load());
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(frames, 2) << "the interface ran while the bake recorded";
  EXPECT_TRUE(stage_emptied) << "request 6 emptied the preview stage";
  EXPECT_TRUE(stages.count(1)) << "the interface saw the recording's stages";
  EXPECT_EQ(e.bake_stage, 6u) << "the bake reached its last stage";
  EXPECT_EQ(e.sprite_data_bake_done.load(), 1);
  EXPECT_EQ(e.bake_running.load(), 0);
  const emb_sprite_data *data = e.files.current.library->sprite_data.Find(fire_->path_hash);
  ASSERT_NE(data, nullptr) << "the recording is the library's";
  EXPECT_EQ(data->recorded.frame_count, 600u);
  EXPECT_EQ(settings->flags & embSpriteData_needs_recording, 0u);
  EXPECT_NE(e.preview.effect_handle, EMB_NO_INDEX) << "the effect plays again";
}

TEST_F(AnimationRecordingTest, ACancelledBakeLeavesTheLibraryAsItWas) {
  Editor &e = editor();
  ASSERT_NE(emb__add_sprite_data_settings(e.files.current.library, fire_), EMB_NO_INDEX);
  emb_sprite_data_settings *settings = emb__get_descriptor_sprite_data_settings(fire_);
  settings->frames = 99999;  // far longer than the wait below
  settings->flags |= embSpriteData_needs_recording;
  ASSERT_TRUE(e.StartSpriteDataBake());
  // Cancelled while it records: it stops at the recorder's next tick.
  for (int i = 0; i < 5; ++i) {
    ui.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(e.sprite_data_bake_done.load()) << "still recording";
  e.CancelSpriteDataBake();
  const auto start = std::chrono::steady_clock::now();
  while (!e.sprite_data_bake_done.load()) {
    ui.Frame();
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(e.FinishSpriteDataBake());
  EXPECT_FALSE(e.bake_thread.joinable());
  EXPECT_EQ(e.files.current.library->sprite_data.Find(fire_->path_hash), nullptr);
  EXPECT_NE(settings->flags & embSpriteData_needs_recording, 0u) << "still to be recorded";
  EXPECT_EQ(e.sprite_data_bake_done.load(), 0);
  EXPECT_NE(e.preview.effect_handle, EMB_NO_INDEX);
}

// With compression (speed below 1) the bake shows six stages 0, 0.25, 0.5,
// 0.625, 0.75, 0.875; without it 0, 0.5, 1 and a full bar.
TEST(BakeProgress, TheModalsStageFractions) {
  const float compressed[] = {0.0f, 0.25f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f};
  for (uint32_t stage = 0; stage < 7; ++stage)
    EXPECT_FLOAT_EQ(GetBakeProgress(stage, 0.5f).fraction, compressed[stage]) << stage;
  const float plain[] = {0.0f, 0.5f, 1.0f};
  for (uint32_t stage = 0; stage < 3; ++stage)
    EXPECT_FLOAT_EQ(GetBakeProgress(stage, 1.0f).fraction, plain[stage]) << stage;
  EXPECT_STREQ(GetBakeProgress(0, 1).text, "Calculating Frames");
  EXPECT_STREQ(GetBakeProgress(4, 0.5f).text, "Compressing Sprite Frames");
  EXPECT_STREQ(GetBakeProgress(6, 1).text, "");
  EXPECT_FLOAT_EQ(GetBakeProgress(9, 1).fraction, 0.0f);
}

}  // namespace

namespace {

using namespace emb_editor;

// A history step that changes the recorded look marks the effect's active
// profile for recording through the history's seam; an effect without
// profiles is not given one by it.
TEST_F(AnimationRecordingTest, AHistoryStepMarksTheActiveProfileForRecording) {
  Editor &e = editor();
  AnimationProfile *profile = e.GetActiveProfile(fire_);
  ASSERT_NE(profile, nullptr);
  profile->settings.animation_flags &= ~uint32_t(kAnimationNeedsRecording);
  ASSERT_NE(e.history.refresh, nullptr);
  MarkEffectNeedsRecording(e.history, fire_);
  EXPECT_NE(profile->settings.animation_flags & kAnimationNeedsRecording, 0u);
  emb_effect_descriptor *smoke = Named("Smoke");
  const EditRecord *record = FindEditRecord(e.history, smoke);
  ASSERT_NE(record, nullptr);
  if (auto found = e.files.current.profiles.find(record->id); found != e.files.current.profiles.end()) {
    FreeAnimationProfiles(&found->second.list);
    e.files.current.profiles.erase(found);
  }
  MarkEffectNeedsRecording(e.history, smoke);
  EXPECT_EQ(e.files.current.profiles.count(record->id), 0u);
}

}  // namespace
