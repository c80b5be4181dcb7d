// The library text writer: the exact lines of each part (numbers in the "C"
// locale, flags as masked bits, trimmed path coordinates), PackBits and base64
// against their decoders, spawn maps written once, and names that cannot break
// or inject lines.
#include "runtime/io/library_text_fixture.h"

#include <random>

#include "runtime/keyvalue/keyvalue_support.h"

namespace {

// Builds small effect libraries in memory, runs the text writer on them and compares the result
// with the exact lines expected. SetUp makes the library, and Effect and Emitter add to it
// descriptors that already have graphs; an emitter needs its effect first, because it is attached
// as a child. Written captures what a single stream function produces, while Write from the base
// fixture produces the whole document. Pack and Base64 run the two encoders on plain byte vectors.
// Some tests also pass the output back through Read or the decoders, so that writer and reader are
// held to the same format.
class LibraryWriter : public LibraryTextTest {
 protected:
  void SetUp() override {
    LibraryTextTest::SetUp();
    // NewLibrary also puts the pointer on the base fixture's list, and TearDown frees it from
    // there, so a test must not free it itself.
    library = NewLibrary();
  }

  // Adds a root with two graph sets, one for its own graphs and one for its transform graphs. Each
  // set's index is stored in the descriptor before the matching init call, which receives nothing
  // but the descriptor and so has to find the set through it.
  emb_effect_descriptor *Effect(const char *name = "Effect") {
    emb_effect_descriptor *e = AddRoot(library, embDescriptorType_effect, name);
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_effect);
    EXPECT_TRUE(emb__init_effect_graphs(e, true));
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    return e;
  }
  // Gives the child its own properties, spawn controls and particle properties besides the two
  // graph sets. The force and spawn map tests fetch these records through the descriptor, so the
  // indices have to be in place before they run.
  emb_effect_descriptor *Emitter(emb_effect_descriptor *effect, const char *name = "Emitter") {
    emb_effect_descriptor *e = AddChild(effect, embDescriptorType_emitter, name);
    e->core.properties_index = emb__allocate_emitter_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    e->core.particle_properties_index = emb__allocate_particle_properties(library);
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    return e;
  }

  // Runs the callback on an empty stream and copies the text out before the buffer is freed. Text
  // drops the terminating NUL and turns a stream without data into an empty string, which is why a
  // writer that emits nothing can be compared with "".
  template <typename Write>
  std::string Written(Write write) {
    emb_stream stream = {};
    EXPECT_TRUE(write(&stream));
    std::string text = Text(&stream);
    emb__free_stream_buffer(&stream);
    return text;
  }

  // Borrowed pointer: the base fixture owns the library.
  emb_effect_library *library = nullptr;
};

std::vector<uint8_t> Pack(const std::vector<uint8_t> &bytes) {
  emb_vector<uint8_t> out = {};
  EXPECT_TRUE(emb__pack_bits(bytes.data(), bytes.size(), &out));
  // For empty input the vector may hold no data; a zero-length range then still gives an empty
  // result.
  std::vector<uint8_t> packed(out.data, out.data + out.size);
  out.free();
  return packed;
}

std::string Base64(const std::vector<uint8_t> &bytes) {
  emb_vector<char> out = {};
  EXPECT_TRUE(emb__encode_base64(bytes.data(), bytes.size(), &out));
  // The size leaves out the terminating NUL, which is checked separately below, and only when a
  // buffer exists.
  std::string text(out.data ? out.data : "", out.size);
  if (out.data) {
    EXPECT_EQ(out.data[out.size], '\0');
  }
  out.free();
  return text;
}

