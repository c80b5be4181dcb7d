// The Insights window drawn for real: the interface renderer on a validated
// lavapipe device (under Xvfb), the editor's fonts, icons and theme, and the
// document of a small emitter. The frame is kept as "insights_window.png"
// beside the tests. Its pixels show the rebuild frame empty, the document's
// heading and underlined links, and the source toggle in the top right
// corner only while the mouse is over the window; nothing breaks validation.
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image.h>

#include <memory>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/resource_package.h"
#include "emberloom.h"
#include "graphs/graph_sets_internal.h"
#include "help/help_internal.h"
#include "history/history.h"
#include "insights/insights_window.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "orzo/context/context_fixture.h"
#include "support/offscreen_image.h"
#include "support/png_writer.h"
#include "support/shader_modules.h"
#include "ui/imgui_renderer.h"
#include "ui/theme.h"

namespace {

using emb_editor::help::MarkdownTraceItem;

// The fixture brings up the device, the interface renderer, the fonts and an editor holding one
// effect and one emitter, then draws a single window over the whole image. Each Frame call runs
// one interface frame and returns its pixels, while a trace callback collects in items_ the
// rectangles of the document's pieces. The test takes its places to look from those rectangles and
// counts pixels there. The window's state lives in state_ across calls, so the order of frames
// matters: the first builds the document and a later one shows it.
constexpr uint32_t kWidth = 720, kHeight = 640;
constexpr const char *kLato = "/usr/share/fonts/truetype/lato/";

class InsightsWindowScreenshot : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested again here.
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display; run under xvfb-run";
    ASSERT_NE(emb_InitialiseMemory(16u << 20, nullptr), nullptr);
    // Set only once the start has succeeded, so that TearDown ends the runtime only if it is
    // running.
    runtime_ = true;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_ = Headless();
    ASSERT_NE(context_, nullptr) << Log();
    vertex_ = LoadShaderModule(device_, "imgui.vert", ORZO_SHADER_VERTEX);
    fragment_ = LoadShaderModule(device_, "imgui.frag", ORZO_SHADER_FRAGMENT);
    ASSERT_EQ(orzo_imgui_Initialise(context_, &ui_, vertex_, fragment_, nullptr), 1) << Log();
    // TearDown destroys the renderer and frees the two shaders only when this is set.
    ui_ready_ = true;
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // Without a file name ImGui neither loads nor saves window settings, so an earlier run cannot
    // change the picture.
    io.IniFilename = nullptr;
    // A fixed step keeps the frames independent of the real clock; ImGui wants a positive value
    // here.
    io.DeltaTime = 1.0f / 60;
    ImFont *regular = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Regular.ttf").c_str(), 18);
    // This skip leaves before editor_, library_ and target_ exist, which is why TearDown copes
    // with each of them being null.
    if (!regular) GTEST_SKIP() << "fonts-lato is not installed";
    io.FontDefault = regular;
    // The icons merged into the default font, as the editor does.
    emb_editor::SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
    ASSERT_TRUE(emb_editor::ReadPackageFile("fonts/Lucide.ttf", "", &icon_font_));
    // A range is a first and last code, and 0 ends the list. ImGui keeps the pointer rather than a
    // copy, hence static.
    static const ImWchar kIcons[] = {0xF000, 0xF6A6, 0};
    ImFontConfig icons;
    // Merging adds the glyphs to the font added last, so this block must stay directly after
    // Lato-Regular. The fonts added further down get no icons.
    icons.MergeMode = true;
    // The atlas reads the bytes from icon_font_ and does not free them, so the vector is a member
    // that outlives this function.
    icons.FontDataOwnedByAtlas = false;
    icons.GlyphOffset = ImVec2(0, 2);
    icons.GlyphRanges = kIcons;
    io.Fonts->AddFontFromMemoryTTF(icon_font_.data(), int(icon_font_.size()), 18, &icons);

