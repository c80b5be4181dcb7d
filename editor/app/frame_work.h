// The application core's work that the user-interface frame runs before and
// after its windows (FrameWindows): the images queued for removal, the
// finished image jobs, a requested image import, the library operations
// queued by the previous frame (ProcessPendingOperations), and the library
// tree's keys (Escape closes the open modal, the arrows move through the
// tree's items).
//
// Main thread only.
#pragma once

namespace emb_editor {

struct Editor;

// Fills the frame's work slots.
void JoinFrameWorkToEditor(Editor &editor);

}  // namespace emb_editor
