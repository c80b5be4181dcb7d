// Every sentence template of the generator is reached: a sweep of fixture
// items (each emission type, billboarding, direction, force kind and the
// settings that switch each sentence) is built, and the templates of the
// generator's sources that no document produced are listed.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/insights/insights_fixture.h"
#include "library/editing_internal.h"

using namespace emb_editor;

namespace {

// Finds the generator's sources from the path of this file as the compiler saw it. From
// tests/editor/insights it climbs three folders to the root and goes down into editor/insights.
std::string SourceFolder() {
  std::string here = __FILE__;
  // A relative __FILE__ depends on where the build was started, not on the current folder, so it
  // is resolved through the running program. For a program /b/tests/t the folder above the
  // program's own is /b, which is put in front of the path. This needs the program to sit exactly
  // one folder below that root, and /proc limits it to Linux.
  if (!here.empty() && here[0] != '/') {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string tests = exe.substr(0, exe.rfind('/'));
    here = tests.substr(0, tests.rfind('/')) + "/" + here;
  }
  return here.substr(0, here.rfind('/')) + "/../../../editor/insights";
}

// The string literals of a source, adjacent literals joined, escapes decoded.
std::vector<std::string> Literals(const std::string &source) {
  std::vector<std::string> out;
  // Text gathers in current while open says that a literal has ended but may still be continued.
  // The result is pushed only when the next code character appears, so "ab" "cd"; gives one entry,
  // abcd, when the semicolon is reached.
  std::string current;
  bool open = false;
  size_t i = 0;
  while (i < source.size()) {
    char c = source[i];
    // Quotes inside a line comment must not start a literal. The jump stops at the newline and
    // leaves open as it is, so two literals with a comment between them are still joined.
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    // Skipped as a whole so that a quote character such as '"' doesn't open a string. The search
    // for the closing quote starts behind the content: two characters on for 'x', three on for an
    // escape, so that '\'' doesn't end at its own escaped quote.
    if (c == '\'') {  // a character literal
      i = source.find('\'', i + (source[i + 1] == '\\' ? 3 : 2)) + 1;
      continue;
    }
    if (c == '"') {
      for (++i; i < source.size() && source[i] != '"'; ++i) {
        // The character after a backslash is consumed here, so an escaped quote doesn't end the
        // literal. An n becomes a newline, and any other character stands for itself, which fits
        // quotes and backslashes.
        if (source[i] == '\\') {
          char e = source[++i];
          current += e == 'n' ? '\n' : e;
        } else {
          current += source[i];
        }
      }
      ++i;
      open = true;
      continue;
    }
    // Only a character that isn't white space ends the run of adjacent literals. The cast is
    // needed because isspace is undefined for negative char values, which bytes outside ASCII can
    // have.
    if (open && !std::isspace(static_cast<unsigned char>(c))) {
      out.push_back(current);
      current.clear();
      open = false;
    }
    ++i;
  }
  return out;
}

// A template's fixed pieces between its conversion specifiers.
std::vector<std::string> Pieces(const std::string &text) {
  // The list starts with one empty piece, so there is always a first piece, as Produced expects.
  // "at %.2f units" gives "at " and " units", and a template that begins with a specifier gives an
  // empty first piece.
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      pieces.back() += text[i];
      continue;
    }
    // A doubled percent sign is printed as one, so it belongs to the fixed text and doesn't split
    // it. Reading one past the last character is defined for a string and gives a null character.
    if (text[i + 1] == '%') {
      pieces.back() += '%';
      ++i;
      continue;
    }
    // Passes the flags, width and precision and stops on the conversion letter, which the loop's
    // own increment then skips. For "%.2f" it steps over ".2" and lands on the f.
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.", text[j])) ++j;
    i = j;
    pieces.emplace_back();
  }
  return pieces;
}

