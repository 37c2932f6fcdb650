#!/usr/bin/env bash
# The LV2 bundle in today's hosts: lv2_validate reads it, lv2apply and
# ffmpeg's lv2 filter render the demo material through both plug-ins with
# values in units, ecasound with the controls it was not given at 0, and
# each render equals the tool's 24-bit render of the same file and settings,
# the latency later, sample for sample; lv2info lists the factory presets of
# presets/factory.txt for the plug-ins they apply to, a host on lilv restores
# each (and a preset bundle of the tool's) and renders the demo material with
# it, equal to the tool's render with the preset file; lv2bench runs the
# plug-in. None of these hosts connects the timeline's atom input.
#   lv2_hosts_test.sh BUILD_DIR
set -euo pipefail
repo=$(realpath "$(dirname "$0")/../../..")
build=$(realpath "$1")
tool=$build/tools/quorvanel
compare=$build/tests/formats/hosts/render_compare
presethost=$build/tests/formats/hosts/lv2_preset_host
bundle=$build/lv2/quorvanel.lv2
export LV2_PATH=$build/lv2
latency=2023
stereo=urn:parlin:quorvanel:stereo
sidechain=urn:parlin:quorvanel:sidechain

fail() { echo "lv2 hosts: FAILED: $*"; exit 1; }
for c in lv2_validate lv2apply lv2bench lv2info ffmpeg ffprobe ecasound; do
  command -v "$c" >/dev/null || fail "$c is missing (scripts/setup installs it)"
done
for f in "$tool" "$compare" "$presethost" "$bundle/manifest.ttl" "$bundle/quorvanel.ttl"; do
  [ -e "$f" ] || fail "$f is missing: build first"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- the bundle as the format's own checker reads it ---
