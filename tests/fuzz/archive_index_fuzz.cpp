// Fuzz target: the archive index reader over arbitrary bytes. Whatever it accepts must keep every
// entry inside the archive and every path inside the extraction folder, and no two entries may
// name one file of a Windows folder (paths equal but for ASCII case).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "text/Result.h"

static void Check(bool condition) {
  if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  CMemoryArchiveBytes bytes(data, (uint32_t)size);
  std::vector<ArchiveEntry> entries;
  const uint32_t result = ReadArchiveIndex(bytes, &entries);
  if (result != Q_OK) {
    Check(entries.empty());
    return 0;
  }
  std::set<std::string> folded;
  for (const ArchiveEntry& e : entries) {
    std::string lower = e.path;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    Check(folded.insert(lower).second);
    Check(e.offset <= size && e.size <= size - e.offset);
    Check(IsSafeArchiveName(e.name.data(), e.name.size()) && e.name.size() <= kArchiveMaxName);
    // Components of the path: the leading one is empty below the root, the last one is empty for
    // an empty folder; none is "." or "..".
    size_t start = 0;
    const std::string& p = e.path;
    for (size_t i = 0; i <= p.size(); ++i) {
      if (i < p.size() && p[i] != '\\') continue;
      const std::string part = p.substr(start, i - start);
      Check(part != "." && part != ".." && part.find_first_of("/:") == std::string::npos);
      Check(!part.empty() || start == 0 || i == p.size());
      start = i + 1;
    }
    // An empty folder's path ends in "\"; a root entry's path is its bare name.
    if (!p.empty() && p.back() == '\\') Check(e.IsFolder() && p[0] == '\\');
    if (p[0] != '\\') Check(p == e.name);
    // Re-reading the bytes of an accepted entry succeeds.
    std::vector<uint8_t> copy(e.size > 4096 ? 4096 : e.size);
    Check(bytes.Read(e.offset, copy.data(), (uint32_t)copy.size()) == Q_OK);
  }
  return 0;
}
