#!/usr/bin/env bash
# Installs dependencies, builds everything and runs every test with CTest.
# Two build trees: build/ (optimised, with benchmarks) and build-asan/
# (AddressSanitizer + UndefinedBehaviorSanitizer) in which the tests run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/deps.sh

jobs="$(nproc)"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DEMB_SANITIZE=ON -DEMB_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
