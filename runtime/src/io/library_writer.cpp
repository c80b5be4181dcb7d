// The library text writer: the lines of every part of a library, appended to
// an emb_stream, and the composer of whole documents.
#include <cstdarg>
#include <cstring>

#include "core/invariant.h"
#include "emberloom/library_text.h"
#include "emberloom/records.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "io/io_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"

namespace {

// Collects the result of every appended line: a stream that could not grow
// makes the whole write report false.
struct line_sink {
  // The stream belongs to the caller. Nested writers build their own line_sink over the same
  // stream, so their lines land in call order, and each hands its result back through a bool that
  // the outer sink folds into ok.
  emb_stream *stream;
  // Starts true and can only fall to false, because each update ANDs the new result with the old
  // value.
  bool ok;
};

// The append stands on the left of &&, so it runs even when an earlier line has failed; swapping
// the operands would silently stop the output after the first failure. The sink argument is
// evaluated more than once, so pass a plain variable. The expansion is one parenthesised
// expression, which lets it stand unbraced between if and else.
#define EMB_LINE(sink, ...) ((sink).ok = ((sink).stream->AppendLine(__VA_ARGS__) != nullptr) && (sink).ok)

// Returns the masked bit itself, not 0 or 1. A set flag whose bit is 0x4 is written as 4 and a
// clear one as 0, so whoever reads the text must test for nonzero instead of comparing with 1.
inline int flag(uint32_t word, uint32_t bit) { return int(word & bit); }
// uint64_t is unsigned long on some platforms, which does not match %llu in a variadic call. The
// cast makes the argument type right everywhere.
inline unsigned long long wide(uint64_t value) { return static_cast<unsigned long long>(value); }

// A whole number held in a float (frame counts and sizes), as an int that
// printf can take: NaN and negatives give 0, huge values the int maximum.
int whole(float value) {
  // Written as a negated >= on purpose: a comparison with NaN is false, so NaN takes this branch
  // together with the negatives. The form value < 0.0f would let NaN through to the cast.
  if (!(value >= 0.0f)) return 0;
  // 2147483520 is the largest float below 2^31, as floats of that size are 128 apart. The next one
  // up is 2^31 itself, which int cannot hold and whose conversion is undefined, so everything from
  // here on gives the int maximum.
  if (value >= 2147483520.0f) return 2147483647;
  // The cast drops any fraction: 63.9 gives 63.
  return int(value);
}

// Characters a name cannot hold: they end or split the line it stands in.
bool breaks_line(char c) { return c == '\r' || c == '\n' || c == '=' || c == ','; }

// A name made safe for one field of a line: every character that would end
// or split the line becomes a space.
template <uint32_t N>
void safe_name(char (&out)[N], const char *name) {
  // N is deduced from the array, so out must be a real char array and not a pointer. The test n +
  // 1 < N keeps the last slot for the terminator, and a longer name is cut there. Each character
  // is replaced one for one, so "a=b,c" becomes "a b c" with its length unchanged. A null name
  // gives an empty string.
  uint32_t n = 0;
  for (const char *p = name ? name : ""; *p && n + 1 < N; ++p) out[n++] = breaks_line(*p) ? ' ' : *p;
  out[n] = '\0';
}

emb_effect_library *library_of(const emb_effect_descriptor *d) { return d ? d->library : nullptr; }

emb_graph_set *graph_set_at(emb_effect_library *library, uint32_t index) {
  return emb__get_library_graph_set(library, index);
}

emb_emitter_path *path_at(emb_effect_library *library, uint32_t index) {
  // EMB_NO_INDEX marks a descriptor without a path and must be caught before the lookup. The null
  // result is what makes the block writers leave the path lines out.
  if (!library || index == EMB_NO_INDEX) return nullptr;
  return library->emitter_paths.at(index);
}

bool is_visible(const emb_effect_descriptor *d) {
  // emb__is_descriptor has to come first, because the flags are read through d only after it has
  // passed. The walkers here call this before looking at a descriptor's children, so hiding one
  // descriptor also hides everything below it.
  return emb__is_descriptor(d) && !(d->property_flags & embPropertyFlag_hidden);
}

// An effect below another effect: its main graph set is its root effect's and
// is written with the root.
bool is_sub_effect(const emb_effect_descriptor *d) {
  // An effect directly inside a folder counts as a root effect, as does one with no parent. Only
  // an effect whose parent is something other than a folder is a sub-effect.
  return d->type == embDescriptorType_effect && d->parent && d->parent->type != embDescriptorType_folder;
}

bool stream_set_nodes(const emb_effect_descriptor *d, const emb_graph_set *set, emb_stream *stream) {
  // A missing set is not an error: it writes nothing and reports success, so callers can pass the
  // result of a lookup straight in.
  if (!set) return true;
  bool ok = true;
  for (const emb_graph &graph : set->graphs) {
    const emb_str64 name = emb__get_graph_type_name(graph.type);
    // A graph type without a name has no key a line could start with, so it is passed over without
    // counting as a failure.
    if (name.empty()) continue;
    // The call comes before && ok so that the remaining graphs are still written after one has
    // failed.
    ok = emb__stream_graph_nodes(name.c_str(), d, &graph, stream) && ok;
  }
  return ok;
}

bool stream_set_settings(const emb_effect_descriptor *d, const emb_graph_set *set, emb_stream *stream) {
  if (!set) return true;
  bool ok = true;
  for (const emb_graph &graph : set->graphs) {
    const emb_str64 name = emb__get_graph_type_name(graph.type);
    // Skips the same graphs as stream_set_nodes, so a graph has either both node and settings
    // lines or neither.
    if (name.empty()) continue;
    ok = emb__stream_graph_settings(name.c_str(), d, &graph, stream) && ok;
  }
  return ok;
}

// Whether a transform graph's settings are the ones a reader gives the graph
// at that position when no settings line names it.
bool has_reader_default_settings(const emb_graph &graph, uint32_t position) {
  uint32_t count = 0;
  const emb_graph_layout_entry *layout = emb__get_graph_set_layout(embGraphSetKind_transform, &count);
  // A graph that does not match the layout at its position has no known default. Answering false
  // makes the caller write its settings line, which is the choice that loses nothing.
  if (!layout || position >= count || graph.type != layout[position].type) return false;
  // Instead of keeping a second table of default values, this builds a throwaway graph from the
  // layout entry and compares against that. The steps build on each other: clear the memory,
  // initialise, then reset with the entry's default value and setup class.
  emb_graph fresh;
  std::memset(static_cast<void *>(&fresh), 0, sizeof fresh);
  emb__init_graph(&fresh, emb_graph_node_bucket_size);
  emb__reset_graph(&fresh, layout[position].default_value, layout[position].setup_class, false);
  // Only these three flags appear in a settings line. Other flag bits are masked out of the
  // comparison, since a difference in them could not be expressed by writing the line. A flag
  // newly added to emb__stream_graph_settings must be added here too, or a graph differing only in
  // that flag would be left out.
  constexpr uint32_t kWritten = embGraphFlag_bezier | embGraphFlag_multi_node | embGraphFlag_oscillator;
  // The floats are compared exactly, so the smallest difference from the default gets the line
  // written. The result is kept in a variable because fresh still has to be freed before
  // returning.
  const bool same =
      fresh.easing_type == graph.easing_type && (fresh.flags & kWritten) == (graph.flags & kWritten) &&
      fresh.oscillator_type == graph.oscillator_type && fresh.oscillator_frequency == graph.oscillator_frequency &&
      fresh.oscillator_amplitude == graph.oscillator_amplitude &&
      fresh.oscillator_offset_x == graph.oscillator_offset_x && fresh.oscillator_offset_y == graph.oscillator_offset_y;
  emb__free_graph(&fresh);
  return same;
}

// The settings block of an effect's transform graphs: only the lines a reader
// needs (settings other than its defaults), and no block when none is needed.
void stream_effect_transform_settings(line_sink &sink, const emb_effect_descriptor *effect,
                                      const emb_graph_set *transform) {
  if (!transform) return;
  // The begin line is held back until the first graph that needs a settings line, and the end line
  // depends on the same variable, so the two always come as a pair or not at all.
  bool open = false;
  for (uint32_t i = 0; i < transform->graphs.size; ++i) {
    const emb_graph &graph = transform->graphs.data[i];
    const emb_str64 name = emb__get_graph_type_name(graph.type);
    // The index i counts all graphs in the set, including those skipped here, because
    // has_reader_default_settings uses it as the position in the transform layout. Numbering only
    // the written graphs would compare against the wrong entries.
    if (name.empty() || has_reader_default_settings(graph, i)) continue;
    if (!open) EMB_LINE(sink, "%u", uint32_t(embTextCode_graph_settings_begin));
    open = true;
    sink.ok = emb__stream_graph_settings(name.c_str(), effect, &graph, sink.stream) && sink.ok;
  }
  if (open) EMB_LINE(sink, "%u", uint32_t(embTextCode_graph_settings_end));
}

// "%.6f" without its trailing zeros, keeping one digit after the point.
void trimmed_float(char (&out)[64], float value) {
  int n = emb__snprintf(out, sizeof out, "%.6f", double(value));
  // The largest float needs 47 characters in this format (sign, 39 digits, point, six decimals),
  // so a finite value fits in 64. The test covers a formatter that reports an error, in which case
  // the text becomes "0.0" instead of whatever is in the buffer.
  if (n <= 0 || n >= int(sizeof out)) {
    out[0] = '0', out[1] = '.', out[2] = '0', out[3] = '\0';
    return;
  }
  const char *point = std::strchr(out, '.');
  // Infinities and NaN print as words without a point; they have no zeros to trim and are left as
  // they are.
  if (!point) return;
  // For "1.500000" the point is at index 1, so keep is 3 and n falls from 8 to 3, giving "1.5".
  // "2.000000" stops at the same limit as "2.0", while "0.250000" stops earlier, at the 5, as
  // "0.25".
  int keep = int(point - out) + 2;  // the point and one digit
  while (n > keep && out[n - 1] == '0') --n;
  out[n] = '\0';
}

bool code_line(line_sink &sink, uint32_t code) {
  // A marker line holds nothing but the decimal code. The return value is the sink's whole result
  // so far, not just this line's, and callers may ignore it because the sink remembers it.
  EMB_LINE(sink, "%u", code);
  return sink.ok;
}

// The graph node block (transform graphs, then the descriptor's own) and the
// graph settings block (its own, then the transform graphs) of a descriptor.
void stream_graph_blocks(line_sink &sink, const emb_effect_descriptor *d, const emb_graph_set *main,
                         const emb_graph_set *transform) {
  // Both pairs of markers are written even when main and transform are null, so a descriptor
  // without graphs still has two empty blocks.
  code_line(sink, embTextCode_graphs_begin);
  sink.ok = stream_set_nodes(d, transform, sink.stream) && sink.ok;
  sink.ok = stream_set_nodes(d, main, sink.stream) && sink.ok;
  code_line(sink, embTextCode_graphs_end);
  code_line(sink, embTextCode_graph_settings_begin);
  sink.ok = stream_set_settings(d, main, sink.stream) && sink.ok;
  sink.ok = stream_set_settings(d, transform, sink.stream) && sink.ok;
  code_line(sink, embTextCode_graph_settings_end);
}

// A path's property lines and its node block.
void stream_path(line_sink &sink, const emb_emitter_path *path, emb_effect_library *library) {
  sink.ok = emb__stream_path_properties(path, sink.stream, library) && sink.ok;
  sink.ok = emb__stream_path_nodes(path, sink.stream, library) && sink.ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

bool emb__is_valid_library_text_name(const char *name) {
  // A null or empty name passes, as it holds no character that could break a line.
  for (const char *p = name ? name : ""; *p; ++p)
    if (breaks_line(*p)) return false;
  return true;
}

bool emb__accept_library_text_name(const char *name) {
  // Null names return here too, since the check above accepts them. The loop below reads name
  // without testing it and relies on that.
  if (emb__is_valid_library_text_name(name)) return true;
  // Shown as given, but on one line.
  char shown[emb_str256::capacity];
  // The message keeps '=' and ',' visible so the user can see what was refused; only the line
  // breaks are replaced. A name longer than the buffer is cut in the message.
  uint32_t n = 0;
  for (const char *p = name; *p && n + 1 < sizeof shown; ++p) shown[n++] = *p == '\r' || *p == '\n' ? ' ' : *p;
  shown[n] = '\0';
  emb_PrintMessage("Emberloom: \"%s\" cannot be used as a name: names may not hold '=', ',' or line breaks.", shown);
  return false;
}

void emb__library_image_entry_name(const emb_effect_library *library, const emb_image_data *image, emb_str256 *out) {
  if (!out) return;
  // Cleared first, so a null image leaves an empty name behind and not the caller's previous text.
  out->Set("");
  if (!image) return;
  const char *name = image->file_name.c_str();
  if (library) {
    // A non-empty file name recorded in the library under the image's hash takes precedence over
    // the one in the image itself. Without a library, a record or a name in that record, the
    // image's own file name stands.
    if (const emb_image_file_info *info = library->image_file_info.Find(image->hash)) {
      if (!info->file_name.empty()) name = info->file_name.c_str();
    }
  }
  char safe[emb_str256::capacity];
  // The result goes into a comma-separated image line as its last field, so it needs the same
  // cleaning as the other names. The copy also means that out keeps no pointer into the library.
  safe_name(safe, name);
  out->Set(safe);
}

// ---------------------------------------------------------------------------
// Property lines

bool emb__stream_name(const emb_effect_descriptor *descriptor, emb_stream *stream) {
  if (!EMB_INVARIANT(descriptor && stream)) return false;
  char name[emb_str64::capacity];
  // The name is cleaned when written instead of being refused, so a descriptor holding
  // "smoke,thick" is saved as "smoke thick" and the descriptor itself is left unchanged.
  safe_name(name, descriptor->name.c_str());
  line_sink sink = {stream, true};
  EMB_LINE(sink, "name=%s", name);
  return sink.ok;
}

bool emb__stream_effect_properties(const emb_effect_descriptor *effect, emb_stream *stream) {
  if (!EMB_INVARIANT(effect && stream)) return false;
  line_sink sink = {stream, true};
  // The flag lines below carry the masked bit from flag(), not 0 or 1.
  const uint32_t f = effect->effect_flags;
  EMB_LINE(sink, "draw_order_by_age=%i", flag(f, embEffectFlag_draw_order_by_age));
  EMB_LINE(sink, "draw_order_by_depth=%i", flag(f, embEffectFlag_draw_order_by_depth));
  EMB_LINE(sink, "guaranteed_draw_order=%i", flag(f, embEffectFlag_guaranteed_draw_order));
  EMB_LINE(sink, "include_in_sprite_data_export=%i", flag(f, embEffectFlag_include_in_sprite_data_export));
  EMB_LINE(sink, "user_spawn_locations=%i", flag(f, embEffectFlag_user_spawn_locations));
  EMB_LINE(sink, "sort_passes=%i", int(effect->sort_passes));
  EMB_LINE(sink, "noise_base_offset_range=%f", double(effect->noise_base_offset_range));
  EMB_LINE(sink, "loop_length=%f", double(effect->core.loop_length));
  EMB_LINE(sink, "warmup_time=%f", double(effect->warmup_time));
  // The effect version has no word of its own in the descriptor; readers drop it.
  EMB_LINE(sink, "version=%u", 0u);
  EMB_LINE(sink, "emitter_handle_x=%f", double(effect->emitter_handle_x));
  EMB_LINE(sink, "emitter_handle_y=%f", double(effect->emitter_handle_y));
  EMB_LINE(sink, "emitter_handle_z=%f", double(effect->emitter_handle_z));
  EMB_LINE(sink, "global_uniform_size=%i", flag(f, embEffectFlag_global_uniform_size));
  return sink.ok;
}

bool emb__stream_bookmarks(const emb_effect_descriptor *effect, emb_stream *stream) {
  if (!EMB_INVARIANT(effect && stream)) return false;
  line_sink sink = {stream, true};
  for (uint32_t slot = 0; slot < emb_bookmark_count; ++slot) {
    const emb_bookmark &bookmark = effect->bookmarks[slot];
    // A time of zero marks the end of the bookmarks, not just a free slot. With times 1.5, 0 and
    // 3.0, only slot 0 is written, so used slots must be packed at the front.
    if (bookmark.time == 0.0f) break;
    char name[emb_str64::capacity];
    safe_name(name, bookmark.name.c_str());
    // The slot number is part of the line, and the name comes last. Commas inside the name have
    // already become spaces, so the line splits into exactly five fields.
    EMB_LINE(sink, "bookmark,%i,%f,%i,%s", int(slot), double(bookmark.time), int(bookmark.flags), name);
  }
  return sink.ok;
}

bool emb__stream_sprite_data_settings(const emb_sprite_data_settings *settings, emb_stream *stream) {
  if (!EMB_INVARIANT(stream)) return false;
  // An effect without these settings is normal. Nothing is written and the caller's begin and end
  // markers stand next to each other.
  if (!settings) return true;
  line_sink sink = {stream, true};
  EMB_LINE(sink, "sprite_data_frames=%u", settings->frames);
  EMB_LINE(sink, "sprite_data_frame_offset=%u", settings->frame_offset);
  EMB_LINE(sink, "sprite_data_extra_frames_count=%u", settings->extra_frames_count);
  EMB_LINE(sink, "sprite_data_seed=%u", settings->seed);
  EMB_LINE(sink, "sprite_data_flags=%u", settings->flags);
  EMB_LINE(sink, "sprite_data_playback_speed=%f", double(settings->playback_speed));
  EMB_LINE(sink, "sprite_data_recording_frame_rate=%f", double(settings->recording_frame_rate));
  return sink.ok;
}

bool emb__stream_preview_camera(const emb_preview_camera_settings *camera, emb_stream *stream) {
  if (!EMB_INVARIANT(stream)) return false;
  // As with the sprite data settings, a missing camera is a success that writes no lines.
  if (!camera) return true;
  line_sink sink = {stream, true};
  EMB_LINE(sink, "preview_camera_position_x=%f", double(camera->position_x));
  EMB_LINE(sink, "preview_camera_position_y=%f", double(camera->position_y));
  EMB_LINE(sink, "preview_camera_position_z=%f", double(camera->position_z));
  EMB_LINE(sink, "preview_camera_pitch=%f", double(camera->pitch));
  EMB_LINE(sink, "preview_camera_yaw=%f", double(camera->yaw));
  EMB_LINE(sink, "preview_camera_fov=%f", double(camera->fov));
  EMB_LINE(sink, "preview_camera_floor_height=%f", double(camera->floor_height));
  // The camera's switches are turned into 0 or 1 here, unlike the flag-word lines elsewhere, which
  // carry the raw bit.
  EMB_LINE(sink, "preview_camera_isometric=%i", camera->isometric ? 1 : 0);
  EMB_LINE(sink, "preview_camera_isometric_scale=%f", double(camera->isometric_scale));
  EMB_LINE(sink, "preview_camera_hide_floor=%i", camera->hide_floor ? 1 : 0);
  EMB_LINE(sink, "preview_camera_view_mode=%i", int(camera->view_mode));
  EMB_LINE(sink, "preview_effect_z_offset=%f", double(camera->effect_z_offset));
  EMB_LINE(sink, "preview_camera_speed=%f", double(camera->speed));
  EMB_LINE(sink, "preview_attach_effect_to_camera=%i", camera->attach_effect_to_camera ? 1 : 0);
  return sink.ok;
}

// The single-shot and layer lines that particle and ribbon emitters share.
static void stream_single_shot_lines(line_sink &sink, const emb_spawn_controls *sc) {
  // Without spawn controls these keys are left out altogether. No placeholder values are written,
  // so the text does not claim settings the descriptor does not have.
  if (sc) {
    EMB_LINE(sink, "single_shot_limit=%i", int(sc->single_shot_limit));
    EMB_LINE(sink, "single_decay_amount=%i", int(sc->single_decay_amount));
    EMB_LINE(sink, "single_decay_time=%f", double(sc->single_decay_time));
    EMB_LINE(sink, "single_decay_shape=%f", double(sc->single_decay_shape));
    EMB_LINE(sink, "layer=%i", int(sc->layer));
  }
}

// The image and spawn-amount lines that particle and ribbon emitters share.
static void stream_image_and_amount_lines(line_sink &sink, const emb_effect_descriptor *d,
                                          const emb_spawn_controls *sc) {
  // sc is tested twice so that image_end_frame, which lives in the descriptor's core and is always
  // available, keeps its place between the image lines. Merging the two tests would change the
  // line order.
  if (sc) {
    EMB_LINE(sink, "image_hash=%llu", wide(sc->image_hash));
    EMB_LINE(sink, "image_start_frame=%f", double(sc->image_start_frame));
  }
  EMB_LINE(sink, "image_end_frame=%f", double(d->core.image_end_frame));
  if (sc) {
    EMB_LINE(sink, "image_frame_rate=%f", double(sc->image_frame_rate));
    EMB_LINE(sink, "paired_emitter_hash=%llu", wide(sc->paired_emitter_hash));
    EMB_LINE(sink, "spawn_amount=%i", int(sc->spawn_amount));
    EMB_LINE(sink, "spawn_amount_variation=%i", int(sc->spawn_amount_variation));
    EMB_LINE(sink, "emission_type=%i", int(sc->emission_type));
  }
}

bool emb__stream_particle_properties(const emb_effect_descriptor *emitter, const emb_spawn_controls *sc,
                                     const emb_emitter_properties *ep, uint32_t d, uint32_t e, emb_stream *stream) {
  // d holds the property flags and e the emitter flags. They come in as arguments, so the lines
  // built from them show what the caller passed and not necessarily the words stored in emitter.
  // sc and ep may be null; their lines are then left out while the others are still written.
  if (!emitter || !stream) return false;
  line_sink sink = {stream, true};
  const emb_particle_properties *pp = emb__get_particle_properties(emitter);
  // Looked up for one line at the very end, the colour interpolation mode, which is stored with
  // the graph set and not with the emitter.
  const emb_graph_set *set = emb__get_library_graph_set(emitter->library, emitter->core.graph_set_index);

  EMB_LINE(sink, "image_play_once=%i", flag(d, embPropertyFlag_image_play_once));
  EMB_LINE(sink, "image_reverse_animation=%i", flag(d, embPropertyFlag_image_reverse_animation));
  EMB_LINE(sink, "image_animate=%i", flag(d, embPropertyFlag_image_animate));
  EMB_LINE(sink, "image_random_start_frame=%i", flag(d, embPropertyFlag_image_random_start_frame));
  EMB_LINE(sink, "spawn_location_source=%i", flag(d, embPropertyFlag_spawn_location_source));
  EMB_LINE(sink, "use_color_hint=%i", flag(d, embPropertyFlag_use_color_hint));
  EMB_LINE(sink, "relative_position=%i", flag(d, embPropertyFlag_relative_position));
  EMB_LINE(sink, "run_on_gpu=%i", flag(e, embEmitterFlag_run_on_gpu));
  EMB_LINE(sink, "single=%i", flag(d, embPropertyFlag_single));
  EMB_LINE(sink, "spawn_on_grid=%i", flag(d, embPropertyFlag_spawn_on_grid));
  EMB_LINE(sink, "grid_spawn_clockwise=%i", flag(d, embPropertyFlag_grid_spawn_clockwise));
  EMB_LINE(sink, "fill_area=%i", flag(d, embPropertyFlag_fill_area));
  EMB_LINE(sink, "grid_spawn_random=%i", flag(d, embPropertyFlag_grid_spawn_random));
  EMB_LINE(sink, "uniform_distribution=%i", flag(d, embPropertyFlag_uniform_distribution));
  EMB_LINE(sink, "emitter_handle_auto_center=%i", flag(d, embPropertyFlag_emitter_handle_auto_center));
  EMB_LINE(sink, "random_color=%i", flag(d, embPropertyFlag_random_color));
  EMB_LINE(sink, "exclude_from_global_hue=%i", flag(d, embPropertyFlag_exclude_from_global_hue));
  stream_image_and_amount_lines(sink, emitter, sc);
  // The blocks that depend on ep, sc and pp are split up and interleaved so that the lines keep a
  // fixed order. Each new line must sit inside the test for the pointer it reads.
  if (ep) {
    EMB_LINE(sink, "emission_direction=%i", int(ep->emission_direction));
    EMB_LINE(sink, "noise_algorithm=%i", int(ep->noise_algorithm));
  }
  if (sc) {
    EMB_LINE(sink, "grid_rows=%f", double(sc->grid_rows));
    EMB_LINE(sink, "grid_columns=%f", double(sc->grid_columns));
    EMB_LINE(sink, "grid_depth=%f", double(sc->grid_depth));
    // The spawn map keys matter for bitmap emission only, so other emitters do not carry them.
    // These lines hold just the hash and the settings; the mask itself is written once per library
    // by emb__stream_spawn_maps and is tied to the emitter by spawn_map_hash.
    if (sc->emission_type == embEmissionType_bitmap) {
      EMB_LINE(sink, "spawn_map_hash=%llu", wide(sc->spawn_map_hash));
      EMB_LINE(sink, "spawn_map_source_hash=%llu", wide(sc->spawn_map_source_hash));
      EMB_LINE(sink, "spawn_map_source_frame=%u", sc->spawn_map_source_frame);
      EMB_LINE(sink, "spawn_map_resolution=%u", sc->spawn_map_resolution);
      EMB_LINE(sink, "spawn_map_threshold=%u", sc->spawn_map_threshold);
      EMB_LINE(sink, "spawn_map_channel=%u", sc->spawn_map_channel);
    }
  }
  EMB_LINE(sink, "delay_spawning=%f", double(emitter->core.delay_spawning));
  EMB_LINE(sink, "loop_length=%f", double(emitter->core.loop_length));
  if (ep) {
    EMB_LINE(sink, "drag_half_life=%f", double(ep->drag_half_life));
    EMB_LINE(sink, "noise_speed_bias=%f", double(ep->noise_speed_bias));
  }
  if (sc) {
    EMB_LINE(sink, "base_noise_step_x=%f", double(sc->base_noise_step_x));
    EMB_LINE(sink, "base_noise_step_y=%f", double(sc->base_noise_step_y));
    EMB_LINE(sink, "base_noise_step_z=%f", double(sc->base_noise_step_z));
    EMB_LINE(sink, "noise_offset_variation=%f", double(sc->noise_offset_variation));
  }
  if (ep) {
    EMB_LINE(sink, "spawn_impulse=%f", double(ep->spawn_impulse));
    EMB_LINE(sink, "spawn_impulse_variation=%f", double(ep->spawn_impulse_variation));
    EMB_LINE(sink, "spawn_distance_spacing=%f", double(ep->spawn_distance_spacing));
    EMB_LINE(sink, "spawn_distance_max_rate=%f", double(ep->spawn_distance_max_rate));
    EMB_LINE(sink, "drag_variation=%f", double(ep->drag_variation));
    EMB_LINE(sink, "emission_distribution=%i", int(ep->emission_distribution));
    EMB_LINE(sink, "emission_divisions=%u", ep->emission_divisions);
    EMB_LINE(sink, "emission_jitter=%f", double(ep->emission_jitter));
    // The bits for restarting steps live in their own small words in the emitter properties, not
    // in d or e.
    EMB_LINE(sink, "emission_steps_restart=%i", flag(ep->emission_bits, embEmissionBit_steps_restart));
    EMB_LINE(sink, "emission_layout=%i", int(emb__get_emission_layout(ep)));
    EMB_LINE(sink, "roll_distribution=%i", int(ep->roll_distribution));
    EMB_LINE(sink, "roll_divisions=%u", ep->roll_divisions);
    EMB_LINE(sink, "roll_jitter=%f", double(ep->roll_jitter));
    EMB_LINE(sink, "roll_steps_restart=%i", flag(ep->roll_bits, embRollBit_steps_restart));
  }
  EMB_LINE(sink, "emitter_handle_x=%f", double(emitter->emitter_handle_x));
  EMB_LINE(sink, "emitter_handle_y=%f", double(emitter->emitter_handle_y));
  EMB_LINE(sink, "emitter_handle_z=%f", double(emitter->emitter_handle_z));
  stream_single_shot_lines(sink, sc);
  if (pp) {
    EMB_LINE(sink, "image_handle_x=%f", double(pp->image_handle_x));
    EMB_LINE(sink, "image_handle_y=%f", double(pp->image_handle_y));
  }
  if (ep) {
    EMB_LINE(sink, "end_behaviour=%i", int(ep->end_behaviour));
    EMB_LINE(sink, "angle_setting=%i", int(ep->angle_setting));
  }
  EMB_LINE(sink, "angle_offset=%f", double(emitter->angle_offset));
  EMB_LINE(sink, "angle_offset_pitch=%f", double(emitter->angle_offset_pitch));
  EMB_LINE(sink, "angle_offset_yaw=%f", double(emitter->angle_offset_yaw));
  // The mask covers the two low bits together, so this is a number from 0 to 3 and not a yes or no
  // like the other flag lines.
  if (pp) EMB_LINE(sink, "billboard_option=%i", flag(pp->flags, 0x3));
  if (ep) EMB_LINE(sink, "vector_align_type=%i", int(ep->vector_align_type));
  EMB_LINE(sink, "relative_angle=%i", flag(e, embEmitterFlag_relative_angle));
  EMB_LINE(sink, "match_amount_to_grid_points=%i", flag(e, embEmitterFlag_match_amount_to_grid_points));
  EMB_LINE(sink, "wrap_single_sprite=%i", flag(e, embEmitterFlag_wrap_single_sprite));
  EMB_LINE(sink, "area_open_ends=%i", flag(e, embEmitterFlag_area_open_ends));
  EMB_LINE(sink, "edge_traversal=%i", flag(e, embEmitterFlag_edge_traversal));
  EMB_LINE(sink, "base_uniform_size=%i", flag(e, embEmitterFlag_base_uniform_size));
  EMB_LINE(sink, "lifetime_uniform_size=%i", flag(e, embEmitterFlag_lifetime_uniform_size));
  EMB_LINE(sink, "use_spawn_ratio=%i", flag(e, embEmitterFlag_use_spawn_ratio));
  EMB_LINE(sink, "alt_velocity_lifetime_sampling=%i", flag(e, embEmitterFlag_alt_velocity_lifetime_sampling));
  EMB_LINE(sink, "alt_color_lifetime_sampling=%i", flag(e, embEmitterFlag_alt_color_lifetime_sampling));
  EMB_LINE(sink, "alt_size_lifetime_sampling=%i", flag(e, embEmitterFlag_alt_size_lifetime_sampling));
  EMB_LINE(sink, "use_path_as_trajectory=%i", flag(e, embEmitterFlag_use_path_as_trajectory));
  EMB_LINE(sink, "orient_to_camera=%i", flag(e, embEmitterFlag_orient_to_camera));
  if (set) EMB_LINE(sink, "color_interpolation_mode=%i", int(set->color_interpolation_mode));
  return sink.ok;
}

bool emb__stream_ribbon_properties(const emb_effect_descriptor *ribbon, const emb_spawn_controls *sc,
                                   const emb_ribbon_properties *rp, uint32_t d, uint32_t r, emb_stream *stream) {
  // d holds the property flags and r the ribbon flags, again as passed by the caller. sc and rp
  // may be null, which drops their lines without making the write fail.
  if (!ribbon || !stream) return false;
  line_sink sink = {stream, true};
  // The parameters do not include the emitter flags, so they are read from the ribbon itself. Only
  // orient_to_camera uses them.
  const uint32_t e = ribbon->emitter_flags;
  const emb_graph_set *set = emb__get_library_graph_set(ribbon->library, ribbon->core.graph_set_index);

  EMB_LINE(sink, "image_play_once=%i", flag(d, embPropertyFlag_image_play_once));
  EMB_LINE(sink, "image_reverse_animation=%i", flag(d, embPropertyFlag_image_reverse_animation));
  EMB_LINE(sink, "image_animate=%i", flag(d, embPropertyFlag_image_animate));
  EMB_LINE(sink, "image_random_start_frame=%i", flag(d, embPropertyFlag_image_random_start_frame));
  EMB_LINE(sink, "relative_position=%i", flag(d, embPropertyFlag_relative_position));
  EMB_LINE(sink, "single=%i", flag(d, embPropertyFlag_single));
  EMB_LINE(sink, "spawn_on_grid=%i", flag(d, embPropertyFlag_spawn_on_grid));
  EMB_LINE(sink, "grid_spawn_clockwise=%i", flag(d, embPropertyFlag_grid_spawn_clockwise));
  EMB_LINE(sink, "fill_area=%i", flag(d, embPropertyFlag_fill_area));
  EMB_LINE(sink, "grid_spawn_random=%i", flag(d, embPropertyFlag_grid_spawn_random));
  EMB_LINE(sink, "emitter_handle_auto_center=%i", flag(d, embPropertyFlag_emitter_handle_auto_center));
  EMB_LINE(sink, "spawn_location_source=%i", flag(d, embPropertyFlag_spawn_location_source));
  EMB_LINE(sink, "orient_to_camera=%i", flag(e, embEmitterFlag_orient_to_camera));
  stream_image_and_amount_lines(sink, ribbon, sc);
  EMB_LINE(sink, "delay_spawning=%f", double(ribbon->core.delay_spawning));
  EMB_LINE(sink, "loop_length=%f", double(ribbon->core.loop_length));
  EMB_LINE(sink, "emitter_handle_x=%f", double(ribbon->emitter_handle_x));
  EMB_LINE(sink, "emitter_handle_y=%f", double(ribbon->emitter_handle_y));
  EMB_LINE(sink, "emitter_handle_z=%f", double(ribbon->emitter_handle_z));
  stream_single_shot_lines(sink, sc);
  if (rp) {
    EMB_LINE(sink, "ribbon_segment_count=%i", int(rp->ribbon_segment_count));
    EMB_LINE(sink, "ribbon_shader_type=%i", int(rp->ribbon_shader_type));
    EMB_LINE(sink, "ribbon_fixed_angle_normal_x=%f", double(rp->ribbon_fixed_angle_normal_x));
    EMB_LINE(sink, "ribbon_fixed_angle_normal_y=%f", double(rp->ribbon_fixed_angle_normal_y));
    EMB_LINE(sink, "ribbon_fixed_angle_normal_z=%f", double(rp->ribbon_fixed_angle_normal_z));
  }
  // The switches come from r and are written even without ribbon properties; the values that go
  // with them come from rp and are written only when it exists. That is why the rp tests are
  // broken up around these lines.
  EMB_LINE(sink, "static_ribbon=%i", flag(r, embRibbonFlag_static_ribbon));
  EMB_LINE(sink, "ribbon_path_morph=%i", flag(r, embRibbonFlag_ribbon_path_morph));
  EMB_LINE(sink, "ribbon_noise=%i", flag(r, embRibbonFlag_ribbon_noise));
  if (rp) {
    EMB_LINE(sink, "ribbon_noise_frequency=%f", double(rp->ribbon_noise_frequency));
    EMB_LINE(sink, "ribbon_noise_speed=%f", double(rp->ribbon_noise_speed));
    EMB_LINE(sink, "ribbon_noise_phase_range=%f", double(rp->ribbon_noise_phase_range));
    EMB_LINE(sink, "ribbon_noise_lock_rate=%f", double(rp->ribbon_noise_lock_rate));
    EMB_LINE(sink, "ribbon_noise_algorithm=%i", int(rp->ribbon_noise_algorithm));
    EMB_LINE(sink, "ribbon_noise_octaves=%i", int(rp->ribbon_noise_octaves));
  }
  EMB_LINE(sink, "ribbon_lag=%i", flag(r, embRibbonFlag_ribbon_lag));
  EMB_LINE(sink, "ribbon_orient_to_surface_normal=%i", flag(r, embRibbonFlag_ribbon_orient_to_surface_normal));
  if (rp) EMB_LINE(sink, "ribbon_lag_time=%f", double(rp->ribbon_lag_time));
  if (set) EMB_LINE(sink, "color_interpolation_mode=%i", int(set->color_interpolation_mode));
  return sink.ok;
}

// ---------------------------------------------------------------------------
// Paths

bool emb__stream_path_properties(const emb_emitter_path *path, emb_stream *stream, emb_effect_library *library) {
  if (!EMB_INVARIANT(stream)) return false;
  // No path means no lines and still a success.
  if (!path) return true;
  line_sink sink = {stream, true};
  const uint32_t f = path->flags;
  // These lines carry the raw bit: a set origin mode is written as 2, the node mode as 4, the
  // reverse direction as 16 and the yaw-only range as 32. path_rotation_steps_restart is the
  // exception in where it looks, taking its bit from rotation_flags.
  EMB_LINE(sink, "path_mode_origin=%i", flag(f, 0x2));
  EMB_LINE(sink, "path_mode_node=%i", flag(f, 0x4));
  EMB_LINE(sink, "path_extrusion_type=%i", int(path->extrusion_type));
  EMB_LINE(sink, "path_rotation_range=%f", double(path->rotation_range));
  EMB_LINE(sink, "path_rotation_pitch=%f", double(path->rotation_pitch));
  EMB_LINE(sink, "path_rotation_yaw=%f", double(path->rotation_yaw));
  EMB_LINE(sink, "path_rotation_lifetime=%f", double(path->rotation_lifetime));
  EMB_LINE(sink, "maximum_active_paths=%i", int(path->maximum_active_paths));
  EMB_LINE(sink, "maximum_path_cycles=%i", int(path->maximum_path_cycles));
  EMB_LINE(sink, "path_node_count=%i", int(path->node_count));
  EMB_LINE(sink, "path_rotation_stagger=%f", double(path->rotation_stagger));
  EMB_LINE(sink, "path_rotation_range_yaw_only=%i", flag(f, 0x20));
  EMB_LINE(sink, "path_rotation_steps_restart=%i", flag(path->rotation_flags, 0x1));
  EMB_LINE(sink, "path_rotation_distribution=%i", int(path->rotation_distribution));
  EMB_LINE(sink, "path_rotation_divisions=%u", path->rotation_divisions);
  EMB_LINE(sink, "path_rotation_jitter=%f", double(path->rotation_jitter));
  EMB_LINE(sink, "path_reverse_direction=%i", flag(f, 0x10));
  EMB_LINE(sink, "path_handle_x=%f", double(path->handle_x));
  EMB_LINE(sink, "path_handle_y=%f", double(path->handle_y));
  EMB_LINE(sink, "path_handle_z=%f", double(path->handle_z));
  return sink.ok;
}

bool emb__stream_path_nodes(const emb_emitter_path *path, emb_stream *stream, emb_effect_library *library) {
  if (!EMB_INVARIANT(stream)) return false;
  // A path without nodes gets no block at all, not an empty one, so the markers below always
  // enclose at least one node.
  if (!path || path->nodes.size == 0) return true;
  line_sink sink = {stream, true};
  code_line(sink, embTextCode_path_nodes_begin);
  for (const emb_path_node &node : path->nodes) {
    // Node positions use the trimmed form to keep long paths short: a node at 1, 0.25, 0 becomes
    // "1.0,0.25,0.0". The 64-byte buffers match the array size that trimmed_float takes.
    char x[64], y[64], z[64];
    trimmed_float(x, node.x);
    trimmed_float(y, node.y);
    trimmed_float(z, node.z);
    EMB_LINE(sink, "%s,%s,%s", x, y, z);
  }
  code_line(sink, embTextCode_path_nodes_end);
  return sink.ok;
}

// ---------------------------------------------------------------------------
// Forces

bool emb__stream_forces(const emb_effect_descriptor *emitter, emb_stream *stream) {
  if (!stream) return false;
  const emb_emitter_properties *ep = emitter ? emb__get_emitter_properties(emitter) : nullptr;
  // A descriptor without emitter properties has no forces, which is a success. Only a missing
  // stream is a failure.
  if (!ep) return true;
  line_sink sink = {stream, true};
  // The count is capped so that a value above the maximum cannot run past the force slots.
  // emb__stream_forces_graph_lines caps it the same way, and the two must agree, because the graph
  // names refer to the indices written here.
  const uint32_t count = ep->force_count < emb_max_forces ? ep->force_count : emb_max_forces;
  for (uint32_t i = 0; i < count; ++i) {
    const emb_force &f = ep->forces[i];
    // The casts give each field the int type that %i expects, whatever type the force stores it
    // in.
    const int index = int(i), kind = int(f.kind), space = int(f.space), flags = int(f.flags);
    // All kinds share the first six fields: index, kind, space, flags, strength and delay. What
    // follows depends on the kind, so the kind field has to be read before the rest of the line
    // can be understood. Format string and arguments must be changed together, since nothing but
    // their order ties them.
    switch (f.kind) {
      case embForceKind_wind:
        EMB_LINE(sink, "force3,%i,%i,%i,%i,%f,%f,%f,%f,%f", index, kind, space, flags, double(f.strength),
                 double(f.delay), double(f.direction[0]), double(f.direction[1]), double(f.direction[2]));
        break;
      case embForceKind_attract:
        EMB_LINE(sink, "force3,%i,%i,%i,%i,%f,%f,%f,%f,%f,%f", index, kind, space, flags, double(f.strength),
                 double(f.delay), double(f.origin[0]), double(f.origin[1]), double(f.origin[2]), double(f.radius));
        break;
      case embForceKind_vortex:
        // The longest form: after the six shared fields come origin, radius, axis, the two ratios
        // and the two fluctuation values, and then lobes and seed, which are unsigned integers and
        // need %u.
        EMB_LINE(sink, "force3,%i,%i,%i,%i,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%u,%u", index, kind, space, flags,
                 double(f.strength), double(f.delay), double(f.origin[0]), double(f.origin[1]), double(f.origin[2]),
                 double(f.radius), double(f.axis[0]), double(f.axis[1]), double(f.axis[2]), double(f.radial_ratio),
                 double(f.axial_ratio), double(f.fluctuation), double(f.fluctuation_speed), f.lobes, f.seed);
        break;
      case embForceKind_shockwave:
        EMB_LINE(sink, "force3,%i,%i,%i,%i,%f,%f,%f,%f,%f,%f,%f,%f", index, kind, space, flags, double(f.strength),
                 double(f.delay), double(f.origin[0]), double(f.origin[1]), double(f.origin[2]), double(f.radius),
                 double(f.speed), double(f.thickness));
        break;
      case embForceKind_noise:
        // The noise algorithm stands as an integer between the delay and the origin, so the
        // seventh field is %i in the middle of floats.
        EMB_LINE(sink, "force3,%i,%i,%i,%i,%f,%f,%i,%f,%f,%f,%f", index, kind, space, flags, double(f.strength),
                 double(f.delay), int(f.noise_algorithm), double(f.origin[0]), double(f.origin[1]), double(f.origin[2]),
                 double(f.radius));
        break;
      // A force of an unlisted kind writes no line, but its index is still used up, so later
      // forces keep their slot numbers.
      default: break;
    }
  }
  return sink.ok;
}

bool emb__stream_forces_graph_lines(const emb_effect_descriptor *emitter, emb_stream *stream, bool settings) {
  if (!stream) return false;
  const emb_emitter_properties *ep = emitter ? emb__get_emitter_properties(emitter) : nullptr;
  if (!ep) return true;
  bool ok = true;
  const uint32_t count = ep->force_count < emb_max_forces ? ep->force_count : emb_max_forces;
  for (uint32_t i = 0; i < count; ++i) {
    const emb_graph_set *set = emb__get_library_graph_set(emitter->library, ep->forces[i].graph_set);
    // A force whose graph set cannot be found simply has no graph lines; the other forces are
    // still written.
    if (!set) continue;
    for (const emb_graph &graph : set->graphs) {
      const emb_str64 key = emb__get_graph_type_name(graph.type);
      if (key.empty()) continue;
      emb_str256 name;
      // Forces on one emitter share the same graph types, so the force's index is added to tell
      // their lines apart: a type named "strength" on force 2 becomes "strength_2". The number is
      // the same one that starts the force's force3 line, after the tag.
      name.Setf("%s_%i", key.c_str(), int(i));
      // One loop serves both blocks, so nodes and settings use exactly the same names in the same
      // order. The call comes before && ok so that one failed graph does not hold back the rest.
      ok = (settings ? emb__stream_graph_settings(name.c_str(), emitter, &graph, stream)
                     : emb__stream_graph_nodes(name.c_str(), emitter, &graph, stream)) &&
           ok;
    }
  }
  return ok;
}

bool emb__stream_force_graphs(const emb_effect_descriptor *emitter, emb_stream *stream) {
  return emb__stream_forces_graph_lines(emitter, stream, false);
}

bool emb__stream_force_graph_settings(const emb_effect_descriptor *emitter, emb_stream *stream) {
  return emb__stream_forces_graph_lines(emitter, stream, true);
}

// ---------------------------------------------------------------------------
// Graphs

bool emb__stream_graph_nodes(const char *name, const emb_effect_descriptor *descriptor, const emb_graph *graph,
                             emb_stream *stream) {
  if (!name || !graph || !stream) return false;
  line_sink sink = {stream, true};
  // One line per node: name, frame, value, curve bit, then the left and right handle positions. A
  // graph with no nodes writes nothing and succeeds.
  const uint32_t count = emb__get_graph_node_count(graph);
  for (uint32_t n = 0; n < count; ++n) {
    const emb_graph_node *node = emb__get_graph_node(graph, n);
    if (!node) continue;
    EMB_LINE(sink, "%s,%f,%f,%i,%f,%f,%f,%f", name, double(node->frame), double(node->value),
             flag(node->flags, embGraphNodeFlag_curve), double(node->left_x), double(node->left_y),
             double(node->right_x), double(node->right_y));
  }
  return sink.ok;
}

bool emb__stream_graph_settings(const char *name, const emb_effect_descriptor *descriptor, const emb_graph *graph,
                                emb_stream *stream) {
  if (!name || !graph || !stream) return false;
  line_sink sink = {stream, true};
  // The whole graph goes on one line, with the name first and then key=value pairs split by
  // commas. This layout is why '=' and ',' cannot appear inside a name. The three switches hold
  // the masked bit, not 0 or 1.
  EMB_LINE(sink,
           "%s,easing_type=%i,use_bezier_sampling=%i,multi_node=%i,enable_oscillator=%i,oscillator_type=%i,"
           "oscillator_frequency=%f,oscillator_amplitude=%f,oscillator_offset_x=%f,oscillator_offset_y=%f",
           name, int(graph->easing_type), flag(graph->flags, embGraphFlag_bezier),
           flag(graph->flags, embGraphFlag_multi_node), flag(graph->flags, embGraphFlag_oscillator),
           int(graph->oscillator_type), double(graph->oscillator_frequency), double(graph->oscillator_amplitude),
           double(graph->oscillator_offset_x), double(graph->oscillator_offset_y));
  return sink.ok;
}

bool emb__add_graph_nodes_to_stream(const emb_effect_descriptor *descriptor, emb_stream *stream, const emb_graph *graph,
                                    bool with_name) {
  if (!graph || !stream) return false;
  // With a name the lines are those of emb__stream_graph_nodes, eight fields long. Without one,
  // the loop below writes the same seven values with no leading key, so the two field lists must
  // be kept in step.
  if (with_name) {
    const emb_str64 name = emb__get_graph_type_name(graph->type);
    return emb__stream_graph_nodes(name.c_str(), descriptor, graph, stream);
  }
  line_sink sink = {stream, true};
  const uint32_t count = emb__get_graph_node_count(graph);
  for (uint32_t n = 0; n < count; ++n) {
    const emb_graph_node *node = emb__get_graph_node(graph, n);
    if (!node) continue;
    EMB_LINE(sink, "%f,%f,%i,%f,%f,%f,%f", double(node->frame), double(node->value),
             flag(node->flags, embGraphNodeFlag_curve), double(node->left_x), double(node->left_y),
             double(node->right_x), double(node->right_y));
  }
  return sink.ok;
}

emb_stream *emb__get_graph_as_text(emb_stream *stream, const emb_effect_descriptor *descriptor, const emb_graph *graph,
                                   bool with_name) {
  if (!stream) return nullptr;
  // The previous contents are discarded, unlike the other writers here, which append.
  stream->Clear();
  // A graph that yields no line would otherwise leave nothing to terminate the text. Writing the
  // terminator first makes the stream's data readable as an empty string in that case.
  if (stream->data && stream->capacity) stream->data[0] = '\0';
  // The result of the append is not passed on, so a non-null return says only that a stream was
  // given. For a null graph the text is empty.
  emb__add_graph_nodes_to_stream(descriptor, stream, graph, with_name);
  return stream;
}

void emb__get_graph_setting_text(emb_str256 *text, const emb_graph *graph, const char *key) {
  if (!text) return;
  // Cleared before any test, so a null graph, a null key or a key that matches none of the names
  // below gives an empty string. The keys are the ones emb__stream_graph_settings writes, and the
  // flag keys give the raw bit in the same way.
  text->Set("");
  if (!graph || !key) return;
  if (std::strcmp(key, "easing_type") == 0) {
    text->Setf("%u", graph->easing_type);
  } else if (std::strcmp(key, "enable_oscillator") == 0) {
    text->Setf("%i", flag(graph->flags, embGraphFlag_oscillator));
  } else if (std::strcmp(key, "use_bezier_sampling") == 0) {
    text->Setf("%i", flag(graph->flags, embGraphFlag_bezier));
  } else if (std::strcmp(key, "multi_node") == 0) {
    text->Setf("%i", flag(graph->flags, embGraphFlag_multi_node));
  } else if (std::strcmp(key, "oscillator_type") == 0) {
    text->Setf("%i", int(graph->oscillator_type));
  } else if (std::strcmp(key, "oscillator_frequency") == 0) {
    text->Setf("%f", double(graph->oscillator_frequency));
  } else if (std::strcmp(key, "oscillator_amplitude") == 0) {
    text->Setf("%f", double(graph->oscillator_amplitude));
  } else if (std::strcmp(key, "oscillator_offset_x") == 0) {
    text->Setf("%f", double(graph->oscillator_offset_x));
  } else if (std::strcmp(key, "oscillator_offset_y") == 0) {
    text->Setf("%f", double(graph->oscillator_offset_y));
  }
}

// ---------------------------------------------------------------------------
// Images and spawn maps

bool emb__stream_images(const emb_effect_library *library, emb_stream *stream) {
  if (!EMB_INVARIANT(library && stream)) return false;
  line_sink sink = {stream, true};
  code_line(sink, embTextCode_images_begin);
  for (const emb_image_data &image : library->images.values) {
    char name[emb_str256::capacity];
    safe_name(name, image.file_name.c_str());
    emb_str256 entry;
    // Both strings have gone through safe_name with the same capacity, so comparing them is fair:
    // an image without a differing record gives two equal strings and a seven-field line.
    // Otherwise the entry name follows the hash as an eighth field.
    emb__library_image_entry_name(library, &image, &entry);
    // The entry name is written only when it is not the image name itself.
    if (std::strcmp(entry.c_str(), name) == 0)
      EMB_LINE(sink, "%s,%u,%i,%i,%i,%u,%llu", name, image.legacy, whole(image.frame_count), whole(image.frame_width),
               whole(image.frame_height), image.format, wide(image.hash));
    else
      EMB_LINE(sink, "%s,%u,%i,%i,%i,%u,%llu,%s", name, image.legacy, whole(image.frame_count),
               whole(image.frame_width), whole(image.frame_height), image.format, wide(image.hash), entry.c_str());
  }
  code_line(sink, embTextCode_images_end);
  return sink.ok;
}

bool emb__pack_bits(const uint8_t *bytes, uint64_t count, emb_vector<uint8_t> *out) {
  if (!EMB_INVARIANT(out)) return false;
  // Null input is accepted for a count of zero and rejected when bytes were promised.
  if (!bytes) return count == 0;
  // Room for the worst case (one control byte per 128 literals) up front.
  const uint64_t worst = uint64_t(out->size) + count + count / 128 + 2;
  // The sum is made in 64 bits and checked before it is narrowed, because the vector's sizes are
  // 32-bit. out->size is part of it since the packed bytes are added after whatever out already
  // holds.
  if (worst > 0xFFFFFFF0ull || !out->reserve(uint32_t(worst))) return false;
  uint64_t a = 0;
  while (a < count) {
    if (count - a >= 2) {
      // Counts equal bytes from a on, up to 128, the longest run one control byte can describe. A
      // longer run is simply split by the next round of the loop.
      uint64_t run = 1;
      while (run < 128 && a + run < count && bytes[a + run] == bytes[a]) ++run;
      if (run >= 2) {
        // A run is stored as a control byte and the repeated byte. The control is 1 - run in eight
        // bits: a run of 3 gives -2, stored as 254, and a run of 128 gives -127, stored as 129.
        // The bytes 5 5 5 7 8 therefore pack to 254 5 for the run and then 1 7 8 for the literal.
        if (!out->push_back(uint8_t(1 - int(run))) || !out->push_back(bytes[a])) return false;
        a += run;
        continue;
      }
    }
    // A literal: bytes up to the start of the next run, at most 128.
    uint64_t n = 0;
    while (n < 128 && a + n < count && (a + n + 1 >= count || bytes[a + n + 1] != bytes[a + n])) ++n;
    if (n == 0) n = 1;  // cannot happen: the byte at a starts no run
    // A literal's control byte is its length minus one, so lengths 1 to 128 give 0 to 127. Runs
    // use 129 to 255, so the two ranges do not meet and 128 is not produced.
    if (!out->push_back(uint8_t(n - 1))) return false;
    for (uint64_t i = 0; i < n; ++i)
      if (!out->push_back(bytes[a + i])) return false;
    a += n;
  }
  return true;
}

bool emb__encode_base64(const uint8_t *bytes, uint64_t count, emb_vector<char> *out) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Empty input may come with a null pointer, as an empty vector can give; it produces an empty
  // text.
  if (!out || (!bytes && count)) return false;
  // Four characters for each full group of three bytes, up to four more for the remainder, and one
  // for the terminator. Text already in out is kept and counted.
  const uint64_t needed = uint64_t(out->size) + (count / 3) * 4 + 4 + 1;
  // The push_back calls below do not check their results because this reserve has already made
  // room for all of them. A change that writes more characters must raise needed as well.
  if (needed > 0xFFFFFFF0ull || !out->reserve(uint32_t(needed))) return false;
  uint64_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // Three bytes form one 24-bit number, which is then read as four 6-bit indices, highest first.
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out->push_back(alphabet[v >> 18 & 63]);
    out->push_back(alphabet[v >> 12 & 63]);
    out->push_back(alphabet[v >> 6 & 63]);
    out->push_back(alphabet[v & 63]);
  }
  // Zero, one or two bytes are left over. They become two or three characters with no '=' padding,
  // so the text contains neither '=' nor ',' and stays one field of its line. The length still
  // tells the remainder: the bytes 254 and 5 give "/gU", and three characters beyond the full
  // groups mean two bytes.
  const uint64_t rest = count - i;
  if (rest == 1) {
    const uint32_t v = uint32_t(bytes[i]) << 16;
    out->push_back(alphabet[v >> 18 & 63]);
    out->push_back(alphabet[v >> 12 & 63]);
  } else if (rest == 2) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
    out->push_back(alphabet[v >> 18 & 63]);
    out->push_back(alphabet[v >> 12 & 63]);
    out->push_back(alphabet[v >> 6 & 63]);
  }
  // The spawn map line prints this buffer with %s, which needs the terminator. It also makes an
  // empty result a valid string.
  out->push_back('\0');
  out->pop_back();  // the NUL stays behind the text, outside its size
  return true;
}

