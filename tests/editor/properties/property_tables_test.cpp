// Property tables: their shape and figures, the key index and its hashes
// (against libxxhash), the rows' keys against the runtime's key vocabulary,
// the layout rows, shared draw callbacks, the force search index, the copy
// collectors and the table storage.
#include <xxhash.h>

#include <set>
#include <string>

#include "keyvalue/keyvalue_internal.h"
#include "editor/properties/properties_fixture.h"

using namespace emb_editor;

namespace {

uint32_t CountSections(const Editor &editor) {
  uint32_t n = 0;
  for (const PropertyGroup &g : editor.property_groups) n += g.sections.size;
  return n;
}

// Counts rows of every section whether searchable or not, so the result is higher than the key
// index's count: 241 rows against 229 index entries.
uint32_t CountRows(const Editor &editor) {
  uint32_t n = 0;
  for (const PropertyGroup &g : editor.property_groups)
    for (const PropertySection &s : g.sections) n += s.rows.size;
  return n;
}

// Hands f the group, section and row numbers with a reference to the row in the editor's own
// storage, not a copy, so a caller can compare row addresses. A return or a failed ASSERT inside f
// ends that one call and the walk goes on with the next row.
template <typename F>
void ForEachRow(Editor &editor, F f) {
  for (uint32_t g = 0; g < editor.property_groups.size; ++g) {
    PropertyGroup &group = editor.property_groups[g];
    for (uint32_t s = 0; s < group.sections.size; ++s)
      for (uint32_t r = 0; r < group.sections[s].rows.size; ++r) f(g, s, r, group.sections[s].rows[r]);
  }
}

// Walks the static specs that the tables are built from, not the built rows in the editor. The
// library_key checks need this view, since they read that field from PropertyRowSpec.
template <typename F>
void ForEachSpecRow(F f) {
  for (const PropertyTableSpec *table : {&EffectPropertyTable(), &EmitterPropertyTable(), &RibbonPropertyTable()})
    for (uint32_t g = 0; g < table->group_count; ++g)
      for (uint32_t s = 0; s < table->groups[g].section_count; ++s)
        for (uint32_t r = 0; r < table->groups[g].sections[s].row_count; ++r) f(table->groups[g].sections[s].rows[r]);
}

// Expected hash of a key, taken with seed 0 over the characters without the NUL. The stored
// strings' size does count the NUL, so hashing size bytes instead would give a different value.
uint64_t Xxh(const char *text) { return XXH64(text, std::strlen(text), 0); }

}  // namespace

TEST_F(PropertiesTest, TablesHoldTheirFigures) {
  // Fatal on mismatch because the loop below indexes groups 0 to 16 directly.
  ASSERT_EQ(editor->property_groups.size, 17u);
  EXPECT_EQ(CountSections(*editor), 37u);
  // The 12 rows between this figure and the 229 index entries are the layout rows that open and
  // close the path panels; they are not searchable and get no entry.
  EXPECT_EQ(CountRows(*editor), 241u);
  EXPECT_EQ(editor->property_index.Count(), 229u);
  EXPECT_EQ(editor->force_search_index.Count(), 26u);
  // Groups by table and the kinds they belong to.
  for (uint32_t g = 0; g < 17; ++g) {
    // Groups 0 and 1 belong to the effect, 2 to 10 to the emitter and 11 to 16 to the ribbon.
    // Adding or moving a group shifts these bounds and the literal group numbers used throughout
    // these tests.
    const uint32_t expected = g < 2 ? kPropertyKindEffect : g < 11 ? kPropertyKindEmitter : kPropertyKindRibbon;
    EXPECT_EQ(editor->property_groups[g].kind, expected) << g;
  }
  // Building again changes nothing.
  BuildPropertyTables(*editor);
  // The tables were already filled before this second build, so a build that appended instead of
  // starting over or returning early would show 34 groups here.
  EXPECT_EQ(editor->property_groups.size, 17u);
  EXPECT_EQ(editor->property_index.Count(), 229u);
}

