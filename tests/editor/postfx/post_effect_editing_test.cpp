// The stack's editing operations: moving a layer (and the rows' open states
// with it), undo and redo of the current effect's active profile, the
// image-layer selection's checks, the gizmo's quad and rotation, moving a
// whole curve to a value, the palette taken from the emitters' colour ramps,
// and image renames reaching every profile's post effects and histories.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <vector>

#include "editor/properties/properties_fixture.h"
#include "history/history.h"
#include "images/editor_images.h"
#include "images/images_window.h"
#include "library/queries_internal.h"
#include "lookup/lookup_internal.h"
#include "postfx/post_effect_editing.h"
#include "postfx/post_effect_images.h"

using namespace emb_editor;

namespace {

// Reduces a stack to its layer types in order, so one comparison checks both the count and the
// order after a move.
std::vector<int32_t> Types(const PostEffectStack &stack) {
  std::vector<int32_t> types;
  for (const PostEffect &e : stack) types.push_back(e.type);
  return types;
}

// Shared fixture: a library holding one effect with one emitter, the emitter selected, and the
// effect's animation profiles at hand. The history and library pointers are set on the editor
// before the effect is added and indexed, and TearDown undoes this in the order its frees need.
class PostEffectEditingTest : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    editor->files.history = &editor->history;
    editor->files.current.library = library;
    effect = AddEffect("Cloud");
    emitter = AddEmitter(effect);
    IndexLibraryForEditing(editor->history, library);
    SelectEmitter(effect, emitter);
    profiles = editor->GetAnimationProfiles(effect);
    // A fatal failure in SetUp makes gtest skip the test body, so Profile() can dereference the
    // pointer without checking it.
    ASSERT_NE(profiles, nullptr);
  }
  // Each profile list is freed while the map still holds it; clearing the map first would leave
  // nothing to reach the lists through. The base fixture's teardown comes last, because
  // ClearEditRecords still needs the library and the editor's history.
  void TearDown() override {
    stack.free();
    for (auto &[id, list] : editor->files.current.profiles) FreeAnimationProfiles(&list.list);
    editor->files.current.profiles.clear();
    editor->files.current.library = nullptr;
    ClearEditRecords(editor->history, library);
    PropertiesTest::TearDown();
  }
  // Looks up the active index on each call, so it follows a change of profile. A reference kept
  // from an earlier call does not.
  AnimationProfile &Profile() { return profiles->list[profiles->active]; }

  emb_effect_descriptor *effect = nullptr, *emitter = nullptr;
  EffectProfiles *profiles = nullptr;
  PostEffectStack stack{};
};

