// The named window layouts of the resource package ("window_layouts.dat", a
// package whose entries are the toolkit's ini texts of the layouts, in menu
// order), the user's own arrangement in "imgui.ini", and the rewrite of
// texts written by older versions, whose image library window was named
// "Shapes". Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "emberloom.h"

namespace emb_editor {

// One layout: its name as the Layouts menu shows it (at most 31 characters)
// and its ini text, without a terminating NUL.
struct WindowLayout {
  emb_str32 name;
  std::string ini;
};

// Rewrites an ini text of an older version in place; the length never
// changes and the bytes need not end in a NUL. A text that already names
// "[Window][Images]" is current and left as it is; otherwise every
// "[Window][Shapes]" becomes "[Window][Images]", and every selected tab
// "Selected=0x%08X" of the "Shapes" window's tab id becomes that of the
// "Images" window.
void MigrateLayoutIni(char *bytes, size_t count);

}  // namespace emb_editor
