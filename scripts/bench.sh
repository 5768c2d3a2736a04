#!/usr/bin/env bash
# Builds and runs the benchmarks: the engine against RNNoise alone, and the
# processor against the engine alone, each measured in the same run; and one
# full redraw of the editor's own views against plain fills.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
"$root/build/bench/engine_bench"
"$root/build/bench/plugin_process_bench"
"$root/build/bench/editor_redraw_bench"
