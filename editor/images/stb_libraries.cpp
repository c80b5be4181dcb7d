// The implementations of the stb libraries the editor uses (see
// images/stb_libraries.h). stb_image is cut down to PNG, the editor's stored
// format (JPEG files go to libjpeg-turbo, images/jpeg_decode.h). Every other
// format it knows (JPEG, TGA, HDR, PNM, PSD, GIF, BMP, PIC) is left out, with
// its float paths, so that no file can reach their decoders.
#include "images/stb_libraries.h"

#include <cstdlib>

#include "images/image_codec.h"

namespace emb_editor {
namespace {

thread_local uint64_t stb_allocation_limit = StbDefaultAllocationLimit;
thread_local uint64_t stb_refused_allocations = 0;

bool StbAllocationAllowed(size_t size) {
  if (uint64_t(size) <= stb_allocation_limit) return true;
  ++stb_refused_allocations;
  return false;
}

}  // namespace

void *StbMalloc(size_t size) { return StbAllocationAllowed(size) ? std::malloc(size) : nullptr; }

void *StbRealloc(void *pointer, size_t size) {
  // A refused growth keeps the old block, which stb_image frees itself.
  return StbAllocationAllowed(size) ? std::realloc(pointer, size) : nullptr;
}

StbAllocationLimit::StbAllocationLimit(uint64_t bytes)
    : previous_limit(stb_allocation_limit), previous_refusals(stb_refused_allocations) {
  stb_allocation_limit = bytes;
}

StbAllocationLimit::~StbAllocationLimit() { stb_allocation_limit = previous_limit; }

bool StbAllocationLimit::Exceeded() const { return stb_refused_allocations != previous_refusals; }

}  // namespace emb_editor

#define STBI_MALLOC(size) emb_editor::StbMalloc(size)
#define STBI_REALLOC(pointer, size) emb_editor::StbRealloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#define STBI_ONLY_PNG
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// The decoders refuse at once a header with a side past the editor's limit.
#define STBI_MAX_DIMENSIONS int(emb_editor::ImageMaxDecodedSide)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