TEST_F(LibraryWriter, PackBitsRunsAndLiterals) {
  struct Case {
    const char *name;
    std::vector<uint8_t> input;
    std::vector<uint8_t> packed;
  };
  // A control byte below 0x80 announces a literal of control + 1 bytes, and one above it a run of
  // 257 - control copies. 130 equal bytes exceed the longest run of 128, so they become 0x81 (257
  // - 129 = 128 copies) and 0xFF (257 - 255 = 2 copies). Two equal bytes are already enough for a
  // run, as the third case shows.
  const Case cases[] = {
      {"130 equal bytes", std::vector<uint8_t>(130, 7), {0x81, 7, 0xFF, 7}},
      {"abc", {'a', 'b', 'c'}, {0x02, 'a', 'b', 'c'}},
      {"a run after a literal", {'a', 'b', 'b'}, {0x00, 'a', 0xFF, 'b'}},
      {"one byte", {9}, {0x00, 9}},
      {"nothing", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pack(c.input), c.packed);
  }
  // No two neighbours are equal, so no run can form and the 128-byte limit alone splits the data.
  // The first literal takes 1 + 128 bytes, which puts the second control byte at index 129 with
  // the value 72 - 1 = 71; together 129 + 73 = 202.
  std::vector<uint8_t> literal(200);
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = uint8_t(i);
  const std::vector<uint8_t> packed = Pack(literal);
  ASSERT_EQ(packed.size(), 202u);  // literals of 128 and 72
  EXPECT_EQ(packed[0], 127);
  EXPECT_EQ(packed[129], 71);
}

TEST_F(LibraryWriter, PackBitsAndBase64RoundTripThroughTheDecoders) {
  // A fixed seed keeps the data the same on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  // The sizes sit on both sides of the 128-byte limit of a literal or run, and of twice that
  // limit.
  for (size_t size : {1u, 2u, 3u, 4u, 127u, 128u, 129u, 255u, 256u, 1000u, 4099u}) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::to_string(size) + " bytes, kind " + std::to_string(kind));
      // Kind 0 is random bytes, mostly literals; kind 1 mixes two values, so short runs and
      // literals alternate; kind 2 is runs of 50 equal bytes.
      std::vector<uint8_t> bytes(size);
      for (size_t i = 0; i < size; ++i)
        bytes[i] = kind == 0 ? uint8_t(random()) : kind == 1 ? uint8_t(random() % 3 == 0 ? 0 : 255) : uint8_t(i / 50);
      const std::vector<uint8_t> packed = Pack(bytes);
      // Steps from control byte to control byte: a literal occupies control + 2 bytes including
      // the control itself, a run always 2. The value 0x80 stands for neither a literal nor a run
      // in PackBits, so the packer must not emit it.
      for (size_t at = 0; at < packed.size();) {  // control bytes only: data bytes may be anything
        EXPECT_NE(packed[at], 0x80);
        at += packed[at] < 0x80 ? size_t(packed[at]) + 2 : 2;
      }
      std::vector<uint8_t> unpacked(size);
      EXPECT_TRUE(emb__unpack_bits(packed.data(), packed.size(), unpacked.data(), size));
      EXPECT_EQ(unpacked, bytes);
      // An output buffer one byte too small must be refused, not filled with a shortened result.
      EXPECT_FALSE(emb__unpack_bits(packed.data(), packed.size(), unpacked.data(), size - 1));

      const std::string text = Base64(packed);
      emb_vector<uint8_t> decoded = {};
      EXPECT_TRUE(emb__decode_base64(text.data(), text.size(), &decoded));
      EXPECT_EQ(std::vector<uint8_t>(decoded.data, decoded.data + decoded.size), packed);
      decoded.free();
    }
  }
}

// One leftover byte gives two characters and two leftover bytes give three, with no '=' added. The
// bytes 0xFB 0xFF split into the six-bit values 62, 63 and 60, which covers '+' and '/', the two
// characters of the alphabet that are neither letters nor digits.
TEST_F(LibraryWriter, Base64WithoutPadding) {
  EXPECT_EQ(Base64({'M'}), "TQ");
  EXPECT_EQ(Base64({'M', 'a'}), "TWE");
  EXPECT_EQ(Base64({'M', 'a', 'n'}), "TWFu");
  EXPECT_EQ(Base64({0xFB, 0xFF}), "+/8");
  emb_vector<uint8_t> decoded = {};
  const char text[] = "TWFu=TWFu";
  // The length leaves out the literal's NUL. Stopping early still counts as success: the first
  // four characters give three bytes and the second group is not decoded.
  EXPECT_TRUE(emb__decode_base64(text, sizeof text - 1, &decoded));
  EXPECT_EQ(decoded.size, 3u);  // stops at the first character outside the alphabet
  decoded.free();
}

