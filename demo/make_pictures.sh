#!/usr/bin/env bash
# Writes the demo's pictures into the folder given as $1: the title screen
# TITLE.tga (1280 x 720, a night sky with a moon and stars), the character
# CHARA_A.tga (calm) and CHARA_B.tga (smiling), 240 x 480, 32-bit with
# alpha, the title menu's buttons BTN_START, BTN_LOAD, BTN_CONFIG and
# BTN_QUIT, the config screen's CONFIG_PANEL, its BTN_BACK, slider KNOB and
# skip-unread and full-screen TOGGLE, the text window's BTN_WCONFIG,
# BTN_SKIP, BTN_AUTO, the favourite star BTN_FAV, the blinking MARK and
# the click-wait CLICK_ICON, her face FACE_SMILE.tga, the snow's FLAKE, the
# mouse pointer CURSOR.tga, the backlog rows' BTN_JUMP
# and the choice
# items' base SELECT_BASE.  A button is a strip of three cells (normal,
# under the mouse, pressed; 256 x 64 for the menus), a switch one of six
# (the same three looks off, then on), a choice base one of two 640 x 60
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

# The character, or with a scale and a height the top of her (the text
# window's face picture): each pixel is the one of the full-size picture it
# falls on.
picture() {  # $1 expression (a or b), $2 file, $3 scale (1), $4 rows of the full-size picture (480)
  LC_ALL=C awk -v face="$1" -v scale="${3:-1}" -v rows="${4:-480}" '
    function px(r, g, b, a) { printf "%c%c%c%c", b, g, r, a }
    function d2(x, y, cx, cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) }
    BEGIN {
      w = int(240 * scale); h = int(rows * scale)
      # Uncompressed true colour, 32 bits, 8 alpha bits, top row first.
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (oy = 0; oy < h; oy++) {
        y = int(oy / scale)
        for (ox = 0; ox < w; ox++) {
          x = int(ox / scale)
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

# The 5 x 7 pixel font of the labels, as awk statements: font[c] holds the
# seven rows of letter c.  A space (or any letter not here) is blank.
FONT='
  function fontinit() {
    font["A"] = "01110 10001 10001 11111 10001 10001 10001"
    font["B"] = "11110 10001 10001 11110 10001 10001 11110"
    font["C"] = "01110 10001 10000 10000 10000 10001 01110"
    font["D"] = "11110 10001 10001 10001 10001 10001 11110"
    font["E"] = "11111 10000 10000 11110 10000 10000 11111"
    font["F"] = "11111 10000 10000 11110 10000 10000 10000"
    font["G"] = "01110 10001 10000 10111 10001 10001 01111"
    font["I"] = "01110 00100 00100 00100 00100 00100 01110"
    font["J"] = "00111 00010 00010 00010 00010 10010 01100"
    font["K"] = "10001 10010 10100 11000 10100 10010 10001"
    font["L"] = "10000 10000 10000 10000 10000 10000 11111"
    font["M"] = "10001 11011 10101 10101 10001 10001 10001"
    font["N"] = "10001 11001 10101 10011 10001 10001 10001"
    font["O"] = "01110 10001 10001 10001 10001 10001 01110"
    font["P"] = "11110 10001 10001 11110 10000 10000 10000"
    font["Q"] = "01110 10001 10001 10001 10101 10010 01101"
    font["R"] = "11110 10001 10001 11110 10100 10010 10001"
    font["S"] = "01111 10000 10000 01110 00001 00001 11110"
    font["T"] = "11111 00100 00100 00100 00100 00100 00100"
    font["U"] = "10001 10001 10001 10001 10001 10001 01110"
    font["X"] = "10001 10001 01010 00100 01010 10001 10001"
  }
  # Whether pixel (gx, gy) of the text s at scale k is set; the letters
  # advance by 6 * k.
  function lit(s, k, gx, gy,   adv, row) {
    adv = 6 * k
    if (gx < 0 || gy < 0 || gy >= 7 * k || gx >= length(s) * adv - k || gx % adv >= 5 * k) return 0
    row = substr(font[substr(s, int(gx / adv) + 1, 1)], int(gy / k) * 6 + 1, 5)
    return row != "" && substr(row, int((gx % adv) / k) + 1, 1) == "1"
  }
'

# A strip of cells of w x h with rounded corners (radius 12, or 8 for
# cells under 40 pixels high; transparent outside), one look per cell:
# fill, border and label colours.  Three cells are normal, under the mouse
# and pressed; six add the same three looks switched on (a toggle's, or a
# skip or auto button's, "on" cells), with label2 on them.  A pressed look
# moves its label down and right by the scale.  The label is drawn in the
# font above, scaled by `scale`.
strip() {  # $1 label, $2 w, $3 h, $4 cells, $5 file, $6 scale (4), $7 label of the "on" cells ($1)
  LC_ALL=C awk -v label="$1" -v w="$2" -v ch="$3" -v cells="$4" -v scale="${6:-4}" -v label2="${7-$1}" '
    function px(r, g, b, a) { printf "%c%c%c%c", b, g, r, a }
    '"$FONT"'
    BEGIN {
      fontinit()
      # Looks: fill r g b a, border r g b, label r g b.
      look[0] = "30 40 84 210 150 170 220 220 226 240"
      look[1] = "64 84 156 235 255 210 90 255 244 210"
      look[2] = "18 26 58 245 255 210 90 232 200 140"
      look[3] = "196 150 40 240 255 230 150 40 28 16"
      look[4] = "236 190 70 250 255 250 200 50 36 20"
      look[5] = "150 110 24 250 255 230 150 30 20 10"
      rad = ch < 40 ? 8 : 12; r2 = rad * rad; in2 = (rad - 2) * (rad - 2)
      h = ch * cells
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (y = 0; y < h; y++) {
        c = int(y / ch); cy = y - c * ch
        split(look[c], v, " ")
        text = c >= 3 ? label2 : label
        lw = length(text) * 6 * scale - scale; lx = int((w - lw) / 2); ly = int((ch - 7 * scale) / 2)
        off = (c == 2 || c == 5) ? scale / 2 : 0
        for (x = 0; x < w; x++) {
          # Distance outside the rounded rectangle inset by the radius.
          dx = x < rad ? rad - x : (x > w - rad - 1 ? x - (w - rad - 1) : 0)
          dy = cy < rad ? rad - cy : (cy > ch - rad - 1 ? cy - (ch - rad - 1) : 0)
          d = dx * dx + dy * dy
          if (d > r2) { px(0, 0, 0, 0); continue }
          if (d > in2 || x < 2 || x >= w - 2 || cy < 2 || cy >= ch - 2) { px(v[5], v[6], v[7], 255); continue }
          if (lit(text, scale, x - lx - off, cy - ly - off)) px(v[8], v[9], v[10], 255)
          else px(v[1], v[2], v[3], v[4])
        }
      }
    }' >"$5.tmp"
  mv "$5.tmp" "$5"
}

# The config screen's panel, 1280 x 720 and transparent around it: a dark
# rounded panel with its title, the four setting names and the two slider
# tracks (600..1000 at the heights of the knobs).
panel() {  # $1 file
  LC_ALL=C awk '
    function px(r, g, b, a) { printf "%c%c%c%c", b, g, r, a }
    '"$FONT"'
    BEGIN {
      fontinit()
      w = 1280; h = 720
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      n = split("CONFIG 5 553 100|MUSIC 4 260 236|TEXT SPEED 4 260 336|SKIP UNREAD 4 260 436|FULL SCREEN 4 260 516", rows, "|")
      for (i = 1; i <= n; i++) {
        split(rows[i], f, " ")
        if (f[1] == "TEXT" || f[1] == "SKIP" || f[1] == "FULL") { t[i] = f[1] " " f[2]; k[i] = f[3]; tx[i] = f[4]; ty[i] = f[5] }
        else { t[i] = f[1]; k[i] = f[2]; tx[i] = f[3]; ty[i] = f[4] }
      }
      for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) {
          if (x < 220 || x >= 1060 || y < 60 || y >= 690) { px(0, 0, 0, 0); continue }
          dx = x < 236 ? 236 - x : (x > 1043 ? x - 1043 : 0)
          dy = y < 76 ? 76 - y : (y > 673 ? y - 673 : 0)
          d = dx * dx + dy * dy
          if (d > 256) { px(0, 0, 0, 0); continue }
          if (d > 196 || x < 222 || x >= 1058 || y < 62 || y >= 688) { px(150, 170, 220, 255); continue }
          on = 0
          for (i = 1; i <= n && !on; i++) on = lit(t[i], k[i], x - tx[i], y - ty[i])
          if (on) { px(230, 232, 244, 255); continue }
          # Slider tracks, with a tick every 100 pixels.
          if (x >= 600 && x <= 1000 && ((y >= 246 && y < 254) || (y >= 346 && y < 354))) { px(90, 110, 170, 255); continue }
          if (x >= 600 && x <= 1000 && (x - 600) % 100 < 2 && ((y >= 240 && y < 260) || (y >= 340 && y < 360))) {
            px(150, 170, 220, 255); continue
          }
          px(14, 20, 48, 235)
        }
      }
    }' >"$1.tmp"
  mv "$1.tmp" "$1"
}

# The text window's blinking marker: a 16 x 16 gold diamond.
marker() {  # $1 file
  LC_ALL=C awk '
    BEGIN {
      w = 16; h = 16
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) {
          d = (x < 8 ? 7.5 - x : x - 7.5) + (y < 8 ? 7.5 - y : y - 7.5)
          if (d <= 7) printf "%c%c%c%c", 80, 208, 255, 255
          else printf "%c%c%c%c", 0, 0, 0, 0
        }
      }
    }' >"$1.tmp"
  mv "$1.tmp" "$1"
}