bool emb__stream_spawn_maps(emb_effect_library *library, emb_stream *stream) {
  if (!EMB_INVARIANT(library && stream)) return false;
  line_sink sink = {stream, true};
  // An explicit stack replaces recursion for the walk through the library. All four vectors are
  // released by hand at the end of the function, so there must be no return between here and those
  // calls.
  emb_vector<emb_effect_descriptor *> stack = {};
  // Hashes already written. Several emitters may use the same map, and its data should appear
  // once.
  emb_vector<uint64_t> written = {};
  emb_vector<uint8_t> packed = {};
  emb_vector<char> text = {};

  // The roots are pushed last to first so that they are popped in their own order. The children
  // below are pushed the same way, which gives a depth-first walk in list order and a stable order
  // of maps in the text.
  for (uint32_t i = library->roots.size; i-- > 0;)
    if (!stack.push_back(library->roots.data[i])) sink.ok = false;
  // This loop stops at the first failure, unlike the plain line writers, which carry on and only
  // remember it.
  while (stack.size && sink.ok) {
    emb_effect_descriptor *d = stack.back();
    stack.pop_back();
    // A hidden descriptor is dropped before its children are pushed, so maps used only below it
    // are not written.
    if (!is_visible(d)) continue;
    for (uint32_t i = d->children.size; i-- > 0;)
      if (!stack.push_back(d->children.data[i])) sink.ok = false;
    if (d->type != embDescriptorType_emitter) continue;
    const emb_spawn_controls *sc = emb__get_spawn_controls(d);
    // The same emission type test guards the spawn map keys in emb__stream_particle_properties, so
    // the two should be changed together. A hash of zero is taken as no map.
    if (!sc || sc->emission_type != embEmissionType_bitmap || sc->spawn_map_hash == 0) continue;
    const emb_spawn_map *map = library->spawn_maps.Find(sc->spawn_map_hash);
    if (!map) continue;
    bool seen = false;
    for (uint64_t hash : written) seen = seen || hash == sc->spawn_map_hash;
    if (seen) continue;
    // Widened before multiplying, so that large dimensions cannot wrap around in 32 bits and slip
    // past the size test below.
    const uint64_t pixels = uint64_t(map->width) * map->height;
    if (pixels > map->pixels.size) continue;  // a mask that does not cover its map cannot be read back
    // The begin marker waits for the first map that is really written. It must come before the
    // push, since written.size is what shows that no map has been written yet; the same size
    // decides on the end marker.
    if (written.size == 0) code_line(sink, embTextCode_spawn_maps_begin);
    if (!written.push_back(sc->spawn_map_hash)) sink.ok = false;
    // Both helpers append to their output, so without clearing, each map would carry the data of
    // the ones before it.
    packed.clear();
    text.clear();
    if (!emb__pack_bits(map->pixels.data, pixels, &packed) || !emb__encode_base64(packed.data, packed.size, &text)) {
      sink.ok = false;
      // Leaves the loop and not the function, so the vectors are still freed.
      break;
    }
    EMB_LINE(sink, "spawn_map,%llu,%u,%u,%s", wide(sc->spawn_map_hash), map->width, map->height, text.data);
  }
  if (written.size) code_line(sink, embTextCode_spawn_maps_end);
  stack.free();
  written.free();
  packed.free();
  text.free();
  return sink.ok;
}