TEST_F(PropertiesTest, GroupsAndSectionsInDrawingOrder) {
  struct Expected {
    const char *label;
    std::vector<const char *> sections;
  };
  // Order matters as much as the texts: "Path Settings" and "Spawn Options" each occur twice, once
  // for emitters and once for ribbons, so a group is told apart by its position and not by its
  // label.
  const Expected groups[] = {
      {"Effect Properties", {"3D Effect##treenode"}},
      {"Effect Attributes Overtime",
       {"Effect Rotation##treenode", "Effect Translation##treenode", "Effect Global Multipliers##treenode"}},
      {"Emitter Emission Type", {"Emission Type##treenode", "Emitter Offset##treenode"}},
      {"Path Settings", {"Path Settings##treenode"}},
      {"Particle Rotation and Alignment", {"Particle Rotation##treenode"}},
      {"Emitter Options", {"Emitter Options##treenode"}},
      {"Spawn Options", {"Spawn Options##treenode"}},
      {"Particle Image", {"Particle Image##treenode"}},
      {"Emitter Attributes Overtime",
       {"Emitter Area Size Overtime##treenode", "Emission Direction##treenode", "Emitter Rotation##treenode",
        "Emitter Translation##treenode"}},
      {"Forces", {"Forces##treenode"}},
      {"Particle Behaviour Overtime",
       {"Spawn Rate##treenode", "Particle Lifetime##treenode", "Particle Size##treenode", "Particle Movement##treenode",
        "Particle Weight##treenode", "Particle Spin##treenode", "Color and Blending##treenode"}},
      {"Path Settings", {"Path Settings##treenode"}},
      {"Ribbon Options", {"Ribbon Options##treenode"}},
      {"Spawn Options", {"Spawn Options##treenode"}},
      {"Ribbon Image", {"Ribbon Image##treenode"}},
      {"Ribbon Attributes Overtime",
       {"Ribbon Area Size Overtime##treenode", "Ribbon Emitter Rotation##treenode",
        "Ribbon Emitter Translation##treenode"}},
      {"Ribbon Behaviour",
       {"Spawn Rate##treenode", "Ribbon Lifetime##treenode", "Ribbon Size##treenode", "Ribbon Noise##treenode",
        "Ribbon Lag##treenode", "Color, Blending and UV##treenode", "Changes Over Length##treenode"}},
  };
  // Guards the indexing of the expected list; the same is done for the sections of each group
  // below.
  ASSERT_EQ(editor->property_groups.size, std::size(groups));
  for (uint32_t g = 0; g < std::size(groups); ++g) {
    const PropertyGroup &group = editor->property_groups[g];
    EXPECT_STREQ(group.label.c_str(), groups[g].label);
    EXPECT_EQ(group.collect_copy_rows, &CollectGroupCopyRows);
    EXPECT_NE(group.is_available, nullptr);
    ASSERT_EQ(group.sections.size, groups[g].sections.size()) << group.label.c_str();
    for (uint32_t s = 0; s < group.sections.size; ++s) {
      const PropertySection &section = group.sections[s];
      EXPECT_STREQ(section.label.c_str(), groups[g].sections[s]);
      // The back reference must equal the group's position in property_groups, so reordering
      // groups means renumbering their sections as well.
      EXPECT_EQ(section.group_index, g);
      EXPECT_EQ(section.collect_copy_rows, &CollectSectionCopyRows);
      EXPECT_NE(section.is_available, nullptr);
    }
  }
  // Tree nodes: every effect section; among emitter and ribbon groups, all
  // but the emission-type and path sections.
  EXPECT_TRUE(editor->property_groups[0].sections[0].tree_node);
  EXPECT_FALSE(editor->property_groups[2].sections[0].tree_node);
  EXPECT_FALSE(editor->property_groups[2].sections[1].tree_node);
  EXPECT_FALSE(editor->property_groups[3].sections[0].tree_node);
  EXPECT_FALSE(editor->property_groups[11].sections[0].tree_node);
  // Group 10, section 6 is "Color and Blending"; group 16, section 4 is "Ribbon Lag". They stand
  // as samples of the emitter and ribbon sections that are tree nodes.
  EXPECT_TRUE(editor->property_groups[10].sections[6].tree_node);
  EXPECT_TRUE(editor->property_groups[16].sections[4].tree_node);
}

TEST_F(PropertiesTest, GroupIconsAfterDrawAndReasons) {
  struct Expected {
    // Index into property_groups, held explicitly because the list below passes over groups 4 to
    // 7.
    uint32_t group;
    const char *icon;
    PropertyDrawCallback after_draw;
    uint32_t reason;
  };
  // A null after_draw is an expectation like the others: a callback turning up on group 8 fails
  // the test. Both path groups share FlushPathGraphEdits, and the two behaviour groups, 10 and 16,
  // share FlushGraphEdits.
  const Expected groups[] = {
      {0, "\xEF\x8A\xAF", nullptr, 1},  // U+F2AF
      {1, "\xEF\x80\xB6", FlushEffectGraphEdits, 1},
      {2, "\xEF\x90\x89", nullptr, 2},
      {3, "\xEF\x91\x9E", FlushPathGraphEdits, 3},
      {8, "\xEF\x80\xB6", nullptr, 2},
      {9, "\xEF\x93\x87", nullptr, 2},
      {10, "\xEF\x80\xB6", FlushGraphEdits, 2},
      {11, "\xEF\x91\x9E", FlushPathGraphEdits, 5},
      {12, "\xEF\x97\x96", nullptr, 4},
      {13, "\xEF\x98\x8B", nullptr, 4},
      {14, "\xEF\x80\xB9", nullptr, 4},
      {15, "\xEF\x80\xB6", nullptr, 4},
      {16, "\xEF\x80\xB6", FlushGraphEdits, 4},
  };
  for (const Expected &e : groups) {
    const PropertyGroup &group = editor->property_groups[e.group];
    EXPECT_STREQ(group.icon.c_str(), e.icon) << e.group;
    EXPECT_EQ(group.icon.size, 4u) << "three UTF-8 bytes and the NUL";
    EXPECT_EQ(group.after_draw, e.after_draw) << e.group;
    EXPECT_EQ(group.reason_id, e.reason) << e.group;
  }
}

