// The library text reader: lines and block codes, the descriptors each block
// makes and where they join the tree, the conversions of older versions, the
// result flags, images and spawn maps, and text the writer never produces
// (end codes that close nothing, blocks left open, deep nesting), which must
// be reported and lose nothing else.
#include "runtime/io/library_text_fixture.h"

#include "runtime/keyvalue/keyvalue_support.h"

namespace {

// Hand-written library text goes through the reader here, and the tests check the descriptor tree,
// graphs, images and result flags that come out. The fixture's Read takes the text, a place for
// the flags and a file version and gives back the library; ReadOne builds the text with Document
// and hands on the first root alone. Flags and tree are checked together: the flags tell whether
// something was lost, the tree that the rest survived. Image tests use a derived fixture holding a
// small package, and spawn-map tests build their lines with the writer's encoders.
class LibraryReader : public LibraryTextTest {
 protected:
  // The first root of a library read from the lines.
  emb_effect_descriptor *ReadOne(std::initializer_list<const char *> lines, uint32_t *flags,
                                 uint32_t file_version = 7) {
    emb_effect_library *library = Read(Document(lines), flags, file_version);
    // Null when no root was closed, so a test that expects losses checks the pointer before using
    // it. A folder counts as a root too: text whose first closed root is a folder would give that
    // folder, not an effect.
    return library->roots.size ? library->roots.data[0] : nullptr;
  }
};

TEST_F(LibraryReader, VersionLinesAloneGiveAnEmptyLibrary) {
  // Starts at a value other than 0, so the zero below proves that a read with nothing to report
  // still stores its flags.
  uint32_t flags = 99;
  emb_effect_library *library = Read("library_version=3\nfile_version=7\n", &flags);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(library->library_version, 3u);
  EXPECT_EQ(library->file_version, 7u);
  EXPECT_EQ(library->roots.size, 0u);
  // No block was begun, so no descriptor took an id and the counter has not moved.
  EXPECT_EQ(library->next_uid, 0);
}

TEST_F(LibraryReader, OnlyTheFirstLineSetsTheLibraryVersion) {
  uint32_t flags = 0;
  emb_effect_library *library = Read("file_version=7\nlibrary_version=9\n", &flags);
  EXPECT_EQ(library->library_version, 1u);  // the default of a new library
  // The version line in second place is passed over without a flag, unlike an unknown key inside
  // an open block, which is reported.
  EXPECT_EQ(flags, 0u);
}

TEST_F(LibraryReader, LineEndingsAndTheFinalNul) {
  // Each line but the last ends in CR LF, and the last has no line ending, so the end code has to
  // be recognised with only the NUL behind it. A CR left on the name line would make the name
  // differ from "Crlf".
  const char text[] = "library_version=4\r\n16776960\r\nname=Crlf\r\n16776961\r\n16776972";
  uint32_t flags = 0;
  // The terminating NUL of a text stream is part of the bytes handed over.
  emb_effect_library *library = Read(std::string(text, sizeof text), &flags);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(library->library_version, 4u);
  ASSERT_EQ(library->roots.size, 1u);
  EXPECT_STREQ(library->roots.data[0]->name.c_str(), "Crlf");
}

// The codes come in pairs around a block: 16776973 and 16776974 for a folder, 16776960 and
// 16776961 for an effect, 16776962 and 16776963 for an emitter, 16776985 and 16776986 for a
// ribbon. A descriptor is made at the begin code and hung on its parent, or on the root list, at
// the end code.
TEST_F(LibraryReader, EffectsAndFoldersJoinTheTreeAtTheirEndCodes) {
  uint32_t flags = 0;
  emb_effect_library *library =
      Read(Document({"library_version=1", "file_version=7", "16776973", "name=Folder", "16776960", "name=Inner",
                     "16776962", "name=Emitter", "16776963", "16776985", "name=Ribbon", "16776986", "16776961",
                     "16776974", "16776960", "name=Root", "16776961", "16776972"}),
           &flags);
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(library->roots.size, 2u);
  emb_effect_descriptor *folder = library->roots.data[0];
  EXPECT_EQ(folder->type, uint32_t(embDescriptorType_folder));
  EXPECT_STREQ(folder->name.c_str(), "Folder");
  ASSERT_EQ(folder->children.size, 1u);
  emb_effect_descriptor *inner = folder->children.data[0];
  EXPECT_EQ(inner->parent, folder);
  EXPECT_NE(inner->core.graph_set_index, EMB_NO_INDEX);  // an effect in a root folder has its graphs
  ASSERT_EQ(inner->children.size, 2u);
  emb_effect_descriptor *emitter = inner->children.data[0];
  emb_effect_descriptor *ribbon = inner->children.data[1];
  EXPECT_EQ(emitter->type, uint32_t(embDescriptorType_emitter));
  EXPECT_EQ(emitter->parent, inner);
  // The index is the place among the siblings: the emitter closed first and holds 0, so the ribbon
  // gets 1.
  EXPECT_EQ(ribbon->index, 1u);
  // Neither block has a line for these flags, so this check and the next show what a new emitter
  // and a new ribbon carry before any key is read.
  EXPECT_TRUE(emitter->property_flags & embPropertyFlag_enabled);
  EXPECT_EQ(ribbon->ribbon_flags, uint32_t(embRibbonFlag_static_ribbon));
  EXPECT_NE(emb__get_emitter_properties(emitter), nullptr);
  EXPECT_NE(emb__get_particle_properties(emitter), nullptr);
  EXPECT_NE(emb__get_ribbon_properties(ribbon), nullptr);
  // Graphs the file left empty got their defaults.
  const emb_graph *life = emb__get_effect_graph(emitter, embEmitterGraph_base_life);
  ASSERT_NE(life, nullptr);
  EXPECT_EQ(emb__get_graph_node_count(life), 1u);
  EXPECT_EQ(emb__get_graph_first_value(life), 1000.0f);
  EXPECT_STREQ(library->roots.data[1]->name.c_str(), "Root");
  // Ids in reading order; the library goes on counting from there.
  EXPECT_EQ(folder->uid, 0u);
  // Ids are taken at the begin codes: Folder 0, Inner 1, Emitter 2, Ribbon 3, Root 4. Folder holds
  // the lowest id although its end code comes after those of everything inside it.
  EXPECT_EQ(library->roots.data[1]->uid, 4u);
  EXPECT_EQ(library->next_uid, 5);
  // The path lookup goes by the names along the tree, so it works only when the folder, the effect
  // and the emitter were all linked to their parents.
  EXPECT_NE(emb_GetEffectFromPath(library, "Folder/Inner/Emitter"), nullptr);
}

TEST_F(LibraryReader, ReadingIntoALibraryWithDescriptorsKeepsUidsUnique) {
  uint32_t flags = 0;
  emb_effect_library *library = Read(Document({"16776960", "name=First", "16776961"}), &flags);
  const std::string more = Document({"16776960", "name=Second", "16776962", "16776963", "16776961"});
  // Read gives each text a library of its own, so the second text goes straight to the reader to
  // land in the same one. The return value holds the flags, and 0 means that nothing was lost.
  EXPECT_EQ(emb__read_library_text(library, more.data(), more.size(), 7, nullptr, nullptr, nullptr, nullptr), 0u);
  ASSERT_EQ(library->roots.size, 2u);
  EXPECT_EQ(library->roots.data[0]->uid, 0u);
  // The first text used id 0. The second one starts at 2, so 1 stays unused; gaps are fine, but an
  // id given out twice would make two descriptors impossible to tell apart by uid.
  EXPECT_EQ(library->roots.data[1]->uid, 2u);
  EXPECT_EQ(library->roots.data[1]->children.data[0]->uid, 3u);
  EXPECT_EQ(library->next_uid, 4);
}

TEST_F(LibraryReader, NamesHoldingSplittersReadAsTheLineSplits) {
  // Lines split at every '=', and at every ',' when that gives no key and
  // value; a name that held one of them is reported.
  const struct {
    const char *line;
    const char *name;  // as read; the "Old" name stays when the line is dropped
  } cases[] = {
      {"name=a=b, c", "Old"},  // three fields at '=', then "name=a=b" and " c": no such key
      {"name=a=b", "Old"},  // three fields at '=', one at ','
      {"name=a,b", "a,b"},  // a key and a value at '='
      {"name==x", "=x"},  // the key, then the value with one '=' in front of it
  };
  for (const auto &c : cases) {
    uint32_t flags = 0;
    // The good name comes first, so a dropped line shows as "Old" and cannot be confused with a
    // name that was read as empty.
    emb_effect_descriptor *effect = ReadOne({"16776960", "name=Old", c.line, "16776961"}, &flags);
    ASSERT_NE(effect, nullptr) << c.line;
    // All four lines are reported, also the two whose names come through whole. The flag tells
    // that a splitter stood in the name, not that the name was dropped.
    EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded)) << c.line;
    EXPECT_STREQ(effect->name.c_str(), c.name) << c.line;
  }

  // Bookmark and image names: a line holding '=' splits there first.
  uint32_t flags = 0;
  emb_effect_descriptor *effect = ReadOne({"16776960", "16777003", "bookmark,0,100.000000,0,go=now",
                                           "bookmark,1,200.000000,0,kept, comma", "16777004", "16776961"},
                                          &flags);
  ASSERT_NE(effect, nullptr);
  // The flag comes from "go=now" alone: that line splits at '=' into a key nobody knows. A comma
  // in a bookmark name is no loss worth a flag, as BookmarksAreCompactedAtTheEffectEnd shows with
  // flags of 0.
  EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded));
  EXPECT_EQ(emb__count_bookmarks(effect), 1u);
  // The comma comes back as a space and the space behind it stays, hence two spaces. The bookmark
  // was written to slot 1 and is found in slot 0, since the dropped one left a gap that is closed.
  EXPECT_STREQ(effect->bookmarks[0].name.c_str(), "kept  comma");

  // A value holding '=' or ',' under any other key is split the same way.
  effect = ReadOne({"16776960", "loop_length=2=3", "16776961"}, &flags);
  EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded));
  // Three fields at '=' make no key and value, so neither 2 nor 3 is taken and the default stands.
  EXPECT_EQ(effect->core.loop_length, 0.0f);
  // A control for the cases above: a name without splitters must give flags of 0, and starting at
  // 1 shows that the read really stored them.
  uint32_t flags_ok = 1;
  effect = ReadOne({"16776960", "name=plain name", "16776961"}, &flags_ok);
  EXPECT_EQ(flags_ok, 0u);
  EXPECT_STREQ(effect->name.c_str(), "plain name");

  effect = ReadOne({"16776960", "name==x", "16776961"}, &flags);
  EXPECT_STREQ(effect->name.c_str(), "=x");

  effect = ReadOne({"16776960", "name=carriage\rreturn", "16776961"}, &flags);
  EXPECT_STREQ(effect->name.c_str(), "carriage return");  // as the writer would write it

  // An empty value counts for a text key, where "spawn_amount=" is reported in
  // ShortLinesAndUnknownKeysAreReported, since an empty string is a valid name but not a number.
  // The earlier "Old" must be overwritten, not kept.
  effect = ReadOne({"16776960", "name=Old", "name=", "16776961"}, &flags);
  EXPECT_STREQ(effect->name.c_str(), "");  // an empty name is a name
  EXPECT_EQ(flags, 0u);
}