// ---------------------------------------------------------------------------
// Blocks

bool emb__stream_emitter_block(emb_effect_descriptor *emitter, emb_stream *stream) {
  if (!EMB_INVARIANT(emitter && stream)) return false;
  emb_effect_library *library = library_of(emitter);
  line_sink sink = {stream, true};
  code_line(sink, embTextCode_emitter_begin);
  sink.ok = emb__stream_name(emitter, stream) && sink.ok;
  sink.ok =
      emb__stream_particle_properties(emitter, emb__get_spawn_controls(emitter), emb__get_emitter_properties(emitter),
                                      emitter->property_flags, emitter->emitter_flags, stream) &&
      sink.ok;
  // The path lines follow the property lines directly, without a marker of their own; only the
  // nodes are enclosed. An emitter without a path leaves them out.
  if (const emb_emitter_path *path = path_at(library, emitter->core.path_index)) {
    stream_path(sink, path, library);
  }
  // The three force blocks are written even when the emitter has no forces, leaving empty pairs of
  // markers. Their order goes from the forces to their graph nodes to the settings of those
  // graphs.
  code_line(sink, embTextCode_forces_begin);
  sink.ok = emb__stream_forces(emitter, stream) && sink.ok;
  code_line(sink, embTextCode_forces_end);
  code_line(sink, embTextCode_force_graphs_begin);
  sink.ok = emb__stream_force_graphs(emitter, stream) && sink.ok;
  code_line(sink, embTextCode_force_graphs_end);
  code_line(sink, embTextCode_force_graph_settings_begin);
  sink.ok = emb__stream_force_graph_settings(emitter, stream) && sink.ok;
  code_line(sink, embTextCode_force_graph_settings_end);

  const emb_graph_set *main = graph_set_at(library, emitter->core.graph_set_index);
  const emb_graph_set *transform = graph_set_at(library, emitter->core.transform_graph_set_index);
  stream_graph_blocks(sink, emitter, main, transform);
  code_line(sink, embTextCode_emitter_end);
  return sink.ok;
}

