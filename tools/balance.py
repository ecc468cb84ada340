#!/usr/bin/env python3
"""The balance report: how each kind of player fares on every level.

Plays headless races in parallel on every core (every level, every player,
seeds 1..N), then prints a table of win rate, mean place and mean time per
level and player, the computer riders' spread, and writes the same as an SVG
chart (win rate by level, one line per player) and the raw race lines.

  tools/balance.py [--build build] [--seeds 40] [--levels 1-8]
                   [--players never,always,descents:500,...,human:250,human:250:1miss]
                   [--jobs N] [--out build/balance]
  tools/balance.py --summarize RACES.jsonl [--out DIR]   (no races: the report of saved lines)
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor, as_completed

DEFAULT_PLAYERS = ("never,always,descents:500,descents:300,descents:150,descents,expert,"
                   "human:150,human:250,human:400,human:250:1miss")
COLOURS = ["#7f8c8d", "#c0392b", "#e67e22", "#f1c40f", "#27ae60", "#2980b9", "#8e44ad",
           "#16a085", "#d35400", "#2c3e50", "#e84393"]


def wilson(wins, n, z=1.96):
    """The 95 % interval of a win rate (Wilson's score interval), in percent."""
    if n == 0:
        return float("nan"), float("nan")
    p = wins / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z * ((p * (1 - p) / n + z * z / (4 * n * n)) ** 0.5) / (1 + z * z / n)
    return 100.0 * max(0.0, centre - half), 100.0 * min(1.0, centre + half)


def parse_levels(text):
    out = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(part))
    return out


def play(game, level, seed, player, scratch):
    """One headless race; its report line as a dict (with the player's name)."""
    tag = f"l{level}s{seed}{player.replace(':', '_')}"
    report = os.path.join(scratch, tag + ".jsonl")
    cmd = [game, "--headless", "--level", str(level), "--seed", str(seed), "--autoplay", player,
           "--races", "1", "--frames", "36000", "--data-dir", os.path.join(scratch, tag),
           "--report", report]
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    try:
        with open(report) as f:
            line = json.loads(f.readline())
    except (OSError, ValueError):
        line = {"level": level, "seed": seed, "playerRanking": -1, "won": False,
                "finishSeconds": None, "problems": ["no result"]}
    line["player"] = player
    line["level"] = level
    line["seed"] = seed
    return line


def summarize(races, players, levels):
    """Per (level, player): races, win rate, mean place, mean time; per level:
    the computer riders' mean times, slowest last; overall 2nd/3rd rates."""
    cells = {}
    for lv in levels:
        for p in players:
            rs = [r for r in races if r["level"] == lv and r["player"] == p]
            if not rs:
                continue
            places = [r["playerRanking"] for r in rs if r["playerRanking"] >= 1]
            times = [r["finishSeconds"] for r in rs if r.get("finishSeconds") is not None]
            wins = sum(1 for r in rs if r.get("won"))
            landings = sum((r.get("landings") or {}).get("all", 0) for r in rs)
            praised = sum((r.get("landings") or {}).get("nice", 0) +
                          (r.get("landings") or {}).get("perfect", 0) for r in rs)
            perfect = sum((r.get("landings") or {}).get("perfect", 0) for r in rs)
            panel = [r["panelSeconds"] for r in rs if r.get("panelSeconds") is not None]
            cells[(lv, p)] = {
                "races": len(rs),
                "win": 100.0 * wins / len(rs),
                "interval": wilson(wins, len(rs)),
                "landings": landings,
                "praised": 100.0 * praised / landings if landings else float("nan"),
                "perfect": 100.0 * perfect / landings if landings else float("nan"),
                "panel": max(panel) if panel else float("nan"),
                "place": sum(places) / len(places) if places else float("nan"),
                "time": sum(times) / len(times) if times else float("nan"),
                "middle": 100.0 * sum(1 for r in rs if r["playerRanking"] in (2, 3)) / len(rs),
                "faults": sum(1 for r in rs if r.get("problems")),
            }
    # By template (the object's name), not by id: ids 1 and 2 draw their
    # templates at random.
    spread = {}
    for lv in levels:
        per = {}
        for r in races:
            if r["level"] != lv:
                continue
            names = r.get("racerNames") or {}
            for rid, t in (r.get("racerSeconds") or {}).items():
                if rid != "0":
                    per.setdefault(names.get(rid, rid), []).append(t)
        spread[lv] = sorted(sum(v) / len(v) for v in per.values())
    middle = {}
    for p in players:
        rs = [r for r in races if r["player"] == p]
        if rs:
            middle[p] = 100.0 * sum(1 for r in rs if r["playerRanking"] in (2, 3)) / len(rs)
    return cells, spread, middle


