// Start-up and shutdown of the program, its options, the log rotation and the
// two callbacks of the main window (close and size).
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/editor.h"
#include "images/editor_images.h"
#include "images/image_worker.h"
#include "app/resource_package.h"
#include "core/crash_report_gpu.h"
#include "emberloom.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_internal.h"
#include "platform/crash_handler.h"
#include "platform/platform.h"
#include "ui/dock/dock.h"

namespace emb_editor {

// Ends with a line break because RunEditor appends the user folder as the last line of the
// message.
static const char kNoGpuText[] =
    "Emberloom could not find a compatible Vulkan GPU, or failed to initialise it.\n\nPlease update your graphics "
    "drivers. The details are in orzo_log.txt in:\n";

// Printed unchanged by --help. The options are listed by hand, so a change in ParseOptions has to
// be made here too.
const char *HelpText() {
  return "Usage: emberloom-editor [options]\n"
         "\n"
         "Emberloom Particle Editor. Settings, layouts and logs live in the user folder:\n"
         "$EMB_USER_DIR, else ${XDG_DATA_HOME:-~/.local/share}/EMBEditor/.\n"
         "\n"
         "Options (for tests and scripts):\n"
         "  --quit-after-frames N  close the window the normal way after N presented frames\n"
         "  --screenshot FILE      with --quit-after-frames, write a PNG of the window first\n"
         "  --open PATH            open the library PATH (an .emb package or a library\n"
         "                         folder) at start-up, instead of the last library, and\n"
         "                         show its first effect in the preview\n"
         "  --print-timings        at exit, print start-up to first frame and shutdown times\n"
         "                         and the preview's mean main-thread CPU time per frame\n"
         "                         from the 60th frame on (milliseconds) on stderr\n"

         "  --no-bloom             start with the preview's bloom switched off\n"
         "  --screenshot-next FILE with --screenshot, also write a PNG of the next frame\n"
         "                         and print the stage updates each of the two frames ran\n"
         "  --frame-step-us N      the main loop's clock moves N microseconds each frame\n"
         "                         instead of with real time (a steady frame rate)\n"
         "  --select PATH          once the library is open, select the effect or emitter\n"
         "                         of that path (\"Effect/Emitter\")\n"
         "  --sprite-data-view     the preview shows the current effect recorded and played back\n"
         "  --export-sprite-data FILE once the library is open, export the sprite data of\n"
         "                         its marked effects to FILE, as File > Export Sprite Data\n"
         "                         does (without the save dialog)\n"
         "  --edit-force N         keep the selected emitter's force N (0-based) shown in\n"
         "                         the preview, as while the forces panel edits it\n"
         "  --preset-thumbnail NAME show the preset library's effect NAME in the preset\n"
         "                         thumbnail (a small window at the top right)\n"
         "  --help                 print this text and exit\n"
         "\n"
         "Holding F10 while the window closes resets every setting to its default\n"
         "(EMB_RESET_SETTINGS_AT_CLOSE=1 in the environment does the same, for tests).\n";
}

// Reads the arguments from left to right and stops at the first bad one, with the reason in
// *error; options read before it stay set in *options. Rules that join several options are tested
// after the loop, so their order on the command line does not matter. A repeated option takes its
// last value.
bool ParseOptions(int argc, char **argv, EditorOptions *options, std::string *error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--print-timings") {
      options->print_timings = true;
    } else if (arg == "--sprite-data-view") {
      options->sprite_data_view = true;
    } else if (arg == "--no-bloom") {
      options->no_bloom = true;
    } else if (arg == "--open") {
      // The index is tested before argv[i + 1] is read, and an empty value counts as a missing
      // one. The value options below follow the same pattern and step i past the value they use.
      if (i + 1 >= argc || !argv[i + 1][0]) {
        *error = "--open needs a library file or folder";
        return false;
      }
      options->open_path = argv[++i];
    } else if (arg == "--screenshot-next" || arg == "--frame-step-us") {
      if (i + 1 >= argc || !argv[i + 1][0]) {
        *error = arg + " needs a value";
        return false;
      }
      std::string value = argv[++i];
      if (arg == "--screenshot-next") {
        options->next_screenshot_path = value;
        // The file name is taken as it is; only --frame-step-us goes on to the number check.
        continue;
      }
      char *end = nullptr;
      unsigned long long step = std::strtoull(value.c_str(), &end, 10);
      // The minus sign is refused by hand because strtoull accepts it and wraps the result to a
      // huge unsigned number. Text without digits leaves *end set, as does a unit: "16667" passes,
      // "16ms" does not. Too many digits give the largest value, which fails the upper limit.
      if (*end || value[0] == '-' || step == 0 || step > 1000000) {
        *error = "--frame-step-us needs a count of 1 to 1000000, not \"" + value + "\"";
        return false;
      }
      options->frame_step_us = step;
    } else if (arg == "--export-sprite-data") {
      if (i + 1 >= argc || !argv[i + 1][0]) {
        *error = "--export-sprite-data needs a file";
        return false;
      }
      options->export_sprite_data_path = argv[++i];
    } else if (arg == "--preset-thumbnail") {
      if (i + 1 >= argc || !argv[i + 1][0]) {
        *error = "--preset-thumbnail needs the name of a preset effect";
        return false;
      }
      options->preset_thumbnail = argv[++i];
    } else if (arg == "--select") {
      if (i + 1 >= argc || !argv[i + 1][0]) {
        *error = "--select needs the path of an effect or emitter";
        return false;
      }
      options->select_path = argv[++i];
    } else if (arg == "--edit-force") {
      char *end = nullptr;
      // With no value, strtol is not called and end stays null, so the test below has to check the
      // argument count before it looks at *end.
      const long index = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
      if (i + 1 >= argc || !argv[i + 1][0] || *end || index < 0 || index >= emb_max_forces) {
        *error = "--edit-force needs a force index from 0 to 7";
        return false;
      }
      options->edit_force = int32_t(index);
      ++i;
    } else if (arg == "--quit-after-frames" || arg == "--screenshot") {
      // Only the presence of a value is tested here; the frame count makes its own test for an
      // empty one.
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      std::string value = argv[++i];
      if (arg == "--screenshot") {
        options->screenshot_path = value;
        continue;
      }
      char *end = nullptr;
      long long frames = std::strtoll(value.c_str(), &end, 10);
      // An empty string needs its own test, as strtoll then leaves end on the terminator and *end
      // looks like a complete number. 0 is accepted; negative counts are refused because a
      // negative quit_after_frames is read below as "not given".
      if (value.empty() || *end || frames < 0) {
        *error = "--quit-after-frames needs a count of 0 or more, not \"" + value + "\"";
        return false;
      }
      options->quit_after_frames = frames;
    } else {
      *error = "unknown option \"" + arg + "\"";
      return false;
    }
  }
  // Together with the next check this forms a chain: the second screenshot needs the first, and
  // the first needs a frame count to be taken at.
  if (!options->next_screenshot_path.empty() && options->screenshot_path.empty()) {
    *error = "--screenshot-next needs --screenshot";
    return false;
  }
  if (!options->screenshot_path.empty() && options->quit_after_frames < 0) {
    *error = "--screenshot needs --quit-after-frames";
    return false;
  }
  return true;
}

