// The editor's look: a dark grey theme with an orange accent written into the
// toolkit's style over its default dark style, the few colours the toolkit
// has no entry for (kept here for the dock layer and the check boxes), and
// the one way the editor draws a disabled control.
#pragma once

#include "imgui.h"

namespace emb_editor {

struct Editor;

// The accent colour (red, green, blue).
inline constexpr float kAccent[3] = {0.86f, 0.31f, 0.02f};

// Colours of the theme that this toolkit build has no style entry for. The
// dock layer draws its tab overline, drop preview and empty node background
// with them; a ticked check box frame looks like FrameBg.
struct ThemeExtraColours {
  ImVec4 docking_preview;
  ImVec4 docking_empty_bg;
  ImVec4 ticked_check_frame;
};

// Writes the theme's colours and sizes (at dpi factor 1) over the toolkit's
// default dark style of the current context; the editor may be null. The
// caller scales the sizes afterwards.
void ApplyEditorTheme(Editor *editor);
// The extra colours of the last applied theme.
const ThemeExtraColours &EditorThemeExtraColours();

// Disabled look: the item flag Disabled and Alpha = current alpha x 0.35.
void PushDisabledStyle();
void PopDisabledStyle();

}  // namespace emb_editor
