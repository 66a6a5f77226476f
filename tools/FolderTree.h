// The packer's side of the archive writer: a real folder as the tree to pack, and a file as the
// archive's sink.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ArchiveWriter.h"
#include "sys/Handles.h"

// The folder root as a tree. Names must be printable ASCII (the archive stores 8-bit names in the
// installing system's code page, which the packer cannot know); others fail with Q_E_MALFORMED.
// With a top name, the top level lists only that child of root (which must be a folder). Links
// (junctions, symbolic links) are not followed: a listing that meets one fails with
// ERROR_NOT_SUPPORTED and LinkedItem names it. A package holds what the product folder holds, and
// a link can lead out of it or back into itself.
class CFolderTree : public CArchiveTree {
 public:
  explicit CFolderTree(std::wstring root, std::string topName = std::string())
      : m_root(std::move(root)), m_topName(std::move(topName)) {}
  [[nodiscard]] uint32_t ListFolder(const std::string& path, std::vector<Item>* items) override;
  [[nodiscard]] uint32_t OpenFile(const std::string& path, std::unique_ptr<CArchiveFileReader>* reader) override;
  // The full path of a tree path.
  std::wstring FullPath(const std::string& path) const;
  // The full path of the link a listing refused, or empty.
  const std::wstring& LinkedItem() const { return m_linkedItem; }

 private:
  std::wstring m_root;
  std::string m_topName;
  std::wstring m_linkedItem;
};

// Writes the archive to a new file through a 1 MB buffer. Close flushes; an archive that was not
// closed successfully is deleted by the destructor.
class CFileArchiveSink : public CArchiveSink {
 public:
  CFileArchiveSink() = default;
  ~CFileArchiveSink() override;
  CFileArchiveSink(const CFileArchiveSink&) = delete;
  CFileArchiveSink& operator=(const CFileArchiveSink&) = delete;

  [[nodiscard]] uint32_t Create(const wchar_t* path);
  [[nodiscard]] uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Close();

 private:
  [[nodiscard]] uint32_t Flush();

  CFileHandle m_file;
  std::wstring m_path;
  std::vector<uint8_t> m_buffer;
  size_t m_used = 0;
  bool m_closed = false;
};

// Converts between tree paths (printable ASCII) and wide text; false for other characters.
[[nodiscard]] bool TreeNameFromWide(const wchar_t* name, std::string* out);
std::wstring WideFromTreeName(const std::string& name);