// Turns "/u/orzo_log.txt" into "/u/orzo_log.prev.txt" and moves the file there. The new path is
// returned whether or not there was a log to move, so the caller cannot take it as proof that the
// file exists.
std::string RotateLogFile(const std::string &log_path) {
  std::string previous = log_path;
  size_t slash = previous.rfind('/');
  size_t dot = previous.rfind('.');
  // Only a dot after the last slash starts an extension. For "/home/a.b/log" the dot belongs to
  // the folder, so nothing is cut and the result is "/home/a.b/log.prev.txt".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) previous.resize(dot);
  previous += ".prev.txt";
  struct stat info;
  // When there is no current log, the copy kept from an earlier run is left alone.
  if (stat(log_path.c_str(), &info) == 0) {
    std::remove(previous.c_str());
    std::rename(log_path.c_str(), previous.c_str());
  }
  return previous;
}

float WindowResizeScale(int32_t previous_width, int32_t new_width) {
  // A width of 0 comes from a minimised window or from having no earlier width; 1 means no
  // scaling, and it also avoids a division by zero. Going from 1920 to 960 gives 0.5.
  if (previous_width <= 0 || new_width <= 0) return 1.0f;
  return float(new_width) / float(previous_width);
}

// ---------------------------------------------------------------------------
// Window callbacks.

