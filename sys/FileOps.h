// File system operations over the Windows file API: folder trees created component by component,
// copies with an optional version test and the in-use rename, deletions that fall back to the next
// restart (sys/RestartQueue.h). 0, a Win32 error code, Q_E_MALFORMED, Q_E_INVALIDARG, Q_E_SMALLBUF
// (a command line that does not fit) or Q_E_NOMEM; a failing call that leaves no last-error value
// gives Q_E_GENERAL. Paths are never cut: a path that does not fit where it must go, and a tree
// deeper than the walks go, fail with ERROR_FILENAME_EXCED_RANGE (206), the one code of every
// path and depth limit here. The tree walks use the "\\?\" form inside,
// so entries deeper than Q_PATH are reached under their own names.
// Four modules implement it: sys/FileTreeCopy.cpp (folder creation, file and tree copies with their
// threads and the package-bytes source), sys/FileTreeRemoval.cpp (file and tree removal with
// DecideTreeEntry), sys/FileVersion.cpp (file versions), sys/ServerRegistration.cpp (COM server
// registration).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/ProductVersion.h"
#include "text/TextUtil.h"

int IsDirectory(const wchar_t* path);
// The FileVersion text of the first translation (US English Unicode without a translation table).
// The version is 0.0.0.0 unless the result is 0.
[[nodiscard]] uint32_t ReadFileVersion(const wchar_t* path, ProductVersion* version);
// What a path handed to CreateDirectoryTree names.
enum class TreePath {
  kGuess,   // a path with a "." anywhere names a file (for a caller that cannot know)
  kFolder,  // the folder itself, whatever its name
  kFile,    // a file: its folder is created
};
// Creates every missing folder of path, from the left. Q_E_INVALIDARG for a path shorter than 4
// characters, ERROR_FILENAME_EXCED_RANGE (before anything is created) for one of Q_PATH characters
// or more.
[[nodiscard]] uint32_t CreateDirectoryTree(const wchar_t* path, TreePath kind = TreePath::kGuess);
// A source file's content known without reading the file: bytes in memory equal to it, with the
// attributes and last-write time the file has (what a copy gives the destination). A source that
// is not on disk at all has the attributes a new file gets and no time (the write's own).
struct CopySourceData {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t attributes = 0;
  uint64_t lastWriteTime = 0;  // a FILETIME; 0: the time of the write
};
// One entry of a folder as a copy source lists it.
struct CopySourceEntry {
  std::wstring name;
  bool folder = false;
  uint64_t size = 0;
};
// Where the copies may take a source's bytes from instead of reading the file, and a source
// folder's entries from instead of listing it. Called from the copying threads at once.
class CCopySource {
 public:
  virtual ~CCopySource() = default;
  // true and the data when the file at path (as the copy names it) holds exactly these bytes now
  // (or is not on disk and stands for them); false sends the copy to the file itself.
  virtual bool Find(const wchar_t* path, CopySourceData* out) const = 0;
  // true and the entries of the folder at path, in the order a copy walks them, when the source
  // knows that folder whole (the copy lists nothing then); false lists the folder on disk.
  virtual bool ListFolder(const wchar_t* path, std::vector<CopySourceEntry>* entries) const {
    (void)path;
    (void)entries;
    return false;
  }
};
// With versionTest 1 an existing destination with a newer version is kept (result 0). A
// destination in use is replaced at restart through "<destination>_Discard_<n>";
// ERROR_FILENAME_EXCED_RANGE when that name does not fit in 259 characters.
[[nodiscard]] uint32_t CopyFileOver(const wchar_t* source, const wchar_t* destination, int versionTest);
// The same, writing the destination from what sources finds for the source when it finds it (the
// version test still reads the source file; a destination in use is replaced with a staged file
// written from the same bytes); null copies the file.
[[nodiscard]] uint32_t CopyFileOver(const wchar_t* source, const wchar_t* destination, int versionTest,
                                    const CCopySource* sources);
