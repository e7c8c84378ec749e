#!/usr/bin/env python3
"""Makes the sample pictures of examples/pictures/.

    python3 tools/mkpictures.py [DIR]

Writes a few small pictures (colored shapes) as PNG, GIF and baseline JPEG
into DIR (examples/pictures/ beside this script's parent by default), with
encoders of its own on the standard library alone: zlib for PNG, LZW for GIF,
a plain DCT and the standard Huffman tables for JPEG. The output depends only
on this script (and zlib for the PNG bytes), so the committed files can be
made again at any time.
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- scenes
# A scene is a function (x, y) -> (r, g, b) over the unit square, x to the
# right and y downwards; render() samples it on a pixel grid.


def render(scene, width, height, ss=4):
    """Returns rows of (r, g, b), each pixel the mean of ss*ss samples."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    c = scene((px + (sx + 0.5) / ss) / width,
                              (py + (sy + 0.5) / ss) / height)
                    for i in range(3):
                        acc[i] += c[i]
            row.append(tuple(round(a / (ss * ss)) for a in acc))
        rows.append(row)
    return rows


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def in_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


WHITE = (255, 255, 255)


def red_circle(x, y):
    d = math.hypot(x - 0.5, y - 0.5)
    if d < 0.36:
        return (220, 30, 30)
    if d < 0.40:
        return (130, 10, 10)
    return WHITE


def blue_square(x, y):
    if 0.2 <= x <= 0.8 and 0.2 <= y <= 0.8:
        return (30, 70, 200)
    return (250, 240, 200)


TRIANGLE = [(0.5, 0.12), (0.9, 0.85), (0.1, 0.85)]


def green_triangle(x, y):
    return (30, 160, 60) if in_polygon(x, y, TRIANGLE) else WHITE


def star_points(cx, cy, r_out, r_in, n=5):
    pts = []
    for k in range(2 * n):
        r = r_out if k % 2 == 0 else r_in
        a = -math.pi / 2 + k * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


STAR = star_points(0.5, 0.53, 0.45, 0.18)


def yellow_star(x, y):
    return (250, 210, 20) if in_polygon(x, y, STAR) else (20, 30, 90)


def sunset(x, y):
    horizon = 0.62
    if y < horizon:
        sky = mix((90, 40, 120), (250, 140, 40), y / horizon)
        if math.hypot((x - 0.5) * 1.5, y - horizon) < 0.22:
            return (255, 220, 60)
        return sky
    sea = mix((30, 40, 110), (10, 15, 50), (y - horizon) / (1 - horizon))
    # the sun's reflection: a few bright stripes under it
    if abs(x - 0.5) < 0.12 and int((y - horizon) * 40) % 3 == 0:
        return (230, 170, 60)
    return sea


PEAK1 = [(0.05, 0.8), (0.35, 0.25), (0.65, 0.8)]
PEAK2 = [(0.4, 0.8), (0.7, 0.35), (1.0, 0.8)]


def mountain(x, y):
    if y > 0.8:
        return (60, 140, 50)
    for pts, snow in ((PEAK2, 0.45), (PEAK1, 0.36)):
        if in_polygon(x, y, pts):
            return (245, 245, 250) if y < snow else (120, 110, 105)
    return mix((110, 170, 240), (190, 220, 250), y / 0.8)


# ---------------------------------------------------------------- PNG

def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + \
        struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows):
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)                      # filter type: none
        for r, g, b in row:
            raw += bytes((r, g, b))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)   # 8-bit RGB
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + \
        png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + \
        png_chunk(b"IEND", b"")


# ---------------------------------------------------------------- GIF

def lzw_codes(indices, min_size):
    """Yields (code, width) pairs of the GIF flavour of LZW."""
    clear, eoi = 1 << min_size, (1 << min_size) + 1

    def reset():
        return {(-1, i): i for i in range(clear)}, eoi + 1, min_size + 1

    table, nxt, width = reset()
    yield clear, width
    prefix = -1
    for k in indices:
        if (prefix, k) in table:
            prefix = table[(prefix, k)]
            continue
        yield prefix, width
        table[(prefix, k)] = nxt
        nxt += 1
        # the decoder adds its entry one code later, so it widens one later
        if nxt > (1 << width) and width < 12:
            width += 1
        if nxt == 4096:
            yield clear, width
            table, nxt, width = reset()
        prefix = table[(-1, k)]
    if prefix != -1:
        yield prefix, width
    yield eoi, width


def encode_gif(rows):
    h, w = len(rows), len(rows[0])
    palette, indices = [], []
    for row in rows:
        for c in row:
            if c not in palette:
                palette.append(c)
            indices.append(palette.index(c))
    bits = max(1, (len(palette) - 1).bit_length())
    assert bits <= 8, "too many colors for a GIF"
    palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    min_size = max(2, bits)

    data, acc, nacc = bytearray(), 0, 0
    for code, width in lzw_codes(indices, min_size):
        acc |= code << nacc                # GIF packs codes from the low bit
        nacc += width
        while nacc >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8
    if nacc:
        data.append(acc & 0xFF)

    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", w, h, 0x80 | 0x70 | (bits - 1), 0, 0)
    for c in palette:
        out += bytes(c)
    out += b"," + struct.pack("<HHHHB", 0, 0, w, h, 0)
    out.append(min_size)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out += block
    out += b"\x00;"
    return bytes(out)


# ---------------------------------------------------------------- JPEG

QUANT_LUMA = [
    16, 11, 10, 16, 24, 40, 51, 61,
    12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77,
    24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
]
QUANT_CHROMA = [
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
] + [99] * 32

