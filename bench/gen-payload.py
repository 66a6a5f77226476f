#!/usr/bin/env python3
"""Writes one of the install benchmark's payload trees, the same bytes on every run.

  gen-payload.py tiny|small|many|large <folder>

tiny   one file of 1 KB (the benchmark's empty runs)
small  a product of about 3 MB in 30 files (libraries, tools, certificates, pictures, texts)
many   64 MB in 2,000 files of 32 KB, 20 folders of 10 sub-folders of 10 files
large  256 MB in 4 files of 64 MB

Every file's bytes come from a generator seeded with the shape and the file's path, so a file does
not depend on the others and the bytes are incompressible. Folder names hold no "." (the installer
takes a path with a "." for a file path); file names all have one.
"""
import os
import random
import sys

KB = 1024
MB = 1024 * KB


def tiny_tree():
    return [("readme.txt", 1 * KB)]


def small_tree():
    rng = random.Random("small:layout")
    files = []
    for i in range(5):
        files.append((f"x86/CorvaneCsp{i}.dll", rng.randrange(80, 260) * KB))
        files.append((f"x64/CorvaneCsp{i}_x64.dll", rng.randrange(90, 300) * KB))
    for name in ("FerrowTool.exe", "CertHelper.exe", "KeyMonitor.exe"):
        files.append((f"Program/{name}", rng.randrange(100, 200) * KB))
    for i in range(4):
        files.append((f"certs/root{i}.cer", rng.randrange(900, 1900)))
    for i in range(5):
        files.append((f"Program/pictures/pic{i}.bmp", rng.randrange(20, 60) * KB))
    files.append(("Program/FerrowTool.ini", 2 * KB + 117))
    files.append(("Program/docs/readme.txt", 9 * KB + 301))
    files.append(("Program/docs/license.txt", 14 * KB + 55))
    files.append(("Program/lang/zh_cn.ini", 6 * KB + 12))
    files.append(("Program/lang/en_us.ini", 5 * KB + 911))
    files.append(("Program/lang/zh_tw.ini", 6 * KB + 40))
    files.append(("Program/FerrowTool.chm", 96 * KB + 7))
    files.append(("Program/empty.log", 0))
    return files


def many_tree():
    return [(f"d{a:02d}/s{b:02d}/f{c:02d}.dat", 32 * KB) for a in range(20) for b in range(10) for c in range(10)]


def large_tree():
    return [(f"part{i}.bin", 64 * MB) for i in range(4)]


SHAPES = {"tiny": tiny_tree, "small": small_tree, "many": many_tree, "large": large_tree}


def write_tree(shape, root):
    total = 0
    for rel, size in SHAPES[shape]():
        path = os.path.join(root, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rng = random.Random(f"{shape}:{rel}")
        with open(path, "wb") as f:
            left = size
            while left > 0:
                piece = min(left, 4 * MB)
                f.write(rng.randbytes(piece))
                left -= piece
        total += size
    return total


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SHAPES:
        sys.exit("usage: gen-payload.py tiny|small|many|large <folder>")
    shape, root = sys.argv[1], sys.argv[2]
    os.makedirs(root, exist_ok=True)
    total = write_tree(shape, root)
    print(f"{shape}: {len(SHAPES[shape]())} files, {total} bytes in {root}")


if __name__ == "__main__":
    main()