// A bad line costs only itself. The emitter around it still closes, joins its effect and keeps its
// default for the value that could not be read.
TEST_F(LibraryReader, ShortLinesAndUnknownKeysAreReported) {
  struct Case {
    const char *line;
    uint32_t flags;
  };
  const Case cases[] = {
      {"", embErrorCode_some_data_not_loaded},  // no field at all
      {"spawn_amount", embErrorCode_some_data_not_loaded},  // one field
      {"spawn_amount=", embErrorCode_some_data_not_loaded},  // no value for a number
      {"no_such_key=1", embErrorCode_some_data_not_loaded},
      {"spawn_amount=12", 0},
      {"spawn_amount=12a", 0},  // refused by the number parser, not by the reader: the old value stays
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t flags = 0;
    emb_effect_descriptor *effect = ReadOne({"16776960", "16776962", c.line, "16776963", "16776961"}, &flags);
    EXPECT_EQ(flags, c.flags);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->children.size, 1u);
    const emb_spawn_controls *spawn = emb__get_spawn_controls(effect->children.data[0]);
    // A new emitter has a spawn amount of 1, and only the well-formed line changes it.
    // "spawn_amount=12a" must leave 1 as well: the parser does not settle for the leading 12.
    EXPECT_EQ(spawn->spawn_amount, std::strcmp(c.line, "spawn_amount=12") == 0 ? 12 : 1);
  }
}

TEST_F(LibraryReader, RetiredSpriteDataKeysAreSkippedSilently) {
  uint32_t flags = 0;
  emb_effect_descriptor *effect = ReadOne(
      {"16776960", "16776968", "seamless=1", "camera_hide_floor=0", "sprite_data_seed=77", "16776969", "16776961"},
      &flags);
  EXPECT_EQ(flags, 0u);
  // The seed line follows the two retired keys, so 77 arriving here shows that skipping them
  // neither ended the block nor shifted the lines after it.
  EXPECT_EQ(emb__get_descriptor_sprite_data_settings(effect)->seed, 77u);
  // The same key anywhere else is unknown.
  ReadOne({"16776960", "seamless=1", "16776961"}, &flags);
  EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded));
}

// The second begin code makes no descriptor and takes no id, so "name=Second" renames the effect
// that is already open and the single end code closes it. A real effect inside an effect needs the
// 16777007 block that SubEffectsShareTheirRootEffectsGraphs uses.
TEST_F(LibraryReader, AnEffectBeginInsideAnOpenEffectChangesNothing) {
  uint32_t flags = 0;
  emb_effect_library *library =
      Read(Document({"16776960", "name=First", "16776960", "name=Second", "16776961", "16776972"}), &flags);
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(library->roots.size, 1u);
  EXPECT_STREQ(library->roots.data[0]->name.c_str(), "Second");
  EXPECT_EQ(library->next_uid, 1);
}

