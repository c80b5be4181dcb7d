// The settings table, its defaults and the checks applied to loaded values.
#include "app/settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace emb_editor {
namespace {

// Short type names that keep the table rows below on one line; the switch in set_default and the
// filter in CheckSettingRanges use them too.
constexpr uint32_t S = embValueType_string, I = embValueType_int, F = embValueType_float, B = embValueType_bool,
                   C = embValueType_color;
// The reversed pair makes min greater than max, which is how checked() recognises a key without
// limits.
constexpr double kAny = 1e30;  // min = +kAny, max = -kAny: unchecked

#define SET_TEXT(key) \
  { key, S, 0, "", kAny, -kAny }
#define SET_BOOL(key, v) \
  { key, B, v, nullptr, 0, 1 }
// The limits are compared with loaded values only; set_default writes the default without testing
// it, so a new row must have a default inside its own range.
#define SET_NUM(key, type, v, lo, hi) \
  { key, type, v, nullptr, lo, hi }
#define SET_FREE(key, type, v) \
  { key, type, v, nullptr, kAny, -kAny }

// The floats 0.094, 0.11 and 0.12 are stored as the nearest single-precision
// values (the setter takes a float).
const SettingSpec kSettings[kSettingCount] = {
    SET_BOOL("only_play_selected_emitter", 0),
    SET_BOOL("load_examples", 1),
    SET_BOOL("load_last_file", 1),
    SET_TEXT("load_last_file_path"),
    SET_TEXT("recent1"),
    SET_TEXT("recent2"),
    SET_TEXT("recent3"),
    SET_TEXT("recent4"),
    SET_TEXT("last_export_zip_path"),
    SET_TEXT("last_export_emb_path"),
    SET_NUM("background_color_red", F, 0.094, 0, 1),
    SET_NUM("background_color_green", F, 0.11, 0, 1),
    SET_NUM("background_color_blue", F, 0.12, 0, 1),
    SET_NUM("background_image_tint_red", F, 1, 0, 16),
    SET_NUM("background_image_tint_green", F, 1, 0, 16),
    SET_NUM("background_image_tint_blue", F, 1, 0, 16),
    SET_BOOL("use_checker_background", 1),
    SET_BOOL("sprite_sheet_checker_background", 1),
    SET_NUM("sprite_sheet_background_red", F, 0.094, 0, 1),
    SET_NUM("sprite_sheet_background_green", F, 0.11, 0, 1),
    SET_NUM("sprite_sheet_background_blue", F, 0.12, 0, 1),
    SET_NUM("preview_zoom", F, 1, 0.01, 100),
    SET_FREE("preview_texture_scale", I, 1),
    SET_NUM("updates_per_second", F, 60, 1, 1000),
    SET_FREE("update_mode", I, 2),
    SET_TEXT("background_image"),
    SET_BOOL("use_background_image", 0),
    SET_NUM("background_image_scale_x", F, 1, -1000, 1000),
    SET_NUM("background_image_scale_y", F, 1, -1000, 1000),
    SET_NUM("background_image_offset_x", F, 0, -100000, 100000),
    SET_NUM("background_image_offset_y", F, 0, -100000, 100000),
    SET_NUM("autoplay_effect", I, -1, -1, 86400),
    SET_BOOL("sync_refresh_rate", 1),
    SET_BOOL("window_maximised", 1),
    SET_NUM("window_width", I, 1920, 64, 32768),
    SET_NUM("window_height", I, 1080, 64, 32768),
    SET_NUM("window_x", I, 0, -32768, 32768),
    SET_NUM("window_y", I, 0, -32768, 32768),
    SET_BOOL("show_emitter_positions", 1),
    SET_NUM("dpi_factor", F, 1, 0.25, 8),
    SET_FREE("graph_lookup_mode", I, 1),
    SET_BOOL("show_tool_tips", 1),
    SET_BOOL("preview_trail_mode", 0),
    SET_TEXT("autorecovery_file"),
    SET_BOOL("try_autorecover", 0),
    SET_TEXT("last_crash_report_seen"),
    SET_BOOL("animation_magenta_mask", 1),
    SET_BOOL("animation_magenta_mask_always", 0),
    SET_BOOL("animation_show_bounds", 0),
    SET_FREE("camera_position_x", F, 0),
    SET_FREE("camera_position_y", F, 3.5),
    SET_FREE("camera_position_z", F, 7.5),
    SET_FREE("camera_pitch", F, -30),
    SET_FREE("camera_yaw", F, -90),
    SET_NUM("camera_fov", F, 60, 1, 179),
    SET_FREE("camera_floor_height", F, -5),
    SET_BOOL("camera_isometric", 0),
    SET_NUM("camera_isometric_scale", F, 5, 0.001, 100000),
    SET_NUM("camera_free_speed", F, 5, 0, 100000),
    SET_FREE("camera_ray_offset", F, 6),
    SET_NUM("camera_mouse_sensitivity", F, 0.05, 0.0001, 100),
    SET_BOOL("draw_outlines", 0),
    SET_BOOL("first_run", 1),
    SET_NUM("max_threads", I, 0, 0, 1024),
    SET_BOOL("use_texture_filtering", 1),
    SET_BOOL("new_library_saves_as_folder", 0),
    SET_FREE("sprite_data_tab_use_compute", I, 1),
    SET_BOOL("show_help_window", 1),
    SET_BOOL("show_about_at_start", 1),
    SET_BOOL("resimulate_on_edit", 0),
    SET_BOOL("confirm_shape_conversion", 1),
    SET_BOOL("supercompress_block_shapes", 1),
    SET_NUM("path_node_scale", F, 1, 0.01, 100),
    SET_FREE("path_node_color", C, double(0xFFFF00FFu)),
    SET_NUM("path_line_size", F, 3, 0.01, 100),
    SET_FREE("path_line_color", C, double(0xFFFF00FFu)),
};

bool checked(const SettingSpec &spec) { return spec.min <= spec.max; }

// Strings take their default from the text field and the other types from number, converted to the
// type the setter wants. A double holds every int32_t and 32-bit colour exactly, so only the
// floats are rounded.
bool set_default(emb_key_value_map *store, const SettingSpec &spec, const std::string &user_folder) {
  switch (spec.type) {
    case S:
      // The one default that depends on the user. The parts are joined as they are, so user_folder
      // has to end with a separator.
      if (std::strcmp(spec.key, "load_last_file_path") == 0)
        return emb__set_key_value_string(store, spec.key, (user_folder + "Effects.emb").c_str());
      return emb__set_key_value_string(store, spec.key, spec.text);
    case I: return emb__set_key_value_int(store, spec.key, int32_t(spec.number));
    case F: return emb__set_key_value_float(store, spec.key, float(spec.number));
    case B: return emb__set_key_value_bool(store, spec.key, spec.number != 0);
    case C: return emb__set_key_value_color(store, spec.key, uint32_t(spec.number));
  }
  return false;
}

}  // namespace