// Copies the folder's content into the existing destination folder, stopping at the first entry
// that fails; subfolders are created whole, whatever their names hold. Both paths get a closing
// "\", doubled backslashes collapsed (a network path keeps its leading "\\") and "/" made "\".
// Folders nested more than kMaxTreeDepth below the source fail with ERROR_FILENAME_EXCED_RANGE.
[[nodiscard]] uint32_t CopyDirectoryTree(const wchar_t* source, const wchar_t* destination);
// Creates the destination folder of a tree copy (an existing path is used as it is, otherwise as
// CreateDirectoryTree with kFolder); *created is true when this call made the folder itself, which
// is empty then (TreeCopyOptions::newDestination).
[[nodiscard]] uint32_t CreateTreeCopyDestination(const wchar_t* path, bool* created);
// How a tree copy may go faster without another result.
struct TreeCopyOptions {
  const CCopySource* sources = nullptr;  // as for CopyFileOver
  // The caller has just created the destination folder: nothing in it can exist yet.
  bool newDestination = false;
};
// The same with options. A source tree of kTreeCopyThreadFiles files or more that are small on
// average, copied into a new destination, is copied on kTreeCopyThreads threads (each switches the
// WOW64 redirection as the calling thread has it): its folders are created first, in order, then
// the files; the result is still the first failing entry in the walk's order, and what a failure
// leaves is what the copy in order leaves (the files after it that other threads copied and the
// folders after it are removed again). A file whose copy fails part way (a full disk) is removed.
[[nodiscard]] uint32_t CopyDirectoryTree(const wchar_t* source, const wchar_t* destination,
                                         const TreeCopyOptions& options);
constexpr size_t kTreeCopyThreadFiles = 64;
constexpr size_t kTreeCopyThreads = 4;
constexpr uint64_t kTreeCopySmallAverage = 256 * 1024;
// restartFlag, when given, becomes 1 when the deletion was left to the next restart.
[[nodiscard]] uint32_t RemoveFile(const wchar_t* path, int* restartFlag = nullptr);
// Removes the folder with everything in it. Each folder is held open (without delete sharing, so it
// can be neither renamed nor replaced while it is walked), its entries are listed and opened
// through that handle, and what is decided is decided on the opened entry: a link (junction,
// symbolic link) is removed itself, never walked; an entry that is not what the listing showed is
// not walked and is left to the next restart. Entries that fail do not stop the walk; the first
// failure is the result. A file in use is moved aside and deleted at the next restart, as is a
// folder that cannot be removed now. Folders nested more than kMaxTreeDepth below the path are not
// walked (ERROR_FILENAME_EXCED_RANGE). A drive or share root, a protected folder or a folder that
// holds one (sys/ProtectedFolderList.h) is refused with Q_E_PROTECTED before anything is deleted.
// The plain files of a folder of many may be deleted on a few threads (README, "Threads"); the
// result is the one the walk in order gives.
[[nodiscard]] uint32_t RemoveDirectoryTree(const wchar_t* path, int* restartFlag = nullptr);
// The result of a deletion or copy that would act through a link instead of on it: the link is
// neither deleted nor written through (ERROR_STOPPED_ON_SYMLINK).
constexpr uint32_t kErrorStoppedOnLink = 681;
// How deep the tree walks go below their folder; each level holds one open folder.
constexpr size_t kMaxTreeDepth = 256;
// Called by RemoveDirectoryTree with each entry's full path after its folder was listed and before
// the entry is opened; null (the default) calls nothing. A test uses it to change the tree between
// the two. Returns the hook it replaces.
using TreeWalkHook = void (*)(const wchar_t* entryPath);
TreeWalkHook SetTreeWalkHook(TreeWalkHook hook);
// Called by CopyDirectoryTree with each file's full source path ("\\?\" form) just before it is
// copied, on the thread that copies it; null (the default) calls nothing. A test uses it to change
// a source under the copy. Returns the hook it replaces.
TreeWalkHook SetTreeCopyHook(TreeWalkHook hook);
// What the removal walk does with an entry it opened, from what the listing showed and what the
// opened entry is: attributes and the file system's identifier (0 when there is none).
enum class TreeEntryStep {
  kWalk,            // a folder: walked, then removed
  kDelete,          // deleted through its handle: a file, or a link itself (never its target)
  kLeaveToRestart,  // not what the listing showed: neither walked nor deleted through, only left
                    // to the next restart by its name
};
TreeEntryStep DecideTreeEntry(uint32_t listedAttributes, uint64_t listedId, uint32_t openedAttributes,
                              uint64_t openedId);
[[nodiscard]] uint32_t RegisterServer(const wchar_t* path, int target64);
[[nodiscard]] uint32_t UnregisterServer(const wchar_t* path, int target64);

// The decision behind RegisterServer, without side effects.
constexpr size_t kRegistrationCommandLength = 520;
// The command line that registers (or unregisters) path: the program's own switch for an .exe,
// otherwise the system's regsvr32 below windowsFolder (SysWow64 for a 32-bit target under WOW64).
// 0, Q_E_INVALIDARG for a null or empty path or windows folder, or Q_E_SMALLBUF (command empty)
// when the command does not fit.
[[nodiscard]] uint32_t FormatRegistrationCommand(const wchar_t* path, int target64, int unregister, int wow64,
                                                 const wchar_t* windowsFolder,
                                                 wchar_t (&command)[kRegistrationCommandLength]);
