/*
 * Declares the per-frame call that draws the effect-stack popup and edits the given profile in
 * place.
 */
#pragma once

#include "files/animation_profiles.h"

namespace emb_editor {
struct Editor;
void DrawPostEffectStack(Editor &editor, AnimationProfile *profile);
}  // namespace emb_editor
