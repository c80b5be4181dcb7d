// Keyboard shortcuts and the main menu on a headless toolkit context: held
// combinations act once per press, only the left modifiers count, text
// fields keep their keys, undo walks the selected effect's real history,
// and the menu entries write the settings they name.
#include <cstring>
#include <string>
#include <vector>

#include "editor/ui/ui_harness.h"
#include "history/history.h"
#include "library/properties_internal.h"
#include "runtime/library/clone_fixture.h"

namespace {

using namespace emb_editor;

// ImHashData takes an address, so the index 0 needs a variable of its own. It is hashed below the
// way the toolkit hashes an integer pushed as an ID.
const int kZero = 0;

// Fixture for the tests that need no effect library: the editor runs in the harness on top of the
// runtime set up by the base class.
class ShortcutTest : public RuntimeTest {
 protected:
  void SetUp() override {
    // The runtime comes up before the harness and goes down after it, so the editor has it for its
    // whole life.
    RuntimeTest::SetUp();
    ui.Start();
  }
  void TearDown() override {
    ui.Stop();
    RuntimeTest::TearDown();
  }
  // Holds the keys down for `frames` frames, then lets them go.
  void Press(std::initializer_list<ImGuiKey> keys, int frames = 1) {
    for (ImGuiKey k : keys) UiHarness::Key(k, true);
    ui.Frame(frames);
    for (ImGuiKey k : keys) UiHarness::Key(k, false);
    // One more frame with the keys up lets the editor see the release, so the next Press of the
    // same keys counts as a new press and actions bound to a release can run.
    ui.Frame();
  }
  Editor &editor() { return *ui.editor; }
  UiFrameState &frame() { return ui.editor->frame; }
  UiHarness ui;
};

// Three presses take the pause from 0 to 1, to 0 and back to 1. The third finds the first notice
// still listed, so the count stays at one.
TEST_F(ShortcutTest, HeldPTogglesThePauseOnceAndShowsTheNoticeOnce) {
  Press({ImGuiKey_P}, 5);
  EXPECT_EQ(editor().paused, 1);
  ASSERT_EQ(editor().notifications.list.size(), 1u) << "an empty preview was paused";
  EXPECT_EQ(editor().notifications.list[0].title, "Notice");
  Press({ImGuiKey_P}, 3);
  EXPECT_EQ(editor().paused, 0);
  Press({ImGuiKey_P});
  EXPECT_EQ(editor().paused, 1);
  EXPECT_EQ(editor().notifications.list.size(), 1u) << "the notice is shown at most once while listed";

  // Pausing a preview that shows particles shows no notice.
  editor().notifications.list.clear();
  // Set by hand, so that the next press pauses again instead of resuming. With the list emptied as
  // well, a notice found afterwards could come from that press alone.
  editor().paused = 0;
  frame().cpu_particles = 10;
  Press({ImGuiKey_P});
  EXPECT_EQ(editor().paused, 1);
  EXPECT_TRUE(editor().notifications.list.empty());
}

TEST_F(ShortcutTest, PTypedInATextFieldEditsTheTextAndLeavesThePause) {
  // Static because the hooks below capture nothing and can reach no locals. Statics outlive the
  // test, hence the explicit reset before use.
  static char text[32];
  static int tree_keys;
  std::memset(text, 0, sizeof text);
  frame().windows.library_tree_keys = [](Editor &) { ++tree_keys; };
  frame().windows.properties = [](Editor &) {
    ImGui::SetNextWindowPos(ImVec2(400, 300));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("Properties");
    ImGui::InputText("##name", text, sizeof text);
    ImGui::End();
  };
  // The window must have been laid out before Hover can find the field in it.
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover("Properties", "##name"));
  ui.Click();
  ui.Frame();
  // Without the keyboard focus in the field, the checks below would say nothing about typing.
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  // The tree's hook may have run in the frames before the field was active, so counting starts
  // here.
  tree_keys = 0;
  UiHarness::Key(ImGuiKey_P, true);
  // The toolkit takes key presses and typed characters as separate inputs. The key is what a
  // shortcut would react to, the character is what ends up in the text, so both are sent as a real
  // keyboard would.
  ImGui::GetIO().AddInputCharacter('p');
  ui.Frame();
  UiHarness::Key(ImGuiKey_P, false);
  ui.Frame(2);
  EXPECT_STREQ(text, "p");
  EXPECT_EQ(editor().paused, 0);
  EXPECT_EQ(tree_keys, 0) << "the library tree's keys wait while a text field is typed into";
  // F keys still reach the editor while typing.
  Press({ImGuiKey_F5});
  // F5 is the fifth zoom step, 1.5. The key changes the live value and the stored setting
  // together, so both are checked.
  EXPECT_EQ(editor().preview_zoom, 1.5f);
  EXPECT_EQ(emb__get_key_value_float(&editor().settings, "preview_zoom"), 1.5f);
}

