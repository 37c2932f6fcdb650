#!/usr/bin/env bash
# The plug-in in a DAW's session, as a user makes and exports a mix:
# ardour7-lua makes a session with a stereo track whose take starts at the
# timeline's frame 0, puts the plug-in on it, sets its values on the
# plug-in's controls and saves the session; then it opens the session again
# (the plug-in made afresh from what the session saved of it, its values
# read back) and exports the track as 32-bit float at engine buffers of 64
# and 1024 frames, each twice in runs of their own. Every export equals the
# others and `quorvanel render` of the take at 24-bit, sample for sample.
# For a VST3 plug-in, Ardour's own scanner first reads the bundle into the
# cache where Ardour looks for it (its classes, category and buses).
#   ardour_test.sh BUILD_DIR TYPE PLUGIN [RENDER-OPTION...]
# TYPE LV2 (PLUGIN its URI) or VST3 (PLUGIN its class id as hosts print it,
# 32 hexadecimal digits); the options go to the tool's reference render (the
# low-latency plug-ins: --buffer 256).
# The DAW's Lua tool sometimes aborts on its way out (also with no plug-in;
# the shell reports each such run as "Aborted"): a run is judged by what it
# wrote; a run that wrote nothing is tried once more, then the test fails.
# Each run has a time limit.
set -euo pipefail
build=$(realpath "$1")
ptype=$2
plugin=$3
renderOptions=("${@:4}")
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/tools/quorvanel
compare=$build/tests/formats/hosts/render_compare
script=$here/ardour_session.lua
scanner=/usr/lib/ardour7/ardour-vst3-scanner
limit=120  # seconds for one run of the DAW (one takes about 5)

fail() { echo "ardour: FAILED: $*"; exit 1; }
for c in ardour7-lua ffmpeg ffprobe; do
  command -v "$c" >/dev/null || fail "$c is missing (scripts/setup native installs it)"
done
need=("$tool" "$compare")
case "$ptype" in
  LV2) need+=("$build/lv2/quorvanel.lv2/manifest.ttl") ;;
  VST3) need+=("$build/vst3/quorvanel.vst3" "$scanner") ;;
  *) fail "TYPE is LV2 or VST3, not $ptype" ;;
esac
for f in "${need[@]}"; do
  [ -e "$f" ] || fail "$f is missing: build first"
done
tmp=$(mktemp -d)
# QV_KEEP=1 keeps the sessions, the renders and the logs for a look.
if [ -n "${QV_KEEP:-}" ]; then echo "ardour: keeping $tmp"; else trap 'rm -rf "$tmp"' EXIT; fi
# The DAW's configuration, caches and plug-in folders in a home of the
# test's own, with an export preset: the system's 32-bit float WAV format at
# the session's rate.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache LV2_PATH=$build/lv2
export VST3_PATH=$HOME/.vst3
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$VST3_PATH"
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

