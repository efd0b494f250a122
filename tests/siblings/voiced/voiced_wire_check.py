#!/usr/bin/python3
"""veltrion-voiced spoken to by python3-websockets, a client nobody here
wrote: starts the real server with a key file, logs two members in with
tokens made here with the same key (as the meeting server makes them:
HMAC-SHA256 of the length-prefixed account and the expiry), checks that the
service hands out no tokens, joins a channel, exchanges a channel and an instant message, and
ends the first session by a second log-in of its account. Exits non-zero
with the reason on the first difference."""
import asyncio
import hashlib
import hmac
import json
import os
import subprocess
import sys
import tempfile
import time

import websockets


async def request(ws, message):
    await ws.send(json.dumps(message))


async def expect(ws, **fields):
    text = await asyncio.wait_for(ws.recv(), timeout=5)
    got = json.loads(text)
    for key, value in fields.items():
        if got.get(key) != value:
            raise AssertionError(f"expected {fields}, got {got}")
    return got


KEY = os.urandom(32)


def mint(account, expiry):
    text = f"{len(account.encode())}:{account}|{expiry}".encode()
    return f"v1.{expiry}." + hmac.new(KEY, text, hashlib.sha256).hexdigest()


async def log_in(url, account):
    ws = await websockets.connect(url)
    token = mint(account, int(time.time()) + 600)
    await request(ws, {"op": "login", "account": account, "token": token})
    uid = (await expect(ws, op="login_ok"))["uid"]
    return ws, token, uid


async def scenario(url):
    # Nobody gets a token from the service itself.
    t = await websockets.connect(url)
    await request(t, {"op": "token", "account": "p1", "expiry": int(time.time()) + 600})
    await expect(t, op="not_logged_in", request="token")
    await t.close()

    a, _, uid_a = await log_in(url, "p1")
    b, _, uid_b = await log_in(url, "p2")
    if uid_a == uid_b:
        raise AssertionError("two accounts share a uid")

    await request(a, {"op": "join", "channel": "ch-1"})
    await expect(a, op="joined", channel="ch-1")
    await expect(a, op="user_list", members=[{"account": "p1", "uid": uid_a}])
    await request(b, {"op": "join", "channel": "ch-1"})
    await expect(a, op="user_joined", channel="ch-1", account="p2", uid=uid_b)
    await expect(b, op="joined", channel="ch-1")
    await expect(b, op="user_list", members=[{"account": "p1", "uid": uid_a},
                                             {"account": "p2", "uid": uid_b}])

    # Texts with quotes, backslashes and non-ASCII travel unchanged.
    text = '{"type": "0","content": "muteself","createby": "p\\"1 \u4f1a"}'
    await request(a, {"op": "channel_message", "channel": "ch-1", "message": text, "id": "m-1"})
    await expect(b, op="channel_message", channel="ch-1", account="p1", uid=uid_a, message=text)
    await expect(a, op="sent", id="m-1")
    await request(b, {"op": "instant_message", "account": "p1", "message": "hello", "id": "m-2"})
    await expect(a, op="instant_message", account="p2", uid=uid_b, message="hello")
    await expect(b, op="sent", id="m-2")
    await request(b, {"op": "count", "channel": "ch-1"})
    await expect(b, op="count", channel="ch-1", code=0, number=2)

    # A forged token does not log in; a garbled frame closes that connection
    # with "invalid frame payload data", and the service goes on.
    c = await websockets.connect(url)
    await request(c, {"op": "login", "account": "p1", "token": "v1.9999999999." + "0" * 64})
    await expect(c, op="login_failed", code=202)
    await c.send("{not json")
    try:
        await asyncio.wait_for(c.recv(), timeout=5)
        raise AssertionError("a garbled frame was answered")
    except websockets.ConnectionClosed as closed:
        if closed.rcvd is None or closed.rcvd.code != 1007:
            raise AssertionError(f"garbled frame: closed with {closed.rcvd}")

    # The same account again, elsewhere: the first session ends with 103.
    a2, _, uid_a2 = await log_in(url, "p1")
    await expect(b, op="user_left", channel="ch-1", account="p1", uid=uid_a)
    await expect(a, op="logout", code=103)
    if uid_a2 != uid_a:
        raise AssertionError("the account's uid changed between log-ins")

    # A closed connection leaves its channels. The server learns of the
    # close on its own time, so the count is asked only once a member has
    # heard the leave: asked at once, it may come before it.
    await request(a2, {"op": "join", "channel": "ch-1"})
    await expect(a2, op="joined", channel="ch-1")
    await expect(a2, op="user_list")
    await b.close()
    await expect(a2, op="user_left", channel="ch-1", account="p2", uid=uid_b)
    await request(a2, {"op": "count", "channel": "ch-1"})
    await expect(a2, op="count", channel="ch-1", number=1)
    await request(a2, {"op": "token", "account": "p2", "expiry": int(time.time()) + 600})
    await expect(a2, op="bad_request", request="token")
    for ws in (a, a2, c):
        await ws.close()


