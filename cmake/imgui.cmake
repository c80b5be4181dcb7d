# Dear ImGui 1.92 as the static library emb_imgui: the core, the GLFW platform
# back-end and the FreeType font loader, built from the source that
# scripts/deps.sh unpacks into .deps/imgui-<version>/ (Debian's source
# package; nothing of it is kept in the repository). Users of the target
# compile with our configuration header, editor/imgui/emb_imconfig.h.
#
# EMB_IMGUI_DIR names another source folder of the 1.92 series.

set(EMB_IMGUI_DIR "" CACHE PATH "Dear ImGui 1.92 source folder (empty: the newest .deps/imgui-*)")
set(EMB_IMGUI_VERSION_MIN 19200)
set(EMB_IMGUI_VERSION_MAX 19299)

# Sets ${out} to IMGUI_VERSION_NUM of the source folder ${dir}, or to "" when
# the folder holds no imgui.h with one.
function(emb_imgui_version_num dir out)
  set(num "")
  if(EXISTS "${dir}/imgui.h")
    file(STRINGS "${dir}/imgui.h" line REGEX "^#define[ \t]+IMGUI_VERSION_NUM[ \t]+[0-9]+" LIMIT_COUNT 1)
    string(REGEX MATCH "[0-9]+$" num "${line}")
  endif()
  set(${out} "${num}" PARENT_SCOPE)
endfunction()

if(EMB_IMGUI_DIR)
  set(emb_imgui_dir "${EMB_IMGUI_DIR}")
else()
  set(emb_imgui_dir "")
  file(GLOB emb_imgui_candidates LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/.deps/imgui-*")
  list(SORT emb_imgui_candidates COMPARE NATURAL ORDER DESCENDING)
  foreach(candidate ${emb_imgui_candidates})
    emb_imgui_version_num("${candidate}" num)
    if(num AND num GREATER_EQUAL EMB_IMGUI_VERSION_MIN AND num LESS_EQUAL EMB_IMGUI_VERSION_MAX)
      set(emb_imgui_dir "${candidate}")
      break()
    endif()
  endforeach()
  if(NOT emb_imgui_dir)
    message(FATAL_ERROR "Dear ImGui 1.92 source not found in ${PROJECT_SOURCE_DIR}/.deps/: "
                        "run scripts/deps.sh, or set EMB_IMGUI_DIR to a source folder of the 1.92 series")
  endif()
endif()

emb_imgui_version_num("${emb_imgui_dir}" emb_imgui_version_num)
if(NOT emb_imgui_version_num)
  message(FATAL_ERROR "${emb_imgui_dir} is not a Dear ImGui source folder (no imgui.h with IMGUI_VERSION_NUM)")
endif()
if(emb_imgui_version_num LESS EMB_IMGUI_VERSION_MIN OR emb_imgui_version_num GREATER EMB_IMGUI_VERSION_MAX)
  message(FATAL_ERROR "${emb_imgui_dir} is Dear ImGui ${emb_imgui_version_num}; the editor needs the 1.92 series "
                      "(${EMB_IMGUI_VERSION_MIN}..${EMB_IMGUI_VERSION_MAX}): run scripts/deps.sh")
endif()

set(emb_imgui_sources imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
                      backends/imgui_impl_glfw.cpp misc/freetype/imgui_freetype.cpp)
list(TRANSFORM emb_imgui_sources PREPEND "${emb_imgui_dir}/")
foreach(src ${emb_imgui_sources})
  if(NOT EXISTS "${src}")
    message(FATAL_ERROR "The Dear ImGui source in ${emb_imgui_dir} lacks ${src}: run scripts/deps.sh again")
  endif()
endforeach()

find_package(glfw3 REQUIRED)
find_package(Freetype REQUIRED)

add_library(emb_imgui STATIC ${emb_imgui_sources})
# SYSTEM: the library's own warnings are not ours to fix.
target_include_directories(emb_imgui SYSTEM PUBLIC
  "${emb_imgui_dir}" "${emb_imgui_dir}/backends" "${emb_imgui_dir}/misc/freetype")
target_include_directories(emb_imgui PUBLIC "${PROJECT_SOURCE_DIR}/editor/imgui")
target_compile_definitions(emb_imgui PUBLIC "IMGUI_USER_CONFIG=\"emb_imconfig.h\"")
target_compile_options(emb_imgui PRIVATE -w)
target_link_libraries(emb_imgui PUBLIC glfw Freetype::Freetype)
message(STATUS "Dear ImGui ${emb_imgui_version_num} from ${emb_imgui_dir}")
