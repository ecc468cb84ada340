#!/usr/bin/env python3
"""Searches, per course, for the press stretches that finish fastest, and
stores them as content/Courses/level<N>.expert.json: the ride of the
`--autoplay expert` player, so that the headroom for skill is measured.

It starts from the presses of the perfect descents player, then moves each
press's start and end along the course (coarse steps first, then finer ones)
and keeps every move that finishes sooner: a coordinate search, each trial a
real headless race, several at once on every core.

It also stores the perfect descents ride's own stretches ("descentsPresses"):
the places that cue the `--autoplay human:MS` player. `--descents-only`
writes just those (one race a course) into the existing files.

  tools/expert_search.py [--build build] [--levels 1-8] [--content content]
                         [--jobs N] [--max-trials 400] [--descents-only]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

STEPS = [8.0, 4.0, 2.0, 1.0, 0.5]
MIN_GAP = 0.2


def race(game, level, player, scratch, tag):
    report = os.path.join(scratch, tag + ".jsonl")
    cmd = [game, "--headless", "--level", str(level), "--seed", "1", "--autoplay", player,
           "--races", "1", "--frames", "36000", "--data-dir", os.path.join(scratch, tag),
           "--report", report]
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    try:
        with open(report) as f:
            return json.loads(f.readline())
    except (OSError, ValueError):
        return None


def seconds(line):
    if not line or line.get("finishSeconds") is None or line.get("problems"):
        return float("inf")
    return line["finishSeconds"]


def descents_ride(game, level, scratch):
    base = race(game, level, "descents", scratch, f"l{level}base")
    if not base:
        sys.exit(f"expert_search: level {level}: the descents race gave no result")
    return base, [p for p in base["presses"] if p[1] - p[0] > MIN_GAP]


def search(game, level, jobs, max_trials, scratch):
    base, presses = descents_ride(game, level, scratch)
    bounds = [z for p in presses for z in p]
    counter = [0]

    def trial(b):
        counter[0] += 1
        tag = f"l{level}t{counter[0]}"
        path = os.path.join(scratch, tag + ".expert.json")
        with open(path, "w") as f:
            json.dump({"presses": [[b[i], b[i + 1]] for i in range(0, len(b), 2)]}, f)
        return seconds(race(game, level, "expert:" + path, scratch, tag))

    best = trial(bounds)
    descents = seconds(base)
    trials = 1
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for step in STEPS:
            improved = True
            while improved and trials < max_trials:
                improved = False
                for i in range(len(bounds)):
                    cands = []
                    for d in (-step, step):
                        b = list(bounds)
                        b[i] += d
                        lo = b[i - 1] + MIN_GAP if i > 0 else -1e9
                        hi = b[i + 1] - MIN_GAP if i + 1 < len(b) else 1e9
                        if lo <= b[i] <= hi:
                            cands.append(b)
                    results = list(pool.map(trial, cands))
                    trials += len(cands)
                    for b, t in zip(cands, results):
                        if t < best - 1e-6:
                            best, bounds, improved = t, b, True
                    if trials >= max_trials:
                        break
                sys.stderr.write(f"level {level}: step {step}: {best:.3f} s "
                                 f"(descents {descents:.3f} s, {trials} trials)\n")
    return descents, best, [[round(bounds[i], 2), round(bounds[i + 1], 2)]
                            for i in range(0, len(bounds), 2)], trials, presses


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--levels", default="1-8")
    ap.add_argument("--content", default=os.path.join(os.path.dirname(__file__), "..", "content"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--max-trials", type=int, default=400)
    ap.add_argument("--descents-only", action="store_true")
    a = ap.parse_args()
    levels = []
    for part in a.levels.split(","):
        lo, _, hi = part.partition("-")
        levels.extend(range(int(lo), int(hi or lo) + 1))
    game = os.path.join(a.build, "gravityboard")
    if not os.access(game, os.X_OK):
        sys.exit(f"expert_search: no game at {game} (build first, or pass --build)")
    os.makedirs(os.path.join(a.content, "Courses"), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="gb_expert_") as scratch:
        for level in levels:
            path = os.path.join(a.content, "Courses", f"level{level}.expert.json")
            if a.descents_only:
                with open(path) as f:
                    out = json.load(f)
                base, cues = descents_ride(game, level, scratch)
                out["descentsSeconds"] = round(base["finishSeconds"], 3)
                out["descentsPresses"] = [[round(p[0], 2), round(p[1], 2)] for p in cues]
                with open(path, "w") as f:
                    json.dump(out, f, indent=1)
                    f.write("\n")
                print(f"level {level}: descents {base['finishSeconds']:.2f} s -> {path}")
                continue
            descents, best, presses, trials, cues = search(game, level, a.jobs, a.max_trials,
                                                           scratch)
            out = {
                "comment": "Generated by tools/expert_search.py: the press stretches (track z, "
                           "from and to) that finished this course fastest in its search; the "
                           "ride of --autoplay expert; descentsPresses: the perfect descents ride's, which "
                           "cue --autoplay human. Rebuild after changing the course.",
                "level": level,
                "finishSeconds": round(best, 3),
                "descentsSeconds": round(descents, 3),
                "trials": trials,
                "presses": presses,
                "descentsPresses": [[round(p[0], 2), round(p[1], 2)] for p in cues],
            }
            with open(path, "w") as f:
                json.dump(out, f, indent=1)
                f.write("\n")
            print(f"level {level}: expert {best:.2f} s, descents {descents:.2f} s -> {path}")


if __name__ == "__main__":
    main()