TEST_F(PropertiesTest, KeyIndexLocatesRows) {
  const PropertyLocation *life = FindPropertyLocation(*editor, "global_life");
  ASSERT_NE(life, nullptr);
  EXPECT_EQ(life->group, 1u);
  // A section id packs group * 65536 + section. Here 1 * 65536 + 2 = 65538, which is the third
  // section of group 1, "Effect Global Multipliers".
  EXPECT_EQ(life->section_id, 65538u);
  EXPECT_EQ(life->row, 0u);
  // A location found through the property keys describes a plain row, so its force fields stay
  // zero and its message empty.
  EXPECT_EQ(life->force_index, 0u);
  EXPECT_EQ(life->force_key_hash, 0u);
  EXPECT_EQ(life->message.length(), 0u);
  EXPECT_EQ(life->key_hash, Xxh("global_life"));

  // This row exists in the tables but is not searchable, so the lookup answers null just as it
  // does for an unknown key. A null key is accepted too and finds nothing.
  EXPECT_EQ(FindPropertyLocation(*editor, "close_path_graphs"), nullptr);
  EXPECT_EQ(FindPropertyLocation(*editor, "no_such_property"), nullptr);
  EXPECT_EQ(FindPropertyLocation(*editor, nullptr), nullptr);

  // Rows are counted over every row of their section, searchable or not:
  // "path_offset" follows the layout row "open_path_graphs".
  const PropertyLocation *offset = FindPropertyLocation(*editor, "path_offset");
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->group, 3u);
  EXPECT_EQ(offset->section_id, 3u * 65536u);
  // Row 0 of this section is the layout row, so a count over searchable rows alone would give 1 at
  // most. The number has to work as a direct index into the section's rows.
  EXPECT_EQ(offset->row, 2u);
  const PropertyLocation *stagger = FindPropertyLocation(*editor, "path_rotation_stagger");
  ASSERT_NE(stagger, nullptr);
  EXPECT_EQ(stagger->row, 19u);
  // A key with capitals and blanks is a key like any other.
  const PropertyLocation *user = FindPropertyLocation(*editor, "User Spawn Locations");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->group, 0u);
  EXPECT_EQ(user->row, 4u);
  const PropertyLocation *morph = FindPropertyLocation(*editor, "r_overlength_morph_bias");
  ASSERT_NE(morph, nullptr);
  EXPECT_EQ(morph->group, 16u);
  // The seventh section of the last group: 16 * 65536 + 6 = 1048582.
  EXPECT_EQ(morph->section_id, 16u * 65536u + 6u);
  EXPECT_EQ(morph->row, 6u);
}

TEST_F(PropertiesTest, EveryRowHashesItsKeyAndIndexEntriesPointBack) {
  // One set for all groups, because a single index serves effect, emitter and ribbon rows
  // together. Two rows with the same key would hash alike and compete for one entry, even when
  // they sit in different groups.
  std::set<std::string> keys;
  uint32_t searchable = 0;
  ForEachRow(*editor, [&](uint32_t g, uint32_t s, uint32_t r, PropertyRow &row) {
    const char *key = row.key.c_str();
    EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
    EXPECT_EQ(row.key.size, std::strlen(key) + 1) << key;
    // 63 characters and the NUL fill the 64-byte key buffer; MakePropertyRow refuses anything
    // longer.
    EXPECT_LE(std::strlen(key), 63u);
    EXPECT_EQ(row.key_hash, Xxh(key)) << key;
    EXPECT_NE(row.is_available, nullptr) << key;
    EXPECT_LT(row.reason_id, kDisabledReasonCount) << key;
    EXPECT_NE(row.draw, nullptr) << key;
    EXPECT_FALSE(row.search_hit);
    EXPECT_FALSE(row.in_search_results);
    // Either a graph type from 0 to 99 or the marker for rows that edit no graph; a value in
    // between would name no graph.
    EXPECT_TRUE(row.graph_type <= 99 || row.graph_type == kNoGraphType) << key;
    // One kind bit, or none for the two kind-less layout rows.
    EXPECT_TRUE(row.kind_mask == 0 || (row.kind_mask & (row.kind_mask - 1)) == 0) << key;
    // Keywords are lower case.
    for (const char *c = row.keywords.c_str(); *c; ++c) EXPECT_FALSE(*c >= 'A' && *c <= 'Z') << key;
    const PropertyLocation *location = editor->property_index.Find(Xxh(key));
    // Layout rows must be absent from the index, and their section_index keeps the zero that
    // MakePropertyRow gave it. The return leaves the lambda for this row only.
    if (!row.searchable) {
      EXPECT_EQ(location, nullptr) << key;
      EXPECT_EQ(row.section_index, 0u) << key;
      return;
    }
    ++searchable;
    EXPECT_EQ(row.section_index, s) << key;
    // Protects the dereferences below. Being inside the lambda, it gives up on this row and not on
    // the rest of the table.
    ASSERT_NE(location, nullptr) << key;
    EXPECT_EQ(location->group, g);
    EXPECT_EQ(location->section_id, g * 65536u + s);
    EXPECT_EQ(location->row, r);
    EXPECT_EQ(location->key_hash, row.key_hash);
    // Compares addresses, not contents: group, section and row taken from the index must lead back
    // to this very row in the table, not to one that looks the same.
    EXPECT_EQ(PropertyRowAt(*editor, *location), &row);
  });
  // Each searchable row found its own entry above, and the index holds 229 entries in total, so
  // this count also rules out entries that belong to no row.
  EXPECT_EQ(searchable, 229u);
}

