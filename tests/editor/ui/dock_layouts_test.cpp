// Window layouts: the rewrite of older ini texts ("Shapes" became "Images"),
// the named layouts of "window_layouts.dat" and the first start, the switch
// to a requested layout that rewrites "imgui.ini", the user's "imgui.ini"
// at start-up, and the shipped layouts placing every editor window.

// The toolkit's vector operators, which the dock layer's internal header uses.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/resource_package.h"
#include "app/window_layouts.h"
#include "package/package_internal.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"
#include "ui/dock/dock_internal.h"

namespace emb_editor {
namespace {

std::string SelectedTab(const char *window) {
  char text[32];
  std::snprintf(text, sizeof text, "Selected=0x%08X", ImHashStr("#TAB", 0, ImHashStr(window, 0, 0)));
  return text;
}

std::string Migrated(std::string text) {
  MigrateLayoutIni(text.data(), text.size());
  return text;
}

TEST(MigrateLayoutIni, RenamesTheImageWindowOfOlderTexts) {
  const std::string old_text =
      "[Window][Shapes]\nPos=0,0\n\n[Window][Shapes]\nSize=3,3\n\n[Docking][Data]\n"
      "  DockNode ID=0x00000004 Parent=0x00000001 " +
      SelectedTab("Shapes") + "\n";
  const std::string text = Migrated(old_text);
  EXPECT_EQ(text.size(), old_text.size());
  EXPECT_EQ(text.find("Shapes"), std::string::npos);
  EXPECT_EQ(text,
            "[Window][Images]\nPos=0,0\n\n[Window][Images]\nSize=3,3\n\n[Docking][Data]\n"
            "  DockNode ID=0x00000004 Parent=0x00000001 " +
                SelectedTab("Images") + "\n");
}

TEST(MigrateLayoutIni, LeavesCurrentAndUnrelatedTextsAlone) {
  struct Case {
    const char *what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"already current, even with an old section left",
       "[Window][Images]\n\n[Window][Shapes]\n" + SelectedTab("Shapes")},
      {"no image window at all", "[Window][Preview]\nPos=1,2\n"},
      {"a section name that only starts alike", "[Window][Shapes2]x"},
      {"empty", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Migrated(c.text), c.text);
  }
}

TEST(MigrateLayoutIni, StaysWithinTheBytesItIsGiven) {
  // A text cut inside a section name, followed by bytes that are not its own.
  std::string buffer = "[Window][Shap" + std::string("es]") + "[Window][Shapes]";
  MigrateLayoutIni(buffer.data(), 13);
  EXPECT_EQ(buffer, "[Window][Shapes][Window][Shapes]");
  MigrateLayoutIni(buffer.data(), 16);
  EXPECT_EQ(buffer, "[Window][Images][Window][Shapes]");
  MigrateLayoutIni(nullptr, 10);  // nothing to do, no crash
}

// The editor's layout work in a scratch user folder, with a resource package
// of our own making or the one the build makes.
class WindowLayouts : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    editor_.SetDefaultSettings();
    editor_.layout_ini_path = folder_.File("imgui.ini");
  }
  void TearDown() override {
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    CloseResourcePackage();
    SetResourcePackagePath("resources.pkg");
    editor_.Shutdown();
    RuntimeTest::TearDown();
  }

  void WritePackage(const std::vector<std::pair<std::string, std::string>> &layouts) {
    emb_package *layouts_package = emb__create_package(folder_.File("layouts.dat").c_str());
    for (const auto &l : layouts)
      emb__add_package_data(layouts_package, l.first.c_str(), l.second.data(), l.second.size());
    ASSERT_TRUE(emb__save_package_file(layouts_package));
    emb__free_package(layouts_package);
    const std::string dat = ReadFile(folder_.File("layouts.dat"));
    emb_package *resources = emb__create_package(folder_.File("resources.pkg").c_str());
    emb__add_package_data(resources, "window_layouts.dat", dat.data(), dat.size());
    ASSERT_TRUE(emb__save_package_file(resources));
    emb__free_package(resources);
    CloseResourcePackage();
    SetResourcePackagePath(folder_.File("resources.pkg"));
  }
  static std::string ReadFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
  }
  void StartToolkit() {
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    dock::EnableDocking();
  }
  // One frame as the editor's frame builds it: the switch, then the host
  // and the windows.
  void Frame(const std::vector<const char *> &windows) {
    editor_.ApplyRequestedLayout();
    ImGui::NewFrame();
    const dock::HostArea area = dock::HostRect(ImGui::GetMainViewport(), 0.0f, 1.0f);
    dock::BeginHost(area.pos, area.size);
    for (const char *name : windows) {
      shown_[name] = dock::Begin(name);
      dock::End();
    }
    dock::EndHost();
    ImGui::EndFrame();
  }

  static std::string OneWindowLayout(const char *window) {
    const ImGuiID root = ImHashStr("EMBDock", 0, ImHashStr("Emberloom Docspace"));
    char text[300];
    std::snprintf(text, sizeof text, "[Window][%s]\nDockId=0x%08X,0\n\n[Docking][Data]\nDockSpace ID=0x%08X\n\n",
                  window, root, root);
    return text;
  }

  ScratchFolder folder_{"emb_layouts"};
  Editor editor_;
  std::map<std::string, bool> shown_;
};

