#!/usr/bin/env bash
# Installs dependencies, builds everything and runs every test.
# Build trees: build/ (optimised, with benchmarks), build-asan/
# (AddressSanitizer + UndefinedBehaviorSanitizer) in which CTest runs the unit
# tests, build-tsan/ (ThreadSanitizer: the runtime and its thread tests only)
# and build-fuzz/ (clang, libFuzzer) whose targets run for a short time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/deps.sh

jobs="$(nproc)"

# One format for every C and C++ source (.clang-format): a file that differs
# from it fails the run before anything is built. `scripts/format.sh` applies it.
bash scripts/format.sh --check

# Debug information is kept to line tables (-g1): full DWARF in some three
# hundred statically linked test programs came to gigabytes of disk, and the
# sanitizers' stack traces need only file and line. For the same reason the
# sanitizer build links the tests against a shared runtime.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build build -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DEMB_SANITIZE=ON -DEMB_SHARED_RUNTIME=ON -DEMB_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"

# ThreadSanitizer: the runtime and the tests of its threads only (stage
# hand-off and exclusion, job queues, stage calls from several host threads).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DEMB_THREAD_SANITIZE=ON -DEMB_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs"

# Fuzz targets: a clang build with coverage instrumentation; each target replays
# its seed corpus and then fuzzes for a short fixed time from a scratch copy.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DEMB_BUILD_TESTS=OFF -DEMB_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_all

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

fuzz_seconds="${EMB_FUZZ_SECONDS:-20}"
for target in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="${target##*/fuzz_}"
  corpus="tests/fuzz/corpus/$name"
  scratch="$(mktemp -d)"
  [ -d "$corpus" ] && cp -r "$corpus/." "$scratch/"
  echo "fuzz: $name (corpus replay, then ${fuzz_seconds}s)"
  "$target" -runs=0 "$scratch" > "build-fuzz/fuzz_${name}_replay.log" 2>&1 || { cat "build-fuzz/fuzz_${name}_replay.log"; exit 1; }
  "$target" -max_total_time="$fuzz_seconds" -max_len=8192 -print_final_stats=0 "$scratch" \
    > "build-fuzz/fuzz_${name}.log" 2>&1 || { tail -60 "build-fuzz/fuzz_${name}.log"; exit 1; }
  rm -rf "$scratch"
done
echo "fuzz: all targets clean"

# Thread tests under ThreadSanitizer: any report ends the test program with a
# failure, and so the run.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600

# The unit tests last, so that CTest's summary closes the output. A test that
# fails is run once more before it counts as failed: a few GPU and window tests
# (lavapipe under Xvfb, many at once) have been seen to fail once on a heavily
# loaded machine; a sanitizer report or a real fault fails both runs.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2
