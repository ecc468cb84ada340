#!/usr/bin/env python3
"""A thousand headless races hold no more memory than a hundred: the
process's resident memory after race 1,000 is at most 1.05 times that after
race 100 (each report line carries "rssKiB").

    memory_test.py GAME [RACES]
"""
import json
import os
import subprocess
import sys
import tempfile

GAME = sys.argv[1]
RACES = int(sys.argv[2]) if len(sys.argv) > 2 else 1000


def main():
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "races.jsonl")
        r = subprocess.run([GAME, "--headless", "--level", "4", "--autoplay", "descents",
                            "--races", str(RACES), "--data-dir", os.path.join(tmp, "data"),
                            "--report", report], capture_output=True, text=True, timeout=1800)
        if r.returncode != 0:
            print(r.stderr[-2000:], file=sys.stderr)
            return 1
        with open(report) as f:
            rss = [json.loads(line)["rssKiB"] for line in f]
    if len(rss) != RACES:
        print(f"memory_test: {len(rss)} races reported of {RACES}", file=sys.stderr)
        return 1
    early, late = rss[RACES // 10 - 1], rss[-1]
    ratio = late / early
    print(f"memory_test: RSS after race {RACES // 10}: {early} KiB, after race {RACES}: {late} KiB "
          f"({ratio:.3f}x, {(late - early) * 1024 / (RACES - RACES // 10):.0f} bytes a race)")
    return 0 if ratio <= 1.05 else 1


if __name__ == "__main__":
    sys.exit(main())
