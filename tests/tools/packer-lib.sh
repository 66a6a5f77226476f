# Shared set-up of the packer's shell tests: Wine's environment, the packer script ($pack), a
# scratch folder removed at the end ($work), checks that report one line each, and finish, which
# ends the test with the closing line ctest reads.
. "$QUILLON_SRC/scripts/wine-env.sh"
pack="$QUILLON_SRC/scripts/quillonpack.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi; }

finish() {
  if [ $failures = 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
  echo "0 passed, 1 failed ($failures checks)"; exit 1
}