def table(cells, spread, middle, players, levels):
    lines = []
    w = max(12, max(len(p) for p in players) + 1)

    # One table a figure: a row a level, a column a player, "-" where a cell
    # has nothing to show.
    def section(title, cell, shown=lambda c: True):
        lines.append(title)
        lines.append("level  " + "".join(f"{p:>{w + 6}}" for p in players))
        for lv in levels:
            row = f"{lv:<7}"
            for p in players:
                c = cells.get((lv, p))
                row += cell(c) if c and shown(c) else f"{'-':>{w + 6}}"
            lines.append(row)
        lines.append("")

    section("win rate % / mean place / mean seconds, by level and player",
            lambda c: f"{c['win']:>{w - 6}.0f} {c['place']:4.2f} {c['time']:6.1f}")
    section("win rate % with its 95 % interval (Wilson), by level and player",
            lambda c: f"{c['win']:>{w - 6}.0f} [{c['interval'][0]:3.0f}-{c['interval'][1]:3.0f}]")
    section("landings praised NICE or PERFECT % (PERFECT %), by level and player",
            lambda c: f"{c['praised']:>{w - 1}.0f} ({c['perfect']:2.0f})",
            lambda c: c["landings"])
    section("longest seconds from the player's finish line to the result panel",
            lambda c: f"{c['panel']:>{w + 6}.1f}")
    lines.append("computer riders' mean finishing seconds by level (gaps between them)")
    for lv in levels:
        s = spread.get(lv) or []
        gaps = [b - a for a, b in zip(s, s[1:])]
        lines.append(f"{lv:<7}" + "  ".join(f"{t:6.1f}" for t in s) +
                     ("   gaps " + " ".join(f"{g:4.1f}" for g in gaps) if gaps else ""))
    lines.append("")
    lines.append("2nd or 3rd place over all levels: " +
                 ", ".join(f"{p} {middle[p]:.0f} %" for p in players if p in middle))
    faults = sum(c["faults"] for c in cells.values())
    lines.append(f"races with racer faults: {faults}")
    return "\n".join(lines)