out=$(lv2_validate "$bundle"/*.ttl 2>&1) || fail "lv2_validate: $out"
echo "$out" | grep -q "Found 0 errors" || fail "lv2_validate: $(echo "$out" | tail -n 3)"
echo "lv2_validate: $(echo "$out" | grep 'Found')"
info=$(lv2info "$sidechain")
grep -q "Has latency:.*yes" <<<"$info" || fail "lv2info does not see the latency port"

# --- material: the demo's tracks as 24-bit files, and float copies with the
# latency's worth of silence after them, so that every frame comes out ---
"$tool" demo --seconds 4 --out "$tmp/demo" >/dev/null
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
for t in voice music drums; do
  ff -i "$tmp/demo/input/$t.wav" -c:a pcm_s24le "$tmp/$t.wav"
  ff -i "$tmp/$t.wav" -af "apad=pad_len=$latency" -c:a pcm_s24le "$tmp/${t}_pad24.wav"
  ff -i "$tmp/$t.wav" -af "apad=pad_len=$latency" -c:a pcm_f32le "$tmp/${t}_pad.wav"
done
# The side-chained plug-in takes four channels: the track, then its key.
for enc in f32le s24le; do
  ff -i "$tmp/music.wav" -i "$tmp/voice.wav" -filter_complex "[0:a][1:a]amerge=inputs=2,apad=pad_len=$latency" \
    -c:a pcm_$enc "$tmp/music_voice_pad_$enc.wav"
done

cases=0
# check NAME TRACK PLUGIN "TOOL SETTINGS" "PORTS IN UNITS": the tool renders
# the track with a preset of its settings; lv2apply (-c SYM VAL) and ffmpeg
# (SYM=VAL|...) render it through the plug-in with the ports given in units
# (dB, ms, Hz, %, the ratio) and the rest at their defaults; both equal the
# tool's render, the latency later.
check() {
  local name=$1 track=$2 plugin=$3 settings=$4 ports=$5
  local sets=() s
  for s in $settings; do sets+=(--set "$s"); done
  "$tool" preset create "$tmp/$name.qvp" "${sets[@]}" >/dev/null
  local key=() input="$tmp/${track}_pad.wav" input24="$tmp/${track}_pad24.wav"
  if [ "$plugin" = "$sidechain" ]; then
    key=(-k "$tmp/voice.wav") input="$tmp/music_voice_pad_f32le.wav" input24="$tmp/music_voice_pad_s24le.wav"
  fi
  "$tool" render "$tmp/$track.wav" -o "$tmp/$name.ref.wav" -p "$tmp/$name.qvp" "${key[@]}" --no-progress >/dev/null
  local c=() f="" p
  for p in $ports; do
    c+=(-c "${p%%=*}" "${p#*=}")
    f+="${f:+|}$p"
  done
  lv2apply -i "$input" -o "$tmp/$name.lv2apply.wav" "${c[@]}" "$plugin" || fail "$name: lv2apply"
  "$compare" "$tmp/$name.ref.wav" "$tmp/$name.lv2apply.wav" $latency || fail "$name: lv2apply's render differs"
  ff -i "$input24" -af "lv2=p=${plugin//:/\\\\:}:c=$f" -c:a pcm_s24le "$tmp/$name.ffmpeg.wav" || fail "$name: ffmpeg"
  "$compare" "$tmp/$name.ref.wav" "$tmp/$name.ffmpeg.wav" $latency || fail "$name: ffmpeg's render differs"
  cases=$((cases + 1))
}

check gate voice "$stereo" "gate.on=on gate.threshold=-40dB gate.floor=-20dB gate.attack=2ms gate.release=.200" \
  "gate_on=1 gate_threshold=-40 gate_floor=-20 gate_attack=2 gate_release=200"
check compressor music "$stereo" "comp.on=on comp.threshold=-24dB comp.ratio=4 comp.attack=5ms comp.release=.300" \
  "comp_on=1 comp_threshold=-24 comp_ratio=4 comp_attack=5 comp_release=300"
# Values between rows: -1.1 dB is the row -1.00, 79.6 % the row 80 %.
check limiter drums "$stereo" "limit=80% limit.on=on normalize=98% normalize.on=on out.level=-1dB" \
  "limit=79.6 limit_on=1 normalize=98 normalize_on=1 out_level=-1.1"
check chain drums "$stereo" "gate.on=on gate.threshold=-30dB gate.floor=-12dB comp.on=on comp.threshold=-20dB \
  comp.ratio=4 key.eqlo=200 key.eqlo.on=on key.eqhi=5k key.eqhi.on=on limit=90% limit.on=on" \
  "gate_on=1 gate_threshold=-30 gate_floor=-12 comp_on=1 comp_threshold=-20 comp_ratio=4 key_eqlo=200 key_eqlo_on=1
  key_eqhi=5000 key_eqhi_on=1 limit=90 limit_on=1"
check ducking music "$sidechain" "key.source=A gate.on=on gate.reverse=on gate.threshold=-40dB gate.floor=-12dB" \
  "key_source=1 gate_on=1 gate_reverse=1 gate_threshold=-40 gate_floor=-12"
# The host's own switch: "enabled" 0 is the bypass.
check bypassed drums "$stereo" "bypass=on comp.on=on comp.threshold=-40dB" "enabled=0 comp_on=1 comp_threshold=-40"
echo "lv2 hosts: $cases cases rendered by lv2apply and by ffmpeg with values in units, all equal to the tool's"

# The low-latency plug-ins: 255 frames late, the tool's render in buffers of
# 256 (with the limiter off, which they do not offer).
for plugin in "$stereo-lowlatency" "$sidechain-lowlatency"; do
  name=low-${plugin##*:} input="$tmp/voice_pad.wav" key=() track=voice keyed=() source=()
  if [ "$plugin" = "$sidechain-lowlatency" ]; then
    input="$tmp/music_voice_pad_f32le.wav" key=(-k "$tmp/voice.wav") track=music
    keyed=(--set key.source=A) source=(-c key_source 1)
  fi
  "$tool" preset create "$tmp/$name.qvp" --set gate.on=on --set gate.threshold=-40dB --set comp.on=on \
    --set comp.threshold=-24dB --set comp.ratio=4 "${keyed[@]}" >/dev/null
  "$tool" render "$tmp/$track.wav" -o "$tmp/$name.ref.wav" -p "$tmp/$name.qvp" "${key[@]}" --buffer 256 --no-progress \
    >/dev/null
  info=$(lv2info "$plugin")
  grep -q "Has latency:.*yes" <<<"$info" || fail "$plugin: no latency port"
  ! grep -qE "Symbol: +(limit|normalize)" <<<"$info" || fail "$plugin shows the limiter"
  lv2apply -i "$input" -o "$tmp/$name.lv2apply.wav" -c gate_on 1 -c gate_threshold -40 -c comp_on 1 \
    -c comp_threshold -24 -c comp_ratio 4 "${source[@]}" "$plugin" || fail "$name: lv2apply"
  "$compare" "$tmp/$name.ref.wav" "$tmp/$name.lv2apply.wav" 255 || fail "$name: lv2apply's render differs"
done

# --- ecasound: every control it is not given is 0, in port order ---
# All of them 0 ("enabled" 0 too): the sound passes, the latency later. The
# first seven given (enabled, the gate's switches, times and levels), the
# rest 0: what those values say, the compressor, key filters and limiter off.
rate=$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$tmp/voice.wav")
ecacheck() {  # name track "TOOL SETTINGS" ecasound-parameters
  local name=$1 track=$2 settings=$3 params=$4 sets=() s
  for s in $settings; do sets+=(--set "$s"); done
  "$tool" preset create "$tmp/$name.qvp" "${sets[@]}" >/dev/null
  "$tool" render "$tmp/$track.wav" -o "$tmp/$name.ref.wav" -p "$tmp/$name.qvp" --no-progress >/dev/null
  ff -i "$tmp/${track}_pad.wav" -f f32le "$tmp/$name.in.raw"
  ecasound -q -f:f32_le,2,"$rate" -i "$tmp/$name.in.raw" -o "$tmp/$name.eca.raw" "-elv2:$stereo$params" \
    >"$tmp/$name.eca.log" 2>&1 || fail "$name: ecasound: $(tail -n 3 "$tmp/$name.eca.log")"
  ff -f f32le -ar "$rate" -ac 2 -i "$tmp/$name.eca.raw" -c:a pcm_f32le "$tmp/$name.eca.wav"
  "$compare" "$tmp/$name.ref.wav" "$tmp/$name.eca.wav" $latency || fail "$name: ecasound's render differs"
}
ecacheck eca-zero music "bypass=on" ""
ecacheck eca-gate voice "gate.on=on gate.attack=2ms gate.release=.200 gate.floor=-20dB gate.threshold=-40dB \
  comp.release=.020 comp.ratio=1.5 key.eqhi=off key.eqlo=off limit=off normalize=off" ",1,1,0,2,200,-20,-40"
echo "ecasound: every control 0 passes the sound; some given, the rest 0, renders what they say"

# --- a preset of the tool's as an LV2 preset bundle, restored by a host on lilv ---
mkdir -p "$tmp/presets"
for name in chain ducking; do
  plugin=$stereo track=drums key=() tag=stereo
  [ "$name" = ducking ] && plugin=$sidechain track=music key=("$tmp/voice.wav") tag=sidechain
  "$tool" preset lv2 "$tmp/$name.qvp" -o "$tmp/presets/$name.preset.lv2" --name "$name"
  LV2_PATH=$build/lv2:$tmp/presets "$presethost" "$plugin" "urn:parlin:quorvanel:preset:$name:$tag" "$tmp/$name.qvp" \
    "$tmp/$track.wav" "${key[@]}" "$tmp/$name.preset.wav" || fail "$name: the LV2 preset"
  "$compare" "$tmp/$name.ref.wav" "$tmp/$name.preset.wav" $latency || fail "$name: the preset's render differs"
done
# The ducking preset keys from a bus: the stereo plug-in, which keys from
# itself alone, is not offered it.
LV2_PATH=$build/lv2:$tmp/presets lv2info "$stereo" | grep -q '^ *ducking$' && fail "the stereo plug-in offers the ducking preset"

# --- the factory presets: listed by lv2info for the plug-ins they apply to,
# restored by the host on lilv from the bundle, each render equal to the
# tool's with the preset file ---
stereo_info=$(lv2info "$stereo")
sidechain_info=$(lv2info "$sidechain")
listed() { grep -qxF "$2" <<<"$(sed -n '/^\tPresets:/,/^$/p' <<<"$1" | sed 's/^[[:space:]]*//; s/^Presets:[[:space:]]*//')"; }
factory=0
while IFS='|' read -r name label _; do
  name=$(echo "$name" | xargs) label=$(echo "$label" | xargs)
  qvp=$build/presets/$name.qvp
  [ -s "$qvp" ] || fail "factory preset $name: $qvp is missing"
  listed "$sidechain_info" "$label" || fail "lv2info does not list \"$label\" for the side-chained plug-in"
  keysource=$("$tool" preset show "$qvp" | awk '$1 == "key.source" { print $3 }')
  runs=()  # track key plug-in tag
  if [ "$keysource" != 0 ]; then
    listed "$stereo_info" "$label" && fail "lv2info lists \"$label\", which keys from a bus, for the stereo plug-in"
    runs=("music voice $sidechain sidechain")
  else
    listed "$stereo_info" "$label" || fail "lv2info does not list \"$label\" for the stereo plug-in"
    runs=("voice - $stereo stereo" "music - $stereo stereo" "drums - $stereo stereo" "voice music $sidechain sidechain")
  fi
  for run in "${runs[@]}"; do
    read -r track keytrack plugin tag <<<"$run"
    key=() refkey=()
    if [ "$keytrack" != - ]; then
      key=("$tmp/$keytrack.wav")
      # Keyed from Self, the side-chain input is not listened to.
      [ "$keysource" != 0 ] && refkey=(-k "$tmp/$keytrack.wav")
    fi
    out=$tmp/factory-$name-$track-$tag
    "$tool" render "$tmp/$track.wav" -o "$out.ref.wav" -p "$qvp" "${refkey[@]}" --no-progress >/dev/null
    "$presethost" "$plugin" "urn:parlin:quorvanel:factory:$name:$tag" "$qvp" "$tmp/$track.wav" "${key[@]}" \
      "$out.lv2.wav" >/dev/null || fail "factory preset $name on the $tag plug-in"
    "$compare" "$out.ref.wav" "$out.lv2.wav" $latency || fail "factory preset $name: the render of $track differs"
    factory=$((factory + 1))
  done
done < <(grep -vE '^[[:space:]]*(#|$)' "$repo/presets/factory.txt")
[ "$factory" -gt 0 ] || fail "no factory presets in presets/factory.txt"
echo "factory presets: $factory renders through their LV2 presets, all equal to the tool's with the preset files"

# --- lv2bench runs both plug-ins ---
for p in "$stereo" "$sidechain"; do
  bench=$(lv2bench -b 256 -n 88200 "$p" 2>&1) || fail "lv2bench: $bench"
  grep -q "$p" <<<"$bench" || fail "lv2bench did not run $p"
done
echo "lv2bench: both plug-ins run"
