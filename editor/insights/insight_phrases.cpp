// Insights: graph predicates and the phrase builders that the effect, emitter
// and ribbon documents share (graph shapes, angle distributions, spin and
// appearance sentences).
#include <algorithm>
#include <cmath>

#include "graphs/graphs_internal.h"
#include "insights/insights_internal.h"

namespace emb_editor {

// ---- graph predicates ---------------------------------------------------

bool GraphHasNodes(const emb_graph *graph) { return graph && emb__get_graph_node_count(graph) > 0; }

float GraphFirstValue(const emb_graph *graph) { return graph ? emb__get_graph_first_value(graph) : 0.0f; }

// Null reads as 0, the same answer the header gives for a graph without nodes, so a caller that
// must tell "no nodes" from "a value of 0" has to ask GraphHasNodes as well.
float GraphLastValue(const emb_graph *graph) { return graph ? emb__get_graph_last_value(graph) : 0.0f; }

float GraphLastTime(const emb_graph *graph) {
  // Without this return, count - 1 would not name a node when the graph is empty. It also covers
  // null, since GraphHasNodes is false for it.
  if (!GraphHasNodes(graph)) return 0.0f;
  return emb__get_graph_node(graph, emb__get_graph_node_count(graph) - 1)->frame;
}

bool GraphOscillates(const emb_graph *graph) {
  // Amplitude and frequency both have to be non-zero: with either at 0 the oscillator flag can be
  // set and the graph still counts as not oscillating.
  return graph && (graph->flags & embGraphFlag_oscillator) && graph->oscillator_amplitude != 0.0f &&
         graph->oscillator_frequency != 0.0f;
}

bool GraphIsActive(const emb_graph *graph) { return GraphVaries(graph) || GraphFirstValue(graph) != 0.0f; }

// The comparison is exact, so a graph held at 0.999 is not constant at 1. A graph that neither
// varies nor has nodes passes for whatever v is asked.
bool GraphIsConstantAt(const emb_graph *graph, float v) {
  if (GraphVaries(graph)) return false;
  return !GraphHasNodes(graph) || GraphFirstValue(graph) == v;
}

// Order counts: nodes valued 0 then 1 match (0, 1) but not (1, 0). Both ends are compared exactly,
// with no tolerance.
bool GraphIsLineBetween(const emb_graph *graph, float a, float b) {
  return graph && emb__get_graph_node_count(graph) == 2 && !GraphOscillates(graph) && GraphFirstValue(graph) == a &&
         GraphLastValue(graph) == b;
}

// ---- graph shape --------------------------------------------------------

namespace {

// Top and bottom of the graph's nodes and, for Bezier graphs, of 15 samples
// inside every segment.
void GraphExtent(const emb_graph *graph, float scale, float *top, float *bottom) {
  // The caller must pass a non-null graph and must have set top and bottom already, because this
  // function only widens them. DescribeGraphShape seeds them with the larger and smaller of the
  // two end values.
  bool curved = (graph->flags & embGraphFlag_bezier) != 0;
  uint32_t count = emb__get_graph_node_count(graph);
  for (uint32_t n = 0; n < count; ++n) {
    const emb_graph_node *node = emb__get_graph_node(graph, n);
    // Scaling comes before the comparison, so a negative scale still puts the larger result in
    // top.
    float v = scale * node->value;
    *top = std::max(*top, v);
    *bottom = std::min(*bottom, v);
    // A curve segment is sampled when its right-hand node is reached. Node 0 has no segment to its
    // left, and segments of other graphs cannot pass beyond their two nodes.
    if (!curved || n == 0) continue;
    const emb_graph_node *previous = emb__get_graph_node(graph, n - 1);
    // Cubic Bezier heights: the left node's value, its right handle, this node's left handle, this
    // node's value. Handle x positions are not needed, since the highest and lowest points do not
    // depend on when they occur.
    float p0 = previous->value, p1 = previous->right_y, p2 = node->left_y, p3 = node->value;
    // t runs from 1/16 to 15/16; the ends are the nodes themselves, which the outer loop measures.
    // Heights 0, 1, 1, 0 give 0.375 + 0.375 = 0.75 at t = 0.5, a bulge that the node values alone
    // would miss.
    for (int j = 1; j < 16; ++j) {
      float t = float(j) / 16.0f, w = 1.0f - t;
      float sample = w * w * w * p0 + 3 * t * w * w * p1 + 3 * t * t * w * p2 + t * t * t * p3;
      *top = std::max(*top, scale * sample);
      *bottom = std::min(*bottom, scale * sample);
    }
  }
}

}  // namespace

// The returned pointer is the text held in out, so use it before out is written again or goes
// away. The phrase starts with a verb and has no full stop, because callers place it in the middle
// of a sentence. The unit is printed once, after the first figure.
const char *DescribeGraphShape(emb_str256 *out, const emb_graph *graph, const char *unit, float scale) {
  out->Set("");
  if (!graph) return out->c_str();
  float s = scale * GraphFirstValue(graph);
  // Oscillation is tested first because the rest measures nodes and Bezier segments, which do not
  // include the oscillator's swing.
  if (GraphHasNodes(graph) && GraphOscillates(graph)) {
    out->Setf("oscillates around %.2f%s", s, unit);
    return out->c_str();
  }
  float e = scale * GraphLastValue(graph);
  float hi = std::max(s, e), lo = std::min(s, e);
  // Starting from the end values means top and bottom can differ from hi and lo only where the
  // graph goes beyond its ends.
  float top = hi, bottom = lo;
  GraphExtent(graph, scale, &top, &bottom);
  float magnitude = std::fabs(top) > std::fabs(bottom) ? std::fabs(top) : std::fabs(bottom);
  // Half a percent of the largest magnitude, but at least 0.005, half of the last printed decimal.
  // A graph peaking at 400 gets a tolerance of 2, so small wobbles on large values are not
  // reported as peaks or dips.
  float tol = 0.005f * std::max(1.0f, magnitude);
  bool rises = top > hi + tol, dips = bottom < lo - tol;
  // With values 1, 4, 1 the ends match and rises is true, giving "starts and ends at 1.00, rising
  // to 4.00 in between". Ends of 1.000 and 1.004 also count as equal, as they differ by less than
  // 0.005.
  if (std::fabs(s - e) > tol) {
    out->Setf("starts at %.2f%s", s, unit);
    if (rises) out->Appendf(", peaks at %.2f", top);
    if (dips) out->Appendf(", dips to %.2f", bottom);
    out->Appendf(" and ends at %.2f", e);
  } else if (rises && dips) {
    out->Setf("starts and ends at %.2f%s, swinging between %.2f and %.2f in between", s, unit, bottom, top);
  } else if (rises) {
    out->Setf("starts and ends at %.2f%s, rising to %.2f in between", s, unit, top);
  } else if (dips) {
    out->Setf("starts and ends at %.2f%s, dropping to %.2f in between", s, unit, bottom);
  } else {
    out->Setf("starts and ends at %.2f%s", s, unit);
  }
  return out->c_str();
}

// ---- distributions ------------------------------------------------------

void AppendDistributionInsights(emb_stream *out, const InsightDistribution &steps, const char *what,
                                const char *distribution_key, const char *steps_key) {
  // Distribution 0 has no divisions to explain, so jitter and restart are not mentioned either.
  if (steps.distribution == 0) return;
  const char *name = "Random", *description = "";
  switch (steps.distribution) {
    case 1: name = "Sequential", description = "steps through them in order"; break;
    case 2: name = "Ping Pong", description = "sweeps back and forth across them"; break;
    case 3: name = "Shuffled", description = "visits every one once per cycle in a random order"; break;
    default: break;
  }
  out->AppendLine(
      "  * The %s uses a [%s distribution](%s), so rather than picking any angle it splits the range into [%u "
      "evenly spaced divisions](%s) and %s.",
      what, name, distribution_key, steps.divisions, steps_key, description);
  // Jitter is a fraction shown as a whole percentage: 0.25 reads "up to 25% of half a division".
  if (steps.jitter > 0.0f)
    out->AppendLine(
        "  * Each angle is [jittered](%s) by up to %.0f%% of half a division so the spacing isn't perfectly even.",
        steps_key, double(steps.jitter) * 100.0);
  if (steps.flags & 1)
    out->AppendLine(
        "  * [Restart each spawn](%s) is on, so every batch starts again from the first division and repeated "
        "bursts line up.",
        steps_key);
}

// ---- spin -----------------------------------------------------------------

void AppendSpinInsights(emb_stream *out, const emb_graph *base, const emb_graph *variation, const emb_graph *overtime,
                        const char *axis) {
  // Spin needs a source, either base or variation, and a lifetime scale that is not held at 0. If
  // either is lacking, nothing is written, since the particles would not turn.
  if (!GraphIsActive(base) && !GraphIsActive(variation)) return;
  if (!GraphIsActive(overtime)) return;
  // Degrees per radian: a base of 3.14159 is reported as 180.0 degrees per second. The overtime
  // graph is a plain multiplier, so it is described with a scale of 1 and no unit.
  const float d = 57.29578f;
  emb_str256 shape;
  // GraphIsActive is also true for a varying graph, so the varying case has to be tested first.
  // One shape buffer serves the three sentences because each AppendLine uses its phrase before the
  // next one is built.
  if (GraphVaries(base))
    out->AppendLine("  * The particles have a [base %sspin](base_spin) that %s over the lifetime of the emitter.", axis,
                    DescribeGraphShape(&shape, base, " degrees per second", d));
  else if (GraphIsActive(base))
    out->AppendLine("  * The particles have a [base %sspin](base_spin) of %.1f degrees per second.", axis,
                    d * GraphFirstValue(base));
  if (GraphVaries(variation))
    out->AppendLine(
        "  * The particles have a [%sspin variation](variation_spin) that %s over the lifetime of the emitter.", axis,
        DescribeGraphShape(&shape, variation, " degrees per second", d));
  else if (GraphIsActive(variation))
    out->AppendLine("  * The particles [vary their %sspin](variation_spin) by up to %.1f degrees per second.", axis,
                    d * GraphFirstValue(variation));
  if (GraphVaries(overtime))
    out->AppendLine("  * The %sspin is [scaled](overtime_spin) over the lifetime of the particles by a value that %s.",
                    axis, DescribeGraphShape(&shape, overtime, "", 1.0f));
  else if (!GraphIsConstantAt(overtime, 1.0f))
    out->AppendLine("  * The %sspin is [scaled](overtime_spin) by %.2f for the whole lifetime of the particles.", axis,
                    GraphFirstValue(overtime));
}

// ---- appearance -----------------------------------------------------------

namespace {

void AppendBlendFactor(emb_stream *out, const char *n, const char *p, const emb_graph *g) {
  emb_str256 shape;
  if (GraphVaries(g)) {
    out->AppendLine(
        "  * The %s's [blendfactor](%sovertime_blendfactor) %s over its lifetime, where 0 is additive and 1 is alpha "
        "blended.",
        n, p, DescribeGraphShape(&shape, g, "", 1.0f));
  } else if (GraphHasNodes(g) && GraphFirstValue(g) != 0.0f) {
    float v = GraphFirstValue(g);
    out->AppendLine(
        "  * The %s's [blendfactor](%sovertime_blendfactor) is held at %.2f, so it's %s.", n, p, v,
        v < 0.5f ? "partly alpha blended but still mostly additive" : "mostly alpha blended rather than additive");
  }
}

// The neutral value is 1, because the graph multiplies the ramp's RGB; held there, it writes
// nothing. The prefix is passed twice since the text links to both the heat response and the color
// ramp.
void AppendHeatResponse(emb_stream *out, const char *n, const char *p, const emb_graph *g) {
  emb_str256 shape;
  if (GraphVaries(g)) {
    out->AppendLine(
        "  * The %s's [heat response](%sovertime_heat_response) %s over its lifetime. The heat response graph is "
        "multiplied into the [color ramp](%sovertime_color)'s RGB at plot time, so values above 1 push the ramp colour "
        "into HDR for a hotter, more intense look while values below 1 dim it. Because the boost is baked into the "
        "ramp the fragment shader pays no extra cost.",
        n, p, DescribeGraphShape(&shape, g, "", 1.0f), p);
  } else if (GraphHasNodes(g) && GraphFirstValue(g) != 1.0f) {
    float v = GraphFirstValue(g);
    // A held value of exactly 1 was filtered out above, so the else branch covers values below 1,
    // such as 0.8, which dim the ramp.
    if (v > 1.0f)
      out->AppendLine(
          "  * The %s's [heat response](%sovertime_heat_response) is held at %.2f, boosting the [color "
          "ramp](%sovertime_color) into HDR for a hotter, more intense look. The heat response value is multiplied "
          "into the ramp's RGB at plot time so the fragment shader does no extra work to apply it.",
          n, p, v, p);
    else
      out->AppendLine(
          "  * The %s's [heat response](%sovertime_heat_response) is held at %.2f, dimming the [color "
          "ramp](%sovertime_color). The heat response value is multiplied into the ramp's RGB at plot time so the "
          "fragment shader does no extra work to apply it.",
          n, p, v, p);
  }
}

// Silent when held at 1, the neutral value. Without the node check, an empty graph would read as 0
// and be reported as held at 0.00.
void AppendIntensity(emb_stream *out, const char *n, const char *p, const emb_graph *g) {
  emb_str256 shape;
  if (GraphVaries(g))
    out->AppendLine(
        "  * The %s's [intensity](%sovertime_intensity) %s over its lifetime. Intensity is how transparent the %s is "
        "where 0 is transparent and higher numbers are more opaque. The values can go over 1 making it render more "
        "intensely.",
        n, p, DescribeGraphShape(&shape, g, "", 1.0f), n);
  else if (GraphHasNodes(g) && GraphFirstValue(g) != 1.0f)
    out->AppendLine("  * The %s's [intensity](%sovertime_intensity) is held at %.2f for its whole lifetime.", n, p,
                    GraphFirstValue(g));
}

void AppendCurvedAlpha(emb_stream *out, const char *n, const char *p, const emb_graph *sharpness,
                       const emb_graph *curved_alpha) {
  emb_str256 shape;
  // The neutral values differ: curved alpha does nothing at 1, sharpness at 0. Each flag is true
  // when its graph varies or is held away from its own neutral value.
  bool curved = GraphVaries(curved_alpha) || (GraphHasNodes(curved_alpha) && GraphFirstValue(curved_alpha) != 1.0f);
  bool sharp = GraphVaries(sharpness) || (GraphHasNodes(sharpness) && GraphFirstValue(sharpness) != 0.0f);
  if (GraphVaries(curved_alpha))
    out->AppendLine(
        "  * The %s's [curved alpha](%sovertime_curved_alpha) %s over its lifetime. Below 1 it dissolves the %s "
        "through the alpha levels in the image, fainter parts first.",
        n, p, DescribeGraphShape(&shape, curved_alpha, "", 1.0f), n);
  else if (curved)
    out->AppendLine(
        "  * The %s's [curved alpha](%sovertime_curved_alpha) is held at %.2f, which dissolves the fainter parts of "
        "the image.",
        n, p, GraphFirstValue(curved_alpha));
  // Sharpness shapes the edge of the dissolve, so its effect is described only when there is one.
  // With curved alpha held at 0.5 and sharpness at 0.7, both sentences appear and the edge is
  // called hard.
  if (curved) {
    if (GraphVaries(sharpness))
      out->AppendLine(
          "  * The [alpha sharpness](%sovertime_alpha_sharpness) %s over its lifetime, which sets how hard the edge of "
          "that dissolve is, from a soft fade at 0 to a hard cut at 1.",
          p, DescribeGraphShape(&shape, sharpness, "", 1.0f));
    else if (sharp)
      out->AppendLine(
          "  * The [alpha sharpness](%sovertime_alpha_sharpness) is held at %.2f, giving the dissolve a %s edge.", p,
          GraphFirstValue(sharpness), GraphFirstValue(sharpness) >= 0.5f ? "hard" : "slightly harder");
  } else if (sharp) {
    // Reached when curved alpha is neutral but sharpness is set, for example 1 and 0.7: the reader
    // is told why the setting shows no change.
    out->AppendLine(
        "  * The [alpha sharpness](%sovertime_alpha_sharpness) has been set but does nothing while the [curved "
        "alpha](%sovertime_curved_alpha) is held at 1. It only shapes the edge of a curved alpha dissolve.",
        p, p);
  }
}

}  // namespace

// The call order is the order of the sentences in the document. Settings at their neutral values
// add nothing, so out can stay empty and the section's heading is then dropped on flush.
void AppendAppearanceInsights(emb_stream *out, const char *noun, const emb_graph *blendfactor,
                              const emb_graph *heat_response, const emb_graph *intensity,
                              const emb_graph *alpha_sharpness, const emb_graph *curved_alpha, const char *prefix) {
  AppendBlendFactor(out, noun, prefix, blendfactor);
  AppendHeatResponse(out, noun, prefix, heat_response);
  AppendIntensity(out, noun, prefix, intensity);
  AppendCurvedAlpha(out, noun, prefix, alpha_sharpness, curved_alpha);
}

}  // namespace emb_editor
