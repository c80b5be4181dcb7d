// Pending library operations: reorders and moves land where the table says
// and keep names unique, copies and imports bring their images along, the
// image imports number clashing names and say so once, and the ribbon
// emission fix-up of loads.
#include "editor/images/image_library_fixture.h"

#include "images/import_copies.h"
#include "requests/pending_operations.h"

namespace {

using namespace image_test;

// Replaces the editor behind an operation: every hook appends one line of text to calls, so a test
// can check which hooks ran and in what order. The tests compare these lines literally, for
// instance "select Rain.1" or "copied Spark.1", so a changed format here breaks them.
struct RecordingOperations {
  std::vector<std::string> calls;
  // The hooks capture nothing and reach the recorder only through the void pointer, so the pointer
  // in the seam must be the address of a RecordingOperations.
  static std::vector<std::string> &Calls(void *c) { return static_cast<RecordingOperations *>(c)->calls; }
  static constexpr PendingOperationHostOps kOps = {
      .clear_graph_selection = [](void *c) { Calls(c).push_back("graph"); },
      .select_effect = [](void *c,
                          emb_effect_descriptor *e) { Calls(c).push_back(std::string("select ") + e->name.c_str()); },
      .record_added = [](void *c, emb_effect_descriptor *, emb_effect_descriptor *added,
                         const char *label) { Calls(c).push_back(std::string(label) + " " + added->name.c_str()); },
      .restart_preview = [](void *c) { Calls(c).push_back("restart"); },
  };
  // Holds this object's own address. A copied recorder would still report into the one it was
  // copied from, so tests must use the fixture's member in place.
  PendingOperationHost seam{&kOps, this};
};

// Puts a second library, with an image list of its own, beside the one of the base fixture. The
// context joins the two: imports take their source from other and import_images and change library
// and images.
class PendingOperationsTest : public ImageLibraryFixture {
 protected:
  // The base set-up runs first because context.library copies the pointer, not the object. A test
  // that replaced library or other later would have to set the context's pointers again.
  void SetUp() override {
    ImageLibraryFixture::SetUp();
    other = emb_CreateLibrary();
    import_images.library = other;
    import_images.host = &import_host.seam;
    AddDefaultImageEntry(import_images, AddDefaultImageToCollection(import_images.collection));
    context.library = library;
    context.import_library = other;
    context.images = &images;
    context.import_images = &import_images;
    context.history = &history;
    context.host = &operations.seam;
  }
  // Undoes SetUp in reverse: the import list is released while the base fixture's state still
  // exists.
  void TearDown() override {
    FreeImageLibraryAtExit(import_images);
    ImageLibraryFixture::TearDown();
  }

  // Each entry reads {source hash, target hash, placement, kind}. The queue must come back empty
  // even when an entry was refused. The hashes in the braces are read before the first entry runs,
  // so an entry that needs a path changed by an earlier one belongs in a Run of its own.
  void Run(std::initializer_list<PendingOperation> ops) {
    std::vector<PendingOperation> queue(ops);
    ProcessPendingOperations(context, queue);
    EXPECT_TRUE(queue.empty());
  }
  // Gives the names in list order, such as "Fire,Rain", and an empty string for an empty list, so
  // that one comparison checks count, order and names together.
  static std::string Names(const emb_vector<emb_effect_descriptor *> &list) {
    std::string names;
    for (uint32_t i = 0; i < list.size; ++i) names += std::string(i ? "," : "") + list.data[i]->name.c_str();
    return names;
  }
  // An image of the import library (PNG bytes of one colour).
  uint64_t AddImportImage(const char *name, uint32_t colour) {
    ImageBitmap bitmap = PatternBitmap(4, 4, [&](uint32_t, uint32_t) { return colour; });
    ByteArray bytes = {};
    EXPECT_TRUE(EncodeImage(bitmap, ImageFormat_Rgba, 1, 0, 0, false, bytes));
    // The hash is taken over the encoded bytes and the name has no part in it. Two calls with the
    // same colour therefore give the same hash, and a test that needs two distinct images has to
    // pass two colours.
    const uint64_t hash = ImageBytesHash(bytes.data, bytes.size);
    CollectionImage *image = AddImageToCollection(import_images.collection, bitmap, true, 1, 0, 0, ImageFormat_Rgba);
    StoreStillImageRecord(import_images, image, name, bytes.data, bytes.size, 4, 4, hash);
    // Find's result is used unchecked; that holds because the line above has just stored an entry
    // under this hash.
    import_images.Find(hash)->format = ImageFormat_Rgba;
    // The image is entered a second time, in the import library's own records, under the same
    // hash, size and format as the list entry. An emitter of that library names it by setting
    // image_hash to the returned value.
    emb_image_data record{};
    record.host_image = image;
    record.file_name.Set(name);
    record.hash = hash;
    record.frame_width = record.frame_height = 4;
    record.frame_count = 1;
    record.format = ImageFormat_Rgba;
    emb__add_shape(other, &record);
    bytes.free();
    return hash;
  }

