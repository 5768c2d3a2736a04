#!/usr/bin/env bash
# Installs everything the build needs on a bare Debian 12 machine: Debian
# packages, and third-party sources from Debian's source packages, pinned by
# sha256, into third_party/. Runs as root or through sudo (it installs packages
# and adds deb-src entries). Idempotent: a second run does nothing else.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/third_party"          # git-ignored
dl="$deps/downloads"
mkdir -p "$dl"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake pkg-config dpkg-dev xz-utils ca-certificates
  libspeexdsp-dev libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
  valgrind linux-perf xvfb xauth espeak-ng sox x11-utils imagemagick fonts-noto-cjk
  libx11-dev libfreetype-dev libfontconfig-dev libexpat1-dev libxcb1-dev libxcb-util-dev
  libxcb-cursor-dev libxcb-keysyms1-dev libxcb-xkb-dev libxkbcommon-dev libxkbcommon-x11-dev
  libglib2.0-dev libcairo2-dev libpango1.0-dev libsqlite3-dev libgtkmm-3.0-dev
  clang libclang-rt-14-dev
)
# The Windows build (scripts/windows.sh): the cross compiler, wine to run its
# tests, and wrestool to read the module's resources back.
packages+=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools wine64 wine icoutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Source entries: bookworm for obs-studio (RNNoise), trixie for vst3sdk. Only
# deb-src for trixie, so nothing binary can ever come from there.
srcfile=/etc/apt/sources.list.d/orvane-deb-src.sources

# The Debian archive this machine already installs from: the first binary entry
# for the release's own suite, in deb822 (.sources) or one-line (.list) form,
# anywhere under /etc/apt. No address is ever assumed.
archive_uri() {
  local codename="" f uri
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") || true
  while IFS= read -r f; do
    [ "$f" = "$srcfile" ] && continue
    uri=$(awk -v codename="$codename" '
      function suiteMatches(list,   n, s, i) {
        n = split(list, s, /[[:space:]]+/)
        for (i = 1; i <= n; i++)
          if (s[i] != "" && (codename != "" ? s[i] == codename : s[i] !~ /-/)) return 1
        return 0
      }
      function flush(   u) {
        if (!found && (" " types " ") ~ / deb / && enabled != "no" && uris != "" && suiteMatches(suites)) {
          split(uris, u, /[[:space:]]+/); print u[1]; found = 1
        }
        types = uris = suites = enabled = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0; next }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0; next }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0; next }
      /^Enabled:/ { sub(/^Enabled:[[:space:]]*/, ""); enabled = tolower($0); next }
      END { flush() }' "$f")
    [ -n "$uri" ] && { echo "$uri"; return 0; }
  done < <(find /etc/apt -name '*.sources' -type f 2>/dev/null | sort)
  while IFS= read -r f; do
    uri=$(awk -v codename="$codename" '
      $1 == "deb" {
        i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if (codename != "" ? $(i + 1) == codename : $(i + 1) !~ /-/) { print $i; exit }
      }' "$f")
    [ -n "$uri" ] && { echo "$uri"; return 0; }
  done < <(find /etc/apt -name '*.list' -type f 2>/dev/null | sort)
  return 1
}

if [ ! -f "$srcfile" ]; then
  if ! uri=$(archive_uri); then
    echo "setup: no Debian archive found in the apt configuration under /etc/apt" >&2
    echo "setup: (looked for a 'deb' entry of this release in *.sources and *.list files);" >&2
    echo "setup: add the archive this machine installs from there and run setup again" >&2
    exit 1
  fi
  $SUDO tee "$srcfile" >/dev/null <<SRC
Types: deb-src
URIs: $uri
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

