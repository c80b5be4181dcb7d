// The editor's platform layer: everything the editor asks of the operating
// system, behind one small interface per concern. This is the Linux
// implementation; every call is safe to make without a display unless noted.
//
// No call here runs a shell: helper programs (file dialogs, the link opener)
// are started with posix_spawnp and an argument vector, so text from a file
// name or a link can never become a command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GLFWwindow;

namespace emb_platform {

// ---------------------------------------------------------------------------
// Folders. Every folder comes back with its trailing '/'.

// The folder of the running executable (from /proc/self/exe); "./" when it
// cannot be had.
std::string ExecutableFolder();

// The editor's user folder, created with its parents: $EMB_USER_DIR when set
// and not empty, else ${XDG_DATA_HOME:-$HOME/.local/share}/EMBEditor/. Empty
// when no folder can be named or created (the caller falls back to "./").
std::string UserFolder();

// The user's documents folder: XDG_DOCUMENTS_DIR (from the environment, then
// from $XDG_CONFIG_HOME/user-dirs.dirs) when it names an existing folder, else
// $HOME; "./" without either.
std::string DocumentsFolder();

// Creates a folder and its missing parents. True when it exists afterwards.
bool CreateFolders(const std::string &path);

// ---------------------------------------------------------------------------
// File dialogs.

enum class DialogKind { open_file, save_file, pick_folder };

// A named choice of file patterns in an open or save dialog.
struct DialogFilter {
  std::string name;  // "PNG Files (*.png)"
  std::vector<std::string> patterns;  // "*.png"
};

struct DialogRequest {
  DialogKind kind = DialogKind::open_file;
  std::string title;
  std::string start_path;  // folder or file name to start at; may be empty
  std::vector<std::string> patterns;  // file patterns such as "*.emb"; empty: all files
  // Named filters the user chooses between, the first shown first; when
  // given they take the place of `patterns`.
  std::vector<DialogFilter> filters;
};

// Result of a dialog: chosen false when the user cancelled or no dialog could
// be shown.
struct DialogResult {
  bool chosen = false;
  std::string path;
};

// A scripted dialog for tests: called in place of any dialog program.
using DialogHook = std::function<DialogResult(const DialogRequest &)>;
void SetDialogHook(DialogHook hook);

// Told, on the thread that asked for a dialog, when none could be shown
// although a display is there: no dialog program was found, or it could not
// be started. The text says what to install. The editor shows it as a notice.
using DialogProblemHook = std::function<void(const std::string &problem)>;
void SetDialogProblemHook(DialogProblemHook hook);

// Shows a dialog: the hook when one is set, else zenity, else kdialog (found
// on PATH). Without a display it cancels after one line on stderr; without a
// program that can be started it cancels and tells the problem hook (and
// stderr). Blocks until the dialog closes.
DialogResult ShowFileDialog(const DialogRequest &request);

// The argument vector a dialog program is started with (program name first);
// empty when the program is not one this layer knows. Titles go attached to
// their option, start paths through SafePathArgument, and patterns that are
// empty, begin with '-' or hold '|' or control characters are left out.
std::vector<std::string> DialogArguments(const std::string &program, const DialogRequest &request);
// A path that no program reads as an option: "./" in front of one that
// begins with '-' (the same file, relative to the same folder); any other
// path unchanged.
std::string SafePathArgument(const std::string &path);

// An error for the user: always one line on stderr ("title: message"), and a
// dialog when a display is there and zenity or kdialog can show it (or the
// hook, which then sees a request of kind open_file with the message as title
// and no patterns; its result is ignored).
using ErrorHook = std::function<void(const std::string &title, const std::string &message)>;
void SetErrorHook(ErrorHook hook);
void ShowError(const std::string &title, const std::string &message);

// ---------------------------------------------------------------------------
// Opening links.

// Whether a link may be opened: an http:// or https:// address (scheme in
// any case) with a host, and no space or control characters.
bool IsOpenableLink(const std::string &link);

// Opens an http or https link with xdg-open (no shell, not waited for).
// False, with one line on stderr, for any other link or when xdg-open cannot
// be started.
bool OpenLink(const std::string &link);

// Shows the folder holding a file in the desktop's file manager (xdg-open on
// the folder's absolute path; no shell, not waited for). False for an empty
// path or when the opener cannot be started.
bool RevealInExplorer(const std::string &file_path);
// The folder RevealInExplorer opens: the file's folder made absolute, with
// its trailing '/'; empty for an empty path.
std::string RevealFolderOf(const std::string &file_path);

// Replaces the program starter for tests: it receives the argument vector and
// returns whether the program started.
using SpawnHook = std::function<bool(const std::vector<std::string> &arguments)>;
void SetSpawnHook(SpawnHook hook);

// ---------------------------------------------------------------------------
// Clipboard (through GLFW; main thread, with a window).

void SetClipboardText(GLFWwindow *window, const std::string &text);
std::string GetClipboardText(GLFWwindow *window);

// ---------------------------------------------------------------------------
// Threads.

// Names the calling thread (cut to the system's 15 characters).
void SetThreadName(const char *name);
std::string GetThreadName();
// A small number that stays the thread's own for its life (its kernel id).
uint32_t CurrentThreadId();
// Logical processors the process may run on (at least 1).
uint32_t LogicalProcessorCount();

// ---------------------------------------------------------------------------
// Clock.

// Monotonic microseconds and milliseconds since an arbitrary origin.
uint64_t MonotonicMicros();
uint64_t MonotonicMillis();

// ---------------------------------------------------------------------------
// Disk space and file identity.

// Bytes free for an unprivileged user on the file system holding the path;
// -1 when the path cannot be examined.
int64_t FreeDiskSpace(const std::string &path);

// What names one file whatever path reaches it, and whether it changed.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
};

// False when the path does not name an existing file or folder.
bool GetFileIdentity(const std::string &path, FileIdentity *identity);
// Whether two paths reach the same file (false when either is missing).
bool SameFile(const std::string &a, const std::string &b);

}  // namespace emb_platform
