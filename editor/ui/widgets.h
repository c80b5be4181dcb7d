// Small widgets the editor's windows share: the alignment of a coming item,
// framed group panels (with and without a title), a collapsing header that
// shows an icon where its arrow would be, the angle slider (degrees shown,
// radians stored, a small dial), and the remembered active slider the frame
// never takes for a cursor-capturing drag.
//
// User-interface thread only, inside a window being drawn.
#pragma once

#include <cstdint>

#include "imgui.h"

namespace emb_editor {

// Moves the cursor right so that an item `width` wide sits at `alignment`
// (0 left, 0.5 centre, 1 right) of the free width; nothing when it does not
// fit.
void AlignForWidth(float width, float alignment);

// A frame around a group of items; size.x < 0 takes the available width.
// Each Begin is closed by its own kind of End in the same window and frame.
void BeginGroupPanel(ImVec2 size);
void EndGroupPanel();
void BeginGroupPanelTitled(ImVec2 size, const char *format, ...) IM_FMTARGS(2);
void EndGroupPanelTitled();

// A collapsing header with `icon` in place of the open/close arrow.
bool IconCollapsingHeader(const char *label, ImGuiTreeNodeFlags flags, const char *icon);
// The tree-node behaviour behind it (framed nodes only).
bool IconTreeNodeBehavior(ImGuiID id, ImGuiTreeNodeFlags flags, const char *icon, const char *label,
                          const char *label_end);

// Right after a slider or drag: remembers it when it is the active item.
void RememberActiveSlider();
ImGuiID GetRememberedActiveSlider();

// Dials of the angle slider.
enum AngleDial : int32_t { kDialNone = 0, kDialDirection = 1, kDialSpread = 2, kDialSpin = 3 };

// Edits an angle held in radians as degrees. Dragging stays within
// [minimum, maximum] when minimum < maximum; a typed value is kept as typed.
// `offset` turns the spread dial, `phase` (required by the spin dial) is
// advanced by time_step x value. True when the value changed this frame.
bool AngleSlider(const char *label, float *value, float time_step, float speed, float minimum, float maximum,
                 const char *format = nullptr, int32_t dial = kDialNone, float offset = 0, float *phase = nullptr);

}  // namespace emb_editor
