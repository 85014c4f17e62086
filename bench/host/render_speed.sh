#!/usr/bin/env bash
# How fast trevo renders, against the encoder's own limit and against
# FFmpeg's visualisers doing the same job. A 60 s track (an MP3 at 48 kHz, so
# decoding and resampling do real work) becomes a 30 fps H.264 video with x264
# veryfast at crf 20, with AAC sound:
#
#   trevo          trevo render
#   avectorscope   ffmpeg -filter_complex avectorscope, the same encoders
#   showwaves      ffmpeg -filter_complex showwaves, the same encoders
#   x264 alone     ffmpeg encoding trevo's own frames from a .y4m (no sound,
#                  no rendering): the floor for trevo's pictures
#   x264 + AAC     the same, with the track's sound encoded beside it as
#                  trevo encodes it: the floor for the whole job, since the
#                  sound's encoder shares the cores with x264
#
# in three settings: 1280x720 and 1920x1080 on every core this process may
# use, and 1280x720 on two cores (taskset -c 0,1). The runs are interleaved
# (every job once per round, three rounds) and the table gives the median of
# each as a multiple of real time, with its CPU seconds (user + system).
#
#   bench/host/render_speed.sh [path/to/trevo]
#
# The default program is the release build's, build/release/bin/trevo.
# ROUNDS, SECONDS_OF_AUDIO and SETTINGS ("720p-all 1080p-all 720p-2", also
# "1080p-2") change the defaults. Needs ffmpeg and taskset.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
trevo="${1:-$root/build/release/bin/trevo}"
rounds="${ROUNDS:-3}"
seconds="${SECONDS_OF_AUDIO:-60}"
settings="${SETTINGS:-720p-all 1080p-all 720p-2}"
if [ ! -x "$trevo" ]; then
  echo "render_speed: no trevo at $trevo (build the release preset first)" >&2
  exit 1
fi

# The .y4m frames are large (1.4 MB a frame at 720p, 3.1 MB at 1080p): kept
# in memory when there is room, so that reading them costs x264 nothing.
need_mb=$((seconds * 30 * 5))
if [ -d /dev/shm ] && [ "$(df -Pm /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((need_mb * 2)) ]; then
  work="$(mktemp -d /dev/shm/render_speed.XXXXXX)"
else
  work="$(mktemp -d)"
fi
trap 'rm -rf "$work"' EXIT

# Music-like: a chord whose notes swell, a kick every half second, noise hats.
ffmpeg -v error -f lavfi -i "aevalsrc=exprs=\
0.25*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*0.25*t))+\
0.15*sin(2*PI*277.2*t)+0.12*sin(2*PI*329.6*t)+\
0.5*sin(2*PI*55*t)*exp(-12*mod(t\,0.5))+\
0.08*(random(0)-0.5)*exp(-40*mod(t+0.25\,0.5))\
:s=48000:d=$seconds" -ac 2 -c:a libmp3lame -b:a 192k "$work/track.mp3"

x264=(-c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p)
aac=(-c:a aac -b:a 192k)

size_of() { case "$1" in 720p*) echo 1280x720 ;; 1080p*) echo 1920x1080 ;; esac; }
cpus_of() { case "$1" in *-2) echo "taskset -c 0,1" ;; *) echo "" ;; esac; }

# One job of one setting; prints "wall cpu".
run() {
  local setting="$1" job="$2" size w h
  size="$(size_of "$setting")"
  w="${size%x*}"
  h="${size#*x}"
  local -a cmd
  case "$job" in
    trevo)
      cmd=("$trevo" render "$work/track.mp3" -o "$work/out.mp4" -y --size "$size" --fps 30 --preset veryfast
        --crf 20 --quiet) ;;
    avectorscope)
      cmd=(ffmpeg -v error -y -i "$work/track.mp3" -filter_complex "[0:a]avectorscope=s=${w}x${h}:r=30[v]"
        -map "[v]" -map 0:a "${x264[@]}" "${aac[@]}" "$work/out.mp4") ;;
    showwaves)
      cmd=(ffmpeg -v error -y -i "$work/track.mp3" -filter_complex "[0:a]showwaves=s=${w}x${h}:rate=30[v]"
        -map "[v]" -map 0:a "${x264[@]}" "${aac[@]}" -t "$seconds" "$work/out.mp4") ;;
    x264)
      cmd=(ffmpeg -v error -y -i "$work/frames-$size.y4m" "${x264[@]}" "$work/out.mp4") ;;
    x264+aac)
      cmd=(ffmpeg -v error -y -i "$work/frames-$size.y4m" -i "$work/track.mp3" -map 0:v -map 1:a "${x264[@]}"
        "${aac[@]}" "$work/out.mp4") ;;
  esac
  # shellcheck disable=SC2046
  /usr/bin/time -f "%e %U %S" -o "$work/time" $(cpus_of "$setting") "${cmd[@]}"
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

