#!/usr/bin/env bash
# Sets up and builds everything (Release), installs the bundle into the user's
# VST3 folder, runs the official validator on the installed bundle and cleans a
# short noisy voice sample through it with the offline host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bash "$root/scripts/build.sh"

bundle_name=OrvaneVoclissBeta.vst3
home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
dest="$home/.vst3"
mkdir -p "$dest"
rm -rf "${dest:?}/$bundle_name"
cp -R "$build/VST3/Release/$bundle_name" "$dest/"
echo "Installed: $dest/$bundle_name"

echo "Validating the installed bundle..."
if ! "$build/bin/Release/validator" "$dest/$bundle_name" >"$build/validator.log" 2>&1; then
  tail -n 40 "$build/validator.log"
  echo "validator failed (full log: $build/validator.log)" >&2
  exit 1
fi
grep -E 'Result:|passed|failed' "$build/validator.log" | tail -n 3

out="$build/out"
mkdir -p "$out"
bash "$root/tools/make_noisy_voice.sh" "$out/noisy_voice.wav" 48000 >/dev/null
# Default amounts, plus the room reducer at half strength.
"$build/bin/vocliss_offline_host" --plugin "$dest/$bundle_name" \
  --in "$out/noisy_voice.wav" --out "$out/cleaned_voice.wav" --compensate --param 101=0.5
echo "Noisy input:   $out/noisy_voice.wav"
echo "Cleaned voice: $out/cleaned_voice.wav"