TEST_F(LibraryWriter, PathNodesAreTrimmedAndEmptyPathsWriteNoBlock) {
  emb_emitter_path *path = library->emitter_paths.at(emb__allocate_emitter_path(library));
  ASSERT_NE(path, nullptr);
  // A path without nodes writes not even the two marker lines that otherwise enclose the nodes.
  EXPECT_EQ(Written([&](emb_stream *s) { return emb__stream_path_nodes(path, s, library); }), "");
  // Trailing zeros are cut but one decimal stays, so 2 is written as 2.0 and -0.25 keeps both
  // digits. Negative zero keeps its sign.
  path->nodes.push_back({0.0f, 2.0f, -0.25f});
  path->nodes.push_back({1.5f, -3.125f, 100.0f});
  path->nodes.push_back({0.1f, 1234567.0f, -0.0f});
  EXPECT_EQ(Written([&](emb_stream *s) { return emb__stream_path_nodes(path, s, library); }),
            "16776989\n0.0,2.0,-0.25\n1.5,-3.125,100.0\n0.1,1234567.0,-0.0\n16776990\n");
}

TEST_F(LibraryWriter, EffectPropertiesAndBookmarks) {
  emb_effect_descriptor *e = Effect();
  // A set flag is written as its bit value, not as 1: the depth order appears as 2 and the user
  // spawn locations as 1024. A clear flag is written as 0.
  e->effect_flags = embEffectFlag_draw_order_by_depth | embEffectFlag_user_spawn_locations;
  e->sort_passes = 2;
  e->core.loop_length = 1500.5f;
  e->emitter_handle_y = -1.25f;
  EXPECT_EQ(Written([&](emb_stream *s) { return emb__stream_effect_properties(e, s); }),
            "draw_order_by_age=0\ndraw_order_by_depth=2\nguaranteed_draw_order=0\n"
            "include_in_sprite_data_export=0\nuser_spawn_locations=1024\nsort_passes=2\n"
            "noise_base_offset_range=0.000000\nloop_length=1500.500000\nwarmup_time=0.000000\nversion=0\n"
            "emitter_handle_x=0.000000\nemitter_handle_y=-1.250000\nemitter_handle_z=0.000000\n"
            "global_uniform_size=0\n");

  e->bookmarks[0].time = 100.0f;
  e->bookmarks[0].flags = 1;
  e->bookmarks[0].name.Set("Start");
  e->bookmarks[1].time = 250.5f;
  // The name is the last comma-separated field, so its comma and its newline each become a space.
  // The comma was already followed by a space, hence the two spaces in "Hit  big next".
  e->bookmarks[1].name.Set("Hit, big\nnext");
  e->bookmarks[3].time = 900.0f;  // after a free slot: not written
  EXPECT_EQ(Written([&](emb_stream *s) { return emb__stream_bookmarks(e, s); }),
            "bookmark,0,100.000000,1,Start\nbookmark,1,250.500000,0,Hit  big next\n");
}

