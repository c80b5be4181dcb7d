// The dock layer in a headless toolkit context (default font, injected mouse
// input, drawing to nothing): tabs that keep their node across a restart,
// splitting by dragging a tab onto a node's edge, collapsing a node whose
// last tab closed, focusing hidden tabs, "###" ids, tab tooltips and the
// unsaved marker, undocking and docking again, splitters, and damaged
// settings text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/dock/dock_internal.h"

namespace emb_editor {
namespace dock {
namespace {

constexpr float kWidth = 1280, kHeight = 800;

ImGuiID HostDockSpaceId() { return ImHashStr("EMBDock", 0, ImHashStr("Emberloom Docspace")); }

// Two nodes side by side: A and B as tabs on the left (A selected), C alone
// on the right.
std::string TwoNodeLayout() {
  const ImGuiID root = HostDockSpaceId();
  char text[1024];
  std::snprintf(text, sizeof text,
                "[Window][A]\nPos=0,0\nSize=10,10\nDockId=0x00000010,0\n\n"
                "[Window][B]\nPos=0,0\nSize=10,10\nDockId=0x00000010,1\n\n"
                "[Window][C]\nPos=0,0\nSize=10,10\nDockId=0x00000011,0\n\n"
                "[Docking][Data]\n"
                "DockSpace   ID=0x%08X Window=0x%08X Pos=0,0 Size=1280,800 Split=X\n"
                "  DockNode  ID=0x00000010 Parent=0x%08X SizeRef=400,800 Selected=0x%08X\n"
                "  DockNode  ID=0x00000011 Parent=0x%08X SizeRef=880,800 Selected=0x%08X\n\n",
                root, ImHashStr("Emberloom Docspace"), root, TabIdOfWindow(ImHashStr("A")), root,
                TabIdOfWindow(ImHashStr("C")));
  return text;
}

class DockLayer : public ::testing::Test {
 protected:
  void SetUp() override { StartContext(); }
  void TearDown() override { ImGui::DestroyContext(context_); }

  void StartContext() {
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    EnableDocking();
  }
  void Restart() {
    ImGui::DestroyContext(context_);
    began_.clear();
    StartContext();
  }

