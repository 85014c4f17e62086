#!/usr/bin/env bash
# GStreamer's own visualisers beside trevovis, each alone in the same
# pipeline: 20 s of a swelling chord from a WAV file (wavparse) or from
# audiotestsrc (1,024-sample buffers), drawn at SIZE and 30/1 fps caps into
# fakesink sync=false, so each runs as fast as it can. Prints, for each, the
# frames it emitted (20 s at 30/s is 600), the wall time of the whole run
# and its time per frame beyond the same pipeline without a visualiser
# (start-up, reading and converting the audio), as medians of ROUNDS
# rounds, interleaved.
#
#   bench/host/gst_visualisers.sh [BUILD_DIR]     (default build/release)
#   ROUNDS=5 SIZE=1920x1080 bench/host/gst_visualisers.sh
#
# The scopes are in gstreamer1.0-plugins-bad, goom in -good.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
rounds=${ROUNDS:-3}
size=${SIZE:-1920x1080}
width=${size%x*}
height=${size#*x}

export GST_PLUGIN_PATH=$build/lib
export TREVO_MODULE=$build/bin/trevo.svp
for element in trevovis goom synaescope spacescope spectrascope wavescope; do
  gst-inspect-1.0 "$element" >/dev/null 2>&1 || {
    echo "gst_visualisers: no GStreamer element $element (build trevo, or install gstreamer1.0-plugins-good and -bad)" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi \
  -i "aevalsrc=0.6*sin(2*PI*110*t)*(0.5+0.5*sin(2*PI*0.5*t))+0.3*sin(2*PI*660*t)|0.4*sin(2*PI*165*t):s=44100:d=20" \
  "$work/song.wav"

declare -A sources=(
  [wav]="filesrc location=$work/song.wav ! wavparse"
  [test]="audiotestsrc num-buffers=862 samplesperbuffer=1024 wave=sine freq=220 volume=0.6"
)
visualisers=("trevovis" "trevovis trails=0.9" goom synaescope spacescope spectrascope wavescope)

# The pipeline without a visualiser: prints its seconds.
baseline() {
  local start end
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  gst-launch-1.0 -q $1 ! audioconvert ! audioresample ! fakesink sync=false
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# One run: prints "frames seconds".
run() {
  local start end frames
  start=$(date +%s.%N)
  # -v prints fakesink's last-message once per buffer it takes.
  # shellcheck disable=SC2086
  frames=$(gst-launch-1.0 -v $1 ! audioconvert ! audioresample ! $2 \
    ! "video/x-raw,width=$width,height=$height,framerate=30/1" ! fakesink sync=false silent=false 2>&1 |
    grep -c 'chain   \*\*\*' || true)
  end=$(date +%s.%N)
  echo "$frames $(echo "$end - $start" | bc -l)"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for ((r = 1; r <= rounds; ++r)); do
  for source in wav test; do
    echo "$source|$(baseline "${sources[$source]}")" >>"$work/baselines"
    for v in "${visualisers[@]}"; do
      echo "$source|$v|$(run "${sources[$source]}" "$v")" >>"$work/runs"
    done
  done
done

echo "$size, 20 s of audio, medians of $rounds rounds, $(nproc) processors"
printf '%-6s %-20s %8s %8s %12s\n' source visualiser frames "s in all" "ms a frame"
for source in wav test; do
  base=$(grep -F "$source|" "$work/baselines" | cut -d'|' -f2 | median)
  printf '%-6s %-20s %8s %8.2f\n' "$source" "(none)" "" "$base"
  for v in "${visualisers[@]}"; do
    grep -F "$source|$v|" "$work/runs" | cut -d'|' -f3 >"$work/one"
    frames=$(cut -d' ' -f1 "$work/one" | median)
    seconds=$(cut -d' ' -f2 "$work/one" | median)
    printf '%-6s %-20s %8d %8.2f %12.2f\n' "$source" "$v" "$frames" "$seconds" \
      "$(echo "($seconds - $base) * 1000 / $frames" | bc -l)"
  done
done
