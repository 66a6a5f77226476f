// quillon-portable
// Whether a deletion would remove a protected folder as a whole (text/ProtectedFolders.h).
#include "text/ProtectedFolders.h"

#include <new>
#include <string>
#include <vector>

namespace {

// A path split into its root and its components, as the header's normalisation reads it.
struct SplitPath {
  bool absolute = false;  // it has a root (a drive, a share, or "\" alone)
  std::wstring root;      // "c:", "\\server\share", "" for "\" alone; lower case
  std::vector<std::wstring> parts;
};

wchar_t Lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? (wchar_t)(c - L'A' + L'a') : c; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool StartsWithNoCase(const std::wstring& text, size_t at, const wchar_t* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (at + i >= text.size() || Lower(text[at + i]) != Lower(prefix[i])) return false;
  }
  return true;
}

// The components of text from position at, separators of either kind, empty ones skipped.
std::vector<std::wstring> Components(const std::wstring& text, size_t at) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (size_t i = at; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += Lower(text[i]);
    }
  }
  return parts;
}

// A component as the system reads it: without a stream suffix and without trailing dots and
// blanks ("." and ".." stay what they are).
std::wstring CleanComponent(std::wstring part) {
  if (part == L"." || part == L"..") return part;
  const size_t colon = part.find(L':');
  if (colon != std::wstring::npos) part.resize(colon);
  while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.pop_back();
  return part.empty() ? std::wstring(L".") : part;  // nothing left names the folder itself
}

SplitPath Split(const wchar_t* path) {
  SplitPath out;
  const std::wstring text(path);
  size_t at = 0;
  bool share = false;
  if (text.size() >= 4 && IsSeparator(text[0]) && IsSeparator(text[1]) && (text[2] == L'?' || text[2] == L'.') &&
      IsSeparator(text[3])) {
    at = 4;  // "\\?\" or "\\.\"
    if (StartsWithNoCase(text, at, L"unc") && at + 3 < text.size() && IsSeparator(text[at + 3])) {
      at += 4;
      share = true;
    } else {
      // The first component is the root: a drive ("C:"), a volume ("Volume{...}") or a device.
      std::vector<std::wstring> parts = Components(text, at);
      out.absolute = true;
      if (!parts.empty()) {
        out.root = parts[0];
        parts.erase(parts.begin());
      }
      out.parts = parts;
      return out;
    }
  } else if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    at = 2;
    share = true;
  }
  if (share) {
    // "\\server\share": both are the root.
    std::vector<std::wstring> parts = Components(text, at);
    out.absolute = true;
    out.root = L"\\\\";
    for (size_t i = 0; i < 2 && !parts.empty(); ++i) {
      if (i == 1) out.root += L'\\';
      out.root += parts[0];
      parts.erase(parts.begin());
    }
    out.parts = parts;
    return out;
  }
  if (text.size() >= 2 && text[1] == L':') {
    // "C:" alone is taken for the drive's root; "C:Data" is relative to the drive's current folder.
    if (text.size() > 2 && !IsSeparator(text[2])) {
      out.parts = Components(text, 0);
      return out;
    }
    out.absolute = true;
    out.root = std::wstring(1, Lower(text[0])) + L":";
    out.parts = Components(text, 2);
    return out;
  }
  out.absolute = !text.empty() && IsSeparator(text[0]);
  out.parts = Components(text, 0);
  return out;
}

// Drops "." and resolves ".." (never above the root); cleans each component.
void Resolve(SplitPath* path) {
  std::vector<std::wstring> kept;
  for (const std::wstring& raw : path->parts) {
    const std::wstring part = CleanComponent(raw);
    if (part == L".") continue;
    if (part == L"..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  path->parts.swap(kept);
}

SplitPath Normalised(const wchar_t* path) {
  SplitPath split = Split(path);
  Resolve(&split);
  return split;
}

// Whether a root of "\" alone (no drive) or the same root.
bool SameRoot(const SplitPath& a, const SplitPath& b) { return a.root.empty() || b.root.empty() || a.root == b.root; }

}  // namespace

// Without the memory to decide, a deletion is refused: both answer true.
bool IsDriveOrShareRoot(const wchar_t* path) {
  if (!path || !path[0]) return false;
  try {
    const SplitPath split = Normalised(path);
    return split.absolute && split.parts.empty();
  } catch (const std::bad_alloc&) {
    return true;
  }
}

bool IsProtectedFolder(const wchar_t* path, const wchar_t* const* protectedFolders, size_t count) {
  if (!path || !path[0]) return false;
  try {
    const SplitPath target = Normalised(path);
    if (target.absolute && target.parts.empty()) return true;
    if (!target.absolute) return false;
    for (size_t i = 0; protectedFolders && i < count; ++i) {
      if (!protectedFolders[i] || !protectedFolders[i][0]) continue;
      const SplitPath folder = Normalised(protectedFolders[i]);
      if (!folder.absolute || !SameRoot(target, folder)) continue;
      if (target.parts.size() > folder.parts.size()) continue;  // below it: not protected
      bool prefix = true;
      for (size_t n = 0; n < target.parts.size() && prefix; ++n) prefix = target.parts[n] == folder.parts[n];
      if (prefix) return true;  // the folder itself or one that holds it
    }
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  }
}
