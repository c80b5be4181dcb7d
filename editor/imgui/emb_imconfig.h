// Build configuration of Dear ImGui for the editor, the user-interface
// renderer and the tests. Every translation unit that includes imgui.h sees
// this header (IMGUI_USER_CONFIG is set on the emb_imgui target), so the
// library and its users always agree on the data layout.
#pragma once

// 32-bit vertex indices: the user-interface renderer binds its index buffers
// as VK_INDEX_TYPE_UINT32, and large panels pass 64K vertices per list.
#define ImDrawIdx unsigned int

// Fonts are rasterised by FreeType (hinting, and sharper small sizes than the
// built-in rasteriser).
#define IMGUI_ENABLE_FREETYPE
