// The Insights window: the placeholder panel, the rebuild of the selected
// item's cached document, the rendered view with its floating source toggle,
// the read-only source view, and the router of the document's links.
#include "insights/insights_window.h"

#include <imgui.h>

#include "app/editor.h"
#include "help/help.h"
#include "history/history.h"
#include "insights/insights_internal.h"
#include "properties/property_tables.h"
#include "ui/dock/dock.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Each frame, DrawInsightsWindow resolves the selected item to the cached document stored under
// its edit-record id, lets PrepareInsightsFrame choose the view, and then draws the placeholder,
// the raw text or the rendered text. RecordHue and the note functions reach the document generator
// as callbacks in an InsightsContext whose user pointer is the Editor. Staleness moves one way:
// FindInsightsRecord clears the history's mark on the edit record and sets the cached document's
// outdated flag. A click in the rendered text comes back through the markdown configuration's link
// callback and ends in RouteInsightLink.
constexpr const char *kWindowName = "Insights";
constexpr const char *kIconInfo = "\xef\x88\x86";  // U+F206
constexpr const char *kIconCheck = "\xef\x83\xa0";  // U+F0E0
constexpr const char *kIconPencil = "\xef\x86\x81";  // U+F181
constexpr const char *kIconLink = "\xef\x94\xad";  // U+F52D

// The cast relies on EditorInsightsContext storing the Editor as the context's user pointer. An
// item without an edit record reads as hue 0, for which the ribbon text writes no hue line.
float RecordHue(void *user, const emb_effect_descriptor *item) {
  Editor &editor = *static_cast<Editor *>(user);
  const EditRecord *record = FindEditRecord(editor.history, item);
  return record ? record->hue : 0.0f;
}

// The index must pass both the emitter's own force count and emb_max_forces before it reaches the
// array. A bad index or an emitter without properties yields 0, meaning no notes.
uint32_t ForceNotes(void *, const emb_effect_descriptor *emitter, uint32_t force) {
  EmitterView v = ViewOf(emitter);
  if (!v.props || force >= v.props->force_count || force >= emb_max_forces) return 0;
  return ForceSpaceNoteFlags(emitter, &v.props->forces[force]);
}

uint32_t EffectNotes(void *, const emb_effect_descriptor *effect) { return EffectNoteFlags(effect); }
uint32_t EmitterNotes(void *, const emb_effect_descriptor *emitter) { return EmitterNoteFlags(emitter); }

// Accepts null and non-effects, so EmitterNoteFlags can hand over an emitter's parent unchecked.
// Either of the two order flags is enough.
bool DrawsInOrder(const emb_effect_descriptor *effect) {
  return effect && effect->type == embDescriptorType_effect &&
         (effect->effect_flags & (embEffectFlag_draw_order_by_age | embEffectFlag_draw_order_by_depth));
}

// Cached documents whose edit record is gone (a library was closed) are freed
// once the cache holds more entries than there are records.
void PruneRecords(Editor &editor, InsightsWindowState &state) {
  // This cheap test skips the walk on most frames, at the price of keeping some orphans: with 10
  // cached documents and 12 edit records nothing is freed, even if one document's record is gone.
  if (state.records.size() <= editor.history.records.Size()) return;
  for (auto it = state.records.begin(); it != state.records.end();) {
    if (editor.history.records.Find(it->first)) {
      ++it;
      continue;
    }
    // The text is released by hand before its entry goes. The loop then continues from the
    // iterator erase returns, because the erased one is no longer valid.
    it->second.text.Destroy();
    it = state.records.erase(it);
  }
}

void OnInsightLinkClicked(const help::MarkdownLinkEvent &event) {
  auto *help = static_cast<help::HelpSystem *>(event.user_data);
  if (!help || !help->editor || !event.target || event.is_image) return;
  // The target arrives with an explicit length, so the string is built from that length rather
  // than up to a terminator; the router then needs the terminated copy.
  RouteInsightLink(*help->editor, std::string(event.target, size_t(event.target_length)));
}

void DrawPlaceholder() {
  BeginGroupPanelTitled(ImVec2(-1, 0), "%s", kIconInfo);
  ImGui::Dummy(ImVec2(0, 1));
  ImGui::TextWrapped("%s", kInsightsPlaceholderText);
  ImGui::Dummy(ImVec2(0, 1));
  EndGroupPanelTitled();
}

void DrawSource(InsightsRecord &record) {
  // ImGui takes the widget's identity from the part after "###", so the icon in front can differ.
  // The button in DrawRendered uses the same suffix.
  std::string label = std::string(kIconCheck) + "###edit_notes";
  if (ImGui::Button(label.c_str(), ImVec2(0, 0))) record.show_source = 0;
  // Read-only: the text can be selected and copied, never changed, so the
  // field never writes into the stream.
  ImGui::InputTextMultiline("###MarkDown", record.text.data, size_t(record.text.size), ImVec2(-1, -1),
                            ImGuiInputTextFlags_ReadOnly);
}

