// The sprite-data panel the Preview window shows while "Sprite Data Baking"
// is on: the current effect's recording played back on the canvas, its time
// slider with play and pause, a statistics tooltip and the options popup of
// the recording settings. A changed setting marks the recording stale; the
// next frame asks for a bake, which the "Recording Particles" modal runs on
// the bake thread while it shows the stage and the progress.
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/editor.h"
#include "export/export.h"
#include "library/cloning_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "preview/preview.h"
#include "preview/preview_internal.h"
#include "ui/theme.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

// The struct is value-initialised first, so a field not named below starts from its initial value.
// Both lengths are equal because a playback speed of 1.0 stands for no compression, and the stale
// flag makes the panel bake the effect before it plays anything.
void DefaultSpriteDataSettings(emb_sprite_data_settings *s) {
  *s = emb_sprite_data_settings{};
  s->frames = 32;
  s->compressed_frames = 32;
  s->frame_offset = 0;
  s->extra_frames_count = 0;
  s->seed = 0;
  s->playback_speed = 1.0f;
  s->flags = embSpriteData_needs_recording | 8u;
  s->recording_frame_rate = 60.0f;
}

// Keeps two rules: compressed_frames is at most frames, and playback_speed is their quotient. From
// 32 frames uncompressed, a length of 60 gives 60 of 60 and speed 1. From 16 compressed of 32, a
// length of 64 keeps the 16 and gives 0.25, while a length of 10 cuts it to 10 and gives 1.
void SetSpriteDataLength(emb_sprite_data_settings *s, int32_t frames) {
  frames = std::max(1, frames);
  s->frames = uint32_t(frames);
  // Reads the speed from before the change, so this has to come before the division below. The
  // exact comparison works because a count divided by itself is exactly 1.0f.
  if (s->playback_speed == 1.0f) s->compressed_frames = s->frames;
  // The speed always follows, also when the compressed length was lowered
  // to the length (no compression is left then).
  s->compressed_frames = std::min(s->compressed_frames, s->frames);
  s->playback_speed = float(s->compressed_frames) / float(s->frames);
}

// Keeps the same two rules from the other side: 24 of 32 frames gives a speed of 0.75. The upper
// bound is raised to 1 because clamp needs its low bound not to exceed its high one, which zero
// frames would break.
void SetSpriteDataCompressedLength(emb_sprite_data_settings *s, int32_t frames) {
  s->compressed_frames = uint32_t(std::clamp(frames, 1, int32_t(std::max(1u, s->frames))));
  s->playback_speed = s->frames ? float(s->compressed_frames) / float(s->frames) : 1.0f;
}

// Counts the whole periods that fit into the loop: 510 ms at a period of 20 ms gives 25. Zero
// means there is no usable length, also for a loop shorter than one period. The negated
// comparisons reject NaN too, and the cap of 1000 is applied before the cast so that a tiny period
// cannot overflow the integer.
int32_t LoopLengthFrames(float loop_ms, float period_ms) {
  if (!(period_ms > 0.0f) || !(loop_ms > 0.0f)) return 0;
  return int32_t(std::floor(std::min(1000.0f, loop_ms / period_ms)));
}

