#!/usr/bin/env bash
# Formats the tracked C++ sources (*.cpp, *.h; not third_party/) with the house style in
# .clang-format. Another clang-format version may format some lines differently: the style was
# tuned with clang-format 14 (Debian 12), the one scripts/setup.sh installs.
#   --check: changes nothing; lists the files whose formatting differs and exits with 1 when there
#            are any.
# Further arguments limit the run to those files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
tool=${CLANG_FORMAT:-clang-format}
if ! command -v "$tool" >/dev/null; then
  echo "format.sh: $tool not found (scripts/setup.sh installs it)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:third_party/**')
fi
[ ${#files[@]} -gt 0 ] || exit 0
if [ $check = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$tool" -i --style=file
  exit 0
fi
# Each file against its formatted text; the names of those that differ, in order.
differ=0
while IFS= read -r -d '' file; do
  if ! "$tool" --style=file "$file" | cmp -s - "$file"; then
    echo "$file"
    differ=1
  fi
done < <(printf '%s\0' "${files[@]}")
exit $differ
