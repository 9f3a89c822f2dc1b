#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A camera card that was re-formatted: MBR with one FAT32 partition at 4 MiB, filled with JPEG
# photos, a few PNG/TIFF/GIF/BMP/WebP pictures, raw-camera stand-ins with the IFD layout of the
# real ones, video stand-ins with real boxes and chunks, and document files, then formatted again with mkfs.fat, which leaves the data area as it was. Every file
# starts on a cluster, so on a sector. expected/ holds the originals, manifest.txt lists them.
# Usage: formatted_card.sh OUTDIR
source "$(dirname "$0")/lib.sh"
need mkfs.fat mcopy mmd sfdisk convert zip python3
begin_image "$1"
IMG="$OUT/image.img"
SIZE_MB=96
PART_START=8192
truncate -s ${SIZE_MB}M "$IMG"
printf 'label: dos\nlabel-id: 0x5d0c4a7d\nstart=%s, type=c\n' "$PART_START" | sfdisk -q "$IMG"
PART_KB=$(( (SIZE_MB * 2048 - PART_START) / 2 ))
format_card() {
    mkfs.fat -F 32 -s 2 -n CARD -i 5d0c4a7d --offset $PART_START "$IMG" $PART_KB >/dev/null
}
format_card
M="$IMG@@$(( PART_START * 512 ))"
E="$OUT/expected"
mkdir -p "$E/DCIM/100CAMRA" "$E/MISC"
mmd -i "$M" ::DCIM ::DCIM/100CAMRA ::MISC

# fake FILE SEED SIZE HEADER_HEX: a header followed by deterministic noise.
fake() {
    python3 - "$1" "$2" "$3" "$4" <<'PY'
import random, sys
path, seed, size, head = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), bytes.fromhex(sys.argv[4])
rnd = random.Random(seed)
body = bytearray(rnd.getrandbits(8) for _ in range(size - len(head)))
open(path, "wb").write(head + bytes(body))
PY
}

P="$E/DCIM/100CAMRA"
for i in $(seq 1 24); do
    make_jpeg "$P/$(printf 'IMG_%04d.JPG' "$i")" "$i" $(( 480 + i * 24 )) $(( 360 + i * 18 ))
done
make_png "$P/IMG_0025.PNG" 25 400 300
convert -seed 26 -size 320x240 plasma:fractal -strip -compress none "$P/IMG_0026.TIF"
convert -seed 27 -size 200x150 plasma:fractal -strip "$P/IMG_0027.GIF"
convert -seed 28 -size 200x150 plasma:fractal -strip -type truecolor "bmp3:$P/IMG_0028.BMP"
convert -seed 29 -size 320x240 plasma:fractal -strip -quality 80 "$P/IMG_0029.WEBP"
S="$(dirname "$0")/synth_files.py"
python3 "$S" cr2 "$P/IMG_0030.CR2" 30 300000 Canon
python3 "$S" orf "$P/IMG_0031.ORF" 31 250000 "OLYMPUS CORPORATION"
python3 "$S" raf "$P/DSCF0032.RAF" 32 280000
python3 "$S" cr3 "$P/IMG_0033.CR3" 33 260000
python3 "$S" rw2 "$P/P1000034.RW2" 34 240000 Panasonic
python3 "$S" tiff-be "$P/DSC_0035.NEF" 35 270000 "NIKON CORPORATION"
python3 "$S" tiff-le "$P/DSC_0036.ARW" 36 230000 SONY
python3 "$S" tiff-le "$P/IMGP0037.PEF" 37 210000 "PENTAX Corporation"
python3 "$S" dng "$P/L1000038.DNG" 38 220000 "Leica Camera AG"
python3 "$S" mp4 "$P/MVI_0040.MP4" 40 700000
python3 "$S" mov "$P/MVI_0041.MOV" 41 600000
python3 "$S" avi "$P/MVI_0042.AVI" 42 500000
Q="$E/MISC"
python3 - "$Q/REPORT.PDF" <<'PY'
import sys
text = "BT /F1 12 Tf 72 720 Td (Minutes of the club meeting) Tj ET" * 40
objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text)]
out = b"%PDF-1.4\n"
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode())
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
python3 - "$Q/VOICE.WAV" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 7.0))) for i in range(40000)))
w.close()
PY
fake "$Q/SONG.MP3" 52 200000 49443303000000000F76
(cd "$Q" && mkdir -p z && cp "$P/IMG_0025.PNG" z/a.png && echo "notes for the trip" > z/b.txt &&
    zip -q -X -r "$Q/PHOTOS.ZIP" z && rm -rf z)
(cd "$Q" && mkdir -p d/word && printf '<?xml version="1.0"?><Types/>' > 'd/[Content_Types].xml' &&
    printf '<w:document>%s</w:document>' "$(seq 1 400 | tr '\n' ' ')" > d/word/document.xml &&
    (cd d && zip -q -X "$Q/LETTER.DOCX" '[Content_Types].xml' word/document.xml) && rm -rf d)

for f in "$P"/* "$Q"/*; do
    rel="${f#$E/}"
    mcopy -i "$M" "$f" "::$rel"
    manifest_add deleted "$rel"
done
# The quick format: new FATs and an empty root directory, the clusters keep their data.
format_card
