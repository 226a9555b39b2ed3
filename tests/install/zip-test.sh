#!/usr/bin/env bash
# The ZIP for Windows as a sysop unpacks it: exactly the expected files,
# every text with CR LF line ends, the sample board byte for byte, every
# manual with its Windows notes, and the sample board reported on from the
# unpacked folder as its README.txt says, under wine.
#
#   zip-test.sh BUILD-WINDOWS SOURCE CPACK
#
# Exit status 77 means skipped (no unzip, no wine), 1 a failure.
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD-WINDOWS SOURCE CPACK" >&2
  exit 2
fi
build=$1 source=$2 cpack=$3
command -v unzip >/dev/null 2>&1 || { echo "SKIPPED: unzip is not installed"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/conftaly-zip.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  echo "FAIL: cpack failed"
  cat "$scratch/cpack.log"
  exit 1
fi
zip=$(ls "$scratch"/out/*.zip)
unzip -q "$zip" -d "$scratch/zip" || { echo "FAIL: $zip does not unpack"; exit 1; }
folder=$scratch/zip

(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/files.got"
printf '%s\n' LICENSE.txt README.txt conftaly-nightly.cmd conftaly.exe conftaly.txt examples/board/WCUUCP.LOG \
  examples/board/confdesc.dat examples/board/newsgrps.dat talychart.exe talychart.txt talydate.exe talydate.txt |
  LC_ALL=C sort >"$scratch/files.want"
diff -u "$scratch/files.want" "$scratch/files.got" || fail "the ZIP does not hold exactly the expected files"

for text in LICENSE.txt README.txt conftaly-nightly.cmd conftaly.txt talychart.txt talydate.txt; do
  [ -f "$folder/$text" ] || continue
  [ "$(tr -d '\r' <"$folder/$text" | wc -l)" -eq "$(grep -c $'\r$' "$folder/$text")" ] ||
    fail "$text: a line does not end with CR LF"
done
for file in WCUUCP.LOG confdesc.dat newsgrps.dat; do
  cmp -s "$source/examples/board/$file" "$folder/examples/board/$file" ||
    fail "examples/board/$file is not the sample board's"
done
# The heading of each manual's Windows notes, as the pages render it.
for page in conftaly talydate talychart; do
  grep -qx $'   Windows\r' "$folder/$page.txt" || fail "$page.txt has no Windows notes"
done
grep -qF 'examples\board' "$folder/README.txt" || fail "README.txt does not tell of the sample board"

# The sample board reported on as README.txt says: a folder of its own,
# the dialogue answered with the board's folder, a report by activity.
wine=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine) ||
  { echo "note: wine is not installed, the sample board is not reported on"; wine=; }
if [ -n "$wine" ]; then
  export WINEPREFIX=$build/wineprefix WINEDEBUG=-all TZ=UTC0
  [ -d "$WINEPREFIX" ] || "$wine" wineboot -i >/dev/null 2>&1
  board="Z:$(printf '%s' "$folder/examples/board" | tr / '\\')"
  mkdir "$folder/sample"
  (cd "$folder/sample" && printf '%s\r\n%s\r\n' "$board" "$board" | "$wine" ../conftaly.exe -p) >"$scratch/setup.out" 2>&1 ||
    fail "the dialogue on the sample board failed"
  status=0
  (cd "$folder/sample" && "$wine" ../conftaly.exe -e1 -sv) >"$scratch/report.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the report of the sample board ended with status $status"
  for line in "Couldn't locate conference 99" "Couldn't locate conference Science Fiction"; do
    grep -qxF "$line"$'\r' "$scratch/report.out" || fail "the report of the sample board lacks \"$line\""
  done
  grep -qF '   No.                Conference                Export Import' "$scratch/report.out" ||
    fail "the report of the sample board has no table"
  if [ "$failures" -ne 0 ]; then cat "$scratch/setup.out" "$scratch/report.out"; fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