namespace {

constexpr char kBakeModal[] = "Recording Particles";
constexpr const char *kInterpolationModes[] = {"No Interpolation", "GPU Interpolation"};

emb_effect_descriptor *current_effect(Editor *editor) {
  return editor->selection.HasCurrentEffect() ? editor->selection.GetCurrentEffect() : nullptr;
}

// The effect's settings; an effect without any gets the defaults (stale, so
// that the panel bakes it).
emb_sprite_data_settings *settings_of(Editor *editor, emb_effect_descriptor *effect) {
  if (emb_sprite_data_settings *s = emb__get_descriptor_sprite_data_settings(effect)) return s;
  // An effect without a library pointer of its own gets its settings from the library of the open
  // file. With neither, or when adding fails, the result is null and the panel draws nothing.
  emb_effect_library *library = effect->library ? effect->library : editor->files.current.library;
  if (!library || emb__add_sprite_data_settings(library, effect) == EMB_NO_INDEX) return nullptr;
  emb_sprite_data_settings *s = emb__get_descriptor_sprite_data_settings(effect);
  if (s) {
    DefaultSpriteDataSettings(s);
    // Both lengths are set together so that they still match the default speed of 1.0.
    s->frames = s->compressed_frames = editor->preview.layers.sprite_data_length;
  }
  return s;
}

// The recording is keyed by the effect's path hash. Null is a normal result, and the tooltips
// handle it by showing less.
const emb_sprite_data *recorded_data(const emb_effect_descriptor *effect) {
  return effect->library ? effect->library->sprite_data.Find(effect->path_hash) : nullptr;
}

// Carries a finished settings edit into the live preview and marks the library changed. It does
// not mark the recording stale; a handler whose edit changes the recording calls mark_stale as
// well.
void apply(Editor *editor, emb_effect_descriptor *effect, bool graphs) {
  emb__update_emitters_flags(effect);
  if (graphs) editor->RefreshPreviewAfterGraphEdit(nullptr);
  editor->RefreshPreviewAfterEdit(0);
  editor->MarkLibraryChanged();
}

void mark_stale(emb_sprite_data_settings *s) { s->flags |= embSpriteData_needs_recording; }

void faint_separator(const Editor *editor) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.1f));
  ImGui::Dummy(ImVec2(editor->dpi_factor * 10, 5));
  ImGui::SameLine(0, -1);
  ImGui::TextUnformatted(ui::kIconSeparator);
  ImGui::SameLine(0, -1);
  ImGui::Dummy(ImVec2(editor->dpi_factor * 10, 5));
  ImGui::PopStyleColor();
}

void draw_statistics_table(const emb_sprite_data_settings &s, const emb_sprite_data *data) {
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags(0x2746);
  if (!ImGui::BeginTable("SpriteDataStats", 10, kFlags, ImVec2(0, 0), 0)) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("Name");
  ImGui::TableSetupColumn("Compressed");
  ImGui::TableSetupColumn("Real");
  ImGui::TableHeadersRow();
  auto row = [](const char *name, const char *compressed, const char *real) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(name);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(compressed);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(real);
  };
  // The two buffers are shared by the rows: row() hands the text to ImGui straight away, so they
  // can be overwritten for the next one.
  char a[32], b[32];
  std::snprintf(a, sizeof a, "%u", s.compressed_frames);
  std::snprintf(b, sizeof b, "%u", s.frames);
  row("Frames", a, b);
  if (data) {
    std::snprintf(a, sizeof a, "%u", data->compressed.total_sprites);
    std::snprintf(b, sizeof b, "%u", data->recorded.total_sprites);
    row("Total Sprites", a, b);
    const uint32_t compressed = data->compressed.total_memory_for_sprites;
    const uint32_t real = data->recorded.total_memory_for_sprites;
    // Integer division drops the remainder, so 1500 bytes are shown as 1 kb.
    std::snprintf(a, sizeof a, "%i kb", int32_t(compressed / 1024));
    std::snprintf(b, sizeof b, "%i kb", int32_t(real / 1024));
    row("Memory Used", a, b);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Worked out from the bytes, not from the rounded kilobytes: 1024 compressed of 4096 recorded
    // gives 75.0%. An empty recording gives 0 instead of a division by zero.
    const double saved = real ? (1.0 - double(compressed) / double(real)) * 100.0 : 0.0;
    ImGui::Text("Memory Saved: %.1f%%", saved);
  }
  ImGui::EndTable();
}

