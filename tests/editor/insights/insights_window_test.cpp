// The Insights window drawn by the interface frame in a headless toolkit
// context: the placeholder, the rebuild frame, the outdated flag set by the
// edit history and cleared by the rebuild, the floating source toggle and the
// read-only source view, and the routing of the document's links.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "editor/insights/insights_fixture.h"
#include "editor/ui/ui_harness.h"
#include "help/help_editor.h"
#include "history/history.h"
#include "insights/insights_window.h"

namespace {

using namespace emb_editor;

constexpr float kWindowX = 200, kWindowY = 120, kWindowW = 640, kWindowH = 480;

class InsightsWindowTest : public InsightsTest {
 protected:
  void SetUp() override {
    InsightsTest::SetUp();
    ui.Start();
    Editor &e = *ui.editor;
    e.files.current.library = library;
    help::ConnectHelpToEditor(&e.help_system, &e);
    // The window at a known place, so that the mouse can be put inside or
    // outside it.
    e.frame.windows.insights = [](Editor &editor) {
      ImGui::SetNextWindowPos(ImVec2(kWindowX, kWindowY));
      ImGui::SetNextWindowSize(ImVec2(kWindowW, kWindowH));
      DrawInsightsWindow(editor, EditorInsightsWindow());
    };
    fire = AddEffect("Fire");
    spark = AddEmitter(fire, "Spark");
    trail = AddRibbon(fire, "Trail");
    folder = AddFolder("Folder");
    IndexLibraryForEditing(e.history, library);
    for (emb_effect_descriptor *d : {fire, spark, trail, folder}) e.descriptors.Add(d);
    UiHarness::Mouse(5, 5);  // outside the window
  }
  void TearDown() override {
    FreeInsightsWindow(EditorInsightsWindow());
    ui.editor->files.current.library = nullptr;
    ClearEditRecords(ui.editor->history, library);
    ui.Stop();
    InsightsTest::TearDown();
  }

  Editor &editor() { return *ui.editor; }
  void Select(emb_effect_descriptor *d) { editor().selection.selected_item.Set(d); }
  InsightsView View() { return EditorInsightsWindow().last_view; }
  InsightsRecord &Cached(emb_effect_descriptor *d) {
    InsightsRecord *r = FindInsightsRecord(editor(), EditorInsightsWindow(), d);
    EXPECT_NE(r, nullptr);
    return *r;
  }
  std::string CachedText(emb_effect_descriptor *d) { return Text(&Cached(d).text); }
  EditRecord &Record(emb_effect_descriptor *d) { return *FindEditRecord(editor().history, d); }
  ImGuiWindow *Window() { return ImGui::FindWindowByName("Insights"); }

  // Sets an emitter value as a property row does and records the step.
  void Edit(emb_effect_descriptor *d, const char *key, const char *value) {
    emb__assign_key_value_text(d, (std::string(key) + "=" + value).c_str());
    HistoryEntry entry = MakeValueEntry(d);
    AppendSnapshotValue(d, &entry, key);
    AddHistoryEntry(editor().history, fire, std::move(entry));
  }

  bool NoticeSaid(const char *title, const std::string &message) {
    for (const core::Notification &n : editor().notifications.list)
      if (n.title == title && n.message == message) return true;
    return false;
  }

