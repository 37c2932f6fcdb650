#!/usr/bin/env bash
# The plug-in in a DAW's session, as a user exports a mix: ardour7-lua makes a
# session with a stereo track whose take starts at the timeline's frame 0,
# puts the plug-in on it with values in units, and exports the track as
# 32-bit float at engine buffers of 64 and 1024 frames, each twice in runs
# of their own. Every export equals the others and `quorvanel render` of the
# take at 24-bit, sample for sample.
#   ardour_test.sh BUILD_DIR [TYPE PLUGIN [RENDER-OPTION...]]
# TYPE LV2 or VST3, PLUGIN its URI or name (default: LV2
# urn:parlin:quorvanel:stereo); the options go to the tool's reference render
# (the low-latency plug-in: --buffer 256).
# The DAW's Lua tool sometimes aborts on its way out (also with no plug-in):
# a run is judged by what it wrote; a run that wrote nothing is tried once
# more, then the test fails. Each run has a time limit.
set -euo pipefail
build=$(realpath "$1")
ptype=${2:-LV2}
plugin=${3:-urn:parlin:quorvanel:stereo}
renderOptions=("${@:4}")
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/tools/quorvanel
compare=$build/tests/formats/hosts/render_compare
script=$here/ardour_session.lua
limit=120  # seconds for one run of the DAW (one takes about 5)

fail() { echo "ardour: FAILED: $*"; exit 1; }
for c in ardour7-lua ffmpeg ffprobe; do
  command -v "$c" >/dev/null || fail "$c is missing (scripts/setup native installs it)"
done
for f in "$tool" "$compare" "$build/lv2/quorvanel.lv2/manifest.ttl"; do
  [ -e "$f" ] || fail "$f is missing: build first"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The DAW's configuration in a folder of the test's own, with an export
# preset: the system's 32-bit float WAV format at the session's rate.
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home LV2_PATH=$build/lv2
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$HOME"
preset=5f0c7a52-1b8e-4d7e-9c2a-7a3f1e2b9d40
cat >"$XDG_CONFIG_HOME/ardour7/export/quorvanel-float.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset" name="Quorvanel float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="true" path="export"/>
    <Field name="label" enabled="true"/>
    <Field name="session" enabled="false"/>
    <Field name="revision" enabled="false"/>
    <Field name="time" enabled="false" value="T_None"/>
    <Field name="date" enabled="false" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

# runs NAME ARGS...: one run of the DAW's Lua tool, its output in NAME.log.
daw() {
  local name=$1
  shift
  timeout -k 10 "$limit" ardour7-lua "$script" "$@" >"$tmp/$name.log" 2>&1 || true
  grep '^error: ' "$tmp/$name.log" || true
}

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
"$tool" demo --seconds 4 --out "$tmp/demo" >/dev/null
rate=$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$tmp/demo/input/voice.wav")

# --- the session: a track, a take of silence from frame 0, the plug-in ---
# Gate and compressor on, in the units the host shows; the same settings as
# a preset of the tool's for the reference render.
values=("Gate on=1" "Gate threshold=-40" "Gate floor=-20" "Gate release=200" "Compressor on=1"
  "Compressor threshold=-24" "Compressor ratio=4" "Compressor attack=5" "Compressor release=300")
settings=(gate.on=on gate.threshold=-40dB gate.floor=-20dB gate.release=.200 comp.on=on comp.threshold=-24dB
  comp.ratio=4 comp.attack=5ms comp.release=.300)
session=$tmp/session
for try in 1 2; do
  rm -rf "$session"
  daw setup setup "$session" take "$rate" 5 "$ptype" "$plugin" "${values[@]}"
  [ -f "$session/take.ardour" ] && grep -q '^length ' "$tmp/setup.log" && break
  [ "$try" = 2 ] && { tail -n 20 "$tmp/setup.log"; fail "the session was not made, twice"; }
done
grep '^plugin ' "$tmp/setup.log"
length=$(sed -n 's/^length //p' "$tmp/setup.log")
mapfile -t sources < <(sed -n 's/^source //p' "$tmp/setup.log")
[ "${#sources[@]}" = 2 ] || fail "the take has ${#sources[@]} channels"

# --- the take: the demo's voice, 24-bit words, written into the recorded
# files (floats, one per channel) with the recording's length ---
ff -i "$tmp/demo/input/voice.wav" -af "apad=whole_len=$length,atrim=end_sample=$length" -c:a pcm_s24le \
  "$tmp/take24.wav"
for ch in 0 1; do
  ff -i "$tmp/take24.wav" -af "pan=mono|c0=c$ch" -c:a pcm_f32le "${sources[$ch]}"
done
frames=$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "${sources[0]}")
[ "$frames" = "$length" ] || fail "the take's files hold $frames frames, the region $length"
sets=()
for s in "${settings[@]}"; do sets+=(--set "$s"); done
"$tool" preset create "$tmp/take.qvp" "${sets[@]}" >/dev/null
"$tool" render "$tmp/take24.wav" -o "$tmp/reference.wav" -p "$tmp/take.qvp" "${renderOptions[@]}" --no-progress \
  >/dev/null

# --- the exports: each buffer size twice, each in a run of its own ---
exports=()
for buffer in 64 1024; do
  for run in 1 2; do
    out=$tmp/export-$buffer-$run
    for try in 1 2; do
      rm -rf "$out"
      mkdir -p "$out"
      daw "export-$buffer-$run" export "$session" take "$rate" "$buffer" "$out" "$preset"
      file=$(find "$out" -name '*.wav' | head -n 1)
      [ -n "$file" ] && break
      [ "$try" = 2 ] && { tail -n 20 "$tmp/export-$buffer-$run.log"; fail "no export at $buffer frames, twice"; }
      echo "ardour: run $run at $buffer frames wrote no export: once more"
    done
    exports+=("$file")
  done
done
# Every export against the tool's render and against the first export.
bad=0
for f in "${exports[@]}"; do
  name=$(basename "$(dirname "$f")")
  printf 'ardour: %s against the tool: ' "$name"
  "$compare" "$tmp/reference.wav" "$f" 0 | sed "s|^$f: ||" || bad=1
  if [ "$f" != "${exports[0]}" ]; then
    printf 'ardour: %s against %s: ' "$name" "$(basename "$(dirname "${exports[0]}")")"
    "$compare" "${exports[0]}" "$f" 0 | sed "s|^$f: ||" || bad=1
  fi
done
[ "$bad" = 0 ] || fail "the exports differ"
echo "ardour: ${#exports[@]} exports of $length frames ($plugin), at buffers of 64 and 1024 frames in separate runs," \
  "equal to each other and to the tool's render"