  // One frame: the host over the display and the open windows.
  void Frame() {
    ImGui::NewFrame();
    BeginHost(ImVec2(0, 0), ImVec2(kWidth, kHeight));
    for (auto &entry : open_) {
      if (!entry.second) continue;
      const std::string &name = entry.first;
      ImGuiWindowFlags flags = unsaved_.count(name) ? ImGuiWindowFlags_UnsavedDocument : 0;
      bool shown = Begin(Title(name).c_str(), &entry.second, flags);
      began_[name] = shown;
      if (after_begin_) after_begin_(name, shown);
      if (shown) ImGui::Text("contents of %s", name.c_str());
      End();
    }
    EndHost();
    if (end_of_frame_) end_of_frame_();
    ImGui::EndFrame();
    ImGui::Render();
    end_of_frame_ = nullptr;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  std::string Title(const std::string &name) const {
    auto it = titles_.find(name);
    return it == titles_.end() ? name : it->second;
  }

  void MoveMouse(ImVec2 p) {
    ImGui::GetIO().AddMousePosEvent(p.x, p.y);
    Frame();
  }
  void Button(bool down) {
    ImGui::GetIO().AddMouseButtonEvent(0, down);
    Frame();
  }
  void Click(ImVec2 p) {
    MoveMouse(p);
    Button(true);
    Button(false);
  }
  // Presses at `from`, moves through the points, releases at the last one.
  void Drag(ImVec2 from, std::vector<ImVec2> path) {
    MoveMouse(from);
    Button(true);
    for (ImVec2 p : path) {
      MoveMouse(p);
      MoveMouse(p);
    }
    Button(false);
    Frames(2);
  }

  void LoadLayout(const std::string &text) { LoadState(text.data(), text.size()); }
  static std::string Saved() {
    size_t size = 0;
    const char *text = SaveState(&size);
    return std::string(text, size);
  }

  Node *NodeOfWindow(const char *name) { return FindNode(CurrentDock(), NodeOf(name)); }
  ImRect NodeRect(const char *name) {
    Node *node = NodeOfWindow(name);
    return node ? node->rect : ImRect();
  }
  ImRect TabRect(const char *name) {
    WindowRecord *record = FindWindowRecord(CurrentDock(), ImHashStr(name));
    return record ? record->tab_rect : ImRect();
  }
  // A point on the tab's label, clear of its close button.
  ImVec2 TabPoint(const char *name) {
    const ImRect tab = TabRect(name);
    return ImVec2(tab.Min.x + 5, tab.GetCenter().y);
  }
  // What is saved loads back to the same nodes.
  void ExpectConsistentTreeAfterReload() {
    std::map<std::string, ImGuiID> before;
    for (auto &entry : open_) before[entry.first] = NodeOf(Title(entry.first).c_str());
    LoadLayout(Saved());
    for (auto &entry : open_) EXPECT_EQ(NodeOf(Title(entry.first).c_str()), before[entry.first]) << entry.first;
  }
  ImGuiTabItem *TabItem(const char *name) {
    Node *node = NodeOfWindow(name);
    WindowRecord *record = FindWindowRecord(CurrentDock(), ImHashStr(name));
    if (!node || !node->tab_bar || !record) return nullptr;
    return ImGui::TabBarFindTabByID(node->tab_bar.get(), record->tab_item);
  }

  void OpenThree() {
    open_ = {{"A", true}, {"B", true}, {"C", true}};
    LoadLayout(TwoNodeLayout());
    Frames(3);
  }

  ImGuiContext *context_ = nullptr;
  std::map<std::string, bool> open_;
  std::map<std::string, bool> began_;
  std::map<std::string, std::string> titles_;
  std::map<std::string, bool> unsaved_;
  std::function<void(const std::string &, bool)> after_begin_;
  std::function<void()> end_of_frame_;
};

TEST_F(DockLayer, LoadedLayoutPlacesWindowsAndHidesUnselectedTabs) {
  OpenThree();
  ASSERT_NE(NodeOf("A"), 0u);
  EXPECT_EQ(NodeOf("A"), NodeOf("B"));
  EXPECT_NE(NodeOf("A"), NodeOf("C"));
  EXPECT_EQ(DockSpaceOf("C"), HostDockSpaceId());
  EXPECT_TRUE(began_["A"]);
  EXPECT_FALSE(began_["B"]);  // behind A
  EXPECT_TRUE(began_["C"]);
  // The left node takes its share of the width, the right one the rest.
  const ImRect left = NodeRect("A"), right = NodeRect("C");
  EXPECT_NEAR(left.GetWidth(), (kWidth - SplitterThickness()) * 400 / 1280, 1.0f);
  EXPECT_FLOAT_EQ(right.Max.x, kWidth);
  EXPECT_GT(right.Min.x, left.Max.x);
  // A docked window sits below its node's tab strip, over the rest.
  ImGuiWindow *a = ImGui::FindWindowByName("A");
  EXPECT_FLOAT_EQ(a->Pos.y, left.Min.y + TabStripHeight());
  EXPECT_FLOAT_EQ(a->Size.x, left.GetWidth());
  EXPECT_FALSE(ImGui::FindWindowByName("B")->Active && !ImGui::FindWindowByName("B")->Hidden);
}

TEST_F(DockLayer, ClickingATabSelectsItAndFocusesItsWindow) {
  OpenThree();
  const ImRect tab = TabRect("B");
  ASSERT_GT(tab.GetWidth(), 0);
  Click(TabPoint("B"));
  Frames(1);
  EXPECT_TRUE(IsTabSelected("B"));
  EXPECT_TRUE(began_["B"]);
  EXPECT_FALSE(began_["A"]);
  ASSERT_NE(GImGui->NavWindow, nullptr);
  EXPECT_STREQ(GImGui->NavWindow->Name, "B");
}

TEST_F(DockLayer, DockedTabKeepsItsNodeAcrossARestart) {
  OpenThree();
  Click(TabPoint("B"));
  Frames(2);
  const ImGuiID node_a = NodeOf("A"), node_c = NodeOf("C");
  const ImRect rect_c = NodeRect("C");
  const std::string saved = Saved();
  EXPECT_NE(saved.find("DockId=0x"), std::string::npos);
  EXPECT_NE(saved.find("[Docking][Data]"), std::string::npos);

  Restart();
  open_ = {{"A", true}, {"B", true}, {"C", true}};
  LoadLayout(saved);
  Frames(3);
  EXPECT_EQ(NodeOf("A"), node_a);
  EXPECT_EQ(NodeOf("B"), node_a);
  EXPECT_EQ(NodeOf("C"), node_c);
  EXPECT_TRUE(IsTabSelected("B"));
  EXPECT_TRUE(began_["B"]);
  EXPECT_FALSE(began_["A"]);
  EXPECT_FLOAT_EQ(NodeRect("C").Min.x, rect_c.Min.x);
  // The tab order survives too.
  Node *left = NodeOfWindow("A");
  ASSERT_EQ(left->windows.size(), 2u);
  EXPECT_EQ(left->windows[0], ImHashStr("A"));
  EXPECT_EQ(left->windows[1], ImHashStr("B"));
}

TEST_F(DockLayer, DraggingATabOntoANodesRightEdgeSplitsThatNode) {
  OpenThree();
  const ImGuiID right_node = NodeOf("C");
  const ImRect right = NodeRect("C");
  const ImVec2 tab = TabPoint("B");
  Drag(tab, {tab + ImVec2(0, 80), ImVec2(right.Max.x - 20, right.GetCenter().y)});
  // The node that held C is now split side by side: C on the left, B on the right.
  Node *parent = FindNode(CurrentDock(), right_node);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->split_axis, ImGuiAxis_X);
  EXPECT_EQ(parent->child[0], NodeOf("C"));
  EXPECT_EQ(parent->child[1], NodeOf("B"));
  EXPECT_NEAR(NodeRect("C").Min.x, right.Min.x, 1.0f);
  EXPECT_NEAR(NodeRect("B").Max.x, right.Max.x, 1.0f);
  EXPECT_NEAR(NodeRect("B").GetWidth(), NodeRect("C").GetWidth(), 2.0f);
  EXPECT_TRUE(began_["B"]);
  EXPECT_TRUE(began_["C"]);
  // A is alone in the left node now, and shown.
  EXPECT_EQ(NodeOfWindow("A")->windows.size(), 1u);
  EXPECT_TRUE(began_["A"]);
}

TEST_F(DockLayer, DroppingOnTheDockSpacesOwnEdgeSplitsTheWholeTree) {
  OpenThree();
  const ImRect left = NodeRect("A"), right = NodeRect("C");
  const ImVec2 tab = TabPoint("B");
  Drag(tab, {tab + ImVec2(0, 80), ImVec2(2, 400)});
  Node *root = FindNode(CurrentDock(), HostDockSpaceId());
  ASSERT_EQ(root->split_axis, ImGuiAxis_X);
  EXPECT_EQ(root->child[0], NodeOf("B"));
  // B takes the left part at full height; A and C keep their order and
  // shares to its right.
  EXPECT_FLOAT_EQ(NodeRect("B").Min.x, 0);
  EXPECT_FLOAT_EQ(NodeRect("B").Min.y, 0);
  EXPECT_FLOAT_EQ(NodeRect("B").Max.y, kHeight);
  EXPECT_GT(NodeRect("A").Min.x, NodeRect("B").Max.x);
  EXPECT_LT(NodeRect("A").Max.x, NodeRect("C").Min.x);
  EXPECT_NEAR(NodeRect("A").GetWidth() / NodeRect("C").GetWidth(), left.GetWidth() / right.GetWidth(), 0.02f);
  EXPECT_TRUE(began_["A"] && began_["B"] && began_["C"]);
  ExpectConsistentTreeAfterReload();
}

TEST_F(DockLayer, DraggingATabAlongItsStripReordersTheTabsAndIsSaved) {
  OpenThree();
  const ImVec2 b = TabPoint("B");
  const ImVec2 a = TabPoint("A");
  Drag(b, {ImVec2(b.x - 4, b.y), ImVec2(a.x - 2, a.y), ImVec2(a.x - 3, a.y)});
  Frames(2);
  Node *left = NodeOfWindow("A");
  ASSERT_EQ(left->windows.size(), 2u);
  EXPECT_EQ(left->windows[0], ImHashStr("B"));
  EXPECT_EQ(left->windows[1], ImHashStr("A"));
  EXPECT_EQ(NodeOf("B"), NodeOf("A"));  // still docked there
  EXPECT_LT(TabRect("B").Min.x, TabRect("A").Min.x);
  const std::string saved = Saved();
  Restart();
  open_ = {{"A", true}, {"B", true}, {"C", true}};
  LoadLayout(saved);
  Frames(3);
  left = NodeOfWindow("A");
  ASSERT_EQ(left->windows.size(), 2u);
  EXPECT_EQ(left->windows[0], ImHashStr("B"));
}

TEST_F(DockLayer, TabDraggedOutFloatsAndDocksAgainAsATab) {
  OpenThree();
  open_["F"] = true;  // a floating window, older than C's floating life
  Frames(2);
  const ImVec2 tab = TabPoint("C");
  // Out of the right node's strip, then over the left node with Shift held,
  // which moves a window without docking it.
  MoveMouse(tab);
  Button(true);
  MoveMouse(tab + ImVec2(0, 100));
  MoveMouse(tab + ImVec2(0, 120));
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, true);
  MoveMouse(ImVec2(200, 400));
  MoveMouse(ImVec2(210, 400));
  Button(false);
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, false);
  Frames(2);
  EXPECT_EQ(NodeOf("C"), 0u);
  ImGuiWindow *c = ImGui::FindWindowByName("C");
  EXPECT_FALSE(c->Flags & ImGuiWindowFlags_NoTitleBar);
  EXPECT_TRUE(began_["C"]);
  // With C gone the left node fills the dock space.
  EXPECT_FLOAT_EQ(NodeRect("A").GetWidth(), kWidth);

