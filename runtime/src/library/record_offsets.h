// Byte offsets of keyed fields inside the descriptor and its records, for the
// tables that map library keys to the fields they set or read (the descriptor
// line operations and the property query).
#pragma once

#include <cstddef>
#include <cstdint>

// (its types come from the internal headers above)

#define EMB_D(field) uint32_t(offsetof(emb_effect_descriptor, field))
#define EMB_CORE(field) uint32_t(offsetof(emb_effect_descriptor, core) + offsetof(emb_descriptor_core_values, field))
#define EMB_SC(field) uint32_t(offsetof(emb_spawn_controls, field))
#define EMB_EP(field) uint32_t(offsetof(emb_emitter_properties, field))
#define EMB_PP(field) uint32_t(offsetof(emb_particle_properties, field))
#define EMB_RP(field) uint32_t(offsetof(emb_ribbon_properties, field))
#define EMB_PATH(field) uint32_t(offsetof(emb_emitter_path, field))
#define EMB_SD(field) uint32_t(offsetof(emb_sprite_data_settings, field))
#define EMB_CAM(field) uint32_t(offsetof(emb_preview_camera_settings, field))
#define EMB_GS(field) uint32_t(offsetof(emb_graph_set, field))
