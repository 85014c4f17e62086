#!/usr/bin/env bash
# The built plugin as users meet it, through GStreamer's own tools and a
# private registry (the user's is never read or written):
#   run_plugin.sh inspect PLUGIN_DIR          gst-inspect-1.0 describes trevovis
#   run_plugin.sh playbin PLUGIN_DIR MODULE   playbin shows 2 s of music as 60 frames of 1280 x 720
#   run_plugin.sh installed BUILD_DIR         the same after cmake --install, with
#                                             the installed module found unasked
set -euo pipefail
mode=$1 dir=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trevovis-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export GST_REGISTRY="$scratch/registry.bin"
unset TREVO_MODULE

fail() { echo "run_plugin.sh $mode: $*" >&2; exit 1; }

# Plays 2 s of a tone through playbin with trevovis as its visualiser and
# counts the frames that reach the video sink.
play() {
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=330:duration=2" -ac 2 "$scratch/song.wav"
  local out frames last
  out=$(gst-launch-1.0 -v playbin "uri=file://$scratch/song.wav" vis-plugin=trevovis flags=audio+vis \
        video-sink="fakesink name=frames silent=false sync=false" audio-sink="fakesink sync=false" 2>&1) ||
    fail "gst-launch-1.0 failed:"$'\n'"$out"
  frames=$(grep -c "frames: last-message = chain" <<<"$out" || true)
  [ "$frames" = 60 ] || fail "$frames frames for 2 s at 30 fps, not 60"
  last=$(grep "frames: last-message = chain" <<<"$out" | tail -n 1)
  grep -q "pts: 0:00:01.966666666" <<<"$last" || fail "the last frame is not at 59/30 s: $last"
  # A sink that takes any size gets 1280 x 720 BGRx.
  grep -q "(3686400 bytes," <<<"$last" || fail "the frames are not 1280 x 720 x 4 bytes: $last"
}

case $mode in
  inspect)
    export GST_PLUGIN_PATH=$dir
    out=$(gst-inspect-1.0 trevovis) || fail "gst-inspect-1.0 trevovis failed"
    for want in "Long-name *trevo visualiser" "Filename *$dir/libgsttrevo.so" "format: F32LE" \
                "format: BGRx" "^  module  " "^  trails  " "^  gain  "; do
      grep -q -- "$want" <<<"$out" || fail "no \"$want\" in:"$'\n'"$out"
    done
    ;;
  playbin)
    export GST_PLUGIN_PATH=$dir TREVO_MODULE=$3
    play
    ;;
  installed)
    cmake --install "$dir" --prefix "$scratch/prefix" >/dev/null
    plugin=$(find "$scratch/prefix" -name libgsttrevo.so)
    [ -n "$plugin" ] || fail "cmake --install put no libgsttrevo.so under the prefix"
    [[ $plugin == */gstreamer-1.0/libgsttrevo.so ]] || fail "the plugin is not in a gstreamer-1.0 folder: $plugin"
    export GST_PLUGIN_PATH=${plugin%/*}
    play
    ;;
  *) fail "unknown mode" ;;
esac