// Tells whether the pieces occur in the text in order, with anything that could be filled in
// between them. For each place where the first piece occurs, the others are looked up one after
// another from the end of the one before. If one fails, the search goes on from the next place,
// one character further.
bool Produced(const std::string &all, const std::vector<std::string> &pieces) {
  for (size_t start = all.find(pieces[0]); start != std::string::npos; start = all.find(pieces[0], start + 1)) {
    size_t at = start + pieces[0].size();
    bool ok = true;
    for (size_t p = 1; p < pieces.size() && ok; ++p) {
      size_t next = all.find(pieces[p], at);
      // The distance between two pieces is what a conversion was filled with. Keeping it under 600
      // characters prevents a template from matching with its start in one document and its end in
      // another far away. An empty last piece is found at once with a distance of 0.
      ok = next != std::string::npos && next - at < 600;
      if (ok) at = next + pieces[p].size();
    }
    if (ok) return true;
  }
  return false;
}

// Gathers the text of many documents in one string. Each sweep makes items whose settings follow
// from a variant number and appends what they produce. A sentence has to occur only once in the
// whole text, so the variants needn't cover every combination, but removing a setting can leave a
// template without any document that shows it.
class InsightsCoverageTest : public InsightsTest {
 protected:
  std::string all_;
  // The document is built at the moment of this call, so every setting, graph and note has to be
  // in place before it.
  void Add(const emb_effect_descriptor *d) { all_ += Build(d) + "\n"; }

  void SweepEffects() {
    for (uint32_t variant = 0; variant < 3; ++variant) {
      emb_effect_descriptor *e = AddEffect(variant == 0 ? "Age" : variant == 1 ? "Depth" : "Guaranteed");
      // Variant 0 sorts by age, 1 by depth, and 2 by depth with the guaranteed order added. The
      // casts give both branches of the inner choice the same unsigned type.
      e->effect_flags |= variant == 0 ? embEffectFlag_draw_order_by_age
                                      : embEffectFlag_draw_order_by_depth |
                                            (variant == 2 ? uint32_t(embEffectFlag_guaranteed_draw_order) : 0u);
      if (variant == 0) e->effect_flags &= ~embEffectFlag_global_uniform_size;
      // Notes are kept in the fixture per descriptor and read when the document is built, so they
      // are set ahead of Add.
      effect_notes[e] = 0xF;
      // Age gets graphs that change from 1 to 2 and the other two get graphs held at 2, so both
      // the changing and the held wording of the effect sentences occur.
      for (uint32_t g = 0; g < embEffectGraph_count; ++g)
        SetNodes(Graph(e, g), variant == 0 ? std::vector<float>{1, 2} : std::vector<float>{2});
      for (uint32_t g = 0; g < embTransformGraph_count; ++g) SetNodes(Transform(e, g), {1});
      emb_effect_descriptor *child = AddEmitter(e, "Child");
      emitter_notes[child] = 0x1;
      Add(e);
    }
  }

  // Makes an emitter of the given type with a small grid and some velocity, and leaves Add to the
  // caller so that more can be set first. The remainders keep any variant in range: variants 0 to
  // 5 give directions 0 to 5 and particle flags 0, 1, 2, 3, 0, 1. A path is added only for the
  // path type.
  emb_effect_descriptor *Emitter(emb_effect_descriptor *parent, uint32_t type, uint32_t variant) {
    emb_effect_descriptor *d = AddEmitter(parent, "E");
    Spawn(d)->emission_type = type;
    Spawn(d)->grid_rows = Spawn(d)->grid_columns = Spawn(d)->grid_depth = 2;
    SetNodes(Graph(d, embEmitterGraph_overtime_velocity), {1});
    Props(d)->emission_direction = variant % 6;
    Particle(d)->flags = variant % 4;
    if (type == embEmissionType_path) AddPath(d);
    return d;
  }