  ImageLibrary import_images;
  RecordingHost import_host;
  RecordingOperations operations;
  // Holds pointers to the members above and to the base fixture's objects, filled in by SetUp, so
  // it is of use only between SetUp and TearDown.
  PendingOperationContext context;
};

// Source and target have the same parent here, so only the order of the children may change. Each
// row starts again from the same order and does not depend on the row before it.
TEST_F(PendingOperationsTest, ReordersAmongSiblingsLandAsTabled) {
  NewEmitter(effect, "Glow");  // Spark, Smoke, Trail, Glow
  struct Case {
    const char *source, *target;
    uint32_t placement;
    const char *expect;
  } cases[] = {
      {"Spark", "Trail", 0, "Smoke,Trail,Spark,Glow"},  // downwards: directly after the target
      {"Spark", "Trail", 1, "Smoke,Trail,Spark,Glow"},
      {"Glow", "Smoke", 0, "Spark,Glow,Smoke,Trail"},  // upwards, placement 0: directly before it
      {"Glow", "Smoke", 1, "Spark,Smoke,Glow,Trail"},  // upwards, placement 1: directly after it
      {"Smoke", "Smoke", 0, "Spark,Smoke,Trail,Glow"},  // onto itself: nothing
  };
  for (const Case &c : cases) {
    // Back to the starting order.
    const char *start[] = {"Spark", "Smoke", "Trail", "Glow"};
    // Swaps the name meant for slot i into that slot. From Smoke,Trail,Spark,Glow: i = 0 swaps
    // slots 2 and 0, giving Spark,Trail,Smoke,Glow; i = 1 swaps slots 2 and 1, giving
    // Spark,Smoke,Trail,Glow; the last two are in place already. Slots that are done stay
    // untouched, since their names differ from the one looked for.
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t j = 0; j < effect->children.size; ++j)
        if (std::strcmp(effect->children.data[j]->name.c_str(), start[i]) == 0 && j != i)
          std::swap(effect->children.data[j], effect->children.data[i]);
    // The swaps changed the child list directly, so the indices and the path index are rebuilt
    // before the lookups below rely on them.
    emb__reindex_library(library);
    emb__update_library_path_index(library);
    // The lookup result is dereferenced unchecked, so every name in the table must be a child of
    // Fire.
    auto hash = [&](const char *name) {
      return emb_GetEffectFromPath(library, (std::string("Fire/") + name).c_str())->path_hash;
    };
    Run({{hash(c.source), hash(c.target), c.placement, kOperationReorder}});
    EXPECT_EQ(Names(effect->children), c.expect) << c.source << " -> " << c.target << " " << c.placement;
  }
  // Unknown operands do nothing, and the rest of the queue still runs.
  Run({{12345, effect->path_hash, 0, kOperationReorder}, {spark->path_hash, smoke->path_hash, 0, kOperationReorder}});
  // The last table row left the starting order. Spark then moves downwards onto Smoke, so it lands
  // behind it although the placement is 0.
  EXPECT_EQ(Names(effect->children), "Smoke,Spark,Trail,Glow");
}

// Roots follow the same rule as children, and each step goes on from the result of the last.
// Starting at Fire,Rain,Snow, Snow goes up to before Fire (placement 0), down to behind Rain
// (placement 0 again), then up to behind Fire (placement 1).
TEST_F(PendingOperationsTest, RootReordersLandAsTabled) {
  emb_effect_descriptor *rain = NewEffect(library, "Rain");
  emb_effect_descriptor *snow = NewEffect(library, "Snow");
  Run({{snow->path_hash, effect->path_hash, 0, kOperationReorder}});
  EXPECT_EQ(Names(library->roots), "Snow,Fire,Rain");
  Run({{snow->path_hash, rain->path_hash, 0, kOperationReorder}});
  EXPECT_EQ(Names(library->roots), "Fire,Rain,Snow");
  Run({{snow->path_hash, effect->path_hash, 1, kOperationReorder}});
  EXPECT_EQ(Names(library->roots), "Fire,Snow,Rain");
}

