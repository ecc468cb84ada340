#!/usr/bin/env python3
"""A local analytics collector for the uploader's tests and the kill -9 run.

It listens on 127.0.0.1, stores the reports of every batch it takes, drops a
report it already holds (same install id and outbox id) and counts it, and
can be told to fail. Run as a program, it prints "port N" and then takes one
command a line on stdin, answering one line on stdout:

  mode MODE        ok | refuse | 500 | 429:SECONDS | hang | reset | malformed
                   | big | redirect                              -> "ok"
  wait N SECONDS   until N reports are held (or the time is up)  -> state JSON
  attempts N SECONDS  until N posts arrived (or the time is up)  -> state JSON
  dump                                                           -> state JSON
  quit

The state JSON holds "reports" (in arrival order), "duplicates", "attempts"
(each {"t": seconds since start, "mode": mode, "ids": [...], "install": id}) and "other"
(requests to any path but /collect).
"""
import http.server
import json
import socket
import struct
import sys
import threading
import time


class Collector:
    def __init__(self, port=0):
        self.cond = threading.Condition()
        self.mode = "ok"
        self.reports = []
        self.seen = set()
        self.duplicates = 0
        self.attempts = []
        self.other = 0
        self.start = time.monotonic()
        self.server = None
        self.thread = None
        self.port = port
        self.listen()

    # -- the service socket --------------------------------------------------
    def listen(self):
        collector = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_POST(self):
                collector.handle(self)

            def do_OPTIONS(self):  # a page's preflight
                self.send_response(204)
                Collector.cors(self)
                self.send_header("Content-Length", "0")
                self.end_headers()

            do_GET = do_POST

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a client killed mid-request: nothing to store

        self.server = Server(("127.0.0.1", self.port), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def refuse(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def set_mode(self, mode):
        with self.cond:
            old = self.mode
            self.mode = mode
            self.cond.notify_all()
        if mode == "refuse" and old != "refuse":
            self.refuse()
        elif mode != "refuse" and self.server is None:
            self.listen()

    # -- one request ---------------------------------------------------------
    def store(self, batch):
        install = batch.get("install_id")
        for r in batch.get("reports", []):
            key = (install, r.get("id"))
            if key in self.seen:
                self.duplicates += 1
            else:
                self.seen.add(key)
                self.reports.append(r)

    def handle(self, h):
        length = int(h.headers.get("Content-Length") or 0)
        body = h.rfile.read(min(length, 1 << 20))
        if h.path != "/collect":
            with self.cond:
                self.other += 1
            h.send_response(404)
            h.send_header("Content-Length", "0")
            h.end_headers()
            return
        try:
            batch = json.loads(body)
        except ValueError:
            batch = {}
        with self.cond:
            mode = self.mode
            ids = [r.get("id") for r in batch.get("reports", [])]
            self.attempts.append({"t": time.monotonic() - self.start, "mode": mode, "ids": ids,
                                  "install": batch.get("install_id")})
            if mode in ("ok", "hang", "reset", "malformed", "big"):
                self.store(batch)  # taken; only the reply goes wrong
            self.cond.notify_all()
        if mode == "500":
            self.reply(h, 500, b"{}")
        elif mode.startswith("429:"):
            self.reply(h, 429, b"{}", [("Retry-After", mode[4:])])
        elif mode == "hang":
            with self.cond:
                self.cond.wait_for(lambda: self.mode != "hang", timeout=10)
            h.close_connection = True
        elif mode == "reset":
            h.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"acc")
            h.wfile.flush()
            h.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            h.close_connection = True
        elif mode == "malformed":
            self.reply(h, 200, b"{not json")
        elif mode == "big":
            self.reply(h, 200, b"x" * (1 << 20))
        elif mode == "redirect":
            self.reply(h, 307, b"", [("Location", "http://127.0.0.1:%d/other" % self.port)])
        else:
            self.reply(h, 200, json.dumps({"accepted": len(ids)}).encode())

    @staticmethod
    def cors(h):
        # A page on another origin (the web build's) may post and read Retry-After.
        h.send_header("Access-Control-Allow-Origin", "*")
        h.send_header("Access-Control-Allow-Headers", "Content-Type")
        h.send_header("Access-Control-Expose-Headers", "Retry-After")

    @staticmethod
    def reply(h, status, body, headers=()):
        h.send_response(status)
        Collector.cors(h)
        for k, v in headers:
            h.send_header(k, v)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        try:
            h.wfile.write(body)
        except OSError:
            pass  # the client gave up reading: its own limit

    # -- what the tests read -------------------------------------------------
    def state(self):
        with self.cond:
            return {"reports": list(self.reports), "duplicates": self.duplicates,
                    "attempts": list(self.attempts), "other": self.other}

    def wait(self, what, n, seconds):
        with self.cond:
            self.cond.wait_for(lambda: len(what()) >= n, timeout=seconds)
        return self.state()


def main():
    c = Collector()
    print("port %d" % c.port, flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "mode":
            c.set_mode(words[1])
            print("ok", flush=True)
        elif words[0] == "wait":
            print(json.dumps(c.wait(lambda: c.reports, int(words[1]), float(words[2]))), flush=True)
        elif words[0] == "attempts":
            print(json.dumps(c.wait(lambda: c.attempts, int(words[1]), float(words[2]))), flush=True)
        else:
            print(json.dumps(c.state()), flush=True)
    c.set_mode("ok")  # a hanging handler lets go
    c.refuse()


if __name__ == "__main__":
    main()
