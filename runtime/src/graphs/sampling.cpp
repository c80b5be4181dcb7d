// Easing functions, graph samplers, the oscillator, the conversion of easing
// graphs into their two-node form and the whole-graph evaluations built on the
// samplers.
#include <cmath>
#include <cstring>

#include <smmintrin.h>

#include "emberloom/math.h"
#include "graphs/graphs_internal.h"

namespace {

// Evaluates keyframe graphs on the CPU, scalar and four lanes at a time. The frame-based samplers
// share one segment search, while the easing samplers bend a normalised x through the graph's
// easing function and blend between its first two nodes. The wide sampler reads precomputed lanes
// instead of nodes, so emb__update_graph_easing must have run after any node change; that function
// also reduces an easing graph to two nodes. The peak search at the end walks the graphs piece by
// piece through the Bezier sampler, and the decay count is plain arithmetic that reads no graph.
constexpr float kThird = 0.33333334f;
// Control values at one and two thirds of the way make a cubic Bezier a straight line: from 0 to 3
// they are 1 and 2.
constexpr float kTwoThirds = 0.6666667f;
// Samples of one piece of emb__peak_of_graph_sum.
constexpr float kMaxPieceSamples = 64.0f;

const emb_graph_node &node_at(const emb_graph *graph, uint32_t n) { return graph->nodes[n]; }

// The linear branch also takes zero and negative input, so pow is not given a negative base.
float linear_to_srgb(float y) { return y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 0.41666666f) - 0.055f; }

enum class segment_kind { bezier, linear, linear_light };

// The segment search shared by the samplers: the first node whose frame is
// greater than x ends the segment; at or beyond the last node (or with a
// single node) the last node's value holds.
float sample_segments(const emb_graph *graph, float x, segment_kind kind) {
  const uint32_t count = graph->nodes.size;
  if (count == 0) return 0.0f;
  for (uint32_t i = 1; i < count; ++i) {
    const emb_graph_node &b = node_at(graph, i);
    // An x exactly on a node's frame moves on to the next segment, so of two nodes sharing a frame
    // the later one wins there. The negated test also sends a NaN x to the last node's value.
    if (!(b.frame > x)) continue;
    const emb_graph_node &a = node_at(graph, i - 1);
    const float span = b.frame - a.frame;
    if (!(span > 0.0f)) return a.value;  // x before two nodes that share a frame
    // u is not clamped: x below the first frame extrapolates. With frames 2 and 4, x = 0 gives u =
    // -1.
    const float u = (x - a.frame) / span;
    switch (kind) {
      case segment_kind::bezier: return emb__bezier_value(a.value, a.right_y, b.left_y, b.value, u);
      case segment_kind::linear: return a.value + (b.value - a.value) * u;
      case segment_kind::linear_light: {
        // Blending happens on linear values and the result is encoded back, so the stored node
        // values are expected in sRGB.
        const float la = emb__srgb_to_linear(a.value), lb = emb__srgb_to_linear(b.value);
        return linear_to_srgb(la + (lb - la) * u);
      }
    }
  }
  return node_at(graph, count - 1).value;
}

// The first node frame of the graph above s, or `none` when there is none.
float next_frame_above(const emb_graph *graph, float s, float none) {
  if (!graph) return none;
  // Returns the first match in node order, which is the nearest frame only while nodes are sorted
  // by ascending frame.
  for (uint32_t i = 0; i < graph->nodes.size; ++i)
    if (node_at(graph, i).frame > s) return node_at(graph, i).frame;
  return none;
}

// A null a or b counts as 0 and a null c as a factor of 1, whereas an empty c samples as 0 and
// zeroes the sum. With a = 2, b = 1 and c = 0.5 the result is 1.5.
float sum_at(const emb_graph *a, const emb_graph *b, const emb_graph *c, float t) {
  float v = (a ? emb__get_graph_value_bezier(a, t) : 0.0f) + (b ? emb__get_graph_value_bezier(b, t) : 0.0f);
  if (c) v *= emb__get_graph_value_bezier(c, t);
  return v;
}

