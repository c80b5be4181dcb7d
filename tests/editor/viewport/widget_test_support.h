// Shared helpers of the overlay geometry tests: owned buffers behind the
// append cursors, with guard records past each end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "viewport/preview_widgets.h"
#include "viewport/widget_geometry.h"

namespace emb_editor_test {

using emb_editor::WidgetLine;
using emb_editor::WidgetSphereInstance;
using emb_editor::WidgetStreams;
using emb_editor::WidgetVertex;

// Gives tests room to build overlay geometry into and a way to notice writes beyond it.
// OwnedStreams allocates four byte buffers filled with one pattern and hands PointWidgetStreams
// their sizes without the guard tail. A test passes streams to a builder, reads records back, then
// asks GuardsIntact whether the tails still hold the pattern. The vector helpers and the macro
// compare the results.
constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kGuardBytes = 256;

// Buffers of the given record capacities, each followed by guard bytes that
// no builder may touch.
class OwnedStreams {
 public:
  explicit OwnedStreams(uint32_t lines = 32768, uint32_t vertices = 16384, uint32_t indices = 65536,
                        uint32_t spheres = 4096)
      : lines_(lines * sizeof(WidgetLine) + kGuardBytes, kGuardByte),
        vertices_(vertices * sizeof(WidgetVertex) + kGuardBytes, kGuardByte),
        indices_(indices * 4 + kGuardBytes, kGuardByte),
        spheres_(spheres * sizeof(WidgetSphereInstance) + kGuardBytes, kGuardByte) {
    // The vectors must have their full size first, since the streams get raw pointers into them;
    // the sizes passed are bytes, not records.
    streams = emb_editor::PointWidgetStreams(vertices_.data(), vertices_.size() - kGuardBytes, indices_.data(),
                                             indices_.size() - kGuardBytes, spheres_.data(),
                                             spheres_.size() - kGuardBytes, lines_.data(), lines_.size() - kGuardBytes);
  }

  // A stray write shows only within 256 bytes of an end, and only if it changes a byte from 0xA5.
  bool GuardsIntact() const {
    for (const std::vector<uint8_t> *b : {&lines_, &vertices_, &indices_, &spheres_})
      for (size_t i = b->size() - kGuardBytes; i < b->size(); ++i)
        if ((*b)[i] != kGuardByte) return false;
    return true;
  }

  const WidgetLine &Line(uint32_t i) const { return streams.lines.records[i]; }

  WidgetStreams streams;

 private:
  std::vector<uint8_t> lines_, vertices_, indices_, spheres_;
};

inline float Len(emb_vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline emb_vec3 Minus(emb_vec3 a, emb_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float DotOf(emb_vec3 a, emb_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Each vector argument is evaluated once, into a local; tol is expanded three times.
#define EXPECT_VEC3_NEAR(a, b, tol)        \
  do {                                     \
    const emb_vec3 va_ = (a), vb_ = (b);   \
    EXPECT_NEAR(va_.x, vb_.x, tol) << "x"; \
    EXPECT_NEAR(va_.y, vb_.y, tol) << "y"; \
    EXPECT_NEAR(va_.z, vb_.z, tol) << "z"; \
  } while (0)

}  // namespace emb_editor_test
