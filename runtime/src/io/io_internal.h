// The library text reader and writer (see emberloom/library_text.h for the
// format): the reader builds descriptors, records, graphs, paths, images and
// spawn maps into a library from a text; the writer appends the lines of a
// library's parts to an emb_stream, and composes whole documents.
//
// Library files come from users and from other people. The reader treats them
// as outside input: nothing it reads can make it dereference a missing
// descriptor or record, an end code that closes nothing (or closes a block of
// another kind) is ignored and reported, descriptors still open when the text
// ends are freed, and bad lines are skipped and reported through the result
// flags. Nothing here takes a lock: read into a library, and write from one,
// only while no stage update reads it.
#pragma once

#include <cstdint>

#include "emberloom/images.h"
#include "emberloom/package.h"

// ---------------------------------------------------------------------------
// Names

// Whether a name can be written into library text and read back unchanged by
// any reader of the format: it holds no line break ('\r', '\n'), no '=' and no
// ','. Library text lines are split at every '=' and then at every ',', so a
// name holding either would break the line it stands in. Null counts as "".
bool emb__is_valid_library_text_name(const char *name);
// emb__is_valid_library_text_name for a name about to enter the library (a
// new or renamed effect, folder or emitter, a bookmark): a refused name is
// reported with the message "Emberloom: \"<name>\" cannot be used as a name:
// names may not hold '=', ',' or line breaks.".
bool emb__accept_library_text_name(const char *name);

// The name of the package entry that holds an image's bytes, as the image line
// names it: the name registered for its file (the file-info map) when there is
// one, else the image's own name, with line breaks, '=' and ',' as spaces. The
// saving code stores the bytes under exactly this name.
void emb__library_image_entry_name(const emb_effect_library *library, const emb_image_data *image, emb_str256 *out);

// ---------------------------------------------------------------------------
// Reader

// Reads a library text (`length` bytes; a NUL as the very last byte is
// ignored) into the library: folders and effects are appended to its roots,
// images and spawn maps to its maps. `file_version` is the format version the
// container gives (the package header's file version); older versions are
// converted. Image bytes are taken from the package's entries (a null package
// has none: image lines are then ignored). The shape loader is called once per
// image whose bytes were found; the shape-data callback is stored in the
// library and serves the rebuild of its GPU shapes. Afterwards the library's
// derived state is rebuilt (graphs, colour ramps, image bindings, paths,
// emitter flags, GPU shapes, the runtime's lookup data) and its next uid set.
//
// Returns emb_error_flags: 0x10 some_data_not_loaded (unknown keys, lines of
// fewer than two fields, failed spawn-map or image lines, end codes that close
// nothing, blocks left open, nesting beyond emb_library_text_max_depth, memory
// that ran out), 0x800 file_version_out_of_date (below 7), 0x8000
// some_images_loaded_without_user_ptr, 0x40000 image_hashes_remapped.
uint32_t emb__read_library_text(emb_effect_library *library, const char *text, uint64_t length, uint32_t file_version,
                                emb_package *package, emb_shape_loader shape_loader,
                                emb_shape_data_callback shape_data_callback, void *user_data);

// The reader over a package that was read already: its "data.txt" entry is
// the text and its header's file version the format version. Without
// "data.txt" (or without a library) the result is 0x2
// (embErrorCode_data_could_not_be_loaded) and nothing else happens. The
// package is not freed here.
uint32_t emb__load_library_data(emb_package *package, emb_effect_library *library, emb_shape_loader shape_loader,
                                emb_shape_data_callback shape_data_callback, void *user_data);

// One spawn-map line ("spawn_map,key,width,height,base64"; `length` bytes, no
// limit on the base64 field): the mask is decoded (base64 without padding,
// then PackBits) into width x height bytes, each side 1 to 4096, and stored
// with its point list unless the library holds that mask already. False when
// the line is not a spawn-map line, a size is out of range, the data is cut
// short or overflows the mask, or memory ran out.
bool emb__read_spawn_map_line(emb_effect_library *library, const char *line, uint64_t length);

// Base64 (A-Z, a-z, 0-9, '+', '/') decoding without padding: stops at the first
// character outside the alphabet; a final group of two or three characters
// gives one or two bytes, a single leftover character none. The bytes are
// appended to `out`; false when it could not grow.
bool emb__decode_base64(const char *text, uint64_t length, emb_vector<uint8_t> *out);
// PackBits decoding into exactly `size` bytes: a control byte n of 0..127
// copies the next n + 1 bytes, 129..255 repeats the next byte 257 - n times,
// 128 is skipped. False when a run would overflow the output, a literal or
// repeat runs past the input, or the output is not filled exactly.
bool emb__unpack_bits(const uint8_t *bytes, uint64_t count, uint8_t *output, uint64_t size);

// ---------------------------------------------------------------------------
// Writer
//
// Each appends the lines of one part of a library to the stream through
// emb_stream::AppendLine, so the stream stays NUL-terminated text. They return
// false when the stream could not grow (the lines appended before stay); a
// missing record writes nothing for that record.

// The whole document in the writer's order (see emberloom/library_text.h):
// versions, images, spawn maps, root effects and folders, end code. Hidden
// descriptors (deleted in the editor) are left out with their subtrees.
bool emb__write_library_text(emb_effect_library *library, emb_stream *stream);