// A reorder whose target sits on another level changes the parent as well. The sub effect lands
// behind Fire because the placement is 1, and it is the moved effect that takes the number, not
// the root Rain that was there first.
TEST_F(PendingOperationsTest, ASubEffectMovedToTheRootGetsAUniqueNameAndIsSelected) {
  emb_effect_descriptor *rain = NewEffect(library, "Rain");
  emb_effect_descriptor *sub = NewSubEffect(effect, "Rain");
  emb__update_library_path_index(library);
  Run({{sub->path_hash, effect->path_hash, 1, kOperationReorder}});
  EXPECT_EQ(Names(library->roots), "Fire,Rain.1,Rain");
  EXPECT_EQ(sub->parent, nullptr);
  EXPECT_NE(emb_GetEffectFromPath(library, "Rain.1"), nullptr);
  EXPECT_NE(std::find(operations.calls.begin(), operations.calls.end(), "select Rain.1"), operations.calls.end());
  // Only the two ends of the sequence are fixed: the graph selection is cleared before anything
  // else is reported, and the preview restarts after everything else. The selection of the moved
  // effect may come anywhere between them.
  EXPECT_EQ(operations.calls.front(), "graph");
  EXPECT_EQ(operations.calls.back(), "restart");
  (void)rain;
}

TEST_F(PendingOperationsTest, MovingAnEffectIntoAFolderKeepsItsEmitterLinks) {
  emb_str64 name;
  name.Set("Folder");
  emb_effect_descriptor *folder = emb__add_library_folder(library, &name);
  ASSERT_NE(folder, nullptr);
  PairWith(smoke, embEmissionType_other_emitter, spark);
  emb__update_library_path_index(library);
  Run({{effect->path_hash, folder->path_hash, 0, kOperationMoveIntoFolder}});
  EXPECT_EQ(Names(library->roots), "Folder");
  EXPECT_EQ(Names(folder->children), "Fire");
  EXPECT_EQ(emb_GetEffectFromPath(library, "Folder/Fire/Spark"), spark);
  // Smoke refers to Spark by path hash, and the move turned Fire/Spark into Folder/Fire/Spark. The
  // expected value is read after the move, so a link still holding an outdated hash would show up
  // here.
  EXPECT_EQ(ControlsOf(smoke).paired_emitter_hash, spark->path_hash);
  // A root effect whose name the folder already has is numbered.
  emb_effect_descriptor *again = NewEffect(library, "Fire");
  emb__update_library_path_index(library);
  Run({{again->path_hash, folder->path_hash, 0, kOperationMoveIntoFolder}});
  EXPECT_EQ(Names(folder->children), "Fire,Fire.1");
  // A folder into a folder is not a move the table has.
  emb_effect_descriptor *second = emb__add_library_folder(library, &name);
  Run({{second->path_hash, folder->path_hash, 0, kOperationMoveIntoFolder}});
  EXPECT_EQ(library->roots.size, 2u);
  EXPECT_EQ(Names(library->roots), "Folder,Folder");
}

TEST_F(PendingOperationsTest, ACopiedEmitterGetsAUniqueNameAndAHistoryStep) {
  emb_effect_descriptor *rain = NewEffect(library, "Rain");
  NewEmitter(rain, "Spark");
  emb__update_library_path_index(library);
  // The history indexes the library after the set-up is complete and before the copy, so the
  // copied emitter is new to it.
  IndexLibraryForEditing(history, library);
  Run({{spark->path_hash, rain->path_hash, 0, kOperationCopyEmitter}});
  EXPECT_EQ(Names(rain->children), "Spark,Spark.1");
  EXPECT_EQ(Names(effect->children), "Spark,Smoke,Trail");
  // The host is given the final name, so the copy has to be numbered before it is reported.
  EXPECT_NE(std::find(operations.calls.begin(), operations.calls.end(), "copied Spark.1"), operations.calls.end());
  EXPECT_TRUE(library->unsaved_changes);
  // An effect as source is refused.
  Run({{effect->path_hash, rain->path_hash, 0, kOperationCopyEmitter}});
  EXPECT_EQ(rain->children.size, 2u);
}