  UiHarness ui;
  emb_effect_descriptor *fire = nullptr, *spark = nullptr, *trail = nullptr, *folder = nullptr;
};

// ---------------------------------------------------------------------------
// What each frame shows

TEST_F(InsightsWindowTest, NoSelectionOrAFolderShowsThePlaceholderAndBuildsNothing) {
  std::string text = ui.FrameText();
  EXPECT_EQ(View(), InsightsView::placeholder);
  EXPECT_NE(text.find("The insights tab is where you can get an overview"), std::string::npos) << text;
  Select(folder);
  text = ui.FrameText();
  EXPECT_EQ(View(), InsightsView::placeholder);
  EXPECT_NE(text.find("Click on an effect or emitter in the library"), std::string::npos) << text;
  EXPECT_TRUE(EditorInsightsWindow().records.empty());
}

TEST_F(InsightsWindowTest, TheRebuildFrameDrawsNothingAndTheNextShowsTheDocument) {
  Select(spark);
  std::string first = ui.FrameText();
  EXPECT_EQ(View(), InsightsView::nothing);
  EXPECT_EQ(first.find("Emitter Insights"), std::string::npos) << first;
  EXPECT_EQ(first.find("The insights tab"), std::string::npos);
  // The cached document is the generator's own.
  EXPECT_EQ(CachedText(spark), Build(spark));
  const char *storage = Cached(spark).text.data;

  std::string second = ui.FrameText();
  EXPECT_EQ(View(), InsightsView::rendered);
  EXPECT_NE(second.find("Spark - Emitter Insights"), std::string::npos) << second;
  // An ordinary frame neither rebuilds nor moves the storage.
  ui.Frame(3);
  EXPECT_EQ(View(), InsightsView::rendered);
  EXPECT_EQ(Cached(spark).text.data, storage);

  // Each kind of item gets its own document.
  Select(fire);
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::nothing);
  EXPECT_NE(ui.FrameText().find("Fire - Effect Insights"), std::string::npos);
  Select(trail);
  ui.Frame();
  EXPECT_NE(ui.FrameText().find("Trail - Ribbon Insights"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The outdated flag

TEST_F(InsightsWindowTest, AnEditMarksTheDocumentOutdatedAndTheRebuildClearsIt) {
  RecordInitialRevision(editor().history, fire);
  Select(spark);
  ui.Frame(2);
  const std::string before = CachedText(spark);
  EXPECT_EQ(Record(spark).insights_stale, 0);

  Edit(spark, "emission_type", "1");
  EXPECT_EQ(Record(spark).insights_stale, 1);
  EXPECT_EQ(Record(fire).insights_stale, 1);  // the effect lists its emitters
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::nothing);  // rebuilt in this frame
  EXPECT_EQ(Record(spark).insights_stale, 0);
  EXPECT_EQ(Cached(spark).outdated, 0);
  const std::string after = CachedText(spark);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, Build(spark));
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::rendered);

  // Undo and redo rebuild the tree: the document follows each.
  ASSERT_TRUE(Undo(editor().history, fire));
  EXPECT_EQ(Record(spark).insights_stale, 1);
  EXPECT_EQ(Record(trail).insights_stale, 1);
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::nothing);
  EXPECT_EQ(CachedText(spark), before);
  ASSERT_TRUE(Redo(editor().history, fire));
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::nothing);
  EXPECT_EQ(CachedText(spark), after);
}

TEST_F(InsightsWindowTest, AnItemNotShownKeepsItsMarkUntilItIsSelected) {
  RecordInitialRevision(editor().history, fire);
  Select(spark);
  ui.Frame(2);
  Select(trail);
  ui.Frame(2);
  Edit(spark, "emission_type", "1");
  ui.Frame(3);  // the ribbon is shown; the emitter's document waits
  EXPECT_EQ(View(), InsightsView::rendered);
  EXPECT_EQ(Record(spark).insights_stale, 1);
  Select(spark);
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::nothing);
  EXPECT_EQ(CachedText(spark), Build(spark));
}

TEST_F(InsightsWindowTest, AChildTurnedToTheGpuRebuildsItsEffectWithoutAnEditMark) {
  Select(fire);
  ui.Frame(2);
  const std::string before = CachedText(fire);
  EXPECT_EQ(before.find("Spawn Locations and GPU"), std::string::npos);
  spark->emitter_flags |= embEmitterFlag_run_on_gpu;
  spark->property_flags |= embPropertyFlag_single;
  ASSERT_EQ(Record(fire).insights_stale, 0);
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::nothing);
  EXPECT_NE(CachedText(fire).find("## Spawn Locations and GPU"), std::string::npos) << CachedText(fire);
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::rendered);
}

