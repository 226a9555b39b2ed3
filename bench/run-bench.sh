#!/usr/bin/env bash
# The speed and memory figures of CONFTALY, side by side with grep, ripgrep
# and wc on the same files, those of talychart, then the micro-benchmarks of the two
# readers and the finders.
#
#   bash bench/run-bench.sh [--quick]
#
# Builds a Release tree in build-bench (or where CONFTALY_BENCH_BUILD
# points), makes boards with its mkboard and a ledger with its mkledger in
# a scratch directory under ${TMPDIR:-/tmp} (removed at the end; four 1 GiB
# logs), reads every file once so that all of them sit in the page cache,
# and measures:
#   - a whole report run (conftaly -e1, fresh history, stdout to /dev/null)
#     against grep -c 'wcUUCP Starting' and wc -l on the same 1 GiB log,
#     with every CPU this script may use, and conftaly against grep with
#     both pinned to two CPUs, the first two of that set;
#   - the CPU time (user + sys) of that run, of the grep and of ripgrep
#     counting the lines that hold any of five of the scan's texts
#     (rg -c -F), each pinned to one CPU, the first one this script may use;
#     the ratios of each round's pair are shown too, as the spread says how
#     noisy the machine was;
#   - that run with 32,766 conferences against the run with 10, for each of
#     mkboard's namings of the conferences: words, sharedends (names alike in
#     their length and their first and last eight bytes) and lastdigits
#     (names that differ only at their end), with every CPU and on two;
#   - the 10-conference run with CONFTALY_THREADS at 1, 2, 4, 8 and the
#     number of CPUs (those not above it), and its speed-up over 1 thread;
#   - peak resident memory for a 1 MiB and a 1 GiB log at each of those
#     thread counts, and for the 1 GiB logs with 32,766 conferences of each
#     naming with 1 thread, with one per CPU and with 64 (the most
#     CONFTALY_THREADS may ask for);
#   - instructions per log byte under callgrind, on a 20 MiB log;
#   - loading a 32,766-record newsgroup file (an empty log: the run writes
#     and reads back conftaly.cfg and ends with message 11);
#   - a log whose first line is as long as the 1 GiB log (no line end, as a
#     hole or a CR-only log leaves), then the sample board's log, and a
#     sparse log of five times that size holding no line end before the
#     sample log, against the 1 GiB log of ordinary lines, on one thread
#     and with every CPU: the scan stays linear whatever its lines;
#   - talychart drawing ten years of nightly reports of 300 conferences
#     (mkledger's default ledger, about a million rows) into a page file,
#     by the bins the span chooses (months) and with -b day: wall time,
#     peak resident memory and the page's size.  The run syncs the page
#     before its rename, and the time includes that.
# Times, wall and CPU, are the best of $runs, taken in interleaved rounds so
# that a passing load on the machine hits every command alike.
#
# With a single CPU allowed, the two-CPU figures read "n/a".
#
# --quick: 64 MiB logs in place of 1 GiB, for a smoke test; the ledger is
# the same.
set -euo pipefail
shopt -s inherit_errexit
# Byte semantics for grep and wc, and a "." in $EPOCHREALTIME.
export LC_ALL=C
# The runs meant to take conftaly's default threads must not inherit a
# setting from the caller.
unset CONFTALY_THREADS

top=$(cd "$(dirname "$0")/.." && pwd)
build=${CONFTALY_BENCH_BUILD:-$top/build-bench}
runs=5
bigbytes=1G
bigkib=$((1024 * 1024))
biglabel="1 GiB"
namings=(words sharedends lastdigits)
# talychart's bins: "span" is its default, chosen by the ledger's span.
chartbins=(span day)
microflags=()

usage() {
  echo "usage: bash bench/run-bench.sh [--quick]" >&2
  exit 2
}
if (($# > 1)); then usage; fi
case "${1-}" in
  "") ;;
  --quick)
    bigbytes=64M
    bigkib=$((64 * 1024))
    biglabel="64 MiB"
    microflags=(--benchmark_min_time=0.05)
    ;;
  *) usage ;;
esac

die() {
  echo "run-bench.sh: $*" >&2
  exit 1
}
# ripgrep, the fastest search for several texts at once, is the measure of
# the one-CPU run: installed when missing.
if ! command -v rg >/dev/null; then
  echo "Installing ripgrep ..."
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q ripgrep >/dev/null || die "needs rg (Debian package ripgrep)"
fi
for tool in cmake valgrind grep wc awk taskset df rg; do
  command -v "$tool" >/dev/null || die "needs $tool"
