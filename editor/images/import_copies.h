// Copying images with items taken from the import library: the images an
// inserted item uses (particle images of its emitters and ribbons, the
// emission maps of Bitmap emitters, the images of its export profiles' post
// effects) are copied from the import library's image list into the current
// one, its collection and its effect library, with a numbered name on a name
// clash; an image the current library already has (the same hash) is not
// copied again and the item is bound to the existing one.
//
// Main thread, while the pending library operations are applied.
#pragma once

#include <cstdint>

#include "images/image_library.h"

namespace emb_editor {

struct ImportCopy {
  ImageLibrary *current = nullptr;
  ImageLibrary *import = nullptr;
};

// Copies one entry. True when it was copied; false when the current list
// already had its hash (or memory ran out). `renamed` is set when the name
// had to be numbered.
bool CopyImportImage(ImportCopy &copy, const ImageEntry &entry, bool *renamed = nullptr);
// The particle image and, for a Bitmap emitter, the emission map of an
// emitter or ribbon emitter of the current library. With `rebuild`, new
// images get their textures and the library's emitters are rebound.
bool CopyEmitterImages(ImportCopy &copy, emb_effect_descriptor *item, bool rebuild);
// The images of the post effects of the item's export profiles (an effect,
// or every effect of a folder); post effects whose image is still missing
// take the image of the same name.
bool CopyPostEffectImages(ImportCopy &copy, emb_effect_descriptor *item);
// Everything the item and its subtree use.
bool CopySubtreeImages(ImportCopy &copy, emb_effect_descriptor *item);

}  // namespace emb_editor
