// Test support: driving the running editor program as a person would, under
// Xvfb. The program is started in the background (support/editor_program.h),
// its window is found on the X screen, real input goes to it as synthetic X
// events (xdotool, through the server's XTEST extension), and what it shows
// is read back from the server. The window is closed the way a window
// manager closes it, with a WM_DELETE_WINDOW message, so that the program
// ends through its own close path.
//
// Input goes to whatever window lies under the pointer and the read-back
// returns what is on the screen, so these tests hold CTest's resource lock
// "x_screen_readback" (every tests/**/*_input_test.cpp does).
#pragma once

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/editor_program.h"
#include "support/png_writer.h"

extern char **environ;

namespace xinput {

struct CommandRun {
  int status = -1;
  std::string out;
};

// Runs xdotool with `args`, its standard output captured.
inline CommandRun Xdotool(const std::vector<std::string> &args) {
  CommandRun run;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return run;
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (started) {
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipe_ends[0]);
  return run;
}

inline bool HaveXdotool() { return Xdotool({"version"}).status == 0; }

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until `ready` holds, checking every 50 ms; false after `timeout_ms`.
inline bool WaitUntil(const std::function<bool()> &ready, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pause(50);
  }
  return true;
}

// The first visible window whose title holds `title`, 0 when none appears
// within `timeout_ms`.
inline unsigned long WaitForWindow(const std::string &title, int timeout_ms) {
  unsigned long window = 0;
  WaitUntil(
      [&] {
        CommandRun run = Xdotool({"search", "--onlyvisible", "--name", title});
        if (run.status != 0 || run.out.empty()) return false;
        window = std::stoul(run.out.substr(0, run.out.find('\n')));
        return window != 0;
      },
      timeout_ms);
  return window;
}