  // Dragged by its title bar onto the centre of the left node, it becomes a
  // tab there, drawn under the floating windows.
  const ImVec2 title = c->Pos + ImVec2(40, c->TitleBarHeight * 0.5f);
  Drag(title, {title + ImVec2(30, 30), NodeRect("A").GetCenter()});
  EXPECT_EQ(NodeOf("C"), NodeOf("A"));
  EXPECT_TRUE(IsTabSelected("C"));
  EXPECT_TRUE(began_["C"]);
  EXPECT_FALSE(began_["A"]);
  auto display_index = [](const char *name) {
    return GImGui->Windows.index_from_ptr(GImGui->Windows.find(ImGui::FindWindowByName(name)));
  };
  EXPECT_LT(display_index("C"), display_index("F"));
  EXPECT_STREQ(GImGui->NavWindow->Name, "C");
}

TEST_F(DockLayer, ClosingTheLastTabOfANodeCollapsesItAndReopeningRestoresIt) {
  OpenThree();
  const ImRect tab = TabRect("C");
  const ImRect right = NodeRect("C");
  // The close button sits at the tab's right end and shows while hovered.
  const ImVec2 close(tab.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f, tab.GetCenter().y);
  MoveMouse(close);
  Click(close);
  Frames(1);
  EXPECT_FALSE(open_["C"]);
  // The left node takes the whole dock space; C keeps its place for later.
  EXPECT_FLOAT_EQ(NodeRect("A").GetWidth(), kWidth);
  EXPECT_NE(NodeOf("C"), 0u);
  EXPECT_FALSE(NodeOfWindow("C")->visible);

  open_["C"] = true;
  Frames(2);
  EXPECT_TRUE(began_["C"]);
  EXPECT_FLOAT_EQ(NodeRect("C").Min.x, right.Min.x);
}

TEST_F(DockLayer, ClosingTheSelectedTabSelectsItsNeighbourAndKeepsFocusThere) {
  OpenThree();
  Click(TabPoint("A"));
  Frames(1);
  ASSERT_STREQ(GImGui->NavWindow->Name, "A");
  open_["A"] = false;  // the caller stops submitting it
  Frames(2);
  EXPECT_TRUE(IsTabSelected("B"));
  EXPECT_TRUE(began_["B"]);
  ASSERT_NE(GImGui->NavWindow, nullptr);
  EXPECT_STREQ(GImGui->NavWindow->Name, "B");
}

TEST_F(DockLayer, FocusingAHiddenTabShowsIt) {
  OpenThree();
  ASSERT_FALSE(began_["B"]);
  // As the frame does after rendering: the toolkit's own focus call.
  end_of_frame_ = [] { ImGui::FocusWindow(ImGui::FindWindowByName("B")); };
  Frame();
  Frame();
  EXPECT_TRUE(began_["B"]);
  EXPECT_FALSE(began_["A"]);
  EXPECT_TRUE(IsTabSelected("B"));

  // The layer's own call selects at once, even before the window was drawn.
  Focus("A");
  EXPECT_TRUE(IsTabSelected("A"));
  Frame();
  EXPECT_TRUE(began_["A"]);
  EXPECT_FALSE(began_["B"]);
}

TEST_F(DockLayer, TripleHashIdKeepsTheWindowsPlaceWhenItsTitleChanges) {
  open_ = {{"L", true}, {"C", true}};
  titles_["L"] = "Effects.emb###effect_library_tab";
  const ImGuiID root = HostDockSpaceId();
  char text[600];
  std::snprintf(text, sizeof text,
                "[Window][###effect_library_tab]\nDockId=0x00000021,0\n\n[Window][C]\nDockId=0x00000022,0\n\n"
                "[Docking][Data]\nDockSpace ID=0x%08X Window=0x00000000 Pos=0,0 Size=1280,800 Split=Y\n"
                "  DockNode ID=0x00000021 Parent=0x%08X SizeRef=1280,300\n"
                "  DockNode ID=0x00000022 Parent=0x%08X SizeRef=1280,500\n\n",
                root, root, root);
  LoadLayout(text);
  Frames(3);
  const std::string first = titles_["L"];
  const ImGuiID node = NodeOf(first.c_str());
  EXPECT_EQ(node, 0x21u);
  const ImRect rect = NodeRect(first.c_str());
  titles_["L"] = "Unsaved Effect Library###effect_library_tab";
  Frames(2);
  EXPECT_EQ(NodeOf(titles_["L"].c_str()), node);
  EXPECT_FLOAT_EQ(NodeRect(titles_["L"].c_str()).Max.y, rect.Max.y);
  EXPECT_TRUE(began_["L"]);
  // The tab shows the new visible text.
  Node *n = FindNode(CurrentDock(), node);
  ASSERT_TRUE(n->tab_bar);
  ASSERT_EQ(n->tab_bar->Tabs.Size, 1);
  EXPECT_STREQ(ImGui::TabBarGetTabName(n->tab_bar.get(), &n->tab_bar->Tabs[0]),
               "Unsaved Effect Library###effect_library_tab");
}

TEST_F(DockLayer, ItemHoveredAfterBeginTestsTheTabAndShowsItsTooltip) {
  OpenThree();
  bool hovered = false, tooltip = false;
  after_begin_ = [&](const std::string &name, bool shown) {
    if (name != "C") return;
    if (!shown) {
      hovered = false;
      return;
    }
    hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("*Changes unsaved* - %s", "/tmp/x.emb");
    tooltip = hovered;
  };
  MoveMouse(TabPoint("C"));
  Frames(2);
  EXPECT_TRUE(hovered);
  EXPECT_TRUE(tooltip);
  ImGuiWindow *tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->Active);

