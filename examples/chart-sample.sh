#!/bin/sh
# Builds conftaly and talychart and makes the page of the bundled sample
# board's traffic: one report with -t from the day of the log's first
# gateway run fills a new ledger with every day of the log, and talychart
# draws the ledger.
#
#   sh examples/chart-sample.sh [PAGE]      (default: sample-chart.html here)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
page=$(realpath -m "${1:-sample-chart.html}")
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" --parallel "$(nproc)" --target conftaly talydate talychart >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/board"
cp "$top/examples/board/confdesc.dat" "$top/examples/board/newsgrps.dat" "$work/board/"
printf '%s\r\n%s\r\n' "$work/board" "$work/board" >"$work/conftaly.dir"
cd "$work"
# The report begins on the day of the sample's first gateway run.
"$top/build/talydate" 03-14-96 >/dev/null
cp "$top/examples/board/WCUUCP.LOG" board/
"$top/build/conftaly" -e1 -t >/dev/null
"$top/build/talychart" conftaly.csv -o "$page"
echo "$page"