// The pointer to (x, y) of the window (its top-left corner is 0, 0). Not
// xdotool's --sync: it waits for a motion, and when the pointer is already
// there none comes, and it hangs for some fifteen seconds.
inline void MoveTo(unsigned long window, int x, int y) {
  Xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
}
// Moves the pointer by (dx, dy) from where it is, as a mouse does.
inline void MoveBy(int dx, int dy) { Xdotool({"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)}); }
inline void ButtonDown(int button) { Xdotool({"mousedown", std::to_string(button)}); }
inline void ButtonUp(int button) { Xdotool({"mouseup", std::to_string(button)}); }
inline void Click(int button) { Xdotool({"click", std::to_string(button)}); }
// A key or chord in xdotool's names ("ctrl+z", "F2", "Return").
inline void Key(const std::string &keys) { Xdotool({"key", "--clearmodifiers", keys}); }
inline void KeyDown(const std::string &key) { Xdotool({"keydown", key}); }
inline void KeyUp(const std::string &key) { Xdotool({"keyup", key}); }
inline void Type(const std::string &text) { Xdotool({"type", "--delay", "40", text}); }

// Clicks button 1 at (x, y) of the window, with the pauses a person's hand
// leaves between moving and pressing, so that the program sees the pointer
// over the item in a frame before the press.
inline void ClickAt(unsigned long window, int x, int y, int settle_ms = 250) {
  MoveTo(window, x, y);
  Pause(settle_ms);
  ButtonDown(1);
  Pause(settle_ms);
  ButtonUp(1);
  Pause(settle_ms);
}

// Presses `button` at `from`, moves in `steps` to `to` and releases there.
inline void DragFromTo(unsigned long window, int button, int from_x, int from_y, int to_x, int to_y, int steps = 10,
                       int step_ms = 60) {
  MoveTo(window, from_x, from_y);
  Pause(200);
  ButtonDown(button);
  Pause(200);
  for (int i = 1; i <= steps; ++i) {
    MoveTo(window, from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps);
    Pause(step_ms);
  }
  Pause(200);
  ButtonUp(button);
  Pause(200);
}

// Presses `button` at `from` and moves the pointer by (dx, dy) in `steps`
// relative moves, as a mouse does, then releases. A program that holds the
// cursor in place while it is captured (warping it back after each move)
// sees each step's motion; absolute moves would be measured from the warped
// place and add up to far more.
inline void DragBy(unsigned long window, int button, int from_x, int from_y, int dx, int dy, int steps = 10,
                   int step_ms = 60) {
  MoveTo(window, from_x, from_y);
  Pause(200);
  ButtonDown(button);
  Pause(200);
  for (int i = 1; i <= steps; ++i) {
    MoveBy(dx * i / steps - dx * (i - 1) / steps, dy * i / steps - dy * (i - 1) / steps);
    Pause(step_ms);
  }
  Pause(200);
  ButtonUp(button);
  Pause(200);
}

// What the X server shows of a window: 0x00RRGGBB per pixel, rows from the top.
struct Screen {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  bool empty() const { return pixels.empty(); }
};

namespace detail {
struct Xlib {
  void *library = nullptr;
  void *(*open_display)(const char *) = nullptr;
  int (*close_display)(void *) = nullptr;
  int (*sync)(void *, int) = nullptr;
  int (*get_window_attributes)(void *, unsigned long, void *) = nullptr;
  void *(*get_image)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  unsigned long (*intern_atom)(void *, const char *, int) = nullptr;
  int (*send_event)(void *, unsigned long, int, long, void *) = nullptr;
  int (*flush)(void *) = nullptr;
  int (*grab_pointer)(void *, unsigned long, int, unsigned, int, int, unsigned long, unsigned long,
                      unsigned long) = nullptr;
  int (*ungrab_pointer)(void *, unsigned long) = nullptr;
  unsigned long (*default_root)(void *) = nullptr;
  using ErrorHandler = int (*)(void *, void *);
  ErrorHandler (*set_error_handler)(ErrorHandler) = nullptr;
  bool ok() const {
    return open_display && close_display && sync && get_window_attributes && get_image && intern_atom && send_event &&
           flush;
  }
};

inline const Xlib &X() {
  static Xlib x = [] {
    Xlib l;
    l.library = dlopen("libX11.so.6", RTLD_NOW);
    if (!l.library) return l;
    l.open_display = (void *(*)(const char *))dlsym(l.library, "XOpenDisplay");
    l.close_display = (int (*)(void *))dlsym(l.library, "XCloseDisplay");
    l.sync = (int (*)(void *, int))dlsym(l.library, "XSync");
    l.get_window_attributes = (int (*)(void *, unsigned long, void *))dlsym(l.library, "XGetWindowAttributes");
    l.get_image = (void *(*)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int))dlsym(
        l.library, "XGetImage");
    l.intern_atom = (unsigned long (*)(void *, const char *, int))dlsym(l.library, "XInternAtom");
    l.send_event = (int (*)(void *, unsigned long, int, long, void *))dlsym(l.library, "XSendEvent");
    l.flush = (int (*)(void *))dlsym(l.library, "XFlush");
    l.grab_pointer = (int (*)(void *, unsigned long, int, unsigned, int, int, unsigned long, unsigned long,
                              unsigned long))dlsym(l.library, "XGrabPointer");
    l.ungrab_pointer = (int (*)(void *, unsigned long))dlsym(l.library, "XUngrabPointer");
    l.default_root = (unsigned long (*)(void *))dlsym(l.library, "XDefaultRootWindow");
    l.set_error_handler = (Xlib::ErrorHandler(*)(Xlib::ErrorHandler))dlsym(l.library, "XSetErrorHandler");
    return l;
  }();
  return x;
}

// The leading fields of Xlib's XImage and XWindowAttributes, as laid out on
// x86-64.
struct ImageHead {
  int width, height, xoffset, format;
  char *data;
  int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line, bits_per_pixel;
  unsigned long red_mask, green_mask, blue_mask;
  char *obdata;
  struct {
    void *create_image;
    int (*destroy_image)(void *);
  } f;
};
struct WindowAttributes {
  int x, y, width, height, border_width, depth;
  char rest[256];
};
}  // namespace detail

inline int IgnoreXError(void *, void *) { return 0; }

// Reads the window's whole area from the X server; empty when it cannot (a
// window the program has just destroyed gives an X error, which is ignored
// instead of ending the test program as Xlib's default handler does).
inline Screen Grab(unsigned long window) {
  Screen screen;
  const detail::Xlib &x = detail::X();
  if (!x.ok()) return screen;
  void *display = x.open_display(nullptr);
  if (!display) return screen;
  if (x.set_error_handler) x.set_error_handler(IgnoreXError);
  x.sync(display, 0);
  detail::WindowAttributes attributes{};
  if (x.get_window_attributes(display, window, &attributes)) {
    auto *image = (detail::ImageHead *)x.get_image(display, window, 0, 0, unsigned(attributes.width),
                                                   unsigned(attributes.height), ~0ul, 2 /* ZPixmap */);
    if (image && image->bits_per_pixel == 32) {
      screen.width = image->width;
      screen.height = image->height;
      screen.pixels.resize(size_t(screen.width) * size_t(screen.height));
      for (int y = 0; y < screen.height; ++y)
        for (int xx = 0; xx < screen.width; ++xx)
          screen.pixels[size_t(y) * size_t(screen.width) + size_t(xx)] =
              *(uint32_t *)(image->data + size_t(y) * size_t(image->bytes_per_line) + size_t(xx) * 4) & 0xFFFFFFu;
    }
    if (image && image->f.destroy_image) image->f.destroy_image(image);
  }
  x.close_display(display);
  return screen;
}

// Grabs the window until `shows` holds for what it shows, or until
// `timeout_ms` has passed, and returns the last grab. A program on a busy
// machine shows what an input did some frames later, and a frame can take a
// second; a test waits for the sight it expects instead of a fixed time, and
// then checks the grab it got.
inline Screen GrabWhen(unsigned long window, const std::function<bool(const Screen &)> &shows, int timeout_ms = 20000) {
  Screen screen;
  WaitUntil(
      [&] {
        screen = Grab(window);
        return !screen.empty() && shows(screen);
      },
      timeout_ms);
  return screen;
}

// Whether some client holds the pointer (a program that captured the mouse
// for a camera drag, or a button still held): tried by taking it for a
// moment from the root window; false when nothing holds it.
inline bool PointerGrabbed() {
  const detail::Xlib &x = detail::X();
  if (!x.ok() || !x.grab_pointer || !x.ungrab_pointer || !x.default_root) return false;
  void *display = x.open_display(nullptr);
  if (!display) return false;
  const int result = x.grab_pointer(display, x.default_root(display), 0, 0, 1 /* GrabModeAsync */,
                                    1 /* GrabModeAsync */, 0, 0, 0 /* CurrentTime */);
  if (result == 0 /* GrabSuccess */) x.ungrab_pointer(display, 0);
  x.sync(display, 0);
  x.close_display(display);
  return result == 1 /* AlreadyGrabbed */;
}

// Writes a grab as a PNG file (for a person to look at afterwards).
inline bool SavePng(const Screen &screen, const std::string &path) {
  if (screen.empty()) return false;
  std::vector<unsigned char> rgba(screen.pixels.size() * 4);
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    rgba[i * 4 + 0] = (unsigned char)(screen.pixels[i] >> 16);
    rgba[i * 4 + 1] = (unsigned char)(screen.pixels[i] >> 8);
    rgba[i * 4 + 2] = (unsigned char)screen.pixels[i];
    rgba[i * 4 + 3] = 255;
  }
  return stbi_write_png(path.c_str(), screen.width, screen.height, 4, rgba.data(), screen.width * 4) != 0;
}

// Asks the window to close as a window manager does when its close button is
// pressed (a WM_DELETE_WINDOW client message).
inline bool RequestClose(unsigned long window) {
  const detail::Xlib &x = detail::X();
  if (!x.ok()) return false;
  void *display = x.open_display(nullptr);
  if (!display) return false;
  struct ClientMessage {
    int type;
    unsigned long serial;
    int send_event;
    void *display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long data[5];
  } message{};
  message.type = 33;  // ClientMessage
  message.display = display;
  message.window = window;
  message.message_type = x.intern_atom(display, "WM_PROTOCOLS", 0);
  message.format = 32;
  message.data[0] = long(x.intern_atom(display, "WM_DELETE_WINDOW", 0));
  message.data[1] = 0;  // CurrentTime
  char event[192] = {};
  static_assert(sizeof(ClientMessage) <= sizeof(event));
  __builtin_memcpy(event, &message, sizeof message);
  const bool sent = x.send_event(display, window, 0, 0, event) != 0;
  x.flush(display);
  x.sync(display, 0);
  x.close_display(display);
  return sent;
}

// Waits for the child to end; after `timeout_ms` it is killed and -1 returned.
inline int WaitForExit(pid_t pid, int timeout_ms) {
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts the pixels of a region for which `match` holds.
inline size_t CountPixels(const Screen &screen, int x0, int y0, int x1, int y1,
                          const std::function<bool(uint32_t)> &match) {
  size_t count = 0;
  for (int y = std::max(0, y0); y < std::min(screen.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(screen.width, x1); ++x) count += match(screen.at(x, y));
  return count;
}

// The fraction of pixels of a region that differ between two grabs by more
// than `tolerance` in any channel.
inline double DifferingFraction(const Screen &a, const Screen &b, int x0, int y0, int x1, int y1, int tolerance = 8) {
  if (a.width != b.width || a.height != b.height || a.empty()) return 1.0;
  size_t differing = 0, all = 0;
  for (int y = std::max(0, y0); y < std::min(a.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(a.width, x1); ++x) {
      const uint32_t p = a.at(x, y), q = b.at(x, y);
      bool differs = false;
      for (int shift = 0; shift < 24; shift += 8)
        differs = differs || std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)) > tolerance;
      differing += differs;
      ++all;
    }
  return all ? double(differing) / double(all) : 0.0;
}

// The running editor program of an end-to-end test: started in the
// background with its own user folder, its window found on the screen.
struct RunningEditor {
  pid_t pid = 0;
  unsigned long window = 0;
  std::string out_path, err_path;

  // Starts the program and waits for its window (up to two minutes: a
  // sanitized build on the software renderer is slow to start) and then for
  // `settle_ms` more, for the first frames to show.
  bool Start(const std::vector<std::string> &args, const std::string &user_folder,
             const std::vector<std::string> &extra_env = {}, int settle_ms = 3000) {
    out_path = user_folder + "/stdout.txt";
    err_path = user_folder + "/stderr.txt";
    pid = SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, user_folder, out_path, err_path, extra_env);
    if (pid <= 0) return false;
    window = WaitForWindow("Emberloom Particle Editor", 120000);
    if (!window) return false;
    Pause(settle_ms);
    return true;
  }

  // Closes the window as a person would and waits for the program to end;
  // its exit status, or -1 when it had to be killed.
  int Close(int timeout_ms = 60000) {
    if (pid <= 0) return -1;
    if (window) RequestClose(window);
    const int status = WaitForExit(pid, timeout_ms);
    pid = 0;
    return status;
  }

  // Closes the window as a person would; when the program asks whether to
  // save the changed library (its modal veils the status bar), the
  // question's "No", right of the centre, ends it without saving. The exit
  // status, or -1 when it had to be killed; `asked` tells whether the
  // question came.
  int CloseAnsweringNo(bool *asked = nullptr, int timeout_ms = 60000) {
    if (pid <= 0) return -1;
    const Screen before = Grab(window);
    RequestClose(window);
    int status = -1;
    bool ended = false, question = false;
    WaitUntil(
        [&] {
          int raw = 0;
          if (waitpid(pid, &raw, WNOHANG) == pid) {
            ended = true;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return true;
          }
          const Screen now = Grab(window);
          question = !now.empty() && !before.empty() && DifferingFraction(before, now, 0, 605, 1000, 640) > 0.1;
          return question;
        },
        30000);
    if (!ended) {
      if (question) ClickAt(window, 484, 351);
      status = WaitForExit(pid, timeout_ms);
    }
    pid = 0;
    if (asked) *asked = question;
    return status;
  }

  std::string Out() const { return ReadWholeFile(out_path); }
  std::string Err() const { return ReadWholeFile(err_path); }

  ~RunningEditor() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace xinput
