#!/usr/bin/python3
"""Writes the photos the image tests take in, into the directory given."""
import os
import struct
import sys
import zlib

from PIL import Image

out = sys.argv[1]

# Upright, the test picture has red top-left, blue top-right, green bottom-left, white
# bottom-right: any turn or mirror shows in its corners.
def quadrants(w=40, h=20):
    im = Image.new("RGB", (w, h))
    colours = [(255, 0, 0), (0, 0, 255), (0, 160, 0), (255, 255, 255)]
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), colours[(y >= h // 2) * 2 + (x >= w // 2)])
    return im

def exif_for(orientation=None, taken=None, gps=None):
    e = Image.Exif()
    if orientation:
        e[0x0112] = orientation
    if taken:
        e[0x8769] = {0x9003: taken}
    if gps:
        lat, lon = gps
        e[0x8825] = {1: "N" if lat >= 0 else "S", 2: dms(abs(lat)), 3: "E" if lon >= 0 else "W", 4: dms(abs(lon))}
    return e.tobytes()

def dms(v):
    d = int(v)
    m = int((v - d) * 60)
    s = round(((v - d) * 60 - m) * 60, 4)
    return (float(d), float(m), float(s))

up = quadrants()
up.save(os.path.join(out, "good.jpg"), quality=95,
        exif=exif_for(taken="2026:10:03 14:05:09", gps=(51.5007, -0.1246)))
rgba = up.convert("RGBA")
rgba.putpixel((0, 0), (0, 0, 0, 0))
rgba.save(os.path.join(out, "good.png"))
up.save(os.path.join(out, "good.webp"), lossless=True)

# Stored so that the orientation's turn shows it upright (the inverse of each turn).
inverse = {1: None, 2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
           5: Image.TRANSPOSE, 6: Image.ROTATE_90, 7: Image.TRANSVERSE, 8: Image.ROTATE_270}
for o, t in inverse.items():
    im = up if t is None else up.transpose(t)
    im.save(os.path.join(out, "orient%d.jpg" % o), quality=95, exif=exif_for(orientation=o))

# A phone's size, plain so that it is quick to make.
Image.new("RGB", (4000, 3000), "red").save(os.path.join(out, "phone.jpg"), quality=50,
                                          exif=exif_for(taken="2026:10:03 14:05:09"))

big = Image.effect_noise((1200, 900), 80).convert("RGB")
big.save(os.path.join(out, "whole.jpg"), quality=90)
data = open(os.path.join(out, "whole.jpg"), "rb").read()
open(os.path.join(out, "truncated.jpg"), "wb").write(data[: len(data) // 2])

# 20,000 x 20,000 one-bit grey of zeros: a few kilobytes that would decode to 400 MB.
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
side = 20000
z = zlib.compressobj(9)
row = b"\0" * (1 + side // 8)
idat = b"".join(z.compress(row) for _ in range(side)) + z.flush()
with open(os.path.join(out, "bomb.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)) +
            chunk(b"IDAT", idat) + chunk(b"IEND", b""))

with open(os.path.join(out, "too_big.jpg"), "wb") as f:
    f.write(open(os.path.join(out, "good.jpg"), "rb").read())
    f.write(b"\0" * (31 << 20))
open(os.path.join(out, "notes.txt"), "w").write("not a photo\n")

# A morning's shots: two at the first find, a gap, two at the next; one of another day.
os.makedirs(os.path.join(out, "day"), exist_ok=True)
for i, (when, colour, gps) in enumerate([("2026:10:03 10:00:00", "red", None),
                                         ("2026:10:03 10:01:30", "blue", None),
                                         ("2026:10:03 10:30:00", "green", (52.25, 0.5)),
                                         ("2026:10:03 10:31:00", "white", None),
                                         ("2026:10:04 09:00:00", "black", None)]):
    Image.new("RGB", (16, 12), colour).save(os.path.join(out, "day", "IMG_%04d.jpg" % (i + 1)),
                                           exif=exif_for(taken=when, gps=gps))