TEST_F(LibraryReader, AnEffectInAFolderInAFolderKeepsNoEffectGraphs) {
  uint32_t flags = 0;
  emb_effect_library *library =
      Read(Document({"16776973", "name=Outer", "16776973", "name=Inner", "16776960", "name=Deep", "16776964",
                     "global_life,0.000000,3.000000,0,0,0,0,0", "transform_roll,0.000000,0.500000,0,0,0,0,0",
                     "16776965", "16776961", "16776974", "16776974"}),
           &flags);
  // Both graph lines sit in a proper block and name known graphs, yet they have no effect here.
  // That is not counted as lost data, so no flag is set.
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(library->roots.size, 2u);  // folders stand only in the root list
  // Inner stands in front of Outer because roots are added at the end codes and the inner folder
  // closes first. Code that looks for folders must not take root order for the order of the begin
  // codes.
  emb_effect_descriptor *inner = library->roots.data[0];
  EXPECT_STREQ(inner->name.c_str(), "Inner");
  EXPECT_STREQ(library->roots.data[1]->name.c_str(), "Outer");
  ASSERT_EQ(inner->children.size, 1u);
  emb_effect_descriptor *deep = inner->children.data[0];
  EXPECT_EQ(deep->core.graph_set_index, EMB_NO_INDEX);
  const emb_graph *roll = emb__get_effect_transform_graph(deep, embTransformGraph_roll);
  ASSERT_NE(roll, nullptr);
  EXPECT_EQ(emb__get_graph_first_value(roll), 0.0f);  // the line was skipped; the default node stands
}

TEST_F(LibraryReader, GraphNodeAndSettingsLines) {
  uint32_t flags = 0;
  emb_effect_descriptor *effect =
      ReadOne({"16776960", "16776964", "global_life,0.000000,2.000000,0,0,0,0,0",
               "global_life,1000.000000,0.500000,1,900.000000,0.750000,1100.000000,0.250000", "16776965", "16776987",
               "global_life,easing_type=4,use_bezier_sampling=1,multi_node=4,enable_oscillator=2,oscillator_type=3,"
               "oscillator_frequency=2.500000,oscillator_amplitude=0.250000,oscillator_offset_x=0.125000,"
               "oscillator_offset_y=-0.5",
               "16776988", "16776962", "16776964", "base_life,0.000000,750.000000,0,0,0,0,0",
               "overtime_intensity,0.000000,1.000000,0,0,0,0,0", "overtime_intensity,1.000000,0.500000,0,0,0,0,0",
               "16776965", "16776987", "overtime_intensity,easing_type=17", "16776988", "16776963", "16776961"},
              &flags);
  EXPECT_EQ(flags, 0u);
  emb_graph *life = emb__get_effect_graph(effect, embEffectGraph_global_life);
  ASSERT_EQ(emb__get_graph_node_count(life), 2u);
  const emb_graph_node *curve = emb__get_graph_node(life, 1);
  EXPECT_EQ(curve->value, 0.5f);
  EXPECT_EQ(curve->flags, uint32_t(embGraphNodeFlag_curve | embGraphNodeFlag_curved));
  EXPECT_EQ(curve->left_y, 0.75f);
  EXPECT_EQ(curve->right_y, 0.25f);
  EXPECT_EQ(life->oscillator_frequency, 2.5f);
  EXPECT_EQ(life->oscillator_offset_y, -0.5f);
  EXPECT_EQ(life->oscillator_type, 3u);
  EXPECT_TRUE(life->flags & embGraphFlag_bezier);
  EXPECT_TRUE(life->flags & embGraphFlag_oscillator);

  // The same 16776964 block serves each kind of descriptor and fills the one that is open:
  // global_life went to the effect, base_life goes to the emitter nested in it.
  emb_effect_descriptor *emitter = effect->children.data[0];
  EXPECT_EQ(emb__get_graph_first_value(emb__get_effect_graph(emitter, embEmitterGraph_base_life)), 750.0f);
  // A settings line with a single setting: the '=' does not split it.
  EXPECT_EQ(emb__get_effect_graph(emitter, embEmitterGraph_overtime_intensity)->easing_type, 17u);
}

TEST_F(LibraryReader, AWholeBlockOfNodeLinesReadsAsLineByLine) {
  // The same node lines, once in one block per graph kind and once each in a
  // block of its own (so that every line is settled on its own, as one add
  // after another): the graphs come out identical. The lines are out of
  // order, repeat frames and mix curved nodes, on the effect, an emitter and
  // a force graph.
  std::vector<std::string> effect_nodes, emitter_nodes, force_nodes;
  for (int i = 0; i < 120; ++i) {
    // 101 is prime, so i from 0 to 100 visits each frame once, in the order 0, 37, 74, 10 and so
    // on. The last 19 lines, i from 101 to 119, hit the frames of i from 0 to 18 again, which
    // gives late duplicates that must be settled alike in both texts.
    const int frame = (i * 37) % 101;
    const bool curved = i % 5 == 0;
    char line[200];
    // For i = 1 this gives "global_life,370.000000,1.500000,0,369.0,1.0,370.5,0.5". The handles
    // are written for uncurved nodes too, so both ways of reading must treat them alike when the
    // curve flag is 0.
    snprintf(line, sizeof line, "global_life,%d.000000,%d.500000,%d,%d.0,1.0,%d.5,0.5", frame * 10, i % 9,
             curved ? 1 : 0, frame * 10 - 1, frame * 10);
    effect_nodes.push_back(line);
    snprintf(line, sizeof line, "base_life,%d.000000,%d.000000,%d,0,0,0,0", (i * 13) % 100, i % 4, curved ? 1 : 0);
    emitter_nodes.push_back(line);
    snprintf(line, sizeof line, "force_wave_0,%d.000000,%d.000000,0,0,0,0,0", (i * 7) % 50, i % 3);
    force_nodes.push_back(line);
  }
  auto text = [&](bool block_per_line) {
    std::vector<std::string> lines = {"library_version=1", "file_version=7", "16776960", "name=E"};
    auto block = [&](const char *begin, const char *end, const std::vector<std::string> &nodes) {
      for (size_t i = 0; i < nodes.size(); ++i) {
        // With block_per_line false the begin code goes in front of node 0 only and the end code
        // behind the last node. With true, both stand around each single node, so 120 nodes make
        // 120 blocks.
        if (i == 0 || block_per_line) lines.push_back(begin);
        lines.push_back(nodes[i]);
        if (i + 1 == nodes.size() || block_per_line) lines.push_back(end);
      }
    };
    block("16776964", "16776965", effect_nodes);
    // The force3 line sets up slot 0, the slot that the 0 in force_wave_0 names, before the block
    // with that graph's nodes is written. The emitter stays open over the two node blocks that
    // follow.
    lines.insert(lines.end(), {"16776962", "name=M", "16776995", "force3,0,0,0,0,1.0,0.0,0.0,1.0,0.0", "16776996"});
    block("16776997", "16776998", force_nodes);
    block("16776964", "16776965", emitter_nodes);
    lines.insert(lines.end(), {"16776963", "16776961", "16776972"});
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return out;
  };
  uint32_t flags_a = 1, flags_b = 1;
  emb_effect_library *whole = Read(text(false), &flags_a);
  emb_effect_library *single = Read(text(true), &flags_b);
  EXPECT_EQ(flags_a, 0u);
  EXPECT_EQ(flags_b, 0u);
  // The size checks are ASSERTs because the loops below index both libraries with the same
  // counters, and a mismatch would read past the end of the shorter one.
  ASSERT_EQ(whole->graph_sets.size, single->graph_sets.size);
  uint32_t compared = 0;
  for (uint32_t s = 0; s < whole->graph_sets.size; ++s) {
    const emb_graph_set &a = whole->graph_sets.data[s], &b = single->graph_sets.data[s];
    ASSERT_EQ(a.graphs.size, b.graphs.size);
    for (uint32_t g = 0; g < a.graphs.size; ++g) {
      const emb_graph &x = a.graphs.data[g], &y = b.graphs.data[g];
      ASSERT_EQ(x.nodes.size, y.nodes.size) << "set " << s << " graph " << g;
      // Equal nodes are not enough. The id counter has to match too, or nodes added after the load
      // would get different ids depending on how the file was cut into blocks.
      EXPECT_EQ(x.next_node_id, y.next_node_id);
      for (uint32_t n = 0; n < x.nodes.size; ++n)
        EXPECT_EQ(std::memcmp(&x.nodes[n], &y.nodes[n], sizeof(emb_graph_node)), 0)
            << "set " << s << " graph " << g << " node " << n;
      // Two reads that both dropped the node lines would also compare equal. Counting the graphs
      // with more than 20 nodes rules that out: global_life and base_life must both get there, and
      // graphs left at their defaults stay far below.
      if (x.nodes.size > 20) ++compared;
    }
  }
  // (The force graph is an easing graph: the load keeps it in two-node form.)
  EXPECT_EQ(compared, 2u) << "the effect and emitter graphs were filled";
}

