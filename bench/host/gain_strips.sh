#!/usr/bin/env bash
# Pictures of what the gain does: for the demo and two generated signals of
# very different level (beat, near full scale; pad, about -40 dBFS), a strip
# of one frame a second under --gain 1 (top), --gain auto (the track gain,
# as for any file) and --gain follow (the follower, as for live input), and
# a quiet and a loud frame side by side. Writes docs/gain-*.png and prints the
# gain report for the same inputs.
#
#   bench/host/gain_strips.sh [build folder]     (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
trevo="$build/bin/trevo"
report="$build/bench/host/gain_report"
for tool in "$trevo" "$report"; do
  if [ ! -x "$tool" ]; then
    echo "gain_strips: no $tool (build the release preset first)" >&2
    exit 1
  fi
done
command -v montage >/dev/null || { echo "gain_strips: needs ImageMagick's montage" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$report" --wav beat "$work/beat.wav"
"$report" --wav pad "$work/pad.wav"

# frames NAME INPUT GAIN: PNG frames of INPUT (empty: the demo) at 30 fps.
frames() {
  mkdir -p "$work/$1-$3"
  local input=()
  [ -n "$2" ] && input=("$2")
  "$trevo" render "${input[@]}" -o "$work/$1-$3/f%04d.png" --size 320x180 --gain "$3" --quiet -y
}

# One frame a second (the middle of each second) from 5 s to 15 s: the
# beat's breakdown (8 to 12 s) lies inside.
strip() {
  local name=$1 gain=$2 files=()
  for f in "$work/$name-$gain"/f*.png; do
    local n=$((10#$(basename "$f" .png | tr -dc 0-9)))
    if [ $((n % 30)) -eq 15 ] && [ "$n" -gt 150 ] && [ "$n" -lt 450 ]; then files+=("$f"); fi
  done
  montage "${files[@]}" -tile 10x -geometry 128x72+1+1 -background '#202020' "$work/$name-$gain-strip.png"
}

# Fewer colours keep the checked-in pictures small.
shrink() {
  convert "$1" +dither -colors 64 -strip -define png:compression-level=9 "$1"
}

for name in demo beat pad; do
  input=""
  [ "$name" != demo ] && input="$work/$name.wav"
  for gain in 1 auto follow; do
    frames "$name" "$input" "$gain"
    strip "$name" "$gain"
  done
  montage -label "--gain 1" "$work/$name-1-strip.png" -label "--gain auto" "$work/$name-auto-strip.png" \
    -label "--gain follow" "$work/$name-follow-strip.png" -tile 1x -geometry +0+4 -font DejaVu-Sans -pointsize 14 -fill '#dddddd' -background '#202020' "$root/docs/gain-$name.png"
  shrink "$root/docs/gain-$name.png"
done

# Quiet against loud: the pad and the beat at the same moment (15.5 s), each
# under gain 1 and auto.
at=0465
montage -label "pad (-40 dBFS), --gain 1" "$work/pad-1/f$at.png" -label "beat (-1 dBFS peaks), --gain 1" \
  "$work/beat-1/f$at.png" -label "pad, --gain auto" "$work/pad-auto/f$at.png" -label "beat, --gain auto" \
  "$work/beat-auto/f$at.png" -tile 2x -geometry +2+2 -font DejaVu-Sans -pointsize 14 -fill '#dddddd' -background '#202020' \
  "$root/docs/gain-quiet-loud.png"
shrink "$root/docs/gain-quiet-loud.png"

echo "gain_strips: wrote docs/gain-demo.png, docs/gain-beat.png, docs/gain-pad.png, docs/gain-quiet-loud.png"
"$report" demo beat pad
