// Services of the editor's windows, property editing, curve editors and edit
// history, images and post effects that start-up, the loop and shutdown call.
// Those areas are not built yet: each function here is the point where they
// join, and does nothing visible until then.
#pragma once

#include "keyvalue/keyvalue_internal.h"

namespace emb_editor {

struct Editor;

// Windows, menus and library tree (ui/theme.cpp).
void ApplyEditorTheme(Editor *editor);

// Property editing (built in properties/).
void BuildPropertyTables(Editor *editor);
void BuildDisabledReasons(Editor *editor);

// Curve editors and edit history.
void ClearEditRecords(Editor *editor);

// Images, post-processing and sprite export.
void RegisterAnimationProfileSchema(emb_key_type_map *types);
bool ImageJobsPending();
void StopImageWorker();

}  // namespace emb_editor
