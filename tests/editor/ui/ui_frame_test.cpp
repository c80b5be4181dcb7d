// The user-interface frame on a headless toolkit context: the fixed order of
// the windows and modals, the dock area between the toolbar and the status
// bar, the layout switch, the Images drop target, the close retry, the view
// kept in front and the selection after a delete; the status bar, the
// toasts and the dialogs.
#include "editor/ui/ui_harness.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"
#include "images/editor_images.h"
#include "preview/preview.h"
#include "ui/dock/dock.h"
#include "ui/dock/dock_internal.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

using namespace emb_editor;

// Handed to the toast calls as their icon argument. No assertion looks at it, so the tests depend
// on the titles, messages and buttons of a toast and not on this glyph.
const char kIcon[] = "\xef\x88\x86";

// A live-looking descriptor (the tag the registry checks), not in a library.
std::unique_ptr<emb_effect_descriptor> MakeItem(uint32_t type, uint64_t editor_id) {
  auto d = std::make_unique<emb_effect_descriptor>();
  d->tag = emb_descriptor_tag;
  d->type = type;
  d->editor_id = editor_id;
  d->index = 0;
  return d;
}

// What the recording windows saw, in call order.
struct Call {
  // The template argument N of the recorder that ran, which is also an index into kSlotNames.
  int slot;
  bool in_frame;  // inside the toolkit frame
  // Copied as a string, empty when no window was current, so it stays readable after the frame has
  // moved on.
  std::string current;  // the current window when called
};
// The recorders receive nothing but the editor, so what they see goes into this shared list. SetUp
// empties it for each test, and the order test empties it again after its warm-up frame.
std::vector<Call> g_calls;

// The position in this table is the expected place in the call order, and the text doubles as the
// name of the window the recorder begins. Adding or moving an entry shifts the numbers used by
// Record (5 and 13), by RecordGraph<7>, by FillSlots and by the order test.
const char *const kSlotNames[] = {"remove_deleted_images",
                                  "reload_queued_images",
                                  "collect_image_jobs",
                                  "process_pending_operations",
                                  "process_requests",
                                  "import_image",
                                  "compensate_mouse_warp",
                                  "graph_editor",
                                  "library",
                                  "import_library",
                                  "export_window",
                                  "preview",
                                  "properties",
                                  "images",
                                  "history",
                                  "import_image_modal",
                                  "convert_image_modal",
                                  "convert_all_images_modal",
                                  "image_name_clash_modal",
                                  "bake_sprite_data_modal",
                                  "file_job_modal",
                                  "help",
                                  "insights",
                                  "author_notes",
                                  "about",
                                  "library_tree_keys",
                                  "update_auto_recovery"};
// Follows the table by itself, 27 at present. It sets how many recorders FillSlots creates and how
// many calls one frame has to make.
constexpr int kSlots = int(sizeof kSlotNames / sizeof kSlotNames[0]);

// Records the call and, inside the frame, begins a window of its own name
// (except the Images content, drawn inside "Images").
template <int N>
void Record(Editor &editor) {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  // Taken before Begin below, because Begin would make the recorder's own window the current one
  // and hide which window the frame had open at the call.
  g_calls.push_back({N, g.WithinFrameScope, g.CurrentWindow ? g.CurrentWindow->Name : ""});
  // Slot 5 consumes the import request, so the order test has to raise it again before its second
  // frame.
  if (N == 5) editor.frame.image_import_requested = 0;
  // ImGui allows Begin only between NewFrame and the end of the frame, so the pre-frame slots just
  // record.
  if (g.WithinFrameScope && N != 13) {
    ImGui::Begin(kSlotNames[N]);
    ImGui::End();
  }
}
// The graph slot is the one whose result the frame keeps. The 7 is a marker that the order test
// looks for in curve_editor_result.
template <int N>
uint8_t RecordGraph(Editor &editor) {
  Record<N>(editor);
  return 7;
}

// The index sequence expands to Record<0> up to Record<26>, and each is stored in the member that
// stands at the same position in kSlotNames. If a member and its name get out of step, the order
// test blames the wrong window.
template <int... N>
void FillSlots(FrameWindows &w, std::integer_sequence<int, N...>) {
  FrameWindows::Window all[] = {Record<N>...};
  w.remove_deleted_images = all[0];
  w.reload_queued_images = all[1];
  w.collect_image_jobs = all[2];
  w.process_pending_operations = all[3];
  w.process_requests = all[4];
  w.import_image = all[5];
  w.compensate_mouse_warp = all[6];
  // This slot takes a function with a uint8_t result, so RecordGraph<7> stands here in place of
  // all[7].
  w.graph_editor = RecordGraph<7>;
  w.library = all[8];
  w.import_library = all[9];
  w.export_window = all[10];
  w.preview = all[11];
  w.properties = all[12];
  w.images = all[13];
  w.history = all[14];
  w.import_image_modal = all[15];
  w.convert_image_modal = all[16];
  w.convert_all_images_modal = all[17];
  w.image_name_clash_modal = all[18];
  w.bake_sprite_data_modal = all[19];
  w.file_job_modal = all[20];
  w.help = all[21];
  w.insights = all[22];
  w.author_notes = all[23];
  w.about = all[24];
  w.library_tree_keys = all[25];
  w.update_auto_recovery = all[26];
}

// Runs each test on a harness of its own, started after the runtime and stopped before it. frame()
// and editor() reach into the harness's editor, so they are usable between Start and Stop.
class UiFrame : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ui.Start();
    g_calls.clear();
  }
  void TearDown() override {
    ui.Stop();
    RuntimeTest::TearDown();
  }
  Editor &editor() { return *ui.editor; }
  UiFrameState &frame() { return ui.editor->frame; }
  // Gives the window's place in the begin order of the latest frame, or -1 when it was not drawn.
  // The Active check matters because ImGui keeps the record of a closed window, so finding it by
  // name does not show that it is open. Other tests rely on the -1 to see a modal closed.
  static int Order(const char *window) {
    ImGuiWindow *w = ImGui::FindWindowByName(window);
    return w && w->Active ? w->BeginOrderWithinContext : -1;
  }

  UiHarness ui;
};

TEST_F(UiFrame, WindowsAndModalsAreCalledOnceEachInTheFixedOrder) {
  FillSlots(frame().windows, std::make_integer_sequence<int, kSlots>());
  frame().image_import_requested = 1;
  // A warm-up frame in which the windows come into being. Its calls are thrown away, so the list
  // checked later holds exactly one frame.
  ui.Frame();
  g_calls.clear();
  frame().image_import_requested = 1;
  // These requests open the frame's own confirmation and wait modals, so that their places between
  // the recorded windows can be compared too.
  frame().confirm_request = 1;
  frame().confirm_text = "Sure?";
  frame().wait_modal_open = 1;
  ui.Frame();

  ASSERT_EQ(g_calls.size(), size_t(kSlots));
  for (int i = 0; i < kSlots; ++i) {
    EXPECT_EQ(g_calls[size_t(i)].slot, i) << "call " << i << " is " << kSlotNames[g_calls[size_t(i)].slot];
    // Slots 0 to 5 must report false and slots 6 to 26 true: the toolkit frame starts between
    // import_image and compensate_mouse_warp.
    EXPECT_EQ(g_calls[size_t(i)].in_frame, i > 5) << kSlotNames[i] << ": the pre-frame work runs before NewFrame";
  }
  EXPECT_EQ(frame().curve_editor_result, 7);
  // Every window is begun while the dock space host is current; the Images
  // content inside its own window.
  EXPECT_EQ(g_calls[7].current, "Emberloom Docspace");
  EXPECT_EQ(g_calls[24].current, "Emberloom Docspace");
  EXPECT_EQ(g_calls[13].current, "Images");

  // The frame's own windows and modals sit in their places among them.
  const int host = Order("Emberloom Docspace"), bar = Order("##MainMenuBar"), toolbar = Order("MenuBar"),
            status = Order("Status"), images = Order("Images"), confirm = Order("Are you sure?##confirm"),
            wait = Order("Please wait...");
  // Order gives -1 for a window that was not drawn, which would pass as "earlier than" the rest,
  // so the first link of the chain is required to exist.
  ASSERT_GE(host, 0);
  EXPECT_LT(host, bar);
  EXPECT_LT(bar, Order("graph_editor"));
  EXPECT_LT(Order("import_library"), toolbar);
  EXPECT_LT(toolbar, status);
  EXPECT_LT(status, Order("export_window"));
  EXPECT_LT(Order("properties"), images);
  EXPECT_LT(images, Order("history"));
  EXPECT_LT(Order("file_job_modal"), confirm);
  EXPECT_LT(confirm, wait);
  EXPECT_LT(wait, Order("help"));
  EXPECT_LT(Order("about"), Order("library_tree_keys"));
}

