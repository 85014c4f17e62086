#!/usr/bin/env bash
# Throughput of trevo through Slurm against one machine, in one run: a
# catalogue of tracks rendered one after the other and as a job array on a
# private single-node cluster, and a long track as one render and as parts
# joined. Prints tracks per hour and wall times. Run as root (slurmd).
#   bench/cluster/throughput.sh [BUILD_DIR]
# Environment: TRACKS (8), TRACK_SECONDS (30), LONG_SECONDS (120), PARTS (4),
# SIZE (1280x720), NODE_CPUS (8), TASK_CPUS (2), SCRATCH (a temporary folder).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
trevo=$build/bin/trevo
tracks=${TRACKS:-8} track_seconds=${TRACK_SECONDS:-30} long_seconds=${LONG_SECONDS:-120}
parts=${PARTS:-4} size=${SIZE:-1280x720} node_cpus=${NODE_CPUS:-8} task_cpus=${TASK_CPUS:-2}
scratch=${SCRATCH:-$(mktemp -d /tmp/trevo-cluster-bench.XXXXXX)}

[ "$(id -u)" -eq 0 ] || { echo "throughput.sh: run as root (the private Slurm's slurmd starts jobs as their user)" >&2; exit 2; }
[ -x "$trevo" ] || { echo "throughput.sh: no $trevo (build the release preset first)" >&2; exit 2; }

source "$root/tests/slurm/private_slurm.sh"
cleanup() { slurm_stop; [ -n "${SCRATCH:-}" ] || rm -rf "$scratch"; }
trap cleanup EXIT
mkdir -p "$scratch"/{catalogue,alone,cluster}

for i in $(seq "$tracks"); do
  ffmpeg -v error -f lavfi -i "sine=frequency=$((55 * i)):duration=$track_seconds:beep_factor=2,volume=0.7" \
    -f lavfi -i "anoisesrc=d=$track_seconds:a=0.05:c=pink" -filter_complex amix -ac 2 "$scratch/catalogue/track$i.flac"
done
ffmpeg -v error -f lavfi -i "sine=frequency=110:duration=$long_seconds:beep_factor=2,volume=0.7" -ac 2 "$scratch/long.flac"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
look=(--size "$size")

# Sequentially, each render with the whole machine.
t=$(now)
for f in "$scratch"/catalogue/*.flac; do
  b=$(basename "$f")
  "$trevo" render "$f" --quiet "${look[@]}" -o "$scratch/alone/${b%.flac}.mp4"
done
sequential=$(since "$t")

slurm_start "$scratch/slurm" "$node_cpus"
t=$(now)
"$root/deploy/slurm/trevo-slurm" catalogue --wait --trevo "$trevo" --cpus "$task_cpus" -o "$scratch/cluster/catalogue" \
  "$scratch/catalogue" -- "${look[@]}" > /dev/null
arrayed=$(since "$t")

t=$(now)
"$trevo" render "$scratch/long.flac" --quiet "${look[@]}" -o "$scratch/alone/long.mp4"
whole=$(since "$t")
t=$(now)
"$root/deploy/slurm/trevo-slurm" parts --parts "$parts" --wait --trevo "$trevo" --cpus "$task_cpus" \
  -o "$scratch/cluster/long" "$scratch/long.flac" -- "${look[@]}" > /dev/null
split=$(since "$t")

# The same parts side by side on this machine without Slurm, and the join
# alone: what the scheduler adds.
t=$(now)
# (Waited for by pid: the cluster's daemons are this shell's children too.)
part_pids=()
for k in $(seq "$parts"); do
  "$trevo" render "$scratch/long.flac" --quiet "${look[@]}" --part "$k/$parts" -o "$scratch/alone/part$k.mp4" &
  part_pids+=($!)
done
wait "${part_pids[@]}"
local_parts=$(since "$t")
t=$(now)
part_files=()
for k in $(seq "$parts"); do part_files+=("$scratch/alone/part$k.mp4"); done
"$trevo" join "${part_files[@]}" --sound "$scratch/long.flac" --quiet -o "$scratch/alone/joined.mp4"
join_time=$(since "$t")

per_hour() { awk -v n="$tracks" -v s="$1" 'BEGIN { printf "%d", n * 3600 / s }'; }
printf 'catalogue: %d tracks of %d s at %s\n' "$tracks" "$track_seconds" "$size"
printf '  one machine, one after another: %6.1f s  %6d tracks/hour\n' "$sequential" "$(per_hour "$sequential")"
printf '  Slurm job array (%d cpus, %d a task): %6.1f s  %6d tracks/hour\n' "$node_cpus" "$task_cpus" "$arrayed" \
  "$(per_hour "$arrayed")"
printf 'long track: %d s at %s\n' "$long_seconds" "$size"
printf '  one render:                      %6.1f s\n' "$whole"
printf '  %d parts and the join on Slurm:   %6.1f s\n' "$parts" "$split"
printf '  the parts side by side here:     %6.1f s, and the join %.1f s (no Slurm)\n' "$local_parts" "$join_time"
