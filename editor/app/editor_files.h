// The library files joined to the rest of the editor: the frame's library
// commands (new, open, save, save as, convert, export, import, the
// unsaved-changes save, undo), the "File" modal drawn over the files' own
// job, the image lists rebuilt whenever a library is opened, imported or
// replaced, the Author Notes window over the open library's notes, and the
// frame's work slots that the files and the images own.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace emb_editor {

struct Editor;

// Wires Editor::files to the editor (history, notices, settings, folders,
// the image hooks) and fills the frame's commands and window slots. Called
// once by Editor::StartLibraryFiles before any library is made; tests that
// build an editor by hand call it themselves.
void JoinLibraryFilesToEditor(Editor &editor);

// The "File" modal: a view of the files' job. Starts a requested job,
// finishes a done one, mirrors the job into the frame's request, shows the
// job's message and progress line while it runs and hands its error text to
// the frame's error modal.
void DrawFileJobModal(Editor &editor);

// The frame's work that needs no interface, for frames drawn without a
// toolkit context: requests served, image jobs collected, the file job
// stepped, the auto-save and the queued image reloads.
void RunLibraryWorkWithoutInterface(Editor &editor);

// Asks for a library to be opened (a package or a library folder) through
// the open job, as the open dialog would; the command line's "--open".
// False when a job is pending already.
bool OpenLibraryPath(Editor &editor, const std::string &path);

// The Author Notes window of the selected item (its root effect's edit
// record): shown while the record has notes; edits go back to the open
// library's notes and mark it changed.
void DrawEditorAuthorNotes(Editor &editor);

}  // namespace emb_editor
