#!/usr/bin/env python3
"""kill -9 at random moments while the game races and uploads its reports.

  tools/analytics_kill_run.py [BUILD_DIR] [--runs N] [--seed S]

Starts the local collector (tests/analytics/collector.py) on 127.0.0.1, then
launches `gravityboard --headless --races 2` N times on one data folder with
--analytics-endpoint pointing at it, killing each run with SIGKILL after a
random delay (some runs finish first). A last run is left to finish. Then:

  committed  every id the outbox ever gave a report (its first id to its
             sequence: ids are never reused and the sequence is committed
             with the report)
  missing    committed ids neither at the collector nor still in the outbox
  phantom    ids at the collector the outbox never committed
  duplicates reports the collector received again and dropped by id

Exit 0 when nothing is missing and nothing is phantom.
"""
import argparse
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "analytics"))
from collector import Collector  # noqa: E402


def outbox(data):
    db = sqlite3.connect(os.path.join(data, "analytics.db"))
    try:
        first = db.execute("SELECT first_id FROM outbox_origin").fetchone()[0]
        seq = db.execute("SELECT seq FROM sqlite_sequence WHERE name = 'outbox'").fetchone()[0]
        left = {r[0] for r in db.execute("SELECT id FROM outbox")}
    finally:
        db.close()
    return first, seq, left


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    game = os.path.join(args.build, "gravityboard")
    rng = random.Random(args.seed)
    collector = Collector()
    url = "http://127.0.0.1:%d/collect" % collector.port
    data = tempfile.mkdtemp(prefix="gb-kill-")
    cmd = [game, "--headless", "--races", "2", "--data-dir", data, "--analytics-endpoint", url]

    t0 = time.monotonic()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    clean = time.monotonic() - t0

    killed = finished = 0
    for run in range(args.runs):
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=dict(os.environ, GB_RUN=str(run)))
        try:
            p.wait(timeout=rng.uniform(0.0, clean * 1.1))
            finished += 1
        except subprocess.TimeoutExpired:
            p.kill()  # SIGKILL
            p.wait()
            killed += 1
    # The last run ends as a player quits: it delivers what it can before it goes.
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    first, seq, left = outbox(data)
    state = collector.state()
    got = [r["id"] for r in state["reports"]]
    committed = set(range(first, seq + 1))
    missing = committed - set(got) - left
    phantom = set(got) - committed
    aside = [f for f in os.listdir(data) if ".corrupt-" in f]
    print("runs %d: killed %d, finished before the kill %d (a clean run takes %.2f s)"
          % (args.runs, killed, finished, clean))
    print("committed reports %d, at the collector %d, still in the outbox %d"
          % (len(committed), len(got), len(left)))
    print("missing %d, phantom %d, duplicates dropped by the collector %d, posts %d"
          % (len(missing), len(phantom), state["duplicates"], len(state["attempts"])))
    print("stores moved aside %d" % len(aside))
    collector.refuse()
    return 0 if not missing and not phantom and not aside else 1


if __name__ == "__main__":
    sys.exit(main())
