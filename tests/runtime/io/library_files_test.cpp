// Loading, saving and validating libraries: package files, folder libraries
// and packages in memory, the load-error flags and their tips, the saved
// statistics, saves that never destroy the library already on disk, damaged
// files, image names that must never become paths, and effect templates.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "io/io_internal.h"
#include "io/library_files_internal.h"
#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"
#include "runtime/library/image_files.h"
#include "runtime/library/library_fixture.h"
#include "runtime/package/package_support.h"
#include "support/fifo_guard.h"
#include "text/text_internal.h"

namespace {

using image_files::MakeKtx2;
using image_files::MakePng;

// Copies the raw bytes into a string, embedded NULs included, so that image data can be compared
// directly with what ReadFileBytes and the package entries give.
std::string Bytes(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// Fixture that builds, saves, loads and compares libraries. Its object is the user pointer of both
// host callbacks: Loader notes names in loaded_names, and ShapeBytes answers saves from
// image_bytes, which AddImage fills. A test that puts an image into a library by other means has
// to add the bytes to image_bytes itself, or a save of that library fails.
class LibraryFiles : public LibraryTest {
 public:
  // Frees the kept libraries before the base class tears down, so that whatever it releases or
  // checks comes after them. A library a test frees itself must not go through Keep, or it would
  // be freed twice here.
  void TearDown() override {
    for (emb_effect_library *library : libraries_) emb_FreeLibrary(library);
    libraries_.clear();
    LibraryTest::TearDown();
  }

  // Hands a library to the fixture for freeing and passes the pointer through, so that it can wrap
  // a create or load call. A null pointer fails the test but does not stop it, and is not stored;
  // the caller still gets the null back.
  emb_effect_library *Keep(emb_effect_library *library) {
    EXPECT_NE(library, nullptr);
    if (library) libraries_.push_back(library);
    return library;
  }
  emb_effect_library *NewLibrary() { return Keep(emb_CreateLibrary()); }

  // ---- loading -----------------------------------------------------------

  emb_effect_library *Load(const std::string &path, bool with_loader = true) {
    // The list has to describe this load alone: ExpectSameLibrary compares its length with the
    // number of images. A second load between loading a library and comparing it would therefore
    // upset that comparison.
    loaded_names.clear();
    return Keep(emb_LoadEffectLibrary(path.c_str(), with_loader ? &Loader : nullptr, nullptr, this));
  }
  // Counterpart of Load for a package held in a string. The library gets the same callback and
  // user pointer, so the result can go to ExpectSameLibrary in the same way.
  emb_effect_library *LoadBytes(const std::string &bytes, bool with_loader = true) {
    loaded_names.clear();
    return Keep(
        emb_LoadEffectLibraryFromMemory(bytes.data(), bytes.size(), with_loader ? &Loader : nullptr, nullptr, this));
  }

  // The host side of loading: every image gets a handle.
  static void Loader(const char *name, emb_image_data *image, const void *, uint64_t, void *user) {
    auto *self = static_cast<LibraryFiles *>(user);
    self->loaded_names.push_back(name);
    // Any non-null pointer would do as a handle. The address of loaded_names is one the comparison
    // can recognise, which proves that the image went through this callback and not just that some
    // handle was set.
    image->host_image = &self->loaded_names;
  }

  // The host side of saving: the bytes of every image it registered.
  static bool ShapeBytes(const emb_image_data *image, const void **bytes, uint64_t *size, void *user) {
    auto *self = static_cast<LibraryFiles *>(user);
    auto found = self->image_bytes.find(image->hash);
    // The lookup goes by content hash and not by name, because names may repeat or be changed by a
    // save. Returning false makes the whole save fail. On success the caller gets pointers into
    // the stored vector, so the entry must not change while the save runs.
    if (found == self->image_bytes.end()) return false;
    *bytes = found->second.data();
    *size = found->second.size();
    return true;
  }

  bool Save(emb_effect_library *library, const std::string &path) {
    return emb_SaveEffectLibrary(library, path.c_str(), &ShapeBytes, this);
  }
  bool SaveFolder(emb_effect_library *library, const std::string &path) {
    return emb_SaveEffectLibraryFolder(library, path.c_str(), &ShapeBytes, this);
  }
  std::string SaveToMemory(emb_effect_library *library) {
    // Copies the package out of the stream and destroys the stream at once, so callers have no
    // ownership to track. A failed save is recorded as a test failure and gives an empty string,
    // which callers may still pass on to LoadBytes.
    emb_stream *stream = emb_SaveEffectLibraryToMemory(library, &ShapeBytes, this);
    EXPECT_NE(stream, nullptr);
    if (!stream) return std::string();
    std::string bytes(stream->data, size_t(stream->size));
    stream->Destroy();
    return bytes;
  }

  // The whole library text the writer makes of a library.
  static std::string Text(emb_effect_library *library) {
    emb_stream stream = {};
    EXPECT_TRUE(emb__write_library_text(library, &stream));
    // The stream's size counts the closing NUL, which is dropped here: a text of 10 characters has
    // size 11 and gives a string of 10. The check for a size above zero keeps the subtraction from
    // wrapping or going negative on an empty stream.
    std::string text = stream.data && stream.size > 0 ? std::string(stream.data, size_t(stream.size - 1)) : "";
    emb__free_stream_buffer(&stream);
    return text;
  }

  // ---- building a library in code ------------------------------------------

  // An effect as a root (parent null), in a folder, or as a sub-effect.
  static emb_effect_descriptor *NewEffect(emb_effect_library *library, emb_effect_descriptor *parent,
                                          const char *name) {
    // The descriptor is attached first and given its records afterwards. With a parent, folder or
    // effect, it goes through emb__add_sub_effect; without one it becomes a root of the library.
    emb_effect_descriptor *d = Make(embDescriptorType_effect, name);
    EXPECT_NE(parent ? emb__add_sub_effect(parent, d) : emb__add_library_effect(library, d), nullptr);
    EXPECT_NE(emb__add_effect_graphs(library, d), nullptr);
    // Root effects and effects in a folder have their own graphs initialised here. An effect under
    // another effect skips this step, though the graph call above it is made for both.
    if (!parent || parent->type == embDescriptorType_folder) {
      EXPECT_TRUE(emb__init_effect_graphs(d, true));
    }
    // The index must be stored before the next call, which receives just the descriptor and has no
    // other way to learn which graph set to initialise.
    d->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(d, true));
    EXPECT_NE(emb__add_sprite_data_settings(library, d), EMB_NO_INDEX);
    EXPECT_NE(emb__add_effect_camera_settings(library, d), EMB_NO_INDEX);
    return d;
  }

  static emb_effect_descriptor *NewEmitter(emb_effect_descriptor *effect, const char *name, bool ribbon) {
    // The library is taken from the effect, so the effect must already be attached to one. That is
    // why BuildFullLibrary makes each effect before its emitters.
    emb_effect_library *library = effect->library;
    const uint32_t type = ribbon ? embDescriptorType_ribbon_emitter : embDescriptorType_emitter;
    emb_effect_descriptor *d = Make(emb_descriptor_type(type), name);
    EXPECT_NE(emb__add_emitter_to_effect(effect, d, type), nullptr);
    d->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    // The two kinds take different records: a ribbon has ribbon properties and a ribbon graph set,
    // while a plain emitter has emitter and particle properties and its own kind of graph set.
    // Spawn controls and transform graphs are common to both.
    if (ribbon) {
      d->core.properties_index = emb__allocate_ribbon_properties(library);
      d->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_ribbon_emitter);
      EXPECT_TRUE(emb__init_ribbon_graphs(d, true));
      d->ribbon_flags = embRibbonFlag_static_ribbon;
    } else {
      d->core.properties_index = emb__allocate_emitter_properties(library);
      d->core.particle_properties_index = emb__allocate_particle_properties(library);
      d->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_emitter);
      EXPECT_TRUE(emb__init_emitter_graphs(d, true));
    }
    d->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(d, true));
    // Adds the bit with an or, so that flags already set while the descriptor was attached are
    // kept.
    d->property_flags |= embPropertyFlag_enabled;
    return d;
  }

  // Takes the value as text, as in "2500.5". The tests thereby set a field by its key without
  // knowing which record of the descriptor holds it.
  static void Set(emb_effect_descriptor *d, const char *key, const char *value) { emb__assign_key(d, key, value); }

  // Gives a descriptor a path of evenly spaced nodes. The index is passed by pointer so that the
  // same helper can fill path_index or morph_path_index. With 5 nodes and a step of 1.25 the nodes
  // run from (0, 0.5, 0) over (1.25, 0.5, -0.25) to (5, 0.5, -1). The asserts leave this helper
  // only, not the test that called it.
  static void SetPath(emb_effect_descriptor *d, uint32_t *index, uint32_t nodes, float step) {
    *index = emb__add_emitter_path(d->library);
    emb_emitter_path *path = d->library->emitter_paths.at(*index);
    ASSERT_NE(path, nullptr);
    // Drops whatever nodes the new path starts with, so that it ends up with exactly the requested
    // number.
    path->nodes.clear();
    for (uint32_t i = 0; i < nodes; ++i)
      ASSERT_NE(path->nodes.push_back(emb_path_node{step * float(i), 0.5f, -0.25f * float(i)}), nullptr);
    // The path carries its node count in two more fields besides the size of the node list. All
    // three have to agree.
    path->node_count = int32_t(nodes);
    path->node_count_2 = nodes;
    path->rotation_range = 1.5f;
    path->maximum_active_paths = 3;
  }

  // An image registered as the loaders register one, with its bytes kept for
  // saving.
  uint64_t AddImage(emb_effect_library *library, const char *name, const std::vector<uint8_t> &bytes, float frames,
                    float frame_width, float frame_height) {
    // This hash of the bytes, with seed 0, is the image's identity throughout: the library record,
    // the spawn controls that use the image and the image_bytes map are all keyed by it. The tests
    // compute it the same way when they look an image up.
    const uint64_t hash = emb_Hash(nullptr, bytes.data(), bytes.size(), 0);
    EXPECT_NE(emb__record_shape(library, hash, name, bytes.data(), bytes.size()), nullptr);
    emb_image_data record;
    // Clears the whole record, padding included, so that fields not set below are zero and not
    // stack garbage. The cast to a void pointer keeps compilers from warning about clearing a
    // class type.
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.file_name.Set(name);
    record.hash = hash;
    record.frame_count = frames;
    record.frame_width = frame_width;
    record.frame_height = frame_height;
    // The format is derived from the bytes and not written by hand, since ExpectSameLibrary
    // compares it with the format the loaded image has.
    record.format = emb__reimport_shape_format(bytes.data(), bytes.size(), 0);
    EXPECT_NE(emb__add_shape(library, &record), nullptr);
    // Kept for ShapeBytes. Adding the same bytes twice fills the same slot, as the hash is equal.
    image_bytes[hash] = bytes;
    return hash;
  }

  // Setting the hash alone leaves the descriptor without its image, so the shapes are bound again
  // for the whole library. The image should already have been added, as AddImage does, for the
  // binding to find it.
  static void UseImage(emb_effect_descriptor *d, uint64_t hash) {
    emb__get_spawn_controls(d)->image_hash = hash;
    emb__rebind_library_shapes(d->library);
  }

  // A library with every descriptor kind and the records, graphs, paths,
  // bookmarks, forces, spawn maps and images they can have:
  //   Fire (effect): Sparks (emitter, 3 forces, path, spawn map, PNG),
  //     Trail (ribbon, path and second path), Embers (sub-effect) with Glow
  //     (emitter, KTX2 of 4 frames), Deleted (hidden emitter)
  //   Magic (folder): Swirl (effect) with Dust (emitter sharing the spawn map)
  //   Smoke (effect): Puff (emitter, second PNG)
  emb_effect_library *BuildFullLibrary() {
    // Order matters while building: images and the spawn map come first because the emitters refer
    // to them by hash, parents come before children, and the derived state is built last, once
    // nothing changes any more.
    emb_effect_library *library = NewLibrary();
    library->library_version = 42;
    // The last argument differs between the images so that their bytes, and with them their
    // hashes, differ. The numbers given for the frames match the picture: puff.png is 64 by 32 and
    // is described as 2 frames of 32 by 32.
    png_a = AddImage(library, "spark.png", MakePng(16, 16, 6, 1), 1, 16, 16);
    png_b = AddImage(library, "puff.png", MakePng(64, 32, 4, 2), 2, 32, 32);
    ktx = AddImage(library, "glow.ktx2", MakeKtx2(image_files::kVkBc7Unorm, 8, 8, 4, 3), 4, 8, 8);
    // A mask of 240 pixels with every third one set: indices 0, 3 and so on to 237, which makes 80
    // set pixels. Width and height differ, so a mix-up of the two in saving or loading would show.
    std::vector<uint8_t> mask(24 * 10, 0);
    for (uint32_t i = 0; i < mask.size(); i += 3) mask[i] = 255;
    spawn_map = emb__add_spawn_map(library, mask.data(), 24, 10);
    EXPECT_NE(spawn_map, 0u);

    emb_effect_descriptor *fire = NewEffect(library, nullptr, "Fire");
    // The fractional values in this library, such as 2500.5, 125.25 and 0.125, are exact in binary
    // floating point. They survive the way through text unchanged, which is what lets
    // ExpectSameTree compare those fields with EXPECT_EQ.
    Set(fire, "loop_length", "2500.5");
    Set(fire, "warmup_time", "125.25");
    Set(fire, "draw_order_by_depth", "1");
    Set(fire, "sprite_data_frames", "48");
    Set(fire, "preview_camera_fov", "0.75");
    // The call gives the bookmark's index, with a negative number for failure, so zero is a good
    // result and the check is for zero or above.
    EXPECT_GE(emb__add_bookmark(fire, 250.0f, "Burst"), 0);
    EXPECT_GE(emb__add_bookmark(fire, 1000.5f, "Fade out"), 0);
    emb__set_bookmark_flag(fire, 0, embBookmarkFlag_start, true);
    // A reference into the library's array of graph sets. It has to be used before the next
    // descriptor is made, because adding graph sets may move the array and leave the reference
    // dangling.
    emb_graph_set &fire_graphs = library->graph_sets.data[fire->core.graph_set_index];
    emb__insert_graph_node(&fire_graphs.graphs.data[0], 0.5f, 0.75f);

    emb_effect_descriptor *sparks = NewEmitter(fire, "Sparks", false);
    Set(sparks, "spawn_amount", "37");
    Set(sparks, "spawn_impulse", "2.5");
    Set(sparks, "drag_half_life", "0.125");
    Set(sparks, "layer", "2");
    Set(sparks, "single_decay_time", "750");
    Set(sparks, "emission_type", "11");
    Set(sparks, "random_color", "1");
    Set(sparks, "use_spawn_ratio", "1");
    // The same hash is given to Dust further down, so two emitters share one map and the library
    // still holds a single one. The resolution of 32 differs from the map's own 24 by 10, so the
    // two cannot be confused.
    emb__get_spawn_controls(sparks)->spawn_map_hash = spawn_map;
    emb__get_spawn_controls(sparks)->spawn_map_resolution = 32;
    SetPath(sparks, &sparks->core.path_index, 5, 1.25f);
    emb_force *wind = emb__add_force(sparks, embForceKind_wind);
    EXPECT_NE(wind, nullptr);
    // The expectation above records a failure without stopping, so the pointer is still tested
    // before it is written through. The changed strength and lobes give ExpectSameTree something
    // other than defaults to compare.
    if (wind) wind->strength = 3.5f;
    emb_force *vortex = emb__add_force(sparks, embForceKind_vortex);
    EXPECT_NE(vortex, nullptr);
    if (vortex) vortex->lobes = 5;
    EXPECT_NE(emb__add_force(sparks, embForceKind_noise), nullptr);
    emb_graph_set &spark_graphs = library->graph_sets.data[sparks->core.graph_set_index];
    emb__insert_graph_node(&spark_graphs.graphs.data[3], 0.25f, 0.5f);
    emb__insert_graph_node(&spark_graphs.graphs.data[3], 0.75f, 0.125f);
    UseImage(sparks, png_a);

    emb_effect_descriptor *trail = NewEmitter(fire, "Trail", true);
    Set(trail, "ribbon_segment_count", "12");
    Set(trail, "ribbon_noise_frequency", "6.5");
    Set(trail, "ribbon_path_morph", "1");
    SetPath(trail, &trail->core.path_index, 4, 0.5f);
    // The second path differs from the first in both node count and step, 6 nodes at 2.0 against 4
    // at 0.5. A load that swapped or merged the two would fail in ExpectSamePath.
    SetPath(trail, &trail->core.morph_path_index, 6, 2.0f);
    UseImage(trail, png_a);

    emb_effect_descriptor *embers = NewEffect(library, fire, "Embers");
    Set(embers, "loop_length", "900");
    emb_effect_descriptor *glow = NewEmitter(embers, "Glow", false);
    Set(glow, "image_animate", "1");
    Set(glow, "image_frame_rate", "24");
    UseImage(glow, ktx);

    emb_effect_descriptor *deleted = NewEmitter(fire, "Deleted", false);
    // A hidden descriptor stays in the tree and is still counted in the saved statistics, but
    // Visible skips it when trees are compared. It has no image, which the comparison of a visible
    // emitter would not accept.
    emb__hide_descriptor(deleted);

    emb_str64 magic;
    magic.Set("Magic");
    emb_effect_descriptor *folder = emb__add_library_folder(library, &magic);
    EXPECT_NE(folder, nullptr);
    emb_effect_descriptor *swirl = NewEffect(library, folder, "Swirl");
    emb_effect_descriptor *dust = NewEmitter(swirl, "Dust", false);
    Set(dust, "emission_type", "11");
    emb__get_spawn_controls(dust)->spawn_map_hash = spawn_map;
    UseImage(dust, png_b);

    emb_effect_descriptor *smoke = NewEffect(library, nullptr, "Smoke");
    emb_effect_descriptor *puff = NewEmitter(smoke, "Puff", false);
    Set(puff, "spawn_amount_variation", "4");
    UseImage(puff, png_b);
    // The derived state a load builds (image bindings with their frame
    // ranges, easing graphs in their sampled form), so that the library
    // compares with a loaded one.
    emb__update_library_shapes(library, png_a);
    EXPECT_TRUE(emb__prepare_library_after_load(library));
    return library;
  }

  // ---- comparing libraries -------------------------------------------------

  static std::vector<emb_effect_descriptor *> Visible(const emb_vector<emb_effect_descriptor *> &list) {
    // Filters out hidden descriptors and keeps the order of the rest, so that the lists of two
    // libraries can be walked by the same index.
    std::vector<emb_effect_descriptor *> out;
    for (emb_effect_descriptor *d : list)
      if (!(d->property_flags & embPropertyFlag_hidden)) out.push_back(d);
    return out;
  }

  // Walks two trees in step and compares each pair of descriptors. A failed assert ends the
  // comparison of that pair and its subtree only; the caller goes on with the next sibling. The
  // type is compared first because the later parts read records that depend on it.
  static void ExpectSameTree(emb_effect_descriptor *a, emb_effect_descriptor *b) {
    SCOPED_TRACE(std::string(a->path.data));
    ASSERT_EQ(a->type, b->type);
    EXPECT_STREQ(a->name.c_str(), b->name.c_str());
    EXPECT_STREQ(a->path.data, b->path.data);
    EXPECT_EQ(a->path_hash, b->path_hash);
    if (a->type == embDescriptorType_effect) {
      for (uint32_t i = 0; i < emb_bookmark_count; ++i) {
        EXPECT_EQ(a->bookmarks[i].time, b->bookmarks[i].time);
        EXPECT_EQ(a->bookmarks[i].flags, b->bookmarks[i].flags);
        EXPECT_STREQ(a->bookmarks[i].name.c_str(), b->bookmarks[i].name.c_str());
      }
      EXPECT_EQ(a->core.loop_length, b->core.loop_length);
      EXPECT_EQ(a->warmup_time, b->warmup_time);
    }
    if (a->type == embDescriptorType_emitter || a->type == embDescriptorType_ribbon_emitter) {
      const emb_spawn_controls *sa = emb__get_spawn_controls(a);
      const emb_spawn_controls *sb = emb__get_spawn_controls(b);
      ASSERT_TRUE(sa && sb);
      // Compares the records byte by byte, so a new field is covered without a change here.
      // Padding counts too, so both records have to come from cleared memory.
      EXPECT_EQ(0, std::memcmp(sa, sb, sizeof *sa)) << "spawn controls";
      // The spawn_location_source bit is masked out on both sides: the two libraries may differ in
      // it, and in no other property flag.
      EXPECT_EQ(a->property_flags & ~embPropertyFlag_spawn_location_source,
                b->property_flags & ~embPropertyFlag_spawn_location_source);
      EXPECT_EQ(a->emitter_flags, b->emitter_flags);
      // Asks for an image on each visible emitter of the loaded tree, so a library compared this
      // way must give one to all of them, as BuildFullLibrary does through UseImage.
      ASSERT_NE(b->shape, nullptr) << "bound to its image";
      EXPECT_EQ(b->shape->hash, sa->image_hash);
      ExpectSamePath(a, b, a->core.path_index, b->core.path_index);
      ExpectSamePath(a, b, a->core.morph_path_index, b->core.morph_path_index);
      const emb_graph_set *ga = emb__get_descriptor_graph_set(a);
      const emb_graph_set *gb = emb__get_descriptor_graph_set(b);
      ASSERT_TRUE(ga && gb);
      ASSERT_EQ(ga->graphs.size, gb->graphs.size);
      for (uint32_t g = 0; g < ga->graphs.size; ++g) {
        const emb_graph &x = ga->graphs.data[g];
        const emb_graph &y = gb->graphs.data[g];
        ASSERT_EQ(emb__get_graph_node_count(&x), emb__get_graph_node_count(&y)) << "graph " << g;
        for (uint32_t n = 0; n < emb__get_graph_node_count(&x); ++n) {
          // Stored with six decimals.
          EXPECT_NEAR(emb__get_graph_node(&x, n)->frame, emb__get_graph_node(&y, n)->frame, 1e-5);
          // Rounding to six decimals moves a value by at most 0.0000005. The tolerance of 0.00001
          // leaves room for that and for float error, and still fails on a change as small as
          // 0.001.
          EXPECT_NEAR(emb__get_graph_node(&x, n)->value, emb__get_graph_node(&y, n)->value, 1e-5);
        }
      }
    }
    if (a->type == embDescriptorType_emitter) {
      const emb_emitter_properties *pa = emb__get_emitter_properties(a);
      const emb_emitter_properties *pb = emb__get_emitter_properties(b);
      ASSERT_TRUE(pa && pb);
      ASSERT_EQ(pa->force_count, pb->force_count);
      for (uint32_t f = 0; f < pa->force_count; ++f) {
        EXPECT_EQ(pa->forces[f].kind, pb->forces[f].kind);
        EXPECT_EQ(pa->forces[f].strength, pb->forces[f].strength);
        EXPECT_EQ(pa->forces[f].lobes, pb->forces[f].lobes);
      }
      EXPECT_EQ(pa->spawn_impulse, pb->spawn_impulse);
      EXPECT_EQ(pa->drag_half_life, pb->drag_half_life);
    }
    if (a->type == embDescriptorType_ribbon_emitter) {
      EXPECT_EQ(a->ribbon_flags, b->ribbon_flags);
      EXPECT_EQ(emb__get_ribbon_properties(a)->ribbon_segment_count,
                emb__get_ribbon_properties(b)->ribbon_segment_count);
    }
    // The number of visible children is asserted before the loop, which uses one index for both
    // lists. Each loaded child must also point back to its loaded parent.
    std::vector<emb_effect_descriptor *> ca = Visible(a->children), cb = Visible(b->children);
    ASSERT_EQ(ca.size(), cb.size());
    for (size_t i = 0; i < ca.size(); ++i) {
      EXPECT_EQ(cb[i]->parent, b);
      ExpectSameTree(ca[i], cb[i]);
    }
  }

  static void ExpectSamePath(emb_effect_descriptor *a, emb_effect_descriptor *b, uint32_t ia, uint32_t ib) {
    // The index values themselves may differ, since a load numbers the paths in its own order.
    // What has to match is whether there is a path at all; when neither side has one there is
    // nothing further to compare.
    ASSERT_EQ(ia == EMB_NO_INDEX, ib == EMB_NO_INDEX);
    if (ia == EMB_NO_INDEX) return;
    const emb_emitter_path *pa = a->library->emitter_paths.at(ia);
    const emb_emitter_path *pb = b->library->emitter_paths.at(ib);
    ASSERT_EQ(pa->nodes.size, pb->nodes.size);
    for (uint32_t i = 0; i < pa->nodes.size; ++i) {
      EXPECT_EQ(pa->nodes.data[i].x, pb->nodes.data[i].x);
      EXPECT_EQ(pa->nodes.data[i].y, pb->nodes.data[i].y);
      EXPECT_EQ(pa->nodes.data[i].z, pb->nodes.data[i].z);
    }
    EXPECT_EQ(pa->rotation_range, pb->rotation_range);
    EXPECT_EQ(pa->maximum_active_paths, pb->maximum_active_paths);
  }

  // Compares the written text first, then the objects behind it, so that a value the writer itself
  // leaves out can still be caught. The loaded library must be the one from the latest Load or
  // LoadBytes, because loaded_names is checked too.
  void ExpectSameLibrary(emb_effect_library *original, emb_effect_library *loaded) {
    EXPECT_EQ(Text(original), Text(loaded));
    EXPECT_EQ(loaded->library_version, original->library_version);
    EXPECT_EQ(loaded->file_version, 7u);

    std::vector<emb_effect_descriptor *> ra = Visible(original->roots), rb = Visible(loaded->roots);
    ASSERT_EQ(ra.size(), rb.size());
    for (size_t i = 0; i < ra.size(); ++i) ExpectSameTree(ra[i], rb[i]);

    ASSERT_EQ(loaded->images.Count(), original->images.Count());
    for (uint32_t i = 0; i < original->images.Count(); ++i) {
      // Images are compared by position, so a save and load has to keep their order. The spawn
      // maps below are looked up by key and may come in another order.
      const emb_image_data &x = original->images.values.data[i];
      const emb_image_data &y = loaded->images.values.data[i];
      EXPECT_EQ(x.hash, y.hash);
      EXPECT_STREQ(x.file_name.c_str(), y.file_name.c_str());
      EXPECT_EQ(x.frame_count, y.frame_count);
      EXPECT_EQ(x.frame_width, y.frame_width);
      EXPECT_EQ(x.frame_height, y.frame_height);
      EXPECT_EQ(x.format, y.format);
      EXPECT_EQ(y.host_image, &loaded_names) << "handed to the shape loader";
      const emb_image_file_info *info = loaded->image_file_info.Find(y.hash);
      ASSERT_NE(info, nullptr);
      // The original's file info is used without a null check. It is there for images added
      // through AddImage, which records it; an original made otherwise needs the same record.
      EXPECT_STREQ(info->file_name.c_str(), original->image_file_info.Find(x.hash)->file_name.c_str());
      EXPECT_EQ(info->width, original->image_file_info.Find(x.hash)->width);
    }
    // One call of Loader for each image: a larger number would mean that an image was handed to
    // the host twice.
    EXPECT_EQ(loaded_names.size(), original->images.Count());

    ASSERT_EQ(loaded->spawn_maps.Count(), original->spawn_maps.Count());
    for (uint32_t i = 0; i < original->spawn_maps.keys.size; ++i) {
      const uint64_t key = original->spawn_maps.keys.data[i].key;
      const emb_spawn_map *x = original->spawn_maps.Find(key);
      const emb_spawn_map *y = loaded->spawn_maps.Find(key);
      ASSERT_NE(y, nullptr);
      EXPECT_EQ(x->width, y->width);
      EXPECT_EQ(x->height, y->height);
      ASSERT_EQ(x->pixels.size, y->pixels.size);
      // The sizes have been asserted equal just above, so the comparison cannot read past the
      // shorter map.
      EXPECT_EQ(0, std::memcmp(x->pixels.data, y->pixels.data, x->pixels.size));
      EXPECT_EQ(x->point_count, y->point_count);
    }
  }

  // Works on a copy, so the caller's list keeps its order.
  std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every file below a folder with its bytes.
  std::map<std::string, std::string> Contents(const PackageScratchFolder &folder, const std::string &below = "") {
    // Makes a snapshot of names and bytes. Two snapshots are equal only if no entry was added,
    // removed or changed, which is how the tests show that a failed save touched nothing. The
    // second parameter is a plain prefix, so "a" also selects "ab".
    std::map<std::string, std::string> files;
    for (const std::string &name : folder.Tree()) {
      if (name.compare(0, below.size(), below) != 0) continue;
      struct stat st;
      std::string full = folder.File(name);
      // This stat follows links, so a link to a regular file appears with the bytes of its target.
      // Tests about links use lstat for that reason.
      if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        files[name] = ReadFileBytes(full);
      else
        files[name] = "<folder>";
    }
    return files;
  }

  // Names passed to Loader since the last Load or LoadBytes. Its address also serves as the image
  // handle.
  std::vector<std::string> loaded_names;
  // Image bytes by content hash, which ShapeBytes serves to the saves. The tests erase entries to
  // stand for a host that cannot supply an image.
  std::map<uint64_t, std::vector<uint8_t>> image_bytes;
  // Hashes set by BuildFullLibrary; they are zero until it has run.
  uint64_t png_a = 0, png_b = 0, ktx = 0, spawn_map = 0;
  PackageScratchFolder scratch;

 private:
  // Libraries the fixture owns and frees in TearDown. Keep adds to this list.
  std::vector<emb_effect_library *> libraries_;
};