TEST_F(ShortcutTest, ShiftERevealsTheExportBoxesOnlyWhileHeld) {
  UiHarness::Key(ImGuiKey_LeftShift, true);
  UiHarness::Key(ImGuiKey_E, true);
  ui.Frame(2);
  EXPECT_EQ(frame().reveal_export, 1);
  // Left Shift is still down here: letting go of E is enough to hide the boxes again.
  UiHarness::Key(ImGuiKey_E, false);
  ui.Frame();
  EXPECT_EQ(frame().reveal_export, 0);
  UiHarness::Key(ImGuiKey_LeftShift, false);
}

TEST_F(ShortcutTest, NReleasedRequestsOneStep) {
  UiHarness::Key(ImGuiKey_N, true);
  ui.Frame(3);
  EXPECT_EQ(editor().single_step_request, 0) << "the step comes with the release";
  UiHarness::Key(ImGuiKey_N, false);
  ui.Frame();
  EXPECT_EQ(editor().single_step_request, 1);
}

TEST_F(ShortcutTest, CommandKeysRunOncePerPressAndNeedTheirEnabledFlags) {
  static std::vector<std::string> ran;
  ran.clear();
  EditorCommands &c = frame().commands;
  c.copy = [](Editor &) { ran.push_back("copy"); };
  c.clone = [](Editor &) { ran.push_back("clone"); };
  c.delete_item = [](Editor &) { ran.push_back("delete"); };
  c.add_folder = [](Editor &) { ran.push_back("folder"); };
  c.save_library = [](Editor &) { ran.push_back("save"); };
  Press({ImGuiKey_LeftCtrl, ImGuiKey_C}, 4);
  EXPECT_TRUE(ran.empty()) << "nothing selected: Ctrl+C does not match";

  // The test owns the descriptor; the editor's registry and selection get plain pointers to it.
  // Tag, type and id are filled in by hand since no library creates it.
  auto item = std::make_unique<emb_effect_descriptor>();
  item->tag = emb_descriptor_tag;
  item->type = embDescriptorType_effect;
  item->editor_id = 3;
  editor().descriptors.Add(item.get());
  editor().selection.selected_item.Set(item.get());
  // The enabled flags are worked out during a frame, so one must pass between selecting the item
  // and pressing the keys that depend on it.
  ui.Frame();
  Press({ImGuiKey_LeftCtrl, ImGuiKey_C}, 4);
  Press({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_C}, 2);
  Press({ImGuiKey_LeftCtrl, ImGuiKey_D});
  Press({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_F}, 3);
  Press({ImGuiKey_LeftCtrl, ImGuiKey_S}, 3);
  // Six presses follow the selection, yet five commands are expected: this one, with the right
  // Ctrl, must add nothing. The list also shows that Ctrl+Shift+C clones without copying as well.
  Press({ImGuiKey_RightCtrl, ImGuiKey_C}, 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"copy", "clone", "delete", "folder", "save"}));
  // The registry and the selection must let go of the item before its unique_ptr frees it at the
  // end of the test.
  editor().descriptors.Remove(item.get());
  editor().selection.ForgetPointers();
}