const SettingSpec *SettingsTable() { return kSettings; }

// A linear search by exact, case-sensitive name. The pointer refers to the constant table, so it
// stays valid and must not be freed.
const SettingSpec *FindSetting(const char *key) {
  for (const SettingSpec &spec : kSettings) {
    if (std::strcmp(spec.key, key) == 0) return &spec;
  }
  return nullptr;
}

bool SetDefaultSettings(emb_key_value_map *store, const std::string &user_folder) {
  bool ok = true;
  // The setter stands to the left of &&, so one failure does not stop the remaining keys from
  // getting their defaults.
  for (const SettingSpec &spec : kSettings) ok = set_default(store, spec, user_folder) && ok;
  return ok;
}

bool RegisterSettingsSchema(emb_key_type_map *types) {
  bool ok = true;
  for (const SettingSpec &spec : kSettings) {
    // Skipped because the library keys already register this name in the same map; a new settings
    // key that shares its name with a library key needs the same care.
    if (std::strcmp(spec.key, "resimulate_on_edit") == 0) continue;
    ok = emb__add_key_type(types, spec.key, spec.type) && ok;
  }
  return ok;
}

uint32_t CheckSettingRanges(emb_key_value_map *store, const std::string &user_folder) {
  uint32_t reset = 0;
  for (const SettingSpec &spec : kSettings) {
    const emb_key_value_entry *entry = emb__find_key_value(store, spec.key);
    // A missing key, or one stored under another type, is left as it is, since reading the wrong
    // value field would give nonsense. Strings, bools and colours have no range to test.
    if (!entry || entry->type != spec.type || (spec.type != I && spec.type != F)) continue;
    double value = spec.type == I ? double(entry->int_value) : double(entry->float_value);
    // Keys without limits still have to be finite, so a NaN camera position is reset as well. With
    // limits, a camera_fov of 200 lies above 179 and goes back to 60.
    bool good = std::isfinite(value) && (!checked(spec) || (value >= spec.min && value <= spec.max));
    if (good) continue;
    std::printf("Settings: %s=%g is out of range, the default %g is used.\n", spec.key, value, spec.number);
    set_default(store, spec, user_folder);
    ++reset;
  }
  // Stored back limited to at most 1.
  if (emb__get_key_value_int(store, "sprite_data_tab_use_compute") > 1)
    emb__set_key_value_int(store, "sprite_data_tab_use_compute", 1);
  return reset;
}

