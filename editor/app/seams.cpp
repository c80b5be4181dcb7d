// The joining points of the editor areas still to come (see seams.h).
#include "app/seams.h"
#include "images/image_worker.h"

namespace emb_editor {

void ApplyEditorTheme(Editor *) {}
void BuildPropertyTables(Editor *) {}
void BuildDisabledReasons(Editor *) {}
void CreateGradientPresets(Editor *) {}
void UpdateGraphEditorMetrics(Editor *) {}
void ClearEditRecords(Editor *) {}
void RegisterAnimationProfileSchema(emb_key_type_map *) {}
void CreatePostEffectPipelines(Editor *) {}
bool ImageJobsPending() { return TheImageWorker().JobsPending(); }
void StopImageWorker() { TheImageWorker().Stop(); }
void FreePostEffectImageCache() {}

}  // namespace emb_editor
