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


def huge_clusters(size):
    """A volume of `size` bytes whose BPB promises 4,000 clusters of 512 KB (4096-byte
    sectors, 128 to a cluster): 2 GB where the image holds none, and a folder GAMES whose
    chain runs through them all."""
    bps, spc, clusters = 4096, 128, 4000
    fat_sectors = ((clusters + 2) * 3 // 2 + 1 + bps - 1) // bps
    v = bytearray(size)
    v[0:3] = b"\xeb\x3c\x90"
    v[3:11] = b"V2PSEED "
    struct.pack_into("<HBHBHHBH", v, 0x0B, bps, spc, 1, 1, 128, 0, 0xF8, fat_sectors)
    struct.pack_into("<I", v, 0x20, 1 + fat_sectors + 1 + clusters * spc)
    fat, root = bps, bps * (1 + fat_sectors)

    def put(c, x):
        at = fat + c + c // 2
        w = struct.unpack_from("<H", v, at)[0]
        w = (w & 0x000F) | (x << 4) if c & 1 else (w & 0xF000) | x
        struct.pack_into("<H", v, at, w)

    put(0, 0xFF8)
    put(1, 0xFFF)
    for c in range(2, clusters + 2):
        put(c, c + 1 if c < clusters + 1 else 0xFFF)
    v[root:root + 11] = b"GAMES      "
    v[root + 11] = 0x10
    struct.pack_into("<H", v, root + 26, 2)
    return bytes(v)


def merged_folders(vol, count):
    """The mtools volume with a folder MANY whose chain runs through `count` free clusters,
    and entries naming a folder at each of them: folders whose chains are tails of one."""
    v = bytearray(vol)
    bps, spc, reserved, fats, root_entries = struct.unpack_from("<HBHBH", v, 0x0B)
    spf = struct.unpack_from("<H", v, 0x16)[0]
    fat = reserved * bps
    root = fat + fats * spf * bps
    data = root + root_entries * 32
    cluster = spc * bps

    def get(c):
        w = struct.unpack_from("<H", v, fat + c + c // 2)[0]
        return w >> 4 if c & 1 else w & 0xFFF

    def put(c, x):
        at = fat + c + c // 2
        w = struct.unpack_from("<H", v, at)[0]
        w = (w & 0x000F) | (x << 4) if c & 1 else (w & 0xF000) | x
        struct.pack_into("<H", v, at, w)

    def entry(at, name, first):
        v[at:at + 32] = name + bytes([0x10]) + bytes(14) + struct.pack("<HI", first, 0)

    tail = [c for c in range(2, 2 + (len(v) - data) // cluster) if get(c) == 0][:count]
    free = next(at for at in range(root, data, 32) if v[at] in (0, 0xE5))
    entry(free, b"MANY       ", tail[0])
    for i, c in enumerate(tail):
        put(c, tail[i + 1] if i + 1 < len(tail) else 0xFFF)
        for k in range(cluster // 32):
            n = i * (cluster // 32) + k
            entry(data + (c - 2) * cluster + 32 * k, b"D%07d   " % n, tail[1 + n % (len(tail) - 1)])
    return bytes(v)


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
            "fdi-huge-clusters": (EXT["fdi"], anex(0x90, huge_clusters(48 * 1024), 1024, 8, 2, 3)),
            "fdi-merged-folders": (EXT["fdi"], anex(0x90, merged_folders(v24k, 24), 512, 8, 1, 6)),
        }
        for name, (selector, image) in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes([selector, 0x5A]) + image)


if __name__ == "__main__":
    main()
