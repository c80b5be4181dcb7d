// The Properties window.
#include "properties/properties_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include "app/editor.h"
#include "library/properties_internal.h"
#include "properties/properties_internal.h"
#include "ui/dock/dock.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

constexpr double kOpenDelayUs = 1000000.0;  // a closed header pulses this long, then opens
constexpr double kRowPulseUs = 2000000.0;  // a row pulses at least this long
// Type name ImGui matches when the drag is dropped: a drop target has to ask for this exact
// string, which must stay within ImGui's 32 characters.
constexpr const char *kDragPayload = "dragging_property_group";
// Written over a target's group or section_id once its header is done with, so no later index
// compares equal and the header stops pulsing or being forced open.
constexpr uint32_t kNone = uint32_t(-1);

// Microseconds of highlight time per drawn frame: one update tick.
double HighlightTick(const Editor &editor) {
  // A frame length of zero or less would freeze the pulse timers, and a closed header would never
  // reach its opening delay, so the editor's period stands in for it.
  const double tick = orzo_TimerFrameLength(&editor.timer);
  return tick > 0 ? tick : double(editor.period_us);
}

// Snapshot taken once per frame and handed to all drawing helpers. From CurrentSelection, an
// emitter comes only together with an effect; RunPropertySearch builds one without an effect,
// since KindApplies reads only the other two fields.
struct Selected {
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *emitter = nullptr;  // particle or ribbon emitter
  bool ribbon = false;
};

Selected CurrentSelection(Editor &editor) {
  Selected s;
  core::Selection &selection = editor.selection;
  if (!selection.HasCurrentEffect()) return s;
  s.effect = selection.GetCurrentEffect();
  if (selection.HasSelectedEmitter()) {
    s.emitter = selection.GetSelectedEmitter();
  } else if (selection.HasSelectedRibbon()) {
    s.emitter = selection.GetSelectedRibbon();
    s.ribbon = true;
  }
  // The descriptor's own type has the last word: a ribbon that arrives through the emitter
  // selection still gets the ribbon groups, not the particle ones.
  if (s.emitter && s.emitter->type == embDescriptorType_ribbon_emitter) s.ribbon = true;
  return s;
}

// Group kinds that apply to the emitter.
bool KindApplies(uint32_t kind, const Selected &s) {
  // Effect groups apply even with nothing else selected. The rest need an emitter and an exact
  // match, so particle and ribbon groups never show side by side.
  if (kind == kPropertyKindEffect) return true;
  if (!s.emitter) return false;
  return s.ribbon ? kind == kPropertyKindRibbon : kind == kPropertyKindEmitter;
}

// The rect is taken by value, so the padding stays local. Drawing on the viewport's foreground
// list keeps the outline from being clipped by group panels or the window edge.
void OutlineRect(Editor &editor, ImRect rect, double timer, bool *scrolled) {
  const float dpi = editor.dpi_factor;
  rect.Min.x -= 10 * dpi;
  rect.Max.x += 10 * dpi;
  rect.Min.y -= 4 * dpi;
  rect.Max.y += 4 * dpi;
  // The timer is in microseconds, so one full fade takes 2π / 0.00001, about 628,000 µs or 0.63 s.
  // At timer 0 the sine is 0 and alpha starts at 0.5.
  const float alpha = float((std::sin(timer * 0.00001) + 1.0) * 0.5);
  ImGui::GetForegroundDrawList(ImGui::GetCurrentWindow()->Viewport)
      ->AddRect(rect.Min, rect.Max, IM_COL32(255, 100, 0, int(alpha * 255)), 4 * dpi, 0, 2 * dpi);
  if (scrolled && !*scrolled) {
    // Scrolls once per target: the flag stays set while the outline goes on pulsing, so the user
    // can scroll away without being pulled back each frame.
    ImGui::ScrollToRect(ImGui::GetCurrentWindow(), rect, ImGuiScrollFlags_AlwaysCenterY);
    *scrolled = true;
  }
}

// The format must hold exactly one %s, which takes the name. The font is popped under the same
// test that pushed it, so a missing bold font leaves ImGui's font stack balanced.
void HeadingText(Editor &editor, const char *format, const char *name) {
  ImFont *bold = editor.fonts[kFontBold];
  if (bold) ImGui::PushFont(bold, 18.0f);
  ImGui::Text(format, name);
  if (bold) ImGui::PopFont();
}