TEST_F(ShortcutTest, CtrlShiftSRequestsTheSaveJobOfTheLibraryKind) {
  static std::vector<uint32_t> kinds;
  kinds.clear();
  frame().commands.start_file_job = [](Editor &editor) {
    kinds.push_back(editor.frame.file_job.kind);
    editor.frame.file_job.pending = 0;  // done at once
  };
  Press({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_S}, 3);
  // The same keys now ask for the other kind of job: this setting alone decides between saving to
  // a file and saving as a folder.
  emb__set_key_value_bool(&editor().settings, "new_library_saves_as_folder", true);
  Press({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_S});
  EXPECT_EQ(kinds, (std::vector<uint32_t>{kFileJobSaveAs, kFileJobSaveAsFolder}));
  EXPECT_EQ(frame().file_job.message, "Saving library...");
  // No second job while one is pending.
  frame().commands.start_file_job = [](Editor &editor) { kinds.push_back(editor.frame.file_job.kind); };
  // The hook just installed leaves the job pending. The first of these presses starts job three
  // and the second is refused, which makes 2 + 1 = 3 kinds in all.
  Press({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_S});
  Press({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_S});
  EXPECT_EQ(kinds.size(), 3u);
}

TEST_F(ShortcutTest, CtrlNWithUnsavedChangesAsksFirst) {
  static int new_libraries;
  new_libraries = 0;
  frame().commands.new_library = [](Editor &) { ++new_libraries; };
  Press({ImGuiKey_LeftCtrl, ImGuiKey_N});
  EXPECT_GE(new_libraries, 1);
  new_libraries = 0;
  // With this flag set the same keys no longer reach the command; they leave a request, its kind
  // and its text in the frame state for the question to be shown.
  editor().library_changed = 1;
  Press({ImGuiKey_LeftCtrl, ImGuiKey_N});
  EXPECT_EQ(new_libraries, 0);
  EXPECT_EQ(frame().confirm_request, 1);
  EXPECT_EQ(frame().confirm_kind, uint32_t(kConfirmNewLibrary));
  EXPECT_EQ(frame().confirm_text, "There are unsaved changes, do you want to save them before creating a new library?");
}

TEST_F(ShortcutTest, FunctionKeysSetThePreviewZoom) {
  const float zoom[9] = {0.25f, 0.5f, 0.75f, 1, 1.5f, 2, 3, 4, 5};
  for (int i = 8; i >= 0; --i) {
    // Counts on the toolkit numbering F1 to F9 in sequence: i = 8 is F9 with zoom 5, i = 3 is F4
    // with zoom 1, i = 0 is F1 with zoom 0.25.
    Press({ImGuiKey(ImGuiKey_F1 + i)});
    EXPECT_EQ(editor().preview_zoom, zoom[i]) << "F" << i + 1;
  }
}

