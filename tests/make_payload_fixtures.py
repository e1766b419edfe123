#!/usr/bin/env python3
"""Writes the payload streams that payload_test carries as its own resources:
DATA <id> the stream, PLAIN <id> what a good stream must inflate to."""
import os
import random
import sys
import zlib

LIMIT = 2097152


def pack(data):
    c = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    return c.compress(data) + c.flush()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1950)
    good = bytes(rng.randrange(64) for _ in range(150000)) + b"end of the good payload\n"
    exact = bytes((i * 7) % 251 for i in range(LIMIT))
    small = b"a short replacement\n"
    good_stream = pack(good)
    bad_adler = bytearray(good_stream)
    bad_adler[-1] ^= 0x5A
    fixtures = {
        1: (good_stream, good),
        2: (bytes(bad_adler), None),
        3: (good_stream[: len(good_stream) // 2], None),
        4: (pack(bytes(LIMIT + 1)), None),
        5: (pack(b""), None),
        6: (pack(exact), exact),
        7: (pack(small), small),
    }
    lines = ["// Made by make_payload_fixtures.py", "LANGUAGE 9, 1"]
    for i, (stream, plain) in fixtures.items():
        name = os.path.join(out, "stream%d.z" % i)
        with open(name, "wb") as f:
            f.write(stream)
        lines.append('%d DATA "%s"' % (i, name))
        if plain is not None:
            pname = os.path.join(out, "plain%d.bin" % i)
            with open(pname, "wb") as f:
                f.write(plain)
            lines.append('%d PLAIN "%s"' % (i, pname))
    with open(os.path.join(out, "payload_fixtures.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
