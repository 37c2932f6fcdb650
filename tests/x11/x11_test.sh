#!/usr/bin/env bash
# Runs a program under an X server of its own: Xvfb on a display number the
# server picks itself (so that runs beside each other never meet), ended when
# the program ends, however it ends. It does not reset when its last client
# goes (-noreset): the tests connect and disconnect again and again.
#   x11_test.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "x11_test: no Xvfb (Debian's xvfb; scripts/setup native installs it)" >&2; exit 1; }
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
# The server writes its display number once it takes connections.
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { echo "x11_test: Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "x11_test: Xvfb gave no display within 10 seconds" >&2; exit 1; }
# The server's process id is the program's too (a benchmark reads its processor time).
DISPLAY=:$(head -n 1 "$dir/display") QV_XSERVER_PID=$server "$@"
