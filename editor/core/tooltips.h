// Tooltips: one table of numbered texts, filled once at start-up, and the
// calls a control makes right after it is drawn to explain itself when the
// mouse rests on it. "show_tool_tips" switches them off except where a
// control forces its tooltip.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emberloom.h"

namespace emb_editor {
struct Editor;
}

namespace emb_editor::core {

inline constexpr uint32_t kToolTipSlots = 560;

// The bit of an effect's sprite-data flags word that includes it in the
// sprite-data export.
inline constexpr uint32_t kSpriteDataExportMark = 0x20;

// The items marked for the sprite-data export, in the order the export-list
// tooltip names them: from the last top-level item backwards, a folder's
// children from its last to its first.
std::vector<const emb_effect_descriptor *> SpriteDataExportList(const emb_effect_library *library);

// Fills the table's texts (tooltip_texts.cpp); the table has kToolTipSlots
// empty slots on entry.
void FillToolTipTexts(std::vector<std::string> &table);

// The tooltip table of the editor (Editor::tool_tips). Editor::BuildToolTips
// fills it; Editor::ShowToolTip, Editor::ShowToolTipIf and
// Editor::ShowExportListToolTip draw from it (core/tooltips.cpp).
class ToolTips {
 public:
  // Where a bad slot number is reported (stderr unless set).
  std::function<void(const char *message)> log;
  bool enabled = true;  // mirror of "show_tool_tips"

  // The slot's text; null (reported once) for a slot outside the table.
  const char *Text(uint32_t slot);

  const std::vector<std::string> &table() const { return table_; }

 private:
  friend struct emb_editor::Editor;
  void Draw(const char *text);
  std::vector<std::string> table_;
  bool reported_bad_slot_ = false;
};

}  // namespace emb_editor::core
