// Insights documents: whole golden documents of four fixture libraries
// (sprites, ribbons, forces and noise, paths), the section rule that drops
// empty headings, the note hash, lazy rebuilds, link lists, author notes and
// the check of link targets.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/insights/insights_fixture.h"

using namespace emb_editor;

namespace {

// The golden files sit beside this source. The compiler is handed the source
// relative to the build tree, which holds the test program in tests/.
std::string GoldenPath(const char *name) {
  // A relative source path is made absolute through the running program, so the result doesn't
  // depend on the working directory. With the program at /b/tests/prog and the source given as
  // ../tests/x.cpp, tests becomes /b/tests and here becomes /b/../tests/x.cpp. An absolute path is
  // used as it stands.
  std::string here = __FILE__;
  if (!here.empty() && here[0] != '/') {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string tests = exe.substr(0, exe.rfind('/'));
    here = tests.substr(0, tests.rfind('/')) + "/" + here;
  }
  // Cutting at the last slash leaves the directory of this source, so an update run writes into
  // the source tree and not into the build tree.
  return here.substr(0, here.rfind('/')) + "/golden/" + name;
}

// Compares the documents with the golden file, written as the documents one
// after the other. EMB_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(const char *name, const std::string &text) {
  std::string path = GoldenPath(name);
  // Just the first character of the variable is looked at, so unset, empty or 0 leaves the
  // comparison on. Update mode returns before comparing, so such a run doesn't tell whether the
  // documents are right.
  if (const char *update = std::getenv("EMB_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    return;
  }
  // Binary mode for both reading and writing keeps line ends byte for byte. A failed assertion
  // leaves this helper but not the test that called it.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden file " << path;
  std::stringstream golden;
  // Inserting from an empty file sets the fail bit of golden and leaves its text empty, so an
  // empty golden file still shows up as a difference below.
  golden << in.rdbuf();
  EXPECT_EQ(text, golden.str()) << "document differs from " << path;
}

class InsightsDocumentTest : public InsightsTest {
 protected:
  // The order of the items is the order in the golden file, so reordering a call means rewriting
  // that file.
  std::string BuildAll(std::initializer_list<const emb_effect_descriptor *> items) {
    std::string all;
    // The separator follows each document, the last one included, so a golden file ends in a line
    // of four dashes.
    for (const emb_effect_descriptor *d : items) all += Build(d) + "\n----\n";
    return all;
  }

