#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_disk_image: small FAT volumes made by mtools, wrapped in
each container format as the formats' descriptions lay them out.  Each seed is one byte
choosing the extension, partition, disk and folder (see disk_image.cpp), one byte for the
data a write puts in, then the image.  Run: fuzz/disk_seeds.py fuzz/corpus/disk_image"""
import os
import struct
import subprocess
import sys
import tempfile

EXT = {"hdi": 0, "nhd": 1, "fdi": 2, "hdm": 3, "d88": 4, "d98": 5, "img": 6}
ENV = dict(os.environ, MTOOLSRC="/dev/null", MTOOLS_SKIP_CHECK="1")


def mtools(*args):
    subprocess.run(args, check=True, env=ENV, stdout=subprocess.DEVNULL)


def volume(tmp, sectors, fat_sector, game="GAMES/V2"):
    path = os.path.join(tmp, "v%d" % len(os.listdir(tmp)))
    mtools("mformat", "-i", path, "-C", "-T", str(sectors), "-M", str(fat_sector), "::")
    parts = game.split("/")
    for i in range(1, len(parts) + 1):
        mtools("mmd", "-i", path, "::" + "/".join(parts[:i]))
    for name, size in (("unit.dat", 1620), ("FLAG0", 978), ("FLAG2", 978)):
        host = os.path.join(tmp, "file")
        with open(host, "wb") as f:
            f.write(bytes((i * 7 + len(name)) & 0xFF for i in range(size)))
        mtools("mcopy", "-o", "-i", path, host, "::%s/%s" % (game, name))
    with open(path, "rb") as f:
        return f.read()


def anex(kind, data, ss, spt, heads, cyl):
    h = struct.pack("<8I", 0, kind, 4096, len(data), ss, spt, heads, cyl)
    return h + bytes(4096 - len(h)) + data


def nhd(data, ss, spt, heads, cyl):
    h = b"T98HDDIMAGE.R0\0" + bytes(1) + b"seed".ljust(256, b"\0")
    h += struct.pack("<IIHHH", 512, cyl, heads, spt, ss)
    return h + bytes(512 - len(h)) + data


def pc98_disk(ss, spt, heads, cyl, parts):
    disk = bytearray(ss * spt * heads * cyl)
    disk[4:8] = b"IPL1"
    disk[0xFE:0x100] = b"\x55\xaa"
    per_cyl = ss * spt * heads
    for i, (first, last, vol) in enumerate(parts):
        e = ss + 32 * i
        disk[e:e + 32] = struct.pack("<BBHBBHBBHBBH16s", 0xA0, 0xA1, 0, 0, 0, 0, 0, 0, first,
                                     0, 0, last, b"MS-DOS".ljust(16))
        disk[first * per_cyl:first * per_cyl + len(vol)] = vol
    return bytes(disk)


def d88(disks):
    out = b""
    for vol, ss, spt, heads, protect in disks:
        code = {128: 0, 256: 1, 512: 2, 1024: 3}[ss]
        tracks = len(vol) // (ss * spt)
        body = b""
        table = []
        for t in range(tracks):
            table.append(0x2B0 + len(body))
            order = range(spt, 0, -1) if t % 2 else range(1, spt + 1)
            for r in order:
                at = (t * spt + r - 1) * ss
                body += struct.pack("<BBBBHBBB5xH", t // heads, t % heads, r, code, spt, 0, 0, 0,
                                    ss) + vol[at:at + ss]
        head = b"seed".ljust(17, b"\0") + bytes(9) + bytes([0x10 if protect else 0, 0x20])
        head += struct.pack("<I", 0x2B0 + len(body))
        head += struct.pack("<164I", *(table + [0] * (164 - len(table))))
        out += head + body
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        v24k = volume(tmp, 48, 512)
        seeds = {
            "fdi": (EXT["fdi"], anex(0x90, v24k, 512, 8, 1, 6)),
            "fdi-named-hdm": (EXT["hdm"], anex(0x90, v24k, 512, 8, 1, 6)),
            "hdi-partition": (EXT["hdi"] | 1 << 3,
                              anex(0, pc98_disk(512, 8, 2, 4, [(1, 3, v24k)]), 512, 8, 2, 4)),
            "nhd-folder": (EXT["nhd"] | 0x80, nhd(pc98_disk(512, 8, 2, 4, [(1, 3, v24k)]), 512, 8, 2, 4)),
            "hdi-256": (EXT["hdi"],
                        anex(0, pc98_disk(256, 16, 2, 4, [(1, 3, volume(tmp, 48, 512))]), 256, 16,
                             2, 4)),
            "d88-256": (EXT["d88"], d88([(v24k, 256, 16, 2, False)])),
            "d98-two-disks": (EXT["d98"] | 2 << 5,
                              d88([(volume(tmp, 48, 512, "OTHER"), 256, 16, 2, True),
                                   (v24k, 256, 16, 2, False)])),
            "unknown": (EXT["img"], v24k),
        }
        for name, (selector, image) in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes([selector, 0x5A]) + image)


if __name__ == "__main__":
    main()
