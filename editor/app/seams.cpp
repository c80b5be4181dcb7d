// The joining points of the editor areas still to come (see seams.h).
#include "app/seams.h"

namespace emb_editor {

void CreateGradientPresets(Editor *) {}
void UpdateGraphEditorMetrics(Editor *) {}
void ClearEditRecords(Editor *) {}
void RegisterAnimationProfileSchema(emb_key_type_map *) {}
void CreatePostEffectPipelines(Editor *) {}
bool ImageJobsPending() { return false; }
void StopImageWorker() {}
void FreePostEffectImageCache() {}

}  // namespace emb_editor
