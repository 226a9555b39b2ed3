#!/usr/bin/env bash
# The nightly job as cron and the Task Scheduler run it: the real script
# against a built conftaly, on copies of the sample board in scratch
# directories, with its settings in the environment.
#
#   nightly-test.sh sh BUILD/conftaly                conftaly-nightly.sh under sh
#   nightly-test.sh cmd BUILD-WINDOWS/conftaly.exe   conftaly-nightly.cmd under wine's cmd
#
# Under wine the prefix is BUILD-WINDOWS/wineprefix, made when missing.
# Exit status 77 means skipped (no wine), 1 a failure.
set -u
shopt -s nullglob dotglob

if [ $# -ne 2 ] || { [ "$1" != sh ] && [ "$1" != cmd ]; }; then
  echo "usage: $0 {sh BUILD/conftaly | cmd BUILD-WINDOWS/conftaly.exe}" >&2
  exit 2
fi
kind=$1
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
top=$(cd "$(dirname "$0")/../.." && pwd)
export TZ=UTC0 LC_ALL=C
scratch=$(mktemp -d "${TMPDIR:-/tmp}/conftaly nightly (test).XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The job's copy and how a path is handed to the programs.
if [ "$kind" = sh ]; then
  script=$top/examples/nightly/conftaly-nightly.sh
  me=conftaly-nightly.sh
  native() { printf '%s' "$1"; }
  # Lines as the bulletin has them, from what conftaly prints on Linux.
  dos() { sed 's/$/\r/'; }
  # What the job says, as it says it.
  said() { cat; }
  run() { "$@"; }
else
  wine=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine) ||
    { echo "SKIPPED: wine is not installed"; exit 77; }
  WINEPREFIX=$(dirname "$program")/wineprefix
  export WINEPREFIX WINEDEBUG=-all
  [ -d "$WINEPREFIX" ] || "$wine" wineboot -i >/dev/null 2>&1
  # As the ZIP ships it: CR LF, which cmd's labels want.
  mkdir "$scratch/job"
  script=$scratch/job/conftaly-nightly.cmd
  sed 's/$/\r/' "$top/examples/nightly/conftaly-nightly.cmd" >"$script"
  me=conftaly-nightly.cmd
  # shellcheck disable=SC1003 # a backslash, not a quote
  native() { printf 'Z:%s' "$1" | tr / '\\'; }
  dos() { cat; }
  said() { sed 's/$/\r/'; }
  run() { "$wine" "$@"; }
fi
mask() { sed 's|Report date: [0-9/]* at [0-9:]*|Report date: (masked)|'; }
# Whether the job is asked to keep the ledger (CONFTALY_LEDGER), and the
# page it is asked to draw from it (CONFTALY_CHART; empty: none), with
# talychart found beside conftaly.
ledger=no
chart=
# The traffic bulletin it is asked to write from the ledger
# (CONFTALY_TRAFFIC; empty: none), and its options (CONFTALY_TRAFFIC_OPTIONS;
# empty: not given, -c).
traffic=
traffic_options=
# The report's options (CONFTALY_OPTIONS; empty: not given, the job's
# -sv -c), where the lines of conferences the board lacks go
# (CONFTALY_LACKING) and the days of the silence alarm
# (CONFTALY_SILENCE_DAYS; "default": not given, 2).  The sample log is of
# 1996: the alarm is off unless a case asks for it.
options=
lacking=bulletin
silence=0

# fresh NAME [SED]: a conftaly directory, a bulletin folder and a board of
# the case's own, the board's log edited by the sed script SED; expected
# holds the bulletin the job should make.
fresh() {
  base=$scratch/$1
  mkdir -p "$base/conftaly" "$base/bulletins" "$base/expected" "$base/tmp"
  cp -r "$top/examples/board" "$base/board"
  [ -z "${2:-}" ] || sed -i "$2" "$base/board/WCUUCP.LOG"
  printf '%s\r\n%s\r\n' "$(native "$base/board")" "$(native "$base/board")" >"$base/conftaly/conftaly.dir"
  cp "$base/conftaly/conftaly.dir" "$base/expected/"
  # shellcheck disable=SC2086 # the options are words
  (cd "$base/expected" && CONFTALY_SILENCE_DAYS=2 run "$program" -e1 ${options:--sv -c} 2>"$base/silence.expected") |
    dos | mask >"$base/bulletin.expected"
  if [ "$lacking" = sysop ]; then
    grep -v "^Couldn't locate conference " "$base/bulletin.expected" >"$base/bulletin.cut"
    mv "$base/bulletin.cut" "$base/bulletin.expected"
  fi
  dir=$base/conftaly bulletin=$base/bulletins/gateway.bbs
  log=$bulletin.log
}

# Runs the job on $dir and $bulletin, from another directory, and keeps
# its status, its outputs and what the log gained since.
job() {
  local logsize=0
  [ ! -f "$log" ] || logsize=$(stat -c %s "$log")
  local settings=(CONFTALY_DIR="$(native "$dir")" CONFTALY_BULLETIN="$(native "$bulletin")" CONFTALY_CONFERENCE=1
    CONFTALY="$(native "$program")" CONFTALY_LEDGER="$ledger" CONFTALY_LACKING="$lacking")
  [ -z "$options" ] || settings+=(CONFTALY_OPTIONS="$options")
  [ "$silence" = default ] || settings+=(CONFTALY_SILENCE_DAYS="$silence")
  # An empty CONFTALY_CHART would be a defined one for cmd: none at all then.
  [ -z "$chart" ] || settings+=(CONFTALY_CHART="$(native "$chart")")
  [ -z "$traffic" ] || settings+=(CONFTALY_TRAFFIC="$(native "$traffic")")
  [ -z "$traffic_options" ] || settings+=(CONFTALY_TRAFFIC_OPTIONS="$traffic_options")
  status=0
  if [ "$kind" = sh ]; then
    (cd / && env "${settings[@]}" TMPDIR="$base/tmp" sh "$script") >"$scratch/out" 2>"$scratch/err" || status=$?
  else
    # Started in its own folder: cmd /c takes the quotes off a path with
    # "(" in it, as the scratch directory's name has.
    (cd "$(dirname "$script")" && env "${settings[@]}" "$wine" cmd /c "$(basename "$script")") \
      >"$scratch/out" 2>"$scratch/err" || status=$?
  fi
  : >"$scratch/logged"
  [ ! -f "$log" ] || tail -c +$((logsize + 1)) "$log" >"$scratch/logged"
}

# check WHAT STATUS [own]: the status, nothing on standard output, no
# scratch file left beside the bulletin or in TMPDIR; under wine, whatever
# went to standard error is in the log, after a line with the date and the
# status (with own: the job's own lines, not cmd's on a failed redirection).
check() {
  local what=$1 want=$2 which=${3:-all}
  [ "$status" -eq "$want" ] || fail "$what: status $status, not $want"
  [ ! -s "$scratch/out" ] || { fail "$what: the job wrote on standard output"; cat "$scratch/out"; }
  local left=() file
  for file in "$base/tmp"/* "$base/bulletins"/*; do
    case ${file##*/} in
      gateway.bbs | gateway.bbs.log | traffic.html | traffic.bbs) ;;
      *) left+=("$file") ;;
    esac
  done
  if [ "${#left[@]}" -ne 0 ]; then
    fail "$what: scratch files left behind: ${left[*]}"
  fi
  if [ "$kind" = cmd ]; then
    if [ -s "$scratch/err" ]; then
      head -n 1 "$scratch/logged" | grep -q ". $me: exit status $want"$'\r$' ||
        fail "$what: the log's entry does not start with the date and status $want"
      if [ "$which" = own ]; then
        grep -F "$me:" "$scratch/err" >"$scratch/told"
      else
        cp "$scratch/err" "$scratch/told"
      fi
      tail -n +2 "$scratch/logged" | cmp -s - "$scratch/told" ||
        { fail "$what: the log's entry is not what went to standard error"; cat "$scratch/logged"; }
    elif [ -s "$scratch/logged" ]; then
      fail "$what: a clean run wrote to the log"
    fi
  fi
}