// Ends each line with a newline, the last one included.
std::string Join(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// ---------------------------------------------------------------------------
// Round trips

TEST_F(LibraryFiles, APackageFileKeepsEverything) {
  emb_effect_library *original = BuildFullLibrary();
  const std::string path = scratch.File("full.emb");
  ASSERT_TRUE(Save(original, path));
  EXPECT_EQ(emb_ValidateEffectLibraryFile(path.c_str()), 0u);

  emb_effect_library *loaded = Load(path);
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), 0u) << AllMessages();
  EXPECT_STREQ(emb__library_file_path(loaded), path.c_str());
  ExpectSameLibrary(original, loaded);
  // A load without flags prints no tip at all, so nothing that begins this way may have been
  // logged.
  EXPECT_FALSE(HasMessage("Emberloom tip")) << AllMessages();
}

TEST_F(LibraryFiles, AFolderLibraryKeepsEverything) {
  emb_effect_library *original = BuildFullLibrary();
  const std::string folder = scratch.File("Library");
  ASSERT_TRUE(SaveFolder(original, folder));
  // The full list of what a folder save leaves behind: the text and one file for each image, with
  // no statistics and no temporary files. The tree is sorted because the order of directory
  // entries is not fixed.
  EXPECT_EQ(Sorted(scratch.Tree()),
            (std::vector<std::string>{"Library", "Library/effects.txt", "Library/shapes", "Library/shapes/glow.ktx2",
                                      "Library/shapes/puff.png", "Library/shapes/spark.png"}));
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/puff.png"), Bytes(image_bytes[png_b]));
  EXPECT_EQ(ReadFileBytes(folder + "/effects.txt"), Text(original));
  EXPECT_EQ(emb_ValidateEffectLibraryFile(folder.c_str()), 0u);

  emb_effect_library *loaded = Load(folder);
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), 0u) << AllMessages();
  ExpectSameLibrary(original, loaded);

  // Saved again over itself, the folder holds the same files.
  std::map<std::string, std::string> before = Contents(scratch);
  // Saves the loaded library and not the original. ShapeBytes can still answer, because the loaded
  // images have the same hashes as the ones AddImage stored.
  ASSERT_TRUE(SaveFolder(loaded, folder));
  EXPECT_EQ(Contents(scratch), before);
}

