#!/usr/bin/env python3
"""A stand-in for the ChatGPT backend that the real Codex app server reads its limits from.

Usage: fake_chatgpt_backend.py FOLDER
FOLDER receives ca.pem (the certificate to trust) and the server's cert.pem and key.pem for IP
127.0.0.1, made with the openssl command when missing, and is read for scenario.json on every
request:
  {"usage": {"status": 200, "json": {...}} | {"status": 500, "text": "...", "type": "text/html"},
   "usageDelaySeconds": 0}
The server listens on 127.0.0.1 only, on a port of the system's choice, and prints that port on its
first line of output. It answers GET /backend-api/wham/accounts/check and GET
/backend-api/wham/usage, and 404 for anything else. It ends on SIGTERM or when its standard input
closes.
"""

import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

ACCOUNT_ID = "acct-test-0000"


def make_certificate(folder):
    """A certificate authority (ca.pem, the file to trust) and a server certificate for IP
    127.0.0.1 signed by it. A self-signed certificate with CA:TRUE is refused as a server
    certificate by strict TLS stacks, so the two are kept apart."""
    ca_cert = os.path.join(folder, "ca.pem")
    ca_key = os.path.join(folder, "ca-key.pem")
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    if all(os.path.exists(p) for p in (ca_cert, cert, key)):
        return cert, key
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Brelt test authority", "-keyout", ca_key, "-out", ca_cert], **quiet)
    request = os.path.join(folder, "server.csr")
    subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                    "-keyout", key, "-out", request], **quiet)
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w", encoding="utf-8") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1\n")
    subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
                    "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", cert], **quiet)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."

    def log_message(self, *args):
        pass

    def scenario(self):
        try:
            with open(os.path.join(self.folder, "scenario.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def answer(self, status, body, content_type):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except OSError:
            pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/backend-api/wham/accounts/check":
            accounts = {"accounts": [{"id": ACCOUNT_ID, "workspace_backend_origin": "NO_CONSTRAINT",
                                      "account_routing_override": "NO_CONSTRAINT"}]}
            self.answer(200, json.dumps(accounts), "application/json")
        elif path == "/backend-api/wham/usage":
            scenario = self.scenario()
            delay = scenario.get("usageDelaySeconds", 0)
            if delay:
                time.sleep(delay)
            usage = scenario.get("usage", {"status": 404, "text": "no usage scripted"})
            if "json" in usage:
                self.answer(usage.get("status", 200), json.dumps(usage["json"]), "application/json")
            else:
                self.answer(usage.get("status", 200), usage.get("text", ""), usage.get("type", "text/plain"))
        else:
            self.answer(404, '{"detail":"Not Found"}', "application/json")

    do_POST = do_GET


def main():
    folder = sys.argv[1]
    cert, key = make_certificate(folder)
    Handler.folder = folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    def watch_input():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_input, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
