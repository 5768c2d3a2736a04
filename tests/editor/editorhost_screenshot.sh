#!/usr/bin/env bash
# Opens the built bundle's editor in the SDK's editorhost (needs an X display:
# run it through run_with_xvfb.sh), takes a screenshot of its window and checks
# that the window has the size of the description's "main" template and that
# the editor was drawn into it.
# Usage: editorhost_screenshot.sh EDITORHOST BUNDLE UIDESC OUTPUT.png
set -u
editorhost=$1 bundle=$2 uidesc=$3 png=$4
fail() { echo "editorhost_screenshot: $*" >&2; [ -n "${host:-}" ] && kill "$host" 2>/dev/null; exit 1; }

read -r want_w want_h < <(sed -n 's/.*<template name="main"[^>]* size="\([0-9]*\), *\([0-9]*\)".*/\1 \2/p' "$uidesc" | head -n1)
[ -n "${want_w:-}" ] || fail "no size for template \"main\" in $uidesc"

log=$(mktemp)
"$editorhost" "$bundle" >"$log" 2>&1 &
host=$!
id=""
for _ in $(seq 150); do
  id=$(xwininfo -root -children 2>/dev/null | awk '/"Editor"/ {print $1; exit}')
  [ -n "$id" ] && break
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
[ -n "$id" ] || { cat "$log" >&2; fail "editorhost opened no window"; }
# Let the editor draw and its views run a few idle ticks.
sleep 2
kill -0 "$host" 2>/dev/null || { cat "$log" >&2; fail "editorhost ended while the editor was open"; }

read -r got_w got_h < <(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
import -window "$id" "$png" || fail "screenshot failed"
kill "$host" 2>/dev/null
wait "$host" 2>/dev/null
host=""
rm -f "$log"

[ "$got_w $got_h" = "$want_w $want_h" ] || fail "window is ${got_w}x${got_h}, the description says ${want_w}x${want_h}"
read -r png_w png_h colours < <(identify -format '%w %h %k\n' "$png")
[ "$png_w $png_h" = "$want_w $want_h" ] || fail "screenshot is ${png_w}x${png_h}"
# An editor with texts, meters and knobs has hundreds of shades (antialiasing);
# an undrawn window has one.
[ "$colours" -ge 200 ] || fail "only $colours colours: the editor was not drawn"
# The panel colour of the description fills the margins.
corner=$(identify -format '%[pixel:p{3,300}]' "$png")
case "$corner" in
  "srgb(25,29,27)"|"rgb(25,29,27)"|"#191D1B"*) ;;
  *) fail "left margin is $corner, not the panel colour #191D1B" ;;
esac
echo "editorhost_screenshot: ${got_w}x${got_h}, $colours colours, saved $png"
