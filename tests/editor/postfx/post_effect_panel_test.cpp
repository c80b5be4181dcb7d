// The post-effect stack popup in headless frames with injected mouse input:
// adding from the category menu, reordering rows by drag and drop (and the
// drop line), the on/off toggle, removing, the undo and redo buttons and the
// undo steps the panel pushes (one per slider drag), a setting's curve button
// opening the curve editor, the palette swatches and the image picker.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/properties/properties_fixture.h"
#include "graph_editors/graph_editors.h"
#include "history/history.h"
#include "images/image_library.h"
#include "postfx/post_effect_editing.h"
#include "postfx/post_effect_panel.h"
#include "support/headless_ui.h"

using namespace emb_editor;

namespace {

// The icons are part of the button labels, and ImGui hashes the text before "##" into the id as
// well. They must match the panel's bytes exactly, or the searches below never find the button.
constexpr char kIconAdd[] = "\xef\x90\xa9";
constexpr char kIconUndo[] = "\xef\x96\x81";
constexpr char kIconRedo[] = "\xef\x83\x87";
constexpr char kIconEnabled[] = "\xef\x92\x9a";
constexpr char kIconDisabled[] = "\xef\x92\xbc";
constexpr char kIconRemove[] = "\xef\x81\xbc";
constexpr char kIconNoImage[] = "\xef\x84\xa9";
constexpr char kIconCurve[] = "\xef\x8f\x9f";

// Finds widgets by computing the ids ImGui gives them and sweeping the mouse until one is hovered,
// so the tests hold no pixel positions of the layout. The id helpers must follow the panel's
// nesting of labels and PushID calls.
class PostEffectPanelTest : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    ui_.Start(1000, 800);
    editor->files.history = &editor->history;
    editor->files.current.library = library;
    editor->images.library = library;
    effect = AddEffect("Cloud");
    emitter = AddEmitter(effect);
    // The effect and emitter are added first, so the library is indexed with both in it.
    IndexLibraryForEditing(editor->history, library);
    SelectEmitter(effect, emitter);
    profile = editor->GetActiveProfile(effect);
    ASSERT_NE(profile, nullptr);
  }
  void TearDown() override {
    // The UI stops first, so no frame can draw from the images and profiles freed below. The
    // profile pointer dangles once the lists are freed.
    ui_.Stop();
    FreeImageLibraryAtExit(editor->images);
    editor->images.library = nullptr;
    for (auto &[id, list] : editor->files.current.profiles) FreeAnimationProfiles(&list.list);
    editor->files.current.profiles.clear();
    editor->files.current.library = nullptr;
    ClearEditRecords(editor->history, library);
    PropertiesTest::TearDown();
  }

  // Frames of the Export window with the popup (opened in the first frame
  // at the top left).
  void Frame(int count = 1) {
    // Queued mouse events are taken in by NewFrame, so input has to be added before the frame that
    // should see it.
    for (int i = 0; i < count; ++i) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("export", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
      // The popup is opened inside the window because its id depends on the window's id stack. It
      // is opened just once: repeating it would reopen a popup that a click had closed. The
      // position applies to the next window begun, which is the popup.
      if (!opened_) {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::OpenPopup("post_processing_controls");
        opened_ = true;
      }
      DrawPostEffectStack(*editor, profile);
      ImGui::End();
      ImGui::Render();
    }
  }

  static void Mouse(ImVec2 at) { ImGui::GetIO().AddMousePosEvent(at.x, at.y); }
  static void Press(bool down, int button = 0) { ImGui::GetIO().AddMouseButtonEvent(button, down); }
  // Needs the mouse in place already. Press and release get a frame each, as a button has to see
  // itself held before the release counts as a click.
  void Click(int button = 0) {
    Press(true, button);
    Frame();
    Press(false, button);
    Frame();
  }

  // The rows' child window and the innermost open popup.
  static ImGuiWindow *List() {
    // ImGui keeps windows that are no longer drawn, so inactive ones are skipped. A child window's
    // full name also holds its parent's name and an id, hence the search for a part of it.
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::strstr(w->Name, "##sprite_sheet_postfx_list")) return w;
    return nullptr;
  }
  static ImGuiWindow *TopPopup() {
    ImGuiContext &g = *ImGui::GetCurrentContext();
    // Window is null for a popup that was opened but not begun yet, so a frame has to run between
    // opening a popup and asking for it.
    return g.OpenPopupStack.Size ? g.OpenPopupStack.back().Window : nullptr;
  }
  // Ids under a seed: the row's id scope (PushID(i)) and its open tree node.
  static ImGuiID Id(const std::string &label, ImGuiID seed) { return ImHashStr(label.c_str(), 0, seed); }
  // Repeats PushID(int), which hashes the bytes of the int with the window's id as seed. The list
  // must have been drawn, since List() is dereferenced here.
  static ImGuiID RowSeed(int i) { return ImHashData(&i, sizeof i, List()->ID); }
  static ImGuiID RowTree(int i) { return Id(Label(i), RowSeed(i)); }
  // For the buttons on the row itself, such as the toggle, which are drawn outside the tree node.
  static ImGuiID InRowScope(int i, const std::string &label) { return Id(label, RowSeed(i)); }
  // For widgets inside the opened row: the tree node pushes its own id, so its label is hashed in
  // between.
  static ImGuiID InRow(int i, const std::string &label) { return Id(label, Id(Label(i), RowSeed(i))); }
  static const char *Label(int i);

  // Moves the mouse over the window until `id` is hovered; its position.
  // The left margin is left out: a submenu overlaps its parent menu there.
  bool Hover(ImGuiWindow *window, ImGuiID id, ImVec2 *at = nullptr) {
    // HoveredId is known only after the widgets are drawn, so every point tried costs a full
    // frame. The grid is 6 by 3 pixels, scanned from the top, and the first hit lies near the
    // widget's top left. The mouse stays there, which lets Click follow directly. A widget
    // scrolled out of view is not found.
    if (!window) return false;
    const ImVec2 pos = window->Pos, size = window->Size;
    for (float y = 2; y < size.y; y += 3)
      for (float x = 16; x < size.x; x += 6) {
        Mouse(ImVec2(pos.x + x, pos.y + y));
        Frame();
        if (ImGui::GetCurrentContext()->HoveredId == id) {
          if (at) *at = ImVec2(pos.x + x, pos.y + y);
          return true;
        }
      }
    return false;
  }
  bool ClickOn(ImGuiWindow *window, ImGuiID id, int button = 0) {
    if (!Hover(window, id)) return false;
    Click(button);
    return true;
  }

  uint32_t Steps() const { return profile->history.steps.size; }

  // Static because the id helpers are static too. It must point to the tested stack before a row
  // id is asked for.
  static PostEffectStack *stack_for_labels_;
  HeadlessUi ui_;
  bool opened_ = false;
  emb_effect_descriptor *effect = nullptr, *emitter = nullptr;
  AnimationProfile *profile = nullptr;
};

