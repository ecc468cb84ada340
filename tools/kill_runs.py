#!/usr/bin/env python3
"""kill -9 during headless races, then damaged stores: is any progress lost?

  tools/kill_runs.py [BUILD_DIR] [--kills N] [--seed S] [--damage-only]

Kills: on one data folder, `gravityboard --headless --autoplay P --races 3`
(P one of a few simulated players, so races are won and lost) is started
again and again and killed with SIGKILL (seeded): half the runs at a random moment, half just after a race's result is stored
(a reward waiting on the result screen). After every run the stores are read:

  gold + the waiting reward  grows by exactly the rewards of the results
                             stored in that run (a waiting reward is paid at
                             the next launch: never twice, never lost)
  level                      grows by exactly the wins among them
  outbox                     holds a game_finished report for every stored
                             result (written first: at most the run's last
                             report has no stored result), each for the level
                             the race was raced at
  report lines               each names a stored, paid result

Damage: a store with progress is damaged (cut short, emptied, garbage header,
garbage pages, a folder in its place, its journal a folder); the next launch
must race, say so in one message, move it aside (or keep the progress where
only the journal was hit; an emptied file holds nothing to move) and store the
new result.

Exit 0 when every check holds.
"""
import argparse
import json
import math
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

RACES = 3
POLICIES = ["descents", "descents", "always", "never", "human:250:40%"]


def game_cmd(game, data, races, report=None, seed=0, policy="descents"):
    cmd = [game, "--headless", "--autoplay", policy, "--races", str(races), "--data-dir", data,
           "--analytics-endpoint", "", "--seed", str(seed)]
    if report:
        cmd += ["--report", report]
    return cmd


def prefs(data):
    """(gold, level, pending) as stored; defaults where a key is missing."""
    path = os.path.join(data, "prefs.db")
    if not os.path.isfile(path):
        return 0, 1, 0
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=10)
    try:
        kv = dict(db.execute("SELECT key, value FROM prefs"))
    finally:
        db.close()
    return int(kv.get("GOLD", 0)), int(kv.get("LEVELID", 1)), int(kv.get("PENDING_GOLD", 0))


def stores_now(data):
    try:
        return prefs(data)
    except sqlite3.Error:
        return None


def finished_reports(data, after):
    """game_finished payloads with ids above `after`, in order, and the highest id."""
    path = os.path.join(data, "analytics.db")
    if not os.path.isfile(path):
        return [], after
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=10)
    try:
        rows = db.execute("SELECT id, event, payload FROM outbox WHERE id > ? ORDER BY id",
                          (after,)).fetchall()
    finally:
        db.close()
    top = max([after] + [r[0] for r in rows])
    return [json.loads(r[2]) for r in rows if r[1] == "game_finished"], top


def report_lines(path):
    if not os.path.exists(path):
        return []
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass  # the line being written when the kill came
    return out


def pay(report):
    return int(math.ceil(report["score"]))


def check_run(before, after, reports, lines, killed):
    """Why the stores after one run do not follow from its reports (or None), and how many
    results it stored."""
    gold0, level0, pending0 = before
    gold1, level1, pending1 = after
    level = level0
    for i, r in enumerate(reports):
        if int(r["level"]) != level:
            return "report %d is for level %s, the stored level was %d" % (i, r["level"], level), 0
        level += 1 if r["completed"] else 0
    # The results stored: every report's, or all but the last when the kill
    # came between the report and its result.
    options = [len(reports)] + ([len(reports) - 1] if killed and reports else [])
    for k in options:
        if k < len(lines):
            continue
        wins = sum(1 for r in reports[:k] if r["completed"])
        paid = sum(pay(r) for r in reports[:k])
        if level1 == level0 + wins and gold1 + pending1 == gold0 + pending0 + paid:
            # A waiting reward is the last stored result's, or (the kill came before
            # the launch paid it) the one that waited before.
            if pending1 and pending1 != (pay(reports[k - 1]) if k else pending0):
                return "a waiting reward of %d is no stored result's" % pending1, k
            for line, r in zip(lines, reports):
                if line["LevelId"] != level0 or \
                        line["LevelIdAfter"] != level0 + (1 if r["completed"] else 0) or \
                        line["goldAfter"] - line["goldBefore"] != pay(r):
                    return "report line %s does not match its outbox report %s" % (line, r), k
                level0 = line["LevelIdAfter"]
            return None, k
    return ("stores moved from gold %d + waiting %d, level %d to gold %d + waiting %d, level %d;"
            " the run's finished reports: %s; report lines: %d"
            % (gold0, pending0, before[1], gold1, pending1, level1,
               [(r["completed"], r["score"], r["level"]) for r in reports], len(lines))), 0


