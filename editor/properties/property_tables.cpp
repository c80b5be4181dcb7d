// Building the property tables and the property key index, looking
// locations up, the copy collectors of group and section drags, and freeing
// it all at shutdown.
#include <cstdio>

#include "app/editor.h"
#include "properties/forces_panel.h"
#include "properties/properties_internal.h"

namespace emb_editor {

namespace {

// Copies a text into a fixed string whole, or refuses it: a text that does
// not fit leaves the string empty (size 0) and returns false.
template <uint32_t N>
bool CopyWhole(emb_fixed_string<N> *out, const char *text) {
  // A null text counts as an empty one and succeeds. The comparison with N keeps a byte for the
  // terminator: with the 16-byte icon string, 15 bytes are stored and 16 are refused.
  const size_t length = text ? std::strlen(text) : 0;
  if (length >= N) {
    out->Clear();
    return false;
  }
  out->Set(text ? text : "");
  return true;
}

uint64_t HashKey(emb_hasher *hasher, const char *key) { return emb_Hash(hasher, key, std::strlen(key), 0); }

// The section enters the group with an empty row list, and the rows are then appended through the
// pointer that push_back returned, so they land in the stored section and not in the local one.
void AddSection(PropertyGroup *group, const PropertySectionSpec &spec) {
  PropertySection section;
  std::memset(&section, 0, sizeof(section));
  CopyWhole(&section.label, spec.label);
  section.is_available = spec.is_available;
  section.reason_id = spec.reason_id;
  section.collect_copy_rows = CollectSectionCopyRows;
  section.tree_node = spec.tree_node;
  PropertySection *stored = group->sections.push_back(section);
  // A section that could not be stored is dropped together with its rows.
  if (!stored) return;
  for (uint32_t r = 0; r < spec.row_count; ++r) {
    const PropertyRowSpec &row = spec.rows[r];
    stored->rows.push_back(MakePropertyRow(row.key, row.kind_mask, row.graph_type, row.keywords, row.draw,
                                           row.is_available, row.reason_id, row.copy, row.searchable));
  }
}

// Writes the group and section numbers into the tables and enters every
// searchable row into the key index.
void BuildKeyIndex(Editor &editor) {
  // Locations are positions in the tables, so this has to run after the last group, section and
  // row has been added; inserting one in the middle later would make stored locations point at the
  // wrong row.
  for (uint32_t g = 0; g < editor.property_groups.size; ++g) {
    PropertyGroup &group = editor.property_groups[g];
    for (uint32_t s = 0; s < group.sections.size; ++s) {
      PropertySection &section = group.sections[s];
      section.group_index = g;
      for (uint32_t r = 0; r < section.rows.size; ++r) {
        PropertyRow &row = section.rows[r];
        // A skipped row still advances r, so the row number of a location counts unindexed rows
        // too and can be used directly as an array index.
        if (!row.searchable) continue;
        // Zero is what MakePropertyRow leaves when the key was refused or null, and a location
        // with a zero hash would count as not set.
        if (row.key_hash == 0) {
          std::fprintf(stderr, "Property row %u of section \"%s\" has a key too long to keep; not indexed\n", r,
                       section.label.c_str());
          continue;
        }
        row.section_index = s;
        PropertyLocation location;
        std::memset(&location, 0, sizeof(location));
        location.group = g;
        // Group 3, section 2 gives 3 * 65536 + 2 = 196610, and masking with 0xFFFF gives back 2.
        // This holds only while a group has fewer than 65536 sections.
        location.section_id = g * 65536u + s;
        location.row = r;
        location.key_hash = row.key_hash;
        // FindPropertyLocation hashes with emb__hash_name, so both computations must agree on a
        // key or the lookup misses it.
        editor.property_index.Insert(HashKey(&editor.property_index.hasher, row.key.c_str()), location);
      }
    }
  }
}

// Unpacks the section index from the packed id. For an unknown key the link is left untouched.
bool FindLink(Editor *editor, const char *key, core::PropertyLink *link) {
  const PropertyLocation *location = FindPropertyLocation(*editor, key);
  if (!location) return false;
  link->group = location->group;
  link->section = location->section_id & 0xFFFFu;
  link->row = location->row;
  return true;
}

}  // namespace

PropertyRow MakePropertyRow(const char *key, uint32_t kind_mask, uint32_t graph_type, const char *keywords,
                            PropertyDrawCallback draw, PropertyAvailabilityTest is_available, uint32_t reason_id,
                            PropertyCopyCallback copy, bool searchable) {
  PropertyRow row;
  std::memset(&row, 0, sizeof(row));
  // CopyWhole accepts a null key, so the second test is what keeps HashKey from measuring a null
  // string.
  if (CopyWhole(&row.key, key) && key) row.key_hash = HashKey(nullptr, key);
  CopyWhole(&row.keywords, keywords);
  row.draw = draw;
  row.is_available = is_available;
  row.reason_id = reason_id;
  row.copy = copy;
  row.kind_mask = kind_mask;
  row.graph_type = graph_type;
  row.searchable = searchable;
  return row;
}

void AddPropertyTable(Editor &editor, const PropertyTableSpec &table) {
  for (uint32_t g = 0; g < table.group_count; ++g) {
    const PropertyGroupSpec &spec = table.groups[g];
    PropertyGroup group;
    std::memset(&group, 0, sizeof(group));
    CopyWhole(&group.label, spec.label);
    CopyWhole(&group.icon, spec.icon);
    group.is_available = spec.is_available;
    group.reason_id = spec.reason_id;
    group.after_draw = spec.after_draw;
    group.collect_copy_rows = CollectGroupCopyRows;
    group.kind = spec.kind;
    PropertyGroup *stored = editor.property_groups.push_back(group);
    if (!stored) return;
    // The stored pointer is used only until the next group is pushed, since growing the array may
    // move its elements.
    for (uint32_t s = 0; s < spec.section_count; ++s) AddSection(stored, spec.sections[s]);
  }
}

void BuildPropertyTables(Editor &editor) {
  if (editor.property_groups.size) return;
  // The call order decides the group numbers: effect groups come first, then emitter, then ribbon.
  AddEffectPropertyRows(editor);
  AddEmitterPropertyRows(editor);
  AddRibbonPropertyRows(editor);
  AddForceSearchIndex(editor);
  BuildKeyIndex(editor);
  // The callback keeps a plain pointer to the editor, so the editor must stay at its address until
  // FreePropertyTables clears the callback.
  Editor *owner = &editor;
  editor.notifications.find_property = [owner](const char *key, core::PropertyLink *link) {
    return FindLink(owner, key, link);
  };
}

void FreePropertyTables(Editor &editor) {
  for (PropertyGroup &group : editor.property_groups) {
    // Freed from the inside out: the row lists are reachable only through the sections, and the
    // sections only through the groups.
    for (PropertySection &section : group.sections) section.rows.free();
    group.sections.free();
  }
  editor.property_groups.free();
  editor.property_search_results.Free();
  editor.property_index.Free();
  editor.force_search_index.Free();
  editor.disabled_reasons.free();
  editor.property_drag_payload.rows.free();
  FreeForceClipboard(editor);
  editor.notifications.find_property = nullptr;
}

const PropertyLocation *FindPropertyLocation(const Editor &editor, const char *key) {
  if (!key) return nullptr;
  return editor.property_index.Find(emb__hash_name(key, std::strlen(key)));
}

// An all-zero location resolves to the first row of the first group, so a caller must check
// key_hash to tell an unset location from a real one.
PropertyRow *PropertyRowAt(Editor &editor, const PropertyLocation &location) {
  PropertyGroup *group = editor.property_groups.at(location.group);
  PropertySection *section = group ? group->sections.at(location.section_id & 0xFFFFu) : nullptr;
  return section ? section->rows.at(location.row) : nullptr;
}

void CollectSectionCopyRows(PropertySection *section, Editor *editor, emb_effect_descriptor *effect,
                            emb_effect_descriptor *emitter) {
  if (!section || !editor) return;
  for (PropertyRow &row : section->rows) {
    // The null path makes the test use the emitter's own path. A row without an availability test
    // is left out.
    if (!row.copy || !row.is_available || !row.is_available(editor, effect, emitter, nullptr)) continue;
    // Rows are appended to whatever the payload already holds; emptying it before a new drag is up
    // to the caller.
    editor->property_drag_payload.rows.push_back(row);
  }
}

void CollectGroupCopyRows(PropertyGroup *group, Editor *editor, emb_effect_descriptor *effect,
                          emb_effect_descriptor *emitter) {
  if (!group) return;
  for (PropertySection &section : group->sections) {
    // Only the rows' own tests decide what is copied; the section's availability is not consulted
    // here.
    if (section.collect_copy_rows) section.collect_copy_rows(&section, editor, effect, emitter);
  }
}

}  // namespace emb_editor