# quiet WHAT: nothing on standard error, so cron mails nothing.
quiet() {
  [ ! -s "$scratch/err" ] || { fail "$1: the job wrote on standard error"; cat "$scratch/err"; }
}

# says WHAT FILE: standard error is exactly FILE.
says() {
  cmp -s "$2" "$scratch/err" || { fail "$1: standard error differs"; diff "$2" "$scratch/err"; }
}

# The summary of conferences the board lacks, for COUNT and the lines.
lacks() {
  local count=$1
  shift
  if [ "$count" -eq 1 ]; then
    echo "$me: 1 conference in the gateway's log is not on the board, so the report leaves its messages out:"
  else
    echo "$me: $count conferences in the gateway's log are not on the board, so the report leaves their messages out:"
  fi
  printf "  Couldn't locate conference %s\n" "$@"
}

# A new report: the bulletin is conftaly's, CR LF, with the lines of the
# conferences the board lacks, and those go to standard error with their
# count; a board that lacks none gets a silent run.
while IFS='|' read -r name edit count lacking; do
  fresh "$name" "$edit"
  job
  check "$name" 0
  mask <"$bulletin" | cmp -s "$base/bulletin.expected" - || fail "$name: the bulletin is not the report of -e1 -sv -c with CR LF"
  if [ "$count" -eq 0 ]; then
    quiet "$name"
  else
    IFS=, read -ra names <<<"$lacking"
    lacks "$count" "${names[@]}" | said >"$base/err.expected"
    says "$name" "$base/err.expected"
  fi
