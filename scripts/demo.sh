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
frames=(45:01-opening-movie 165:02-title 197:03-config 239:04-config-changed 325:05-fade-in 361:06-calm
        431:07-smile 485:08-wipe 647:09-link-note 663:10-flash 672:11-shake 726:12-snow 793:13-message
        824:14-config-in-play 887:15-choice 953:16-backlog 1039:17-jumped-back 1096:18-favourite
        1243:19-moon-auto 1411:20-flashback 1681:21-back-to-the-save 1816:22-loaded-message
        1846:23-choice-by-keys 1874:24-star-table 1951:25-fade-out)
for f in "${frames[@]}"; do
  args+=(--screenshot "${f%%:*}:$out/${f#*:}.png")
done
"$build/src/adv" --headless --frames 0 --game "$game" --save "$save" --input "$root/demo/input.txt" \
  "${args[@]}" --sound-wav "$out/demo-sound.wav" --log "$out/demo.log" "$@"
echo "demo: played to its end; ${#frames[@]} screenshots, the sound (demo-sound.wav) and the log (demo.log) are in $out" >&2