// The start, end and control values of an easing sample; a single node
// counts as a graph whose end value is 0 (as the GPU's lookup record has it).
struct easing_points {
  float start, control1, control2, end;
};

// Reads node 0 unconditionally, so the caller must have ruled out an empty graph.
easing_points easing_points_of(const emb_graph *graph) {
  const emb_graph_node &first = node_at(graph, 0);
  easing_points p = {first.value, first.right_y, 0.0f, 0.0f};
  if (graph->nodes.size > 1) {
    p.control2 = node_at(graph, 1).left_y;
    p.end = node_at(graph, 1).value;
  }
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Easing functions

float emb__ease_constant(float) { return 0.0f; }
float emb__ease_linear(float x) { return x; }
float emb__ease_in_cubic(float x) { return x * x * x; }

float emb__ease_out_cubic(float x) {
  const float u = 1.0f - x;
  return 1.0f - u * u * u;
}

// The second half mirrors the first around (0.5, 0.5): x = 0.25 gives 0.0625 and x = 0.75 gives
// 0.9375.
float emb__ease_in_out_cubic(float x) {
  if (x < 0.5f) return 4.0f * x * x * x;
  const float u = 2.0f - 2.0f * x;
  return 1.0f - u * u * u * 0.5f;
}

float emb__ease_smooth_step(float x) { return (3.0f - 2.0f * x) * x * x; }

// Flattens out towards the middle and speeds up again after it; both halves reach 0.5 with zero
// slope. x = 0.25 gives 0.375 and x = 0.75 gives 0.625.
float emb__ease_out_in_quadratic(float x) {
  if (x < 0.5f) return (2.0f - 2.0f * x) * x;
  const float d = x - 0.5f;
  return 2.0f * d * d + 0.5f;
}

// Zero for every lane keeps the blend at the start value, which is how constant easing holds it.
emb_f32x4 emb__ease_constant_wide(const emb_f32x4 *) { return _mm_setzero_ps(); }

emb_scalar_easing_function emb__get_scalar_easing_function(uint32_t easing_type) {
  switch (easing_type) {
    case embEasingType_constant: return emb__ease_constant;
    case embEasingType_in_cubic: return emb__ease_in_cubic;
    case embEasingType_out_cubic: return emb__ease_out_cubic;
    case embEasingType_in_out_cubic: return emb__ease_in_out_cubic;
    case embEasingType_smooth_step: return emb__ease_smooth_step;
    case embEasingType_out_in_quadratic: return emb__ease_out_in_quadratic;
    default: return emb__ease_linear;
  }
}

// Must map each type to the same curve as emb__get_scalar_easing_function, or the wide and scalar
// samplers disagree. Unknown types fall back to linear in both.
emb_wide_easing_function emb__get_easing_function(uint32_t easing_type) {
  switch (easing_type) {
    case embEasingType_constant: return emb__ease_constant_wide;
    case embEasingType_in_cubic: return emb__ease_cube_wide;
    case embEasingType_out_cubic: return emb__ease_out_cubic_wide;
    case embEasingType_in_out_cubic: return emb__ease_in_out_cubic_wide;
    case embEasingType_smooth_step: return emb__ease_smooth_step_wide;
    case embEasingType_out_in_quadratic: return emb__ease_out_in_quad_wide;
    default: return emb__ease_linear_wide;
  }
}

const char *emb__get_graph_easing_name(uint32_t easing_type) {
  switch (easing_type) {
    case embEasingType_constant: return "Constant";
    case embEasingType_in_cubic: return "Ease In Quad";
    case embEasingType_out_cubic: return "Ease Out Quad";
    case embEasingType_in_out_cubic: return "Ease In Out Cubic";
    case embEasingType_linear: return "Linear";
    case embEasingType_smooth_step: return "Smooth Step";
    case embEasingType_out_in_quadratic: return "Ease Out In Cubic";
    default: return "";
  }
}

// ---------------------------------------------------------------------------
// Sampling

bool emb__graph_oscillator_applies(const emb_graph *graph) {
  // A zero amplitude or frequency has to switch the oscillator off here: the factor would
  // otherwise become a constant, 0.5 plus the offset when the amplitude is 0, and scale the whole
  // graph.
  return graph->easing_type != embEasingType_constant && (graph->flags & embGraphFlag_oscillator) &&
         graph->oscillator_amplitude != 0.0f && graph->oscillator_frequency != 0.0f;
}

// The result multiplies the sampled value. With amplitude 0.5 and no y offset it swings between 0
// and 1.
float emb__graph_oscillation_factor(const emb_graph *graph, float phase) {
  return std::sin(phase * emb_oscillator_turn) * graph->oscillator_amplitude + 0.5f + graph->oscillator_offset_y;
}

float emb__sample_graph_segments(const emb_graph *graph, float x, double time) {
  if (graph->nodes.size == 0) return 0.0f;
  float value = sample_segments(graph, x, segment_kind::bezier);
  // A time of exactly 0 means the plain curve, without oscillation.
  if (time != 0.0 && emb__graph_oscillator_applies(graph)) {
    // Computed in double, and only the fraction is narrowed to float, so the phase keeps its
    // precision at large times. Offset 0.25, time 3 and frequency 2 give 6.5, hence a phase of
    // 0.5.
    const double phase = (double(graph->oscillator_offset_x) + time) * double(graph->oscillator_frequency);
    value *= emb__graph_oscillation_factor(graph, static_cast<float>(phase - std::floor(phase)));
  }
  return value;
}

// Ignores node frames: x is the position between the first two nodes, with 0 at the start and 1 at
// the end.
float emb__sample_easing_graph(const emb_graph *graph, float x) {
  if (graph->nodes.size == 0) return 0.0f;
  const easing_points p = easing_points_of(graph);
  const float e = emb__get_scalar_easing_function(graph->easing_type)(x);
  float value = (graph->flags & embGraphFlag_bezier) ? emb__bezier_value(p.start, p.control1, p.control2, p.end, e)
                                                     : p.start + (p.end - p.start) * e;
  // The eased position drives the phase here, not time, so the easing curve also bends the
  // oscillation.
  if (emb__graph_oscillator_applies(graph))
    value *= emb__graph_oscillation_factor(graph, (e + graph->oscillator_offset_x) * graph->oscillator_frequency);
  return value;
}

// Values come from the lanes but easing type and flags from the graph itself. There is no check
// for an empty graph, so the lanes must have been filled beforehand.
emb_f32x4 emb__sample_easing_graph_wide(const emb_graph *graph, emb_f32x4 x) {
  const __m128 *lanes = graph->lanes;
  const emb_f32x4 e = emb__get_easing_function(graph->easing_type)(&x);
  const emb_f32x4 start = lanes[embGraphLane_start_value];
  const emb_f32x4 end = lanes[embGraphLane_end_value];
  emb_f32x4 value;
  if (graph->flags & embGraphFlag_bezier) {
    const emb_f32x4 three = _mm_set1_ps(3.0f);
    const emb_f32x4 a = _mm_sub_ps(_mm_set1_ps(1.0f), e);
    const emb_f32x4 aa = _mm_mul_ps(a, a), uu = _mm_mul_ps(e, e);
    // The four Bernstein terms of the cubic are summed in turn, with a = 1 - e.
    value = _mm_mul_ps(_mm_mul_ps(aa, a), start);
    value = _mm_add_ps(value, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, aa), e), lanes[embGraphLane_first_control]));
    value = _mm_add_ps(value, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, a), uu), lanes[embGraphLane_second_control]));
    value = _mm_add_ps(value, _mm_mul_ps(_mm_mul_ps(uu, e), end));
  } else {
    value = _mm_add_ps(start, _mm_mul_ps(_mm_sub_ps(end, start), e));
  }
  // Each oscillator lane holds one value four times, so the lowest element stands for all. The
  // test below mirrors emb__graph_oscillator_applies, using the lane copies.
  const float frequency = _mm_cvtss_f32(lanes[embGraphLane_oscillator_frequency]);
  const float amplitude = _mm_cvtss_f32(lanes[embGraphLane_oscillator_amplitude]);
  if (graph->easing_type != embEasingType_constant && (graph->flags & embGraphFlag_oscillator) && amplitude != 0.0f &&
      frequency != 0.0f) {
    const emb_f32x4 phase =
        _mm_mul_ps(_mm_add_ps(e, lanes[embGraphLane_oscillator_offset_x]), lanes[embGraphLane_oscillator_frequency]);
    // SSE has no sine instruction, so the lanes are spilled and computed one by one; the aligned
    // store and load require the 16-byte alignment.
    alignas(16) float p[4];
    _mm_store_ps(p, phase);
    for (float &v : p) v = std::sin(v * emb_oscillator_turn);
    const emb_f32x4 factor =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(p), lanes[embGraphLane_oscillator_amplitude]), _mm_set1_ps(0.5f)),
                   lanes[embGraphLane_oscillator_offset_y]);
    value = _mm_mul_ps(value, factor);
  }
  return value;
}

