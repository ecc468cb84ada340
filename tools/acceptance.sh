#!/usr/bin/env bash
# Every level with seeds 1-3 and the three autoplay policies, headless: each
# run must end in a result with the player ranked and no racer fault. Prints
# one line per run and a table of the player's places by level and policy.
#   tools/acceptance.sh [build-dir]     (a Release build is much faster)
# A web build's folder (scripts/web: build-web) runs the same races under node;
# its lines must be the desktop's, to the digit.
set -u
build=${1:-build}
game=("$build/gravityboard")
if [ ! -x "$build/gravityboard" ] && [ -f "$build/gravityboard-node.js" ]; then
  game=(node --no-experimental-fetch "$build/gravityboard-node.js")
fi
out=$(mktemp -d)
fails=0
printf "%-6s %-5s %-9s %-6s %-8s %s\n" level seed policy place seconds problems
for level in 1 2 3 4 5 6 7 8; do
  for seed in 1 2 3; do
    for policy in never always descents; do
      f="$out/l${level}s${seed}${policy}.jsonl"
      "${game[@]}" --headless --level "$level" --seed "$seed" --autoplay "$policy" --races 1 \
        --frames 36000 --data-dir "$out/data-$level-$seed-$policy" --report "$f" 2>/dev/null
      line=$(head -n 1 "$f" 2>/dev/null)
      place=$(sed -n 's/.*"playerRanking":\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$line")
      secs=$(sed -n 's/.*"finishSeconds":\([0-9.]*\|null\).*/\1/p' <<<"$line")
      probs=$(sed -n 's/.*"problems":\[\(.*\)\].*/\1/p' <<<"$line")
      if [ -z "$line" ] || [ -z "$place" ] || [ "$place" -lt 1 ] || [ -n "$probs" ]; then
        fails=$((fails + 1))
        [ -z "$line" ] && probs="no result"
      fi
      printf "%-6s %-5s %-9s %-6s %-8.8s %s\n" "$level" "$seed" "$policy" "${place:--}" "${secs:--}" "$probs"
      echo "$level $policy ${place:-0}" >> "$out/places"
    done
  done
done
echo
echo "mean place of the player by level (lower is better)"
printf "%-6s %-7s %-7s %-8s\n" level never always descents
for level in 1 2 3 4 5 6 7 8; do
  row="$level"
  for policy in never always descents; do
    m=$(awk -v l="$level" -v p="$policy" '$1==l && $2==p {s+=$3; n++} END {if (n) printf "%.2f", s/n; else print "-"}' "$out/places")
    row="$row $m"
  done
  printf "%-6s %-7s %-7s %-8s\n" $row
done
echo "runs failing: $fails"
rm -rf "$out"
[ "$fails" -eq 0 ]
