#!/usr/bin/env bash
# Sets up, builds and runs the demo game headless.  Extra arguments go to adv.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh" "$build" >&2
exec "$build/src/adv" --headless --game "$build/demo" "$@"
