#!/usr/bin/env bash
# The LV2 UI in a real host: jalv.gtk3 runs the side-chained plug-in with its UI
# on a JACK server of its own (the dummy driver, a private server name), under
# the X server x11_test.sh started. The settings given on jalv's command line
# reach the panel through the host (the embedded window's pixels equal the
# headless render of a panel given them); a click on the Gate button reaches
# the plug-in through the host (jalv prints the gain reduction and the meter
# the closed gate gives on the driver's silence), and the meter comes back to
# the panel through the host (its pixels then equal the render with the gate
# on and every LED lit).
#   x11_test.sh jalv_ui_test.sh BUILD_DIR HELPER
# HELPER is lv2_ui_test (tests/x11): its "click" and "compare" commands.
# With QV_SHOTS=DIR, the screen is saved there before and after the click
# (xwd files, and PNGs where ImageMagick's convert is there).
set -euo pipefail
build=$(realpath "$1")
helper=$2
shots=${QV_SHOTS:-}
tag=sidechain  # the side-chained plug-in, two stereo inputs
plugin=urn:parlin:quorvanel:$tag
fail() {
  echo "jalv ui: FAILED: $*"
  [ -f "${tmp:-}/jalv.log" ] && { echo "--- jalv's output:"; tail -n 30 "$tmp/jalv.log"; }
  exit 1
}
for c in jalv.gtk3 jackd jack_wait xwininfo xwd stdbuf; do
  command -v "$c" >/dev/null || fail "$c is missing (scripts/setup native installs it)"
done
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run under tests/x11/x11_test.sh"
[ -e "$build/lv2/quorvanel.lv2/quorvanel_ui.so" ] || fail "the UI module is missing: build first"

tmp=$(mktemp -d)
jackd_pid='' jalv_pid=''
# The host first, then its server; each waited for.
teardown() {
  [ -n "$jalv_pid" ] && { kill "$jalv_pid" 2>/dev/null || true; wait "$jalv_pid" 2>/dev/null || true; }
  [ -n "$jackd_pid" ] && { kill "$jackd_pid" 2>/dev/null || true; wait "$jackd_pid" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap teardown EXIT

# A server nobody else uses, not real-time (a test machine may not allow it).
export JACK_DEFAULT_SERVER=qv-jalv-$$-$RANDOM
export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 48000 -p 1024 >"$tmp/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 10 >"$tmp/jack_wait.log" 2>&1 || fail "jackd did not start: $(tail -n 5 "$tmp/jackd.log")"

# The settings: the gate's threshold, the compressor on at -40 dB, ratio 8.
settings=(gate_threshold=-20 comp_on=1 comp_threshold=-40 comp_ratio=8)
args=()
for s in "${settings[@]}"; do args+=(-c "$s"); done
# Its printed values line by line (stdbuf), as they come.
LV2_PATH=$build/lv2 stdbuf -oL jalv.gtk3 --print-controls "${args[@]}" "$plugin" >"$tmp/jalv.log" 2>&1 </dev/null &
jalv_pid=$!

# The panel's window: the innermost of the face's size at 100 % (jalv's
# widgets that hold it take that size too, and come before it in the tree).
window=''
for _ in $(seq 200); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '$0 ~ / 535x211\+/ { w = $1 } END { print w }')
  [ -n "$window" ] && break
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended before showing the panel"
  sleep 0.05
done
[ -n "$window" ] || fail "no panel window within 10 seconds"
grep -q "UI:.*urn:parlin:quorvanel:ui" "$tmp/jalv.log" || fail "jalv did not load our UI"

shot() {
  [ -n "$shots" ] || return 0
  mkdir -p "$shots"
  xwd -root -silent >"$shots/$1.xwd"
  command -v convert >/dev/null && convert "xwd:$shots/$1.xwd" "$shots/$1.png" && rm "$shots/$1.xwd"
  return 0
}

# compare SETTING...: the window equals the render with them, within 5 s.
compare() {
  local out
  for _ in $(seq 50); do
    out=$("$helper" compare "$window" "$tag" 1 "$@" 2>&1) && return 0
    sleep 0.1
  done
  fail "the panel in jalv is not the render of $*: $out"
}
compare "${settings[@]}"
echo "jalv ui: the settings given to jalv are on the panel ($("$helper" compare "$window" "$tag" 1 "${settings[@]}"))"
shot jalv-settings

# The Gate button, pressed by XTEST: jalv hands gate_on = 1 to the plug-in,
# whose gate closes on the silence (its floor -inf): the gain reduction at
# the top of its range, every LED lit. The Gate button's cap: panel/layout.h,
# 65..108 x 153..175.
read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
"$helper" click $((x + 86)) $((y + 164)) 1
for _ in $(seq 100); do
  grep -q "^meter = 88" "$tmp/jalv.log" && break
  sleep 0.05
done
grep -q "^meter = 88" "$tmp/jalv.log" || fail "the click reached no plug-in: jalv printed no meter of 88"
reduction=$(awk '/^gain_reduction = / { v = $3 } END { print v + 0 }' "$tmp/jalv.log")
awk -v v="$reduction" 'BEGIN { exit !(v >= 60) }' || fail "the gain reduction is $reduction dB, not the closed gate's"
compare "${settings[@]}" gate_on=1 meter=88
echo "jalv ui: the click reached the plug-in: gain reduction $reduction dB, meter 88; the panel shows the gate on and the meter"
shot jalv-gate-on
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended"
echo "jalv ui: passed"
