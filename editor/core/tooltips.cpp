// Tooltips: the table, the bad-slot guard and the tooltip window.
#include "core/tooltips.h"

#include <cstdio>

#include "app/editor.h"
#include "imgui.h"

namespace emb_editor::core {

namespace {

constexpr const char kToolTipGlyph[] = "\xef\x88\x86  ";  // U+F206 and two spaces

}  // namespace

const char *ToolTips::Text(uint32_t slot) {
  if (slot < table_.size()) return table_[slot].c_str();
  if (!reported_bad_slot_) {
    reported_bad_slot_ = true;
    char message[96];
    std::snprintf(message, sizeof message, "tooltip slot %u is outside the table of %zu", slot, table_.size());
    if (log)
      log(message);
    else
      std::fprintf(stderr, "%s\n", message);
  }
  return nullptr;
}

void ToolTips::Draw(const char *text) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(35.0f * ImGui::GetFontSize());
  ImGui::TextUnformatted(kToolTipGlyph);
  ImGui::SameLine();
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

namespace {

bool MarkedForExport(const emb_effect_descriptor *d) {
  const emb_effect_library *library = d->library;
  if (!library || d->type == embDescriptorType_folder) return false;
  const emb_sprite_data_settings *settings = library->sprite_data_settings.at(d->sprite_data_settings);
  return settings && (settings->flags & kSpriteDataExportMark);
}

}  // namespace

std::vector<const emb_effect_descriptor *> SpriteDataExportList(const emb_effect_library *library) {
  std::vector<const emb_effect_descriptor *> marked;
  if (!library) return marked;
  std::vector<const emb_effect_descriptor *> work(library->roots.begin(), library->roots.end());
  while (!work.empty()) {
    const emb_effect_descriptor *d = work.back();
    work.pop_back();
    if (!d || !emb__has_object_tag(d, emb_object_effect_descriptor)) continue;
    if (d->type == embDescriptorType_folder)
      work.insert(work.end(), d->children.begin(), d->children.end());
    else if (MarkedForExport(d))
      marked.push_back(d);
  }
  return marked;
}

}  // namespace emb_editor::core

namespace emb_editor {

void Editor::BuildToolTips() {
  std::vector<std::string> &table = tool_tips.table_;
  table.assign(core::kToolTipSlots, std::string());
  core::FillToolTipTexts(table);
  table.resize(core::kToolTipSlots);
}

void Editor::ShowToolTip(uint32_t id, bool force) {
  if (!ImGui::IsItemHovered()) return;
  if (!tool_tips.enabled && !force) return;
  if (const char *text = tool_tips.Text(id)) tool_tips.Draw(text);
}

void Editor::ShowToolTipIf(uint32_t id, bool condition) {
  if (!condition || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  if (!tool_tips.enabled) return;
  if (const char *text = tool_tips.Text(id)) tool_tips.Draw(text);
}

void Editor::ShowExportListToolTip() {
  if (!ImGui::IsItemHovered() || !tool_tips.enabled) return;
  ImGui::BeginTooltip();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  ImGui::TextUnformatted("The following effects will be exported: ");
  for (const emb_effect_descriptor *d : core::SpriteDataExportList(files.current.library))
    ImGui::Text("%s", d->name.c_str());
  ImGui::PopStyleVar();
  ImGui::EndTooltip();
}

}  // namespace emb_editor