TEST_F(UiFrame, DockHostLeavesRoomForTheStripsAboveAndBelow) {
  // Static because the lambda below captures nothing. Statics outlive the test body, so the
  // counter is set back to zero before use.
  static ImVec2 position, size;
  static ImGuiID dock_id;
  static int calls;
  calls = 0;
  frame().dock.dock_space = [](Editor &, ImGuiID id, ImVec2 p, ImVec2 s) {
    dock_id = id;
    position = p;
    size = s;
    ++calls;
    EXPECT_STREQ(ImGui::GetCurrentWindow()->Name, "Emberloom Docspace");
  };
  editor().dpi_factor = 1.5f;
  ui.Frame(2);  // the menu bar's height is measured in the frame before
  // One dock space call per frame. The values left in the statics are those of the second frame,
  // which already knows the menu bar's height.
  ASSERT_EQ(calls, 2);
  const float bar = frame().main_menu_bar_height;
  ASSERT_GT(bar, 0);
  EXPECT_EQ(position.x, 0);
  // At a dpi factor of 1.5 the toolbar's room is 38 x 1.5 = 57, so the dock space starts 57 below
  // the menu bar.
  EXPECT_FLOAT_EQ(position.y, 38 * 1.5f + bar);
  EXPECT_FLOAT_EQ(size.x, UiHarness::kWidth);
  // The work area starts under the menu bar: 38 x dpi stay free above and
  // below the dock space.
  EXPECT_FLOAT_EQ(size.y, UiHarness::kHeight - bar - 76 * 1.5f);
  // The room below follows from the two values above: 57 + bar for the top and kHeight - bar - 114
  // for the height add up to kHeight - 57, which leaves 57 for the status bar.
  EXPECT_FLOAT_EQ(UiHarness::kHeight - (position.y + size.y), 38 * 1.5f);
  // The id is hashed from "EMBDock" with the host window's id as seed. UiFramePreviewTab builds
  // the same id by hand for its saved layout, so renaming either string breaks both.
  EXPECT_EQ(dock_id, ImGui::FindWindowByName("Emberloom Docspace")->GetID("EMBDock"));

  // The strips: 37 x dpi high, full width, under the menu bar and along the
  // bottom edge, 1 x dpi inside the room the host leaves.
  ImGuiWindow *toolbar = ImGui::FindWindowByName("MenuBar");
  ImGuiWindow *status = ImGui::FindWindowByName("Status");
  ASSERT_TRUE(toolbar && status);
  EXPECT_FLOAT_EQ(toolbar->Pos.y, bar);
  // 37 x 1.5 is 55.5, while the toolkit keeps window sizes in whole pixels, hence the tolerance of
  // one.
  EXPECT_NEAR(toolbar->Size.y, 37 * 1.5f, 1.0f);
  EXPECT_FLOAT_EQ(toolbar->Size.x, UiHarness::kWidth);
  EXPECT_FLOAT_EQ(status->Pos.y + status->Size.y, UiHarness::kHeight);
  EXPECT_LE(toolbar->Pos.y + toolbar->Size.y, position.y);
  EXPECT_LE(position.y + size.y, status->Pos.y + 1);
}

TEST_F(UiFrame, FirstRunLoadsTheModernLayoutAndWritesTheIniFile) {
  ScratchFolder folder("emb_ui_layouts");
  editor().layout_ini_path = folder.File("imgui.ini");
  // The two layouts put the Library window in different places, so its position alone tells which
  // of them was loaded.
  WindowLayout classic, modern;
  classic.name.Set("Classic");
  classic.ini = "[Window][Library]\nPos=500,500\nSize=100,100\n";
  modern.name.Set("Modern");
  modern.ini = "[Window][Library]\nPos=100,200\nSize=300,400\n";
  editor().window_layouts = {classic, modern};
  frame().windows.library = [](Editor &) {
    ImGui::Begin("Library");
    ImGui::End();
  };
  frame().apply_default_layout = 1;
  // The first frame turns the flag into a request by name and no more. The layout is applied in
  // the frames after it, which also empty requested_layout.
  ui.Frame();
  EXPECT_STREQ(editor().requested_layout.c_str(), "Modern");
  ui.Frame(2);
  EXPECT_EQ(editor().requested_layout.length(), 0u);
  ImGuiWindow *library = ImGui::FindWindowByName("Library");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->Pos.x, 100);
  EXPECT_EQ(library->Pos.y, 200);
  std::ifstream ini(editor().layout_ini_path);
  std::stringstream text;
  text << ini.rdbuf();
  // The file must hold the place the layout gave the window, which shows that the arrangement was
  // written after loading and not before.
  EXPECT_NE(text.str().find("[Window][Library]\nPos=100,200\nSize=300,400"), std::string::npos) << text.str();

  // A name the map lacks is dropped: nothing is loaded or written.
  std::remove(editor().layout_ini_path.c_str());
  // The ini file was deleted just above, so finding none after this request proves that an unknown
  // name causes no write. The unchanged position proves that nothing was loaded either.
  editor().RequestWindowLayout("Gone");
  ui.Frame();
  EXPECT_EQ(editor().requested_layout.length(), 0u);
  EXPECT_FALSE(std::ifstream(editor().layout_ini_path).good());
  EXPECT_EQ(library->Pos.x, 100);
  editor().window_layouts.clear();
}

// A window moved marks the toolkit's settings changed; once its saving delay
// is over the frame writes "imgui.ini" with the new place.
TEST_F(UiFrame, TheFrameSavesTheArrangementWhenTheToolkitAsks) {
  ScratchFolder folder("emb_ui_ini_save");
  editor().layout_ini_path = folder.File("imgui.ini");
  frame().windows.library = [](Editor &) {
    ImGui::Begin("Library");
    ImGui::End();
  };
  // ImGui waits 5 seconds by default before it asks for a save. The short rate makes the save fall
  // due within the few frames run here.
  ImGui::GetIO().IniSavingRate = 0.01f;
  ui.Frame();
  // Needs the frame before it: the window must exist before it can be moved by name.
  ImGui::SetWindowPos("Library", ImVec2(123, 234));
  ui.Frame(2);
  std::ifstream ini(editor().layout_ini_path);
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("[Window][Library]\nPos=123,234"), std::string::npos) << text.str();
  // ImGui raises this flag and leaves it to the application to lower it after saving. Left raised,
  // it would go on asking for a save that has been done.
  EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings);
}

