#!/usr/bin/env bash
# Sets up, builds and runs every test suite.  The build folder and extra
# CMake arguments may be given, e.g. scripts/test.sh build-asan -DADV_SANITIZE=ON
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
"$root/scripts/setup.sh" "$build" "$@"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
