#!/usr/bin/env python3
"""Writes the example virtual phones of this folder: v3i (standard framing, gain and param tables)
and v3x (P2k05 framing, audio configuration). Everything here is invented test content.
Run it again after changing it; it replaces both phones."""
import os
import random
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def seem(phone, number, record, data):
    write(os.path.join(phone, "seems", "%04X_%04X.seem" % (number, record)), bytes(data))


def model_record(text):
    # record byte 0, then the text as (character, 0) pairs, padded with zeros (the V3x keeps the
    # blank after its name, as the model list writes it)
    out = bytearray([0x01])
    for c in text:
        out += bytes([ord(c), 0])
    out += bytes(32 - len(out))
    return out


def version_record(text):
    body = text.encode("ascii")[:28]
    return bytes([0x00, 0x00, 0x00, len(body)]) + body + bytes(32 - 4 - len(body))


def imei_record(digits):
    d = [int(c) for c in digits]
    out = bytearray([0x08, (d[0] << 4) | 0x0A])
    for k in range(7):
        low = d[1 + 2 * k]
        high = d[2 + 2 * k] if 2 + 2 * k < len(d) else 0
        out.append((high << 4) | low)
    return bytes(out) + bytes(4)


def luhn(digits14):
    total = 0
    for i, c in enumerate(digits14):
        v = int(c)
        if i % 2 == 1:
            v *= 2
            v = v // 10 + v % 10
        total += v
    return str((10 - total % 10) % 10)


def gain_table(rng):
    t = bytearray(rng.randrange(0, 64) for _ in range(1000))
    for row in range(8):
        t[937 + 2 * row] = min(10 * (row + 1), 6 + 9 * row)   # master levels, inside each row's range
        t[920 + 2 * row] = 0x20 + 4 * row
        t[904 + 2 * row] = 0x18 + 3 * row
        t[888 + 2 * row] = 0x10
        t[889 + 2 * row] = 0x40 + row
    for off, val in [(13, 180), (25, 120), (37, 100), (49, 150), (61, 140), (73, 200), (78, 3),
                     (97, 170), (109, 110), (246, 90), (313, 99), (325, 160), (328, 12),
                     (349, 130), (376, 125), (445, 165), (220, 160), (234, 115), (481, 70),
                     (505, 72), (541, 80), (568, 75)]:
        t[off] = val
    return bytes(t)


def param_table(rng, size):
    t = bytearray(rng.randrange(0, 256) for _ in range(size))
    if size > 1236:
        t[1232:1237] = bytes([4, 6, 0, 0, 9])
    return bytes(t)


def audio_cfg(rng, size):
    t = bytearray(rng.randrange(0, 200) for _ in range(size))
    for i in range(8):
        t[1461 + 2 * i] = 100 + 10 * i
    return bytes(t)


def tiny_gif(seed):
    return b"GIF89a" + struct.pack("<HH", 16, 16) + bytes([0x80, 0, 0]) + bytes([seed % 256] * 6) + b";"


def tiny_midi(seed):
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", 4) + bytes([0, 0xFF, 0x2F, seed % 2])


def fill_files(vol, rng):
    skins = ["Brass", "Ocean", "Forest", "Night", "Sunrise", "Granite", "Meadow", "Neon"]
    for s in skins:
        base = os.path.join(vol, "mobile", "skins", s)
        write(os.path.join(base, s + ".skn"), ("[skin]\nname=%s\n" % s).encode())
        for i in range(12):
            write(os.path.join(base, "icon%02d.gif" % i), tiny_gif(i + len(s)))
        write(os.path.join(base, "wallpaper.jpg"), b"\xff\xd8\xff\xe0" + bytes(rng.randrange(256) for _ in range(200)) + b"\xff\xd9")
    for i in range(60):
        write(os.path.join(vol, "mobile", "audio", "ring%02d.mid" % i), tiny_midi(i))
    for i in range(30):
        write(os.path.join(vol, "mobile", "audio", "alert%02d.mp3" % i), b"ID3\x03\x00\x00\x00\x00\x00\x00" + bytes(rng.randrange(256) for _ in range(120)))
    for i in range(45):
        write(os.path.join(vol, "mobile", "picture", "photo%03d.jpg" % i), b"\xff\xd8\xff\xe0" + bytes(rng.randrange(256) for _ in range(300)) + b"\xff\xd9")
    for i in range(10):
        write(os.path.join(vol, "mobile", "video", "clip%02d.3gp" % i), b"\x00\x00\x00\x18ftyp3gp4" + bytes(80))
    write(os.path.join(vol, "mobile", "system", "readme.txt"), b"Phone system folder.\r\n")