// Samples by frame without the oscillator; emb__sample_graph_segments is the variant that applies
// it.
float emb__get_graph_value_bezier(const emb_graph *graph, float frame) {
  return sample_segments(graph, frame, segment_kind::bezier);
}

float emb__get_linear_graph_value(const emb_graph *graph, float frame) {
  return sample_segments(graph, frame, segment_kind::linear);
}

float emb__get_linear_light_graph_value(const emb_graph *graph, float frame) {
  return sample_segments(graph, frame, segment_kind::linear_light);
}

// ---------------------------------------------------------------------------
// Easing form

uint32_t emb__get_easing_handles(const emb_graph *graph, float *start, float *control1, float *control2, float *end) {
  // The outputs stay untouched in this case, so callers must initialise them. The return value 0
  // is shared with the straight-line case.
  if (graph->nodes.size < 2) return 0;
  const emb_graph_node &first = node_at(graph, 0);
  const emb_graph_node &second = node_at(graph, 1);
  *start = first.value;
  *end = second.value;
  // Constant easing ignores the Bezier handles and takes the straight-line controls below.
  if ((graph->flags & embGraphFlag_bezier) && graph->easing_type != embEasingType_constant) {
    *control1 = first.right_y;
    *control2 = second.left_y;
    return 256;
  }
  *control1 = first.value + (second.value - first.value) * kThird;
  *control2 = first.value + (second.value - first.value) * kTwoThirds;
  return 0;
}

