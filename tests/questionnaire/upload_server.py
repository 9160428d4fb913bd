#!/usr/bin/python3
"""A small web server for the upload tests, on 127.0.0.1 at a free port.

  upload_server.py OUTDIR REPLY

Prints its port on a line of its own, then answers every POST with the text REPLY (HTTP 200). Each request
is kept in OUTDIR as request-N.head (the request line and the headers) and request-N.body (the body's
bytes as received). It runs until its standard input ends.
"""
import http.server
import os
import sys
import threading

outdir, reply = sys.argv[1], sys.argv[2].encode("utf-8")
count = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        count[0] += 1
        base = os.path.join(outdir, "request-%d" % count[0])
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".head", "w") as f:
            f.write(self.requestline + "\n" + str(self.headers))
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
