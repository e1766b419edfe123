#!/usr/bin/env python3
"""Draws the installer's pictures: the header banner, the page background and
the icon group. The outputs are committed, so a build needs no image tool;
run this again only to change the pictures.

    tools/make_pictures.py resources/
"""
import math
import os
import random
import struct
import sys
import zlib

BANNER_SIZE = (500, 45)
PAGE_SIZE = (500, 215)
BAND_TOP = 170  # rows 170..214 of the page: the band behind the buttons
BAND_GREEN = (0, 132, 0)

# Palette: index 255 is the band's green exactly, 254 white, the rest a ramp
# from near-black to a pale bright green.
RAMP = 254


def ramp_colour(i):
    t = i / (RAMP - 1)
    return (int(3 + 150 * t ** 3), int(7 + 248 * t), int(4 + 110 * t ** 2.2))


PALETTE = [ramp_colour(i) for i in range(RAMP)] + [(255, 255, 255), BAND_GREEN]
WHITE = 254
BAND = 255

# A 5 x 7 pixel font for the few capitals the banner needs.
FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'C': ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'I': ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'Q': ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    ' ': ["00000"] * 7,
}


class Canvas:
    def __init__(self, w, h, fill=0):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put_max(self, x, y, v):
        if 0 <= x < self.w and 0 <= y < self.h and self.px[y][x] < RAMP and v > self.px[y][x]:
            self.px[y][x] = min(v, RAMP - 1)

    def put(self, x, y, v):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = v


def rain(canvas, rng, columns, pitch, top_level, length_range, rows):
    """Falling trails: a bright head with a tail that fades upwards."""
    for _ in range(columns):
        x = rng.randrange(0, canvas.w // pitch) * pitch + rng.randrange(0, 2)
        head = rng.randrange(rows[0], rows[1])
        length = rng.randrange(*length_range)
        level = rng.randrange(top_level // 2, top_level)
        for k in range(length):
            v = int(level * (1 - k / length) ** 1.6)
            y = head - k * 3
            for dy in range(2):
                canvas.put_max(x, y + dy, v)
                canvas.put_max(x + 1, y + dy, v // 2)


def text(canvas, s, x0, y0, scale, level, glow):
    for n, ch in enumerate(s):
        glyph = FONT[ch]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit != '1':
                    continue
                for sy in range(scale):
                    for sx in range(scale):
                        x = x0 + (n * 6 + gx) * scale + sx
                        y = y0 + gy * scale + sy
                        for d in range(1, 4):
                            for ox, oy in ((d, 0), (-d, 0), (0, d), (0, -d)):
                                canvas.put_max(x + ox, y + oy, glow // d)
                        canvas.put(x, y, level)


def draw_banner():
    w, h = BANNER_SIZE
    rng = random.Random(101)
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            c.px[y][x] = int(10 + 26 * (x / w) ** 2 * (1 - abs(y - 22) / 30))
    rain(c, rng, 70, 7, 150, (4, 12), (0, h + 20))
    text(c, "VERIDANE SCREENSAVER", 14, 9, 2, WHITE, 120)
    text(c, "QUILLET COMPACT INSTALLER", 16, 29, 1, 200, 60)
    for x in range(w):
        c.px[h - 1][x] = 150 if x < w - 40 else int(150 * (w - x) / 40)
    return c


def draw_page():
    w, h = PAGE_SIZE
    rng = random.Random(102)
    c = Canvas(w, h, 2)
    # A faint glow in the lower right keeps the text area dark and readable.
    for y in range(BAND_TOP):
        for x in range(w):
            d = math.hypot((x - w) / 260, (y - BAND_TOP) / 150)
            c.px[y][x] = int(2 + 16 * max(0.0, 1 - d) ** 2)
    rain(c, rng, 45, 9, 34, (6, 20), (0, BAND_TOP + 30))
    for y in range(BAND_TOP, h):
        for x in range(w):
            c.px[y][x] = BAND if (y - BAND_TOP) % 2 == 0 else 3
    return c


def rle8_row(row):
    """One row in the fewest bytes: each stretch either a repeat (count, value), two
    bytes for up to 255 equal pixels, or an absolute run (0, count, the pixels, padded
    to a whole word) of 3 to 255; chosen from the row's end backwards."""
    n = len(row)
    same = [1] * n  # equal pixels from each one on
    for i in range(n - 2, -1, -1):
        if row[i] == row[i + 1]:
            same[i] = same[i + 1] + 1
    cost, choice = [0] * (n + 1), [None] * n
    for i in range(n - 1, -1, -1):
        options = [(cost[i + k] + 2, 'repeat', k) for k in range(1, min(same[i], 255) + 1)]
        options += [(cost[i + k] + 2 + k + k % 2, 'absolute', k) for k in range(3, min(n - i, 255) + 1)]
        cost[i], kind, count = min(options)
        choice[i] = (kind, count)
    out, i = bytearray(), 0
    while i < n:
        kind, count = choice[i]
        if kind == 'repeat':
            out.extend((count, row[i]))
        else:
            out.extend((0, count))
            out.extend(row[i:i + count])
            if count % 2:
                out.append(0)
        i += count
    return out


def rle8(canvas):
    out = bytearray()
    for y in range(canvas.h - 1, -1, -1):
        out += rle8_row(canvas.px[y])
        out.extend((0, 0) if y else (0, 1))
    return bytes(out)


def compact_palette(canvas):
    """Only the colours a picture uses go into its palette: 4 bytes saved for each other."""
    used = sorted({v for row in canvas.px for v in row})
    index = {v: i for i, v in enumerate(used)}
    for row in canvas.px:
        row[:] = [index[v] for v in row]
    return [PALETTE[v] for v in used]


def palette_bytes(colours):
    return b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in colours)


def write_bmp(path, canvas):
    colours = compact_palette(canvas)
    data = rle8(canvas)
    header = struct.pack('<IiiHHIIiiII', 40, canvas.w, canvas.h, 1, 8, 1, len(data), 2835, 2835, len(colours), 0)
    pal = palette_bytes(colours)
    offset = 14 + len(header) + len(pal)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset))
        f.write(header + pal + data)


def icon_pixel(size, x, y):
    """RGBA of the icon: a dark screen with a green frame and falling trails."""
    s = size / 32.0
    inset = 1.5 * s
    radius = 5 * s
    cx = min(max(x + 0.5, inset + radius), size - inset - radius)
    cy = min(max(y + 0.5, inset + radius), size - inset - radius)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) - radius
    if d > 0.5:
        return (0, 0, 0, 0)
    alpha = 255 if d < -0.5 else int(255 * (0.5 - d))
    if d > -2.2 * s:
        return (40, 230, 70, alpha)
    r, g, b = 6, 18, 8
    for col, head, length in ((0.28, 0.78, 0.55), (0.5, 0.5, 0.4), (0.72, 0.9, 0.65)):
        if abs((x + 0.5) / size - col) < 0.07:
            t = (head - (y + 0.5) / size) / length
            if 0 <= t <= 1:
                v = (1 - t) ** 1.5
                r, g, b = int(6 + 150 * v ** 3), int(18 + 237 * v), int(8 + 90 * v ** 2)
    return (r, g, b, alpha)


