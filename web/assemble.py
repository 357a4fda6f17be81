#!/usr/bin/env python3
"""Puts the page together in the site folder: the program (veldo.js, veldo.wasm) from the
CMake build, the page's own files, the icons, and a service worker that lists them all
under a cache name made from their contents.
    assemble.py BUILD SITE     the whole site
    assemble.py --seal SITE    only the worker again, for a site whose files were edited
                               in place"""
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

# The icon: a block-letter V in white on the title screen's red, with a yellow bar under it.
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


# The mark's width as a share of the icon: large where the icon is shown whole; for the
# maskable one within the circle of 80% that every mask keeps (its corners at 0.35 of the
# size from the centre, less than 0.4).
ANY_MARK, MASKABLE_MARK = 0.7, 0.5


def icon_png(size: int, mark: float) -> bytes:
    cols, rows = len(ICON[0]), len(ICON)
    cell = int(size * mark) // cols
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


def seal(site: Path, names: list[str]) -> None:
    """Writes the service worker for `names`, its cache named by their contents."""
    digest = hashlib.sha256()
    for name in names:
        digest.update(name.encode() + b"\0" + (site / name).read_bytes())
    worker = (HERE / "sw.js").read_text()
    worker = worker.replace("@VERSION@", digest.hexdigest()[:16])
    worker = worker.replace("@FILES@", json.dumps(["./"] + names))
    (site / "sw.js").write_text(worker)


def site_files(site: Path) -> list[str]:
    """The files of a site, as the worker lists them (never itself, nor screenshots)."""
    names = [p.relative_to(site).as_posix() for p in sorted(site.rglob("*")) if p.is_file()]
    return [n for n in names if n != "sw.js" and not n.startswith("screens/")]


def main() -> int:
    if sys.argv[1] == "--seal":
        site = Path(sys.argv[2])
        seal(site, site_files(site))
        return 0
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
        for name, mark in ((f"icon-{size}.png", ANY_MARK), (f"icon-maskable-{size}.png", MASKABLE_MARK)):
            (site / name).write_bytes(icon_png(size, mark))
            names.append(name)
    seal(site, names)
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