void WindowCloseCallback(GLFWwindow *window) {
  Editor &editor = TheEditor();
  // A std::thread stays joinable after its function has returned, until someone joins it, so a
  // finished job still counts as busy until then.
  auto busy = [&] { return editor.files.job_thread.joinable() || editor.bake_thread.joinable() || ImageJobsPending(); };
  if (busy()) {
    // The close is put off rather than waited for: the request is noted in close_requested, and
    // the window's close flag, which GLFW sets before it calls this function, is taken back.
    editor.close_requested.exchange(1);
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    return;
  }
  ClearModalState(editor);

  int width = 0, height = 0, x = 0, y = 0;
  glfwGetWindowSize(window, &width, &height);
  glfwGetWindowPos(window, &x, &y);
  emb_key_value_map *s = &editor.settings;
  emb__set_key_value_int(s, "window_maximised", glfwGetWindowAttrib(window, GLFW_MAXIMIZED) ? 1 : 0);
  // Only a close that gets this far clears the flag; a run that ends in another way leaves the
  // stored value as it was.
  emb__set_key_value_bool(s, "try_autorecover", false);
  emb__set_key_value_bool(s, "draw_outlines", editor.draw_outlines != 0);
  // A minimised window reports no size: the last good size is kept.
  if (width > 0 && height > 0) {
    emb__set_key_value_int(s, "window_width", width);
    emb__set_key_value_int(s, "window_height", height);
  }
  // Stored without any correction. The next start passes the position through WindowTop and
  // FitWindowToScreens before it uses it.
  emb__set_key_value_int(s, "window_x", x);
  emb__set_key_value_int(s, "window_y", y);
  // Comes after the window values are stored and before the save, so the reset covers them too and
  // reaches the file. The variable only has to exist; its value is not looked at, so even "0"
  // triggers the reset.
  if (glfwGetKey(window, GLFW_KEY_F10) == GLFW_PRESS || std::getenv("EMB_RESET_SETTINGS_AT_CLOSE"))
    editor.SetDefaultSettings();
  editor.SaveSettings();

  // Joining waits for the thread to end. The joinable test is needed because joining a thread that
  // was never started, or was joined already, throws.
  if (editor.recovery_thread.joinable()) editor.recovery_thread.join();
  editor.files.JoinRecoveryThread();
  if (editor.export_thread.joinable()) editor.export_thread.join();

  // Unsaved changes: the window stays open and the confirmation asks first
  // (its answer closes the window).
  const bool unsaved = editor.library_changed || editor.files.current.Unsaved();
  if (unsaved)
    RequestConfirm(editor, kConfirmCloseProgram, "There are unsaved changes, do you want to save them before closing?");
  // By now the settings have been saved and the threads joined, even when the window stays open
  // for the question; a second close runs through all of it again.
  glfwSetWindowShouldClose(window, unsaved ? GLFW_FALSE : GLFW_TRUE);
}

