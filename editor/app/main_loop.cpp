// The main loop and its fixed-step frame: events, the frame clocks, the
// device's deferred releases, the frame begun on the context, the due
// updates (each one a user-interface frame), the preview's refresh and
// single-step bookkeeping, and the frame ended and presented.
#include <cmath>
#include <cstdio>
#include <ctime>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/editor.h"
#include "app/screenshot.h"

namespace emb_editor {

// The loop's clock with --frame-step-us: moved once per frame, the same for
// every reading within a frame.
static uint64_t g_stepped_clock_us = 0;
static uint64_t stepped_clock() { return g_stepped_clock_us; }

// CPU time of the calling thread in microseconds.
static uint64_t thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

// The timer's accumulate with the editor's clock: the time since the last
// call (at most one second) is banked, the bank capped at four updates.
static void accumulate(orzo_timer *timer, uint64_t now_us) {
  timer->updates_this_frame = 0;
  const double now = double(now_us);
  const double elapsed = std::fabs(now - timer->last_time);
  timer->last_time = now;
  timer->previous_accumulator = timer->accumulator;
  timer->accumulator = std::fmin(timer->accumulator + std::fmin(elapsed, 1000000.0), timer->accumulator_cap);
}

void Editor::TimerStep(uint64_t now_us) {
  accumulate(&timer, now_us);
  int n = orzo_TimerPendingTicks(&timer);
  while (orzo_TimerDoUpdate(&timer)) {
    // The effect drag, attach-to-camera and the camera write-back.
    DueUpdateInput();
    // The preview stage advances at most once a frame, by every due update.
    if (update_mode != 0 && n > 0) {
      UpdatePreviewSpawnLocation();
      if (!paused && view_mode == kViewPreview) {
        if (preview_drawn) {
          PublishStageUpdate(float(n) * period_ms);
          published = 1;
        }
      } else if (single_step_request) {
        PublishStageUpdate(period_ms);
        published = 1;
      } else if (paused_refresh_count != 0 || refresh_request) {
        PublishStageUpdate(0.0f);
        published = 1;
      }
    }
    PublishPresetStageUpdate(this, float(n) * period_ms);
    tree_keys.Update();
    notifications.DeliverQueued();
    DrawUI();
    n = 0;
    if (dpi_change_request) {
      dpi_change_request = 0;
      ApplyDpiFactor();
    }
    AfterInterfaceFrameInput();
    orzo_TimerTick(&timer);
  }
}

void Editor::PreviewRenderStep(float dt_ms) {
  const bool preview = view_mode == kViewPreview;
  if (update_mode == 0) {
    UpdatePreviewSpawnLocation();
    if (!paused && preview) {
      if (preview_drawn) {
        PublishStageUpdate(dt_ms);
        RenderParticles();
      }
    } else if (single_step_request) {
      PublishStageUpdate(dt_ms);
      RenderParticles();
      single_step_request = 0;
    }
    return;
  }
  if (orzo_TimerUpdateWasRun(&timer) && published) {
    if (!paused && preview) {
      RenderParticles();
    } else if (single_step_request || paused_refresh_count != 0 || refresh_request) {
      // A refresh renders now and becomes one single step next frame.
      if (preview) {
        RenderParticles();
        single_step_request = refresh_request;
        refresh_request = 0;
        if (paused_refresh_count > 0) --paused_refresh_count;
      }
    } else if (preview) {
      RenderParticles();
    }
  }
  published = 0;
}

bool Editor::Frame() {
  glfwPollEvents();
  if (options.frame_step_us) g_stepped_clock_us += options.frame_step_us;

  const uint64_t now = clock();
  const float dt = float(now - previous_time);
  tick_accumulator += dt;
  animation_accumulator += dt;
  animation_tick_clock_us += dt;
  if (animation_tick_clock_us > 1000000.0) animation_tick_clock_us = 1000000.0;
  while (animation_tick_clock_us >= 16666.666) {
    animation_tick_clock_us -= 16666.666;
    ++animation_ticks;
  }
  previous_time = clock();
  one_second_window += dt;
  ++frame_count;
  if (one_second_window >= 1000000.0) {
    one_second_window -= 1000000.0;
    frames_per_second = frame_count;
    frame_count = 0;
  }

  orzo_UpdateDevice(device);
  if (orzo_BeginFrame(context)) {
    const float dt_ms = dt / 1000.0f;
    orzo_BeginCPUMarker(context, "Update Editor");
    AnimationFrameStep();
    // One tick of the editor's own counters per due period.
    if (tick_accumulator >= double(period_ms) * 1000.0) {
      const double d = period_us;
      if (tick_accumulator >= 2 * d) tick_accumulator = d;
      ++update_counter;
      tick_accumulator -= d;
      if (seconds_clock > 4294967296.0) seconds_clock = 0;
    }
    // The preview's clocks and autoplay restarts.
    AutoplayStep(dt_ms);

    // Gizmo & widget update: the gizmos and node picking, the widgets of
    // this frame slot from the state the last interface frame left, mouse
    // look and the cursor capture, and the camera into the preview stage.
    PreviewGizmoStep();

    TimerStep(clock());

    orzo_TimerSetLerp(&timer);
    UploadLookupData();
    orzo_TimerSetLerp(&timer);
    lerp = orzo_TimerLerp(&timer);
    CameraKeysStep(dt_ms);
    StatisticsStep();

    const uint64_t render_start = thread_cpu_us();
    PreviewRenderStep(dt_ms);
    SpaceClearsSelection();
    PresetThumbnailStep(this, orzo_TimerUpdateWasRun(&timer));
    StageAnimationInstances(dt_ms);
    StageSpriteDataInstances(dt_ms);
    uint64_t preview_cpu = thread_cpu_us() - render_start;
    CountRequestFrames();
    orzo_EndCPUMarker(context);

    const uint64_t graph_start = thread_cpu_us();
    orzo_BeginCPUMarker(context, "Build Frame Graph");
    ReadBackGpuParticles();
    void *graph = BuildMainFrameGraph();
    orzo_EndCPUMarker(context);
    orzo_EndFrame(context, graph);
    preview_cpu += thread_cpu_us() - graph_start;
    // The preview's own CPU time (submission, graph, upload and recording)
    // on this thread, after the first second: the time a software driver
    // spends rendering on its own threads, or waiting on the window, is not
    // counted.
    if (frames_presented >= 60) {
      preview_cpu_us += preview_cpu;
      ++preview_cpu_frames;
    }
    if (!orzo_FrameFailed(context) && ++frames_presented == 1) first_frame_us = clock();
  } else {
    // No frame (a minimised window): job threads waiting on the main thread
    // are served all the same.
    CountRequestFrames();
    requests.ProcessRequests();
  }
  return !glfwWindowShouldClose(window.window);
}

void Editor::MainLoop() {
  if (glfwWindowShouldClose(window.window)) return;
  if (options.frame_step_us) {
    // The fixed-step timer starts empty on the stepped clock, so that the
    // frames that run updates repeat from one run to the next.
    g_stepped_clock_us = orzo_Microsecs();
    clock = stepped_clock;
    timer.last_time = double(g_stepped_clock_us);
    timer.accumulator = 0;
  }
  // With a second screenshot, the stage updates of each frame are counted.
  uint32_t frame_publishes = 0;
  const std::function<void(float)> chained = on_publish;
  if (!options.next_screenshot_path.empty()) {
    on_publish = [&frame_publishes, chained](float ms) {
      ++frame_publishes;
      if (chained) chained(ms);
    };
  }
  previous_time = clock();
  one_second_window = 0;
  frame_count = 0;
  for (;;) {
    frame_publishes = 0;
    bool keep = Frame();
    if (options.quit_after_frames >= 0 && int64_t(frames_presented) >= options.quit_after_frames && keep) {
      // A screenshot shows the frame just presented: its GPU work is waited
      // for first, however long the frame's work takes.
      if (!options.screenshot_path.empty()) {
        if (device) orzo_WaitForIdleDevice(device);
        SaveWindowScreenshot(window.window, options.screenshot_path);
      }
      if (!options.next_screenshot_path.empty()) {
        std::printf("Screenshot frame: %u stage updates.\n", frame_publishes);
        frame_publishes = 0;
        keep = Frame();
        if (device) orzo_WaitForIdleDevice(device);
        SaveWindowScreenshot(window.window, options.next_screenshot_path);
        std::printf("Next screenshot frame: %u stage updates.\n", frame_publishes);
      }
      options.quit_after_frames = -1;
      WindowCloseCallback(window.window);
      keep = !glfwWindowShouldClose(window.window);
    }
    if (!keep) break;
  }
  on_publish = chained;
}

}  // namespace emb_editor
