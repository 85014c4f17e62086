#!/usr/bin/env bash
# Memory and latency of streamed decoding: peak memory of short and whole
# renders of long inputs, a late --start against an early one on a 3-hour
# file, and how soon Ctrl-C ends a render in the middle of a long input.
#
#   bench/host/memory.sh [path/to/trevo] [minutes...]
#
# The default program is the release build's, build/release/bin/trevo; the
# default lengths 10 60 180 minutes. Inputs are 44.1 kHz stereo MP3s of a
# swelling chord with a kick (made once, kept in $TREVO_BENCH_CACHE, by
# default ~/.cache/trevo-bench, since the 3-hour one takes a minute to encode).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
trevo="${1:-$root/build/release/bin/trevo}"
shift || true
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(10 60 180)
if [ ! -x "$trevo" ]; then
  echo "memory: no trevo at $trevo (build the release preset first)" >&2
  exit 1
fi
cache="${TREVO_BENCH_CACHE:-$HOME/.cache/trevo-bench}"
mkdir -p "$cache"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

input() {
  local minutes=$1 file="$cache/chord-$1min.mp3"
  if [ ! -s "$file" ]; then
    ffmpeg -v error -nostdin -f lavfi -i "aevalsrc=exprs=\
0.25*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*0.25*t))+0.15*sin(2*PI*277.2*t)+\
0.5*sin(2*PI*55*t)*exp(-12*mod(t\,0.5)):s=44100:d=$((minutes * 60))" \
      -ac 2 -c:a libmp3lame -b:a 128k "$file.tmp.mp3"
    mv "$file.tmp.mp3" "$file"
  fi
  echo "$file"
}

# Peak resident memory in MiB and wall seconds of one trevo run.
measure() {
  /usr/bin/time -f "%M %e" -o "$work/time" "$trevo" render "$@" -o "$work/out.mp4" -y --quiet \
    --size 320x240 --preset veryfast >/dev/null
  awk '{ printf "%7.1f MiB %8.2f s", $1 / 1024, $2 }' "$work/time"
}

echo "memory: $(nproc) cores; $("$trevo" --version)"
for minutes in "${lengths[@]}"; do
  file=$(input "$minutes")
  printf "memory: %4d min input, --duration 2:  %s\n" "$minutes" "$(measure "$file" --duration 2)"
done
for minutes in "${lengths[@]}"; do
  [ "$minutes" -le 10 ] || continue
  file=$(input "$minutes")
  printf "memory: %4d min input, whole render: %s\n" "$minutes" "$(measure "$file")"
done

longest=${lengths[-1]}
file=$(input "$longest")
late=$((longest * 60 - 10))
printf "memory: %4d min input, --start 0 --duration 5:    %s\n" "$longest" "$(measure "$file" --start 0 --duration 5)"
printf "memory: %4d min input, --start %d --duration 5: %s\n" "$longest" "$late" \
  "$(measure "$file" --start "$late" --duration 5)"

# Ctrl-C in the middle of a long render: from the signal to the exit.
for attempt in 1 2 3; do
  "$trevo" render "$file" -o "$work/cut.mp4" -y --quiet --size 320x240 --preset veryfast 2>"$work/cut.err" &
  pid=$!
  sleep 2
  sent=$(date +%s.%N)
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  ended=$(date +%s.%N)
  left=$(find "$work" -name '*.part' | wc -l)
  printf "memory: Ctrl-C during a %d min render: exit %d after %.3f s, %d temporary files left, said: %s\n" \
    "$longest" "$status" "$(awk -v a="$sent" -v b="$ended" 'BEGIN { print b - a }')" "$left" "$(head -c 200 "$work/cut.err")"
done
