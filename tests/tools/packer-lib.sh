# Shared set-up of the packer's shell tests: the end-to-end tests' library (Wine's environment,
# check, finish), the packer script ($pack) and a scratch folder removed at the end ($work).
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
pack="$QUILLON_SRC/scripts/quillonpack.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
