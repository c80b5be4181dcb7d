// Helpers the frame's strips, menus, toasts and dialogs share: the flat icon
// button look, the strips' group separator, centred modals and the editor's
// tooltip call.
#pragma once

#include <cstdint>

#include "imgui.h"

namespace emb_editor {

struct Editor;

namespace ui {

// Button, Border and BorderShadow transparent and the given ItemSpacing; pop
// with PopFlatLook.
void PushFlatLook(ImVec2 item_spacing);
void PopFlatLook();
// The strips' separator between groups: a faint glyph between two spacers.
void StripSeparator(float dpi_factor);
// The next window is centred on the screen when it appears.
void CentreNextWindow(Editor &editor);
// The buttons' look of the dialogs, and its pop.
void PushDialogButtons();
void PopDialogButtons();

// Glyphs of the icon font (UTF-8).
inline constexpr const char kIconSeparator[] = "\xef\x8f\xb0";  // U+F3F0
inline constexpr const char kIconPause[] = "\xef\x88\x86";  // U+F206
inline constexpr const char kIconCrash[] = "\xef\x90\xbe";  // U+F43E
inline constexpr const char kIconProcessing[] = "\xef\x84\xa9";  // U+F129

}  // namespace ui
}  // namespace emb_editor
