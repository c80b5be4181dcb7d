// The Preview window's playback row, shown while "Resimulate on edit" is on:
// restart, play and pause, stop and single step; the time scrubber with the
// effect's bookmarks as markers under it (drag one to move it, click one to
// seek there, right-click the track to insert one); and the preview seed.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "library/editing_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "preview/preview.h"
#include "preview/preview_internal.h"
#include "stage/stage_internal.h"
#include "ui/theme.h"
#include "ui/ui_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

// ---------------------------------------------------------------------------
// Geometry and bookmark edits

float ScrubberRangeMs(float effect_length_ms, int32_t autoplay_seconds) {
  // The fallback also catches a NaN limit, since NaN > 0 is false, so the slider gets a range of 1
  // to 5000 ms even for an effect without a usable length.
  const float end = core::ResimulateLimitMs(effect_length_ms, autoplay_seconds);
  return end > 0.0f ? end : 5000.0f;
}

// The ends are where the centre of ImGui's slider grab stands at minimum and maximum: 2 px of
// padding plus half the grab. With min_x 100, width 500 and a grab of 10, left is 107 and right is
// 593. Markers and mouse positions line up with the grab only while this matches the slider's own
// layout.
ScrubberTrack ScrubberTrack::Of(float min_x, float width, float grab_min_size, float end_ms) {
  ScrubberTrack t;
  t.left = min_x + 2.0f + grab_min_size * 0.5f;
  t.right = min_x + width - 2.0f - grab_min_size * 0.5f;
  t.end = end_ms;
  return t;
}

// Maps x linearly onto 1..end and clamps outside the track, so a drag past either edge stops at
// the limit. With left 107, right 593 and end 5001, x = 350 is halfway and gives 2501 ms. A track
// without width returns 1 rather than dividing by zero.
float ScrubberTrack::TimeAt(float x) const {
  if (right <= left) return 1.0f;
  return (end - 1.0f) * std::clamp((x - left) / (right - left), 0.0f, 1.0f) + 1.0f;
}

// The inverse of TimeAt: 2501 ms with end 5001 on a track from 107 to 593 gives 350 again. A
// bookmark later than the end is pinned to the right edge, and a range of 1 ms or less puts every
// marker at the left.
float ScrubberTrack::MarkerX(float time_ms) const {
  if (end <= 1.0f) return left;
  return left + (right - left) * std::clamp((time_ms - 1.0f) / (end - 1.0f), 0.0f, 1.0f);
}

// Sorting can give the bookmark a different slot, so callers must go on with the returned slot and
// drop the one they passed in. An invalid slot comes back unchanged and nothing is edited.
int32_t MoveBookmark(emb_effect_descriptor *effect, int32_t slot, float time_ms) {
  if (!effect || slot < 0 || uint32_t(slot) >= emb__count_bookmarks(effect)) return slot;
  // A time of 0 would free the slot.
  effect->bookmarks[slot].time = std::max(1.0f, time_ms);
  slot = emb__sort_bookmarks(effect, slot);
  // Read after the sort, through the new slot; the old index may now hold another bookmark. The
  // copy also keeps the second test independent of what the first call changes.
  const uint32_t flags = effect->bookmarks[slot].flags;
  if (flags & 1u) emb__set_bookmark_flag(effect, slot, 1u, true);
  if (flags & 2u) emb__set_bookmark_flag(effect, slot, 2u, true);
  return slot;
}

// Names play no part in the slot order here: nothing is sorted, so the caller's slot stays valid.
void RenameBookmark(emb_effect_descriptor *effect, int32_t slot, const char *name) {
  if (!effect || slot < 0 || uint32_t(slot) >= emb__count_bookmarks(effect)) return;
  emb__store_bookmark_name(&effect->bookmarks[slot], name);
}

// Returns the lowest other slot with an identical name, or -1. For names "a", "b", "a", slot 2
// gives 0 and slot 0 gives 2. Unnamed bookmarks don't count as duplicates of each other, and a
// null effect has a count of 0, so it returns before being read.
int32_t SameNamedBookmark(const emb_effect_descriptor *effect, int32_t slot) {
  const uint32_t count = effect ? emb__count_bookmarks(effect) : 0;
  if (slot < 0 || uint32_t(slot) >= count || !effect->bookmarks[slot].name.c_str()[0]) return -1;
  for (uint32_t i = 0; i < count; ++i)
    if (int32_t(i) != slot && std::strcmp(effect->bookmarks[i].name.c_str(), effect->bookmarks[slot].name.c_str()) == 0)
      return int32_t(i);
  return -1;
}

