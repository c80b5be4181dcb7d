#!/bin/sh
# Builds the editor and starts it: the dependencies first (scripts/deps.sh,
# which installs only what is missing), then the optimised build tree
# build/, then emberloom-editor with any arguments given to this script.
#
#   scripts/run.sh                # build and start the editor
#   scripts/run.sh --help         # the editor's options
#   EMB_SKIP_DEPS=1 scripts/run.sh   # do not run deps.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${EMB_SKIP_DEPS:-0}" != 1 ]; then
  scripts/deps.sh
fi

jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -gt 8 ] && jobs=8
launcher=""
if command -v ccache > /dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" $launcher > /dev/null
cmake --build build -j "$jobs" --target emberloom-editor

exec build/editor/emberloom-editor "$@"
