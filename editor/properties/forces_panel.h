// The forces panel of the Properties window (the row "emitter_forces"): the
// forces of the selected particle emitter, the noise force's settings and the
// profile graph of a force with a radius.
//
// Main thread, inside the Properties window.
#pragma once

#include <cstdint>

#include "properties/property_tables.h"

namespace emb_editor {

// The settings of a noise force, with the emitter's noise settings and
// graphs.
void DrawNoiseForceSettings(Editor *editor, emb_effect_descriptor *emitter, emb_force *force, int32_t index,
                            PropertyRow *row, emb_vector<GraphEditEvent> *events);
// The force's profile graph row (graph type 100).
PropertyRect DrawForceProfileRow(Editor *editor, emb_effect_descriptor *emitter, emb_force *force, int32_t index,
                                 PropertyRow *row, emb_vector<GraphEditEvent> *events);

// The force into the editor's force clipboard, with its profile graph and,
// for a noise force, the emitter's noise settings and graphs.
void CopyForce(Editor *editor, emb_effect_descriptor *emitter, const emb_force *force);
// The copied force over a force of a particle emitter: the force keeps its
// own profile graph set, into which the copied profile goes (clamped to the
// target's range); a noise force of a particle emitter also takes the
// copied noise settings and noise graphs. Refreshed and recorded as "<type>
// force pasted". The forces panel's paste button calls it on the force it
// adds, or, confirmed, on the emitter's noise force.
void PasteCopiedForce(Editor *editor, emb_effect_descriptor *emitter, emb_force *force);
// Frees the graphs of the editor's copied force; nothing is copied after.
void FreeForceClipboard(Editor &editor);

// A force of the kind can be added: fewer than eight forces, and no second
// noise force.
bool CanAddForce(const emb_effect_descriptor *emitter, uint32_t kind);
// Adds the force when it can be added, refreshes and records "<type> force
// added"; null when refused.
emb_force *AddForce(Editor *editor, emb_effect_descriptor *emitter, uint32_t kind);

// "Noise Affects" released near 0 (within 0.005) becomes 0; its text.
float SnapNoiseSpeedBias(float value);
const char *NoiseAffectsText(float value);

}  // namespace emb_editor