TEST_F(LibraryFiles, APackageInMemoryKeepsEverything) {
  emb_effect_library *original = BuildFullLibrary();
  const std::string bytes = SaveToMemory(original);
  // The same bytes as the file form.
  const std::string path = scratch.File("same.emb");
  ASSERT_TRUE(Save(original, path));
  // Requires the two saves to give identical bytes, so nothing in a package may depend on the
  // target path, the time or the order of a particular run.
  EXPECT_EQ(ReadFileBytes(path), bytes);

  std::string copy = bytes;
  emb_effect_library *loaded = LoadBytes(copy);
  copy.assign(copy.size(), '\0');  // the library does not keep the caller's bytes
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), 0u) << AllMessages();
  ExpectSameLibrary(original, loaded);
  // A library from memory has an empty path and not a null one. Its tips call it "loaded from
  // memory" instead.
  EXPECT_STREQ(emb__library_file_path(loaded), "");
}

TEST_F(LibraryFiles, ThePackageHoldsTheTextTheStatisticsAndTheImages) {
  emb_effect_library *original = BuildFullLibrary();
  const std::string path = scratch.File("layout.emb");
  ASSERT_TRUE(Save(original, path));
  const std::string file = ReadFileBytes(path);
  ASSERT_GE(file.size(), 64u);
  // The first header fields by offset: the four magic bytes at 0, the file version at 4 and the
  // library version at 12. The offset of the inventory follows at 16, where the damage tests below
  // read it.
  EXPECT_EQ(file.substr(0, 4), "EMB!");
  EXPECT_EQ(GetU32(file, 4), 7u) << "file version";
  EXPECT_EQ(GetU32(file, 12), 42u) << "library version";

  emb_package *package = emb__create_package("");
  ASSERT_EQ(emb__load_package_file(path.c_str(), package), 0u);
  // The text, the statistics and three images. The spawn map adds no entry of its own.
  EXPECT_EQ(package->entries.Count(), 5u);
  const emb_package_entry *data = emb__get_package_entry(package, "data.txt");
  ASSERT_NE(data, nullptr);
  const std::string text(data->data.data, size_t(data->size));
  EXPECT_EQ(text, Text(original)) << "the library text without its NUL";
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // text begins with the two version lines, in that order.
  EXPECT_EQ(text.rfind("library_version=42\nfile_version=7\n", 0), 0u);

  const emb_package_entry *stats = emb__get_package_entry(package, "stats.struct");
  ASSERT_NE(stats, nullptr);
  ASSERT_EQ(stats->size, 72u);
  const std::string record(stats->data.data, 72);
  // Five numbers of 4 bytes fill the first 20 bytes of the record, and 52 zero bytes bring it to
  // 72. The counts come from the tree of BuildFullLibrary, hidden emitter and sub-effect included.
  EXPECT_EQ(GetU32(record, 0), 3u) << "Fire, Magic, Smoke";
  EXPECT_EQ(GetU32(record, 4), 5u) << "Sparks, Glow, Deleted (hidden), Dust, Puff";
  EXPECT_EQ(GetU32(record, 8), 1u) << "Trail";
  EXPECT_EQ(GetU32(record, 12), 0u);
  EXPECT_EQ(GetU32(record, 16), 3u) << "images";
  EXPECT_EQ(record.substr(20), std::string(52, '\0'));

  for (const char *name : {"spark.png", "puff.png", "glow.ktx2"}) {
    const emb_package_entry *entry = emb__get_package_entry(package, name);
    ASSERT_NE(entry, nullptr) << name;
    // Hashing the stored bytes and finding the result in image_bytes proves that the entry holds
    // the original image unchanged, not decoded or written anew.
    const uint64_t hash = emb_Hash(nullptr, entry->data.data, entry->size, 0);
    ASSERT_TRUE(image_bytes.count(hash)) << name;
    EXPECT_EQ(std::string(entry->data.data, size_t(entry->size)), Bytes(image_bytes[hash]));
  }
  emb__free_package(package);
}

