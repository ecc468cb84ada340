#!/usr/bin/env python3
"""Compares two PNG screenshots pixel by pixel (8-bit RGB/RGBA, as the game writes them).

  tools/image_diff.py BEFORE.png AFTER.png [--diff OUT.ppm] [--tolerance N]

Prints the size, the largest difference of any channel, how many pixels differ at all and
how many differ by more than the tolerance (default 2 levels of 255: rounding), and exits 1
when the sizes differ or any pixel is beyond the tolerance."""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, w, h, channels = 8, [], 0, 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or ctype not in (2, 6) or interlace:
                raise ValueError(f"{path}: only 8-bit RGB/RGBA, not interlaced")
            channels = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    raw = zlib.decompress(b"".join(idat))
    stride = w * channels
    out = bytearray(h * stride)
    prev = bytearray(stride)
    bpp = channels
    for y in range(h):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if ftype == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif ftype == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif ftype == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif ftype == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return w, h, channels, out


def main(argv):
    args = [a for a in argv[1:]]
    diff_out, tolerance = None, 2
    if "--diff" in args:
        i = args.index("--diff")
        diff_out = args[i + 1]
        del args[i:i + 2]
    if "--tolerance" in args:
        i = args.index("--tolerance")
        tolerance = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    wa, ha, ca, a = read_png(args[0])
    wb, hb, cb, b = read_png(args[1])
    if (wa, ha) != (wb, hb):
        print(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
        return 1
    worst, differing, beyond = 0, 0, 0
    mask = bytearray(wa * ha * 3) if diff_out else None
    for p in range(wa * ha):
        pa, pb = p * ca, p * cb
        d = max(abs(a[pa] - b[pb]), abs(a[pa + 1] - b[pb + 1]), abs(a[pa + 2] - b[pb + 2]))
        if d:
            differing += 1
            worst = max(worst, d)
            if d > tolerance:
                beyond += 1
            if mask is not None:
                mask[p * 3] = min(255, d * 16)
    print(f"{wa}x{ha}: max channel difference {worst}, {differing} pixels differ, "
          f"{beyond} beyond {tolerance}")
    if mask is not None:
        with open(diff_out, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (wa, ha))
            f.write(bytes(mask))
    return 1 if beyond else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