PostEffectStack *PostEffectPanelTest::stack_for_labels_ = nullptr;

// Reads the stack as it is now, so after a move or removal the same index gives the id of the row
// that took that place. The index must be inside the stack.
const char *PostEffectPanelTest::Label(int i) { return kPostEffectCatalogue[(*stack_for_labels_)[i].type].label; }

class PostEffectPanelRows : public PostEffectPanelTest {
 protected:
  void SetUp() override {
    PostEffectPanelTest::SetUp();
    stack_for_labels_ = &profile->post_effects;
  }
  // Writes to the stack directly, with no history step. The tests draw frames before they read
  // Steps(), because drawing the panel records the starting stack.
  void Fill(std::initializer_list<int32_t> types) {
    for (int32_t type : types) ASSERT_TRUE(PushPostEffect(&profile->post_effects, MakePostEffect(type)));
  }
  std::vector<int32_t> Types() const {
    std::vector<int32_t> types;
    for (const PostEffect &e : profile->post_effects) types.push_back(e.type);
    return types;
  }
};

TEST_F(PostEffectPanelRows, TheAddMenuAppendsByCategoryAndEachEditIsOneUndoStep) {
  Frame(2);
  ASSERT_NE(List(), nullptr);
  EXPECT_TRUE(editor->frame.post_effect_stack_edited) << "Ctrl+Z steps the stack while it is open";
  EXPECT_TRUE(editor->post_effects.editing.stack_popup_open);
  EXPECT_EQ(Steps(), 1u) << "the empty stack is the first step";
  ASSERT_TRUE(ClickOn(List(), Id(std::string(kIconAdd) + "##add_postfx", List()->ID)));
  Frame(2);  // the menu takes its size
  ImGuiWindow *menu = TopPopup();
  ASSERT_NE(menu, nullptr);
  // A category is a submenu of the add menu: the click opens another popup on top, and the
  // effect's id belongs to that window.
  ASSERT_TRUE(ClickOn(menu, menu->GetID("Distort")));
  Frame(2);
  ImGuiWindow *distort = TopPopup();
  ASSERT_NE(distort, menu) << "the category's menu opened";
  ASSERT_TRUE(ClickOn(distort, distort->GetID("Pinch/Bulge")));
  Frame();
  EXPECT_EQ(Types(), (std::vector<int32_t>{PostEffectType_Pinch}));
  EXPECT_EQ(Steps(), 2u);
  EXPECT_TRUE(library->unsaved_changes);

  // Undo and redo through the tool row.
  ASSERT_TRUE(ClickOn(TopPopup(), TopPopup()->GetID((std::string(kIconUndo) + "##postfx_undo").c_str())));
  EXPECT_TRUE(Types().empty());
  // Choosing an effect closed the menus, so the top popup is the stack's own again. The tool row
  // is drawn in it and not in the rows' child window, unlike the add button.
  ASSERT_TRUE(ClickOn(TopPopup(), TopPopup()->GetID((std::string(kIconRedo) + "##postfx_redo").c_str())));
  EXPECT_EQ(Types(), (std::vector<int32_t>{PostEffectType_Pinch}));
  EXPECT_EQ(Steps(), 2u) << "stepping the history adds no step";
}

