// The editor's single application object: settings, paths, rendering handles,
// the fixed-step timer and its clocks, the preview flags and mirrors of the
// settings the frame loop reads, fonts and the request state that job threads
// touch. One static instance lives for the whole process (TheEditor()).
//
// Later windows, libraries, stages and GPU resources join this object as they
// are built; the member functions named "seam" below do nothing visible yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/settings.h"
#include "app/window_layouts.h"
#include "core/camera_input.h"
#include "core/cameras.h"
#include "core/graph_tables.h"
#include "core/notifications.h"
#include "core/preview_input.h"
#include "core/selection.h"
#include "core/selection_ops.h"
#include "core/tooltips.h"
#include "export/export.h"
#include "core/ui_utilities.h"
#include "files/library_files.h"
#include "graph_editors/graph_editors.h"
#include "help/help.h"
#include "history/history.h"
#include "images/image_library.h"
#include "requests/worker_requests.h"
#include "orzo.h"
#include "paths/path_tools.h"
#include "postfx/post_effect_passes.h"
#include "properties/property_tables.h"
#include "preview/preview.h"
#include "ui/imgui_renderer.h"
#include "ui/ui_frame.h"
#include "windows/library_tree.h"

struct ImFont;
struct emb_ribbon_emitter_instance;
struct GLFWwindow;

namespace emb_editor {

// The editor's version as the title bar, the About window and crash reports
// show it.
inline constexpr char kVersionText[] = "Alpha 39";

// Views of the preview area.
enum ViewMode : int32_t { kViewPreview = 0, kViewAnimation = 1, kViewSpriteData = 2 };

// Options of the command line (for tests and scripts; the editor itself needs
// none).
struct EditorOptions {
  int64_t quit_after_frames = -1;  // end after this many presented frames (-1: run until closed)
  std::string screenshot_path;  // PNG of the window taken before quitting
  bool help = false;
  bool print_timings = false;  // start-up and shutdown times on stderr at exit
  std::string open_path;  // a library (package or folder) opened at start-up
  bool no_bloom = false;  // the preview's bloom starts switched off
  std::string next_screenshot_path;  // PNG of the frame after the screenshot's, taken before quitting
  uint64_t frame_step_us = 0;  // the loop's clock moves this far each frame (0: real time)
  std::string select_path;  // selected once the library is open ("Effect/Emitter"), then cleared
  int32_t edit_force = -1;  // the force request held on this force every interface frame
  std::string preset_thumbnail;  // the preset library's effect shown in the preset thumbnail
  // The Preview window shows the Sprite Data view: the current effect is
  // recorded once and played back there.
  bool sprite_data_view = false;
  bool sprite_data_view_tried = false;
  // Exported to once the library is open (the sprite-data export without its
  // save dialog), then cleared.
  std::string export_sprite_data_path;
};

// How a property edit reaches the running preview (Editor::OnPropertyEdited).
enum EditRefreshKind : uint32_t {
  kRefreshCopy = 0,  // copy the values into the running instances
  kRefreshCopyAndRefreshPaused = 1,  // copy; while paused, three refresh frames
  kRefreshCopyAlike = 2,  // as 0
  kRefreshRestart = 3,  // restart the effect
  kRefreshByEmitter = 4,  // restart a single-shot emitter or a paused preview, else copy
};

// Font roles, in creation order (the icon font is merged into the default).
enum FontRole : uint32_t {
  kFontDefault = 0,
  kFontSmall,
  kFontGraph,
  kFontBold,
  kFontItalic,
  kFontHeading1,
  kFontHeading2,
  kFontLarge,
  kFontRoleCount
};

// The Author Notes window's state: the edit record whose notes it shows.
struct AuthorNotesView {
  uint64_t record_id = 0;
  help::AuthorNotes notes;
};

struct Editor {
  // --- Fixed-step timer and frame clocks.
  orzo_timer timer{};
  float update_rate = 60.0f;
  float period_ms = 1000.0f / 60.0f;
  float period_us = 1000000.0f / 60.0f;
  float period_s = 1.0f / 60.0f;
  uint64_t previous_time = 0;
  double tick_accumulator = 0;
  double animation_accumulator = 0;
  // Sixtieths of a second since start-up: the clock of the library rows'
  // animated thumbnails.
  uint32_t animation_ticks = 0;
  double animation_tick_clock_us = 0;
  double one_second_window = 0;
  uint32_t frame_count = 0;
  uint32_t frames_per_second = 0;
  uint64_t update_counter = 0;
  double seconds_clock = 0;
  double autoplay_clock = 0;
  double lerp = 0;
  // The clock the loop reads (microseconds); tests inject their own.
  uint64_t (*clock)() = orzo_Microsecs;