// The note flags the window hands the generator, over the cases their
// sentences describe.
TEST_F(InsightsWindowTest, NoteFlagsOfEffectsAndEmitters) {
  const uint32_t gpu = embEmitterFlag_run_on_gpu;
  emb_effect_descriptor *ribbons_only = AddEffect("Ribbons");
  emb_effect_descriptor *ribbon = AddRibbon(ribbons_only, "Band");
  ribbon->property_flags |= embPropertyFlag_relative_position;
  EXPECT_EQ(EffectNoteFlags(ribbons_only), 0u);
  EXPECT_EQ(EmitterNoteFlags(ribbon), 0u);  // no user spawn locations
  ribbons_only->effect_flags |= embEffectFlag_user_spawn_locations;
  EXPECT_EQ(EmitterNoteFlags(ribbon), 1u);
  ribbons_only->warmup_time = 100;
  EXPECT_EQ(EffectNoteFlags(ribbons_only), 2u);

  // A single-shot Path emitter on the GPU in an effect drawn by depth.
  emb_effect_descriptor *effect = AddEffect("Depth");
  emb_effect_descriptor *path = AddEmitter(effect, "Path");
  emb_effect_descriptor *cpu = AddEmitter(effect, "Cpu");
  Spawn(path)->emission_type = embEmissionType_path;
  path->property_flags |= embPropertyFlag_single;
  effect->effect_flags |= embEffectFlag_draw_order_by_depth;
  EXPECT_EQ(EmitterNoteFlags(path), 0u);
  EXPECT_EQ(EffectNoteFlags(effect), 0u);
  path->emitter_flags |= gpu;
  EXPECT_EQ(EmitterNoteFlags(path), 0x1Cu);
  EXPECT_EQ(EffectNoteFlags(effect), 1u | 4u);
  path->property_flags |= embPropertyFlag_spawn_location_source;
  EXPECT_EQ(EmitterNoteFlags(path), 0x1Eu);
  // Every particle emitter on the GPU: 8 in place of 4.
  cpu->emitter_flags |= gpu;
  EXPECT_EQ(EffectNoteFlags(effect), 1u | 8u);
  EXPECT_EQ(EffectNoteFlags(path), 0u);
  EXPECT_EQ(EmitterNoteFlags(effect), 0u);
  EXPECT_EQ(EmitterNoteFlags(folder), 0u);
}

// ---------------------------------------------------------------------------
// The source toggle and the source view

TEST_F(InsightsWindowTest, TheSourceToggleFloatsOnlyWhileTheMouseIsOverTheWindow) {
  Select(spark);
  ui.Frame();
  const std::string pencil = "\xef\x86\x81";
  std::string outside = ui.FrameText();
  EXPECT_EQ(View(), InsightsView::rendered);
  EXPECT_EQ(outside.find(pencil), std::string::npos);

  ASSERT_TRUE(ui.Hover(Window(), "###edit_notes"));
  // Top right of the document.
  EXPECT_GT(ImGui::GetIO().MousePos.x, kWindowX + kWindowW / 2);
  EXPECT_LT(ImGui::GetIO().MousePos.y, kWindowY + 80);
  EXPECT_NE(ui.FrameText().find(pencil), std::string::npos);
  ui.Click();
  EXPECT_EQ(Cached(spark).show_source, 1);
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::source);
}

