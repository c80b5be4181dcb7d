// A PNG of what the window shows on the X server (the presented frame).
#pragma once

#include <string>

struct GLFWwindow;

namespace emb_editor {

// Reads the window's pixels back from the X server and writes them as an
// RGBA PNG. False, with one log line, without an X11 window or when the
// image cannot be read or written.
bool SaveWindowScreenshot(GLFWwindow *window, const std::string &path);

}  // namespace emb_editor