  // --- Rendering handles.
  orzo_device *device = nullptr;
  orzo_window_info window{};
  orzo_context *context = nullptr;
  // The user-interface renderer (owns the toolkit context when it exists)
  // and its two shaders; the main frame graph's cache data.
  orzo_imgui ui{};
  orzo_handle ui_shaders[2] = {};
  bool ui_renderer = false;
  // The preview: render set-up, preview stage, frame-graph state.
  PreviewRenderer preview;
  // The post-effect chain of the Animation view and the export.
  PostEffectState post_effects;

  // --- Fonts: the roles, and the font files the atlas does not own.
  ImFont *fonts[kFontRoleCount] = {};
  std::vector<uint8_t> font_files[4];
  bool fonts_fell_back = false;

  // --- Paths.
  std::string executable_folder;
  std::string user_folder;
  std::string fonts_folder = "fonts/";
  std::string docs_folder = "docs/";
  std::string layout_ini_path;
  std::string settings_path;
  std::string window_layouts_name = "window_layouts.dat";
  std::string crash_attachments[2];
  uint32_t crash_attachment_count = 0;

  // --- Window layouts of the resource package, in menu order, and the one
  // requested for the next user-interface frame (empty: none).
  std::vector<WindowLayout> window_layouts;
  emb_str64 requested_layout{};

  // --- Settings store and its key-type maps.
  emb_key_value_map settings{};
  emb_key_type_map settings_types{};
  emb_key_type_map animation_profile_types{};

  // --- Preview and user-interface flags.
  uint8_t single_step_request = 0;
  uint8_t refresh_request = 0;
  int32_t paused_refresh_count = 0;
  uint8_t published = 0;
  uint8_t paused = 0;
  // The Preview window showed the live preview (the preview tab) or the
  // sprite-data baking view in the last user-interface frame.
  uint8_t preview_drawn = 0;
  uint8_t sprite_view_drawn = 0;
  // The Export window's sprite-sheet canvas (the Animation view) was drawn
  // in the last user-interface frame.
  uint8_t animation_view_drawn = 0;
  uint8_t draw_outlines = 0;
  // The "Effect Offset" row assigns the offset request whenever it is
  // drawn. The other widget requests (emission directions, shape outline,
  // force) are the interface frame's `show_emission_widget`,
  // `show_area_widget` and `hovered_force`.
  uint8_t offset_request = 0;
  uint8_t dpi_change_request = 0;
  uint8_t show_about_at_start = 0;
  uint8_t only_play_selected = 0;
  uint8_t resimulate_on_edit = 0;
  uint8_t first_run = 0;
  int32_t view_mode = kViewPreview;

  // --- Texts and state made by Init.
  // The name shown for a library that has no file of its own.
  std::string library_display_name;
  // The labels of an emitter's "vector_align_type" values 0 to 3.
  const char *alignment_labels[4] = {};
  // The editor's 128-bit random state, seeded from the start time.
  uint64_t random_state[2] = {};

  // --- Mirrors of settings.
  int32_t update_mode = 2;
  int32_t autoplay_effect = -1;
  float dpi_factor = 1.0f;
  int32_t preview_texture_scale = 1;
  int32_t preview_texture_scale_index = 0;
  float background_colour[4] = {0.094f, 0.11f, 0.12f, 1.0f};
  float background_tint[3] = {1, 1, 1};
  float background_scale[2] = {1, 1};
  float background_offset[2] = {0, 0};
  float camera_mouse_sensitivity = 0.05f;
  float preview_zoom = 1.0f;
  float path_node_scale = 1.0f;
  float path_line_size = 3.0f;
  uint32_t path_node_colour = 0xFFFF00FFu;
  uint32_t path_line_colour = 0xFFFF00FFu;
  float path_node_colour4[4] = {};
  float path_line_colour4[4] = {};
  int32_t sprite_data_use_compute = 1;