TEST_F(LibraryReader, PathBlocksFillTheFirstAndTheSecondPath) {
  uint32_t flags = 0;
  emb_effect_descriptor *effect = ReadOne({"16776960",
                                           "16776985",
                                           "path_rotation_pitch=0.500000",
                                           "16776989",
                                           "0.0,0.0,0.0",
                                           "1.0,2.0,3.0",
                                           "2.0,4.0,6.0",
                                           "3.0,6.0,9.0",
                                           "16776990",
                                           "16777001",
                                           "path_handle_x=5.000000",
                                           "16776989",
                                           "0.0,1.0,0.0",
                                           "0.0,2.0,0.0",
                                           "0.0,3.0,0.0",
                                           "0.0,4.0,0.0",
                                           "0.0,5.0,0.0",
                                           "16776990",
                                           "16777002",
                                           "16776986",
                                           "16776961"},
                                          &flags);
  EXPECT_EQ(flags, 0u);
  // Keys and node lines directly inside the ribbon go to the first path; those between 16777001
  // and 16777002 go to the second. Both use the same 16776989 block for their nodes, so only the
  // enclosing block tells them apart.
  emb_effect_descriptor *ribbon = effect->children.data[0];
  emb_emitter_path *first = EmitterPath(ribbon, ribbon->core.path_index);
  emb_emitter_path *second = EmitterPath(ribbon, ribbon->core.morph_path_index);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  EXPECT_EQ(first->nodes.size, 4u);
  EXPECT_EQ(first->nodes.data[1].z, 3.0f);
  EXPECT_EQ(first->rotation_pitch, 0.5f);
  // The handle was set inside the second path's block. A 5 here would mean that it had leaked into
  // the first path.
  EXPECT_EQ(first->handle_x, 0.0f);
  EXPECT_EQ(second->nodes.size, 5u);
  EXPECT_EQ(second->handle_x, 5.0f);
  EXPECT_EQ(second->node_count, 5);  // prepared after the read
}

// The ribbon asks for a morph but has no 16777001 block, so there is no second shape to move
// towards. The read then makes a second path from the first one's nodes and settings, and the
// morph has two equal ends.
TEST_F(LibraryReader, AMorphingRibbonWithOnePathMorphsTowardsACopy) {
  uint32_t flags = 0;
  emb_effect_descriptor *effect =
      ReadOne({"16776960", "16776985", "ribbon_path_morph=32", "path_rotation_range=1.500000", "16776989",
               "0.0,0.0,0.0", "1.0,0.0,0.0", "2.0,0.0,0.0", "3.0,0.0,0.0", "16776990", "16776986", "16776961"},
              &flags);
  EXPECT_EQ(flags, 0u);
  emb_effect_descriptor *ribbon = effect->children.data[0];
  emb_emitter_path *first = EmitterPath(ribbon, ribbon->core.path_index);
  emb_emitter_path *second = EmitterPath(ribbon, ribbon->core.morph_path_index);
  ASSERT_NE(second, nullptr);
  // It must be a path of its own, not the same index twice, so that a later change to one end
  // leaves the other as it is.
  EXPECT_NE(first, second);
  ASSERT_EQ(second->nodes.size, 4u);
  EXPECT_EQ(second->nodes.data[3].x, 3.0f);
  EXPECT_EQ(second->rotation_range, 1.5f);
}

TEST_F(LibraryReader, RibbonSegmentCountIsCopiedToItsUnkeyedWord) {
  uint32_t flags = 0;
  emb_effect_descriptor *effect =
      ReadOne({"16776960", "16776985", "ribbon_segment_count=24", "16776986", "16776961"}, &flags);
  const emb_ribbon_properties *properties = emb__get_ribbon_properties(effect->children.data[0]);
  EXPECT_EQ(properties->ribbon_segment_count, 24u);
  // The text gives the count once, under its key, and the read stores it in both places. Code that
  // changes the count after a load has two words to keep equal.
  EXPECT_EQ(properties->unkeyed_1[1], 24u);
}

TEST_F(LibraryReader, BookmarksAreCompactedAtTheEffectEnd) {
  uint32_t flags = 0;
  emb_effect_descriptor *effect = ReadOne({"16776960", "16777003", "bookmark,5,400.000000,0,Late, with comma",
                                           "bookmark,2,100.000000,1,Start here", "16777004", "16776961"},
                                          &flags);
  EXPECT_EQ(flags, 0u);
  // The fields are slot, time, flags and name. Slots 5 and 2 are closed up to 1 and 0 when the
  // effect ends, and "Start here" comes first although its line is the later one. Here the order
  // by slot and the order by time agree, so the test does not tell which one decides.
  EXPECT_EQ(emb__count_bookmarks(effect), 2u);
  EXPECT_EQ(effect->bookmarks[0].time, 100.0f);
  EXPECT_STREQ(effect->bookmarks[0].name.c_str(), "Start here");
  EXPECT_EQ(effect->bookmarks[0].flags, 1u);
  EXPECT_STREQ(effect->bookmarks[1].name.c_str(), "Late  with comma");
}

