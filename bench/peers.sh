#!/usr/bin/env bash
# Our LV2 plug-in beside the dynamics plug-ins users already run, in the same
# lv2bench runs: the same block sizes, the same length, one after the other on
# this machine. Prints one table: each peer's stereo frames per second, ours
# in the comparable setting (gate on; compressor on; limiter on; the whole
# chain), and the ratio to the fastest peer of the kind.
#   bench/peers.sh [BUILD_DIR]      (default build; scripts/setup --compare installs the peers)
#   QV_PEERS_SECONDS  seconds of 44.1 kHz stereo per run (default 100)
#   QV_PEERS_ROUNDS   runs of each, the median is kept (default 3)
#   QV_PEERS_BLOCKS   block sizes (default "64 256 1024 4096")
# lv2bench sets every control port to its default, so our settings are made
# the defaults of a copy of the bundle (make_ttl's SYMBOL=DEFAULT); the peers
# run at their own defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${QV_PEERS_SECONDS:-100}
rounds=${QV_PEERS_ROUNDS:-3}
blocks=${QV_PEERS_BLOCKS:-"64 256 1024 4096"}
frames=$((seconds * 44100))
ours=urn:parlin:quorvanel:stereo

command -v lv2bench >/dev/null || { echo "peers: no lv2bench (scripts/setup installs lilv-utils)" >&2; exit 1; }
[ -x "$build/formats/make_ttl" ] && [ -f "$build/lv2/quorvanel.lv2/quorvanel.so" ] ||
  { echo "peers: build the native tree first ($build)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Our settings: the same as bench/formats_bench.cpp's, in the ports' units
# (dB, ms, %, the ratio).
declare -A setting=(
  [gate]="gate_on=1 gate_threshold=-25 gate_floor=-30 gate_attack=2 gate_release=120"
  [compressor]="comp_on=1 comp_threshold=-20 comp_ratio=4 comp_attack=5 comp_release=220"
  [limiter]="limit_on=1 limit=80 normalize_on=1 normalize=98"
)
setting[chain]="${setting[gate]} ${setting[compressor]} ${setting[limiter]} out_level=2"
for s in gate compressor limiter chain; do
  mkdir -p "$tmp/$s/quorvanel.lv2"
  cp "$build/lv2/quorvanel.lv2/quorvanel.so" "$tmp/$s/quorvanel.lv2/"
  # shellcheck disable=SC2086
  "$build/formats/make_ttl" "$tmp/$s/quorvanel.lv2" quorvanel.so ${setting[$s]}
done

# The peers, by kind; a missing one is left out with a line.
peers_limiter="http://gareus.org/oss/lv2/dpl#stereo http://lsp-plug.in/plugins/lv2/limiter_stereo
  urn:zamaudio:ZaMaximX2 http://calf.sourceforge.net/plugins/Limiter"
peers_compressor="http://gareus.org/oss/lv2/darc#stereo http://lsp-plug.in/plugins/lv2/compressor_stereo
  http://lsp-plug.in/plugins/lv2/sc_compressor_stereo urn:zamaudio:ZamCompX2 http://calf.sourceforge.net/plugins/Compressor"
peers_gate="http://lsp-plug.in/plugins/lv2/gate_stereo urn:zamaudio:ZamGateX2 http://calf.sourceforge.net/plugins/Gate"
system_lv2=/usr/lib/lv2:/usr/local/lib/lv2

# Frames per second of one plug-in at one block size: the median of the rounds.
rate() {  # LV2_PATH uri block
  local path=$1 uri=$2 block=$3 r times=()
  for ((r = 0; r < rounds; ++r)); do
    local out t
    out=$(LV2_PATH=$path lv2bench -b "$block" -n "$frames" "$uri" 2>&1) || return 1
    t=$(awk -v u="$uri" '$NF == u && $1 ~ /^[0-9.]+$/ { print $1 }' <<<"$out" | tail -n 1)
    [ -n "$t" ] || return 1
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk -v n="$frames" '{ t[NR] = $1 } END { printf "%.1f", n / t[int((NR + 1) / 2)] / 1e6 }'
}

printf '%-12s %6s %10s  %-52s %10s %7s\n' setting block "ours M/s" "fastest peer of the kind" "M/s" ratio
declare -A best bestname
for kind in limiter compressor gate; do
  list=peers_$kind
  for uri in ${!list}; do
    if ! LV2_PATH=$system_lv2 lv2info "$uri" >/dev/null 2>&1; then
      echo "peers: $uri is not installed; left out" >&2
      continue
    fi
    for b in $blocks; do
      if ! m=$(rate "$system_lv2" "$uri" "$b"); then
        echo "peers: lv2bench cannot run $uri (it needs a host feature lv2bench lacks); left out" >&2
        continue 2
      fi
      echo "peer $kind $b $uri $m" >>"$tmp/peers.txt"
      if [ -z "${best[$kind.$b]:-}" ] || awk -v a="$m" -v b="${best[$kind.$b]}" 'BEGIN { exit !(a > b) }'; then
        best[$kind.$b]=$m
        bestname[$kind.$b]=$uri
      fi
    done
  done
done
for s in limiter compressor gate chain; do
  kind=$s
  [ "$s" = chain ] && kind=compressor  # the whole chain against the fastest compressor
  for b in $blocks; do
    m=$(rate "$tmp/$s" "$ours" "$b") || { echo "peers: lv2bench cannot run ours ($s)" >&2; exit 1; }
    peer=${best[$kind.$b]:-}
    ratio=-
    [ -n "$peer" ] && ratio=$(awk -v a="$m" -v b="$peer" 'BEGIN { printf "%.1fx", a / b }')
    printf '%-12s %6s %10s  %-52s %10s %7s\n' "$s" "$b" "$m" "${bestname[$kind.$b]:--}" "${peer:--}" "$ratio"
  done
done
echo
echo "every peer (M stereo frames/s at each block size, median of $rounds runs of $seconds s):"
sort -k2,2 -k3,3 -k4,4n "$tmp/peers.txt" 2>/dev/null | awk '{ printf "  %-10s %-52s block %5s: %8s\n", $2, $4, $3, $5 }'