  // --- Requests and threads.
  std::atomic<uint8_t> library_loading{0};
  std::atomic<uint8_t> close_requested{0};
  // A sprite-data bake has finished (set by the bake job, cleared when a new
  // bake starts).
  std::atomic<uint8_t> sprite_data_bake_done{0};
  // The requests job threads post to the main thread (requests/worker_requests.h).
  WorkerRequests requests;
  uint32_t main_thread_id = 0;
  // The file job's thread is the library files' own (LibraryFiles::job_thread).
  std::thread recovery_thread, export_thread, bake_thread;
  // Window width at the previous size event (the scale of the next one).
  int32_t last_window_width = 0;
  // Unsaved changes of the open library as the frame reads them, and the
  // value the last frame left: a frame that finds it raised marks the
  // library files' library as changed.
  uint8_t library_changed = 0;
  uint8_t library_changed_mirror = 0;

  // --- Edit records of the open library and the undo histories.
  HistoryState history;
  // --- The open, import and preset libraries, their file jobs and the
  // auto-recovery writer.
  LibraryFiles files;
  // --- Selection, the live descriptors it is checked against, the library
  // tree's key repeat, the cameras and the notifications.
  core::DescriptorRegistry descriptors;
  core::Selection selection;
  // The operations that change the selection; the preview stage and the
  // other neighbours are reached through its seam (nothing until set).
  core::SelectionOps selection_ops;
  core::SelectionSeam selection_seam;
  core::TreeKeyRepeat tree_keys;
  core::EditorCameras cameras;
  // The cursor held for camera and value drags, and its warp compensation.
  core::MouseCapture mouse_capture;
  // The preview's mouse and keys (core/preview_input.h), the path tools
  // that the preview's gizmos, node picking and free drawing work with, and
  // the path tools' record of the selected emitter (kept while it stays
  // selected).
  core::PreviewInput preview_input;
  PathTools path_tools;
  PathEditRecord path_record;
  uint64_t path_record_owner = 0;
  core::Notifications notifications;
  core::ToolTips tool_tips;
  core::GraphTables graph_tables;
  // The curve editor, the gradient presets and the colour tools.
  GraphEditors graph_editors;
  // --- Property tables (editor/properties/): the groups of the Properties
  // window, the key index, the force search index, the disabled reasons, the
  // open-property request, the drag payload of group and section drags, the
  // notices of refused open requests by key hash, and what the tables ask of
  // services still to come.
  emb_vector<PropertyGroup> property_groups{};
  emb_storage_map<PropertyLocation> property_index{};
  emb_storage_map<ForceSearchEntry> force_search_index{};
  emb_vector<DisabledReason> disabled_reasons{};
  PropertyLocation property_target{};
  PropertyDragPayload property_drag_payload{};
  std::unordered_map<uint64_t, int32_t> property_locked_notices;
  PropertyHooks property_hooks;
  // The Properties window (properties/properties_window.h): the search
  // field's text, the rows the last search found (copies, by key hash, in
  // the order found), the search to run again (set when an item is
  // selected), the field's focus since its header opened, the stored scroll
  // to apply (set when the selection changes), the rectangle of the force
  // setting to highlight, the area-size axes a drag changed (width, height,
  // depth), the "Effect Offset" drag in progress, and the copied force.
  char property_search_text[16] = {};
  emb_storage_map<PropertyRow> property_search_results{};
  bool property_search_dirty = false;
  bool search_field_focused = false;
  bool restore_property_scroll = false;
  uint64_t property_selection_id = 0;  // editor id of the item the window last showed
  PropertyScreenRect force_highlight_rect{};
  bool area_axis_edited[3] = {};
  bool effect_offset_active = false;
  ForceClipboard force_clipboard{};
  // The image library of the current library and of the import library, and
  // their image-worker bookkeeping (images/image_library.h).
  ImageLibrary images;
  ImageLibrary import_images;
  // The crash report found at start: pending until its notice is shown.
  uint8_t crash_notice_pending = 0;
  uint8_t crash_zipped = 0;
  std::string crash_report_path;  // the archive, or the dump when none was made
  std::string crash_report_name;  // graph-type order, shared-graph flags, plot texts

  // --- The user-interface frame: its windows, commands and dock layer, and
  // the state its menus, keys, strips and dialogs share.
  UiFrameState frame;
  // The help pages and their windows.
  help::HelpSystem help_system;
  AuthorNotesView author_notes;
  // Where a help or insights link jumped: the edit-record id of the library
  // item the Library window scrolls to and pulses (library_highlight runs
  // while library_highlight_on is set), and the pulse around the path tools.
  uint64_t library_jump_id = 0;
  uint8_t library_highlight_on = 0;
  core::PulsingHighlight library_highlight;
  core::PulsingHighlight path_tools_highlight;
  // The library window, its tree edits, the import and history windows
  // (windows/library_tree.h).
  LibraryTreeState library_tree;

