#!/usr/bin/env bash
# Makes the small DER certificates of tests/data/cert with the system's openssl (3.0 or later) and
# copies them into the decoder's fuzz seed folder. Keys are new on every run; the tests check
# structure, not key bytes. usage: scripts/make-cert-fixtures.sh [output-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/tests/data/cert}
seeds=$root/tests/fuzz/cert_decoder_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$seeds"
cd "$work"
days=7300

# Self-signed certificate from a key file: self_signed key subject digest-options... > DER file
self_signed() {
  local key=$1 subject=$2 der=$3; shift 3
  openssl req -x509 -key "$key" -subj "$subject" -days $days -outform DER -out "$der" "$@"
}

# RSA 2048, exponent 65537.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa2048.key 2>/dev/null
self_signed rsa2048.key "/CN=Quillon Test RSA 2048/O=Quillon Tests" rsa2048.der -sha256
# A second certificate of the same key (for the certificate store actions).
self_signed rsa2048.key "/CN=Quillon Test RSA 2048 second/O=Quillon Tests" rsa2048-second.der -sha256

# SM2 key (ecPublicKey with the SM2 curve) signed with SM2-with-SM3.
openssl genpkey -algorithm SM2 -out sm2.key
self_signed sm2.key "/CN=Quillon Test SM2/O=Quillon Tests" sm2.der -sm3 -sigopt "distid:1234567812345678"

# Named curves.
openssl ecparam -name prime256v1 -genkey -noout -out p256.key
self_signed p256.key "/CN=Quillon Test P-256" p256.der -sha256
openssl ecparam -name secp384r1 -genkey -noout -out p384.key
self_signed p384.key "/CN=Quillon Test P-384" p384.der -sha384

# The P-256 key with its public point in compressed form.
openssl ec -in p256.key -conv_form compressed -out p256c.key 2>/dev/null
self_signed p256c.key "/CN=Quillon Test P-256 compressed" p256-compressed.der -sha256

# Version 1: no extensions, so no explicit version element.
openssl req -new -key rsa2048.key -subj "/CN=Quillon Test Version 1" -out v1.csr
openssl x509 -req -in v1.csr -key rsa2048.key -days $days -outform DER -out v1.der 2>/dev/null

# RSA 512: a modulus too short for the decoder.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512 -out rsa512.key 2>/dev/null
self_signed rsa512.key "/CN=Quillon Test RSA 512" rsa512.der -sha256

# A 2048-bit key certified by an 8192-bit key: a 1024-byte signature.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:8192 -out ca8192.key 2>/dev/null
openssl req -x509 -key ca8192.key -subj "/CN=Quillon Test CA 8192" -days $days -out ca8192.pem -sha256
openssl req -new -key rsa2048.key -subj "/CN=Quillon Test signed by 8192" -out leaf.csr
openssl x509 -req -in leaf.csr -CA ca8192.pem -CAkey ca8192.key -set_serial 8192 -days $days \
  -extfile <(printf 'basicConstraints=CA:FALSE\n') -outform DER -out rsa2048-by-8192.der 2>/dev/null

# The RSA certificate with one byte appended.
cp rsa2048.der trailing-byte.der
printf '\000' >> trailing-byte.der

# The RSA certificate as Base64 text (for the certificate store actions).
openssl x509 -inform DER -in rsa2048.der -outform PEM -out rsa2048.pem

for f in rsa2048 sm2 p256 p384 p256-compressed v1 rsa512 rsa2048-by-8192 trailing-byte; do
  cp "$f.der" "$out/$f.der"
  cp "$f.der" "$seeds/$f.der"
done
cp rsa2048.pem "$out/rsa2048.pem"
cp rsa2048-second.der "$out/rsa2048-second.der"
echo "certificates written to $out"