// Refreshes the oscillator lanes alone, which is enough after a change that touches no node or
// handle.
void emb__update_graph_oscillator(emb_graph *graph) {
  graph->lanes[embGraphLane_oscillator_frequency] = _mm_set1_ps(graph->oscillator_frequency);
  graph->lanes[embGraphLane_oscillator_amplitude] = _mm_set1_ps(graph->oscillator_amplitude);
  graph->lanes[embGraphLane_oscillator_offset_x] = _mm_set1_ps(graph->oscillator_offset_x);
  graph->lanes[embGraphLane_oscillator_offset_y] = _mm_set1_ps(graph->oscillator_offset_y);
}

void emb__update_graph_easing(emb_graph *graph) {
  // Graphs of other types keep all their nodes and get no lanes; they are only marked as
  // multi-node with linear easing.
  if (!emb__is_easing_graph_type(graph->type)) {
    graph->flags |= embGraphFlag_multi_node;
    graph->easing_type = embEasingType_linear;
    return;
  }
  emb_bucket_array<emb_graph_node> &nodes = graph->nodes;
  // An empty graph leaves here with its lanes, easing type and flags unchanged.
  if (nodes.size == 0) return;
  if (nodes.size == 1) {
    // Constant easing keeps a lone node's value across the whole range, and the copy at frame 1
    // supplies the second node the lanes need.
    graph->easing_type = embEasingType_constant;
    emb_graph_node copy = nodes[0];
    copy.frame = 1.0f;
    // A lone node that already sits at frame 1 would make the add a no-op;
    // the copy is then appended directly, so that two nodes always result.
    if (!emb__add_graph_node(graph, &copy) && nodes.size == 1) {
      copy.id = static_cast<uint32_t>(graph->next_node_id);
      // The id counter advances only once the node is stored. If the push fails, the graph keeps
      // one node and its old lanes.
      if (!nodes.push_back(copy)) return;
      ++graph->next_node_id;
    }
  } else if (nodes.size > 2) {
    // The last node becomes the second, so the end value survives and the middle nodes are
    // dropped: values 1, 5, 7, 3 become 1, 3.
    nodes[1] = nodes[nodes.size - 1];
    while (nodes.size > 2) nodes.erase(&nodes[nodes.size - 1]);
  }
  nodes[0].index = 0;
  nodes[1].frame = 1.0f;
  nodes[1].index = 1;
  // Runs before the handles are read, so the lanes receive the values it leaves in the nodes.
  emb__constrain_segments(graph);

  float start = 0.0f, control1 = 0.0f, control2 = 0.0f, end = 0.0f;
  emb__get_easing_handles(graph, &start, &control1, &control2, &end);
  graph->lanes[embGraphLane_start_value] = _mm_set1_ps(start);
  graph->lanes[embGraphLane_end_value] = _mm_set1_ps(end);
  graph->lanes[embGraphLane_first_control] = _mm_set1_ps(control1);
  graph->lanes[embGraphLane_second_control] = _mm_set1_ps(control2);
  emb__update_graph_oscillator(graph);
  graph->flags &= ~embGraphFlag_multi_node;
}