TEST_F(UiFrame, ImportImageDropQueuesAnImportOnlyWhileNoRequestWaits) {
  // The drag payload is the eight bytes of this value. They must come back unchanged as the source
  // of the queued operation.
  static const uint64_t kHash = 0x1122334455667788ull;
  frame().windows.library = [](Editor &) {
    ImGui::SetNextWindowPos(ImVec2(20, 100));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    ImGui::Begin("Source");
    ImGui::Button("image", ImVec2(100, 40));
    if (ImGui::BeginDragDropSource()) {
      // The type string is what ties the source to the Images drop target. With another string
      // ImGui would not deliver the payload and nothing would be queued.
      ImGui::SetDragDropPayload("dragging_import_shape", &kHash, sizeof kHash);
      ImGui::EndDragDropSource();
    }
    ImGui::End();
  };
  // The content slot is left empty because the "Images" window is begun by the frame itself, and
  // the drop is meant for that window.
  frame().windows.images = [](Editor &) {};
  ui.Frame();
  ImGuiWindow *images = ImGui::FindWindowByName("Images");
  ASSERT_NE(images, nullptr);
  // Spans x 600 to 900 and y 300 to 600, so the end of the drag at (660, 440) falls inside it.
  ImGui::SetWindowPos(images, ImVec2(600, 300));
  ImGui::SetWindowSize(images, ImVec2(300, 300));
  // Runs one whole drag from the source button to the Images window, optionally with a worker
  // request posted first. The two calls differ in nothing but that request.
  auto drag = [&](uint32_t request) {
    if (request) {
      ASSERT_TRUE(editor().requests.Post(request));
    }
    // The pointer rests on the button for one frame before the press, because ImGui needs the item
    // hovered when the button goes down.
    UiHarness::Mouse(60, 140);
    ui.Frame();
    UiHarness::Button(true);
    ui.Frame();
    // Ten steps of (60, 30) lead from (60, 140) to (660, 440). Each step gets its own frame, so
    // the drag is under way and the target has been hovered before the release.
    for (int i = 1; i <= 10; ++i) {
      UiHarness::Mouse(60 + i * 60.0f, 140 + i * 30.0f);
      ui.Frame();
    }
    UiHarness::Button(false);
    ui.Frame(2);
  };
  drag(1);  // a request that waits for frames
  EXPECT_TRUE(frame().pending_operations.empty()) << "no drop target while a worker request waits";
  // Moves the waiting request on by hand until it is finished. The limit of 8 rounds keeps a stuck
  // request from hanging the test, and the assertion after the loop reports it.
  for (int i = 0; i < 8 && editor().requests.Pending(); ++i) {
    editor().requests.CountRequestFrames();
    editor().requests.ProcessRequests();
  }
  ASSERT_FALSE(editor().requests.Pending());
  drag(0);
  // Exactly one entry, although the payload hovered over the target for several frames: hovering
  // queues nothing, the release does.
  ASSERT_EQ(frame().pending_operations.size(), 1u);
  EXPECT_EQ(frame().pending_operations[0].kind, 12u);
  EXPECT_EQ(frame().pending_operations[0].source, kHash);
  EXPECT_EQ(frame().pending_operations[0].target, 0u);
}

TEST_F(UiFrame, RefusedCloseIsRetriedOnceTheWorkIsOver) {
  static int closes;
  closes = 0;
  frame().commands.close_window = [](Editor &) { ++closes; };
  editor().close_requested = 1;
  // The thread's work ends at once, yet the object stays joinable until join is called, and that
  // is the state the close check looks at. It therefore stands for a running job without any
  // timing.
  editor().files.job_thread = std::thread([] {});
  ui.Frame();
  EXPECT_EQ(closes, 0) << "a file-job thread is still joinable";
  // Needed for the retry and for the teardown too, since destroying a joinable std::thread ends
  // the program.
  editor().files.job_thread.join();
  // Three frames but one close: the request is cleared as the command runs, so later frames do not
  // repeat it.
  ui.Frame(3);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(editor().close_requested.load(), 0);
}

// The real Preview window (its image drawn to nothing) tabbed with the
// Properties window in one node of the dock layer, Properties in front.
class UiFramePreviewTab : public UiFrame {
 protected:
  void SetUp() override {
    UiFrame::SetUp();
    // Docking is switched on and tied to this editor before any state is loaded, so the saved
    // nodes below go into the layer that the frame will use.
    dock::EnableDocking();
    ConnectDockLayer(editor());
    editor().preview.ready = true;
    frame().windows.preview = [](Editor &editor) { DrawPreviewWindow(&editor); };
    frame().windows.properties = [](Editor &) {
      if (dock::Begin("Properties")) ImGui::Text("properties");
      dock::End();
    };
    // Must equal the id the frame gives its dock space, the host window's hash used as seed for
    // "EMBDock". Otherwise the loaded node would hang under a root that no window draws.
    const ImGuiID root = ImHashStr("EMBDock", 0, ImHashStr("Emberloom Docspace"));
    char text[1024];
    // Builds a saved layout with one node, 0x10, under the root. The number after the comma in
    // each DockId is the tab's place, Preview 0 and Properties 1, and Selected names the
    // Properties tab, which puts Preview behind it at the start.
    std::snprintf(text, sizeof text,
                  "[Window][Preview]\nPos=0,0\nSize=10,10\nDockId=0x00000010,0\n\n"
                  "[Window][Properties]\nPos=0,0\nSize=10,10\nDockId=0x00000010,1\n\n"
                  "[Docking][Data]\n"
                  "DockSpace   ID=0x%08X Window=0x%08X Pos=0,0 Size=1280,700 Split=X\n"
                  "  DockNode  ID=0x00000010 Parent=0x%08X SizeRef=1280,700 Selected=0x%08X\n\n",
                  root, ImHashStr("Emberloom Docspace"), root, dock::TabIdOfWindow(ImHashStr("Properties")));
    // The buffer is larger than the text, so the length is measured and not taken from sizeof.
    dock::LoadState(text, std::strlen(text));
    item_ = MakeItem(embDescriptorType_effect, 5);
    editor().descriptors.Add(item_.get());
  }
  // The order matters: the registry and the selection let go of the item while it still exists.
  // item_ frees it when the fixture is destroyed, after this function is over.
  void TearDown() override {
    editor().descriptors.Remove(item_.get());
    editor().selection.ForgetPointers();
    UiFrame::TearDown();
  }
  std::unique_ptr<emb_effect_descriptor> item_;
};

TEST_F(UiFramePreviewTab, HiddenPreviewComesToTheFrontOnlyWithAnEffectToShow) {
  // With no current effect there is nothing to preview, so the hidden tab has to stay where the
  // layout put it.
  ui.Frame(3);
  EXPECT_TRUE(dock::IsTabSelected("Properties"));
  EXPECT_EQ(editor().preview_drawn, 0) << "behind the Properties tab";
  editor().selection.current_effect.Set(item_.get());
  ui.Frame(3);
  EXPECT_TRUE(dock::IsTabSelected("Preview"));
  EXPECT_EQ(editor().preview_drawn, 1) << "the Preview window itself says it drew";
  ImGuiContext &g = *ImGui::GetCurrentContext();
  ASSERT_NE(g.NavWindow, nullptr);
  // NavWindow is the window ImGui holds as focused, so bringing the tab to the front has to move
  // the focus along with it.
  EXPECT_STREQ(g.NavWindow->Name, "Preview");

  // The Preview window's tool row holds the outline toggles.
  const uint8_t outlines = editor().draw_outlines;
  ASSERT_TRUE(ui.Hover("Preview", "\xef\x84\x81##draw_outlines"));
  ui.Click();
  EXPECT_NE(editor().draw_outlines, outlines);
  // The click has to change the editor's field and the stored setting together. They are compared
  // with each other, so the check holds whichever state the toggle started in.
  EXPECT_EQ(emb__get_key_value_bool(&editor().settings, "draw_outlines"), editor().draw_outlines != 0);
}

