#!/usr/bin/env bash
# The LV2 bundle in today's hosts: lv2_validate reads it, lv2apply and
# ffmpeg's lv2 filter render the demo material through both plug-ins, and
# each render equals the tool's 24-bit render of the same file and settings,
# the latency later, sample for sample; lv2bench runs the plug-in.
#   lv2_hosts_test.sh BUILD_DIR
set -euo pipefail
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
for c in lv2_validate lv2apply lv2bench lv2info ffmpeg; do
  command -v "$c" >/dev/null || fail "$c is missing (scripts/setup installs it)"
done
for f in "$tool" "$compare" "$presethost" "$bundle/manifest.ttl" "$bundle/quorvanel.ttl"; do
  [ -e "$f" ] || fail "$f is missing: build first"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- the bundle as the format's own checker reads it ---
out=$(lv2_validate "$bundle"/manifest.ttl "$bundle"/quorvanel.ttl 2>&1) || fail "lv2_validate: $out"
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

# The control values of a preset, for lv2apply (-c SYM VAL) and ffmpeg
# (SYM=VAL|...): every saved value but the key send, the key source as Self
# (0) or the side-chain (1).
controls() {
  "$tool" preset show "$1" | awk -v form="$2" '
    $1 != "key.send" {
      sym = $1; gsub(/\./, "_", sym); val = $3
      if ($1 == "key.source") { if (form ~ /stereo/) next; val = (val == 0 ? 0 : 1) }
      if (form ~ /^ffmpeg/) printf "%s%s=%s", (n++ ? "|" : ""), sym, val
      else printf " -c %s %s", sym, val
    }'
}

cases=0
check() {  # name track plugin preset-settings...
  local name=$1 track=$2 plugin=$3; shift 3
  local sets=() s
  for s in "$@"; do sets+=(--set "$s"); done
  "$tool" preset create "$tmp/$name.qvp" "${sets[@]}" >/dev/null
  local key=() input="$tmp/${track}_pad.wav" input24="$tmp/${track}_pad24.wav" form=stereo
  if [ "$plugin" = "$sidechain" ]; then
    key=(-k "$tmp/voice.wav") input="$tmp/music_voice_pad_f32le.wav" input24="$tmp/music_voice_pad_s24le.wav"
    form=sidechain
  fi
  "$tool" render "$tmp/$track.wav" -o "$tmp/$name.ref.wav" -p "$tmp/$name.qvp" "${key[@]}" --no-progress >/dev/null
  # shellcheck disable=SC2046
  lv2apply -i "$input" -o "$tmp/$name.lv2apply.wav" $(controls "$tmp/$name.qvp" "$form") "$plugin" ||
    fail "$name: lv2apply"
  "$compare" "$tmp/$name.ref.wav" "$tmp/$name.lv2apply.wav" $latency || fail "$name: lv2apply's render differs"
  local c
  c=$(controls "$tmp/$name.qvp" "ffmpeg-$form")
  ff -i "$input24" -af "lv2=p=${plugin//:/\\\\:}:c=$c" -c:a pcm_s24le "$tmp/$name.ffmpeg.wav" || fail "$name: ffmpeg"
  "$compare" "$tmp/$name.ref.wav" "$tmp/$name.ffmpeg.wav" $latency || fail "$name: ffmpeg's render differs"
  cases=$((cases + 1))
}

check gate voice "$stereo" gate.on=on gate.threshold=-40dB gate.floor=-20dB gate.attack=2ms gate.release=.200
check compressor music "$stereo" comp.on=on comp.threshold=-24dB comp.ratio=4 comp.attack=5ms comp.release=.300
check limiter drums "$stereo" limit=80% normalize=98% out.level=-1dB
check chain drums "$stereo" gate.on=on gate.threshold=-30dB gate.floor=-12dB comp.on=on comp.threshold=-20dB \
  comp.ratio=4 key.eqlo=200 key.eqhi=5k limit=90%
check ducking music "$sidechain" key.source=A gate.on=on gate.reverse=on gate.threshold=-40dB gate.floor=-12dB
echo "lv2 hosts: $cases cases rendered by lv2apply and by ffmpeg, all equal to the tool's"

# --- a preset of the tool's as an LV2 preset bundle, restored by a host on lilv ---
for name in chain ducking; do
  plugin=$stereo track=drums key=()
  [ "$name" = ducking ] && plugin=$sidechain track=music key=("$tmp/voice.wav")
  "$tool" preset lv2 "$tmp/$name.qvp" -o "$tmp/$name.preset.lv2" --name "$name"
  "$presethost" "$plugin" "$tmp/$name.preset.lv2" "$tmp/$name.qvp" "$tmp/$track.wav" "${key[@]}" \
    "$tmp/$name.preset.wav" || fail "$name: the LV2 preset"
  "$compare" "$tmp/$name.ref.wav" "$tmp/$name.preset.wav" $latency || fail "$name: the preset's render differs"
done

# --- lv2bench runs both plug-ins ---
for p in "$stereo" "$sidechain"; do
  bench=$(lv2bench -b 256 -n 88200 "$p" 2>&1) || fail "lv2bench: $bench"
  grep -q "$p" <<<"$bench" || fail "lv2bench did not run $p"
done
echo "lv2bench: both plug-ins run"