# The standard Huffman tables: code counts for lengths 1..16, then symbols.
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f0"
    "2433627282090a161718191a25262728292a3435363738393a43444546474849"
    "4a535455565758595a636465666768696a737475767778797a83848586878889"
    "8a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5"
    "c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8"
    "f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0"
    "156272d10a162434e125f11718191a262728292a35363738393a434445464748"
    "494a535455565758595a636465666768696a737475767778797a828384858687"
    "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3"
    "c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8"
    "f9fa"))


def zigzag():
    """Returns the block positions (row * 8 + column) in zigzag order."""
    order = []
    for s in range(15):
        rows = range(max(0, s - 7), min(s, 7) + 1)
        if s % 2 == 0:
            rows = reversed(rows)
        order += [r * 8 + (s - r) for r in rows]
    return order


ZIGZAG = zigzag()


def scaled_quant(table, quality):
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, (q * scale + 50) // 100)) for q in table]


def huffman_codes(table):
    """Returns {symbol: (code, length)} of a table given as counts and symbols."""
    counts, symbols = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.n += length
        while self.n >= 8:
            byte = (self.acc >> (self.n - 8)) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)         # stuffing
            self.n -= 8
        self.acc &= (1 << self.n) - 1

    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)


COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)]
       for u in range(8)]


def fdct(block):
    """Returns the 64 DCT coefficients of a block of 64 level-shifted samples."""
    out = [0.0] * 64
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(8):
                cy = COS[v][y]
                row = block[y * 8:y * 8 + 8]
                s += cy * sum(row[x] * COS[u][x] for x in range(8))
            cu = math.sqrt(0.5) if u == 0 else 1.0
            cv = math.sqrt(0.5) if v == 0 else 1.0
            out[v * 8 + u] = 0.25 * cu * cv * s
    return out


def magnitude(value):
    """Returns (category, bits) of a coefficient or DC difference."""
    if value == 0:
        return 0, 0
    cat = abs(value).bit_length()
    return cat, value if value > 0 else value + (1 << cat) - 1


def encode_jpeg(rows, quality=90):
    h, w = len(rows), len(rows[0])
    planes = [[], [], []]
    for row in rows:
        for r, g, b in row:
            planes[0].append(0.299 * r + 0.587 * g + 0.114 * b)
            planes[1].append(128 - 0.168736 * r - 0.331264 * g + 0.5 * b)
            planes[2].append(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)
    quant = [scaled_quant(QUANT_LUMA, quality),
             scaled_quant(QUANT_CHROMA, quality)]
    dc = [huffman_codes(DC_LUMA), huffman_codes(DC_CHROMA)]
    ac = [huffman_codes(AC_LUMA), huffman_codes(AC_CHROMA)]

    bw, pred = BitWriter(), [0, 0, 0]
    for by in range(0, h, 8):
        for bx in range(0, w, 8):
            for comp in range(3):
                t = 0 if comp == 0 else 1
                block = []
                for y in range(8):
                    sy = min(by + y, h - 1)   # edges repeated into the padding
                    for x in range(8):
                        sx = min(bx + x, w - 1)
                        block.append(planes[comp][sy * w + sx] - 128)
                coef = fdct(block)
                q = [round(coef[ZIGZAG[i]] / quant[t][i]) for i in range(64)]
                cat, bits = magnitude(q[0] - pred[comp])
                pred[comp] = q[0]
                bw.put(*dc[t][cat])
                bw.put(bits, cat)
                run = 0
                for i in range(1, 64):
                    if q[i] == 0:
                        run += 1
                        continue
                    while run > 15:
                        bw.put(*ac[t][0xF0])
                        run -= 16
                    cat, bits = magnitude(q[i])
                    bw.put(*ac[t][(run << 4) | cat])
                    bw.put(bits, cat)
                    run = 0
                if run:
                    bw.put(*ac[t][0x00])
    bw.flush()

    def segment(marker, payload):
        return bytes((0xFF, marker)) + struct.pack(">H", len(payload) + 2) + \
            payload

    out = bytearray(b"\xff\xd8")
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    for t in range(2):
        out += segment(0xDB, bytes([t]) + bytes(quant[t]))
    out += segment(0xC0, struct.pack(">BHHB", 8, h, w, 3) +
                   bytes((1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1)))
    for cls_id, table in ((0x00, DC_LUMA), (0x10, AC_LUMA),
                         (0x01, DC_CHROMA), (0x11, AC_CHROMA)):
        out += segment(0xC4, bytes([cls_id]) + bytes(table[0]) + bytes(table[1]))
    out += segment(0xDA, bytes((3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0)))
    out += bw.out + b"\xff\xd9"
    return bytes(out)


# ---------------------------------------------------------------- pictures

PICTURES = [
    # name, scene, width, height, encoder, supersampling
    ("red-circle.png", red_circle, 64, 64, encode_png, 4),
    ("BLUE-SQUARE.PNG", blue_square, 64, 64, encode_png, 1),
    ("green-triangle.gif", green_triangle, 64, 64, encode_gif, 1),
    ("sunset.jpg", sunset, 96, 64, encode_jpeg, 4),
    ("MOUNTAIN.JPG", mountain, 96, 64, encode_jpeg, 4),
    ("more/yellow-star.gif", yellow_star, 64, 64, encode_gif, 1),
]


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = argv[1] if len(argv) > 1 else \
        os.path.join(here, os.pardir, "examples", "pictures")
    for name, scene, w, h, encode, ss in PICTURES:
        path = os.path.join(outdir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = encode(render(scene, w, h, ss))
        with open(path, "wb") as f:
            f.write(data)
        print(f"{os.path.relpath(path)}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