void SelectionMessage(const char *text) {
  BeginGroupPanelTitled(ImVec2(-1, 0), "\uF206");
  ImGui::Dummy(ImVec2(1, 1));
  ImGui::TextWrapped("%s", text);
  ImGui::Dummy(ImVec2(1, 1));
  EndGroupPanelTitled();
}

// The events a row or group queued become history against their owner.
void RecordQueuedEdits(Editor &editor, uint32_t kind, const Selected &s, emb_vector<GraphEditEvent> *events) {
  if (!events->size) return;
  emb_effect_descriptor *owner = kind == kPropertyKindEffect ? s.effect : s.emitter;
  for (uint32_t i = 0; i < events->size; ++i) {
    // An edit to a ribbon's path also has to refresh the selected ribbons' paths, and this happens
    // before the edit reaches the history hook.
    if (kind == kPropertyKindPath && s.ribbon && s.emitter && emb__get_descriptor_path(s.emitter))
      editor.RefreshSelectedRibbonPaths();
    if (editor.property_hooks.record_graph_edit) editor.property_hooks.record_graph_edit(&editor, owner, (*events)[i]);
  }
  // Emptied even when no hook is set. Otherwise the next row sharing this vector would record the
  // same edits again, perhaps against another owner.
  events->size = 0;
}

// Starts the drag of a group's or a section's copyable rows.
template <typename Collect>
void DragSource(Editor &editor, const char *label, uint32_t group_kind, Collect collect) {
  // ImGui ties a drag source to the last item submitted, so this has to be called right after the
  // header or tree node, before anything else is drawn.
  if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover |
                                  ImGuiDragDropFlags_SourceNoHoldToOpenOthers))
    return;
  ImGui::Text("\uF50B %s Graphs", label);
  PropertyDragPayload &payload = editor.property_drag_payload;
  // The body runs on every frame of the drag, so the list is reset before collect fills it;
  // without this the rows would pile up frame after frame.
  payload.rows.size = 0;
  payload.label.Set(label);
  payload.source_kind = group_kind == kPropertyKindRibbon ? 2 : group_kind == kPropertyKindEmitter ? 1 : 0;
  collect();
  // ImGui copies only the bytes of the struct itself, not what its members point to, so the
  // payload lives in the editor and outlasts this call.
  ImGui::SetDragDropPayload(kDragPayload, &payload, sizeof payload);
  ImGui::EndDragDropSource();
}

void DrawResults(Editor &editor, const Selected &s, emb_vector<GraphEditEvent> *events) {
  bool effect_heading = false, emitter_heading = false;
  const float dpi = editor.dpi_factor;
  emb_storage_map<PropertyRow> &results = editor.property_search_results;
  // Each heading appears just before the first result of its kind, so a search that hits only
  // emitter rows shows no effect heading. Emitter results are passed over while no emitter is
  // selected.
  for (uint32_t i = 0; i < results.values.size; ++i) {
    PropertyRow &row = results.values[i];
    if (row.kind_mask == kPropertyKindEffect) {
      if (!effect_heading) {
        HeadingText(editor, "Effect Properties (%s)", s.effect->name.c_str());
        ImGui::Separator();
        effect_heading = true;
      }
    } else {
      if (!s.emitter) continue;
      if (!emitter_heading) {
        if (effect_heading) ImGui::Dummy(ImVec2(1, 10 * dpi));
        HeadingText(editor, s.ribbon ? "Ribbon Properties (%s)" : "Emitter Properties (%s)", s.emitter->name.c_str());
        emitter_heading = true;
      }
    }
    // Set only around the draw call, which lets a callback tell from its row that it is being
    // drawn among the results and not in its section.
    row.in_search_results = true;
    if (row.draw && (!row.is_available || row.is_available(&editor, s.effect, s.emitter, nullptr)))
      row.draw(&row, &editor, s.effect, s.emitter, events);
    RecordQueuedEdits(editor, row.kind_mask, s, events);
    row.in_search_results = false;
  }
  if (!s.emitter) {
    ImGui::Separator();
    ImGui::TextUnformatted("More properties may show if you select an emitter");
  }
}

