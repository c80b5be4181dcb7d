// The tooltip texts by slot. Later windows add their texts here, each at the
// slot number its control passes.
#include "core/tooltips.h"

namespace emb_editor::core {

void FillToolTipTexts(std::vector<std::string> &t) {
  t[0] = "Global multipliers apply to all emitters within an effect and multiply each corresponding Base + Variation "
         "attribute.";
  t[179] = "Add a new force to this emitter.";
  t[181] = "There's no force on the clipboard yet. Copy one from any emitter's force list first.";
  t[268] = "Select how many sub divisions the icosphere should have (0 - 5)";
  t[495] = "You cannot apply an oscillator to the graph when the easing type is Constant.";
  t[552] =
      "You currently don't have any effects marked to export sprite data. Hold Shift+E to reveal checkboxes next to "
      "each effect to export, or go to the sprite data tab and select Include in Export in the options.";
  t[557] = "There are no unused images to clear.";
}

}  // namespace emb_editor::core
