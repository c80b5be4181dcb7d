// Per-graph-type tables the curve editor and the property rows need: the
// plot texts of every graph type, the position of each graph type in its
// owner's graph set (effect, particle emitter, ribbon emitter), and which
// graphs may be copied between particle and ribbon emitters.
#pragma once

#include <cstdint>
#include <vector>

namespace emb_editor::core {

inline constexpr uint32_t kGraphTypeCount = 101;  // types 0-100
inline constexpr uint32_t kNoGraphType = 101;
inline constexpr uint32_t kGraphTableSize = 102;  // indexed by type, "no graph" included

// Owner kinds, the order of the order tables.
enum GraphOwnerKind : uint32_t { kOwnerEffect = 0, kOwnerEmitter = 1, kOwnerRibbon = 2, kOwnerKindCount = 3 };

// One graph edited in the curve editor alongside others.
struct GraphSlot {
  uint32_t graph_type = kNoGraphType;
  uint32_t position = 0;  // in the owner's graph set
  uint32_t graph_set = 0;
  uint32_t extra[3] = {};
};

// The curve editor's record of one graph type, as built at start-up.
struct GraphDescriptor {
  GraphSlot slots[5];
  uint32_t active_slot = 0;
  int32_t slots_in_use = 1;
  uint32_t graph_type = kNoGraphType;
  const char *title = "";
  const char *time_axis = "";
  const char *value_axis = "";
  const char *alternative_value_axis = nullptr;  // type 59 only
  const char *plot_id = "";
};

// A point of an easing preview curve.
struct EasingPoint {
  float x, y;
};
// The easing types the curve editor previews by a drawn curve: 0 (flat at
// one half), 4 (in cubic), 5 (out cubic), 6 (in-out cubic), 16 (linear),
// 17 (smooth step) and 18 (out-in).
inline constexpr uint32_t kEasingPreviewTypes = 19;  // indexed by easing type

struct GraphTables {
  // Position of a graph type in the owner kind's set; -1 where the kind has
  // no such graph.
  std::vector<int32_t> order[kOwnerKindCount];
  // 1 for graph types shared by particle and ribbon emitters.
  std::vector<uint8_t> shared_by_emitter_kinds;
  std::vector<GraphDescriptor> descriptors;  // index = graph type
  // The easing preview curves of the curve editor by easing type (empty for
  // the types without one).
  std::vector<EasingPoint> easing_previews[kEasingPreviewTypes];

  void BuildGraphTypeOrderTables();
  void BuildFlagTable();
  void BuildDescriptors();
  void BuildEasingPreviews();
  void Build() {
    BuildGraphTypeOrderTables();
    BuildDescriptors();
    BuildFlagTable();
    BuildEasingPreviews();
  }
  // The flag byte; 0 for types outside the table.
  uint8_t GraphSharedByEmitterKinds(uint32_t graph_type) const;
  // The position in the kind's set, or -1.
  int32_t PositionOf(uint32_t kind, uint32_t graph_type) const;
};

}  // namespace emb_editor::core
