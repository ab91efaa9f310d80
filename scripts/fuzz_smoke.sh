#!/usr/bin/env bash
# A short smoke run of every fuzz target in a sanitizer build, each from its
# seed corpus in fuzz/corpus/<name> (copied, since libFuzzer adds what it
# finds to the first corpus folder).  Each run stops after a number of inputs
# or a number of seconds, whichever comes first, and takes inputs as long as
# its largest seed (at least 4 KiB, at most 1 MiB), so no seed is cut short
# and a new target with its own corpus folder needs no edit here.
#
#   scripts/fuzz_smoke.sh [BUILD_DIR]      (default: build-asan)
#
# ADV_FUZZ_SECONDS (default 20) and ADV_FUZZ_RUNS (default 50000) set the
# caps.  Prints each target's wall time; exits non-zero when a target fails
# or the build holds no fuzz target.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-asan}"
seconds="${ADV_FUZZ_SECONDS:-20}"
runs="${ADV_FUZZ_RUNS:-50000}"
min_len=4096
max_len_cap=$((1024 * 1024))
# A single input that runs this long is a hang, not a slow machine.
timeout=60

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Leaks the system libraries make themselves, listed with their reasons.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

count=0
for f in "$build"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name="$(basename "$f")"
  mkdir -p "$work/$name"
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  max_len=$min_len
  if [ -d "$seeds" ]; then
    cp -r "$seeds"/. "$work/$name/"
    largest="$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -n 1)"
    if [ -n "$largest" ] && [ "$largest" -gt "$max_len" ]; then max_len=$largest; fi
  fi
  if [ "$max_len" -gt "$max_len_cap" ]; then max_len=$max_len_cap; fi
  echo "fuzz smoke: $name (max_len $max_len, at most $runs runs or $seconds s)"
  start=$SECONDS
  "$f" -runs="$runs" -max_total_time="$seconds" -timeout="$timeout" -max_len="$max_len" -seed=1 \
    -print_final_stats=1 "$work/$name"
  echo "fuzz smoke: $name took $((SECONDS - start)) s"
  count=$((count + 1))
done

if [ "$count" = 0 ]; then
  echo "fuzz smoke: no fuzz target in $build/fuzz" >&2
  exit 1
fi
echo "fuzz smoke: $count targets"