TEST_F(PropertiesTest, MakePropertyRowZeroesWhatItDoesNotSet) {
  // The short key leaves most of the buffer unused, which lets the loop below check that the
  // remainder is zero and holds no leftover bytes.
  PropertyRow row = MakePropertyRow("abc", kPropertyKindRibbon, 48, "ab cd", DrawOvertimeColorRow, AlwaysAvailable, 7,
                                    CopyRowGraph, true);
  EXPECT_STREQ(row.key.c_str(), "abc");
  EXPECT_EQ(row.key.size, 4u);
  EXPECT_EQ(row.keywords.size, 6u);
  EXPECT_EQ(row.key_hash, Xxh("abc"));
  EXPECT_EQ(row.kind_mask, kPropertyKindRibbon);
  EXPECT_EQ(row.graph_type, 48u);
  EXPECT_EQ(row.reason_id, 7u);
  EXPECT_EQ(row.copy, &CopyRowGraph);
  EXPECT_TRUE(row.searchable);
  // MakePropertyRow is not told a section, so the field starts at zero; in the built tables a
  // searchable row carries the number of the section it was placed in.
  EXPECT_EQ(row.section_index, 0u);
  EXPECT_FALSE(row.search_hit);
  EXPECT_FALSE(row.in_search_results);
  // "abc" and its NUL take bytes 0 to 3, so the check starts at 4.
  for (uint32_t i = 4; i < 64; ++i) EXPECT_EQ(row.key.data[i], 0) << i;

  // A key that does not fit is refused whole, never cut to a different key.
  const std::string long_key(64, 'k');
  PropertyRow refused =
      MakePropertyRow(long_key.c_str(), 2, kNoGraphType, "", nullptr, AlwaysAvailable, 0, nullptr, true);
  EXPECT_EQ(refused.key.size, 0u);
  EXPECT_EQ(refused.key_hash, 0u);
  const std::string longest(63, 'k');
  EXPECT_EQ(MakePropertyRow(longest.c_str(), 2, kNoGraphType, "", nullptr, AlwaysAvailable, 0, nullptr, true).key.size,
            64u);
}

// Every row names what it edits with a key of the runtime's vocabulary: a
// library value key, or for graph rows the name of their graph type (which
// must be the graph the row's graph_type names). Only layout rows, the hue
// rows (kept by the editor) and the forces panel (force lines) write none.
TEST_F(PropertiesTest, RowKeysAreKnownToTheRuntimeVocabulary) {
  emb_key_type_map *types = emb__library_key_types();
  ASSERT_NE(types, nullptr);
  std::set<std::string> without_key;
  uint32_t rows = 0;
  ForEachSpecRow([&](const PropertyRowSpec &spec) {
    ++rows;
    uint32_t type = 0;
    if (!spec.library_key) {
      // Gathered here and compared as a whole set after the walk, so a row that loses its library
      // key fails the test just as one that unexpectedly gains one. A row without a library key
      // must not claim a graph either.
      without_key.insert(spec.key);
      EXPECT_EQ(spec.graph_type, kNoGraphType) << spec.key;
      return;
    }
    // Must succeed before type is read; a failure skips the remaining checks for this row.
    ASSERT_TRUE(emb__find_key_type(types, spec.library_key, &type)) << spec.key << " -> " << spec.library_key;
    // The check runs both ways: a row without a graph type may not point at a graph key, and a row
    // with one must point at a graph key whose name matches. For "global_spin", graph type 7, the
    // library key has to equal emb__get_graph_type_name(7).
    if (spec.graph_type == kNoGraphType) {
      EXPECT_NE(type, uint32_t(embValueType_graph)) << spec.key;
      EXPECT_NE(type, uint32_t(embValueType_transform_graph)) << spec.key;
    } else {
      EXPECT_TRUE(type == embValueType_graph || type == embValueType_transform_graph) << spec.key;
      EXPECT_STREQ(emb__get_graph_type_name(spec.graph_type).c_str(), spec.library_key) << spec.key;
    }
  });
  // The same figure as for the built tables, so no spec row is dropped or doubled while building.
  EXPECT_EQ(rows, 241u);
  // The 12 open and close rows, three hue rows, the forces panel and "path_separator" make 17. The
  // comparison is case-sensitive, so "close_path_Extrusion" has to keep its capital E.
  const std::set<std::string> expected = {"effect_hue",           "emitter_hue",          "r_emitter_hue",
                                          "emitter_forces",       "path_separator",       "open_path_graphs",
                                          "close_path_graphs",    "open_path_extrusion",  "close_path_Extrusion",
                                          "open_path_rotation",   "close_path_rotation",  "open_path_position",
                                          "close_path_position",  "r_open_path_graphs",   "r_close_path_graphs",
                                          "r_open_path_rotation", "r_close_path_rotation"};
  EXPECT_EQ(without_key, expected);

  // The effect keys that are library keys themselves.
  for (const char *key : {"noise_base_offset_range", "global_life", "global_amount", "global_velocity", "global_noise",
                          "global_weight", "global_spin", "global_stretch", "global_overall_scale", "global_intensity",
                          "global_splatter", "global_emitter_width", "global_emitter_height", "global_emitter_depth"}) {
    // Only the presence of the key matters here, so no place for the type is passed.
    EXPECT_TRUE(emb__find_key_type(types, key, nullptr)) << key;
    EXPECT_NE(Row(key), nullptr) << key;
  }
  // The counterpart of the list above: "global_particle_size" is a row key that the runtime does
  // not know, so its spec has to name a different library key.
  EXPECT_FALSE(emb__find_key_type(types, "global_particle_size", nullptr));
}

