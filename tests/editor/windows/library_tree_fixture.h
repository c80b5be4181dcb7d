// Test fixture of the library tree: a fresh runtime, a headless toolkit
// context and an editor whose frame has the library windows and the frame
// work joined, with a library read from library text and indexed for
// editing the way an open does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_work.h"
#include "editor/ui/ui_harness.h"
#include "files/file_jobs_internal.h"
#include "io/io_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "support/runtime_fixture.h"
#include "windows/library_tree.h"

// Builds a working editor around small libraries written as text, so that tree commands can be
// called directly or through simulated frames. SetUp joins the selection operations to the
// editor's own state before a test calls Load. Load parses the blocks made by Effect and Folder
// and either registers the result as the open library or keeps it as the import. The name helpers
// then turn the descriptor tree into string lists to compare, and TearDown takes everything down
// while the pointers in use are still valid.
class LibraryTreeTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ui.Start();
    emb_editor::Editor &e = editor();
    e.selection_ops.selection = &e.selection;
    e.selection_ops.history = &e.history;
    e.selection_ops.cameras = &e.cameras;
    e.selection_ops.registry = &e.descriptors;
    e.selection_ops.seam = &e.selection_seam;
    e.files.history = &e.history;
    emb_editor::JoinFrameWorkToEditor(e);
    emb_editor::JoinLibraryWindowsToEditor(e);
  }

  // Cached pointers and registry entries go first, while the items they name still exist. The
  // documents follow, then the toolkit holding the editor, then the runtime. The import is freed
  // without a history because Load does not index it there.
  void TearDown() override {
    emb_editor::Editor &e = editor();
    emb_editor::ForgetLibraryTreeState(e, false);
    e.selection.ForgetPointers();
    e.descriptors.Clear();
    emb_editor::FreeDocument(e.files.imported, nullptr);
    emb_editor::FreeDocument(e.files.current, &e.history);
    ui.Stop();
    RuntimeTest::TearDown();
  }

  emb_editor::Editor &editor() { return *ui.editor; }

  // Effect blocks: "A:a1,a2" is effect A with emitters a1 and a2.
  static std::string Effect(const std::string &shape) {
    // For "A:a1,a2" the rest is "a1,a2", so at goes 0, 3, 6 and two emitters come out. Without a
    // colon the effect has none; "A:" gives one with an empty name.
    const size_t colon = shape.find(':');
    std::string text = "16776960\nname=" + shape.substr(0, colon) + "\n";
    if (colon != std::string::npos) {
      std::string rest = shape.substr(colon + 1);
      for (size_t at = 0; at <= rest.size();) {
        size_t comma = rest.find(',', at);
        if (comma == std::string::npos) comma = rest.size();
        text += "16776962\nname=" + rest.substr(at, comma - at) + "\n16776963\n";
        at = comma + 1;
      }
    }
    return text + "16776961\n";
  }
  static std::string Folder(const std::string &name, const std::vector<std::string> &effects) {
    std::string text = "16776973\nname=" + name + "\n";
    for (const std::string &e : effects) text += Effect(e);
    return text + "16776974\n";
  }

  // Reads the library text into a new library and makes it the open one.
  emb_effect_library *Load(const std::string &blocks, bool import = false) {
    const std::string text = "library_version=3\nfile_version=7\n" + blocks + "16776972\n";
    emb_effect_library *library = emb_CreateLibrary();
    EXPECT_NE(library, nullptr);
    emb__read_library_text(library, text.data(), text.size(), 7, nullptr, nullptr, nullptr, nullptr);
    emb_editor::Editor &e = editor();
    // An import returns before the indexing, so Load gives its items no edit history or registry
    // entry.
    if (import) {
      e.files.imported.library = library;
      e.files.import_window = true;
      return library;
    }
    e.files.current.library = library;
    emb_editor::IndexLibraryForEditing(e.history, library);
    emb_editor::EnsureInitialRevisions(e.history, library);
    for (emb_effect_descriptor *root : library->roots) Register(root);
    return library;
  }

  // Walks depth first; an item whose editor_id is 0 is skipped, but its children are still
  // visited.
  void Register(emb_effect_descriptor *item) {
    if (item->editor_id) editor().descriptors.Add(item);
    for (emb_effect_descriptor *child : item->children) Register(child);
  }

  emb_effect_descriptor *Item(const char *path) { return emb_GetEffectFromPath(editor().files.current.library, path); }

  // Selection by a click on the item's row.
  void Select(emb_effect_descriptor *item) {
    emb_editor::SelectTreeItem(editor(), item);
    editor().selection.selected_item.Set(item);
    // With the latch cleared, a command called next runs as on a fresh press.
    editor().frame.action_latch = 0;
  }

  std::vector<std::string> Names(const std::vector<emb_effect_descriptor *> &items) {
    std::vector<std::string> names;
    for (const emb_effect_descriptor *d : items) names.push_back(d->name.c_str());
    return names;
  }
  // Hidden items are left out because a cut hides an item and keeps it in the tree.
  std::vector<std::string> RootNames() {
    std::vector<emb_effect_descriptor *> roots;
    for (emb_effect_descriptor *d : editor().files.current.library->roots)
      if (!(d->property_flags & embPropertyFlag_hidden)) roots.push_back(d);
    return Names(roots);
  }
  std::vector<std::string> ChildNames(emb_effect_descriptor *parent) {
    std::vector<emb_effect_descriptor *> children;
    for (emb_effect_descriptor *d : parent->children)
      if (!(d->property_flags & embPropertyFlag_hidden)) children.push_back(d);
    return Names(children);
  }
  std::vector<std::string> Visible() { return Names(editor().selection_ops.visible_items); }

  UiHarness ui;
};