TEST_F(LibraryFiles, EntriesTheCallerAddedStayInThePackage) {
  // The editor adds its own entries (animation profiles, notes) to the
  // package a library is saved into.
  emb_effect_library *library = BuildFullLibrary();
  emb_package *package = emb__create_package(scratch.File("editor.emb").c_str());
  // Added before the library, so the test shows that adding a library to a package extends it and
  // does not clear it. The load afterwards must take the unknown entry without setting a flag.
  ASSERT_TRUE(emb__add_package_data(package, "animation_profiles.txt", "profiles", 8));
  ASSERT_TRUE(emb__add_library_to_package(library, package, &ShapeBytes, this));
  ASSERT_TRUE(emb__save_package_file(package));
  emb__free_package(package);

  emb_effect_library *loaded = Load(scratch.File("editor.emb"));
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), 0u);
  ExpectSameLibrary(library, loaded);
  package = emb__create_package("");
  ASSERT_EQ(emb__load_package_file(scratch.File("editor.emb").c_str(), package), 0u);
  const emb_package_entry *profiles = emb__get_package_entry(package, "animation_profiles.txt");
  ASSERT_NE(profiles, nullptr);
  EXPECT_EQ(std::string(profiles->data.data, size_t(profiles->size)), "profiles");
  emb__free_package(package);
}

TEST_F(LibraryFiles, WithoutAShapeLoaderEveryImageIsFlagged) {
  emb_effect_library *original = BuildFullLibrary();
  emb_effect_library *loaded = LoadBytes(SaveToMemory(original), false);
  // Exactly this flag and no other: the images are read and counted, but none of them got a handle
  // from the host.
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), uint32_t(embErrorCode_some_images_loaded_without_user_ptr));
  EXPECT_EQ(loaded->images.Count(), 3u);
  EXPECT_TRUE(
      HasMessage("Emberloom tip: Library \"loaded from memory\" loaded with these embErrorCode_ flags set: "
                 "some_images_loaded_without_user_ptr. emb_GetLibraryErrorStatus returns them."))
      << AllMessages();
}

// ---------------------------------------------------------------------------
// Statistics

TEST_F(LibraryFiles, StatisticsCountRootsEmittersRibbonsAndImages) {
  emb_effect_library *library = NewLibrary();
  emb_effect_descriptor *effect = NewEffect(library, nullptr, "One");
  NewEmitter(effect, "A", false);
  NewEmitter(effect, "B", false);
  NewEmitter(effect, "R", true);
  AddImage(library, "a.png", MakePng(4, 4), 1, 4, 4);

  emb_library_stats stats;
  // Filling the record with a non-zero pattern shows that the count writes all of the checked
  // fields, the reserved and zero ones included, and does not rely on a cleared record from the
  // caller.
  std::memset(&stats, 0xAB, sizeof stats);
  EXPECT_EQ(emb__count_library_stats(&stats, library), &stats);
  EXPECT_EQ(stats.root_count, 1u);
  EXPECT_EQ(stats.emitter_count, 2u);
  EXPECT_EQ(stats.ribbon_emitter_count, 1u);
  EXPECT_EQ(stats.reserved, 0u);
  EXPECT_EQ(stats.image_count, 1u);
  for (uint8_t byte : stats.zero) EXPECT_EQ(byte, 0);

  // Hidden descriptors and the emitters of sub-effects and folder effects count.
  emb__hide_descriptor(NewEmitter(NewEffect(library, effect, "Sub"), "S", true));
  emb_str64 name;
  name.Set("F");
  NewEmitter(NewEffect(library, emb__add_library_folder(library, &name), "In"), "I", false);
  emb__count_library_stats(&stats, library);
  // The roots are now "One" and the folder "F". The emitters are A, B and I, and the ribbons R and
  // the hidden S in the sub-effect. Sub-effects and effects in folders are no roots, so they do
  // not raise the first number.
  EXPECT_EQ(stats.root_count, 2u);
  EXPECT_EQ(stats.emitter_count, 3u);
  EXPECT_EQ(stats.ribbon_emitter_count, 2u);

  // Without a library the record is still written, and the earlier counts are replaced with zeros.
  emb__count_library_stats(&stats, nullptr);
  EXPECT_EQ(stats.root_count + stats.emitter_count + stats.image_count, 0u);
}

// ---------------------------------------------------------------------------
// Load-error flags and tips

struct DamagedPackage {
  const char *what;
  std::string bytes;
  // The complete status expected from the load and from the validation, compared for equality, so
  // an additional flag fails the test.
  uint32_t flags;
};

TEST_F(LibraryFiles, PackagesThatCannotBeReadGiveTheirFlagAndATip) {
  const std::string good = PackageBuilder().Add("data.txt", "library_version=1\nfile_version=7\n").Bytes();
  std::string bad_magic = good;
  // Changes a single byte of the magic and leaves the length and the rest intact, so the magic is
  // the only possible reason for the refusal.
  bad_magic[0] = 'X';
  std::string beyond = good;
  // The offset is a little-endian 64-bit number at bytes 16 to 23, so byte 23 is its highest.
  // Setting it to 1 adds 2 to the power of 56, far past the end of the file.
  beyond[23] = char(0x01);  // inventory offset past the end
  std::string bad_inventory = good;
  // The header's offset leads to the start of the inventory, whose first byte belongs to its own
  // magic.
  bad_inventory[GetU64(good, 16)] = 'X';

  const std::vector<DamagedPackage> cases = {
      {"empty", "", embErrorCode_unable_to_read_file},
      {"shorter than the header", good.substr(0, 10), embErrorCode_wrong_file_size},
      {"wrong magic", bad_magic, embErrorCode_invalid_format},
      {"inventory beyond the file", beyond, embErrorCode_no_inventory},
      {"wrong inventory magic", bad_inventory, embErrorCode_invalid_inventory},
      {"no data.txt", PackageBuilder().Add("other", "x").Bytes(), embErrorCode_data_could_not_be_loaded},
  };
  // Runs parallel to the list of cases: entry i is the name the tip must give for the flag of case
  // i. A new case needs a name at the same position.
  const char *names[] = {"unable_to_read_file", "wrong_file_size",   "invalid_format",
                         "no_inventory",        "invalid_inventory", "data_could_not_be_loaded"};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string path = scratch.File("damaged" + std::to_string(i) + ".emb");
    WriteFileBytes(path, cases[i].bytes);
    ClearMessages();
    emb_effect_library *library = Load(path);
    // Even a file that cannot be read gives a library object, with no roots and the reason in its
    // status. Callers therefore have to look at the status and cannot rely on a null pointer.
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(emb_GetLibraryErrorStatus(library), cases[i].flags);
    EXPECT_EQ(library->roots.size, 0u);
    EXPECT_EQ(emb_ValidateEffectLibraryFile(path.c_str()), cases[i].flags);
    // One message after both a load and a validation: the load prints its tip, and the validation
    // reports through its result alone.
    ASSERT_EQ(Messages().size(), 1u) << AllMessages();
    EXPECT_EQ(Messages()[0], "Emberloom tip: Library \"" + path + "\" loaded with these embErrorCode_ flags set: " +
                                 names[i] + ". emb_GetLibraryErrorStatus returns them.");

    // The same bytes from memory.
    ClearMessages();
    library = LoadBytes(cases[i].bytes);
    EXPECT_EQ(emb_GetLibraryErrorStatus(library), cases[i].flags);
    EXPECT_TRUE(HasMessage("Library \"loaded from memory\" loaded with these embErrorCode_ flags set: " +
                           std::string(names[i])))
        << AllMessages();
  }
}

// Byte position of the size field of the named inventory record (npos when
// the name is not in the inventory).
size_t RecordSizeField(const std::string &bytes, const std::string &name) {
  // Walks the inventory record by record. After 4 bytes of magic and a 4-byte count, each record
  // has the name's length, the name with its NUL, and two 8-byte numbers, the size first. The
  // record of "data.txt" takes 4 + 9 + 16 = 29 bytes. It reads without bounds checks, so it is
  // meant for packages the tests built whole.
  size_t at = size_t(GetU64(bytes, 16)) + 4;
  const uint32_t count = GetU32(bytes, at);
  at += 4;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = GetU32(bytes, at);
    // The stored length includes the NUL, which is taken off for the comparison. A length of zero
    // is handled apart, as subtracting 1 would wrap to a huge number.
    const std::string stored = bytes.substr(at + 4, length ? length - 1 : 0);
    at += 4 + length;
    if (stored == name) return at;
    at += 16;
  }
  return std::string::npos;
}

// Takes the string by value and returns the changed copy, so one good package can serve for
// several kinds of damage. Eight bytes replace eight bytes, so nothing after them moves.
std::string WithU64(std::string bytes, size_t at, uint64_t value) {
  std::string field;
  PutU64(&field, value);
  return bytes.replace(at, 8, field);
}

TEST_F(LibraryFiles, ADamagedEntryLosesOnlyThatEntry) {
  emb_effect_library *original = BuildFullLibrary();
  const std::string bytes = SaveToMemory(original);
  const size_t text_size = RecordSizeField(bytes, "data.txt");
  const size_t image_size = RecordSizeField(bytes, "puff.png");
  ASSERT_NE(text_size, std::string::npos);
  ASSERT_NE(image_size, std::string::npos);

  // The text entry running past the end: the package is read, the library
  // has no text, and the tip names the entry.
  const std::string no_text = WithU64(bytes, text_size, bytes.size());
  const std::string path = scratch.File("no_text.emb");
  WriteFileBytes(path, no_text);
  ClearMessages();
  emb_effect_library *library = Load(path);
  // The stored size was set to that of the whole package. As the entry's data starts after the
  // header, it must reach past the end whatever its offset is. The package itself is still
  // readable, so this flag stands alone.
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), uint32_t(embErrorCode_data_could_not_be_loaded));
  EXPECT_EQ(library->roots.size, 0u);
  EXPECT_TRUE(
      HasMessage("Emberloom tip: Library \"" + path + "\" has a damaged entry \"data.txt\" that was not loaded."))
      << AllMessages();
  EXPECT_EQ(emb_ValidateEffectLibraryFile(path.c_str()), uint32_t(embErrorCode_data_could_not_be_loaded));

  // One image entry damaged: everything else loads, in both load forms.
  const std::string no_image = WithU64(bytes, image_size, uint64_t(1) << 40);
  const std::string image_path = scratch.File("no_image.emb");
  WriteFileBytes(image_path, no_image);
  // The size written for puff.png is 2 to the power of 40 bytes. Reading from a file and from
  // memory both have to refuse it by comparing it with what is there, without trying to allocate
  // that much.
  for (bool from_memory : {false, true}) {
    SCOPED_TRACE(from_memory ? "memory" : "file");
    ClearMessages();
    library = from_memory ? LoadBytes(no_image) : Load(image_path);
    EXPECT_EQ(emb_GetLibraryErrorStatus(library), uint32_t(embErrorCode_data_could_not_be_loaded));
    EXPECT_EQ(library->roots.size, original->roots.size);
    // Exactly one image is gone. The damaged entry does not take its neighbours or the effects
    // with it.
    EXPECT_EQ(library->images.Count(), original->images.Count() - 1);
    EXPECT_NE(library->images.Find(png_a), nullptr);
    EXPECT_TRUE(HasMessage("has a damaged entry \"puff.png\" that was not loaded.")) << AllMessages();
    EXPECT_TRUE(HasMessage("flags set: data_could_not_be_loaded.")) << AllMessages();
  }

  // A stored count above the records present is no damage at all.
  const size_t count_at = size_t(GetU64(bytes, 16)) + 4;
  std::string more = bytes;
  std::string count;
  // The package has five records and now claims six. The reader has to stop where the records end
  // and treat that as normal.
  PutU32(&count, GetU32(bytes, count_at) + 1);
  more.replace(count_at, 4, count);
  ClearMessages();
  library = LoadBytes(more);
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), 0u) << AllMessages();
  ExpectSameLibrary(original, library);
}