// The fault that made a loaded library deaf to the mouse: with the preview
// showing, the keep-visible step must not take the focus every frame, so a
// menu opened with the mouse stays open and its item can be clicked.
TEST_F(UiFramePreviewTab, WithThePreviewShowingMenusStayOpenAndTextFieldsKeepTheKeyboard) {
  // Static because the window lambda captures nothing and the text field edits the same buffer
  // from frame to frame.
  static char text[32];
  std::memset(text, 0, sizeof text);
  frame().windows.library = [](Editor &) {
    ImGui::SetNextWindowPos(ImVec2(900, 400));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("Search");
    ImGui::InputText("##field", text, sizeof text);
    ImGui::End();
  };
  editor().selection.current_effect.Set(item_.get());
  ui.Frame(3);
  ASSERT_TRUE(dock::IsTabSelected("Preview"));
  ASSERT_TRUE(ui.ChooseMenu({"Help"}));
  // Nothing is clicked in these five frames. ImGui closes a popup when another window behind it
  // takes the focus, so a keep-visible step that focused Preview again would make the menu vanish
  // here.
  ui.Frame(5);
  ImGuiWindow *menu = UiHarness::TopPopup();
  ASSERT_NE(menu, nullptr) << "the Help menu stays open";
  EXPECT_TRUE(menu->Active);
  // A click beside the menu closes it.
  UiHarness::Mouse(1000, 480);
  // The point (1000, 480) lies in the Search window, which covers x 900 to 1200 and y 400 to 500.
  // The click therefore lands on another window and not on a menu item.
  ui.Frame();
  ui.Click();
  EXPECT_EQ(UiHarness::TopPopup(), nullptr);
  ASSERT_TRUE(ui.Hover("Search", "##field"));
  ui.Click();
  // Typed characters go to the active field. If the preview took the focus back after the click,
  // the field would lose them and the text would stay empty.
  ImGui::GetIO().AddInputCharactersUTF8("fire");
  ui.Frame(3);
  EXPECT_STREQ(text, "fire");
  EXPECT_EQ(editor().preview_drawn, 1);
}

TEST_F(UiFrame, AfterADeleteTheItemAtTheCursorIsSelectedOnce) {
  static int rebuilt, selected;
  rebuilt = selected = 0;
  frame().windows.rebuild_visible_items = [](Editor &) { ++rebuilt; };
  frame().windows.select_list_item = [](Editor &) { ++selected; };
  ui.Frame();
  EXPECT_EQ(selected, 0);
  // Raises the mark a delete leaves behind. It stays a single event although three frames follow:
  // post_delete_selection_done records that the list was rebuilt and the item selected.
  frame().deleted_effect_undo = 1;
  ui.Frame(3);
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(frame().post_delete_selection_done, 1);
}

// Checks the capture in two passes over the same widget. A plain drag is captured once the mouse
// moves, while one that calls RememberActiveSlider is left out, and in both the captured id is 0
// after the release.
TEST_F(UiFrame, MouseDragOfAHorizontalDragWidgetIsCapturedUntilReleased) {
  static float value;
  static bool remember;
  static ImGuiID drag_id;
  value = 0;
  remember = false;
  frame().windows.library = [](Editor &) {
    ImGui::SetNextWindowPos(ImVec2(300, 300));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("Sliders");
    ImGui::SetNextItemWidth(200);
    ImGui::DragFloat("##drag", &value);
    // GetItemID refers to the item submitted last, so it has to follow DragFloat directly.
    drag_id = ImGui::GetItemID();
    if (remember) RememberActiveSlider();
    ImGui::End();
  };
  for (bool remembered : {false, true}) {
    SCOPED_TRACE(remembered ? "remembered slider" : "plain drag");
    remember = remembered;
    ui.Frame();
    ASSERT_TRUE(ui.Hover("Sliders", "##drag"));
    // Hover has put the pointer on the widget. Starting from there keeps the next move horizontal
    // and inside the widget, whatever its exact place.
    const ImVec2 start = ImGui::GetIO().MousePos;
    UiHarness::Button(true);
    ui.Frame();
    // A press without movement may still be a plain click, so nothing is captured yet.
    EXPECT_EQ(frame().captured_drag_item, 0u) << "not before the mouse moved";
    UiHarness::Mouse(start.x + 10, start.y);
    ui.Frame();
    if (remembered) {
      EXPECT_EQ(frame().captured_drag_item, 0u);
    } else {
      EXPECT_EQ(frame().captured_drag_item, drag_id);
      EXPECT_EQ(frame().captured_drag_window, nullptr) << "the main window (none here)";
    }
    UiHarness::Button(false);
    ui.Frame();
    EXPECT_EQ(frame().captured_drag_item, 0u) << "released";
  }
}

// ---------------------------------------------------------------------------
// Status bar

TEST_F(UiFrame, StatusBarShowsPauseStateAndOffersTheNextFrame) {
  // A positive value is read as seconds, so 3 gives "Every 3 seconds". The next test covers the
  // other two cases: 0 gives "Disabled" and -1 gives "When Effect Ends".
  editor().autoplay_effect = 3;
  std::string text = ui.FrameText();
  EXPECT_NE(text.find("Autoplay Effect: Every 3 seconds"), std::string::npos) << text;
  EXPECT_NE(text.find("FPS: 0"), std::string::npos) << text;
  EXPECT_EQ(text.find("PAUSED"), std::string::npos);

  editor().paused = 1;
  text = ui.FrameText();
  EXPECT_NE(text.find("PAUSED"), std::string::npos) << text;
  EXPECT_NE(text.find("Next Frame (N)"), std::string::npos) << text;
  EXPECT_EQ(text.find("FPS:"), std::string::npos) << "PAUSED replaces the frame rate";

  ASSERT_TRUE(ui.Hover("Status", "Next Frame (N)"));
  // Cleared right before the click, so the 1 found afterwards comes from the button.
  editor().single_step_request = 0;
  ui.Click();
  EXPECT_EQ(editor().single_step_request, 1);

  // (With an effect playing on the preview stage the bar names it and its
  // counts: EditorFilesPreviewTest.TheStatusBarShowsWhatThePreviewStagePlays.)
  EXPECT_EQ(text.find("Now Playing"), std::string::npos) << "no preview stage here";

  // While a file job runs: the autoplay mode and the frame rate only.
  frame().file_job.pending = 1;
  // paused is still 1 here, so the missing PAUSED and the returned frame rate show that a running
  // file job takes precedence over the pause display.
  text = ui.FrameText();
  EXPECT_EQ(text.find("Now Playing"), std::string::npos) << text;
  EXPECT_EQ(text.find("PAUSED"), std::string::npos) << text;
  EXPECT_NE(text.find("FPS: 0"), std::string::npos) << text;
}

