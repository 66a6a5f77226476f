// The text form of a random (version 4) UUID.
#include <cstring>

#include "text/TextUtil.h"

void FormatUuidText(const uint8_t (&random)[16], char* dst, size_t size) {
  if (!dst || size == 0) return;
  memset(dst, 0, size);
  if (size < 37) return;
  uint8_t b[16];
  memcpy(b, random, sizeof b);
  b[6] = (uint8_t)((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = (uint8_t)((b[8] & 0x3F) | 0x80);  // the standard variant
  static const char kHex[] = "0123456789abcdef";
  size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) dst[at++] = '-';
    dst[at++] = kHex[b[i] >> 4];
    dst[at++] = kHex[b[i] & 0x0F];
  }
  dst[at] = 0;
}
