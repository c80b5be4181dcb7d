#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12:
#   - the Debian packages (compilers, test libraries, Vulkan, GLFW, FreeType,
#     shader tools, compression, images, fonts, Node.js and npm, Xvfb);
#   - Mesa's software Vulkan driver (lavapipe) 25 or later from the release's
#     backports suite;
#   - the Dear ImGui 1.92 source, fetched once as Debian's source package into
#     .deps/ (CMake builds it, see cmake/imgui.cmake);
#   - the icon glyphs, the npm package lucide-static, into .deps/node_modules.
# Idempotent: a second run finds everything in place, changes nothing and
# takes a second or two. `deps.sh --print-mirror` prints the mirror and
# changes nothing. The package mirror is the one the machine's own apt
# sources name; nothing here names a registry's address.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps_dir="$root/.deps"

packages=(
  build-essential cmake ninja-build pkg-config
  ca-certificates xz-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  libxxhash-dev xxhash
  clang libclang-rt-14-dev
  # The source format check of scripts/test.sh.
  clang-format
  # Rendering library and editor: Vulkan, window, user interface, shaders,
  # fonts, compression, images, zip.
  libvulkan-dev vulkan-validationlayers vulkan-tools
  glslang-tools glslc libshaderc-dev spirv-tools
  libglfw3-dev libxrandr-dev libx11-dev libfreetype-dev fonts-lato
  # Build-time tools: the icon font is made by a Python script.
  python3
  libzstd-dev libstb-dev libjpeg62-turbo-dev libminizip-dev zlib1g-dev
  # Tests of the window code: a virtual X server, and synthetic mouse and
  # keyboard events for the end-to-end tests of the editor program.
  xvfb xauth xdotool
  # The file dialogs the editor opens (Open, Save, Import).
  zenity
  # Tests of number formatting under a decimal-comma locale, which they build
  # with localedef from these sources.
  locales
)

# The software Vulkan driver (lavapipe) must be Mesa 25 or later, from the
# backports suite: the bookworm one lacks descriptor indexing.
mesa_min="25"

# Dear ImGui: Debian's source package of the 1.92 series, from unstable.
imgui_source="imgui"
imgui_version="1.92.2b+ds-1"
imgui_suite="unstable"
imgui_num_min=19200
imgui_num_max=19299

# Icon glyphs (font/lucide.ttf and font/codepoints.json of the package).
lucide_version="1.94.0"

keyring="/usr/share/keyrings/debian-archive-keyring.gpg"

fail() {
  echo "deps: error: $*" >&2
  exit 1
}

say() { echo "deps: $*"; }

# Temporary folders, removed however the script ends.
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT

# Set once anything is installed or fetched; a run that changes nothing says
# only that all is in place.
changed=0

# ---------------------------------------------------------------------------
# The machine

# Installing packages and adding a suite needs root; fetching into .deps/
# does not.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
need_root() {
  [ -z "$SUDO" ] || command -v sudo > /dev/null \
    || fail "packages must be installed: run this as root, or install sudo"
}
export DEBIAN_FRONTEND=noninteractive

[ -r /etc/os-release ] || fail "/etc/os-release is missing: this script expects Debian 12"
os_id="$(. /etc/os-release && echo "${ID:-}")"
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ "$os_id" = "debian" ] && [ -n "$codename" ] \
  || fail "this is not Debian (/etc/os-release says ID=$os_id): the install step expects Debian 12"
[ "$codename" = "bookworm" ] || say "warning: this is Debian $codename; the install step is made for Debian 12 (bookworm)"

# Prints the first http(s) URI of the enabled apt entries of type deb for the
# given suite, from the one-line files (sources.list, *.list) and the deb822
# files (*.sources), without the trailing slash.
configured_uri() {
  local suite="$1" f uri
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri="$(awk -v suite="$suite" '
      { sub(/#.*/, "") }
      $1 == "deb" {
        line = $0; sub(/\[[^]]*\]/, "", line); n = split(line, w, /[ \t]+/)
        k = 0; for (i = 1; i <= n; i++) if (w[i] != "") v[++k] = w[i]
        if (k >= 3 && v[3] == suite && v[2] ~ /^https?:\/\//) { print v[2]; exit }
      }' "$f")"
    [ -n "$uri" ] && { echo "${uri%/}"; return 0; }
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri="$(awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no" && uris != "") {
          n = split(uris, u, " ")
          for (i = 1; i <= n; i++) if (u[i] ~ /^https?:\/\//) { print u[i]; found = 1; exit }
        }
        types = ""; suites = ""; uris = ""; enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); val = $0; sub(/^[^:]*:[ \t]*/, "", val); gsub(/[ \t]+/, " ", val)
        if (key == "types:") types = val
        else if (key == "suites:") suites = val
        else if (key == "uris:") uris = val
        else if (key == "enabled:") enabled = tolower(val)
      }
      END { if (!found) flush() }' "$f")"
    [ -n "$uri" ] && { echo "${uri%/}"; return 0; }
  done
  return 1
}