bool emb__stream_ribbon_block(emb_effect_descriptor *ribbon, emb_stream *stream) {
  if (!EMB_INVARIANT(ribbon && stream)) return false;
  emb_effect_library *library = library_of(ribbon);
  line_sink sink = {stream, true};
  code_line(sink, embTextCode_ribbon_begin);
  sink.ok = emb__stream_name(ribbon, stream) && sink.ok;
  sink.ok = emb__stream_ribbon_properties(ribbon, emb__get_spawn_controls(ribbon), emb__get_ribbon_properties(ribbon),
                                          ribbon->property_flags, ribbon->ribbon_flags, stream) &&
            sink.ok;
  if (const emb_emitter_path *path = path_at(library, ribbon->core.path_index)) {
    stream_path(sink, path, library);
  }
  // The second path uses the same property keys as the first, so it needs markers around it;
  // without them its lines would be indistinguishable from the first path's. It is written only
  // when the ribbon has one.
  if (const emb_emitter_path *second = path_at(library, ribbon->core.morph_path_index)) {
    code_line(sink, embTextCode_second_path_begin);
    stream_path(sink, second, library);
    code_line(sink, embTextCode_second_path_end);
  }
  const emb_graph_set *main = graph_set_at(library, ribbon->core.graph_set_index);
  const emb_graph_set *transform = graph_set_at(library, ribbon->core.transform_graph_set_index);
  stream_graph_blocks(sink, ribbon, main, transform);
  code_line(sink, embTextCode_graph_settings_begin);
  code_line(sink, embTextCode_graph_settings_end);
  code_line(sink, embTextCode_ribbon_end);
  return sink.ok;
}

