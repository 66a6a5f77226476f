#!/usr/bin/env bash
# Configures and builds the Windows build (build/win) and the native sanitizer build (build/native).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QUILLON_JOBS:-$(nproc)}
cmake -S "$root" -B "$root/build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$root/build/win" -j "$jobs"
if [ "${1:-}" != "--win-only" ]; then
  cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_NATIVE=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$root/build/native" -j "$jobs"
fi