TEST_F(PostEffectPanelRows, TheToggleAndRemoveButtonsActOnTheirRow) {
  Fill({PostEffectType_Blur, PostEffectType_Sharpen});
  Frame(2);
  ASSERT_TRUE(ClickOn(List(), InRowScope(1, std::string(kIconEnabled) + "##postfx_toggle")));
  EXPECT_EQ(profile->post_effects[1].flags & PostEffectFlag_Enabled, 0u);
  EXPECT_EQ(profile->post_effects[0].flags & PostEffectFlag_Enabled, 1u);
  // Counted after the first toggle: switching back on makes steps + 1 and the two removals make
  // steps + 3.
  const uint32_t steps = Steps();
  // The icon changes with the state and is hashed into the id, so the same button has a different
  // id while the effect is off.
  ASSERT_TRUE(ClickOn(List(), InRowScope(1, std::string(kIconDisabled) + "##postfx_toggle")));
  EXPECT_EQ(profile->post_effects[1].flags & PostEffectFlag_Enabled, 1u);
  EXPECT_EQ(Steps(), steps + 1);

  ASSERT_TRUE(ClickOn(List(), InRowScope(0, std::string(kIconRemove) + "##postfx_remove")));
  EXPECT_EQ(Types(), (std::vector<int32_t>{PostEffectType_Sharpen}));
  // Row 0 again: Sharpen moved up when Blur was removed.
  ASSERT_TRUE(ClickOn(List(), InRowScope(0, std::string(kIconRemove) + "##postfx_remove")));
  EXPECT_TRUE(Types().empty());
  EXPECT_EQ(Steps(), steps + 3) << "each removal is one step";
  // True means undo. One call brings back Sharpen alone, which shows that the two removals were
  // not merged into one step.
  editor->PostEffectUndoRedo(true);
  EXPECT_EQ(Types(), (std::vector<int32_t>{PostEffectType_Sharpen}));
}

// The drop line is drawn in the drag-and-drop target colour.
ImVec2 DropLine() {
  // Averages the height of all vertices in that colour, which gives the middle of the line as its
  // corners lie evenly around it. Returns -1 when nothing has the colour. The draw data is valid
  // from Render to the next NewFrame, so call it between frames.
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_DragDropTarget);
  double y = 0;
  int n = 0;
  for (ImDrawList *list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawVert &v : list->VtxBuffer)
      if (v.col == colour) y += v.pos.y, ++n;
  return n ? ImVec2(0, float(y / n)) : ImVec2(-1, -1);
}

