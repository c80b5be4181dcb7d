// Questions about library data that labels and explanations ask: does a graph
// change over its range or oscillate, is it a plain line, does an emitter spin
// or move, which force is an active noise force, and the names of force types
// and spaces. Nothing here changes the data it reads.
#pragma once

#include <cstdint>

#include "emberloom.h"

namespace emb_editor::core {

// Constant easing never varies; otherwise an oscillator with non-zero
// amplitude and frequency, or two neighbouring nodes that differ in value
// (for Bezier graphs also in their handle values), make the graph vary.
// Comparisons are exact. A null graph does not vary.
bool GraphVaries(const emb_graph *graph);
// Varies, or has nodes and its first node's value is not 0.
bool GraphIsActive(const emb_graph *graph);
// Does not vary, and has no nodes or its first value equals v.
bool GraphIsConstantAt(const emb_graph *graph, float v);
// Exactly two nodes, no active oscillator, values a then b.
bool GraphIsLineBetween(const emb_graph *graph, float a, float b);
// Easing not constant, oscillator on, amplitude and frequency non-zero.
bool GraphOscillates(const emb_graph *graph);

// Spin and speed of a particle emitter, from its graph set (graphs in set
// order, `count` of them; missing graphs count as flat). `alignment` is the
// low two bits of the emitter's alignment setting: pitch and yaw spin count
// only for 1 "Free Align" and 3 "Align to Vector".
bool EmitterHasSpin(const emb_graph *graphs, uint32_t count, uint32_t alignment);
bool EmitterHasSpeed(const emb_graph *graphs, uint32_t count);

// First force below the force count that is a Noise force and switched on;
// -1 when there is none.
int32_t FindEnabledNoiseForce(const emb_emitter_properties *properties);

// "Wind", "Attract", "Vortex", "Shockwave", "Noise"; "Force" for any other.
const char *ForceTypeName(uint32_t type);
// 1 "Effect", 2 "Emitter", any other "World".
const char *ForceSpaceName(uint32_t space);

}  // namespace emb_editor::core
