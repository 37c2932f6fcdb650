#!/usr/bin/env bash
# The committed pictures are what the generator draws at 1, byte for byte:
# the Windows DLL and the headless build embed the same files, and drawing
# at other scales must not have changed them.
#   resources_test.sh GENERATOR RESOURCES-FOLDER
set -euo pipefail
generator=$1
resources=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$generator" "$dir"
n=0
for f in "$resources"/*.bmp "$resources"/*.cur; do
  cmp "$f" "$dir/$(basename "$f")" || { echo "resources: $(basename "$f") differs from what the generator draws"; exit 1; }
  n=$((n + 1))
done
drawn=$(find "$dir" -type f | wc -l)
[ "$drawn" = "$n" ] || { echo "resources: the generator draws $drawn files, resources/ holds $n"; exit 1; }
echo "resources: the $n committed pictures are the generator's at 1, byte for byte"