// The target is a gap between layers, counted before the layer is taken out. With three layers the
// gaps run from 0 to 3, so moving 0 to 3 puts the first layer last. The gaps on either side of a
// layer (0 to 0, 0 to 1) leave it where it is and report false, as do a source of -1 or 3 and a
// target of 4.
TEST_F(PostEffectEditingTest, MovingALayerTakesAnInsertionPoint) {
  struct Case {
    int32_t from, to;
    bool moved;
    std::vector<int32_t> order;
  } const cases[] = {
      {0, 3, true, {PostEffectType_Glow, PostEffectType_Hue, PostEffectType_Blur}},
      {0, 1, false, {PostEffectType_Blur, PostEffectType_Glow, PostEffectType_Hue}},
      {0, 0, false, {PostEffectType_Blur, PostEffectType_Glow, PostEffectType_Hue}},
      {2, 0, true, {PostEffectType_Hue, PostEffectType_Blur, PostEffectType_Glow}},
      {1, 3, true, {PostEffectType_Blur, PostEffectType_Hue, PostEffectType_Glow}},
      {-1, 2, false, {PostEffectType_Blur, PostEffectType_Glow, PostEffectType_Hue}},
      {3, 0, false, {PostEffectType_Blur, PostEffectType_Glow, PostEffectType_Hue}},
      {0, 4, false, {PostEffectType_Blur, PostEffectType_Glow, PostEffectType_Hue}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    stack.clear();
    for (int32_t type : {PostEffectType_Blur, PostEffectType_Glow, PostEffectType_Hue})
      ASSERT_TRUE(PushPostEffect(&stack, MakePostEffect(type)));
    EXPECT_EQ(MovePostEffectLayer(&stack, c.from, c.to), c.moved);
    EXPECT_EQ(Types(stack), c.order);
  }
  // A stack of 17 refuses every move.
  stack.clear();
  // The types repeat 0, 1, 2, so layer 0 has type 0 while layers 1 and 16 both have type 1.
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(PushPostEffect(&stack, MakePostEffect(i % 3)));
  EXPECT_FALSE(MovePostEffectLayer(&stack, 0, 3));
  EXPECT_FALSE(MovePostEffectLayer(&stack, 16, 0));
  // Either move would have brought a type 1 layer to the front, so this one check shows that
  // neither refused call touched the stack.
  EXPECT_EQ(stack[0].type, 0);
}

// ImGui keeps a row's open state in the window's storage under an ID made from the row's index and
// label. A moved layer gets a new index and so a new ID, which means the move has to carry the
// stored states over to the new keys.
TEST_F(PostEffectEditingTest, TheRowsOpenStatesMoveWithTheirLayers) {
  ImGuiContext *context = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(400, 300);
  // Without a file name ImGui neither reads nor writes a settings file, so the test leaves nothing
  // on disk and depends on nothing there.
  io.IniFilename = nullptr;
  io.Fonts->AddFontDefault();
  // No renderer backend runs here to build the font atlas, and NewFrame needs it built.
  io.Fonts->Build();
  for (int32_t type : {PostEffectType_Blur, PostEffectType_Glow, PostEffectType_Hue})
    ASSERT_TRUE(PushPostEffect(&stack, MakePostEffect(type)));
  // Builds the ID from the index and then the label. ImGui seeds IDs from the current window, so
  // this only gives matching keys between Begin and End.
  auto row_id = [](int i, const char *label) {
    ImGui::PushID(i);
    const ImGuiID id = ImGui::GetID(label);
    ImGui::PopID();
    return id;
  };
  ImGui::NewFrame();
  ImGui::Begin("rows");
  ImGuiStorage *storage = ImGui::GetStateStorage();
  storage->SetInt(row_id(0, "Blur"), 1);  // only the blur's row is open
  ASSERT_TRUE(MovePostEffectLayer(&stack, 0, 3));
  EXPECT_EQ(storage->GetInt(row_id(2, "Blur"), 0), 1) << "the blur's row is open at its new place";
  // The default of 1 makes a missing key read as open, so this passes only if the move wrote a
  // closed state for the row.
  EXPECT_EQ(storage->GetInt(row_id(0, "Glow/Bloom"), 1), 0);
  EXPECT_EQ(storage->GetInt(row_id(1, "Hue"), 1), 0);
  ImGui::End();
  ImGui::EndFrame();
  ImGui::DestroyContext(context);
}

TEST_F(PostEffectEditingTest, UndoAndRedoStepTheCurrentEffectsActiveProfile) {
  AnimationProfile &profile = Profile();
  editor->PostEffectUndoRedo(true);
  EXPECT_EQ(profile.post_effects.size, 0u);
  EXPECT_FALSE(library->unsaved_changes) << "nothing to undo marks nothing";
  EXPECT_FALSE(editor->library_changed);

  // The stack is recorded before and after the edit: the empty step gives undo something to return
  // to, and the step with the sharpen layer gives redo something to restore.
  ASSERT_TRUE(PushPostEffectHistory(&profile.history, &profile.post_effects));
  ASSERT_TRUE(PushPostEffect(&profile.post_effects, MakePostEffect(PostEffectType_Sharpen)));
  ASSERT_TRUE(PushPostEffectHistory(&profile.history, &profile.post_effects));
  editor->PostEffectUndoRedo(true);
  EXPECT_EQ(profile.post_effects.size, 0u);
  EXPECT_TRUE(library->unsaved_changes);
  EXPECT_TRUE(editor->library_changed);
  editor->PostEffectUndoRedo(false);
  ASSERT_EQ(profile.post_effects.size, 1u);
  EXPECT_EQ(profile.post_effects[0].type, PostEffectType_Sharpen);
  editor->PostEffectUndoRedo(false);  // nothing ahead
  EXPECT_EQ(profile.post_effects.size, 1u);

  // CTRL+Z steps the stack while the stack has the focus.
  editor->frame.post_effect_stack_edited = 1;
  // The redo above left one layer, so an empty stack shows that the general undo went to the post
  // effects.
  editor->Undo(true);
  EXPECT_EQ(profile.post_effects.size, 0u);
}

// The selection holds indices that can go stale whenever the stack, profile or current effect
// changes. The getter therefore checks them on every read, and a failed check resets the whole
// selection as well as returning null.
TEST_F(PostEffectEditingTest, TheImageLayerSelectionIsCheckedEveryTimeItIsRead) {
  AnimationProfile &profile = Profile();
  ASSERT_TRUE(PushPostEffect(&profile.post_effects, MakePostEffect(PostEffectType_Blur)));
  ASSERT_TRUE(PushPostEffect(&profile.post_effects, MakePostEffect(PostEffectType_ImageLayer)));
  PostEffectLayerSelection &s = editor->post_effects.editing.selection;
  // Starts from a default selection and sets a drag in progress, so the checks below can see that
  // a rejected selection also ends its drag.
  auto select = [&](int32_t layer, int32_t profile_index) {
    s = PostEffectLayerSelection{};
    s.effect = effect;
    s.profile = profile_index;
    s.layer = layer;
    s.drag_mode = kPostEffectDragMove;
  };
  select(1, 0);
  EXPECT_EQ(GetSelectedPostEffectImageLayer(*editor), &profile.post_effects[1]);
  EXPECT_EQ(s.layer, 1);
  struct Case {
    const char *why;
    int32_t layer, profile;
  } const cases[] = {{"not an image effect", 0, 0}, {"outside the stack", 2, 0}, {"another profile", 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    select(c.layer, c.profile);
    EXPECT_EQ(GetSelectedPostEffectImageLayer(*editor), nullptr);
    EXPECT_EQ(s.layer, -1);
    EXPECT_EQ(s.effect, nullptr);
    EXPECT_EQ(s.drag_mode, kPostEffectDragNone);
    EXPECT_EQ(s.start_scale, 1.0f);
  }
  select(1, 0);
  editor->selection.current_effect.Clear();
  EXPECT_EQ(GetSelectedPostEffectImageLayer(*editor), nullptr) << "another current effect";
}

TEST(PostEffectGizmo, TheQuadFollowsPositionScaleAndRotation) {
  PostEffect layer = MakePostEffect(PostEffectType_ImageLayer);
  // Maps the gizmo's four values, x, y, scale and rotation in that order, to the layer's curve
  // indices.
  const int32_t params[4] = {0, 1, 2, 3};
  InitPostEffectCurve(&layer.curves[0], 0.25f);  // x
  InitPostEffectCurve(&layer.curves[1], 0.5f);  // y
  InitPostEffectCurve(&layer.curves[2], 0.5f);  // scale
  InitPostEffectCurve(&layer.curves[3], 90.0f);  // rotation
  layer.shape_fit = 2;  // stretched over the 64 x 32 frame, then halved
  PostEffectImageQuad q;
  // The frame's origin is (100, 50) and its zoom is 2. The centre is then (100 + 32, 50 + 32) =
  // (132, 82), and the half width is 64 * 2 / 2 * 0.5 = 32.
  ComputePostEffectImageQuad(&q, layer, params, nullptr, 0, ImVec2(100, 50), 2.0f, 64, 32, 24);
  EXPECT_FLOAT_EQ(q.centre.x, 100 + 0.25f * 64 * 2);
  EXPECT_FLOAT_EQ(q.centre.y, 50 + 0.5f * 32 * 2);
  EXPECT_FLOAT_EQ(q.half_width, 32);
  EXPECT_FLOAT_EQ(q.half_height, 16);
  // Turned a quarter: the picture's x axis points down the screen.
  EXPECT_NEAR(q.axis_x.x, 0, 1e-6f);
  EXPECT_NEAR(q.axis_x.y, 1, 1e-6f);
  // The unturned top left corner lies at (-32, -16) from the centre. A quarter turn with y
  // pointing down maps (x, y) to (-y, x), which gives (16, -32).
  EXPECT_NEAR(q.corners[0].x, q.centre.x + 16, 1e-4f);
  EXPECT_NEAR(q.corners[0].y, q.centre.y - 32, 1e-4f);
  EXPECT_NEAR(q.corners[2].x, q.centre.x - 16, 1e-4f);
  EXPECT_NEAR(q.corners[2].y, q.centre.y + 32, 1e-4f);
  EXPECT_NEAR(q.rotate_handle.x, q.centre.x + 16 + 24, 1e-4f) << "the handle sits above the (turned) top edge";
  // Values outside their ranges are clamped.
  InitPostEffectCurve(&layer.curves[0], 9.0f);
  InitPostEffectCurve(&layer.curves[2], 100.0f);
  // Position 9 stops at 1.5 and scale 100 stops at 8, so the half width is 64 / 2 * 8 = 256.
  ComputePostEffectImageQuad(&q, layer, params, nullptr, 0, ImVec2(0, 0), 1.0f, 64, 32, 24);
  EXPECT_FLOAT_EQ(q.centre.x, 1.5f * 64);
  EXPECT_FLOAT_EQ(q.half_width, 8 * 32);
}

// The turn is first wrapped to half a circle either way: 350 becomes -10, although 350 would fit
// the written range. A sum beyond 360 either way then shifts by two full turns, so 300 + 90 = 390
// is written as -330, the same angle. Snapping goes to multiples of 15 and applies to the sum, not
// the turn: 10 + 7 = 17 gives 15.
TEST(PostEffectGizmo, RotationIsTheTurnSinceTheStartWrappedAndSnapped) {
  struct Case {
    float start, turned;
    bool snap;
    float written;
  } const cases[] = {
      {0, 350, false, -10},    {0, 90, false, 90}, {0, -190, false, 170}, {300, 90, false, -330},
      {-300, -90, false, 330}, {0, 50, true, 45},  {10, 7, true, 15},     {350, 20, true, -345},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.turned);
    EXPECT_NEAR(PostEffectDragRotation(c.start, c.turned, c.snap), c.written, 1e-3f);
  }
}

TEST(PostEffectCurveValue, AWriteMovesTheWholeCurveWithinTheRange) {
  PostEffectParamInfo param{"image_x", "Position X", "", 0.5f, -0.5f, 1.5f, 0.001f, 0};
  PostEffectCurve curve;
  InitPostEffectCurve(&curve, 0.0f);
  ASSERT_GE(InsertPostEffectCurveNode(&curve, 1.0f, 1.0f), 0);
  EXPECT_NEAR(EvaluatePostEffectCurve(&curve, 0.5f), 0.5f, 1e-5f);
  // The curve reads 0.5 at time 0.5, so asking for 0.75 there adds 0.25 to both nodes.
  ASSERT_TRUE(SetPostEffectCurveValueAt(&curve, param, 0.75f, 0.5f));
  EXPECT_NEAR(curve.nodes[0].value, 0.25f, 1e-5f);
  EXPECT_NEAR(curve.nodes[1].value, 1.25f, 1e-5f) << "the animation is kept";
  EXPECT_FALSE(SetPostEffectCurveValueAt(&curve, param, 0.75f, 0.5f)) << "no change";
  // The clamped target asks for a shift of 1.5 - 1.25...
  ASSERT_TRUE(SetPostEffectCurveValueAt(&curve, param, 9.0f, 0.5f));  // target clamped to 1.5
  EXPECT_NEAR(curve.nodes[0].value, 1.0f, 1e-5f);
  EXPECT_NEAR(curve.nodes[1].value, 1.5f, 1e-5f) << "each node stops at the range's end";
}

// The palette reads the emitters' ramp rows: the test writes the rows.
class PostEffectPaletteTest : public PostEffectEditingTest {
 protected:
  void SetUp() override {
    PostEffectEditingTest::SetUp();
    second = AddEmitter(effect);
    // Fill writes straight into page 0, so the ramp pages have to exist first. The rows are
    // assigned after the rebuild, so the ids chosen here are the ones the palette reads.
    ASSERT_TRUE(emb__rebuild_color_ramps(library));
    ASSERT_GT(library->color_ramps.pages.size, 0u);
    Assign(emitter, 3);
    Assign(second, 4);
  }
  void Assign(emb_effect_descriptor *d, uint32_t row) {
    // The id is the row number with the top bit set, for example 0x80000003 for row 3. Each
    // emitter gets its own row, so a test can fill them separately.
    library->graph_sets.data[d->core.graph_set_index].color_ramp_id = int32_t(0x80000000u | row);
  }
  // Row `row` of page 0: texel k of the eight the palette samples is colours[k % n].
  void Fill(uint32_t row, std::vector<std::vector<float>> colours) {
    emb_color_ramp &page = library->color_ramps.pages.data[0];
    // The row pitch is in bytes, so the offset is added before the cast to 64-bit texels, each
    // holding four half floats.
    auto *texels = reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(page.data) + row * page.row_pitch);
    for (uint32_t x = 0; x < 256; ++x) {
      // The integer division maps x from 0 to 255 onto k from 0 to 7: texels 0 to 36 give 0, texel
      // 37 gives 1, and only texel 255 gives 7. The modulo then repeats a shorter colour list.
      const std::vector<float> &c = colours[(x * 7 / 255) % colours.size()];
      const float v[4] = {c[0], c[1], c[2], 1};
      texels[x] = emb__cvt_float4_to_half4(v);
    }
  }
  emb_effect_descriptor *second = nullptr;
};

