// History-recording widgets and the graph-edit queue.
#include "history/history_widgets.h"

#include <imgui.h>

#include "history/history_internal.h"

namespace emb_editor {

namespace {

std::string ValueText(const emb_effect_descriptor *d, const char *key) {
  emb_str256 text;
  emb__get_property_text(&text, d, key);
  return text.c_str();
}

// The widget was released after an edit and the editor's refresh accepted
// it.
bool Finished(HistoryState &state, emb_effect_descriptor *d, const char *key) {
  if (!ImGui::IsItemDeactivatedAfterEdit()) return false;
  return !state.refresh || state.refresh->OnPropertyEdited(d, key);
}

bool RecordIfMoved(HistoryState &state, emb_effect_descriptor *d, const char *key, const char *history_label) {
  if (ImGui::IsItemActivated()) state.drag_start_value = ValueText(d, key);
  if (!Finished(state, d, key)) return false;
  if (ValueText(d, key) == state.drag_start_value) return false;
  RecordPropertyChange(state, d, key, history_label, "", -1);
  return true;
}

}  // namespace

bool CheckboxFlagsWithHistory(HistoryState &state, emb_effect_descriptor *d, const char *key, const char *label,
                              uint32_t *flags, uint32_t flag_bit, const char *history_label) {
  ImGui::CheckboxFlags(label, flags, flag_bit);
  if (!Finished(state, d, key)) return false;
  RecordPropertyChange(state, d, key, history_label, "", -1);
  return true;
}

bool DragFloatWithHistory(HistoryState &state, emb_effect_descriptor *d, const char *key, const char *label,
                          float *value, float speed, float min, float max, const char *format,
                          const char *history_label) {
  // A value typed with ctrl-click is kept within the range, like a dragged
  // one.
  ImGui::DragFloat(label, value, speed, min, max, format, ImGuiSliderFlags_ClampOnInput);
  return RecordIfMoved(state, d, key, history_label);
}

bool DragUIntWithHistory(HistoryState &state, emb_effect_descriptor *d, const char *key, const char *label,
                         uint32_t *value, float speed, uint32_t min, uint32_t max, const char *history_label) {
  ImGui::DragScalar(label, ImGuiDataType_U32, value, speed, &min, &max, nullptr, ImGuiSliderFlags_ClampOnInput);
  return RecordIfMoved(state, d, key, history_label);
}

void QueueGraphEditEvent(emb_vector<GraphEditEvent> *queue, uint32_t action, uint32_t graph_type,
                         const emb_graph_node &node, bool force, bool angle) {
  if (!force && !ImGui::IsItemDeactivatedAfterEdit()) return;
  GraphEditEvent event = {};
  event.graph_type = graph_type;
  event.action = action;
  event.node = node;
  event.angle = angle ? 1 : 0;
  queue->push_back(event);
}

}  // namespace emb_editor
