#!/usr/bin/python3
"""A loopback OAuth 2.0 authorization server for the login tests (HTTPS).

usage: oauth_test_server.py CERT KEY LOG

Prints its port on the first line of standard output, then serves:
  GET  /authorize/<mode>  redirects the browser to redirect_uri with a code
       and the state; <mode> "ok", "wrong_state" (another state) or
       "denied" (error=access_denied).
  POST /token/<mode>      "ok": answers an access token only when the code is
       the one issued, the redirect_uri and client_id are those of the
       authorization, and SHA-256 of code_verifier is the code_challenge;
       "fail": answers 500.
Every request is appended to LOG as "<method> <path> <outcome>".
"""
import base64
import hashlib
import http.server
import json
import secrets
import ssl
import sys
import urllib.parse

CERT, KEY, LOG = sys.argv[1:4]
ISSUED = {}


def log(line):
    with open(LOG, "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json", location=None):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        if location:
            self.send_header("Location", location)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        mode = url.path.rsplit("/", 1)[-1]
        if not url.path.startswith("/authorize/"):
            log("GET %s unknown" % url.path)
            return self.answer(404, "{}")
        if query.get("response_type") != "code" or query.get("code_challenge_method") != "S256":
            log("GET %s bad-request" % url.path)
            return self.answer(400, "{}")
        redirect = query["redirect_uri"]
        if mode == "denied":
            target = {"error": "access_denied", "state": query["state"]}
        else:
            code = secrets.token_urlsafe(16)
            ISSUED[code] = query
            state = "forged" + query["state"] if mode == "wrong_state" else query["state"]
            target = {"code": code, "state": state}
        log("GET %s redirect" % url.path)
        self.answer(302, "", "text/plain", redirect + "?" + urllib.parse.urlencode(target))

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
        if url.path == "/token/fail":
            log("POST %s fail" % url.path)
            return self.answer(500, '{"error":"server_error"}')
        issued = ISSUED.pop(form.get("code", ""), None)
        verifier = form.get("code_verifier", "")
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
        if (issued is None or form.get("grant_type") != "authorization_code"
                or form.get("redirect_uri") != issued["redirect_uri"]
                or form.get("client_id") != issued["client_id"]
                or challenge != issued["code_challenge"]):
            log("POST %s refused" % url.path)
            return self.answer(400, '{"error":"invalid_grant"}')
        log("POST %s granted" % url.path)
        self.answer(200, json.dumps({"access_token": "tok-" + issued["client_id"] + "-9f&x", "token_type": "Bearer"}))


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