  // --- Test and script options; counts the loop keeps.
  EditorOptions options;
  uint64_t frames_presented = 0;
  uint64_t first_frame_us = 0;  // clock when the first frame was presented
  uint64_t ui_frames = 0;
  uint64_t preview_cpu_us = 0;  // main-thread CPU time of the preview's frame steps, from frame 60 on
  uint64_t preview_cpu_frames = 0;
  // Called with every preview-stage update the loop publishes (ms); for
  // tests, until the preview stage exists.
  std::function<void(float)> on_publish;

  // Settings.
  void SetDefaultSettings();
  void LoadSettings(uint32_t logical_processors);
  void CopySettingMirrors();
  bool SaveSettings();

  // Start-up and shutdown of the object itself.
  void Init();
  void Shutdown();

  // The loop.
  void MainLoop();
  // One iteration; false when the window should close.
  bool Frame();
  // The fixed-step part of a frame: accumulates the time up to now, then
  // runs every due update (user-interface frame, stage publishing).
  void TimerStep(uint64_t now_us);
  // Preview rendering after the updates (refresh and single-step bookkeeping).
  void PreviewRenderStep(float dt_ms);
  void SetUpdateRate(float rate);
  void ApplyDpiFactor();

  // Fonts.
  void LoadFonts();

  // The library files' wiring, the empty and preset libraries and the first
  // file job.
  void StartLibraryFiles();
  // Window layouts. LoadWindowLayouts reads the named layouts (before the
  // toolkit's context exists) and, when the user has no "imgui.ini" yet,
  // requests the first one; LoadLayoutIni hands the user's "imgui.ini" to the
  // toolkit. ApplyRequestedLayout, called by the frame before the toolkit's
  // new frame, loads a requested layout that the map holds and writes
  // "imgui.ini" at once; the request is dropped either way. SaveLayoutIni
  // writes the toolkit's settings text to "imgui.ini" beside the old file and
  // moves it over it once complete, so that a failed or interrupted save
  // leaves the user's arrangement whole; the frame calls it whenever the
  // toolkit asks for a save, and the shutdown once more. (The toolkit's own
  // ini file name stays unset: its writer rewrites the file in place.)
  void LoadWindowLayouts();
  void LoadLayoutIni();
  void ApplyRequestedLayout();
  bool SaveLayoutIni();
  void RequestWindowLayout(const char *name);
  const WindowLayout *FindWindowLayout(const char *name) const;

  // Crash reports of an earlier run: finds the newest unreported dump, packs
  // it with its report and the attachments, and remembers it as seen.
  void CheckCrashReports();
  void CheckBackgroundImage();
  // The notice of a found crash report, once.
  void ShowCrashNotice();
  // File dialogs that cannot be shown (no dialog program installed) say so
  // in a notice naming what to install, from whichever thread asked.
  void ConnectDialogProblemNotice();

  // The preview's viewport widgets of this frame (shape outline, force,
  // emission directions, handles, paths, sprite-data bounds) written into
  // this frame slot's widget buffers; the counts go to the tonemap pass.
  void BuildWidgetGeometry();
  // Queries about the selected emitter the widgets share: the shape size
  // (height 0 for a Disc), the rotation at rest (the emitter's turn after
  // the effect's), and where the shape outline stands (rotation returned,
  // centre written, half extents scaled in place).
  void GetEmitterShapeSize(const emb_effect_descriptor *emitter, float *width, float *height, float *depth);
  emb_quaternion *GetEmitterRestRotation(emb_quaternion *out);
  emb_quaternion GetEmitterShapeTransform(emb_quaternion *out, emb_vec3 *centre, emb_vec3 *half_extents);

