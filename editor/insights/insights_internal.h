// Internal functions of the insights generator: graph predicates, the shared
// phrase builders, the section buffers and the per-kind document writers.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/item_predicates.h"
#include "emberloom.h"
#include "insights/insights.h"
#include "properties/availability.h"

namespace emb_editor {

// ---- graph predicates ---------------------------------------------------

// The oscillator is on with non-zero amplitude and frequency.
bool GraphOscillates(const emb_graph *graph);
// Whether a graph changes over its range: the library-item predicate (a
// constant-easing graph holds its first value and never varies).
using core::GraphVaries;
// Varies, or its first node's value is not 0.
bool GraphIsActive(const emb_graph *graph);
// Does not vary, and has no nodes or its first value equals v.
bool GraphIsConstantAt(const emb_graph *graph, float v);
// Exactly two nodes, no oscillation, first value a and last value b.
bool GraphIsLineBetween(const emb_graph *graph, float a, float b);
bool GraphHasNodes(const emb_graph *graph);
float GraphFirstValue(const emb_graph *graph);  // 0 without nodes
float GraphLastValue(const emb_graph *graph);  // 0 without nodes
float GraphLastTime(const emb_graph *graph);  // 0 without nodes

// ---- phrase builders ----------------------------------------------------

// The angle distribution settings shared by emission, sprite roll and path
// rotation.
struct InsightDistribution {
  uint32_t distribution;  // 0 Random, 1 Sequential, 2 Ping Pong, 3 Shuffled
  uint32_t divisions;
  float jitter;  // 0 to 1
  uint32_t flags;  // bit 0 restart the divisions at each spawn
};

// A phrase describing the shape of a graph ("starts at 0.00, peaks at 3.00
// and ends at 2.00"), written into `out` and returned.
const char *DescribeGraphShape(emb_str256 *out, const emb_graph *graph, const char *unit, float scale);
void AppendDistributionInsights(emb_stream *out, const InsightDistribution &steps, const char *what,
                                const char *distribution_key, const char *steps_key);
// `axis` is "" for roll, "pitch " or "yaw ".
void AppendSpinInsights(emb_stream *out, const emb_graph *base, const emb_graph *variation, const emb_graph *overtime,
                        const char *axis);
void AppendAppearanceInsights(emb_stream *out, const char *noun, const emb_graph *blendfactor,
                              const emb_graph *heat_response, const emb_graph *intensity,
                              const emb_graph *alpha_sharpness, const emb_graph *curved_alpha, const char *prefix);

// ---- section buffers ----------------------------------------------------

// Collects the sentences of one section and the subsections of one group;
// a heading is written only above collected text.
struct InsightSections {
  emb_stream *document;
  emb_stream section = {};
  emb_stream group = {};

  explicit InsightSections(emb_stream *out) : document(out) {}
  ~InsightSections();
  InsightSections(const InsightSections &) = delete;
  InsightSections &operator=(const InsightSections &) = delete;

  // Writes the heading line and the section's text into the document.
  void FlushSection(const char *heading);
  // Writes "\n<title>" and the section's text into the group buffer.
  void FlushSubsection(const char *title);
  // Writes the heading line and the group's text into the document.
  void FlushGroup(const char *heading);
};

// Characters of a stream's text, without the terminating NUL.
int64_t StreamTextLength(const emb_stream *stream);

// ---- descriptor access --------------------------------------------------

const emb_graph *DescriptorGraph(const emb_effect_descriptor *item, uint32_t position);
const emb_graph *DescriptorTransformGraph(const emb_effect_descriptor *item, uint32_t position);
uint32_t CountBits(uint32_t value);

// ---- emitter view ------------------------------------------------------

// The records of a particle or ribbon emitter that the insight rules read,
// and which rows of its property table show for its emission type.
struct EmitterView {
  const emb_effect_descriptor *d;
  const emb_spawn_controls *spawn;
  const emb_emitter_properties *props;
  const emb_particle_properties *particle;
  const emb_emitter_path *path;
  uint32_t type;

  bool Flag(uint32_t bit) const { return (d->property_flags & bit) != 0; }
  bool EmitterFlag(uint32_t bit) const { return (d->emitter_flags & bit) != 0; }
  const emb_graph *Graph(uint32_t position) const { return DescriptorGraph(d, position); }
  const emb_graph *Transform(uint32_t position) const { return DescriptorTransformGraph(d, position); }
};

EmitterView ViewOf(const emb_effect_descriptor *d);

inline bool TypeIn(uint32_t type, std::initializer_list<uint32_t> types) {
  for (uint32_t t : types)
    if (t == type) return true;
  return false;
}

// Whether the row of the emitter's property table with this key shows for
// the emitter: the rows' own availability test, so the document never
// describes a setting that does nothing for the emission type.
inline bool RowShows(const char *key, const EmitterView &v) { return RowAppliesTo(key, v.d); }

// ---- document writers ---------------------------------------------------

void WriteEffectInsights(const InsightsContext &context, InsightSections &sections,
                         const emb_effect_descriptor *effect);
void WriteEmitterInsights(const InsightsContext &context, InsightSections &sections,
                          const emb_effect_descriptor *emitter);
void WriteRibbonInsights(const InsightsContext &context, InsightSections &sections,
                         const emb_effect_descriptor *ribbon);
void WriteEmitterFirstHalf(const InsightsContext &context, InsightSections &sections,
                           const emb_effect_descriptor *emitter);
void AppendEmitterGpuNotes(const InsightsContext &context, emb_stream *out, const emb_effect_descriptor *emitter);
const char *ForceTypeName(uint32_t kind);
const char *ImageName(const EmitterView &v);
// The subsections of "Particle Behaviour Overtime", flushed into the group.
void AppendParticleBehaviour(const InsightsContext &context, InsightSections &sections, const EmitterView &v);
// The subsections of "Ribbon Behaviour", flushed into the group.
void AppendRibbonBehaviour(const InsightsContext &context, InsightSections &sections,
                           const emb_effect_descriptor *ribbon);
void AppendVortexInsights(emb_stream *out, const emb_force &force, uint32_t k, const char *unit, float update_period);
void AppendNoiseAndForces(const InsightsContext &context, InsightSections &sections, const EmitterView &v);
void AppendEffectGpuNotes(const InsightsContext &context, emb_stream *out, const emb_effect_descriptor *effect);

}  // namespace emb_editor
