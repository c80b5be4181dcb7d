// Small helpers that the windows share: labels and widget ids built from a
// text and a number, drag speeds and grid snapping for numeric widgets, the
// pulsing highlight around an item a link jumped to, the resize callback that
// lets a text input edit a std::string in place, and file-name extensions.
#pragma once

#include <cstdint>
#include <string>

#include "emberloom.h"

struct ImDrawList;
struct ImGuiInputTextCallbackData;

namespace emb_editor::core {

using emb_str16 = emb_fixed_string<16>;

// The library-tree glyph, two spaces, the name, the suffix (when not empty)
// and the number; cut to 63 characters. Returns `out`.
emb_str64 *MakeIconLabel(emb_str64 *out, const char *name, int32_t number, const char *suffix);
std::string StringWithNumber(const char *text, int32_t number);
std::string StringWithTextAndNumber(const char *text, const char *second, int32_t number);

// One hundredth of the value's decimal magnitude; 0 for values not above 0.
float DragSpeedForValue(float value);
// Nearest multiple of step from offset (halves away from zero); the value
// itself when step is not above 0.
float SnapToGrid(float value, float step, float offset);

// The two-second pulse around the path toolbar after a help link jumped to
// it. The clock counts fixed-step updates in microseconds.
struct PulsingHighlight {
  static constexpr double kDuration = 2000000.0;
  double clock_us = 2147483648.0;  // far past the end: nothing at start-up
  void Start() { clock_us = 0; }
  // Grows the rectangle (min x, min y, max x, max y), advances the clock by
  // one update and draws the outline; false once the pulse is over (nothing
  // changes then). `draw_list` may be null (nothing is drawn).
  bool DrawPulsingHighlight(ImDrawList *draw_list, float rect[4], float dpi_factor, double period_us);
};

// Text-input callback for a std::string passed as user data: on a resize the
// string takes the new length and hands its buffer back. Always 0.
int InputTextStringResize(ImGuiInputTextCallbackData *data);
// The same for an emb_stream holding a NUL-terminated text (the input also
// needs ImGuiInputTextFlags_CallbackEdit): a resize grows the stream to the
// new buffer size; an edit that shortens the text sets the size to its length
// and the NUL and zeroes the rest of the storage. Always 0.
int InputTextStreamResize(ImGuiInputTextCallbackData *data);

// The text after the last "." of the path (a dot in a folder name counts
// too); empty without a dot or when it would not fit the 16-character result.
emb_str16 *FileExtensionOf(emb_str16 *out, const char *path);
// Everything before the last "." (the whole path without one), then "." and
// the extension. An empty path stays empty. False, with the path unchanged,
// when the result would not fit.
bool ReplaceExtension(emb_str256 *path, const char *extension);

}  // namespace emb_editor::core