# The mouse pointer, CURSOR.tga: a 32 x 32 white arrow with a dark edge,
# its tip at (2, 2).
pointer() {  # $1 file
  LC_ALL=C awk '
    BEGIN {
      w = 32; h = 32
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) {
          # Inside the arrow: right of its left edge, left of its slanted edge
          # (x - 2 <= (y - 2) * 0.6), above its foot, or the stem.
          dx = x - 2; dy = y - 2
          head = dx >= 0 && dy >= 0 && dy < 20 && dx <= dy * 0.6
          stem = dy >= 14 && dy < 26 && dx >= 0.5 * (dy - 14) + 3 && dx <= 0.5 * (dy - 14) + 7
          edge = dx >= -1 && dy >= -1 && dy < 21 && dx <= dy * 0.6 + 1.5
          edge = edge || (dy >= 13 && dy < 27 && dx >= 0.5 * (dy - 14) + 2 && dx <= 0.5 * (dy - 14) + 8.5)
          if (head || stem) printf "%c%c%c%c", 255, 255, 255, 255
          else if (edge) printf "%c%c%c%c", 60, 30, 20, 255
          else printf "%c%c%c%c", 0, 0, 0, 0
        }
      }
    }' >"$1.tmp"
  mv "$1.tmp" "$1"
}

