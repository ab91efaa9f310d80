#!/usr/bin/env bash
# Writes the demo's pictures into the folder given as $1: the title screen
# TITLE.tga (1280 x 720, a night sky with a moon and stars) and the
# character CHARA_A.tga (calm) and CHARA_B.tga (smiling), 240 x 480, 32-bit
# with alpha.  Drawn here rather than kept as binary files; needs only awk.
# The build packs them into graphic.pac.
set -euo pipefail
out="${1:?usage: make_pictures.sh GAME_FOLDER}"
mkdir -p "$out"

picture() {  # $1 expression (a or b), $2 file
  LC_ALL=C awk -v face="$1" '
    function px(r, g, b, a) { printf "%c%c%c%c", b, g, r, a }
    function d2(x, y, cx, cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) }
    BEGIN {
      w = 240; h = 480
      # Uncompressed true colour, 32 bits, 8 alpha bits, top row first.
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) {
          r = 0; g = 0; b = 0; a = 0
          half = 44 + (y - 176) / 4
          if (y >= 176 && x >= 120 - half && x < 120 + half) { r = 190; g = 60; b = 90; a = 255 }
          if (y >= 150 && y < 176 && x >= 106 && x < 134) { r = 240; g = 200; b = 170; a = 255 }
          if (d2(x, y, 120, 88) <= 74 * 74) { r = 80; g = 46; b = 34; a = 255 }
          if (d2(x, y, 120, 106) <= 62 * 62) { r = 248; g = 214; b = 184; a = 255 }
          if (face == "a") {
            if (d2(x, y, 98, 102) <= 49 || d2(x, y, 142, 102) <= 49) { r = 40; g = 30; b = 50 }
            if (y >= 130 && y < 134 && x >= 110 && x < 130) { r = 180; g = 80; b = 80 }
          } else {
            e1 = d2(x, y, 98, 108); e2 = d2(x, y, 142, 108)
            if (y < 106 && ((e1 >= 36 && e1 <= 81) || (e2 >= 36 && e2 <= 81))) { r = 40; g = 30; b = 50 }
            m = d2(x, y, 120, 118)
            if (y > 124 && m >= 196 && m <= 289) { r = 180; g = 80; b = 80 }
            if (d2(x, y, 88, 124) <= 64 || d2(x, y, 152, 124) <= 64) { r = 250; g = 170; b = 170 }
          }
          px(r, g, b, a)
        }
      }
    }' >"$2.tmp"
  mv "$2.tmp" "$2"
}

title() {  # $1 file
  LC_ALL=C awk '
    function px(r, g, b) { printf "%c%c%c%c", b, g, r, 255 }
    BEGIN {
      w = 1280; h = 720
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      # Stars from a fixed linear congruential sequence: the same sky every build.
      seed = 12345
      for (i = 0; i < 420; i++) {
        seed = (seed * 1103515245 + 12345) % 2147483648; sx = seed % w
        seed = (seed * 1103515245 + 12345) % 2147483648; sy = seed % int(h * 0.8)
        seed = (seed * 1103515245 + 12345) % 2147483648
        star[sy * w + sx] = 120 + seed % 136
      }
      for (y = 0; y < h; y++) {
        # Deep blue at the top to violet near the horizon.
        r0 = int(10 + 50 * y / h); g0 = int(12 + 14 * y / h); b0 = int(40 + 50 * y / h)
        for (x = 0; x < w; x++) {
          r = r0; g = g0; b = b0
          k = y * w + x
          if (k in star) { r = star[k]; g = star[k]; b = int(star[k] * 0.9) + 20 }
          # A crescent: a disc with a shifted disc cut out of it.
          dx = x - 960; dy = y - 180
          if (dx * dx + dy * dy <= 6400) {
            ex = x - 990; ey = y - 165
            if (ex * ex + ey * ey > 5600) { r = 250; g = 236; b = 180 }
          }
          # Dark hills along the bottom.
          if (y > 600 + 40 * sin(x / 170.0) + 20 * sin(x / 53.0)) { r = 8; g = 10; b = 22 }
          px(r, g, b)
        }
      }
    }' >"$1.tmp"
  mv "$1.tmp" "$1"
}

title "$out/TITLE.tga"
picture a "$out/CHARA_A.tga"
picture b "$out/CHARA_B.tga"
