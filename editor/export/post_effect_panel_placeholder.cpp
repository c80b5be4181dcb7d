// The "post_processing_controls" popup of the Export window until the
// post-effect stack panel takes its place: the profile's effect count.
#include <imgui.h>

#include "app/editor.h"
#include "postfx/post_effect_panel.h"

namespace emb_editor {

void DrawPostEffectStack(Editor &, AnimationProfile *profile) {
  if (!ImGui::BeginPopup("post_processing_controls")) return;
  ImGui::Text("%u post effects", profile ? profile->post_effects.size : 0u);
  ImGui::EndPopup();
}

}  // namespace emb_editor