void DrawSearch(Editor &editor, const Selected &s, emb_vector<GraphEditEvent> *events) {
  // Focus is asked for once per opening of the search header, and must be asked for before the
  // text field, because ImGui gives it to the next widget. DrawPropertiesWindow resets the flag
  // while the header is closed.
  if (!editor.search_field_focused) {
    ImGui::SetKeyboardFocusHere(0);
    editor.search_field_focused = true;
  }
  const bool edited = ImGui::InputTextWithHint("##Filter Properties", "Search keywords", editor.property_search_text,
                                               sizeof editor.property_search_text);
  // Called each frame, but does nothing unless the text was edited or the selection changed.
  UpdatePropertySearch(editor, s.emitter, edited);
  ImGui::SameLine();
  // Three transparent colours leave only the button's glyph visible. The pop count below must
  // match the pushes made here.
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
  // Clearing the buffer from code isn't reported as an edit by the text field, so the results are
  // cleared here as well. They are tested afterwards, so the list vanishes in the same frame.
  if (ImGui::Button("\uF53E")) {
    std::memset(editor.property_search_text, 0, sizeof editor.property_search_text);
    editor.property_search_results.Clear();
  }
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
  if (editor.property_search_results.Count()) {
    BeginGroupPanel(ImVec2(-1, -1));
    DrawResults(editor, s, events);
    ImGui::Dummy(ImVec2(10, 1));
    EndGroupPanel();
  }
}

void DrawRows(Editor &editor, const Selected &s, PropertySection &section, uint32_t section_id,
              emb_vector<GraphEditEvent> *events) {
  PropertyLocation &target = editor.property_target;
  for (PropertyRow &row : section.rows) {
    if (target.key_hash && target.section_id == section_id && target.section_timer > kOpenDelayUs)
      target.section_id = kNone;
    PropertyRect rect{};
    // Skipping comes before the highlight test, so a target row that isn't available neither
    // pulses nor uses up its time; the target stays pending.
    if (row.is_available && !row.is_available(&editor, s.effect, s.emitter, nullptr)) continue;
    if (row.draw) rect = row.draw(&row, &editor, s.effect, s.emitter, events);
    if (!target.key_hash || target.key_hash != row.key_hash) continue;
    // A force target lies inside the forces panel, so the outline goes round that force's own
    // rectangle, not the whole row. While that rectangle isn't valid, nothing is drawn and the row
    // timer stands still.
    if (target.force_key_hash) {
      const PropertyScreenRect &f = editor.force_highlight_rect;
      if (f.valid) DrawSearchHitHighlight(editor, PropertyRect{f.min_x, f.min_y, f.max_x, f.max_y});
    } else {
      DrawSearchHitHighlight(editor, rect);
    }
  }
}

// Draws one group and walks a search target down to its row: a closed header pulses until its
// timer passes kOpenDelayUs, is then forced open, and the section's tree node does the same, after
// which DrawRows highlights the row.
void DrawGroup(Editor &editor, const Selected &s, uint32_t g, emb_vector<GraphEditEvent> *events) {
  PropertyGroup &group = editor.property_groups[g];
  PropertyLocation &target = editor.property_target;
  const bool available =
      KindApplies(group.kind, s) && (!group.is_available || group.is_available(&editor, s.effect, s.emitter, nullptr));
  if (available) {
    if (target.key_hash && target.group == g && target.group_timer > kOpenDelayUs) {
      // Must come before the header call, as it affects the next item only. Dropping the group
      // from the target straight after makes it happen once, so the user can close the header
      // again.
      ImGui::SetNextItemOpen(true);
      target.group = kNone;
      ImGui::ScrollToItem();
    }
    const bool open = IconCollapsingHeader(group.label.c_str(), 0, group.icon.c_str());
    auto collect = [&] {
      if (group.collect_copy_rows) group.collect_copy_rows(&group, &editor, s.effect, s.emitter);
    };
    if (!open) {
      if (target.key_hash && target.group == g)
        DrawHeaderHighlight(editor, &target.group_timer, &target.scrolled_to_group);
      if (group.collect_copy_rows) DragSource(editor, group.label.c_str(), group.kind, collect);
    } else {
      if (target.key_hash && target.group == g && target.group_timer > kOpenDelayUs) target.group = kNone;
      if (group.collect_copy_rows) DragSource(editor, group.label.c_str(), group.kind, collect);
      BeginGroupPanel(ImVec2(-1, -1));
      for (uint32_t i = 0; i < group.sections.size; ++i) {
        PropertySection &section = group.sections[i];
        if (section.is_available && !section.is_available(&editor, s.effect, s.emitter, nullptr)) continue;
        // Same packing as in TakeNotificationRequest: group in the high 16 bits, section in the
        // low 16. Group 2, section 3 gives 131075. It needs fewer than 65536 sections per group to
        // stay unique.
        const uint32_t id = g * 65536 + i;
        if (target.key_hash && target.section_id == id && target.section_timer > kOpenDelayUs) {
          ImGui::SetNextItemOpen(true);
          target.section_id = kNone;
        }
        // A group with a single section shows its rows directly under the header, even if the
        // section asks for a tree node. node_open then stays true and no TreePop follows.
        const bool tree = group.sections.size > 1 && section.tree_node;
        bool node_open = true;
        if (tree) {
          node_open = ImGui::TreeNodeEx(section.label.c_str(),
                                        ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth);
          if (section.collect_copy_rows)
            DragSource(editor, section.label.c_str(), group.kind,
                       [&] { section.collect_copy_rows(&section, &editor, s.effect, s.emitter); });
        }
        if (!node_open) {
          if (target.key_hash && target.section_id == id)
            DrawHeaderHighlight(editor, &target.section_timer, &target.scrolled_to_section);
          continue;
        }
        DrawRows(editor, s, section, id, events);
        if (tree) ImGui::TreePop();
      }
      EndGroupPanel();
    }
  }
  // Runs even when the group is closed or doesn't apply, and with a null row, so the callback must
  // cope with a null emitter.
  if (group.after_draw) group.after_draw(nullptr, &editor, s.effect, s.emitter, events);
}