namespace {

// ImGui draws only the text before "##"; the rest just makes the button's id distinct.
constexpr char kIconRestart[] = "\xef\x87\xa8##preview_tab";  // U+F1E8
constexpr char kIconPlay[] = "\xef\x8f\xa5##preview_tab";  // U+F3E5
constexpr char kIconPauseButton[] = "\xef\x84\xbd##preview_tab";  // U+F13D
constexpr char kIconStop[] = "\xef\x93\x95##preview_tab";  // U+F4D5
constexpr char kIconStep[] = "\xef\x8e\x93##preview_tab";  // U+F393
// Has no "##" suffix because it is printed inside a text line and is not a widget label.
constexpr char kIconWarning[] = "\xef\x90\xbe";  // U+F43E

// Bookmark names take no '=' or line break (the library's lines are split
// there); commas are stored as spaces.
int bookmark_name_filter(ImGuiInputTextCallbackData *data) {
  // A non-zero result makes ImGui discard the typed character.
  return data->EventChar == '=' || data->EventChar == '\n' || data->EventChar == '\r';
}

// The preview layer refilled with the stage's sprites (a paused preview
// shows the restarted effect).
void reset_preview_layer(Editor *editor, bool render) {
  const orzo_handle layer = LibraryLayer(editor);
  if (orzo_IsEmptyHandle(layer)) return;
  // The reset drops the sprites already in the layer. Without the render step it stays empty,
  // which is how Stop blanks the preview.
  orzo_ResetLayer(layer);
  if (render) editor->RenderParticles();
}

void draw_transport(Editor *editor) {
  PreviewWindowState &w = editor->preview.window;
  if (ImGui::Button(kIconRestart)) {
    w.scrub_ms = 0;
    editor->RestartPreview(0.0f);
    if (editor->paused) reset_preview_layer(editor, true);
  }
  ImGui::SameLine(0, -1);
  if (editor->paused) {
    if (ImGui::Button(kIconPlay)) editor->paused = 0;
  } else if (ImGui::Button(kIconPauseButton)) {
    editor->paused = 1;
  }
  ImGui::SameLine(0, -1);
  if (ImGui::Button(kIconStop)) {
    editor->paused = 1;
    w.scrub_ms = 0;
    editor->RestartPreview(0.0f);
    reset_preview_layer(editor, false);
  }
  ImGui::SameLine(0, -1);
  // Taken after the pause and stop buttons, so pausing enables the step button in the same frame.
  // Keeping it in a constant also keeps the style push and pop paired.
  const bool can_step = editor->paused != 0;
  if (!can_step) PushDisabledStyle();
  if (ImGui::Button(kIconStep) && can_step) {
    // While paused the scrubber no longer copies the effect's time, so the shown time has to be
    // advanced here by the same one period.
    w.scrub_ms += editor->period_ms;
    editor->single_step_request = 1;
  }
  if (!can_step) PopDisabledStyle();
  ImGui::SameLine(0, -1);
}

void draw_bookmark_popup(Editor *editor, emb_effect_descriptor *effect, float end) {
  PreviewWindowState &w = editor->preview.window;
  if (!ImGui::BeginPopup("##bookmark_context")) return;
  const int32_t count = int32_t(emb__count_bookmarks(effect));
  // The bookmark count can shrink while the popup is open, so the slot is checked again each
  // frame; -1 leaves the popup without content.
  if (w.context_bookmark >= count) w.context_bookmark = -1;
  bool remove = false;
  if (w.context_bookmark >= 0) {
    emb_bookmark &b = effect->bookmarks[w.context_bookmark];
    ImGui::Text("Bookmark slot %i", w.context_bookmark);
    char name[64];
    std::snprintf(name, sizeof name, "%s", b.name.c_str());
    ImGui::SetNextItemWidth(150);
    if (ImGui::InputText("Name##bookmark", name, sizeof name, ImGuiInputTextFlags_CallbackCharFilter,
                         bookmark_name_filter)) {
      RenameBookmark(effect, w.context_bookmark, name);
      editor->MarkLibraryChanged();
    }
    const int32_t same = SameNamedBookmark(effect, w.context_bookmark);
    if (same >= 0) {
      ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "%s Slot %i has the same name", kIconWarning, same);
      ImGui::SetItemTooltip("emb_GetBookmarkIndex returns the earliest bookmark with a matching name");
    }
    float time = effect->bookmarks[w.context_bookmark].time;
    ImGui::SetNextItemWidth(150);
    if (ImGui::DragFloat("Time##bookmark", &time, 1.0f, 1.0f, end, "%.0f", ImGuiSliderFlags_AlwaysClamp)) {
      // The popup follows the bookmark to its new slot. The code below therefore indexes through
      // context_bookmark again and doesn't reuse the reference b.
      w.context_bookmark = MoveBookmark(effect, w.context_bookmark, time);
      editor->MarkLibraryChanged();
    }
    for (uint32_t flag : {1u, 2u}) {
      bool on = (effect->bookmarks[w.context_bookmark].flags & flag) != 0;
      if (ImGui::Checkbox(flag == 1u ? "Set as Start Time##bookmark" : "Set as End Time##bookmark", &on)) {
        emb__set_bookmark_flag(effect, w.context_bookmark, flag, on);
        editor->MarkLibraryChanged();
      }
    }
    remove = ImGui::MenuItem("Delete##bookmark");
  }
  ImGui::EndPopup();
  // Deletion waits until the popup's widgets are done with the slot. The flag can only be set
  // while context_bookmark is valid.
  if (remove) {
    emb__remove_bookmark(effect, w.context_bookmark);
    w.context_bookmark = -1;
    editor->MarkLibraryChanged();
  }
}

