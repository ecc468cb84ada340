#!/usr/bin/env bash
# Screenshots of every level and both playable scenes at a fixed frame, with
# a fixed frame clock (GB_FIXED_FRAME=1), so that two builds' pictures can be
# compared pixel for pixel with tools/image_diff.py:
#   tools/screenshots.sh BUILD_DIR OUT_DIR [FRAMES]
#   tools/screenshots.sh /path/to/other/build before && tools/screenshots.sh build after
#   for f in before/*.png; do tools/image_diff.py "$f" "after/${f#before/}"; done
# Needs a display (it runs under xvfb-run).
set -eu
build=${1:?build dir}
out=${2:?output dir}
frames=${3:-300}
mkdir -p "$out"
shoot() {  # name, then the game's options
  local name=$1
  shift
  rm -rf "$out/data-$name"
  GB_FIXED_FRAME=1 xvfb-run -a -s "-screen 0 1280x720x24" "$build/gravityboard" --seed 1 \
    --frames "$frames" --data-dir "$out/data-$name" --screenshot "$out/$name.png" "$@" \
    >"$out/$name.log" 2>&1 || echo "screenshots: $name failed (see $out/$name.log)" >&2
}
for n in 1 2 3 4 5 6 7 8; do shoot "level$n" --level "$n" --autoplay descents; done
shoot draw --scene Scenes/draw
shoot drive --scene Scenes/drive