  MoveMouse(NodeRect("C").GetCenter());  // the window's body, not its tab
  Frames(1);
  EXPECT_FALSE(hovered);
  MoveMouse(TabPoint("A"));  // another node's tab
  Frames(1);
  EXPECT_FALSE(hovered);
}

TEST_F(DockLayer, WindowsOwnTabTooltipWinsOverTheClippedLabelTooltip) {
  open_ = {{"L", true}};
  titles_["L"] = std::string(300, 'x') + "###L";  // far wider than its tab
  const ImGuiID root = HostDockSpaceId();
  char text[300];
  std::snprintf(text, sizeof text, "[Window][###L]\nDockId=0x%08X,0\n\n[Docking][Data]\nDockSpace ID=0x%08X\n\n", root,
                root);
  LoadLayout(text);
  Frames(3);
  ASSERT_EQ(NodeOf("###L"), root);
  bool hovered = false;
  after_begin_ = [&](const std::string &, bool shown) {
    hovered = shown && ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("the library's path");
  };
  MoveMouse(TabPoint("###L"));
  Frames(40);  // past the toolkit's tooltip delay
  EXPECT_TRUE(hovered);
  ImGuiWindow *ours = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(ours->LastFrameActive, GImGui->FrameCount);
  EXPECT_FALSE(ours->Hidden);
  ImGuiWindow *second = ImGui::FindWindowByName("##Tooltip_01");
  EXPECT_EQ(second, nullptr) << "the toolkit's tooltip of the label replaced ours";
}