TEST_F(LibraryReader, ForceLinesGoToParticleEmittersOnly) {
  uint32_t flags = 0;
  emb_effect_descriptor *effect =
      ReadOne({"16776960", "16776962", "16776995", "force3,1,3,2,1,10.000000,50.000000,1,2,3,4,5,6", "16776996",
               "16776997", "force_wave_1,0.000000,0.500000,0,0,0,0,0", "force_wave_1,1.000000,0.250000,0,0,0,0,0",
               "16776998", "16776999", "force_wave_1,easing_type=5", "16777000", "16776963", "16776985", "16776995",
               "force3,0,0,2,1,1,0,1,0,0", "16776996", "16776986", "16776961"},
              &flags);
  EXPECT_EQ(flags, 0u);
  emb_effect_descriptor *emitter = effect->children.data[0];
  const emb_emitter_properties *properties = emb__get_emitter_properties(emitter);
  // The line names slot 1 while the emitter has no forces yet, so the array grows to two. A force
  // count is therefore one more than the highest slot named, not the number of force lines.
  ASSERT_EQ(properties->force_count, 2u);  // slot 0 was added to reach slot 1
  // Slot and kind lead the line. The field with 50 is the delay, and the last two fields, 5 and 6,
  // are the speed and the thickness.
  const emb_force &shockwave = properties->forces[1];
  EXPECT_EQ(shockwave.kind, uint32_t(embForceKind_shockwave));
  EXPECT_EQ(shockwave.delay, 50.0f);
  EXPECT_EQ(shockwave.speed, 5.0f);
  EXPECT_EQ(shockwave.thickness, 6.0f);
  emb_str256 key;
  key.Set("force_wave_1");
  // The key carries the slot at its end, so "force_wave_1" finds the wave graph of the force in
  // slot 1. Node lines and settings lines use the same key.
  emb_graph *wave = emb__get_force_graph_by_key(emitter, &key);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->easing_type, 5u);
  EXPECT_EQ(emb__get_graph_first_value(wave), 0.5f);
  // The well-formed force line inside the ribbon block is skipped without a flag, as the flags of
  // 0 above show, and the ribbon does not gain emitter properties from it.
  EXPECT_EQ(emb__get_emitter_properties(effect->children.data[1]), nullptr);  // ribbons have no forces
}

TEST_F(LibraryReader, OlderVersionsAreFlaggedAndKeepTheirValues) {
  const std::string text = Document({"16776960", "name=Old", "loop_length=750.000000", "16776961"});
  uint32_t flags = 0;
  emb_effect_library *library = Read(text, &flags, 6);
  // An older version is a notice, not a failure: the flag is set and the whole tree is still
  // there. The text has no version line, so the 6 comes from the argument.
  EXPECT_EQ(flags, uint32_t(embErrorCode_file_version_out_of_date));
  EXPECT_EQ(library->file_version, 6u);
  EXPECT_EQ(library->roots.data[0]->core.loop_length, 750.0f);
}

TEST_F(LibraryReader, BeforeVersionFourRibbonClipSizesWereAbsolute) {
  const std::string text =
      Document({"16776960", "16776985", "16776964", "overtime_clip_offset,0.000000,0.250000,0,0,0,0,0",
                "overtime_clip_offset,1.000000,0.250000,0,0,0,0,0", "overtime_clip_size,0.000000,0.750000,0,0,0,0,0",
                "overtime_clip_size,1.000000,0.100000,0,0,0,0,0", "16776965", "16776986", "16776961"});
  // 3 is the last version that is converted and 4 the first that is not. Both are below 7, so both
  // are flagged, and only the values tell them apart.
  for (uint32_t version : {3u, 4u}) {
    SCOPED_TRACE(version);
    uint32_t flags = 0;
    emb_effect_library *library = Read(text, &flags, version);
    EXPECT_EQ(flags, uint32_t(embErrorCode_file_version_out_of_date));
    const emb_graph *size =
        emb__get_effect_graph(library->roots.data[0]->children.data[0], embRibbonGraph_overtime_clip_size);
    ASSERT_EQ(emb__get_graph_node_count(size), 2u);
    // In version 3 the size was measured from 0, so the offset is taken off: 0.75 - 0.25 = 0.5 for
    // the first node. The second would be 0.1 - 0.25 = -0.15 and is held at 0. Version 4 values
    // stay as written.
    EXPECT_FLOAT_EQ(emb__get_graph_node(size, 0)->value, version == 3 ? 0.5f : 0.75f);
    EXPECT_FLOAT_EQ(emb__get_graph_node(size, 1)->value, version == 3 ? 0.0f : 0.1f);  // never below 0
  }
}

TEST_F(LibraryReader, LegacyNoiseAlgorithmBecomesANoiseForce) {
  struct Case {
    const char *algorithm;
    const char *graph;  // a graph line that puts the noise graphs in use, or none
    bool force;
  };
  // The algorithm decides which graph counts: 2 looks at the turbulance graph, 1 at motion
  // randomness. A force is made only when that graph is in use, so algorithm 1 with turbulance
  // alone gives none, and neither does algorithm 0.
  const Case cases[] = {
      {"noise_algorithm=2", "overtime_velocity_turbulance,0.000000,3.000000,0,0,0,0,0", true},
      {"noise_algorithm=2", nullptr, false},  // turbulance at its default 0
      {"noise_algorithm=1", "overtime_motion_randomness,0.000000,0.500000,0,0,0,0,0", true},
      {"noise_algorithm=1", "overtime_velocity_turbulance,0.000000,3.000000,0,0,0,0,0", false},
      {"noise_algorithm=0", "overtime_velocity_turbulance,0.000000,3.000000,0,0,0,0,0", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.algorithm) + " " + (c.graph ? c.graph : "-"));
    uint32_t flags = 0;
    std::string text = Document({"16776960", "16776962", c.algorithm, "16776964"});
    if (c.graph) text += std::string(c.graph) + "\n";
    text += Document({"16776965", "16776963", "16776961"});
    emb_effect_library *library = Read(text, &flags);
    EXPECT_EQ(flags, 0u);
    const emb_emitter_properties *properties = emb__get_emitter_properties(library->roots.data[0]->children.data[0]);
    // The old field is 0 afterwards in each case, also when no force was made, so nothing is left
    // that could be converted a second time.
    EXPECT_EQ(properties->noise_algorithm, 0u);
    ASSERT_EQ(properties->force_count, c.force ? 1u : 0u);
    if (c.force) {
      EXPECT_EQ(properties->forces[0].kind, uint32_t(embForceKind_noise));
      // "noise_algorithm=" is 16 characters long, so index 16 is the digit. The force must carry
      // the algorithm that the old field named.
      EXPECT_EQ(properties->forces[0].noise_algorithm, uint32_t(c.algorithm[16] - '0'));
      EXPECT_EQ(properties->forces[0].strength, 1.0f);
      EXPECT_NE(properties->forces[0].graph_set, EMB_NO_INDEX);
    }
  }
  // An emitter that has a Noise force already keeps its forces as they are.
  uint32_t flags = 0;
  emb_effect_library *library = Read(
      Document({"16776960", "16776962", "noise_algorithm=3", "16776995", "force3,0,4,2,1,2,0,1", "16776996", "16776964",
                "overtime_velocity_turbulance,0.000000,3.000000,0,0,0,0,0", "16776965", "16776963", "16776961"}),
      &flags);
  const emb_emitter_properties *properties = emb__get_emitter_properties(library->roots.data[0]->children.data[0]);
  EXPECT_EQ(properties->force_count, 1u);
  // The 1 comes from the last field of the force3 line. The 3 of the old key is dropped, not
  // merged, although the turbulance graph is in use and would otherwise have made a force.
  EXPECT_EQ(properties->forces[0].noise_algorithm, 1u);
  EXPECT_EQ(properties->noise_algorithm, 0u);
}

