#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12: the mingw-w64 cross toolchain,
# Wine (32- and 64-bit), Xvfb, locales and fonts, and the TinyXML sources for the Windows build.
# Safe to run again: it only installs what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deps="$here/third_party"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

packages=(
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  cmake ninja-build make pkg-config dpkg-dev
  wine wine32:i386 wine64 libwine
  xvfb xauth x11-apps imagemagick
  locales fonts-wqy-microhei
  googletest libgtest-dev libtinyxml-dev
  clang libclang-rt-14-dev clang-format
  openssl nsis
  python3-yaml python3-jsonschema
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Source entries are derived from the machine's own binary entries, so no mirror is named here.
srcfile=/etc/apt/sources.list.d/quillon-src.sources
if [ ! -f "$srcfile" ] && ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$srcfile" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/quillon-src.list >/dev/null
  fi
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "${need_update:-0}" = 1 ] || [ ! -d "$deps/tinyxml" ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Host locales that the tests switch to; without them Wine ignores LANG.
want_locales="en_US zh_CN zh_TW zh_SG fr_FR de_DE"
regen=0
for l in $want_locales; do
  if ! locale -a 2>/dev/null | grep -qix "${l}.utf8"; then
    $SUDO sed -i -E "s/^# *(${l}\.UTF-8 UTF-8)$/\1/" /etc/locale.gen
    grep -q "^${l}.UTF-8 UTF-8" /etc/locale.gen || echo "${l}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    regen=1
  fi
done
if [ $regen = 1 ]; then $SUDO locale-gen >/dev/null; fi

# TinyXML 2.6 from Debian's source package, with Debian's patches applied by dpkg-source.
if [ ! -f "$deps/tinyxml/tinyxml.cpp" ]; then
  mkdir -p "$deps/src"
  (cd "$deps/src" && rm -rf tinyxml-* && apt-get source -qq tinyxml >/dev/null)
  srcdir=$(find "$deps/src" -maxdepth 1 -type d -name 'tinyxml-*' | head -n1)
  [ -n "$srcdir" ] || { echo "setup: tinyxml sources not found" >&2; exit 1; }
  rm -rf "$deps/tinyxml"
  mkdir -p "$deps/tinyxml"
  cp "$srcdir"/tinyxml.cpp "$srcdir"/tinyxmlparser.cpp "$srcdir"/tinyxmlerror.cpp "$srcdir"/tinystr.cpp \
     "$srcdir"/tinyxml.h "$srcdir"/tinystr.h "$deps/tinyxml/"
  # Debian's packaging patch forces the standard-library string option on every user of the
  # header; the project builds the library without it, so that define is taken out again.
  sed -i '/^#ifndef TIXML_USE_STL$/{N;N;/#define TIXML_USE_STL\n#endif/d}' "$deps/tinyxml/tinyxml.h"
fi
echo "setup: ready"
