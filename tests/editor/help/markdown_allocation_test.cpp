// The markdown view draws a whole page every frame without allocating: once
// the toolkit's buffers have grown in the first frames, drawing a help page
// again makes no heap allocation, neither of its own nor in the toolkit.
#include <atomic>
#include <cstdlib>
#include <new>

#include "markdown_test_support.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

void *counted_toolkit_alloc(size_t size, void *) {
  if (g_counting) ++g_allocations;
  return std::malloc(size);
}
void counted_toolkit_free(void *block, void *) { std::free(block); }

}  // namespace

// The replacements take their blocks from malloc, so free is their match;
// GCC cannot see that through the replaced operator new and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t size) {
  if (g_counting) ++g_allocations;
  if (void *block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, size_t) noexcept { std::free(block); }
void operator delete[](void *block, size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

class MarkdownAllocation : public help_test::MarkdownContext {
 protected:
  void SetUp() override {
    ImGui::SetAllocatorFunctions(counted_toolkit_alloc, counted_toolkit_free, nullptr);
    MarkdownContextT::SetUp();
    emb_editor::help::SetMarkdownTrace(nullptr);  // the trace itself copies text
  }
  void TearDown() override {
    MarkdownContextT::TearDown();
    ImGui::SetAllocatorFunctions(nullptr, nullptr, nullptr);
  }

  // Allocations made by the view while it draws the text in one frame.
  int CountedFrame(const std::string &text) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, 780));
    ImGui::Begin("View", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    g_allocations = 0;
    g_counting = true;
    emb_editor::help::RenderMarkdown(text.data(), text.size(), help_.config);
    g_counting = false;
    ImGui::End();
    ImGui::Render();
    AnswerTextureRequests();
    return g_allocations;
  }
};

TEST_F(MarkdownAllocation, ARepeatedPageDrawsWithoutAllocating) {
  const std::string page =
      "# Forces\n\nA particle emitter can carry up to eight [forces](emitter_forces) that act on its particles:\n"
      "  * Wind pushes particles in one direction, *gently* or **hard**.\n"
      "    * Attract pulls them towards a point, or pushes them away, and this item is long enough to wrap.\n"
      "***\n![picture](docs/images/none.png)\nSee [Particle Noise](help_particle_noise) and _more_.";
  for (int i = 0; i < 4; ++i) CountedFrame(page);  // buffers and glyphs grow here
  EXPECT_EQ(CountedFrame(page), 0);
  EXPECT_EQ(CountedFrame(page), 0);
}

}  // namespace
