#!/usr/bin/env python3
"""What VELDO's frames are made of: the bytes of a `pty_probe --dump` file, frame by frame
(each frame is one synchronized-output bracket), by kind. With --counts-only, only the
frames of a rest count or a countdown count (no colour change, under 600 bytes).

    frame_bytes.py DUMP [--last N] [--counts-only]
"""
import re
import sys

args = sys.argv[1:]
path = args[0]
last = int(args[args.index("--last") + 1]) if "--last" in args else 0
data = open(path, "rb").read()
frames = [b"\x1b[?2026h" + f for f in data.split(b"\x1b[?2026h")[1:]]
if last:
    frames = frames[-last - 1:-1]  # the last frame may be cut by the end of the run
if "--counts-only" in args:
    frames = [f for f in frames if len(f) < 600 and not re.search(rb"\x1b\[[0-9;]*m", f)]
token = re.compile(rb"\x1b\[\?2026[hl]|\x1b\[[0-9;]*[A-Za-z]|\xe2\x96\x88|[\x00-\x1f]|.", re.S)
kinds = {}
for f in frames:
    for m in token.finditer(f):
        t = m.group(0)
        if t.startswith(b"\x1b[?2026"):
            k = "synchronized-output brackets"
        elif t.startswith(b"\x1b[") and t.endswith(b"b"):
            k = "REP (CSI n b)"
        elif t.startswith(b"\x1b[") and t[-1:] in b"HCDGAB":
            k = "cursor moves: CUP, CUF, CUB, CHA"
        elif t in (b"\n", b"\x08", b"\r"):
            k = "cursor moves: LF, BS, CR"
        elif t.startswith(b"\x1b[") and t.endswith(b"m"):
            k = "colours (SGR)"
        elif t == b"\xe2\x96\x88":
            k = "full blocks (U+2588, 3 bytes)"
        elif t == b" ":
            k = "blanks"
        else:
            k = "other text"
        kinds[k] = kinds.get(k, 0) + len(t)
total = sum(kinds.values())
print(f"{len(frames)} frames, {total} bytes, {total / len(frames):.1f} per frame")
for k, v in sorted(kinds.items(), key=lambda x: -x[1]):
    print(f"  {k:34} {v / len(frames):7.1f} per frame  {100 * v / total:5.1f} %")