void DrawRendered(Editor &editor, InsightsRecord &record, float top) {
  help::MarkdownViewConfig config = InsightsMarkdownConfig(editor);
  // Applies to the next submitted item, so it has to come before the text for the toggle drawn
  // over it later to receive the mouse.
  ImGui::SetNextItemAllowOverlap();
  help::RenderMarkdown(record.text.data, size_t(StreamTextLength(&record.text)), config);
  const ImVec2 position = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  const float available = ImGui::GetContentRegionAvail().x;
  const ImVec2 mouse = ImGui::GetMousePos();
  // The comparisons are strict, so the border counts as outside: for a window at x 100 that is 300
  // wide, both 100 and 400 fail.
  const bool inside =
      mouse.x > position.x && mouse.y > position.y && mouse.x < position.x + size.x && mouse.y < position.y + size.y;
  if (!inside) return;
  // The source toggle floats in the document's top right corner while the
  // mouse is over the window.
  ImGui::SetCursorPos(ImVec2(available - ImGui::CalcTextSize(kIconPencil).x, top));
  std::string label = std::string(kIconPencil) + "###edit_notes";
  // The view for this frame is already chosen, so the change shows when PrepareInsightsFrame next
  // runs.
  if (ImGui::Button(label.c_str(), ImVec2(0, 0))) record.show_source = 1;
}

}  // namespace

InsightsWindowState &EditorInsightsWindow() {
  // Lives for the whole process: the texts of a closed library's items are
  // freed when the window next shows an item, the rest by Editor::Shutdown
  // before the runtime ends.
  static InsightsWindowState *state = new InsightsWindowState();
  return *state;
}

// Pointers handed out by FindInsightsRecord dangle after this call. The state itself stays usable,
// and later lookups create new entries.
void FreeInsightsWindow(InsightsWindowState &state) {
  for (auto &entry : state.records) entry.second.text.Destroy();
  state.records.clear();
  state.last_view = InsightsView::placeholder;
}

InsightsRecord *FindInsightsRecord(Editor &editor, InsightsWindowState &state, emb_effect_descriptor *item) {
  // Depends on the order of the descriptor enum: types above embDescriptorType_ribbon_emitter get
  // no document.
  if (!item || item->type > embDescriptorType_ribbon_emitter) return nullptr;
  EditRecord *edit = FindEditRecord(editor.history, item);
  if (!edit) edit = EnsureEditRecord(editor.history, item, true);
  if (!edit) return nullptr;
  const uint64_t id = edit->id;
  const uint8_t stale = edit->insights_stale;
  // The history marks a record whenever it records or restores an edit of
  // its item; the mark moves into the cached document's outdated flag.
  edit->insights_stale = 0;
  // Pruning comes before the lookup so that no entry is erased while the reference below is held.
  // The returned pointer survives later insertions into the map, but not the erasure of its own
  // entry.
  PruneRecords(editor, state);
  InsightsRecord &record = state.records[id];
  // The flag is only ever raised here, so a rebuild still pending from an earlier call is not lost
  // when the mark is 0 this time.
  if (stale) record.outdated = 1;
  return &record;
}

// Counts direct children that are particle emitters; ribbons are left out and do not prevent note
// 8. With two of three emitters on the GPU and depth ordering the result is 1 | 4 = 5; with all
// three on the GPU it is 1 | 8 = 9.
uint32_t EffectNoteFlags(const emb_effect_descriptor *effect) {
  if (!effect || effect->type != embDescriptorType_effect) return 0;
  uint32_t emitters = 0, on_gpu = 0;
  for (const emb_effect_descriptor *child : effect->children) {
    if (child->type != embDescriptorType_emitter) continue;
    ++emitters;
    on_gpu += (child->emitter_flags & embEmitterFlag_run_on_gpu) != 0;
  }
  uint32_t flags = on_gpu > 0 ? 1u : 0u;
  if ((effect->effect_flags & embEffectFlag_user_spawn_locations) && effect->warmup_time > 0) flags |= 2;
  // The test for more than zero emitters keeps an effect without any from matching as 0 == 0.
  if (emitters > 0 && on_gpu == emitters) return flags | 8;
  if (on_gpu > 0 && DrawsInOrder(effect)) flags |= 4;
  return flags;
}

