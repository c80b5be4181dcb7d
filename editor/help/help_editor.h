// The help system bound to the editor object: notifications, the selected
// emitter, the runtime's key types, the platform's link opener, the fonts,
// and the GPU images of image links.
#pragma once

#include <string>

#include "help/help.h"
#include "orzo.h"

namespace emb_editor::help {

// Binds the hooks, fonts and markdown configuration to the editor: property
// keys and force settings open their row (or say why they cannot), effect
// names jump to the item in the library tree, "path_tools" pulses the path
// tools, key=value lines change the selected emitter, web addresses go to
// the platform's link opener.
void ConnectHelpToEditor(HelpSystem *help, Editor *editor);

// A link's jump to a library item: `target` is an item's path ("Fire/Smoke")
// or the name of an effect at any depth of the open library. The item's
// record becomes the Library window's jump target with its highlight pulse
// started, and its ancestors open in the tree. False when the library holds
// no such item.
bool JumpToLibraryItem(Editor &editor, const char *target);

// Joins the help system held by the editor object to it and to the
// interface frame: binds it (above), builds the topics from the resource
// package, and gives the frame its Help and About windows and the link
// confirmation. At start-up, once the fonts exist.
void JoinHelpToEditor(Editor &editor, const char *version);

// The image of an image link from the resource package: true with the answer
// once its texture exists; the first call for a target creates it and
// answers false, so the image shows from the next frame on.
bool LoadMarkdownImage(orzo_device *device, const std::string &target, MarkdownImageAnswer *answer);
size_t MarkdownImageCount();
// Frees the images (queued for release while the device lives).
void FreeMarkdownImages(bool device_alive);

}  // namespace emb_editor::help
