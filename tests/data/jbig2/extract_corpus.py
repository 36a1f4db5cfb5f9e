#!/usr/bin/env python3
"""Extracts the JBIG2 image streams of the shared corpus into fixtures.

For every image whose filter is JBIG2Decode in corpus/expected/manifest.json it writes
corpus/NAME_OBJ.jb2 (the raw image stream) and, when the image has JBIG2Globals,
corpus/NAME_OBJ.glob.jb2 (the globals stream with its own filters undone), and lists them
in corpus/index.tsv with the reference size and pixel digest. Needs qpdf.

Usage: extract_corpus.py /path/to/shared/corpus
"""
import json
import os
import re
import subprocess
import sys

corpus = sys.argv[1]
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
manifest = json.load(open(os.path.join(corpus, "expected", "manifest.json")))
# Where the reference extraction is wrong: the SHA-256 of the right pixels. The reference
# does not read the JBIG2 file header (T.88 D.4) and gives a blank page; without the header
# the same segments decode in both peers to these pixels.
fixes = {("jbig2_file_header.pdf", "4"):
         "bf7598bf07b5e12832f86d5d5c9d8615936f06f445eaca9dcbba673a8f1d709f"}

rows = []
for name, pdf in sorted(manifest["pdfs"].items()):
    password = pdf["password_order"][0]
    entry = pdf["passwords"][password]
    for key, image in sorted(entry.get("images", {}).items()):
        if "JBIG2Decode" not in image.get("filters", []):
            continue
        obj = key.split()[0]
        path = os.path.join(corpus, "pdfs", name)
        dictionary = subprocess.run(["qpdf", "--show-object=" + obj, path],
                                    capture_output=True, check=True).stdout.decode("latin-1")
        stem = "%s_%s" % (name[:-4], obj)
        data = subprocess.run(["qpdf", "--show-object=" + obj, "--raw-stream-data", path],
                              capture_output=True, check=True).stdout
        open(os.path.join(here, stem + ".jb2"), "wb").write(data)
        globals_file = "-"
        m = re.search(r"/JBIG2Globals (\d+) \d+ R", dictionary)
        if m:
            glob = subprocess.run(["qpdf", "--show-object=" + m.group(1), "--filtered-stream-data",
                                   path], capture_output=True, check=True).stdout
            globals_file = stem + ".glob.jb2"
            open(os.path.join(here, globals_file), "wb").write(glob)
        digest = fixes.get((name, obj), image.get("rgb8_sha256", "-"))
        rows.append("\t".join([stem + ".jb2", globals_file, str(image["width"]),
                               str(image["height"]), digest]))

with open(os.path.join(here, "index.tsv"), "w") as f:
    f.write("# stream\tglobals\twidth\theight\trgb8_sha256\n")
    f.write("\n".join(rows) + "\n")