TEST_F(ShortcutTest, CtrlZRestoresTheLastDeletedEffectAndCtrlShiftZDeletesItAgain) {
  static std::vector<std::string> log;
  log.clear();
  // Both command hooks write to the log and do nothing else, so changes to flags, lists and
  // selection seen below are made by the shortcut and menu code itself.
  frame().commands.restore_deleted_effect = [](Editor &, emb_effect_descriptor *e) {
    log.push_back(std::string("restore ") + e->name.data);
  };
  frame().commands.delete_effect = [](Editor &, emb_effect_descriptor *e) {
    log.push_back(std::string("delete ") + e->name.data);
  };
  std::unique_ptr<emb_effect_descriptor> items[2];
  const char *names[2] = {"Smoke", "Fire"};
  for (int i = 0; i < 2; ++i) {
    items[i] = std::make_unique<emb_effect_descriptor>();
    items[i]->tag = emb_descriptor_tag;
    items[i]->type = embDescriptorType_effect;
    items[i]->editor_id = uint64_t(10 + i);
    items[i]->name.Set(names[i]);
    items[i]->property_flags |= embPropertyFlag_hidden;  // what a delete leaves
    editor().descriptors.Add(items[i].get());
    // The list is in order of deletion, so Fire, pushed second, is the one Ctrl+Z has to take.
    frame().deleted_effects.push_back(items[i].get());
  }
  // Marks a deletion as the latest thing to undo, which sends Ctrl+Z to the deleted effects.
  frame().deleted_effect_undo = 1;
  Press({ImGuiKey_LeftCtrl, ImGuiKey_Z}, 3);
  // The last deleted comes back, once for the held keys; the other stays.
  EXPECT_EQ(items[1]->property_flags & embPropertyFlag_hidden, 0u);
  EXPECT_NE(items[0]->property_flags & embPropertyFlag_hidden, 0u);
  ASSERT_EQ(frame().deleted_effects, (std::vector<emb_effect_descriptor *>{items[0].get()}));
  // Restoring arms the way back: the effect is remembered as the target of the next redo, and the
  // undo mark is used up.
  EXPECT_EQ(frame().redelete, 1);
  EXPECT_EQ(frame().redelete_target, items[1].get());
  EXPECT_EQ(frame().deleted_effect_undo, 0);
  EXPECT_EQ(editor().selection.GetSelectedItem(), items[1].get());
  Press({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_Z}, 3);
  // The log holds no restore line: Ctrl+Z brought Fire back without the restore command, while the
  // redo does go through the delete command.
  EXPECT_EQ(log, (std::vector<std::string>{"delete Fire"}));
  EXPECT_EQ(frame().deleted_effect_undo, 1);
  EXPECT_EQ(frame().redelete, 0);
  EXPECT_EQ(editor().selection.GetSelectedItem(), nullptr);

  // Edit > Restore Deleted Effects takes one by name and keeps the rest.
  ui.Frame();
  ASSERT_TRUE(ui.ChooseMenu({"Edit", "Restore Deleted Effects"}));
  ImGuiWindow *list = UiHarness::TopPopup();
  ASSERT_NE(list, nullptr);
  // The logging hook does not put Fire back in the list, so Smoke is alone here and the test adds
  // Fire itself.
  ASSERT_EQ(frame().deleted_effects.size(), 1u);
  frame().deleted_effects.push_back(items[1].get());  // what deleting it again keeps
  ui.Frame(2);
  // Items are "Smoke" (0) and "Fire" (1), each under its index.
  bool found = false;
  // Moves the pointer down the middle of the popup in steps of 3 pixels, one frame each, until the
  // hovered ID is the wanted one.
  for (float y = 2; y < list->Size.y && !found; y += 3) {
    UiHarness::Mouse(list->Pos.x + list->Size.x * 0.5f, list->Pos.y + y);
    ui.Frame();
    // Rebuilds the entry's ID from the outside in: the popup's ID seeds the hash of index 0, and
    // that seeds the hash of the label. Changing how the menu pushes its IDs breaks this match.
    found = UiHarness::HoveredId() == ImHashStr("Smoke", 0, ImHashData(&kZero, sizeof kZero, list->ID));
  }
  ASSERT_TRUE(found);
  ui.Click();
  // Unlike Ctrl+Z, the menu entry does call the restore command.
  EXPECT_EQ(log.back(), "restore Smoke");
  ASSERT_EQ(frame().deleted_effects.size(), 1u);
  EXPECT_EQ(frame().deleted_effects[0], items[1].get());
  EXPECT_EQ(frame().deleted_effect_undo, 0);
  for (auto &item : items) editor().descriptors.Remove(item.get());
  editor().selection.ForgetPointers();
}

// ---------------------------------------------------------------------------
// Undo and redo of a real effect history