TEST_F(DockLayer, UnsavedDocumentShowsTheMarkerOnItsTab) {
  OpenThree();
  ASSERT_NE(TabItem("C"), nullptr);
  EXPECT_FALSE(TabItem("C")->Flags & ImGuiTabItemFlags_UnsavedDocument);
  unsaved_["C"] = true;
  Frames(2);
  ASSERT_NE(TabItem("C"), nullptr);
  EXPECT_TRUE(TabItem("C")->Flags & ImGuiTabItemFlags_UnsavedDocument);
  // Its close button does not close it at once: the caller decides.
  const ImRect tab = TabRect("C");
  const ImVec2 close(tab.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f, tab.GetCenter().y);
  MoveMouse(close);
  Click(close);
  Frames(1);
  EXPECT_FALSE(open_["C"]);
  EXPECT_TRUE(began_["C"]);  // still drawn while its caller asks
  open_["C"] = true;  // "Cancel" in the caller's question
  Frames(2);
  EXPECT_TRUE(began_["C"]);
  EXPECT_EQ(NodeRect("C").Max.x, kWidth);
}

TEST_F(DockLayer, DraggingTheSplitterResizesBothNodesAndIsSaved) {
  OpenThree();
  const ImRect left = NodeRect("A");
  const float gap_x = left.Max.x + SplitterThickness() * 0.5f;
  Drag(ImVec2(gap_x, 400), {ImVec2(gap_x + 50, 400), ImVec2(gap_x + 100, 400)});
  EXPECT_NEAR(NodeRect("A").GetWidth(), left.GetWidth() + 100, 1.0f);
  EXPECT_FLOAT_EQ(NodeRect("C").Max.x, kWidth);
  const std::string saved = Saved();
  Restart();
  open_ = {{"A", true}, {"B", true}, {"C", true}};
  LoadLayout(saved);
  Frames(3);
  EXPECT_NEAR(NodeRect("A").GetWidth(), left.GetWidth() + 100, 1.0f);
}

TEST_F(DockLayer, HostResizeKeepsTheProportions) {
  OpenThree();
  const float share = NodeRect("A").GetWidth() / kWidth;
  ImGui::GetIO().DisplaySize = ImVec2(640, 400);
  ImGui::NewFrame();
  BeginHost(ImVec2(0, 0), ImVec2(640, 400));
  for (const char *name : {"A", "B", "C"}) {
    Begin(name);
    End();
  }
  EndHost();
  ImGui::EndFrame();
  EXPECT_NEAR(NodeRect("A").GetWidth() / 640, share, 0.01f);
  EXPECT_FLOAT_EQ(NodeRect("C").Max.x, 640);
}