TEST_F(LibraryWriter, ForceLinesByKind) {
  emb_effect_descriptor *e = Emitter(Effect());
  // One force of each kind is added in order, so a force's slot equals its kind in the expected
  // lines.
  for (uint32_t kind = 0; kind <= 4; ++kind) ASSERT_NE(emb__add_force(e, kind), nullptr);
  emb_emitter_properties *p = emb__get_emitter_properties(e);
  p->forces[2].lobes = 5;
  // The seed is larger than the biggest signed 32-bit value, 2147483647, so it comes out right
  // only if it is written as unsigned.
  p->forces[2].seed = 4000000000u;
  p->forces[4].noise_algorithm = 3;
  p->forces[1].delay = 25.0f;
  // Raising the count by hand brings slot 5 into the writer's range without going through
  // emb__add_force.
  p->force_count = 6;
  p->forces[5].kind = 9;  // a kind the format does not know writes nothing
  EXPECT_EQ(Written([&](emb_stream *s) { return emb__stream_forces(e, s); }),
            "force3,0,0,2,1,1.000000,0.000000,1.000000,0.000000,0.000000\n"
            "force3,1,1,2,1,-1.000000,25.000000,0.000000,0.000000,0.000000,5.000000\n"
            "force3,2,2,2,1,5.000000,0.000000,0.000000,0.000000,0.000000,5.000000,0.000000,1.000000,0.000000,"
            "0.000000,0.000000,0.000000,0.500000,5,4000000000\n"
            "force3,3,3,2,1,10.000000,0.000000,0.000000,0.000000,0.000000,5.000000,5.000000,1.000000\n"
            "force3,4,4,2,1,1.000000,0.000000,3,0.000000,0.000000,0.000000,0.000000\n");
  // Takes the slot of unknown kind out again, so that the graph functions below see just the five
  // real forces.
  p->force_count = 5;
  const std::string graphs = Written([&](emb_stream *s) { return emb__stream_force_graphs(e, s); });
  EXPECT_EQ(Lines(graphs).size(), 10u) << graphs;  // two nodes of each force's wave
  EXPECT_EQ(Lines(graphs)[6].rfind("force_wave_3,0.000000,1.000000,", 0), 0u) << graphs;
  const std::string settings = Written([&](emb_stream *s) { return emb__stream_force_graph_settings(e, s); });
  EXPECT_EQ(Lines(settings).size(), 5u);
  EXPECT_EQ(Lines(settings)[4].rfind("force_wave_4,easing_type=0,", 0), 0u) << settings;
}

TEST_F(LibraryWriter, GraphLinesMaskTheirFlags) {
  emb_effect_descriptor *e = Effect();
  emb_graph *graph = emb__get_effect_graph(e, embEffectGraph_global_life);
  // In the settings line each of these flags has its own field and appears there as its bit: 1 for
  // bezier, 4 for multi node and 2 for the oscillator.
  graph->flags = embGraphFlag_bezier | embGraphFlag_oscillator | embGraphFlag_multi_node;
  graph->easing_type = 16;
  graph->oscillator_type = 2;
  graph->oscillator_frequency = 1.5f;
  emb_graph_node *node = emb__get_graph_node(graph, 0);
  // Two node flags are set, yet the flag field in the line is 1: it carries a single masked bit,
  // not the whole flags word.
  node->flags = embGraphNodeFlag_curve | embGraphNodeFlag_curved;
  node->left_x = 0.0f;
  node->left_y = 1.0f;
  node->right_x = 0.5f;
  node->right_y = 2.25f;
  EXPECT_EQ(Written([&](emb_stream *s) { return emb__stream_graph_nodes("global_life", e, graph, s); }),
            "global_life,0.000000,1.000000,1,0.000000,1.000000,0.500000,2.250000\n");
  EXPECT_EQ(Written([&](emb_stream *s) { return emb__stream_graph_settings("global_life", e, graph, s); }),
            "global_life,easing_type=16,use_bezier_sampling=1,multi_node=4,enable_oscillator=2,oscillator_type=2,"
            "oscillator_frequency=1.500000,oscillator_amplitude=0.000000,oscillator_offset_x=0.000000,"
            "oscillator_offset_y=0.000000\n");

  // The edit history's graph text, with and without the name.
  emb_stream stream = {};
  // The old content shows that emb__get_graph_as_text replaces the stream's text and does not
  // append to it. The second call reuses the same stream for the same reason.
  ASSERT_TRUE(stream.Set("old text"));
  EXPECT_EQ(Text(emb__get_graph_as_text(&stream, e, graph, false)),
            "0.000000,1.000000,1,0.000000,1.000000,0.500000,2.250000\n");
  EXPECT_EQ(Text(emb__get_graph_as_text(&stream, e, graph, true)),
            "global_life,0.000000,1.000000,1,0.000000,1.000000,0.500000,2.250000\n");
  emb__free_stream_buffer(&stream);

  const std::pair<const char *, const char *> settings[] = {
      {"easing_type", "16"},
      {"use_bezier_sampling", "1"},
      {"multi_node", "4"},
      {"enable_oscillator", "2"},
      {"oscillator_type", "2"},
      {"oscillator_frequency", "1.500000"},
      {"oscillator_offset_y", "0.000000"},
      {"no_such_setting", ""},
  };
  // Looking up one setting by its key gives the same text as the settings line, and an unknown key
  // gives an empty string.
  for (const auto &[key, text] : settings) {
    emb_str256 value;
    emb__get_graph_setting_text(&value, graph, key);
    EXPECT_STREQ(value.c_str(), text) << key;
  }
}

