// The application core's work that the user-interface frame runs before and
// after its windows (FrameWindows): the images queued for removal, the
// finished image jobs, a requested image import, the library operations
// queued by the previous frame (ProcessPendingOperations), and the library
// tree's keys (Escape closes the open modal, the arrows move through the
// tree's items).
//
// Main thread only.
#pragma once

#include "requests/pending_operations.h"

namespace emb_editor {

struct Editor;

// The host through which the queued library operations reach the editor.
PendingOperationHost EditorPendingOperationHost(Editor &editor);

// Fills the frame's work slots.
void JoinFrameWorkToEditor(Editor &editor);

}  // namespace emb_editor
