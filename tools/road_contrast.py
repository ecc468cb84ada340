#!/usr/bin/env python3
"""How well the road stands out from the ground, measured on screenshots.

For each course it takes two screenshots of the start, before the first
touch (the start camera, close on the road): one of the course built from
its design as it stands, and one of the same course built with key colours in place of the road's top,
its edge band and the two grounds (behind the track and the shoulder in
front). The keyed shot says which pixels are which; the real shot gives
their colours. It prints the median colour of each part and the luminance
contrast ratio ((L1 + 0.05) / (L2 + 0.05), relative luminance of sRGB) of
the road's top against the ground behind it, and of the road's top or edge
band (the better of the two) against the shoulder.

  tools/road_contrast.py [--build DIR] [--levels 1,2,...] [--size WxH] [--min R] [--keep DIR]

It needs a display (run it under xvfb-run). It exits 1 when a course is
below --min (default 1.5), 2 when a part could not be found on screen.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

KEYS = {  # look key -> key colour (far from any colour the courses use)
    "roadTop": "#ff00ff",
    "roadLip": "#00ffff",
    "backTop": "#00ff00",
    "shoulderTop": "#0000ff",
}


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 8 or ctype not in (2, 6):
                raise ValueError(path + ": only 8-bit RGB(A) PNGs")
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    # PNG rows run top to bottom, as on the screen.
    return w, h, rows


def luminance(rgb):
    def lin(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (lin(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def key_of(rgb):
    """Which key colour a lit, fogged pixel of the keyed shot shows, if any."""
    r, g, b = rgb
    # Well lit and clear: the HUD's panels dim what lies under them below this.
    if max(rgb) < 130:
        return None
    m = 70
    if r > g + m and b > g + m:
        return "roadTop"
    if g > r + m and b > r + m:
        return "roadLip"
    if g > r + m and g > b + m:
        return "backTop"
    if b > r + m and b > g + m:
        return "shoulderTop"
    return None


def median_colours(real, keyed):
    """The median colour per key, over pixels whose 5x5 neighbourhood all
    shows that key (clear of edges, of the rider and of what moved)."""
    w, h, rows = keyed
    _, _, pix = real
    keys = [[key_of(p) for p in row] for row in rows]
    found = {k: [] for k in KEYS}
    for y in range(2, h - 2):
        for x in range(2, w - 2):
            k = keys[y][x]
            if k is None:
                continue
            if all(keys[y + dy][x + dx] == k for dy in (-2, 0, 2) for dx in (-2, 0, 2)):
                found[k].append(pix[y][x])
    out = {}
    for k, px in found.items():
        if len(px) < 200:
            continue
        px.sort(key=luminance)
        out[k] = (px[len(px) // 2], len(px))
    return out


def shot(game, level, size, data_dir, png):
    subprocess.run(
        [game, "--level", str(level), "--frames", "20", "--size", size, "--data-dir", data_dir,
         "--screenshot", png],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--levels", default="1,2,3,4,5,6,7,8")
    ap.add_argument("--size", default="1280x720")
    ap.add_argument("--min", type=float, default=1.5)
    ap.add_argument("--keep", help="a folder to keep the screenshots in")
    a = ap.parse_args()
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(a.build)
    worst, missing = None, False
    with tempfile.TemporaryDirectory() as tmp:
        # A copy of the game beside its own content folder: the game reads
        # the content next to its executable.
        game = os.path.join(tmp, "game", "gravityboard")
        os.makedirs(os.path.dirname(game))
        shutil.copy2(os.path.join(build, "gravityboard"), game)
        shutil.copytree(os.path.join(build, "content"), os.path.join(tmp, "game", "content"))
        design = os.path.join(tmp, "design")
        shutil.copytree(os.path.join(repo, "design"), design)
        print("%-6s %-9s %-9s %-9s %-9s %-6s %-6s" %
              ("level", "road", "edge", "behind", "front", "back", "front"))
        for level in (int(s) for s in a.levels.split(",")):
            course = os.path.join(design, "Courses", "level%d.course.json" % level)
            original = open(os.path.join(repo, "design", "Courses",
                                         "level%d.course.json" % level)).read()
            keyed = json.loads(original)
            keyed.setdefault("look", {}).update(KEYS)
            shots = {}
            # The course as designed now, then keyed: both built here, so
            # that a look being tuned is measured before it is regenerated.
            for name, text in (("real", original), ("keyed", json.dumps(keyed))):
                open(course, "w").write(text)
                subprocess.run([os.path.join(build, "course_builder"), "--design", design, "--out",
                                os.path.join(tmp, "game", "content", "Maps"), "--level", str(level)],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                shots[name] = os.path.join(tmp, "%s%d.png" % (name, level))
                shot(game, level, a.size, os.path.join(tmp, "%s%d" % (name, level)), shots[name])
            real_png, keyed_png = shots["real"], shots["keyed"]
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                for f in (real_png, keyed_png):
                    shutil.copy2(f, a.keep)
            m = median_colours(read_png(real_png), read_png(keyed_png))
            hexes = {k: ("#%02x%02x%02x" % m[k][0]) if k in m else "-" for k in KEYS}
            back = contrast(m["roadTop"][0], m["backTop"][0]) if "roadTop" in m and "backTop" in m else None
            front = None
            if "shoulderTop" in m:
                front = max(contrast(m[k][0], m["shoulderTop"][0]) for k in ("roadTop", "roadLip") if k in m)
            row = [level, hexes["roadTop"], hexes["roadLip"], hexes["backTop"], hexes["shoulderTop"],
                   "%.2f" % back if back else "-", "%.2f" % front if front else "-"]
            print("%-6s %-9s %-9s %-9s %-9s %-6s %-6s" % tuple(row))
            for v in (back, front):
                if v is None:
                    missing = True
                elif worst is None or v < worst:
                    worst = v
    if missing:
        print("road_contrast: a part of the road or the ground was not on screen", file=sys.stderr)
        return 2
    print("lowest contrast %.2f (at least %.2f wanted)" % (worst, a.min))
    return 0 if worst >= a.min else 1


if __name__ == "__main__":
    sys.exit(main())
