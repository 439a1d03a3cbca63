#!/bin/sh
# System calls per record of the table benchmarks' operations, counted with
# strace -f -c. Each operation runs alone in its benchmark program
# (--op=NAME, see bench/bench_common.h) on tables a --op=prepare run made
# beforehand; the calls of a run that only starts and stops (--op=none) are
# taken off.
#
#   bench/syscalls.sh [BUILD_DIR]      (default: build)
#
# PONTO_BENCH_RECORDS changes the record counts, as for the benchmarks.
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# calls PROGRAM OP: total system calls of one run, and its record count.
calls() {
  strace -f -c -S calls -o "$work/trace" "$build/bench/$1" --op="$2" \
    --dir="$work/$1" >"$work/out"
  total=$(awk '$NF == "total" { print $4 }' "$work/trace")
  records=$(awk '$1 == "records" { print $2 }' "$work/out")
  top=$(awk 'NR > 2 && $NF != "total" && $1 ~ /^[0-9.]+$/ { print $NF "=" $4 }' \
    "$work/trace" | head -4 | tr '\n' ' ')
}

count() {
  program=$1
  shift
  "$build/bench/$program" --op=prepare --dir="$work/$program" >/dev/null
  calls "$program" none
  base=$total
  for op in "$@"; do
    calls "$program" "$op"
    awk -v p="$program" -v o="$op" -v t="$total" -v b="$base" \
      -v r="$records" -v top="$top" 'BEGIN {
        printf "%-13s %-20s %9d records %9.2f calls/record   %s\n",
               p, o, r, (t - b) / (r > 0 ? r : 1), top }'
  done
}

count bench_scan scan sqlite
count bench_append shared shared_mov01 floor_shared_mov01 exclusive_mov01 \
  floor_exclusive sqlite_autocommit \
  sqlite_transaction
if [ -x "$build/bench/bench_locate" ]; then
  count bench_locate locate sqlite_lookup build_mov01 sqlite_create_index
fi