# The Debian mirror the machine is set up with; every suite added below uses it.
mirror=""
debian_mirror() {
  if [ -z "$mirror" ]; then
    mirror="$(configured_uri "$codename")" || fail "no Debian package source for '$codename' is configured \
(an http(s) 'deb' entry in /etc/apt/sources.list or a 'URIs:' entry in /etc/apt/sources.list.d/*.sources): \
configure the Debian mirror you use and run this again"
    [ -r "$keyring" ] || fail "$keyring is missing: install debian-archive-keyring"
  fi
  echo "$mirror"
}

# scripts/check-fresh-machine.sh builds its new root from the same mirror.
if [ "${1:-}" = "--print-mirror" ]; then
  debian_mirror
  exit 0
fi

# ---------------------------------------------------------------------------
# Debian packages and the Vulkan driver

installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "$@" 2>/dev/null | awk '$1 == "ii" { print $2 }' || true
}

missing=()
have="$(installed_packages "${packages[@]}")"
for p in "${packages[@]}"; do
  grep -qx "$p" <<< "$have" || missing+=("$p")
done
# Node.js and npm may come from elsewhere than Debian: only the commands count.
command -v node > /dev/null || missing+=(nodejs)
command -v npm > /dev/null || missing+=(npm)

mesa_version="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)"
need_mesa=0
if [ -z "$mesa_version" ] || dpkg --compare-versions "$mesa_version" lt "$mesa_min"; then
  need_mesa=1
fi

