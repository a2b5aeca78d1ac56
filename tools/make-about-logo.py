#!/usr/bin/env python3
"""Draws the About window's picture: a stylised modular synthesizer panel (a name display, patch
cables between jacks, two rows of knobs and a keyboard) on black, as a 320 x 240 bitmap with the 16
classic desktop colours, 4 bits a pixel. Black is the background; the window makes the colour of the
bottom-left pixel transparent.

Usage: tools/make-about-logo.py [OUTPUT]   (default: gui/images/AboutLogo.bmp)
"""

import math
import struct
import sys
from pathlib import Path

WIDTH, HEIGHT = 320, 240

# The 16 colours in their classic order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

GLYPHS = {
    "K": ["1...1", "1..1.", "1.1..", "11...", "1.1..", "1..1.", "1...1"],
    "o": [".....", ".....", ".111.", "1...1", "1...1", "1...1", ".111."],
    "R": ["1111.", "1...1", "1...1", "1111.", "1.1..", "1..1.", "1...1"],
    "v": [".....", ".....", "1...1", "1...1", "1...1", ".1.1.", "..1.."],
    "e": [".....", ".....", ".111.", "1...1", "11111", "1....", ".111."],
    "l": [".11..", "..1..", "..1..", "..1..", "..1..", "..1..", ".111."],
}


class Canvas:
    def __init__(self):
        self.pixels = [[BLACK] * WIDTH for _ in range(HEIGHT)]

    def dot(self, x, y, colour):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r + r // 2:
                    self.dot(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, thickness=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        for i in range(steps + 1):
            t = i / steps
            x = round(x0 + (x1 - x0) * t)
            y = round(y0 + (y1 - y0) * t)
            self.rect(x - thickness // 2, y - thickness // 2, x + (thickness - 1) // 2, y + (thickness - 1) // 2, colour)

    def cable(self, x0, y0, x1, y1, sag, colour):
        # A hanging cable: a quadratic curve whose middle sags below both ends.
        cx, cy = (x0 + x1) / 2, max(y0, y1) + sag
        previous = (x0, y0)
        for i in range(1, 41):
            t = i / 40
            x = (1 - t) ** 2 * x0 + 2 * (1 - t) * t * cx + t * t * x1
            y = (1 - t) ** 2 * y0 + 2 * (1 - t) * t * cy + t * t * y1
            self.line(previous[0], previous[1], x, y, colour, thickness=3)
            previous = (x, y)

    def text(self, x, y, word, colour, scale):
        for glyph in word:
            for row, bits in enumerate(GLYPHS[glyph]):
                for column, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + column * scale, y + row * scale,
                                  x + column * scale + scale - 1, y + row * scale + scale - 1, colour)
            x += 6 * scale


def draw():
    c = Canvas()

    # The case: red with a dark edge below and at the right, a light one above.
    c.rect(12, 32, 309, 229, MAROON)
    c.rect(10, 30, 307, 227, RED)
    c.line(10, 30, 307, 30, WHITE)

    # The name display with its row of lights.
    c.rect(22, 40, 162, 76, GRAY)
    c.rect(24, 42, 160, 74, BLACK)
    c.text(30, 48, "KoRvel", LIME, 3)
    for i, colour in enumerate([LIME, LIME, YELLOW, RED]):
        c.rect(170 + i * 8, 44, 174 + i * 8, 48, colour)

    # Jacks along the top right, some joined by cables.
    jacks = [(180 + i * 20, 62) for i in range(6)]
    for x, y in jacks:
        c.disc(x, y, 6, SILVER)
        c.disc(x, y, 3, BLACK)

    # Two rows of knobs, each pointing somewhere else.
    for row, y in enumerate((112, 154)):
        for i in range(6):
            x = 42 + i * 47
            c.disc(x, y, 15, BLACK)
            c.disc(x, y, 13, GRAY)
            c.disc(x - 2, y - 2, 9, SILVER)
            angle = math.radians(225 - (i * 53 + row * 97) % 270)
            c.line(x, y, x + round(11 * math.cos(angle)), y - round(11 * math.sin(angle)), WHITE, thickness=2)

    for (a, b, sag, colour) in [(0, 3, 38, YELLOW), (1, 5, 52, AQUA), (2, 4, 22, FUCHSIA), (0, 1, 16, LIME)]:
        (x0, y0), (x1, y1) = jacks[a], jacks[b]
        c.cable(x0, y0, x1, y1, sag, colour)
        c.disc(x0, y0, 3, colour)
        c.disc(x1, y1, 3, colour)

    # The keyboard: 20 white keys, black keys in groups of two and three.
    top, bottom, left, key = 182, 222, 20, 14
    c.rect(left - 2, top - 2, left + 20 * key, bottom + 1, BLACK)
    for i in range(20):
        c.rect(left + i * key, top, left + i * key + key - 2, bottom, WHITE)
        c.rect(left + i * key + key - 1, top, left + i * key + key - 1, bottom, GRAY)
    for i in range(19):
        if i % 7 in (0, 1, 3, 4, 5):
            x = left + i * key + key - 5
            c.rect(x, top, x + 8, top + 24, BLACK)
    return c


def write_bmp(canvas, path):
    row_bytes = WIDTH // 2
    pixel_data = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom row first
        row = canvas.pixels[y]
        for x in range(0, WIDTH, 2):
            pixel_data.append(row[x] << 4 | row[x + 1])
    assert len(pixel_data) == row_bytes * HEIGHT
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixel_data), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(pixel_data), 3780, 3780, 16, 0)
    Path(path).write_bytes(file_header + info_header + palette + bytes(pixel_data))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else str(Path(__file__).resolve().parent.parent / "gui/images/AboutLogo.bmp")
    write_bmp(draw(), out)