// Damaged or foreign texts load what they can and never crash.
TEST_F(DockLayer, DamagedDockTextsAreMendedOrDropped) {
  const ImGuiID root = HostDockSpaceId();
  struct Case {
    const char *what;
    std::string text;
    bool a_docked;
  };
  char split_one_child[400], orphan[400], unknown_node[400], twice[400], run_together[400];
  std::snprintf(split_one_child, sizeof split_one_child,
                "[Window][A]\nDockId=0x00000031,0\n\n[Docking][Data]\nDockSpace ID=0x%08X Split=X\n"
                "  DockNode ID=0x00000031 Parent=0x%08X SizeRef=100,100\n\n",
                root, root);
  std::snprintf(orphan, sizeof orphan,
                "[Window][A]\nDockId=0x00000041,0\n\n[Docking][Data]\nDockSpace ID=0x%08X\n"
                "  DockNode ID=0x00000041 Parent=0x12345678 SizeRef=100,100\n\n",
                root);
  std::snprintf(unknown_node, sizeof unknown_node,
                "[Window][A]\nDockId=0x99999999,0\n\n[Docking][Data]\nDockSpace ID=0x%08X\n\n", root);
  std::snprintf(twice, sizeof twice,
                "[Window][A]\nDockId=0x00000051,0\n\n[Docking][Data]\nDockSpace ID=0x%08X Split=Y\n"
                "  DockNode ID=0x00000051 Parent=0x%08X\n  DockNode ID=0x00000051 Parent=0x%08X\n"
                "  DockNode ID=0x00000052 Parent=0x%08X\n  DockNode ID=0x00000053 Parent=0x%08X\n\n",
                root, root, root, root, root);
  // "DockSpaceID=" is not the word "DockSpace": no second dock space, which
  // no host would draw, takes A.
  std::snprintf(run_together, sizeof run_together,
                "[Window][A]\nDockId=0x00000062,0\n\n[Docking][Data]\nDockSpace ID=0x%08X Split=Y\n"
                "  DockNode ID=0x00000061 Parent=0x%08X\n  DockSpaceID=0x00000062 Parent=0x%08X\n\n",
                root, root, root);
  // A chain of splits far deeper than any arrangement, each with one child:
  // cut at a safe depth, mended, and A docked at the deepest kept node.
  std::string deep = "[Docking][Data]\n";
  char line[128];
  std::snprintf(line, sizeof line, "DockSpace ID=0x%08X Split=Y\n", root);
  deep += line;
  ImGuiID parent = root;
  for (int i = 1; i <= 20000; ++i) {
    std::snprintf(line, sizeof line, "DockNode ID=0x%08X Parent=0x%08X Split=Y\n", 0x1000 + i, parent);
    deep += line;
    parent = 0x1000 + i;
  }
  deep += "\n[Window][A]\nDockId=0x00001005,0\n\n";
  const std::vector<Case> cases = {
      {"a chain of 20000 nested splits", deep, true},
      {"a split with one child becomes that child", split_one_child, true},
      {"a child of an unknown parent", orphan, false},
      {"a window naming no node", unknown_node, false},
      {"a repeated node and a third child", twice, true},
      {"a node kind run into its first key", run_together, false},
      {"garbage", "[Docking][Data]\nDockSpace\nDockNode ID=zz Parent=\n=\n \nDockSpace ID=0x\n[Window][A]\nDockId=\n",
       false},
      {"a split of a split whose children are missing",
       "[Docking][Data]\nDockSpace ID=0x00000001 Split=X\n  DockNode ID=0x2 Parent=0x1 Split=Y\n\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    open_ = {{"A", true}};
    LoadLayout(c.text);
    Frames(3);
    EXPECT_EQ(NodeOf("A") != 0, c.a_docked);
    EXPECT_TRUE(began_["A"]);
    if (c.a_docked) {
      EXPECT_FLOAT_EQ(NodeRect("A").GetWidth(), kWidth);
    }
    size_t size = 0;
    SaveState(&size);  // writing back what was kept works as well
  }
}

// Nodes that a text gives no size share their parent evenly and keep those
// shares, so that the arrangement saved next shows as it was shown; and a
// node at its least size still holds its window whole.
TEST_F(DockLayer, NodesWithoutSizesAndNodesAtTheLeastSizeShowAsSaved) {
  const ImGuiID root = HostDockSpaceId();
  char text[900];
  std::snprintf(text, sizeof text,
                "[Window][A]\nDockId=0x00000071,0\n\n[Window][B]\nDockId=0x00000072,0\n\n"
                "[Window][C]\nDockId=0x00000074,0\n\n[Window][D]\nDockId=0x00000075,0\n\n"
                "[Docking][Data]\nDockSpace ID=0x%08X Split=X\n"
                "  DockNode ID=0x00000070 Parent=0x%08X SizeRef=640,800 Split=Y\n"
                "    DockNode ID=0x00000071 Parent=0x00000070\n"
                "    DockNode ID=0x00000072 Parent=0x00000070 SizeRef=640,100\n"
                "  DockNode ID=0x00000073 Parent=0x%08X SizeRef=640,800 Split=Y\n"
                "    DockNode ID=0x00000075 Parent=0x00000073 SizeRef=640,5000\n"
                "    DockNode ID=0x00000074 Parent=0x00000073 SizeRef=640,1\n\n",
                root, root, root);
  open_ = {{"A", true}, {"B", true}, {"C", true}, {"D", true}};
  LoadLayout(text);
  Frames(3);
  ASSERT_NE(NodeOf("A"), 0u);
  ASSERT_NE(NodeOf("C"), 0u);
  const ImRect a = NodeRect("A"), b = NodeRect("B");
  EXPECT_NEAR(a.GetHeight(), b.GetHeight(), 1.0f) << "no size: an even share";
  const ImRect c = NodeRect("C");
  EXPECT_LT(c.GetHeight(), 60.0f) << "C at the least size";
  const ImGuiWindow *window = ImGui::FindWindowByName("C");
  ASSERT_NE(window, nullptr);
  EXPECT_LE(window->Pos.y + window->Size.y, c.Max.y + 0.5f) << "the window stays inside its node";
  EXPECT_GE(window->Pos.y, c.Min.y);

  const std::string saved = Saved();
  Restart();
  open_ = {{"A", true}, {"B", true}, {"C", true}, {"D", true}};
  LoadLayout(saved);
  Frames(3);
  EXPECT_NEAR(NodeRect("A").GetHeight(), a.GetHeight(), 1.0f) << saved;
  EXPECT_NEAR(NodeRect("B").GetHeight(), b.GetHeight(), 1.0f) << saved;
  EXPECT_NEAR(NodeRect("C").GetHeight(), c.GetHeight(), 1.0f) << saved;
}

TEST_F(DockLayer, ScalingTheViewportScalesFloatingWindowsOnly) {
  OpenThree();
  open_["F"] = true;
  Frames(3);
  ImGuiWindow *f = ImGui::FindWindowByName("F");
  ASSERT_EQ(NodeOf("F"), 0u);
  ImGui::SetWindowPos(f, ImVec2(100, 50));
  ImGui::SetWindowSize(f, ImVec2(300, 200));
  const ImVec2 docked_pos = ImGui::FindWindowByName("A")->Pos;
  ScaleWindowsInViewport(ImGui::GetMainViewport(), 2.0f);
  EXPECT_FLOAT_EQ(f->Pos.x, 200);
  EXPECT_FLOAT_EQ(f->Pos.y, 100);
  EXPECT_FLOAT_EQ(f->SizeFull.x, 600);
  EXPECT_FLOAT_EQ(f->SizeFull.y, 400);
  EXPECT_FLOAT_EQ(ImGui::FindWindowByName("A")->Pos.x, docked_pos.x);
}

// The tree stays consistent whatever the mouse does: every window is listed
// by the node it names and by no other, children name their parents, and
// what is saved loads back to the same membership.
void ExpectConsistentTree() {
  DockContext *dc = CurrentDock();
  std::map<ImGuiID, int> listed;
  for (auto &entry : dc->nodes) {
    const Node &node = *entry.second;
    if (node.IsLeaf()) {
      for (ImGuiID w : node.windows) {
        ++listed[w];
        WindowRecord *record = FindWindowRecord(dc, w);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->node, node.id);
      }
    } else {
      EXPECT_TRUE(node.windows.empty());
      for (ImGuiID c : node.child) {
        Node *child = FindNode(dc, c);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->parent, node.id);
      }
    }
    if (node.parent) {
      ASSERT_NE(FindNode(dc, node.parent), nullptr);
    } else {
      EXPECT_NE(std::find(dc->roots.begin(), dc->roots.end(), node.id), dc->roots.end());
    }
  }
  for (auto &entry : listed) EXPECT_EQ(entry.second, 1);
  for (auto &entry : dc->windows) {
    if (entry.second.node) {
      EXPECT_EQ(listed[entry.first], 1);
    }
  }
}