// ---------------------------------------------------------------------------
// Text the writer never produces

TEST_F(LibraryReader, EndCodesThatCloseNothingAreIgnoredAndReported) {
  struct Case {
    const char *name;
    // An initializer_list only points at its elements. They live as long as the cases array
    // because it is brace-initialised in place; a Case copied out of this function would be left
    // with dangling lines.
    std::initializer_list<const char *> lines;
    uint32_t roots;
  };
  // An end code counts only when it fits the innermost open block; otherwise it is dropped and the
  // block stays open. In "effect end over an emitter" the first 16776961 meets an open emitter and
  // is ignored, 16776963 then closes the emitter and the second 16776961 the effect, which leaves
  // one root.
  const Case cases[] = {
      {"effect end alone", {"16776961", "16776960", "name=A", "16776961"}, 1},
      {"folder end alone", {"16776974", "16776960", "name=A", "16776961"}, 1},
      {"emitter end alone", {"16776963", "16776986"}, 0},
      {"emitter end over an effect", {"16776960", "name=A", "16776963", "16776961"}, 1},
      {"folder end over an effect", {"16776960", "name=A", "16776974", "16776961"}, 1},
      {"effect end over an emitter", {"16776960", "16776962", "16776961", "16776963", "16776961"}, 1},
      {"ribbon end over an emitter", {"16776960", "16776962", "16776986", "16776963", "16776961"}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t flags = 0;
    emb_effect_library *library = Read(Document(c.lines), &flags);
    EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded));
    EXPECT_EQ(library->roots.size, c.roots);
    // The stray codes must not have disturbed the links either: each child that did join has to
    // point back at the root that lists it.
    for (emb_effect_descriptor *root : library->roots)
      for (emb_effect_descriptor *child : root->children) EXPECT_EQ(child->parent, root);
  }
}

TEST_F(LibraryReader, BlocksLeftOpenAreFreedAndReported) {
  const std::initializer_list<const char *> texts[] = {
      {"16776960", "name=Open"},
      {"16776973", "name=Folder", "16776960", "16776962"},
      {"16776960", "16776985", "16777001", "16776989", "0.0,1.0,2.0"},
      {"16776962", "name=Orphan", "16776963"},  // an emitter outside any effect
      {"16776960", "16777007", "16776960", "name=Sub", "16776962"},
      {"16776960", "16777007", "16776960", "16777007", "16776960", "16776961", "16776961"},
  };
  for (const auto &lines : texts) {
    uint32_t flags = 0;
    emb_effect_library *library = Read(Document(lines), &flags);
    EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded)) << Document(lines);
    // Roots join only at their own end code, so an outer block left open takes everything in it
    // along, even inner effects that were closed, as in the last text. The orphan emitter is
    // closed but has no effect to join, so it goes too.
    EXPECT_EQ(library->roots.size, 0u);
  }
  // The fixture's leak check at shutdown shows that nothing was left behind.
}

TEST_F(LibraryReader, TheEndCodeStopsTheRead) {
  uint32_t flags = 0;
  emb_effect_library *library =
      Read(Document({"16776960", "name=Kept", "16776961", "16776972", "16776960", "name=Ignored"}), &flags);
  // The effect after the end code is never closed, yet nothing is reported. Text behind 16776972
  // is not looked at, so it cannot count as a block left open.
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(library->roots.size, 1u);
}

TEST_F(LibraryReader, NestingBeyondTheLimitIsIgnored) {
  std::string text;
  for (uint32_t i = 0; i < emb_library_text_max_depth + 50; ++i) text += "16776973\n";
  for (uint32_t i = 0; i < emb_library_text_max_depth + 50; ++i) text += "16776974\n";
  uint32_t flags = 0;
  emb_effect_library *library = Read(text, &flags);
  EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded));
  // Begin codes beyond the limit make no folder. Nested folders go to the root list as well, so
  // the number of roots equals the number of folders accepted instead of being 1.
  EXPECT_EQ(library->roots.size, emb_library_text_max_depth);
}

TEST_F(LibraryReader, SubEffectsShareTheirRootEffectsGraphs) {
  uint32_t flags = 0;
  emb_effect_descriptor *root = ReadOne({"16776960",
                                         "name=Root",
                                         "16776964",
                                         "global_life,0.000000,2.000000,0,0,0,0,0",
                                         "16776965",
                                         "16776962",
                                         "name=Emitter",
                                         "16776963",
                                         "16777007",
                                         "16776960",
                                         "name=Sub",
                                         "16776964",
                                         "global_life,0.000000,9.000000,0,0,0,0,0",
                                         "transform_yaw,0.000000,0.500000,0,0,0,0,0",
                                         "16776965",
                                         "16776962",
                                         "name=Inner",
                                         "16776963",
                                         "16776961",
                                         "16777008",
                                         "16776961"},
                                        &flags);
  EXPECT_EQ(flags, 0u);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->children.size, 2u);
  emb_effect_descriptor *sub = root->children.data[1];
  EXPECT_STREQ(sub->name.c_str(), "Sub");
  EXPECT_EQ(sub->parent, root);
  // Both descriptors hold the same index, so a change to the graphs through one is seen through
  // the other.
  EXPECT_EQ(sub->core.graph_set_index, root->core.graph_set_index);
  // The sub-effect's own global_life line says 9. Taking it would overwrite the value that the
  // root shares with it, so it is skipped without a flag and the root's 2 stands.
  EXPECT_EQ(emb__get_graph_first_value(emb__get_effect_graph(root, embEffectGraph_global_life)), 2.0f);
  // The yaw line stands in the same block as the skipped global_life line and is read all the
  // same, so the block as a whole is not ignored.
  EXPECT_EQ(emb__get_graph_first_value(emb__get_effect_transform_graph(sub, embTransformGraph_yaw)), 0.5f);
  ASSERT_EQ(sub->children.size, 1u);
  EXPECT_EQ(sub->children.data[0]->parent, sub);
  EXPECT_NE(emb_GetEffectFromPath(root->library, "Root/Sub/Inner"), nullptr);
}

TEST_F(LibraryReader, NumbersIgnoreTheProcessLocale) {
  // Under a decimal-comma locale, C functions such as strtof stop at the point and would read
  // 1500.250000 as 1500. The fractions .25 and .5 are exact in a float, so plain equality is
  // enough to catch that.
  DecimalCommaScope comma;
  if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be made on this machine";
  uint32_t flags = 0;
  emb_effect_descriptor *effect = ReadOne({"16776960", "loop_length=1500.250000", "16776964",
                                           "global_life,0.000000,1.500000,0,0,0,0,0", "16776965", "16776961"},
                                          &flags);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(effect->core.loop_length, 1500.25f);
  EXPECT_EQ(emb__get_graph_first_value(emb__get_effect_graph(effect, embEffectGraph_global_life)), 1.5f);
}

