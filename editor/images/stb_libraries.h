// The editor's own build of the stb libraries it uses: stb_image (its PNG
// decoder only), stb_image_write and stb_image_resize, compiled from
// the system's headers in images/stb_libraries.cpp with the project's flags,
// so that the sanitizer builds and the fuzz targets instrument the decoders
// too. The system's prebuilt libstb is never linked.
//
// stb_image allocates through a cap: while a StbAllocationLimit lives on a
// thread, any single allocation the decoder asks for on that thread above its
// limit fails, so that stb_image reports an error in place of growing a buffer
// past what the image's header allows (its zlib reader grows its output
// without bound for a PNG whose compressed data inflates past the image).
#pragma once

#include <cstdint>

namespace emb_editor {

// Without a limit on the thread, no single allocation of the decoder may pass
// this many bytes.
inline constexpr uint64_t StbDefaultAllocationLimit = uint64_t(1) << 31;

// Sets the thread's allocation limit of stb_image for its lifetime (the
// previous limit comes back after it) and counts the allocations it refused.
struct StbAllocationLimit {
  explicit StbAllocationLimit(uint64_t bytes);
  ~StbAllocationLimit();
  StbAllocationLimit(const StbAllocationLimit &) = delete;
  StbAllocationLimit &operator=(const StbAllocationLimit &) = delete;

  // Whether the decoder asked for more than the limit since this one was set.
  bool Exceeded() const;

  uint64_t previous_limit;
  uint64_t previous_refusals;
};

}  // namespace emb_editor