TEST_F(PostEffectPaletteTest, OneFlatColourGivesOneSwatch) {
  Fill(3, {{1, 0.5f, 0}});
  Fill(4, {{1, 0.5f, 0}});
  uint32_t colours[16] = {};
  ASSERT_EQ(ExtractEffectPalette(effect, colours), 1);
  // Red sits in the lowest byte and alpha in the highest: 1 becomes FF, 0.5 becomes 80, and blue
  // stays 00.
  EXPECT_EQ(colours[0], 0xFF0080FFu);
}

TEST_F(PostEffectPaletteTest, TheBrightestComesFirstThenTheFarthest) {
  Fill(3, {{0, 0, 1}, {1, 0, 0}});
  Fill(4, {{0, 1, 0}, {0, 0.9f, 0}, {0.5f, 2.0f, -1.0f}});  // the last one clamps to (0.5, 1, 0)
  uint32_t colours[16] = {};
  const int32_t n = ExtractEffectPalette(effect, colours);
  // Five distinct colours remain over both rows, so the two greens, 1 and 0.9, count as separate
  // swatches.
  ASSERT_EQ(n, 5);
  EXPECT_EQ(colours[0], 0xFF00FF80u) << "(0.5, 1, 0) has the highest luma";
  EXPECT_EQ(colours[1], 0xFFFF0000u) << "blue is farthest from it";
  EXPECT_EQ(colours[2], 0xFF0000FFu);
  // A hidden emitter gives nothing; without any ramp there is no palette.
  second->property_flags |= embPropertyFlag_hidden;
  // Only row 3 is left, with its blue and red.
  EXPECT_EQ(ExtractEffectPalette(effect, colours), 2);
  emitter->property_flags |= embPropertyFlag_hidden;
  EXPECT_EQ(ExtractEffectPalette(effect, colours), 0);
}

