#!/usr/bin/env bash
# Headless races on the desktop build and the web build (under node), each
# report line compared whole (but for the process's memory): the same seeded
# race must end the same to the digit on both. One line per race; exits 1 on
# any difference.
#   tools/web_races.sh [desktop-build] [web-build]     (build, build-web)
set -u
native=${1:-build}
web=${2:-build-web}
jobs=${GB_JOBS:-$(nproc 2>/dev/null || echo 2)}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# level seed policy: every level with each policy, more seeds on a few, and
# the late-reacting and expert players, whose own choices use the generator.
table() {
  for level in 1 2 3 4 5 6 7 8; do
    for policy in never always descents; do echo "$level 1 $policy"; done
  done
  for seed in 2 3 7; do
    echo "1 $seed descents"
    echo "4 $seed always"
  done
  for level in 2 5 8; do
    echo "$level 2 descents:150"
    echo "$level 3 expert"
  done
}

run() {  # run <side> <level> <seed> <policy>
  local side=$1 level=$2 seed=$3 policy=$4 cmd
  if [ "$side" = native ]; then cmd=("$native/gravityboard"); else
    cmd=(node --no-experimental-fetch "$web/gravityboard-node.js")
  fi
  local name="$side-$level-$seed-${policy//:/_}"
  "${cmd[@]}" --headless --level "$level" --seed "$seed" --autoplay "$policy" --races 1 \
    --frames 36000 --data-dir "$out/data-$name" --report "$out/$name.jsonl" >/dev/null 2>&1
  rm -rf "$out/data-$name"
}
export -f run
export native web out

table >"$out/table"
while read -r level seed policy; do
  echo "native $level $seed $policy"
  echo "web $level $seed $policy"
done <"$out/table" | xargs -P "$jobs" -L 1 bash -c 'run "$@"' _

fails=0
printf "%-6s %-5s %-13s %s\n" level seed policy result
while read -r level seed policy; do
  name="$level-$seed-${policy//:/_}"
  a=$(sed 's/"rssKiB":[0-9-]*,\{0,1\}//' "$out/native-$name.jsonl" 2>/dev/null)
  b=$(sed 's/"rssKiB":[0-9-]*,\{0,1\}//' "$out/web-$name.jsonl" 2>/dev/null)
  if [ -z "$a" ]; then
    result="no desktop result"
  elif [ "$a" = "$b" ]; then
    result="same: $(sed -n 's/.*"finishSeconds":\([0-9.]*\|null\).*/\1/p' <<<"$a" | cut -c1-9) s"
  else
    result="DIFFERENT"
    echo "  desktop: $a" >"$out/why-$name"
    echo "  web:     ${b:-(no result)}" >>"$out/why-$name"
  fi
  printf "%-6s %-5s %-13s %s\n" "$level" "$seed" "$policy" "$result"
  [ -f "$out/why-$name" ] && cat "$out/why-$name"
  case "$result" in same*) ;; *) fails=$((fails + 1)) ;; esac
done <"$out/table"
echo "races differing: $fails"
[ "$fails" -eq 0 ]