TEST_F(WindowLayouts, FirstStartAppliesTheFirstLayoutAndWritesImguiIni) {
  WritePackage({{"Modern", OneWindowLayout("Preview")}, {"Other", OneWindowLayout("History")}});
  editor_.LoadWindowLayouts();
  ASSERT_EQ(editor_.window_layouts.size(), 2u);
  EXPECT_STREQ(editor_.window_layouts[0].name.c_str(), "Modern");
  EXPECT_STREQ(editor_.window_layouts[1].name.c_str(), "Other");
  EXPECT_STREQ(editor_.requested_layout.c_str(), "Modern");

  StartToolkit();
  editor_.LoadLayoutIni();  // no file yet: nothing happens
  Frame({"Preview", "History"});
  EXPECT_EQ(editor_.requested_layout.length(), 0u);
  EXPECT_NE(dock::NodeOf("Preview"), 0u);
  EXPECT_EQ(dock::NodeOf("History"), 0u);
  const std::string written = ReadFile(editor_.layout_ini_path);
  EXPECT_NE(written.find("[Window][Preview]\n"), std::string::npos) << written;
  EXPECT_NE(written.find("DockId=0x"), std::string::npos) << written;
  EXPECT_NE(written.find("[Docking][Data]"), std::string::npos) << written;
}

TEST_F(WindowLayouts, AnExistingImguiIniMeansNoFirstStartLayout) {
  WritePackage({{"Modern", OneWindowLayout("Preview")}});
  WriteFile(editor_.layout_ini_path, OneWindowLayout("History"));
  editor_.LoadWindowLayouts();
  EXPECT_EQ(editor_.requested_layout.length(), 0u);
  StartToolkit();
  editor_.LoadLayoutIni();
  Frame({"Preview", "History"});
  EXPECT_NE(dock::NodeOf("History"), 0u);
  EXPECT_EQ(dock::NodeOf("Preview"), 0u);
}