// A notification's "Show Related Property" names a location of the tables.
void TakeNotificationRequest(Editor &editor) {
  UiFrameState &f = editor.frame;
  if (!f.property_open_requested) return;
  // Cleared first, so a request is handled once even if its location leads to no row.
  f.property_open_requested = 0;
  PropertyLocation location{};
  location.group = f.property_open_request.group;
  location.section_id = f.property_open_request.group << 16 | f.property_open_request.section;
  location.row = f.property_open_request.row;
  if (const PropertyRow *row = PropertyRowAt(editor, location)) ShowPropertyLockedPopup(editor, row->key.c_str());
}

// The item whose scroll the window keeps: the emitter, else the effect.
emb_effect_descriptor *ScrollOwner(const Selected &s) { return s.emitter ? s.emitter : s.effect; }

}  // namespace

// Case-insensitive substring test on the first 15 characters of the query and the first 255 of the
// keywords. "Siz" matches "base size" at start 5. A null or empty query matches nothing.
bool PropertyKeywordsMatch(const char *query, const char *keywords) {
  if (!query || !keywords) return false;
  char lower_query[16] = {}, lower_keywords[256] = {};
  const size_t query_length = std::strlen(query) < 15 ? std::strlen(query) : 15;
  // The cast matters: passing a negative char, such as a byte of UTF-8 text, to tolower is
  // undefined.
  for (size_t i = 0; i < query_length; ++i) lower_query[i] = char(std::tolower((unsigned char)query[i]));
  const size_t length = std::strlen(keywords) < 255 ? std::strlen(keywords) : 255;
  for (size_t i = 0; i < length; ++i) lower_keywords[i] = char(std::tolower((unsigned char)keywords[i]));
  if (query_length == 0) return false;
  // Adding on the left side, instead of subtracting the lengths, avoids unsigned wraparound: a
  // query longer than the keywords simply ends the loop at once.
  for (size_t start = 0; start + query_length <= length; ++start)
    if (std::strncmp(lower_keywords + start, lower_query, query_length) == 0) return true;
  return false;
}

// Adds hits to property_search_results without clearing them first; UpdatePropertySearch does that
// before calling.
void RunPropertySearch(Editor &editor, emb_effect_descriptor *emitter) {
  Selected s;
  s.emitter = emitter;
  s.ribbon = emitter && emitter->type == embDescriptorType_ribbon_emitter;
  const char *query = editor.property_search_text;
  for (PropertyGroup &group : editor.property_groups) {
    if (!KindApplies(group.kind, s)) continue;
    for (PropertySection &section : group.sections)
      for (PropertyRow &row : section.rows) {
        bool hit = PropertyKeywordsMatch(query, row.keywords.c_str());
        // The forces panel is one row for many forces, so it also counts as a hit when a single
        // force's keywords contain the query.
        if (!hit && row.draw == DrawForcesPanel)
          for (const ForceSearchEntry &entry : editor.force_search_index.values)
            if (entry.keywords.FindNoCase(query) >= 0) {
              hit = true;
              break;
            }
        row.search_hit = hit;
        if (hit) editor.property_search_results.Insert(row.key_hash, row);
      }
  }
}

