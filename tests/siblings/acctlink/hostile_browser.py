#!/usr/bin/python3
"""An opener for the login tests: before the real browser comes back, other
local programs reach the login's loopback listener; then the "browser"
follows the authorization address to the listener.

usage: hostile_browser.py CA_FILE REPORT ADDRESS

Against the listener named by ADDRESS's redirect_uri it
  - opens a connection and sends nothing (held open to the end),
  - opens one that sends half a request and stalls (held open too),
  - asks for another path,
  - sends an error redirect with no state and one with a forged state,
then follows ADDRESS (the provider redirects to the listener). REPORT gets
one line per step: the step and the HTTP status the listener answered.
"""
import http.client
import socket
import ssl
import sys
import urllib.parse
import urllib.request

CA_FILE, REPORT, ADDRESS = sys.argv[1:4]
query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(ADDRESS).query))
listener = urllib.parse.urlsplit(query["redirect_uri"])
host, port = listener.hostname, listener.port
lines = []

held = []
silent = socket.create_connection((host, port))
held.append(silent)
stalled = socket.create_connection((host, port))
stalled.sendall(b"GET /callback?code=x")
held.append(stalled)


def status_of(path):
    connection = http.client.HTTPConnection(host, port, timeout=20)
    connection.request("GET", path)
    status = connection.getresponse().status
    connection.close()
    return status


for name, path in [("other path", "/favicon.ico"),
                   ("error without state", "/callback?error=access_denied"),
                   ("forged state", "/callback?code=stolen&state=forged")]:
    lines.append("%s %d" % (name, status_of(path)))

context = ssl.create_default_context(cafile=CA_FILE)
with urllib.request.urlopen(ADDRESS, context=context, timeout=20) as answer:
    lines.append("browser %d" % answer.status)

with open(REPORT, "w") as f:
    f.write("\n".join(lines) + "\n")
for connection in held:
    connection.close()
