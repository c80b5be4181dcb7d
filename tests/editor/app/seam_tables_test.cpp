// The editor's seams as the program joins them: the selection's seam, the
// history's refresh, the two image libraries' hosts and the host of the
// queued library operations each carry the editor's table with every entry
// filled (an empty entry would quietly do nothing), and their context is
// this editor, so a call through the seam lands on it.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "app/frame_work.h"
#include "editor/app/preview_editor_fixture.h"

namespace {

using namespace emb_editor;

// The positions of a table's empty entries; the tables hold nothing but
// function pointers. A missing table counts as one empty entry.
template <class Table>
std::vector<size_t> EmptyEntries(const Table *table) {
  using Entry = void (*)();
  static_assert(std::is_trivially_copyable_v<Table>);
  static_assert(sizeof(Table) % sizeof(Entry) == 0, "a table holds only function pointers");
  if (!table) return {size_t(-1)};
  Entry entries[sizeof(Table) / sizeof(Entry)];
  std::memcpy(entries, table, sizeof entries);
  std::vector<size_t> empty;
  for (size_t i = 0; i < sizeof(Table) / sizeof(Entry); ++i)
    if (!entries[i]) empty.push_back(i);
  return empty;
}

using SeamTablesTest = PreviewEditorTest;

TEST(SeamTableCheck, FindsTheEmptyEntriesOfATable) {
  constexpr size_t kEntries = sizeof(HistoryRefreshOps) / sizeof(void (*)());
  const HistoryRefreshOps partial = {.restart_preview = [](void *, emb_effect_descriptor *) {}};
  const std::vector<size_t> empty = EmptyEntries(&partial);
  ASSERT_EQ(empty.size(), kEntries - 1);
  EXPECT_EQ(std::count(empty.begin(), empty.end(), size_t(1)), 0) << "the filled second entry";
  EXPECT_EQ(EmptyEntries(static_cast<const HistoryRefreshOps *>(nullptr)).size(), 1u) << "no table at all";
}

TEST_F(SeamTablesTest, EverySeamOfTheEditorHasItsWholeTable) {
  Editor &e = editor();
  ASSERT_EQ(e.selection_ops.seam, &e.selection_seam);
  EXPECT_EQ(EmptyEntries(e.selection_seam.ops), std::vector<size_t>{}) << "the selection's seam";
  EXPECT_EQ(e.selection_seam.context, &e);

  ASSERT_NE(e.history.refresh, nullptr);
  EXPECT_EQ(EmptyEntries(e.history.refresh->ops), std::vector<size_t>{}) << "the history's refresh";
  EXPECT_EQ(e.history.refresh->context, &e);

  for (ImageLibrary *images : {&e.images, &e.import_images}) {
    ASSERT_NE(images->host, nullptr);
    EXPECT_EQ(EmptyEntries(images->host->ops), std::vector<size_t>{}) << "an image library's host";
  }

  const PendingOperationHost operations = EditorPendingOperationHost(e);
  EXPECT_EQ(EmptyEntries(operations.ops), std::vector<size_t>{}) << "the queued operations' host";
  EXPECT_EQ(operations.context, &e);
}

TEST_F(SeamTablesTest, CallsThroughTheSeamsReachThisEditor) {
  Editor &e = editor();
  e.preview.lookup_state.changed[0] = e.preview.lookup_state.changed[1] = 0;
  e.history.refresh->MarkLookupDataChanged();
  EXPECT_EQ(e.preview.lookup_state.changed[1], 1) << "the history's refresh";

  // The import library's host leaves the current library's changed mark.
  e.library_changed = 0;
  e.import_images.host->MarkLibraryChanged();
  EXPECT_EQ(e.library_changed, 0);
  e.images.host->MarkLibraryChanged();
  EXPECT_EQ(e.library_changed, 1) << "the current image library's host";

  e.library_changed = 0;
  EditorPendingOperationHost(e).MarkLibraryChanged();
  EXPECT_EQ(e.library_changed, 1) << "the queued operations' host";

  Open();
  emb_effect_descriptor *smoke = Named("Smoke");
  ASSERT_NE(smoke, nullptr);
  e.selection_seam.ClearStage();
  EXPECT_FALSE(e.selection_seam.HasRunningEffects()) << "the selection's seam emptied this stage";
  EXPECT_EQ(e.preview.effect, nullptr);
  ASSERT_TRUE(e.selection_ops.SelectEffect(smoke));
  EXPECT_TRUE(e.selection_seam.HasRunningEffects()) << "the selection's seam put the effect on this stage";
  EXPECT_EQ(e.preview.effect, smoke);
}

TEST_F(SeamTablesTest, DisconnectingThePreviewLeavesEmptySeams) {
  Editor &e = editor();
  DisconnectPreviewFromEditor(&e);
  EXPECT_EQ(e.selection_seam.ops, nullptr);
  EXPECT_EQ(e.history.refresh, nullptr);
  // An empty seam does what the defaults say.
  EXPECT_EQ(e.selection_seam.AddEffect(nullptr), -1);
  EXPECT_FALSE(e.selection_seam.GraphOpen());
  EXPECT_EQ(e.selection_seam.ActiveProfileFlags(nullptr), nullptr);
  EXPECT_TRUE(HistoryRefresh{}.OnPropertyEdited(nullptr, "name")) << "no refresh refuses no edit";
  ConnectPreviewToEditor(&e);
  EXPECT_NE(e.selection_seam.ops, nullptr);
  EXPECT_NE(e.history.refresh, nullptr);
}

}  // namespace
