#!/bin/sh
# Writes the host_script_fuzz seeds that turn room reduction up, in the byte
# language of host_script_fuzz.cpp. The fuzzer alone seldom finds a script
# that sets Room above 0 and then runs long enough for the reflection analysis
# (8192 samples before the first, a second of analyses before the first
# decision). The committed seeds are what CI uses; rerun this after a change
# to that language. Mono throughout: the work is per channel, and a second
# of room reduction is what a run costs.
# usage: make_room_seeds.sh [DIRECTORY]   (defaults to fuzz/corpus/host_script_fuzz)
set -eu
dir=${1:-$(dirname "$0")/corpus/host_script_fuzz}

# Raw bytes, and the 16-bit little-endian choices that FuzzInput::below reads.
# shellcheck disable=SC2059 # the format is the byte as an octal escape
byte() { for v; do printf "\\$(printf %03o "$v")"; done; }
choice() { for v; do byte $((v & 255)) $((v >> 8 & 255)); done; }

# The script's parts.
initialize() { byte 1; } # first, once
mono() { choice 0 0; }
# setup RATE SAMPLE_SIZE: RATE indexes pickRate's table (0 44.1 kHz, 1 48 kHz);
# SAMPLE_SIZE 0 is 32 bits, 1 is 64; blocks of up to 8192.
setup() { choice 1 0 "$2"; byte 1; choice 8192; byte "$1"; }
# point PARAMETER OFFSET VALUE: PARAMETER indexes kIds (0 Noise, 1 Room);
# VALUE is in 65535ths of the normalized range.
point() { choice "$1" 3 "$2"; byte 128; choice "$3"; }
# block SAMPLES MODE SEED POINTS, then POINTS points, then end_block: the
# channel filled by fill's MODE from SEED, its pointer present, no silence
# flags, the setup's sample size.
block() {
  choice 6
  if [ "$1" -le 1024 ]; then byte 200; else byte 8; fi
  choice "$1" 1 1 1 0
  byte "$2"
  choice "$3" 1 1 "$4"
}
end_block() { choice 1 1 1; }
# blocks COUNT SAMPLES MODE FIRST_SEED SEED_STEP: COUNT blocks without points.
blocks() {
  n=0
  while [ "$n" -lt "$1" ]; do
    block "$2" "$3" $(($4 + n * $5)) 0
    end_block
    n=$((n + 1))
  done
}

silence=0
sine=1
noise=2

# 48 kHz, Noise 0 and Room 100 % from the first sample, then the same 2000
# noise samples block after block: a sound repeating every 41.7 ms, which the
# analysis takes for a reflection, confirms at its third decision and cancels
# with taps. 44 blocks, 1.8 s.
{
  initialize
  mono
  setup 1 0
  block 2000 $noise 7 2
  point 0 0 0
  point 1 0 65535
  end_block
  blocks 43 2000 $noise 7 0
} >"$dir/room_echo_mono_48k"

# 44.1 kHz in 64 bits. Room stays 0 for a block (the reducer idles), then
# ramps up within one (it clears its analysis and fades in). Silence stays
# under the analysis' power gate, a tone is taken for pitch and masked, noise
# passes; Room falls to exactly 0 mid-block and rises again. 27 blocks, 0.6 s.
{
  initialize
  mono
  setup 0 1
  blocks 1 1024 $silence 0 0
  block 1024 $silence 0 2
  point 1 0 0
  point 1 1023 45000
  end_block
  blocks 8 1024 $silence 0 0
  blocks 8 1024 $sine 1 1
  blocks 6 1024 $noise 9 1
  block 1024 $noise 15 2
  point 1 500 0
  point 1 501 65535
  end_block
  blocks 2 1024 $noise 16 0
} >"$dir/room_ramps_mono_44k_64bit"