  // The preview's mouse and keys (app/preview_input.cpp). UpdateMouseLook
  // turns the camera of the frame while the right button is held over the
  // preview (or orbits the Export window's camera during its rotation
  // drag); FreeDrawPath adds the stroke's nodes to the path on the drawing
  // plane; DragPreviewEffect moves the effect to the floor point under the
  // cursor (restarting the preview once per drag); UpdatePreviewTrail moves
  // the effect along the trail's figure (true when it did). The steps of
  // the main loop: the autoplay restarts, the gizmos, node picking, the
  // right click on a node, mouse look, capture and the stage camera before
  // the updates; the effect drag, attach-to-camera and the camera
  // write-back in each due update; the capture again after each interface
  // frame; the fly keys, the statistics rows and Space after them.
  void UpdateMouseLook(GLFWwindow *glfw_window, double *cursor, orzo_camera *camera);
  void FreeDrawPath(emb_emitter_path *path);
  void DragPreviewEffect();
  bool UpdatePreviewTrail();
  void TogglePreviewTrailMode();
  bool IsPreviewEffectDone(uint32_t handle);
  void SetMouseCapture(bool wanted);
  emb_preview_camera_settings *GetCurrentCameraSettings();
  const emb_preview_camera_settings &PreviewCameraSettings();
  bool ContextMenuBusy() const;
  void FillPathContext();
  void AutoplayStep(float dt_ms);
  void PreviewGizmoStep();
  void DueUpdateInput();
  void AfterInterfaceFrameInput();
  void CameraKeysStep(float dt_ms);
  void StatisticsStep();
  void SpaceClearsSelection();

  // Tooltips (core/tooltips.cpp): the table of kToolTipSlots texts, filled
  // once at start-up; the tooltip of the last drawn item by slot when it is
  // hovered and "show_tool_tips" is on, or always when forced; the variant
  // for controls that may be drawn disabled (hovered counts over a disabled
  // item, nothing unless the condition holds and tooltips are on); and the
  // sprite-data export item's list of the marked effects.
  void BuildToolTips();
  void ShowToolTip(uint32_t id, bool force = false);
  void ShowToolTipIf(uint32_t id, bool condition);
  void ShowExportListToolTip();

  // Seams of later work: each does nothing visible yet.
  void DrawUI();  // the windows and menus
  void DrawUIFrame();  // one user-interface frame of DrawUI
  void PublishStageUpdate(float ms);  // advances the preview stage
  void RenderParticles();  // submits the preview stage's sprites to the library layer
  void *BuildMainFrameGraph();  // the frame graph: preview, bloom, tonemap and the interface
  void ReadBackGpuParticles();  // this frame's GPU particle data and the instance carry
  // The GPU particle shader's compute and its pool, sized for the preview
  // stage; neither without the shader or a GPU capacity.
  void CreateGpuParticleCompute();
  // The editor's shaders from the resource package, its pipeline templates,
  // the repeat sampler and the lookup-data buffers (the render set-up).
  void CreateEditorPipelines();
  // A shader of the resource package's entry `file` on the editor's device
  // (the group and entry-point names are not used); empty when missing.
  orzo_handle LoadPackageShader(const char *group, const char *entry_point, const char *file, uint32_t stage);
  // Keeps a user spawn location at the previewed effect's position when the
  // effect spawns at user locations (before each stage update).
  void UpdatePreviewSpawnLocation();
  bool CreateInterfaceRenderer();  // the renderer and its toolkit context; false: none
  void DestroyInterfaceRenderer();
  void CountRequestFrames();  // frames counted while a request is pending
  void UploadLookupData();  // lookup data of the current library
  // The preset thumbnail (preview/preset_preview.cpp): the shown preset
  // placed on the preset stage by its name, the thumbnail's frame record,
  // and the preset stage's sprites into the preset layer.
  void AnimatePresetPreview(uint32_t handle);
  void UpdatePresetPreviewUniforms();
  void SubmitPresetPreviewInstances();

  // Sprite-data playback (preview/sprite_data_passes.cpp): the four passes
  // that play the playback animation manager into a target of the graph
  // being built; the active export profile's settings of an effect (null
  // without an edit record); a profile's playback time in ms (counted back
  // from the Animation view's length when the profile plays backwards); the
  // Animation view's frame step (current_frame) and instance staging of the
  // main loop; the manager the views play, which the editor then owns.
  void AddSpriteDataPlaybackPasses(orzo_resource_node *target);
  emb_animation_settings *GetActiveProfileSettings(emb_effect_descriptor *effect);
  float AnimationPlaybackTime(const emb_animation_settings &settings) const;
  void AnimationFrameStep();
  void StageAnimationInstances(float dt_ms);
  // The Sprite Data view's staging: the playback time (continuous with the
  // compute choice 1, else snapped to whole recorded frames) to every
  // instance at the origin, the cycle and this frame slot's lists.
  void StageSpriteDataInstances(float dt_ms);
  void SetPlaybackAnimationManager(emb_animation_manager *manager);

