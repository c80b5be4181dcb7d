#!/usr/bin/env python3
"""Draws the pictures of the help pages (docs/images/*.png) with the standard
library only. Run it from this folder to make them again; the output is the
same every time."""
import math
import struct
import zlib

BACKGROUND = (38, 38, 38)
OUTLINE = (120, 120, 120)
SPARK = (230, 100, 20)


def write_png(name, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 3:(y + 1) * width * 3]) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(png)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = list(BACKGROUND) * (width * height)

    def plot(self, x, y, colour):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[(y * self.width + x) * 3:(y * self.width + x) * 3 + 3] = colour

    def dot(self, cx, cy, radius, colour):
        r = int(math.ceil(radius))
        for y in range(-r, r + 1):
            for x in range(-r, r + 1):
                if x * x + y * y <= radius * radius:
                    self.plot(cx + x, cy + y, colour)

    def line(self, x0, y0, x1, y1, colour):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(steps + 1):
            t = i / steps
            self.plot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, colour)


def random_numbers(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state / 0x7FFFFFFF


def emission_shapes():
    """From left: Point, Line, Area, Ellipse, Disc."""
    c = Canvas(500, 110)
    rnd = random_numbers(7)
    cx = [50, 150, 250, 350, 450]
    cy = 55
    for _ in range(12):  # point: sparks leaving one place
        a = next(rnd) * 2 * math.pi
        d = next(rnd) * 30
        c.line(cx[0], cy, cx[0] + math.cos(a) * d, cy + math.sin(a) * d, OUTLINE)
    c.dot(cx[0], cy, 4, SPARK)
    c.line(cx[1] - 40, cy, cx[1] + 40, cy, OUTLINE)
    for i in range(9):
        c.dot(cx[1] - 40 + i * 10, cy, 3, SPARK)
    for x0, y0, x1, y1 in ((-40, -30, 40, -30), (40, -30, 40, 30), (40, 30, -40, 30), (-40, 30, -40, -30)):
        c.line(cx[2] + x0, cy + y0, cx[2] + x1, cy + y1, OUTLINE)
    for _ in range(16):
        c.dot(cx[2] - 36 + next(rnd) * 72, cy - 26 + next(rnd) * 52, 2.5, SPARK)
    for i in range(360):
        a = math.radians(i)
        c.plot(cx[3] + math.cos(a) * 42, cy + math.sin(a) * 28, OUTLINE)
        c.plot(cx[4] + math.cos(a) * 35, cy + math.sin(a) * 35, OUTLINE)
    for i in range(12):
        a = i * math.pi / 6
        c.dot(cx[3] + math.cos(a) * 42, cy + math.sin(a) * 28, 2.5, SPARK)
    for _ in range(18):
        a, r = next(rnd) * 2 * math.pi, math.sqrt(next(rnd)) * 32
        c.dot(cx[4] + math.cos(a) * r, cy + math.sin(a) * r, 2.5, SPARK)
    write_png("emission_shapes.png", c.width, c.height, c.pixels)


def colour_over_life():
    """A colour gradient over a particle's life, birth on the left."""
    stops = [(0.0, (255, 250, 220)), (0.25, (255, 190, 60)), (0.55, (230, 80, 15)), (1.0, (50, 30, 30))]
    c = Canvas(500, 60)
    for x in range(10, 490):
        t = (x - 10) / 479
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t0 <= t <= t1:
                f = (t - t0) / (t1 - t0)
                colour = tuple(int(a + (b - a) * f) for a, b in zip(c0, c1))
        for y in range(12, 40):
            c.plot(x, y, colour)
    for t, _ in stops:
        x = 10 + t * 479
        c.line(x - 5, 50, x, 42, (230, 230, 230))
        c.line(x, 42, x + 5, 50, (230, 230, 230))
        c.line(x - 5, 50, x + 5, 50, (230, 230, 230))
    write_png("colour_over_life.png", c.width, c.height, c.pixels)


if __name__ == "__main__":
    emission_shapes()
    colour_over_life()
