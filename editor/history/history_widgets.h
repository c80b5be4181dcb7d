// Input widgets that edit a property and record it in one call, over Dear
// ImGui: the step is recorded once, when the widget is released after an
// edit, and a drag released at its start value records nothing. Also the
// queue through which graph widgets report finished graph edits.
#pragma once

#include <cstdint>

#include "history/history.h"

namespace emb_editor {

bool CheckboxFlagsWithHistory(HistoryState &state, emb_effect_descriptor *descriptor, const char *key,
                              const char *label, uint32_t *flags, uint32_t flag_bit, const char *history_label);
bool DragFloatWithHistory(HistoryState &state, emb_effect_descriptor *descriptor, const char *key, const char *label,
                          float *value, float speed, float min, float max, const char *format,
                          const char *history_label);
bool DragUIntWithHistory(HistoryState &state, emb_effect_descriptor *descriptor, const char *key, const char *label,
                         uint32_t *value, float speed, uint32_t min, uint32_t max, const char *history_label);
// Queues a graph edit when the last item was released after an edit, or at
// once with `force` (edits made by menus and buttons).
void QueueGraphEditEvent(emb_vector<GraphEditEvent> *queue, uint32_t action, uint32_t graph_type,
                         const emb_graph_node &node, bool force, bool angle);

}  // namespace emb_editor