  // Builds 12 types times 6 variants, 72 documents. The paired emitter comes from the caller
  // because its hash has to exist before the first pairing.
  void SweepEmitters(emb_effect_descriptor *effect, emb_effect_descriptor *paired) {
    for (uint32_t type = 0; type < 12; ++type) {
      for (uint32_t variant = 0; variant < 6; ++variant) {
        emb_effect_descriptor *d = Emitter(effect, type, variant);
        // Odd variants fill the area and spawn on a grid in random order, even ones use the
        // uniform distribution. Each type is so described both ways.
        bool odd = variant % 2 == 1;
        if (odd)
          d->property_flags |= embPropertyFlag_fill_area | embPropertyFlag_spawn_on_grid |
                               embPropertyFlag_grid_spawn_random | embPropertyFlag_relative_position;
        else
          d->property_flags |= embPropertyFlag_uniform_distribution;
        d->emitter_flags |= embEmitterFlag_use_spawn_ratio;
        // Open ends apply to an Area without fill; a grid on a round shape
        // only without fill.
        if (type == embEmissionType_area && !odd) d->emitter_flags |= embEmitterFlag_area_open_ends;
        if (variant == 4 && (type == embEmissionType_cylinder || type == embEmissionType_disc))
          d->property_flags |= embPropertyFlag_spawn_on_grid;
        // Variants 2, 3 and 4 turn on edge traversal with end behaviour 0, 1 and 2. Variant 5 uses
        // the path as a trajectory instead, so no emitter here has both.
        if (variant >= 2 && variant < 5) {
          d->emitter_flags |= embEmitterFlag_edge_traversal;
          Props(d)->end_behaviour = variant - 2;
        } else if (variant == 5) {
          d->emitter_flags |= embEmitterFlag_use_path_as_trajectory;
          SetNodes(Graph(d, embEmitterGraph_variation_path_trajectory_scale), {1});
        }
        // One variant is paired and the other five are not, so the type that spawns from another
        // emitter gives both the sentence with a name and the one without.
        if (variant == 1) Spawn(d)->paired_emitter_hash = paired->path_hash;
        // Variant 5 is odd and was given the random grid order above. Taking it back leaves a grid
        // with the plain order, which no other odd variant has, so this has to come after the
        // flags are set.
        if (variant == 5)
          d->property_flags &= ~(embPropertyFlag_grid_spawn_random | embPropertyFlag_grid_spawn_clockwise);
        // Two bitmap variants get the spawn map and four go without, which again covers both
        // sentences. The hash is filled in by the test body before this sweep runs.
        if (type == embEmissionType_bitmap && variant < 2) Spawn(d)->spawn_map_hash = spawn_map_;
        // Variant 3 has a width that changes and an arc with an offset. The others hold the width
        // at 2, since the neutral 1 x 1 x 1 gives no area size line.
        if (variant == 3) {
          SetNodes(Graph(d, embEmitterGraph_property_emitter_width), {1, 2});
          SetNodes(Graph(d, embEmitterGraph_property_arc_size), {1});
          SetNodes(Graph(d, embEmitterGraph_property_arc_offset), {1});
        } else {
          SetNodes(Graph(d, embEmitterGraph_property_emitter_width), {2});
        }
        Add(d);
      }
    }
  }