// ---------------------------------------------------------------------------
// Whole-graph evaluations

float emb__peak_of_graph_sum(const emb_graph *a, const emb_graph *b, const emb_graph *c, float end) {
  // Starting from 0 means a sum that stays negative reports a peak of 0.
  float peak = 0.0f;
  if (end > 0.0f) {
    float s = 0.0f;
    while (s < end) {
      // The next breakpoint is the nearest node frame above s in any of the graphs, or the end. It
      // is strictly greater than s, so the loop advances on every pass.
      float breakpoint = end;
      const float next_a = next_frame_above(a, s, end);
      if (next_a < breakpoint) breakpoint = next_a;
      const float next_b = next_frame_above(b, s, end);
      if (next_b < breakpoint) breakpoint = next_b;
      const float next_c = next_frame_above(c, s, end);
      if (next_c < breakpoint) breakpoint = next_c;
      const float span = breakpoint - s;
      // About one sample per frame, at most 64 per piece: a span of 10.5 takes 11 samples, a span
      // of 200 takes 64 spaced 3.125 apart. A peak between samples can be missed.
      const float n = span >= kMaxPieceSamples ? kMaxPieceSamples : std::ceil(span);
      // The piece's own end is not sampled here, because the next piece starts on it and the final
      // sample after the loop covers the end.
      for (float k = 0.0f; k < n; k += 1.0f) {
        const float v = sum_at(a, b, c, s + k * span / n);
        if (v > peak) peak = v;
      }
      s = breakpoint;
    }
  }
  const float last = sum_at(a, b, c, end);
  if (last > peak) peak = last;
  return peak;
}

uint32_t emb__single_decay_spawn_count(float amount, float window_start, float window_end, float decay_time,
                                       float shape) {
  // Written as negated comparisons so that NaN inputs also return 0.
  if (!(window_start < decay_time) || !(amount > 0.0f)) return 0;
  const double a = amount, d = decay_time, p = double(shape) + 1.0;
  // Particles spawned by time t; nothing before 0, all of them from the decay time on.
  auto spawned = [&](double t) -> double {
    if (t >= d) return a;
    if (!(t > 0.0)) return 0.0;
    // Reached only with 0 < t < d, so the division is defined. For amount 100, decay 2 and shape
    // 1, t = 1 gives 100 * (1 - 0.25) = 75.
    const double v = a * (1.0 - std::pow(1.0 - t / d, p));
    return std::isfinite(v) ? v : 0.0;
  };
  // Flooring the running totals, not the difference, carries fractions over, so adjoining windows
  // add up without losing particles. In the example, windows 0 to 1 and 1 to 2 give 75 and 25.
  const double until_end = std::floor(spawned(window_end));
  const double until_start = window_start > 0.0f ? std::floor(spawned(window_start)) : 0.0;
  const double count = until_end - until_start;
  if (!(count > 0.0)) return 0;
  // Saturates, since converting a larger double to uint32_t is undefined.
  return count >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(count);
}
