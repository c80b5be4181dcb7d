// The effects the sprite-data export item lists: marked effects only, from
// the last top-level item backwards, through folders.
#include "runtime/library/clone_fixture.h"

#include <string>
#include <vector>

#include "core/tooltips.h"
#include "library/editing_internal.h"

namespace {

using namespace emb_editor::core;

class ExportListTest : public CloneFixture {
 protected:
  // The mark is bit 0x20 in the effect's sprite data settings, so the effect must already own such
  // settings.
  void Mark(emb_effect_descriptor *e) { library->sprite_data_settings.at(e->sprite_data_settings)->flags |= 0x20; }
  // Adds the settings that Mark needs, since they are a separate step after the effect joins its
  // folder.
  emb_effect_descriptor *InFolder(emb_effect_descriptor *folder, const char *name) {
    emb_effect_descriptor *e = emb__add_sub_effect(folder, Make(embDescriptorType_effect, name));
    EXPECT_NE(emb__add_sprite_data_settings(library, e), EMB_NO_INDEX);
    return e;
  }
  // Keeps the list's order, so comparisons check sequence as well as membership.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const emb_effect_descriptor *d : SpriteDataExportList(library)) names.push_back(d->name.c_str());
    return names;
  }
};

TEST_F(ExportListTest, MarkedEffectsFromTheLastTopLevelItemBackwards) {
  emb_effect_descriptor *a = NewEffect(library, "A");
  emb_str64 name;
  name.Set("F");
  emb_effect_descriptor *f = emb__add_library_folder(library, &name);
  ASSERT_NE(f, nullptr);
  emb_effect_descriptor *b = InFolder(f, "B");
  // Never marked, so it must be missing although its neighbour B is listed.
  InFolder(f, "C");
  emb_effect_descriptor *d = NewEffect(library, "D");
  EXPECT_TRUE(Names().empty());
  for (auto *e : {a, b, d}) Mark(e);
  // The top level holds A, F, D. Walking backwards gives D, then B from inside F, then A; the
  // folder itself is not listed.
  EXPECT_EQ(Names(), (std::vector<std::string>{"D", "B", "A"}));
  EXPECT_TRUE(SpriteDataExportList(nullptr).empty());
}

}  // namespace