TEST_F(DockLayer, RandomDraggingClosingAndReloadingKeepsTheTreeConsistent) {
  for (uint32_t first_seed : {12345u, 7u, 99u, 2024u}) {
    SCOPED_TRACE(first_seed);
    Restart();
    open_ = {{"A", true}, {"B", true}, {"C", true}, {"D", true}, {"E", true}};
    LoadLayout(TwoNodeLayout());
    Frames(3);
    uint32_t seed = first_seed;
    auto next = [&](uint32_t n) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % n;
    };
    const char *names[] = {"A", "B", "C", "D", "E"};
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(step);
      const char *name = names[next(5)];
      switch (next(6)) {
        case 0:
        case 1: {  // drag a tab (or a title bar) somewhere
          ImGuiWindow *window = ImGui::FindWindowByName(name);
          if (!window || !open_[name]) break;
          ImVec2 from = NodeOf(name) ? TabPoint(name) : window->Pos + ImVec2(20, window->TitleBarHeight * 0.5f);
          ImVec2 to(float(next(1280)), float(next(800)));
          Drag(from, {from + ImVec2(0, 60), to});
          break;
        }
        case 2:  // close or reopen
          open_[name] = !open_[name];
          Frames(2);
          break;
        case 3:  // click somewhere (tabs, splitters, bodies)
          Click(ImVec2(float(next(1280)), float(next(800))));
          break;
        case 4: {  // save and load back
          const std::string saved = Saved();
          std::map<std::string, ImGuiID> before;
          for (const char *n : names) before[n] = NodeOf(n);
          LoadLayout(saved);
          for (const char *n : names) EXPECT_EQ(NodeOf(n), before[n]) << n;
          Frames(2);
          break;
        }
        default:
          Focus(name);
          Frames(1);
          break;
      }
      ExpectConsistentTree();
      if (HasFatalFailure()) return;
    }
  }
}

