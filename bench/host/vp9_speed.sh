#!/usr/bin/env bash
# How fast trevo renders .webm (VP9 + Opus) on four cores: a 30 s track to
# 1280x720 at 30 fps, pinned with taskset to CPUs 0-3, at the default speed
# and at each --preset from 4 to 8, beside .mp4 (x264 medium) for scale.
# Prints, per run, the speed as a multiple of real time, CPU time and size.
#
#   bench/host/vp9_speed.sh [path/to/trevo]
#
# The default program is the release build's, build/release/bin/trevo. On a
# busy machine the figures vary by 20 % or more: run it twice.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
trevo="${1:-$root/build/release/bin/trevo}"
if [ ! -x "$trevo" ]; then
  echo "vp9_speed: no trevo at $trevo (build the release preset first)" >&2
  exit 1
fi
if [ "$(nproc --all)" -lt 4 ]; then
  echo "vp9_speed: needs at least 4 CPUs" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seconds=30
ffmpeg -v error -f lavfi -i "aevalsrc=exprs=\
0.25*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*0.25*t))+\
0.5*sin(2*PI*55*t)*exp(-12*mod(t\,0.5))\
:s=44100:d=$seconds" -ac 2 "$work/track.wav"

echo "vp9_speed: $("$trevo" --version), ${seconds} s of 1280x720 at 30 fps on CPUs 0-3"
run() {
  local label="$1" out="$2"
  shift 2
  local times
  times=$( { /usr/bin/time -f "%e %U %S" taskset -c 0-3 "$trevo" render "$work/track.wav" -o "$work/$out" \
    --size 1280x720 --fps 30 --quiet -y "$@" 2>&1 >/dev/null; } | tail -1)
  read -r wall user sys <<<"$times"
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v d="$seconds" -v b="$(stat -c %s "$work/$out")" \
    'BEGIN { printf "  %-22s %5.2fx real time  wall %6.2f s  cpu %6.2f s  %6.2f MB\n", l, d / w, w, u + s, b / 1e6 }'
}
run ".webm default" out.webm
for speed in 4 5 6 7 8; do run ".webm --preset $speed" out.webm --preset "$speed"; done
run ".mp4 default" out.mp4