// The markers under the scrubber and the drag of one of them.
void draw_bookmarks(Editor *editor, emb_effect_descriptor *effect, const ScrubberTrack &track, float y0) {
  PreviewWindowState &w = editor->preview.window;
  const int32_t count = int32_t(emb__count_bookmarks(effect));
  if (w.dragged_bookmark >= count) {
    w.dragged_bookmark = -1;
    w.bookmark_drag_started = 0;
  }
  const ImVec2 mouse = ImGui::GetMousePos();
  if (w.dragged_bookmark >= 0) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      const ImVec2 delta = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
      // Two pixels of movement separate a drag from a click. The flag stays set until release, so
      // bringing the mouse back to where it began still counts as a drag and doesn't seek.
      if (std::fabs(delta.x) > 2.0f || std::fabs(delta.y) > 2.0f) w.bookmark_drag_started = 1;
      if (w.bookmark_drag_started) {
        // Passing a neighbour may change the slot in mid-drag, so the drag continues with the
        // returned one.
        w.dragged_bookmark = MoveBookmark(effect, w.dragged_bookmark, std::round(track.TimeAt(mouse.x)));
        editor->MarkLibraryChanged();
        ImGui::SetTooltip("%.0f ms", effect->bookmarks[w.dragged_bookmark].time);
      }
    } else {
      if (!w.bookmark_drag_started) {
        // A press without a drag seeks to the bookmark.
        const float time = effect->bookmarks[w.dragged_bookmark].time;
        w.scrub_ms = time;
        editor->RestartPreview(time);
      }
      w.dragged_bookmark = -1;
      w.bookmark_drag_started = 0;
    }
  }
  const float y1 = y0 + 8.0f;
  // Markers don't react during a marker drag or while another widget is held, such as the slider's
  // grab. They do react with a popup open, so a right-click can move the bookmark popup to another
  // marker.
  const bool may_hover = w.dragged_bookmark < 0 && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
                         !ImGui::IsAnyItemActive();
  ImDrawList *draw = ImGui::GetWindowDrawList();
  bool hovered_one = false;
  for (int32_t i = 0; i < count; ++i) {
    const emb_bookmark &b = effect->bookmarks[i];
    const float x = track.MarkerX(b.time);
    // Where markers overlap, the lowest slot under the mouse takes the hover and the click.
    const bool over =
        may_hover && !hovered_one && mouse.x >= x - 5.0f && mouse.x < x + 5.0f && mouse.y >= y0 && mouse.y < y1;
    const bool lit = w.dragged_bookmark == i || over;
    draw->AddTriangleFilled(ImVec2(x - 5.0f, y1), ImVec2(x + 5.0f, y1), ImVec2(x, y0), lit ? 0xff50c8ffu : 0xffc8c8c8u);
    if (!over) continue;
    hovered_one = true;
    ImGui::SetTooltip("[%i] %s\n%.0f ms", i, b.name.c_str(), b.time);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      // The press only arms the marker; later frames decide between a move and a seek.
      w.dragged_bookmark = i;
      w.bookmark_drag_started = 0;
    } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
      w.context_bookmark = i;
      ImGui::OpenPopup("##bookmark_context");
    }
  }
}

