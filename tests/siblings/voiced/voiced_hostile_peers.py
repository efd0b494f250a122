#!/usr/bin/python3
"""Hostile peers against the real veltrion-voiced on loopback, one case of
the table at a time, while a meeting of two members runs beside them.
For each case: the offender is refused or cut off with the expected close
code or HTTP status, the service's log says why, and afterwards the meeting
still works (a channel message and a media packet both get through) and
the process is alive. The counters on the metrics endpoint agree at the
end. Exits non-zero with the reason on the first difference."""
import asyncio
import hashlib
import hmac
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets

KEY = os.urandom(32)
STRANGER_PACKET = b"\x80" * 200
LOGIN_TIMEOUT_MS = 1500
IDLE_TIMEOUT_MS = 3000
MEDIA_PACKETS_PER_SECOND = 100
MAX_CONNECTIONS_PER_ADDRESS = 6
MAX_MEMBERS_PER_CHANNEL = 3


def rtp(sequence, ssrc, payload=b"audio"):
    """An RTP packet: version 2, payload type 120, the given SSRC."""
    return (bytes([0x80, 120]) + (sequence & 0xFFFF).to_bytes(2, "big") +
            (sequence * 960).to_bytes(4, "big") + ssrc.to_bytes(4, "big") + payload)


def mint(account, expiry):
    text = f"{len(account.encode())}:{account}|{expiry}".encode()
    return f"v1.{expiry}." + hmac.new(KEY, text, hashlib.sha256).hexdigest()


async def expect(ws, **fields):
    while True:
        got = json.loads(await asyncio.wait_for(ws.recv(), timeout=10))
        if all(got.get(k) == v for k, v in fields.items()):
            return got
        if got.get("op") not in ("user_joined", "user_left", "user_list", "joined"):
            raise AssertionError(f"expected {fields}, got {got}")


async def log_in(url, account, channel=None):
    ws = await websockets.connect(url)
    await ws.send(json.dumps({"op": "login", "account": account,
                              "token": mint(account, int(time.time()) + 600)}))
    login = await expect(ws, op="login_ok")
    if channel:
        await ws.send(json.dumps({"op": "join", "channel": channel}))
        await expect(ws, op="joined", channel=channel)
    return ws, login


async def closed_code(ws, timeout=10):
    """The close code the service ended `ws` with (answers before it are skipped)."""
    try:
        while True:
            await asyncio.wait_for(ws.recv(), timeout=timeout)
    except websockets.ConnectionClosed as closed:
        return closed.rcvd.code if closed.rcvd else None


class Meeting:
    """Two members in one channel, each with a UDP media socket."""

    async def start(self, url, media_port, metrics_port):
        self.media_port = media_port
        self.metrics_port = metrics_port
        self.a, login_a = await log_in(url, "m-a", "meet")
        self.b, login_b = await log_in(url, "m-b", "meet")
        self.uid_a, self.uid_b = login_a["uid"], login_b["uid"]
        self.forbidden = {STRANGER_PACKET}
        self.sock_a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock_b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for ws, sock in ((self.a, self.sock_a), (self.b, self.sock_b)):
            sock.bind(("127.0.0.1", 0))
            sock.settimeout(10)
            await ws.send(json.dumps({"op": "media", "port": sock.getsockname()[1]}))
            await expect(ws, op="media_ok")
        self.round = 0

    async def still_works(self, case):
        self.round += 1
        text = f"still here {self.round}"
        await self.a.send(json.dumps({"op": "channel_message", "channel": "meet",
                                      "message": text, "id": f"r{self.round}"}))
        await expect(self.b, op="channel_message", message=text)
        await expect(self.a, op="sent")
        payload = rtp(self.round, self.uid_a)
        # Packets a flood left queued are read past until this round's arrives.
        deadline = time.monotonic() + 10
        while True:
            self.sock_a.sendto(payload, ("127.0.0.1", self.media_port))
            try:
                self.sock_b.settimeout(0.5)
                while True:
                    data, _ = self.sock_b.recvfrom(2048)
                    if data in self.forbidden:
                        raise AssertionError(f"{case}: a packet that should be dropped was forwarded")
                    if data == payload:
                        return
            except socket.timeout:
                if time.monotonic() > deadline:
                    raise AssertionError(f"{case}: the meeting's media stopped")


