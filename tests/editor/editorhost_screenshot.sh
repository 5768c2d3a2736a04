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

# Waits are deadlines, polled: a loaded machine is slow to start and to draw.
log=$(mktemp)
"$editorhost" "$bundle" >"$log" 2>&1 &
host=$!
id=""
deadline=$((SECONDS + 20))
while [ "$SECONDS" -lt "$deadline" ]; do
  id=$(xwininfo -root -children 2>/dev/null | awk '/"Editor"/ {print $1; exit}')
  [ -n "$id" ] && break
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
[ -n "$id" ] || { cat "$log" >&2; fail "editorhost opened no window"; }

# Screenshots until the editor is drawn (or the deadline): an editor with texts,
# meters and knobs has hundreds of shades (antialiasing), an undrawn window one;
# the panel colour of the description fills the margins.
panel() { case "$1" in "srgb(25,29,27)"|"rgb(25,29,27)"|"#191D1B"*) return 0 ;; esac; return 1; }
rm -f "$png"
got_w="" got_h="" png_w="" png_h="" colours=0 corner=""
deadline=$((SECONDS + 30))
while :; do
  kill -0 "$host" 2>/dev/null || { cat "$log" >&2; fail "editorhost ended while the editor was open"; }
  read -r got_w got_h < <(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  if import -window "$id" "$png" 2>/dev/null; then
    read -r png_w png_h colours < <(identify -format '%w %h %k\n' "$png")
    corner=$(identify -format '%[pixel:p{3,300}]' "$png")
    [ "$colours" -ge 200 ] && panel "$corner" && break
  fi
  [ "$SECONDS" -lt "$deadline" ] || break
  sleep 0.2
done
kill "$host" 2>/dev/null
wait "$host" 2>/dev/null
host=""
rm -f "$log"

[ -s "$png" ] || fail "screenshot failed"
[ "$got_w $got_h" = "$want_w $want_h" ] || fail "window is ${got_w}x${got_h}, the description says ${want_w}x${want_h}"
[ "$png_w $png_h" = "$want_w $want_h" ] || fail "screenshot is ${png_w}x${png_h}"
[ "$colours" -ge 200 ] || fail "only $colours colours: the editor was not drawn"
panel "$corner" || fail "left margin is $corner, not the panel colour #191D1B"
echo "editorhost_screenshot: ${got_w}x${got_h}, $colours colours, saved $png"