TEST_F(LibraryWriter, ASharedSpawnMapIsWrittenOnce) {
  std::vector<uint8_t> mask(20 * 10, 0);
  for (size_t i = 0; i < mask.size(); i += 3) mask[i] = 255;
  const uint64_t key = emb__add_spawn_map(library, mask.data(), 20, 10);
  // The key returned here is what an emitter stores in spawn_map_hash to refer to the map; zero
  // would mean that adding failed.
  ASSERT_NE(key, 0u);
  std::vector<uint8_t> other(4, 1);
  const uint64_t unused = emb__add_spawn_map(library, other.data(), 2, 2);
  ASSERT_NE(unused, 0u);

  // Maps that merely exist in the library are not written, and without a map to write the block's
  // marker lines are left out too.
  EXPECT_EQ(Written([&](emb_stream *s) { return emb__stream_spawn_maps(library, s); }), "");  // no emitter uses one
  emb_effect_descriptor *effect = Effect();
  // Three emitters refer to the same key, but the block must hold a single line for it.
  for (int i = 0; i < 3; ++i) {
    emb_spawn_controls *spawn = emb__get_spawn_controls(Emitter(effect));
    spawn->emission_type = embEmissionType_bitmap;
    spawn->spawn_map_hash = key;
  }
  // Neither an emitter of another emission type nor a hidden one writes its map.
  emb_spawn_controls *area = emb__get_spawn_controls(Emitter(effect));
  area->emission_type = embEmissionType_area;
  area->spawn_map_hash = unused;
  emb_effect_descriptor *hidden = Emitter(effect);
  hidden->property_flags |= embPropertyFlag_hidden;
  emb__get_spawn_controls(hidden)->emission_type = embEmissionType_bitmap;
  emb__get_spawn_controls(hidden)->spawn_map_hash = unused;

  const std::string text = Written([&](emb_stream *s) { return emb__stream_spawn_maps(library, s); });
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "16777005");
  // The line holds key, width and height, then the mask, packed first and base64-encoded second. A
  // reader has to undo the two steps in the opposite order.
  EXPECT_EQ(lines[1], "spawn_map," + std::to_string(key) + ",20,10," + Base64(Pack(mask)));
  EXPECT_EQ(lines[2], "16777006");
}