// The time slider's tooltip: the frame shown and its sprites.
void draw_frame_tooltip(Editor *editor, const emb_sprite_data_settings &s, const emb_sprite_data *data) {
  if (!data) return;
  // Shows the compressed frames when there are some and falls back on the recorded ones.
  const emb_sprite_data_info &info = data->compressed.frames.size ? data->compressed : data->recorded;
  const int32_t n = int32_t(info.frames.size);
  if (n <= 0) return;
  const float length = info.animation_length_in_time > 0 ? info.animation_length_in_time : editor->animation_length_ms;
  // The frame number shown counts from 1. With 32 frames over 1000 ms, 500 ms gives floor(16) + 1
  // = 17. At 1000 ms the sum would be 33, which the minimum brings back to 32.
  const int32_t f = length > 0 ? std::min(int32_t(std::floor(editor->sprite_data_playback_ms / length * n)) + 1, n) : 1;
  const emb_frame_meta &meta = info.frames.data[f == n ? n - 1 : f];
  uint32_t sprites = 0;
  for (uint32_t count : meta.sprite_count) sprites += count;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  ImGui::BeginTooltip();
  ImGui::Text("Current Frame: %i / %i", f, int32_t(s.compressed_frames));
  ImGui::Text("Sprites this Frame: %u", sprites);
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

// Runs each time the panel is drawn and mirrors the popup's state into options_open. Most widgets
// change their value while they are dragged, but the recording is marked stale when the edit ends,
// so one drag leads to one bake and not to one for each step.
void draw_options_popup(Editor *editor, emb_effect_descriptor *effect, emb_sprite_data_settings *s) {
  PreviewWindowState &w = editor->preview.window;
  if (!ImGui::BeginPopup("sprite_data_mainoptions")) {
    w.options_open = 0;
    return;
  }
  w.options_open = 1;
  const float width = editor->dpi_factor * 200;
  ImGui::SetNextItemWidth(width);
  ImGui::InputScalar("Seed", ImGuiDataType_U32, &s->seed);
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect, false);
    mark_stale(s);
  }
  editor->ShowToolTip(526);
  ImGui::SameLine();
  ui::PushFlatLook(ImGui::GetStyle().ItemSpacing);
  if (ImGui::Button("\xef\x85\x99##generate_seed")) {  // U+F159
    s->seed = emb_RandomRange(editor->random_state, 0x7fffffff);
    mark_stale(s);
    apply(editor, effect, true);
  }
  ui::PopFlatLook();
  ImGui::Dummy(ImVec2(0, 1));
  ImGui::SetNextItemWidth(width);
  ImGui::CheckboxFlags("Loop Animation", &s->flags, embSpriteData_loop);
  editor->ShowToolTip(528);
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect, false);
    mark_stale(s);
  }
  // Read after the checkbox, so that the widgets below follow a click on it in the same frame.
  const bool loops = (s->flags & embSpriteData_loop) != 0;
  if (emb__is_finite_effect(effect) && !loops) {
    ImGui::SetNextItemWidth(width);
    ImGui::CheckboxFlags("Auto Set Frames", &s->flags, embSpriteData_auto_length);
    // Switching the option on marks the recording stale, since the length may now come out
    // differently. Switching it off keeps the recording as it is.
    if (editor->OnPropertyEdited(0, 1, nullptr) && (s->flags & embSpriteData_auto_length)) mark_stale(s);
    editor->ShowToolTip(545);
  }
  const float loop_ms = emb__get_max_loop_length(effect);
  if (loop_ms > 0) {
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
    faint_separator(editor);
    ImGui::SameLine(0, -1);
    if (ImGui::Button("Match Length to Effect Loop")) {
      const int32_t n = LoopLengthFrames(loop_ms, editor->period_ms);
      if (n > 0) {
        // An unchanged length needs no new bake. The two lines after this block still run, which
        // brings the speed and the number in the Length field into step with the settings.
        if (uint32_t(n) != s->frames) {
          mark_stale(s);
          apply(editor, effect, true);
        }
        SetSpriteDataLength(s, n);
        w.length_edit = n;
      }
    }
    ImGui::PopStyleVar();
    editor->ShowToolTip(546);
  }
  // Taken once before the widget, so that the push and the pop of the disabled style stay paired.
  const bool auto_frames = (s->flags & embSpriteData_auto_length) && !loops;
  if (auto_frames) PushDisabledStyle();
  ImGui::SetNextItemWidth(width);
  // Edits a copy in the window state. The settings keep their length until the edit ends, when
  // SetSpriteDataLength also adjusts the compressed length and the speed.
  ImGui::DragInt("Length", &w.length_edit, 1, 1, 10000, "%d");
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect, true);
    mark_stale(s);
    SetSpriteDataLength(s, w.length_edit);
  }
  if (auto_frames) PopDisabledStyle();
  editor->ShowToolTip(534);
  int32_t compressed = int32_t(s->compressed_frames);
  ImGui::SetNextItemWidth(width);
  ImGui::DragInt("Compressed Length", &compressed, 1, 2, int32_t(s->frames), "%d");
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    mark_stale(s);
    SetSpriteDataCompressedLength(s, compressed);
  } else {
    // Stored in each frame of a drag, because the local copy is read from the settings again next
    // frame and the drag would otherwise make no headway. The speed, and with it the amount shown
    // below, follows when the edit ends.
    s->compressed_frames = uint32_t(std::max(1, compressed));
  }
  editor->ShowToolTip(547);
  // A speed of 0.75 gives 25%, and an uncompressed recording gives 0%.
  ImGui::Text("Compression Amount: %i%%", int32_t(std::floor((1.0f - s->playback_speed) * 100.0f)));
  ImGui::SetNextItemWidth(width);
  ImGui::DragFloat("Recording Frame Rate", &w.frame_rate_edit, 1, 30, 240, "%.0f");
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect, true);
    // The range given to the drag does not limit a number typed into it, so the value is clamped
    // here before it is stored.
    s->recording_frame_rate = std::clamp(w.frame_rate_edit, 30.0f, 240.0f);
    mark_stale(s);
  }
  editor->ShowToolTip(548);
  int32_t offset = int32_t(s->frame_offset);
  ImGui::SetNextItemWidth(width);
  // A typed value can be negative and would wrap to a huge unsigned offset, so it is raised to
  // zero before the cast.
  if (ImGui::DragInt("Offset", &offset, 1, 0, 1000, "%d")) s->frame_offset = uint32_t(std::max(0, offset));
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    apply(editor, effect, true);
    mark_stale(s);
  }
  editor->ShowToolTip(537);
  if (loops) {
    int32_t extra = int32_t(s->extra_frames_count);
    ImGui::SetNextItemWidth(width);
    if (ImGui::DragInt("Record Extra Frames", &extra, 1, 0, 1000, "%d"))
      s->extra_frames_count = uint32_t(std::max(0, extra));
    if (ImGui::IsItemDeactivatedAfterEdit()) {
      apply(editor, effect, true);
      mark_stale(s);
    }
    editor->ShowToolTip(538);
  }
  ImGui::SetNextItemWidth(width);
  // Whether the effect is exported has no bearing on its recording, so the library is marked
  // changed but nothing becomes stale.
  if (ImGui::CheckboxFlags("Include In Export", &effect->effect_flags, embEffectFlag_include_in_sprite_data_export))
    editor->MarkLibraryChanged();
  editor->ShowToolTip(549);
  // The value indexes the two mode names, so a stored number outside 0 to 1 has to be brought into
  // range first.
  int32_t mode = std::clamp(emb__get_key_value_int(&editor->settings, "sprite_data_tab_use_compute"), 0, 1);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("Interpolation Mode", kInterpolationModes[mode])) {
    for (int32_t i = 0; i < 2; ++i)
      if (ImGui::Selectable(kInterpolationModes[i], i == mode)) {
        mode = i;
        emb__set_key_value_int(&editor->settings, "sprite_data_tab_use_compute", mode);
      }
    ImGui::EndCombo();
  }
  editor->ShowToolTip(553);
  // Handed to StageSpriteDataInstances, which plays at the exact time with mode 1 and otherwise
  // snaps to whole frames.
  editor->sprite_data_use_compute = mode;
  CloseModal(*editor);
  ImGui::EndPopup();
}

}  // namespace

