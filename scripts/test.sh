#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
# The engine and its tests again with the wide-vector paths compiled out: what
# a CPU family without them runs, fingerprints included.
cmake -S "$root/tests/engine/plain" -B "$root/build-plain" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-plain" -j"$(nproc)"
(cd "$root/build-plain" && ctest --output-on-failure -j"$(nproc)")
# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the fuzz targets for a short fixed time.
bash "$root/scripts/sanitize.sh"
# The Windows x64 bundle, cross-compiled and tested under wine.
bash "$root/scripts/windows.sh"