TEST_F(LibraryFiles, ATextEntryNamedWithoutItsNulLoadsAsItIs) {
  // The writer of another tool left the NUL off "data.txt": the name is still
  // "data.txt", and the library loads whole with no flag.
  emb_effect_library *original = BuildFullLibrary();
  std::string bytes = SaveToMemory(original);
  // Skips the 4 bytes of magic and the 4 of the count, so it stands on the length field of the
  // first record.
  size_t at = size_t(GetU64(bytes, 16)) + 8;
  const uint32_t count = GetU32(bytes, size_t(GetU64(bytes, 16)) + 4);
  bool found = false;
  for (uint32_t i = 0; i < count && !found; ++i) {
    const uint32_t length = GetU32(bytes, at);
    // The explicit length of 9 makes the string include its NUL, so this matches the name as the
    // writer stores it and not a longer name that begins the same.
    if (bytes.compare(at + 4, length, std::string("data.txt", 9)) == 0) {
      std::string shorter;
      PutU32(&shorter, 8);
      // Replaces 13 bytes, the length field and the name with its NUL, with 12. The package
      // becomes one byte shorter, which moves no entry's data because the inventory comes after
      // all of it. The loop ends here, so the outdated length used for the last step does no harm.
      bytes.replace(at, 4 + 9, shorter + "data.txt");
      found = true;
    }
    at += 4 + length + 16;
  }
  ASSERT_TRUE(found);
  const std::string path = scratch.File("no_nul.emb");
  WriteFileBytes(path, bytes);
  ClearMessages();
  EXPECT_EQ(emb_ValidateEffectLibraryFile(path.c_str()), 0u);
  emb_effect_library *library = Load(path);
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), 0u) << AllMessages();
  ExpectSameLibrary(original, library);
  EXPECT_FALSE(HasMessage("Emberloom tip")) << AllMessages();
}

TEST_F(LibraryFiles, AMissingFileIsUnreadable) {
  const std::string path = scratch.File("no such library.emb");
  emb_effect_library *library = Load(path);
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), uint32_t(embErrorCode_unable_to_read_file));
  EXPECT_TRUE(HasMessage("Emberloom tip: Library \"" + path +
                         "\" loaded with these embErrorCode_ flags set: unable_to_read_file."));
  EXPECT_EQ(emb_ValidateEffectLibraryFile(path.c_str()), uint32_t(embErrorCode_unable_to_read_file));
  // A null path is answered like a missing file, by the validation and by the load.
  EXPECT_EQ(emb_ValidateEffectLibraryFile(nullptr), uint32_t(embErrorCode_unable_to_read_file));
  EXPECT_EQ(emb_GetLibraryErrorStatus(Keep(emb_LoadEffectLibrary(nullptr, nullptr, nullptr, nullptr))),
            uint32_t(embErrorCode_unable_to_read_file));
  // A size without data must not lead to a read. Here too a library object comes back, which is
  // why the result can go through Keep.
  EXPECT_EQ(emb_GetLibraryErrorStatus(Keep(emb_LoadEffectLibraryFromMemory(nullptr, 10, nullptr, nullptr, nullptr))),
            uint32_t(embErrorCode_unable_to_read_file));
}

TEST_F(LibraryFiles, AnOlderFormatLoadsWithTheFirstTipOnly) {
  const std::string text = "library_version=5\nfile_version=6\n16776960\nname=Old\n16776961\n16776972\n";
  PackageBuilder builder;
  // The version stands both in the package header and in the text, and both are set to 6 so that
  // the two agree.
  builder.file_version = 6;
  const std::string path = scratch.File("old.emb");
  WriteFileBytes(path, builder.Add("data.txt", text).Bytes());
  emb_effect_library *library = Load(path);
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), uint32_t(embErrorCode_file_version_out_of_date));
  EXPECT_EQ(library->file_version, 6u);
  EXPECT_EQ(library->library_version, 5u);
  ASSERT_EQ(library->roots.size, 1u);
  EXPECT_STREQ(library->roots.data[0]->name.c_str(), "Old");
  // The flag is set, but it has a message of its own and is not also named in the general tip, so
  // there is one message and not two.
  ASSERT_EQ(Messages().size(), 1u) << AllMessages();
  EXPECT_EQ(Messages()[0], "Emberloom tip: Library \"" + path +
                               "\" loaded fine, but it was saved in an older format. Re-save it in the editor to "
                               "update it.");
  // The validation and the load answer differently here: the load marks the older format in its
  // status, while the validation gives zero.
  EXPECT_EQ(emb_ValidateEffectLibraryFile(path.c_str()), 0u) << "an older format is still loadable";
}

TEST_F(LibraryFiles, TheTipNamesEveryFlagInTableOrder) {
  emb_str512 names;
  // With all 32 bits set the function counts 16 names, so bits without a name are passed over
  // silently. The order of the list is fixed by the table and not by how the flags were combined.
  EXPECT_EQ(emb__library_error_names(0xFFFFFFFFu, &names), 16u);
  EXPECT_STREQ(names.c_str(),
               "incorrect_package_format, data_could_not_be_loaded, could_not_add_shape, error_loading_shapes, "
               "some_data_not_loaded, unable_to_open_file, unable_to_read_file, wrong_file_size, invalid_format, "
               "no_inventory, invalid_inventory, library_loaded_without_shape_loader, "
               "library_object_could_not_be_created, some_images_loaded_without_user_ptr, "
               "folder_effect_data_not_found, could_not_find_valid_effect_data_in_folder");
  // Remapped image hashes and the older format are not in the list.
  EXPECT_EQ(
      emb__library_error_names(embErrorCode_image_hashes_remapped | embErrorCode_file_version_out_of_date, &names), 0u);

  ClearMessages();
  // Remapped hashes alone are no reason to bother the user, so nothing is printed.
  emb__tip_library_errors("L", embErrorCode_image_hashes_remapped);
  EXPECT_TRUE(Messages().empty()) << AllMessages();
  // Three flags give two messages: the older format has its own, the general tip names the data
  // that was not loaded, and the remapped hashes are left out of both.
  emb__tip_library_errors("L", embErrorCode_file_version_out_of_date | embErrorCode_some_data_not_loaded |
                                   embErrorCode_image_hashes_remapped);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_NE(Messages()[0].find("older format"), std::string::npos);
  EXPECT_EQ(Messages()[1],
            "Emberloom tip: Library \"L\" loaded with these embErrorCode_ flags set: "
            "some_data_not_loaded. emb_GetLibraryErrorStatus returns them.");
}

// ---------------------------------------------------------------------------
// Folder libraries

struct VersionCase {
  const char *what;
  std::string head;
  // The expected result and the two versions afterwards. A 1 for a version means that the function
  // left the caller's value alone.
  uint32_t result, file_version, library_version;
};

TEST_F(LibraryFiles, FolderVersionsComeFromTheFirstBytesOfEffectsTxt) {
  // The first line is 17 characters and 300 spaces long, so "file_version" begins at offset 318.
  // That is outside the 255 bytes that are looked at, and the version is reported as 0 although
  // the line exists.
  const std::string long_line = "library_version=9" + std::string(300, ' ') + "\nfile_version=7\n";
  const std::vector<VersionCase> cases = {
      {"both lines", "library_version=3\nfile_version=6\n16776972\n", 0, 6, 3},
      {"CRLF", "library_version=12\r\nfile_version=7\r\n", 0, 7, 12},
      {"no file version", "library_version=4\n16776972\n", 0, 0, 4},
      {"file version past 255 bytes", long_line, 0, 0, 9},
      {"huge numbers", "library_version=99999999999\nfile_version=4294967296\n", 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"file version first", "file_version=7\nlibrary_version=3\n",
       embErrorCode_could_not_find_valid_effect_data_in_folder, 1, 1},
      {"empty", "", embErrorCode_folder_effect_data_not_found, 1, 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string folder = scratch.File("v" + std::to_string(i));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteFileBytes(folder + "/effects.txt", cases[i].head);
    // Starting from 1 separates the outcomes: a failed check leaves the 1, a missing file version
    // turns it into 0, and a number too large for 32 bits, such as 4294967296, becomes 0xFFFFFFFF
    // instead of wrapping to 0.
    uint32_t file_version = 1, library_version = 1;
    EXPECT_EQ(emb__folder_library_versions(folder.c_str(), &file_version, &library_version), cases[i].result);
    EXPECT_EQ(file_version, cases[i].file_version);
    EXPECT_EQ(library_version, cases[i].library_version);
    // Both outputs may be null when just the result is wanted.
    EXPECT_EQ(emb__folder_library_versions(folder.c_str(), nullptr, nullptr), cases[i].result);
    // For a folder the validation returns what this version check returns, so the two must not
    // drift apart.
    EXPECT_EQ(emb_ValidateEffectLibraryFile(folder.c_str()), cases[i].result);
  }
  EXPECT_EQ(emb__folder_library_versions(scratch.File("missing").c_str(), nullptr, nullptr),
            uint32_t(embErrorCode_folder_effect_data_not_found));
}

TEST_F(LibraryFiles, FoldersWithoutValidEffectDataStillReachTheReader) {
  struct Case {
    const char *what;
    const char *effects;  // null: no effects.txt at all
    uint32_t flags;
    const char *names;
  };
  const Case cases[] = {
      {"no effects.txt", nullptr, embErrorCode_folder_effect_data_not_found | embErrorCode_data_could_not_be_loaded,
       "data_could_not_be_loaded, folder_effect_data_not_found"},
      {"file version first", "file_version=7\nlibrary_version=1\n",
       embErrorCode_could_not_find_valid_effect_data_in_folder | embErrorCode_data_could_not_be_loaded,
       "data_could_not_be_loaded, could_not_find_valid_effect_data_in_folder"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = scratch.File(c.what);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (c.effects) WriteFileBytes(folder + "/effects.txt", c.effects);
    ClearMessages();
    emb_effect_library *library = Load(folder);
    // Two flags come together: one says what is wrong with the folder, the other that the reader
    // then had no usable text. The tip lists them in table order, so the general one comes first.
    EXPECT_EQ(emb_GetLibraryErrorStatus(library), c.flags);
    EXPECT_TRUE(HasMessage("Emberloom tip: Library \"" + folder +
                           "\" loaded with these embErrorCode_ flags set: " + c.names + "."))
        << AllMessages();
  }
}

TEST_F(LibraryFiles, AFolderPackageHoldsTheTextAndTheNamedShapes) {
  const std::vector<uint8_t> png = MakePng(8, 8);
  const std::string folder = scratch.File("Parts");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/shapes").c_str(), 0755), 0);
  const std::string text =
      Join({"library_version=8", "file_version=6", "16776966", "a.png,0,1,8,8,1,0,a.png", "16776967", "16776972"});
  WriteFileBytes(folder + "/effects.txt", text);
  WriteFileBytes(folder + "/shapes/a.png", Bytes(png));
  // Lies in the shapes folder but is not named in the text, so it must not become an entry.
  WriteFileBytes(folder + "/shapes/unlisted.png", Bytes(png));

  // Without images the package holds the text alone; with them it holds the text and a.png, two
  // entries and not three.
  for (bool with_images : {false, true}) {
    SCOPED_TRACE(with_images);
    emb_package *package = emb__create_package("");
    EXPECT_EQ(emb__load_package_folder(folder.c_str(), package, with_images), 0u);
    EXPECT_EQ(package->header.file_version, 6u);
    EXPECT_EQ(package->header.library_version, 8u);
    EXPECT_TRUE(package->flags & embPackageFlag_in_memory);
    EXPECT_STREQ(package->path.data, folder.c_str());
    EXPECT_EQ(package->entries.Count(), with_images ? 2u : 1u) << "only the shapes the text names";
    const emb_package_entry *data = emb__get_package_entry(package, "data.txt");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data->data.data, size_t(data->size)), text);
    if (with_images) {
      const emb_package_entry *a = emb__get_package_entry(package, "a.png");
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(std::string(a->data.data, size_t(a->size)), Bytes(png));
    }
    emb__free_package(package);
  }

  // Not a folder: nothing is added.
  emb_package *package = emb__create_package("");
  // A regular file, a missing path and a null pointer get the same answer. One package is used for
  // all three calls, so the count of zero afterwards covers them together.
  EXPECT_EQ(emb__load_package_folder((folder + "/effects.txt").c_str(), package, true),
            uint32_t(embErrorCode_unable_to_open_file));
  EXPECT_EQ(emb__load_package_folder(scratch.File("none").c_str(), package, true),
            uint32_t(embErrorCode_unable_to_open_file));
  EXPECT_EQ(emb__load_package_folder(nullptr, package, true), uint32_t(embErrorCode_unable_to_open_file));
  EXPECT_EQ(package->entries.Count(), 0u);
  emb__free_package(package);
}