TEST_F(WindowLayouts, SwitchLoadsTheNamedLayoutAndRewritesImguiIni) {
  WritePackage({{"Modern", OneWindowLayout("Preview")}, {"Other", OneWindowLayout("History")}});
  WriteFile(editor_.layout_ini_path, "[Window][Preview]\nPos=5,5\nSize=50,50\n\n");
  editor_.LoadWindowLayouts();
  StartToolkit();
  editor_.LoadLayoutIni();
  Frame({"Preview", "History"});
  EXPECT_EQ(dock::NodeOf("History"), 0u);

  editor_.RequestWindowLayout("Other");
  Frame({"Preview", "History"});
  Frame({"Preview", "History"});
  EXPECT_NE(dock::NodeOf("History"), 0u);
  EXPECT_EQ(dock::NodeOf("Preview"), 0u);  // the loaded layout replaces the arrangement
  EXPECT_TRUE(shown_["History"]);
  const std::string written = ReadFile(editor_.layout_ini_path);
  EXPECT_NE(written.find("[Window][History]"), std::string::npos) << written;

  // A name the map lacks is dropped; nothing is loaded or written.
  WriteFile(editor_.layout_ini_path, "untouched");
  editor_.RequestWindowLayout("Nonexistent");
  Frame({"Preview", "History"});
  EXPECT_EQ(editor_.requested_layout.length(), 0u);
  EXPECT_EQ(ReadFile(editor_.layout_ini_path), "untouched");
  EXPECT_NE(dock::NodeOf("History"), 0u);
}

// A save writes a new "imgui.ini" and moves it over the old one, never
// rewriting the old file in place (a save cut short would leave it
// truncated): a second name of the old file keeps the old text.
TEST_F(WindowLayouts, ASaveReplacesImguiIniWhole) {
  WritePackage({{"Modern", OneWindowLayout("Preview")}, {"Other", OneWindowLayout("History")}});
  const std::string old_text = OneWindowLayout("Preview");
  WriteFile(editor_.layout_ini_path, old_text);
  const std::string second_name = folder_.File("imgui.ini.link");
  ASSERT_EQ(link(editor_.layout_ini_path.c_str(), second_name.c_str()), 0);
  editor_.LoadWindowLayouts();
  StartToolkit();
  editor_.LoadLayoutIni();
  Frame({"Preview", "History"});
  editor_.RequestWindowLayout("Other");
  Frame({"Preview", "History"});
  EXPECT_NE(ReadFile(editor_.layout_ini_path).find("[Window][History]"), std::string::npos);
  EXPECT_EQ(ReadFile(second_name), old_text);

  // The same for the saves the toolkit asks for.
  std::remove(second_name.c_str());
  ASSERT_EQ(link(editor_.layout_ini_path.c_str(), second_name.c_str()), 0);
  const std::string before = ReadFile(editor_.layout_ini_path);
  ImGui::GetIO().WantSaveIniSettings = true;
  ASSERT_TRUE(editor_.SaveLayoutIni());
  EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings);
  EXPECT_EQ(ReadFile(second_name), before);
  EXPECT_EQ(ReadFile(editor_.layout_ini_path), ImGui::SaveIniSettingsToMemory());
}

TEST_F(WindowLayouts, OlderImguiIniLoadsWithTheImagesWindowInTheShapesPlace) {
  WritePackage({{"Modern", OneWindowLayout("Preview")}});
  const std::string old_text = OneWindowLayout("Shapes");
  WriteFile(editor_.layout_ini_path, old_text);
  editor_.LoadWindowLayouts();
  StartToolkit();
  editor_.LoadLayoutIni();
  Frame({"Images"});
  EXPECT_NE(dock::NodeOf("Images"), 0u);
  EXPECT_EQ(ReadFile(editor_.layout_ini_path), old_text);  // the file itself waits for the toolkit's next save
}

TEST_F(WindowLayouts, MissingOrDamagedLayoutsLeaveTheMapEmpty) {
  testing::internal::CaptureStdout();
  SetResourcePackagePath(folder_.File("none.pkg"));
  editor_.LoadWindowLayouts();
  EXPECT_TRUE(editor_.window_layouts.empty());
  EXPECT_EQ(editor_.requested_layout.length(), 0u);

  emb_package *resources = emb__create_package(folder_.File("resources.pkg").c_str());
  emb__add_package_data(resources, "window_layouts.dat", "EMB!not a package", 17);
  ASSERT_TRUE(emb__save_package_file(resources));
  emb__free_package(resources);
  CloseResourcePackage();
  SetResourcePackagePath(folder_.File("resources.pkg"));
  editor_.LoadWindowLayouts();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(editor_.window_layouts.empty());
  EXPECT_EQ(editor_.requested_layout.length(), 0u);
  // The first run's request for "Modern" is then dropped at the next frame.
  StartToolkit();
  editor_.RequestWindowLayout("Modern");
  Frame({});
  EXPECT_EQ(editor_.requested_layout.length(), 0u);
  EXPECT_FALSE(std::ifstream(editor_.layout_ini_path).good());
}

