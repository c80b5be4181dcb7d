// What the library tree's files share: the drop hints, the row tests of
// which payloads a row takes, and small steps around the library's GPU data.
#pragma once

#include <cstdint>

#include "emberloom.h"

namespace emb_editor {

struct Editor;

// Drag hints: the dragged row's tooltip while a target is hovered.
inline constexpr const char kHintMove[] = "\xef\x8b\xb6  %s (move here)";  // U+F2F6
inline constexpr const char kHintCopy[] = "\xef\x94\x90  %s (copy here)";  // U+F510
inline constexpr const char kHintPlain[] = "\xef\x89\xae  %s";  // U+F26E
// The tooltip's format at start-up.
inline constexpr const char kDragLabelStart[] = "\xef\x89\xae %s";

// Results of a rename.
enum RenameResult : int32_t { kRenameDone = 0, kRenameTaken = 1, kRenameRefused = 2 };
int32_t RenameItem(Editor &editor, emb_effect_descriptor *item, const char *name);

// The payload in flight that a row would take (drop slots are drawn around
// accepted rows only).
bool AcceptsOnEffectRow(Editor &editor, const emb_effect_descriptor *effect);
bool AcceptsOnEmitterRow(Editor &editor, const emb_effect_descriptor *emitter, const emb_effect_descriptor *effect);
bool AcceptsOnFolderRow(Editor &editor, const emb_effect_descriptor *folder);

// The effect's sprite-data flags word (null without a settings record), and
// whether it carries the sprite-data export mark (0x20).
uint32_t *EffectSpriteDataFlags(emb_effect_descriptor *effect);
bool EffectExportMarked(emb_effect_descriptor *effect);
uint32_t EmitterEmissionType(const emb_effect_descriptor *emitter);

// The curve editor's selection ends; the library's particle data go to the
// GPU; the image texture array is built again; the lookup data changed.
void ClearGraphSelectionOf(Editor &editor);
void UploadLibraryGpu(Editor &editor);
void RebuildImageTexture(Editor &editor);
void MarkLookupChanged(Editor &editor);
// The preview stage emptied (after its update), or cleared with its buffers.
void ResetPreviewStage(Editor &editor, bool completely = false);

}  // namespace emb_editor