TEST_F(LibraryFiles, AFolderLoadsWithoutItsShapesAndReportsThem) {
  const std::vector<uint8_t> png = MakePng(8, 8);
  const uint64_t hash = emb_Hash(nullptr, png.data(), png.size(), 0);
  const std::string folder = scratch.File("Shapes");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/shapes").c_str(), 0755), 0);
  // Two image rows, of which the second names a file that does not exist. The load has to keep the
  // first image and report the second.
  WriteFileBytes(folder + "/effects.txt", Join({"library_version=2", "file_version=7", "16776966",
                                                "here.png,0,1,8,8,1," + std::to_string(hash) + ",here.png",
                                                "gone.png,0,1,8,8,1,5,gone.png", "16776967", "16776972"}));
  WriteFileBytes(folder + "/shapes/here.png", Bytes(png));
  EXPECT_EQ(emb_ValidateEffectLibraryFile(folder.c_str()), 0u) << "shapes are not checked";

  emb_effect_library *library = Load(folder);
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), uint32_t(embErrorCode_error_loading_shapes));
  EXPECT_EQ(library->images.Count(), 1u);
  EXPECT_NE(library->images.Find(hash), nullptr);
  EXPECT_EQ(library->library_version, 2u);
  EXPECT_TRUE(HasMessage("flags set: error_loading_shapes."));
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(LibraryFiles, DamagedTextIsReportedAndLoadsWhatItCan) {
  // Mixes a line of garbage, an unknown key, an unknown number and control bytes with one good
  // effect. The reader has to pass over what it cannot use and still keep "Kept", and the status
  // says once that something was skipped.
  const std::string text = Join({"library_version=1", "file_version=7", "garbage", "16776960", "name=Kept",
                                 "no_such_key=1", "16776961", "16777777", "\x01\x02\x03", "16776972"});
  emb_effect_library *library = LoadBytes(PackageBuilder().Add("data.txt", text).Bytes());
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), uint32_t(embErrorCode_some_data_not_loaded));
  ASSERT_EQ(library->roots.size, 1u);
  EXPECT_STREQ(library->roots.data[0]->name.c_str(), "Kept");
  EXPECT_TRUE(HasMessage("flags set: some_data_not_loaded."));
}

TEST_F(LibraryFiles, CutOrScrambledPackagesNeverCrashTheLoader) {
  // A small library, so that every cut can be tried.
  emb_effect_library *original = NewLibrary();
  emb_effect_descriptor *effect = NewEffect(original, nullptr, "E");
  emb_effect_descriptor *emitter = NewEmitter(effect, "M", false);
  SetPath(emitter, &emitter->core.path_index, 3, 1.0f);
  UseImage(emitter, AddImage(original, "i.png", MakePng(4, 4), 1, 4, 4));
  const std::string bytes = SaveToMemory(original);
  ASSERT_FALSE(bytes.empty());
  const uint64_t inventory = GetU64(bytes, 16);

  // The inventory is at the end: every cut loses entries, which the load
  // reports. A cut before the end of the text's record leaves no text; a
  // later one keeps the text and loses what comes after it (the load reports
  // 0x2 for what is missing).
  auto load = [](const std::string &b) {
    // Calls the library directly and not through LoadBytes, because the loops below free each
    // result at once and Keep would free it again. There is no shape loader, so the flag for
    // images without a handle may be set as well; the checks therefore test for a bit and not for
    // an exact status.
    return emb_LoadEffectLibraryFromMemory(b.data(), b.size(), nullptr, nullptr, nullptr);
  };
  // Two 8-byte numbers follow the name in a record, so 16 bytes after the size field the record is
  // complete. From this length on the text can be found, as its data lies before the inventory.
  const size_t text_record_end = RecordSizeField(bytes, "data.txt") + 16;
  // Steps of 7 keep the test quick, and because 7 shares no factor with the field widths of 4 and
  // 8, the cuts fall at every position within a field. The first cut, at 0, is the empty package.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    emb_effect_library *library = load(bytes.substr(0, cut));
    ASSERT_NE(library, nullptr);
    const uint32_t status = emb_GetLibraryErrorStatus(library);
    EXPECT_NE(status, 0u) << cut;
    if (cut < text_record_end) {
      EXPECT_EQ(library->roots.size, 0u) << cut;
    } else {
      EXPECT_NE(status & embErrorCode_data_could_not_be_loaded, 0u) << cut;
      EXPECT_EQ(library->roots.size, 1u) << cut;
    }
    emb_FreeLibrary(library);
  }
  // Cut exactly where the inventory starts, so all the data is there but no record that names it.
  // This counts as missing data, not as a missing inventory.
  emb_effect_library *at_inventory = LoadBytes(bytes.substr(0, inventory));
  EXPECT_EQ(emb_GetLibraryErrorStatus(at_inventory), uint32_t(embErrorCode_data_could_not_be_loaded));

  // Scrambled bytes anywhere: whatever loads is a consistent library.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // The numbers come from a fixed start value, so the 150 rounds damage the same bytes in each run
  // and a failure can be repeated.
  for (int round = 0; round < 150; ++round) {
    std::string damaged = bytes;
    for (int flips = 0; flips < 4; ++flips) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Takes the position from the upper bits of the state, since the low bits of such a
      // generator repeat after short periods.
      const size_t at = size_t(state >> 33) % damaged.size();
      // The value to combine with lies between 1 and 255 and is never 0, so each of the four steps
      // really changes its byte.
      damaged[at] = char(damaged[at] ^ char(1 + (state >> 20) % 255));
    }
    emb_effect_library *library = load(damaged);
    ASSERT_NE(library, nullptr);
    // Damaged input may give any status, so none is expected. What must hold is that the roots
    // that do arrive are proper descriptors and that the library can be freed.
    for (emb_effect_descriptor *root : library->roots) EXPECT_TRUE(emb__is_descriptor(root));
    emb_FreeLibrary(library);
  }
}

// ---------------------------------------------------------------------------
// Image names are never paths

TEST_F(LibraryFiles, ImageNamesThatAreNotPlainFileNamesAreRenamedWhenSaved) {
  // Package entry names are only keys, so a package may name its images in
  // any way; saved as a folder, each must become a file inside "shapes".
  const std::vector<std::string> names = {"../outside.png",  "/absolute.png", "sub/dir.png",
                                          "back\\slash.png", "C:drive.png",   "..",
                                          "Spark.png",       "spark.png"};
  PackageBuilder builder;
  std::vector<std::string> lines = {"library_version=1", "file_version=7", "16776966"};
  std::vector<uint64_t> hashes;
  for (size_t i = 0; i < names.size(); ++i) {
    // A different last argument for each name makes the images different, so they have different
    // hashes and none replaces another in the library.
    const std::vector<uint8_t> png = MakePng(4, 4, 6, uint32_t(i + 10));
    hashes.push_back(emb_Hash(nullptr, png.data(), png.size(), 0));
    image_bytes[hashes.back()] = png;
    // The first field of a row is the image's own name, such as "img0"; the seventh is its hash,
    // and the last is the name of the package entry that holds the bytes. Only the last one is
    // troublesome here, which lets the test see later that renaming leaves the first alone.
    lines.push_back("img" + std::to_string(i) + ",0,1,4,4,1," + std::to_string(hashes.back()) + "," + names[i]);
    builder.Add(names[i], Bytes(png));
  }
  lines.insert(lines.end(), {"16776967", "16776972"});
  builder.Add("data.txt", Join(lines));
  emb_effect_library *library = LoadBytes(builder.Bytes());
  ASSERT_EQ(emb_GetLibraryErrorStatus(library), 0u) << AllMessages();
  ASSERT_EQ(library->images.Count(), names.size());

  const std::string folder = scratch.File("Renamed");
  ASSERT_TRUE(SaveFolder(library, folder));
  std::vector<std::string> tree = scratch.Tree();
  // Looks at the whole scratch folder and not just the library, so a file written through
  // "../outside.png" would be found.
  for (const std::string &name : tree) EXPECT_EQ(name.compare(0, 7, "Renamed"), 0) << name << " outside the folder";
  std::vector<std::string> shapes;
  for (const std::string &name : tree)
    if (name.compare(0, 15, "Renamed/shapes/") == 0) shapes.push_back(name.substr(15));
  // As many files as names: no two images were given the same file name, or one would have
  // overwritten the other.
  ASSERT_EQ(shapes.size(), names.size());
  for (const std::string &name : shapes) {
    EXPECT_TRUE(emb__is_safe_shape_name(name.c_str(), 0)) << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  EXPECT_TRUE(std::find(shapes.begin(), shapes.end(), "Spark.png") != shapes.end()) << "a plain name is kept";
  // "Spark.png" came first and keeps its name. "spark.png" has to change, because the two would be
  // one file on a file system that ignores case.
  EXPECT_TRUE(std::find(shapes.begin(), shapes.end(), "spark.png") == shapes.end()) << "names differ beyond case";

  // Loaded back, every image is there with its bytes and its own name.
  emb_effect_library *loaded = Load(folder);
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), 0u) << AllMessages();
  ASSERT_EQ(loaded->images.Count(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const emb_image_data *image = loaded->images.Find(hashes[i]);
    ASSERT_NE(image, nullptr) << names[i];
    // The rename touches the name of the stored file. The image's own name in the library comes
    // back as it was.
    EXPECT_EQ(image->file_name.c_str(), "img" + std::to_string(i));
  }
  // And a package of the renamed library keeps them too.
  emb_effect_library *again = LoadBytes(SaveToMemory(loaded));
  EXPECT_EQ(emb_GetLibraryErrorStatus(again), 0u);
  EXPECT_EQ(again->images.Count(), names.size());
}

