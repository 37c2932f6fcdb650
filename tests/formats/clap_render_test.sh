#!/usr/bin/env bash
# quorvanel.clap in our CLAP host (or quorvanel.vst3 in our VST3 host)
# renders what the tool renders: for each case a preset made by `quorvanel
# preset create`, the same 24-bit file through `quorvanel render` (buffers of
# 1024) and through clap_render (or vst3_render, which takes the same
# options), and the plug-in's output, 2023 frames late, equal to the tool's
# sample for sample as 24-bit words; the low-latency plug-in's (chosen with
# --id: CLAP's id, VST3's class id), 255 frames late, equal to the tool's
# render in buffers of 256 with the limiter off. The material is the tool's
# demo input, made 24-bit (a gain of 0.9 fills the low bits) by clap_wav;
# nothing outside the build.
#   clap_render_test.sh QUORVANEL CLAP_RENDER|VST3_RENDER CLAP_WAV PLUGIN
set -euo pipefail
tool=$1 render=$2 wav=$3 plugin=$4
who=$(basename "$render")
latency=2023
lowLatencyId=org.parlin.quorvanel.lowlatency
[[ $who == vst3_render* ]] && lowLatencyId=6AEA3A7B7622440CACA9E666EBB2D979
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$tool" -q demo --out "$tmp/demo" --seconds 6 >/dev/null 2>&1
for n in voice music drums; do
  "$wav" to24 "$tmp/demo/input/$n.wav" "$tmp/$n.wav" 0.9
done

# name | input | preset settings | key file (fed to the side-chain port) | clap_render options
# (a case whose name starts with "low-latency" runs the low-latency plug-in)
cases=(
  "gate|voice|gate.on=on gate.threshold=-40dB gate.floor=-30dB gate.attack=.005 gate.release=.100||"
  "compressor|music|comp.on=on comp.threshold=-24dB comp.ratio=4 comp.attack=.010 comp.release=.200||"
  "limiter-normalize|drums|limit=90% normalize=95%||"
  "chain|voice|gate.on=on gate.threshold=-45dB gate.floor=-20dB comp.on=on comp.threshold=-20dB comp.ratio=3 key.eqlo=150 key.eqhi=8k normalize=98% out.level=-2dB||--random-blocks 7 --max-block 3000"
  "chain-float-out|drums|gate.on=on gate.threshold=-50dB comp.on=on comp.threshold=-18dB comp.ratio=8 normalize=90%||--block 1 --format float"
  "side-chained|music|gate.on=on gate.reverse=on gate.threshold=-40dB gate.floor=-12dB comp.on=on comp.threshold=-30dB comp.ratio=2 key.eqlo=200|voice|--block 333"
  "low-latency|voice|gate.on=on gate.threshold=-45dB gate.floor=-20dB comp.on=on comp.threshold=-20dB comp.ratio=3 key.eqlo=150||--random-blocks 9 --max-block 700"
  "low-latency-limited|drums|comp.on=on comp.threshold=-18dB comp.ratio=8 limit=80% normalize=95%||--block 64"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name input sets key options <<<"$c"
  presetArgs=()
  for s in $sets; do presetArgs+=(--set "$s"); done
  "$tool" -q preset create "$tmp/$name.qvp" "${presetArgs[@]}"
  toolKey=() clapKey=()
  if [ -n "$key" ]; then
    toolKey=(--key "$tmp/$key.wav")
    clapKey=(--key "$tmp/$key.wav" --set key.source=Side-chain)
  fi
  late=$latency toolOptions=() id=()
  if [[ $name == low-latency* ]]; then
    # A preset with the limiter on plays with it off there.
    late=255 toolOptions=(--buffer 256 --set limit.on=off --set normalize.on=off) id=(--id "$lowLatencyId")
  fi
  "$tool" -q render "$tmp/$input.wav" -o "$tmp/$name.tool.wav" --preset "$tmp/$name.qvp" "${toolKey[@]}" \
    "${toolOptions[@]}" --no-progress
  # shellcheck disable=SC2086
  "$render" "$plugin" "$tmp/$input.wav" -o "$tmp/$name.plugin.wav" "${id[@]}" --preset "$tmp/$name.qvp" \
    "${clapKey[@]}" $options >"$tmp/$name.log"
  # The effect did something: the tool's output is not its input.
  if "$wav" compare "$tmp/$name.tool.wav" "$tmp/$input.wav" >"$tmp/$name.changed"; then
    echo "$name: the tool's render equals its input: the case tests nothing"
    exit 1
  fi
  if ! out=$("$wav" compare "$tmp/$name.plugin.wav" "$tmp/$name.tool.wav" --skip-a "$late"); then
    echo "$name: $who and the tool differ: $out ($(cat "$tmp/$name.log"))"
    exit 1
  fi
  printf '%-18s %s\n' "$name:" "$out"
done
echo "$who: ${#cases[@]} renders equal to the tool's, $latency frames late (the low-latency plug-in's 255)"
