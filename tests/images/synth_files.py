#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Stand-ins for camera files no packaged tool writes: TIFF-based raw files with the IFD layout
of the real ones (Make, a thumbnail strip, a sub-IFD with the raw strip, an Exif IFD with a
maker note), ISO base media files (ftyp, mdat, moov) and a RIFF AVI, with deterministic noise
as their payload. Each file is exactly SIZE bytes and its structure says so.
Usage: synth_files.py KIND OUT SEED SIZE [MAKE]
  KIND: tiff-le, tiff-be, dng, cr2, orf, rw2 (raw files; MAKE names the maker), mp4, mov, cr3,
  avi."""
import random
import struct
import sys


def noise(seed, n):
    rnd = random.Random(seed)
    return bytes(rnd.getrandbits(8) for _ in range(n))


def raw(kind, seed, size, make):
    be = kind == "tiff-be"
    e = ">" if be else "<"
    if kind == "cr2":
        head, ifd0 = b"II*\x00\x10\x00\x00\x00CR\x02\x00\x00\x00\x00\x00", 16
    elif kind == "orf":
        head, ifd0 = b"IIRO\x08\x00\x00\x00", 8
    elif kind == "rw2":
        head, ifd0 = b"IIU\x00\x18\x00\x00\x00" + bytes(16), 24
    else:
        head, ifd0 = (b"MM\x00\x2a" if be else b"II\x2a\x00") + struct.pack(e + "I", 8), 8

    def ifd_bytes(entries, nxt=0):
        out = struct.pack(e + "H", len(entries))
        for tag, typ, count, value in sorted(entries):
            if isinstance(value, bytes):
                out += struct.pack(e + "HHI", tag, typ, count) + value.ljust(4, b"\x00")
            else:
                out += struct.pack(e + "HHII", tag, typ, count, value)
        return out + struct.pack(e + "I", nxt)

    model = (make + " Model 7").encode() + b"\x00"
    makeb = make.encode() + b"\x00"
    n0 = 7 + (kind == "dng")
    ifd0_len = 2 + n0 * 12 + 4
    sub_at = ifd0 + ifd0_len
    sub_len = 2 + 2 * 12 + 4
    exif_at = sub_at + sub_len
    exif_len = 2 + 1 * 12 + 4
    make_at = exif_at + exif_len
    model_at = make_at + len(makeb)
    note_at = model_at + len(model)
    note = b"Maker\x00" + noise(seed + 1, 194)
    thumb_at = note_at + len(note)
    thumb_len = 4096
    raw_at = thumb_at + thumb_len
    raw_len = size - raw_at
    entries = [(0x010F, 2, len(makeb), make_at), (0x0110, 2, len(model), model_at),
               (0x0111, 4, 1, thumb_at), (0x0117, 4, 1, thumb_len), (0x014A, 4, 1, sub_at),
               (0x8769, 4, 1, exif_at), (0x0112, 3, 1, 1 << 16 if be else 1)]
    if kind == "dng":
        entries.append((0xC612, 1, 4, b"\x01\x04\x00\x00"))
    body = ifd_bytes(entries)
    body += ifd_bytes([(0x0111, 4, 1, raw_at), (0x0117, 4, 1, raw_len)])
    body += ifd_bytes([(0x927C, 7, len(note), note_at)])
    body += makeb + model + note
    out = head + body + noise(seed, thumb_len + raw_len)
    assert len(out) == size, (len(out), size)
    return out


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def iso(kind, seed, size):
    brand = {"mp4": b"isom", "mov": b"qt  ", "cr3": b"crx "}[kind]
    ftyp = box(b"ftyp", brand + b"\x00\x00\x02\x00" + brand + b"mp41")
    moov = box(b"moov", box(b"mvhd", bytes(100)) + box(b"trak", noise(seed + 1, 300)))
    rest = size - len(ftyp) - len(moov) - 16
    # A 64-bit mdat size, as cameras write for long clips.
    mdat = struct.pack(">I", 1) + b"mdat" + struct.pack(">Q", 16 + rest) + noise(seed, rest)
    return ftyp + (moov + mdat if kind == "mov" else mdat + moov)


def riff_chunk(fourcc, body):
    return fourcc + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def riff_list(kind, body):
    return b"LIST" + struct.pack("<I", len(body) + 4) + kind + body


def avi(seed, size):
    # A RIFF AVI as cameras write it: the header list (main header, one stream), then the
    # frames in LIST "movi", each a chunk of its own. Chunks are padded to even lengths, so the
    # whole file is too.
    if size % 2:
        sys.exit("an AVI has an even number of bytes")
    hdrl = riff_list(b"hdrl", riff_chunk(b"avih", noise(seed, 56)) + riff_list(
        b"strl", riff_chunk(b"strh", noise(seed + 1, 56)) + riff_chunk(b"strf", noise(seed + 2, 40))))
    budget = size - 12 - len(hdrl) - 12
    frames = []
    n = 0
    while budget > 0:
        body = min(budget - 8, 3000 + (seed * 7 + n * 131) % 5000)
        rest = budget - 8 - body
        if 0 < rest < 16:  # too little left for a frame of its own: this one takes it
            body += rest
        if (budget - 8 - body) == 0 and body % 2:
            body -= 1  # the pad byte fills the last one
        frames.append(riff_chunk(b"01dc" if n % 5 == 4 else b"00dc", noise(seed + 10 + n, body)))
        budget -= len(frames[-1])
        n += 1
    movi = riff_list(b"movi", b"".join(frames))
    body = b"AVI " + hdrl + movi
    assert len(body) + 8 == size, (len(body) + 8, size)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def raf(seed, size):
    # Fujifilm RAF: magic, version, camera id and name, then big-endian offset/length pairs of
    # the JPEG preview (0x54), the CFA header (0x5C) and the CFA data (0x64); the header runs to
    # 0x94, where the preview begins.
    head = b"FUJIFILMCCD-RAW 0201FF129502" + b"FinePix X100".ljust(32, b"\0") + b"0100"
    head = head.ljust(0x54, b"\0")
    preview = b"\xff\xd8\xff\xdb" + noise(seed, 3000) + b"\xff\xd9"
    cfa_header = struct.pack(">IHH", 1, 0x100, 4) + struct.pack(">HH", 3000, 2000)
    jpeg_at = 0x94
    cfa_header_at = jpeg_at + len(preview)
    cfa_at = cfa_header_at + len(cfa_header)
    head += struct.pack(">IIIIII", jpeg_at, len(preview), cfa_header_at, len(cfa_header), cfa_at,
                        size - cfa_at)
    head = head.ljust(jpeg_at, b"\0")
    return head + preview + cfa_header + noise(seed + 1, size - cfa_at)


def main():
    kind, path, seed, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if kind in ("mp4", "mov", "cr3"):
        data = iso(kind, seed, size)
    elif kind == "avi":
        data = avi(seed, size)
    elif kind == "raf":
        data = raf(seed, size)
    else:
        data = raw(kind, seed, size, sys.argv[5] if len(sys.argv) > 5 else "NIKON CORPORATION")
    with open(path, "wb") as f:
        f.write(data)


main()
