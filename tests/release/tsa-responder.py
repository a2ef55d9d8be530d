#!/usr/bin/python3
"""A time-stamp authority for tests: RFC 3161 over HTTP on 127.0.0.1, each request answered by
`openssl ts -reply` with the test's own TSA certificate.

    tsa-responder.py OPENSSL-TS-CONFIG PORT-FILE

Listens on a free port of 127.0.0.1, writes the port to PORT-FILE once it listens, and answers
every POST of an application/timestamp-query until it is ended. Each request and the result of
its reply are logged on stderr, so a test can show what the signer asked for.
"""
import http.server
import os
import subprocess
import sys
import tempfile


class Handler(http.server.BaseHTTPRequestHandler):
    config = None

    def do_POST(self):  # noqa: N802 (the name http.server calls)
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as out:
                out.write(query)
            result = subprocess.run(["openssl", "ts", "-reply", "-config", self.config,
                                     "-queryfile", query_file, "-out", reply_file],
                                    capture_output=True, text=True, check=False)
            reply = b""
            if result.returncode == 0:
                with open(reply_file, "rb") as source:
                    reply = source.read()
        sys.stderr.write("tsa: %s query of %d bytes (%s): openssl ts exit %d, reply %d bytes\n"
                         % (self.path, len(query), self.headers.get("Content-Type"),
                            result.returncode, len(reply)))
        if result.returncode != 0:
            sys.stderr.write(result.stderr)
            self.send_error(500, "openssl ts -reply failed")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, format, *args):  # noqa: A002 (http.server's signature)
        pass  # do_POST logs each request itself


def main():
    Handler.config = os.path.abspath(sys.argv[1])
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(sys.argv[2] + ".part", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(sys.argv[2] + ".part", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