TEST_F(PendingOperationsTest, AnImportedEffectBringsItsImages) {
  emb_effect_descriptor *imported = NewEffect(other, "Fire");
  emb_effect_descriptor *flare = NewEmitter(imported, "Flare");
  const uint64_t image = AddImportImage("flare.png", 0xFF00FFFFu);
  ControlsOf(flare).image_hash = image;
  emb__update_library_path_index(other);
  Run({{imported->path_hash, 0, 0, kOperationImportEffect}});
  ASSERT_EQ(Names(library->roots), "Fire,Fire.1");
  emb_effect_descriptor *copy = library->roots.data[1];
  EXPECT_NE(copy->sprite_data_settings, EMB_NO_INDEX);
  EXPECT_NE(copy->sprite_data_settings, effect->sprite_data_settings) << "settings of its own";
  ASSERT_NE(images.Find(image), nullptr);
  EXPECT_STREQ(images.Find(image)->name.c_str(), "flare.png");
  EXPECT_TRUE(library->images.Contains(image));
  emb_effect_descriptor *copied_flare = copy->children.data[0];
  EXPECT_EQ(ControlsOf(copied_flare).image_hash, image);
  // Compares pointers, not contents: the copied emitter must point at this library's own record. A
  // pointer into the import library would dangle once that library is freed.
  EXPECT_EQ(copied_flare->shape, library->images.Find(image));
  EXPECT_GE(host.texture_builds, 1);
}

TEST_F(PendingOperationsTest, AnImportedEmitterWhoseImageIsHereCopiesNothingAndIsBound) {
  emb_effect_descriptor *imported = NewEffect(other, "Sparks");
  emb_effect_descriptor *flare = NewEmitter(imported, "Flare");
  const uint64_t image = AddImportImage("flare.png", 0xFF00FFFFu);
  ControlsOf(flare).image_hash = image;
  emb__update_library_path_index(other);
  // Copy the image over once through a single-image import.
  Run({{image, 0, 0, kOperationImportImage}});
  // Both counts are taken after the single-image import, so the checks below measure the emitter
  // import alone.
  const uint32_t count = images.Count();
  const int builds = host.texture_builds;
  Run({{flare->path_hash, effect->path_hash, 0, kOperationImportEmitter}});
  ASSERT_EQ(effect->children.size, 4u);
  emb_effect_descriptor *added = effect->children.data[3];
  EXPECT_STREQ(added->name.c_str(), "Flare");
  EXPECT_EQ(images.Count(), count) << "the image is already here";
  EXPECT_EQ(host.texture_builds, builds);
  // Even with nothing to copy, the new emitter still has to be bound to the record that is already
  // here.
  EXPECT_EQ(added->shape, library->images.Find(image));
  EXPECT_NE(std::find(operations.calls.begin(), operations.calls.end(), "imported Flare"), operations.calls.end());
}

TEST_F(PendingOperationsTest, ImportedPostEffectsFindTheirImageByName) {
  emb_effect_descriptor *imported = NewEffect(other, "Masked");
  emb__update_library_path_index(other);
  // The current library has "mask.png" under its own hash; the imported
  // effect's mask names it but its hash is nowhere.
  ImageBitmap own = PatternBitmap(4, 4, [](uint32_t, uint32_t) { return 0xFF000000u; });
  ByteArray bytes = {};
  ASSERT_TRUE(EncodeImage(own, ImageFormat_Rgba, 1, 0, 0, false, bytes));
  const uint64_t mask_hash = ImageBytesHash(bytes.data, bytes.size);
  CollectionImage *image = AddImageToCollection(images.collection, own, true, 1, 0, 0, ImageFormat_Rgba);
  StoreStillImageRecord(images, image, "mask.png", bytes.data, bytes.size, 4, 4, mask_hash);
  bytes.free();
  int32_t mask_type = -1;
  ASSERT_TRUE(FindPostEffectType("image_mask", &mask_type));
  PostEffect mask = MakePostEffect(mask_type);
  mask.image_hash = 4242;
  std::strcpy(mask.image_name, "mask.png");
  // The copy's profile (the host copies profiles by effect; here the stack
  // is given to whichever effect the import makes).
  Run({{imported->path_hash, 0, 0, kOperationImportEffect}});
  emb_effect_descriptor *copy = library->roots.data[1];
  // Profiles are listed by effect pointer, so this one can be attached only after the import has
  // made the copy. That is why the image step is then called directly.
  host.profiles.push_back({copy, {mask}});
  ImportCopy copier{&images, &import_images};
  CopyPostEffectImages(copier, copy);
  // The found hash must be written into the host's profile. The local mask was copied into it and
  // still holds 4242.
  EXPECT_EQ(host.profiles.back().second[0].image_hash, mask_hash);
}

