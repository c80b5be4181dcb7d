// The library tree's rules on a headless toolkit context: the name filter,
// renames, the visible-item list, the tree edits (cut and paste back, clone
// after the current effect, the selection after a delete, a new folder as a
// change), queued moves applied at the next frame, drag payloads that no
// longer name a live item, and the History window's "Delete History".
#include "editor/windows/library_tree_fixture.h"

#include <cstring>
#include <functional>

#include "images/editor_images.h"
#include "library/queries_internal.h"
#include "images/images_window.h"
#include "library/images_internal.h"
#include "library/properties_internal.h"
#include "preview/preview.h"
#include "package/package_internal.h"
#include "support/scratch_folder.h"
#include "requests/pending_operations.h"
#include "runtime/library/image_files.h"
#include "windows/library_tree_internal.h"

namespace {

using namespace emb_editor;

// Checks tree commands, history, imports and previews by loading small text libraries and
// comparing the visible names, the selection and the edit records afterwards. Some tests call a
// command directly, some queue an operation that the next frame applies, and others move a
// simulated mouse until the wanted widget is hovered and then click. Windows are drawn once before
// they are sized or placed, and again before their widgets are looked up. Tests that attach a
// stage, a preset library or images of their own detach and free them at the end, before the
// fixture's TearDown.
TEST(NameFilter, FindsTheFirstCaseInsensitiveOccurrence) {
  // The result is the offset of the match, or -1 for none: in "Campfire" the letters of "FIRE"
  // start at 4. An empty filter matches at 0, and a filter longer than the name cannot match.
  struct Case {
    const char *name, *filter;
    int32_t at;
  } cases[] = {{"Fire", "fir", 0}, {"Campfire", "FIRE", 4},  {"Smoke", "fire", -1},   {"ab", "abc", -1},
               {"x", "", 0},       {"Fire Fire", "fire", 0}, {"BigSmoke", "smoke", 3}};
  for (const Case &c : cases) EXPECT_EQ(NameFilterMatches(c.name, c.filter), c.at) << c.name << " / " << c.filter;
}

// The toolkit drops a typed character when the callback returns 1 and keeps it on 0. The codes 1,
// 31 and 127 stand for the control characters at both ends of ASCII, while 0xE9 shows that letters
// beyond ASCII pass. The characters '=' and ',' are not tried here; RenameItem refuses those.
TEST(NameFilter, TheRenameFieldDropsWhatAFileNameCannotHold) {
  ImGuiInputTextCallbackData data{};
  for (ImWchar c : {ImWchar('/'), ImWchar(':'), ImWchar('*'), ImWchar('?'), ImWchar('"'), ImWchar('<'), ImWchar('>'),
                    ImWchar('\\'), ImWchar('|'), ImWchar(1), ImWchar(31), ImWchar(127)}) {
    data.EventChar = c;
    EXPECT_EQ(FileNameCharFilter(&data), 1) << int(c);
  }
  for (ImWchar c : {ImWchar('a'), ImWchar(' '), ImWchar('.'), ImWchar('-'), ImWchar(0xE9)}) {
    data.EventChar = c;
    EXPECT_EQ(FileNameCharFilter(&data), 0) << int(c);
  }
}

TEST_F(LibraryTreeTest, TheFilterNeedsThreeCharactersOpensFoldersAndNeverHidesEmitters) {
  Load(Folder("Group", {"Ember:Glow", "Campfire:Flame"}) + Effect("Fire:Sparks") + Effect("Smoke:Puff"));
  ui.Frame(2);
  // The folder is closed, so its two effects are not in the list. Once frames are drawn the list
  // has each parent before its children, unlike the one RebuildVisibleItemList makes.
  EXPECT_EQ(Visible(), (std::vector<std::string>{"Group", "Fire", "Smoke"}));
  // Fire's row is open, so that its emitter shows under it.
  FindEditRecord(editor().history, Item("Fire"))->tree_open_request = 1;
  // Without a dock layer the window floats: room for its rows.
  ImGui::SetWindowSize("###effect_library_tab", ImVec2(400, 600));
  ImGui::SetWindowPos("###effect_library_tab", ImVec2(0, 60));
  ui.Frame();
  ASSERT_TRUE(ui.Hover("###effect_library_tab", "##Filter Effects"));
  // The click gives the filter field the keyboard focus, without which the characters queued below
  // would not reach it.
  ui.Click();
  ImGui::GetIO().AddInputCharactersUTF8("fi");
  ui.Frame(2);
  EXPECT_EQ(Visible(), (std::vector<std::string>{"Group", "Fire", "Sparks", "Smoke"}))
      << "two characters filter nothing";
  // The third character completes "fiR", which also shows that case is ignored. Sparks does not
  // contain it and still stays, because the filter does not apply to emitters under a shown
  // effect.
  ImGui::GetIO().AddInputCharactersUTF8("R");
  ui.Frame(2);
  // The folder opens for its matching child; the other child, and Smoke, go.
  EXPECT_EQ(Visible(), (std::vector<std::string>{"Group", "Campfire", "Fire", "Sparks"}));
  // Press and release are given to separate frames, so that the field sees the key held down once
  // and deletes a single character. In the list that follows, Ember is back beside Campfire: the
  // folder the filter opened stays open after the filter ends.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
  ui.Frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
  ui.Frame(2);
  EXPECT_EQ(Visible(), (std::vector<std::string>{"Group", "Ember", "Campfire", "Fire", "Sparks", "Smoke"}))
      << "back to two characters, every mark is cleared";
}

// Covers the three results of RenameItem. An empty name counts as taken, not as refused. The
// refused characters are those the library text uses as its own punctuation: '=' between key and
// value, ',' between the fields of an image line, and a line break after each entry.
TEST_F(LibraryTreeTest, ARenameIsUniqueIgnoringCaseAndRefusesNamesTheTextCannotHold) {
  Load(Effect("Fire:Sparks,Embers") + Effect("Smoke:Puff"));
  emb_effect_descriptor *fire = Item("Fire");
  struct Case {
    const char *name;
    int32_t result;
  } cases[] = {{"SMOKE", kRenameTaken},
               {"", kRenameTaken},
               {"Fire=2", kRenameRefused},
               {"Fire,2", kRenameRefused},
               {"Fire\nTwo", kRenameRefused}};
  for (const Case &c : cases) {
    EXPECT_EQ(RenameItem(editor(), fire, c.name), c.result) << c.name;
    EXPECT_STREQ(fire->name.c_str(), "Fire");
  }
  EXPECT_TRUE(HasMessage("names may not hold '=', ',' or line breaks")) << AllMessages();
  // A rename that fails must leave no trace: the name is as before and the library does not ask to
  // be saved.
  EXPECT_FALSE(editor().files.current.Unsaved());

  EXPECT_EQ(RenameItem(editor(), fire, "Blaze"), kRenameDone);
  EXPECT_STREQ(fire->name.c_str(), "Blaze");
  EXPECT_EQ(Item("Blaze"), fire) << "the path index follows the name";
  EXPECT_TRUE(editor().files.current.Unsaved());
  const EditRecord *record = FindEditRecord(editor().history, fire);
  // The first entry is the initial revision made by Load, so one successful rename gives at least
  // two. The newest entry is last, and its description holds the new name.
  ASSERT_GE(record->history.size(), 2u);
  EXPECT_NE(record->history.back().description.find("Blaze"), std::string::npos) << record->history.back().description;
  // An emitter's name is unique among its siblings only.
  emb_effect_descriptor *sparks = Item("Blaze/Sparks");
  EXPECT_EQ(RenameItem(editor(), sparks, "embers"), kRenameTaken);
  // Puff already exists, but as an emitter of Smoke, so it does not clash with the emitters of
  // Blaze. By contrast "embers" above differs from a sibling's name only in case.
  EXPECT_EQ(RenameItem(editor(), sparks, "Puff"), kRenameDone);
}

TEST_F(LibraryTreeTest, TheRebuiltListPutsEachOpenItemsChildrenBeforeIt) {
  Load(Effect("A:a1,a2") + Effect("B:b1") + Effect("C"));
  FindEditRecord(editor().history, Item("A"))->tree_open = 1;
  // Only A is open, so b1 is missing from the list while a1 and a2 come before their parent. The
  // indices are therefore a1 0, a2 1, A 2, B 3 and C 4, and tree_cursor counts in this order.
  RebuildVisibleItemList(editor());
  EXPECT_EQ(Visible(), (std::vector<std::string>{"a1", "a2", "A", "B", "C"}));
  // After a delete with nothing selected, the item at the keyboard index is
  // selected: 0 is a1, 2 is A.
  editor().selection_ops.tree_cursor = 2;
  editor().selection_ops.SelectListItem();
  EXPECT_EQ(editor().selection.GetSelectedItem(), Item("A"));
  editor().selection_ops.tree_cursor = 0;
  editor().selection_ops.SelectListItem();
  EXPECT_EQ(editor().selection.GetSelectedItem(), Item("A/a1"));
}

// A cut hides the emitter and puts that very item, not a copy, on the clipboard. What a paste does
// then depends on the target: on the item's own effect it is unhidden, on another effect a copy is
// added.
TEST_F(LibraryTreeTest, CutThenPasteOnTheSameEffectBringsTheHiddenItemBack) {
  Load(Effect("A:a1,a2") + Effect("B:b1"));
  emb_effect_descriptor *a = Item("A"), *a1 = Item("A/a1"), *b = Item("B");
  Select(a1);
  RemoveSelectedItem(editor());
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"a2"}));
  EXPECT_EQ(ClipboardItem(editor()), a1);
  editor().frame.action_latch = 0;
  Select(a);
  PasteItem(editor());
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"a1", "a2"})) << "the cut emitter itself is shown again";
  // The count includes hidden items. It stays at 2, which proves that the paste added no second a1
  // next to a hidden one.
  EXPECT_EQ(a->children.size, 2u);
  // Into another effect the paste adds a copy.
  editor().frame.action_latch = 0;
  Select(b);
  PasteItem(editor());
  EXPECT_EQ(ChildNames(b), (std::vector<std::string>{"b1", "a1"}));
  // The paste into B leaves A as it was, so the original a1 is not moved away.
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(LibraryTreeTest, TheClipboardOutlivesOtherEditsButNotItsLibrary) {
  Load(Effect("A:a1") + Effect("B:b1") + Effect("C"));
  Select(Item("A"));
  CopySelectedItem(editor());
  // Deleting another effect forgets the selection (and the live-item
  // registry with it); the copied effect still pastes.
  editor().frame.action_latch = 0;
  Select(Item("C"));
  DeleteSelectedItem(editor());
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"A", "B"}));
  // The clipboard must not depend on the selection or the live-item registry, both of which the
  // delete has just emptied. The paste that follows adds a third root beside A and B.
  ASSERT_NE(ClipboardItem(editor()), nullptr);
  PasteItem(editor());
  EXPECT_EQ(RootNames().size(), 3u);
  // A library that goes takes the clipboard with it.
  ForgetLibraryTreeState(editor(), false);
  EXPECT_EQ(ClipboardItem(editor()), nullptr);
  // The flag and the list of deleted effects have to be reset together with the item, or they
  // would refer to a library that is gone. TearDown calls the same function again, so it must also
  // work when nothing is left to forget.
  EXPECT_EQ(editor().frame.clipboard_full, 0);
  EXPECT_TRUE(editor().frame.deleted_effects.empty());
}

