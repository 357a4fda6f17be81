#!/usr/bin/env python3
"""Puts the page together in the site folder: the program (veldo.js, veldo.wasm) from the
CMake build, the page's own files, the icons, and a service worker that lists them all
under a cache name made from their contents."""
import hashlib
import json
import shutil
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
PAGE_FILES = ["index.html", "manifest.webmanifest"] + sorted(f"page/{p.name}" for p in (HERE / "page").glob("*.js"))
PROGRAM_FILES = ["veldo.js", "veldo.wasm"]

# The icon: a block-letter V in white on the title screen's red, inside the middle 60%, so
# that a round or squircle mask never cuts it.
ICON = [
    "##......##",
    "##......##",
    ".##....##.",
    ".##....##.",
    "..##..##..",
    "..##..##..",
    "...####...",
    "....##....",
]
RED, WHITE, YELLOW = (0xAA, 0x00, 0x00), (0xFF, 0xFF, 0xFF), (0xFF, 0xFF, 0x55)


def icon_png(size: int) -> bytes:
    cols, rows = len(ICON[0]), len(ICON)
    cell = size * 6 // 10 // cols
    left = (size - cell * cols) // 2
    top = (size - cell * (rows + 2)) // 2
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # no filter
        for x in range(size):
            c, r = (x - left) // cell, (y - top) // cell
            pixel = RED
            if 0 <= c < cols and 0 <= r < rows and x >= left and y >= top and ICON[r][c] == "#":
                pixel = WHITE
            elif r == rows + 1 and 0 <= c < cols and x >= left:
                pixel = YELLOW  # a bar under the V, like the banner's underline
            raw.extend(pixel)

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def main() -> int:
    build, site = Path(sys.argv[1]), Path(sys.argv[2])
    site.mkdir(parents=True, exist_ok=True)
    names = []
    for name in PROGRAM_FILES:
        shutil.copyfile(build / name, site / name)
        names.append(name)
    for name in PAGE_FILES:
        (site / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(HERE / name, site / name)
        names.append(name)
    for size in (192, 512):
        name = f"icon-{size}.png"
        (site / name).write_bytes(icon_png(size))
        names.append(name)
    digest = hashlib.sha256()
    for name in names:
        digest.update(name.encode() + b"\0" + (site / name).read_bytes())
    worker = (HERE / "sw.js").read_text()
    worker = worker.replace("@VERSION@", digest.hexdigest()[:16])
    worker = worker.replace("@FILES@", json.dumps(["./"] + names))
    (site / "sw.js").write_text(worker)
    # A file an older build left would be served beside the new ones: gone (the browser
    # test's screenshots stay).
    for old in sorted(site.rglob("*"), reverse=True):
        name = old.relative_to(site).as_posix()
        if name == "screens" or name.startswith("screens/") or name in names or name == "sw.js":
            continue
        if old.is_dir():
            if not any(old.iterdir()):
                old.rmdir()
        else:
            old.unlink()
    print(f"{site}/: " + ", ".join(names + ["sw.js"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