class ShortcutHistoryTest : public CloneFixture {
 protected:
  // Builds an effect with one emitter and three recorded edits. The refresh table and the index of
  // the library are in place before the first entry is added, and the descriptors are registered
  // before they are selected.
  void SetUp() override {
    CloneFixture::SetUp();
    ui.Start();
    Editor &e = *ui.editor;
    fire = NewEffect(library, "Fire");
    spark = NewEmitter(fire, "Spark");
    e.history.refresh = &refresh;
    IndexLibraryForEditing(e.history, library);
    // Three entries leave the record's current index at 3, the number the undo tests count down
    // from.
    for (const char *warmup : {"1", "2", "3"}) SetWarmup(warmup);
    e.descriptors.Add(fire);
    e.descriptors.Add(spark);
    e.selection.current_effect.Set(fire);
    e.selection.selected_item.Set(spark);
  }
  // The selection and the edit records refer to the fixture's descriptors, so they are dropped
  // first, while editor and library both still exist. The library goes last.
  void TearDown() override {
    ui.editor->selection.ForgetPointers();
    ClearEditRecords(ui.editor->history, library);
    ui.Stop();
    CloneFixture::TearDown();
  }
  void SetWarmup(const char *value) {
    // The value is written before the snapshot is taken, so the entry holds the state after the
    // edit.
    emb__assign_key_value_text(spark, (std::string("warmup_time=") + value).c_str());
    HistoryEntry entry = MakeValueEntry(spark);
    AppendSnapshotValue(spark, &entry, "warmup_time");
    // The edit is to the emitter, but it is filed under the effect above it: history is kept per
    // effect, which is why Current looks up fire.
    AddHistoryEntry(ui.editor->history, fire, std::move(entry));
  }
  // Relies on the record that the entries added in SetUp leave for this effect.
  int32_t Current() { return FindEditRecord(ui.editor->history, fire)->current_index; }
  // Hold and Release are the two halves of Press, kept apart so that a test can let go of Z while
  // Ctrl stays down.
  void Hold(std::initializer_list<ImGuiKey> keys, int frames) {
    for (ImGuiKey k : keys) UiHarness::Key(k, true);
    ui.Frame(frames);
  }
  void Release(std::initializer_list<ImGuiKey> keys) {
    for (ImGuiKey k : keys) UiHarness::Key(k, false);
    ui.Frame();
  }

  HistoryRefresh refresh;  // an empty table: no refresh reaches beyond the history
  UiHarness ui;
  emb_effect_descriptor *fire = nullptr, *spark = nullptr;
};

TEST_F(ShortcutHistoryTest, HeldCtrlZUndoesOneStepAndRightCtrlNothing) {
  const int32_t top = Current();
  ASSERT_EQ(top, 3);
  ui.Frame();
  EXPECT_EQ(ui.editor->frame.undo_enabled, 1);

  Hold({ImGuiKey_LeftCtrl, ImGuiKey_Z}, 6);
  EXPECT_EQ(Current(), top - 1) << "held keys undo one step";
  // Z released with Ctrl still held, then pressed again: the next step.
  Release({ImGuiKey_Z});
  // Ctrl has been down all along, so the new press of Z alone makes the step: the index goes from
  // 2 to 1.
  Hold({ImGuiKey_Z}, 3);
  EXPECT_EQ(Current(), top - 2);
  Release({ImGuiKey_Z, ImGuiKey_LeftCtrl});

  Hold({ImGuiKey_RightCtrl, ImGuiKey_Z}, 3);
  Release({ImGuiKey_RightCtrl, ImGuiKey_Z});
  EXPECT_EQ(Current(), top - 2) << "right Ctrl is no modifier here";

  // Redo moves the index from 1 back to 2, again one step for four frames.
  Hold({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_Z}, 4);
  Release({ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_Z});
  EXPECT_EQ(Current(), top - 1) << "Ctrl+Shift+Z redoes one step";
}

