// Why a property is unavailable: the table of disabled reasons, the
// operation that opens a property by key or tells the user why it cannot,
// the handler of force-setting links, and the notes about user spawn
// locations that each force of an emitter may carry.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/editor.h"
#include "imgui.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "properties/properties_internal.h"

namespace emb_editor {

namespace {

// One source row of the table. The id is the index under which BuildDisabledReasons stores the
// text, the message is a clause that finishes a sentence ending in "because", and the key names
// the property that NotifyLockedRow hands on to the notice.
struct ReasonText {
  uint32_t id;
  const char *message;
  const char *key;
};

// Reasons 20 and 22 share this text, so a change here reaches both.
constexpr const char *kCameraAlignReason =
    "the emitter must have Align to Camera or Align to Camera and Vector set under the Particle Rotation and "
    "Alignment properties.";

// Ids run from 0 to 51 without a gap, which makes 52 rows. A row is stored under its id, so a new
// reason takes the next number, 52, and kDisabledReasonCount goes up with it. Groups, sections and
// rows refer to these numbers through reason_id, so renumbering a row changes what they tell the
// user.
constexpr ReasonText kReasons[] = {
    {0, "N/A, if you're seeing this then something is wrong!", ""},
    {1,
     "you must select an effect in the library list first. If there is no library loaded then you can load one by "
     "going File > Load Library or add a new effect to the library by going to Edit > Add Effect to library->",
     ""},
    {2,
     "you must select an emitter in the library list first. Emitters are contained within effects which you can "
     "access by clicking the tree view of each effect in the library->",
     ""},
    {3, "you must select an emitter with a path for it's emission type in the library list first.", ""},
    {4,
     "you must select a ribbon in the library list first. Ribbons are contained within effects which you can access "
     "by clicking the tree view of each effect in the library.",
     ""},
    {5, "you must select a ribbon with a path defined in the library list first.", ""},
    {6, "the emitter must be an emission type of Area, Ellipse, Cylinder or Icosphere.", "emission_type"},
    {7, "the emitter must be an emission type of Area or Cylinder to have open ends.", "emission_type"},
    {8, "the emitter must be an emission type that can be filled such as Area, Ellipse, Cylinder or Icosphere.",
     "emission_type"},
    {9,
     "the emitter must be an emission type that can spawn particles on a grid such as Area, Ellipse (2d effects), "
     "Line or Cylinder.",
     "emission_type"},
    {10, "the emitter must have the Spawn on Grid option set.", "Grid Emission"},
    {11, "the emitter must be an Ico Sphere emission type.", "emission_type"},
    {12, "the emitter must be a Bitmap emission type.", "emission_type"},
    {13, "the emitter must be an Ellipse, or a Disc that is not spawning on a grid.", "emission_type"},
    {14, "the emitter must have an Ellipsoid, Disc or Cylinder emission type.", "emission_type"},
    {15, "the emitter must be a Line emission type.", "emission_type"},
    {16, "the emitter must be a Line or Path emission type.", "emission_type"},
    {17, "this emitter must not be a Point emission type.", "emission_type"},
    {18, "this emitter must not be a Point emission type.", "emission_type"},
    {19, "Not in use.", ""},
    {20, kCameraAlignReason, "billboarding"},
    {21,
     "the emitter must have Free Align or Align to Vector set under the Particle Rotation and Alignment properties. ",
     "billboarding"},
    {22, kCameraAlignReason, "billboarding"},
    {23, "the emitter must have Single checked under Spawn Options", "single"},
    {24, "the emitter must have Single checked and a Decay Amount above 0 under Spawn Options", "single_decay_amount"},
    {25, "the emitter must have Single checked and no Decay Amount under Spawn Options", "single_decay_amount"},
    {26, "The emitter must have the emission type set to path.", ""},
    {27, "the path must have the arc extrusion option set.", "path_extrusion_type"},
    {28, "the path must have the linear extrusion option set.", "path_extrusion_type"},
    {29, "the path rotation range must have a value greater than 0.", "path_rotation_range"},
    {30,
     "the emitter emission type options must not have the spawn on grid set, or if it is set then it must have the "
     "spawn randomly on grid option set.",
     "spawn_on_grid"},
    {31, "the path rotation distribution must be set to Sequential, Ping Pong or Shuffled.",
     "path_rotation_distribution"},
    {32, "the emitter must be a Point emitter or have its emission direction set to Specified.", "emission_direction"},
    {33, "the emission distribution must be set to Sequential, Ping Pong or Shuffled.", "emission_distribution"},
    {34, "the particles must face the camera and use a Random angle.", "billboarding"},
    {35, "the angle distribution must be set to Sequential, Ping Pong or Shuffled.", "roll_distribution"},
    {36, "the path rotation distribution must be set to Random.", "path_rotation_distribution"},
    {37, "the emitter emission type must be Other Emitter.", "emission_type"},
    {38, "the emitter emission type must be Spawn on Ribbon", "emission_type"},
    {39, "the ribbon generation type must be set to Fixed Angle", "ribbon_generator_type"},
    {40, "Not in use.", ""},
    {41, "the color ramp must have Use Sinusoidal Color Ramp Generation checked.", "sinusoidal_generation"},
    {42, "the emitter must be using emission type Path and have the 'Use Path as Trajectory' option checked.",
     "emission_type"},
    {43,
     "the emitter must NOT be using emission type Path or Line and have the 'Use Path as Trajectory' option checked.",
     "emission_type"},
    {44, "the emitter must NOT be using Edge Traversal or Use Path as Trajectory.", "emission_type"},
    {45, "the emitter must have a noise algorithm other than None selected.", "noise_algorithm"},
    {46, "the ribbon must have Enable Path Morphing checked under Path Settings.", "r_path_morph"},
    {47, "the ribbon must have Enable Noise checked under Ribbon Noise.", "r_noise_enable"},
    {48, "the ribbon must have Enable Lag checked under Ribbon Lag and Relative Position checked under Ribbon Options.",
     "r_lag_enable"},
    {49, "you must select a ribbon in the library list first to change how it lags behind its emitter.", ""},
    {50, "the emitter must not have Single checked and must not be an Other Emitter or Spawn on Ribbon emission type.",
     "emission_type"},
    {51,
     "the emitter must have Align to Camera or Free Align set under the Particle Rotation and Alignment properties. "
     "The vector alignment modes already follow the emitter's rotation.",
     "billboarding"},
};
// Compares the number of rows with the constant but does not look at the ids. Those must stay
// unique and below the count, because they index an array of that size.
static_assert(std::size(kReasons) == kDisabledReasonCount, "one text per reason row");

constexpr const char *kLockedIcon = "\uF206";
constexpr const char *kLockedTitle = "Unable to Open Property";
constexpr const char *kForcesKey = "emitter_forces";
// A link is this prefix, a force index, a colon and a setting key, as in
// "emitter_forces:2:some_key". The word before the first colon equals kForcesKey, the property
// that such a link opens.
constexpr const char *kForceLinkPrefix = "emitter_forces:";

// An id past the end falls back to row 0, and a table that has not been filled yields a static
// blank reason, so callers can use the result without a check. The reference otherwise points into
// editor.disabled_reasons and must not be kept across a rebuild of it.
const DisabledReason &ReasonOf(const Editor &editor, uint32_t id) {
  static const DisabledReason kEmpty = {};
  if (id < editor.disabled_reasons.size) return editor.disabled_reasons[id];
  return editor.disabled_reasons.size ? editor.disabled_reasons[0] : kEmpty;
}

void FocusPropertiesWindow(Editor &editor) {
  // An installed hook takes the place of the ImGui call. Without a hook the context is tested
  // first, because SetWindowFocus works on the current context; with neither, nothing happens.
  if (editor.property_hooks.focus_window) {
    editor.property_hooks.focus_window("Properties");
  } else if (ImGui::GetCurrentContext()) {
    ImGui::SetWindowFocus("Properties");
  }
}

// One notice per key while it is listed.
int32_t &NoticeId(Editor &editor, uint64_t key_hash) {
  // A key seen for the first time starts at -1, meaning no notice yet. The slot is returned by
  // reference so that the callers can pass the old id to the notification list and write the new
  // one back.
  auto found = editor.property_locked_notices.find(key_hash);
  if (found == editor.property_locked_notices.end()) found = editor.property_locked_notices.emplace(key_hash, -1).first;
  return found->second;
}

// The format needs exactly one %s, which receives the reason's message. The id that comes back
// replaces the stored one, so the next refusal for this key refers to the notice raised here.
void NotifyLocked(Editor &editor, uint64_t key_hash, const char *format, const DisabledReason &reason) {
  int32_t &id = NoticeId(editor, key_hash);
  id = editor.notifications.NotifyOnce(kLockedIcon, id, kLockedTitle, format, reason.message.c_str());
}

// Works like NotifyLocked and uses the same id slot for a key, but also passes reason.key, the
// property named by the reason. ShowPropertyLockedPopup uses it when the row itself is
// unavailable, not its group or section.
void NotifyLockedRow(Editor &editor, uint64_t key_hash, const char *format, const DisabledReason &reason) {
  int32_t &id = NoticeId(editor, key_hash);
  id = editor.notifications.NotifyProperty(kLockedIcon, id, reason.key.c_str(), kLockedTitle, format,
                                           reason.message.c_str());
}

// The selected particle emitter's force that the link names, when the
// setting applies to its kind.
void TargetForceSetting(Editor &editor, emb_effect_descriptor *descriptor, int32_t force_index,
                        const char *force_setting_key) {
  // Each failed check leaves property_target as the caller set it, so the forces property still
  // opens, just without pointing at one force.
  const ForceSearchEntry *entry = FindForceSetting(editor, force_setting_key);
  if (!entry || !descriptor || descriptor->type != embDescriptorType_emitter || force_index < 0) return;
  const emb_emitter_properties *properties = emb__get_emitter_properties(descriptor);
  // The index must lie below the number of forces in use and also below the capacity
  // emb_max_forces.
  if (!properties || uint32_t(force_index) >= properties->force_count || uint32_t(force_index) >= emb_max_forces)
    return;
  const uint32_t kind = properties->forces[force_index].kind;
  // force_types holds one bit per force kind: kind 3 is tested against 1 << 3, which is 8. Kinds
  // of 32 and up are turned away first, because shifting a 32-bit value that far is undefined.
  if (kind >= 32 || !(entry->force_types & (1u << kind))) return;
  editor.property_target.force_index = uint32_t(force_index);
  editor.property_target.force_key_hash = entry->key_hash;
}

// Spaces 1 and 2 are the exceptions; 0 and every other value count as world space.
bool IsWorldSpace(uint32_t space) { return space != 1 && space != 2; }

}  // namespace

// Until this has run, ReasonOf has no texts to give. If the memory cannot be obtained it returns
// early, and the bounds check in ReasonOf covers that case.
void BuildDisabledReasons(Editor &editor) {
  emb_vector<DisabledReason> &reasons = editor.disabled_reasons;
  if (!reasons.reserve(kDisabledReasonCount) || !reasons.resize(kDisabledReasonCount)) return;
  // Blanks the rows before the loop, so that Set does not start from whatever bytes resize left
  // there. The cast to void pointer tells the compiler that writing raw bytes over a class type is
  // intended.
  std::memset(static_cast<void *>(reasons.data), 0, sizeof(DisabledReason) * kDisabledReasonCount);
  for (const ReasonText &text : kReasons) {
    reasons[text.id].message.Set(text.message);
    reasons[text.id].key.Set(text.key);
  }
}

// Returns true when the property can be opened and property_target now points at it. An unknown
// key returns false without a notice; a locked one returns false after a notice with the reason.
// Availability is tested from the outside in, group, section, then row, so the user hears about
// the widest obstacle first. A non-null message switches the row notice to the "make changes"
// wording and is stored with the target on success.
bool ShowPropertyLockedPopup(Editor &editor, const char *key, int32_t force_index, const char *force_setting_key,
                             const char *message) {
  core::Selection &selection = editor.selection;
  emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
  // A selected emitter takes precedence over a selected ribbon. Both effect and descriptor may be
  // null here, and they are passed on as they are, so the is_available callbacks have to accept
  // null.
  emb_effect_descriptor *descriptor = selection.HasSelectedEmitter()  ? selection.GetSelectedEmitter()
                                      : selection.HasSelectedRibbon() ? selection.GetSelectedRibbon()
                                                                      : nullptr;
  const PropertyLocation *location = FindPropertyLocation(editor, key);
  if (!location) return false;
  // Focus moves before the availability checks, so the window comes forward even when the property
  // turns out to be locked.
  FocusPropertiesWindow(editor);

  PropertyGroup *group = editor.property_groups.at(location->group);
  // The low 16 bits of section_id are the section's index within its group: 0x00020003 gives
  // section 3.
  PropertySection *section = group ? group->sections.at(location->section_id & 0xFFFFu) : nullptr;
  PropertyRow *row = section ? section->rows.at(location->row) : nullptr;
  if (!row) return false;
  // The notices call a PropertyGroup a section and a PropertySection a group.
  if (!group->is_available(&editor, effect, descriptor, nullptr)) {
    NotifyLocked(editor, location->key_hash, "Cannot open the section containing that property because %s",
                 ReasonOf(editor, group->reason_id));
    return false;
  }
  if (!section->is_available(&editor, effect, descriptor, nullptr)) {
    NotifyLocked(editor, location->key_hash, "Cannot open the group containing that property because %s",
                 ReasonOf(editor, section->reason_id));
    return false;
  }
  if (!row->is_available(&editor, effect, descriptor, nullptr)) {
    NotifyLockedRow(
        editor, location->key_hash,
        message ? "Cannot make changes to the property because %s" : "Cannot highlight the property because %s",
        ReasonOf(editor, row->reason_id));
    return false;
  }

  // This assignment replaces the whole target, including the force fields of an earlier request.
  // The message and the force setting are therefore filled in after it.
  editor.property_target = *location;
  if (message) editor.property_target.message.Set(message);
  if (force_setting_key) TargetForceSetting(editor, descriptor, force_index, force_setting_key);
  return true;
}

// True means that the link had the right form and named a known force setting, not that the
// property opened. The result of ShowPropertyLockedPopup is dropped because that call has already
// told the user about a lock.
bool OpenForceSettingLink(Editor &editor, const char *link) {
  const size_t prefix = std::strlen(kForceLinkPrefix);
  if (!link || std::strncmp(link, kForceLinkPrefix, prefix) != 0) return false;
  const char *number = link + prefix;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise make a good index look out of range.
  errno = 0;
  const long value = std::strtol(number, &end, 10);
  // If no digits were read, end still equals number, which rejects "emitter_forces::some_key".
  // Otherwise end must rest on the colon, and the setting key starts one character later.
  if (end == number || *end != ':') return false;
  const char *setting = end + 1;
  if (!FindForceSetting(editor, setting)) return false;
  // A number out of range names no force of any emitter.
  const int32_t index = (errno == ERANGE || value < 0 || value > INT32_MAX) ? -1 : int32_t(value);
  ShowPropertyLockedPopup(editor, kForcesKey, index, setting);
  return true;
}

// Returns note bits, or 0 if the emitter's parent is not an effect with user spawn locations
// switched on. At most one bit is set, because a force has one kind and the conditions within each
// kind exclude each other.
uint32_t ForceSpawnLocationNotes(const emb_effect_descriptor *emitter, const emb_force *force) {
  if (!emitter || !force) return 0;
  const emb_effect_descriptor *parent = emitter->parent;
  if (!parent || parent->type != embDescriptorType_effect ||
      !(parent->effect_flags & embEffectFlag_user_spawn_locations))
    return 0;
  const emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
  // An emitter without spawn controls is treated as a point emitter.
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  const bool self_spawning = !emb__spawns_from_emitter(type);
  // Any one of three things makes the emitter relative: its own flag, active edge traversal, or a
  // path used as trajectory.
  const bool relative = (emitter->property_flags & embPropertyFlag_relative_position) || EdgeTraversalActive(emitter) ||
                        PathTrajectoryActive(emitter);
  // These kinds are treated as acting around a position. Noise joins them only with a radius above
  // 0 and a graph set assigned; with radius 0 it gets no note.
  const bool positional =
      force->kind == embForceKind_attract || force->kind == embForceKind_vortex ||
      force->kind == embForceKind_shockwave ||
      (force->kind == embForceKind_noise && force->radius > 0.0f && force->graph_set != EMB_NO_INDEX);
  const bool world = IsWorldSpace(force->space);
  uint32_t notes = 0;
  // For example, wind in space 0 on a relative emitter that spawns for itself gives
  // kForceNoteTurnedWind. Change the space to 1 and neither wind test holds; make the emitter
  // non-relative as well and the result is kForceNoteUnturnedWind.
  if (positional && !self_spawning && !world) notes |= kForceNoteNoSpawnLocation;
  if (positional && self_spawning && relative && world) notes |= kForceNoteRelativeWorldOrigin;
  if (force->kind == embForceKind_wind && self_spawning && relative && world) notes |= kForceNoteTurnedWind;
  if (force->kind == embForceKind_wind && self_spawning && !relative && !world) notes |= kForceNoteUnturnedWind;
  return notes;
}

}  // namespace emb_editor