// The copy goes directly after its source, giving A, the copy, B, C, and not at the end of the
// list. It also becomes the selected item, so a following command acts on the copy.
TEST_F(LibraryTreeTest, CloningARootEffectPlacesTheCopyAfterTheCurrentEffect) {
  Load(Effect("A:a1") + Effect("B:b1") + Effect("C:c1"));
  Select(Item("A"));
  CloneSelectedItem(editor());
  const std::vector<std::string> roots = RootNames();
  ASSERT_EQ(roots.size(), 4u);
  EXPECT_EQ(roots[0], "A");
  EXPECT_NE(roots[1], "A") << "the copy's name is made unique";
  EXPECT_EQ(roots[2], "B");
  EXPECT_EQ(editor().selection.GetSelectedItem(), editor().files.current.library->roots.data[1]);
  EXPECT_TRUE(editor().files.current.Unsaved());
}

// Traces the choice of the next selection over three deletes. Removing a2 selects a3. Removing a3
// finds no later sibling and selects a1, passing over the deleted a2. Removing a1 leaves no
// emitter, so the effect itself is selected.
TEST_F(LibraryTreeTest, DeletingAnEmitterSelectsTheNextSiblingElseThePreviousElseTheEffect) {
  Load(Effect("A:a1,a2,a3"));
  emb_effect_descriptor *a = Item("A"), *a1 = Item("A/a1"), *a2 = Item("A/a2"), *a3 = Item("A/a3");
  Select(a2);
  DeleteSelectedItem(editor());
  EXPECT_EQ(editor().selection.GetSelectedItem(), a3);
  // The latch is cleared by hand because no Select comes between these deletes; the item deleted
  // next is the one that the previous delete selected.
  editor().frame.action_latch = 0;
  DeleteSelectedItem(editor());
  EXPECT_EQ(editor().selection.GetSelectedItem(), a1) << "no later sibling is visible";
  editor().frame.action_latch = 0;
  DeleteSelectedItem(editor());
  EXPECT_EQ(editor().selection.GetSelectedItem(), a);
  EXPECT_TRUE(ChildNames(a).empty());
  // Each delete is a step of the effect's history.
  EXPECT_EQ(FindEditRecord(editor().history, a)->history.size(), 4u);
}

