#!/usr/bin/env bash
# Runs a command against a private Xvfb server and stops the server afterwards.
# -noreset keeps the _XEMBED_INFO atom alive between clients: VSTGUI's X11
# embedding looks it up without creating it.
set -u
fdfile=$(mktemp)
Xvfb -displayfd 1 -screen 0 2048x1600x24 -noreset -nolisten tcp >"$fdfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
display=$(head -n1 "$fdfile")
rm -f "$fdfile"
if [ -z "$display" ]; then
  echo "run_with_xvfb: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display"
xprop -root -f _XEMBED_INFO 32c -set _XEMBED_INFO "0, 1"
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
