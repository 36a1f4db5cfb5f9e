#!/usr/bin/env python3
"""Regenerates the synthetic fax fixtures of tests/codecs/ccitt_test.cpp.

Needs netpbm (pnmtotiff) and libtiff-tools (tiffcp). Test images are drawn from a fixed
seed; libtiff encodes them (Group 4, Group 3 1-D and 2-D, with and without fill bits) and
its strips are kept as they are. The variants libtiff cannot write (no EOLs, PDF
EncodedByteAlign) come from the small reference encoder below, which must first
reproduce every libtiff variant bit for bit; poppler's pdfimages decodes all of them,
wrapped in a PDF with the matching DecodeParms, to the same pixels. Each fixture NAME.fax has NAME.pbm beside
it (or shares one): the expected pixels, 1 = black, rows padded to bytes, as the decoder
writes them.

a4_text_300dpi_k-1.fax, the benchmark page, is page 3 of the corpus's tracemonkey.pdf
rendered by pdftoppm -mono -r 300, cut and padded to A4 (2480 x 3508) and encoded by
libtiff's Group 4 coder; it is made only when the corpus is present.
"""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.join(HERE, "..", "..", "..", "pdf", "codecs", "ccitt", "ccitt_tables.h")


def load_table(name):
    text = open(TABLES).read()
    body = re.search(r"k%s\[\] = \{(.*?)\};" % name, text, re.S).group(1)
    return {int(r): format(int(c, 2), "0%db" % int(n))
            for r, n, c in re.findall(r"\{(\d+), (\d+), 0b([01]+)\}", body)}


WHITE = {**load_table("WhiteTerminating"), **load_table("WhiteMakeUp"), **load_table("ExtendedMakeUp")}
BLACK = {**load_table("BlackTerminating"), **load_table("BlackMakeUp"), **load_table("ExtendedMakeUp")}
EOL = "000000000001"
MODES = {"P": "0001", "H": "001", 0: "1", 1: "011", 2: "000011", 3: "0000011",
         -1: "010", -2: "000010", -3: "0000010"}


def run_code(run, black):
    table = BLACK if black else WHITE
    out = []
    while run >= 2624:  # 4.1.1/T.4: 2560 make-ups until a make-up and a terminating code do
        out.append(table[2560])
        run -= 2560
    if run >= 64:
        out.append(table[run - run % 64])
        run %= 64
    out.append(table[run])
    return "".join(out)


def changes(row):
    out, colour = [], 0
    for x, p in enumerate(row):
        if p != colour:
            out.append(x)
            colour = p
    return out


def encode_1d(row):
    width, out, colour, x = len(row), [], 0, 0
    for c in changes(row) + [width]:
        out.append(run_code(c - x, colour))
        x, colour = c, 1 - colour
    return "".join(out)


def encode_2d(row, ref):
    width = len(row)
    cur, above = changes(row), changes(ref)
    out, a0, colour = [], -1, 0

    def after(lst, pos):
        for c in lst:
            if c > pos:
                return c
        return width

    def b1_of(pos, colour):
        for i, c in enumerate(above):
            if c > pos and (i % 2 == 0) == (colour == 0):
                return c, (above[i + 1] if i + 1 < len(above) else width)
        return width, width

    while a0 < width:
        a1 = after(cur, a0)
        a2 = after(cur, a1)
        b1, b2 = b1_of(a0, colour)
        if b2 < a1:
            out.append(MODES["P"])
            a0 = b2
        elif abs(a1 - b1) <= 3:
            out.append(MODES[a1 - b1])
            a0, colour = a1, 1 - colour
        else:
            out.append(MODES["H"] + run_code(a1 - max(a0, 0), colour) + run_code(a2 - a1, 1 - colour))
            a0 = a2
    return "".join(out)


def pad(bits, boundary=8):
    return bits + "0" * (-len(bits) % boundary)


