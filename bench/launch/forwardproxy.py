#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A loopback HTTP proxy for the benchmark, as a desktop's proxy client would run one: forwards
# "GET http://127.0.0.1:PORT/..." and tunnels CONNECT, to loopback addresses only. Listens on a free
# port, prints "port N" once it does, and logs each request's first line to standard error.
import asyncio
import sys


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def serve(reader, writer):
    head = await reader.readuntil(b"\r\n\r\n")
    line, _, rest = head.partition(b"\r\n")
    method, target, version = line.decode("latin-1").split(" ", 2)
    print(line.decode("latin-1"), file=sys.stderr, flush=True)
    if method == "CONNECT":
        host, port = target.rsplit(":", 1)
    else:
        authority = target[len("http://"):].split("/", 1)[0]
        host, port = authority.rsplit(":", 1)
    if host not in ("127.0.0.1", "localhost"):
        writer.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        writer.close()
        return
    up_reader, up_writer = await asyncio.open_connection("127.0.0.1", int(port))
    if method == "CONNECT":
        writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
    else:
        path = "/" + target[len("http://"):].split("/", 1)[1]
        headers = [h for h in rest.split(b"\r\n") if h and not h.lower().startswith((b"proxy-", b"connection:"))]
        up_writer.write(f"{method} {path} {version}\r\n".encode("latin-1") + b"\r\n".join(headers) +
                        b"\r\nConnection: close\r\n\r\n")
    await asyncio.gather(pipe(reader, up_writer), pipe(up_reader, writer))


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print("port", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
