// libFuzzer target: the DER parser and the certificate decoder over arbitrary bytes. Every result
// is acceptable; only crashes, leaks and sanitizer reports are faults.
#include <cstddef>
#include <cstdint>

#include "cert/CertDecoder.h"
#include "cert/DerParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const uint32_t count = (uint32_t)size;
  DerNodePtr root;
  (void)ParseDer(data, count, &root);  // any result; only crashes count
  DecodedCertificate cert{};
  cert.wantExtensions = size & 1;
  if (DecodeCertificate(data, count, nullptr, 0, &cert) == 0) {
    // Every reported span lies inside the input and is one whole element.
    const DerSpan spans[] = {cert.issuer, cert.subject, cert.serialNumber, cert.validity, cert.extensions};
    for (const DerSpan& s : spans) {
      if (!s.data) continue;
      if (s.data < data || s.length > count || s.data - data > (ptrdiff_t)(count - s.length)) __builtin_trap();
      DerNodePtr element;
      if (ParseDer(s.data, s.length, &element) != 0) __builtin_trap();
    }
  }
  return 0;
}