// With the latch already set, AddFolder does nothing. Once it is cleared, the first call adds a
// folder and sets the latch again, so the second call in a row is ignored and a single "New
// Folder" results.
TEST_F(LibraryTreeTest, ALatchedCommandRunsOncePerPress) {
  Load(Effect("A:a1"));
  editor().frame.action_latch = 1;
  AddFolder(editor());
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"A"}));
  editor().frame.action_latch = 0;
  AddFolder(editor());
  AddFolder(editor());
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"A", "New Folder"}));
}

TEST_F(LibraryTreeTest, ANewFolderGetsAUniqueNameAndMarksTheLibraryChanged) {
  Load(Effect("A"));
  AddFolder(editor());
  EXPECT_TRUE(editor().files.current.Unsaved()) << "the unsaved marker and the save question see a new folder";
  editor().frame.action_latch = 0;
  AddFolder(editor());
  const std::vector<std::string> roots = RootNames();
  // The size is asserted before the entries are indexed. The first folder gets the plain name, and
  // the second must get a different one because root names are unique.
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[1], "New Folder");
  EXPECT_NE(roots[2], "New Folder");
  EXPECT_EQ(editor().files.current.library->roots.data[2]->type, uint32_t(embDescriptorType_folder));
}

TEST_F(LibraryTreeTest, AQueuedMoveAppliesAtTheNextFrameWhole) {
  Load(Folder("Group", {"Ember"}) + Effect("Fire") + Effect("Smoke"));
  ui.Frame(2);
  emb_effect_descriptor *group = Item("Group"), *smoke = Item("Smoke");
  // An operation names its items by path hash, not by pointer: first the item moved, then the
  // target. The hashes are looked up only when the operation is applied.
  editor().frame.pending_operations.push_back({smoke->path_hash, group->path_hash, 0, kOperationMoveIntoFolder});
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"Group", "Fire", "Smoke"})) << "nothing moves while it is queued";
  ui.Frame();
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"Group", "Fire"}));
  EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"Ember", "Smoke"}));
  // The list matches the tree after the move within a single frame, so queued operations must be
  // applied before the rows are drawn. Smoke is not listed because Group is closed.
  EXPECT_EQ(Visible(), (std::vector<std::string>{"Group", "Fire"})) << "the frame drew the tree after the move";
  EXPECT_TRUE(editor().frame.pending_operations.empty());
  EXPECT_TRUE(editor().files.current.Unsaved());
  // A reorder among the roots, placed after the target.
  emb_effect_descriptor *fire = Item("Fire");
  // The third value of 1 asks for the place after the target, which turns Group, Fire into Fire,
  // Group.
  editor().frame.pending_operations.push_back({group->path_hash, fire->path_hash, 1, kOperationReorder});
  ui.Frame();
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"Fire", "Group"}));
}

// A payload is trusted only when its size, its path hash and its editor_id all fit a live item.
// The id is needed because a different library can hold another item under the same path, and the
// hash alone would find it. Each case below spoils one of the three and restores the others first.
TEST_F(LibraryTreeTest, ADragPayloadThatNoLongerNamesALiveItemDeliversNothing) {
  Load(Effect("Fire:Sparks") + Effect("Smoke"));
  emb_effect_descriptor *fire = Item("Fire");
  TreeDragPayload p{fire->path_hash, fire->editor_id};
  ImGuiPayload payload;
  payload.Data = &p;
  payload.DataSize = int(sizeof p);
  EXPECT_EQ(PayloadItem(editor(), &payload, false), fire);
  // Another library (a new one, an open) whose item has this path but is
  // another item.
  p.editor_id = fire->editor_id + 1000;
  EXPECT_EQ(PayloadItem(editor(), &payload, false), nullptr);
  p = {0x1234, fire->editor_id};
  EXPECT_EQ(PayloadItem(editor(), &payload, false), nullptr);
  p = {fire->path_hash, fire->editor_id};
  // Data still points at a complete record here; the stated size alone makes the payload invalid.
  payload.DataSize = 8;
  EXPECT_EQ(PayloadItem(editor(), &payload, false), nullptr);
  // An import payload with no import library open.
  payload.DataSize = int(sizeof p);
  EXPECT_EQ(PayloadItem(editor(), &payload, true), nullptr);
}

TEST_F(LibraryTreeTest, ImportingAnEffectAppendsItWithAUniqueName) {
  Load(Effect("Fire:Sparks"));
  // The second Load keeps the open library in place and puts this one beside it as the import.
  // Both have an effect called Fire, which forces the name clash checked below.
  emb_effect_library *import = Load(Effect("Fire:Flame") + Folder("Pack", {"Rain:Drops"}), true);
  emb_effect_descriptor *source = import->roots.data[0];
  editor().frame.pending_operations.push_back({source->path_hash, 0, 0, kOperationImportEffect});
  editor().frame.pending_operations.push_back({import->roots.data[1]->path_hash, 0, 0, kOperationImportFolder});
  // Both queued operations are applied in this one frame and in the order they were queued, so the
  // copy of Fire lands at index 1 and Pack at index 2.
  ui.Frame();
  const std::vector<std::string> roots = RootNames();
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0], "Fire");
  EXPECT_NE(roots[1], "Fire");
  // The emitter Flame identifies the appended effect as the copy of the imported Fire, since the
  // open library's own Fire has Sparks.
  EXPECT_EQ(ChildNames(editor().files.current.library->roots.data[1]), (std::vector<std::string>{"Flame"}));
  EXPECT_EQ(roots[2], "Pack");
  EXPECT_EQ(ChildNames(editor().files.current.library->roots.data[2]), (std::vector<std::string>{"Rain"}));
  // Finishing the import lets the import library go.
  FinishImport(editor());
  EXPECT_EQ(editor().files.imported.library, nullptr);
  EXPECT_FALSE(editor().files.import_window);
}