TEST_F(LibraryFiles, AnImageNamedLikeALibraryEntryDoesNotReplaceIt) {
  emb_effect_library *library = NewLibrary();
  NewEffect(library, nullptr, "Still here");
  AddImage(library, "data.txt", MakePng(4, 4, 6, 1), 1, 4, 4);
  // Upper case checks that the reserved entry names are compared without regard to case.
  AddImage(library, "STATS.STRUCT", MakePng(4, 4, 6, 2), 1, 4, 4);
  // The surviving root is the proof: if the image had taken the place of "data.txt", the reader
  // would have got PNG bytes for its text.
  emb_effect_library *loaded = LoadBytes(SaveToMemory(library));
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), 0u) << AllMessages();
  ASSERT_EQ(loaded->roots.size, 1u);
  EXPECT_EQ(loaded->images.Count(), 2u);
}

TEST_F(LibraryFiles, AFolderNeverReadsShapesOutsideItself) {
  const std::vector<uint8_t> secret = MakePng(4, 4, 6, 7);
  // The file really exists at the place both rows point to, so an empty image list shows that the
  // names were refused and not that the target was missing. From Lib/shapes, "../../secret.png"
  // leads exactly here, and the second row uses the absolute path.
  WriteFileBytes(scratch.File("secret.png"), Bytes(secret));
  const std::string folder = scratch.File("Lib");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/shapes").c_str(), 0755), 0);
  WriteFileBytes(folder + "/effects.txt",
                 Join({"library_version=1", "file_version=7", "16776966", "s,0,1,4,4,1,0,../../secret.png",
                       "t,0,1,4,4,1,0," + scratch.File("secret.png"), "16776967", "16776972"}));
  emb_effect_library *library = Load(folder);
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), uint32_t(embErrorCode_error_loading_shapes));
  EXPECT_EQ(library->images.Count(), 0u);
}

TEST_F(LibraryFiles, AFolderSaveReplacesLinksInsteadOfWritingThroughThem) {
  emb_effect_library *library = BuildFullLibrary();
  const std::string folder = scratch.File("Linked");
  ASSERT_TRUE(SaveFolder(library, folder));
  // Someone else's folder may hold links that point out of it (here to a
  // file that passes for library text).
  const std::string outside = scratch.File("precious.txt");
  // Starts like library text on purpose. Reached through the link, it lets the folder pass as a
  // library, so the save goes ahead and the replacing of links is what gets tested.
  const std::string precious = "library_version=1\nprecious";
  WriteFileBytes(outside, precious);
  for (const char *name : {"/shapes/spark.png", "/effects.txt"}) {
    // The real files are removed and links put under the same names. A save that opened them for
    // writing would end up in the outside file.
    ASSERT_EQ(unlink((folder + name).c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (folder + name).c_str()), 0);
  }
  ClearMessages();
  ASSERT_TRUE(SaveFolder(library, folder));
  EXPECT_EQ(ReadFileBytes(outside), precious);
  struct stat st;
  // Must be lstat, which describes the link itself. A stat would follow a link that was still
  // there and report a regular file in either case.
  ASSERT_EQ(lstat((folder + "/shapes/spark.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/spark.png"), Bytes(image_bytes[png_a]));
  EXPECT_EQ(ReadFileBytes(folder + "/effects.txt"), Text(library));
  // Each replaced link is told once.
  for (const char *name : {"/shapes/spark.png", "/effects.txt"})
    EXPECT_EQ(CountMessages("Emberloom tip: \"" + folder + name +
                            "\" was a symbolic link. The save replaced the link and left what it pointed to as it "
                            "was."),
              1u)
        << AllMessages();

  // A link in place of the shapes folder, to a folder of someone else's: the
  // link is replaced by a folder of the library's own, nothing is written
  // into the other one.
  const std::string elsewhere = scratch.File("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  WriteFileBytes(elsewhere + "/spark.png", "not the library's");
  // The folder is not empty, so it is removed with its contents before the link can take its name.
  // The quotes keep a scratch path with spaces in one piece.
  ASSERT_EQ(system(("rm -r '" + folder + "/shapes'").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (folder + "/shapes").c_str()), 0);
  ClearMessages();
  ASSERT_TRUE(SaveFolder(library, folder));
  ASSERT_EQ(lstat((folder + "/shapes").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/spark.png"), Bytes(image_bytes[png_a]));
  EXPECT_EQ(ReadFileBytes(elsewhere + "/spark.png"), "not the library's");
  size_t entries = 0;
  // Counts what is in the other folder. One entry is the file put there above; a second would be
  // an image or a temporary file written through the link.
  for (const auto &entry : std::filesystem::directory_iterator(elsewhere)) entries += entry.path().filename() != "";
  EXPECT_EQ(entries, 1u) << "nothing new in the other folder";
  EXPECT_TRUE(HasMessage("Emberloom tip: \"" + folder + "/shapes\" was a symbolic link.")) << AllMessages();
}

TEST_F(LibraryFiles, APackageSaveReplacesALinkUnderItsName) {
  emb_effect_library *library = BuildFullLibrary();
  const std::string outside = scratch.File("other.txt");
  WriteFileBytes(outside, "another file");
  const std::string path = scratch.File("linked.emb");
  // The link stands where the package will be written, so the save meets it at its final name and
  // not at a folder on the way.
  ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
  ClearMessages();
  ASSERT_TRUE(Save(library, path));
  EXPECT_EQ(ReadFileBytes(outside), "another file");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(HasMessage("Emberloom tip: \"" + path + "\" was a symbolic link.")) << AllMessages();
  ExpectSameLibrary(library, Load(path));
}

TEST_F(LibraryFiles, AFolderLoadNeverFollowsLinksInItsShapes) {
  // The folder's own file for puff.png, and a link for spark.png to a file
  // outside that is a good image of the right size: it is not read.
  emb_effect_library *library = BuildFullLibrary();
  const std::string folder = scratch.File("Hostile");
  ASSERT_TRUE(SaveFolder(library, folder));
  const std::string secret = scratch.File("secret.png");
  // The same size as spark.png but different pixels, so its hash tells it apart from the library's
  // own image. A load that followed the link would have no complaint about the picture itself.
  WriteFileBytes(secret, Bytes(MakePng(16, 16, 6, 9)));
  ASSERT_EQ(unlink((folder + "/shapes/spark.png").c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), (folder + "/shapes/spark.png").c_str()), 0);
  // Each call reads the file anew into a temporary string. The pointer stays valid because
  // temporaries live until the end of the full expression, which includes the hashing.
  const uint64_t secret_hash = emb_Hash(nullptr, ReadFileBytes(secret).data(), ReadFileBytes(secret).size(), 0);
  ClearMessages();
  emb_effect_library *loaded = Load(folder);
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), uint32_t(embErrorCode_error_loading_shapes));
  EXPECT_EQ(loaded->images.Find(secret_hash), nullptr);
  EXPECT_NE(loaded->images.Find(png_b), nullptr);
  // One link costs one image; the regular files beside it are still loaded.
  EXPECT_EQ(loaded->images.Count(), library->images.Count() - 1);
  EXPECT_TRUE(HasMessage("Emberloom tip: Library \"" + folder +
                         "\" has a symbolic link \"shapes/spark.png\" in place of an image file. Links are not "
                         "followed, so that image was not loaded."))
      << AllMessages();

  // The whole shapes folder a link to a folder outside with both names in it.
  const std::string outside = scratch.File("outside");
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  WriteFileBytes(outside + "/spark.png", ReadFileBytes(secret));
  // This copy is byte for byte the right image, so the empty result below shows that the folder
  // link alone is enough to refuse everything behind it.
  WriteFileBytes(outside + "/puff.png", Bytes(image_bytes[png_b]));
  ASSERT_EQ(system(("rm -r '" + folder + "/shapes'").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/shapes").c_str()), 0);
  ClearMessages();
  loaded = Load(folder);
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), uint32_t(embErrorCode_error_loading_shapes));
  EXPECT_EQ(loaded->images.Count(), 0u);
  EXPECT_TRUE(HasMessage("Emberloom tip: Library \"" + folder +
                         "\" has a symbolic link \"shapes\" in place of its shapes folder. Links are not followed, "
                         "so its images were not loaded."))
      << AllMessages();
}

TEST_F(LibraryFiles, SpecialFilesNeverBlockALoad) {
  // FIFOs nobody writes: as the library file, as a folder's "effects.txt",
  // as a shape file. Each load and check returns at once.
  emb_effect_library *library = BuildFullLibrary();
  const std::string folder = scratch.File("Fifos");
  ASSERT_TRUE(SaveFolder(library, folder));
  const std::string package = scratch.File("fifo.emb");
  const std::string shape = folder + "/shapes/spark.png";
  ASSERT_EQ(unlink(shape.c_str()), 0);
  ASSERT_TRUE(MakeFifo(shape));
  ASSERT_TRUE(MakeFifo(package));
  // The FIFOs in play during the first two guarded calls. Both must exist before the guard starts.
  const std::vector<std::string> fifos = {package, shape};

  uint32_t validated = 0, flags = 0;
  emb_effect_library *loaded = nullptr;
  ClearMessages();
  // Opening a FIFO for reading normally blocks until someone opens it for writing, which would
  // hang the whole run. The guard turns such a hang into a failed assertion. Keep is called after
  // it has returned.
  ASSERT_TRUE(ReturnsWithin(20, fifos, [&] {
    validated = emb_ValidateEffectLibraryFile(package.c_str());
    loaded = emb_LoadEffectLibrary(package.c_str(), &Loader, nullptr, this);
    flags = emb_GetLibraryErrorStatus(loaded);
  }));
  Keep(loaded);
  EXPECT_EQ(validated, uint32_t(embErrorCode_unable_to_read_file));
  EXPECT_EQ(flags, uint32_t(embErrorCode_unable_to_read_file));

  ASSERT_TRUE(
      ReturnsWithin(20, fifos, [&] { loaded = emb_LoadEffectLibrary(folder.c_str(), &Loader, nullptr, this); }));
  Keep(loaded);
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded), uint32_t(embErrorCode_error_loading_shapes));
  // The FIFO stands in for one image file, and the other images still load.
  EXPECT_EQ(loaded->images.Count(), library->images.Count() - 1);
  EXPECT_TRUE(HasMessage("Emberloom tip: Library \"" + folder +
                         "\" has \"shapes/spark.png\", which is not a regular file, so that image was not loaded."))
      << AllMessages();

  const std::string effects = folder + "/effects.txt";
  ASSERT_EQ(unlink(effects.c_str()), 0);
  ASSERT_TRUE(MakeFifo(effects));
  // A fresh FIFO under the name of the text file. Validation and load are both tried, since both
  // read the start of that file to find the versions.
  ASSERT_TRUE(ReturnsWithin(20, effects, [&] {
    validated = emb_ValidateEffectLibraryFile(folder.c_str());
    loaded = emb_LoadEffectLibrary(folder.c_str(), &Loader, nullptr, this);
  }));
  Keep(loaded);
  // As a folder without its "effects.txt".
  EXPECT_EQ(validated, uint32_t(embErrorCode_folder_effect_data_not_found));
  EXPECT_EQ(emb_GetLibraryErrorStatus(loaded),
            uint32_t(embErrorCode_folder_effect_data_not_found | embErrorCode_data_could_not_be_loaded));
}

// ---------------------------------------------------------------------------
// Failed saves leave the old library as it was

