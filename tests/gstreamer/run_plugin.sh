#!/usr/bin/env bash
# The built plugin as users meet it, through GStreamer's own tools and a
# private registry (the user's is never read or written):
#   run_plugin.sh inspect PLUGIN_DIR MODULE   gst-inspect-1.0 describes trevovis
#   run_plugin.sh playbin PLUGIN_DIR MODULE   playbin shows 2 s of music as 60 frames
set -euo pipefail
mode=$1 plugin_dir=$2 module=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trevovis-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export GST_REGISTRY="$scratch/registry.bin" GST_PLUGIN_PATH="$plugin_dir"

fail() { echo "run_plugin.sh $mode: $*" >&2; exit 1; }

case $mode in
  inspect)
    out=$(gst-inspect-1.0 trevovis) || fail "gst-inspect-1.0 trevovis failed"
    for want in "Long-name *trevo visualiser" "Filename *$plugin_dir/libgsttrevo.so" "format: F32LE" \
                "format: BGRx" "^  module  " "^  trails  " "^  gain  "; do
      grep -q -- "$want" <<<"$out" || fail "no \"$want\" in:"$'\n'"$out"
    done
    ;;
  playbin)
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=330:duration=2" -ac 2 "$scratch/song.wav"
    out=$(TREVO_MODULE=$module gst-launch-1.0 -v playbin "uri=file://$scratch/song.wav" vis-plugin=trevovis \
          flags=audio+vis video-sink="fakesink name=frames silent=false sync=false" \
          audio-sink="fakesink sync=false" 2>&1) || fail "gst-launch-1.0 failed:"$'\n'"$out"
    frames=$(grep -c "frames: last-message = chain" <<<"$out" || true)
    [ "$frames" = 60 ] || fail "$frames frames for 2 s at 30 fps, not 60"
    last=$(grep "frames: last-message = chain" <<<"$out" | tail -n 1)
    grep -q "pts: 0:00:01.966666666" <<<"$last" || fail "the last frame is not at 59/30 s: $last"
    ;;
  *) fail "unknown mode" ;;
esac
