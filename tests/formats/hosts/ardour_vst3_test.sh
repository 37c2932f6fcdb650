#!/usr/bin/env bash
# The VST3 bundle and the LV2 bundle in Ardour, headless: Ardour's VST3
# scanner reads quorvanel.vst3 (its classes and buses into the cache where
# Ardour looks for it), and for each case a session on the "None (Dummy)"
# backend plays the tool's demo voice (24-bit) on a stereo track through the
# plug-in, its parameters set on the plug-in's controls, and exports it as
# 32-bit float: the VST3 export and the LV2 export each equal the tool's
# render of the same file and settings sample for sample (Ardour compensates
# the latency). Nothing here needs a display or a sound card.
#   ardour_vst3_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/tools/quorvanel
compare=$build/tests/formats/hosts/render_compare
vst3=$build/vst3/quorvanel.vst3
lv2=$build/lv2
scanner=/usr/lib/ardour7/ardour-vst3-scanner
vst3id=6103DE91569A49F181D0A8EF96081370
lv2uri=urn:parlin:quorvanel:stereo

fail() { echo "ardour: FAILED: $*"; exit 1; }
for c in ardour7-lua ffmpeg ffprobe; do command -v "$c" >/dev/null || fail "$c is missing (scripts/setup installs it)"; done
for f in "$tool" "$compare" "$scanner" "$vst3" "$lv2/quorvanel.lv2/manifest.ttl"; do
  [ -e "$f" ] || fail "$f is missing"
done
tmp=$(mktemp -d)
# QV_KEEP=1 keeps the session, the renders and the logs for a look.
[ -n "${QV_KEEP:-}" ] && echo "ardour: keeping $tmp" || trap 'rm -rf "$tmp"' EXIT
# Ardour's own configuration, caches and the VST3 folder it searches, in here.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache LV2_PATH=$lv2
export VST3_PATH=$HOME/.vst3
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7/export"
cp -r "$vst3" "$HOME/.vst3/"
# Ardour takes a cache that is not older than the module, and the scanner
# dates the cache with the module's whole second: a module of this second's
# fraction would have its cache refused. Whole seconds, then.
find "$HOME/.vst3" -exec touch -d "@$(($(date +%s) - 10))" {} +

# One ardour7-lua run, until its script has said `want` (its work is then
# on disk): Ardour 7.3's ardour7-lua sometimes aborts in its own threads or
# tear-down (seen with no plug-in in the session at all: about one run in
# six, and in bursts under load), so a run that ends before is made again,
# three times at most.
#   lua LOG WANT SCRIPT VAR=VALUE...
lua() {
  local log=$1 want=$2 script=$3 attempt
  shift 3
  for attempt in 1 2 3 4; do
    env "$@" ardour7-lua "$script" >"$log" 2>&1 || echo "ardour7-lua: exit $?" >>"$log"
    grep -q "$want" "$log" && return 0
    echo "  ($(basename "$script") ended before '$want', run $attempt: $(tail -n 1 "$log"))"
  done
  cat "$log"
  return 1
}

# --- Ardour's scanner reads the bundle into its cache ---
scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -v -f "$HOME/.vst3/quorvanel.vst3" 2>&1) || fail "the scanner: $scan"
echo "$scan" | sed 's/^/  /'
for want in 'Found Plugin: Quorvanel' 'category="Fx|Dynamics"' 'n_inputs="2"' 'n_outputs="2"' 'n_aux_inputs="2"' \
  "uid=\"$vst3id\""; do
  grep -qF "$want" <<<"$scan" || fail "the scanner does not say $want"
done
ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1 || fail "no cache file where Ardour looks"

# --- material: the demo's voice as 24-bit words ---
"$tool" demo --seconds 4 --out "$tmp/demo" >/dev/null 2>&1
ffmpeg -hide_banner -loglevel error -i "$tmp/demo/input/voice.wav" -c:a pcm_s24le "$tmp/voice.wav"
rate=$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$tmp/voice.wav")
frames=$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$tmp/voice.wav")
# Where the voice starts on the track: after 2023 + 43 * 1024 frames of
# silence (about a second). Ardour starts the plug-in when it opens the
# session and runs it in whole cycles of 1024 frames; an export feeds it the
# latency's frames ahead of the timeline, so the voice reaches it at a
# multiple of 1024 frames, where the pieces of the tool's render start too.
lead=$((2023 + 43 * 1024))

# An export preset of ours: the system's 32-bit float WAV format, named by label.
preset=5b1d7f0e-2b59-4c5e-9d3a-6f0c1a2e8b01
cat >"$XDG_CONFIG_HOME/ardour7/export/quorvanel-test.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset" name="Quorvanel test: WAV 32-bit float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML

# --- a session with a take of silence, the voice at `lead` and silence
# after it: the voice written into the take's files. Ardour ramps the
# track's gain up at the export's start: the silence before the voice keeps
# that out of what is compared ---
session=$tmp/session
lua "$tmp/record.log" 'ardour_record: recorded' "$here/ardour_record.lua" QV_SESSION_DIR="$session" \
  QV_SESSION_NAME=qv QV_RATE="$rate" QV_SECONDS=$(((lead + frames) / rate + 2)) || fail "the session was not made"
for side in L:0 R:1; do
  take=$(find "$session/interchange" -name "*%${side%%:*}.wav" | head -n 1)
  [ -n "$take" ] || fail "no take file for ${side%%:*}"
  length=$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$take")
  [ "$length" -gt $((lead + frames)) ] || fail "the take holds $length frames, fewer than the voice's $frames"
  ffmpeg -hide_banner -loglevel error -y -i "$tmp/voice.wav" \
    -af "pan=mono|c0=c${side##*:},adelay=${lead}S,apad=whole_len=$length" -c:a pcm_f32le "$tmp/take.wav"
  mv "$tmp/take.wav" "$take"
done

# Tool names to the titles the plug-ins show their controls by.
declare -A title=([gate.on]="Gate on" [gate.threshold]="Gate threshold" [gate.floor]="Gate floor"
  [gate.attack]="Gate attack" [gate.release]="Gate release" [comp.on]="Compressor on"
  [comp.threshold]="Compressor threshold" [comp.ratio]="Compressor ratio" [comp.attack]="Compressor attack"
  [comp.release]="Compressor release" [key.eqlo]="Key EQ Lo (high-pass)" [key.eqlo.on]="Key EQ Lo on"
  [key.eqhi]="Key EQ Hi (low-pass)" [key.eqhi.on]="Key EQ Hi on" [out.level]="Output level"
  [limit]="Peak limit" [limit.on]="Peak limit on" [normalize]="Normalize" [normalize.on]="Normalize on")
"$tool" -q preset create "$tmp/default.qvp"

cases=0
check() {  # name settings...
  local name=$1 sets=() s params=""
  shift
  for s in "$@"; do sets+=(--set "$s"); done
  "$tool" -q preset create "$tmp/$name.qvp" "${sets[@]}"
  "$tool" -q render "$tmp/voice.wav" -o "$tmp/$name.tool.wav" -p "$tmp/$name.qvp" --no-progress
  # Every value the preset holds apart from the defaults, as rows, in the
  # table's order (both plug-ins take a row as the control's value).
  while read -r tname _ row _; do
    [ -n "${title[$tname]:-}" ] || continue
    params+="${title[$tname]}=$row;"
  done < <(join -j 1 -o 1.1,1.3,2.3 <("$tool" preset show "$tmp/$name.qvp" | awk '{print $1, $2, $3}' | sort) \
                <("$tool" preset show "$tmp/default.qvp" | awk '{print $1, $2, $3}' | sort) |
           awk '$2 != $3 {print $1, "-", $2, "-"}')
  local kind id run out
  for kind in VST3 LV2; do
    id=$vst3id
    [ "$kind" = LV2 ] && id=$lv2uri
    # A session of its own (the same folder name: Ardour finds its files by it).
    run=$tmp/runs/$name-$kind
    mkdir -p "$run"
    cp -r "$session" "$run/"
    lua "$run/setup.log" 'ardour_export: saved' "$here/ardour_export.lua" QV_STEP=setup \
      QV_SESSION_DIR="$run/session" QV_SESSION_NAME=qv QV_PLUGIN_TYPE=$kind QV_PLUGIN_ID=$id QV_PARAMS="$params" ||
      fail "$name: the $kind plug-in was not set up"
    lua "$run/export.log" 'ardour_export: exported' "$here/ardour_export.lua" QV_STEP=export \
      QV_SESSION_DIR="$run/session" QV_SESSION_NAME=qv QV_PARAMS="$params" QV_EXPORT_DIR="$run/export" \
      QV_FRAMES=$((lead + frames)) QV_EXPORT_PRESET=$preset || fail "$name: the $kind export"
    out=$(find "$run/export" -name "*.wav" | head -n 1)
    [ -n "$out" ] || fail "$name: no $kind export file"
    echo "$name, $kind: $(grep -o 'export Quorvanel.*' "$run/export.log" | head -n 1)"
    "$compare" "$tmp/$name.tool.wav" "$out" "$lead" || fail "$name: Ardour's $kind export differs from the tool's render"
  done
  cases=$((cases + 1))
}

check chain gate.on=on gate.threshold=-40dB gate.floor=-20dB comp.on=on comp.threshold=-24dB comp.ratio=4 \
  key.eqlo=150 normalize=95%
check limiter limit=80% out.level=-2dB
check gate gate.on=on gate.threshold=-40dB gate.floor=-20dB gate.release=.200
echo "ardour: $cases cases exported through the VST3 and the LV2 plug-in, each equal to the tool's render"