// The tables use the reason rows 0 to 17, 20 to 39, 42, 43 and 46 to 51,
// and no others; only the two rows named below are searchable without words.
TEST_F(PropertiesTest, ReasonIdsAndSearchWordsInUse) {
  // Groups, sections and rows each carry a reason id of their own, so all three levels are
  // collected; an id used by a section alone would otherwise be missed.
  std::set<uint32_t> used;
  std::set<std::string> wordless;
  for (const PropertyGroup &g : editor->property_groups) {
    used.insert(g.reason_id);
    for (const PropertySection &s : g.sections) {
      used.insert(s.reason_id);
      for (const PropertyRow &row : s.rows) {
        used.insert(row.reason_id);
        // Layout rows have no search words either, but they are left out by the searchable test.
        if (row.searchable && row.keywords.length() == 0) wordless.insert(row.key.c_str());
      }
    }
  }
  std::set<uint32_t> expected;
  for (uint32_t id = 0; id < kDisabledReasonCount; ++id)
    if (!(id == 18 || id == 19 || id == 40 || id == 41 || id == 44 || id == 45)) expected.insert(id);
  // Equality catches both directions: a row that starts using one of the six left-out ids, and an
  // id whose last user has gone. With 52 reasons, 46 must be in use.
  EXPECT_EQ(used, expected);
  EXPECT_EQ(wordless, (std::set<std::string>{"path_separator", "r_area_size"}));
}

// Graph type 59 is expected for both "overtime_velocity" and "overtime_path_position", so a graph
// type does not identify a single row; the key does. "emission_type" stands for the rows without a
// graph.
TEST_F(PropertiesTest, GraphRowsEditTheirOwnGraphType) {
  const struct {
    const char *key;
    uint32_t graph;
  } cases[] = {
      {"global_spin", 7},
      {"global_particle_size", 4},
      {"effect_transform_translate_z", 99},
      {"area_size", 14},
      {"path_scale_variation", 42},
      {"property_emitter_line_length", 22},
      {"overtime_velocity", 59},
      {"overtime_path_position", 59},
      {"overtime_color", 48},
      {"r_overtime_ribbon_scale", 62},
      {"r_overtime_fixed_angle", 86},
      {"emission_type", kNoGraphType},
  };
  for (const auto &c : cases) {
    const PropertyRow *row = Row(c.key);
    ASSERT_NE(row, nullptr) << c.key;
    EXPECT_EQ(row->graph_type, c.graph) << c.key;
  }
}

