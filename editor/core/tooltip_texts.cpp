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
  t[276] = "Spawn particles gradually over the length of the ribbon. The point along the ribbon where the particle is "
           "spawned is defined by the age of the ribbon.";
  t[447] = "Preview this revision of the effect.";
  t[451] = "Create a new effect from this revision.";
  t[452] = "Select the emitter/effect this change was made on (does not undo/redo).";
  t[453] = "Create a new effect library, unsaved changes in the currently opened library will be lost.";
  t[454] = "Load a new library into the editor. Unsaved changes in the currently opened library will be lost.";
  t[455] = "Save the library, will save as if the library hasn't been saved yet.";
  t[456] = "Copy the selected item to the clipboard.";
  t[457] = "Cut the selected item to the clipboard, to paste it somewhere else in the library.";
  t[458] = "Paste the effect/emitter in the clipboard.";
  t[459] = "Move the selected effect/emitter up in the order.";
  t[460] = "Move the selected effect/emitter down in the order.";
  t[467] = "Import all the effects into the currently open library->";
  t[468] = "Import images into the currently open library.";
  t[470] = "Close the import window.";
  t[486] = "Draw the outlines of area and line emitters.";
  t[492] = "Reset the graph (removes all nodes).";
  t[494] = "Setup an oscillator to apply to the graph.";
  t[496] = "Enable bezier curve points on the graph.";
  t[502] = "Copy the graph to the graph clipboard. You can also click and drag from here onto an effect or emitter in "
           "the library effect list.";
  t[519] = "Enable/Disable the oscillator";
  t[520] = "Snap the graph values to the grid. The grid size will be the max graph value divided by 100.";
  t[551] = "Check to include this effect in the Sprite Data export (File > Export Sprite Data).";
  t[559] = "Only a library saved as a folder keeps its images as files that can be edited and reloaded. The default "
           "image has no file.";
  t[495] = "You cannot apply an oscillator to the graph when the easing type is Constant.";
  t[552] =
      "You currently don't have any effects marked to export sprite data. Hold Shift+E to reveal checkboxes next to "
      "each effect to export, or go to the sprite data tab and select Include in Export in the options.";
  t[557] = "There are no unused images to clear.";
}

}  // namespace emb_editor::core