bool emb__stream_effect_block(emb_effect_descriptor *effect, emb_stream *stream) {
  if (!EMB_INVARIANT(effect && stream)) return false;
  emb_effect_library *library = library_of(effect);
  line_sink sink = {stream, true};
  const bool sub_effect = is_sub_effect(effect);
  code_line(sink, embTextCode_effect_begin);
  sink.ok = emb__stream_name(effect, stream) && sink.ok;
  sink.ok = emb__stream_effect_properties(effect, stream) && sink.ok;
  code_line(sink, embTextCode_bookmarks_begin);
  sink.ok = emb__stream_bookmarks(effect, stream) && sink.ok;
  code_line(sink, embTextCode_bookmarks_end);

  // A sub-effect plays under its root effect's graphs, which the root writes.
  // An effect's settings block holds its own graphs only. Transform graph
  // settings that differ from a reader's defaults follow in a block of their
  // own (a settings line finds its graph set by its key, so a reader applies
  // them wherever they stand); most effects need none.
  const emb_graph_set *main = sub_effect ? nullptr : graph_set_at(library, effect->core.graph_set_index);
  const emb_graph_set *transform = graph_set_at(library, effect->core.transform_graph_set_index);
  // Written out here instead of through stream_graph_blocks, because that function also puts the
  // transform settings into the settings block, which an effect keeps apart. The blocks are
  // present for a sub-effect too, with its transform graphs alone.
  code_line(sink, embTextCode_graphs_begin);
  sink.ok = stream_set_nodes(effect, transform, sink.stream) && sink.ok;
  sink.ok = stream_set_nodes(effect, main, sink.stream) && sink.ok;
  code_line(sink, embTextCode_graphs_end);
  code_line(sink, embTextCode_graph_settings_begin);
  sink.ok = stream_set_settings(effect, main, sink.stream) && sink.ok;
  code_line(sink, embTextCode_graph_settings_end);
  // Must come after the end marker above, since it opens and closes a settings block of its own.
  stream_effect_transform_settings(sink, effect, transform);

  code_line(sink, embTextCode_sprite_data_begin);
  sink.ok = emb__stream_sprite_data_settings(emb__get_descriptor_sprite_data_settings(effect), stream) && sink.ok;
  code_line(sink, embTextCode_sprite_data_end);
  code_line(sink, embTextCode_preview_camera_begin);
  sink.ok = emb__stream_preview_camera(emb__get_descriptor_preview_camera(effect), stream) && sink.ok;
  code_line(sink, embTextCode_preview_camera_end);

  for (emb_effect_descriptor *child : effect->children) {
    // Hidden children are left out together with everything below them.
    if (!is_visible(child)) continue;
    switch (child->type) {
      case embDescriptorType_emitter: sink.ok = emb__stream_emitter_block(child, stream) && sink.ok; break;
      case embDescriptorType_ribbon_emitter: sink.ok = emb__stream_ribbon_block(child, stream) && sink.ok; break;
      case embDescriptorType_effect:
        // The child writes its own effect_begin and effect_end inside this extra pair, which is
        // what tells a nested effect from a root one. The call is recursive, so deeper levels nest
        // their markers in the same way.
        code_line(sink, embTextCode_sub_effect_begin);
        sink.ok = emb__stream_effect_block(child, stream) && sink.ok;
        code_line(sink, embTextCode_sub_effect_end);
        break;
      default: break;  // folders stand only in the root list
    }
  }
  code_line(sink, embTextCode_effect_end);
  return sink.ok;
}

