#!/usr/bin/env python3
"""Makes the security handler's fixtures: one small plain PDF and encrypted copies of it.

plain.pdf: one page whose content paints a form XObject; the form's images use an Indexed
colour space with its lookup table in a stream and a Separation colour space with a
PostScript calculator function stream, so every object image decoding reads is a stream of
its own. The page's resources sit in an object stream; the info dictionary has a /Title and
the catalog a metadata stream. The copies are made by qpdf with fixed IDs and AES vectors,
so running this again gives the same bytes (except for the AES-256 copies, whose file key
qpdf draws at random):

    python3 make_fixtures.py   (in this folder; needs qpdf)
"""
import subprocess
import zlib

LOOKUP = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 200, 20])
METADATA = b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"/><?xpacket end="w"?>'


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def plain_pdf():
    # Object 11 (the page's resources) lives in object stream 12; 13 is the xref stream.
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 11 0 R /Contents 5 0 R >>",
        4: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im1 6 0 R /Im2 7 0 R >> >>",
                  b"q /Im1 Do Q q /Im2 Do Q"),
        5: stream(b"", b"q 100 0 0 100 0 0 cm /Fm1 Do Q"),
        6: stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                  b"/ColorSpace [/Indexed /DeviceRGB 3 8 0 R] /Filter /FlateDecode",
                  zlib.compress(bytes([0, 1, 2, 3, 3, 2, 1, 0]))),
        7: stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                  b"/ColorSpace [/Separation /Spot /DeviceRGB 10 0 R] /Filter /FlateDecode",
                  zlib.compress(bytes([0, 60, 120, 255, 255, 180, 90, 30]))),
        8: stream(b"", LOOKUP),
        9: stream(b"/Type /Metadata /Subtype /XML", METADATA),
        10: stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", b"{ dup 1 exch sub 0.25 }"),
        14: b"<< /Title (Secret title) /Producer <FEFF0041> >>",
    }
    compressed = {11: b"<< /XObject << /Fm1 4 0 R >> >>"}
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number, body in objects.items():
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    header = b" ".join(b"%d %d" % (n, 0) for n in compressed)  # one object at offset 0
    body = header + b" " + b"".join(compressed.values())
    offsets[12] = len(out)
    out += b"12 0 obj\n" + stream(b"/Type /ObjStm /N %d /First %d" % (len(compressed), len(header) + 1), body) + b"\nendobj\n"
    rows = []
    for number in range(0, 15):
        if number == 0:
            rows.append((0, 0, 255))
        elif number in compressed:
            rows.append((2, 12, 0))
        elif number == 13:
            rows.append((1, len(out), 0))
        else:
            rows.append((1, offsets[number], 0))
    data = b"".join(bytes([t]) + f2.to_bytes(4, "big") + bytes([f3]) for t, f2, f3 in rows)
    xref_offset = len(out)
    out += b"13 0 obj\n" + stream(b"/Type /XRef /Size 15 /W [1 4 1] /Root 1 0 R /Info 14 0 R", data) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref_offset
    return bytes(out)


VARIANTS = {
    # name: (user, owner, qpdf --encrypt arguments after the passwords)
    "rc4_40": ("u", "o", ["40"]),
    "rc4_40_empty_user": ("", "o", ["40"]),
    "rc4_128": ("u", "o", ["128", "--use-aes=n"]),
    "rc4_128_same": ("s", "s", ["128", "--use-aes=n"]),
    "rc4_128_v4": ("u", "o", ["128", "--use-aes=n", "--force-V4"]),
    "aes_128": ("u", "o", ["128", "--use-aes=y"]),
    "aes_128_clear_metadata": ("u", "o", ["128", "--use-aes=y", "--cleartext-metadata"]),
    # The page tree inside an object stream, readable with the empty user password only.
    "aes_128_empty_user_objstm": ("", "o", ["128", "--use-aes=y"]),
    "aes_256_r5": ("u", "o", ["256", "--force-R5"]),
    "aes_256": ("u", "o", ["256"]),
}


def main():
    with open("plain.pdf", "wb") as f:
        f.write(plain_pdf())
    for name, (user, owner, args) in VARIANTS.items():
        extra = ["--object-streams=generate"] if name.endswith("_objstm") else []
        subprocess.run(["qpdf", "--static-id", "--static-aes-iv", "--allow-weak-crypto", *extra,
                        "--encrypt", user, owner, *args, "--", "plain.pdf", name + ".pdf"],
                       check=True)
    # A classic cross-reference table, for fixtures that append an update by hand.
    subprocess.run(["qpdf", "--static-id", "--static-aes-iv", "--object-streams=disable", "--encrypt",
                    "u", "o", "128", "--use-aes=y", "--", "plain.pdf", "aes_128_classic.pdf"], check=True)


if __name__ == "__main__":
    main()
