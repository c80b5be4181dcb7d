// The batch export of an effect's checked profiles: each profile is made
// active in turn, recorded when it needs it, and written beside the chosen
// path with its name added; one step per user-interface frame, with the
// "Please wait..." modal showing where it stands.
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "export/export.h"

namespace emb_editor {

// Works through a queue of profile indexes, with its progress kept in one static state.
// StartBatchExport fills the queue and raises advance; StepBatchExport answers by activating the
// next profile, asking for a recording and lowering advance. StepBatchProfileExport then waits
// until the recording flag is gone, writes the images and raises advance again, or closes the
// batch after the last profile. Both steps return at once when it is not their turn, so they can
// be called on every frame.
BatchExportState &TheBatchExport() {
  static BatchExportState state;
  return state;
}

bool StartBatchExport(Editor &editor, emb_effect_descriptor *effect, const char *path) {
  BatchExportState &b = TheBatchExport();
  if (!effect || !path || !path[0] || b.active) return false;
  EffectProfiles *profiles = editor.GetAnimationProfiles(effect);
  if (!profiles) return false;
  // Reset only after the active check, so a running batch is never overwritten.
  b = BatchExportState{};
  for (uint32_t i = 0; i < profiles->list.size && b.count < kMaxAnimationProfiles; ++i)
    if (profiles->list[i].batch_export) b.indexes[b.count++] = i;
  if (b.count == 0) return false;
  b.effect = effect;
  b.starting_profile = profiles->active;
  b.path.Set(path);
  b.advance = 1;
  b.active = 1;
  editor.frame.wait_modal_open = 1;
  editor.frame.wait_modal_done = 0;
  editor.frame.wait_message = "Please wait...";
  return true;
}

void Editor::StepBatchExport(emb_effect_descriptor *effect) {
  BatchExportState &b = TheBatchExport();
  if (!b.active) return;
  // A change of the current effect abandons the batch without a closing notice.
  if (effect != b.effect) {
    b.active = 0;
    frame.wait_message = "Please wait...";
    frame.wait_modal_done = 1;
    return;
  }
  if (!b.advance) return;
  EffectProfiles *profiles = GetAnimationProfiles(effect);
  // The list is looked up again at each step, because stored indexes can outlive profiles removed
  // meanwhile.
  if (!profiles || b.position >= b.count || b.indexes[b.position] >= profiles->list.size) {
    b.active = 0;
    frame.wait_modal_done = 1;
    return;
  }
  files.SetActiveProfile(effect, b.indexes[b.position]);
  // A profile made active records before it is shown.
  profiles->list[b.indexes[b.position]].settings.animation_flags |= kAnimationNeedsRecording;
  b.advance = 0;
  // Counted down only once the recording flag has cleared: two calls pass and the third exports.
  b.wait_frames = 2;
  char text[160];
  std::snprintf(text, sizeof text, "Exporting %s (%u of %u)...", profiles->list[b.indexes[b.position]].name.c_str(),
                b.position + 1, b.count);
  frame.wait_message = text;
}

void Editor::StepBatchProfileExport(emb_effect_descriptor *effect) {
  BatchExportState &b = TheBatchExport();
  if (!b.active || effect != b.effect) return;
  frame.wait_modal_open = 1;
  frame.wait_modal_done = 0;
  AnimationProfile *profile = GetActiveProfile(effect);
  if (!profile) return;
  if (b.advance || (profile->settings.animation_flags & kAnimationNeedsRecording)) return;
  if (b.wait_frames > 0) {
    --b.wait_frames;
    return;
  }
  if (SheetFitsGpu(profile->settings, GetExportFrameSize(effect))) {
    const emb_str512 file = MakeAnimationExportFileName(b.path.c_str(), profile->name.c_str());
    if (ExportAnimationImages(file.c_str())) ++b.exported;
    frame.wait_modal_open = 1;
    frame.wait_modal_done = 0;
  } else {
    char text[512];
    // Built in a local buffer because the old list is also an input. The first name goes in
    // without a comma; A followed by B gives "A, B".
    std::snprintf(text, sizeof text, b.not_exported.c_str()[0] ? "%s, %s" : "%s%s", b.not_exported.c_str(),
                  profile->name.c_str());
    b.not_exported.Set(text);
  }
  // Moves on even when the export failed or was refused, so one profile cannot stall the queue.
  ++b.position;
  if (b.position < b.count) {
    b.advance = 1;
    return;
  }
  b.active = 0;
  frame.wait_message = "Please wait...";
  frame.wait_modal_done = 1;
  // The profile that was active at the start is selected again through a pending edit, not
  // directly here.
  pending_profile_edit = PendingProfileEdit{};
  pending_profile_edit.effect = effect;
  pending_profile_edit.select = int32_t(b.starting_profile);
  if (b.exported > 0)
    notifications.Notify(kIconFormat, "Profiles Exported", "Exported %u profiles to %s", b.exported,
                         AnimationExportFilePattern(b.path.c_str()).c_str());
  if (b.not_exported.c_str()[0])
    notifications.Notify(kIconWarning, "Profiles Not Exported",
                         "%s would make a texture too large. Reduce the frame size or number of frames, or save as "
                         "separate images.",
                         b.not_exported.c_str());
}

}  // namespace emb_editor
