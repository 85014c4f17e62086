#!/usr/bin/env bash
# deploy/slurm/trevo-slurm on a real Slurm: a private single-node cluster
# renders a three-track catalogue as a job array and a 40 s track as four
# parts and a join, and each result is checked against trevo run on this
# machine alone (YUV4MPEG2 byte for byte; the joined MP4 by its frames'
# times, its sound and its tags).
#   slurm_render_test.sh TREVO TREVO_SLURM SCRATCH
# Exit 77 (skipped) when not root: slurmd starts jobs as their user.
set -euo pipefail

trevo=$1 trevo_slurm=$2 scratch=$3
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the private Slurm cluster runs its daemons as root, and this test runs as $(id -un)"
  exit 77
fi
for tool in /usr/sbin/munged /usr/sbin/slurmctld /usr/sbin/slurmd sbatch squeue sinfo scontrol ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (scripts/install-deps installs slurm-wlm and munge)"; exit 1; }
done

rm -rf "$scratch"
mkdir -p "$scratch"/{catalogue,alone,cluster}
source "$here/private_slurm.sh"
trap slurm_stop EXIT

fail() { echo "FAIL: $*"; exit 1; }

# The catalogue: three tracks of their own lengths and sounds; the long one
# with tags for the join to carry.
ffmpeg -v error -f lavfi -i "sine=frequency=220:duration=6,volume=0.6" -ac 2 "$scratch/catalogue/one.flac"
ffmpeg -v error -f lavfi -i "anoisesrc=d=8:a=0.2:c=pink" -ac 2 "$scratch/catalogue/two.flac"
ffmpeg -v error -f lavfi -i "sine=frequency=55:duration=10:beep_factor=4,volume=0.8" -ac 1 "$scratch/catalogue/three.wav"
ffmpeg -v error -f lavfi -i "sine=frequency=110:duration=40:beep_factor=2,volume=0.7" -ac 2 \
  -metadata title=Long -metadata artist=Cluster "$scratch/long.flac"
look=(--size 96x54 --fps 30)

# Arrays of at most four tasks, so that a larger catalogue is split.
SLURM_MAX_ARRAY_SIZE=4 slurm_start "$scratch/slurm" 4 || fail "the private cluster did not start"

"$trevo_slurm" catalogue --wait --trevo "$trevo" --cpus 1 --ext y4m -o "$scratch/cluster/catalogue" \
  "$scratch/catalogue" -- "${look[@]}" || fail "the catalogue's jobs"
for track in one.flac two.flac three.wav; do
  "$trevo" render "$scratch/catalogue/$track" --quiet "${look[@]}" -o "$scratch/alone/${track%.*}.y4m"
  cmp "$scratch/alone/${track%.*}.y4m" "$scratch/cluster/catalogue/${track%.*}.y4m" ||
    fail "$track: the cluster's video differs from the one made here"
done
echo "catalogue: 3 tracks as on one machine"

# A list of five (relative to the list's folder), in two arrays of four and one.
cp "$scratch/catalogue/one.flac" "$scratch/catalogue/four.flac"
cp "$scratch/catalogue/two.flac" "$scratch/catalogue/five.flac"
printf '# five tracks\none.flac\ntwo.flac\n\nthree.wav\nfour.flac\n%s\n' "$scratch/catalogue/five.flac" \
  > "$scratch/catalogue/list.txt"
"$trevo_slurm" catalogue --wait --trevo "$trevo" --cpus 1 --ext y4m -o "$scratch/cluster/list" \
  "$scratch/catalogue/list.txt" -- "${look[@]}" > "$scratch/list.out" || fail "the list's jobs"
grep -q "5 tracks in 2 array job(s)" "$scratch/list.out" || fail "not split at the array limit: $(cat "$scratch/list.out")"
for pair in one:one two:two three:three four:one five:two; do
  cmp "$scratch/alone/${pair#*:}.y4m" "$scratch/cluster/list/${pair%:*}.y4m" || fail "${pair%:*} from the list differs"
done
echo "catalogue: a list of 5 in two arrays within the limit of 4, as on one machine"

"$trevo_slurm" parts --parts 4 --wait --trevo "$trevo" --cpus 1 --ext y4m -o "$scratch/cluster/y4m" \
  "$scratch/long.flac" -- "${look[@]}" || fail "the y4m parts' jobs"
"$trevo" render "$scratch/long.flac" --quiet "${look[@]}" -o "$scratch/alone/long.y4m"
cmp "$scratch/alone/long.y4m" "$scratch/cluster/y4m/long.y4m" || fail "the joined y4m differs from one render's"
echo "parts: 4 y4m parts joined into the whole, byte for byte"

"$trevo_slurm" parts --parts 4 --wait --trevo "$trevo" --cpus 1 -o "$scratch/cluster/mp4" \
  "$scratch/long.flac" -- "${look[@]}" --metadata comment=parts || fail "the MP4 parts' jobs"
"$trevo" render "$scratch/long.flac" --quiet "${look[@]}" --metadata comment=parts -o "$scratch/alone/long.mp4"
facts() {
  ffprobe -v error -select_streams v -show_entries frame=best_effort_timestamp -of csv=p=0 "$1" | cut -d, -f1 | grep . | sort -n
  ffprobe -v error -select_streams a -show_entries packet=pts -of csv=p=0 "$1" | cut -d, -f1
  ffprobe -v error -show_entries format_tags=title,artist,comment -of default=nw=1 "$1"
}
facts "$scratch/alone/long.mp4" > "$scratch/alone/long.facts"
facts "$scratch/cluster/mp4/long.mp4" > "$scratch/cluster/long.facts"
[ "$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 \
  "$scratch/cluster/mp4/long.mp4")" = 1200 ] || fail "the joined MP4 does not decode to 1200 frames"
diff "$scratch/alone/long.facts" "$scratch/cluster/long.facts" > /dev/null ||
  fail "the joined MP4's frame times, sound or tags differ from one render's"
[ -z "$(ls "$scratch"/cluster/mp4/.trevo-slurm/*/parts/)" ] || fail "the join left its parts behind"
echo "parts: 4 MP4 parts joined with the sound into the whole's 1200 frames, times, sound and tags"

# A part that fails cancels the join: nothing is joined from three parts.
if "$trevo_slurm" parts --parts 4 --wait --trevo "$trevo" --cpus 1 -o "$scratch/cluster/failing" \
  "$scratch/long.flac" -- "${look[@]}" --crf 99 2> "$scratch/failing.err"; then
  fail "parts with a bad option were reported as done"
fi
grep -q "not all tasks completed" "$scratch/failing.err" || fail "no failure reported: $(cat "$scratch/failing.err")"
[ ! -e "$scratch/cluster/failing/long.mp4" ] || fail "a video was joined from failed parts"
echo "parts: failed parts cancel the join"
echo "PASS"
