// quillon-portable
// Parsing and ordering of four-part versions such as "6.2.5.14" or "6, 2, 5, 14".
#include "text/ProductVersion.h"

#include "text/Result.h"

namespace {

// Blanks are skipped and commas read as dots; every other character is a digit or a dot. A run
// keeps only the low 16 bits of its number, accumulated so that long runs cannot overflow.
template <class Char>
uint32_t ParseVersionText(const Char* text, ProductVersion* out) {
  if (!out) return Q_E_INVALIDARG;
  *out = ProductVersion();
  if (!text) return Q_E_MALFORMED;

  uint32_t parts[4] = {0, 0, 0, 0};
  int dots = 0;
  bool inRun = false;  // a digit since the start or the last dot
  for (const Char* p = text; *p; ++p) {
    const Char c = *p;
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      parts[dots] = (parts[dots] * 10 + (uint32_t)(c - '0')) & 0xFFFF;
      inRun = true;
    } else if (c == '.' || c == ',') {
      if (!inRun || dots == 3) return Q_E_MALFORMED;  // first, doubled, or a fourth dot
      ++dots;
      inRun = false;
    } else {
      return Q_E_MALFORMED;
    }
  }
  if (dots != 3 || !inRun) return Q_E_MALFORMED;  // too few parts, or a dot at the end
  out->major = parts[0];
  out->minor = parts[1];
  out->build = parts[2];
  out->revision = parts[3];
  return Q_OK;
}

}  // namespace

uint32_t ParseProductVersion(const wchar_t* text, ProductVersion* out) { return ParseVersionText(text, out); }

uint32_t ParseProductVersionA(const char* text, ProductVersion* out) { return ParseVersionText(text, out); }

int CompareProductVersion(const ProductVersion& a, const ProductVersion& b) {
  const uint64_t x = a.Value();
  const uint64_t y = b.Value();
  return x < y ? -1 : (x > y ? 1 : 0);
}
