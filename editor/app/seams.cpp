// The joining points of the editor areas still to come (see seams.h).
#include "app/seams.h"
#include "images/image_worker.h"

#include "files/animation_profiles.h"

namespace emb_editor {

void ClearEditRecords(Editor *) {}
void RegisterAnimationProfileSchema(emb_key_type_map *types) { RegisterAnimationProfileKeys(types); }
bool ImageJobsPending() { return TheImageWorker().JobsPending(); }
void StopImageWorker() { TheImageWorker().Stop(); }

}  // namespace emb_editor
