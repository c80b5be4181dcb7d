#!/usr/bin/env python3
"""Builds the editor's icon font: the Lucide glyphs named in
icon-codepoints.tsv, each mapped to the editor's codepoint.

    build_icon_font.py LUCIDE_TTF CODEPOINTS_JSON TABLE_TSV OUTPUT_TTF

Only the character map changes: the glyph outlines, metrics and every other
table of lucide.ttf are kept, and the new "cmap" maps each editor codepoint
to the glyph that Lucide shows at its own codepoint for the row's name. The
table checksums and the font checksum are computed afresh. Plain Python, no
font library needed.
"""
import json
import os
import struct
import sys


def fail(message):
    sys.stderr.write("build_icon_font: %s\n" % message)
    sys.exit(1)


def read_tables(data):
    if len(data) < 12:
        fail("the source font is truncated")
    version, count = struct.unpack(">IH", data[:6])
    if version not in (0x00010000, 0x74727565):
        fail("the source font is not a TrueType font")
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i: 28 + 16 * i])
        if offset + length > len(data):
            fail("table %r lies outside the source font" % tag)
        tables[tag] = data[offset: offset + length]
    return version, tables


def cmap_lookup(cmap):
    """Codepoint -> glyph id from a format 4 or 12 subtable."""
    _, count = struct.unpack(">HH", cmap[:4])
    best = None
    for i in range(count):
        platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * i: 12 + 8 * i])
        fmt = struct.unpack(">H", cmap[offset: offset + 2])[0]
        if platform in (0, 3) and fmt in (4, 12) and (best is None or fmt == 12):
            best = (fmt, offset)
    if best is None:
        fail("the source font has no Unicode character map")
    fmt, offset = best
    mapping = {}
    if fmt == 12:
        groups = struct.unpack(">I", cmap[offset + 12: offset + 16])[0]
        for g in range(groups):
            start, end, glyph = struct.unpack(">III", cmap[offset + 16 + 12 * g: offset + 28 + 12 * g])
            for c in range(start, end + 1):
                mapping[c] = glyph + c - start
        return mapping
    seg_x2 = struct.unpack(">H", cmap[offset + 6: offset + 8])[0]
    segs = seg_x2 // 2
    ends = struct.unpack(">%dH" % segs, cmap[offset + 14: offset + 14 + seg_x2])
    base = offset + 16 + seg_x2
    starts = struct.unpack(">%dH" % segs, cmap[base: base + seg_x2])
    deltas = struct.unpack(">%dh" % segs, cmap[base + seg_x2: base + 2 * seg_x2])
    range_base = base + 2 * seg_x2
    ranges = struct.unpack(">%dH" % segs, cmap[range_base: range_base + seg_x2])
    for s in range(segs):
        for c in range(starts[s], ends[s] + 1):
            if c == 0xFFFF:
                continue
            if ranges[s] == 0:
                glyph = (c + deltas[s]) & 0xFFFF
            else:
                at = range_base + 2 * s + ranges[s] + 2 * (c - starts[s])
                glyph = struct.unpack(">H", cmap[at: at + 2])[0]
                if glyph:
                    glyph = (glyph + deltas[s]) & 0xFFFF
            if glyph:
                mapping[c] = glyph
    return mapping


def format4_cmap(mapping):
    """A cmap with one format 4 subtable (Windows Unicode BMP): one segment per codepoint."""
    codes = sorted(mapping)
    segs = len(codes) + 1
    ends = codes + [0xFFFF]
    starts = codes + [0xFFFF]
    deltas = [(mapping[c] - c) & 0xFFFF for c in codes] + [1]
    power = 1
    while power * 2 <= segs:
        power *= 2
    search_range = 2 * power
    entry_selector = power.bit_length() - 1
    body = struct.pack(">HHHH", segs * 2, search_range, entry_selector, segs * 2 - search_range)
    body += struct.pack(">%dH" % segs, *ends) + b"\0\0"
    body += struct.pack(">%dH" % segs, *starts)
    body += struct.pack(">%dH" % segs, *deltas)
    body += struct.pack(">%dH" % segs, *([0] * segs))
    subtable = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable


def checksum(data):
    data += b"\0" * ((4 - len(data) % 4) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def write_font(version, tables):
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    search_range = power * 16
    entry_selector = power.bit_length() - 1
    header = struct.pack(">IHHHH", version, count, search_range, entry_selector, count * 16 - search_range)
    offset = 12 + 16 * count
    directory = b""
    body = b""
    head_at = None
    for tag in tags:
        data = tables[tag]
        if tag == b"head":
            data = data[:8] + b"\0\0\0\0" + data[12:]
            tables[tag] = data
            head_at = offset
        directory += struct.pack(">4sIII", tag, checksum(data), offset, len(data))
        padded = data + b"\0" * ((4 - len(data) % 4) % 4)
        body += padded
        offset += len(padded)
    font = bytearray(header + directory + body)
    if head_at is None:
        fail("the source font has no head table")
    adjustment = (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF
    font[head_at + 8: head_at + 12] = struct.pack(">I", adjustment)
    return bytes(font)


def main():
    if len(sys.argv) != 5:
        fail("usage: build_icon_font.py LUCIDE_TTF CODEPOINTS_JSON TABLE_TSV OUTPUT_TTF")
    source, names_path, table_path, output = sys.argv[1:]
    with open(source, "rb") as f:
        version, tables = read_tables(f.read())
    with open(names_path) as f:
        names = json.load(f)
    lucide = cmap_lookup(tables[b"cmap"])
    mapping = {}
    with open(table_path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for row in rows[1:]:
        code, name, lucide_code = int(row[0], 16), row[1], int(row[2], 16)
        if name not in names:
            fail("row %s: Lucide has no icon named %s" % (row[0], name))
        if names[name] != lucide_code:
            sys.stderr.write("build_icon_font: row %s: %s sits at %X, not %X; the name is followed\n"
                             % (row[0], name, names[name], lucide_code))
        glyph = lucide.get(names[name])
        if not glyph:
            fail("row %s: lucide.ttf has no glyph at %X (%s)" % (row[0], names[name], name))
        mapping[code] = glyph
    tables[b"cmap"] = format4_cmap(mapping)
    temporary = output + ".tmp"
    with open(temporary, "wb") as f:
        f.write(write_font(version, tables))
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
