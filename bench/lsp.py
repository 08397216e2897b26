#!/usr/bin/env python3
"""The language server's speed and memory: vornu --lsp on a program of 10,000
lines (bench/generate.py's), the time from each change to its diagnostics, and
the server's resident memory over 10,000 edits.

usage: bench/lsp.py [--vornu PATH] [--lines N] [--edits N]

Each edit changes one immediate of the program (a valid one, then one that is
no byte, in turn), so that every second run publishes an error and the next
takes it back. The goal: the median and the 95th percentile from the change
to its diagnostics at most 20 ms, and the memory after the last edit within a
few MiB of the memory after the first hundred.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Client:
    def __init__(self, vornu):
        self.p = subprocess.Popen([vornu, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0

    def send(self, message):
        body = json.dumps(dict(message, jsonrpc="2.0")).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()

    def receive(self):
        length = None
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise EOFError("the server ended")
            if line in (b"\r\n", b"\n"):
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return json.loads(self.p.stdout.read(length))

    def request(self, method, params):
        self.next_id += 1
        self.send({"id": self.next_id, "method": method, "params": params})
        while True:
            m = self.receive()
            if m.get("id") == self.next_id:
                return m

    def diagnostics(self, uri, version):
        while True:
            m = self.receive()
            if m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri and \
                    m["params"].get("version") == version:
                return m["params"]["diagnostics"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--vornu", default=os.path.join(here, "..", "build-release", "vornu"))
    ap.add_argument("--lines", type=int, default=10000)
    ap.add_argument("--edits", type=int, default=10000)
    args = ap.parse_args()
    mac, _ = generate.generate(args.lines)
    with tempfile.TemporaryDirectory(prefix="vornu-lsp-bench") as tmp:
        path = os.path.join(tmp, "bench.mac")
        text = "\n".join(mac) + "\n"
        # The line edited: an immediate load of its own, in the middle.
        middle = len(mac) // 2
        mac.insert(middle, "        move.b  #1,r16")
        text = "\n".join(mac) + "\n"
        with open(path, "w") as f:
            f.write(text)
        uri = "file://" + path
        c = Client(args.vornu)
        c.request("initialize", {"processId": os.getpid(), "capabilities": {
            "general": {"positionEncodings": ["utf-8"]}}})
        c.send({"method": "initialized", "params": {}})
        c.send({"method": "textDocument/didOpen", "params": {"textDocument": {
            "uri": uri, "languageId": "vornu", "version": 1, "text": text}}})
        c.diagnostics(uri, 1)
        times, memory = [], {}
        for n in range(1, args.edits + 1):
            value = "#1" if n % 2 == 0 else "#300"
            old = "#300" if n % 2 == 0 else "#1"
            start = time.perf_counter()
            c.send({"method": "textDocument/didChange", "params": {
                "textDocument": {"uri": uri, "version": n + 1},
                "contentChanges": [{"range": {"start": {"line": middle, "character": 16},
                                              "end": {"line": middle, "character": 16 + len(old)}},
                                    "text": value}]}})
            d = c.diagnostics(uri, n + 1)
            times.append((time.perf_counter() - start) * 1000)
            if (len(d) == 1) != (n % 2 == 1):
                sys.exit(f"edit {n}: diagnostics {d}")
            if n in (100, 1000, 2000, 5000, args.edits):
                memory[n] = rss_kib(c.p.pid)
        c.request("shutdown", None)
        c.send({"method": "exit"})
        status = c.p.wait()
    times.sort()
    p95 = times[int(len(times) * 0.95) - 1]
    print(f"program: {args.lines} lines; {args.edits} edits")
    print(f"change to diagnostics: median {statistics.median(times):.1f} ms, 95th percentile {p95:.1f} ms, "
          f"longest {times[-1]:.1f} ms (goal: at most 20 ms)")
    print("resident memory: " + ", ".join(f"after {n} edits {kib / 1024:.1f} MiB" for n, kib in memory.items()))
    print(f"exit status {status}")
    return 0 if statistics.median(times) <= 20 and status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
