#!/usr/bin/env bash
# Sets up, builds what the demo needs (the engine, its tools and the game
# folder; no test suite or benchmark) and plays the demo game.
#
# With a display ($DISPLAY or $WAYLAND_DISPLAY) it opens the game's window:
# click to go on, close the window to quit.  Without one (or with
# --headless) it plays the game headless to its end, clicking through with
# demo/input.txt, and writes a few frames as PNG files and everything it
# plays as a WAV file into build/demo-out.
# Arguments after --headless / --window go to adv.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

mode=""
case "${1:-}" in
  --headless | --window) mode="$1"; shift ;;
esac
if [ -z "$mode" ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then mode=--window; else mode=--headless; fi
fi

# Only what the demo needs: the engine, the tools that make the game folder
# and the game folder itself (scripts/test.sh builds the rest).
"$root/scripts/setup.sh" --target adv --target advasm --target advpack --target advpgd --target demosound \
  --target adv_demo_game "$build" >&2
game="$build/demo"

if [ "$mode" = --window ]; then
  echo "demo: playing $game in a window" >&2
  exec "$build/src/adv" --window --game "$game" "$@"
fi

out="$build/demo-out"
rm -rf "$out"
mkdir -p "$out"
# A fresh save folder each time, so every run is the first one: the same
# frames and the same sound.
save="$out/save"
# Frame numbers at 60 frames a second, counted from the first frame (0).
frames=(45:01-opening-movie 165:02-title 197:03-config 239:04-config-changed 335:05-name-box
        370:06-name-said 401:07-fade-in 437:08-calm 507:09-smile 561:10-wipe 723:11-link-note 739:12-flash 748:13-shake 802:14-snow 869:15-message
        900:16-config-in-play 963:17-choice 1029:18-backlog 1115:19-jumped-back 1172:20-favourite
        1319:21-moon-auto 1487:22-flashback 1757:23-back-to-the-save 1892:24-loaded-message
        1922:25-choice-by-keys 1950:26-star-table 2027:27-fade-out 2180:28-glossary)
for f in "${frames[@]}"; do
  args+=(--screenshot "${f%%:*}:$out/${f#*:}.png")
done
"$build/src/adv" --headless --frames 0 --game "$game" --save "$save" --input "$root/demo/input.txt" \
  "${args[@]}" --sound-wav "$out/demo-sound.wav" --log "$out/demo.log" "$@"
echo "demo: played to its end; ${#frames[@]} screenshots, the sound (demo-sound.wav) and the log (demo.log) are in $out" >&2
