// The post-effect stack panel: the content of the popup
// "post_processing_controls" that the Export window opens, with one
// collapsible row per effect (drag to reorder, on/off, remove), the add menu
// by category, undo and redo over whole stacks and the curve editor of
// animated settings (post_effect_panel.cpp); and the settings of one effect
// with its palette swatches and image picker (post_effect_settings.cpp).
// Main thread only, inside the user-interface frame.
#pragma once

#include <cstdint>

#include "files/animation_profiles.h"
#include "postfx/post_effects.h"

struct emb_effect_descriptor;

namespace emb_editor {

struct Editor;

// Draws the popup "post_processing_controls" when it is open (nothing
// otherwise) for the profile's stack: row actions are applied once after the
// rows, and the stack is pushed on the profile's history whenever no widget
// is active (so a drag is one undo step).
void DrawPostEffectStack(Editor &editor, AnimationProfile *profile);

// The settings of effect `index` of the stack; `current_effect` is the
// effect whose emitters "Seed From Emitters" reads (null disables it). True
// when a value changed.
bool DrawPostEffectSettings(Editor &editor, PostEffect *effect, int32_t index, emb_effect_descriptor *current_effect);

// The image part of an image effect: the chosen image, the picker popup
// "postfx_shape_picker", fit, channel, filter, flips, layering and tint.
// True when a value changed.
bool DrawPostEffectImagePicker(Editor &editor, PostEffect *effect, int32_t index);

// A colour button (no inputs) for an RGBA8 colour, red in the low byte; an
// edit writes the rounded channels back with alpha 255. True when edited.
bool ColorSwatchEdit(const char *label, uint32_t *colour);

// The panel's icon buttons: no button, border or shadow colour and no item
// spacing while pushed (three colours and one style variable).
void PushPostEffectFlatButtons();
void PopPostEffectFlatButtons();

}  // namespace emb_editor
