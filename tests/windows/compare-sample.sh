#!/bin/sh
# Runs the sample board with the Linux programs and with the Windows ones
# under wine, in two time zones, and compares what each run printed on
# standard output (the Windows CR LF taken as LF, the report date masked),
# its exit status, and the conftaly.cfg and conftaly.his it left.
#
#   tests/windows/compare-sample.sh [LINUX-BUILD [WINDOWS-BUILD]]
#
# The builds default to build and build-windows in the source tree; both
# must hold conftaly and talydate already.  The wine prefix is made (once,
# some 30 s) in the Windows build tree.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "${1:-$top/build}" && pwd)
windows=$(cd "${2:-$top/build-windows}" && pwd)
wine=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine)
export WINEPREFIX="$windows/wineprefix" WINEDEBUG=-all
[ -d "$WINEPREFIX" ] || "$wine" wineboot -i >/dev/null 2>&1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board=$top/examples/board
# The same board as a Windows user names it: a drive letter and "\".
winboard="Z:$(printf '%s' "$board" | tr / '\\')"

# run SIDE ZONE: the steps in $work/SIDE-ZONE, a transcript in $work/SIDE-ZONE.out.
run() {
  side=$1 zone=$2
  dir=$work/$side-$(printf '%s' "$zone" | tr -c 'A-Za-z0-9' _)
  mkdir "$dir"
  if [ "$side" = linux ]; then
    where=$board prefix=
    conftaly=$linux/conftaly talydate=$linux/talydate
  else
    where=$winboard prefix=$wine
    conftaly=$windows/conftaly.exe talydate=$windows/talydate.exe
  fi
  printf '%s\r\n%s\r\n' "$where" "$where" >"$dir/conftaly.dir"
  (
    cd "$dir"
    export TZ="$zone"
    n=0
    step() {
      input=$1
      shift
      n=$((n + 1))
      echo "\$ $*"
      status=0
      printf '%b' "$input" | $prefix "$@" >"$dir.step$n" 2>/dev/null || status=$?
      cat "$dir.step$n"
      echo "(exit status $status)"
    }
    step '' "$conftaly" -e1 -sv
    step '' "$conftaly" -e1 -sv
    step '' "$talydate" 03-15-96
    step '' "$conftaly" -e1 -sa
    # A date in daylight time, typed at the prompt.
    step '07-04-96\r\n' "$talydate"
    step '' "$conftaly" -e1 -sn
    step '' "$talydate" 03-14-96
    step '' "$conftaly" -e15 -sv
  ) >"$dir.raw"
  # The programs' paths differ, and so does the day of the run.
  tr -d '\r' <"$dir.raw" | sed -e "s|$linux/||; s|$windows/||; s|\\.exe||" \
    -e 's|Report date: .*|Report date: (masked)|' >"$dir.out"
}

failed=0
for zone in UTC0 EST5EDT,M4.1.0,M10.5.0; do
  run linux "$zone"
  run windows "$zone"
  name=$(printf '%s' "$zone" | tr -c 'A-Za-z0-9' _)
  if ! diff -u "$work/linux-$name.out" "$work/windows-$name.out"; then
    failed=1
  fi
  # Every line the Windows programs wrote ends in CR LF (they write no other CR).
  for output in "$work/windows-$name".step*; do
    if [ "$(tr -cd '\r' <"$output" | wc -c)" != "$(tr -cd '\n' <"$output" | wc -c)" ]; then
      echo "TZ=$zone: a line of ${output##*.} by Windows ends without CR LF"
      failed=1
    fi
  done
  for file in conftaly.cfg conftaly.his; do
    if ! cmp "$work/linux-$name/$file" "$work/windows-$name/$file"; then
      failed=1
    fi
  done
  [ "$failed" = 0 ] && echo "TZ=$zone: the same"
done
exit "$failed"