  void SweepEmitterOptions(emb_effect_descriptor *effect) {
    for (uint32_t variant = 0; variant < 4; ++variant) {
      emb_effect_descriptor *d = Emitter(effect, embEmissionType_ellipse, variant);
      emitter_notes[d] = 0x1E;
      Spawn(d)->layer = 1;
      d->core.loop_length = 100;
      d->core.delay_spawning = 10;
      d->emitter_flags |= embEmitterFlag_orient_to_camera;
      d->property_flags |= embPropertyFlag_relative_position | embPropertyFlag_single;
      // The handle offset on the next line is set together with clearing the automatic centring,
      // so the handle is described with its own position.
      d->property_flags &= ~embPropertyFlag_emitter_handle_auto_center;
      d->emitter_handle_x = 1;
      Spawn(d)->spawn_amount_variation = 2;
      // Three endings for a single emitter: variant 0 has a decay and no limit, variant 1 a limit
      // and no decay, and variants 2 and 3 have neither.
      Spawn(d)->single_decay_amount = variant == 0 ? 3 : 0;
      Spawn(d)->single_shot_limit = variant == 1 ? 2 : 0;
      SetImage(d, "a.png", 4);
      // Only the first two variants animate their image; the other two have the same image without
      // animation.
      if (variant < 2)
        d->property_flags |= embPropertyFlag_image_animate | embPropertyFlag_image_reverse_animation |
                             embPropertyFlag_image_play_once | embPropertyFlag_image_random_start_frame;
      Props(d)->angle_setting = embAngleSetting_random_roll;
      // Gives 1, 2, 3 and 1. Distribution 0 is left out on purpose of the formula, because a
      // random distribution writes no lines.
      Props(d)->roll_distribution = 1 + variant % 3;
      Props(d)->roll_jitter = 0.5f;
      Props(d)->roll_bits = 1;
      SetNodes(Graph(d, embEmitterGraph_property_emission_range), {1});
      SetNodes(Graph(d, embEmitterGraph_property_emission_pitch), {1});
      SetNodes(Graph(d, embEmitterGraph_property_splatter), {1});
      Props(d)->emission_distribution = 1;
      // Ring and spiral are given to separate variants and the remaining two have neither bit. The
      // casts give all three branches one type.
      Props(d)->emission_bits = variant == 1   ? uint32_t(embEmissionBit_ring)
                                : variant == 2 ? uint32_t(embEmissionBit_spiral)
                                               : 0u;
      for (uint32_t g = 0; g < embTransformGraph_count; ++g) SetNodes(Transform(d, g), {1});
      // The four variants give force kinds 0 to 3. The returned index is part of the key for the
      // force's notes, since an emitter can have several forces.
      uint32_t k = AddForce(d, variant % 5);
      force_notes[{d, k}] = 0x8E0;
      Props(d)->forces[k].space = variant % 3;
      Add(d);
    }
  }

  void SweepPaths(emb_effect_descriptor *effect) {
    for (uint32_t variant = 0; variant < 2; ++variant) {
      emb_effect_descriptor *d = Emitter(effect, embEmissionType_path, variant);
      // The path exists at this point because Emitter adds one for the path type; for other types
      // that helper leaves it out.
      emb_emitter_path *p = emb__get_descriptor_path(d);
      p->flags |= 0x30;
      // The two variants differ in their extrusion type, 0 and 1, and share the rotation,
      // extrusion and sampling settings.
      p->extrusion_type = int32_t(variant);
      p->rotation_range = 1;
      p->rotation_lifetime = 10;
      SetNodes(Graph(d, embEmitterGraph_property_arc_size), {1});
      SetNodes(Graph(d, embEmitterGraph_property_extrusion), {1});
      d->emitter_flags |= embEmitterFlag_alt_color_lifetime_sampling | embEmitterFlag_alt_velocity_lifetime_sampling;
      Add(d);
    }
  }