// Saves with files limited to `bytes` and exits: 0 when the save reported
// failure, 1 when it claimed success.
[[noreturn]] void SaveWithFileSizeLimit(bool (*save)(void *), void *context, rlim_t bytes) {
  // By default this signal ends a process that writes past its file size limit. Ignored, it lets
  // the write fail with an error, which is the case the save has to handle.
  signal(SIGXFSZ, SIG_IGN);
  // Sets the hard limit along with the soft one, and an ordinary process cannot raise that again.
  // This function must therefore run in the child process of EXPECT_EXIT and never in the test
  // itself.
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  // Leaves without running destructors or exit handlers, so the child does not tear down the
  // fixture's scratch folder that the parent goes on to inspect. The code is 0 when the save
  // failed, because failure is what the tests expect.
  std::_Exit(save(context) ? 1 : 0);
}

TEST_F(LibraryFiles, AFailedPackageSaveLeavesTheOldFile) {
  emb_effect_library *library = BuildFullLibrary();
  const std::string path = scratch.File("keep.emb");
  ASSERT_TRUE(Save(library, path));
  const std::string old_bytes = ReadFileBytes(path);

  // A larger library that no longer fits under the limit.
  AddImage(library, "big.png", MakePng(200, 200, 6, 9), 1, 200, 200);
  // Carries what the save needs through a single void pointer. The helper takes a plain function
  // pointer, which a lambda can become only if it captures nothing.
  struct Context {
    LibraryFiles *self;
    emb_effect_library *library;
    std::string path;
  } context = {this, library, path};
  auto save = [](void *c) {
    auto *ctx = static_cast<Context *>(c);
    return ctx->self->Save(ctx->library, ctx->path);
  };
  // The limit lies 1000 bytes above the old package: that one would still fit, and the one with
  // the large image does not. The child works on a copy of the process, but on the same disk, so
  // the parent can check the files afterwards.
  EXPECT_EXIT(SaveWithFileSizeLimit(save, &context, rlim_t(old_bytes.size() + 1000)), testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFileBytes(path), old_bytes);
  // The exact list also rules out a half-written temporary file next to the old package.
  EXPECT_EQ(scratch.Tree(), std::vector<std::string>{"keep.emb"}) << "nothing is left beside it";

  // An image whose bytes the host cannot give fails the save before anything is written.
  image_bytes.erase(png_a);
  EXPECT_FALSE(Save(library, path));
  EXPECT_TRUE(HasMessage("the bytes of image \"spark.png\" could not be had")) << AllMessages();
  EXPECT_EQ(ReadFileBytes(path), old_bytes);
  // Without a callback for the image bytes a library with images cannot be saved, and the new name
  // must not appear on disk.
  EXPECT_FALSE(emb_SaveEffectLibrary(library, scratch.File("new.emb").c_str(), nullptr, nullptr));
  EXPECT_EQ(scratch.Tree(), std::vector<std::string>{"keep.emb"});
  EXPECT_EQ(emb_SaveEffectLibraryToMemory(library, &ShapeBytes, this), nullptr);

  // Targets that cannot be written.
  image_bytes.clear();
  // This library has no images, so the saves that follow cannot fail for want of image bytes. The
  // reason has to be the target: a folder, a path whose folders do not exist, or an empty name.
  emb_effect_library *plain = NewLibrary();
  NewEffect(plain, nullptr, "P");
  EXPECT_FALSE(Save(plain, scratch.path())) << "a folder";
  EXPECT_FALSE(Save(plain, scratch.File("missing/folder/x.emb")));
  EXPECT_FALSE(Save(plain, ""));
  EXPECT_FALSE(Save(nullptr, path));
  EXPECT_EQ(ReadFileBytes(path), old_bytes);
}

TEST_F(LibraryFiles, AFailedFolderSaveLeavesTheOldFiles) {
  emb_effect_library *library = BuildFullLibrary();
  const std::string folder = scratch.File("Lib");
  ASSERT_TRUE(SaveFolder(library, folder));
  const std::map<std::string, std::string> old_files = Contents(scratch);

  // Changed text and a new large image: whichever file the limit stops, no
  // old file is replaced and nothing is left beside them.
  // New bytes for an image file and a changed text, with a limit that only
  // the text runs into: the new image file is written but must not replace
  // the old one, since the text that names it could not be.
  const std::vector<uint8_t> new_spark = MakePng(16, 16, 6, 77);
  ASSERT_EQ(
      emb_ReimportShape(library, "spark.png", new_spark.data(), new_spark.size(), 0, 0, nullptr, nullptr, nullptr),
      uint32_t(embReimport_replaced));
  // The new picture has a new hash, so its bytes are stored under that. Without this line the save
  // would fail for lack of bytes and the size limit would never be reached.
  image_bytes[emb_Hash(nullptr, new_spark.data(), new_spark.size(), 0)] = new_spark;
  // The first child of the first root is Sparks, whose amount goes from 37 to 99. The new text
  // thus differs from the old in a value the test can name.
  emb__get_spawn_controls(library->roots.data[0]->children.data[0])->spawn_amount = 99;
  struct Context {
    LibraryFiles *self;
    emb_effect_library *library;
    std::string folder;
  } context = {this, library, folder};
  auto save = [](void *c) {
    auto *ctx = static_cast<Context *>(c);
    return ctx->self->SaveFolder(ctx->library, ctx->folder);
  };
  const size_t text_bytes = Text(library).size();
  // Ten bytes short of the text, so the text cannot be written completely while smaller image
  // files can. An image already replaced by then would show in the comparison that follows.
  EXPECT_EXIT(SaveWithFileSizeLimit(save, &context, rlim_t(text_bytes - 10)), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Contents(scratch), old_files);

  // A new large image that the limit stops after the text would fit: no old
  // file is replaced and nothing is left beside them.
  const std::vector<uint8_t> big = MakePng(200, 200, 6, 9);
  // A condition for the next step to mean anything: with a limit of the text's size plus 4096, the
  // text fits and the image does not.
  ASSERT_GT(big.size(), text_bytes + 8192);
  AddImage(library, "big.png", big, 1, 200, 200);
  EXPECT_EXIT(SaveWithFileSizeLimit(save, &context, rlim_t(text_bytes + 4096)), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Contents(scratch), old_files);

  // A new folder whose save fails is not left behind.
  context.folder = scratch.File("Fresh");
  // The same context now points to a folder that does not exist yet, so the save has to create it
  // and take it away again when the limit of 1000 bytes stops it.
  EXPECT_EXIT(SaveWithFileSizeLimit(save, &context, 1000), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Contents(scratch), old_files);
  image_bytes.erase(png_b);
  EXPECT_FALSE(SaveFolder(library, scratch.File("Fresh")));
  // The snapshot covers the whole scratch folder, so it would contain "Fresh" if either failed
  // save had left it behind.
  EXPECT_EQ(Contents(scratch), old_files);
}

TEST_F(LibraryFiles, AFolderSaveNeverWritesIntoAFolderOfOtherFiles) {
  emb_effect_library *library = BuildFullLibrary();
  const std::string folder = scratch.File("Documents");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteFileBytes(folder + "/notes.txt", "mine");
  // The right name with the wrong content: having an effects.txt is not enough for a folder to
  // count as a library.
  WriteFileBytes(folder + "/effects.txt", "not a library");
  const std::map<std::string, std::string> before = Contents(scratch);
  EXPECT_FALSE(SaveFolder(library, folder));
  EXPECT_TRUE(HasMessage("is not empty and has no Emberloom effects.txt in it")) << AllMessages();
  EXPECT_EQ(Contents(scratch), before);

  // A file where the folder should be.
  WriteFileBytes(scratch.File("file"), "x");
  // A regular file under the folder's name is neither removed nor replaced, and the save fails.
  EXPECT_FALSE(SaveFolder(library, scratch.File("file")));
  EXPECT_EQ(ReadFileBytes(scratch.File("file")), "x");

  // An empty folder, or one holding a library, is written; other files stay.
  const std::string empty = scratch.File("Empty");
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  EXPECT_TRUE(SaveFolder(library, empty));
  // Placed there after the first save, when the folder already holds a library. The second save
  // accepts the folder for that reason and leaves files it does not know alone.
  WriteFileBytes(empty + "/readme.md", "kept");
  EXPECT_TRUE(SaveFolder(library, empty));
  EXPECT_EQ(ReadFileBytes(empty + "/readme.md"), "kept");
}

// ---------------------------------------------------------------------------
// Effect templates

TEST_F(LibraryFiles, TemplatesLeaveTheirLibraryWhenFreed) {
  emb_effect_library *library = NewLibrary();
  emb_effect_template *first = emb__create_effect_template(library);
  emb_effect_template *second = emb__create_effect_template(library);
  emb_effect_template *third = emb__create_effect_template(library);
  ASSERT_TRUE(first && second && third);
  // The library lists its templates. The positions matter below, where one is taken out of the
  // list.
  ASSERT_EQ(library->templates.size, 3u);
  EXPECT_EQ(emb__create_effect_template(nullptr), nullptr);

  // The first holds a copied effect with an emitter, and overrides.
  emb_effect_descriptor *copy = Make(embDescriptorType_effect, "Copy");
  // The copy is tied to the library by hand because it is in none of its root lists: it belongs to
  // the template and is released with it.
  copy->library = library;
  copy->core.transform_graph_set_index = emb__add_transform_graphs(library);
  emb_effect_descriptor *emitter = Make(embDescriptorType_emitter, "E");
  emitter->library = library;
  emitter->parent = copy;
  emitter->core.properties_index = emb__allocate_emitter_properties(library);
  emitter->core.spawn_controls_index = emb__allocate_spawn_controls(library);
  emitter->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_emitter);
  ASSERT_NE(copy->children.push_back(emitter), nullptr);
  first->effect = copy;
  ASSERT_NE(first->overrides.Insert(1234, 0), nullptr);
  // This list does not know its element type, so the size of an element has to be set before
  // anything is added.
  first->emitter_overrides.element_size = 8;
  ASSERT_NE(first->emitter_overrides.emplace_zeroed(), nullptr);
  EXPECT_EQ(emb__effect_template_descriptor(first), copy);
  EXPECT_EQ(emb__effect_template_descriptor(second), nullptr);

  // Taken before the template is freed, so that the check compares the growth of the free list and
  // not its absolute size. Two sets come back: the effect's transform graphs and the emitter's
  // graph set.
  const uint32_t free_sets = library->free_graph_sets.size;
  emb_FreeEffectTemplate(first);
  ASSERT_EQ(library->templates.size, 2u);
  // The list goes from first, second, third to third, second. The last entry fills the gap, so a
  // template's position is not stable across a free, and code must not hold on to it.
  EXPECT_EQ(library->templates.data[0], third) << "the last template takes the freed one's place";
  EXPECT_EQ(library->templates.data[1], second);
  EXPECT_EQ(library->free_graph_sets.size, free_sets + 2) << "the copy's records went back to the library";
  EXPECT_EQ(library->free_emitter_properties.size, 1u);
  EXPECT_EQ(library->free_spawn_controls.size, 1u);

  // A reset keeps the template registered.
  second->effect_overrides.element_size = 4;
  ASSERT_NE(second->effect_overrides.emplace_zeroed(), nullptr);
  emb_ResetEffectTemplate(second);
  // A reset gives the memory back and not just the elements: the size is zero and the data pointer
  // is null, while the template stays in the library's list.
  EXPECT_EQ(second->effect_overrides.size, 0u);
  EXPECT_EQ(second->effect_overrides.data, nullptr);
  EXPECT_EQ(library->templates.size, 2u);

  // Pointers that are not templates are ignored.
  emb_FreeEffectTemplate(nullptr);
  emb_ResetEffectTemplate(nullptr);
  // A valid pointer to an object of another kind. The call has to notice that it is no template
  // and leave it alone, as the next line goes on to use the library.
  emb_FreeEffectTemplate(reinterpret_cast<emb_effect_template *>(library));
  EXPECT_EQ(library->templates.size, 2u);
  // The library frees the rest with itself; the leak check at the end shows it.
}

}  // namespace