TEST_F(LibraryWriter, NamesCannotBreakOrInjectLines) {
  const struct {
    const char *name;
    bool ok;
  } cases[] = {
      {"Fire", true},         {"Fire: smoke (2)", true}, {"", true},      {nullptr, true}, {"a=b", false}, {"=", false},
      {"Fire, smoke", false}, {"two\nlines", false},     {"cr\r", false},
  };
  // The characters '=', ',', newline and carriage return make a name invalid, while an empty or
  // null name is accepted. The validity check and the accepting function must agree, and the
  // latter reports one message for a refused name. Messages are cleared each time so that the
  // count belongs to this case alone.
  for (const auto &c : cases) {
    EXPECT_EQ(emb__is_valid_library_text_name(c.name), c.ok) << (c.name ? c.name : "(null)");
    ClearMessages();
    EXPECT_EQ(emb__accept_library_text_name(c.name), c.ok);
    EXPECT_EQ(Messages().size(), c.ok ? 0u : 1u) << AllMessages();
  }

  // A name that reached the library all the same is written with spaces in
  // place of the characters that would split or end its line.
  emb_effect_descriptor *effect = Effect("x\nloop_length=5,a");
  // The newline, '=' and ',' each become one space. Left as they were, the name would add a
  // loop_length line of its own, so the loop length is compared after reading back as well.
  const std::string text = Write(library);
  EXPECT_TRUE(HasLine(text, "name=x loop_length 5 a")) << text;
  uint32_t flags = 0;
  emb_effect_library *back = Read(text, &flags);
  EXPECT_EQ(flags, 0u);
  EXPECT_STREQ(back->roots.data[0]->name.c_str(), "x loop_length 5 a");
  EXPECT_EQ(back->roots.data[0]->core.loop_length, effect->core.loop_length);

  // Image names are comma-separated fields: the entry name the saving code
  // stores the bytes under is the written one.
  emb_image_data image = {};
  image.file_name.Set("spark, hot\n.png");
  image.hash = 77;
  image.frame_count = 1;
  ASSERT_NE(library->images.Insert(image.hash, image), nullptr);
  emb_str256 entry;
  emb__library_image_entry_name(library, &image, &entry);
  // The entry name has to match the first field of the image's line, or the image could not be
  // found in the package by the name in the text.
  EXPECT_STREQ(entry.c_str(), "spark  hot .png");
  EXPECT_TRUE(HasLine(Write(library), "spark  hot .png,0,1,0,0,0,77"));
  // Once a shape is recorded under the image's hash, its recorded name takes precedence over the
  // image's file name.
  ASSERT_NE(emb__record_shape(library, 77, "stored.png", nullptr, 0), nullptr);
  emb__library_image_entry_name(library, &image, &entry);
  EXPECT_STREQ(entry.c_str(), "stored.png");
}

// The graph settings blocks of a text, each as the keys of its lines.
std::vector<std::vector<std::string>> SettingsBlocks(const std::string &text) {
  // Collects one key list per pair of marker lines and skips lines outside them. The key is the
  // part before the first comma, or the whole line if there is none, so two adjacent blocks stay
  // apart in the result.
  std::vector<std::vector<std::string>> blocks;
  bool inside = false;
  for (const std::string &line : TextLines(text)) {
    if (line == "16776987") {
      blocks.emplace_back();
      inside = true;
    } else if (line == "16776988") {
      inside = false;
    } else if (inside) {
      blocks.back().push_back(line.substr(0, line.find(',')));
    }
  }
  return blocks;
}