// Goes through up to three steps. A stale recording asks for a bake and draws nothing more; a
// fresh one that is not yet loaded goes into the playback manager; then the controls, the popup
// and the canvas are drawn. DrawBakeSpriteDataModal links the first two by setting record_request
// after a successful bake.
void DrawSpriteDataPanel(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  PreviewWindowState &w = p.window;
  emb_effect_descriptor *effect = current_effect(editor);
  emb_sprite_data_settings *s = effect ? settings_of(editor, effect) : nullptr;
  if (!s) return;
  const bool stale = (s->flags & embSpriteData_needs_recording) != 0;
  // Another effect whose recording is still good needs loading but no bake. A stale one gets its
  // request from the modal once it is baked.
  if (effect != w.recorded_effect && !stale) w.record_request = 1;
  if (const emb_preview_camera_settings *camera = emb__effect_camera_settings(effect))
    core::ApplyCameraSettings(*camera, &editor->cameras.preview);
  if (stale) {
    // Asks once per bake; the modal resets the request when the bake has ended.
    if (!w.bake_requested) {
      // An offset with its top bit set reads as negative here, and the whole block is then
      // replaced by the defaults.
      if (int32_t(s->frame_offset) < 0) DefaultSpriteDataSettings(s);
      w.length_edit = int32_t(s->frames);
      // Cleared before the request, so that a flag left over from an earlier bake is not taken for
      // the end of the new one.
      editor->sprite_data_bake_done.exchange(0);
      w.bake_requested = 1;
    }
    return;
  }
  if (w.record_request) {
    // The library's sprite data of the effect goes into the playback
    // manager, which the Export window then loads its own recording into
    // again; the view draws once it holds one.
    editor->sprite_data_bake_done.exchange(0);
    if (editor->RecordAnimation(effect, nullptr, int32_t(s->frames))) {
      editor->animation_playback_ms = 0;
      editor->sprite_data_bake_done.exchange(1);
    } else {
      std::printf("Sprite Data view: the effect could not be recorded.\n");
    }
    editor->export_window.animation_owner = 0;
    // Reset after a failure too, so that a recording that cannot be loaded is not tried again in
    // each frame.
    w.record_request = 0;
    w.recorded_effect = effect;
    w.length_edit = int32_t(s->frames);
    w.frame_rate_edit = s->recording_frame_rate > 0 ? s->recording_frame_rate : 60.0f;
  }
  if (emb_preview_camera_settings *camera = editor->GetCurrentCameraSettings())
    DrawCameraControls(editor, camera, &editor->cameras.preview);
  if (EditRecord *record = FindEditRecord(editor->history, effect))
    DrawPostProcessingControls(editor, &record->post_process);

  ui::PushFlatLook(ImVec2(0, 0));
  // The popup is opened here and drawn by draw_options_popup further down. ImGui derives a popup's
  // id from the ID stack, so both calls have to run at the same level of it.
  if (ImGui::Button("\xef\x8b\xb9##sprite_data_options")) ImGui::OpenPopup("sprite_data_mainoptions");  // U+F2F9
  editor->ShowToolTip(473);
  ImGui::SameLine(0, -1);
  // The stale state was read at the top, so the panel is still drawn to its end in this frame and
  // the bake is requested in the next.
  if (ImGui::Button("\xef\x84\x9c##refreshanimation")) mark_stale(s);  // U+F11C
  editor->ShowToolTip(524);
  ImGui::SameLine(0, -1);
  faint_separator(editor);
  ImGui::SameLine(0, -1);
  ui::PopFlatLook();

  const emb_sprite_data *data = recorded_data(effect);
  // Keeps the slider's upper end from falling below its lower end of 0.01 when no animation is
  // loaded.
  const float length = std::max(0.01f, editor->animation_length_ms);
  ImGui::SetNextItemWidth(500);
  // Moving the slider pauses the playback, otherwise StageSpriteDataInstances would go on
  // advancing the same time while it is dragged.
  if (ImGui::SliderFloat("Time (ms)##sprite_data", &editor->sprite_data_playback_ms, 0.01f, length, "%.2f", 0))
    editor->sprite_data_playing = 0;
  RememberActiveSlider();
  // Asks about the last item submitted, so it has to stay ahead of the next widget.
  if (ImGui::IsItemHovered()) draw_frame_tooltip(editor, *s, data);
  ImGui::SameLine(0, -1);
  ui::PushFlatLook(ImVec2(0, 0));
  if (editor->sprite_data_playing) {
    if (ImGui::Button("\xef\x84\xbd##effect_animation")) editor->sprite_data_playing = 0;  // U+F13D
  } else if (ImGui::Button("\xef\x8f\xa5##effect_animation")) {  // U+F3E5
    editor->sprite_data_playing = 1;
  }
  ImGui::SameLine(0, -1);
  ImGui::Button("\xef\x88\x86##sprite_data_info");  // U+F206
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    draw_statistics_table(*s, data);
    ImGui::EndTooltip();
  }
  ui::PopFlatLook();
  ImGui::Dummy(ImVec2(0, 1));
  // The export's record options, when their popup was opened from here.
  if (AnimationProfile *profile = editor->GetActiveProfile(effect))
    DrawAnimationRecordOptions(*editor, profile->settings);
  draw_options_popup(editor, effect, s);
  DrawPreviewCanvas(editor, "sprite_data_canvas");
}