void WindowSizeCallback(GLFWwindow *window, int width, int height) {
  Editor &editor = TheEditor();
  // Has to be worked out before last_window_width is replaced on the next line, or the ratio would
  // always be 1.
  float scale = WindowResizeScale(editor.last_window_width, width);
  // A size of zero is not remembered, so a window that is minimised and restored is compared with
  // its last real width and comes back with a scale of 1.
  if (width > 0 && height > 0) editor.last_window_width = width;
  // A change of height alone also ends here, since only the width sets the scale. The callback can
  // run while no ImGui context exists, and then there is nothing to scale.
  if (scale == 1.0f || !ImGui::GetCurrentContext()) return;
  // The toolkit in use has the main viewport only.
  dock::ScaleWindowsInViewport(ImGui::GetMainViewport(), scale);
}

// ---------------------------------------------------------------------------
// The program.

namespace {

void print_runtime_message(const char *text, void *) { std::fprintf(stderr, "%s\n", text); }

// "./" becomes "." and "/" becomes empty; create_device sets no log path for an empty folder.
std::string without_trailing_separators(std::string folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// Needs glfwInit to have succeeded, because GLFW names the instance extensions its windows need.
// Null when the builder cannot be started or the device cannot be made; RunEditor treats both as
// having no usable GPU.
orzo_device *create_device(const std::string &log_folder) {
  orzo_device_builder *builder = orzo_BeginVulkanDevice(ORZO_DEVICE_FLAG_MEMORY_BUDGET);
  if (!builder) return nullptr;
  uint32_t count = 0;
  const char **names = glfwGetRequiredInstanceExtensions(&count);
  if (names) orzo_AddDeviceBuilderExtensions(builder, names, count);
  orzo_SetDeviceBuilderMemoryPoolSize(builder, 0x2000000);
  if (!log_folder.empty()) orzo_DeviceBuilderSetLogPath(builder, log_folder.c_str());
  return orzo_EndDeviceBuilder(builder);
}

// The work areas of the connected screens, the primary first.
std::vector<WindowRect> screen_work_areas() {
  std::vector<WindowRect> areas;
  int count = 0;
  GLFWmonitor **monitors = glfwGetMonitors(&count);
  GLFWmonitor *primary = glfwGetPrimaryMonitor();
  // Screens that report an empty work area are left out, since no window could be fitted to them.
  const auto add = [&areas](GLFWmonitor *monitor) {
    WindowRect area;
    glfwGetMonitorWorkarea(monitor, &area.x, &area.y, &area.width, &area.height);
    if (area.width > 0 && area.height > 0) areas.push_back(area);
  };
  // Added first because FitWindowToScreens falls back to index 0 when the window overlaps no area.
  // The loop then skips it so that it is not listed twice.
  if (primary) add(primary);
  for (int i = 0; monitors && i < count; ++i)
    if (monitors[i] != primary) add(monitors[i]);
  return areas;
}

// The window and its context from the settings; false when either failed.
// A stored window that is off the screens or bigger than them (saved on
// another screen) opens on one, no bigger than it.
bool create_window(Editor &editor, orzo_context_create_info *info, char *title, size_t title_size) {
  const emb_key_value_map *s = &editor.settings;
  // The caller passes the structure uninitialised, so this call has to come before the fields are
  // changed, above all before flags gets a bit added with |=.
  orzo_CreateContextInfo(info);
  info->frame_graph_allocation_size = 4194304;
  WindowRect rect;
  rect.width = emb__get_key_value_int(s, "window_width");
  rect.height = emb__get_key_value_int(s, "window_height");
  rect.x = emb__get_key_value_int(s, "window_x");
  rect.y = WindowTop(emb__get_key_value_int(s, "window_y"));
  // A maximised window keeps the fitted size for when it is restored.
  const std::vector<WindowRect> areas = screen_work_areas();
  // With no screens the list is empty and the stored rectangle comes back unchanged.
  rect = FitWindowToScreens(rect, areas.data(), uint32_t(areas.size()));
  info->window_width = uint32_t(rect.width);
  info->window_height = uint32_t(rect.height);
  // A screen to the left of the primary has negative positions. They wrap to large unsigned values
  // here and turn back when cast to int32_t for the window: -1280 becomes 4294966016 and then
  // -1280 again.
  info->window_x = uint32_t(rect.x);
  info->window_y = uint32_t(rect.y);
  if (emb__get_key_value_bool(s, "sync_refresh_rate")) info->flags |= ORZO_CONTEXT_INFO_VSYNC;
  std::snprintf(title, title_size, "Emberloom Particle Editor %s", kVersionText);
  // Only the pointer is stored, so the caller's buffer has to outlive the use of info.
  info->title = title;
  editor.window =
      orzo_implglfw_CreateWindow(int32_t(info->window_x), int32_t(info->window_y), info->window_width,
                                 info->window_height, emb__get_key_value_bool(s, "window_maximised"), title);
  // Nothing is undone here on failure. The caller runs shut_down, which also has to cope with a
  // window that opened but got no context.
  if (!editor.window.window) return false;
  editor.context = orzo_CreateContext(editor.device, &editor.window, info);
  return editor.context != nullptr;
}

void print_memory_budget(orzo_device *device) {
  orzo_memory_budget budget{};
  orzo_GetDeviceMemoryBudget(&budget, device);
  // Reported as 0MB when the device gives no valid budget. The shift by 20 turns bytes into units
  // of 1048576, so 8589934592 prints as 8192.
  unsigned long long total = budget.valid ? budget.device_local_budget : 0;
  std::printf("GPU Memory Budget after startup: %lluMB\n", total >> 20);
}

// Takes things down roughly in the reverse order of RunEditor, and also runs after a failed
// create_window, when the window or the context may be missing. Afterwards the Editor holds its
// defaults again, so whatever is still needed from it must be copied out before the call.
void shut_down(Editor &editor) {
  CloseResourcePackage();
  FreePreviewRenderer(&editor);
  if (editor.window.window) ImGui_ImplGlfw_Shutdown();
  // The arrangement as the run leaves it, once the toolkit has settings.
  if (ImGuiContext *toolkit = ImGui::GetCurrentContext(); toolkit && toolkit->SettingsLoaded) editor.SaveLayoutIni();
  if (editor.ui_renderer)
    editor.DestroyInterfaceRenderer();
  else if (ImGui::GetCurrentContext())
    ImGui::DestroyContext();
  // The textures go while the context and the device still exist.
  ReleaseEditorImageTextures(editor);
  // The reverse of the order in which they were made: device, window, context.
  orzo_DestroyContext(editor.context);
  orzo_implglfw_DestroyWindowInfo(&editor.window);
  orzo_DestroyDevice(editor.device);
  editor.Shutdown();
  // Ends the object in place and builds a new one in the same storage. The old members are thus
  // gone before emb_EndEmberloom, while a reference from TheEditor() still names a live object.
  editor.~Editor();
  new (&editor) Editor();
  emb_EndEmberloom();
  glfwTerminate();
}

}  // namespace

// Returns 0 after a normal run or --help, 1 when the GPU or the window is not available and 2 for
// a bad command line. Options are read before any folder or file is touched, so --help and
// mistakes leave nothing behind.
int RunEditor(int argc, char **argv) {
  // Taken before everything else, so that the start-up time printed at the end covers option
  // reading and device creation too.
  const uint64_t start_us = orzo_Microsecs();
  // The log lines reach a pipe or a file as they are printed, not when a
  // block is full (a terminal is line-buffered already).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  EditorOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "emberloom-editor: %s (see --help).\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  emb_platform::SetThreadName("emberloom-main");
  Editor &editor = TheEditor();
  // A copy: the local options stay valid for the timing output below, after shut_down has reset
  // the editor.
  editor.options = options;

  // Folders: resources beside the executable, or relative to the working
  // directory when the package is not there.
  editor.executable_folder = emb_platform::ExecutableFolder();
  struct stat info;
  // ExecutableFolder has to end with a separator, as names are appended directly. An empty folder
  // makes the later path just "resources.pkg", which is looked up in the working directory.
  if (stat((editor.executable_folder + "resources.pkg").c_str(), &info) != 0) editor.executable_folder.clear();
  editor.user_folder = emb_platform::UserFolder();
  if (editor.user_folder.empty()) editor.user_folder = "./";
  // First thing once the user folder is known: a crash from here on leaves a
  // report in its "crashes" folder.
  emb_platform::InstallCrashHandler(editor.user_folder, kVersionText);

  emb_InitialiseMemory(0x8000000, nullptr);
  emb_SetMessageCallback(print_runtime_message, nullptr);
  SetResourcePackagePath(editor.executable_folder + "resources.pkg");
  editor.layout_ini_path = editor.user_folder + "imgui.ini";
  editor.settings_path = editor.user_folder + "config.cfg";
  // Needs settings_path from the line above, and has to come before create_window, which takes the
  // window's size, position and vsync from the settings.
  editor.LoadSettings(emb_platform::LogicalProcessorCount());

  // Done before the device is created with this folder as its log path, so the last run's log is
  // moved aside before a new one is written. The moved copy is listed as an attachment for crash
  // reports.
  editor.crash_attachments[editor.crash_attachment_count++] = RotateLogFile(editor.user_folder + "orzo_log.txt");

  const std::string log_folder = without_trailing_separators(editor.user_folder);
  // The device is only tried after GLFW has started. A failure of either leaves it null and ends
  // in the same message.
  if (glfwInit() == GLFW_TRUE) editor.device = create_device(log_folder);
  if (!editor.device) {
    emb_platform::ShowError("Emberloom Editor", kNoGpuText + editor.user_folder);
    return 1;
  }
  core::DescribeGpuForCrashReport(editor.device);

  orzo_context_create_info context_info;
  // Static because context_info keeps a pointer to it, not a copy.
  static char title[64];
  if (!create_window(editor, &context_info, title, sizeof title)) {
    emb_platform::ShowError("Emberloom Editor", "The editor's window could not be opened (is a display there?).");
    shut_down(editor);
    return 1;
  }
  emb_BeginEmberloom(emb_GetDefaultThreadCount(), 0, nullptr);
  // This thread is recorded as the main one before Init and MainLoop run.
  editor.main_thread_id = emb_platform::CurrentThreadId();
  editor.requests.SetMainThread();
  editor.Init();
  editor.LoadLayoutIni();
  print_memory_budget(editor.device);

  editor.MainLoop();
  // These counters are printed before shut_down, which puts the editor back to its defaults.
  std::printf("Main loop: %llu frames presented.\n", (unsigned long long)editor.frames_presented);
  std::printf("Main frame graph: built %u times.\n", editor.preview.graphs_built);
  std::printf("Preview ribbons: %llu batches computed, %llu drawn.\n",
              (unsigned long long)editor.preview.ribbon_dispatches, (unsigned long long)editor.preview.ribbon_draws);
  const uint64_t first_frame_us = editor.first_frame_us;
  // Microseconds per frame divided by 1000: 90000 over 60 frames gives 1.5 ms. -1 marks a run in
  // which no frame was counted.
  const double frame_cpu_ms =
      editor.preview_cpu_frames ? double(editor.preview_cpu_us) / double(editor.preview_cpu_frames) / 1000.0 : -1.0;
  // Read after the summary lines, so printing them does not count as shutdown time.
  const uint64_t shutdown_start_us = orzo_Microsecs();
  shut_down(editor);
  if (options.print_timings) {
    const uint64_t end_us = orzo_Microsecs();
    // A first_frame_us of 0 means no first frame was recorded, and -1.000 is printed instead of a
    // wrapped unsigned difference.
    std::fprintf(stderr, "startup_to_first_frame_ms=%.3f shutdown_ms=%.3f\n",
                 first_frame_us ? double(first_frame_us - start_us) / 1000.0 : -1.0,
                 double(end_us - shutdown_start_us) / 1000.0);
    std::fprintf(stderr, "preview_frame_cpu_ms=%.3f\n", frame_cpu_ms);
  }
  return 0;
}

}  // namespace emb_editor