done
[[ -x /usr/bin/time ]] || die "needs /usr/bin/time (Debian package time)"

# Scratch files, the inputs and the build's output, go when the script ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/conftaly-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
scratch=$(cd "$scratch" && pwd)
trap 'exit 130' INT
trap 'exit 143' TERM

# The big logs, one per naming and the 10-conference one, and room for the
# small boards, the tables of 32,766 records, the build's scratch, and the
# ledger (78 MB) with its pages.
sparekib=$((512 * 1024))
ledgerkib=$((128 * 1024))
needkib=$(((${#namings[@]} + 1) * bigkib + sparekib + ledgerkib))
freekib=$(df -Pk "$scratch" | awk 'NR == 2 { print $4 }')
((freekib >= needkib)) || die "needs $((needkib / 1024)) MiB free in $scratch, has $((freekib / 1024)) MiB"

# The CPUs this process may use, as taskset and the kernel list them
# ("0-3,8,10-11"), one by one.
cpulist=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
allowed=()
IFS=, read -ra cpuranges <<<"$cpulist"
for cpurange in "${cpuranges[@]}"; do
  [[ $cpurange =~ ^([0-9]+)(-([0-9]+))?$ ]] || die "cannot tell the allowed CPUs from '$cpulist'"
  for ((c = BASH_REMATCH[1]; c <= ${BASH_REMATCH[3]:-${BASH_REMATCH[1]}}; c++)); do allowed+=("$c"); done
done
ncpus=${#allowed[@]}
((ncpus >= 1)) || die "cannot tell the allowed CPUs from '$cpulist'"
# The CPU of the one-CPU runs: the first allowed one; the two-CPU runs take
# the first two, when there are two.
cpu=${allowed[0]}
pair=""
if ((ncpus >= 2)); then pair=${allowed[0]},${allowed[1]}; fi
# The scan's thread counts measured: the powers of two below the number of
# CPUs, then that number (all of them), at most the 64 that
# CONFTALY_THREADS takes (a number above it is no setting).
threadcounts=()
for n in 1 2 4 8; do
  if ((n < ncpus)); then threadcounts+=("$n"); fi
done
maxthreads=$((ncpus < 64 ? ncpus : 64))
threadcounts+=("$maxthreads")
# The 32,766-conference boards' memory: with one thread, with all, and with
# the most that CONFTALY_THREADS may ask for, whatever the CPUs.
widethreads=(1)
if ((ncpus > 1)); then widethreads+=("$maxthreads"); fi
if ((ncpus < 64)); then widethreads+=(64); fi

# --- Build --------------------------------------------------------------------

echo "Building the Release tree in $build ..."
buildlog=$scratch/build.log
if ! {
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCONFTALY_BENCH=ON -DCONFTALY_TESTS=OFF &&
    cmake --build "$build" --parallel "$(nproc)" --target conftaly talychart mkboard mkledger microbench
} >"$buildlog" 2>&1; then
  cat "$buildlog" >&2
  die "build failed"
fi
conftaly=$build/conftaly
talychart=$build/talychart

# --- Inputs -------------------------------------------------------------------

# makeboard NAME CONFERENCES BYTES [MKBOARD-OPTION...]: working directory
# $scratch/NAME, whose conftaly.dir names the board in its subdirectory
# "board".
makeboard() {
  "$build/mkboard" --conferences "$2" --log-bytes "$3" "${@:4}" "$scratch/$1/board"
  printf 'board\r\nboard\r\n' >"$scratch/$1/conftaly.dir"
}
logof() { echo "$scratch/$1/board/WCUUCP.LOG"; }
bytesof() { stat -c %s "$(logof "$1")"; }

echo "Making the boards in $scratch ..."
makeboard big10 10 "$bigbytes"
for naming in "${namings[@]}"; do
  makeboard "big32k-$naming" 32766 "$bigbytes" --naming "$naming"
done
bigboards=(big10 "${namings[@]/#/big32k-}")
makeboard mib 10 1M
makeboard small10 10 20M
makeboard small32k 32766 20M
makeboard load 32766 0
# longline NAME LINE-KIB: a board whose log's first line is LINE-KIB KiB of
# "x" without a line end, then the sample log; sparse NAME LINE-KIB: the
# same line as a hole of zero bytes.
longline() {
  makeboard "$1" 10 0
  head -c "$(($2 * 1024))" /dev/zero | tr '\0' x >"$(logof "$1")"
  printf '\r\n' >>"$(logof "$1")"
  cat "$top/examples/board/WCUUCP.LOG" >>"$(logof "$1")"
}
sparse() {
  makeboard "$1" 10 0
  truncate -s "$(($2 * 1024))" "$(logof "$1")"
  cat "$top/examples/board/WCUUCP.LOG" >>"$(logof "$1")"
}
longline oneline "$bigkib"
sparse hole $((5 * bigkib))
# The ledger of ten years of nightly reports of 300 conferences.
mkdir "$scratch/chart"
ledger=$scratch/chart/conftaly.csv
"$build/mkledger" "$ledger" 10 300 2>"$scratch/errors" || die "mkledger failed: $(cat "$scratch/errors")"
# Into the page cache, so that no figure is a disk's.
cat "$scratch"/*/board/* "$ledger" >/dev/null

# --- Measuring ----------------------------------------------------------------

# fresh NAME: no history file, so the run takes every gateway run of the log.
fresh() { rm -f "$scratch/$1/conftaly.his"; }

# reportrun NAME STATUS [PREFIX...]: one report run in working directory
# NAME, which must end with exit status STATUS; PREFIX (taskset -c CPUS,
# env CONFTALY_THREADS=N) comes before conftaly on its command line.
reportrun() {
  local status=0
  cd "$scratch/$1"
  "${@:3}" "$conftaly" -e1 >/dev/null || status=$?
  cd "$top"
  ((status == $2)) || die "conftaly -e1 in $1 ended with status $status, not $2"
}

# ledgerrun NAME [PREFIX...]: a first report run with -t in working
# directory NAME: no history and no ledger, so that the ledger takes every
# day of the log.  PREFIX as for reportrun.
ledgerrun() {
  local status=0
  cd "$scratch/$1"
  rm -f conftaly.his conftaly.csv
  "${@:2}" "$conftaly" -e1 -t >/dev/null || status=$?
  cd "$top"
  ((status == 0)) || die "conftaly -e1 -t in $1 ended with status $status"
}

# chartrun BINS: talychart on the ledger, by BINS (span: its default), into
# the page "pageof BINS"; it must end with exit status 0.
pageof() { echo "$scratch/chart/$1.html"; }
chartrun() {
  local args=() status=0
  [[ $1 == span ]] || args=(-b "$1")
  "$talychart" "$ledger" "${args[@]}" -o "$(pageof "$1")" 2>"$scratch/errors" || status=$?
  ((status == 0)) || die "talychart ${args[*]} ended with status $status: $(cat "$scratch/errors")"
}

# timeit KEY CMD...: runs CMD once and keeps its wall time in microseconds in
# best[KEY] when it is the shortest so far.  Output goes to a file: GNU grep
# stops at the first match when its output is /dev/null.
declare -A best
timeit() {
  local key=$1 t0 t1
  shift
  t0=${EPOCHREALTIME/./}
  "$@" >"$scratch/output"
  t1=${EPOCHREALTIME/./}
  if [[ -z ${best[$key]-} ]] || ((t1 - t0 < ${best[$key]})); then best[$key]=$((t1 - t0)); fi
}

# cpuit KEY DIR CMD...: runs CMD once in DIR, pinned to CPU $cpu, and keeps
# its user + sys time in milliseconds in best[KEY] when it is the lowest so
# far, and in last[KEY].  CMD must end with status 0.  Bash's own time gives milliseconds,
# where /usr/bin/time steps by 10 ms: too coarse for the 64 MiB logs.
cpuit() {
  local key=$1 dir=$2 status=0 ms TIMEFORMAT='%3U %3S'
  shift 2
  cd "$dir"
  { time taskset -c "$cpu" "$@" >"$scratch/output" 2>"$scratch/errors"; } 2>"$scratch/cpu" || status=$?
  cd "$top"
  ((status == 0)) || die "$* in $dir, pinned, ended with status $status: $(cat "$scratch/errors")"
  ms=$(awk '{ printf "%d", ($1 + $2) * 1000 + 0.5 }' "$scratch/cpu")
  last[$key]=$ms
  if [[ -z ${best[$key]-} ]] || ((ms < ${best[$key]})); then best[$key]=$ms; fi
}

# The five texts of the scan that ripgrep looks for.
rgtexts=(-e 'wcUUCP Starting' -e '!!! End Of File' -e 'Exported:' -e 'Import Rate' -e '*** Imported')
# Each round's one-CPU ratios, conftaly against ripgrep and against grep.
declare -A last
rgratios=()
grepratios=()

echo "Timing, best of $runs ..."
for ((round = 1; round <= runs; round++)); do
  for name in "${bigboards[@]}"; do
    fresh "$name"
    timeit "conftaly-$name" reportrun "$name" 0
    timeit "grep-$name" grep -c 'wcUUCP Starting' "$(logof "$name")"
    timeit "wc-$name" wc -l "$(logof "$name")"
  done
  # The same on two CPUs, where the scan's threads share them.
  if [[ -n $pair ]]; then
    for name in "${bigboards[@]}"; do
      fresh "$name"
      timeit "twocpus-conftaly-$name" reportrun "$name" 0 taskset -c "$pair"
    done
    timeit twocpus-grep-big10 taskset -c "$pair" grep -c 'wcUUCP Starting' "$(logof big10)"
  fi
  for n in "${threadcounts[@]}"; do
    fresh big10
    timeit "threads-$n" reportrun big10 0 env "CONFTALY_THREADS=$n"
  done
  fresh big10
  cpuit cpu-conftaly "$scratch/big10" "$conftaly" -e1
  cpuit cpu-grep "$scratch/big10" grep -c 'wcUUCP Starting' "$(logof big10)"
  cpuit cpu-rg "$scratch/big10" rg -c -F "${rgtexts[@]}" "$(logof big10)"
  rgratios+=("$(awk "BEGIN { printf \"%.2f\", ${last[cpu-conftaly]} / ${last[cpu-rg]} }")")
  grepratios+=("$(awk "BEGIN { printf \"%.2f\", ${last[cpu-conftaly]} / ${last[cpu-grep]} }")")
  fresh load
  timeit load reportrun load 11
  for name in big10 oneline hole; do
    for n in 1 "$maxthreads"; do
      fresh "$name"
      timeit "lines-$name-$n" reportrun "$name" 0 env "CONFTALY_THREADS=$n"
    done
  done
  for bins in "${chartbins[@]}"; do
    timeit "chart-$bins" chartrun "$bins"
  done
  fresh big32k-words
  timeit ledger-plain reportrun big32k-words 0
  timeit ledger-first ledgerrun big32k-words
  # On one CPU, and on two, where the rows' work comes on top of the scan.
  fresh big32k-words
  timeit onecpu-ledger-plain reportrun big32k-words 0 taskset -c "$cpu" env CONFTALY_THREADS=1
  timeit onecpu-ledger-first ledgerrun big32k-words taskset -c "$cpu" env CONFTALY_THREADS=1
  if [[ -n $pair ]]; then
    fresh big32k-words
    timeit twocpus-ledger-plain reportrun big32k-words 0 taskset -c "$pair"
    timeit twocpus-ledger-first ledgerrun big32k-words taskset -c "$pair"
  fi
done

# peakrss NAME THREADS: the lowest and the highest peak resident memory in
# KiB of $runs report runs in NAME with CONFTALY_THREADS=THREADS.  The
# kernel's count moves by a few pages from run to run on the same file, so
# one run says little.
peakrss() {
  local lo="" hi="" kib i
  for ((i = 0; i < runs; i++)); do
    fresh "$1"
    (cd "$scratch/$1" && /usr/bin/time -f %M -o "$scratch/rss" env "CONFTALY_THREADS=$2" "$conftaly" -e1 >/dev/null)
    kib=$(tail -n 1 "$scratch/rss")
    if [[ -z $lo ]] || ((kib < lo)); then lo=$kib; fi
    if [[ -z $hi ]] || ((kib > hi)); then hi=$kib; fi
  done
  echo "$lo $hi"
}
echo "Peak resident memory, $runs runs each ..."
declare -A rsslo rsshi
for n in "${threadcounts[@]}"; do
  for name in mib big10; do
    read -r "rsslo[$name-$n]" "rsshi[$name-$n]" <<<"$(peakrss "$name" "$n")"
  done
done
for naming in "${namings[@]}"; do
  for n in "${widethreads[@]}"; do
    read -r "rsslo[big32k-$naming-$n]" "rsshi[big32k-$naming-$n]" <<<"$(peakrss "big32k-$naming" "$n")"
  done
done
# chartrss BINS: the same for talychart's runs by BINS.
chartrss() {
  local lo="" hi="" kib i args=()
  [[ $1 == span ]] || args=(-b "$1")
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f %M -o "$scratch/rss" "$talychart" "$ledger" "${args[@]}" -o "$(pageof "$1")"
    kib=$(tail -n 1 "$scratch/rss")
    if [[ -z $lo ]] || ((kib < lo)); then lo=$kib; fi
    if [[ -z $hi ]] || ((kib > hi)); then hi=$kib; fi
  done
  echo "$lo $hi"
}
declare -A chartrsslo chartrsshi
for bins in "${chartbins[@]}"; do
  read -r "chartrsslo[$bins]" "chartrsshi[$bins]" <<<"$(chartrss "$bins")"
done

# instructions NAME: instructions executed by one report run in NAME under
# callgrind (its total Ir).
instructions() {
  fresh "$1"
  local status=0
  (cd "$scratch/$1" && valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" \
    --log-file="$scratch/callgrind.log" "$conftaly" -e1 >/dev/null) || status=$?
  ((status == $2)) || die "conftaly -e1 under callgrind in $1 ended with status $status, not $2"
  awk '/^totals:/ { print $2 }' "$scratch/callgrind.out"
}
echo "Instructions under callgrind ..."
ir10=$(instructions small10 0)
ir32k=$(instructions small32k 0)
irload=$(instructions load 11)

# --- Figures ------------------------------------------------------------------

calc() { awk "BEGIN { printf \"%.${2}f\", $1 }"; }
# verdict EXPR: "ok" when the awk expression holds, else "MISSED".
verdict() { awk "BEGIN { print (($1) ? \"ok\" : \"MISSED\") }"; }
row() {
  local line
  printf -v line '  %-62s %12s   %-14s %s' "$@"
  echo "${line%"${line##*[! ]}"}"
}
seconds() { calc "${best[$1]} / 1e6" 3; }

# ratio KEY KEY: best[KEY] / best[KEY], or n/a when the runs were not
# made (the two-CPU runs on a single CPU).
ratio() {
  if [[ -n ${best[$1]-} && -n ${best[$2]-} ]]; then calc "${best[$1]} / ${best[$2]}" 2; else echo n/a; fi
}
# verdictof VALUE EXPR: the verdict of EXPR, or n/a with the value.
verdictof() {
  if [[ $1 == n/a ]]; then echo n/a; else verdict "$2"; fi
}
# threadsof N: "1 thread", "N threads".
threadsof() {
  if (($1 == 1)); then echo "1 thread"; else echo "$1 threads"; fi
}

conftalygrep=$(calc "${best[conftaly-big10]} / ${best[grep-big10]}" 2)
twocpusgrep=$(ratio twocpus-conftaly-big10 twocpus-grep-big10)
conftalywc=$(calc "${best[conftaly-big10]} / ${best[wc-big10]}" 2)
conftalygrep32k=$(calc "${best[conftaly-big32k-words]} / ${best[grep-big32k-words]}" 2)
cpuratio=$(calc "${best[cpu-conftaly]} / ${best[cpu-grep]}" 2)
ledgerratio=$(calc "${best[ledger-first]} / ${best[ledger-plain]}" 2)
onecpuledger=$(calc "${best[onecpu-ledger-first]} / ${best[onecpu-ledger-plain]}" 2)
twocpusledger=$(ratio twocpus-ledger-first twocpus-ledger-plain)
cpurgratio=$(calc "${best[cpu-conftaly]} / ${best[cpu-rg]}" 2)
declare -A wide twocpuswide
for naming in "${namings[@]}"; do
  wide[$naming]=$(calc "${best[conftaly-big32k-$naming]} / ${best[conftaly-big10]}" 2)
  twocpuswide[$naming]=$(ratio "twocpus-conftaly-big32k-$naming" twocpus-conftaly-big10)
done
irperbyte10=$(calc "$ir10 / $(bytesof small10)" 2)
irperbyte32k=$(calc "($ir32k - $irload) / $(bytesof small32k)" 2)
loadms=$(calc "${best[load]} / 1000" 1)
# Peak resident memory caps, KiB: one thread, and any number of them.
onethreadcap=$((8 * 1024))
threadscap=$((12 * 1024))
capof() { if (($1 == 1)); then echo "$onethreadcap"; else echo "$threadscap"; fi; }
ledgerrows=$(($(wc -l <"$ledger") - 1))
pagecap=2000000

echo
echo "CONFTALY benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$top" describe --always --dirty 2>/dev/null || echo "no git")"
echo "  command: bash bench/run-bench.sh${1:+ $1}"
echo "  machine: $(nproc) CPUs,$(uptime | sed 's/.*load average/ load average/')"
if [[ -n $pair ]]; then pairnote="CPUs $pair (taskset -c $pair)"; else pairnote="n/a (a single CPU)"; fi
cpusnote="$ncpus CPUs"
if ((ncpus == 1)); then cpusnote="1 CPU"; fi
echo "  CPU set: $cpulist ($cpusnote); two-CPU runs: $pairnote; one-CPU runs: CPU $cpu"
echo "  logs, bytes: $(bytesof big10) (10 conferences); 32,766 conferences:$(
  for naming in "${namings[@]}"; do printf ' %s (%s)' "$(bytesof "big32k-$naming")" "$naming"; done
)"
echo "  ledger: $(stat -c %s "$ledger") bytes, $ledgerrows rows (mkledger, 10 years, 300 conferences)"
echo
echo "Best of $runs wall times, seconds ($biglabel log, page cache):"
timerow() {
  local line
  printf -v line '  %-28s %10s %12s %12s %12s' "$@"
  echo "${line%"${line##*[! ]}"}"
}
timerow "" "" "32,766 conf.:"
timerow "" "10 conf." "${namings[@]}"
for command in conftaly grep wc; do
  case $command in
    conftaly) label="conftaly -e1" ;;
    grep) label="grep -c 'wcUUCP Starting'" ;;
    wc) label="wc -l" ;;
  esac
  cells=()
  for name in "${bigboards[@]}"; do cells+=("$(seconds "$command-$name")"); done
  timerow "$label" "${cells[@]}"
done
# twocpus KEY: the two-CPU run's seconds, or n/a.
twocpus() { if [[ -n ${best[twocpus-$1]-} ]]; then seconds "twocpus-$1"; else echo n/a; fi; }
cells=()
for name in "${bigboards[@]}"; do cells+=("$(twocpus "conftaly-$name")"); done
timerow "conftaly -e1, two CPUs" "${cells[@]}"
timerow "grep -c ..., two CPUs" "$(twocpus grep-big10)"
echo
echo "Best of $runs wall times of conftaly -e1 by CONFTALY_THREADS, every CPU ($biglabel log, 10 conf.):"
timerow "threads" "seconds" "speed-up"
for n in "${threadcounts[@]}"; do
  label=$n
  if ((n == maxthreads)); then label="$n (all)"; fi
  timerow "$label" "$(seconds "threads-$n")" "$(calc "${best[threads-1]} / ${best[threads-$n]}" 2)"
done
echo
echo "Best of $runs CPU times (user + sys), seconds, pinned to CPU $cpu ($biglabel log, 10 conf.):"
timerow "conftaly -e1" "$(calc "${best[cpu-conftaly]} / 1000" 3)"
timerow "grep -c 'wcUUCP Starting'" "$(calc "${best[cpu-grep]} / 1000" 3)"
timerow "rg -c -F (five texts)" "$(calc "${best[cpu-rg]} / 1000" 3)"
echo "  each round's conftaly / rg: ${rgratios[*]}; conftaly / grep: ${grepratios[*]}"
echo
echo "Figures:"
row "figure" "measured" "target" ""
row "conftaly / grep, 10 conferences, every CPU" "$conftalygrep" "<= 0.35" "$(verdict "$conftalygrep <= 0.35")"
row "conftaly / grep, 10 conferences, two CPUs" "$twocpusgrep" "<= 1.0" \
  "$(verdictof "$twocpusgrep" "$twocpusgrep <= 1.0")"
row "conftaly / grep, 32,766 conferences (words)" "$conftalygrep32k" "" ""
row "conftaly / wc -l, 10 conferences" "$conftalywc" "" ""
row "CPU time pinned, conftaly / rg -c -F, 10 conferences" "$cpurgratio" "<= 1.0" "$(verdict "$cpurgratio <= 1.0")"
row "CPU time pinned, conftaly / grep, 10 conferences" "$cpuratio" "" ""
row "first -t run / the run without, 32,766 conferences (words)" "$ledgerratio" "<= 1.3" \
  "$(verdict "$ledgerratio <= 1.3")"
row "  the same, one CPU" "$onecpuledger" "<= 1.3" "$(verdict "$onecpuledger <= 1.3")"
row "  the same, two CPUs" "$twocpusledger" "<= 1.3" "$(verdictof "$twocpusledger" "$twocpusledger <= 1.3")"
for naming in "${namings[@]}"; do
  row "32,766 conferences ($naming) / 10 conferences, every CPU" "${wide[$naming]}" "<= 1.1" \
    "$(verdict "${wide[$naming]} <= 1.1")"
  row "  the same, two CPUs" "${twocpuswide[$naming]}" "<= 1.2" \
    "$(verdictof "${twocpuswide[$naming]}" "${twocpuswide[$naming]} <= 1.2")"
done
for n in "${threadcounts[@]}"; do
  threadcap=$(capof "$n")
  lo=${rsslo[mib-$n]} hi=${rsshi[mib-$n]}
  row "peak RSS, 1 MiB log, $(threadsof "$n") (KiB)" "$lo..$hi" "<= $threadcap" "$(verdict "$hi <= $threadcap")"
  biglo=${rsslo[big10-$n]} bighi=${rsshi[big10-$n]}
  if ((n == 1)); then
    # The same for both sizes: the ranges of their runs overlap.
    row "peak RSS, $biglabel log, $(threadsof "$n") (KiB)" "$biglo..$bighi" "<= $threadcap, same" \
      "$(verdict "$bighi <= $threadcap && $biglo <= $hi && $lo <= $bighi")"
  else
    # A 1 MiB log has too few chunks to keep many threads, and each one
    # holds its own reader: the caps alone.
    row "peak RSS, $biglabel log, $(threadsof "$n") (KiB)" "$biglo..$bighi" "<= $threadcap" \
      "$(verdict "$bighi <= $threadcap")"
  fi
done
for naming in "${namings[@]}"; do
  for n in "${widethreads[@]}"; do
    threadcap=$(capof "$n")
    row "peak RSS, $biglabel, 32,766 conf., $naming, $(threadsof "$n") (KiB)" \
      "${rsslo[big32k-$naming-$n]}..${rsshi[big32k-$naming-$n]}" "<= $threadcap" \
      "$(verdict "${rsshi[big32k-$naming-$n]} <= $threadcap")"
  done
done
row "instructions / log byte, 20 MiB, 10 conf." "$irperbyte10" "" ""
row "  the same, 32,766 conf., less the load run" "$irperbyte32k" "" ""
for n in 1 "$maxthreads"; do
  oneline=$(calc "${best[lines-oneline-$n]} / ${best[lines-big10-$n]}" 2)
  hole=$(calc "${best[lines-hole-$n]} / (5 * ${best[lines-big10-$n]})" 2)
  row "one-line log / ordinary log, $(threadsof "$n")" "$oneline" "<= 2" "$(verdict "$oneline <= 2")"
  row "5x sparse log / 5x ordinary log, $(threadsof "$n")" "$hole" "<= 2" "$(verdict "$hole <= 2")"
done
row "load of 32,766 newsgroup records (ms)" "$loadms" "< 50" "$(verdict "$loadms < 50")"
for bins in "${chartbins[@]}"; do
  case $bins in
    span) label="talychart LEDGER -o PAGE (months)" ;;
    *) label="talychart LEDGER -b $bins -o PAGE" ;;
  esac
  row "$label, wall (s)" "$(seconds "chart-$bins")" "< 1" "$(verdict "${best[chart-$bins]} < 1e6")"
  row "  the same, page (bytes)" "$(stat -c %s "$(pageof "$bins")")" "< 2 MB" \
    "$(verdict "$(stat -c %s "$(pageof "$bins")") < $pagecap")"
  row "  the same, peak RSS (KiB)" "${chartrsslo[$bins]}..${chartrsshi[$bins]}" "" ""
done
echo

echo "Micro-benchmarks (reader over the 20 MiB log):"
"$build/microbench" "${microflags[@]}" "$(logof small10)" 2>&1