TEST_F(PropertiesTest, LayoutRowsPairUpAndStayOutOfSearch) {
  // The open/close pairs of both path groups, in order, under the same test.
  const uint32_t path_groups[] = {3, 11};
  uint32_t layout = 0;
  for (uint32_t g : path_groups) {
    // Number of panels open at this point, 0 or 1. An open row is accepted only at 0 and a close
    // row only at 1, so panels cannot nest, close twice or stay open past the end of the section.
    int depth = 0;
    for (const PropertyRow &row : editor->property_groups[g].sections[0].rows) {
      if (row.draw == OpenPathGraphPanel) {
        EXPECT_EQ(depth, 0) << row.key.c_str();
        ++depth;
      } else if (row.draw == ClosePathGraphPanel) {
        EXPECT_EQ(depth, 1) << row.key.c_str();
        --depth;
      } else {
        // Whatever is neither an open nor a close row must be searchable; the continue keeps such
        // rows out of the layout count and the layout checks.
        EXPECT_TRUE(row.searchable) << row.key.c_str();
        continue;
      }
      ++layout;
      EXPECT_FALSE(row.searchable) << row.key.c_str();
      EXPECT_EQ(row.keywords.length(), 0u);
      EXPECT_EQ(row.copy, nullptr);
      EXPECT_EQ(row.reason_id, 26u);
    }
    EXPECT_EQ(depth, 0);
  }
  // Six pairs over both groups. By their keys, four belong to the emitter's path settings (graphs,
  // extrusion, rotation, position) and two to the ribbon's (graphs, rotation).
  EXPECT_EQ(layout, 12u);
  // The kind-less rows.
  const PropertyRow *separator = Row("path_separator");
  ASSERT_NE(separator, nullptr);
  EXPECT_EQ(separator->kind_mask, 0u);
  EXPECT_EQ(separator->draw, &PathSettingsSpacer);
  EXPECT_EQ(separator->keywords.length(), 0u);
  EXPECT_EQ(editor->property_groups[3].sections[0].rows[0].kind_mask, 0u);  // open_path_graphs
  // The ribbon's first open row does have a kind, so the two path groups are not mirror images
  // here.
  EXPECT_EQ(editor->property_groups[11].sections[0].rows[0].kind_mask, kPropertyKindPath);
  // "r_area_size" is indexed but has no search words.
  ASSERT_NE(Row("r_area_size"), nullptr);
  EXPECT_EQ(Row("r_area_size")->keywords.length(), 0u);
  EXPECT_STREQ(Row("r_overtime_uv_offset_y")->keywords.c_str(), "uv offset");
  EXPECT_STREQ(Row("r_overtime_uv_scale_y")->keywords.c_str(), "uv offset");
  EXPECT_STREQ(Row("r_overtime_color")->keywords.c_str(), "particle color overtime color ramp ");
}

TEST_F(PropertiesTest, RibbonRowsShareTheDrawCallbacksOfEmitterRows) {
  // Pairs are written out in full because the ribbon key is not always the emitter key with "r_"
  // in front: "r_loop_length" goes with "emitter_loop_length".
  const struct {
    const char *ribbon;
    const char *emitter;
  } shared[] = {
      {"r_path_reverse_direction", "path_reverse_direction"},
      {"r_path_offset", "path_offset"},
      {"r_path_rotation_steps", "path_rotation_steps"},
      {"r_area_size", "area_size"},
      {"r_fill_area", "fill_area"},
      {"r_loop_length", "emitter_loop_length"},
      {"r_single_decay_shape", "single_decay_shape"},
      {"r_image", "image"},
      {"r_property_splatter", "property_splatter"},
      {"r_emitter_transform_translate_y", "emitter_transform_translate_y"},
      {"r_variation_life", "variation_life"},
      {"r_overtime_color", "overtime_color"},
      {"r_overtime_curved_alpha", "overtime_curved_alpha"},
  };
  for (const auto &s : shared) {
    ASSERT_NE(Row(s.ribbon), nullptr) << s.ribbon;
    EXPECT_EQ(Row(s.ribbon)->draw, Row(s.emitter)->draw) << s.ribbon;
  }
  // Rows of their own have a callback no other row uses.
  for (const char *own : {"r_emission_type", "r_relative_position", "r_base_ribbon_width", "r_path_morph"})
    ForEachRow(*editor, [&](uint32_t, uint32_t, uint32_t, PropertyRow &row) {
      // The row itself is skipped by key, which leaves 240 others to compare with each of the four
      // callbacks. Reusing one of these callbacks for another row makes this fail.
      if (std::strcmp(row.key.c_str(), own) != 0) {
        EXPECT_NE(row.draw, Row(own)->draw) << own << " " << row.key.c_str();
      }
    });
  EXPECT_EQ(Row("roll_distribution")->draw, &AngleDistributionRow);
  EXPECT_EQ(Row("roll_steps")->draw, &AngleStepsRow);
  EXPECT_EQ(Row("spawn_on_ribbon")->draw, &SpawnOverlengthOfRibbonRow);
  EXPECT_EQ(Row("emitter_forces")->draw, &DrawForcesPanel);
}

// Every row names a draw callback; without a selection a row draws nothing.
TEST_F(PropertiesTest, EveryRowHasItsDrawCallback) {
  // Everything but the editor is null, so the callback has to return before it uses the row or the
  // selection, and the result is an empty rectangle.
  const PropertyRect rect = DrawEmissionTypeRow(nullptr, editor.get(), nullptr, nullptr, nullptr);
  EXPECT_EQ(rect.min_x, 0.0f);
  EXPECT_EQ(rect.max_y, 0.0f);
  uint32_t missing = 0;
  ForEachRow(*editor, [&](uint32_t, uint32_t, uint32_t, PropertyRow &row) { missing += row.draw == nullptr; });
  EXPECT_EQ(missing, 0u);
}