def make_phone(name, model, framing, volumes, firmware, flex, imei14, tables, attrs):
    phone = os.path.join(HERE, name)
    shutil.rmtree(phone, ignore_errors=True)
    rng = random.Random(name)
    write(os.path.join(phone, "phone.ini"), (
        "; An example virtual phone; see README.md in this folder.\n"
        "[phone]\n"
        "framing=%s\n"
        "volumes=%s\n"
        "free=9437184\n"
        "latency_ms=0\n"
        "interface=Motorola Test Command\n"
        "interface_number=8\n"
        "restart_ms=2000\n" % (framing, " ".join(volumes))).encode())
    vol_a = os.path.join(phone, "volumes", "a")
    os.makedirs(vol_a, exist_ok=True)
    for rel, data in tables.items():
        write(os.path.join(vol_a, rel), data)
    fill_files(vol_a, rng)
    for v in volumes[1:]:
        vdir = os.path.join(phone, "volumes", v[1:])
        for i in range(20):
            write(os.path.join(vdir, "Music", "track%02d.mp3" % i), b"ID3\x03\x00" + bytes(rng.randrange(256) for _ in range(400)))
        write(os.path.join(vdir, "DCIM", "100MOTO", "IMG_0001.jpg"), b"\xff\xd8\xff\xe0" + bytes(64) + b"\xff\xd9")
    seem(phone, 0x0117, 1, model_record(model))
    seem(phone, 0x02D2, 1, version_record(firmware))
    seem(phone, 0x02D3, 1, version_record(flex))
    seem(phone, 0x0004, 1, imei_record(imei14 + luhn(imei14)))
    # feature records used by the seem functions databases and the package examples
    seem(phone, 0x0032, 1, [0x00, 0x11, 0x00, 0x05, 0x80, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00])
    seem(phone, 0x0032, 2, [0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00])
    seem(phone, 0x0032, 3, [0x00] * 12)
    seem(phone, 0x0033, 1, [0x0F, 0x00, 0x00, 0x01, 0x00, 0x00])
    seem(phone, 0x0078, 1, [0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00])
    seem(phone, 0x010E, 1, [0x01] + [0x00] * 9)
    seem(phone, 0x0051, 1, [0x00] * 4)
    with open(os.path.join(phone, "attributes.lst"), "w") as f:
        f.write("# attribute word, owner byte, phone path\n")
        for path, word, owner in attrs:
            f.write("%04X %02X %s\n" % (word, owner, path))


def main():
    rng = random.Random(7)
    make_phone("v3i", "V3i", "standard", ["/a", "/b"], "R4441D_G_08.B7.ACR_RB", "GAS_B_V3I_0804",
               "35412600123456",
               {"gain_table.bin": gain_table(rng), "param_table.bin": param_table(rng, 3644)},
               [("/a/gain_table.bin", 0x0004, 0x07), ("/a/param_table.bin", 0x0004, 0x07),
                ("/a/mobile/system/readme.txt", 0x0005, 0x00)])
    make_phone("v3x", "V3x ", "p2k05", ["/a", "/b"], "R252211LD_U_85.9B.E1P", "GA_V3X_0609",
               "35487100654321",
               {"mobile/system/audio_cfg.db": audio_cfg(rng, 6132)},
               [("/a/mobile/system/audio_cfg.db", 0x0004, 0x07)])


if __name__ == "__main__":
    main()