TEST_F(UiFrame, StatusBarNamesAutoplayModesAndTrailMode) {
  editor().autoplay_effect = 0;
  frame().preview_trail_mode = 1;
  frame().trail_mode_timeout = 12;
  std::string text = ui.FrameText();
  EXPECT_NE(text.find("Autoplay Effect: Disabled"), std::string::npos) << text;
  EXPECT_NE(text.find("Trail Mode Active (Timeout: 12)"), std::string::npos) << text;
  editor().autoplay_effect = -1;
  // A timeout of 0 drops the bracketed part, while 12 above is written as "(Timeout: 12)".
  frame().trail_mode_timeout = 0;
  text = ui.FrameText();
  EXPECT_NE(text.find("Autoplay Effect: When Effect Ends"), std::string::npos) << text;
  EXPECT_NE(text.find("Trail Mode Active"), std::string::npos) << text;
  EXPECT_EQ(text.find("Timeout"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Toolbar

TEST_F(UiFrame, ToolbarButtonsRunTheirOwnCommandAndDisabledOnesDoNothing) {
  // Collects the commands in the order they ran, so one comparison shows that each button ran its
  // own command, once, and not its neighbour's.
  static std::vector<std::string> ran;
  ran.clear();
  EditorCommands &c = frame().commands;
  c.copy = [](Editor &) { ran.push_back("copy"); };
  c.cut = [](Editor &) { ran.push_back("cut"); };
  ui.Frame();
  ImGuiWindow *toolbar = ImGui::FindWindowByName("MenuBar");
  ASSERT_NE(toolbar, nullptr);
  // Nothing selected: the copy and cut buttons are dimmed and ignore clicks.
  ASSERT_TRUE(ui.Hover(toolbar, "\xef\x93\x8c"));
  ui.Click();
  EXPECT_TRUE(ran.empty());

  auto item = MakeItem(embDescriptorType_effect, 9);
  emb_effect_descriptor *effect = item.get();
  // Registered before it is selected, so the selection points at an item the editor knows. The
  // frame that follows lets the toolbar see the selection and enable its buttons.
  editor().descriptors.Add(effect);
  editor().selection.selected_item.Set(effect);
  ui.Frame();
  ASSERT_TRUE(ui.Hover(toolbar, "\xef\x93\x8c"));  // U+F4CC copies
  ui.Click();
  ASSERT_TRUE(ui.Hover(toolbar, "\xef\x93\x94"));  // U+F4D4 cuts
  ui.Click();
  EXPECT_EQ(ran, (std::vector<std::string>{"copy", "cut"}));
  // item is freed at the end of this test body, before TearDown runs, so the registry and the
  // selection must let go of it here.
  editor().descriptors.Remove(effect);
  editor().selection.ForgetPointers();
}

TEST_F(UiFrame, OutlineToggleFlipsAndWritesItsSetting) {
  // A plain window that borrows the name "Preview" and holds just the toggle row, so the buttons
  // can be tested without a preview to draw.
  frame().windows.preview = [](Editor &editor) {
    ImGui::SetNextWindowPos(ImVec2(400, 300));
    ImGui::SetNextWindowSize(ImVec2(200, 80));
    ImGui::Begin("Preview");
    DrawOutlinesToggle(editor);
    ImGui::End();
  };
  ui.Frame();
  // The part after ## is not shown but belongs to the label the toolkit hashes into the item's id,
  // so the full string is needed to find the button.
  ASSERT_TRUE(ui.Hover("Preview", "\xef\x84\x81##draw_outlines"));
  ui.Click();
  EXPECT_EQ(editor().draw_outlines, 1);
  EXPECT_TRUE(emb__get_key_value_bool(&editor().settings, "draw_outlines"));
  // The pointer has not moved since the first click, so this one hits the same button and has to
  // bring both the field and the setting back.
  ui.Click();
  EXPECT_EQ(editor().draw_outlines, 0);
  EXPECT_FALSE(emb__get_key_value_bool(&editor().settings, "draw_outlines"));
  ASSERT_TRUE(ui.Hover("Preview", "\xef\x89\xbf"));
  ui.Click();
  EXPECT_EQ(frame().emitter_handle_toggle, 1);
}

// Runs without the fixture, because building and reading the texts takes no toolkit context.
TEST(UiToolTips, CopyAndCutButtonsCarryTheirOwnTexts) {
  auto editor = std::make_unique<Editor>();
  editor->BuildToolTips();
  core::ToolTips &tips = editor->tool_tips;
  // The slots for copy and cut are checked by content, since swapped texts would still be
  // non-empty. For the slots around them it is enough that some text exists.
  EXPECT_NE(std::string(tips.Text(456)).find("Copy"), std::string::npos);
  EXPECT_NE(std::string(tips.Text(457)).find("Cut"), std::string::npos);
  for (uint32_t slot : {453u, 454u, 455u, 458u, 459u, 460u}) EXPECT_STRNE(tips.Text(slot), "") << slot;
}

// ---------------------------------------------------------------------------
// Toasts

TEST_F(UiFrame, ThreeToastsStackWithoutOverlapAndOkStartsTheSlideOut) {
  core::Notifications &n = editor().notifications;
  n.NotifyTimed(10000, kIcon, "First", "one");
  n.NotifyTimed(10000, kIcon, "Second", "two");
  n.NotifyTimed(10000, kIcon, "Third", "three");
  ASSERT_EQ(n.list.size(), 3u);
  ASSERT_TRUE(n.list[2].has_ok_button);
  ui.Frame(120);  // time to settle, well before any expiry
  // Finds a toast's window by its id and not by its place in the list, so the lookup stays right
  // after other toasts are removed. A missing window is reported and gives an empty rectangle,
  // which lets the test go on without reading a null pointer.
  auto rect = [](int32_t id) {
    ImGuiWindow *w = ImGui::FindWindowByName(("notification##" + std::to_string(id)).c_str());
    EXPECT_NE(w, nullptr);
    return w ? ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)) : ImRect();
  };
  ImRect first = rect(n.list[0].id), second = rect(n.list[1].id), third = rect(n.list[2].id);
  // The newest lowest, 75 above the bottom edge; each older one above it.
  EXPECT_NEAR(third.Max.y, UiHarness::kHeight - 75, 1.0f);
  EXPECT_LE(second.Max.y, third.Min.y + 0.5f);
  EXPECT_LE(first.Max.y, second.Min.y + 0.5f);
  // Together with the bound above this fixes the gap. If the third toast starts at 500, the second
  // has to end later than 497 and no later than 500.5.
  EXPECT_GT(second.Max.y, third.Min.y - 3) << "stacked close, not spread";
  EXPECT_NEAR(third.Min.x, UiHarness::kWidth - 500, 1.0f);

  // OK: the toast slides right at once and is removed beyond the edge.
  ImGuiWindow *third_window = ImGui::FindWindowByName(("notification##" + std::to_string(n.list[2].id)).c_str());
  ASSERT_TRUE(ui.Hover(third_window, "OK"));
  // Read before the click, so that the slide can be measured against the resting place.
  const float x_before = n.list[2].current_x;
  ui.Click();
  // The click starts the slide and does not erase the entry at once, so index 2 is still good for
  // the reads below.
  ASSERT_EQ(n.list.size(), 3u);
  ui.Frame(2);
  EXPECT_GT(n.list[2].current_x, x_before + 2);
  // Saved now because the entry is about to be erased. After that index 2 no longer exists, and
  // the id is the way to tell which toast went.
  const int32_t third_id = n.list[2].id;
  ui.Frame(40);
  ASSERT_EQ(n.list.size(), 2u);
  for (const core::Notification &left : n.list) EXPECT_NE(left.id, third_id);
  // The other two, not expired yet, drop into its place.
  ui.Frame(120);
  // Index 1 is the newest toast now, so it takes the lowest place, 75 above the bottom edge.
  EXPECT_NEAR(rect(n.list[1].id).Max.y, UiHarness::kHeight - 75, 1.0f);
}

TEST_F(UiFrame, ToastsWaitTwoFramesThenRiseAndLeaveWhenExpired) {
  core::Notifications &n = editor().notifications;
  // A null message is accepted and gives a toast with a title alone.
  n.Notify(kIcon, "Only a title", nullptr);
  const float start_y = n.list[0].current_y;
  ui.Frame(2);
  EXPECT_EQ(n.list[0].current_y, start_y) << "the first two frames measure the toast";
  ui.Frame();
  EXPECT_LT(n.list[0].current_y, start_y);
  // The harness clock is moved by hand, so the expiry is reached without running the frames in
  // between. The 60 frames that follow give the toast time to slide out and be removed.
  ui.now_ms += 2600;  // past the 2500 ms of a short notice
  ui.Frame(60);
  EXPECT_TRUE(n.list.empty());
}

TEST_F(UiFrame, CrashNoticeNamesTheAddressOnlyWhenOneIsSet) {
  editor().crash_report_name = "EMBEditor-Alpha_39-1.zip";
  editor().crash_zipped = 1;
  editor().crash_notice_pending = 1;
  // A pending file job holds the notice back. The notice is not lost: crash_notice_pending stays
  // set until the first frame without a job shows it.
  frame().file_job.pending = 1;
  ui.Frame();
  EXPECT_TRUE(editor().notifications.list.empty()) << "the notice waits for the file job";
  frame().file_job.pending = 0;
  ui.Frame();
  ASSERT_EQ(editor().notifications.list.size(), 1u);
  const core::Notification &plain = editor().notifications.list[0];
  EXPECT_EQ(plain.title, "EMBEditor crashed last time it ran");
  EXPECT_TRUE(plain.has_crash_report_button);
  EXPECT_TRUE(plain.has_ok_button);
  EXPECT_EQ(plain.message.find("email"), std::string::npos) << plain.message;
  EXPECT_NE(plain.message.find("EMBEditor-Alpha_39-1.zip"), std::string::npos);
  EXPECT_EQ(editor().crash_notice_pending, 0);

  // Ends the life of the entry that plain refers to, so plain must not be read below this point.
  editor().notifications.list.clear();
  frame().support_email = "crashes@example.org";
  // The second case turns both conditions round: an address is set and the report is not zipped.
  // The message then names the address and asks for the .txt file as well.
  editor().crash_zipped = 0;
  editor().crash_notice_pending = 1;
  ui.Frame();
  ASSERT_EQ(editor().notifications.list.size(), 1u);
  EXPECT_EQ(editor().notifications.list[0].message,
            "Sorry about that. A crash report was saved that would really help track down what went wrong.\n\n"
            "Please email EMBEditor-Alpha_39-1.zip to crashes@example.org along with a note about what you were doing "
            "at the time. Send the .txt file next to it as well.\n\nThanks for testing!");
}

// ---------------------------------------------------------------------------
// Dialogs

TEST_F(UiFrame, EscapeClosesTheConfirmationAndTheErrorModal) {
  // Both modals go through the same steps. The import state is filled again in each pass, because
  // closing the first modal has emptied it.
  for (bool error : {false, true}) {
    SCOPED_TRACE(error ? "error" : "confirm");
    if (error) {
      frame().error_request = 1;
      frame().error_text = "Broken";
    } else {
      RequestConfirm(editor(), kConfirmNewLibrary, "Save first?");
    }
    // An image-import dialog behind it and a file waiting for a free name.
    ImageImportState &import = *EditorImageContext(editor()).import;
    import.dialog_open = 1;
    import.pending_bitmap.width = import.pending_bitmap.height = 1;
    import.pending_bitmap.pixels = static_cast<uint8_t *>(std::malloc(4));
    import.pending_name = "spark.png";
    import.name_in_use = 1;
    ui.Frame(2);
    const char *name = error ? "Error" : "Are you sure?##confirm";
    ASSERT_GE(Order(name), 0) << "the modal is open";
    // Press and release are put in separate frames, so that the toolkit sees the key go down
    // before it comes up.
    UiHarness::Key(ImGuiKey_Escape, true);
    ui.Frame();
    UiHarness::Key(ImGuiKey_Escape, false);
    ui.Frame(2);
    EXPECT_EQ(Order(name), -1) << "Escape closed it";
    EXPECT_EQ(frame().confirm_request, 0);
    EXPECT_EQ(frame().error_request, 0);
    EXPECT_EQ(frame().escape_request, 0);
    EXPECT_EQ(import.dialog_open, 0) << "the import dialog is dismissed";
    // The 1 x 1 bitmap's pixels came from malloc in this test. Dismissing the dialog takes over
    // freeing them, so the test must not free them itself.
    EXPECT_EQ(import.pending_bitmap.pixels, nullptr) << "the waiting file's pixels are freed";
    EXPECT_EQ(import.name_in_use, 0);
    EXPECT_TRUE(import.pending_name.empty());
  }
  // An Escape while no modal is open does not close the next one.
  UiHarness::Key(ImGuiKey_Escape, true);
  ui.Frame();
  UiHarness::Key(ImGuiKey_Escape, false);
  ui.Frame(2);
  frame().error_request = 1;
  // Had the earlier Escape been kept as a request, it would close this modal within these frames.
  ui.Frame(3);
  EXPECT_GE(Order("Error"), 0);
}

TEST_F(UiFrame, ConfirmationNoGoesOnWithoutSavingAndCancelDoesNothing) {
  static int new_libraries;
  new_libraries = 0;
  frame().commands.new_library = [](Editor &) { ++new_libraries; };
  // Marks unsaved work, so that the last check can tell "No" apart from "Yes": a save would clear
  // the mark.
  editor().library_changed = 1;
  RequestConfirm(editor(), kConfirmNewLibrary, "Save first?");
  ui.Frame(2);
  ImGuiWindow *modal = ImGui::FindWindowByName("Are you sure?##confirm");
  ASSERT_TRUE(ui.Hover(modal, "Cancel##confirmcancel"));
  ui.Click();
  ui.Frame();
  EXPECT_EQ(new_libraries, 0);
  EXPECT_EQ(frame().confirm_request, 0);
  EXPECT_EQ(Order("Are you sure?##confirm"), -1);

  // Asked again, since Cancel dropped the first request. The modal pointer is still good for the
  // next Hover, because ImGui keeps a window's record after it closes.
  RequestConfirm(editor(), kConfirmNewLibrary, "Save first?");
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover(modal, "No##confirmno"));
  ui.Click();
  EXPECT_EQ(new_libraries, 1);
  EXPECT_EQ(editor().library_changed, 1) << "No does not save";
}

