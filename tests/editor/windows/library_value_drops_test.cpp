// Graphs, colour gradients and property groups dropped on library rows, on
// a headless toolkit context: which rows take them, what the copy writes
// into the row's item, the one history step in the row's own root effect,
// the notification, and payloads that no longer name a live graph.
#include "editor/windows/library_tree_fixture.h"

#include <string>

#include "graph_editors/graph_editors.h"
#include "history/history.h"
#include "library/queries_internal.h"
#include "properties/properties_internal.h"
#include "properties/row_widgets.h"

namespace {

using namespace emb_editor;

class LibraryValueDropsTest : public LibraryTreeTest {
 protected:
  void SetUp() override {
    LibraryTreeTest::SetUp();
    editor().graph_tables.Build();
    Load(Effect("Fire:Sparks,Embers") + Effect("Smoke:Puff"));
    fire = Item("Fire");
    smoke = Item("Smoke");
    sparks = Item("Fire/Sparks");
    embers = Item("Fire/Embers");
    puff = Item("Smoke/Puff");
    ASSERT_TRUE(fire && smoke && sparks && embers && puff);
  }

  emb_graph *Graph(emb_effect_descriptor *d, uint32_t type) { return DescriptorGraph(&editor(), d, type); }
  float First(emb_effect_descriptor *d, uint32_t type) {
    const float *v = emb__graph_first_node_value(Graph(d, type));
    return v ? *v : -1.0f;
  }
  void SetFirst(emb_effect_descriptor *d, uint32_t type, float value) {
    float *v = emb__graph_first_node_value(Graph(d, type));
    ASSERT_NE(v, nullptr) << type;
    *v = value;
  }

  // What the curve editor's drag of the owner's graph of the type carries.
  GraphDragPayload GraphOf(emb_effect_descriptor *owner, uint32_t type, const char *title) {
    GraphDragPayload p;
    p.owner_path_hash = owner->path_hash;
    p.owner_editor_id = owner->editor_id;
    const uint32_t kind = owner->type == embDescriptorType_effect ? core::kOwnerEffect : core::kOwnerEmitter;
    const bool transform = emb__is_transform_graph(type);
    p.graph = {type, uint32_t(editor().graph_tables.PositionOf(kind, type)),
               transform ? owner->core.transform_graph_set_index : owner->core.graph_set_index};
    std::snprintf(p.title, sizeof p.title, "%s", title);
    return p;
  }

  size_t Steps(emb_effect_descriptor *effect) { return FindEditRecord(editor().history, effect)->history.size(); }
  std::string LastStep(emb_effect_descriptor *effect) {
    return FindEditRecord(editor().history, effect)->history.back().description;
  }
  std::string LastNotice() {
    const auto &list = editor().notifications.list;
    return list.empty() ? std::string() : list.back().title + "|" + list.back().message;
  }

  // Selection as a click on the row makes it.
  void SelectRow(emb_effect_descriptor *item) {
    Select(item);
    ASSERT_EQ(editor().selection.GetSelectedItem(), item);
  }