// ---------------------------------------------------------------------------
// Images

class LibraryReaderImages : public LibraryReader {
 protected:
  void SetUp() override {
    LibraryReader::SetUp();
    png = Png(64, 32, 1);
    // Nine bytes that are no PNG, matching the 3 by 3 frame which the image lines give for them.
    raw = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    package = NewPackage();
    AddEntry(package, "sheet.png", png);
    AddEntry(package, "stored_raw", raw);
  }
  std::vector<uint8_t> png, raw;
  emb_package *package = nullptr;
};

TEST_F(LibraryReaderImages, ImagesAreRegisteredAndHandedToTheLoader) {
  // The fields are file name, legacy value, frame count, frame width and height, format, hash and
  // entry name, and trailing ones may be left out. The last one is needed when the bytes are
  // stored under another name: "raw image" is found in the entry stored_raw.
  const std::string text = "16776966\nsheet.png,7,2,32,32,0," + std::to_string(HashOf(png)) +
                           "\nraw image,0,1,3,3,0,0,stored_raw\nmissing.png,0,1,8,8\n16776967\n";
  uint32_t flags = 0;
  emb_effect_library *library = Read(text, &flags, 7, package, &LibraryTextTest::Loader);
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(library->images.Count(), 2u);  // the missing image is left out without a flag
  const emb_image_data *sheet = library->images.Find(HashOf(png));
  ASSERT_NE(sheet, nullptr);
  EXPECT_STREQ(sheet->file_name.c_str(), "sheet.png");
  EXPECT_EQ(sheet->legacy, 7u);
  EXPECT_EQ(sheet->frame_count, 2.0f);
  EXPECT_EQ(sheet->frame_width, 32.0f);
  EXPECT_EQ(sheet->format, uint32_t(embImageFormat_rgba));  // detected: a PNG
  EXPECT_NE(sheet->host_image, nullptr);
  // Images are filed under the hash of their bytes, not the one in the text. This line gave 0, and
  // since the flags stayed 0, that is not treated as a stale hash.
  const emb_image_data *other = library->images.Find(HashOf(raw));
  ASSERT_NE(other, nullptr);
  EXPECT_STREQ(other->file_name.c_str(), "raw image");
  EXPECT_EQ(other->format, uint32_t(embImageFormat_rgba_raw));
  // The file info is registered under the name of the entry that held the bytes.
  const emb_image_file_info *info = library->image_file_info.Find(HashOf(png));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->width, 64u);
  EXPECT_STREQ(library->image_file_info.Find(HashOf(raw))->file_name.c_str(), "stored_raw");
  // The loader gets the name from the image line, not the entry name, and in line order. The
  // missing image is never handed to it.
  EXPECT_EQ(loaded_names, (std::vector<std::string>{"sheet.png", "raw image"}));
}

uint32_t g_shape_calls = 0;
// The signature has no user pointer, so the calls are counted in a variable at file scope. Storing
// the frame plus 100 lets the test see which frame a record was built for.
void CountShape(void *host_image, emb_gpu_shape *shape, uint32_t frame) {
  ++g_shape_calls;
  shape->host_value = frame + 100;
}

TEST_F(LibraryReaderImages, TheShapeDataCallbackIsKeptAndBuildsTheGpuShapes) {
  // The counter outlives the test, so without this reset a repeated run in the same process would
  // start from 3.
  g_shape_calls = 0;
  const std::string text = Document({"16776966", "sheet.png,0,2,32,32", "raw,0,1,3,3,0,0,stored_raw", "16776967",
                                     "16776960", "16776962", "16776963", "16776961"});
  uint32_t flags = 0;
  emb_effect_library *library = Read(text, &flags, 7, package, &LibraryTextTest::Loader, &CountShape);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(library->shape_callback, &CountShape);
  // Two frames of the sheet and one of the raw image make three records in a row. Records 0 and 1
  // are the sheet's, so record 1 holds frame 1 and thus 101, and the raw image starts at record 2.
  ASSERT_EQ(emb_GetGPUShapeCount(library->gpu_shapes), 3u);  // one record per frame
  EXPECT_EQ(g_shape_calls, 3u);
  EXPECT_EQ(emb_GetGPUShapeBuffer(library->gpu_shapes)[1].host_value, 101u);
  EXPECT_EQ(library->images.Find(HashOf(raw))->first_gpu_shape, 2u);
  // The emitter without an image of its own draws the first image.
  emb_effect_descriptor *emitter = library->roots.data[0]->children.data[0];
  EXPECT_EQ(emitter->shape, library->images.Find(HashOf(png)));
  // Frames count from 0, so the last frame of the two-frame sheet is 1.
  EXPECT_EQ(emitter->core.image_end_frame, 1.0f);
}

TEST_F(LibraryReaderImages, WithoutALoaderEveryImageIsFlagged) {
  uint32_t flags = 0;
  Read("16776966\nsheet.png,0,1,64,32\n16776967\n", &flags, 7, package);
  EXPECT_EQ(flags, uint32_t(embErrorCode_some_images_loaded_without_user_ptr));
}

TEST_F(LibraryReaderImages, TheFormatFieldCountsFromVersionSix) {
  for (uint32_t version : {5u, 6u}) {
    uint32_t flags = 0;
    emb_effect_library *library =
        Read("16776966\nsheet.png,0,1,64,32,9\n16776967\n", &flags, version, package, &LibraryTextTest::Loader);
    const emb_image_data *image = library->images.Find(HashOf(png));
    ASSERT_NE(image, nullptr);
    // Version 6 takes the 9 as the format. In version 5 the same field is ignored and the format
    // is detected from the bytes, which are a PNG.
    EXPECT_EQ(image->format, version == 6 ? uint32_t(embImageFormat_rgba_bc7) : uint32_t(embImageFormat_rgba));
  }
}

TEST_F(LibraryReaderImages, StaleHashesAreRemappedAndEmittersFollow) {
  const std::string text =
      Document({"16776966", "sheet.png,0,1,64,32,1,12345", "16776967", "16776960", "16776962", "image_hash=12345",
                "16776963", "16776962", "image_hash=999", "16776963", "16776961"});
  uint32_t flags = 0;
  emb_effect_library *library = Read(text, &flags, 7, package, &LibraryTextTest::Loader);
  // Only the remapping is reported. The emitter with hash 999, which matches no image, gets the
  // first image without a flag of its own.
  EXPECT_EQ(flags, uint32_t(embErrorCode_image_hashes_remapped));
  emb_effect_descriptor *effect = library->roots.data[0];
  for (uint32_t i = 0; i < 2; ++i) {
    // The stale hash is remapped; an unknown hash falls back to the first image.
    emb_effect_descriptor *emitter = effect->children.data[i];
    EXPECT_EQ(emb__get_spawn_controls(emitter)->image_hash, HashOf(png));
    EXPECT_EQ(emitter->shape, library->images.Find(HashOf(png)));
  }
}

