#!/usr/bin/env bash
# A second build of everything with Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/: runs the whole test suite and
# the validator on the instrumented bundle, then each fuzz target for a short
# fixed time on its seed corpus. Any sanitizer report fails the run.
#   FUZZ_SECONDS=N   seconds per fuzz target (default 20; 0 skips fuzzing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-sanitize"
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-20}

bash "$root/scripts/setup.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DORVANE_SANITIZE=ON -DORVANE_BUILD_FUZZERS=ON -DORVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Left out here, each for its reason:
#   denoiser_reset_leaks_nothing: valgrind cannot run an AddressSanitizer program
#     (the leak check itself runs here through LeakSanitizer).
#   EngineAllocation, ProcessorAllocation: their probe replaces malloc and
#     operator new, which AddressSanitizer owns; the plain build runs them.
#   plugin_waveform_ring_tsan: ThreadSanitizer is not built here (see tests/plugin).
excluded='^(denoiser_reset_leaks_nothing|EngineAllocation\.|ProcessorAllocation\.)'
(cd "$build" && ctest --output-on-failure -j"$jobs" -E "$excluded")

if [ "$fuzz_seconds" -gt 0 ]; then
  for corpus in "$root"/fuzz/corpus/*/; do
    target=$(basename "$corpus")
    work="$build/fuzz-work/$target"
    rm -rf "$work" && mkdir -p "$work"
    cp "$corpus"/* "$work"/
    echo "fuzzing $target for ${fuzz_seconds}s"
    # New inputs go to the scratch copy; the corpus in the repository stays as it is.
    "$build/fuzz/$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-work/$target-" "$work" 2>"$build/fuzz-work/$target.log" ||
      { tail -n 60 "$build/fuzz-work/$target.log"; echo "fuzz target $target failed" >&2; exit 1; }
    grep -E '^stat::number_of_executed_units' "$build/fuzz-work/$target.log" | sed "s/^/$target: /"
  done
fi