done <<'EOF'
twolacking||2|99,Science Fiction
onelacking|/Science Fiction/d|1|99
nonelacking|/Science Fiction/d; /(99)/d|0|
EOF
grep -qF "Couldn't locate conference 99"$'\r' "$scratch/twolacking/bulletins/gateway.bbs" ||
  fail "the bulletin lost its \"Couldn't locate\" lines"

# Nothing new (conftaly's 11): the bulletin kept, not a word.
fresh again
job
cp "$bulletin" "$base/bulletin.first"
job
check "nothing new" 0
quiet "nothing new"
cmp -s "$base/bulletin.first" "$bulletin" || fail "nothing new: the bulletin was changed"

# conftaly's own failure passes through: no conftaly.dir is its 16.
rm "$dir/conftaly.dir"
job
check "no conftaly.dir" 16
# What conftaly writes on standard error, then its message, then the status.
mkdir "$base/nodir"
(cd "$base/nodir" && run "$program" -e1 -sv -c) >"$base/nodir/out" 2>"$base/nodir/err"
{ cat "$base/nodir/err" "$base/nodir/out" &&
  echo "$me: conftaly -e1 ended with exit status 16; $(native "$bulletin") is kept" | said; } >"$base/err.expected"
grep -qF 'CONFTALY.DIR not found' "$base/err.expected" || fail "no conftaly.dir: conftaly did not give message 16"
says "no conftaly.dir" "$base/err.expected"
cmp -s "$base/bulletin.first" "$bulletin" || fail "no conftaly.dir: the bulletin was changed"

# No directory of conftaly's: the job's own 66, and conftaly never runs.
fresh nodir
rm -r "$dir"
job
check "no conftaly directory" 66
echo "$me: no $([ "$kind" = sh ] && echo directory || echo folder) $(native "$dir") (conftaly's, with conftaly.dir); $(native "$bulletin") is kept" |
  said >"$base/err.expected"
says "no conftaly directory" "$base/err.expected"
[ ! -e "$dir" ] || fail "no conftaly directory: it was made"

# No bulletin folder: the job's own 73, before conftaly runs, so that
# conftaly.his does not move on for a report that no caller would see.
fresh nofolder
rm -r "$base/bulletins"
if [ "$kind" = sh ]; then
  job
  check "no bulletin folder" 73
  sed 's/\.new[0-9]*;/.new;/' "$scratch/err" | grep -qxF "$me: could not write $bulletin.new; $bulletin is kept" ||
    { fail "no bulletin folder: no message on standard error"; cat "$scratch/err"; }
  [ ! -e "$dir/conftaly.his" ] || fail "no bulletin folder: conftaly ran and conftaly.his moved on"