TEST_F(PropertiesTest, ForceSearchIndexEntries) {
  uint32_t count = 0;
  const ForceSearchSpec *specs = ForceSearchTable(&count);
  ASSERT_EQ(count, 26u);
  // Insertion order is the table's order.
  for (uint32_t i = 0; i < count; ++i) {
    // Entries are read by position here and by hash at the end of the loop; both must reach the
    // same stored entry. Two specs with the same key would break this, since a second insert
    // replaces the first.
    const ForceSearchEntry &entry = editor->force_search_index.values[i];
    EXPECT_STREQ(entry.key.c_str(), specs[i].key);
    EXPECT_EQ(entry.key.size, std::strlen(specs[i].key) + 1);
    EXPECT_EQ(entry.keywords.size, std::strlen(specs[i].keywords) + 1);
    EXPECT_EQ(entry.key_hash, Xxh(specs[i].key));
    EXPECT_EQ(editor->force_search_index.Find(Xxh(specs[i].key)), &entry);
  }
  // The types form a bit mask with one bit per kind of force: 31 is 1 + 2 + 4 + 8 + 16, all five,
  // and 30 is all but the first. A single power of two marks a setting that one kind of force has
  // to itself.
  const struct {
    const char *key;
    uint32_t types;
  } cases[] = {
      {"force_strength", 31},
      {"force_delay", 31},
      {"force_space", 31},
      {"force_direction", 1},
      {"force_origin", 30},
      {"force_radius", 30},
      {"force_profile", 30},
      {"force_axis", 4},
      {"force_vortex_fluctuation_seed", 4},
      {"force_shockwave_speed", 8},
      {"force_shockwave_thickness", 8},
      {"force_noise_algorithm", 16},
      {"force_velocity_turbulance", 16},
      {"force_motion_randomness_resolution", 16},
  };
  for (const auto &c : cases) {
    const ForceSearchEntry *entry = FindForceSetting(*editor, c.key);
    ASSERT_NE(entry, nullptr) << c.key;
    EXPECT_EQ(entry->force_types, c.types) << c.key;
  }
  uint32_t vortex = 0, noise = 0;
  for (const ForceSearchEntry &entry : editor->force_search_index.values) {
    // Tests for equality, not for the bit, so settings shared through masks 30 and 31 are not
    // counted; only those exclusive to the type are.
    vortex += entry.force_types == 4;
    noise += entry.force_types == 16;
  }
  EXPECT_EQ(vortex, 7u);
  EXPECT_EQ(noise, 10u);
  // The search words the keyword search reaches.
  EXPECT_GE(FindForceSetting(*editor, "force_noise_algorithm")->keywords.FindNoCase("CURL"), 0);
  EXPECT_GE(FindForceSetting(*editor, "force_shockwave_thickness")->keywords.FindNoCase("blast"), 0);
  // Begins with the valid key "force_axis", yet finds nothing: the lookup hashes the whole key and
  // knows no prefixes.
  EXPECT_EQ(FindForceSetting(*editor, "force_axis_typo"), nullptr);
}

TEST_F(PropertiesTest, DraggingAGroupCollectsItsAvailableCopyableRows) {
  emb_effect_descriptor *effect = AddEffect();
  emb_effect_descriptor *emitter = AddEmitter(effect, embEmissionType_area);
  PropertyGroup &effect_graphs = editor->property_groups[1];
  // The collector takes its own group as first argument and leaves its rows in the editor's drag
  // payload. Effect groups need no emitter, hence the null.
  effect_graphs.collect_copy_rows(&effect_graphs, editor.get(), effect, nullptr);
  EXPECT_EQ(editor->property_drag_payload.rows.size, 20u);
  for (const PropertyRow &row : editor->property_drag_payload.rows) EXPECT_EQ(row.copy, &CopyEffectGraph);

  // Emptied before each collection so that the size checked afterwards counts the rows of one call
  // alone.
  editor->property_drag_payload.rows.clear();
  PropertyGroup &effect_properties = editor->property_groups[0];
  effect_properties.collect_copy_rows(&effect_properties, editor.get(), effect, nullptr);
  EXPECT_EQ(editor->property_drag_payload.rows.size, 0u);

  // "Emitter Attributes Overtime" of an Area emitter: width, height, depth,
  // splatter, three emission graphs, six transforms; the arc and line rows
  // fail their tests, emission_distribution fails (Outwards), and
  // emission_steps has no copy callback.
  editor->property_drag_payload.rows.clear();
  PropertyGroup &attributes = editor->property_groups[8];
  attributes.collect_copy_rows(&attributes, editor.get(), effect, emitter);
  std::set<std::string> keys;
  for (const PropertyRow &row : editor->property_drag_payload.rows) keys.insert(row.key.c_str());
  // 3 sizes + 1 splatter + 3 emission graphs + 6 transforms = 13. Keys are unique across the
  // tables, so the size of the set equals the number of rows collected.
  EXPECT_EQ(keys.size(), 13u);
  EXPECT_EQ(keys.count("property_arc_size"), 0u);
  EXPECT_EQ(keys.count("emission_steps"), 0u);
  EXPECT_EQ(keys.count("property_emitter_depth"), 1u);

  // An Ellipse emitter with Specified direction: the arc graphs and the
  // distribution join; every row of the group with a copy callback counts 17.
  editor->property_drag_payload.rows.clear();
  // Availability is judged when the collector runs, so changing the emitter is enough and nothing
  // has to be rebuilt. Two arc graphs and the distribution raise 13 to 16.
  Spawn(emitter)->emission_type = embEmissionType_ellipse;
  Props(emitter)->emission_direction = embEmissionDirection_specified;
  attributes.collect_copy_rows(&attributes, editor.get(), effect, emitter);
  EXPECT_EQ(editor->property_drag_payload.rows.size, 16u);
  // Counts copy callbacks without asking whether the row is available. The one row beyond the 16
  // collected is the line length, which an Ellipse emitter does not offer.
  uint32_t copyable = 0;
  for (const PropertySection &s : attributes.sections)
    for (const PropertyRow &row : s.rows) copyable += row.copy != nullptr;
  EXPECT_EQ(copyable, 17u);
}