backports="$codename-backports"
if [ ${#missing[@]} -gt 0 ] || [ "$need_mesa" -eq 1 ]; then
  changed=1
  need_root
  if [ "$need_mesa" -eq 1 ] && ! configured_uri "$backports" > /dev/null; then
    uri="$(debian_mirror)"
    say "adding $backports on $uri"
    printf '%s\n' "Types: deb" "URIs: $uri" "Suites: $backports" "Components: main" "Signed-By: $keyring" \
      | $SUDO tee "/etc/apt/sources.list.d/$backports.sources" > /dev/null
  fi
  say "updating the package lists"
  $SUDO apt-get update -qq || fail "apt-get update failed (see above): check the network and the apt sources"
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
      || fail "installing ${missing[*]} failed (see above)"
  fi
  if [ "$need_mesa" -eq 1 ]; then
    say "installing mesa-vulkan-drivers from $backports"
    $SUDO apt-get install -y -qq --no-install-recommends -t "$backports" mesa-vulkan-drivers \
      || fail "installing mesa-vulkan-drivers from $backports failed (see above)"
    mesa_version="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)"
    if [ -z "$mesa_version" ] || dpkg --compare-versions "$mesa_version" lt "$mesa_min"; then
      fail "mesa-vulkan-drivers ${mesa_version:-(none)} is installed, but the tests need $mesa_min or later"
    fi
  fi
fi

# ---------------------------------------------------------------------------
# Dear ImGui source

# Prints IMGUI_VERSION_NUM of an unpacked source folder.
imgui_version_num() {
  sed -n 's/^#define IMGUI_VERSION_NUM[ \t]*\([0-9]*\).*/\1/p' "$1/imgui.h" 2>/dev/null | head -n 1
}

imgui_present() {
  local d num
  for d in "$deps_dir"/imgui-*/; do
    [ -f "$d/.source-version" ] || continue
    num="$(imgui_version_num "$d")"
    [ -n "$num" ] && [ "$num" -ge "$imgui_num_min" ] && [ "$num" -le "$imgui_num_max" ] && return 0
  done
  return 1
}

# Fetches the source package with apt's own source download, through a private
# configuration (its own sources list, lists and cache), so that the machine's
# package sources stay as they are. apt checks every file against the signed
# index. The original tarball is unpacked into .deps/imgui-<version>/.
fetch_imgui() {
  local uri work apt_opts versions version tarball top num upstream dest f
  uri="$(debian_mirror)"
  work="$(mktemp -d "${TMPDIR:-/tmp}/emb-imgui.XXXXXX")"
  scratch+=("$work")
  mkdir -p "$work/etc/sources.list.d" "$work/etc/preferences.d" "$work/lists/partial" \
    "$work/cache/archives/partial" "$work/download" "$work/unpack"
  echo "deb-src [signed-by=$keyring] $uri $imgui_suite main" > "$work/etc/sources.list"
  # As root apt downloads as its own user: let it write there.
  if [ "$(id -u)" -eq 0 ] && id _apt > /dev/null 2>&1; then
    chown -R _apt "$work/lists" "$work/cache" "$work/download"
    chmod 755 "$work"
  fi
  apt_opts=(
    -o "Dir::Etc::SourceList=$work/etc/sources.list"
    -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
    -o "Dir::Etc::Preferences=$work/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
  )
  say "fetching the $imgui_source source package from $imgui_suite"
  apt-get -qq "${apt_opts[@]}" update \
    || fail "could not read the $imgui_suite source index on $uri (see above)"
  versions="$(apt-cache "${apt_opts[@]}" showsrc "$imgui_source" 2>/dev/null | sed -n 's/^Version: //p')"
  [ -n "$versions" ] || fail "the $imgui_suite suite on $uri has no $imgui_source source package"
  if grep -qx "$imgui_version" <<< "$versions"; then
    version="$imgui_version"
  else
    version="$(sort -V <<< "$versions" | tail -n 1)"
    say "$imgui_source $imgui_version has left the archive; trying $imgui_suite's $version"
  fi
  (cd "$work/download" && apt-get -qq "${apt_opts[@]}" source --download-only "$imgui_source=$version" > /dev/null) \
    || fail "downloading the $imgui_source $version source package failed (see above)"
  tarball="$(ls "$work/download/"*.orig.tar.* 2>/dev/null | head -n 1)"
  [ -n "$tarball" ] || fail "the $imgui_source $version source package has no original tarball"
  tar --no-same-owner --no-same-permissions -xf "$tarball" -C "$work/unpack" || fail "could not unpack $(basename "$tarball")"
  top="$(find "$work/unpack" -mindepth 2 -maxdepth 2 -name imgui.h -printf '%h\n' | head -n 1)"
  [ -n "$top" ] || fail "$(basename "$tarball") holds no imgui.h"
  num="$(imgui_version_num "$top")"
  if [ -z "$num" ] || [ "$num" -lt "$imgui_num_min" ] || [ "$num" -gt "$imgui_num_max" ]; then
    fail "$imgui_source $version is Dear ImGui ${num:-(unknown)}, not of the 1.92 series ($imgui_num_min..$imgui_num_max)"
  fi
  for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp \
           backends/imgui_impl_glfw.cpp misc/freetype/imgui_freetype.cpp; do
    [ -f "$top/$f" ] || fail "$imgui_source $version lacks $f"
  done
  echo "$version" > "$top/.source-version"
  # The folder is named after the upstream version: no epoch, Debian
  # revision or repack suffix.
  upstream="${version#*:}"
  upstream="${upstream%-*}"
  upstream="${upstream%%+*}"
  dest="$deps_dir/imgui-$upstream"
  mkdir -p "$deps_dir"
  rm -rf "$dest"
  mv "$top" "$dest"
  say "Dear ImGui $version (IMGUI_VERSION_NUM $num) is in ${dest#"$root"/}"
}

if ! imgui_present; then
  changed=1
  fetch_imgui
fi

# ---------------------------------------------------------------------------
# Icon glyphs

lucide_dir="$deps_dir/node_modules/lucide-static"
lucide_present() {
  [ -f "$lucide_dir/font/lucide.ttf" ] && [ -f "$lucide_dir/font/codepoints.json" ] \
    && grep -q "\"version\": *\"$lucide_version\"" "$lucide_dir/package.json" 2>/dev/null
}

if ! lucide_present; then
  changed=1
  say "installing lucide-static $lucide_version with npm"
  mkdir -p "$deps_dir"
  # No install scripts: the package is data (a font and its codepoints).
  npm install --prefix "$deps_dir" --no-save --no-package-lock --ignore-scripts \
    --no-audit --no-fund --loglevel=error "lucide-static@$lucide_version" > /dev/null \
    || fail "npm could not install lucide-static $lucide_version (see above)"
  lucide_present || fail "lucide-static $lucide_version lacks font/lucide.ttf or font/codepoints.json"
fi

[ "$changed" -eq 1 ] || say "all present"