TEST_F(PendingOperationsTest, ImportsPlacedIntoFoldersAndWhole) {
  emb_str64 name;
  name.Set("Weather");
  emb_effect_descriptor *rain = NewEffect(library, "Rain");
  emb_effect_descriptor *folder = emb__add_library_folder(library, &name);
  emb_effect_descriptor *smoke_fx = NewEffect(other, "Smoke");
  NewEmitter(smoke_fx, "Puff");
  emb_effect_descriptor *import_folder = emb__add_library_folder(other, &name);
  emb_effect_descriptor *inner = NewEffect(other, "Inner");
  // Inner goes into the import library's folder.
  other->roots.erase(other->roots.size - 1);
  // Inner was the last root added and has just been taken off the roots. If it stayed there, it
  // would be both a root and a child of the folder, and importing every root would bring it in
  // twice.
  emb__add_sub_effect(import_folder, inner);
  // Operations below take their source from one library and their target from the other, so both
  // path indexes are rebuilt after the last change of structure.
  emb__update_library_path_index(library);
  emb__update_library_path_index(other);

  // Kind 7: placed before Rain.
  Run({{smoke_fx->path_hash, rain->path_hash, 0, kOperationImportEffectAt}});
  EXPECT_EQ(Names(library->roots), "Fire,Smoke,Rain,Weather");
  // Kind 8: into the folder, twice: the second copy is numbered.
  Run({{smoke_fx->path_hash, folder->path_hash, 0, kOperationImportIntoFolder},
       {smoke_fx->path_hash, folder->path_hash, 0, kOperationImportIntoFolder}});
  EXPECT_EQ(Names(folder->children), "Smoke,Smoke.1");
  // Only the top of a copy is numbered; its children keep their names.
  EXPECT_EQ(Names(folder->children.data[1]->children), "Puff");
  // Kind 9: a folder, with a name the library's folder has.
  Run({{import_folder->path_hash, 0, 0, kOperationImportFolder}});
  EXPECT_EQ(Names(library->roots), "Fire,Smoke,Rain,Weather,Weather.1");
  EXPECT_EQ(Names(library->roots.data[4]->children), "Inner");
  // A folder is not an effect: kinds 5, 7 and 8 refuse it.
  Run({{import_folder->path_hash, 0, 0, kOperationImportEffect},
       {import_folder->path_hash, folder->path_hash, 0, kOperationImportIntoFolder}});
  EXPECT_EQ(library->roots.size, 5u);
  // Kind 10: every root of the import library.
  Run({{0, 0, 0, kOperationImportAll}});
  // The import library has two roots, Smoke and Weather. Smoke is taken, so it becomes Smoke.1;
  // the Smoke.1 inside the folder does not count, as names are unique per level. Weather and
  // Weather.1 are both taken, so the next free number gives Weather.2.
  EXPECT_EQ(Names(library->roots), "Fire,Smoke,Rain,Weather,Weather.1,Smoke.1,Weather.2");
  for (uint32_t i = 0; i < library->roots.size; ++i) {
    if (library->roots.data[i]->type == embDescriptorType_effect) {
      EXPECT_NE(library->roots.data[i]->sprite_data_settings, EMB_NO_INDEX) << i;
    }
  }
}

