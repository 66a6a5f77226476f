// quillon-portable
// The $(name) expansion of the setup script's text: passes over the text, each writing a new one,
// until no reference is left.
#include "engine/ExpandReferences.h"

#include <cstring>

#include "engine/CatchAllocation.h"
#include "text/Result.h"

namespace {

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// One pass over in, written into out, which may hold at most cap bytes with the closing zero.
// *replaced tells whether a reference was found.
uint32_t ExpandPass(const std::string& in, size_t cap, const ReferenceLookup& lookup, std::string* out,
                    bool* replaced) {
  *replaced = false;
  out->clear();
  const char* p = in.c_str();
  std::string name;
  for (;;) {
    const char* ref = strstr(p, "$(");
    if (!ref) {
      const size_t rest = strlen(p);
      if (rest + 1 > cap - out->size()) return Q_E_SMALLBUF;
      out->append(p, rest);
      return Q_OK;
    }
    const size_t before = (size_t)(ref - p);
    if (before >= cap - out->size()) return Q_E_SMALLBUF;
    out->append(p, before);
    const char* nameStart = ref + 2;
    const char* close = strchr(nameStart, ')');
    if (!close) return Q_E_MALFORMED;
    const size_t nameLength = (size_t)(close - nameStart);
    if (nameLength > kMaxReferenceNameBytes) return Q_E_MALFORMED;
    name.assign(nameStart, nameLength);
    const char* value = nullptr;
    if (!lookup(name, &value)) return Q_E_MALFORMED;
    QRETURN_IF(AppendXmlEscaped(value ? value : "", cap, out));
    *replaced = true;
    p = close + 1;
  }
}

}  // namespace

uint32_t AppendXmlEscaped(const char* value, size_t limit, std::string* out) {
  const size_t start = out->size();
  for (const char* p = value; *p; ++p) {
    const char* piece = nullptr;
    switch (*p) {
      case '<': piece = "&lt;"; break;
      case '>': piece = "&gt;"; break;
      case '"': piece = "&quot;"; break;
      case '\'': piece = "&apos;"; break;
      case '&':
        if (!StartsWith(p, "&amp;") && !StartsWith(p, "&lt;") && !StartsWith(p, "&gt;") && !StartsWith(p, "&quot;") &&
            !StartsWith(p, "&apos;")) {
          piece = "&amp;";
        }
        break;
      default: break;
    }
    const size_t n = piece ? strlen(piece) : 1;
    if (out->size() > limit || n > limit - out->size()) {
      out->resize(start);
      return Q_E_SMALLBUF;
    }
    out->append(piece ? piece : p, n);
  }
  return Q_OK;
}

uint32_t ExpandReferences(const char* text, size_t length, const ReferenceLookup& lookup, std::string* out) {
  if (!out) return Q_E_INVALIDARG;
  out->clear();
  if ((!text && length) || !lookup) return Q_E_INVALIDARG;
  if (length > (SIZE_MAX - 1) / 2) return Q_E_NOMEM;
  return ResultCatchingAllocation([&]() -> uint32_t {
    // Two texts of twice the length each; each pass reads one and writes the other.
    const size_t cap = length * 2;
    std::string front(text ? text : "", text ? strnlen(text, length) : 0);
    std::string back;
    front.reserve(cap);
    back.reserve(cap);
    for (int pass = 0;; ++pass) {
      if (pass == kMaxExpansionPasses) return Q_E_SMALLBUF;
      bool replaced = false;
      QRETURN_IF(ExpandPass(front, cap, lookup, &back, &replaced));
      front.swap(back);
      if (!replaced) break;
    }
    out->swap(front);
    return Q_OK;
  });
}