need_update=${need_update:-0}
[ ${#missing[@]} -eq 0 ] || need_update=1
if [ ! -f "$deps/rnnoise/.done" ] || [ ! -f "$deps/vst3sdk/.done" ]; then need_update=1; fi
[ -f "$deps/speexdsp/.done" ] || need_update=1
if [ "$need_update" = 1 ]; then
  $SUDO apt-get update -qq || {
    echo "setup: apt-get update failed (its errors above): the archive cannot be reached" >&2
    echo "setup: or the apt configuration is broken" >&2
    exit 1
  }
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    { echo "setup: apt-get install failed (its errors above)" >&2; exit 1; }
fi

check() { # file sha256
  echo "$2  $1" | sha256sum -c --quiet - >/dev/null 2>&1
}

all_pinned() { # file sha256 [file sha256 ...]: each file in $dl has its sha256
  while [ $# -gt 0 ]; do
    check "$dl/$1" "$2" || return 1
    shift 2
  done
}

report_pinned() { # file sha256 [...]: says what is wrong with each file in $dl
  while [ $# -gt 0 ]; do
    if [ ! -f "$dl/$1" ]; then
      echo "setup:   $1 did not arrive" >&2
    elif ! check "$dl/$1" "$2"; then
      echo "setup:   $1 arrived with sha256 $(sha256sum "$dl/$1" | cut -d' ' -f1), pinned $2" >&2
    fi
    shift 2
  done
}

upstream_of() { # Debian version: without epoch and revision
  local v=${1#*:}
  echo "${v%-*}"
}

# Fetches a source package's files into $dl unless every pinned file is there.
# The pins are on the upstream tarballs, which every Debian revision of that
# upstream version shares: when the pinned revision is gone from the archive,
# the others of the same upstream version are tried, and the sha256 decides.
# apt-get's output goes to a log that is shown when a pinned file is missing;
# it may fail while the pinned files arrive (a .dsc the archive no longer has).
fetch_pinned() { # package pinned-version file sha256 [file sha256 ...]
  local pkg=$1 pinned=$2 upstream offered v log versions=()
  shift 2
  all_pinned "$@" && return 0
  upstream=$(upstream_of "$pinned")
  offered=$(apt-cache showsrc --only-source "$pkg" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -Vru) || true
  if grep -qxF "$pinned" <<<"$offered"; then versions+=("$pinned"); fi
  for v in $offered; do
    if [ "$v" != "$pinned" ] && [ "$(upstream_of "$v")" = "$upstream" ]; then versions+=("$v"); fi
  done
  if [ ${#versions[@]} -eq 0 ]; then
    if [ -z "$offered" ]; then
      echo "setup: apt has no source package $pkg: the lists of the deb-src entries in $srcfile" >&2
      echo "setup: did not arrive (apt-get update says why)" >&2
    else
      echo "setup: the archive offers $pkg" $offered "but no revision of $upstream, which the sha256 pins are for" >&2
    fi
    exit 1
  fi
  log="$dl/$pkg.apt-get-source.log"
  : >"$log"
  for v in "${versions[@]}"; do
    [ "$v" = "$pinned" ] || echo "setup: $pkg $pinned is not in the archive; trying $v, the same upstream version"
    echo "\$ apt-get source --download-only $pkg=$v" >>"$log"
    (cd "$dl" && apt-get source --download-only "$pkg=$v") >>"$log" 2>&1 || echo "(apt-get exit status $?)" >>"$log"
    all_pinned "$@" && return 0
  done
  cat "$log" >&2
  echo "setup: fetching $pkg (output above, kept in $log) did not bring its pinned files:" >&2
  report_pinned "$@"
  if grep -qE 'Temporary failure resolving|Could not resolve|Could not connect|Connection failed|timed out|unreachable' "$log"; then
    echo "setup: apt-get could not reach the archive: check the network and the archive's address" >&2
  elif grep -qE '404 +Not Found' "$log"; then
    echo "setup: the archive no longer has these files (404); the pins need an upstream version it has" >&2
  fi
  exit 1
}

changed() { # file what: stops when a change to a third-party file did not take
  echo "setup: could not change $1: $2 (has the fetched version changed?)" >&2
  exit 1
}

# RNNoise, from the copy inside obs-studio.
obs_tar=obs-studio_29.0.2+dfsg.orig.tar.xz
obs_sha=1ac1cc5ec89dccbf40120db606e85a7aee3161c251fc46a929c657819aea6f6c
if [ ! -f "$deps/rnnoise/.done" ]; then
  fetch_pinned obs-studio 29.0.2+dfsg-1 "$obs_tar" "$obs_sha"
  rm -rf "$deps/rnnoise" "$deps/rnnoise.tmp"
  mkdir -p "$deps/rnnoise.tmp"
  tar -xJf "$dl/$obs_tar" -C "$deps/rnnoise.tmp" --wildcards '*/plugins/obs-filters/rnnoise/*'
  mv "$deps/rnnoise.tmp"/*/plugins/obs-filters/rnnoise "$deps/rnnoise"
  rm -rf "$deps/rnnoise.tmp"
  touch "$deps/rnnoise/.done"
fi

# VST3 SDK with VSTGUI, from its upstream tarballs.
v=3.7.10.14+~4.13.3
declare -A sdk=(
  [root]=0c9fa7b578f8549d6ce6efeb427e9c7df8ca0e018bea13a523b78bb167663b81
  [base]=b9eb5c1e57ca2ef6b2560dd0e13822dd5a51e437b8f5a6c421b099d621d2bffb
  [cmake]=f4699e910a67e585d7d177b2a48f6aa43706b3f073c8e454615f094484374349
  [pluginterfaces]=fd426c6b26ef93fdfdc8aef7e9b836c1bf43f25b8a1ef4c0642a41fb9250ab8a
  [public-sdk]=ca1f70406b36f0763c799085c67deed5befc69514cc2b9cacb804512e95db335
  [vstgui4]=5a7673c7b22a66086a6749a0c7ff447fcfc4a10d2c2013d58ff1320be4e8456f
)
sdk_file() { if [ "$1" = root ]; then echo "vst3sdk_$v.orig.tar.gz"; else echo "vst3sdk_$v.orig-$1.tar.gz"; fi; }
sdk_dir() { case "$1" in root) echo .;; public-sdk) echo public.sdk;; *) echo "$1";; esac; }
sdk_components=(root base cmake pluginterfaces public-sdk vstgui4)
if [ ! -f "$deps/vst3sdk/.done" ]; then
  pins=()
  for c in "${sdk_components[@]}"; do pins+=("$(sdk_file "$c")" "${sdk[$c]}"); done
  fetch_pinned vst3sdk "$v-4" "${pins[@]}"
  rm -rf "$deps/vst3sdk"
  mkdir -p "$deps/vst3sdk"
  for c in "${sdk_components[@]}"; do
    d="$deps/vst3sdk/$(sdk_dir "$c")"
    mkdir -p "$d"
    tar -xzf "$dl/$(sdk_file "$c")" -C "$d" --strip-components=1
  done
  # The one line newer compilers reject (as Debian patches it).
  f="$deps/vst3sdk/vstgui4/vstgui/lib/finally.h"
  sed -i 's/other\.invoke (false);/other.invoke = false;/' "$f"
  grep -q 'other.invoke = false;' "$f" || changed "$f" "other.invoke (false) should read other.invoke = false"
  touch "$deps/vst3sdk/.done"
fi

# Changes the Windows (MinGW) build needs; none of them alters the Linux build.
# A marker of their own holds their number, so a copy fetched before a change
# gets it too; each change is made only where it is not there yet, so a run can
# be repeated or interrupted.
mingw_changes=1 # raise with each new change, and ORVANE_MINGW_CHANGES in cmake/windows_build.cmake
mingw_marker="$deps/vst3sdk/.mingw-changes"
if [ "$(cat "$mingw_marker" 2>/dev/null)" != "$mingw_changes" ]; then
  sdkd="$deps/vst3sdk"
  # MinGW has no std::aligned_alloc; it has the same _aligned_malloc as MSVC.
  f="$sdkd/public.sdk/source/vst/utility/alignedalloc.h"
  if [ "$(grep -c '__MINGW32__' "$f")" != 3 ]; then
    sed -i -e 's/^#ifdef _MSC_VER$/#if defined(_MSC_VER) || defined(__MINGW32__)/' \
           -e 's/^#elif defined(_MSC_VER)$/#elif defined(_MSC_VER) || defined(__MINGW32__)/' \
           -e 's/^#if defined(_MSC_VER)$/#if defined(_MSC_VER) || defined(__MINGW32__)/' "$f"
    [ "$(grep -c '__MINGW32__' "$f")" = 3 ] || changed "$f" "its three _MSC_VER tests should take __MINGW32__ too"
  fi
  # The module info tool, named as a target, runs through the cross-compiling
  # emulator when there is one (and directly otherwise, as before).
  f="$sdkd/cmake/modules/SMTG_AddVST3Library.cmake"
  if grep -q 'TARGET_FILE:moduleinfotool' "$f"; then
    sed -i 's/\$<TARGET_FILE:moduleinfotool> -create/moduleinfotool -create/' "$f"
  fi
  if grep -q 'TARGET_FILE:moduleinfotool' "$f" || ! grep -q 'moduleinfotool -create' "$f"; then
    changed "$f" "the module info tool should be run as moduleinfotool -create"
  fi
  # The folder icon needs attrib, which only a Windows build machine has.
  f="$sdkd/cmake/modules/SMTG_AddSMTGLibrary.cmake"
  grep -q 'if(NOT CMAKE_HOST_WIN32)' "$f" ||
    sed -i '/^function(smtg_target_add_folder_icon target icon)$/a\    if(NOT CMAKE_HOST_WIN32)\n        return()\n    endif()' "$f"
  grep -q 'if(NOT CMAKE_HOST_WIN32)' "$f" || changed "$f" "smtg_target_add_folder_icon should return on a non-Windows host"
  # vstgui_standalone has no MinGW sources; an empty one keeps CMake content
  # (nothing builds the library).
  f="$sdkd/vstgui4/vstgui/standalone/CMakeLists.txt"
  grep -q 'mingw_empty.cpp' "$f" ||
    sed -i '/^add_library(${target} STATIC ${${target}_sources})$/i\if(MINGW)\n    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/mingw_empty.cpp "")\n    set(${target}_sources ${CMAKE_CURRENT_BINARY_DIR}/mingw_empty.cpp)\nendif()' "$f"
  grep -q 'mingw_empty.cpp' "$f" || changed "$f" "vstgui_standalone should get an empty source for MinGW"
  echo "$mingw_changes" >"$mingw_marker"
fi

# speexdsp sources for the Windows build (Debian's library is Linux-only).
spx_tar=speexdsp_1.2.1.orig.tar.gz
spx_sha=8c777343e4a6399569c72abc38a95b24db56882c83dbdb6c6424a5f4aeb54d3d
if [ ! -f "$deps/speexdsp/.done" ]; then
  fetch_pinned speexdsp 1.2.1-1 "$spx_tar" "$spx_sha"
  rm -rf "$deps/speexdsp"
  mkdir -p "$deps/speexdsp"
  tar -xzf "$dl/$spx_tar" -C "$deps/speexdsp" --strip-components=1
  touch "$deps/speexdsp/.done"
fi

echo "setup: dependencies ready in $deps"
