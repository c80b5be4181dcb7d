// The path tools' user interface inside the Preview window: the floating
// path toolbar over the canvas (main and morph path buttons, node editing,
// presets, path undo and redo, node copy and paste, export and import
// pop-ups), the "Edit Path" panel docked to it with one collapsing header per
// tool, the tools' panels, and the node context menu of a right click on a
// node. The operations behind the buttons are those of path_tools.h; these
// functions decide when each may run and draw its widgets.
//
// Main thread, inside the Preview window of the interface frame.
#pragma once

#include <cstdint>

#include "paths/path_tools.h"

struct ImFont;
struct ImVec2;

namespace emb_editor {

struct Editor;

// The tool ids of the edit panel's headers (PathEditState::open_tool).
enum PathToolId : int32_t {
  kToolNone = -1,
  kToolPathLength = 0,
  kToolPathLooping = 1,
  kToolRelaxNodes = 2,
  kToolTransform = 3,
  kToolSpiral = 4,
  kToolBend = 5,
  kToolWave = 6,
  kToolFreeDraw = 7,
};

// Leaving path edit mode 1 or 2 records that path's changes in the effect's
// history; the new mode is stored; entering a mode validates the selection of
// the path it edits.
void SetPathEditMode(Editor &editor, int32_t mode);

// The toolbar over the canvas's top left (`canvas` is its screen position);
// nothing without a path of the selected emitter or outside the live
// preview. Draws the edit panel too.
void DrawPathToolbar(Editor &editor, ImVec2 canvas);
// The "Edit Path" window docked at `anchor` while node editing is on.
void DrawPathEditPanel(Editor &editor, emb_emitter_path &path, ImVec2 anchor);
// The node context menu, opened on the preview input's request.
void DrawPathNodeContextMenu(Editor &editor);
// A small letter in a dark disc at the last item's bottom right corner.
void DrawButtonBadge(ImFont *font, const char *letter);
// The generators' easing choice; true when it changed.
bool PathEasingCombo(Editor &editor, int32_t &easing);

// The tools' panels (the edit panel calls the open one each frame). The
// generators return true once "Apply" was pressed; free draw always false.
void PathExtendTool(Editor &editor, emb_emitter_path *path);
void PathCloseTool(Editor &editor, emb_emitter_path *path);
void PathSmoothTool(Editor &editor, emb_emitter_path *path);
void PathTransformTool(Editor &editor, emb_emitter_path *path);
bool PathSpiralTool(Editor &editor, emb_emitter_path *path);
bool PathBendTool(Editor &editor, emb_emitter_path *path);
bool PathWaveTool(Editor &editor, emb_emitter_path *path);
bool PathFreeDrawTool(Editor &editor, emb_emitter_path *path);

// The fixed text the import pop-up's "Copy AI Prompt to Clipboard" copies.
const char *PathImportPrompt();

}  // namespace emb_editor
