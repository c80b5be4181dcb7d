// The help system inside the editor: its hooks bound to the editor object
// (notifications, the selected emitter, the runtime's key types, the link
// opener, the resource package) and the images of image links, decoded from
// the package into textures of the interface renderer.
#include "help/help_editor.h"

#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "app/editor.h"
#include "app/resource_package.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/properties_internal.h"
#include "platform/platform.h"
#include "properties/property_tables.h"

namespace emb_editor::help {

namespace {

constexpr const char *kIconLink = "\xef\x94\xad";  // U+F52D

struct MarkdownImage {
  orzo_handle image{};
  orzo_atlas_region region{};
};

// Images of image links by the XXH64 of their target, for the whole run.
std::unordered_map<uint64_t, MarkdownImage> &image_map() {
  static std::unordered_map<uint64_t, MarkdownImage> images;
  return images;
}

void apply_to_emitter(Editor *editor, const std::vector<std::string> &fields) {
  if (!editor->selection.HasSelectedEmitter()) return;
  emb_effect_descriptor *emitter = editor->selection.GetSelectedEmitter();
  if (!emitter || fields.size() < 2) return;
  emb_vector<emb_str256> line{};
  for (const std::string &field : fields) {
    emb_str256 value{};
    value.Set(field.c_str());
    line.push_back(value);
  }
  if (fields.size() == 2)
    emb__assign_key_value_line(emitter, &line);
  else
    emb__assign_graph_line(emitter, &line);
  line.free();
  editor->library_changed = 1;
}

// An effect of the library named `name` (its name, at any depth), or null.
emb_effect_descriptor *find_effect_named(const emb_vector<emb_effect_descriptor *> &items, const char *name) {
  for (emb_effect_descriptor *item : items) {
    if (!item) continue;
    if (item->type == embDescriptorType_effect && std::strcmp(item->name.c_str(), name) == 0) return item;
    if (item->type == embDescriptorType_folder)
      if (emb_effect_descriptor *found = find_effect_named(item->children, name)) return found;
  }
  return nullptr;
}

}  // namespace

bool JumpToLibraryItem(Editor &editor, const char *target) {
  emb_effect_library *library = editor.files.current.library;
  if (!library || !target || !*target) return false;
  emb_effect_descriptor *item = emb_GetEffectFromPath(library, target);
  if (!item) item = find_effect_named(library->roots, target);
  EditRecord *record = item ? FindEditRecord(editor.history, item) : nullptr;
  if (!record) return false;
  editor.library_jump_id = record->id;
  editor.library_highlight.Start();
  editor.library_highlight_on = 1;
  editor.selection_ops.ExpandParents(item);
  return true;
}

bool LoadMarkdownImage(orzo_device *device, const std::string &target, MarkdownImageAnswer *answer) {
  uint64_t key = HelpTopicKey(target.c_str(), target.size());
  auto found = image_map().find(key);
  if (found != image_map().end()) {
    const orzo_atlas_region &region = found->second.region;
    answer->valid = true;
    answer->texture = ImTextureRef((ImTextureID)(intptr_t)&region);
    answer->size = ImVec2(float(region.width), float(region.height));
    answer->uv0 = ImVec2(region.uv[0], region.uv[1]);
    answer->uv1 = ImVec2(region.uv[2], region.uv[3]);
    return true;
  }
  // Not loaded yet: decoded now, shown from the next frame on. A target the
  // package lacks makes no entry and is tried again when next drawn.
  std::vector<uint8_t> bytes;
  if (!device || !ReadPackageFile(target.c_str(), "", &bytes)) return false;
  int width = 0, height = 0, channels = 0;
  stbi_uc *pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
  if (!pixels) return false;
  orzo_image_info info = orzo_CreateImageInfo(uint32_t(width), uint32_t(height));
  info.flags = ORZO_IMAGE_DEVICE_LOCAL | ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST | ORZO_IMAGE_ARRAY_VIEW;
  orzo_handle handle = orzo_CreateImageWithPixels(device, pixels, uint64_t(width) * height * 4, &info);
  stbi_image_free(pixels);
  orzo_image *image = orzo_GetImage(handle);
  if (!image || orzo_AcquireSampledImageIndex(device, image, ORZO_BINDLESS_COLLECTION_IMAGES) < 0) {
    orzo_FreeImage(handle);
    return false;
  }
  MarkdownImage &entry = image_map()[key];
  entry.image = handle;
  orzo_NewAtlasRegion(&entry.region);
  entry.region.width = uint32_t(width);
  entry.region.height = uint32_t(height);
  orzo_BindAtlasRegionToImage(&entry.region, ORZO_BINDLESS_COLLECTION_IMAGES, image);
  return false;
}

size_t MarkdownImageCount() { return image_map().size(); }

void FreeMarkdownImages(bool device_alive) {
  if (device_alive)
    for (auto &entry : image_map()) orzo_FreeImage(entry.second.image);
  image_map().clear();
}

void ConnectHelpToEditor(HelpSystem *help, Editor *editor) {
  help->editor = editor;
  help->dpi_factor = editor->dpi_factor;
  help->show_about_at_start = editor->show_about_at_start != 0;
  help->bold_font = editor->fonts[kFontBold];
  help->italic_font = editor->fonts[kFontItalic];
  help->large_font = editor->fonts[kFontHeading1];
  help->show_help_window = emb__get_key_value_bool(&editor->settings, "show_help_window");
  help->store_show_about_at_start = [editor](bool show) {
    editor->show_about_at_start = show ? 1 : 0;
    emb__set_key_value_bool(&editor->settings, "show_about_at_start", show);
  };
  help->store_show_help_window = [editor](bool show) {
    emb__set_key_value_bool(&editor->settings, "show_help_window", show);
  };
  HelpLinkHooks &hooks = help->hooks;
  hooks.notify = [editor](const char *title, const std::string &message) {
    editor->notifications.Notify(kIconLink, title, "%s", message.c_str());
  };
  hooks.is_library_key = [](const std::string &key) {
    uint32_t type = 0;
    emb_key_type_map *types = emb__library_key_types();
    return types && emb__find_key_type_n(types, key.data(), uint32_t(key.size()), &type);
  };
  hooks.has_selected_emitter = [editor] { return editor->selection.HasSelectedEmitter(); };
  hooks.apply_to_selected_emitter = [editor](const std::vector<std::string> &fields) {
    apply_to_emitter(editor, fields);
  };
  hooks.open_address = [](const std::string &address) { return emb_platform::OpenLink(address); };
  hooks.is_property_key = [editor](const std::string &key) {
    return FindPropertyLocation(*editor, key.c_str()) != nullptr;
  };
  hooks.show_property = [editor](const std::string &key) { ShowPropertyLockedPopup(*editor, key.c_str()); };
  hooks.is_force_key = [editor](const std::string &key) { return FindForceSetting(*editor, key.c_str()) != nullptr; };
  hooks.reveal_force_property = [editor](uint32_t force, const std::string &key) {
    ShowPropertyLockedPopup(*editor, "emitter_forces", force > uint32_t(INT32_MAX) ? -1 : int32_t(force), key.c_str());
  };
  hooks.jump_to_effect = [editor](const std::string &name) { return JumpToLibraryItem(*editor, name.c_str()); };
  hooks.pulse_path_tools = [editor] { editor->path_tools_highlight.Start(); };
  help->find_image = [editor](const std::string &target, MarkdownImageAnswer *answer) {
    return LoadMarkdownImage(editor->device, target, answer);
  };
  help->SetUpMarkdown(editor->fonts[kFontHeading1], editor->fonts[kFontHeading2], editor->fonts[kFontBold]);
}

namespace {

const char *g_version = "";

// The frame's Help window: the menu's setting is the window's open state.
void frame_help_window(Editor &editor) {
  HelpSystem &help = editor.help_system;
  help.show_help_window = emb__get_key_value_bool(&editor.settings, "show_help_window");
  help.screen_width = editor.notifications.screen_width;
  help.screen_height = editor.notifications.screen_height;
  DrawHelpWindow(&help);
  DrawLinkConfirmation(&help);
}

// The frame's About window: opened by the menu's request or at start-up.
void frame_about_window(Editor &editor) {
  HelpSystem &help = editor.help_system;
  // While a file job runs its modal is open, and opening the About modal
  // beside it would close one of the two: the About waits for the job (the
  // library loaded at start-up, for one).
  if (editor.frame.about_open_request && !editor.frame.file_job.pending) {
    help.about_open_request = true;
    editor.frame.about_open_request = 0;
  }
  DrawAboutWindow(&help, g_version);
}

}  // namespace

void JoinHelpToEditor(Editor &editor, const char *version) {
  g_version = version ? version : "";
  HelpSystem &help = editor.help_system;
  ConnectHelpToEditor(&help, &editor);
  help.BuildHelpTopics();
  if (editor.show_about_at_start) editor.frame.about_open_request = 1;
  editor.frame.windows.help = frame_help_window;
  editor.frame.windows.about = frame_about_window;
}

}  // namespace emb_editor::help