  // The Animation view's camera (preview/animation_view.cpp): a profile's
  // camera into the animation camera, its uniform written and the effect
  // ray aimed at the profile's position; this frame's profile view,
  // projection, frame size and time into the Animation view's uniform (the
  // animation camera first follows keys changed since it last matched
  // them); the camera of the frame (the animation camera in the Animation
  // view, else the preview camera); and the update's write-back of the
  // camera into the active profile's camera keys in the Animation view.
  void ApplyProfileCamera(emb_animation_settings *settings);
  void UpdateAnimationCamera();
  orzo_camera &FrameCamera();
  void WriteBackFrameCamera();

  // Edit refresh (app/edit_refresh.cpp): how an edit reaches the effect
  // running on the preview stage. The table maps the XXH64 of a property key
  // to its EditRefreshKind (keys it does not hold refresh as kind 4), built
  // once at start-up. OnPropertyEdited is the property rows' hook: trigger 0
  // acts when the item just drawn was edited this frame, 1 when it was
  // released after an edit, 2 always (1 and 2 first recompute the current
  // effect's emitter flags); acting refreshes the graph (or nothing for
  // null), then the preview by the kind, and marks the library changed; false
  // when it did not act. RestartPreview starts the current effect again
  // (start_ms > 0: fast-forwarded to that age less one update, see
  // "resimulate_on_edit"); ApplyEmitterToStage copies a descriptor's cached
  // values into its running instances and says whether they need a restart
  // instead. FramePathInCamera points the preview camera at a path (null:
  // the effect position) across the path tools' free-draw plane.
  emb_storage_map<uint32_t> edit_refresh_kinds{};
  void BuildEditRefreshTable();
  uint32_t GetEditRefreshKind(const char *key) const;
  bool OnPropertyEdited(int32_t refresh_kind, int32_t trigger, emb_graph *graph);
  void RefreshPreviewAfterEdit(uint32_t kind);
  void RefreshPreviewAfterGraphEdit(emb_graph *graph);
  void RestartPreview(float start_ms);
  void RefreshEmitterOnStage(emb_effect_descriptor *emitter, bool restart_when_needed);
  static bool ApplyEmitterToStage(emb_stage *stage, emb_effect_descriptor *descriptor);
  void SyncEmitterMaxLife(emb_effect_descriptor *emitter);
  // After an edit of a colour graph (types 48 to 52: the colour over life,
  // its alpha and its brightness) of `owner` (null: the curve editor's
  // owner): the owner's colour-ramp row is baked again, the colour-ramp
  // texture rebuilt, the emitter's ramp index refreshed and the previewed
  // library's GPU data uploaded. Other graphs change nothing.
  void OnColorGraphEdited(emb_graph *graph, emb_effect_descriptor *owner = nullptr);
  // When the library tree selects `item`: the curve editor opens the graph
  // last shown for it (its edit record). With none, an emitter keeps the
  // graph type now shown when ResolveDisplayedGraphType finds one for it;
  // otherwise, and for an effect, the curve editor's selection is cleared.
  void RestoreGraphEditorForItem(emb_effect_descriptor *item);
  void MarkLibraryChanged();
  void FramePathInCamera(const emb_emitter_path *path);
  // The running ribbon of the selected ribbon emitter takes an edited path's
  // points (its first instance on the stage); both of its paths.
  void RefreshPathPreview(const emb_emitter_path *path);
  void RefreshSelectedRibbonPaths();
  // After a graph edit of the curve editor (its state, or null) and a path
  // (or null): an owner's easing graph (types 55 to 93) marks the lookup data
  // changed and rebuilds the owner's records; with no path a ribbon owner's
  // running ribbons take its paths again; with a path it is rebuilt when the
  // item just drawn was edited this frame or when forced.
  void OnPathEdited(GraphEditorState *state, emb_emitter_path *path, bool force);

  // The Undo command (app/undo.cpp): the Edit menu's "Undo" passes false,
  // CTRL+Z true (only the keys step the post-effect stack or the path being
  // edited); right after a delete it brings the last deleted item back
  // (RestoreDeletedForUndo: shown, indexed, its images relinked, selected and
  // scrolled to in the library tree), else it steps the selected item's edit
  // history. PostEffectUndoRedo steps the current effect's active export
  // profile's post-effect history back (true) or forward.
  void Undo(bool keyboard);
  void PostEffectUndoRedo(bool undo);
  bool RestoreDeletedForUndo();
  void RestoredDeletedItem(emb_effect_descriptor *item);

