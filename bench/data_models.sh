#!/usr/bin/env bash
# quorvanel_bench in both data models, side by side: the native 64-bit build
# and the 32-bit one of the plug-in's DLL (-m32 -msse2, cmake/linux-i386.cmake),
# each on the best vector set the machine has and on SSE2 alone. Where the
# kernel does not run 32-bit code, the 32-bit benchmark is built but not run,
# and the script says so.
#   bench/data_models.sh                   every benchmark, 3 repetitions, medians
#   bench/data_models.sh 'chain|gate'      only those matching the filter
#   QV_BENCH_MIN_TIME=0.3 QV_BENCH_REPS=3  time per benchmark and repetitions
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

filter=${1:-.}
min_time=${QV_BENCH_MIN_TIME:-0.3}
reps=${QV_BENCH_REPS:-3}
jobs=${QV_JOBS:-2}

scripts/setup --m32
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TOOLS=OFF >/dev/null
nice -n 10 ninja -C build-bench -j "$jobs" quorvanel_bench >/dev/null
built32=1
if ! cmake -S . -B build-bench-m32 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
  -DQV_TOOLS=OFF >/dev/null 2>&1 || ! nice -n 10 ninja -C build-bench-m32 -j "$jobs" quorvanel_bench >/dev/null; then
  echo "32-bit: the -m32 build could not be configured or built (the i386 libraries are missing?); only the 64-bit build runs"
  built32=0
fi

work=$(mktemp -d /tmp/qv-models.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; load average$(uptime | sed 's/.*load average//')"
run() {  # name binary [--sse2]
  local name=$1 bin=$2
  shift 2
  "$bin" --benchmark_filter="$filter" --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/$name.json" --benchmark_out_format=json "$@" \
    >/dev/null 2>"$work/$name.err" || { cat "$work/$name.err" >&2; exit 1; }
}
run 64 build-bench/bench/quorvanel_bench
run 64-sse2 build-bench/bench/quorvanel_bench --sse2
if [ "$built32" = 1 ]; then
  if scripts/probe-32bit; then
    run 32 build-bench-m32/bench/quorvanel_bench
    run 32-sse2 build-bench-m32/bench/quorvanel_bench --sse2
  else
    echo "32-bit: this kernel does not run 32-bit x86 code (exec format error): the 32-bit benchmark is built in build-bench-m32/ but not run"
  fi
fi

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
cols = [c for c in ("64", "64-sse2", "32", "32-sse2") if os.path.exists(os.path.join(work, c + ".json"))]
data, names, sets = {}, [], {}
for c in cols:
    doc = json.load(open(os.path.join(work, c + ".json")))
    sets[c] = doc["context"].get("vector_set", "?")
    for b in doc["benchmarks"]:
        # The median of the repetitions; a single run has no aggregates.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        if name not in names:
            names.append(name)
        if name.startswith("host_cycle"):
            data[(name, c)] = "%.2f %%" % (100 * b["core_share"])
        else:
            data[(name, c)] = "%.0f M" % (b["items_per_second"] / 1e6)
label = {"64": "64-bit", "64-sse2": "64-bit", "32": "32-bit", "32-sse2": "32-bit"}
print()
print("stereo frames/s (host_cycle_64: share of one core), median of the repetitions, CPU time")
print()
print("| benchmark | " + " | ".join("%s %s" % (label[c], sets[c]) for c in cols) + " |")
print("|---|" + "---:|" * len(cols))
for n in names:
    print("| %s | %s |" % (n, " | ".join(data.get((n, c), "-") for c in cols)))
PY