    editor_ = std::make_unique<emb_editor::Editor>();
    emb_editor::Editor &e = *editor_;
    e.selection.registry = &e.descriptors;
    emb_editor::ApplyEditorTheme(&e);
    emb_editor::help::HelpSystem &help = e.help_system;
    help.editor = &e;
    help.italic_font = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Italic.ttf").c_str(), 18);
    help.bold_font = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 18);
    ImFont *h1 = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 28);
    ImFont *h2 = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 23);
    help.SetUpMarkdown(h1, h2, help.bold_font);

    BuildLibrary();
    target_ = std::make_unique<OffscreenImage>(device_, kWidth, kHeight);
    // The callback captures the fixture; TearDown removes it first, before anything it could reach
    // is destroyed.
    emb_editor::help::SetMarkdownTrace([this](const MarkdownTraceItem &item) { items_.push_back(item); });
  }

  // This also runs after a skip or a failed assertion halfway through SetUp, so the steps check
  // what was really created. The order is the reverse of the dependencies: trace, window state,
  // editor, library, graphics objects, context and finally the runtime.
  void TearDown() override {
    emb_editor::help::SetMarkdownTrace(nullptr);
    emb_editor::FreeInsightsWindow(state_);
    if (editor_) {
      // The editor lets go of the library and its edit records are cleared while the descriptors
      // still exist. The library itself is freed only after the editor is gone.
      editor_->files.current.library = nullptr;
      if (library_) emb_editor::ClearEditRecords(editor_->history, library_);
    }
    editor_.reset();
    if (library_) emb_FreeLibrary(library_);
    if (device_) {
      // Submitted work may still use the image, the renderer's buffers or the shaders, so the
      // device must be idle before they are released.
      orzo_WaitForIdleDevice(device_);
      target_.reset();
      if (ui_ready_) {
        orzo_imgui_Destroy(&ui_);
        orzo_FreeShader(vertex_);
        orzo_FreeShader(fragment_);
      }
    }
    emb_editor::CloseResourcePackage();
    emb_editor::SetResourcePackagePath("resources.pkg");
    ContextTest::TearDown();
    if (runtime_) emb_EndEmberloom();
  }

  // Creates a descriptor and links it under the parent, or as a root of the library when the
  // parent is null. The uid comes from incrementing the library's counter first: a counter at 4
  // gives uid 5. The path index is refreshed last, when name and parent are both in place.
  emb_effect_descriptor *Attach(emb_effect_descriptor *parent, emb_descriptor_type type, const char *name) {
    emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
    d->name.Set(name);
    d->library = library_;
    d->uid = uint32_t(++library_->next_uid);
    if (parent) {
      parent->children.push_back(d);
      d->parent = parent;
      emb__reindex_children(parent);
    } else {
      library_->roots.push_back(d);
      emb__reindex_library(library_);
    }
    emb__update_library_path_index(library_);
    return d;
  }

  // An effect with one area emitter whose particles grow over their life.
  void BuildLibrary() {
    library_ = emb_CreateLibrary();
    ASSERT_NE(library_, nullptr);
    effect_ = Attach(nullptr, embDescriptorType_effect, "Fire");
    // The init calls receive only the descriptor, so the indices of its graph sets must be
    // assigned before them.
    effect_->core.graph_set_index = emb__add_graph_set(library_, embGraphSetKind_effect);
    effect_->core.transform_graph_set_index = emb__add_transform_graphs(library_);
    effect_->core.spawn_controls_index = emb__allocate_spawn_controls(library_);
    ASSERT_TRUE(emb__init_effect_graphs(effect_, true));
    ASSERT_TRUE(emb__init_transform_graphs(effect_, true));
    emitter_ = Attach(effect_, embDescriptorType_emitter, "Sparks");
    emitter_->core.graph_set_index = emb__add_graph_set(library_, embGraphSetKind_emitter);
    emitter_->core.transform_graph_set_index = emb__add_transform_graphs(library_);
    emitter_->core.properties_index = emb__allocate_emitter_properties(library_);
    emitter_->core.spawn_controls_index = emb__allocate_spawn_controls(library_);
    emitter_->core.particle_properties_index = emb__allocate_particle_properties(library_);
    ASSERT_TRUE(emb__init_emitter_graphs(emitter_, true));
    ASSERT_TRUE(emb__init_transform_graphs(emitter_, true));
    // The spawn controls are found through the descriptor, which works only after
    // spawn_controls_index has been set.
    emb__get_spawn_controls(emitter_)->emission_type = embEmissionType_area;
    emb_editor::Editor &e = *editor_;
    e.files.current.library = library_;
    emb_editor::IndexLibraryForEditing(e.history, library_);
    e.descriptors.Add(effect_);
    e.descriptors.Add(emitter_);
    // The selection decides which document is built; with the emitter selected its heading starts
    // with "Sparks".
    e.selection.selected_item.Set(emitter_);
  }

  std::vector<uint32_t> Frame(ImVec2 mouse) {
    // The trace then describes this frame alone. Pointers returned by Find for an earlier frame
    // become invalid here.
    items_.clear();
    // The event is queued before NewFrame, which applies it, so the position already counts in
    // this frame.
    ImGui::GetIO().AddMousePosEvent(mouse.x, mouse.y);
    ImGui::NewFrame();
    // With the window at the origin and as large as the image, window coordinates are also pixel
    // coordinates.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    emb_editor::DrawInsightsWindow(*editor_, state_);
    ImGui::Render();
    // Render has completed the draw lists by now, and textures and vertices must be uploaded
    // before the commands that use them are recorded.
    orzo_imgui_UpdateTextures(&ui_);
    orzo_imgui_UploadDrawData(&ui_);
    const float clear[4] = {0, 0, 0, 1};
    return target_->Render(
        context_, [&](orzo_command_list &list) { orzo_imgui_RecordMainViewport(&list, &ui_); }, clear);
  }

  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // pointer refers into items_ and lasts until the next Frame.
  const MarkdownTraceItem *Find(const std::string &prefix) const {
    for (const MarkdownTraceItem &item : items_)
      if (item.kind == MarkdownTraceItem::kText && item.text.rfind(prefix, 0) == 0) return &item;
    return nullptr;
  }

  // Pixels of the rectangle unlike the window's background colour.
  static size_t Ink(const std::vector<uint32_t> &pixels, uint32_t background, int x0, int y0, int x1, int y1) {
    size_t ink = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint32_t p = pixels[size_t(y) * kWidth + size_t(x)];
        // The differences of the three channels are summed: 20 in each gives 60 and is not
        // counted, 21, 20 and 20 give 61 and are. Faint edges thus drop out. The right and bottom
        // limits are exclusive.
        int d = std::abs(int(Red(p)) - int(Red(background))) + std::abs(int(Green(p)) - int(Green(background))) +
                std::abs(int(Blue(p)) - int(Blue(background)));
        ink += d > 60;
      }
    return ink;
  }

  bool runtime_ = false;
  orzo_context *context_ = nullptr;
  orzo_handle vertex_{}, fragment_{};
  orzo_imgui ui_{};
  bool ui_ready_ = false;
  std::unique_ptr<OffscreenImage> target_;
  std::unique_ptr<emb_editor::Editor> editor_;
  emb_editor::InsightsWindowState state_;
  emb_effect_library *library_ = nullptr;
  emb_effect_descriptor *effect_ = nullptr, *emitter_ = nullptr;
  std::vector<MarkdownTraceItem> items_;
  std::vector<uint8_t> icon_font_;
};