# The text window's favourite button BTN_FAV: a five-pointed star in six
# 32 x 32 cells, one under the other: dark blue (normal, under the mouse,
# pressed), then gold for a line kept (the same three).  A point is inside
# the star when it lies nearer the middle than the star's edge on the ray
# through it, the edge running from a tip (radius 15) to the next inner
# corner (radius 6) in each fifth of the circle.
star() {  # $1 file
  LC_ALL=C awk '
    function edge(phi, R, r,   ax, ay, bx, by, dx, dy) {
      ax = R; ay = 0; bx = r * cos(0.6283185); by = r * sin(0.6283185)
      dx = bx - ax; dy = by - ay
      return (ax * dy - ay * dx) / (cos(phi) * dy - sin(phi) * dx)
    }
    BEGIN {
      w = 32; ch = 32; h = ch * 6
      split("30 40 84|64 84 156|18 26 58|236 190 70|255 214 110|196 150 40", fill, "|")
      split("150 170 220|255 210 90|255 210 90|255 250 200|255 255 230|255 230 150", rim, "|")
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (y = 0; y < h; y++) {
        c = int(y / ch); split(fill[c + 1], f, " "); split(rim[c + 1], e, " ")
        for (x = 0; x < w; x++) {
          dx = x - 15.5; dy = y - c * ch - 16.5; d = sqrt(dx * dx + dy * dy)
          # The angle from straight up, folded into one half of a fifth.
          a = atan2(dx, -dy); if (a < 0) a += 6.2831853
          a = a - int(a / 1.2566371) * 1.2566371; if (a > 0.6283185) a = 1.2566371 - a
          if (d <= edge(a, 12.5, 5)) printf "%c%c%c%c", f[3], f[2], f[1], 255
          else if (d <= edge(a, 15, 6.5)) printf "%c%c%c%c", e[3], e[2], e[1], 255
          else printf "%c%c%c%c", 0, 0, 0, 0
        }
      }
    }' >"$1.tmp"
  mv "$1.tmp" "$1"
}