TEST_F(LibraryTreeTest, DeleteHistoryKeepsTheInitialRevision) {
  Load(Effect("Fire:Sparks"));
  emb_effect_descriptor *fire = Item("Fire");
  editor().selection_ops.SelectEffect(fire);
  editor().selection.selected_item.Set(fire);
  ASSERT_EQ(RenameItem(editor(), fire, "Blaze"), kRenameDone);
  ASSERT_EQ(RenameItem(editor(), fire, "Inferno"), kRenameDone);
  const EditRecord *record = FindEditRecord(editor().history, fire);
  // The three entries are the initial revision, Blaze and Inferno. Pressing the button must leave
  // the first of them and set current_index to 0, so that it still points at an existing entry.
  ASSERT_EQ(record->history.size(), 3u);
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover("History", "Delete History"));
  ui.Click();
  EXPECT_EQ(record->history.size(), 1u);
  EXPECT_EQ(record->current_index, 0);
}

}  // namespace

namespace {

using namespace emb_editor;

// The rows are styled from top to bottom, and the flag passed by pointer carries the state between
// calls: it starts false and changes at the current row. This is why rows 0 and 1 get a text alpha
// of 0.75 and rows 3 and 4 get 0.15 although the first argument is false for all four. Calling the
// function out of order would give wrong looks.
TEST(HistoryRows, OlderRowsAreDimmedTheCurrentOneFullAndUndoneOnesFaint) {
  // Five entries standing at the third: going down the list.
  bool after = false;
  const bool current[5] = {false, false, true, false, false};
  const float text[5] = {0.75f, 0.75f, 1.0f, 0.15f, 0.15f};
  const bool pushed[5] = {true, true, false, true, true};
  for (int i = 0; i < 5; ++i) {
    const HistoryRowLook look = HistoryRowStyle(current[i], &after);
    EXPECT_EQ(look.pushed, pushed[i]) << i;
    // The current row pushes no style, so its text_alpha is not checked.
    if (look.pushed) {
      EXPECT_FLOAT_EQ(look.text_alpha, text[i]) << i;
    }
    EXPECT_FLOAT_EQ(look.button_alpha, i < 2 ? 0.15f : 0.0f) << i;
  }
}

// Moves the mouse over the window until `done` holds; false when it never
// does.
bool HoverUntil(UiHarness &ui, ImGuiWindow *window, const std::function<bool()> &done) {
  // A window that was not found gives false, so the caller's assertion fails instead of a null
  // pointer being read.
  if (!window) return false;
  // Scans a grid of points 12 pixels apart across and 4 apart down, and a target smaller than that
  // can be missed. A frame is drawn for each point: a 500 x 300 window takes 75 rows of 42 points,
  // at most 3150 frames.
  for (float y = 2; y < window->Size.y; y += 4)
    for (float x = 4; x < window->Size.x; x += 12) {
      UiHarness::Mouse(window->Pos.x + x, window->Pos.y + y);
      // The hover state belongs to the last drawn frame, so the condition is tested only after a
      // frame at the new position. On success the mouse stays there, ready for the caller's click.
      ui.Frame();
      if (done()) return true;
    }
  return false;
}

TEST_F(LibraryTreeTest, PressingAHistoryRowRestoresItsRevision) {
  Load(Effect("Fire:Sparks"));
  emb_effect_descriptor *fire = Item("Fire");
  editor().selection_ops.SelectEffect(fire);
  editor().selection.selected_item.Set(fire);
  ASSERT_EQ(RenameItem(editor(), fire, "Blaze"), kRenameDone);
  ASSERT_EQ(RenameItem(editor(), fire, "Inferno"), kRenameDone);
  const EditRecord *record = FindEditRecord(editor().history, fire);
  ASSERT_EQ(record->history.size(), 3u);
  ui.Frame();
  ImGui::SetWindowSize("History", ImVec2(500, 300));
  ImGui::SetWindowPos("History", ImVec2(400, 60));
  ui.Frame(2);
  ImGuiWindow *window = ImGui::FindWindowByName("History");
  // The row's ID is rebuilt the way the toolkit does it: the table's ID comes from the window,
  // then serves as the seed for the row's label. The label uses the entry's own index field, not
  // its position in the history. A change to the table's name or the label's text must be repeated
  // here.
  const ImGuiID table = window->GetID("##history");
  const std::string id = "###snapshot" + std::to_string(record->history[1].index);
  const ImGuiID row = ImHashStr(id.c_str(), 0, table);
  ASSERT_TRUE(HoverUntil(ui, window, [&] { return UiHarness::HoveredId() == row; }));
  ui.Click();
  // Position 1 is the Blaze revision, between the initial one at 0 and Inferno at 2.
  EXPECT_EQ(record->current_index, 1);
  EXPECT_STREQ(fire->name.c_str(), "Blaze");
  EXPECT_EQ(record->history.size(), 3u) << "a restore keeps the later entries for redo";
}

TEST_F(LibraryTreeTest, AHoveredPresetPlaysAloneInA256PixelPreviewAndAChoiceAddsAnEffect) {
  Load(Effect("A:a1"));
  const std::string presets = "library_version=3\nfile_version=7\n" + Effect("Basic:Spark,Smoke") + "16776972\n";
  emb_effect_library *preset = emb_CreateLibrary();
  // The presets are read by hand because Load would make them the open library or the import.
  emb__read_library_text(preset, presets.data(), presets.size(), 7, nullptr, nullptr, nullptr, nullptr);
  editor().files.preset = preset;
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  ASSERT_NE(stage, nullptr);
  editor().preview.preset_stage = stage;

  ui.Frame();
  ImGui::SetWindowSize("###effect_library_tab", ImVec2(400, 600));
  ImGui::SetWindowPos("###effect_library_tab", ImVec2(0, 60));
  ui.Frame(2);
  // A right click below the rows opens the window's menu.
  UiHarness::Mouse(200, 500);
  ui.Frame();
  // Button 1 is the right button. Press and release are queued before separate frames so that the
  // toolkit sees a click.
  ImGui::GetIO().AddMouseButtonEvent(1, true);
  ui.Frame();
  ImGui::GetIO().AddMouseButtonEvent(1, false);
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover(UiHarness::TopPopup(), "Add Effect"));
  ui.Frame(2);
  ImGuiWindow *roots = UiHarness::TopPopup();
  // The submenu is recognised by a change of the topmost popup: the scan goes over the menu until
  // a popup other than the menu itself is on top.
  ASSERT_TRUE(HoverUntil(ui, roots, [&] { return UiHarness::TopPopup() != roots; })) << "the preset's submenu opens";
  ui.Frame(2);
  ImGuiWindow *items = UiHarness::TopPopup();
  // The scan ends at the first entry that asks for a preview. The test does not rely on which
  // emitter that is, so later checks compare with the hovered item instead of a fixed name.
  ASSERT_TRUE(HoverUntil(ui, items, [&] { return editor().frame.preset_preview_wanted != 0; }));
  ui.Frame(2);
  const emb_effect_descriptor *hovered = editor().library_tree.preset_item;
  ASSERT_NE(hovered, nullptr);
  ImGuiWindow *tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(tooltip->Size.x, 256.0f);
  EXPECT_EQ(tooltip->Size.y, 256.0f);
  // The preset effect plays on the preset stage with the hovered emitter
  // alone enabled.
  const PresetPreview &p = editor().preview.preset;
  EXPECT_TRUE(p.active);
  EXPECT_NE(p.handle, EMB_NO_INDEX);
  EXPECT_EQ(p.effect, preset->roots.data[0]);
  // Exactly the hovered child must carry the enabled flag; its siblings in the preset library are
  // switched off for the preview.
  for (const emb_effect_descriptor *child : preset->roots.data[0]->children)
    EXPECT_EQ((child->property_flags & embPropertyFlag_enabled) != 0, child == hovered) << child->name.c_str();