TEST_F(PostEffectEditingTest, ImageRenamesReachEveryProfilesStackAndHistory) {
  AnimationProfile &profile = Profile();
  PostEffect mask = MakePostEffect(PostEffectType_ImageMask);
  mask.image_hash = 77;
  SetPostEffectShapeName(&mask, "old.png");
  ASSERT_TRUE(PushPostEffect(&profile.post_effects, mask));
  // The history keeps its own copy of the stack, so the mask now exists twice and a rename has to
  // reach both.
  ASSERT_TRUE(PushPostEffectHistory(&profile.history, &profile.post_effects));
  EditorImageHost host;
  host.editor = editor.get();
  int visited = 0;
  // A null effect visits the post effects of every effect in the library; passing an effect limits
  // the visit to its own profiles.
  host.ForEachPostEffect(nullptr, [&](PostEffect &post) {
    ++visited;
    post.image_hash = 78;
  });
  EXPECT_EQ(visited, 2) << "the stack and its history step";
  EXPECT_EQ(profile.post_effects[0].image_hash, 78u);
  EXPECT_EQ(profile.history.records[0].image_hash, 78u);
  visited = 0;
  host.ForEachPostEffect(effect, [&](PostEffect &) { ++visited; });
  EXPECT_EQ(visited, 2);
  visited = 0;
  host.ForEachPostEffect(emitter, [&](PostEffect &) { ++visited; });
  EXPECT_EQ(visited, 0) << "an emitter has no profiles";
}