// Blocks of one descriptor, with their begin and end codes.
bool emb__stream_effect_block(emb_effect_descriptor *effect, emb_stream *stream);
bool emb__stream_folder_block(emb_effect_descriptor *folder, emb_stream *stream);
bool emb__stream_emitter_block(emb_effect_descriptor *emitter, emb_stream *stream);
bool emb__stream_ribbon_block(emb_effect_descriptor *ribbon, emb_stream *stream);

// "name=%s".
bool emb__stream_name(const emb_effect_descriptor *descriptor, emb_stream *stream);
// The effect's property lines: draw orders, user spawn locations, sort passes,
// noise base offset range, loop length, warm-up time, version, emitter handle
// and global uniform size.
bool emb__stream_effect_properties(const emb_effect_descriptor *effect, emb_stream *stream);
// "bookmark,%i,%f,%i,%s" for slot 0 up to the first slot whose time is 0.
bool emb__stream_bookmarks(const emb_effect_descriptor *effect, emb_stream *stream);
// The "sprite_data_" and "preview_" property lines of an effect.
bool emb__stream_sprite_data_settings(const emb_sprite_data_settings *settings, emb_stream *stream);
bool emb__stream_preview_camera(const emb_preview_camera_settings *camera, emb_stream *stream);
// A particle emitter's property lines. Null records write no line of theirs.
bool emb__stream_particle_properties(const emb_effect_descriptor *emitter, const emb_spawn_controls *spawn,
                                     const emb_emitter_properties *properties, uint32_t property_flags,
                                     uint32_t emitter_flags, emb_stream *stream);
// A ribbon emitter's property lines.
bool emb__stream_ribbon_properties(const emb_effect_descriptor *ribbon, const emb_spawn_controls *spawn,
                                   const emb_ribbon_properties *properties, uint32_t property_flags,
                                   uint32_t ribbon_flags, emb_stream *stream);
// A path's property lines, and its node block (nothing when it has no nodes):
// each coordinate "%.6f" with its trailing zeros removed, keeping one digit
// after the point (2.0, -0.25).
bool emb__stream_path_properties(const emb_emitter_path *path, emb_stream *stream, emb_effect_library *library);
bool emb__stream_path_nodes(const emb_emitter_path *path, emb_stream *stream, emb_effect_library *library);
// One "force3" line per force of a particle emitter (kinds 0..4; other kinds
// write nothing).
bool emb__stream_forces(const emb_effect_descriptor *emitter, emb_stream *stream);
// The node lines, or the settings lines, of every force graph, named
// "<graph key>_<force slot>".
bool emb__stream_force_graphs(const emb_effect_descriptor *emitter, emb_stream *stream);
bool emb__stream_force_graph_settings(const emb_effect_descriptor *emitter, emb_stream *stream);
bool emb__stream_forces_graph_lines(const emb_effect_descriptor *emitter, emb_stream *stream, bool settings);
// "%s,%f,%f,%i,%f,%f,%f,%f" per node: name, frame, value, curve bit, left
// handle, right handle.
bool emb__stream_graph_nodes(const char *name, const emb_effect_descriptor *descriptor, const emb_graph *graph,
                             emb_stream *stream);
// "%s,easing_type=%i,use_bezier_sampling=%i,multi_node=%i,enable_oscillator=%i,
// oscillator_type=%i,oscillator_frequency=%f,oscillator_amplitude=%f,
// oscillator_offset_x=%f,oscillator_offset_y=%f".
bool emb__stream_graph_settings(const char *name, const emb_effect_descriptor *descriptor, const emb_graph *graph,
                                emb_stream *stream);
// The image block: 16776966, one line per image, 16776967.
bool emb__stream_images(const emb_effect_library *library, emb_stream *stream);
// The spawn-map block: every map a visible particle emitter of emission type
// 11 uses, once each, between 16777005 and 16777006; nothing when none does.
bool emb__stream_spawn_maps(emb_effect_library *library, emb_stream *stream);

// PackBits: runs of 2 to 128 equal bytes as 1 - run and the byte, literals of
// up to 128 bytes as count - 1 and the bytes; 0x80 is never written. Appended
// to `out`; false when it could not grow.
bool emb__pack_bits(const uint8_t *bytes, uint64_t count, emb_vector<uint8_t> *out);
// Base64 of the bytes without padding, appended to `out` followed by a NUL (not
// counted in its size); false when it could not grow.
bool emb__encode_base64(const uint8_t *bytes, uint64_t count, emb_vector<char> *out);

// Graph text for the editor's history: the graph's node lines, named by the
// graph type's key when with_name is set, else "%f,%f,%i,%f,%f,%f,%f".
bool emb__add_graph_nodes_to_stream(const emb_effect_descriptor *descriptor, emb_stream *stream, const emb_graph *graph,
                                    bool with_name);
// Empties the stream, then emb__add_graph_nodes_to_stream; returns the stream.
emb_stream *emb__get_graph_as_text(emb_stream *stream, const emb_effect_descriptor *descriptor, const emb_graph *graph,
                                   bool with_name);
// One setting of a graph as text: "easing_type" "%u"; "enable_oscillator",
// "use_bezier_sampling", "multi_node" the masked flag (2, 1, 4 when set);
// "oscillator_type" "%i"; the four oscillator floats "%f"; any other key "".
void emb__get_graph_setting_text(emb_str256 *text, const emb_graph *graph, const char *key);

// ---------------------------------------------------------------------------
// Provided by other areas.

// Builds the runtime context's icosphere point tables when they are still
// empty (defined with the emission shapes).
void emb__build_icosphere_points();