  // Choosing it makes a new effect around a copy of it.
  ui.Click();
  ui.Frame();
  const std::vector<std::string> names = RootNames();
  ASSERT_EQ(names.size(), 2u);
  // The chosen preset is an emitter, which cannot stand at the root of a library, so a new effect
  // is made to hold it and is then selected.
  EXPECT_EQ(names[1], "New Effect");
  EXPECT_EQ(ChildNames(editor().files.current.library->roots.data[1]),
            (std::vector<std::string>{hovered->name.c_str()}));
  EXPECT_EQ(editor().selection.GetSelectedItem(), editor().files.current.library->roots.data[1]);
  // With no menu hovered the preview ends.
  UiHarness::Mouse(900, 700);
  ui.Frame(3);
  EXPECT_FALSE(editor().preview.preset.active);

  // The editor outlives this test body, so its pointers to the stage and the presets are cleared
  // before both are freed. Otherwise TearDown would work with an editor that refers to freed
  // memory.
  editor().preview.preset_stage = nullptr;
  editor().files.preset = nullptr;
  emb_FreeStage(stage);
  emb_FreeLibrary(preset);
}

}  // namespace

namespace {

using namespace emb_editor;

TEST_F(LibraryTreeTest, AnImportedEffectBringsItsImages) {
  const std::vector<uint8_t> png = image_files::MakePng(16, 16, 6, 1);
  // The hash of the file's bytes is the key that ties everything together: the image line, the
  // emitter's image_hash, the map of image files and both image libraries use this same value.
  const uint64_t hash = emb_Hash(nullptr, png.data(), png.size(), 0);
  const std::string image_line = "16776966\nspark.png,0,1,16,16,1," + std::to_string(hash) + "\n16776967\n";
  emb_effect_library *current = Load(Effect("Fire:Sparks"));
  // The import library is a package file: its image lines need the
  // package's entries.
  const std::string text = "library_version=3\nfile_version=7\n" + image_line +
                           "16776960\nname=Comet\n16776962\nname=Tail\nimage_hash=" + std::to_string(hash) +
                           "\n16776963\n16776961\n16776972\n";
  ScratchFolder folder("emb_library_tree_import");
  const std::string path = folder.File("Import.emb");
  emb_package *package = emb__create_package(path.c_str());
  ASSERT_TRUE(emb__add_package_data(package, "data.txt", text.data(), text.size()));
  ASSERT_TRUE(emb__add_package_data(package, "spark.png", png.data(), png.size()));
  ASSERT_TRUE(emb__save_package_file(package));
  emb__free_package(package);
  emb_effect_library *import = emb_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr);
  ASSERT_NE(import, nullptr);
  // Setting the import document directly also hands the library to TearDown, which frees that
  // document.
  editor().files.imported.library = import;
  editor().files.import_window = true;
  Editor &e = editor();
  // Indexing the map creates the entry. It supplies the PNG bytes from which the image is built
  // below, so it must be filled before BuildEditorLibraryImages runs.
  ImageFile &file = e.files.imported.images[hash];
  file.name = "spark.png";
  file.bytes = png;
  file.frame_width = file.frame_height = 16;
  SetUpEditorImages(e);
  BuildEditorLibraryImages(e, current, false);
  BuildEditorLibraryImages(e, import, true);
  // These two checks fix the starting point: the import has the image and the open library does
  // not. Without the second one, finding it after the import would prove nothing.
  ASSERT_NE(e.import_images.Find(hash), nullptr);
  ASSERT_EQ(e.images.Find(hash), nullptr);

  e.frame.pending_operations.push_back({import->roots.data[0]->path_hash, 0, 0, kOperationImportEffect});
  ui.Frame();
  ASSERT_EQ(RootNames(), (std::vector<std::string>{"Fire", "Comet"}));
  const ImageEntry *copied = e.images.Find(hash);
  ASSERT_NE(copied, nullptr) << "the image came with the effect";
  EXPECT_STREQ(copied->name.c_str(), "spark.png");
  const emb_effect_descriptor *tail = Item("Comet/Tail");
  ASSERT_NE(tail, nullptr);
  // Two places must know the image: the editor's own list, checked above, and the library's record
  // of it.
  EXPECT_NE(current->images.Find(hash), nullptr) << "the library holds the image's record";

  // The images of each library are released before the image libraries that hold them are freed,
  // and all of it happens while the editor still exists.
  ReleaseEditorLibraryImages(e, true);
  ReleaseEditorLibraryImages(e, false);
  FreeImageLibraryAtExit(e.import_images);
  FreeImageLibraryAtExit(e.images);
}

}  // namespace

namespace {

using namespace emb_editor;

TEST_F(LibraryTreeTest, TheImportFilterShowsMatchingEffectsAndTheFoldersThatHoldThem) {
  // An open library is loaded as well, so both windows have something to show and the filter typed
  // below has to act on the import alone.
  Load(Effect("Fire"));
  Load(Folder("Pack", {"Rain:Drops", "Snow:Flakes"}) + Folder("Other", {"Hail"}) + Effect("Smoke") + Effect("Rainbow"),
       true);
  ui.Frame();
  ImGui::SetWindowSize("Import Library", ImVec2(400, 500));
  ImGui::SetWindowPos("Import Library", ImVec2(500, 60));
  ui.Frame(2);
  // The unfiltered text is checked first, so that the names missing later are known to have been
  // there before the filter.
  std::string text = ui.FrameText();
  for (const char *name : {"Pack", "Other", "Smoke", "Rainbow"})
    EXPECT_NE(text.find(name), std::string::npos) << name << " in: " << text;
  ASSERT_TRUE(ui.Hover("Import Library", "##Filter Effects"));
  ui.Click();
  ImGui::GetIO().AddInputCharactersUTF8("RAI");
  ui.Frame(2);
  text = ui.FrameText();
  // Pack opens for Rain; Other, Snow and Smoke go; a root effect is
  // filtered by its own name.
  for (const char *name : {"Pack", "Rain", "Rainbow"}) EXPECT_NE(text.find(name), std::string::npos) << name;
  for (const char *name : {"Other", "Snow", "Smoke", "Hail"})
    EXPECT_EQ(text.find(name), std::string::npos) << name << " in: " << text;
}

}  // namespace

