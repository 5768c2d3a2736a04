#!/bin/sh
# Speaks a sentence with espeak-ng and adds broadband noise and a 50 Hz hum with sox:
# a short noisy voice sample for trying the plug-in offline.
# usage: make_noisy_voice.sh OUTPUT.wav [RATE]   (RATE defaults to 48000)
set -eu
out=${1:?usage: make_noisy_voice.sh OUTPUT.wav [RATE]}
rate=${2:-48000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

espeak-ng -v en -s 150 -w "$work/spoken.wav" \
  "Testing one two three. This is a short voice sample with background noise."
sox "$work/spoken.wav" -r "$rate" -c 1 -b 32 -e floating-point "$work/voice.wav" pad 0.25 0.5 vol 0.5
length=$(soxi -D "$work/voice.wav")
sox -n -r "$rate" -c 1 -b 32 -e floating-point "$work/noise.wav" synth "$length" whitenoise vol 0.03
sox -n -r "$rate" -c 1 -b 32 -e floating-point "$work/hum.wav" synth "$length" sine 50 vol 0.02
sox -m -v 1 "$work/voice.wav" -v 1 "$work/noise.wav" -v 1 "$work/hum.wav" "$out"
echo "$out"
