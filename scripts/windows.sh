#!/usr/bin/env bash
# Builds the Windows x64 bundle (build-win64/VST3/Release/OrvaneVoclissBeta.vst3)
# with the mingw-w64 cross compiler and runs its tests under wine: the engine's
# tests, the module file as Windows reads it, and the validator (normal and -e).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-win64"
jobs=${ORVANE_JOBS:-$(nproc)}   # ORVANE_JOBS=4 on a shared machine
bash "$root/scripts/setup.sh"

# wine runs headless in a prefix of the build's own; creating it once up front
# keeps the programs that run during the build and the tests from racing to.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 ||
    { echo "windows: wine could not create its prefix in $WINEPREFIX" >&2; exit 1; }
  /usr/lib/wine/wineserver -w
fi

# Where the build gathers third-party notices, speexdsp's is the licence of the
# sources built here (Debian's Linux library is not used).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake" \
  -DORVANE_SPEEXDSP_COPYRIGHT="$root/third_party/speexdsp/COPYING" >/dev/null
cmake --build "$build" -j"$jobs"
cd "$build"
ctest --output-on-failure -j"$jobs"
