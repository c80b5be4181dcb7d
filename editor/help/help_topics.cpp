// The help contents: the topic table, the topics read from the "docs/"
// entries, the page history and the keyword search.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/resource_package.h"
#include "emberloom.h"
#include "help/help.h"
#include "help/help_internal.h"

namespace emb_editor::help {

namespace {

// Holds the help contents and the state of moving through them. BuildHelpTopics walks this table,
// groups its rows into categories and has AddHelpTopic load each page into the topic map, keyed by
// the hash of its id. Links, search and history all work with those keys and show a page by
// setting open flags on topics and categories. Rows of one category must stand together, because a
// new category starts wherever the name differs from the row before. Back and Forward move an
// index through the visited keys, while PushHelpPage adds to them.
constexpr HelpTopicSpec kTopics[] = {
    {"Getting Started", "Introduction", "help_introduction", "getting_started.md",
     "getting started introduction first steps welcome"},
    {"Getting Started", "Orienting From Previous Version", "help_orientation", "orientation.md",
     "orientation previous version changes new upgrade what changed"},
    {"Getting Started", "Overview of Effects", "help_overview_of_effects", "overview_of_effects.md",
     "overview effects emitters ribbons folders library structure"},
    {"Getting Started", "Where EMB fits in your Game", "help_where_emb_fits", "where_emb_fits_in_your_game.md",
     "game runtime library integration engine package load play"},
    {"Getting Started", "The Library Window", "help_library_window", "library_window.md",
     "library window tree folders effects emitters drag drop rename clone copy paste"},
    {"Getting Started", "Library Files and Folders", "help_library_formats", "library_formats.md",
     "library files folders formats package emb save open recovery emb_r convert"},
    {"Editor Settings", "Background Settings", "help_background_settings", "settings_background.md",
     "background colour color image tint scale offset settings"},
    {"Editor Settings", "General Settings", "help_general_settings", "settings_general.md",
     "general settings dpi interface scale update rate tool tips load last file autoplay"},
    {"Preview and Camera Settings", "Preview Window", "help_preview_window", "preview_window.md",
     "preview window play pause step zoom trail restart outlines"},
    {"Preview and Camera Settings", "Camera Settings", "help_3d_camera_settings", "camera_settings_3d.md",
     "camera 3d perspective isometric 2d flat orbit pan zoom mouse sensitivity"},
    {"Effect Globals", "Effect Properties", "help_effect_properties", "effect_properties.md",
     "effect properties global loop duration warmup seed bookmarks"},
    {"Effect Globals", "Effect Attributes Overtime", "help_effect_attributes_overtime", "effect_attributes_overtime.md",
     "effect attributes overtime global multipliers graphs amount size velocity"},
    {"Emitter Properties", "Emitter Emission Type", "help_emitter_emission_type", "emitter_emission_type.md",
     "emission type point area line ellipse disc cylinder icosphere path bitmap other emitter ribbon user"},
    {"Emitter Properties", "Particle Rotation", "help_particle_rotation", "particle_rotation.md",
     "particle rotation angle alignment billboard align to camera vector free align"},
    {"Emitter Properties", "Stepped Angle Distributions", "help_angle_distributions", "angle_distributions.md",
     "stepped angle distributions steps random rotation snap"},
    {"Emitter Properties", "Emitter Options", "help_emitter_options", "emitter_options.md",
     "emitter options relative single particle one shot random start frame"},
    {"Emitter Properties", "Running Emitters on the GPU", "help_gpu_simulation", "gpu_simulation.md",
     "run on gpu compute shader simulation capacity spawn on gpu user emission type performance"},
    {"Emitter Properties", "Spawn Options", "help_spawn_options", "spawn_options.md",
     "spawn options direction spread emission range traverse line grid"},
    {"Emitter Properties", "Particle Image", "help_particle_image", "particle_image.md",
     "particle image shape animation frames frame rate random frame handle"},
    {"Emitter Properties", "Emitter Attributes Overtime", "help_emitter_attributes_overtime",
     "emitter_attributes_overtime.md", "emitter attributes overtime base variation graphs emitter age"},
    {"Path Settings", "Creating a Path", "path_generation_help", "path_generation.md",
     "path create generate nodes path emission"},
    {"Path Settings", "Editing Path Nodes", "path_editing_help", "path_editing.md",
     "path edit nodes add delete move gizmo select"},
    {"Path Settings", "Transforming Path Nodes", "path_transform_help", "path_transform.md",
     "path transform move rotate scale nodes"},
    {"Path Settings", "Path Generators", "path_generators_help", "path_generators.md",
     "path generators circle spiral helix line shape generate"},
    {"Path Settings", "Free Draw", "path_free_draw_help", "path_free_draw.md",
     "path free draw stroke mouse sketch smooth"},
    {"Path Settings", "Importing and Exporting Paths", "path_export_help", "path_export.md",
     "path export import json c++ rust python clipboard"},
    {"Path Settings", "Path Extrusion", "path_extrusion_help", "path_extrusion.md",
     "path extrusion extrude radius tube"},
    {"Path Settings", "Path Rotation", "path_rotation_range_help", "path_rotation_range.md",
     "path rotation range rotate angle"},
    {"Path Settings", "Path Lifetime Sampling", "path_position_dictates_life_help", "path_lifetime_sampling.md",
     "path lifetime sampling position dictates life travel"},
    {"Particle Behaviour Overtime", "Particle Behaviour Overview", "help_particle_behaviour_overtime",
     "particle_behaviour_overtime.md", "particle behaviour behavior overtime overview graphs lifetime"},
    {"Particle Behaviour Overtime", "Spawn Rate", "help_spawn_rate", "spawn_rate.md",
     "spawn rate amount particles per second base variation"},
    {"Particle Behaviour Overtime", "Particle Lifetime", "help_particle_lifetime", "particle_lifetime.md",
     "particle lifetime life age variation"},
    {"Particle Behaviour Overtime", "Particle Size", "help_particle_size", "particle_size.md",
     "particle size width height scale uniform stretch"},
    {"Particle Behaviour Overtime", "Particle Movement", "help_particle_velocity", "particle_velocity.md",
     "particle movement velocity speed direction"},
    {"Particle Behaviour Overtime", "Particle Weight", "help_particle_weight", "particle_weight.md",
     "particle weight gravity fall mass"},
    {"Particle Behaviour Overtime", "Particle Spin", "help_particle_spin", "particle_spin.md",
     "particle spin rotation speed"},
    {"Particle Behaviour Overtime", "Forces", "help_forces", "forces.md",
     "forces wind attract vortex shockwave noise force"},
    {"Particle Behaviour Overtime", "Particle Noise", "help_particle_noise", "particle_noise.md",
     "particle noise turbulence resolution frequency"},
    {"Particle Behaviour Overtime", "Color and Blending", "help_particle_color", "particle_color.md",
     "color colour blending blend mode alpha opacity intensity gradient"},
    {"Ribbon Behaviour", "Ribbon Behaviour Overview", "help_ribbon_behaviour", "ribbon_behaviour.md",
     "ribbon behaviour behavior overview trail"},
    {"Ribbon Behaviour", "Ribbon Options", "help_ribbon_options", "ribbon_options.md",
     "ribbon options segments generation face camera fixed angle frenet serret frame"},
    {"Ribbon Behaviour", "Spawn Rate", "help_ribbon_spawn_rate", "ribbon_spawn_rate.md", "ribbon spawn rate amount"},
    {"Ribbon Behaviour", "Ribbon Lifetime", "help_ribbon_lifetime", "ribbon_lifetime.md", "ribbon lifetime life age"},
    {"Ribbon Behaviour", "Ribbon Size", "help_ribbon_size", "ribbon_size.md", "ribbon size width length"},
    {"Ribbon Behaviour", "Color, Blending and UV", "help_ribbon_color", "ribbon_color.md",
     "ribbon color colour blending uv texture tiling scroll"},
    {"Ribbon Behaviour", "Changes Over Length", "help_ribbon_over_length", "ribbon_over_length.md",
     "ribbon changes over length taper width colour alpha"},
    {"Ribbon Behaviour", "Ribbon Noise", "help_ribbon_noise", "ribbon_noise.md",
     "ribbon noise turbulence wobble lightning displacement"},
    {"Ribbon Behaviour", "Ribbon Lag", "help_ribbon_lag", "ribbon_lag.md", "ribbon lag follow delay trail whip"},
    {"Ribbon Behaviour", "Path Morphing", "help_ribbon_morph", "ribbon_morph.md",
     "ribbon path morphing morph blend second path"},
    {"Editing Graphs", "Graphs Overview", "help_graphs_overview", "graphs_overview.md",
     "graphs overview curves nodes editor"},
    {"Editing Graphs", "The Graph Toolbar", "help_graph_toolbar", "graph_toolbar.md",
     "graph toolbar zoom fit presets copy paste"},
    {"Editing Graphs", "Editing Graph Nodes", "help_graphs_nodes", "graph_nodes.md",
     "graph nodes add delete move curve handles"},
    {"Editing Graphs", "Using the Oscillator", "help_graph_waves", "graph_waves.md",
     "graph oscillator waves sine square triangle frequency amplitude"},
    {"Editing Graphs", "Multiline Graphs", "help_multiline_graphs", "graphs_multiline.md",
     "multiline graphs several lines colour red green blue alpha"},
    {"Particle Images", "Managing Particle Images", "help_shapes", "shapes.md",
     "shapes images manage particle images delete replace"},
    {"Particle Images", "Loading a New Image", "help_shapes_loading", "shapes_loading.md",
     "shapes loading new image import animation frames sprite sheet"},
    {"Particle Images", "Image Formats", "help_shapes_formats", "shapes_formats.md",
     "shape formats png ktx2 bc4 bc5 bc7 block compression convert channels alpha luminance zstd supercompression"},
    {"History and Undo", "History", "help_history", "history.md", "history undo revisions revert"},
    {"Exporting Sprite Sheets", "Export Window Overview", "help_animation_overview", "animation_overview.md",
     "export window overview sprite sheet animation"},
    {"Exporting Sprite Sheets", "Export Settings", "help_animation_settings", "animation_settings.md",
     "export settings frames size camera profile"},
    {"Exporting Sprite Sheets", "Exporting to Disk", "help_animation_export", "animation_export.md",
     "export disk png sprite sheet save files"},
    {"Exporting Sprite Sheets", "Post FX", "help_animation_post_fx", "animation_post_fx.md",
     "post fx effects bloom blur image mask layer"},
    {"Baking Sprite Data", "Sprite Data Overview", "help_sprite_data_overview", "sprite_data_overview.md",
     "sprite data overview bake recording playback"},
    {"Baking Sprite Data", "Sprite Data Settings", "help_sprite_data_settings", "sprite_data_settings.md",
     "sprite data settings frames bake compute"},
    {"Baking Sprite Data", "Exporting Sprite Data", "help_exporting_sprite_data", "sprite_data_exporting.md",
     "exporting sprite data export bake"},
    {"Baking Sprite Data", "Using Sprite Data", "help_using_sprite_data", "sprite_data_using.md",
     "using sprite data playback game runtime"},
};

std::string lower(const std::string &text) {
  std::string out = text;
  // std::tolower is defined only for unsigned char values and EOF, so bytes above 127 need the
  // cast before the call.
  for (char &c : out) c = char(std::tolower((unsigned char)c));
  return out;
}

}  // namespace

const HelpTopicSpec *HelpTopicTable(uint32_t *count) {
  *count = uint32_t(sizeof kTopics / sizeof kTopics[0]);
  // The table has static storage: the pointer stays valid for the whole run and the caller frees
  // nothing. `count` must not be null.
  return kTopics;
}

// Turns an id into the key used by the map, the category lists and the history. A length of 0
// means "measure up to the NUL", so a caller with a possibly empty string has to test for that
// itself, as OnLink does. The table's ids and the link targets must both be hashed here with the
// same seed, or links would no longer find their topics.
uint64_t HelpTopicKey(const char *id, size_t length) {
  if (!id) return 0;
  if (length == 0) length = std::strlen(id);
  return emb_Hash(nullptr, id, length, 0);
}

bool KeywordsContain(const std::string &keywords, const std::string &needle) {
  // The needle is matched as one piece: "ribbon noise" is found in "ribbon noise turbulence",
  // "noise ribbon" is not. An empty needle matches everything, which Search prevents with its
  // minimum length.
  return lower(keywords).find(lower(needle)) != std::string::npos;
}

// Loads one page and files it under its category, which must already be in `categories` for the
// topic to be listed. A missing or empty page leaves no trace in the map or the list, so a link to
// its id finds no topic. Adding an id again replaces the stored topic.
void HelpSystem::AddHelpTopic(const char *title, const char *id, uint32_t category, const char *keywords,
                              const char *file) {
  std::string name = std::string("docs/") + file, page;
  bool found = read_file ? read_file(name, &page) : false;
  if (found) {
    // The view stops at the first NUL anyway; keep the stored page plain text.
    size_t nul = page.find('\0');
    // A page that starts with a NUL becomes empty here and is then treated as missing.
    if (nul != std::string::npos) page.resize(nul);
  }
  if (!found || page.empty()) {
    if (log) log("Help: " + name + " is missing; the topic \"" + title + "\" is left out.");
    return;
  }
  HelpTopic topic;
  // Longer titles and keyword lists are cut, not refused. The limits count bytes.
  topic.title = std::string(title).substr(0, kHelpTitleMax);
  topic.keywords = std::string(keywords).substr(0, kHelpKeywordsMax);
  topic.page = std::move(page);
  topic.category = category;
  uint64_t key = HelpTopicKey(id);
  topics[key] = std::move(topic);
  if (category < categories.size()) {
    std::vector<uint64_t> &keys = categories[category].topic_keys;
    bool listed = false;
    // Keeps a key from appearing twice in the category when the same id is added again.
    for (uint64_t k : keys) listed = listed || k == key;
    if (!listed) keys.push_back(key);
  }
}

// Can be called again to reload the pages, as it empties the topics and categories first. The
// history is kept, so it may hold keys that no longer have a topic; show_history_page handles
// those.
void HelpSystem::BuildHelpTopics() {
  // A reader set beforehand stays in place, and the resource package is just the default.
  if (!read_file) {
    read_file = [](const std::string &name, std::string *text) {
      std::vector<uint8_t> bytes;
      if (!ReadPackageFile(name.c_str(), "", &bytes)) return false;
      text->assign(bytes.begin(), bytes.end());
      return true;
    };
  }
  // Both functions must be set before the loop and the about page below, which call them without a
  // test.
  if (!log) log = [](const std::string &line) { std::printf("%s\n", line.c_str()); };
  topics.clear();
  categories.clear();
  uint32_t count = 0;
  const HelpTopicSpec *table = HelpTopicTable(&count);
  for (uint32_t i = 0; i < count; ++i) {
    // Only the last category is compared. The six "Getting Started" rows share category 0, and the
    // first "Editor Settings" row then adds category 1.
    if (categories.empty() || categories.back().title != table[i].category) {
      HelpCategory category;
      category.title = table[i].category;
      categories.push_back(category);
    }
    // The category was added above, so its index is already valid when AddHelpTopic lists the key.
    // A category whose pages are all missing remains, with no topics.
    AddHelpTopic(table[i].title, table[i].id, uint32_t(categories.size() - 1), table[i].keywords, table[i].file);
  }
  // The about page: in the map, in no category.
  std::string about;
  if (read_file("docs/about.md", &about) && !about.empty()) {
    HelpTopic page;
    page.page = about;
    // This value fails every "category < categories.size()" test, so links and searches pass the
    // page by, and it is reached through its key.
    page.category = UINT32_MAX;
    topics[HelpTopicKey("About")] = std::move(page);
  } else {
    log("Help: docs/about.md is missing; the About window shows the version only.");
  }
}

// Null for an unknown key. The pointer refers into the map, so it must not be kept across
// BuildHelpTopics, which clears the map.
const HelpTopic *HelpSystem::Topic(uint64_t key) const {
  auto found = topics.find(key);
  return found == topics.end() ? nullptr : &found->second;
}

// Records a visit the way a browser does. With {contents, A, B} and the index back on A, pushing C
// drops B and gives {contents, A, C} with the index at 2. The first visit puts the contents in
// front, so Back has a place to return to.
void HelpSystem::PushHelpPage(uint64_t key) {
  if (history.empty()) {
    history.push_back(kHelpContents);
    history_index = 0;
  } else if (history_index + 1 < history.size()) {
    history.resize(history_index + 1);
  }
  // Visiting the current page again adds no entry, though the pages ahead of it are already
  // dropped. The index needs no change then, as it stands on the last entry after the steps above.
  if (history.back() != key) {
    history.push_back(key);
    history_index = uint32_t(history.size() - 1);
  }
}

// Closes the categories and the topics listed in them, and leaves the history as it is.
void HelpSystem::ClearHelpTopicFlags() {
  for (HelpCategory &category : categories) {
    category.open = 0;
    for (uint64_t key : category.topic_keys) {
      // Looked up with find, because operator[] would add an empty topic for an unknown key.
      auto found = topics.find(key);
      if (found != topics.end()) found->second.open = 0;
    }
  }
}

// Opens a topic together with its category and asks for a scroll to it. Other topics stay open,
// and the history is not touched: OnLink records the visit itself, while Back and Forward must
// not, or they would cut off the pages ahead.
void HelpSystem::OpenTopic(uint64_t key) {
  auto found = topics.find(key);
  if (found == topics.end()) return;
  found->second.open = 1;
  found->second.scroll_to = 1;
  if (found->second.category < categories.size()) categories[found->second.category].open = 1;
}

void HelpSystem::Search(const char *text) {
  // Cleared before the length test, so shortening the text to two characters or fewer closes
  // everything again.
  ClearHelpTopicFlags();
  std::string needle = text ? text : "";
  // Needs at least three bytes: "ri" opens nothing, "rib" opens the topics with "ribbon" among
  // their keywords. Titles and page texts are not searched.
  if (needle.size() <= 2) return;
  for (HelpCategory &category : categories) {
    for (uint64_t key : category.topic_keys) {
      auto found = topics.find(key);
      if (found == topics.end() || !KeywordsContain(found->second.keywords, needle)) continue;
      found->second.open = 1;
      category.open = 1;
    }
  }
}

// Reopens the page at the history position: the contents close everything.
static void show_history_page(HelpSystem *help) {
  // The callers have made sure that the history is not empty and the index lies within it.
  uint64_t key = help->history[help->history_index];
  // A page that has gone since it was visited is shown like the contents, with everything closed.
  if (key == kHelpContents || !help->Topic(key)) {
    help->ClearHelpTopicFlags();
    return;
  }
  help->OpenTopic(key);
}

bool HelpSystem::Back() {
  // Index 0 is the contents entry that PushHelpPage puts first, so there is nothing before it.
  // False means the position did not change.
  if (history.empty() || history_index == 0) return false;
  --history_index;
  show_history_page(this);
  return true;
}

bool HelpSystem::Forward() {
  // Adding 1 to the index, rather than taking 1 from the size, keeps the comparison free of
  // unsigned wrap-around.
  if (history.empty() || history_index + 1 >= history.size()) return false;
  ++history_index;
  show_history_page(this);
  return true;
}

void HelpSystem::Home() {
  ClearHelpTopicFlags();
  // The contents become a new entry instead of a jump to index 0: {contents, A} turns into
  // {contents, A, contents}, and Back leads to A again. When the contents are already the current
  // entry, none is added.
  PushHelpPage(kHelpContents);
}

}  // namespace emb_editor::help
