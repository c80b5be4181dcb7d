// Orzo window internals: the minimised-window rule of the size callback.
#pragma once

#include <cstdint>

#include "orzo/window.h"

// Applies the last-valid-size rule to a framebuffer size as GLFW read it:
// a width or height of 0 or less reports the stored last positive size when
// both of its axes are positive (else the read size, negatives as 0); a
// positive size is stored and reported.
void orzo__window_framebuffer_rule(orzo_window_info *info, int32_t read_width, int32_t read_height,
                                   uint32_t *framebuffer_width, uint32_t *framebuffer_height);
