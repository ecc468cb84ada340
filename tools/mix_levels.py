#!/usr/bin/env python3
"""Whether the ride's effects are heard over the music, through SDL's disk
audio driver (SDL_AUDIODRIVER=disk writes the mixed output to a raw file:
16-bit stereo at 44.1 kHz).

One run plays the music alone (the start screen, before any touch). Then,
for each effect, a run of a course with an autoplayer plays that effect
alone: a copy of the content in which the music is silent and every
other clip is left out. Each sound is measured in 100 ms windows (every
10 ms): the music by the median of its windows, each play of an effect by
its loudest window. An effect is heard when that window is at least as loud
as the music's median window.

  tools/mix_levels.py [--build DIR] [--seconds S] [--effects sfx_press,...]

It needs a display (run it under xvfb-run). Exits 1 when an effect's plays
(landings: those above the softest) fall below the music.
"""
import argparse
import array
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

RATE = 44100
WINDOW = RATE // 10  # 100 ms
HOP = RATE // 100  # 10 ms
# Each effect and the course it is ridden on (the second course begins in a
# no-press zone, where the autoplayer's presses are refused).
EFFECTS = {"sfx_press": 1, "sfx_release": 1, "sfx_land": 1, "sfx_blocked": 2}


def windows_db(raw_path):
    """dBFS RMS of every 100 ms window (both channels), every 10 ms."""
    pcm = array.array("h")
    with open(raw_path, "rb") as f:
        pcm.frombytes(f.read())
    if sys.byteorder == "big":
        pcm.byteswap()
    frames = len(pcm) // 2
    # Running sum of squares over the frames.
    acc = [0.0] * (frames + 1)
    for i in range(frames):
        l, r = pcm[2 * i], pcm[2 * i + 1]
        acc[i + 1] = acc[i] + (l * l + r * r) / 2.0
    out = []
    for start in range(0, frames - WINDOW, HOP):
        ms = (acc[start + WINDOW] - acc[start]) / WINDOW
        out.append(10 * math.log10(ms / (32768.0 ** 2)) if ms > 0 else -200.0)
    return out


def plays(levels, floor=-60.0):
    """The loudest window of each run of sound above `floor`."""
    out, best = [], None
    for v in levels:
        if v > floor:
            best = v if best is None else max(best, v)
        elif best is not None:
            out.append(best)
            best = None
    if best is not None:
        out.append(best)
    return out


def run(game, data_dir, raw, args):
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    subprocess.run([game, "--data-dir", data_dir, "--size", "640x360"] + args, env=env,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def silence_music(content):
    """Every music source in the scenes and courses at volume 0."""
    paths = [os.path.join(content, "Scenes", "first.json")]
    maps = os.path.join(content, "Maps")
    paths += [os.path.join(maps, f) for f in os.listdir(maps) if f.endswith(".json")]
    for p in paths:
        d = json.load(open(p))

        def walk(o):
            if isinstance(o, dict):
                if o.get("type") == "AudioSource" and o.get("music"):
                    o["volume"] = 0
                for v in o.values():
                    walk(v)
            elif isinstance(o, list):
                for v in o:
                    walk(v)

        walk(d)
        json.dump(d, open(p, "w"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=float, default=25, help="of riding per effect")
    ap.add_argument("--effects", default=",".join(EFFECTS), help="which, comma-separated")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    frames = str(int(a.seconds * 60))
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "out.raw")
        run(os.path.join(build, "gravityboard"), os.path.join(tmp, "music"), raw,
            ["--frames", "240"])
        music = sorted(windows_db(raw)[200:])  # past the fade-in
        median = music[len(music) // 2]
        print("music: median 100 ms window %.1f dBFS (10th %.1f, 90th %.1f)" %
              (median, music[len(music) // 10], music[len(music) * 9 // 10]))
        for effect in a.effects.split(","):
            # The game reads the content next to its executable.
            game_dir = os.path.join(tmp, effect)
            shutil.copytree(os.path.join(build, "content"), os.path.join(game_dir, "content"))
            shutil.copy2(os.path.join(build, "gravityboard"), game_dir)
            audio = os.path.join(game_dir, "content", "Audio")
            for f in os.listdir(audio):
                if f.endswith(".ogg") and not f.startswith("music_") and f != effect + ".ogg":
                    os.remove(os.path.join(audio, f))
            silence_music(os.path.join(game_dir, "content"))
            run(os.path.join(game_dir, "gravityboard"), os.path.join(tmp, effect + "_data"), raw,
                ["--level", str(EFFECTS[effect]), "--autoplay", "descents", "--frames", frames])
            p = sorted(plays(windows_db(raw)))
            if not p:
                print("%-12s no plays heard" % effect)
                continue
            # Landings: a hop under the softest speed plays at 0.15, 16.5 dB
            # under the least of the others; leave those out.
            heard = [v for v in p if v > p[-1] - 14.0] if effect == "sfx_land" else p
            below = [v for v in heard if v < median]
            print("%-12s %3d plays: loudest window min %.1f, median %.1f, max %.1f dBFS; "
                  "%.1f dB over the music at the least%s" %
                  (effect, len(p), heard[0], heard[len(heard) // 2], heard[-1], heard[0] - median,
                   "" if effect != "sfx_land" else " (%d soft hops left out)" % (len(p) - len(heard))))
            failed |= bool(below)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
