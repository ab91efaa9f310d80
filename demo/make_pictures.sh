#!/usr/bin/env bash
# Writes the demo's pictures into the folder given as $1: the title screen
# TITLE.tga (1280 x 720, a night sky with a moon and stars), the character
# CHARA_A.tga (calm) and CHARA_B.tga (smiling), 240 x 480, 32-bit with
# alpha, the title menu's buttons BTN_START, BTN_LOAD and BTN_QUIT and the
# choice items' base SELECT_BASE.  A button is a strip of three 256 x 64
# cells (normal, under the mouse, pressed), a choice base one of two 640 x 60
# cells (normal, under the mouse), and the wipe mask MASK_WIPE.tga (1280 x
# 720 grey, bright at the left: the order in which a mask wipe reveals a
# picture, with a wavy edge); advpgd ($2) stores the strips as ".pgd" with
# that cell size, so that one cell shows at a time.  Drawn here rather than
# kept as binary files; needs only awk.  The build packs them into
# graphic.pac.
set -euo pipefail
out="${1:?usage: make_pictures.sh GAME_FOLDER ADVPGD}"
advpgd="${2:?usage: make_pictures.sh GAME_FOLDER ADVPGD}"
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

# A strip of cells of w x h with rounded corners (radius 12, transparent
# outside), one look per cell: fill, border and label colours; the pressed
# look moves its label 2 pixels down and right.  The label is drawn in a
# 5 x 7 pixel font scaled by 4.
strip() {  # $1 label (letters of the font below, or empty), $2 w, $3 h, $4 cells, $5 file
  LC_ALL=C awk -v label="$1" -v w="$2" -v ch="$3" -v cells="$4" '
    function px(r, g, b, a) { printf "%c%c%c%c", b, g, r, a }
    BEGIN {
      font["S"] = "01111 10000 10000 01110 00001 00001 11110"
      font["T"] = "11111 00100 00100 00100 00100 00100 00100"
      font["A"] = "01110 10001 10001 11111 10001 10001 10001"
      font["R"] = "11110 10001 10001 11110 10100 10010 10001"
      font["L"] = "10000 10000 10000 10000 10000 10000 11111"
      font["O"] = "01110 10001 10001 10001 10001 10001 01110"
      font["D"] = "11110 10001 10001 10001 10001 10001 11110"
      font["Q"] = "01110 10001 10001 10001 10101 10010 01101"
      font["U"] = "10001 10001 10001 10001 10001 10001 01110"
      font["I"] = "01110 00100 00100 00100 00100 00100 01110"
      # Looks: fill r g b a, border r g b, label r g b.
      look[0] = "30 40 84 210 150 170 220 220 226 240"
      look[1] = "64 84 156 235 255 210 90 255 244 210"
      look[2] = "18 26 58 245 255 210 90 232 200 140"
      n = length(label); scale = 4; adv = 6 * scale
      lw = n * adv - scale; lx = int((w - lw) / 2); ly = int((ch - 7 * scale) / 2)
      h = ch * cells
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (y = 0; y < h; y++) {
        c = int(y / ch); cy = y - c * ch
        split(look[c], v, " ")
        off = c == 2 ? 2 : 0
        for (x = 0; x < w; x++) {
          # Distance outside the rounded rectangle inset by the radius.
          dx = x < 12 ? 12 - x : (x > w - 13 ? x - (w - 13) : 0)
          dy = cy < 12 ? 12 - cy : (cy > ch - 13 ? cy - (ch - 13) : 0)
          d = dx * dx + dy * dy
          if (d > 144) { px(0, 0, 0, 0); continue }
          if (d > 100 || x < 2 || x >= w - 2 || cy < 2 || cy >= ch - 2) { px(v[5], v[6], v[7], 255); continue }
          gx = x - lx - off; gy = cy - ly - off
          on = 0
          if (gx >= 0 && gy >= 0 && gx < lw && gy < 7 * scale && gx % adv < 5 * scale) {
            row = substr(font[substr(label, int(gx / adv) + 1, 1)], int(gy / scale) * 6 + 1, 5)
            on = substr(row, int((gx % adv) / scale) + 1, 1) == "1"
          }
          if (on) px(v[8], v[9], v[10], 255)
          else px(v[1], v[2], v[3], v[4])
        }
      }
    }' >"$5.tmp"
  mv "$5.tmp" "$5"
}

mask() {  # $1 file
  LC_ALL=C awk '
    BEGIN {
      w = 1280; h = 720
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (y = 0; y < h; y++) {
        wave = 40 * sin(y / 37.0) + 18 * sin(y / 11.0)
        for (x = 0; x < w; x++) {
          v = int(255 - 255 * (x + wave + 60) / (w + 120))
          if (v < 0) v = 0
          if (v > 255) v = 255
          printf "%c%c%c%c", v, v, v, 255
        }
      }
    }' >"$1.tmp"
  mv "$1.tmp" "$1"
}

title "$out/TITLE.tga"
mask "$out/MASK_WIPE.tga"
picture a "$out/CHARA_A.tga"
picture b "$out/CHARA_B.tga"
for b in START LOAD QUIT; do
  strip "$b" 256 64 3 "$out/BTN_$b.tga"
  "$advpgd" "$out/BTN_$b.tga" "$out/BTN_$b.pgd" 256 64
  rm "$out/BTN_$b.tga"
done
strip "" 640 60 2 "$out/SELECT_BASE.tga"
"$advpgd" "$out/SELECT_BASE.tga" "$out/SELECT_BASE.pgd" 640 60
rm "$out/SELECT_BASE.tga"
