#!/usr/bin/env python3
"""A local HTTPS server standing in for the hosts that serve the Antigravity install script.

Usage: install_script_server.py FOLDER
FOLDER receives ca.pem (the authority to trust) and a server certificate for the test host names,
made with the openssl command. The server listens on 127.0.0.1 only, on a port of the system's
choice, prints that port on its first line, and ends when its standard input closes. Each path is
one scenario (see SCENARIOS); anything else is 404.
"""

import http.server
import os
import ssl
import subprocess
import sys
import threading

SCRIPT = b"#!/bin/sh\necho installed\n"
LIMIT = 262144
NAMES = ["antigravity.google", "raw.googleusercontent.com", "googleusercontent.com", "evil.net"]


def make_certificate(folder):
    ca_cert, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca-key.pem")
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                    "-subj", "/CN=Brelt test authority", "-keyout", ca_key, "-out", ca_cert], **quiet)
    request = os.path.join(folder, "server.csr")
    subprocess.run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + NAMES[0],
                    "-keyout", key, "-out", request], **quiet)
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w", encoding="utf-8") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=" + ",".join("DNS:" + n for n in NAMES) + "\n")
    subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
                    "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", cert], **quiet)
    return cert, key


def body(status, data, length=True, headers=()):
    return {"status": status, "data": data, "length": length, "headers": list(headers)}


def redirect(location):
    headers = [("Location", location)] if location is not None else []
    return body(302, b"", headers=headers)


SCENARIOS = {
    "/cli/install.sh": body(200, SCRIPT),
    "/no-length": body(200, SCRIPT, length=False),
    "/exact": body(200, b"#!/bin/sh\n" + b"a" * (LIMIT - 10), length=False),
    "/one-past": body(200, b"#!/bin/sh\n" + b"a" * (LIMIT - 9), length=False),
    "/declared-large": body(200, b"#!/bin/sh\n" + b"a" * (300000 - 10)),
    "/created": body(201, SCRIPT),
    "/empty": body(200, b""),
    "/to-user-content": redirect("https://raw.googleusercontent.com/cli/install.sh"),
    "/relative": redirect("/cli/install.sh"),
    "/to-bare-user-content": redirect("https://googleusercontent.com/cli/install.sh"),
    "/to-evil": redirect("https://evil.net/cli/install.sh"),
    "/to-http": redirect("http://antigravity.google/cli/install.sh"),
    "/no-location": redirect(None),
    "/loop": redirect("/loop"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        scenario = SCENARIOS.get(self.path.split("?", 1)[0])
        if scenario is None:
            scenario = body(404, b"not found")
        self.send_response(scenario["status"])
        for name, value in scenario["headers"]:
            self.send_header(name, value)
        if scenario["length"]:
            self.send_header("Content-Length", str(len(scenario["data"])))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.wfile.write(scenario["data"])
        except OSError:
            pass


def main():
    folder = sys.argv[1]
    cert, key = make_certificate(folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
