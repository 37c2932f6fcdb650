#!/usr/bin/env bash
# Side by side: quorvanel against the tools a user would pick instead, on the
# same generated material (120 s of stereo, 16-bit and 24-bit), in one run.
# Per job: CPU seconds (user + system, median of $RUNS runs), frames per
# second, and our ratio to each peer, whole-process and beyond each tool's own
# plain copy of the file.
#   bench/compare.sh            RUNS=5 SECONDS_OF_AUDIO=120 by default
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

RUNS=${RUNS:-5}
LEN=${SECONDS_OF_AUDIO:-120}
RATE=44100
FRAMES=$((LEN * RATE))

scripts/setup --compare
cmake -S . -B build-compare -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=OFF >/dev/null
ninja -C build-compare -j "${QV_JOBS:-2}" quorvanel >/dev/null
Q="$root/build-compare/tools/quorvanel"

work=$(mktemp -d /tmp/qv-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Material: speech-like bursts (1.3 s on, 0.7 s of -60 dB noise) over a tone
# bed, with peaks near full scale; the same signal in both widths.
# (Commas inside the expressions are escaped for the filter graph.)
expr_l='(0.7*sin(2*PI*220*t)+0.2*sin(2*PI*1375*t))*lt(mod(t\,2)\,1.3)*(0.6+0.4*sin(2*PI*3*t))+0.001*(random(0)-0.5)'
expr_r='(0.7*sin(2*PI*330*t)+0.2*sin(2*PI*990*t))*lt(mod(t\,2)\,1.3)*(0.6+0.4*sin(2*PI*3*t+1))+0.001*(random(1)-0.5)'
for bits in 16 24; do
  ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=${expr_l}|${expr_r}:s=${RATE}:d=${LEN}" \
    -c:a "pcm_s${bits}le" "$work/in${bits}.wav"
done

# CPU seconds of one command: user + system of the child, to the microsecond,
# median of RUNS.
cpu() {
  python3 - "$RUNS" "$@" <<'PY'
import resource, subprocess, sys
runs, cmd = int(sys.argv[1]), sys.argv[2:]
times = []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        sys.stderr.write(r.stderr.decode(errors="replace"))
        sys.exit(1)
    times.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
times.sort()
print("%.4f" % times[(len(times) - 1) // 2])
PY
}

declare -A C  # C[bits/job/tool] = CPU seconds

measure() {  # bits key command...
  local bits=$1 key=$2
  shift 2
  C[$bits/$key]=$(cpu "$@")
  printf '  %-34s %8.4f s\n' "$key" "${C[$bits/$key]}" >&2
}

gate="--set gate.on=on --set gate.threshold=-30dB --set gate.attack=2ms --set gate.release=.100"
comp="--set comp.on=on --set comp.threshold=-20dB --set comp.ratio=4 --set comp.attack=10ms --set comp.release=.200"
limit="--set limit=80%"
chain="$gate $comp --set limit=80% --set normalize=98%"

for bits in 16 24; do
  in="$work/in${bits}.wav"
  out="$work/out${bits}.wav"
  codec="pcm_s${bits}le"
  echo "== ${bits}-bit: measuring (median of $RUNS runs)" >&2
  # Baselines: each tool's plain copy of the file.
  measure $bits "copy/quorvanel" "$Q" -q render "$in" -o "$out" --no-progress
  measure $bits "copy/ffmpeg" ffmpeg -nostdin -v error -y -i "$in" -c:a "$codec" "$out"
  measure $bits "copy/sox" sox "$in" "$out"
  # Ours.
  measure $bits "gate/quorvanel" "$Q" -q render "$in" -o "$out" --no-progress $gate
  measure $bits "compressor/quorvanel" "$Q" -q render "$in" -o "$out" --no-progress $comp
  measure $bits "limiter/quorvanel" "$Q" -q render "$in" -o "$out" --no-progress $limit
  measure $bits "chain/quorvanel" "$Q" -q render "$in" -o "$out" --no-progress $chain
  measure $bits "sidechain/quorvanel" "$Q" -q render "$in" "$in" -o "$work/s1.wav" -o "$out" --no-progress \
    --set 1:key.send=A --set 2:key.source=A $(echo "$comp" | sed 's/--set /--set 2:/g')
  measure $bits "peaks/quorvanel" "$Q" -q peaks "$in" -o /dev/null
  measure $bits "silence/quorvanel" "$Q" -q silence "$in" $gate --commands /dev/null --labels /dev/null
  # The peers.
  ff=(ffmpeg -nostdin -v error -y -i "$in")
  measure $bits "gate/ffmpeg agate" "${ff[@]}" -af agate=threshold=0.0316:attack=2:release=100 -c:a "$codec" "$out"
  measure $bits "compressor/ffmpeg acompressor" "${ff[@]}" -af acompressor=threshold=0.1:ratio=4:attack=10:release=200 -c:a "$codec" "$out"
  measure $bits "limiter/ffmpeg alimiter" "${ff[@]}" -af alimiter=limit=0.8 -c:a "$codec" "$out"
  measure $bits "sidechain/ffmpeg sidechaincompress" ffmpeg -nostdin -v error -y -i "$in" -i "$in" \
    -filter_complex "[0:a][1:a]sidechaincompress=threshold=0.1:ratio=4:attack=10:release=200" -c:a "$codec" "$out"
  measure $bits "silence/ffmpeg silenceremove" "${ff[@]}" -af silenceremove=stop_periods=-1:stop_duration=0.1:stop_threshold=-30dB -c:a "$codec" "$out"
  measure $bits "peaks/ffmpeg volumedetect" "${ff[@]}" -af volumedetect -f null -
  measure $bits "compressor/sox compand" sox "$in" "$out" compand 0.01,0.2 6:-70,-60,-20 -5 -90 0.1
  measure $bits "silence/sox silence" sox "$in" "$out" silence 1 0.1 3% -1 0.1 3%
done

# The table.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a > 0) printf "%.2f", a / b; else printf "n/a" }'; }
beyond() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0.0001) d = 0.0001; printf "%.4f", d }'; }
copyof() { case $1 in *quorvanel) echo copy/quorvanel ;; *ffmpeg*) echo copy/ffmpeg ;; *sox*) echo copy/sox ;; esac; }

