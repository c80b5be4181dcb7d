// The sprite-data export (".embsd"): the recorded sprite data of every
// top-level effect of the open library marked for export, written as one
// package a game plays back without simulating anything.
//
// Package entries, in this order (the header's caller value holds 48, the
// size of one sprite record):
//   "data.txt"             the description below
//   one entry per image    its file bytes, under its file name (once)
//   "color_ramp_<n>"       each colour-ramp page of the manager (n from 0)
//   "sprite_data"          48-byte sprite records
//   "ribbon_data"          64-byte ribbon records
//   "ribbon_segment_data"  16-byte segment points
//   "ribbon_properties"    68-byte ribbon emitter records
//   "ribbon_graph_data"    48-byte ribbon graph records
//
// "data.txt" is library text: block codes in decimal, one item per line.
// Per recorded effect 16777107 (0xFFFF13) and its values, per frame
// 16777109 16777111 "index_offset,a,b,c,d" "sprite_count,a,b,c,d" 16777112
// and the frame's totals and corners, 16777110; per ribbon frame 16777119 ..
// 16777120; per per-frame ribbon-emitter count 16777121 value 16777122;
// 16777108. Then per emitter property record 16776962 .. 16776963, the image
// list 16776966 .. 16776967 and 16776972.
//
// The job (file-job kind 6) runs on the file-job thread. The recording runs
// on a stage of the job's own, so the main thread's preview stage is never
// shared; each frame's bounding box is computed by the main thread through
// worker request 5 while the job waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "emberloom.h"

namespace emb_editor {

struct Editor;

// Bytes of one sprite record, stored in the package header's caller value.
inline constexpr uint64_t kSpriteDataRecordBytes = 48;
// The manager an export makes when the editor has none: instance slots and
// sprite capacity.
inline constexpr uint32_t kExportManagerInstances = 10;
inline constexpr uint32_t kExportManagerSprites = 100000;

// "data.txt" of the manager's recorded effects, emitter records and images.
// `file_name` gives an image's entry name (its file name), `format_code` the
// image list's format code of an image hash (0 when the list has none).
std::string SpriteDataExportText(const emb_animation_manager *manager,
                                 const std::function<std::string(const emb_image_data &)> &file_name,
                                 const std::function<uint32_t(uint64_t hash)> &format_code);

// Every recorded frame's box of its sprites (each sprite's centre +/- its
// reach) in the manager's effect records; a frame without sprites keeps a
// zero box.
void ComputeSpriteDataBounds(emb_animation_manager *manager);

// The top-level effects of the library marked for export, in library order.
std::vector<emb_effect_descriptor *> TopLevelSpriteDataEffects(emb_effect_library *library);

// Wires the export into the editor: the file job's export hook and the
// handler of worker request 5.
void JoinSpriteDataExportToEditor(Editor &editor);

// Main thread, around the job: the preview is paused and its stage emptied
// when an export is requested; when it ends the pause is given back and the
// current effect plays again.
void BeginSpriteDataExport(Editor &editor);
void EndSpriteDataExport(Editor &editor);

}  // namespace emb_editor
