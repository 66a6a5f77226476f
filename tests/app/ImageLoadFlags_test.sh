#!/usr/bin/env bash
# quillon-test: timeout=300
# The program's image asks the loader to take its static imports (and theirs) from the system
# folder only (load configuration: DependentLoadFlags LOAD_LIBRARY_SEARCH_SYSTEM32) and is marked
# terminal-server aware, in the stub and in a finished installer (which keeps the stub's headers
# through embedding and sealing). Wine 8's loader ignores DependentLoadFlags (a shcore.dll planted
# beside the installer is still loaded there), so the load itself is not tested here; the image's
# fields are what Windows reads.
set -uo pipefail
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
bin="$QUILLON_BUILD/bin"
for exe in "$bin/Quillon.exe" "$SETUP"; do
  facts=$(python3 - "$exe" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
assert data[pe:pe + 4] == b"PE\0\0"
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional_size = struct.unpack_from("<H", data, pe + 20)[0]
opt = pe + 24
assert struct.unpack_from("<H", data, opt)[0] == 0x10B, "not a 32-bit image"
dll_characteristics = struct.unpack_from("<H", data, opt + 70)[0]
rva, size = struct.unpack_from("<II", data, opt + 96 + 10 * 8)
def offset_of(rva):
    table = opt + optional_size
    for i in range(sections):
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        if vaddr <= rva < vaddr + max(vsize, rawsize):
            return rawptr + rva - vaddr
    return None
print("tsaware=%d" % (1 if dll_characteristics & 0x8000 else 0))
print("loadconfig_size=%d" % size)
at = offset_of(rva) if rva else None
if at is not None:
    print("config_size=%d" % struct.unpack_from("<I", data, at)[0])
    print("dependent_load_flags=0x%X" % struct.unpack_from("<H", data, at + 0x36)[0])
PY
)
  name=$(basename "$exe")
  check_is "$name: terminal-server aware" "$(fact "$facts" tsaware)" 1
  check_is "$name: the load configuration's directory entry" "$(fact "$facts" loadconfig_size)" 72
  check_is "$name: the load configuration's own size" "$(fact "$facts" config_size)" 72
  check_is "$name: DependentLoadFlags" "$(fact "$facts" dependent_load_flags)" 0x800
done

finish
