#!/usr/bin/env bash
# Makes the movie fixtures the tests and benchmarks play, with the ffmpeg
# command, from generated pictures (the lavfi test pattern, which shows a
# frame counter and moving parts) and a generated tone:
#
#   scripts/make_test_movies.sh OUT_DIR
#
#   movie60.mpg     160x120 MPEG-1, 60 fps, exactly 1 s, with a 1 s 440 Hz tone (MP2, 48 kHz)
#   movie60-NNN.png source pictures 0, 1, 30, 31, 58 and 59 of movie60.mpg (what its frames must look like)
#   clip.wmv        160x120 WMV2 in ASF, 30 fps, 0.5 s, no sound
#   silent.mpg      160x120 MPEG-1, 30 fps, 0.5 s, no sound
#   tone.mpg        an MPEG program stream with sound only
#   hd.mpg          1280x720 MPEG-1, 30 fps, 1 s (the decode benchmark)
#   narrow.mpg      34x30 MPEG-1, 30 fps, 0.2 s, and narrow-000.png its first source picture
set -euo pipefail
out="$1"
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -y -fflags +bitexact)
pattern() { echo "testsrc2=size=$1:rate=$2:duration=$3"; }

"${ff[@]}" -f lavfi -i "$(pattern 160x120 60 1)" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" \
  -c:v mpeg1video -q:v 2 -g 12 -c:a mp2 -b:a 192k -flags +bitexact "$out/movie60.mpg"
for n in 000 001 030 031 058 059; do
  "${ff[@]}" -f lavfi -i "$(pattern 160x120 60 1)" -vf "select=eq(n\,$((10#$n)))" -frames:v 1 -flags +bitexact \
    "$out/movie60-$n.png"
done
"${ff[@]}" -f lavfi -i "$(pattern 160x120 30 0.5)" -c:v wmv2 -q:v 2 -flags +bitexact "$out/clip.wmv"
"${ff[@]}" -f lavfi -i "$(pattern 160x120 30 0.5)" -c:v mpeg1video -q:v 2 -flags +bitexact "$out/silent.mpg"
"${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" -c:a mp2 -flags +bitexact \
  -f mpeg "$out/tone.mpg"
"${ff[@]}" -f lavfi -i "$(pattern 1280x720 30 1)" -c:v mpeg1video -q:v 3 -g 15 -flags +bitexact "$out/hd.mpg"
"${ff[@]}" -f lavfi -i "$(pattern 34x30 30 0.2)" -c:v mpeg1video -q:v 2 -flags +bitexact "$out/narrow.mpg"
"${ff[@]}" -f lavfi -i "$(pattern 34x30 30 0.2)" -frames:v 1 -flags +bitexact "$out/narrow-000.png"