def refuses(server, args, code):
    result = subprocess.run([server] + args, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=10)
    if result.returncode != code:
        raise AssertionError(f"{args}: ended with {result.returncode}, expected {code}")


SHIPPED_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                              "src", "siblings", "voiced", "deploy", "voiced.conf")


def check_config(server, folder, key_file):
    """--check-config: 0 and "configuration ok" for a sound file (the shipped
    one with this key), 1 and the reason naming the line otherwise; nothing
    is listened on either way."""
    def run(*args):
        return subprocess.run([server, *args, "--check-config"], capture_output=True, text=True,
                              timeout=10)
    good = run("--config", SHIPPED_CONFIG, "--key-file", key_file)
    if good.returncode != 0 or good.stdout.strip() != "configuration ok":
        raise AssertionError(f"shipped configuration: {good.returncode} {good.stderr}")
    cases = [
        ("messages_per_second = 20\nmax_member_per_channel = 3\n",
         'line 3: unknown setting "max_member_per_channel"'),
        ("signaling_address = 0.0.0.0\n", "plain ws:// is served on loopback only"),
        ("login_timeout_ms = soon\n", 'line 2: login_timeout_ms: "soon"'),
        (f"key_file = {os.path.join(folder, 'no-such-key')}\n", "key file missing"),
    ]
    for text, reason in cases:
        config = os.path.join(folder, "case.conf")
        with open(config, "w") as out:
            out.write(f"key_file = {key_file}\n" + text)
        bad = run("--config", config)
        if bad.returncode != 1 or reason not in bad.stderr:
            raise AssertionError(f"{text!r}: ended {bad.returncode} saying {bad.stderr!r}")


def main():
    server = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        port_file = os.path.join(folder, "port")
        key_file = os.path.join(folder, "key")
        # The key must be the service's alone: a file others may read, or
        # none at all, keeps it from starting.
        refuses(server, ["--port-file", port_file], 2)
        with open(os.open(key_file, os.O_WRONLY | os.O_CREAT, 0o644), "wb") as out:
            out.write(KEY)
        os.chmod(key_file, 0o644)
        refuses(server, ["--key-file", key_file, "--port-file", port_file], 1)
        os.chmod(key_file, 0o600)
        check_config(server, folder, key_file)
        process = subprocess.Popen([server, "--key-file", key_file, "--port-file", port_file],
                                   stdout=subprocess.DEVNULL)
        try:
            for _ in range(500):
                if os.path.exists(port_file) or process.poll() is not None:
                    break
                time.sleep(0.01)
            port = int(open(port_file).read())
            asyncio.run(scenario(f"ws://127.0.0.1:{port}/voice"))
        finally:
            process.terminate()
            code = process.wait(timeout=10)
        if code != 0:
            raise AssertionError(f"veltrion-voiced ended with {code} on SIGTERM")
    print("wire format ok")


if __name__ == "__main__":
    main()
