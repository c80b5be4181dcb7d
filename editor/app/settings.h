// The editor's settings: the 77 keys of "config.cfg" with their types and
// defaults, the key-type map that reads them, the checks applied on load and
// the first-run rule.
#pragma once

#include <cstdint>
#include <string>

#include "keyvalue/keyvalue_internal.h"

namespace emb_editor {

inline constexpr uint32_t kSettingCount = 76;

// One settings key: its type (emb_value_type), its default and, for numbers,
// the range a loaded value must lie in (min > max: any value is taken).
struct SettingSpec {
  const char *key;
  uint32_t type;
  double number;  // int, float, bool (0 or 1) and colour defaults
  const char *text;  // string defaults
  double min;
  double max;
};

// The keys in the order in which they are first added to a store (the order
// of a freshly written file).
const SettingSpec *SettingsTable();
// The entry of a key, or null.
const SettingSpec *FindSetting(const char *key);

// Sets every key to its default, in table order, each with its type's
// setter; entries already there are replaced in place. "load_last_file_path"
// defaults to user_folder + "Effects.emb". False when the store could not grow.
bool SetDefaultSettings(emb_key_value_map *store, const std::string &user_folder);

// Adds the settings keys to a key-type map (all but "resimulate_on_edit",
// which the library keys already type as bool).
bool RegisterSettingsSchema(emb_key_type_map *types);

// Puts every value that lies outside its key's range, or is not a finite
// number, back to its default, with one log line each. Returns the number of
// values reset.
uint32_t CheckSettingRanges(emb_key_value_map *store, const std::string &user_folder);

// The first-run rule: when "first_run" is true it becomes false and
// "max_threads" becomes 1 below 4 logical processors, else half of them.
// True when it was a first run.
bool ApplyFirstRunRule(emb_key_value_map *store, uint32_t logical_processors);

// "preview_texture_scale" to its index: 1, 2, 4 give 0, 1, 2; any other value
// gives index 0 with a scale of 1.
void PreviewTextureScale(int32_t stored, int32_t *scale, int32_t *index);

// The window's top edge as created: the stored "window_y", at least 5.
int32_t WindowTop(int32_t stored_y);

// A window or a screen's work area: position and size in screen units.
struct WindowRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Where the window opens (and returns to from maximised), given the work
// areas of the connected screens (the primary first). The stored rectangle
// (its top already past WindowTop) stays as it is when it lies on the
// screens (each of its corners on one, so it may span screens side by side).
// Otherwise it goes on the screen it overlaps most, or on the primary when
// it overlaps none (a screen that was unplugged since): made no bigger than
// that work area and moved inside it, with the top at least 5 below the
// area's. With no work areas known it stays as it is.
WindowRect FitWindowToScreens(WindowRect stored, const WindowRect *areas, uint32_t count);

}  // namespace emb_editor
