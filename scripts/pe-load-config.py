#!/usr/bin/env python3
# Enters a 32-bit image's load configuration in its data directory, after the link: the linker
# keeps the structure (the symbol _load_config_used) but leaves the directory entry empty. Its
# address comes from the link's map file; the entry's size is the structure's own Size field.
# usage: pe-load-config.py <image.exe> <image.map>
import re
import struct
import sys

SYMBOL = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+_?_load_config_used\s*$")


def main(image, map_file):
    address = None
    with open(map_file, encoding="latin-1") as lines:
        for line in lines:
            m = SYMBOL.match(line)
            if m:
                address = int(m.group(1), 16)
    if address is None:
        sys.exit("pe-load-config: no _load_config_used in " + map_file)
    data = bytearray(open(image, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("pe-load-config: not a PE image: " + image)
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x10B:
        sys.exit("pe-load-config: not a 32-bit image: " + image)
    image_base = struct.unpack_from("<I", data, opt + 28)[0]
    rva = address - image_base
    at = None
    table = opt + optional_size
    for i in range(sections):
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        if vaddr <= rva and rva + 4 <= vaddr + min(vsize, rawsize):
            at = rawptr + rva - vaddr
    if at is None:
        sys.exit("pe-load-config: _load_config_used lies in no section's file data")
    size = struct.unpack_from("<I", data, at)[0]
    if size < 64 or size > 0x200:
        sys.exit("pe-load-config: the structure at 0x%X gives the size %d" % (rva, size))
    struct.pack_into("<II", data, opt + 96 + 10 * 8, rva, size)
    open(image, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: pe-load-config.py <image.exe> <image.map>")
    main(sys.argv[1], sys.argv[2])