fails=0
for bits in 16 24; do
  echo
  echo "### ${bits}-bit stereo, ${LEN} s (${FRAMES} frames), CPU seconds = median of ${RUNS} runs"
  echo
  echo "| job | tool | CPU s | M frames/s | CPU s beyond its copy |"
  echo "|---|---|---:|---:|---:|"
  for key in copy/quorvanel copy/ffmpeg copy/sox \
             "gate/quorvanel" "gate/ffmpeg agate" \
             "compressor/quorvanel" "compressor/ffmpeg acompressor" "compressor/sox compand" \
             "limiter/quorvanel" "limiter/ffmpeg alimiter" \
             "chain/quorvanel" \
             "sidechain/quorvanel" "sidechain/ffmpeg sidechaincompress" \
             "peaks/quorvanel" "peaks/ffmpeg volumedetect" \
             "silence/quorvanel" "silence/ffmpeg silenceremove" "silence/sox silence"; do
    c=${C[$bits/$key]}
    b=$(beyond "$c" "${C[$bits/$(copyof "$key")]}")
    [ "${key%%/*}" = copy ] && b="-"
    printf '| %s | %s | %.4f | %s | %s |\n' "${key%%/*}" "${key#*/}" "$c" \
      "$(awk -v c="$c" -v f="$FRAMES" 'BEGIN { printf "%.1f", (c > 0 ? f / c / 1e6 : 0) }')" "$b"
  done
  echo
  echo "| ours | peer | ratio (whole process) | ratio (beyond copy) | goal |"
  echo "|---|---|---:|---:|---|"
  row() {  # ours peer goal
    local o=${C[$bits/$1]} p=${C[$bits/$2]}
    local w; w=$(ratio "$p" "$o")
    # Beyond the copy means nothing when a job costs less than its copy
    # (peaks and silence write no audio): then n/a.
    local ob; ob=$(beyond "$o" "${C[$bits/copy/quorvanel]}")
    local x; x=$(ratio "$(beyond "$p" "${C[$bits/$(copyof "$2")]}")" "$ob")
    [ "$ob" = "0.0001" ] && x="n/a"
    local verdict="-"
    if [ -n "$3" ]; then
      if awk -v w="$w" -v g="$3" 'BEGIN { exit !(w >= g) }'; then verdict="met (>= $3)"; else verdict="MISSED (< $3)"; fails=$((fails + 1)); fi
    fi
    echo "| $1 | $2 | $w | $x | $verdict |"
  }
  row "copy/quorvanel" "copy/sox" 1
  row "gate/quorvanel" "gate/ffmpeg agate" ""
  row "compressor/quorvanel" "compressor/ffmpeg acompressor" ""
  row "compressor/quorvanel" "compressor/sox compand" ""
  row "limiter/quorvanel" "limiter/ffmpeg alimiter" ""
  row "sidechain/quorvanel" "sidechain/ffmpeg sidechaincompress" 4
  row "chain/quorvanel" "compressor/ffmpeg acompressor" 4
  row "chain/quorvanel" "compressor/sox compand" 4
  row "peaks/quorvanel" "peaks/ffmpeg volumedetect" 3
  row "silence/quorvanel" "silence/ffmpeg silenceremove" 3
  row "silence/quorvanel" "silence/sox silence" 3
done

# The 24-bit ratios against the 16-bit ones (goal: within 20 %).
echo
echo "### 24-bit ratios against the 16-bit ones (whole process)"
echo
echo "| ours | peer | 16-bit | 24-bit | 24 / 16 | goal |"
echo "|---|---|---:|---:|---:|---|"
for pair in "copy/quorvanel|copy/sox" "sidechain/quorvanel|sidechain/ffmpeg sidechaincompress" \
            "chain/quorvanel|compressor/ffmpeg acompressor" "chain/quorvanel|compressor/sox compand" \
            "peaks/quorvanel|peaks/ffmpeg volumedetect"; do
  o=${pair%%|*} p=${pair#*|}
  r16=$(ratio "${C[16/$p]}" "${C[16/$o]}") r24=$(ratio "${C[24/$p]}" "${C[24/$o]}")
  q=$(ratio "$r24" "$r16")
  if awk -v q="$q" 'BEGIN { exit !(q >= 0.8) }'; then verdict="met (>= 0.80)"; else verdict="MISSED (< 0.80)"; fails=$((fails + 1)); fi
  echo "| $o | $p | $r16 | $r24 | $q | $verdict |"
done
echo
echo "Ratios are the peer's CPU time over ours: above 1 we are faster. Goals missed: $fails"