uint32_t EmitterNoteFlags(const emb_effect_descriptor *emitter) {
  if (!emitter) return 0;
  const emb_effect_descriptor *parent = emitter->parent;
  // Ribbons number their notes separately from particle emitters and return here, before any force
  // is looked at.
  if (emitter->type == embDescriptorType_ribbon_emitter) {
    const bool user_locations = parent && parent->type == embDescriptorType_effect &&
                                (parent->effect_flags & embEffectFlag_user_spawn_locations);
    return user_locations && (emitter->property_flags & embPropertyFlag_relative_position) ? 1u : 0u;
  }
  if (emitter->type != embDescriptorType_emitter) return 0;
  uint32_t flags = 0;
  EmitterView v = ViewOf(emitter);
  if (emitter->emitter_flags & embEmitterFlag_run_on_gpu) {
    if (emitter->property_flags & embPropertyFlag_spawn_location_source) flags |= 2;
    if (v.type == embEmissionType_line || v.type == embEmissionType_path) flags |= 4;
    if (emitter->property_flags & embPropertyFlag_single) flags |= 8;
    if (DrawsInOrder(parent)) flags |= 0x10;
  }
  // Notes of several forces merge into one mask, which therefore cannot tell which force raised a
  // bit; ForceNotes answers for a single force. Missing properties end the loop before its first
  // pass.
  for (uint32_t i = 0; v.props && i < v.props->force_count && i < emb_max_forces; ++i)
    if (v.props->forces[i].flags & embForceFlag_enabled) flags |= ForceSpaceNoteFlags(emitter, &v.props->forces[i]);
  return flags;
}

InsightsContext EditorInsightsContext(Editor &editor) {
  InsightsContext context;
  context.library = editor.files.current.library;
  context.user = &editor;
  context.item_hue = RecordHue;
  context.effect_note_flags = EffectNotes;
  context.emitter_note_flags = EmitterNotes;
  context.force_note_flags = ForceNotes;
  context.update_period_ms = editor.period_ms;
  return context;
}

// Works on a copy, so the help system's own configuration keeps its link callback. The user data
// must remain the HelpSystem, because OnInsightLinkClicked casts it back to that type.
help::MarkdownViewConfig InsightsMarkdownConfig(Editor &editor) {
  help::MarkdownViewConfig config = editor.help_system.config;
  config.user_data = &editor.help_system;
  if (!config.format_callback) config.format_callback = help::MarkdownFormatCallback;
  config.link_callback = OnInsightLinkClicked;
  return config;
}

// Returns the classified kind only when something took the link. A library path that the jump hook
// is absent for or does not accept raises the notice and returns rejected.
InsightLinkKind RouteInsightLink(Editor &editor, const std::string &target) {
  const InsightLinkKind kind = ClassifyInsightLink(editor.files.current.library, target.c_str());
  help::HelpLinkHooks &hooks = editor.help_system.hooks;
  bool handled = false;
  switch (kind) {
    case InsightLinkKind::property:
      // A locked property raises its own notice; only an unknown key is an
      // unknown link.
      if (FindPropertyLocation(editor, target.c_str())) {
        ShowPropertyLockedPopup(editor, target.c_str());
        handled = true;
      }
      break;
    case InsightLinkKind::force_setting: handled = OpenForceSettingLink(editor, target.c_str()); break;
    case InsightLinkKind::path_tools:
      if (hooks.pulse_path_tools) {
        hooks.pulse_path_tools();
        handled = true;
      }
      break;
    case InsightLinkKind::library_item: handled = hooks.jump_to_effect && hooks.jump_to_effect(target); break;
    case InsightLinkKind::rejected: break;
  }
  if (!handled) editor.notifications.Notify(kIconLink, "Unknown link", "%s", target.c_str());
  return handled ? kind : InsightLinkKind::rejected;
}

void DrawInsightsWindow(Editor &editor, InsightsWindowState &state) {
  // End is paired with Begin on each way out, including when Begin returns false.
  if (!dock::Begin(kWindowName, nullptr, 0)) {
    dock::End();
    return;
  }
  core::Selection &selection = editor.selection;
  emb_effect_descriptor *item = selection.HasSelectedItem() ? selection.GetSelectedItem() : nullptr;
  InsightsRecord *record = FindInsightsRecord(editor, state, item);
  if (!record) {
    state.last_view = InsightsView::placeholder;
    DrawPlaceholder();
    dock::End();
    return;
  }
  // Must run before drawing, since its result decides which of the two views below is used.
  state.last_view = PrepareInsightsFrame(EditorInsightsContext(editor), record, item);
  // Taken before the document moves the cursor down, so the toggle can be placed level with the
  // first line.
  const float top = ImGui::GetCursorPos().y;
  if (state.last_view == InsightsView::source)
    DrawSource(*record);
  else if (state.last_view == InsightsView::rendered)
    DrawRendered(editor, *record, top);
  dock::End();
}

void JoinInsightsToEditor(Editor &editor) {
  // The lambda captures nothing: the editor is passed in on each call and the state is fetched
  // then.
  editor.frame.windows.insights = [](Editor &e) { DrawInsightsWindow(e, EditorInsightsWindow()); };
}

}  // namespace emb_editor
