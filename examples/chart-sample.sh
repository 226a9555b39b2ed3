#!/bin/sh
# Builds conftaly and talychart and makes the page of the bundled sample
# board's traffic: the sample log is reported night by night, as the nightly
# job would (each night's report with -t adds its rows to the ledger), and
# talychart draws the ledger.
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
# The first report begins on the day of the sample's first gateway run.
"$top/build/talydate" 03-14-96 >/dev/null
# The log as it stood after each night: the last line of 14, 15, 16 and 17 March.
for lines in 16 52 68 999; do
  head -n "$lines" "$top/examples/board/WCUUCP.LOG" >board/WCUUCP.LOG
  "$top/build/conftaly" -e1 -t >/dev/null
done
"$top/build/talychart" conftaly.csv -o "$page"
echo "$page"