else
  # The scratch files are made first, so conftaly never runs; the log goes
  # beside the batch file.
  log=$scratch/job/conftaly-nightly.log
  job
  check "no bulletin folder" 73 own
  grep -qxF "$me: could not write $(native "$bulletin").new; $(native "$bulletin") is kept"$'\r' "$scratch/err" ||
    fail "no bulletin folder: no message on standard error"
  [ ! -e "$dir/conftaly.his" ] || fail "no bulletin folder: conftaly ran and conftaly.his moved on"
  rm "$log"
fi

# A directory where the bulletin should be: 73 before conftaly runs, as the
# report would go inside it.
fresh isdir
mkdir "$bulletin"
job
check "a directory for a bulletin" 73
echo "$me: could not write $(native "$bulletin"): it is a $([ "$kind" = sh ] && echo directory || echo folder)" |
  said >"$base/err.expected"
says "a directory for a bulletin" "$base/err.expected"
[ -z "$(ls -A "$bulletin")" ] || fail "a directory for a bulletin: something was put inside it"
[ ! -e "$dir/conftaly.his" ] || fail "a directory for a bulletin: conftaly ran and conftaly.his moved on"

if [ "$kind" = sh ]; then
  # A bulletin folder that cannot be written: 73 and the report mailed.
  if [ "$(id -u)" -eq 0 ]; then
    echo "note: run as root, a folder's mode binds no one: the read-only bulletin folder is not tried"
  else
    fresh readonly
    chmod 555 "$base/bulletins"
    job
    chmod 755 "$base/bulletins"
    check "read-only bulletin folder" 73
    grep -qxF "$me: could not write $bulletin; the report was:" "$scratch/err" ||
      fail "read-only bulletin folder: no message on standard error"
    [ ! -e "$bulletin" ] || fail "read-only bulletin folder: a bulletin was written"
  fi

  # No scratch file: 73, and conftaly never runs.
  fresh notmp
  rmdir "$base/tmp"
  job
  mkdir "$base/tmp"
  check "no TMPDIR" 73
  grep -qxF "$me: could not make a scratch file in $base/tmp; $bulletin is kept" "$scratch/err" ||
    fail "no TMPDIR: no message on standard error"
  [ ! -e "$dir/conftaly.his" ] || fail "no TMPDIR: conftaly ran and conftaly.his moved on"
fi

# With the ledger: its rows are added; a ledger that is not one is left
# alone (conftaly's 21), and the report, whole all the same, replaces the
# bulletin while the status goes on.
ledger=yes
fresh ledger "/Science Fiction/d; /(99)/d"
job
check "with the ledger" 0
quiet "with the ledger"
head -n 1 "$dir/conftaly.csv" | grep -qx $'from,to,number,conference,exported,imported,export_runs,import_runs\r' ||
  fail "with the ledger: no ledger was written"
fresh notaledger "/Science Fiction/d; /(99)/d"
printf 'not,a,ledger\r\n' >"$dir/conftaly.csv"
job
check "not a ledger" 21
mask <"$bulletin" | cmp -s "$base/bulletin.expected" - || fail "not a ledger: the report did not replace the bulletin"
grep -qF "Couldn't add the report to the ledger conftaly.csv" "$scratch/err" || fail "not a ledger: conftaly's message is not told"
[ "$(cat "$dir/conftaly.csv")" = $'not,a,ledger\r' ] || fail "not a ledger: the file was changed"
ledger=no

# With a page: the ledger is kept and drawn beside the bulletin; a page
# that cannot be written is told, with a status of the job's own.
fresh chart "/Science Fiction/d; /(99)/d"
chart=$base/bulletins/traffic.html
job
check "with a page" 0
quiet "with a page"
head -c 15 "$chart" | grep -qx '<!DOCTYPE html>' || fail "with a page: no page was written"
[ -f "$dir/conftaly.csv" ] || fail "with a page: no ledger was kept"
fresh nopage "/Science Fiction/d; /(99)/d"
chart=$base/nowhere/traffic.html
job
check "a page that cannot be written" 73
grep -qF "$me: talychart could not draw $(native "$chart") (exit status 3); the old page is kept" "$scratch/err" ||
  fail "a page that cannot be written: not told"