def to_bytes(bits):
    bits = pad(bits)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def encode(rows, kind, tags=None, eol=True, fill=False, align=False, eofb=True):
    """kind 'g4', 'mh' (K = 0) or 'mr' (K > 0, 1-D where tags says so)."""
    bits = ""
    ref = [0] * len(rows[0])
    for y, row in enumerate(rows):
        if kind == "g4":
            bits += encode_2d(row, ref)
            if align:
                bits = pad(bits)
        else:
            one_d = kind == "mh" or tags[y]
            lead = EOL + ("" if kind == "mh" else ("1" if one_d else "0"))
            if eol:
                if fill:  # fill bits so that the EOL ends on a byte boundary (TIFF T4Options bit 2)
                    bits += "0" * ((4 - len(bits)) % 8)
                bits += lead
            else:
                if align:
                    bits = pad(bits)
                bits += lead[len(EOL):]
            bits += encode_1d(row) if one_d else encode_2d(row, ref)
        ref = row
    if kind == "g4" and eofb:
        bits += EOL + EOL
    return to_bytes(bits)


def make_rows(width, height, seed):
    rnd = random.Random(seed)
    rows = []
    prev = [0] * width
    for y in range(height):
        style = y % 8
        if style == 0:  # runs of every size class, long ones included
            row, colour, x = [], rnd.randint(0, 1), 0
            while x < width:
                n = rnd.choice([rnd.randint(0, 63), rnd.randint(64, 1728), rnd.randint(1729, 2700),
                                rnd.randint(1, 8)])
                row += [colour] * n
                colour, x = 1 - colour, x + n
            row = row[:width]
        elif style == 1:  # small shifts of the row above: vertical modes
            row = list(prev)
            for x in changes(prev):
                d = rnd.randint(-3, 3)
                lo, hi = sorted((x, min(max(x + d, 0), width)))
                fill_colour = row[x] if d < 0 else 1 - row[x]
                for i in range(lo, hi):
                    row[i] = fill_colour
        elif style == 2:  # single-pixel alternation: the most changes a row can have
            row = [(x + y) % 2 for x in range(width)]
        elif style == 3:
            row = [1] * width
        elif style == 4:
            row = [0] * width
        elif style == 5:  # text-like: short black strokes on white
            row = [0] * width
            for _ in range(width // 40):
                x = rnd.randrange(width)
                for i in range(x, min(width, x + rnd.randint(1, 12))):
                    row[i] = 1
        elif style == 6:  # the row above with runs dropped: pass modes
            row = list(prev)
            for x in range(0, width, rnd.randint(50, 200)):
                for i in range(x, min(width, x + 30)):
                    row[i] = 0
        else:  # black at both edges
            row = [1] * 3 + [0] * (width - 6) + [1] * 3
        rows.append(row)
        prev = row
    return rows


def all_codes_rows(width):
    """Rows that use every run-length code of Tables 2 and 3/T.4 for both colours."""
    rows = []

    def row_of(runs):
        row, colour = [], 0
        for run in runs:
            row += [colour] * run
            colour = 1 - colour
        return (row + [colour] * width)[:width]

    runs = []
    for r in range(64):
        if sum(runs) + 2 * r > width:
            rows.append(row_of(runs))
            runs = []
        runs += [r, r]
    rows.append(row_of(runs))
    for m in range(1, 41):
        rows.append(row_of([64 * m, 64 * (41 - m)]))
    return rows


def pbm(rows):
    width = len(rows[0])
    data = b"".join(to_bytes("".join(str(p) for p in row)) for row in rows)
    return b"P4\n%d %d\n" % (width, len(rows)) + data


def tiff_strip(path):
    data = open(path, "rb").read()
    endian = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(endian + "I", data[4:8])
    (count,) = struct.unpack(endian + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack(endian + "HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if typ == 3 and n == 1:
            value &= 0xFFFF if endian == "<" else 0xFFFFFFFF
            if endian == ">":
                value >>= 16
        tags[tag] = (n, value)
    assert tags[273][0] == 1, "one strip expected"
    return data[tags[273][1]:tags[273][1] + tags[279][1]]


def libtiff(rows, compression):
    with tempfile.TemporaryDirectory() as tmp:
        src, raw, out = (os.path.join(tmp, n) for n in ("in.pbm", "raw.tif", "out.tif"))
        open(src, "wb").write(pbm(rows))
        subprocess.run(["pnmtotiff", "-none", "-miniswhite", "-rowsperstrip", str(len(rows)),
                        "-output", raw, src], check=True, stderr=subprocess.DEVNULL)
        subprocess.run(["tiffcp", "-c", compression, "-r", str(len(rows)), raw, out], check=True)
        return tiff_strip(out)


def tags_of(stream):
    """Tag bits that follow the EOLs of libtiff's K > 0 data."""
    bits = "".join(format(b, "08b") for b in stream)
    return [bits[m.end()] == "1" for m in re.finditer("0{11}1", bits)]


def a4_page(out):
    pdf = os.path.join(HERE, "..", "..", "..", "..", "shared", "corpus", "pdfs", "tracemonkey.pdf")
    if not os.path.exists(pdf):
        return
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["pdftoppm", "-f", "3", "-l", "3", "-mono", "-r", "300", pdf,
                        os.path.join(tmp, "page")], check=True)
        page = os.path.join(tmp, "page-03.pbm")
        cut = subprocess.run(["pnmcut", "-left", "35", "-width", "2480", page], check=True,
                             capture_output=True).stdout
        a4 = subprocess.run(["pnmpad", "-white", "-bottom", "208"], input=cut, check=True,
                            capture_output=True).stdout
        tif = os.path.join(tmp, "a4.tif")
        with open(tif, "wb") as f:
            subprocess.run(["pnmtotiff", "-g4", "-miniswhite", "-rowsperstrip", "4000"],
                           input=a4, stdout=f, check=True)
        open(os.path.join(out, "a4_text_300dpi_k-1.fax"), "wb").write(tiff_strip(tif))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    a4_page(out)
    fixtures = {}
    codes = all_codes_rows(2750)
    open(os.path.join(out, "all_codes.pbm"), "wb").write(pbm(codes))
    fixtures["all_codes_k0_eol.fax"] = libtiff(codes, "g3:1d")
    assert encode(codes, "mh") == fixtures["all_codes_k0_eol.fax"], "tables differ from libtiff's"
    fixtures["all_codes_k-1.fax"] = libtiff(codes, "g4")
    rows = make_rows(2750, 16, 20240611)
    open(os.path.join(out, "synthetic.pbm"), "wb").write(pbm(rows))
    g4 = libtiff(rows, "g4")
    assert encode(rows, "g4") == g4, "reference encoder differs from libtiff (g4)"
    fixtures["synthetic_k-1.fax"] = g4
    fixtures["synthetic_k-1_aligned.fax"] = encode(rows, "g4", align=True)
    mh = libtiff(rows, "g3:1d")
    assert encode(rows, "mh") == mh, "reference encoder differs from libtiff (g3:1d)"
    fixtures["synthetic_k0_eol.fax"] = mh
    mh_fill = libtiff(rows, "g3:1d:fill")
    assert encode(rows, "mh", fill=True) == mh_fill, "reference encoder differs (g3:1d:fill)"
    fixtures["synthetic_k0_eol_fill.fax"] = mh_fill
    fixtures["synthetic_k0.fax"] = encode(rows, "mh", eol=False)
    fixtures["synthetic_k0_aligned.fax"] = encode(rows, "mh", eol=False, align=True)
    mr = libtiff(rows, "g3:2d")
    tags = tags_of(mr)
    assert encode(rows, "mr", tags) == mr, "reference encoder differs from libtiff (g3:2d)"
    fixtures["synthetic_k4_eol.fax"] = mr
    mr_fill = libtiff(rows, "g3:2d:fill")
    assert encode(rows, "mr", tags, fill=True) == mr_fill, "reference encoder differs (g3:2d:fill)"
    fixtures["synthetic_k4_eol_fill.fax"] = mr_fill
    fixtures["synthetic_k4.fax"] = encode(rows, "mr", tags, eol=False)
    fixtures["synthetic_k4_aligned.fax"] = encode(rows, "mr", tags, eol=False, align=True)
    for name, data in fixtures.items():
        open(os.path.join(out, name), "wb").write(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