def icon_png(size):
    """A 32-bit image stored as a PNG (8 bits each of red, green, blue and alpha),
    which icons may hold since Windows Vista: the same pixels in a tenth of the
    bytes of the uncompressed one. The loader makes the mask from the alpha."""
    rows = [[icon_pixel(size, x, y) for x in range(size)] for y in range(size)]
    # Rows top first, each after its filter byte: none, the smallest here.
    raw = b''.join(b'\0' + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8 bits a channel, with alpha
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    return png, 32, 0


def icon_8bpp(size):
    rows = [[icon_pixel(size, x, y) for x in range(size)] for y in range(size)]

    def nearest(rgb):
        return min(range(len(PALETTE)), key=lambda i: sum((a - b) ** 2 for a, b in zip(PALETTE[i], rgb)))

    cache = {}
    pix = bytearray()
    for y in range(size - 1, -1, -1):
        for (r, g, b, a) in rows[y]:
            key = (r, g, b) if a >= 128 else None
            if key not in cache:
                cache[key] = nearest(key) if key else 0
            pix.append(cache[key])
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        line = bytearray(mask_stride)
        for x in range(size):
            if rows[y][x][3] < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    # Still 8 bits a pixel, but a palette of the colours used, as in the pictures: the
    # loaders size an icon's colour table by biClrUsed as for any bitmap.
    used = sorted(set(pix))
    index = {v: i for i, v in enumerate(used)}
    pix = bytes(index[v] for v in pix)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 8, 0, len(pix) + len(mask), 0, 0, len(used), 0)
    return header + palette_bytes([PALETTE[v] for v in used]) + pix + bytes(mask), 8, 0


def write_ico(path, images):
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for size, (data, bits, colours) in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(data), offset + len(body))
        body += data
    with open(path, 'wb') as f:
        f.write(out + body)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'resources')
    write_bmp(os.path.join(outdir, 'header.bmp'), draw_banner())
    write_bmp(os.path.join(outdir, 'page.bmp'), draw_page())
    write_ico(os.path.join(outdir, 'installer.ico'),
              [(32, icon_8bpp(32)), (48, icon_png(48)), (32, icon_png(32)), (16, icon_png(16))])


if __name__ == '__main__':
    main()
