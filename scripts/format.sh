#!/usr/bin/env bash
# Applies the project's one source format (.clang-format) to every C and C++
# file of the source folders, or with --check lists the files that differ and fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# The source folders (not git ls-files: the fresh-machine check runs this in a
# root that has no git).
mapfile -t files < <(find bench editor orzo platform resources runtime tests shaders \
  -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
if [ "${1:-}" = "--check" ]; then
  if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 32 clang-format --dry-run --Werror >/dev/null 2>&1; then
    echo "format: these files differ from .clang-format (run scripts/format.sh):"
    for f in "${files[@]}"; do
      clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "  $f"
    done
    exit 1
  fi
  echo "format: ${#files[@]} files match .clang-format"
else
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 32 clang-format -i
fi
