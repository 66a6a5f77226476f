// Four-part product and file versions (major.minor.build.revision, each 0..65535), ordered as
// one 64-bit number.
#pragma once
#include <cstdint>

struct ProductVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t revision = 0;
  uint64_t Value() const {
    return ((uint64_t)(major & 0xFFFF) << 48) | ((uint64_t)(minor & 0xFFFF) << 32) |
           ((uint64_t)(build & 0xFFFF) << 16) | (uint64_t)(revision & 0xFFFF);
  }
};

inline ProductVersion MakeProductVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision) {
  ProductVersion v;
  v.major = major;
  v.minor = minor;
  v.build = build;
  v.revision = revision;
  return v;
}

// Blanks removed, commas read as dots, exactly four decimal parts, each cut to 16 bits.
// 0, or Q_E_MALFORMED with the output 0.0.0.0.
[[nodiscard]] uint32_t ParseProductVersion(const wchar_t* text, ProductVersion* out);
[[nodiscard]] uint32_t ParseProductVersionA(const char* text, ProductVersion* out);
// -1 when a is older, 0 when equal, 1 when a is newer.
int CompareProductVersion(const ProductVersion& a, const ProductVersion& b);

// Result of the installed-version check.
enum InstalledState : int32_t {
  kNotInstalled = 0,
  kSameInstalled = 1,
  kOlderInstalled = 2,
  kNewerInstalled = 3,
};
