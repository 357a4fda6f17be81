#!/usr/bin/env python3
"""Serves the built page on http://127.0.0.1:PORT/ until Ctrl+C. A service worker needs a
secure origin, which 127.0.0.1 is; the headers keep a browser from using a stale copy of
the program next to a new page, and from guessing the wasm file's type.
    serve.py SITE PORT [-q] [--max-age SECONDS]
--max-age serves as a typical static host does, every file cacheable for that long."""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
                      ".js": "text/javascript"}

    cache_control = "no-cache"

    def end_headers(self):
        self.send_header("Cache-Control", self.cache_control)
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def log_message(self, format, *args):
        if "-q" not in sys.argv:
            super().log_message(format, *args)


def main() -> int:
    site, port = sys.argv[1], int(sys.argv[2])
    if "--max-age" in sys.argv:
        Handler.cache_control = f"max-age={int(sys.argv[sys.argv.index('--max-age') + 1])}"
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=site))
    print(f"VELDO is served on http://127.0.0.1:{port}/ (Ctrl+C stops it)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