// Starts a requested bake, collects a finished one and draws the popup, in this order. Collecting
// before drawing lets the popup close in the frame the bake ends.
void DrawBakeSpriteDataModal(Editor *editor) {
  PreviewWindowState &w = editor->preview.window;
  if (w.bake_requested && !ImGui::IsPopupOpen(kBakeModal) && !editor->bake_thread.joinable()) {
    w.bake_cancelled = 0;
    // The popup opens for a bake that has started. If the start fails the request stays set and is
    // tried again in the next frame.
    if (editor->StartSpriteDataBake()) ImGui::OpenPopup(kBakeModal);
  }
  if (editor->sprite_data_bake_done.load() && editor->bake_thread.joinable()) {
    const bool recorded = editor->FinishSpriteDataBake();
    emb_effect_descriptor *effect = current_effect(editor);
    // Puts the length and frame rate that now stand in the settings into the edit fields. The
    // selection may be empty by this time, which is why the effect is checked again.
    if (const emb_sprite_data_settings *s = effect ? emb__get_descriptor_sprite_data_settings(effect) : nullptr) {
      w.length_edit = int32_t(s->frames);
      w.frame_rate_edit = s->recording_frame_rate > 0 ? s->recording_frame_rate : 60.0f;
    }
    editor->sprite_data_playback_ms = 0;
    // On success DrawSpriteDataPanel loads the new data into the playback manager the next time it
    // runs.
    w.record_request = recorded;
    w.bake_requested = 0;
    // A cancelled or failed bake leaves the recording stale: the view goes
    // back to the live preview instead of baking again at once.
    if (!recorded) {
      if (!w.bake_cancelled) std::printf("Sprite Data view: the effect could not be recorded.\n");
      SetSpriteDataView(editor, false);
      // Forgets the loaded effect, so that the next visit to the view sees a change of effect and
      // loads its data again.
      w.recorded_effect = nullptr;
    }
  }
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const float screen_w = screen.x, screen_h = screen.y;
  ImGui::SetNextWindowPos(ImVec2(screen_w * 0.5f, screen_h * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(250, -1));
  if (!ImGui::BeginPopupModal(kBakeModal, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The stage is a plain integer that is shared with the bake thread, so it is read through an
  // atomic reference.
  const uint32_t stage = std::atomic_ref<uint32_t>(editor->bake_stage).load();
  const BakeProgress progress = GetBakeProgress(stage, editor->bake_settings.playback_speed);
  if (progress.text[0]) ImGui::TextUnformatted(progress.text);
  ImGui::ProgressBar(progress.fraction, ImVec2(-FLT_MIN, 0), "");
  const bool running = editor->bake_thread.joinable();
  // Cancelling is a request: the button goes away at once, but the modal stays open until the
  // thread has been collected above.
  if (running && !w.bake_cancelled && ImGui::Button("Cancel", ImVec2(-FLT_MIN, 0))) {
    w.bake_cancelled = 1;
    editor->CancelSpriteDataBake();
  }
  // Acts on the popup being drawn, so it has to stay between begin and end. The request is tested
  // as well, so that the popup stays while a bake is still wanted.
  if (!running && !w.bake_requested) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace emb_editor