namespace {

using namespace emb_editor;

// The curve editor following the library tree's selection: an item gets back
// the graph last shown for it; an emitter without one keeps a graph it shares
// with the item before; anything else clears the curve editor. The History
// window's select button opens the graph a graph change was made on.
class GraphFollowsSelectionTest : public LibraryTreeTest {
 protected:
  // The graph tables are built before the editor states, and both need the editor that the base
  // SetUp creates. TearDown goes the other way and frees the graph editors while that editor still
  // exists.
  void SetUp() override {
    LibraryTreeTest::SetUp();
    editor().graph_tables.Build();
    BuildGraphEditorStates(&editor());
  }
  void TearDown() override {
    FreeGraphEditors(&editor());
    LibraryTreeTest::TearDown();
  }
  // The graph type the curve editor shows (101 none) and for whom.
  uint32_t Shown() {
    const GraphEditorState *state = editor().graph_editors.current;
    return state ? state->graph_type : core::kNoGraphType;
  }
  emb_effect_descriptor *Owner() {
    const GraphEditorState *state = editor().graph_editors.current;
    return state ? state->owner : nullptr;
  }
  std::string Title() {
    const GraphEditorState *state = editor().graph_editors.current;
    return state && state->title ? state->title : "";
  }
  // A graph button of the Properties window.
  void OpenGraph(uint32_t type, emb_effect_descriptor *item) {
    // The index passed along is the graph's place in this item's own set, worked out from the item
    // and the type.
    SelectGraphForEditing(&editor(), type, emb__get_effect_graph_set_index(item, type), false, false, false);
    // A failed assertion here ends only this helper; the calling test goes on.
    ASSERT_EQ(Shown(), type);
  }
};

TEST_F(GraphFollowsSelectionTest, ATreeSelectionReopensTheGraphLastShownForTheItem) {
  Load(Effect("Fire:Sparks,Embers,Ash"));
  emb_effect_descriptor *fire = Item("Fire"), *sparks = Item("Fire/Sparks"), *embers = Item("Fire/Embers"),
                        *ash = Item("Fire/Ash");
  Select(sparks);
  OpenGraph(30, sparks);  // base width
  Select(fire);
  EXPECT_EQ(Shown(), core::kNoGraphType) << "the effect never showed a graph";
  Select(sparks);
  EXPECT_EQ(Shown(), 30u) << "back to the emitter's graph";
  EXPECT_EQ(Owner(), sparks);
  Select(embers);
  EXPECT_EQ(Shown(), 30u) << "an emitter without a graph of its own keeps the base width";
  EXPECT_EQ(Owner(), embers);

  // The alpha over life is not carried over to an emitter without a graph.
  OpenGraph(51, embers);
  // Ash has never shown a graph, and type 51 is not one that passes from one emitter to the next,
  // so the curve editor is emptied. Compare Embers above, which took over type 30 from Sparks.
  Select(ash);
  EXPECT_EQ(Shown(), core::kNoGraphType);
  Select(embers);
  // Embers now remembers 51 in place of the 30 it had taken over, since the graph opened last is
  // the one kept.
  EXPECT_EQ(Shown(), 51u);

  // The wording follows the item's uniform-size flags: the emitter's base
  // size, the effect's global size.
  sparks->emitter_flags |= embEmitterFlag_base_uniform_size;
  // The title is read after a new selection because the flag was set directly on the item, without
  // a command that would refresh the curve editor.
  Select(sparks);
  EXPECT_EQ(Title(), "Base Size");
  Select(fire);
  OpenGraph(4, fire);
  fire->effect_flags |= embEffectFlag_global_uniform_size;
  // Selecting Sparks first makes the curve editor leave the effect, so that the return to Fire has
  // to reopen graph 4 and choose its wording again.
  Select(sparks);
  Select(fire);
  EXPECT_EQ(Shown(), 4u);
  EXPECT_EQ(Owner(), fire);
  EXPECT_EQ(Title(), "Global Size");

  // A rename keeps the renamed item's graph open.
  Select(sparks);
  ASSERT_EQ(RenameItem(editor(), sparks, "Flares"), kRenameDone);
  EXPECT_EQ(Shown(), 30u);
  EXPECT_EQ(Owner(), sparks);
}

TEST_F(GraphFollowsSelectionTest, TheHistorySelectButtonOpensTheGraphTheChangeWasMadeOn) {
  Load(Effect("Fire:Sparks"));
  emb_effect_descriptor *fire = Item("Fire"), *sparks = Item("Fire/Sparks");
  Select(sparks);
  emb_graph *width = emb__get_effect_graph(sparks, embEmitterGraph_base_width);
  ASSERT_NE(width, nullptr);
  emb_graph_node *node = emb__add_graph_node_values(width, 500, 2, 0, 0, 0, 0, 0);
  ASSERT_NE(node, nullptr);
  RecordGraphEdit(editor().history, sparks, GraphEditEvent{30, kGraphNodeAdded, *node, 0});
  // Moving to the effect empties the curve editor. Whatever it shows after the click below must
  // then come from the button.
  Select(fire);
  ASSERT_EQ(Shown(), core::kNoGraphType);
  // The edit was recorded for the emitter but is found in the effect's record, as its second entry
  // after the initial revision. A graph_index of 0 or more marks it as made on a graph.
  const EditRecord *record = FindEditRecord(editor().history, fire);
  ASSERT_EQ(record->history.size(), 2u);
  ASSERT_GE(record->history[1].graph_index, 0);

  ui.Frame();
  ImGui::SetWindowSize("History", ImVec2(500, 300));
  ImGui::SetWindowPos("History", ImVec2(400, 60));
  ui.Frame(2);
  ImGuiWindow *window = ImGui::FindWindowByName("History");
  ASSERT_NE(window, nullptr);
  // With "##" the toolkit hashes the whole label, including the icon in front, so these bytes must
  // be the same as those the window draws. A label starting with "###", as on the history rows,
  // has no such visible part.
  const std::string id = "\xef\x83\x84##" + std::to_string(record->history[1].index);
  const ImGuiID button = ImHashStr(id.c_str(), 0, window->GetID("##history"));
  ASSERT_TRUE(HoverUntil(ui, window, [&] { return UiHarness::HoveredId() == button; }));
  ui.Click();
  EXPECT_EQ(editor().selection.GetSelectedItem(), sparks);
  EXPECT_EQ(editor().selection.GetSelectedEmitter(), sparks);
  EXPECT_EQ(Shown(), 30u);
  EXPECT_EQ(Owner(), sparks);
  // The button only navigates: the selection and the graph change, but no revision is restored.
  EXPECT_EQ(record->current_index, 1) << "the history is not changed";
}

TEST(ImportPreviewPlacement, TheFloorWhenNearerThanTheEffectOffsetElseThatFarAlongTheView) {
  emb_preview_camera_settings settings{};
  settings.floor_height = 0.0f;
  settings.effect_z_offset = 10.0f;
  orzo_camera camera{};
  camera.position = orzo_Vec3Set(0, 4, 0);
  // The camera stands 4 above the floor and the offset is 10. Looking down at 45 degrees, the
  // floor is 4 / 0.7071 = 5.66 away, under 10, so the effect lands on it at z = 4. In the second
  // case 4 / 0.0995 is about 40, so the point lies 10 along the view instead. Looking up gives y =
  // 4 + 10 * 0.6 = 10 and z = 8.
  struct Case {
    orzo_vec3 front, at;
  } cases[] = {
      // Down at 45 degrees: the floor 5.66 away.
      {orzo_Vec3Set(0, -0.70710677f, 0.70710677f), orzo_Vec3Set(0, 0, 4)},
      // Nearly level: the floor is 40 away, beyond the offset.
      {orzo_Vec3Set(0, -0.09950372f, 0.99503719f), orzo_Vec3Set(0, 4 - 0.9950372f, 9.9503719f)},
      // Up: no floor ahead.
      {orzo_Vec3Set(0, 0.6f, 0.8f), orzo_Vec3Set(0, 10, 8)},
  };
  for (const Case &c : cases) {
    camera.front = c.front;
    const orzo_vec3 at = ImportPreviewPosition(camera, settings);
    EXPECT_NEAR(at.x, c.at.x, 1e-4f);
    EXPECT_NEAR(at.y, c.at.y, 1e-4f);
    EXPECT_NEAR(at.z, c.at.z, 1e-4f);
  }
}

TEST_F(LibraryTreeTest, PressingAnImportEffectPlaysItUntilAnotherRowIsChosenOrTheImportEnds) {
  emb_effect_library *current = Load(Effect("Fire:Sparks"));
  emb_effect_library *import = Load(Effect("Comet:Tail") + Effect("Rain:Drops"), true);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  ASSERT_NE(stage, nullptr);
  Editor &e = editor();
  e.preview.stage = stage;
  // The preview starts out with the open library's data; the checks below follow this pointer to
  // the import and back.
  e.preview.library = current;
  // The selection reaches the preview stage as in the program.
  ConnectPreviewToEditor(&e);
  Select(Item("Fire"));
  ui.Frame();
  ImGui::SetWindowSize("Import Library", ImVec2(400, 500));
  ImGui::SetWindowPos("Import Library", ImVec2(500, 60));
  ui.Frame(2);
  // The rows are in a child window, whose full name the toolkit makes from the parent's name, the
  // child's name and an ID. The ID is not known here, so only the first 29 characters, the length
  // of the text compared, have to match.
  ImGuiWindow *list = nullptr;
  for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
    if (std::strncmp(w->Name, "Import Library/importtreelist", 29) == 0) list = w;
  ASSERT_NE(list, nullptr);
  emb_effect_descriptor *comet = import->roots.data[0];
  const std::string row = "###import_effect" + std::to_string(comet->uid);
  ASSERT_TRUE(ui.Hover(list, row.c_str()));
  // The button goes down for one frame and up for the next, with the pointer left on the row by
  // the Hover call.
  UiHarness::Button(true);
  ui.Frame();
  UiHarness::Button(false);
  ui.Frame();
  EXPECT_EQ(e.preview.effect, comet);
  EXPECT_NE(e.preview.effect_handle, EMB_NO_INDEX);
  EXPECT_EQ(e.preview.library, import) << "the preview draws with the import library's data";
  EXPECT_EQ(e.library_tree.previewed_import, comet);
  // An import effect is not an item of the open library, so the selection is dropped while it
  // plays, and the effect's name is kept separately.
  EXPECT_FALSE(e.selection.HasCurrentEffect()) << "the selection ended";
  EXPECT_EQ(e.selection_ops.current_effect_name, "Comet");

  // A row of the open library brings its effect back into the preview.
  Select(Item("Fire"));
  EXPECT_EQ(e.preview.library, current);
  // Choosing a row of the open library must clear this pointer too, or the editor would still
  // count Comet as the effect being previewed.
  EXPECT_EQ(e.library_tree.previewed_import, nullptr);

  // Finishing the import while one of its effects plays empties the preview
  // first; the preview is the open library's again.
  ASSERT_TRUE(PreviewImportEffect(e, import->roots.data[1]));
  EXPECT_EQ(e.preview.effect, import->roots.data[1]);
  // The import library is freed in here while the stage plays one of its effects. The preview
  // therefore has to let go of the effect and switch back to the open library before the free.
  FinishImport(e);
  EXPECT_EQ(e.files.imported.library, nullptr);
  EXPECT_EQ(e.preview.effect, nullptr);
  EXPECT_EQ(e.preview.library, current);

  // The selection is disconnected and the stage pointer cleared before the stage is freed, because
  // TearDown still changes the selection afterwards.
  DisconnectPreviewFromEditor(&e);
  e.preview.stage = nullptr;
  emb_FreeStage(stage);
}

}  // namespace