def chart(cells, players, levels, path):
    W, H, L, R, T, B = 800, 480, 60, 210, 40, 50
    pw, ph = W - L - R, H - T - B
    x = lambda lv: L + (pw * (levels.index(lv)) / max(1, len(levels) - 1))
    y = lambda pct: T + ph * (1 - pct / 100.0)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" '
           f'font-family="DejaVu Sans, sans-serif" font-size="12">',
           f'<rect width="{W}" height="{H}" fill="#fbfaf6"/>',
           f'<text x="{L}" y="24" font-size="16" font-weight="bold">Win rate by level</text>']
    for pct in range(0, 101, 20):
        out.append(f'<line x1="{L}" y1="{y(pct):.1f}" x2="{L + pw}" y2="{y(pct):.1f}" '
                   f'stroke="#ddd"/>')
        out.append(f'<text x="{L - 8}" y="{y(pct) + 4:.1f}" text-anchor="end">{pct} %</text>')
    for lv in levels:
        out.append(f'<text x="{x(lv):.1f}" y="{T + ph + 20}" text-anchor="middle">{lv}</text>')
    out.append(f'<text x="{L + pw / 2}" y="{H - 10}" text-anchor="middle">level</text>')
    for i, p in enumerate(players):
        pts = [(x(lv), y(cells[(lv, p)]["win"])) for lv in levels if (lv, p) in cells]
        if not pts:
            continue
        col = COLOURS[i % len(COLOURS)]
        out.append('<polyline fill="none" stroke="%s" stroke-width="2.5" points="%s"/>' %
                   (col, " ".join(f"{a:.1f},{b:.1f}" for a, b in pts)))
        for a, b in pts:
            out.append(f'<circle cx="{a:.1f}" cy="{b:.1f}" r="3.5" fill="{col}"/>')
        if p.startswith("human"):
            # The 95 % interval of each human row's win rate, as a whisker.
            for lv in levels:
                c = cells.get((lv, p))
                if c:
                    lo, hi = c["interval"]
                    out.append(f'<line x1="{x(lv) + 3 * (i % 4 - 1.5):.1f}" y1="{y(lo):.1f}" '
                               f'x2="{x(lv) + 3 * (i % 4 - 1.5):.1f}" y2="{y(hi):.1f}" '
                               f'stroke="{col}" stroke-width="1.2" stroke-opacity="0.6"/>')
        ly = T + 14 + i * 20
        out.append(f'<line x1="{L + pw + 20}" y1="{ly}" x2="{L + pw + 44}" y2="{ly}" '
                   f'stroke="{col}" stroke-width="3"/>')
        out.append(f'<text x="{L + pw + 50}" y="{ly + 4}">{p}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--seeds", type=int, default=40)
    ap.add_argument("--levels", default="1-8")
    ap.add_argument("--players", default=DEFAULT_PLAYERS)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--out", default=None)
    ap.add_argument("--summarize", metavar="RACES_JSONL", default=None)
    a = ap.parse_args()
    players = a.players.split(",")
    levels = parse_levels(a.levels)
    out = a.out or os.path.join(a.build, "balance")
    os.makedirs(out, exist_ok=True)

    if a.summarize:
        with open(a.summarize) as f:
            races = [json.loads(l) for l in f if l.strip()]
        players = [p for p in players if any(r["player"] == p for r in races)] or \
            sorted({r["player"] for r in races})
        levels = [lv for lv in levels if any(r["level"] == lv for r in races)]
    else:
        game = os.path.join(a.build, "gravityboard")
        if not os.access(game, os.X_OK):
            sys.exit(f"balance: no game at {game} (build first, or pass --build)")
        jobs = [(lv, s, p) for lv in levels for p in players for s in range(1, a.seeds + 1)]
        races = []
        with tempfile.TemporaryDirectory(prefix="gb_balance_") as scratch, \
                ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
            futures = [pool.submit(play, game, lv, s, p, scratch) for lv, s, p in jobs]
            for done, fut in enumerate(as_completed(futures), 1):
                races.append(fut.result())
                if sys.stderr.isatty() or done % 50 == 0 or done == len(jobs):
                    sys.stderr.write(f"\rbalance: {done}/{len(jobs)} races" +
                                     ("" if sys.stderr.isatty() else "\n"))
                sys.stderr.flush()
        sys.stderr.write("\n")
        races.sort(key=lambda r: (r["level"], players.index(r["player"]), r["seed"]))
        with open(os.path.join(out, "races.jsonl"), "w") as f:
            for r in races:
                f.write(json.dumps(r, sort_keys=True) + "\n")

    cells, spread, middle = summarize(races, players, levels)
    text = table(cells, spread, middle, players, levels)
    print(text)
    with open(os.path.join(out, "balance.txt"), "w") as f:
        f.write(text + "\n")
    chart(cells, players, levels, os.path.join(out, "balance.svg"))
    print(f"\nwrote {os.path.join(out, 'balance.txt')} and {os.path.join(out, 'balance.svg')}")


if __name__ == "__main__":
    main()
