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

class ToolTips {
 public:
  // Where a bad slot number is reported (stderr unless set).
  std::function<void(const char *message)> log;
  bool enabled = true;  // mirror of "show_tool_tips"

  // Clears the table to kToolTipSlots empty slots and fills it.
  void Build();
  // The slot's text; null (reported once) for a slot outside the table.
  const char *Text(uint32_t slot);
  // The tooltip over the last item when it is hovered and tooltips are on,
  // or always when forced.
  void Show(uint32_t slot, bool force);
  // For controls that may be drawn disabled: hovered counts over a disabled
  // item too; nothing unless the condition holds and tooltips are on.
  void ShowIf(uint32_t slot, bool condition);

  // The sprite-data export item's tooltip: the heading and one line per
  // marked effect of the library (SpriteDataExportList).
  void ShowExportList(const emb_effect_library *library);

  const std::vector<std::string> &table() const { return table_; }

 private:
  void Draw(const char *text);
  std::vector<std::string> table_;
  bool reported_bad_slot_ = false;
};

}  // namespace emb_editor::core
