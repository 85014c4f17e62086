#!/usr/bin/env bash
# The gain on real recordings with real dynamics: orchestral pieces from
# Debian's wesnoth-1.16-music package (Ogg Vorbis), through the gain report
# (as given, 20 dB down, 6 dB up and clipped; gain 1, the track gain that
# auto is for a file, and the follower that auto is for live input), and a
# picture of one piece's quiet opening beside its loudest passage under
# each gain: docs/gain-music.png. Not run by CI; the pieces are not test
# inputs. Needs the release build, ImageMagick and the music:
#
#   apt-get install wesnoth-1.16-music imagemagick
#   bench/host/gain_music.sh [build folder]     (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
trevo="$build/bin/trevo"
report="$build/bench/host/gain_report"
music=/usr/share/games/wesnoth/1.16/data/core/music
for tool in "$trevo" "$report"; do
  [ -x "$tool" ] || { echo "gain_music: no $tool (build the release preset first)" >&2; exit 1; }
done
[ -d "$music" ] || { echo "gain_music: no $music (apt-get install wesnoth-1.16-music)" >&2; exit 1; }
command -v montage >/dev/null || { echo "gain_music: needs ImageMagick's montage" >&2; exit 1; }

# Pieces with a wide loudness range (EBU R128 LRA 9 to 22 LU), -13 to -19 LUFS.
pieces=(the_king_is_dead revelation nunc_dimittis knolls into_the_shadows elvish-theme)
files=()
for p in "${pieces[@]}"; do files+=("$music/$p.ogg"); done
"$report" "${files[@]}"

# The King is Dead: its quiet opening (-25 LUFS short-term at 15 s) and
# its loudest passage (-10 LUFS at 170 s). Each frame is rendered from the
# start, so the follower has heard what came before.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
piece="$music/the_king_is_dead.ogg"
labels=()
for gain in 1 auto follow; do
  for at in 15 170; do
    "$trevo" snapshot "$piece" --at "$at" -o "$work/$gain-$at.png" --size 320x180 --gain "$gain" --quiet -y
  done
  labels+=(-label "--gain $gain, 0:15 (quiet)" "$work/$gain-15.png" -label "--gain $gain, 2:50 (loudest)" "$work/$gain-170.png")
done
montage "${labels[@]}" -tile 2x -geometry +2+2 -font DejaVu-Sans -pointsize 13 -fill '#dddddd' -background '#202020' \
  "$root/docs/gain-music.png"
convert "$root/docs/gain-music.png" +dither -colors 64 -strip -define png:compression-level=9 "$root/docs/gain-music.png"
echo "gain_music: wrote docs/gain-music.png"
