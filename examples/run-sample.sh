#!/bin/sh
# Builds the two programs and reports on the bundled sample board from a
# scratch working directory: the first run reports every gateway run of the
# sample log, the second, at once after it, finds nothing new (message 11).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" --parallel "$(nproc)" --target conftaly talydate >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\r\n%s\r\n' "$top/examples/board" "$top/examples/board" >"$work/conftaly.dir"
cd "$work"
for run in first second; do
  echo "\$ conftaly -e1 -sv    ($run run, in $work)"
  status=0
  "$top/build/conftaly" -e1 -sv || status=$?
  echo "(exit status $status)"
  echo
done