TEST_F(InsightsWindowScreenshot, TheDocumentWithItsLinksAndTheFloatingToggle) {
  const ImVec2 inside(kWidth / 2.0f, kHeight - 40.0f), outside(-100, -100);
  std::vector<uint32_t> rebuild = Frame(inside);
  EXPECT_TRUE(items_.empty()) << "the rebuild frame draws no document";
  // The middle pixel, at column 360 and row 320, is sampled while the window is empty, so no text
  // can be mistaken for the background.
  const uint32_t background = rebuild[size_t(kHeight / 2) * kWidth + kWidth / 2];
  // Below the title bar the window is empty.
  const int content_top = int(ImGui::GetFrameHeight()) + 4;
  EXPECT_EQ(Ink(rebuild, background, 4, content_top, int(kWidth) - 4, int(kHeight) - 4), 0u) << "nor anything else";

  // The mouse has not moved, so what differs from the first frame comes from the state kept in
  // state_.
  std::vector<uint32_t> pixels = Frame(inside);
  std::vector<uint32_t> opaque = pixels;
  // Alpha is forced to 255 in a copy, so that viewers show the PNG without transparency; the
  // checks go on using the untouched pixels.
  for (uint32_t &p : opaque) p |= 0xFF000000u;
  stbi_write_png((std::string(EMB_TEST_OUTPUT_DIR) + "/insights_window.png").c_str(), kWidth, kHeight, 4, opaque.data(),
                 kWidth * 4);

  const MarkdownTraceItem *heading = Find("Sparks - Emitter Insights");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->element, emb_editor::help::kMarkdownHeading);
  EXPECT_GT(Ink(pixels, background, int(heading->min.x), int(heading->min.y), int(heading->max.x), int(heading->max.y)),
            100u)
      << "the heading is drawn";
  // A link: underlined across its width.
  const MarkdownTraceItem *link = nullptr;
  // The last match wins. The limit of 638 keeps the row at max.y, read below, within the 640 rows.
  for (const MarkdownTraceItem &item : items_)
    if (item.element == emb_editor::help::kMarkdownLink && item.max.y < kHeight - 2) link = &item;
  ASSERT_NE(link, nullptr);
  size_t underline = 0;
  // Walks one pixel row along the link's lower edge and counts the columns that are bright there.
  for (float x = link->min.x; x < link->max.x; ++x) {
    uint32_t p = pixels[size_t(link->max.y) * kWidth + size_t(x)];
    underline += Red(p) + Green(p) + Blue(p) > 60;
  }
  // A link 100 pixels wide needs more than 80 bright columns, which separate letters touching the
  // row would hardly reach.
  EXPECT_GT(underline, size_t((link->max.x - link->min.x) * 0.8f)) << "the link is underlined";

  // The toggle: in the top right corner while the mouse is inside, gone
  // when it leaves (the heading's line lies left of it).
  const int corner_x = int(kWidth) - 48, corner_y0 = int(heading->min.y) - 6, corner_y1 = int(heading->min.y) + 30;
  EXPECT_GT(Ink(pixels, background, corner_x, corner_y0, int(kWidth) - 2, corner_y1), 20u);
  // The corner's limits were copied into integers before this call, which clears the items that
  // heading points to.
  std::vector<uint32_t> away = Frame(outside);
  EXPECT_EQ(Ink(away, background, corner_x, corner_y0, int(kWidth) - 2, corner_y1), 0u);
}

}  // namespace