# --- VST3: Ardour's scanner reads the bundle into its cache ---
if [ "$ptype" = VST3 ]; then
  cp -r "$build/vst3/quorvanel.vst3" "$VST3_PATH/"
  # Ardour takes a cache that is not older than the module, and the scanner
  # dates the cache with the module's whole second: a module of this
  # second's fraction would have its cache refused. Whole seconds, then.
  find "$VST3_PATH" -exec touch -d "@$(($(date +%s) - 10))" {} +
  scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -v -f "$VST3_PATH/quorvanel.vst3" 2>&1) ||
    fail "the scanner: $scan"
  info=$(grep -F "uid=\"$plugin\"" <<<"$scan") || { echo "$scan"; fail "the scanner found no class $plugin"; }
  for want in 'vendor="Parlin"' 'category="Fx|Dynamics"' 'n_inputs="2"' 'n_outputs="2"' 'n_aux_inputs="2"'; do
    grep -qF "$want" <<<"$info" || fail "the scanner does not say $want of $plugin: $info"
  done
  grep -lF "uid=\"$plugin\"" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1 ||
    fail "no cache file where Ardour looks holds $plugin"
  echo "ardour: the scanner found $(sed -n 's/.* name="\([^"]*\)".*/\1/p' <<<"$info") ($plugin) and cached it"
fi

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

# --- the values: each control's title, the tool's name for it, and its
# value in the LV2 plug-in's units; the VST3 plug-in takes its row (its
# plain value), which the tool's preset shows. The limiter's and the
# normalizer's only where the plug-in has them (not the low-latency ones).
# Every value the tool's preset changes has its control here: LV2 takes each
# port as it stands, so a value the panel's links move is set too ---
controls=("Gate on|gate.on|1" "Gate threshold|gate.threshold|-40" "Gate floor|gate.floor|-20"
  "Gate release|gate.release|200" "Compressor on|comp.on|1" "Compressor threshold|comp.threshold|-24"
  "Compressor ratio|comp.ratio|4" "Compressor attack|comp.attack|5" "Compressor release|comp.release|300"
  "Key EQ Lo (high-pass)|key.eqlo|150" "Key EQ Lo on|key.eqlo.on|1" "Output level|out.level|-2"
  "Peak limit|limit|90" "Peak limit on|limit.on|1" "Normalize|normalize|95" "Normalize on|normalize.on|1")
limiter=("Peak limit" "Peak limit on" "Normalize" "Normalize on")  # the last controls
settings=(gate.on=on gate.threshold=-40dB gate.floor=-20dB gate.release=.200 comp.on=on comp.threshold=-24dB
  comp.ratio=4 comp.attack=5ms comp.release=.300 key.eqlo=150 out.level=-2dB limit=90% normalize=95%)
sets=()
for s in "${settings[@]}"; do sets+=(--set "$s"); done
"$tool" -q preset create "$tmp/all.qvp" "${sets[@]}"
"$tool" -q preset create "$tmp/default.qvp"
declare -A row=() known=()
while read -r name _ r _; do row[$name]=$r; done < <("$tool" preset show "$tmp/all.qvp")
values=()
for c in "${controls[@]}"; do
  IFS='|' read -r title name unit <<<"$c"
  known[$name]=1
  if [ "$ptype" = VST3 ]; then values+=("$title=${row[$name]}"); else values+=("$title=$unit"); fi
done
while read -r name _ r _; do
  [ "${row[$name]}" = "$r" ] || [ -n "${known[$name]:-}" ] || fail "no control sets $name, which the settings change"
done < <("$tool" preset show "$tmp/default.qvp")

# --- the session: a track, a take of silence from frame 0, the plug-in
# with its values, saved ---
session=$tmp/session
for try in 1 2; do
  rm -rf "$session"
  daw setup setup "$session" take "$rate" 5 "$ptype" "$plugin" "${values[@]}"
  [ -f "$session/take.ardour" ] && grep -q '^saved' "$tmp/setup.log" && break
  [ "$try" = 2 ] && { tail -n 20 "$tmp/setup.log"; fail "the session was not made, twice"; }
done
grep '^plugin ' "$tmp/setup.log"
length=$(sed -n 's/^length //p' "$tmp/setup.log")
mapfile -t sources < <(sed -n 's/^source //p' "$tmp/setup.log")
[ "${#sources[@]}" = 2 ] || fail "the take has ${#sources[@]} channels"
# The controls the plug-in lacks: the limiter's and the normalizer's, all
# four, or none.
mapfile -t missing < <(sed -n 's/^missing //p' "$tmp/setup.log")
noLimiter=false
if [ "${#missing[@]}" != 0 ]; then
  [ "${missing[*]}" = "${limiter[*]}" ] || fail "the plug-in has no controls ${missing[*]}"
  echo "ardour: the plug-in has no limiter or normalizer: the tool's render leaves them off"
  noLimiter=true
  values=("${values[@]:0:${#values[@]}-${#limiter[@]}}")
fi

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
for s in "${settings[@]}"; do
  case $s in limit=* | normalize=*) $noLimiter && continue ;; esac
  sets+=(--set "$s")
done
"$tool" preset create "$tmp/take.qvp" "${sets[@]}" >/dev/null
"$tool" render "$tmp/take24.wav" -o "$tmp/reference.wav" -p "$tmp/take.qvp" "${renderOptions[@]}" --no-progress \
  >/dev/null
if "$compare" "$tmp/reference.wav" "$tmp/take24.wav" 0 >/dev/null 2>&1; then
  fail "the tool's render equals the take: the settings test nothing"
fi

# --- the exports from the session opened again: each buffer size twice,
# each in a run of its own ---
exports=()
for buffer in 64 1024; do
  for run in 1 2; do
    out=$tmp/export-$buffer-$run
    for try in 1 2; do
      rm -rf "$out"
      mkdir -p "$out"
      daw "export-$buffer-$run" export "$session" take "$rate" "$buffer" "$out" "$preset" "${values[@]}"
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
echo "ardour: ${#exports[@]} exports of $length frames ($ptype $plugin), from the saved session at buffers of 64" \
  "and 1024 frames in separate runs, equal to each other and to the tool's render"