def kill_runs(game, kills, rng, keep):
    data = tempfile.mkdtemp(prefix="gb-killruns-")
    report = os.path.join(data, "..", os.path.basename(data) + ".jsonl")
    t0 = time.monotonic()
    subprocess.run(game_cmd(game, data, RACES), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    clean = time.monotonic() - t0
    top = finished_reports(data, 0)[1]
    before = prefs(data)
    stats = dict(runs=0, killed=0, finished=0, on_result=0, results=0, reports=0, failures=0)
    failures = []
    gold_start, level_start = before[0], before[1]
    while stats["killed"] < kills:
        stats["runs"] += 1
        if os.path.exists(report):
            os.remove(report)
        log = open(os.path.join(data, "..", os.path.basename(data) + ".log"), "w")
        # Wins and losses both: a loss pays a smaller reward (or none) and keeps the level.
        policy = rng.choice(POLICIES)
        p = subprocess.Popen(game_cmd(game, data, RACES, report, rng.randrange(1000), policy),
                             stdout=log, stderr=log)
        if rng.random() < 0.5:
            deadline = rng.uniform(0.0, clean * 1.1)
            try:
                p.wait(timeout=deadline)
            except subprocess.TimeoutExpired:
                pass
        else:
            # Wait for a new result's reward to be waiting (not the one the launch
            # pays), then kill within a few ms.
            start = time.monotonic()
            while p.poll() is None and time.monotonic() - start < clean * 2:
                now = stores_now(data)
                if now and now[2] > 0 and now != before:
                    time.sleep(rng.uniform(0.0, 0.004))
                    break
                time.sleep(0.001)
        killed = p.poll() is None
        if killed:
            p.send_signal(signal.SIGKILL)
            stats["killed"] += 1
        p.wait()
        log.close()
        if not killed:
            stats["finished"] += 1
            if p.returncode != 0:
                failures.append("run %d exited %d" % (stats["runs"], p.returncode))
        after = prefs(data)
        if killed and after[2] > 0 and after != before:
            stats["on_result"] += 1
        reports, top = finished_reports(data, top)
        lines = report_lines(report)
        why, stored = check_run(before, after, reports, lines, killed)
        if why:
            failures.append("run %d: %s" % (stats["runs"], why))
        stats["results"] += stored
        stats["reports"] += len(reports)
        aside = [f for f in os.listdir(data) if ".corrupt-" in f]
        if aside:
            failures.append("run %d: a store was moved aside: %s" % (stats["runs"], aside))
            break
        before = after
    # A last run to its end pays any waiting reward.
    if os.path.exists(report):
        os.remove(report)
    subprocess.run(game_cmd(game, data, 1, report), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    after = prefs(data)
    reports, top = finished_reports(data, top)
    why, stored = check_run(before, after, reports, report_lines(report), False)
    stats["results"] += stored
    stats["reports"] += len(reports)
    if why or after[2]:
        failures.append("the last run: %s" % (why or "a reward of %d still waits" % after[2]))
    stats["failures"] = len(failures)
    print("kills: %d runs, %d killed (%d with a reward waiting on the result screen), %d ran to"
          " their end (a clean run of %d races takes %.2f s)"
          % (stats["runs"], stats["killed"], stats["on_result"], stats["finished"], RACES, clean))
    print("       %d stored results checked against %d finished reports; level %d -> %d, gold"
          " %d -> %d" % (stats["results"], stats["reports"], level_start, prefs(data)[1],
                         gold_start, prefs(data)[0]))
    for f in failures[:20]:
        print("  FAIL " + f)
    print("       failures %d" % len(failures))
    if not keep:
        shutil.rmtree(data, ignore_errors=True)
    return failures


# --- damaged stores ---------------------------------------------------------

def settle(path):
    """The store's journal folded into it, so a damage hits the whole store."""
    db = sqlite3.connect(path)
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
    for extra in ("-wal", "-shm"):
        if os.path.isfile(path + extra):
            os.remove(path + extra)


def cut_short(path):
    with open(path, "r+b") as f:
        f.truncate(max(1, os.path.getsize(path) // 2))


def emptied(path):
    open(path, "wb").close()


def garbage_header(path):
    with open(path, "r+b") as f:
        f.write(b"this is not a store!")


def garbage_pages(path):
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.seek(100)
        f.write(bytes(random.Random(7).randrange(256) for _ in range(max(0, size - 100))))


def folder(path):
    os.remove(path)
    os.mkdir(path)
    open(os.path.join(path, "inside"), "w").close()


def journal_folder(path):
    os.mkdir(path + "-wal")


DAMAGES = [  # (name, damage, progress kept, something moved aside)
    ("cut short", cut_short, False, True),
    # Nothing left to keep: said once, and the new store begins in the file.
    ("emptied", emptied, False, False),
    ("garbage header", garbage_header, False, True),
    ("garbage pages", garbage_pages, False, True),
    ("a folder in its place", folder, False, True),
    ("its journal a folder", journal_folder, True, True),
]


def damage_runs(game):
    failures = []
    checked = 0
    for store in ("prefs.db", "analytics.db"):
        for name, damage, kept, moved in DAMAGES:
            data = tempfile.mkdtemp(prefix="gb-damage-")
            subprocess.run(game_cmd(game, data, 2), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            good = prefs(data)
            reports_before = len(finished_reports(data, 0)[0])
            settle(os.path.join(data, store))
            damage(os.path.join(data, store))
            run = subprocess.run(game_cmd(game, data, 1), capture_output=True, text=True,
                                 timeout=120)
            again = subprocess.run(game_cmd(game, data, 1), capture_output=True, text=True,
                                   timeout=120)
            checked += 1
            log = run.stdout + run.stderr
            said = [l for l in log.splitlines() if store in l]
            # The journal and shared-memory files go with their store.
            aside = [f for f in os.listdir(data) if ".corrupt-" in f and f.startswith(store)
                     and not f.endswith(("-wal", "-shm"))]
            problems = []
            if run.returncode != 0 or again.returncode != 0:
                problems.append("exit %d, then %d" % (run.returncode, again.returncode))
            if len(said) != 1:
                problems.append("%d lines name %s: %s" % (len(said), store, said))
            if len(aside) != (1 if moved else 0):
                problems.append("moved aside: %s" % aside)
            if any(store in l for l in (again.stdout + again.stderr).splitlines()):
                problems.append("the next launch names %s again" % store)
            after = prefs(data)
            reports = finished_reports(data, 0)[0]
            # The two races after the damage are the outbox's last two reports.
            new = reports[-2:]
            base = good if (kept or store == "analytics.db") else (0, 1, 0)
            want = (base[0] + base[2] + sum(pay(r) for r in new),
                    base[1] + sum(1 for r in new if r["completed"]))
            if (after[0] + after[2], after[1]) != want:
                problems.append("progress %s after damage, %s before, %s wanted"
                                % (after, good, want))
            if store == "analytics.db":
                wanted = reports_before + 2 if kept else 2
                if len(reports) != wanted:
                    problems.append("%d finished reports in the outbox, %d wanted"
                                    % (len(reports), wanted))
            line = "%s, %s: %s" % (store, name, "; ".join(problems) if problems else
                                   "one message, %s" % (said[0].strip()[:150]) if said else
                                   "no message, a new store")
            print(("  FAIL " if problems else "  ok   ") + line)
            if problems:
                failures.append(line)
            shutil.rmtree(data, ignore_errors=True)
    print("damage: %d damaged stores, failures %d" % (checked, len(failures)))
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--kills", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--damage-only", action="store_true")
    ap.add_argument("--keep", action="store_true", help="keep the kill runs' data folder")
    args = ap.parse_args()
    game = os.path.join(args.build, "gravityboard")
    failures = []
    if not args.damage_only:
        failures += kill_runs(game, args.kills, random.Random(args.seed), args.keep)
    failures += damage_runs(game)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