namespace {

using namespace emb_editor;

TEST_F(LibraryTreeTest, AnImagesContextMenuAddsAnEffectOrEmitterFromAPresetDrawnWithThatImage) {
  emb_effect_library *current = Load(Effect("A:a1"));
  Editor &e = editor();
  // One image besides the default one, as a library read from a file has.
  const std::vector<uint8_t> png = image_files::MakePng(16, 16, 6, 1);
  const uint64_t hash = emb_Hash(nullptr, png.data(), png.size(), 0);
  emb_image_data record;
  // The record is zeroed before the name is set, since doing it afterwards would wipe the name.
  // Fields not assigned below stay zero.
  std::memset(static_cast<void *>(&record), 0, sizeof record);
  record.file_name.Set("spark.png");
  record.hash = hash;
  record.frame_width = record.frame_height = 16;
  record.frame_count = 1;
  ASSERT_NE(emb__add_shape(current, &record), nullptr);
  ImageFile &file = e.files.current.images[hash];
  file.name = "spark.png";
  file.bytes = png;
  file.frame_width = file.frame_height = 16;
  SetUpEditorImages(e);
  BuildEditorLibraryImages(e, current, false);
  JoinImagesWindowToEditor(e);
  // The position of the image in the editor's list is searched for because the default image is in
  // it as well. It is needed for the thumbnail's ID, and the assertion after the loop catches an
  // image that was not found.
  uint32_t index = 0;
  while (index < e.images.entries.Count() && e.images.entries.values.data[index].hash != hash) ++index;
  ASSERT_LT(index, e.images.entries.Count());

  const std::string presets = "library_version=3\nfile_version=7\n" + Effect("Basic:Spark") + "16776972\n";
  emb_effect_library *preset = emb_CreateLibrary();
  emb__read_library_text(preset, presets.data(), presets.size(), 7, nullptr, nullptr, nullptr, nullptr);
  e.files.preset = preset;
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);
  ASSERT_NE(stage, nullptr);
  e.preview.preset_stage = stage;