TEST_F(UiFrame, ConfirmationYesThatFailsToSaveShowsTheErrorInstead) {
  static int new_libraries;
  new_libraries = 0;
  frame().commands.new_library = [](Editor &) { ++new_libraries; };
  // The result decides what "Yes" does next, as this test and the next one show: 0 goes on with
  // the action, 1 shows the text left in folder_error, and 3 ends quietly.
  frame().commands.save_now = [](Editor &, std::string *folder_error) {
    *folder_error = "The folder is read-only.";
    return int32_t(1);
  };
  RequestConfirm(editor(), kConfirmNewLibrary, "Save first?");
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover(ImGui::FindWindowByName("Are you sure?##confirm"), "Yes##confirmyes"));
  ui.Click();
  ui.Frame(2);
  // The action waits for the save. Starting a new library after a failed one would throw the
  // unsaved work away.
  EXPECT_EQ(new_libraries, 0);
  EXPECT_EQ(frame().error_request, 1);
  EXPECT_EQ(frame().error_text, "The folder is read-only.");
  EXPECT_GE(Order("Error"), 0);
}

TEST_F(UiFrame, ConfirmationYesSavesThenOpensTheRecentFileInAJob) {
  static std::vector<std::string> events;
  events.clear();
  frame().commands.save_now = [](Editor &, std::string *) {
    events.push_back("saved");
    return int32_t(0);
  };
  // Writes down the job as it stands at the call, which proves that kind, path and message are
  // filled in before the command starts.
  frame().commands.start_file_job = [](Editor &editor) {
    events.push_back("job " + std::to_string(editor.frame.file_job.kind) + " " + editor.frame.file_job.path + " " +
                     editor.frame.file_job.message);
  };
  editor().library_changed = 1;
  // The path is set before the question is asked, and the confirmation must leave it untouched
  // until "Yes" starts the job.
  frame().file_job.path = "/libraries/recent.emb";
  RequestConfirm(editor(), kConfirmOpenPath, "There are unsaved changes, do you want to save them before opening?");
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover(ImGui::FindWindowByName("Are you sure?##confirm"), "Yes##confirmyes"));
  ui.Click();
  ui.Frame();
  EXPECT_EQ(events, (std::vector<std::string>{"saved", "job 1 /libraries/recent.emb Loading library."}));
  EXPECT_EQ(editor().library_changed, 0);
  // The replaced command starts no thread, so the job stays pending and not done. That is also why
  // the test has to clear pending by hand before the second half.
  EXPECT_EQ(frame().file_job.pending, 1);
  EXPECT_EQ(frame().file_job.done, 0);
  EXPECT_EQ(frame().confirm_request, 0);
  EXPECT_EQ(Order("Are you sure?##confirm"), -1);

  // A save dialog cancelled behind Yes closes the question and does nothing
  // more.
  events.clear();
  frame().file_job.pending = 0;
  frame().commands.save_now = [](Editor &, std::string *) { return int32_t(3); };
  RequestConfirm(editor(), kConfirmOpenPath, "Save?");
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover(ImGui::FindWindowByName("Are you sure?##confirm"), "Yes##confirmyes"));
  ui.Click();
  ui.Frame();
  // Neither "saved" nor a job entry may show up: the cancelled save must not be followed by the
  // opening.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(frame().error_request, 0);
  EXPECT_EQ(Order("Are you sure?##confirm"), -1);
}