# The snowflakes: three soft white dots side by side in 8 x 8 cells, large,
# middle and small; the snow gives each depth of its flakes one cell.
flakes() {  # $1 file
  LC_ALL=C awk '
    BEGIN {
      w = 24; h = 8
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      split("3.6 2.6 1.6", radius, " ")
      for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) {
          c = int(x / 8); d = sqrt((x % 8 - 3.5) ^ 2 + (y - 3.5) ^ 2)
          a = d <= radius[c + 1] - 1 ? 255 : (d <= radius[c + 1] ? 140 : 0)
          printf "%c%c%c%c", 255, 255, 255, a
        }
      }
    }' >"$1.tmp"
  mv "$1.tmp" "$1"
}

# The click-wait cursor: a gold triangle pointing down, in two 24 x 24
# cells side by side, bright and dim; the text window steps through them
# while a message waits, so it blinks.
click_icon() {  # $1 file
  LC_ALL=C awk '
    BEGIN {
      w = 48; h = 24
      printf "%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0
      printf "%c%c%c%c%c%c", w % 256, int(w / 256), h % 256, int(h / 256), 32, 40
      for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) {
          cx = x % 24; a = x < 24 ? 255 : 110
          # Rows 6..17 narrow from 16 pixels to a point.
          half = (18 - y) * 8 / 12
          if (y >= 6 && y < 18 && cx - 11.5 <= half && 11.5 - cx <= half) printf "%c%c%c%c", 80, 208, 255, a
          else printf "%c%c%c%c", 0, 0, 0, 0
        }
      }
    }' >"$1.tmp"
  mv "$1.tmp" "$1"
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
# Her face beside the text window: the top of the smiling picture at half size.
picture b "$out/FACE_SMILE.tga" 0.5 220
flakes "$out/FLAKE.tga"
"$advpgd" "$out/FLAKE.tga" "$out/FLAKE.pgd" 8 8
rm "$out/FLAKE.tga"
# A strip as ".pgd" with its cell size.
pgd() {  # $1 name, $2 w, $3 h, then strip's label arguments
  local name=$1 w=$2 h=$3 cells=$4
  shift 4
  strip "${1-}" "$w" "$h" "$cells" "$out/$name.tga" "${@:2}"
  "$advpgd" "$out/$name.tga" "$out/$name.pgd" "$w" "$h"
  rm "$out/$name.tga"
}
for b in START LOAD CONFIG QUIT BACK; do pgd "BTN_$b" 256 64 3 "$b"; done
pgd SELECT_BASE 640 60 2 ""
# The config screen: a slider knob, the skip-unread switch (OFF / ON).
pgd KNOB 32 48 3 ""
pgd TOGGLE 160 56 6 OFF 4 ON
# The text window's skip and auto buttons: lit while their mode is on.
pgd BTN_SKIP 96 32 6 SKIP 2
pgd BTN_AUTO 96 32 6 AUTO 2
pgd BTN_WCONFIG 96 32 3 CONFIG 2
# The backlog rows' jump button.
pgd BTN_JUMP 96 32 3 JUMP 2
panel "$out/CONFIG_PANEL.tga"
marker "$out/MARK.tga"
pointer "$out/CURSOR.tga"
star "$out/BTN_FAV.tga"
"$advpgd" "$out/BTN_FAV.tga" "$out/BTN_FAV.pgd" 32 32
rm "$out/BTN_FAV.tga"
click_icon "$out/CLICK_ICON.tga"
"$advpgd" "$out/CLICK_ICON.tga" "$out/CLICK_ICON.pgd" 24 24
rm "$out/CLICK_ICON.tga"