TEST_F(ShortcutHistoryTest, CtrlZInATextFieldLeavesTheHistoryAlone) {
  static char text[16] = "abc";
  ui.editor->frame.windows.properties = [](Editor &) {
    ImGui::SetNextWindowPos(ImVec2(400, 300));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("Properties");
    ImGui::InputText("##t", text, sizeof text);
    ImGui::End();
  };
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover("Properties", "##t"));
  ui.Click();
  ui.Frame();
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  // The active field takes the combination for its own undo, so the effect's index must still be 3
  // afterwards.
  Hold({ImGuiKey_LeftCtrl, ImGuiKey_Z}, 2);
  Release({ImGuiKey_LeftCtrl, ImGuiKey_Z});
  EXPECT_EQ(Current(), 3);
}

TEST_F(ShortcutHistoryTest, OnlyPlaySelectedEmitterLeavesItAloneEnabled) {
  // A second emitter under the same effect, to see that the one not selected is switched off.
  emb_effect_descriptor *smoke = NewEmitter(fire, "Smoke");
  ui.editor->descriptors.Add(smoke);
  static int restarts;
  restarts = 0;
  ui.editor->frame.commands.restart_preview = [](Editor &) { ++restarts; };
  ui.Frame(2);
  // The selected emitter had been switched off with its effect: it plays
  // again, with the effect above it.
  spark->property_flags &= ~uint32_t(embPropertyFlag_enabled);
  // Effect and emitter are both off before the click, so finding them on afterwards proves that
  // the menu entry enabled them.
  fire->property_flags &= ~uint32_t(embPropertyFlag_enabled);
  ASSERT_TRUE(ui.ChooseMenu({"Settings", "Only Play Selected Emitter"}));
  EXPECT_TRUE(emb__get_key_value_bool(&ui.editor->settings, "only_play_selected_emitter"));
  EXPECT_NE(spark->property_flags & embPropertyFlag_enabled, 0u);
  EXPECT_NE(fire->property_flags & embPropertyFlag_enabled, 0u);
  EXPECT_EQ(smoke->property_flags & embPropertyFlag_enabled, 0u);
  EXPECT_EQ(restarts, 1);
  // Choosing the entry a second time turns the setting off. Either direction restarts the preview,
  // hence the count of 2 below.
  ASSERT_TRUE(ui.ChooseMenu({"Settings", "Only Play Selected Emitter"}));
  EXPECT_FALSE(emb__get_key_value_bool(&ui.editor->settings, "only_play_selected_emitter"));
  EXPECT_NE(smoke->property_flags & embPropertyFlag_enabled, 0u) << "switched off, all play again";
  EXPECT_EQ(restarts, 2);
  ui.editor->descriptors.Remove(smoke);
}

