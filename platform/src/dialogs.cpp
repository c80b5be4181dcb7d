// File dialogs and error messages: a scripted hook for tests, else zenity or
// kdialog started without a shell, else cancel.
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform_internal.h"

namespace emb_platform {
namespace {

std::mutex g_dialog_lock;
DialogHook g_dialog_hook;
ErrorHook g_error_hook;

std::string base_name(const std::string &program) {
  size_t slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

std::string joined_patterns(const std::vector<std::string> &patterns) {
  std::string text;
  for (const std::string &p : patterns) {
    if (!text.empty()) text += ' ';
    text += p;
  }
  return text;
}

std::vector<std::string> zenity_arguments(const std::string &program, const DialogRequest &request) {
  std::vector<std::string> args = {program, "--file-selection"};
  if (request.kind == DialogKind::save_file) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  if (request.kind == DialogKind::pick_folder) args.push_back("--directory");
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  if (!request.start_path.empty()) args.push_back("--filename=" + request.start_path);
  if (!request.patterns.empty() && request.kind != DialogKind::pick_folder)
    args.push_back("--file-filter=" + joined_patterns(request.patterns));
  return args;
}

std::vector<std::string> kdialog_arguments(const std::string &program, const DialogRequest &request) {
  std::vector<std::string> args = {program};
  switch (request.kind) {
    case DialogKind::open_file: args.push_back("--getopenfilename"); break;
    case DialogKind::save_file: args.push_back("--getsavefilename"); break;
    case DialogKind::pick_folder: args.push_back("--getexistingdirectory"); break;
  }
  args.push_back(request.start_path.empty() ? std::string(".") : request.start_path);
  if (!request.patterns.empty() && request.kind != DialogKind::pick_folder)
    args.push_back(joined_patterns(request.patterns));
  if (!request.title.empty()) {
    args.push_back("--title");
    args.push_back(request.title);
  }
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
  std::string program = dialog_program();
  if (program.empty()) {
    std::fprintf(stderr, "Emberloom: no file dialog can be shown (needs a display and zenity or kdialog).\n");
    return {};
  }
  std::string output;
  int status = RunProgram(DialogArguments(program, request), &output);
  if (status != 0) {
    // 1 is a cancel; anything else a dialog that could not be shown.
    if (status != 1) std::fprintf(stderr, "Emberloom: the file dialog (%s) failed.\n", program.c_str());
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
    args = {program, "--title", title, "--error", message};
  RunProgram(args, nullptr);
}

}  // namespace emb_platform