// A rename in the Images window reaches the profile's stack through the
// editor's image host.
TEST_F(PostEffectEditingTest, RenamingAnImageRenamesItsPostEffects) {
  EditorImageHost host;
  host.editor = editor.get();
  // The editor keeps a pointer to a host that lives on this test's stack, so it must be cleared
  // before the test returns.
  editor->images.host = &host.library_host;
  editor->images.library = library;
  ImageBitmap b{};
  b.width = b.height = 4;
  b.channels = b.bytes_per_pixel = 4;
  // Four pixels of four bytes make a 16-byte row, and four rows make the 64 bytes allocated below.
  b.stride = 16;
  b.size = 64;
  b.format = VkFormat_R8G8B8A8_UNORM;
  b.pixels = static_cast<uint8_t *>(std::calloc(b.size, 1));
  CollectionImage *image = AddImageToCollection(editor->images.collection, b, true, 1, 4, 4, ImageFormat_Rgba);
  ASSERT_NE(image, nullptr);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // The record is stored under hash 77, the same hash the layer below carries; that is how the
  // rename finds the layer.
  ASSERT_EQ(StoreStillImageRecord(editor->images, image, "old.png", bytes, 4, 4, 4, 77), 77u);
  PostEffect layer = MakePostEffect(PostEffectType_ImageLayer);
  layer.image_hash = 77;
  SetPostEffectShapeName(&layer, "old.png");
  ASSERT_TRUE(PushPostEffect(&Profile().post_effects, layer));
  std::string message;
  ASSERT_TRUE(RenameImage(*editor, 77, "new.png", &message)) << message;
  EXPECT_STREQ(Profile().post_effects[0].image_name, "new.png");
  // A rename changes only the name. The hash stays the same, so references by hash still hold.
  EXPECT_EQ(Profile().post_effects[0].image_hash, 77u);
  editor->notifications.list.clear();
  // The image library is freed while its host and library pointers are still set; they are cleared
  // only afterwards.
  FreeImageLibraryAtExit(editor->images);
  editor->images.host = nullptr;
  editor->images.library = nullptr;
}

}  // namespace