bool emb__stream_folder_block(emb_effect_descriptor *folder, emb_stream *stream) {
  if (!EMB_INVARIANT(folder && stream)) return false;
  line_sink sink = {stream, true};
  code_line(sink, embTextCode_folder_begin);
  sink.ok = emb__stream_name(folder, stream) && sink.ok;
  for (emb_effect_descriptor *child : folder->children) {
    // A folder holds visible effects only as far as the text goes; a child of another type is
    // passed over without an error.
    if (!is_visible(child) || child->type != embDescriptorType_effect) continue;
    sink.ok = emb__stream_effect_block(child, stream) && sink.ok;
  }
  code_line(sink, embTextCode_folder_end);
  return sink.ok;
}

bool emb__write_library_text(emb_effect_library *library, emb_stream *stream) {
  // The text is appended to what the stream already holds, as nothing here clears it. On a false
  // result the stream may contain a partial document and should not be saved as a library.
  if (!library || !stream) return false;
  line_sink sink = {stream, true};
  EMB_LINE(sink, "library_version=%u", library->library_version);
  EMB_LINE(sink, "file_version=%u", EMB_LIBRARY_TEXT_FILE_VERSION);
  // Images and spawn maps come before the effects that name them by hash, so a reader going from
  // top to bottom already knows each one when an emitter refers to it.
  sink.ok = emb__stream_images(library, stream) && sink.ok;
  sink.ok = emb__stream_spawn_maps(library, stream) && sink.ok;
  for (emb_effect_descriptor *root : library->roots) {
    if (!is_visible(root)) continue;
    if (root->type == embDescriptorType_folder) {
      // Only folders and effects are written at the top level. The order of roots is the library's
      // own, with folders and loose effects mixed as they stand.
      sink.ok = emb__stream_folder_block(root, stream) && sink.ok;
    } else if (root->type == embDescriptorType_effect) {
      sink.ok = emb__stream_effect_block(root, stream) && sink.ok;
    }
  }
  // Written even after a failure, so the presence of this line does not prove the text is
  // complete; the returned value does.
  code_line(sink, embTextCode_library_end);
  return sink.ok;
}
