// The editor object: its settings life (defaults, load, mirrors, save), Init
// and Shutdown, the update rate and the seams of the windows still to come.
#include "library/library_internal.h"
#include "app/editor.h"
#include "images/editor_images.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>

#include "app/editor_files.h"
#include "app/frame_work.h"
#include "app/resource_package.h"
#include "files/animation_profiles.h"
#include "files/files_internal.h"
#include "postfx/post_effect_images.h"
#include "properties/properties_window.h"
#include "properties/property_tables.h"
#include "help/help_editor.h"
#include "history/history.h"
#include "images/image_worker.h"
#include "images/images_window.h"
#include "insights/insights_window.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "platform/crash_handler.h"
#include "platform/platform.h"
#include "ui/theme.h"

namespace emb_editor {

namespace {
Editor g_editor;

void unpack_colour(uint32_t colour, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = float((colour >> (8 * i)) & 0xFFu) * (1.0f / 255.0f);
}
}  // namespace

Editor &TheEditor() { return g_editor; }

// ---------------------------------------------------------------------------
// Settings.

void Editor::SetDefaultSettings() { emb_editor::SetDefaultSettings(&settings, user_folder); }

// Defaults, the key-type map, this run's default library path, the file over
// the defaults, the range checks, the mirrors and the first-run rule.
void Editor::LoadSettings(uint32_t logical_processors) {
  SetDefaultSettings();
  emb__init_data_type_map(&settings_types);
  RegisterSettingsSchema(&settings_types);
  RegisterAnimationProfileSchema(&animation_profile_types);
  emb__set_key_value_string(&settings, "load_last_file_path", (executable_folder + "Effects.emb").c_str());
  // A settings file that is not there is the first run; one that cannot be
  // read (not a regular file, too large) is told and the defaults stand.
  errno = 0;
  if (!emb__load_key_value_file(&settings_types, &settings, settings_path.c_str()) && errno != ENOENT) {
    if (errno == EFBIG)
      std::printf("Settings: %s is larger than 4 MiB; it was not read and the default settings are used.\n",
                  settings_path.c_str());
    else if (errno == emb__not_a_regular_file || errno == EISDIR)
      std::printf("Settings: %s is not a regular file; it was not read and the default settings are used.\n",
                  settings_path.c_str());
    else
      std::printf("Settings: %s could not be read (%s); the default settings are used.\n", settings_path.c_str(),
                  std::strerror(errno));
  }
  CheckSettingRanges(&settings, user_folder);
  CopySettingMirrors();
  first_run = ApplyFirstRunRule(&settings, logical_processors) ? 1 : 0;
}

void Editor::CopySettingMirrors() {
  const emb_key_value_map *s = &settings;
  background_colour[0] = emb__get_key_value_float(s, "background_color_red");
  background_colour[1] = emb__get_key_value_float(s, "background_color_green");
  background_colour[2] = emb__get_key_value_float(s, "background_color_blue");
  background_colour[3] = 1.0f;
  background_tint[0] = emb__get_key_value_float(s, "background_image_tint_red");
  background_tint[1] = emb__get_key_value_float(s, "background_image_tint_green");
  background_tint[2] = emb__get_key_value_float(s, "background_image_tint_blue");
  background_scale[0] = emb__get_key_value_float(s, "background_image_scale_x");
  background_scale[1] = emb__get_key_value_float(s, "background_image_scale_y");
  background_offset[0] = emb__get_key_value_float(s, "background_image_offset_x");
  background_offset[1] = emb__get_key_value_float(s, "background_image_offset_y");
  camera_mouse_sensitivity = emb__get_key_value_float(s, "camera_mouse_sensitivity");
  preview_zoom = emb__get_key_value_float(s, "preview_zoom");
  PreviewTextureScale(emb__get_key_value_int(s, "preview_texture_scale"), &preview_texture_scale,
                      &preview_texture_scale_index);
  autoplay_effect = emb__get_key_value_int(s, "autoplay_effect");
  update_mode = emb__get_key_value_int(s, "update_mode");
  resimulate_on_edit = emb__get_key_value_bool(s, "resimulate_on_edit");
  dpi_factor = emb__get_key_value_float(s, "dpi_factor");
}

bool Editor::SaveSettings() {
  if (emb__save_key_value_file(&settings, settings_path.c_str())) return true;
  std::printf("Settings: could not write %s.\n", settings_path.c_str());
  return false;
}

// ---------------------------------------------------------------------------
// Init and Shutdown.

void Editor::SetUpdateRate(float rate) {
  update_rate = rate;
  period_ms = 1000.0f / rate;
  period_s = 1.0f / rate;
  period_us = 1000.0f / rate * 1000.0f;
}

void Editor::Init() {
  library_loading.exchange(0);
  close_requested.exchange(0);
  library_changed = 0;
  selection = {};
  selection.registry = &descriptors;
  selection_ops.selection = &selection;
  selection_ops.history = &history;
  selection_ops.cameras = &cameras;
  selection_ops.registry = &descriptors;
  selection_ops.repeat = &tree_keys;
  if (!selection_ops.seam) selection_ops.seam = &selection_seam;
  if (!frame.windows.select_list_item)
    frame.windows.select_list_item = [](Editor &e) { e.selection_ops.SelectListItem(); };
  if (!frame.windows.compensate_mouse_warp)
    frame.windows.compensate_mouse_warp = [](Editor &e) { e.mouse_capture.CompensateMouseWarp(ImGui::GetIO()); };
  if (!frame.commands.restart_preview) frame.commands.restart_preview = [](Editor &e) { RestartPreviewEffect(&e); };
  if (!frame.commands.toggle_preview_trail_mode)
    frame.commands.toggle_preview_trail_mode = [](Editor &e) { e.TogglePreviewTrailMode(); };
  if (!frame.commands.reveal_in_file_manager)
    frame.commands.reveal_in_file_manager = [](Editor &, const std::string &path) {
      emb_platform::RevealInExplorer(path);
    };
  notifications.main_thread = std::this_thread::get_id();
  notifications.dpi_factor = dpi_factor;
  ConnectDialogProblemNotice();
  orzo_CreateCamera(&cameras.preview);
  orzo_CreateCamera(&cameras.animation);

  if (window.window) {
    glfwSetWindowCloseCallback(window.window, WindowCloseCallback);
    glfwSetWindowSizeCallback(window.window, WindowSizeCallback);
    int width = 0, height = 0;
    glfwGetWindowSize(window.window, &width, &height);
    last_window_width = width;
    notifications.screen_width = float(width);
    notifications.screen_height = float(height);
  }

  // Name tables and the texts the dialogs start with.
  library_display_name = "Unamed Effect Library";
  alignment_labels[0] = "Vector is Motion";
  alignment_labels[1] = "Vector is Initial Emission";
  alignment_labels[2] = "Vector is Emitter Rotation";
  alignment_labels[3] = "Vector is Path Gradient";
  frame.confirm_text = "You have unsaved changes...";
  frame.error_text = "Something went wrong";

  // Path display settings.
  path_node_colour = emb__get_key_value_color(&settings, "path_node_color");
  path_line_colour = emb__get_key_value_color(&settings, "path_line_color");
  unpack_colour(path_node_colour, path_node_colour4);
  unpack_colour(path_line_colour, path_line_colour4);
  path_node_scale = emb__get_key_value_float(&settings, "path_node_scale");
  path_line_size = emb__get_key_value_float(&settings, "path_line_size");
  tick_accumulator = animation_accumulator = 0;
  update_counter = 0;

  LoadWindowLayouts();

  // The user-interface toolkit and its window back-end. The user-interface
  // renderer serves the font textures; without it (no context, or its
  // shaders missing from the package) the toolkit keeps them as pending
  // requests and nothing is drawn.
  if (!CreateInterfaceRenderer()) ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the editor writes the layout file itself (SaveLayoutIni)
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  if (window.window) ImGui_ImplGlfw_InitForVulkan(window.window, true);

  // Render set-up: the particle and editor shaders from the resource package.
  LoadEditorShaders(this);
  InitPreviewRenderer(this);
  ConnectPreviewToEditor(this);
  preview.bloom = !options.no_bloom;
  ApplyEditorTheme(this);
  CreatePostEffectPipelines(this);
  BuildPropertyTables(*this);
  BuildDisabledReasons(*this);
  BuildEditRefreshTable();
  JoinPropertyHooksToEditor(*this);
  JoinPropertiesWindowToEditor(*this);
  CreateGradientPresets(this);

  draw_outlines = emb__get_key_value_bool(&settings, "draw_outlines");
  CheckBackgroundImage();
  frame.preview_trail_mode = emb__get_key_value_bool(&settings, "preview_trail_mode");
  frame.apply_default_layout = first_run;
  show_about_at_start = emb__get_key_value_bool(&settings, "show_about_at_start");
  only_play_selected = emb__get_key_value_bool(&settings, "only_play_selected_emitter");
  tool_tips.enabled = emb__get_key_value_bool(&settings, "show_tool_tips");
  BuildToolTips();
  if (window.window && glfwGetWindowAttrib(window.window, GLFW_MAXIMIZED))
    emb__set_key_value_bool(&settings, "window_maximised", true);
  CheckCrashReports();
  SetUpEditorImages(*this);
  StartLibraryFiles();
  // After a crash, a recovery of the last file shows one notice for both.
  if (files.job_kind == kFileJobOpenRecovery && crash_notice_pending) {
    files.crash_notice_pending = true;
    files.crash_report_zipped = crash_zipped != 0;
    files.crash_report_name = crash_report_name;
    crash_notice_pending = 0;
  }
  SaveSettings();
  graph_tables.Build();
  BuildGraphEditorStates(this);

  uint64_t seed = orzo_Microsecs() / 1000;
  random_state[0] = emb__splitmix64(&seed);
  random_state[1] = emb__splitmix64(&seed);

  orzo_CreateTimer(&timer, emb__get_key_value_float(&settings, "updates_per_second"));
  SetUpdateRate(emb__get_key_value_float(&settings, "updates_per_second"));

  int32_t compute = emb__get_key_value_int(&settings, "sprite_data_tab_use_compute");
  sprite_data_use_compute = compute > 1 ? 1 : compute;
  LoadFonts();
  // After LoadFonts, which starts the dock layer: the theme's dock colours
  // reach the layer itself.
  ConnectDockLayer(*this);
  JoinFrameWorkToEditor(*this);
  help::JoinHelpToEditor(*this, kVersionText);
  JoinInsightsToEditor(*this);
  JoinLibraryWindowsToEditor(*this);
  JoinGraphEditorsToEditor(*this);
  JoinImagesWindowToEditor(*this);
  frame.windows.preview = [](Editor &editor) { DrawPreviewWindow(&editor); };
  JoinExportWindowToEditor(*this);
}

void Editor::Shutdown() {
  emb_platform::SetDialogProblemHook(nullptr);
  files.WaitForJobThread();
  if (bake_thread.joinable()) bake_thread.join();
  emb__free_sprite_data(&profile_sprite_data);
  files.JoinRecoveryThread();
  images.library = import_images.library = nullptr;
  files.FreeAll();
  StopImageWorker();
  ShutDownEditorImages(*this);
  FreePostEffectImageCache();
  ClearEditRecords(history, nullptr);
  FreeGraphEditors(this);
  FreeInsightsWindow(EditorInsightsWindow());
  FreePropertyTables(*this);
  edit_refresh_kinds.Free();
  help::FreeMarkdownImages(device != nullptr);
  selection.ForgetPointers();
  descriptors.Clear();
  notifications.list.clear();
  settings.Free();
  settings_types.types.Free();
  animation_profile_types.types.Free();
  for (std::vector<uint8_t> &file : font_files) std::vector<uint8_t>().swap(file);
}

// The library files: wired to the editor's history, notices and settings; an
// empty library, the preset library, and the first file job (the recovery
// file after an unclean end, else the last library).
void Editor::StartLibraryFiles() {
  JoinLibraryFilesToEditor(*this);
  files.NewLibrary();
  std::vector<uint8_t> preset;
  if (ReadPackageFile("preset_emitters.emb", executable_folder, &preset))
    if (files.LoadPresetLibrary(preset.data(), preset.size())) LoadPresetLibraryResources(this);
  if (!options.preset_thumbnail.empty() && !ShowPresetThumbnail(this, options.preset_thumbnail.c_str()))
    std::printf("Preset thumbnail: the preset library has no effect \"%s\".\n", options.preset_thumbnail.c_str());
  // A library named on the command line comes before the last library and
  // opens through the same job as the open dialog. A recovery file after an
  // unclean end comes first: its work exists nowhere else.
  files.StartUpFileJob();
  if (options.open_path.empty()) return;
  if (files.job_kind == kFileJobOpenRecovery) {
    std::printf("Library: the recovery file is loaded instead of %s.\n", options.open_path.c_str());
    return;
  }
  if (files.job_requested) files.job_requested = false;  // the last library is not wanted
  OpenLibraryPath(*this, options.open_path);
}

// A background image file that cannot be read turns the background image
// off (written to "config.cfg" with the other settings).
void Editor::CheckBackgroundImage() {
  const char *path = emb__get_key_value_string(&settings, "background_image");
  if (!path || !path[0]) return;
  if (std::FILE *file = std::fopen(path, "rb")) {
    std::fclose(file);
    return;
  }
  emb__set_key_value_bool(&settings, "use_background_image", false);
}

void Editor::CheckCrashReports() {
  const char *seen = emb__get_key_value_string(&settings, "last_crash_report_seen");
  std::string dump_path, dump_name;
  if (!emb_platform::FindNewestCrashDump(user_folder, seen ? seen : "", &dump_path, &dump_name)) return;
  crash_notice_pending = 1;
  crash_report_path = dump_path;
  crash_report_name = dump_name;
  std::vector<std::string> extra(crash_attachments, crash_attachments + crash_attachment_count);
  std::string zip_path;
  if (emb_platform::ZipCrashReport(dump_path, extra, &zip_path)) {
    crash_zipped = 1;
    crash_report_path = zip_path;
    size_t slash = zip_path.find_last_of('/');
    crash_report_name = slash == std::string::npos ? zip_path : zip_path.substr(slash + 1);
  }
  emb__set_key_value_string(&settings, "last_crash_report_seen", dump_name.c_str());
}

void Editor::ShowCrashNotice() { emb_editor::ShowCrashNotice(*this); }

void Editor::ConnectDialogProblemNotice() {
  // The notifications queue what other threads send (the file jobs ask for
  // their dialogs on the job thread).
  emb_platform::SetDialogProblemHook([this](const std::string &problem) {
    notifications.NotifyTimed(6000, kIconWarning, "No File Dialog", "%s", problem.c_str());
  });
}

void Editor::ApplyDpiFactor() {
  dpi_factor = emb__get_key_value_float(&settings, "dpi_factor");
  notifications.dpi_factor = dpi_factor;
  notifications.ResetNotificationLayout();
  if (!ImGui::GetCurrentContext()) return;
  ImGuiStyle &style = ImGui::GetStyle();
  style = ImGuiStyle();
  ApplyEditorTheme(this);
  style.ScaleAllSizes(dpi_factor);
  style.FontScaleMain = dpi_factor;
  UpdateGraphEditorMetrics(this);
}

// ---------------------------------------------------------------------------
// Seams.

// The requests, image jobs, file job, auto-save and image reloads run in
// every user-interface frame: through the frame's slots when the library
// files are joined to it and the interface is drawn, directly otherwise.
// The toolkit keeps a window hidden in the frame in which it first appears
// (it measures it then), the strips are placed from their measured size and
// the dock layer draws a node's tabs from the windows of the frame before:
// the program's first interface frame is preceded by two layout passes, so
// that the first presented frame shows the whole interface. A layout pass
// draws the windows and does none of the frame's work (requests, image and
// file jobs, queued operations, keys): that runs once, in the real frame.
void Editor::DrawUI() {
  if (ui_frames == 0 && window.window && ImGui::GetCurrentContext()) {
    const FrameWindows all = frame.windows;
    FrameWindows &w = frame.windows;
    for (FrameWindows::Window *work :
         {&w.remove_deleted_images, &w.reload_queued_images, &w.collect_image_jobs, &w.process_pending_operations,
          &w.process_requests, &w.import_image, &w.file_job_modal, &w.library_tree_keys, &w.update_auto_recovery,
          &w.import_image_modal, &w.convert_image_modal, &w.convert_all_images_modal, &w.image_name_clash_modal,
          &w.bake_sprite_data_modal})
      *work = nullptr;
    const uint8_t crash_notice = crash_notice_pending;
    crash_notice_pending = 0;
    for (int i = 0; i < 2; ++i) DrawFrame(*this);
    crash_notice_pending = crash_notice;
    frame.windows = all;
  }
  DrawUIFrame();
}

void Editor::DrawUIFrame() {
  ++ui_frames;
  files.command_handled = false;
  if (!frame.windows.file_job_modal) {
    // Not joined (tests that build a bare frame): the work runs here.
    requests.ProcessRequests();
    UpdateEditorImages(*this);
    files.UpdateFileJob();
    files.UpdateAutoRecovery();
    files.ReloadQueuedImages();
  } else {
    // A change flagged by the frame's areas (a raised flag) reaches the
    // files' library; the flag then follows the library.
    if (library_changed && !library_changed_mirror) files.MarkChanged();
    library_changed = library_changed_mirror = files.current.Unsaved() ? 1 : 0;
    if (!ImGui::GetCurrentContext()) RunLibraryWorkWithoutInterface(*this);
  }
  if (!ImGui::GetCurrentContext()) return;
  if (!options.select_path.empty() && files.current.library && !files.current.path.empty()) {
    emb_effect_descriptor *item = emb_GetEffectFromPath(files.current.library, options.select_path.c_str());
    if (item && item->type == embDescriptorType_effect) {
      selection_ops.SelectEffect(item);
      options.select_path.clear();
    } else if (item && (item->type == embDescriptorType_emitter || item->type == embDescriptorType_ribbon_emitter)) {
      selection_ops.SelectEmitter(item, item->parent);
      options.select_path.clear();
    }
  }
  DrawFrame(*this);
}

bool Editor::CreateInterfaceRenderer() {
  if (!context || !device) return false;
  ui_shaders[0] = LoadShaderFromPackage(device, "shaders/imgui.vert.spv", ORZO_SHADER_VERTEX);
  ui_shaders[1] = LoadShaderFromPackage(device, "shaders/imgui.frag.spv", ORZO_SHADER_FRAGMENT);
  ui_renderer = !orzo_IsEmptyHandle(ui_shaders[0]) && !orzo_IsEmptyHandle(ui_shaders[1]) &&
                orzo_imgui_Initialise(context, &ui, ui_shaders[0], ui_shaders[1], nullptr) == 1;
  if (!ui_renderer) {
    std::printf("Resources: the interface shaders are not in %s; the window shows no interface.\n",
                ResourcePackagePath().c_str());
    DestroyInterfaceRenderer();
  }
  return ui_renderer;
}

void Editor::DestroyInterfaceRenderer() {
  if (ui_renderer) orzo_imgui_Destroy(&ui);
  ui_renderer = false;
  for (orzo_handle &shader : ui_shaders) {
    if (!orzo_IsEmptyHandle(shader)) orzo_FreeShader(shader);
    shader = orzo_handle{};
  }
}

void Editor::CountRequestFrames() { requests.CountRequestFrames(); }

}  // namespace emb_editor