TEST_F(ShortcutHistoryTest, MoveEntriesFollowTheSelectedItemsPlace) {
  emb_effect_descriptor *smoke = NewEmitter(fire, "Smoke");
  emb_effect_descriptor *trail = NewRibbon(fire, "Trail");
  emb_effect_descriptor *ash = NewEffect(library, "Ash");
  Editor &e = *ui.editor;
  for (emb_effect_descriptor *d : {smoke, trail, ash}) {
    // An emitter and a root effect are numbered in different lists and can share an index. Adding
    // ten times the type keeps their ids apart: index 1 with type 2 gives 121.
    d->editor_id = 100 + d->index + d->type * 10;
    e.descriptors.Add(d);
  }
  // The flags expected for an item's place among its siblings. Smoke may move down although just
  // the ribbon Trail was added after it, while the ribbon itself may move neither way.
  struct Case {
    const char *name;
    emb_effect_descriptor *item;
    uint8_t up, down;
  } cases[] = {{"first emitter", spark, 0, 1},
               {"middle emitter", smoke, 1, 1},
               {"ribbon", trail, 0, 0},
               {"first root effect", fire, 0, 1},
               {"last root effect", ash, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    e.selection.selected_item.Set(c.item);
    // The move flags follow the selection during a frame, so they are read after one has run.
    ui.Frame();
    EXPECT_EQ(e.frame.move_up_enabled, c.up);
    EXPECT_EQ(e.frame.move_down_enabled, c.down);
    EXPECT_EQ(e.frame.item_selected, 1);
  }
  e.selection.selected_item.Clear();
  ui.Frame();
  // None of the three flags can be negative, so a sum of 0 means that all are off.
  EXPECT_EQ(e.frame.move_up_enabled + e.frame.move_down_enabled + e.frame.item_selected, 0);
  for (emb_effect_descriptor *d : {smoke, trail, ash}) e.descriptors.Remove(d);
}

// ---------------------------------------------------------------------------
// Main menu

TEST_F(ShortcutTest, FontScaleStepsAreTheSinglePrecisionSums) {
  // The steps come from adding 0.1f again and again, so rounding errors build up: the sixth is
  // 1.5000001f and not the 1.5f a multiplication might give.
  const std::vector<float> steps = FontScaleSteps();
  ASSERT_EQ(steps.size(), 11u);
  EXPECT_EQ(steps[0], 1.0f);
  EXPECT_EQ(steps[5], 1.5000001f);
  EXPECT_NE(steps[5], 1.5f);
  // The conversion to int cuts off the fraction, so a sum slightly too low would show as one
  // percent less. Step 5 gives 150.00001, cut to 150.
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(int(steps[i] * 100.0f), int(100 + 10 * i)) << i;
}

TEST_F(ShortcutTest, FontScaleItem150StoresTheAccumulatedScale) {
  ui.Frame(2);
  ASSERT_TRUE(ui.ChooseMenu({"Settings", "Font Scale", "150%"}));
  const float stored = emb__get_key_value_float(&editor().settings, "dpi_factor");
  EXPECT_EQ(stored, 1.5000001f);
  EXPECT_NE(stored, 1.5f);
  // The click stores the scale and leaves a request for the change beside it.
  EXPECT_EQ(editor().dpi_change_request, 1);
}

TEST_F(ShortcutTest, UpdateModeDeltaTimeKeepsTheStoredRate) {
  // A stored rate unlike the 60 expected below shows whether the delta time mode overwrites it:
  // the running rate changes, the setting stays at 30.
  emb__set_key_value_float(&editor().settings, "updates_per_second", 30);
  ui.Frame(2);
  ASSERT_TRUE(ui.ChooseMenu({"Settings", "Update Mode", "Delta Time Match Refresh Rate"}));
  EXPECT_EQ(emb__get_key_value_int(&editor().settings, "update_mode"), 0);
  EXPECT_EQ(emb__get_key_value_float(&editor().settings, "updates_per_second"), 30);
  EXPECT_EQ(editor().update_rate, 60);
  // A fixed rate, by contrast, writes both settings: the mode becomes 3 and the stored rate 120.
  ASSERT_TRUE(ui.ChooseMenu({"Settings", "Update Mode", "Fixed Rate 120 FPS"}));
  EXPECT_EQ(emb__get_key_value_int(&editor().settings, "update_mode"), 3);
  EXPECT_EQ(emb__get_key_value_float(&editor().settings, "updates_per_second"), 120);
  EXPECT_EQ(editor().update_mode, 3);
}

TEST_F(ShortcutTest, LayoutsMenuLoadsTheChosenLayout) {
  WindowLayout modern, wide;
  modern.name.Set("Modern");
  wide.name.Set("Wide");
  // Text in the toolkit's own settings format, for a window that this test never opens. Its
  // position and size can therefore be known to the toolkit only if the layout was loaded.
  wide.ini = "[Window][Layout Probe]\nPos=40,50\nSize=120,90\n";
  editor().window_layouts = {modern, wide};
  ui.Frame(2);
  ASSERT_TRUE(ui.ChooseMenu({"Settings", "Layouts", "Wide"}));
  // Applied and cleared in the frame after the click.
  ui.Frame(1);
  EXPECT_EQ(editor().requested_layout.length(), 0u);
  ImGuiWindowSettings *probe = ImGui::FindWindowSettingsByID(ImHashStr("Layout Probe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->Pos.x, 40);
  EXPECT_EQ(probe->Size.y, 90);
  editor().window_layouts.clear();
}

TEST_F(ShortcutTest, RecentFilesShowOnlyStoredPathsAndAskBeforeLeavingChanges) {
  // Slot 2 is filled and slot 1 left empty, so an entry must depend on its own slot and not on
  // those before it.
  emb__set_key_value_string(&editor().settings, "recent2", "/tmp/b.emb");
  static std::vector<std::string> opened;
  opened.clear();
  frame().commands.start_file_job = [](Editor &editor) {
    opened.push_back(editor.frame.file_job.path);
    editor.frame.file_job.pending = 0;
  };
  ui.Frame(2);
  ASSERT_TRUE(ui.ChooseMenu({"File", "Open Recent"}));
  ImGuiWindow *recent = UiHarness::TopPopup();
  ASSERT_NE(recent, nullptr);
  EXPECT_FALSE(ui.Hover(recent, "###recent1")) << "an empty slot has no entry";
  // The toolkit builds an ID from the part starting at ###, so the entry keeps its ID whatever
  // path is shown. That is also how the empty slot could be looked for above without a path.
  ASSERT_TRUE(ui.Hover(recent, "/tmp/b.emb###recent2"));
  ui.Click();
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/b.emb"}));
  // The hook cleared the pending mark alone, so the kind and message of the finished job can still
  // be read.
  EXPECT_EQ(frame().file_job.kind, uint32_t(kFileJobOpen));
  EXPECT_EQ(frame().file_job.message, "Loading library.");

  editor().library_changed = 1;
  ASSERT_TRUE(ui.ChooseMenu({"File", "Open Recent", "/tmp/b.emb###recent2"}));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(frame().confirm_kind, uint32_t(kConfirmOpenPath));
  // The path is kept in the job while the question is open, though no job has started: the count
  // of opened files is still 1.
  EXPECT_EQ(frame().file_job.path, "/tmp/b.emb");
}

// An entry whose feature this version lacks is disabled and says so.
TEST_F(ShortcutTest, EntriesOfMissingFeaturesSayWhyTheyAreDisabled) {
  ui.Frame(2);
  for (const char *entry : {"Cut", "Add Folder", "Add Emitter"}) {
    SCOPED_TRACE(entry);
    // The result is not asserted, since a disabled entry cannot be chosen; the call serves to
    // bring the pointer onto it.
    ui.ChooseMenu({"Edit", entry});
    // Tooltips appear after the pointer has rested for a while, so enough frames must pass before
    // the text is read.
    ui.Frame(30);
    EXPECT_NE(ui.FrameText().find("Not in this version yet"), std::string::npos);
    // Closes the whole chain of open menus, so that the next entry is looked up from a closed menu
    // bar.
    ImGui::ClosePopupToLevel(0, true);
    ui.Frame(2);
  }
}

TEST_F(ShortcutTest, ExportSpriteDataStaysDisabledUntilAnEffectIsMarked) {
  static int jobs;
  jobs = 0;
  frame().commands.start_file_job = [](Editor &editor) {
    ++jobs;
    editor.frame.file_job.pending = 0;
  };
  ui.Frame(2);
  ui.ChooseMenu({"File", "Export Sprite Data"});
  EXPECT_EQ(jobs, 0) << "a disabled entry does nothing";
  // Over the disabled entry, its tooltip says how to mark an effect.
  ui.Frame(30);
  EXPECT_NE(ui.FrameText().find("You currently don't have any effects marked to export sprite data."),
            std::string::npos);
  ImGui::ClosePopupToLevel(0, true);
  ui.Frame(2);
  // The mark is set by hand in the frame state, and the same entry then starts one job of the
  // sprite export kind.
  frame().sprite_export_marked = 1;
  ASSERT_TRUE(ui.ChooseMenu({"File", "Export Sprite Data"}));
  EXPECT_EQ(jobs, 1);
  EXPECT_EQ(frame().file_job.kind, uint32_t(kFileJobExportSpriteData));
}

}  // namespace
