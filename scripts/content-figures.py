#!/usr/bin/env python3
"""Figures for judging walk13's data by eye and by outside readers.

    scripts/content-figures.py contrast [--walk13 BIN] [--data DIR]
    scripts/content-figures.py ocr      [--walk13 BIN] [--data DIR] [--keep DIR]
    scripts/content-figures.py song     [--walk13 BIN] [--data DIR]

contrast: the help page over the scenes of the start view and of a walk,
  turn and look: of the pixels next to letter pixels (8-neighbours that are
  not letter pixels, shadow included), the share at 3:1 or more against the
  letter colour (WCAG relative luminance), and the median ratio.
ocr: the Korean lines of the help page read by tesseract (Korean model),
  enlarged 3, 4 and 5 times: walk13's letters alone (black on white), the same lines
  over the scene, and the same lines drawn in the Baekmuk Gulim 12-pixel
  bitmap face and in NanumGothic at 12 pixels (the English letters of those
  two stay walk13's). The Hangul error is the edit distance between the
  syllables of the line and the syllables read, over the syllables of the
  line. Needs tesseract-ocr-kor, xfonts-baekmuk, fonts-nanum and
  ImageMagick.
song: a loop of the song as the AdLib card plays it (headless, --wav):
  the share of its energy below 500 Hz and in 2-5 kHz, the median spectral
  centroid of 93 ms frames, the peak and RMS level, and the seconds of the
  loop whose 1-second RMS is under -24 dBFS.

Not part of the test suite: it needs outside programs and takes a minute.
Only the standard library; every file goes to a temporary folder.
"""
import argparse
import cmath
import gzip
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LETTER, SHADOW = 64, 76
LINE_STEP = 13  # the help page's line step: 11 rows and a gap of 2


# ---------------------------------------------------------------- pictures

def read_png(path):
    """(width, height, indices or None, palette or None, rgb rows)."""
    data = open(path, "rb").read()
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    assert depth == 8 and colour in (0, 2, 3), "8-bit grey, RGB or indexed pictures only"
    bpp = {0: 1, 2: 3, 3: 1}[colour]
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
        rows.append(bytes(line))
        prev = line
    if colour == 3:
        idx = [list(r) for r in rows]
        rgb = [[palette[i] for i in r] for r in idx]
        return w, h, idx, palette, rgb
    if colour == 0:
        return w, h, None, None, [[(v, v, v) for v in r] for r in rows]
    return w, h, None, None, [[tuple(r[i:i + 3]) for i in range(0, len(r), 3)] for r in rows]


def write_grey_png(path, rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def luminance(c):
    def lin(v):
        v /= 255.0
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2])


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


# ---------------------------------------------------------------- runs

