#!/usr/bin/python3
"""A Python program that speaks the index service's frames (docs/wire.md)
itself: it creates an index file of names, writes three keys, reads one
back, walks them all in order with next, and closes the file. Run it under
kelm:

    kelm /usr/bin/python3 client.py
"""
import os
import socket
import struct
import sys

CREATE, OPEN, CLOSE, READ_KEY, NEXT, FIRST, WRITE_KEY = 1, 2, 3, 4, 6, 8, 10
REQUEST = struct.Struct("<40sc hhh 110s h 110s hh")  # 273 bytes, no padding
REPLY = struct.Struct("<c hh 110s hh")               # 119 bytes


class Block:
    """The request block, kept between requests as the suite's programs keep
    it: fields a request does not set go out as the last reply left them."""

    def __init__(self, sock, name, dup=b"U", length=0):
        self.sock, self.name, self.dup, self.ch, self.length = sock, name, dup, 0, length
        self.key_out, self.rec_out, self.err = b"", 0, 0

    def request(self, fn, key=b"", rec=0):
        self.sock.send(REQUEST.pack(self.name, self.dup, self.ch, self.length, fn, key, rec,
                                    b"", self.rec_out, 0))
        reply = self.sock.recv(REPLY.size + 1)
        if len(reply) != REPLY.size:
            sys.exit("the index service closed the connection")
        self.dup, self.ch, self.length, key_out, self.rec_out, self.err = REPLY.unpack(reply)
        self.key_out = key_out[:max(self.length, 0)]
        if self.err not in (0, 4):
            sys.exit("function %d: error code %d" % (fn, self.err))
        return self.err


def main():
    if not os.environ.get("KELM_SOCKET"):
        sys.exit("no index service; run this program under kelm")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    sock.connect(os.environ["KELM_SOCKET"])
    b = Block(sock, b"NAMES.KYS", length=10)  # unique keys of 10 bytes
    b.request(CREATE)
    b.ch = 0                                  # open on the first free channel
    b.request(OPEN)
    for rec, name in enumerate([b"CARTER", b"ABBOTT", b"BAKER"], 1):
        b.request(WRITE_KEY, name, rec)
    if b.request(READ_KEY, b"BAKER") == 0:
        print("BAKER has record %d" % b.rec_out)
    err = b.request(FIRST)
    while err == 0:
        print("%s %d" % (b.key_out.rstrip(b"\0").decode("ascii"), b.rec_out))
        err = b.request(NEXT)
    b.request(CLOSE)


if __name__ == "__main__":
    main()