jobs=(trevo avectorscope showwaves x264 x264+aac)
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "render_speed: $(nproc) cores usable; $("$trevo" --version); ${seconds} s of audio, $rounds rounds" >&2
for setting in $settings; do
  size="$(size_of "$setting")"
  [ -f "$work/frames-$size.y4m" ] ||
    "$trevo" render "$work/track.mp3" -o "$work/frames-$size.y4m" --size "$size" --fps 30 --quiet
done
for round in $(seq "$rounds"); do
  for setting in $settings; do
    for job in "${jobs[@]}"; do
      result="$(run "$setting" "$job")"
      echo "$setting $job $result" >>"$work/results"
      echo "render_speed: round $round: $setting $job: $result (wall s, CPU s)" >&2
    done
  done
done

# The median run of each job by wall time, as x real time and CPU seconds.
median() {
  grep "^$1 $2 " "$work/results" | sort -k3,3n | awk -v s="$seconds" '
    { wall[NR] = $3; cpu[NR] = $4 }
    END { m = int((NR + 1) / 2); printf "%.2f %.1f\n", s / wall[m], cpu[m] }'
}
label() {
  case "$1" in
    720p-all) echo "1280x720, $(nproc) cores" ;;
    1080p-all) echo "1920x1080, $(nproc) cores" ;;
    720p-2) echo "1280x720, 2 cores" ;;
    1080p-2) echo "1920x1080, 2 cores" ;;
  esac
}
echo
echo "| job | trevo | FFmpeg avectorscope | FFmpeg showwaves | x264 alone on trevo's frames | x264 + AAC alone | trevo time / x264 alone | trevo time / x264 + AAC | trevo speed / fastest peer |"
echo "|---|---|---|---|---|---|---|---|---|"
for setting in $settings; do
  read -r t tc < <(median "$setting" trevo)
  read -r a ac < <(median "$setting" avectorscope)
  read -r s sc < <(median "$setting" showwaves)
  read -r x xc < <(median "$setting" x264)
  read -r e ec < <(median "$setting" x264+aac)
  awk -v l="$(label "$setting")" -v t="$t" -v tc="$tc" -v a="$a" -v ac="$ac" -v s="$s" -v sc="$sc" \
    -v x="$x" -v xc="$xc" -v e="$e" -v ec="$ec" 'BEGIN {
      peer = a > s ? a : s
      printf "| %s | %.2fx (%.1f CPU s) | %.2fx (%.1f) | %.2fx (%.1f) | %.2fx (%.1f) | %.2fx (%.1f) | %.2f | %.2f | %.2f |\n",
        l, t, tc, a, ac, s, sc, x, xc, e, ec, x / t, e / t, t / peer }'
done
echo
# Neighbouring runs share the machine's state, so the ratios of one round
# show how much of a difference is noise.
for setting in $settings; do
  awk -v setting="$setting" -v l="$(label "$setting")" '
    $1 == setting { wall[$2, ++n[$2]] = $3 }
    END {
      line = ""
      for (i = 1; i <= n["trevo"]; ++i)
        line = line sprintf("%s%.2f / %.2f", i > 1 ? ", " : "", wall["trevo", i] / wall["x264", i],
          wall["trevo", i] / wall["x264+aac", i])
      printf "round by round, %s: trevo time / x264 alone / x264 + AAC: %s\n", l, line
    }' "$work/results"
done
echo
echo "(load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg); on a busy machine the"
echo " 2-core runs share their cores: CPU seconds near wall seconds mean only one core was there)"
echo "(speed as a multiple of real time, median of $rounds interleaved rounds; above 1 in the last column: trevo"
echo " is faster than both peers)"