void draw_scrubber(Editor *editor, emb_effect_descriptor *effect) {
  PreviewRenderer &p = editor->preview;
  PreviewWindowState &w = p.window;
  const double age = PreviewEffectAgeMs(editor, p.effect_handle);
  // Slider time excludes the warm-up: an age of 1500 ms with 1000 ms of warm-up shows 500. During
  // the warm-up it stays at 0.
  const float elapsed = float(std::max(0.0, age - double(effect->warmup_time)));
  if (!editor->paused) w.scrub_ms = elapsed;
  const float end = ScrubberRangeMs(editor->selection_ops.effect_lifetime_ms, editor->autoplay_effect);
  ImGui::SetNextItemWidth(500);
  ImGui::SliderFloat("Time (ms)", &w.scrub_ms, 1.0f, end, "%.0f", 0);
  RememberActiveSlider();
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // The width must equal the one set for the slider, because the item rectangle also covers the
  // label to its right.
  const ScrubberTrack track = ScrubberTrack::Of(rect.Min.x, 500.0f, ImGui::GetStyle().GrabMinSize, end);
  if (ImGui::IsItemEdited()) {
    editor->paused = 1;
    // With 800 ms elapsed and the slider at 1200, 400 ms are added to the running effect, without
    // a restart.
    if (w.scrub_ms > elapsed) {
      // Forward: the running effect is simulated on to the new time.
      emb_AddWarmupToEffect(p.stage, p.effect_handle, w.scrub_ms - elapsed);
      // The paused preview runs the warm-up and shows the new time.
      editor->refresh_request = 1;
      w.seek_forward = 1;
      w.seek_started = 1;
    } else {
      // Moving backward only records the direction here; the restart waits for the slider's
      // release, so one drag causes one restart.
      w.seek_forward = 0;
    }
  }
  // Backward: the effect starts again, pre-simulated to the new time.
  if (ImGui::IsItemDeactivatedAfterEdit() && !editor->single_step_request && !w.seek_forward && elapsed > w.scrub_ms)
    editor->RestartPreview(w.scrub_ms);
  // The time is kept from the moment of the click, since the mouse has moved by the time the menu
  // entry is chosen.
  if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
    w.bookmark_insert_ms = track.TimeAt(ImGui::GetMousePos().x);
  if (ImGui::BeginPopupContextItem("##scrubber_context", ImGuiPopupFlags_MouseButtonRight)) {
    const bool full = emb__count_bookmarks(effect) >= emb_bookmark_count;
    char name[32];
    std::snprintf(name, sizeof name, "%.0f ms", w.bookmark_insert_ms);
    if (ImGui::MenuItem("Insert bookmark", nullptr, false, !full) &&
        emb__add_bookmark(effect, w.bookmark_insert_ms, name) >= 0)
      editor->MarkLibraryChanged();
    ImGui::EndPopup();
  }
  // Markers come before the popup so that a right-click on one opens it in the same frame.
  draw_bookmarks(editor, effect, track, rect.Max.y + 1.0f);
  draw_bookmark_popup(editor, effect, end);
}

void draw_seed(Editor *editor, emb_effect_descriptor *effect) {
  PreviewRenderer &p = editor->preview;
  ImGui::SetNextItemWidth(100);
  ImGui::InputScalar("Seed##previewseed", ImGuiDataType_U32, &p.preview_seed);
  // The seed takes effect once editing ends, not on each keystroke.
  if (!ImGui::IsItemDeactivatedAfterEdit()) return;
  emb__update_emitters_flags(effect);
  editor->RefreshPreviewAfterEdit(0);
  editor->MarkLibraryChanged();
  const bool has_effect = p.stage && p.effect_handle != EMB_NO_INDEX;
  // A paused preview restarts at the age the effect has reached, so the picture keeps its place in
  // time; a playing one goes back to the effect's start time.
  if (editor->paused && has_effect)
    editor->RestartPreview(PreviewEffectAgeMs(editor, p.effect_handle));
  else if (!editor->paused)
    editor->RestartPreview(emb__effect_start_time(effect));
}

}  // namespace

void DrawPlaybackRow(Editor *editor, emb_effect_descriptor *effect) {
  PreviewRenderer &p = editor->preview;
  ui::PushFlatLook(ImVec2(0, 0));
  draw_transport(editor);
  ui::PopFlatLook();
  // Checked after the transport buttons, which may have restarted the preview. The scrubber needs
  // a live effect on the stage to read its age; the buttons and the seed are drawn regardless.
  if (p.stage && p.effect && p.effect_handle != EMB_NO_INDEX && p.stage->effects.size > 0) {
    ui::PushFlatLook(ImVec2(0, 0));
    draw_scrubber(editor, effect);
    ui::PopFlatLook();
    ImGui::SameLine(0, -1);
    ui::PushFlatLook(ImVec2(0, 0));
    ui::StripSeparator(editor->dpi_factor);
    ui::PopFlatLook();
  }
  draw_seed(editor, effect);
  // Room for the bookmark markers under the scrubber.
  ImGui::Dummy(ImVec2(0, 8));
}

}  // namespace emb_editor
