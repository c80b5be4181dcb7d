#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: only
# missing packages are installed, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libxxhash-dev xxhash
  clang libclang-rt-14-dev
  # Rendering library and editor: Vulkan, window, user interface, shaders,
  # fonts, compression, images, zip.
  libvulkan-dev vulkan-validationlayers vulkan-tools
  glslang-tools libshaderc-dev spirv-tools
  libglfw3-dev libxrandr-dev libimgui-dev libfreetype-dev
  libzstd-dev libstb-dev libminizip-dev zlib1g-dev
  # Tests of the window code: a virtual X server.
  xvfb xauth
)

# The software Vulkan driver (lavapipe) must be Mesa 25 or later, from
# bookworm-backports: the bookworm one lacks descriptor indexing.
mesa_min="25"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

mesa_version="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)"
need_mesa=0
if [ -z "$mesa_version" ] || dpkg --compare-versions "$mesa_version" lt "$mesa_min"; then
  need_mesa=1
fi

if [ ${#missing[@]} -eq 0 ] && [ "$need_mesa" -eq 0 ]; then
  echo "deps: all packages present"
  exit 0
fi

if [ "$need_mesa" -eq 1 ] && ! grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "deps: adding bookworm-backports"
  printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" "Suites: bookworm-backports" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
    | $SUDO tee /etc/apt/sources.list.d/bookworm-backports.sources > /dev/null
fi

$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$need_mesa" -eq 1 ]; then
  echo "deps: installing mesa-vulkan-drivers from bookworm-backports"
  $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
fi