  // The selection's reach beyond itself (app/selection_seam.cpp), called by
  // the preview's selection seam: a flag of an effect instance on the preview
  // stage set or cleared (attach-to-camera is core::kAttachToCameraFlag);
  // the running instance of a ribbon emitter (null when none runs) and its
  // values pushed into it; and what selecting an effect resets: the Import
  // Library window's picked item, any active path tool, the autoplay timer.
  // ActiveProfileFlags is the flags word of the effect's active export
  // profile (null without an edit record).
  void SetInstanceFlag(int32_t handle, uint32_t flag, bool on);
  emb_ribbon_emitter_instance *FindPreviewInstance(const emb_effect_descriptor *ribbon);
  void RefreshRibbonOnStage(emb_effect_descriptor *ribbon);
  void ClearImportSelection();
  bool GraphOpen() const;
  void LeavePathTool();
  void ResetAutoplay();
  uint32_t *ActiveProfileFlags(emb_effect_descriptor *effect);

  // What an undo, a restore or a tree edit refreshes beyond the library
  // (app/history_refresh.cpp): the particle-image textures of new images and
  // the colour-ramp texture built again when the ramps changed; an emitter
  // bound again to the image its hash names (the default image when the
  // library lacks it); the spawn maps the effect's emitters name but the
  // library lacks, built again; the selection a restore puts back (emitters
  // with their parent effect, anything else as the selected item, effects
  // also as the current effect).
  void RebuildImageTexture();
  void RelinkEmitterImage(emb_effect_descriptor *emitter);
  void RestoreEffectSpawnMaps(emb_effect_descriptor *effect);
  void SelectRestoredItem(emb_effect_descriptor *item, emb_effect_descriptor *parent);

  // The sprite-data export (files/sprite_data_export.cpp): the manager the
  // export fills (null between exports: the export frees it), the paused
  // flag the export's pause replaced, the kind-6 job on the file-job thread
  // (0 written, 1 failed, 3 nothing exported) and the export of the marked
  // top-level effects into a package at `path`.
  emb_animation_manager *sprite_data_manager = nullptr;
  uint8_t export_paused_before = 0;
  uint32_t ExportSpriteDataJob();
  uint32_t ExportSpriteData(const std::string &path, emb_animation_manager *manager);

  // Export profiles and sprite-data recording (app/animation_recording.cpp).
  // The Export window records a profile add, select or delete in
  // pending_profile_edit while it draws; ApplyPendingProfileEdit carries it
  // out for the effect it shows (at most 32 profiles, never fewer than one)
  // and clears it. GetAnimationProfiles gives an effect an edit record and a
  // "Default" profile on first use. PrepareAnimationRecording records the
  // current effect's active profile on a stage into profile_sprite_data at
  // 60 x "playback_speed" updates a second (the editor's rate comes back
  // afterwards). The bake records the current effect's sprite data into the
  // library on the bake thread (StartSpriteDataBake; FinishSpriteDataBake
  // joins it once done): bake_stage follows the recorder's stages 0 to 6,
  // GetBakeProgress gives the bake modal's text and fraction of one.
  // UpdatePreviewUniforms writes the library draw state's frame uniform of
  // this frame slot for the current effect's view mode.
  struct PendingProfileEdit {
    emb_effect_descriptor *effect = nullptr;
    uint8_t add = 0;
    int32_t select = -1;
    int32_t remove = -1;
  };
  PendingProfileEdit pending_profile_edit;
  emb_sprite_data profile_sprite_data{};
  uint32_t recorded_frame_count = 0;
  uint32_t bake_stage = 0;
  std::atomic<uint8_t> bake_running{0};
  // The bake: the effect it records (and its editor id), a copy of its
  // sprite-data settings and the record the thread fills, whether it
  // recorded, and the cancel request, which stops the recording at its next
  // tick; a cancelled bake leaves the library as it was.
  emb_effect_descriptor *bake_effect = nullptr;
  uint64_t bake_effect_id = 0;
  emb_sprite_data_settings bake_settings{};
  emb_sprite_data bake_sprite_data{};
  bool bake_recorded = false;
  std::atomic<uint8_t> bake_cancel{0};
  EffectProfiles *GetAnimationProfiles(emb_effect_descriptor *effect);
  AnimationProfile *GetActiveProfile(emb_effect_descriptor *effect);
  void MarkProfileForRecording(emb_effect_descriptor *descriptor);
  void ResetActiveProfile(emb_effect_descriptor *effect);
  void ApplyPendingProfileEdit(emb_effect_descriptor *effect);
  uint32_t GetExportFrameCount(const emb_animation_settings &settings) const;
  bool PrepareAnimationRecording(emb_stage *stage, int32_t frame_count);
  bool StartSpriteDataBake();
  bool FinishSpriteDataBake();
  void CancelSpriteDataBake();
  void UpdatePreviewUniforms();

