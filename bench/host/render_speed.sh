#!/usr/bin/env bash
# How fast trevo renders: a 60 s track (an MP3 at 48 kHz, so decoding and
# resampling both do real work) to 1280x720 at 30 fps with x264 veryfast.
# Prints trevo's own timing totals and the speed as a multiple of real time.
#
#   bench/host/render_speed.sh [path/to/trevo] [extra trevo options...]
#
# The default program is the release build's, build/release/bin/trevo.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
trevo="${1:-$root/build/release/bin/trevo}"
shift || true
if [ ! -x "$trevo" ]; then
  echo "render_speed: no trevo at $trevo (build the release preset first)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Music-like: a chord whose notes swell, a kick every half second, noise hats.
ffmpeg -v error -f lavfi -i "aevalsrc=exprs=\
0.25*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*0.25*t))+\
0.15*sin(2*PI*277.2*t)+0.12*sin(2*PI*329.6*t)+\
0.5*sin(2*PI*55*t)*exp(-12*mod(t\,0.5))+\
0.08*(random(0)-0.5)*exp(-40*mod(t+0.25\,0.5))\
:s=48000:d=60" -ac 2 -c:a libmp3lame -b:a 192k "$work/track.mp3"

echo "render_speed: $(nproc) cores; $("$trevo" --version)"
/usr/bin/time -f "render_speed: wall %e s, user %U s, system %S s, peak memory %M KiB" \
  "$trevo" render "$work/track.mp3" -o "$work/out.mp4" \
  --size 1280x720 --fps 30 --preset veryfast --timings --quiet "$@"

frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
  -of csv=p=0 "$work/out.mp4")
echo "render_speed: output holds $frames video frames ($(du -h "$work/out.mp4" | cut -f1))"
