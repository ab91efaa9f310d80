#!/usr/bin/env bash
# The i % 3 loop as whole processes: the engine running heldout_loop.adv
# headless against lua5.4 running heldout_loop.lua, each the best of N runs
# (default 5), with the ratio (Lua's time / ours: above 1 we are faster).
#
#   bench/heldout_loop.sh BUILD_DIR [RUNS]
#
# Not part of the test run: timings on a shared machine are for people.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: heldout_loop.sh BUILD_DIR [RUNS]}"
runs="${2:-5}"
lua="$(command -v lua5.4 || true)"
if [ -z "$lua" ]; then
  echo "heldout_loop: lua5.4 is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
game="$work/game"
"$build/tools/advasm" "$here/heldout_loop.adv" "$game" >/dev/null
# What the engine wants of a game folder besides the compiled script.
printf 'CompanyName=adv bench\r\nProductName=heldout loop\r\nOriginalFilename=bench.exe\r\n' >"$game/version.txt"
mkdir -p "$game/data"
: >"$game/data/archive.dat"

# Nanoseconds (wall clock) of the fastest of $runs runs of the command.
best() {
  local fastest=0 start end t k
  for ((k = 0; k < runs; ++k)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    t=$((end - start))
    if ((fastest == 0 || t < fastest)); then fastest=$t; fi
  done
  echo "$fastest"
}

adv=("$build/src/adv" --headless --frames 0 --game "$game" --save "$work/save")
"${adv[@]}" --dump "$work/dump.txt" >/dev/null 2>&1
# s wraps at 32 bits in the engine; Lua's 64-bit sum must agree modulo 2^32.
s_adv=$(awk '$1 == "reg" && $2 == 1 { print $3 }' "$work/dump.txt")
s_lua=$("$lua" "$here/heldout_loop.lua")
if [ "$(( (s_lua - s_adv) % 4294967296 ))" != 0 ]; then
  echo "heldout_loop: the engine's s ($s_adv) is not Lua's ($s_lua) modulo 2^32" >&2
  exit 1
fi
ours=$(best "${adv[@]}")
theirs=$(best "$lua" "$here/heldout_loop.lua")
awk -v a="$ours" -v l="$theirs" 'BEGIN {
  printf "adv    %.3f s\nlua5.4 %.3f s\nheld-out loop, whole process, Lua 5.4 time / adv time: %.2f (higher is faster)\n",
         a / 1e9, l / 1e9, l / a }'