  // The Export window and the sprite-sheet export (editor/export/). The
  // window's state; RecordAnimation loads a recording (the profile's, or
  // for none the library's sprite data of the effect, recorded first from
  // the preview camera when it has none: the Sprite Data view's) into the
  // playback manager and ComputeAnimationBounds measures each recorded
  // frame's box on the GPU; GetExportFrameSize gives the frame rectangle (cropped to the
  // image masks when the profile asks and a mask can), ComputeSheetLayout
  // the sheet, SheetFitsGpu whether it can be one image. PrepareFrameExport,
  // RenderExportFrame and FinishFrameExport are the frame renderer of the
  // export and auto-fit; ExportAnimationImages writes the active profile
  // (an empty path asks for one), AutoFitAnimationFrame frames the effect,
  // and the two batch steps run a batch export one profile at a time.
  ExportWindowState export_window;
  bool RecordAnimation(emb_effect_descriptor *effect, emb_sprite_data *source, int32_t frame_count);
  void ComputeAnimationBounds(emb_animation_manager *manager, emb_effect_descriptor *effect, uint32_t frame_count);
  FrameRect GetExportFrameSize(emb_effect_descriptor *effect, bool *cropped = nullptr);
  void ComputeSheetLayout(const emb_animation_settings &settings, const FrameRect &rect, SheetLayout *layout);
  bool SheetFitsGpu(const emb_animation_settings &settings, const FrameRect &rect);
  bool PrepareFrameExport(emb_effect_descriptor *effect, const PostEffectStack *stack, bool transparency,
                          ExportFrameState *state);
  bool RenderExportFrame(ExportFrameState &state, int32_t index, const ExportSheet &target,
                         const FrameCopyConstants &constants);
  void FinishFrameExport(ExportFrameState &state);
  bool ExportAnimationImages(const char *path);
  void AutoFitAnimationFrame();
  void StepBatchExport(emb_effect_descriptor *effect);
  void StepBatchProfileExport(emb_effect_descriptor *effect);

  // The Animation view's playback: playing on or off, the recorded
  // animation's instance count and length (ms), and the playback time of
  // the active profile (ms; not stored with the profile).
  uint8_t animation_playing = 1;
  uint32_t animation_count = 0;
  float animation_length_ms = 0;
  float animation_playback_ms = 0;
  // The Sprite Data view's playback: playing on or off, its time (ms).
  uint8_t sprite_data_playing = 1;
  float sprite_data_playback_ms = 0;
};

// The one editor object.
Editor &TheEditor();

// The bake thread's body: records the effect StartSpriteDataBake chose on a
// stage of its own (after the main thread emptied the preview stage through
// request 6) into the bake record, clears the needs-recording flag of the
// settings copy and sets the bake-done flag. Returns 1.
int BakeSpriteDataCallback(Editor *editor);
// The bake modal's stage text and progress fraction for a bake stage: the
// two compression stages count only when the effect's playback speed is
// below 1.
struct BakeProgress {
  const char *text;
  float fraction;
};
BakeProgress GetBakeProgress(uint32_t stage, float playback_speed);
// The property rows' hooks into the editor: the selected ribbon's paths
// sampled again, the image textures rebuilt, the library's GPU data uploaded
// (the previewed library's only) and the lookup data marked changed.
void JoinPropertyHooksToEditor(Editor &editor);
// Request 6 (empty the preview stage) served by the main thread.
void JoinAnimationRecordingToEditor(Editor &editor);

// Window callbacks of the main window.
void WindowCloseCallback(struct GLFWwindow *window);
void WindowSizeCallback(struct GLFWwindow *window, int width, int height);

// The scale the size callback applies to floating windows: the new width over
// the previous one; 1 when either is not positive (a minimised window).
float WindowResizeScale(int32_t previous_width, int32_t new_width);

// The previous log's name: extension dropped, ".prev.txt" appended. When the
// log exists the old previous log is replaced by it.
std::string RotateLogFile(const std::string &log_path);

// The whole program: start-up, the loop, shutdown. Returns the exit code.
int RunEditor(int argc, char **argv);

// Reads the options; false with a message for an unknown or malformed one.
bool ParseOptions(int argc, char **argv, EditorOptions *options, std::string *error);
const char *HelpText();

}  // namespace emb_editor