// Texts stitched from the format's own words in random order and with
// random ids: loading, drawing and saving them never breaks the tree.
TEST_F(DockLayer, RandomDockTextsLoadIntoAConsistentTree) {
  uint32_t seed = 99;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const ImGuiID root = HostDockSpaceId();
  open_ = {{"A", true}, {"B", true}, {"C", true}};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    auto id = [&]() -> ImGuiID {
      const ImGuiID ids[] = {root, root, 1, 2, 3, 4, 5, 0, 0xFFFFFFFFu};
      return ids[next(9)];
    };
    std::string text;
    char piece[96];
    auto junk = [&]() {
      switch (next(4)) {
        case 0: text += "DockNode ID= Parent=0x Split= SizeRef=,\n"; break;
        case 1: text += "\n"; break;
        case 2: text.push_back(char(next(256))); break;
        default: text += "[Docking][Data]\n"; break;
      }
    };
    for (const char *name : {"A", "B", "C"}) {
      if (next(4) == 0) continue;
      std::snprintf(piece, sizeof piece, "[Window][%s]\nDockId=0x%08X,%d\n\n", name, id(), int(next(4)) - 1);
      text += piece;
      if (next(6) == 0) junk();
    }
    text += "[Docking][Data]\n";
    if (next(8)) {
      std::snprintf(piece, sizeof piece, "DockSpace ID=0x%08X Split=%c Selected=0x%08X\n", id(), "XYZ"[next(3)],
                    TabIdOfWindow(ImHashStr("ABC" + next(3))));
      text += piece;
    }
    for (int i = 0, n = int(next(9)); i < n; ++i) {
      std::snprintf(piece, sizeof piece, "%*sDockNode ID=0x%08X Parent=0x%08X SizeRef=%d,%d%s Selected=0x%08X\n",
                    int(next(6)), "", next(10) ? ImGuiID(i + 1) : id(),
                    (i == 0 || next(3) == 0) ? root : ImGuiID(next(i) + 1), int(next(900)) - 100, int(next(900)),
                    next(3) == 0 ? ""
                    : next(2)    ? " Split=X"
                                 : " Split=Y",
                    TabIdOfWindow(ImHashStr("ABC" + next(3))));
      text += piece;
      if (next(6) == 0) junk();
    }
    LoadLayout(text);
    Frames(2);
    ExpectConsistentTree();
    const std::string saved = Saved();
    std::map<std::string, ImGuiID> before;
    for (const char *n : {"A", "B", "C"}) before[n] = NodeOf(n);
    LoadLayout(saved);
    for (const char *n : {"A", "B", "C"}) EXPECT_EQ(NodeOf(n), before[n]) << n << "\n" << text;
    Frames(1);
    ExpectConsistentTree();
    if (HasFailure()) return;
  }
}

TEST(DockHost, LeavesRoomForToolbarAndStatusBar) {
  ImGuiContext *context = ImGui::CreateContext();
  ImGui::GetIO().DisplaySize = ImVec2(1000, 700);
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  ImGui::GetIO().Fonts->AddFontDefault();
  EnableDocking();
  // The main menu bar takes its height off the work area from the next frame on.
  float menu_bar_height = 0;
  for (float dpi : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(dpi);
    for (int frame = 0; frame < 2; ++frame) {
      ImGui::NewFrame();
      if (ImGui::BeginMainMenuBar()) {
        menu_bar_height = ImGui::GetWindowSize().y;
        ImGui::EndMainMenuBar();
      }
      const HostArea area = HostRect(ImGui::GetMainViewport(), menu_bar_height, dpi);
      BeginHost(area.pos, area.size);
      ImGuiWindow *host = ImGui::GetCurrentWindow();
      EXPECT_STREQ(host->Name, "Emberloom Docspace");
      EXPECT_EQ(host->Flags & 0x322A7, 0x322A7);
      EndHost();
      ImGui::EndFrame();
    }
    Node *root = FindNode(CurrentDock(), HostDockSpaceId());
    ASSERT_NE(root, nullptr);
    ASSERT_GT(menu_bar_height, 0);
    EXPECT_FLOAT_EQ(root->rect.Min.x, 0);
    EXPECT_FLOAT_EQ(root->rect.Max.x, 1000);
    EXPECT_FLOAT_EQ(root->rect.Min.y, menu_bar_height + 38 * dpi);
    EXPECT_FLOAT_EQ(root->rect.Max.y, 700 - 38 * dpi);
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace dock
}  // namespace emb_editor