// Storage of the tables and the search results: the runtime's vectors and
// maps with property rows in them.
TEST_F(PropertiesTest, RowStorageGrowsAndReplaces) {
  emb_vector<PropertyRow> rows = {};
  PropertyRow row = MakePropertyRow("grow", 2, kNoGraphType, "", nullptr, AlwaysAvailable, 0, nullptr, true);
  ASSERT_NE(rows.push_back(row), nullptr);
  // The first push reserves 8 slots and the ninth grows the vector by half, 8 + 4 = 12.
  EXPECT_EQ(rows.capacity, 8u);
  for (int i = 1; i < 9; ++i) ASSERT_NE(rows.push_back(row), nullptr);
  EXPECT_EQ(rows.capacity, 12u);
  EXPECT_EQ(rows.size, 9u);
  // Released by hand, as is the map below; otherwise the runtime's leak check at the end of the
  // test would find the buffer.
  rows.free();

  emb_storage_map<PropertyRow> hits = {};
  PropertyRow a = MakePropertyRow("a", 2, kNoGraphType, "first", nullptr, AlwaysAvailable, 0, nullptr, true);
  // Same key and so the same hash as the row before, but different search words, which show which
  // of the two the map kept.
  PropertyRow again = MakePropertyRow("a", 2, kNoGraphType, "second", nullptr, AlwaysAvailable, 0, nullptr, true);
  ASSERT_NE(hits.Insert(a.key_hash, a), nullptr);
  // Taken after the first insert to show that replacing a value grows neither array. Spare
  // capacity could hide an appended value, which is why the count is checked as well.
  const uint32_t keys_capacity = hits.keys.capacity, values_capacity = hits.values.capacity;
  PropertyRow *stored = hits.Insert(again.key_hash, again);
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->keywords.c_str(), "second");
  EXPECT_EQ(hits.Count(), 1u);
  EXPECT_EQ(hits.keys.capacity, keys_capacity);
  EXPECT_EQ(hits.values.capacity, values_capacity);
  EXPECT_EQ(hits.last_index, 0u);
  hits.Free();

  emb_str128 label;
  label.Setf("%s", "filled");
  // Writing empty text must wipe what was there: the size drops to 0, not to 1 for the NUL, and
  // the first byte is cleared so that "filled" cannot be read back.
  EXPECT_EQ(label.Setf("%s", ""), 0);
  EXPECT_EQ(label.size, 0u);
  EXPECT_EQ(label.data[0], 0);
  const std::string long_text(200, 'x');
  // Text that is too long is cut, not refused as a row key is: 127 characters and the NUL stay,
  // and the result is the 128 bytes stored, not the 200 characters asked for as snprintf would
  // return.
  EXPECT_EQ(label.Setf("%s", long_text.c_str()), 128);
  EXPECT_EQ(label.length(), 127u);
}

TEST_F(PropertiesTest, ShutdownFreesEverything) {
  FreePropertyTables(*editor);
  EXPECT_EQ(editor->property_groups.size, 0u);
  // A null pointer shows that the buffer itself was released; a vector that was merely cleared
  // would also report size 0.
  EXPECT_EQ(editor->property_groups.data, nullptr);
  EXPECT_EQ(editor->property_index.Count(), 0u);
  EXPECT_EQ(editor->force_search_index.Count(), 0u);
  EXPECT_EQ(editor->disabled_reasons.size, 0u);
  // Tables can be built again after that (the runtime's leak check at the end
  // of the test covers the second set too).
  BuildPropertyTables(*editor);
  // The full count shows that freeing left nothing behind that makes the next build stop early or
  // add to old rows.
  EXPECT_EQ(CountRows(*editor), 241u);
}
