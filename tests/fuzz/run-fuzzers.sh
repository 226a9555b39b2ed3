#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++) in build-fuzz and runs each one for
# SECONDS seconds (default 30), all at once, each on a copy of its seed
# corpus in a scratch directory, with its dictionary of the texts and edge
# numbers that its input format knows.  Fails when any target finds a crash, a
# leak, undefined behaviour, a hang or a broken invariant; the input that
# shows it is kept in build-fuzz/findings/.  The inputs kept in
# tests/fuzz/findings/ (named <target>-<what>) are run first, as regression
# checks.
#
#   bash tests/fuzz/run-fuzzers.sh [SECONDS]
set -euo pipefail

seconds="${1:-30}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz"
findings="$build/findings"
targets=(logscan listfile datfiles dirfile args startdate ledger)

CXX=clang++ cmake -S "$root" -B "$build" -DCONFTALY_FUZZ=ON -DCONFTALY_TESTS=OFF -DCONFTALY_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

# Memory-backed when there is one: the targets write their files at every input.
tmpbase="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmpbase=/dev/shm; fi
scratch="$(mktemp -d "$tmpbase/conftaly-fuzz-run.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# The targets make their working directories here too, so nothing is left
# behind even when one is killed.
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR" "$findings"

# Inputs that once showed a fault are run again first, every one of them.
failed=()
for target in "${targets[@]}"; do
  kept=("$root"/tests/fuzz/findings/"$target"-*)
  [ -e "${kept[0]}" ] || continue
  if ! (cd "$scratch" && "$build/fuzz_$target" -timeout=10 "${kept[@]}") >"$scratch/$target-kept.log" 2>&1; then
    failed+=("$target")
    echo "fuzz_$target: FAILED on a kept finding"
    grep -v -e '^INFO:' "$scratch/$target-kept.log" | tail -n 40
  fi
done

declare -A pids
for target in "${targets[@]}"; do
  corpus="$scratch/corpus-$target"
  cp -r "$root/tests/fuzz/corpus/$target" "$corpus"
  maxlen=4096
  case "$target" in
    logscan | datfiles | dirfile | ledger) maxlen=8192 ;;  # past the readers' 4096-byte blocks
  esac
  (
    cd "$scratch"
    # libFuzzer stops at its own limit; the outer one catches a stuck process.
    exec timeout --kill-after=30 $((seconds * 2 + 120)) "$build/fuzz_$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
      -dict="$root/tests/fuzz/dict/$target.dict" -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "$corpus"
  ) >"$scratch/$target.log" 2>&1 &
  pids[$target]=$!
done

for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")"
    echo "fuzz_$target: ok, ${runs:-?} inputs in ${seconds} s"
  else
    failed+=("$target")
    echo "fuzz_$target: FAILED"
    grep -v -e '^#[0-9]' -e '^INFO:' "$scratch/$target.log" | tail -n 60
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
