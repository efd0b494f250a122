#!/usr/bin/python3
"""A stand-in for veltrion-voiced that answers a log-in with frames no
correct service sends: member lists with entries that are no objects,
numbers out of int's range, a port out of range, deep nesting, a frame
that is no object. Then one ordinary answer, so the client can show it
still reads frames. Writes its port to argv[1] once listening."""
import asyncio
import json
import os
import sys

import websockets

ODD_FRAMES = [
    '{"op":"user_list","channel":"c","members":["x",7,null,{"account":"a","uid":1001},{"uid":-1}]}',
    '{"op":"count","channel":"c","code":18446744073709551615,"number":-9223372036854775808}',
    '{"op":"user_joined","channel":"c","account":["not","text"],"uid":4294967296}',
    "[" * 2048,
    '["an array"]',
    '{"op":"left","channel":{"nested":{}},"code":1}',
    '{"op":"left","channel":{"nested":{"deeper":{"deepest":{}}}},"code":2}',
]


async def serve(ws, path=None):
    async for text in ws:
        request = json.loads(text)
        if request.get("op") == "login":
            await ws.send(json.dumps({"op": "login_ok", "uid": 1001, "fd": 1, "media_port": 70000}))
            for frame in ODD_FRAMES:
                await ws.send(frame)
            await ws.send(json.dumps({"op": "count", "channel": "after", "code": 0, "number": 2}))


async def main():
    async with websockets.serve(serve, "127.0.0.1", 0) as server:
        port = server.sockets[0].getsockname()[1]
        with open(sys.argv[1] + ".part", "w") as out:
            out.write(str(port))
        os.rename(sys.argv[1] + ".part", sys.argv[1])
        await asyncio.Future()


asyncio.run(main())
