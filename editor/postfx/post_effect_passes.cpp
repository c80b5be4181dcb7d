// The post-effect chain's frame-graph passes (see post_effect_passes.h).
//
// This first version runs no effect: no target is active, and the chain adds
// nothing, so a view shows its rendered frame as it is.
#include "postfx/post_effect_passes.h"

#include "app/editor.h"

namespace emb_editor {

void CreatePostEffectPipelines(Editor *editor) {
  if (!editor) return;
  PostEffectState &state = editor->post_effects;
  for (uint32_t t = 0; t < kPostEffectTargetCount; ++t) {
    state.targets[t] = PostEffectTarget{};
    for (uint32_t r = 0; r < kPostEffectPassRecords; ++r) state.records[t][r] = PostEffectPassRecord{editor, r, t};
  }
}

void DestroyPostEffectPipelines(Editor *) {}

uint32_t CountPostEffectPasses(const PostEffectStack *) { return 0; }

bool PostEffectTargetActive(const PostEffectTarget &) { return false; }

uint32_t PostEffectBloomMipCount(const PostEffectStack *, uint32_t, uint32_t) { return 0; }

uint64_t PostEffectStackHash(const PostEffectStack *) { return 0; }

const char *BuildPostEffectPasses(Editor *, uint32_t, const char *input, const char *, const orzo_image_resource_info &,
                                  uint32_t, orzo_image_provider) {
  return input;
}

}  // namespace emb_editor
