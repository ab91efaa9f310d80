#!/usr/bin/env bash
# Sets up, builds and runs every test suite.  The build folder and extra
# CMake arguments may be given, e.g. scripts/test.sh build-asan -DADV_SANITIZE=ON
# The build's and the suites' wall times go to stderr.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
start=$SECONDS
"$root/scripts/setup.sh" "$build" "$@"
built=$SECONDS
echo "test: set up and built $build in $((built - start)) s" >&2
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
echo "test: the suites ran in $((SECONDS - built)) s" >&2