  ui.Frame();
  ImGui::SetWindowSize("Images", ImVec2(500, 400));
  ImGui::SetWindowPos("Images", ImVec2(420, 60));
  ui.Frame(2);
  ImGuiWindow *window = ImGui::FindWindowByName("Images");
  ASSERT_NE(window, nullptr);
  // The toolkit hashes a pushed integer as its raw bytes, so the index is stored as a 32-bit value
  // whose address can be taken. The thumbnail's ID is then its label hashed with that result as
  // the seed, which starts from the window's ID.
  const int32_t push = int32_t(index);
  const ImGuiID thumbnail = ImHashStr("##spark.png", 0, ImHashData(&push, sizeof push, window->ID));
  // A right click on the thumbnail, then the preset under the given menu.
  auto choose = [&](const char *menu) {
    // An assertion that fails inside this lambda returns from the lambda alone, so the checks
    // after each call still run.
    ASSERT_TRUE(HoverUntil(ui, window, [&] { return UiHarness::HoveredId() == thumbnail; }));
    ImGui::GetIO().AddMouseButtonEvent(1, true);
    ui.Frame();
    ImGui::GetIO().AddMouseButtonEvent(1, false);
    ui.Frame(2);
    ASSERT_TRUE(ui.Hover(UiHarness::TopPopup(), menu)) << menu;
    ui.Frame(2);
    ImGuiWindow *roots = UiHarness::TopPopup();
    ASSERT_TRUE(HoverUntil(ui, roots, [&] { return UiHarness::TopPopup() != roots; })) << "the preset's submenu";
    ui.Frame(2);
    ImGuiWindow *items = UiHarness::TopPopup();
    ASSERT_TRUE(HoverUntil(ui, items, [&] { return e.frame.preset_preview_wanted != 0; }));
    ui.Click();
    ui.Frame();
  };
  // An emitter without spawn controls gives 0, so the comparison with the hash fails instead of a
  // null pointer being read.
  auto image_of = [](emb_effect_descriptor *emitter) {
    const emb_spawn_controls *controls = emb__get_spawn_controls(emitter);
    return controls ? controls->image_hash : 0;
  };

  choose("Add New Effect to Library");
  ASSERT_EQ(RootNames(), (std::vector<std::string>{"A", "New Effect"}));
  emb_effect_descriptor *added = current->roots.data[1];
  ASSERT_EQ(added->children.size, 1u);
  // The preset text gives its emitter no image_hash, so this value can only come from the image
  // that was clicked.
  EXPECT_EQ(image_of(added->children.data[0]), hash) << "the new effect's emitter draws the clicked image";

  // With an effect current, "Add Emitter" adds to it.
  Select(Item("A"));
  ui.Frame();
  choose("Add Emitter");
  emb_effect_descriptor *a = Item("A");
  // The emitter is appended to A, after a1, so it is found at index 1; no further root effect is
  // expected.
  ASSERT_EQ(a->children.size, 2u);
  EXPECT_EQ(image_of(a->children.data[1]), hash);

  e.preview.preset_stage = nullptr;
  e.files.preset = nullptr;
  emb_FreeStage(stage);
  emb_FreeLibrary(preset);
  // The library's images are released before the image library itself, while the open library is
  // still there; TearDown frees that one later.
  ReleaseEditorLibraryImages(e, false);
  FreeImageLibraryAtExit(e.images);
}

}  // namespace

namespace {

using namespace emb_editor;

TEST(EmitterRowThumbnail, TheFrameFollowsTheImageFlagsAndTheAnimationTicks) {
  constexpr uint32_t kAnimate = embPropertyFlag_image_animate, kReverse = embPropertyFlag_image_reverse_animation,
                     kRandom = embPropertyFlag_image_random_start_frame;
  // Ticks run at 60 a second. With 8 frames, 90 ticks at a rate of 20 make 90 / 60 * 20 = 30
  // steps, and 30 modulo 8 is frame 6; in reverse it is 7 - 6 = 1. A random start without
  // animation gives 25 / 10 = 2 and ignores the start frame of 5. A still image cuts 5.9 down to
  // 5. With 0 frames the result is 0, so no division by the frame count may happen.
  struct Case {
    uint32_t frames, ticks;
    float rate;
    uint32_t flags;
    float start;
    uint32_t frame;
  } cases[] = {
      {1, 500, 30, kAnimate | kRandom, 3, 0},  // one frame: always the first
      {8, 90, 20, kAnimate, 0, 6},  // 90 ticks at 20 frames a second: frame 30 of 8
      {8, 90, 20, kAnimate | kReverse, 0, 1},  // the same, backwards
      {8, 25, 60, kRandom, 5, 2},  // no animation: a step every 10 ticks
      {8, 25, 60, 0, 5.9f, 5},  // still: the start frame
      {8, 25, 60, kReverse, 2, 2},  // reverse alone does nothing
      {0, 25, 60, kAnimate, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ThumbnailFrame(c.frames, c.ticks, c.rate, c.flags, c.start), c.frame)
        << c.frames << " frames, " << c.ticks << " ticks, flags " << c.flags;
}

}  // namespace