TEST_F(WindowLayouts, ASecondLayoutOfTheSameNameReplacesTheFirst) {
  WritePackage({{"Modern", OneWindowLayout("Preview")}, {"Other", "x"}, {"Modern", OneWindowLayout("History")}});
  editor_.LoadWindowLayouts();
  // The package itself keeps one entry per name: the later one.
  ASSERT_EQ(editor_.window_layouts.size(), 2u);
  const WindowLayout *modern = editor_.FindWindowLayout("Modern");
  ASSERT_NE(modern, nullptr);
  EXPECT_NE(modern->ini.find("History"), std::string::npos);
}

TEST_F(WindowLayouts, LoadingTheFontsTurnsDockingOnOnce) {
  ImGui::CreateContext();
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  EXPECT_FALSE(dock::DockingEnabled());
  testing::internal::CaptureStdout();
  SetResourcePackagePath(folder_.File("none.pkg"));
  editor_.fonts_folder = folder_.File("fonts/");
  editor_.LoadFonts();
  editor_.LoadFonts();  // a dpi change loads them again
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(dock::DockingEnabled());
  int handlers = 0;
  for (ImGuiSettingsHandler &handler : GImGui->SettingsHandlers)
    handlers += std::strcmp(handler.TypeName, "Docking") == 0;
  EXPECT_EQ(handlers, 1);
}

#ifdef EMB_RESOURCE_PACKAGE
// Every window of the editor, by the name it is begun with.
const char *const kEditorWindows[] = {
    "Unsaved Effect Library###effect_library_tab",
    "Import Library",
    "Graphs###graphs1",
    "Preview",
    "Export",
    "Properties",
    "Images",
    "History",
    "Help",
    "Author Notes",
    "Insights",
};

TEST_F(WindowLayouts, ShippedLayoutsPlaceEveryEditorWindowWithModernFirst) {
  SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
  editor_.LoadWindowLayouts();
  ASSERT_GE(editor_.window_layouts.size(), 2u);
  EXPECT_STREQ(editor_.window_layouts[0].name.c_str(), "Modern");
  StartToolkit();
  const std::vector<const char *> windows(std::begin(kEditorWindows), std::end(kEditorWindows));
  for (const WindowLayout &layout : editor_.window_layouts) {
    SCOPED_TRACE(layout.name.c_str());
    editor_.RequestWindowLayout(layout.name.c_str());
    Frame(windows);
    Frame(windows);
    Frame(windows);
    std::vector<ImRect> shown_rects;
    for (const char *name : kEditorWindows) {
      SCOPED_TRACE(name);
      EXPECT_NE(dock::NodeOf(name), 0u);
      EXPECT_EQ(dock::DockSpaceOf(name), ImHashStr("EMBDock", 0, ImHashStr("Emberloom Docspace")));
      if (!shown_[name]) continue;
      ImGuiWindow *window = ImGui::FindWindowByName(name);
      ASSERT_NE(window, nullptr);
      const ImRect rect = window->Rect();
      EXPECT_GE(rect.GetWidth(), 150.0f);
      EXPECT_GE(rect.GetHeight(), 100.0f);
      for (const ImRect &other : shown_rects) EXPECT_FALSE(rect.Overlaps(other));
      shown_rects.push_back(rect);
    }
    // The preview is in front of its node's tabs, and each node shows one window.
    EXPECT_TRUE(shown_["Preview"]);
    EXPECT_TRUE(shown_["Properties"]);
    EXPECT_GE(shown_rects.size(), 3u);
  }
}
#endif

}  // namespace
}  // namespace emb_editor
