// File dialogs and error messages: a scripted hook for tests, else zenity or
// kdialog started without a shell, else cancel and tell the problem hook what
// to install.
//
// Every argument that carries outside text (a start path from a file name, a
// title, a filter) is either attached to its option ("--title=...") or made
// so that it cannot begin with '-', so the dialog program never reads it as
// an option of its own.
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform_internal.h"

namespace emb_platform {
namespace {

std::mutex g_dialog_lock;
DialogHook g_dialog_hook;
ErrorHook g_error_hook;
DialogProblemHook g_problem_hook;

const char *const kNoDialogProgram =
    "No file dialog could be shown: Open, Save and Import need the program zenity (or kdialog). Install it, for "
    "example with \"sudo apt install zenity\", and try again.";

std::string base_name(const std::string &program) {
  size_t slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

// A pattern a dialog may be given: printable, no '|' (zenity's separator of
// a filter's name) and not starting with '-'.
bool usable_pattern(const std::string &pattern) {
  if (pattern.empty() || pattern[0] == '-') return false;
  for (unsigned char c : pattern)
    if (c < 0x20 || c == 0x7F || c == '|') return false;
  return true;
}

std::string joined_patterns(const std::vector<std::string> &patterns) {
  std::string text;
  for (const std::string &p : patterns) {
    if (!usable_pattern(p)) continue;
    if (!text.empty()) text += ' ';
    text += p;
  }
  return text;
}

// The usable named filters as zenity's "--file-filter=NAME | PATTERNS"
// options, or as kdialog's one filter text ("PATTERNS|NAME" lines). A filter
// whose name could be read as an option, or none of whose patterns can be
// used, is left out.
std::vector<std::string> zenity_filters(const std::vector<DialogFilter> &filters) {
  std::vector<std::string> args;
  for (const DialogFilter &f : filters) {
    const std::string patterns = joined_patterns(f.patterns);
    if (patterns.empty() || !usable_pattern(f.name)) continue;
    args.push_back("--file-filter=" + f.name + " | " + patterns);
  }
  return args;
}

std::string kdialog_filters(const std::vector<DialogFilter> &filters) {
  std::string text;
  for (const DialogFilter &f : filters) {
    const std::string patterns = joined_patterns(f.patterns);
    if (patterns.empty() || !usable_pattern(f.name)) continue;
    if (!text.empty()) text += '\n';
    text += patterns + "|" + f.name;
  }
  return text;
}

void report_problem(const std::string &problem) {
  std::fprintf(stderr, "Emberloom: %s\n", problem.c_str());
  DialogProblemHook hook;
  {
    std::lock_guard<std::mutex> lock(g_dialog_lock);
    hook = g_problem_hook;
  }
  if (hook) hook(problem);
}

}  // namespace

std::string SafePathArgument(const std::string &path) {
  if (!path.empty() && path[0] == '-') return "./" + path;
  return path;
}

namespace {

std::vector<std::string> zenity_arguments(const std::string &program, const DialogRequest &request) {
  std::vector<std::string> args = {program, "--file-selection"};
  if (request.kind == DialogKind::save_file) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  if (request.kind == DialogKind::pick_folder) args.push_back("--directory");
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  if (!request.start_path.empty()) args.push_back("--filename=" + SafePathArgument(request.start_path));
  if (request.kind == DialogKind::pick_folder) return args;
  if (!request.filters.empty()) {
    for (std::string &filter : zenity_filters(request.filters)) args.push_back(std::move(filter));
    return args;
  }
  const std::string patterns = joined_patterns(request.patterns);
  if (!patterns.empty()) args.push_back("--file-filter=" + patterns);
  return args;
}

std::vector<std::string> kdialog_arguments(const std::string &program, const DialogRequest &request) {
  std::vector<std::string> args = {program};
  switch (request.kind) {
    case DialogKind::open_file: args.push_back("--getopenfilename"); break;
    case DialogKind::save_file: args.push_back("--getsavefilename"); break;
    case DialogKind::pick_folder: args.push_back("--getexistingdirectory"); break;
  }
  args.push_back(request.start_path.empty() ? std::string(".") : SafePathArgument(request.start_path));
  const std::string patterns =
      request.filters.empty() ? joined_patterns(request.patterns) : kdialog_filters(request.filters);
  if (!patterns.empty() && request.kind != DialogKind::pick_folder) args.push_back(patterns);
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  return args;
}

// The dialog program to use: zenity first, then kdialog; empty without a
// display or without either.
std::string dialog_program() {
  if (!HasDisplay()) return {};
  std::string program = FindProgram("zenity");
  if (program.empty()) program = FindProgram("kdialog");
  return program;
}

}  // namespace

void SetDialogHook(DialogHook hook) {
  std::lock_guard<std::mutex> lock(g_dialog_lock);
  g_dialog_hook = std::move(hook);
}

void SetDialogProblemHook(DialogProblemHook hook) {
  std::lock_guard<std::mutex> lock(g_dialog_lock);
  g_problem_hook = std::move(hook);
}

void SetErrorHook(ErrorHook hook) {
  std::lock_guard<std::mutex> lock(g_dialog_lock);
  g_error_hook = std::move(hook);
}

std::vector<std::string> DialogArguments(const std::string &program, const DialogRequest &request) {
  std::string name = base_name(program);
  if (name == "zenity") return zenity_arguments(program, request);
  if (name == "kdialog") return kdialog_arguments(program, request);
  return {};
}

DialogResult ShowFileDialog(const DialogRequest &request) {
  {
    std::lock_guard<std::mutex> lock(g_dialog_lock);
    if (g_dialog_hook) return g_dialog_hook(request);
  }
  if (!HasDisplay()) {
    std::fprintf(stderr, "Emberloom: no file dialog can be shown without a display.\n");
    return {};
  }
  std::string program = dialog_program();
  if (program.empty()) {
    report_problem(kNoDialogProgram);
    return {};
  }
  std::string output;
  int status = RunProgram(DialogArguments(program, request), &output);
  if (status != 0) {
    // 1 is a cancel; -1 a program that could not be started or did not end
    // by itself; anything else a dialog that failed.
    if (status == -1)
      report_problem("The file dialog program " + program +
                     " could not be started. Install zenity (or kdialog), "
                     "for example with \"sudo apt install zenity\", and try again.");
    else if (status != 1)
      std::fprintf(stderr, "Emberloom: the file dialog (%s) failed with status %d.\n", program.c_str(), status);
    return {};
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (output.empty()) return {};
  DialogResult result;
  result.chosen = true;
  result.path = output;
  return result;
}

void ShowError(const std::string &title, const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
  {
    std::lock_guard<std::mutex> lock(g_dialog_lock);
    if (g_error_hook) {
      g_error_hook(title, message);
      return;
    }
  }
  std::string program = dialog_program();
  if (program.empty()) return;
  std::vector<std::string> args;
  if (base_name(program) == "zenity")
    args = {program, "--error", "--no-markup", "--title=" + title, "--text=" + message};
  else
    args = {program, "--title=" + title, "--error=" + message};
  RunProgram(args, nullptr);
}

}  // namespace emb_platform
