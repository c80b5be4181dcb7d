// Emberloom runtime: the library text format.
//
// A saved effect library is line-oriented text: the entry "data.txt" of a
// package, or the file "effects.txt" of a folder library. Lines end at '\n'
// (a '\r' right before it is not part of the line); there is no comment syntax
// and no escaping. A line made only of decimal digits is a block code
// (emb_library_text_code); every other line is read under the last code seen:
//
//   key=value                  a property (the key vocabulary, keyvalue.h)
//   key,frame,value,curve,lx,ly,rx,ry
//                              a graph node (curve 0 or 1; handles left, right)
//   key,easing_type=..,...     a graph's settings
//   x,y,z                      a path node
//   force3,slot,kind,...       a force of a particle emitter
//   bookmark,slot,time,flags,name
//   name,legacy,frames,frame width,frame height,format,hash[,entry name]
//                              an image; its bytes are the package entry named
//                              by the eighth field, written only when it is not
//                              the image name, else by the image name
//   spawn_map,key,width,height,base64
//                              a spawn-map mask, PackBits then base64 (no
//                              padding); the base64 field has no length limit
//
// Document order as the writer produces it:
//
//   library_version=N
//   file_version=7
//   16776966  image lines  16776967
//   16777005  spawn-map lines  16777006      (only when an emitter uses a map)
//   root effect blocks and folder blocks, in library order
//   16776972
//
//   folder:     16776973 name=.. effect blocks.. 16776974
//   effect:     16776960 name=.. properties 16777003 bookmarks 16777004
//               16776964 transform then effect graph nodes 16776965
//               16776987 effect graph settings 16776988
//               [16776987 transform graph settings 16776988: only the graphs
//               whose settings differ from a reader's defaults]
//               16776968 sprite_data_* 16776969 16776975 preview_* 16776976
//               children: emitter and ribbon blocks, sub-effects each as
//               16777007 effect block 16777008
//               16776961
//               (files written before carry an effect's transform graph
//               settings in its first settings block; they read the same)
//
//   Sub-effects are this format's extension: the pair 16777007 .. 16777008
//   around an effect block inside an effect makes it a child of that effect.
//   A sub-effect writes its own transform graphs only (it plays under its root
//   effect's graphs). A reader that does not know the pair sees an effect
//   begin inside an open effect, which it ignores.
//   emitter:    16776962 name=.. properties [path properties
//               16776989 path nodes 16776990] 16776995 forces 16776996
//               16776997 force graph nodes 16776998 16776999 force graph
//               settings 16777000 16776964 transform then emitter nodes 16776965
//               16776987 emitter then transform settings 16776988 16776963
//   ribbon:     16776985 name=.. properties [path] [16777001 second path
//               properties and nodes 16777002] 16776964 .. 16776965
//               16776987 .. 16776988 16776987 16776988 16776986
//
// Numbers are written and read in the "C" locale whatever the process locale:
// floats "%f" (six decimals), integers "%i" and "%u", hashes "%llu"; a boolean
// property is written as its flag bit masked out of its word (512, not 1), and
// any non-zero value reads as true.
//
// Lines are split at every '=' (and, when that does not give exactly a key and
// a value, at every ',' instead), so no name holds '=', ',' or a line break
// (see emb__is_valid_library_text_name): the library refuses such names where
// they enter it, and the writer puts a space in place of any that reached a
// name. A line whose name holds one is read as that split makes it, and
// reported with embErrorCode_some_data_not_loaded. Graph settings lines keep
// their "key=value" fields, each split at its first '='.
//
// The reader and the writer are internal to the runtime and the editor
// (io/io_internal.h); loading and saving whole libraries build on them.
#pragma once

#include <cstdint>

// The format version written now (the "file_version" line and the package
// header). Older versions are read and converted; the reader reports them with
// embErrorCode_file_version_out_of_date.
inline constexpr uint32_t EMB_LIBRARY_TEXT_FILE_VERSION = 7;

// Block codes, 0xFFFF00 + n, written as decimal lines.
enum emb_library_text_code : uint32_t {
  embTextCode_effect_begin = 0xFFFF00,  // 16776960
  embTextCode_effect_end = 0xFFFF01,  // 16776961
  embTextCode_emitter_begin = 0xFFFF02,  // 16776962
  embTextCode_emitter_end = 0xFFFF03,  // 16776963
  embTextCode_graphs_begin = 0xFFFF04,  // 16776964
  embTextCode_graphs_end = 0xFFFF05,  // 16776965
  embTextCode_images_begin = 0xFFFF06,  // 16776966
  embTextCode_images_end = 0xFFFF07,  // 16776967
  embTextCode_sprite_data_begin = 0xFFFF08,  // 16776968
  embTextCode_sprite_data_end = 0xFFFF09,  // 16776969
  embTextCode_library_end = 0xFFFF0C,  // 16776972
  embTextCode_folder_begin = 0xFFFF0D,  // 16776973
  embTextCode_folder_end = 0xFFFF0E,  // 16776974
  embTextCode_preview_camera_begin = 0xFFFF0F,  // 16776975
  embTextCode_preview_camera_end = 0xFFFF10,  // 16776976
  embTextCode_ribbon_begin = 0xFFFF19,  // 16776985
  embTextCode_ribbon_end = 0xFFFF1A,  // 16776986
  embTextCode_graph_settings_begin = 0xFFFF1B,  // 16776987
  embTextCode_graph_settings_end = 0xFFFF1C,  // 16776988
  embTextCode_path_nodes_begin = 0xFFFF1D,  // 16776989
  embTextCode_path_nodes_end = 0xFFFF1E,  // 16776990
  embTextCode_forces_begin = 0xFFFF23,  // 16776995
  embTextCode_forces_end = 0xFFFF24,  // 16776996
  embTextCode_force_graphs_begin = 0xFFFF25,  // 16776997
  embTextCode_force_graphs_end = 0xFFFF26,  // 16776998
  embTextCode_force_graph_settings_begin = 0xFFFF27,  // 16776999
  embTextCode_force_graph_settings_end = 0xFFFF28,  // 16777000
  embTextCode_second_path_begin = 0xFFFF29,  // 16777001
  embTextCode_second_path_end = 0xFFFF2A,  // 16777002
  embTextCode_bookmarks_begin = 0xFFFF2B,  // 16777003
  embTextCode_bookmarks_end = 0xFFFF2C,  // 16777004
  embTextCode_spawn_maps_begin = 0xFFFF2D,  // 16777005
  embTextCode_spawn_maps_end = 0xFFFF2E,  // 16777006
  // A sub-effect: the effect block that follows belongs to the open effect.
  embTextCode_sub_effect_begin = 0xFFFF2F,  // 16777007
  embTextCode_sub_effect_end = 0xFFFF30,  // 16777008
};

// Deepest nesting of open blocks (folders, effects, sub-effects, emitters) the
// reader follows; a begin code beyond it is ignored and reported.
inline constexpr uint32_t emb_library_text_max_depth = 256;