def run_captures(walk13, data, keys, frames, at, work):
    keyfile = os.path.join(work, "keys.txt")
    with open(keyfile, "w") as f:
        f.write(keys)
    out = os.path.join(work, "cap")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    subprocess.run([walk13, "--headless", "--no-fm", "--data", data, "--keys", keyfile, "--frames", str(frames),
                    "--capture-at", ",".join(map(str, at)), "--capture-dir", out],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [read_png(os.path.join(out, "frame-%06d.png" % n)) for n in at]


def press(flip, code):
    return "%d %02X %02X\n" % (flip, code, code | 0x80)


UP, RIGHT, F1, LOOK_UP, LOOK_DOWN = 0x48, 0x4D, 0x3B, 0x04, 0x02
# The help page over each scene: (name, keys before F1, flip of F1). The
# page is the capture one flip after F1.
SCENES = [
    ("start view", "", 2),
    ("walked 80 units", "".join(press(f, UP) for f in range(1, 17)), 18),
    ("walked and turned", "".join(press(f, UP) for f in range(1, 17)) +
     "".join(press(f, RIGHT) for f in range(18, 26)), 27),
    ("looking up", press(1, LOOK_UP), 3),
    ("looking down", press(1, LOOK_DOWN), 3),
]


def help_pages(walk13, data, work):
    pages = []
    for name, keys, f1 in SCENES:
        (page,) = run_captures(walk13, data, keys + press(f1, F1), f1 + 3, [f1 + 1], work)
        pages.append((name, page))
    return pages


def cmd_contrast(args):
    work = tempfile.mkdtemp(prefix="walk13-figures-")
    try:
        for name, (w, h, idx, pal, rgb) in help_pages(args.walk13, args.data, work):
            ink = pal[LETTER]
            ratios, scene = [], []
            for y in range(h):
                for x in range(w):
                    if idx[y][x] == LETTER:
                        continue
                    if any(0 <= y + dy < h and 0 <= x + dx < w and idx[y + dy][x + dx] == LETTER
                           for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                        ratios.append(contrast(ink, rgb[y][x]))
                        if idx[y][x] != SHADOW:
                            scene.append(ratios[-1])
            ratios.sort()
            scene.sort()
            print("%-18s  letter #%02x%02x%02x; next to letters, shadow and scene: %5.1f %% at 3:1 or more "
                  "(median %.2f:1); the scene alone: %5.1f %% (median %.2f:1)" %
                  (name, *ink, 100 * sum(r >= 3 for r in ratios) / len(ratios), ratios[len(ratios) // 2],
                   100 * sum(r >= 3 for r in scene) / len(scene), scene[len(scene) // 2]))
    finally:
        shutil.rmtree(work)


# ---------------------------------------------------------------- OCR

def korean_lines():
    text = open(os.path.join(ROOT, "assets", "help", "help.txt"), encoding="utf-8").read().split("\n")
    return [(i, line) for i, line in enumerate(text) if any(is_hangul(c) for c in line)]


def is_hangul(c):
    return 0xAC00 <= ord(c) <= 0xD7A3


def edit_distance(a, b):
    d = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, d[0] = d[0], i
        for j, cb in enumerate(b, 1):
            prev, d[j] = d[j], min(d[j] + 1, d[j - 1] + 1, prev + (ca != cb))
    return d[len(b)]


SCALES = (3, 4, 5)  # every line is read at these enlargements, and the errors added up


def ocr(picture_rows, work, name):
    """What tesseract reads of a line at each of SCALES."""
    path = os.path.join(work, name + ".png")
    write_grey_png(path, picture_rows)
    out = []
    for k in SCALES:
        big = os.path.join(work, "%s-%dx.png" % (name, k))
        subprocess.run(["convert", path, "-scale", "%d%%" % (100 * k), "-bordercolor", "white", "-border", "24", big],
                       check=True)
        r = subprocess.run(["tesseract", big, "-", "-l", "kor", "--psm", "7"], capture_output=True, text=True)
        out.append(r.stdout.strip())
    return out


def narrow_font(data):
    """walk13's 6 x 8 letters for codes 32..127, rows of bits."""
    f = open(os.path.join(data, "oeng.fnt"), "rb").read()
    return {c: [[(f[(c - 32) * 8 + y] >> (7 - x)) & 1 for x in range(6)] for y in range(8)] for c in range(32, 128)}


class Pcf:
    """A PCF bitmap font: glyph bitmaps by encoding (byte1 << 8 | byte2)."""

    def __init__(self, path):
        d = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        assert d[:4] == b"\x01fcp"
        (count,) = struct.unpack("<I", d[4:8])
        tables = {}
        for i in range(count):
            t, fmt, size, off = struct.unpack("<IIII", d[8 + 16 * i:24 + 16 * i])
            tables[t] = off
        self.d = d
        self.metrics = self._metrics(tables[4])
        self.bitmaps = self._bitmaps(tables[8])
        self.encoding = self._encodings(tables[32])
        self.ascent = max(m[3] for m in self.metrics)

    def _fmt(self, off):
        (fmt,) = struct.unpack("<I", self.d[off:off + 4])
        return fmt, ">" if fmt & 4 else "<"

    def _metrics(self, off):
        fmt, e = self._fmt(off)
        out = []
        if fmt & 0x100:
            (n,) = struct.unpack(e + "H", self.d[off + 4:off + 6])
            for i in range(n):
                b = self.d[off + 6 + 5 * i:off + 11 + 5 * i]
                out.append(tuple(v - 128 for v in b))
        else:
            (n,) = struct.unpack(e + "I", self.d[off + 4:off + 8])
            for i in range(n):
                out.append(struct.unpack(e + "hhhhhH", self.d[off + 8 + 12 * i:off + 20 + 12 * i])[:5])
        return out

    def _bitmaps(self, off):
        fmt, e = self._fmt(off)
        (n,) = struct.unpack(e + "I", self.d[off + 4:off + 8])
        offsets = struct.unpack(e + "%dI" % n, self.d[off + 8:off + 8 + 4 * n])
        base = off + 8 + 4 * n + 16
        self.pad = 1 << (fmt & 3)
        self.msbit = bool(fmt & 8)
        return [base + o for o in offsets]

    def _encodings(self, off):
        fmt, e = self._fmt(off)
        min2, max2, min1, max1, default = struct.unpack(e + "hhhhh", self.d[off + 4:off + 14])
        n = (max2 - min2 + 1) * (max1 - min1 + 1)
        idx = struct.unpack(e + "%dH" % n, self.d[off + 14:off + 14 + 2 * n])
        out = {}
        for b1 in range(min1, max1 + 1):
            for b2 in range(min2, max2 + 1):
                g = idx[(b1 - min1) * (max2 - min2 + 1) + b2 - min2]
                if g != 0xFFFF:
                    out[b1 << 8 | b2] = g
        return out

    def glyph(self, code):
        """(rows of bits, left bearing, ascent, advance) or None."""
        g = self.encoding.get(code)
        if g is None:
            return None
        lb, rb, width, asc, desc = self.metrics[g]
        w, h = rb - lb, asc + desc
        stride = ((w + 7) // 8 + self.pad - 1) // self.pad * self.pad
        p = self.bitmaps[g]
        rows = []
        for y in range(h):
            row = self.d[p + y * stride:p + (y + 1) * stride]
            bits = []
            for x in range(w):
                byte = row[x // 8]
                bits.append((byte >> (7 - x % 8)) & 1 if self.msbit else (byte >> (x % 8)) & 1)
            rows.append(bits)
        return rows, lb, asc, width


def reference_line(line, draw_syllable, narrow):
    """A help line with its syllables in a reference face (a 12-pixel cell
    each, drawn by draw_syllable(c) -> 12 rows of 12 grey values) and the
    rest in walk13's narrow letters, on the help page's 11-row line."""
    rows = [[255] * 320 for _ in range(13)]
    x = 0
    for c in line:
        if is_hangul(c):
            cell = draw_syllable(c)
            for y in range(12):
                for i in range(12):
                    if x + i < 320 and y < 13:
                        rows[y][x + i] = min(rows[y][x + i], cell[y][i])
            x += 12
        else:
            glyph = narrow.get(ord(c), narrow[32])
            for y in range(8):
                for i in range(6):
                    if glyph[y][i] and x + i < 320:
                        rows[y + 3][x + i] = 0
            x += 6
    return rows


def gulim_drawer(path):
    font = Pcf(path)

    def draw(c):
        b = c.encode("euc_kr")
        code = (b[0] & 0x7F) << 8 | (b[1] & 0x7F)
        if code not in font.encoding:
            code = b[0] << 8 | b[1]
        cell = [[255] * 12 for _ in range(12)]
        g = font.glyph(code)
        if g:
            bits, lb, asc, _ = g
            top = 10 - asc  # baseline on row 10
            for y, row in enumerate(bits):
                for x, v in enumerate(row):
                    if v and 0 <= top + y < 12 and 0 <= lb + x < 12:
                        cell[top + y][lb + x] = 0
        return cell
    return draw


def nanum_drawer(path, work):
    cache = {}

    def draw(c):
        if c not in cache:
            out = os.path.join(work, "nanum.png")
            subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", path, "-density", "72",
                            "-pointsize", "12", "label:" + c, "-gravity", "center", "-extent", "12x12",
                            "-colorspace", "Gray", "-depth", "8", out], check=True)
            w, h, _, _, rgb = read_png(out)
            cache[c] = [[rgb[y][x][0] for x in range(12)] for y in range(12)]
        return cache[c]
    return draw


def cmd_ocr(args):
    work = args.keep or tempfile.mkdtemp(prefix="walk13-ocr-")
    os.makedirs(work, exist_ok=True)
    try:
        lines = korean_lines()
        narrow = narrow_font(args.data)
        pages = help_pages(args.walk13, args.data, work)
        faces = [("walk13 letters", None), ("Gulim 12", gulim_drawer("/usr/share/fonts/X11/75dpi/gulim12.pcf.gz")),
                 ("Nanum 12", nanum_drawer("/usr/share/fonts/truetype/nanum/NanumGothic.ttf", work))]
        if args.letters_only:
            faces, pages = faces[:1], pages[:1]
        scene_name, (w, h, idx, pal, rgb) = pages[0]
        totals = {}
        missed = {}
        for n, line in lines:
            want = [c for c in line if is_hangul(c)]
            top = n * LINE_STEP
            for face, drawer in faces:
                if drawer is None:
                    rows = [[0 if idx[y][x] == LETTER else 255 for x in range(w)] for y in range(top, top + 13)]
                else:
                    rows = reference_line(line, drawer, narrow)
                for read in ocr(rows, work, "%s-%d" % (face.split()[0], n)):
                    got = [c for c in read if is_hangul(c)]
                    e = edit_distance(want, got)
                    t = totals.setdefault(face, [0, 0])
                    t[0] += e
                    t[1] += len(want)
                    missed.setdefault(face, {})
                    for c in set(want) - set(got):
                        missed[face][c] = missed[face].get(c, 0) + 1
                    if args.verbose:
                        print("%-15s line %2d  %5.1f %%  %s" % (face, n + 1, 100 * e / len(want), "".join(got)))
            for scene, (sw, sh, sidx, spal, srgb) in ([] if args.letters_only else pages):
                rows = [[int(luminance(srgb[y][x]) ** (1 / 2.2) * 255) for x in range(sw)]
                        for y in range(top, top + 13)]
                for read in ocr(rows, work, "scene-%d" % n):
                    got = [c for c in read if is_hangul(c)]
                    t = totals.setdefault("over " + scene, [0, 0])
                    t[0] += edit_distance(want, got)
                    t[1] += len(want)
        for face, (e, n) in totals.items():
            print("%-26s Hangul error %5.1f %% (%d of %d syllables, %d readings)" %
                  (face, 100 * e / n, e, n, len(SCALES)))
        # a syllable counts as missed when most readings miss it
        half = len(SCALES) // 2 + 1
        miss = {face: {c for c, k in m.items() if k >= half} for face, m in missed.items()}
        if args.letters_only:
            print("missed:", " ".join(sorted(miss["walk13 letters"])))
            return
        both = miss["Gulim 12"] | miss["Nanum 12"]
        print("syllables both references read and walk13's letters miss:",
              " ".join(sorted(miss["walk13 letters"] - both)) or "none")
    finally:
        if not args.keep:
            shutil.rmtree(work)


# ---------------------------------------------------------------- the song

def fft(a):
    n = len(a)
    if n == 1:
        return a
    even, odd = fft(a[0::2]), fft(a[1::2])
    t = [cmath.exp(-2j * math.pi * k / n) * odd[k] for k in range(n // 2)]
    return [even[k] + t[k] for k in range(n // 2)] + [even[k] - t[k] for k in range(n // 2)]


def cmd_song(args):
    work = tempfile.mkdtemp(prefix="walk13-song-")
    try:
        wav = os.path.join(work, "song.wav")
        subprocess.run([args.walk13, "--headless", "--data", args.data, "--frames", "9600", "--wav", wav], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mono = os.path.join(work, "mono.raw")
        subprocess.run(["sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r", "22050", mono],
                       check=True)
        raw = open(mono, "rb").read()
        s = struct.unpack("<%dh" % (len(raw) // 2), raw)
        rate = 22050
        s = [v / 32768.0 for v in s[:rate * 135]]
        peak = max(abs(v) for v in s)
        rms = math.sqrt(sum(v * v for v in s) / len(s))
        quiet = 0
        for i in range(0, len(s) - rate + 1, rate):
            r = math.sqrt(sum(v * v for v in s[i:i + rate]) / rate)
            quiet += 20 * math.log10(max(r, 1e-9)) < -24
        n = 2048
        win = [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]
        low = mid = total = 0.0
        centroids = []
        for start in range(0, len(s) - n, n * 4):
            spec = fft([s[start + i] * win[i] for i in range(n)])
            frame = 0.0
            weighted = 0.0
            for k in range(1, n // 2):
                e = abs(spec[k]) ** 2
                f = k * rate / n
                frame += e
                weighted += e * f
                if f < 500:
                    low += e
                elif 2000 <= f < 5000:
                    mid += e
            total += frame
            if frame > 1e-6:
                centroids.append(weighted / frame)
        centroids.sort()
        print("energy below 500 Hz %.1f %%, in 2-5 kHz %.1f %%, median spectral centroid %.0f Hz" %
              (100 * low / total, 100 * mid / total, centroids[len(centroids) // 2]))
        print("peak %.1f dBFS, RMS %.1f dBFS, %d s of the loop under -24 dBFS (1-s RMS)" %
              (20 * math.log10(peak), 20 * math.log10(rms), quiet))
    finally:
        shutil.rmtree(work)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("what", choices=["contrast", "ocr", "song"])
    p.add_argument("--walk13", default=os.path.join(ROOT, "build", "walk13"))
    p.add_argument("--data", default=os.path.join(ROOT, "build", "data"))
    p.add_argument("--keep", help="ocr: keep the pictures read in this folder")
    p.add_argument("--verbose", action="store_true", help="ocr: each line as read")
    p.add_argument("--letters-only", action="store_true", help="ocr: walk13's letters alone, no references")
    args = p.parse_args()
    {"contrast": cmd_contrast, "ocr": cmd_ocr, "song": cmd_song}[args.what](args)


if __name__ == "__main__":
    main()