  // Effect "Fire" with a flame emitter (area, grid, single burst, image
  // animation, colour, spin) and a smoke emitter carrying a sub-effect.
  emb_effect_descriptor *SpriteLibrary() {
    // The values here and below feed the text of sprites.md. Changing one can alter that golden
    // file even though no assertion in this source mentions it.
    emb_effect_descriptor *fire = AddEffect("Fire");
    fire->effect_flags |=
        embEffectFlag_draw_order_by_depth | embEffectFlag_global_uniform_size | embEffectFlag_user_spawn_locations;
    fire->sort_passes = 2;
    fire->core.loop_length = 2000;
    fire->warmup_time = 500;
    fire->noise_base_offset_range = 3;
    // The hue isn't a field of the descriptor. It goes into the map that the item_hue callback of
    // the context reads, as the note flags further down do for theirs.
    hues[fire] = 30;
    SetNodes(Graph(fire, embEffectGraph_global_life), {1, 2, 1});
    SetNodes(Graph(fire, embEffectGraph_global_amount), {0.5f});
    SetNodes(Graph(fire, embEffectGraph_global_height), {3});  // hidden by uniform size
    SetNodes(Graph(fire, embEffectGraph_global_width), {2});
    SetNodes(Transform(fire, embTransformGraph_translate_y), {0, 4});

    emb_effect_descriptor *flame = AddEmitter(fire, "Flame");
    Spawn(flame)->emission_type = embEmissionType_area;
    SetNodes(Graph(flame, embEmitterGraph_property_emitter_width), {2});
    flame->property_flags |= embPropertyFlag_spawn_on_grid | embPropertyFlag_single | embPropertyFlag_image_animate |
                             embPropertyFlag_image_random_start_frame | embPropertyFlag_relative_position;
    // The grid has three rows, two columns and one layer in depth, while the burst below spawns
    // five particles.
    Spawn(flame)->grid_rows = 3, Spawn(flame)->grid_columns = 2, Spawn(flame)->grid_depth = 1;
    Spawn(flame)->spawn_amount = 5;
    Spawn(flame)->single_shot_limit = 2;
    Spawn(flame)->image_frame_rate = 30;
    Spawn(flame)->layer = 2;
    SetImage(flame, "flame.png", 16);
    // Moves the handle off the 0.5 that AddEmitter gives both axes; y keeps its 0.5.
    Particle(flame)->image_handle_x = 0;
    SetNodes(Graph(flame, embEmitterGraph_base_life), {1500});
    SetNodes(Graph(flame, embEmitterGraph_overtime_velocity), {4});
    Props(flame)->drag_half_life = 2;
    Props(flame)->emission_direction = embEmissionDirection_specified;
    SetNodes(Graph(flame, embEmitterGraph_overtime_red), {1, 0.2f});
    SetNodes(Graph(flame, embEmitterGraph_base_roll_spin), {1});
    SetNodes(Graph(flame, embEmitterGraph_overtime_blendfactor), {0.25f});
    emitter_notes[flame] = 0x10;

    emb_effect_descriptor *smoke = AddEmitter(fire, "Smoke");
    Spawn(smoke)->emission_type = embEmissionType_point;
    smoke->emitter_flags |= embEmitterFlag_base_uniform_size;
    // The step of 2000 puts the two nodes at frames 0 and 2000, the second at the effect's loop
    // length.
    SetNodes(Graph(smoke, embEmitterGraph_base_amount), {50, 0}, 2000);
    // Base weight is negative while the overtime factor stays at 1, so the sign of the weight
    // comes from the base graph alone.
    SetNodes(Graph(smoke, embEmitterGraph_base_weight), {-2});
    SetNodes(Graph(smoke, embEmitterGraph_overtime_weight), {1});
    Props(smoke)->spawn_impulse = 1, Props(smoke)->spawn_impulse_variation = 3;
    Particle(smoke)->flags = embVectorAlignType_free_align;
    SetNodes(Graph(smoke, embEmitterGraph_base_pitch_spin), {0, 1});
    emitter_notes[smoke] = 0x6;
    // Passing an emitter as the parent hangs the effect below it, which makes Puff a sub-effect
    // instead of a root of the library.
    emb_effect_descriptor *puff = AddEffect("Puff", smoke);
    AddEmitter(puff, "Spark");
    return fire;
  }
};

TEST_F(InsightsDocumentTest, SpriteLibraryDocuments) {
  emb_effect_descriptor *fire = SpriteLibrary();
  // Children stand in the order they were added, so index 0 is Flame and 1 is Smoke. Puff and
  // Spark get no document of their own here; they matter only through what the other documents say
  // of them.
  ExpectGolden("sprites.md", BuildAll({fire, fire->children[0], fire->children[1]}));
}

TEST_F(InsightsDocumentTest, RibbonLibraryDocuments) {
  emb_effect_descriptor *effect = AddEffect("Bolt");
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  emb_effect_descriptor *arc = AddRibbon(effect, "Arc");
  Spawn(arc)->emission_type = embEmissionType_cylinder;
  arc->ribbon_flags |=
      embRibbonFlag_ribbon_orient_to_surface_normal | embRibbonFlag_ribbon_noise | embRibbonFlag_ribbon_lag;
  arc->property_flags |= embPropertyFlag_relative_position;
  Ribbon(arc)->ribbon_segment_count = 64;
  Ribbon(arc)->ribbon_shader_type = 2;
  Ribbon(arc)->ribbon_noise_octaves = 3;
  Ribbon(arc)->ribbon_noise_speed = 1;
  Ribbon(arc)->ribbon_noise_phase_range = 0;
  Ribbon(arc)->ribbon_noise_lock_rate = 0.5f;
  // Three values with a step of 0.5 put the nodes at frames 0, 0.5 and 1, so the peak of 0.8 lies
  // halfway.
  SetNodes(Graph(arc, embRibbonGraph_overtime_noise_amount), {0.1f, 0.8f, 0.3f}, 0.5f);
  SetNodes(Graph(arc, embRibbonGraph_base_width), {0.5f});
  SetNodes(Graph(arc, embRibbonGraph_overtime_overall_scale), {1, 2, 1}, 0.5f);
  SetNodes(Graph(arc, embRibbonGraph_overtime_uv_offset_y), {0, 1});
  SetNodes(Graph(arc, embRibbonGraph_overtime_clip_size), {0.5f});
  SetNodes(Graph(arc, embRibbonGraph_property_arc_size), {3});
  // A ribbon takes its image through the same helper as an emitter, since the shape pointer
  // belongs to the descriptor and not to the particle properties.
  SetImage(arc, "bolt.png", 4);

  emb_effect_descriptor *trail = AddRibbon(effect, "Trail");
  trail->property_flags |= embPropertyFlag_single;
  trail->core.delay_spawning = 100;
  Spawn(trail)->spawn_amount = 3;
  Spawn(trail)->single_decay_amount = 6;
  Spawn(trail)->single_decay_time = 400;
  trail->ribbon_flags |= embRibbonFlag_ribbon_noise;
  // The noise flag is on but both nodes are zero, so this ribbon covers noise that is switched on
  // with no amount behind it. Arc above has the same flag with real values.
  SetNodes(Graph(trail, embRibbonGraph_overtime_noise_amount), {0, 0}, 1);
  // A negative hue, where the sprite library uses a positive one.
  hues[trail] = -45;
  ExpectGolden("ribbons.md", BuildAll({effect, arc, trail}));
}

TEST_F(InsightsDocumentTest, ForcesAndNoiseDocuments) {
  emb_effect_descriptor *effect = AddEffect("Storm");
  // Set on the parent effect, whose own document isn't built in this test. Only Dust and Jitter go
  // into the golden file.
  SetNodes(Graph(effect, embEffectGraph_global_noise), {1, 0.5f});
  emb_effect_descriptor *dust = AddEmitter(effect, "Dust");
  dust->core.loop_length = 1000;
  // AddForce returns the slot of the new force. The slot is kept as an index because both the
  // forces array and force_notes are addressed by it.
  uint32_t noise = AddForce(dust, embForceKind_noise);
  Props(dust)->forces[noise].noise_algorithm = embNoiseAlgorithm_simplex;
  SetNodes(Graph(dust, embEmitterGraph_overtime_velocity_turbulance), {0, 10});
  SetNodes(Graph(dust, embEmitterGraph_variation_noise_resolution), {150});
  Spawn(dust)->noise_offset_variation = 0.5f;
  Props(dust)->noise_speed_bias = -0.5f;
  uint32_t muted = AddForce(dust, embForceKind_wind);
  // AddForce turns each force on, so the flag has to be cleared afterwards. The muted force still
  // takes up a slot, which puts attract two above noise and not one.
  Props(dust)->forces[muted].flags &= ~embForceFlag_enabled;
  uint32_t attract = AddForce(dust, embForceKind_attract);
  // The sign is part of the case: an attract force with a strength below zero.
  Props(dust)->forces[attract].strength = -3;
  Props(dust)->forces[attract].radius = 2;
  Props(dust)->forces[attract].space = embForceSpace_effect;
  Props(dust)->forces[attract].delay = 250;
  uint32_t shock = AddForce(dust, embForceKind_shockwave);
  Props(dust)->forces[shock].speed = 10;
  Props(dust)->forces[shock].thickness = 0.1f;
  uint32_t vortex = AddForce(dust, embForceKind_vortex);
  emb_force &v = Props(dust)->forces[vortex];
  v.axis[1] = 1, v.radius = 3, v.lobes = 12, v.fluctuation = 0.4f, v.fluctuation_speed = 10, v.radial_ratio = -0.5f;
  uint32_t wind = AddForce(dust, embForceKind_wind);
  Props(dust)->forces[wind].direction[0] = 1;
  Props(dust)->forces[wind].space = embForceSpace_emitter;
  // The key joins the emitter and the slot, so the note belongs to this one force and the other
  // forces of Dust report no flags.
  force_notes[{dust, attract}] = 0x40;

  emb_effect_descriptor *jitter = AddEmitter(effect, "Jitter");
  uint32_t white = AddForce(jitter, embForceKind_noise);
  Props(jitter)->forces[white].noise_algorithm = embNoiseAlgorithm_white_noise;
  SetNodes(Graph(jitter, embEmitterGraph_overtime_motion_randomness), {1});
  // The variation graph rises from 0 to 2 while the overtime graph above is flat at 1, so the two
  // graphs of the same setting have different shapes.
  SetNodes(Graph(jitter, embEmitterGraph_variation_motion_randomness), {0, 2});
  ExpectGolden("forces.md", BuildAll({dust, jitter}));
}

TEST_F(InsightsDocumentTest, PathLibraryDocuments) {
  emb_effect_descriptor *effect = AddEffect("Trails");
  emb_effect_descriptor *streak = AddEmitter(effect, "Streak");
  Spawn(streak)->emission_type = embEmissionType_path;
  // The path has to be added before its fields can be set, since AddPath stores the path index in
  // the descriptor and then looks the path up through it.
  emb_emitter_path *path = AddPath(streak);
  path->flags |= 0x10 | 0x20;
  path->handle_x = 1;
  path->rotation_range = 0.5f;
  path->rotation_distribution = 1;
  path->rotation_divisions = 4;
  path->maximum_active_paths = 3;
  path->rotation_stagger = 100;
  path->extrusion_type = 1;
  SetNodes(Graph(streak, embEmitterGraph_property_extrusion), {0.5f});
  // The path serves as the trajectory here, and the velocity and drag set below are present at the
  // same time, so the document covers all of them together.
  streak->emitter_flags |= embEmitterFlag_use_path_as_trajectory | embEmitterFlag_alt_size_lifetime_sampling;
  SetNodes(Graph(streak, embEmitterGraph_variation_path_trajectory_scale), {0.2f});
  Props(streak)->drag_half_life = 1;
  SetNodes(Graph(streak, embEmitterGraph_overtime_velocity), {1});

  emb_effect_descriptor *line = AddEmitter(effect, "Line");
  Spawn(line)->emission_type = embEmissionType_line;
  line->property_flags |= embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  // Of the grid sizes only the columns are set; rows and depth keep what a new emitter has.
  Spawn(line)->grid_columns = 7;
  line->emitter_flags |= embEmitterFlag_edge_traversal;
  Props(line)->end_behaviour = embEndBehaviour_kill;

  emb_effect_descriptor *ribbon = AddRibbon(effect, "Guide");
  // Apart from the rotation range this path keeps its defaults, in contrast to the fully set path
  // of Streak.
  AddPath(ribbon)->rotation_range = 0.25f;
  ribbon->ribbon_flags |= embRibbonFlag_ribbon_path_morph;
  SetNodes(Graph(ribbon, embRibbonGraph_overtime_morph_amount), {0, 1});
  ExpectGolden("paths.md", BuildAll({streak, line, ribbon}));
}

TEST_F(InsightsDocumentTest, EmptySectionsLeaveNoHeading) {
  // An effect without children and with untouched defaults gives the title line and nothing more,
  // so the whole text can be compared.
  emb_effect_descriptor *effect = AddEffect("Plain");
  std::string text = Build(effect);
  EXPECT_EQ(text, "## Plain - Effect Insights\n");
  emb_effect_descriptor *emitter = AddEmitter(effect, "Dot");
  text = Build(emitter);
  // The search finds a heading anywhere in the text. The last entry, three hashes and a space,
  // stands for whatever subheading might appear, so it needs no list of names.
  for (const char *heading : {"## Spawn Locations and GPU", "## Spawn Options", "## Emitter Attributes Overtime",
                              "## Particle Behaviour Overtime", "### "})
    EXPECT_EQ(text.find(heading), std::string::npos) << heading << "\n" << text;
  // The leading line break makes sure the heading begins a line and has text before it. A default
  // emitter still has something to say about rotation and image, so these sections must survive
  // the rule that drops empty ones.
  EXPECT_NE(text.find("\n## Particle Rotation and Alignment\n"), std::string::npos);
  EXPECT_NE(text.find("## Particle Image\n"), std::string::npos);
  // With children the emitter list stands even when nothing else is written.
  EXPECT_NE(Build(effect).find("\n### Emitters In This Effect\n"), std::string::npos);
}

TEST_F(InsightsDocumentTest, FoldersAreIgnoredAndStreamsReused) {
  emb_stream *out = NewStream();
  // The marker text shows whether a build touched the stream: a folder must leave it, while the
  // effect built next must replace it.
  out->Set("keep");
  BuildInsights(context, out, AddFolder("Folder"));
  EXPECT_EQ(Text(out), "keep");
  emb_effect_descriptor *effect = AddEffect("Effect");
  BuildInsights(context, out, effect);
  // The address is taken after the first build of the effect, because that build may still have to
  // grow the storage. The second writes the same text, so it has no need to.
  char *storage = out->data;
  BuildInsights(context, out, effect);
  EXPECT_EQ(out->data, storage) << "a rebuild writes into the kept storage";
  // Comparing the whole text also shows that a build replaces the old content, as two appended
  // builds would give the title twice.
  EXPECT_EQ(Text(out), "## Effect - Effect Insights\n");
}

TEST_F(InsightsDocumentTest, NoteHashFollowsChildren) {
  emb_effect_descriptor *effect = AddEffect("Effect");
  emb_effect_descriptor *a = AddEmitter(effect, "A");
  emb_effect_descriptor *b = AddEmitter(effect, "B");
  uint64_t before = InsightsNoteHash(context, effect);
  emitter_notes[b] = 0x8;  // Run on GPU turned on for a single-shot child
  uint64_t after = InsightsNoteHash(context, effect);
  EXPECT_NE(before, after);
  // With no flags on the effect and on A, the hash comes down to B's flags: (0 * 31 + 0) * 31 + 8
  // = 8.
  EXPECT_EQ(after, 0x8u);
  emitter_notes[a] = 0x2;
  effect_notes[effect] = 1;
  // The effect's own flags come first, then each child in order: (31 + 2) * 31 + 8 = 1031. With
  // the flags of A and B swapped it would be 1211, so the order of the children counts.
  EXPECT_EQ(InsightsNoteHash(context, effect), ((1u * 31 + 0x2) * 31) + 0x8);
  // Without children the hash is the item's own flags, and those of its parent and siblings don't
  // enter.
  EXPECT_EQ(InsightsNoteHash(context, b), 0x8u);
}

TEST_F(InsightsDocumentTest, RefreshRebuildsOnlyWhenNeeded) {
  emb_effect_descriptor *effect = AddEffect("Effect");
  emb_effect_descriptor *emitter = AddEmitter(effect, "A");
  InsightsRecord record;
  // A new record has to count as needing a build, though the test sets nothing on it.
  EXPECT_TRUE(RefreshInsights(context, &record, effect)) << "first build";
  EXPECT_FALSE(record.outdated);
  EXPECT_NE(Text(&record.text), "");
  EXPECT_FALSE(RefreshInsights(context, &record, effect)) << "an ordinary frame only draws";
  record.outdated = 1;
  EXPECT_TRUE(RefreshInsights(context, &record, effect));
  // Nothing sets outdated here, so the changed flags of the child must be enough to cause the
  // rebuild. The single bit 0x10 is what makes the text below say 1 note.
  emitter_notes[emitter] = 0x10;
  EXPECT_TRUE(RefreshInsights(context, &record, effect)) << "a child's notes changed";
  EXPECT_NE(Text(&record.text).find("[A](Effect/A) has 1 spawn location or GPU note, select it to see it."),
            std::string::npos);
  EXPECT_FALSE(RefreshInsights(context, &record, effect));
  // A folder reports no rebuild, even with a record that was filled for another item.
  EXPECT_FALSE(RefreshInsights(context, &record, AddFolder("Folder")));
  // The record's stream doesn't come from NewStream, so TearDown knows nothing of it and the test
  // has to free it.
  record.text.Destroy();
}

TEST_F(InsightsDocumentTest, WindowFrameDrawsNothingWhileRebuilding) {
  emb_effect_descriptor *folder = AddFolder("Folder");
  emb_effect_descriptor *effect = AddEffect("Effect");
  emb_effect_descriptor *emitter = AddEmitter(effect, "A");
  InsightsRecord record;
  // No selection and a folder give the same placeholder, and neither may start a build.
  EXPECT_EQ(PrepareInsightsFrame(context, &record, nullptr), InsightsView::placeholder);
  EXPECT_EQ(PrepareInsightsFrame(context, &record, folder), InsightsView::placeholder);
  EXPECT_EQ(record.text.data, nullptr) << "nothing is generated for a folder";
  // The frame that rebuilds draws nothing, and the text appears with the next call. A caller must
  // therefore keep calling to get it on screen.
  EXPECT_EQ(PrepareInsightsFrame(context, &record, emitter), InsightsView::nothing);
  EXPECT_EQ(PrepareInsightsFrame(context, &record, emitter), InsightsView::rendered);
  // Switching to the source view changes only what is drawn; the next frame shows it at once,
  // without an empty frame between.
  record.show_source = 1;
  EXPECT_EQ(PrepareInsightsFrame(context, &record, emitter), InsightsView::source);
  record.outdated = 1;  // an edit of the emitter
  EXPECT_EQ(PrepareInsightsFrame(context, &record, emitter), InsightsView::nothing);
  EXPECT_EQ(PrepareInsightsFrame(context, &record, emitter), InsightsView::source) << "the view choice is kept";
  record.text.Destroy();
}

TEST_F(InsightsDocumentTest, AuthorNotesListTheSubtree) {
  emb_effect_descriptor *effect = AddEffect("Fx");
  AddEmitter(effect, "One");
  emb_effect_descriptor *two = AddEmitter(effect, "Two");
  emb_effect_descriptor *sub = AddEffect("Sub", two);
  AddEmitter(sub, "Leaf");
  emb_stream *out = NewStream();
  DefaultAuthorNotes(out, effect);
  // Each level adds two spaces, and the link holds the full path from the root, so Leaf sits at
  // the third level with Fx/Two/Sub/Leaf as its target.
  EXPECT_EQ(Text(out),
            "Add your effect author notes here.\n"
            "This effect has the following emitters\n"
            "  * [One](Fx/One)\n"
            "  * [Two](Fx/Two)\n"
            "    * [Sub](Fx/Two/Sub)\n"
            "      * [Leaf](Fx/Two/Sub/Leaf)\n");
  out->Clear();
  // Starting from an emitter, the indent counts from that emitter while the paths still begin at
  // the root effect: Leaf moves up to the second level but keeps its target.
  DefaultAuthorNotes(out, two);
  EXPECT_EQ(Text(out),
            "Add your emitter author notes here.\n"
            "This emitter has the following sub effects: \n"
            "  * [Sub](Fx/Two/Sub)\n"
            "    * [Leaf](Fx/Two/Sub/Leaf)\n");
  out->Clear();
  // The stream was cleared just before, so the empty result means that nothing is written for a
  // folder.
  DefaultAuthorNotes(out, AddFolder("Folder"));
  EXPECT_EQ(Text(out), "");
}

TEST_F(InsightsDocumentTest, LinkTargetsAreChecked) {
  emb_effect_descriptor *effect = AddEffect("Fx");
  AddEmitter(effect, "One");
  // Fx/One and Fx/Missing have the same form, so only the lookup in the library tells them apart.
  // No force is added in this test, yet the link to slot 3 is accepted: the check covers the form
  // of a force link and not whether the slot is in use.
  struct Case {
    const char *target;
    InsightLinkKind kind;
  } cases[] = {
      {"emission_type", InsightLinkKind::property},
      {"User Spawn Locations", InsightLinkKind::property},
      {"emitter_forces:3:force_strength", InsightLinkKind::force_setting},
      {"emitter_forces:x:force_strength", InsightLinkKind::rejected},
      {"emitter_forces:1:", InsightLinkKind::rejected},
      {"path_tools", InsightLinkKind::path_tools},
      {"Fx/One", InsightLinkKind::library_item},
      {"Fx/Missing", InsightLinkKind::rejected},
      {"https://example.com", InsightLinkKind::rejected},
      {"file:///etc/passwd", InsightLinkKind::rejected},
      {"x; rm -rf ~", InsightLinkKind::rejected},
      {"", InsightLinkKind::rejected},
  };
  for (const Case &c : cases) EXPECT_EQ(ClassifyInsightLink(library, c.target), c.kind) << c.target;
  EXPECT_EQ(ClassifyInsightLink(library, nullptr), InsightLinkKind::rejected);
}

}  // namespace