TEST_F(LibraryReaderImages, DamagedImageLinesAreReportedAndFrameCountsHeld) {
  uint32_t flags = 0;
  emb_effect_library *library = Read("16776966\nsheet.png,0,x,64,32\nsheet.png,0,99999,-5,32\n16776967\n", &flags, 7,
                                     package, &LibraryTextTest::Loader);
  EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded));
  const emb_image_data *image = library->images.Find(HashOf(png));
  // Both lines name the same file. The first is dropped because "x" is no frame count, so finding
  // the image shows that the second line was still read.
  ASSERT_NE(image, nullptr);
  // 99999 and -5 are proper numbers, so the line is kept and its values are held in range: the
  // frame count at the maximum, the width at 0.
  EXPECT_EQ(image->frame_count, float(emb_max_image_frames));
  EXPECT_EQ(image->frame_width, 0.0f);
}

TEST_F(LibraryReaderImages, ThePackageReaderTakesDataTxt) {
  // Called before data.txt is added, while the package holds images only. A package without
  // library text is an error of its own, not an empty library.
  EXPECT_EQ(emb__load_library_data(package, NewLibrary(), nullptr, nullptr, nullptr),
            uint32_t(embErrorCode_data_could_not_be_loaded));
  const std::string text = "16776966\nsheet.png,0,1,64,32\n16776967\n16776960\nname=Packaged\n16776961\n";
  AddEntry(package, "data.txt", std::vector<uint8_t>(text.begin(), text.end()));
  package->header.file_version = 6;
  emb_effect_library *library = NewLibrary();
  const uint32_t flags = emb__load_library_data(package, library, &LibraryTextTest::Loader, nullptr, this);
  // The text has no version line and the call passes none, so the 6 set in the package header is
  // what marks the file as out of date.
  EXPECT_EQ(flags, uint32_t(embErrorCode_file_version_out_of_date));
  ASSERT_EQ(library->roots.size, 1u);
  EXPECT_STREQ(library->roots.data[0]->name.c_str(), "Packaged");
  EXPECT_EQ(library->images.Count(), 1u);
}

// ---------------------------------------------------------------------------
// Spawn maps

// A spawn-map line for a mask, made with the writer's encoders.
std::string SpawnMapLine(const std::vector<uint8_t> &mask, uint32_t width, uint32_t height) {
  emb_vector<uint8_t> packed = {};
  emb_vector<char> text = {};
  EXPECT_TRUE(emb__pack_bits(mask.data(), mask.size(), &packed));
  EXPECT_TRUE(emb__encode_base64(packed.data, packed.size, &text));
  std::string line =
      "spawn_map,1," + std::to_string(width) + "," + std::to_string(height) + "," + std::string(text.data, text.size);
  // The string has its own copy by now. These vectors are released by hand, so leaving out either
  // call would leak the buffer.
  packed.free();
  text.free();
  return line;
}

std::vector<uint8_t> Mask(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> mask(size_t(width) * height);
  // Unsigned arithmetic wraps by definition, so a seed gives the same mask on each platform and a
  // failure can be repeated.
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &pixel : mask) {
    state = state * 1664525u + 1013904223u;
    // The top four bits decide: values 0 to 5 of 16 give a zero pixel, about three in eight. The
    // others keep the top byte, which is then at least 96, so zero and set pixels cannot be
    // confused.
    pixel = (state >> 28) < 6 ? 0 : uint8_t(state >> 24);
  }
  return mask;
}

TEST_F(LibraryReader, SpawnMapLinesOfAnyLength) {
  const std::vector<uint8_t> mask = Mask(64, 48, 7);
  const std::string line = SpawnMapLine(mask, 64, 48);
  ASSERT_GT(line.size(), 255u * 4);  // far beyond the field limit of other lines
  uint32_t flags = 0;
  emb_effect_library *library = Read("16777005\n" + line + "\n" + line + "\n16777006\n", &flags);
  EXPECT_EQ(flags, 0u);
  // The same line is read twice and the second copy must not add a map, since maps are keyed by
  // their content.
  ASSERT_EQ(library->spawn_maps.Count(), 1u);  // identical bytes and size: one map
  const emb_spawn_map &map = library->spawn_maps.values.data[0];
  EXPECT_EQ(map.width, 64u);
  EXPECT_EQ(map.height, 48u);
  ASSERT_EQ(map.pixels.size, mask.size());
  EXPECT_EQ(std::memcmp(map.pixels.data, mask.data(), mask.size()), 0);
  // The points come from the pixels and are not in the line, so a count above 0 shows that the map
  // was prepared during the read.
  EXPECT_GT(map.point_count, 0u);
  const uint64_t key = library->spawn_maps.keys.data[0].key;
  // The size goes into the key along with the bytes, so the same bytes laid out as 48 by 64 can be
  // told from 64 by 48.
  EXPECT_EQ(key, emb__spawn_map_hash(mask.data(), 64, 48));
}

TEST_F(LibraryReader, DamagedSpawnMapLinesFail) {
  const std::vector<uint8_t> mask = Mask(8, 4, 3);
  const std::string good = SpawnMapLine(mask, 8, 4);
  // Base64 text has no comma, so the last comma of the line stands right in front of the data, and
  // the cases below can put other sizes there.
  const std::string data = good.substr(good.rfind(',') + 1);
  struct Case {
    const char *name;
    std::string line;
    bool ok;
  };
  // The data holds 8 * 4 = 32 pixels. A size of 8 by 5 asks for 40 and 8 by 3 for 24; both fail,
  // since the count has to fit exactly and a mask is neither padded nor cut.
  const Case cases[] = {
      {"good", good, true},
      {"width 4097", "spawn_map,1,4097,1," + data, false},
      {"height 0", "spawn_map,1,8,0," + data, false},
      {"width not a number", "spawn_map,1,8x,4," + data, false},
      {"too few fields", "spawn_map,1,8,4", false},
      {"another first field", "spawn_maps,1,8,4," + data, false},
      {"data cut short", "spawn_map,1,8,4," + data.substr(0, data.size() / 2), false},
      {"a mask larger than the data", "spawn_map,1,8,5," + data, false},
      {"a mask smaller than the data", "spawn_map,1,8,3," + data, false},
      {"padding ends the data", "spawn_map,1,8,4," + data + "==AAAA", true},
      {"a control byte 128 is skipped", "spawn_map,1,1,1,gAAB", true},  // 0x80, then a literal of one byte
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    emb_effect_library *library = NewLibrary();
    EXPECT_EQ(emb__read_spawn_map_line(library, c.line.data(), c.line.size()), c.ok);
    // A refused line must leave nothing behind, not even an empty map.
    EXPECT_EQ(library->spawn_maps.Count(), c.ok ? 1u : 0u);
  }
  uint32_t flags = 0;
  // The same failure through the whole reader, with an empty line behind it: the block is still
  // closed properly and the caller sees the usual flag for lost data.
  Read("16777005\nspawn_map,1,4097,1,AAAA\n\n16777006\n", &flags);
  EXPECT_EQ(flags, uint32_t(embErrorCode_some_data_not_loaded));
}

}  // namespace
