// Test helper: stb's PNG writer, compiled into each test program that keeps
// a frame for a person to look at.
#pragma once

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
