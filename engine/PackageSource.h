// Where a package's bytes come from: the resource of type 256 and name 170 of a module, and, for
// the packer's reading of program files it did not start, the place of those bytes in the file.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "sys/Handles.h"
#include "sys/ModuleResource.h"

constexpr WORD kPackageResourceType = 256;
constexpr WORD kPackageResourceName = 170;
// The setup script's path inside the package folder.
constexpr wchar_t kPackageScriptPath[] = L"\\PackageFiles\\SetupScript.xml";

// A byte range of a file, read through a window that follows the reader (the index is read
// backwards in small fields, file entries forwards) or, for large pieces, straight into the
// caller's buffer. The file is opened for reading with read sharing only, so it cannot change
// while it is open.
class CFileRegionBytes : public CArchiveBytes {
 public:
  CFileRegionBytes() = default;
  CFileRegionBytes(const CFileRegionBytes&) = delete;
  CFileRegionBytes& operator=(const CFileRegionBytes&) = delete;

  // 0; the system's error when the file cannot be opened; Q_E_MALFORMED when the region does not
  // lie inside the file.
  [[nodiscard]] uint32_t Open(const wchar_t* path, uint64_t offset, uint32_t length);
  uint32_t Length() const override { return m_length; }
  [[nodiscard]] uint32_t Read(uint32_t pos, void* dst, uint32_t count) override;

 private:
  [[nodiscard]] uint32_t ReadFileAt(uint64_t position, void* dst, uint32_t count);

  CFileHandle m_file;
  uint64_t m_offset = 0;
  uint32_t m_length = 0;
  std::vector<uint8_t> m_window;
  uint32_t m_windowPos = 0;  // region position of m_window[0]
  uint32_t m_windowLength = 0;
  uint32_t m_lastPos = 0;  // position of the previous read: tells forwards from backwards
};

// Opens the region's bytes in the file and checks that their last bytes (where the index lies)
// equal the loaded ones; Q_E_MALFORMED when they differ (the file was replaced), else as Open.
[[nodiscard]] uint32_t OpenResourceRegion(const ResourceRegion& region, CFileRegionBytes* bytes);
