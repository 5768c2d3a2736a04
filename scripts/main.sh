#!/usr/bin/env bash
# Sets up, builds and runs the main job: the engine benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
"$root/build/bench/engine_bench"