  // Covers the sentences about how particles live, grow, move, spin and look, on a plain point
  // emitter. The loop over the graphs comes first and single graphs are overwritten afterwards, so
  // the order of these blocks matters.
  void SweepBehaviour(emb_effect_descriptor *effect) {
    for (uint32_t variant = 0; variant < 4; ++variant) {
      emb_effect_descriptor *d = Emitter(effect, embEmissionType_point, variant == 3 ? 1 : 3);
      bool varies = variant % 2 == 0;
      // Writes a graph that runs from a to b in variants 0 and 2 and one held at b in variants 1
      // and 3. One call can so reach both the changing and the held form of a sentence.
      auto set = [&](uint32_t g, float a, float b) {
        SetNodes(Graph(d, g), varies ? std::vector<float>{a, b} : std::vector<float>{b});
      };
      // Variants 0 and 2 run from 0.5 to 3, variant 1 holds 0.7 and variant 3 holds 3. Values on
      // both sides of 1 matter because scale sentences word a reduction and an increase
      // differently, as heat response does with dimming and boosting.
      for (uint32_t g : {embEmitterGraph_base_life,
                         embEmitterGraph_variation_life,
                         embEmitterGraph_base_width,
                         embEmitterGraph_base_height,
                         embEmitterGraph_variation_width,
                         embEmitterGraph_variation_height,
                         embEmitterGraph_overtime_width,
                         embEmitterGraph_overtime_height,
                         embEmitterGraph_overtime_stretch,
                         embEmitterGraph_overtime_velocity,
                         embEmitterGraph_overtime_velocity_adjuster,
                         embEmitterGraph_base_weight,
                         embEmitterGraph_variation_weight,
                         embEmitterGraph_overtime_weight,
                         embEmitterGraph_overtime_red,
                         embEmitterGraph_overtime_blendfactor,
                         embEmitterGraph_overtime_heat_response,
                         embEmitterGraph_overtime_intensity,
                         embEmitterGraph_overtime_alpha_sharpness,
                         embEmitterGraph_overtime_curved_alpha,
                         embEmitterGraph_variation_amount})
        set(g, 0.5f, variant == 1 ? 0.7f : 3.0f);
      // Adding the axis to the pitch entry relies on the three spin graphs of each group standing
      // next to each other in the enum. Inserting an entry between them would make this write to
      // the wrong graph.
      for (uint32_t axis = 0; axis < 3; ++axis) {
        set(embEmitterGraph_base_pitch_spin + axis, 0, 1);
        set(embEmitterGraph_variation_pitch_spin + axis, 0, 1);
        set(embEmitterGraph_overtime_pitch_spin + axis, 1, 2);
      }
      // The base amount falls from 5 to 0 in variant 0, is 0 in variant 1, rises from 1 to 4 in
      // variant 2 and is held at 4 in variant 3. In variant 1 the variation is also set to 0,
      // replacing the value from the loop above, so that emitter has no amount at all.
      SetNodes(Graph(d, embEmitterGraph_base_amount), variant == 0 ? std::vector<float>{5, 0} : std::vector<float>{4});
      if (variant == 1) SetNodes(Graph(d, embEmitterGraph_base_amount), {0});
      if (variant == 2) SetNodes(Graph(d, embEmitterGraph_base_amount), {1, 4});
      if (variant == 1) SetNodes(Graph(d, embEmitterGraph_variation_amount), {0});
      if (variant == 3) d->property_flags |= embPropertyFlag_random_color;
      d->property_flags |= embPropertyFlag_exclude_from_global_hue;
      // The first two variants describe width and height apart and the last two as one size. Each
      // pair has one variant with changing graphs and one with held graphs.
      if (variant < 2)
        d->emitter_flags &= ~(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
      else
        d->emitter_flags |= embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size;
      // Red is given a fall from 1 to 0, replacing the held value from the loop above, in the
      // variant that also picks random colours.
      if (variant == 3) SetNodes(Graph(d, embEmitterGraph_overtime_red), {1, 0});
      if (variant == 2) {
        emb_graph *w = Graph(d, embEmitterGraph_overtime_width);
        // Amplitude and frequency both have to be other than 0, or the oscillator wouldn't count
        // and the width would be described by its nodes.
        w->flags |= embGraphFlag_oscillator, w->oscillator_amplitude = w->oscillator_frequency = 1;
      }
      // Variant 3 keeps a drag variation with no half life, while the others have both.
      Props(d)->drag_half_life = variant == 3 ? 0.0f : 1.0f;
      Props(d)->drag_variation = 0.5f;
      Props(d)->spawn_distance_spacing = 0.1f;
      Props(d)->spawn_distance_max_rate = 10;
      emb__get_descriptor_graph_set(d)->color_interpolation_mode = 1 + variant % 3;
      hues[d] = 10;
      Add(d);
    }
  }

  // Covers the force sentences with five emitters. Each ends up with seven forces: one noise
  // force, one wind of strength 0 and one force of each of the five kinds.
  void SweepForces(emb_effect_descriptor *effect) {
    for (uint32_t variant = 0; variant < 5; ++variant) {
      emb_effect_descriptor *d = Emitter(effect, embEmissionType_point, 0);
      d->core.loop_length = variant == 0 ? 0.0f : 100.0f;
      // Graphs change in variants 0 and 2 only. Variant 4 is even but excluded, so it holds them
      // like 1 and 3.
      bool varies = variant % 2 == 0 && variant != 4;
      auto set = [&](uint32_t g, float a, float b) {
        SetNodes(Graph(d, g), varies ? std::vector<float>{a, b} : std::vector<float>{b});
      };
      set(embEmitterGraph_overtime_velocity_turbulance, 1, 2);
      set(embEmitterGraph_variation_noise_resolution, 1, 2);
      set(embEmitterGraph_overtime_noise_resolution, 1, 2);
      set(embEmitterGraph_overtime_motion_randomness, 1, 2);
      set(embEmitterGraph_variation_motion_randomness, 1, 2);
      Props(d)->noise_speed_bias = variant % 2 ? 0.5f : -0.5f;
      Spawn(d)->base_noise_step_x = 1;
      Spawn(d)->noise_offset_variation = 1;
      uint32_t n = AddForce(d, embForceKind_noise);
      // The table gives the noise algorithm for each variant, so it needs one entry per variant;
      // raising the loop limit without extending it would read past its end.
      Props(d)->forces[n].noise_algorithm = std::vector<uint32_t>{1, 2, 3, 4, 1}[variant];
      Props(d)->forces[n].radius = variant == 0 ? 1.0f : 0.0f;
      // The skipped forms, then one working force of every kind.
      uint32_t zero = AddForce(d, embForceKind_wind);
      Props(d)->forces[zero].strength = 0;
      for (uint32_t kind = 0; kind < 5; ++kind) {
        uint32_t k = AddForce(d, kind);
        // The reference is taken after AddForce and used only in this round, so it never outlives
        // the next AddForce call.
        emb_force &f = Props(d)->forces[k];
        // Variant 1 takes away both the radius and the direction, which leads to the sentences for
        // forces that lack what they need. The other variants have a radius of 2 and point along
        // x.
        f.radius = variant == 1 ? 0.0f : 2.0f;
        f.direction[0] = variant == 1 ? 0.0f : 1.0f;
        f.axis[1] = 1;
        f.thickness = kind == embForceKind_shockwave ? 10.0f : f.thickness;
        f.space = variant % 3;
        // Only variant 2 has a positive strength. The sign changes the wording, as with attract,
        // which pulls towards its origin at a negative strength.
        f.strength = variant == 2 ? 3.0f : -3.0f;
        f.delay = 10;
        // The ratios take both signs, the fluctuation is below, at and above 1, and the speed is
        // fast, negative and 0, each in a different variant, so that the vortex sentences meet
        // each of these ranges.
        if (kind == embForceKind_vortex) {
          f.radial_ratio = variant == 2 ? 1.0f : -1.0f;
          f.axial_ratio = 1;
          f.fluctuation = variant == 2 ? 1.0f : variant == 3 ? 2.0f : 0.5f;
          f.fluctuation_speed = variant == 4 ? 0.0f : (variant == 3 ? -1.0f : 10.0f);
        }
      }
      Add(d);
    }
  }

  // Covers the ribbon sentences with five variants and one quiet ribbon at the end. Variant 4 goes
  // into the effect with user spawn locations, so that effect's flag has to be set before the
  // call.
  void SweepRibbons(emb_effect_descriptor *effect, emb_effect_descriptor *user_effect) {
    for (uint32_t variant = 0; variant < 5; ++variant) {
      emb_effect_descriptor *d = AddRibbon(variant == 4 ? user_effect : effect, "R");
      bool varies = variant % 2 == 0;
      // One emission type per variant, so this table too has to grow with the loop limit. Type 3
      // comes twice: with fill in the first effect and without it in the user effect.
      Spawn(d)->emission_type = std::vector<uint32_t>{0, 1, 3, 4, 3}[variant];
      if (variant == 1) d->property_flags |= embPropertyFlag_fill_area;
      if (variant == 2) d->property_flags |= embPropertyFlag_fill_area;
      d->ribbon_flags |= embRibbonFlag_ribbon_orient_to_surface_normal | embRibbonFlag_ribbon_noise |
                         embRibbonFlag_ribbon_lag | embRibbonFlag_ribbon_path_morph;
      // Variant 1 is the only one not placed relative to its effect, which gives the other form of
      // that sentence.
      if (variant != 1) d->property_flags |= embPropertyFlag_relative_position;
      if (variant == 3) d->property_flags |= embPropertyFlag_single | embPropertyFlag_random_color;
      d->property_flags |= embPropertyFlag_exclude_from_global_hue;
      d->emitter_flags |= embEmitterFlag_orient_to_camera;
      d->core.loop_length = 10;
      d->core.delay_spawning = 10;
      Spawn(d)->spawn_amount_variation = 1;
      Spawn(d)->single_shot_limit = 1;
      Ribbon(d)->ribbon_shader_type = variant % 3;
      Ribbon(d)->ribbon_noise_algorithm = variant == 0 ? 4 : 2;
      Ribbon(d)->ribbon_noise_frequency = 2;
      Ribbon(d)->ribbon_noise_octaves = 2;
      Ribbon(d)->ribbon_noise_speed = variant == 2 ? 0.0f : 2.0f;
      Ribbon(d)->ribbon_noise_lock_rate = 1;
      Ribbon(d)->ribbon_noise_phase_range = 2;
      emb_emitter_path *p = AddPath(d);
      p->flags |= 0x30;
      p->handle_y = 1;
      p->rotation_range = 1;
      // Variant 0 uses distribution 0, which writes no lines, and the others use 2.
      p->rotation_distribution = variant == 0 ? 0 : 2;
      SetImage(d, "r.png", 3);
      if (variant == 0)
        d->property_flags |= embPropertyFlag_image_animate | embPropertyFlag_image_reverse_animation |
                             embPropertyFlag_image_play_once | embPropertyFlag_image_random_start_frame;
      auto set = [&](uint32_t g, float a, float b) {
        SetNodes(Graph(d, g), varies ? std::vector<float>{a, b} : std::vector<float>{b});
      };
      // Writes every ribbon graph at once: variants 0 and 4 run from 0.5 to 2, variant 2 from 0.5
      // to 0, and variants 1 and 3 hold 2. The overrides below have to follow, or this loop would
      // undo them.
      for (uint32_t g = 0; g < embRibbonGraph_count; ++g) set(g, 0.5f, variant == 2 ? 0.0f : 2.0f);
      // Variant 2 has a noise speed of 0, so a held amount of 1 makes a noise that is present but
      // doesn't move.
      if (variant == 2) SetNodes(Graph(d, embRibbonGraph_overtime_noise_amount), {1});
      // The lag flag stays on while its amount is 0, so the option is enabled without an effect.
      if (variant == 3) SetNodes(Graph(d, embRibbonGraph_overtime_lag_amount), {0});
      for (uint32_t g = 0; g < embTransformGraph_count; ++g) SetNodes(Transform(d, g), {1});
      if (variant == 0) Ribbon(d)->ribbon_segment_count = 64;
      hues[d] = 5;
      Add(d);
    }
    // A still noise, a resting morph, random colours and an endless single.
    emb_effect_descriptor *d = AddRibbon(effect, "Still");
    d->ribbon_flags |= embRibbonFlag_ribbon_noise | embRibbonFlag_ribbon_path_morph;
    d->property_flags |= embPropertyFlag_random_color | embPropertyFlag_single;
    Ribbon(d)->ribbon_noise_speed = 0;
    AddPath(d);
    // Unlike in the loop above, only these two graphs are set, so the others stay as AddRibbon
    // left them and the morph has nothing that moves it.
    SetNodes(Graph(d, embRibbonGraph_overtime_noise_amount), {1});
    SetNodes(Graph(d, embRibbonGraph_overtime_red), {1, 0});
    Add(d);
  }

  // Graph shapes of every kind through the weight and appearance sentences.
  void SweepShapes(emb_effect_descriptor *effect) {
    emb_effect_descriptor *d = Emitter(effect, embEmissionType_point, 0);
    // These node lists give the phrase forms the other sweeps don't aim at: {1, -1, 1} drops
    // between equal ends, {0, 2, -2, 0} swings to both sides, and the overtime weight oscillates
    // around 1.
    SetNodes(Graph(d, embEmitterGraph_base_weight), {1, -1, 1});
    SetNodes(Graph(d, embEmitterGraph_variation_weight), {0, 2, -2, 0});
    emb_graph *overtime = Graph(d, embEmitterGraph_overtime_weight);
    SetNodes(overtime, {1, 1});
    overtime->flags |= embGraphFlag_oscillator;
    overtime->oscillator_amplitude = overtime->oscillator_frequency = 1;
    // The two nodes differ, so the graph isn't a held one, but the difference is within the
    // tolerance of the phrase and the text reads as starting and ending at the same value.
    SetNodes(Graph(d, embEmitterGraph_overtime_blendfactor), {0.5f, 0.5001f});
    SetNodes(Graph(d, embEmitterGraph_overtime_alpha_sharpness), {0.3f});
    d->emitter_flags |= embEmitterFlag_lifetime_uniform_size;
    SetNodes(Graph(d, embEmitterGraph_overtime_width), {1, 2});
    Add(d);
  }

  // The golden documents count as fixtures too.
  void AddGoldenDocuments() {
    // Climbs from editor/insights back to the root and down into the tests. If the folder isn't
    // there, the iterator throws and the test fails.
    std::string folder = SourceFolder() + "/../../tests/editor/insights/golden";
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      all_ += text.str();
    }
  }