chart=

# With a traffic bulletin: the ledger is kept, and talychart's bulletin of
# it goes beside the report, in the board's colours and with CR LF; one
# that cannot be written is told, with a status of the job's own.
fresh traffic "/Science Fiction/d; /(99)/d"
traffic=$base/bulletins/traffic.bbs
job
check "with a traffic bulletin" 0
quiet "with a traffic bulletin"
head -n 1 "$traffic" | grep -qx $'@02@                  Gateway traffic bulletin\r' ||
  fail "with a traffic bulletin: no bulletin in colour was written"
[ -f "$dir/conftaly.csv" ] || fail "with a traffic bulletin: no ledger was kept"
grep -q $'Messages exported  *[0-9]' "$traffic" || fail "with a traffic bulletin: no messages told"
fresh plaintraffic "/Science Fiction/d; /(99)/d"
traffic=$base/bulletins/traffic.bbs traffic_options="-b week -n 2"
job
check "a plain weekly traffic bulletin" 0
head -n 3 "$traffic" | tail -n 1 | grep -qx $'  This week: 1996-03-11 to 1996-03-17\r' ||
  fail "a plain weekly traffic bulletin: not of the week"
fresh notraffic "/Science Fiction/d; /(99)/d"
traffic=$base/nowhere/traffic.bbs traffic_options=
job
check "a traffic bulletin that cannot be written" 73 own
grep -qF "$me: could not write $(native "$traffic"); the old traffic bulletin is kept" "$scratch/err" ||
  fail "a traffic bulletin that cannot be written: not told"
traffic=

# The report's options from the environment, in place of -sv -c.
options="-sn -z -m3"
fresh options "/Science Fiction/d; /(99)/d"
job
check "other options" 0
quiet "other options"
mask <"$bulletin" | cmp -s "$base/bulletin.expected" - || fail "other options: the bulletin is not the report of -e1 $options"
[ "$(grep -cE '^ +[0-9]+ ' "$bulletin")" -eq 3 ] || fail "other options: not three rows under the header"
options=

# The lines of the conferences the board lacks for the sysop alone: the
# bulletin goes without them, and conftaly tells them on standard error.
lacking=sysop
fresh sysop
job
check "lacking lines for the sysop" 0
mask <"$bulletin" | cmp -s "$base/bulletin.expected" - || fail "lacking lines for the sysop: the bulletin is not the report without them"
! grep -q "Couldn't locate" "$bulletin" || fail "lacking lines for the sysop: they are in the bulletin"
printf "conftaly: Couldn't locate conference %s\n" 99 "Science Fiction" | said >"$base/err.expected"
says "lacking lines for the sysop" "$base/err.expected"
lacking=bulletin

# A gateway silent for more than the two days of the default: conftaly's
# line naming the last run, and the job's own status, on a night with a
# new report (the bulletin replaced) and on one with nothing new (kept).
silence=default
fresh silent "/Science Fiction/d; /(99)/d"
grep -q '^conftaly: no gateway run for more than 2 days: the last one captured started ... ... .. ..:..:.. 1996' \
  "$base/silence.expected" || fail "silent gateway: conftaly does not tell it"
job
check "silent gateway, a new report" 69
mask <"$bulletin" | cmp -s "$base/bulletin.expected" - || fail "silent gateway: the report did not replace the bulletin"
says "silent gateway, a new report" "$base/silence.expected"
cp "$bulletin" "$base/bulletin.first"
job
check "silent gateway, nothing new" 69
says "silent gateway, nothing new" "$base/silence.expected"
cmp -s "$base/bulletin.first" "$bulletin" || fail "silent gateway, nothing new: the bulletin was changed"
# Days enough, and the alarm stays quiet.
silence=99999
fresh patient "/Science Fiction/d; /(99)/d"
job
check "silence within the days" 0
quiet "silence within the days"
silence=0

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
