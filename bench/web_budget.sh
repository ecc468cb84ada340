#!/usr/bin/env bash
# The web build's budgets, as measured: the wasm and the content package as
# sent (gzip -9 stands in for a server's compression), and a whole headless
# race under node against the same race on the desktop build.
#   bench/web_budget.sh [desktop-build] [web-build]     (build, build-web; scripts/web makes it)
# Budgets: wasm <= 1.5 MB gzipped, content <= 5 MB compressed, the race under
# node <= 3x the desktop's time. Prints the figures and "over budget" lines.
set -u
native=${1:-build}
web=${2:-build-web}
site="$web/site"
for f in "$site/gravityboard.wasm" "$site/gravityboard.data" "$site/gravityboard.js" "$native/gravityboard"; do
  [ -e "$f" ] || { echo "web_budget: $f is missing (scripts/web, and a desktop build)" >&2; exit 2; }
done
over=0
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }
size() { stat -c %s "$1"; }
gz() { gzip -9 -c "$1" | wc -c; }

wasm=$(size "$site/gravityboard.wasm") wasm_gz=$(gz "$site/gravityboard.wasm")
data=$(size "$site/gravityboard.data") data_gz=$(gz "$site/gravityboard.data")
js=$(size "$site/gravityboard.js") js_gz=$(gz "$site/gravityboard.js")
echo "wasm:    $(mb "$wasm"), $(mb "$wasm_gz") gzipped (budget 1.50 MB)"
echo "content: $(mb "$data"), $(mb "$data_gz") gzipped (budget 5.00 MB)"
echo "js:      $(mb "$js"), $(mb "$js_gz") gzipped"
[ "$wasm_gz" -le 1500000 ] || { echo "over budget: wasm"; over=1; }
[ "$data_gz" -le 5000000 ] || { echo "over budget: content"; over=1; }

# The longest course, the pressing player; best of three runs of each.
race=(--headless --level 8 --seed 1 --autoplay descents --races 1 --frames 36000)
best() {
  local best_ms=""
  for _ in 1 2 3; do
    local d
    d=$(mktemp -d)
    local t0 t1
    t0=$(date +%s%N)
    "$@" "${race[@]}" --data-dir "$d" >/dev/null 2>&1
    t1=$(date +%s%N)
    rm -rf "$d"
    local ms=$(((t1 - t0) / 1000000))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
n=$(best "$native/gravityboard")
w=$(best node --no-experimental-fetch "$web/gravityboard-node.js")
# The same process stopped after its first frame: start-up and level entry
# (node compiles the wasm each time), so the race's own frames are the rest.
race=(--headless --level 8 --seed 1 --frames 1)
n0=$(best "$native/gravityboard")
w0=$(best node --no-experimental-fetch "$web/gravityboard-node.js")
ratio=$(awk -v a="$w" -v b="$n" 'BEGIN { printf "%.2f", a / b }')
frames=$(awk -v a="$((w - w0))" -v b="$((n - n0))" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')
echo "race (level 8, descents), whole process: desktop $n ms, node $w ms: ${ratio}x (budget 3x)"
echo "  of which start-up and level entry: desktop $n0 ms, node $w0 ms; the race's frames: ${frames}x"
awk -v r="$ratio" 'BEGIN { exit !(r <= 3.0) }' || { echo "over budget: race under node"; over=1; }
exit "$over"