TEST_F(PostEffectPanelRows, DraggingARowBelowAnotherMovesItThere) {
  Fill({PostEffectType_Blur, PostEffectType_Glow, PostEffectType_Hue});
  Frame(2);
  ImVec2 row0, row2;
  ASSERT_TRUE(Hover(List(), RowTree(0), &row0));
  ASSERT_TRUE(Hover(List(), RowTree(2), &row2));
  // Drags start on the label: a press on the arrow opens the row.
  row0.x += 24;
  row2.x += 24;
  // The lowest point of row 2's node.
  ImVec2 bottom = row2;
  // Walks down a pixel at a time until row 2 is no longer hovered, leaving bottom at the last
  // point that still hits it.
  for (;;) {
    Mouse(ImVec2(bottom.x, bottom.y + 1));
    Frame();
    if (ImGui::GetCurrentContext()->HoveredId != RowTree(2)) break;
    bottom.y += 1;
  }
  // ImGui starts a drag once the held mouse has moved past a threshold, so the way is split into
  // six moves with a frame each. The line must be read before the release, because it is drawn
  // only while the drag is on.
  auto drag = [&](ImVec2 from, ImVec2 to, float *line_y) {
    Mouse(from);
    Frame();
    Press(true);
    Frame();
    for (int i = 1; i <= 6; ++i) {
      Mouse(ImVec2(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6));
      Frame();
    }
    Frame();
    *line_y = DropLine().y;
    Press(false);
    Frame(2);
  };
  const uint32_t steps = Steps();
  float line = 0;
  // The mouse stops 4 pixels above the bottom, while the line must be lower than bottom - 3, so
  // the line sits on the row's edge and does not follow the mouse. Aiming at the lower part of the
  // row means "insert after it".
  drag(row0, ImVec2(bottom.x, bottom.y - 4), &line);
  EXPECT_GT(line, bottom.y - 3) << "the line marks row 2's bottom edge";
  EXPECT_EQ(Types(), (std::vector<int32_t>{PostEffectType_Glow, PostEffectType_Hue, PostEffectType_Blur}));
  EXPECT_EQ(Steps(), steps + 1);
  // Dropped on itself: no line, no move.
  drag(row0, ImVec2(row0.x + 10, row0.y + 1), &line);
  // Ten pixels sideways exceed ImGui's default drag threshold of 6 and stay on the row, so this
  // was a real drag and not a click. The row is Glow by now, as the first drag moved Blur away.
  EXPECT_LT(line, 0) << "no drop line over the row itself";
  EXPECT_EQ(Types(), (std::vector<int32_t>{PostEffectType_Glow, PostEffectType_Hue, PostEffectType_Blur}));
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(PostEffectPanelRows, ASliderDragInTheSettingsIsOneUndoStep) {
  Fill({PostEffectType_Blur});
  Frame(2);
  ASSERT_TRUE(ClickOn(List(), RowTree(0)));  // opens the row
  Frame();
  // Settings are drawn under PushID with their index, inside the row's tree node; 0 is the first
  // setting.
  int p = 0;
  const ImGuiID slider = Id("Blur Radius", ImHashData(&p, sizeof p, Id(Label(0), RowSeed(0))));
  ImVec2 at;
  ASSERT_TRUE(Hover(List(), slider, &at));
  const uint32_t steps = Steps();
  Press(true);
  Frame();
  // Eight moves of 10 pixels each change the value, so a panel that recorded every change would
  // add up to eight steps here.
  for (int i = 1; i <= 8; ++i) {
    Mouse(ImVec2(at.x + 10 * i, at.y));
    Frame();
    EXPECT_EQ(Steps(), steps) << "no step while the drag is held";
  }
  Press(false);
  Frame(2);
  EXPECT_GT(profile->post_effects[0].curves[0].nodes[0].value, 4.0f);
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(PostEffectPanelRows, ASettingsCurveButtonOpensTheCurveEditorOnItsSetting) {
  // Row 1 and setting 1 are used so that an index left at 0 cannot pass for the right one.
  Fill({PostEffectType_Hue, PostEffectType_Sharpen});
  Frame(2);
  ASSERT_TRUE(ClickOn(List(), RowTree(1)));
  Frame();
  // Kept to compare later: the curve editor must appear as a different popup, on top of this one.
  ImGuiWindow *stack_popup = TopPopup();
  int p = 1;  // "Radius"
  const ImGuiID button =
      Id(std::string(kIconCurve) + "##postfx_curve", ImHashData(&p, sizeof p, Id(Label(1), RowSeed(1))));
  ASSERT_TRUE(ClickOn(List(), button));
  Frame(2);
  const PostEffectCurveEditorState &curve = editor->graph_editors.postfx_curve;
  EXPECT_EQ(curve.effect, 1);
  EXPECT_EQ(curve.param, 1);
  EXPECT_EQ(curve.open_request, 0) << "the curve editor took the request";
  EXPECT_NE(TopPopup(), stack_popup) << "its popup opened over the stack";
  EXPECT_NE(TopPopup(), nullptr);
}

TEST_F(PostEffectPanelRows, PaletteSwatchesAreAddedAndRemovedByTheirMenu) {
  Fill({PostEffectType_Palette});
  Frame(2);
  ASSERT_TRUE(ClickOn(List(), RowTree(0)));
  Frame();
  ASSERT_TRUE(ClickOn(List(), InRow(0, "Add Color")));
  ASSERT_TRUE(ClickOn(List(), InRow(0, "Add Color")));
  // A reference into the stack's storage: it holds as long as no effect is added or removed, and
  // adding swatches changes only the effect itself.
  PostEffect &palette = profile->post_effects[0];
  ASSERT_EQ(palette.palette_count, 2);
  EXPECT_EQ(palette.palette[1], 0xFFFFFFFFu);
  // New swatches are white, so the first gets its own colour to tell afterwards which of the two
  // was removed.
  palette.palette[0] = 0xFF0000FFu;
  Frame();
  // Right click on swatch 1: its menu's "Remove".
  int j = 1;
  // Four levels below the row's id: the tree node, PushID(j), the "##swatch" label of the colour
  // widget, and the button ImGui draws inside that widget.
  const ImGuiID swatch = Id("##ColorButton", Id("##swatch", ImHashData(&j, sizeof j, Id(Label(0), RowSeed(0)))));
  ASSERT_TRUE(ClickOn(List(), swatch, 1));
  Frame(2);
  ImGuiWindow *menu = TopPopup();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(ClickOn(menu, menu->GetID("Remove")));
  EXPECT_EQ(palette.palette_count, 1);
  EXPECT_EQ(palette.palette[0], 0xFF0000FFu);
}

TEST_F(PostEffectPanelRows, TheImagePickerSetsTheImageItsFramesAndItsChannel) {
  // An eight-frame luminance image in the library (no GPU texture: its
  // thumbnail is a button named after it).
  ImageBitmap bitmap{};
  // A 32 x 16 sheet cut into 8 x 8 frames has 4 columns and 2 rows, which makes the eight frames.
  bitmap.width = 32;
  bitmap.height = 16;
  bitmap.channels = bitmap.bytes_per_pixel = 4;
  bitmap.stride = 32 * 4;
  bitmap.size = 32 * 16 * 4;
  bitmap.format = VkFormat_R8G8B8A8_UNORM;
  bitmap.pixels = static_cast<uint8_t *>(std::calloc(bitmap.size, 1));
  CollectionImage *image =
      AddImageToCollection(editor->images.collection, bitmap, true, 8, 8, 8, ImageFormat_Luminance);
  ASSERT_NE(image, nullptr);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const uint64_t hash = StoreImageRecord(editor->images, image, "smoke.png", bytes, 4, 8, 8, 0x5151);
  ASSERT_EQ(hash, 0x5151u);
  // The record found by hash has a format field apart from the one passed for the collection
  // image, so it is set to luminance as well.
  editor->images.Find(hash)->format = ImageFormat_Luminance;

  Fill({PostEffectType_ImageMask});
  Frame(2);
  ASSERT_TRUE(ClickOn(List(), RowTree(0)));
  Frame();
  // The mask has no image yet, so the button shows the no-image icon and its id is built from
  // that.
  ASSERT_TRUE(ClickOn(List(), InRow(0, std::string(kIconNoImage) + "##postfx_shape")));
  Frame(2);
  ImGuiWindow *picker = TopPopup();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(ClickOn(picker, picker->GetID("smoke.png")));
  const PostEffect &mask = profile->post_effects[0];
  EXPECT_EQ(mask.image_hash, hash);
  EXPECT_STREQ(mask.image_name, "smoke.png");
  EXPECT_EQ(mask.shape_channel, 1) << "a luminance image is read by its brightness";
  // The curve is looked up by kind, so the test does not depend on the order of the settings. A
  // negative result means there is none, hence the check before it is used as an index.
  const int32_t f = FindPostEffectParamByKind(PostEffectType_ImageMask, PostEffectParamKind_ImageFrame);
  ASSERT_GE(f, 0);
  // Two nodes run from 0 to 1. With eight frames a curve value of 0.5 picks frame 4, and the end
  // value 1 wraps back to frame 0.
  ASSERT_EQ(mask.curves[f].count, 2) << "the frames run once over the export";
  EXPECT_FLOAT_EQ(EvaluatePostEffectCurve(&mask.curves[f], 0), 0);
  EXPECT_FLOAT_EQ(EvaluatePostEffectCurve(&mask.curves[f], 1), 1);
  EXPECT_NE(TopPopup(), picker) << "the picker closed";
}

}  // namespace