bool ApplyFirstRunRule(emb_key_value_map *store, uint32_t logical_processors) {
  // The flag is cleared before the thread count is chosen, so once the store is saved later starts
  // return here and keep whatever max_threads the user has set.
  if (!emb__get_key_value_bool(store, "first_run")) return false;
  emb__set_key_value_bool(store, "first_run", false);
  // 3 processors give 1 thread, 4 give 2 and 16 give 8. A count of 0 also gives 1.
  int32_t threads = logical_processors < 4 ? 1 : int32_t(logical_processors / 2);
  emb__set_key_value_int(store, "max_threads", threads);
  return true;
}

void PreviewTextureScale(int32_t stored, int32_t *scale, int32_t *index) {
  switch (stored) {
    case 1: *scale = 1, *index = 0; break;
    case 2: *scale = 2, *index = 1; break;
    case 4: *scale = 4, *index = 2; break;
    default: *scale = 1, *index = 0; break;
  }
}

int32_t WindowTop(int32_t stored_y) { return stored_y < 5 ? 5 : stored_y; }

namespace {

// The length shared by two half-open spans, or 0 when they are apart or only touch. [0, 1920) and
// [1800, 3720) share 120. The 64-bit parameters keep position plus size from overflowing for
// 32-bit input.
int64_t overlap(int64_t lo_a, int64_t size_a, int64_t lo_b, int64_t size_b) {
  const int64_t lo = lo_a > lo_b ? lo_a : lo_b;
  const int64_t hi = lo_a + size_a < lo_b + size_b ? lo_a + size_a : lo_b + size_b;
  return hi > lo ? hi - lo : 0;
}

// The right and bottom edges are exclusive: with screens at 0 and 1920, both 1920 wide, x = 1920
// belongs to the second one only.
bool on_a_screen(int64_t x, int64_t y, const WindowRect *areas, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (x >= areas[i].x && y >= areas[i].y && x < int64_t(areas[i].x) + areas[i].width &&
        y < int64_t(areas[i].y) + areas[i].height)
      return true;
  return false;
}

// Every corner on a screen: the window may span screens side by side.
bool on_the_screens(const WindowRect &rect, const WindowRect *areas, uint32_t count) {
  // The last pixel inside the window, not the one after it. Without the - 1 a 1920 wide window at
  // x = 0 would count as reaching past a 1920 wide screen.
  const int64_t right = int64_t(rect.x) + rect.width - 1, bottom = int64_t(rect.y) + rect.height - 1;
  return on_a_screen(rect.x, rect.y, areas, count) && on_a_screen(right, rect.y, areas, count) &&
         on_a_screen(rect.x, bottom, areas, count) && on_a_screen(right, bottom, areas, count);
}

// lo moved as little as it takes to put [lo, lo + size) inside [first, end);
// first when it cannot fit.
int32_t moved_inside(int64_t lo, int64_t size, int64_t first, int64_t end) {
  // The far end is corrected first and the near end last, so the near end wins when both cannot be
  // met. A size of 800 at 1500 in [0, 1920) moves to 1120.
  if (lo + size > end) lo = end - size;
  if (lo < first) lo = first;
  return int32_t(lo);
}

}  // namespace

WindowRect FitWindowToScreens(WindowRect stored, const WindowRect *areas, uint32_t count) {
  // A rectangle without a positive size has no corners to test, so it goes back to the caller
  // unchanged.
  if (!areas || count == 0 || stored.width <= 0 || stored.height <= 0) return stored;
  if (on_the_screens(stored, areas, count)) return stored;
  uint32_t best = 0;
  // Starting at 0 with a strict comparison leaves best at the first area, the primary, when
  // nothing overlaps, and lets the earlier area win a tie.
  int64_t best_overlap = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const WindowRect &area = areas[i];
    const int64_t shared =
        overlap(stored.x, stored.width, area.x, area.width) * overlap(stored.y, stored.height, area.y, area.height);
    if (shared > best_overlap) best = i, best_overlap = shared;
  }
  const WindowRect &area = areas[best];
  if (area.width <= 0 || area.height <= 0) return stored;
  const int64_t top = int64_t(area.y) + 5;
  const int64_t bottom = int64_t(area.y) + area.height;
  WindowRect fitted;
  fitted.width = stored.width < area.width ? stored.width : area.width;
  // An area no more than 5 high would leave no room under the top margin; at least 1 keeps the
  // height positive. With an area 1080 high at y = 0 the room is 1075, so a 1080 high window
  // becomes 1075 high at y = 5.
  const int64_t room = bottom - top > 1 ? bottom - top : 1;
  fitted.height = int32_t(stored.height < room ? stored.height : room);
  // The sizes are cut down before the moves, because moved_inside can only keep both edges in the
  // area when the size fits.
  fitted.x = moved_inside(stored.x, fitted.width, area.x, int64_t(area.x) + area.width);
  fitted.y = moved_inside(stored.y, fitted.height, top, bottom);
  return fitted;
}

}  // namespace emb_editor