TEST_F(InsightsWindowTest, TheSourceViewIsReadOnlyAndItsButtonReturnsToTheDocument) {
  Select(spark);
  ui.Frame();
  Cached(spark).show_source = 1;
  ui.Frame();
  ASSERT_EQ(View(), InsightsView::source);
  const std::string document = CachedText(spark);

  // Click into the text field, type and erase: nothing changes.
  ImGuiWindow *window = Window();
  ASSERT_NE(window, nullptr);
  UiHarness::Mouse(kWindowX + kWindowW / 2, kWindowY + kWindowH / 2);
  ui.Click();
  ASSERT_EQ(ImGui::GetActiveID(), window->GetID("###MarkDown"));
  ImGui::GetIO().AddInputCharactersUTF8("typed");
  ui.Frame();
  UiHarness::Key(ImGuiKey_Backspace, true);
  ui.Frame();
  UiHarness::Key(ImGuiKey_Backspace, false);
  ui.Frame();
  EXPECT_EQ(CachedText(spark), document);
  EXPECT_EQ(View(), InsightsView::source);

  // The check button sits above the field.
  ASSERT_TRUE(ui.Hover(window, "###edit_notes"));
  ui.Click();
  EXPECT_EQ(Cached(spark).show_source, 0);
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::rendered);
  // The choice is kept per item.
  Cached(trail).show_source = 1;
  Select(trail);
  ui.Frame(2);
  EXPECT_EQ(View(), InsightsView::source);
  Select(spark);
  ui.Frame();
  EXPECT_EQ(View(), InsightsView::rendered);
}

// ---------------------------------------------------------------------------
// Links

TEST_F(InsightsWindowTest, AClickedLinkOfTheDocumentReachesTheLibraryTree) {
  std::vector<std::string> jumps;
  editor().help_system.hooks.jump_to_effect = [&](const std::string &path) {
    jumps.push_back(path);
    return true;
  };
  Select(fire);
  ui.Frame(2);
  // A document whose first line is the link to the effect's emitter.
  InsightsRecord &record = Cached(fire);
  record.text.Set((std::string("[Spark](") + spark->path.c_str() + ")\n").c_str());
  ui.Frame();
  ImGuiWindow *window = Window();
  ASSERT_NE(window, nullptr);
  UiHarness::Mouse(window->DC.CursorStartPos.x + 6, window->DC.CursorStartPos.y + ImGui::GetFontSize() / 2);
  ui.Frame();
  ui.Click();
  ASSERT_EQ(jumps.size(), 1u);
  EXPECT_EQ(jumps[0], spark->path.c_str());
}

TEST_F(InsightsWindowTest, LinkTargetsGoOnlyWhereInsightsPoint) {
  bool pulsed = false, opened = false;
  std::vector<std::string> jumps;
  help::HelpLinkHooks &hooks = editor().help_system.hooks;
  hooks.pulse_path_tools = [&] { pulsed = true; };
  hooks.jump_to_effect = [&](const std::string &path) {
    jumps.push_back(path);
    return true;
  };
  hooks.open_address = [&](const std::string &) { return opened = true; };

  EXPECT_EQ(RouteInsightLink(editor(), "path_tools"), InsightLinkKind::path_tools);
  EXPECT_TRUE(pulsed);
  EXPECT_EQ(RouteInsightLink(editor(), spark->path.c_str()), InsightLinkKind::library_item);
  ASSERT_EQ(jumps.size(), 1u);

  // Nothing else opens, asks or reaches the system: each is an unknown link.
  for (const char *target : {"https://example.com/x", "file:///etc/passwd", "x; rm -rf ~", "../Fire",
                             "no_such_property", "emitter_forces:x:force_strength", "emission_type=3"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(RouteInsightLink(editor(), target), InsightLinkKind::rejected);
    EXPECT_TRUE(NoticeSaid("Unknown link", target));
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(editor().help_system.confirmation.kind, help::PendingLinkConfirmation::kNone);
  EXPECT_EQ(jumps.size(), 1u);
}

TEST_F(InsightsWindowTest, TheFrameSlotIsFilledByTheJoin) {
  editor().frame.windows.insights = nullptr;
  JoinInsightsToEditor(editor());
  ASSERT_NE(editor().frame.windows.insights, nullptr);
  ui.Frame();
  EXPECT_NE(Window(), nullptr);
  EXPECT_EQ(View(), InsightsView::placeholder);
}

}  // namespace