TEST_F(PendingOperationsTest, ImportingAllImagesNumbersClashesAndSaysSoOnce) {
  // The current library already has a different flare.png.
  ImageBitmap own = PatternBitmap(4, 4, [](uint32_t, uint32_t) { return 0xFF123456u; });
  ByteArray bytes = {};
  ASSERT_TRUE(EncodeImage(own, ImageFormat_Rgba, 1, 0, 0, false, bytes));
  CollectionImage *own_image = AddImageToCollection(images.collection, own, true, 1, 0, 0, ImageFormat_Rgba);
  StoreStillImageRecord(images, own_image, "flare.png", bytes.data, bytes.size, 4, 4,
                        ImageBytesHash(bytes.data, bytes.size));
  bytes.free();
  // Same name as the image above but another colour, hence another hash: a clash of names between
  // two different images, which is numbered and not skipped.
  const uint64_t flare = AddImportImage("flare.png", 0xFF00FFFFu);
  const uint64_t smoke_image = AddImportImage("smoke.png", 0xFF808080u);
  Run({{0, 0, 0, kOperationImportAllImages}});
  // The number goes before the extension and follows an underscore, unlike the ".1" of effects.
  EXPECT_STREQ(images.Find(flare)->name.c_str(), "flare_1.png");
  EXPECT_STREQ(images.Find(smoke_image)->name.c_str(), "smoke.png");
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].first, "Images renamed");
  EXPECT_EQ(host.notices[0].second,
            "1 imported image(s) shared a name with one already in the library and were numbered");
  const uint32_t count = images.Count();
  const int builds = host.texture_builds;
  // Presence is decided by hash, not by name. The image now called flare_1.png is recognised when
  // flare.png comes again, so no flare_2.png appears.
  Run({{0, 0, 0, kOperationImportAllImages}});
  EXPECT_EQ(images.Count(), count) << "every hash is there already";
  EXPECT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.texture_builds, builds);
}

TEST_F(PendingOperationsTest, ImportingOneImageSaysWhatHappened) {
  const uint64_t flare = AddImportImage("default_shape", 0xFF00FFFFu);
  Run({{flare, 0, 0, kOperationImportImage}});
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].first, "Image renamed");
  EXPECT_EQ(host.notices[0].second, "That name was taken, so the image was imported as 'default_shape_1'");
  // A single import answers even when there is nothing to do, and names the image as this library
  // calls it. The unknown hash further down adds no notice.
  Run({{flare, 0, 0, kOperationImportImage}});
  ASSERT_EQ(host.notices.size(), 2u);
  EXPECT_EQ(host.notices[1].first, "Image already imported");
  EXPECT_EQ(host.notices[1].second, "This image is already in the library as 'default_shape_1'");
  Run({{999, 0, 0, kOperationImportImage}});
  EXPECT_EQ(host.notices.size(), 2u);
}

// Deleting hides the effect and notes it in the caller's list. It can no longer be found by its
// path, yet it stays among the roots, so the pointer in the list remains usable for restoring it.
TEST_F(PendingOperationsTest, DeletedEffectsAreHiddenAndKept) {
  std::vector<emb_effect_descriptor *> deleted;
  DeleteEffect(deleted, effect);
  EXPECT_EQ(deleted, std::vector<emb_effect_descriptor *>({effect}));
  EXPECT_TRUE(effect->property_flags & embPropertyFlag_hidden);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire"), nullptr);
  EXPECT_EQ(library->roots.size, 1u) << "kept, restorable";
}

TEST_F(PendingOperationsTest, RibbonsSavedWithPathEmissionLoadAsPointOrArea) {
  emb_effect_descriptor *second = NewRibbon(effect, "Second");
  ControlsOf(trail).emission_type = embEmissionType_path;
  ControlsOf(second).emission_type = embEmissionType_path;
  ControlsOf(spark).emission_type = embEmissionType_path;
  for (uint32_t position = 1; position <= 3; ++position) {
    SetNodes(&Graph(trail, position), {{0, 0}, {1, 0}});
    SetNodes(&Graph(second, position), {{0, 0}, {1, 0}});
  }
  // The two ribbons now differ in a single node: one value of 0.25 in one of the three graphs is
  // enough for area, while all zeros give point.
  SetNodes(&Graph(second, 2), {{0, 0}, {1, 0.25f}});
  FixRibbonPathEmission(library);
  EXPECT_EQ(ControlsOf(trail).emission_type, uint32_t(embEmissionType_point));
  EXPECT_EQ(ControlsOf(second).emission_type, uint32_t(embEmissionType_area));
  EXPECT_EQ(ControlsOf(spark).emission_type, uint32_t(embEmissionType_path)) << "particle emitters are left alone";
}

}  // namespace
