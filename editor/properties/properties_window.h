// The Properties window: every property of the current effect and of the
// selected particle or ribbon emitter, drawn by walking the property groups
// and letting each row draw itself; a keyword search over the rows that
// apply to the selection; the scroll position kept per library item; drags
// of a whole group or section onto another item; the graph edits the rows
// queue turned into history; and the opening and pulsing highlight of a
// property that a help link, a notification or the Insights window asked
// for.
//
// Main thread, inside the user-interface frame.
#pragma once

#include <cstdint>

#include "properties/property_tables.h"

namespace emb_editor {

// Draws the window (the frame's "properties" window).
void DrawPropertiesWindow(Editor &editor);

// The pulsing outline around a highlighted row (or force setting); ends the
// highlight at the first trough of the pulse after two seconds.
void DrawSearchHitHighlight(Editor &editor, const PropertyRect &rect);
// The outline around a closed header or tree node that is about to open; the
// timer advances by one update tick.
void DrawHeaderHighlight(Editor &editor, double *timer, bool *scrolled);

// Whether the search text (3 characters or more, any case) occurs in the
// keywords.
bool PropertyKeywordsMatch(const char *query, const char *keywords);
// Runs the search of Editor::property_search_text over the groups that apply
// to the emitter (null: effect groups only) into
// Editor::property_search_results.
void RunPropertySearch(Editor &editor, emb_effect_descriptor *emitter);
// When the field was edited or a search is due: the results are emptied and,
// for a text of 3 characters or more, the search runs again.
void UpdatePropertySearch(Editor &editor, emb_effect_descriptor *emitter, bool edited);

// The Properties window as the frame's "properties" window.
void JoinPropertiesWindowToEditor(Editor &editor);

}  // namespace emb_editor
