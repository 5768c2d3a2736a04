#!/usr/bin/env bash
# Builds and runs the benchmarks: the engine against RNNoise alone, and the
# processor against the engine alone, each measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
"$root/build/bench/engine_bench"
"$root/build/bench/plugin_process_bench"
