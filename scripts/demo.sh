#!/usr/bin/env bash
# Sets up, builds and runs the demo game headless, writing a few frames as
# screenshots into build/demo-shots and what it plays into
# build/demo-sound.wav.  Extra arguments go to adv.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh" "$build" >&2
"$root/demo/make_pictures.sh" "$build/demo"

shots="$build/demo-shots"
mkdir -p "$shots"
# Frame numbers at 60 frames a second, counted from the first frame (0).
frames=(24:1-fade-in 80:2-calm 150:3-smile 180:4-wipe 265:5-fade-out 320:6-message 355:7-last-message)
args=()
for f in "${frames[@]}"; do
  args+=(--screenshot "${f%%:*}:$shots/${f#*:}.png")
done
echo "demo: screenshots go to $shots, the sound to $build/demo-sound.wav" >&2
exec "$build/src/adv" --headless --game "$build/demo" --input "$root/demo/input.txt" "${args[@]}" \
  --sound-wav "$build/demo-sound.wav" "$@"