TEST_F(LibraryWriter, AnEffectsTransformGraphSettingsStayOutOfItsSettingsBlock) {
  emb_effect_descriptor *e = Effect();
  emb_graph_set *own = emb__get_library_graph_set(library, e->core.graph_set_index);
  emb_graph_set *transform = emb__get_library_graph_set(library, e->core.transform_graph_set_index);
  ASSERT_TRUE(own && transform && transform->graphs.size > 0);
  // A reference into the library's own graph array, so the changes made through it below show up
  // in the next Write.
  emb_graph &moved = transform->graphs.data[0];

  // Untouched transform graphs need no settings line: the effect has the one
  // settings block of its own graphs.
  std::vector<std::vector<std::string>> blocks = SettingsBlocks(Write(library));
  ASSERT_EQ(blocks.size(), 1u);
  // The effect's own graphs each have a line, in the order of the set, even when nothing was
  // changed.
  ASSERT_EQ(blocks[0].size(), own->graphs.size);
  for (uint32_t i = 0; i < own->graphs.size; ++i)
    EXPECT_EQ(blocks[0][i], emb__get_graph_type_name(own->graphs.data[i].type).c_str());

  // A changed transform graph gets its line in a block of its own.
  moved.flags |= embGraphFlag_oscillator;
  moved.oscillator_frequency = 3.5f;
  moved.easing_type = 2;
  const std::string text = Write(library);
  blocks = SettingsBlocks(text);
  ASSERT_EQ(blocks.size(), 2u) << text;
  EXPECT_EQ(blocks[0].size(), own->graphs.size);
  ASSERT_EQ(blocks[1].size(), 1u);
  EXPECT_EQ(blocks[1][0], emb__get_graph_type_name(moved.type).c_str());

  // Both the new form and the earlier one, with the transform settings inside
  // the effect's own block, give the same settings.
  std::string old_form = text;
  const size_t first_end = old_form.find("\n16776988\n16776987\n");
  ASSERT_NE(first_end, std::string::npos);
  // Joins the two blocks by removing the end marker of the first and the start marker of the
  // second. The search text ends with a newline that is not erased; it now ends the last line of
  // the first block.
  old_form.erase(first_end, std::string("\n16776988\n16776987").size());
  ASSERT_EQ(SettingsBlocks(old_form).size(), 1u);
  // The cast gives both list elements the same pointer type, which the initializer list needs
  // because old_form is not const.
  for (const std::string *form : {&text, static_cast<const std::string *>(&old_form)}) {
    // Starts at a nonzero value, so the check for 0 proves that the reader reported no problem.
    uint32_t flags = 1;
    emb_effect_library *back = Read(*form, &flags);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(back->roots.size, 1u);
    const emb_graph_set *read = emb__get_library_graph_set(back, back->roots.data[0]->core.transform_graph_set_index);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->graphs.data[0].easing_type, 2u);
    EXPECT_TRUE(read->graphs.data[0].flags & embGraphFlag_oscillator);
    EXPECT_EQ(read->graphs.data[0].oscillator_frequency, 3.5f);
    EXPECT_TRUE(SettingsBlocks(Write(back)) == blocks) << "the earlier form is written in the new one";
  }
}

TEST_F(LibraryWriter, NumbersIgnoreTheProcessLocale) {
  emb_effect_descriptor *e = Effect();
  e->core.loop_length = 2.5f;
  Emitter(e);
  const std::string before = Write(library);
  // The text before this line is written in the normal locale, the one after it with a decimal
  // comma. A number formatted by the locale would come out as 2,500000, and its comma would split
  // a field, so the whole documents are compared and not just one line.
  DecimalCommaScope comma;
  if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be made on this machine";
  const std::string text = Write(library);
  EXPECT_TRUE(HasLine(text, "loop_length=2.500000")) << text;
  EXPECT_EQ(text, before);
}

TEST_F(LibraryWriter, HiddenDescriptorsAndTheirSubtreesAreLeftOut) {
  emb_effect_descriptor *kept = Effect("Kept");
  Emitter(kept, "Shown");
  emb_effect_descriptor *deleted = Emitter(kept, "Deleted");
  deleted->property_flags |= embPropertyFlag_hidden;
  emb_effect_descriptor *gone = Effect("Gone");
  // Hiding is tested on both levels: an emitter under a visible effect, and a root effect.
  gone->property_flags |= embPropertyFlag_hidden;
  const std::string text = Write(library);
  EXPECT_TRUE(HasLine(text, "name=Shown"));
  EXPECT_FALSE(HasLine(text, "name=Deleted"));
  EXPECT_FALSE(HasLine(text, "name=Gone"));
  const std::vector<std::string> lines = Lines(text);
  // Guards the fixed indices below: the two version lines come first, in this order, followed by
  // the opening markers.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "library_version=1");
  EXPECT_EQ(lines[1], "file_version=7");
  EXPECT_EQ(lines[2], "16776966");
  EXPECT_EQ(lines[3], "16776967");
  EXPECT_EQ(lines[4], "16776960");
  EXPECT_EQ(lines.back(), "16776972");
}

}  // namespace
