#!/usr/bin/env bash
# Makes the demo's two movies with the ffmpeg command, from the title
# picture drawn by make_pictures.sh ($1), generated pictures and a generated
# tone, into the game folder ($2):
#
#   OP.mpg      1280 x 720 MPEG-1, 30 fps, 3 s: the night sky fading in from
#               black and out again, over a soft C (523 Hz, MP2, 48 kHz)
#   LOOPMV.mpg  320 x 180 MPEG-1, 30 fps, 2 s, no sound: a warm glow on
#               black that swells and fades once, to loop over the moon
#
# Bit-exact, so every build makes the same bytes.
set -euo pipefail
title="${1:?usage: make_movies.sh TITLE.tga GAME_FOLDER}"
out="${2:?usage: make_movies.sh TITLE.tga GAME_FOLDER}"
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -y -fflags +bitexact)
"${ff[@]}" -loop 1 -framerate 30 -t 3 -i "$title" -f lavfi -i "sine=frequency=523:sample_rate=48000:duration=3" \
  -vf "fade=t=in:st=0:d=1,fade=t=out:st=2.2:d=0.8,format=yuv420p" \
  -af "volume=0.25,afade=t=in:d=0.5,afade=t=out:st=2.2:d=0.8" \
  -c:v mpeg1video -q:v 3 -g 15 -c:a mp2 -b:a 128k -flags +bitexact -shortest "$out/OP.mpg.tmp.mpg"
mv "$out/OP.mpg.tmp.mpg" "$out/OP.mpg"
# The glow: black, with a soft warm halo about the middle that swells and
# fades once in the two seconds; added over the moon of the title (whose
# middle lies at 960, 180), black adds nothing.
glow='exp(-((X-160)*(X-160)+(Y-90)*(Y-90))/5000)*(0.5-0.5*cos(2*PI*T/2))'
"${ff[@]}" -f lavfi -i "color=black:size=320x180:rate=30:duration=2" \
  -vf "format=yuv420p,geq=lum='16+90*$glow':cb='128-14*$glow':cr='128+10*$glow'" \
  -an -c:v mpeg1video -q:v 2 -g 15 -flags +bitexact "$out/LOOPMV.mpg.tmp.mpg"
mv "$out/LOOPMV.mpg.tmp.mpg" "$out/LOOPMV.mpg"