TEST_F(UiFrame, WaitModalClosesWhenTheExportIsDone) {
  frame().wait_modal_open = 1;
  frame().wait_message = "Exporting Default (1 of 2)...";
  std::string text = ui.FrameText();
  // The modal opens during the first frame, so its message is looked for in the text of the
  // second.
  text = ui.FrameText();
  EXPECT_NE(text.find("Exporting Default (1 of 2)..."), std::string::npos) << text;
  EXPECT_GE(Order("Please wait..."), 0);
  // Signals the end of the export. The frame closes the modal and clears both flags itself, so an
  // old done mark cannot close the next wait modal.
  frame().wait_modal_done = 1;
  ui.Frame(2);
  EXPECT_EQ(Order("Please wait..."), -1);
  EXPECT_EQ(frame().wait_modal_open, 0);
  EXPECT_EQ(frame().wait_modal_done, 0);
}

TEST_F(UiFrame, ToastButtonsOpenTheCrashFolderAndTheRelatedProperty) {
  static std::string revealed;
  revealed.clear();
  frame().commands.reveal_in_file_manager = [](Editor &, const std::string &path) { revealed = path; };
  editor().crash_report_path = "/crashes/report.zip";
  editor().crash_report_name = "report.zip";
  editor().crash_zipped = 1;
  editor().crash_notice_pending = 1;
  // Time for the toast to rise and come to rest, so that Hover aims at a button that no longer
  // moves.
  ui.Frame(90);
  core::Notifications &n = editor().notifications;
  ASSERT_EQ(n.list.size(), 1u);
  ImGuiWindow *toast = ImGui::FindWindowByName(("notification##" + std::to_string(n.list[0].id)).c_str());
  ASSERT_TRUE(ui.Hover(toast, "Open Crash Report Folder"));
  ui.Click();
  // The command receives the full path and not the short name that the message shows.
  EXPECT_EQ(revealed, "/crashes/report.zip");
  EXPECT_EQ(n.list.size(), 1u) << "the notice stays";

  // Stands in for the property lookup. Other keys return false and leave the link untouched. For
  // "base_life" the third value, 4, is the row that the click has to pass on below.
  n.find_property = [](const char *key, core::PropertyLink *link) {
    if (std::strcmp(key, "base_life") != 0) return false;
    *link = {2, 3, 4};
    return true;
  };
  n.NotifyProperty(kIcon, -1, "base_life", "Life", "The particles live %d ms.", 10);
  ui.Frame(90);
  ASSERT_EQ(n.list.size(), 2u);
  toast = ImGui::FindWindowByName(("notification##" + std::to_string(n.list[1].id)).c_str());
  ASSERT_TRUE(ui.Hover(toast, "Show Related Property"));
  ui.Click();
  EXPECT_EQ(frame().property_open_requested, 1);
  EXPECT_EQ(frame().property_open_request.row, 4u);
  // The click ends the toast by moving its expiry to the present, so it leaves by the normal
  // slide. The crash notice is the one entry left.
  EXPECT_LE(n.list[1].expiry, ui.now_ms) << "its time is up from the click on";
  ui.Frame(60);
  EXPECT_EQ(n.list.size(), 1u);
}

TEST_F(UiFrame, ConfirmPopupReturnsTrueOnceAndClosesItself) {
  static int confirmed;
  static bool open;
  confirmed = 0;
  open = true;
  frame().windows.history = [](Editor &editor) {
    ImGui::Begin("Profiles");
    // Opened once, since repeating the call in each frame would bring the popup back after it
    // closed itself. It is called inside the same window as DrawConfirmPopup because ImGui hashes
    // a popup's id from the current window.
    if (open) ImGui::OpenPopup("delete_sprite_sheet_profile");
    open = false;
    if (DrawConfirmPopup("delete_sprite_sheet_profile", "Delete this profile and its post fx? This can't be undone.",
                         "Delete", editor.dpi_factor))
      ++confirmed;
    ImGui::End();
  };
  ui.Frame(2);
  ImGuiWindow *popup = UiHarness::TopPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(ui.Hover(popup, "Delete"));
  EXPECT_EQ(confirmed, 0);
  // Done by hand in place of ui.Click, with five frames after the release, to show that one click
  // counts once and is not reported again while the popup closes.
  UiHarness::Button(true);
  ui.Frame();
  UiHarness::Button(false);
  ui.Frame(5);
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(UiHarness::TopPopup(), nullptr) << "the popup closed itself";
}

// ---------------------------------------------------------------------------
// Theme

