// The markdown view's cost per frame: one help page, and every help page of
// the editor, parsed and drawn into a headless toolkit frame (the toolkit's
// own frame work is measured apart, so the difference is the view).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "help/help.h"

namespace {

// The pages of the source tree: beside this file, or above the build tree
// that holds the program.
std::string DocsFolder() {
  namespace fs = std::filesystem;
  // The error_code overloads report a failed lookup instead of throwing. If the link cannot be
  // read, exe stays empty and the second candidate below shrinks to the relative path docs/help,
  // the same as the third.
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // The first folder that holds forces.md wins, so an existing docs/help without that page is
  // passed over.
  for (fs::path folder : {fs::path(__FILE__).parent_path().parent_path() / "docs" / "help",
                          exe.parent_path().parent_path().parent_path() / "docs" / "help", fs::path("docs/help")})
    if (fs::exists(folder / "forces.md", error)) return folder.string();
  return "";
}
const char *kLato = "/usr/share/fonts/truetype/lato/";

std::vector<std::string> ReadPages() {
  std::vector<std::string> pages;
  const std::string docs = DocsFolder();
  uint32_t count = 0;
  // The topic table sets the order of the pages, so pages[i] belongs to table[i].
  const emb_editor::help::HelpTopicSpec *table = emb_editor::help::HelpTopicTable(&count);
  for (uint32_t i = 0; i < count; ++i) {
    std::ifstream file(docs + "/" + table[i].file);
    std::stringstream text;
    // A file that did not open inserts nothing, and its page is pushed as an empty string, which
    // keeps the indices in step with the table. The stream is new for each page, so a failed
    // insertion does not carry over.
    text << file.rdbuf();
    pages.push_back(text.str());
  }
  return pages;
}

struct Toolkit {
  Toolkit() {
    context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // With this flag ImGui hands its texture requests over in the draw data, and Frame has to
    // answer them.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(1280, 4000);
    io.DeltaTime = 1.0f / 60;
    // A null name keeps ImGui from reading or writing a settings file, so no disk access or saved
    // window state enters the figures.
    io.IniFilename = nullptr;
    ImFont *regular = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Regular.ttf").c_str(), 18);
    if (regular) io.FontDefault = regular;
    help.bold_font = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 18);
    help.italic_font = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Italic.ttf").c_str(), 18);
    ImFont *h1 = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 28);
    ImFont *h2 = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 23);
    help.SetUpMarkdown(h1, h2, help.bold_font);
  }
  // The fonts belong to the context's atlas, so the font pointers kept in help end with it.
  ~Toolkit() { ImGui::DestroyContext(context); }

  // Draws pages first to first + count - 1 into one window; the range must lie inside pages. With
  // a count of 0 the window is still opened and closed, which gives the toolkit's own cost.
  void Frame(const std::vector<std::string> &pages, size_t first, size_t count) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 4000));
    ImGui::Begin("Help", nullptr, ImGuiWindowFlags_NoDecoration);
    for (size_t i = first; i < first + count; ++i)
      emb_editor::help::RenderMarkdown(pages[i].data(), pages[i].size(), help.config);
    ImGui::End();
    // Render completes the draw data, so the texture list can be read only after it.
    ImGui::Render();
    for (ImTextureData *tex : *ImGui::GetDrawData()->Textures) {
      // Nothing is sent to a graphics device, so any id other than the invalid one serves. The id
      // has to be set first, because SetStatus below ends the WantCreate state that this test
      // reads.
      if (tex->Status == ImTextureStatus_WantCreate) tex->SetTexID(static_cast<ImTextureID>(7));
      if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates)
        tex->SetStatus(ImTextureStatus_OK);
      if (tex->Status == ImTextureStatus_WantDestroy) {
        tex->SetTexID(ImTextureID_Invalid);
        tex->SetStatus(ImTextureStatus_Destroyed);
      }
    }
  }

  ImGuiContext *context = nullptr;
  emb_editor::help::HelpSystem help;
};

void Run(benchmark::State &state, size_t count) {
  std::vector<std::string> pages = ReadPages();
  // A missing docs folder still gives one empty string per topic, hence the look at the first
  // page's text as well as at the list. After SkipWithError the timing loop must not be entered,
  // so the function returns.
  if (pages.empty() || pages[0].empty()) {
    state.SkipWithError("the help pages (docs/help) were not found");
    return;
  }
  Toolkit toolkit;
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += pages[i].size();
  // Untimed frames first: they create the window, bake the glyphs in use and answer the first
  // texture requests, which would otherwise fall into the measured frames.
  for (int i = 0; i < 3; ++i) toolkit.Frame(pages, 0, count);
  for (auto _ : state) toolkit.Frame(pages, 0, count);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_EmptyToolkitFrame(benchmark::State &state) { Run(state, 0); }
void BM_OneHelpPage(benchmark::State &state) { Run(state, 1); }
// Reads pages[0] to pages[65], so the topic table must list at least 66 pages.
void BM_EveryHelpPage(benchmark::State &state) { Run(state, 66); }

BENCHMARK(BM_EmptyToolkitFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneHelpPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryHelpPage)->Unit(benchmark::kMicrosecond);

}  // namespace