# Each case returns what the service did to the offender: a close code or
# an HTTP status of the refused upgrade.
async def deep_nesting_before_login(url, meeting):
    ws = await websockets.connect(url)
    await ws.send("[" * 2048)
    return await closed_code(ws)


async def huge_frame(url, meeting):
    ws, _ = await log_in(url, "h-huge")
    await ws.send(json.dumps({"op": "count", "channel": "x" * 100000}))
    return await closed_code(ws)


async def binary_frame(url, meeting):
    ws = await websockets.connect(url)
    await ws.send(b"\x00\x01binary")
    return await closed_code(ws)


async def message_flood(url, meeting):
    ws, _ = await log_in(url, "h-flood")
    for i in range(500):
        await ws.send(json.dumps({"op": "count", "channel": "meet"}))
    return await closed_code(ws)


async def login_never_comes(url, meeting):
    ws = await websockets.connect(url)
    started = time.monotonic()
    code = await closed_code(ws, timeout=LOGIN_TIMEOUT_MS / 1000 + 10)
    if time.monotonic() - started < LOGIN_TIMEOUT_MS / 1000 * 0.9:
        raise AssertionError("cut off before the log-in time was up")
    return code


async def silent_after_login(url, meeting):
    """Logs in over a bare socket that never answers the service's pings
    (every WebSocket library answers them); the meeting's members, which
    answer, outlive it."""
    host, port = url[len("ws://"):].split("/")[0].split(":")
    reader, writer = await asyncio.open_connection(host, int(port))
    writer.write(("GET /voice HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    await reader.readuntil(b"\r\n\r\n")
    login = json.dumps({"op": "login", "account": "h-silent",
                        "token": mint("h-silent", int(time.time()) + 600)}).encode()
    mask = os.urandom(4)
    writer.write(bytes([0x81, 0x80 | 126]) + len(login).to_bytes(2, "big") + mask +
                 bytes(b ^ mask[i % 4] for i, b in enumerate(login)))
    await writer.drain()
    started = time.monotonic()
    data = b""
    # Frames from the service: the log-in answer, pings, and at last the close.
    while True:
        chunk = await asyncio.wait_for(reader.read(4096), timeout=IDLE_TIMEOUT_MS / 1000 + 10)
        if not chunk:
            raise AssertionError("the connection ended without a close frame")
        data += chunk
        while len(data) >= 2:
            length = data[1] & 0x7F
            header = 2 if length < 126 else 4
            if length == 126:
                if len(data) < 4:
                    break
                length = int.from_bytes(data[2:4], "big")
            if len(data) < header + length:
                break
            opcode, payload, data = data[0] & 0x0F, data[header:header + length], data[header + length:]
            if opcode == 0x8:
                if time.monotonic() - started < IDLE_TIMEOUT_MS / 1000 * 0.9:
                    raise AssertionError("cut off before the idle time was up")
                writer.close()
                return int.from_bytes(payload[:2], "big")


async def browser_origin(url, meeting):
    try:
        ws = await websockets.connect(url, origin="http://pages.example")
    except websockets.InvalidStatusCode as refused:
        return refused.status_code
    await ws.close()
    return "upgraded"


async def too_many_connections(url, meeting):
    # The meeting's two members count against the address too; the
    # connections of earlier cases must be gone first.
    deadline = time.monotonic() + 30
    while "voiced_connections 2" not in metrics(meeting.metrics_port).splitlines():
        if time.monotonic() > deadline:
            raise AssertionError("earlier cases' connections did not close")
        await asyncio.sleep(0.05)
    extra = [await websockets.connect(url) for _ in range(MAX_CONNECTIONS_PER_ADDRESS - 2)]
    try:
        ws = await websockets.connect(url)
        await ws.close()
        return "upgraded"
    except websockets.InvalidStatusCode as refused:
        return refused.status_code
    finally:
        for ws in extra:
            await ws.close()


async def full_channel(url, meeting):
    c, _ = await log_in(url, "h-third", "meet")
    d, _ = await log_in(url, "h-fourth")
    await d.send(json.dumps({"op": "join", "channel": "meet"}))
    refused = await expect(d, op="join_failed")
    for ws in (c, d):
        await ws.close()
    return refused.get("reason")


async def media_address_taken(url, meeting):
    ws, _ = await log_in(url, "h-thief", "meet")
    await ws.send(json.dumps({"op": "media", "port": meeting.sock_a.getsockname()[1]}))
    answer = json.loads(await asyncio.wait_for(ws.recv(), timeout=10))
    while answer.get("op") in ("user_joined", "user_list", "joined"):
        answer = json.loads(await asyncio.wait_for(ws.recv(), timeout=10))
    await ws.close()
    return answer.get("op")


async def udp_flood(url, meeting):
    flood = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for _ in range(20000):
        flood.sendto(STRANGER_PACKET, ("127.0.0.1", meeting.media_port))
    flood.close()
    return "sent"


async def member_media_flood(url, meeting):
    """A member sends ten times its packet rate under its own SSRC: only
    media_packets_per_second of them are copied to the others."""
    ws, login = await log_in(url, "h-loud", "meet")
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    await ws.send(json.dumps({"op": "media", "port": sock.getsockname()[1]}))
    await expect(ws, op="media_ok")
    started = time.monotonic()
    # 1000 packets in about a second, in bursts small enough for the
    # kernel's socket buffer, so that the service itself sees them all.
    for burst in range(20):
        for i in range(50):
            sock.sendto(rtp(burst * 50 + i, login["uid"]), ("127.0.0.1", meeting.media_port))
        await asyncio.sleep(0.05)
    seconds = time.monotonic() - started
    heard = 0
    last_heard = started
    meeting.sock_b.settimeout(1)
    try:
        while True:
            data, _ = meeting.sock_b.recvfrom(2048)
            if data[8:12] == login["uid"].to_bytes(4, "big"):
                heard += 1
                last_heard = time.monotonic()
    except socket.timeout:
        pass
    await ws.close()
    sock.close()
    # The service may still be reading the queued flood after the sending
    # ended: its allowance refills until the last copy went out.
    seconds = max(seconds, last_heard - started)
    allowed = MEDIA_PACKETS_PER_SECOND * (1 + seconds) + 5
    return "limited" if 0 < heard <= allowed else f"{heard} forwarded in {seconds:.2f} s"


async def forged_ssrc(url, meeting):
    """A member sends under another member's SSRC (its uid), and a packet
    that is no RTP at all; neither reaches the others."""
    forged = rtp(7, meeting.uid_b, b"spoken as b")
    short = b"\x80\x78short"
    meeting.forbidden.update({forged, short})
    meeting.sock_a.sendto(forged, ("127.0.0.1", meeting.media_port))
    meeting.sock_a.sendto(short, ("127.0.0.1", meeting.media_port))
    return "sent"


CASES = [
    # name, case, what the offender gets, what the log says
    ("deep nesting before log-in", deep_nesting_before_login, 1007, 'reason="malformed request"'),
    ("huge frame", huge_frame, 1009, 'reason="frame too large"'),
    ("binary frame", binary_frame, 1003, 'reason="binary frame"'),
    ("message flood", message_flood, 1008, 'reason="message rate"'),
    ("log-in never comes", login_never_comes, 1008, 'reason="no log-in in time"'),
    ("silent after log-in", silent_after_login, 1008, 'reason="idle"'),
    ("browser Origin", browser_origin, 403, 'reason=origin origin="http://pages.example"'),
    ("connections per address", too_many_connections, 503, "reason=connections_per_address"),
    ("members per channel", full_channel, "channel_full", "reason=channel_full"),
    ("another member's media address", media_address_taken, "media_refused", "reason=address_taken"),
    ("UDP flood from a stranger", udp_flood, "sent", None),
    ("forged SSRC", forged_ssrc, "sent", None),
    ("member's UDP flood", member_media_flood, "limited", "reason=media_rate"),
]


def metrics(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=10) as answer:
        return answer.read().decode()


async def scenario(url, media_port, log_path, process, metrics_port):
    meeting = Meeting()
    await meeting.start(url, media_port, metrics_port)
    for name, case, expected, log_text in CASES:
        log_before = open(log_path).read()
        got = await case(url, meeting)
        if got != expected:
            raise AssertionError(f"{name}: got {got!r}, expected {expected!r}")
        await meeting.still_works(name)
        if process.poll() is not None:
            raise AssertionError(f"{name}: the service ended with {process.returncode}")
        if log_text:
            added = open(log_path).read()[len(log_before):]
            if log_text not in added:
                raise AssertionError(f"{name}: the log does not say {log_text!r}:\n{added}")
    text = metrics(metrics_port)
    for line in ('voiced_limit_hits_total{reason="malformed"} 1',
                 'voiced_limit_hits_total{reason="origin"} 1',
                 'voiced_limit_hits_total{reason="message_rate"} 1',
                 'voiced_members 2', 'voiced_channels 1'):
        if line not in text.splitlines():
            raise AssertionError(f"metrics lack {line!r}:\n{text}")
    def counter(prefix):
        lines = [l for l in text.splitlines() if l.startswith(prefix + " ")]
        return int(lines[0].split()[-1]) if lines else -1
    if counter('voiced_drops_total{reason="unknown_source"}') < 500:
        raise AssertionError(f"the stranger's packets were not counted as dropped:\n{text}")
    for reason in ("forged_ssrc", "not_rtp"):
        if counter(f'voiced_drops_total{{reason="{reason}"}}') != 1:
            raise AssertionError(f"drops for {reason} not counted once:\n{text}")
    if counter('voiced_drops_total{reason="media_rate"}') < 500:
        raise AssertionError(f"the member's flood was not counted as dropped:\n{text}")
    # Nothing the peers sent as a secret reached the log.
    if "v1." in open(log_path).read():
        raise AssertionError("a token reached the log")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    server = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        key_file = os.path.join(folder, "key")
        with open(os.open(key_file, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as out:
            out.write(KEY)
        port_file = os.path.join(folder, "port")
        metrics_port = free_port()
        config = os.path.join(folder, "voiced.conf")
        with open(config, "w") as out:
            out.write(f"key_file = {key_file}\nport_file = {port_file}\n"
                      f"metrics_port = {metrics_port}\n"
                      f"login_timeout_ms = {LOGIN_TIMEOUT_MS}\n"
                      "messages_per_second = 20\nmessage_burst = 40\n"
                      f"max_connections_per_address = {MAX_CONNECTIONS_PER_ADDRESS}\n"
                      f"max_members_per_channel = {MAX_MEMBERS_PER_CHANNEL}\n"
                      f"idle_timeout_ms = {IDLE_TIMEOUT_MS}\n"
                      f"media_packets_per_second = {MEDIA_PACKETS_PER_SECOND}\n"
                      "ping_interval_s = 1\n")
        log_path = os.path.join(folder, "log")
        with open(log_path, "w") as log:
            process = subprocess.Popen([server, "--config", config], stdout=subprocess.PIPE,
                                       stderr=log, text=True)
        try:
            listening = process.stdout.readline()
            if "listening" not in listening:
                raise AssertionError(f"did not start: {open(log_path).read()}")
            port = int(open(port_file).read())
            event = [l for l in open(log_path) if "event=listening" in l][0]
            media_port = int(event.split("media=")[1].split()[0].split(":")[1])
            asyncio.run(scenario(f"ws://127.0.0.1:{port}/voice", media_port, log_path, process,
                                 metrics_port))
        finally:
            process.terminate()
            code = process.wait(timeout=10)
        if code != 0:
            raise AssertionError(f"veltrion-voiced ended with {code} on SIGTERM")
    print("hostile peers refused; the meeting went on")


if __name__ == "__main__":
    main()