TEST(UiTheme, EveryColourOfTheThemeIsSetAndAppliesTwiceTheSame) {
  // Creates a context of its own in place of the harness, because the theme writes into the style
  // of the current context.
  ImGuiContext *context = ImGui::CreateContext();
  ApplyEditorTheme(nullptr);
  // A reference to the live style, so the checks after the second ApplyEditorTheme read the new
  // values through it.
  const ImGuiStyle &s = ImGui::GetStyle();
  struct Expected {
    ImGuiCol col;
    ImVec4 value;
  };
  // The accent colour at three opacities, 0.53, 1 and 0, named once because so many entries share
  // it.
  const ImVec4 a53(0.86f, 0.31f, 0.02f, 0.53f), a1(0.86f, 0.31f, 0.02f, 1), a0(0.86f, 0.31f, 0.02f, 0);
  const Expected table[] = {
      {ImGuiCol_Text, {1, 1, 1, 1}},
      {ImGuiCol_TextDisabled, {1, 1, 1, 0.26f}},
      {ImGuiCol_WindowBg, {0.15f, 0.15f, 0.15f, 0.95f}},
      {ImGuiCol_ChildBg, {0.18f, 0.18f, 0.18f, 1}},
      {ImGuiCol_PopupBg, {0.14f, 0.14f, 0.14f, 1}},
      {ImGuiCol_Border, {1, 1, 1, 0.07f}},
      {ImGuiCol_BorderShadow, {0, 0, 0, 0.32f}},
      {ImGuiCol_FrameBg, {0.11f, 0.11f, 0.11f, 1}},
      {ImGuiCol_FrameBgHovered, {0.25f, 0.25f, 0.25f, 1}},
      {ImGuiCol_FrameBgActive, {0.25f, 0.25f, 0.25f, 1}},
      {ImGuiCol_TitleBg, {0.1f, 0.1f, 0.1f, 1}},
      {ImGuiCol_TitleBgActive, {0.1f, 0.1f, 0.1f, 1}},
      {ImGuiCol_TitleBgCollapsed, {0.1f, 0.1f, 0.1f, 1}},
      {ImGuiCol_MenuBarBg, {0.15f, 0.15f, 0.15f, 0.95f}},
      {ImGuiCol_ScrollbarBg, {0.02f, 0.02f, 0.02f, 0.34f}},
      {ImGuiCol_ScrollbarGrab, {0.22f, 0.22f, 0.22f, 1}},
      {ImGuiCol_ScrollbarGrabHovered, {0.31f, 0.31f, 0.31f, 1}},
      {ImGuiCol_ScrollbarGrabActive, a1},
      {ImGuiCol_CheckMark, {0.91f, 0.35f, 0.05f, 1}},
      {ImGuiCol_SliderGrab, a53},
      {ImGuiCol_SliderGrabActive, a1},
      {ImGuiCol_Button, {0.5f, 0.5f, 0.5f, 0.25f}},
      {ImGuiCol_ButtonHovered, a53},
      {ImGuiCol_ButtonActive, a1},
      {ImGuiCol_Header, {0, 0, 0, 0.36f}},
      {ImGuiCol_HeaderHovered, a53},
      {ImGuiCol_HeaderActive, a53},
      {ImGuiCol_Separator, {1, 1, 1, 0.15f}},
      {ImGuiCol_SeparatorHovered, a53},
      {ImGuiCol_SeparatorActive, a1},
      {ImGuiCol_ResizeGrip, a53},
      {ImGuiCol_ResizeGripHovered, a53},
      {ImGuiCol_ResizeGripActive, a1},
      {ImGuiCol_TabHovered, {0.86f, 0.31f, 0.02f, 0.8f}},
      {ImGuiCol_Tab, {0.17f, 0.17f, 0.17f, 0}},
      {ImGuiCol_TabSelected, a1},
      {ImGuiCol_TabSelectedOverline, a0},
      {ImGuiCol_TabDimmed, a0},
      {ImGuiCol_TabDimmedSelected, {0.86f, 0.31f, 0.02f, 0.68f}},
      {ImGuiCol_TabDimmedSelectedOverline, a0},
      {ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1}},
      {ImGuiCol_PlotLinesHovered, {1, 0.43f, 0.35f, 1}},
      {ImGuiCol_PlotHistogram, {0.9f, 0.7f, 0, 1}},
      {ImGuiCol_PlotHistogramHovered, {1, 0.6f, 0, 1}},
      {ImGuiCol_TableHeaderBg, {0.08f, 0.08f, 0.08f, 0.59f}},
      {ImGuiCol_TableBorderStrong, {0, 0, 0, 0.2f}},
      {ImGuiCol_TableBorderLight, {0, 0, 0, 0.1f}},
      {ImGuiCol_TableRowBg, {0, 0, 0, 0}},
      {ImGuiCol_TableRowBgAlt, {0, 0, 0, 0.11f}},
      {ImGuiCol_TextSelectedBg, {0.26f, 0.59f, 0.98f, 0.35f}},
      {ImGuiCol_DragDropTarget, a1},
      {ImGuiCol_NavCursor, {0.26f, 0.59f, 0.98f, 1}},
      {ImGuiCol_NavWindowingHighlight, {1, 1, 1, 0.7f}},
      {ImGuiCol_NavWindowingDimBg, {0.8f, 0.8f, 0.8f, 0.2f}},
      {ImGuiCol_ModalWindowDimBg, {0.8f, 0.8f, 0.8f, 0.35f}},
  };
  // Compared exactly and not within a tolerance: the theme must store the same literals, with no
  // arithmetic in between.
  for (const Expected &e : table) {
    const ImVec4 &c = s.Colors[e.col];
    EXPECT_TRUE(c.x == e.value.x && c.y == e.value.y && c.z == e.value.z && c.w == e.value.w)
        << ImGui::GetStyleColorName(e.col) << " = " << c.x << ", " << c.y << ", " << c.z << ", " << c.w;
  }
  // The colours this toolkit has no entry for, which the dock layer and
  // the check boxes draw with.
  const ThemeExtraColours &extra = EditorThemeExtraColours();
  EXPECT_TRUE(extra.docking_preview.x == 0.86f && extra.docking_preview.w == 1);
  EXPECT_EQ(extra.docking_empty_bg.w, 0);
  EXPECT_TRUE(extra.ticked_check_frame.x == s.Colors[ImGuiCol_FrameBg].x &&
              extra.ticked_check_frame.w == s.Colors[ImGuiCol_FrameBg].w);
  // The colours left to the toolkit keep its dark defaults.
  ImGuiStyle dark;
  // Given a pointer, StyleColorsDark fills this local style and leaves the themed one alone, so
  // the two can be compared.
  ImGui::StyleColorsDark(&dark);
  for (ImGuiCol col : {ImGuiCol_InputTextCursor, ImGuiCol_TextLink, ImGuiCol_TreeLines}) {
    EXPECT_EQ(s.Colors[col].x, dark.Colors[col].x) << ImGui::GetStyleColorName(col);
    EXPECT_EQ(s.Colors[col].w, dark.Colors[col].w) << ImGui::GetStyleColorName(col);
  }
  EXPECT_EQ(s.FramePadding.x, 6);
  EXPECT_EQ(s.ItemSpacing.y, 6);
  EXPECT_EQ(s.TabRounding, 4);
  EXPECT_EQ(s.DisplayWindowPadding.x, 19);

  // Applied again after scaling (as a dpi change does): nothing compounds.
  ImGuiStyle before = s;
  // Doubles the sizes, so that the 6 of FramePadding.x becomes 12, and the next line spoils a
  // colour. Applying the theme again has to set both back to their first values and not build on
  // the changed ones.
  ImGui::GetStyle().ScaleAllSizes(2.0f);
  ImGui::GetStyle().Colors[ImGuiCol_Text] = ImVec4(0, 0, 0, 0);
  ApplyEditorTheme(nullptr);
  EXPECT_EQ(std::memcmp(&before.Colors, &s.Colors, sizeof before.Colors), 0);
  EXPECT_EQ(s.FramePadding.x, before.FramePadding.x);
  EXPECT_EQ(s.ScrollbarSize, before.ScrollbarSize);
  ImGui::DestroyContext(context);
}

}  // namespace