void UpdatePropertySearch(Editor &editor, emb_effect_descriptor *emitter, bool edited) {
  if (!edited && !editor.property_search_dirty) return;
  // Cleared before the length test, so shortening the text to two characters empties the list
  // instead of leaving old results behind.
  editor.property_search_results.Clear();
  editor.property_search_dirty = false;
  if (std::strlen(editor.property_search_text) >= 3) RunPropertySearch(editor, emitter);
}

// Reads the rectangle of the last ImGui item, so it must directly follow the header it outlines.
// The timer moves only on frames that call this: at 16,667 µs per frame the opening delay is
// passed after 60 frames.
void DrawHeaderHighlight(Editor &editor, double *timer, bool *scrolled) {
  *timer += HighlightTick(editor);
  OutlineRect(editor, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), *timer, scrolled);
}

void DrawSearchHitHighlight(Editor &editor, const PropertyRect &rect) {
  PropertyLocation &target = editor.property_target;
  // The row is now on screen, so the steps that pulse and open its headers are called off.
  target.group = kNone;
  target.section_id = kNone;
  target.row_timer += HighlightTick(editor);
  const double alpha = (std::sin(target.row_timer * 0.00001) + 1.0) * 0.5;
  // Waits for the dim part of the pulse so the outline fades out instead of being cut off. Past
  // 2,000,000 µs, alpha first drops below 0.1 at about 2,292,000 µs.
  const bool done = target.row_timer > kRowPulseUs && alpha < 0.1;
  OutlineRect(editor, ImRect(rect.min_x, rect.min_y, rect.max_x, rect.max_y), target.row_timer,
              &target.scrolled_to_row);
  // A zero key hash means no target, which DrawGroup and DrawRows test before they look at the
  // other target fields.
  if (done) target.key_hash = 0;
}

void DrawPropertiesWindow(Editor &editor) {
  TakeNotificationRequest(editor);
  const Selected s = CurrentSelection(editor);
  emb_effect_descriptor *owner = ScrollOwner(s);
  // A new selection: its scroll comes back and the search follows it.
  const uint64_t owner_id = owner ? owner->editor_id : 0;
  // An id of 0 stands for no selection, so deselecting counts as a change too.
  if (owner_id != editor.property_selection_id) {
    editor.property_selection_id = owner_id;
    editor.restore_property_scroll = true;
    editor.property_search_dirty = true;
  }
  EditRecord *record = owner ? EnsureEditRecord(editor.history, owner, false) : nullptr;
  if (editor.restore_property_scroll && record)
    ImGui::SetNextWindowScroll(ImVec2(record->property_scroll[0], record->property_scroll[1]));
  // Leaving here keeps restore_property_scroll set, so a selection made while the window is hidden
  // gets its scroll back when the window is next drawn.
  if (!dock::Begin("Properties", nullptr, 0)) {
    dock::End();
    return;
  }
  editor.history.current_effect = s.effect;
  emb_vector<GraphEditEvent> events{};
  if (!s.effect) {
    SelectionMessage("Select an effect in the effects list to edit it's properties here");
  } else {
    if (IconCollapsingHeader("Search All Properties", 0, "\uF54B"))
      DrawSearch(editor, s, &events);
    else
      editor.search_field_focused = false;
    for (uint32_t g = 0; g < editor.property_groups.size; ++g) DrawGroup(editor, s, g, &events);
    // The vector is handed out only in this branch, so there is nothing to free when no effect is
    // selected.
    events.free();
  }
  if (!s.emitter) {
    ImGui::Dummy(ImVec2(1, 10 * editor.dpi_factor));
    SelectionMessage("Select a particle or ribbon emitter in the effects list to edit it's properties here");
  }
  if (record && s.effect) {
    // On a restoring frame the scroll is set and not saved. Saving it then could overwrite the new
    // selection's stored position with the one left by the previous selection.
    if (editor.restore_property_scroll) {
      ImGui::SetScrollX(record->property_scroll[0]);
      ImGui::SetScrollY(record->property_scroll[1]);
      editor.restore_property_scroll = false;
    } else {
      record->property_scroll[0] = ImGui::GetScrollX();
      record->property_scroll[1] = ImGui::GetScrollY();
    }
  }
  dock::End();
}

void JoinPropertiesWindowToEditor(Editor &editor) {
  // The lambda captures nothing and receives the editor when called, so no reference to this
  // function's argument is kept.
  editor.frame.windows.properties = [](Editor &e) { DrawPropertiesWindow(e); };
}

}  // namespace emb_editor
