# SPDX-License-Identifier: BSD-3-Clause
"""Small ciphers behind commands, for command_door.py: they read the PNG file IN and write the
PNG file OUT (8-bit gray or RGB, as chaosmix writes them), with the standard library only.

Usage: command_cipher.py MODE [KEY] IN OUT
  xor KEY IN OUT     each octet XOR the key's octets repeated (an involution: it decrypts too);
                     it also writes to standard output and error, which chaosmix must keep out
                     of its own standard output
  reverse IN OUT     the pixels in reverse order: a permutation (an involution too)
  wrongshape IN OUT  a PNG of another shape: gray for colour, colour for gray
"""

import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (0, 2) and interlace == 0, "unexpected PNG"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    planes = 1 if colour == 0 else 3
    raw, stride = zlib.decompress(idat), width * planes
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - planes] if i >= planes else 0
            b = previous[i]
            c = previous[i - planes] if i >= planes else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, planes, b"".join(rows)


def write_png(path, width, height, planes, pixels):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    stride = width * planes
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 0 if planes == 1 else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(argv):
    mode = argv[1]
    if mode == "xor":
        key, source, target = bytes.fromhex(argv[2]), argv[3], argv[4]
        width, height, planes, pixels = read_png(source)
        out = bytes(p ^ key[i % len(key)] for i, p in enumerate(pixels))
        print("noise on standard output")
        print("noise on standard error", file=sys.stderr)
    else:
        source, target = argv[2], argv[3]
        width, height, planes, pixels = read_png(source)
        if mode == "reverse":
            cells = [pixels[i:i + planes] for i in range(0, len(pixels), planes)]
            out = b"".join(reversed(cells))
        elif mode == "wrongshape":
            planes = 3 if planes == 1 else 1
            out = bytes(width * height * planes)
        else:
            raise SystemExit("unknown mode " + mode)
    write_png(target, width, height, planes, out)


if __name__ == "__main__":
    main(sys.argv)
