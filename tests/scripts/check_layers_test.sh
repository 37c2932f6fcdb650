#!/usr/bin/env bash
# scripts/check-layers passes the tree as it stands and refuses a copy of it
# with one include that the including file's layer may not make, naming the
# file, the line and the include.
#   check_layers_test.sh SOURCE_DIR
set -euo pipefail
src=$1
check=$src/scripts/check-layers
"$check" "$src" >/dev/null || { "$check" "$src"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cases=(
  "params/derive.cpp:panel/panel.h"
  "dsp/gate.cpp:host/prefs.h"
  "dsp/output.cpp:params/derive.h"
  "offline/find_peaks.cpp:platform/platform.h"
  "offline/find_peaks.cpp:host/table.h"
  "state/instance.h:params/derive.h"
  "platform/platform.h:state/instance.h"
  "panel/panel.cpp:host/workers.h"
  "panel/editing.cpp:formats/engine.h"
  "formats/engine.cpp:host/table.h"
)
cp -r "$src"/{platform,state,params,dsp,offline,panel,host,formats} "$tmp"/
for c in "${cases[@]}"; do
  file=${c%%:*}
  inc=${c#*:}
  cp "$src/$file" "$tmp/$file"
  printf '#include "%s"\n' "$inc" >>"$tmp/$file"
  line=$(wc -l <"$tmp/$file")
  if out=$("$check" "$tmp" 2>&1); then
    echo "not refused: $file including $inc"
    exit 1
  fi
  if ! grep -qF "$file:$line: includes \"$inc\"" <<<"$out"; then
    echo "report for $file including $inc does not name it: $out"
    exit 1
  fi
  cp "$src/$file" "$tmp/$file"
done
echo "check-layers: the tree passes; ${#cases[@]} includes from a layer above refused"