  emb_effect_descriptor *fire = nullptr, *smoke = nullptr, *sparks = nullptr, *embers = nullptr, *puff = nullptr;
};

TEST_F(LibraryValueDropsTest, AnEffectGraphGoesToAnotherEffectRowAsOneStepOfThatEffect) {
  SelectRow(fire);
  SetFirst(fire, 0, 2.75f);
  const GraphDragPayload life = GraphOf(fire, 0, "Global Life");
  EXPECT_FALSE(CanDropGraph(editor(), life, fire)) << "the current effect's own row";
  EXPECT_FALSE(CanDropGraph(editor(), life, puff)) << "an effect graph on an emitter row";
  const size_t steps = Steps(smoke), fire_steps = Steps(fire);
  ASSERT_TRUE(CanDropGraph(editor(), life, smoke));
  ASSERT_TRUE(DropGraph(editor(), life, smoke));
  EXPECT_FLOAT_EQ(First(smoke, 0), 2.75f);
  EXPECT_EQ(Graph(smoke, 0)->type, 0u) << "the target keeps its graph type";
  EXPECT_EQ(Steps(smoke), steps + 1);
  EXPECT_EQ(Steps(fire), fire_steps) << "the step goes to the row's effect, not the current one";
  EXPECT_NE(LastStep(smoke).find("Global Life graph copied from Fire"), std::string::npos) << LastStep(smoke);
  EXPECT_EQ(LastNotice(), "Properties Copied|Global Life was copied to Smoke");
  EXPECT_TRUE(editor().files.current.Unsaved());

  // A transform graph is an effect graph too; an emitter graph is not.
  SetFirst(fire, 97, 1.5f);
  EXPECT_TRUE(DropGraph(editor(), GraphOf(fire, 97, "Translate X"), smoke));
  EXPECT_FLOAT_EQ(First(smoke, 97), 1.5f);
  SelectRow(sparks);
  EXPECT_FALSE(CanDropGraph(editor(), GraphOf(sparks, 30, "Base Width"), smoke));
}

TEST_F(LibraryValueDropsTest, AnEmitterGraphGoesToAnotherRowOfTheSelectedEmittersType) {
  SelectRow(sparks);
  SetFirst(sparks, 30, 4.5f);
  const GraphDragPayload width = GraphOf(sparks, 30, "Base Width");
  EXPECT_FALSE(CanDropGraph(editor(), width, sparks)) << "the dragged graph's own row";
  EXPECT_FALSE(CanDropGraph(editor(), width, fire)) << "an emitter graph on an effect row";
  const size_t steps = Steps(smoke);
  ASSERT_TRUE(DropGraph(editor(), width, puff));
  EXPECT_FLOAT_EQ(First(puff, 30), 4.5f);
  EXPECT_EQ(Steps(smoke), steps + 1);
  EXPECT_NE(LastStep(smoke).find("Base Width graph copied from Sparks"), std::string::npos) << LastStep(smoke);
  EXPECT_EQ(LastNotice(), "Graph Copied|Base Width graph was copied to Puff");
  // With only the effect selected no emitter row takes it.
  SelectRow(smoke);
  EXPECT_FALSE(CanDropGraph(editor(), width, embers));
}

TEST_F(LibraryValueDropsTest, AGraphPayloadThatNoLongerNamesALiveGraphIsRefused) {
  SelectRow(fire);
  GraphDragPayload p = GraphOf(fire, 0, "Global Life");
  ASSERT_TRUE(CanDropGraph(editor(), p, smoke));
  // Another item with the same path (a library opened while dragging).
  p.owner_editor_id += 1000;
  EXPECT_FALSE(CanDropGraph(editor(), p, smoke));
  EXPECT_FALSE(DropGraph(editor(), p, smoke));
  // A graph id of another item's set, and one past the set's end.
  p = GraphOf(fire, 0, "Global Life");
  p.graph.set_index = smoke->core.graph_set_index;
  EXPECT_FALSE(CanDropGraph(editor(), p, smoke));
  p = GraphOf(fire, 0, "Global Life");
  p.graph.index = 100000;
  EXPECT_FALSE(CanDropGraph(editor(), p, smoke));
  // An unterminated title falls back to the graph table's.
  p = GraphOf(fire, 0, "");
  std::memset(p.title, 'x', sizeof p.title);
  ASSERT_TRUE(DropGraph(editor(), p, smoke));
  EXPECT_EQ(LastNotice().find("xxxx"), std::string::npos) << LastNotice();
}

TEST_F(LibraryValueDropsTest, AColourGradientCopiesTheThreeColourGraphsOntoAnotherEmitter) {
  SelectRow(sparks);
  SetFirst(sparks, 48, 0.1f);
  SetFirst(sparks, 49, 0.2f);
  SetFirst(sparks, 50, 0.3f);
  EXPECT_FALSE(CanDropGradient(editor(), sparks->path_hash, sparks)) << "its own row";
  EXPECT_FALSE(CanDropGradient(editor(), sparks->path_hash, smoke)) << "an effect row";
  EXPECT_FALSE(CanDropGradient(editor(), 0x1234, puff)) << "a hash of no item";
  const size_t steps = Steps(smoke);
  ASSERT_TRUE(DropGradient(editor(), sparks->path_hash, puff));
  EXPECT_FLOAT_EQ(First(puff, 48), 0.1f);
  EXPECT_FLOAT_EQ(First(puff, 49), 0.2f);
  EXPECT_FLOAT_EQ(First(puff, 50), 0.3f);
  EXPECT_EQ(Steps(smoke), steps + 1);
  EXPECT_NE(LastStep(smoke).find("color gradient copied from Sparks"), std::string::npos) << LastStep(smoke);
  EXPECT_EQ(LastNotice(), "Colors Copied| Color gradient was copied to Puff");
  EXPECT_TRUE(editor().files.current.Unsaved());
}

TEST_F(LibraryValueDropsTest, APropertyGroupCopiesItsRowsFromTheSelectionAndListsThem) {
  PropertyDragPayload &group = editor().property_drag_payload;
  auto row = [](const char *key, uint32_t graph_type, PropertyCopyCallback copy) {
    PropertyRow r{};
    r.key.Set(key);
    r.graph_type = graph_type;
    r.copy = copy;
    return r;
  };
  // An effect group: the current effect's values onto another effect.
  SelectRow(fire);
  SetFirst(fire, 1, 3.25f);
  group.rows.size = 0;
  group.rows.push_back(row("global_amount", 1, CopyEffectGraph));
  group.source_kind = 0;
  EXPECT_FALSE(CanDropPropertyGroup(editor(), group, fire)) << "the current effect's own row";
  EXPECT_FALSE(CanDropPropertyGroup(editor(), group, puff)) << "an effect group on an emitter row";
  const size_t steps = Steps(smoke);
  ASSERT_TRUE(DropPropertyGroup(editor(), group, smoke));
  EXPECT_FLOAT_EQ(First(smoke, 1), 3.25f);
  EXPECT_EQ(Steps(smoke), steps + 1);
  EXPECT_NE(LastStep(smoke).find("properties copied from Fire"), std::string::npos) << LastStep(smoke);
  const std::string notice = LastNotice();
  EXPECT_EQ(notice.rfind("Properties Copied|The following properties were copied to Smoke:\n", 0), 0u) << notice;
  EXPECT_NE(notice.find('\n'), notice.size() - 1) << "the callbacks' list follows: " << notice;
  // An effect group holding an emitter graph is refused.
  group.rows.push_back(row("base_width", 30, CopyRowGraph));
  EXPECT_FALSE(CanDropPropertyGroup(editor(), group, smoke));

  // An emitter group: the selected emitter's values onto another emitter.
  SelectRow(sparks);
  SetFirst(sparks, 30, 6.5f);
  group.rows.size = 0;
  group.rows.push_back(row("base_width", 30, CopyRowGraph));
  group.source_kind = 1;
  EXPECT_FALSE(CanDropPropertyGroup(editor(), group, sparks));
  EXPECT_FALSE(CanDropPropertyGroup(editor(), group, smoke));
  ASSERT_TRUE(DropPropertyGroup(editor(), group, puff));
  EXPECT_FLOAT_EQ(First(puff, 30), 6.5f);
  EXPECT_NE(LastStep(smoke).find("properties copied from Sparks"), std::string::npos) << LastStep(smoke);
  // A ribbon group with no ribbon selected, and an empty group, go nowhere.
  group.source_kind = 2;
  EXPECT_FALSE(CanDropPropertyGroup(editor(), group, puff));
  group.rows.size = 0;
  group.source_kind = 1;
  EXPECT_FALSE(CanDropPropertyGroup(editor(), group, puff));
  group.rows.free();
}

}  // namespace