  // Hash of the spawn map the bitmap emitters use. It is 0 until the test body adds the map.
  uint64_t spawn_map_ = 0;
};

// First gathers all the text, then reads the generator's sources and looks for each sentence
// template in it. A new sentence in the generator therefore fails this test until some sweep or
// golden document produces it.
TEST_F(InsightsCoverageTest, EveryTemplateIsProduced) {
  const uint8_t pixels[16] = {0, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 0};
  spawn_map_ = emb__add_spawn_map(library, pixels, 4, 4);
  // A hash of 0 means the map wasn't added, and the sweeps would then build bitmap emitters
  // without an image, so the test stops here.
  ASSERT_NE(spawn_map_, 0u);
  AddGoldenDocuments();
  SweepEffects();
  emb_effect_descriptor *effect = AddEffect("Sweep");
  // Set on the parent effect before any emitter document is built, so the emitters' text can take
  // the effect's noise scale into account.
  SetNodes(Graph(effect, embEffectGraph_global_noise), {2});
  emb_effect_descriptor *paired = AddEmitter(effect, "Paired");
  SweepEmitters(effect, paired);
  SweepEmitterOptions(effect);
  SweepPaths(effect);
  SweepBehaviour(effect);
  SweepForces(effect);
  emb_effect_descriptor *user = AddEffect("User");
  user->effect_flags |= embEffectFlag_user_spawn_locations;
  SweepRibbons(effect, user);
  SweepShapes(effect);
  emb_effect_descriptor *fx = AddEffect("Notes");
  // Builds a nested tree from the inside out: emitter One in Notes, effect Sub below One, and
  // emitter Two in Sub.
  AddEmitter(AddEffect("Sub", AddEmitter(fx, "One")), "Two");
  emb_stream *notes = NewStream();
  // The default notes are written for the effect and again for its first child, the emitter One,
  // since the two kinds of item can have different texts.
  DefaultAuthorNotes(notes, fx);
  DefaultAuthorNotes(notes, fx->children[0]);
  all_ += Text(notes);

  std::vector<std::string> missing;
  // Only .cpp files directly in the folder are read. The iterator doesn't enter subfolders, and
  // templates kept in a header wouldn't be checked.
  for (const auto &entry : std::filesystem::directory_iterator(SourceFolder())) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream source;
    source << in.rdbuf();
    for (const std::string &literal : Literals(source.str())) {
      // Sentence templates and the phrases that fill them; keys, names and
      // headings are short or have no space.
      if (literal.size() < 24 || literal.find(' ') == std::string::npos) continue;
      // These are the keys of force links. They are long enough to pass the length test, but they
      // name a setting and are no sentence.
      if (literal.find("emitter_forces:") == 0) continue;
      // Failures are collected with their file name instead of stopping at the first, so one run
      // lists every template that still needs a fixture.
      if (!Produced(all_, Pieces(literal))) missing.push_back(entry.path().filename().string() + ": " + literal);
    }
  }
  std::string list;
  for (const std::string &m : missing) list += "  " + m + "\n";
  EXPECT_TRUE(missing.empty()) << missing.size() << " templates never produced:\n" << list;
}

}  // namespace
