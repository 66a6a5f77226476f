// The pinned program file and the checked copies of it.
#include "sys/SelfImage.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sys/DeleteUnlessKept.h"
#include "sys/ImageDigest.h"
#include "sys/ModuleResource.h"
#include "sys/NtFile.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// Copies go through one buffer of this size: the memory used does not grow with the program.
constexpr DWORD kCopyBuffer = 1024 * 1024;

enum class DigestState { kNone, kValid, kMalformed };

struct PinnedProgram {
  CFileHandle file;
  bool attempted = false;
  uint32_t pinStatus = Q_E_OPENFILE;
  std::wstring path;
  // The program's path as it was spelt at the start, normalised: its full, long and short forms.
  std::vector<std::wstring> startNames;
  DigestState digest = DigestState::kNone;
  // The pinned file checked against the digest: not yet, matched, or not.
  enum class Check { kNotYet, kMatched, kFailed } check = Check::kNotYet;
  uint32_t checkStatus = Q_OK;
  ImageDigestRecord record;
  uint64_t recordAt = 0;
  ImageSignatureFields fields;
};

PinnedProgram& Pinned() {
  static PinnedProgram pinned;
  return pinned;
}

uint32_t ModulePath(std::wstring* path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), (DWORD)buffer.size());
  if (n == 0 || n >= buffer.size()) return LastErrorOr(ERROR_INSUFFICIENT_BUFFER);
  path->assign(buffer.data(), n);
  return Q_OK;
}

// The digest record and the header fields of a module: the running program, or a file loaded as
// data (tests). file names the module's file.
void ReadDigest(HMODULE module, const wchar_t* file, PinnedProgram* pinned) {
  pinned->digest = DigestState::kNone;
  ResourceRegion region;
  const uint32_t located = LocateModuleResource(module, file, MAKEINTRESOURCEW(kDigestResourceType),
                                                MAKEINTRESOURCEW(kDigestResourceName), &region);
  if (located == Q_E_NOTFOUND) {
    // A record that exists but lies in no section's file data is not "no record".
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (LoadModuleResource(module, MAKEINTRESOURCEW(kDigestResourceType), MAKEINTRESOURCEW(kDigestResourceName), &bytes,
                           &size) == Q_E_NOTFOUND)
      return;
  }
  pinned->digest = DigestState::kMalformed;
  if (located != Q_OK || !ParseDigestRecord(region.mapped, region.size, &pinned->record)) return;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(reinterpret_cast<ULONG_PTR>(module) & ~(ULONG_PTR)3);
  // The headers' first page is always mapped, in the image and in a data-file view.
  if (ReadImageSignatureFields(base, 4096, &pinned->fields) != Q_OK) return;
  pinned->recordAt = region.offset;
  pinned->digest = DigestState::kValid;
}

// A path as text to compare with others: the full path (".", "..", "/" and repeated separators
// resolved by the system's rules, without asking the file system), without a "\\?\" prefix.
std::wstring ComparableText(const wchar_t* path) {
  std::wstring text = path ? path : L"";
  if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    text = L"\\\\" + text.substr(8);
  } else if (text.compare(0, 4, L"\\\\?\\") == 0) {
    text = text.substr(4);
  }
  std::vector<wchar_t> full(32768);
  const DWORD n = text.empty() ? 0 : GetFullPathNameW(text.c_str(), (DWORD)full.size(), full.data(), nullptr);
  if (n > 0 && n < full.size()) text.assign(full.data(), n);
  // Repeated separators after the first two (a share's leading pair) are one.
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i >= 2 && text[i] == L'\\' && !out.empty() && out.back() == L'\\') continue;
    out += text[i] == L'/' ? L'\\' : text[i];
  }
  return out;
}

// The forms of a path: its comparable text, and the long and short forms the file system gives
// for it now (where it can).
std::vector<std::wstring> PathForms(const wchar_t* path) {
  std::vector<std::wstring> forms;
  const std::wstring full = ComparableText(path);
  if (full.empty()) return forms;
  forms.push_back(full);
  std::vector<wchar_t> other(32768);
  for (auto convert : {&GetLongPathNameW, &GetShortPathNameW}) {
    const DWORD n = convert(full.c_str(), other.data(), (DWORD)other.size());
    if (n > 0 && n < other.size()) forms.push_back(ComparableText(other.data()));
  }
  return forms;
}

uint32_t OpenPinned(const std::wstring& path, PinnedProgram* pinned) {
  pinned->attempted = true;
  pinned->path = path;
  // The spellings of the program's path are taken now, before anything the user does after the
  // start can change what the path leads to.
  pinned->startNames = PathForms(path.c_str());
  // Read sharing only: nobody may write, rename or delete the file while it is open.
  pinned->file.Reset(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  pinned->pinStatus = pinned->file ? Q_OK : LastErrorOr(Q_E_OPENFILE);
  return pinned->pinStatus;
}

uint32_t ReadAt(HANDLE file, uint64_t position, uint8_t* out, DWORD count) {
  while (count > 0) {
    OVERLAPPED at = {};
    at.Offset = (DWORD)position;
    at.OffsetHigh = (DWORD)(position >> 32);
    DWORD got = 0;
    if (!ReadFile(file, out, count, &got, &at)) return LastErrorOr(ERROR_READ_FAULT);
    if (got == 0) return ERROR_HANDLE_EOF;
    out += got;
    position += got;
    count -= got;
  }
  return Q_OK;
}

uint32_t WriteAll(HANDLE file, const uint8_t* data, DWORD count) {
  while (count > 0) {
    DWORD put = 0;
    if (!WriteFile(file, data, count, &put, nullptr)) return LastErrorOr(ERROR_WRITE_FAULT);
    if (put == 0) return ERROR_WRITE_FAULT;
    data += put;
    count -= put;
  }
  return Q_OK;
}

}  // namespace

uint32_t PinProgramFile() {
  PinnedProgram& pinned = Pinned();
  if (pinned.attempted) return pinned.pinStatus;
  std::wstring path;
  const uint32_t named = ModulePath(&path);
  if (named != Q_OK) {
    pinned.attempted = true;
    pinned.pinStatus = named;
    return named;
  }
  ReadDigest(GetModuleHandleW(nullptr), path.c_str(), &pinned);
  return OpenPinned(path, &pinned);
}

void ReleaseProgramFile() {
  PinnedProgram& pinned = Pinned();
  pinned.file.Reset();
  pinned.attempted = true;
  pinned.pinStatus = ERROR_INVALID_HANDLE;
}

bool ProgramHasDigest() { return Pinned().digest == DigestState::kValid; }

uint32_t IsProgramFile(const wchar_t* path, bool* same) {
  if (!path || !path[0] || !same) return Q_E_INVALIDARG;
  *same = false;
  PinnedProgram& pinned = Pinned();
  // A spelling of the program's path as it was at the start names the program, whatever the path
  // leads to now: a folder link on the way may have been pointed elsewhere, or the program's
  // folder renamed and another put in its place.
  std::vector<std::wstring> start = pinned.startNames;
  if (start.empty()) {
    std::wstring module;
    if (ModulePath(&module) == Q_OK) start = PathForms(module.c_str());
  }
  for (const std::wstring& form : PathForms(path)) {
    for (const std::wstring& name : start) {
      if (CompareNoCaseW(form.c_str(), name.c_str()) == 0) {
        *same = true;
        return Q_OK;
      }
    }
  }
  // Another name of the same file (a hard link): the pinned file itself.
  if (pinned.file) {
    CFileHandle other(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (other) *same = SameFile(pinned.file.Get(), other.Get());
  }
  return Q_OK;
}

uint32_t DigestOfFile(HANDLE file, CImageDigest* digest, HANDLE copyTo) {
  if (file == INVALID_HANDLE_VALUE || !file) return Q_E_INVALIDARG;
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file, &fileSize)) return LastErrorOr(ERROR_READ_FAULT);
  const uint64_t total = (uint64_t)fileSize.QuadPart;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBuffer]);
  if (!buffer) return Q_E_NOMEM;
  for (uint64_t position = 0; position < total;) {
    const DWORD count = total - position < kCopyBuffer ? (DWORD)(total - position) : kCopyBuffer;
    QRETURN_IF(ReadAt(file, position, buffer.get(), count));
    if (digest) digest->Update(buffer.get(), count);
    if (copyTo != INVALID_HANDLE_VALUE) QRETURN_IF(WriteAll(copyTo, buffer.get(), count));
    position += count;
  }
  return Q_OK;
}

namespace {

// Reads file whole (copying it to copyTo when given) and compares it with the program's digest
// record: 0 or kErrorNotOwnImage, a read or write error.
uint32_t MatchDigest(const PinnedProgram& pinned, HANDLE file, HANDLE copyTo) {
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file, &fileSize)) return LastErrorOr(ERROR_READ_FAULT);
  if (CheckImageTail(pinned.record.length, (uint64_t)fileSize.QuadPart, pinned.fields) != Q_OK)
    return kErrorNotOwnImage;
  CImageDigest digest(pinned.record.length, pinned.fields, pinned.recordAt);
  QRETURN_IF(DigestOfFile(file, &digest, copyTo));
  return digest.Matches(pinned.record.digest) ? Q_OK : kErrorNotOwnImage;
}

// Copies the pinned file to destination, checked against the digest when asked, unless the pinned
// file was checked already (it cannot change while it is pinned).
uint32_t CopyPinned(HANDLE destination, bool checked) {
  PinnedProgram& pinned = Pinned();
  if (!pinned.file) return pinned.attempted ? pinned.pinStatus : Q_E_OPENFILE;
  if (pinned.digest == DigestState::kMalformed || pinned.check == PinnedProgram::Check::kFailed)
    return kErrorNotOwnImage;
  if (checked && pinned.digest == DigestState::kValid && pinned.check == PinnedProgram::Check::kNotYet)
    QRETURN_IF(MatchDigest(pinned, pinned.file.Get(), destination));
  else
    QRETURN_IF(DigestOfFile(pinned.file.Get(), nullptr, destination));
  // The copy carries the program file's last-write time, as a copy by the system would.
  FILETIME lastWrite;
  if (!GetFileTime(pinned.file.Get(), nullptr, nullptr, &lastWrite) ||
      !SetFileTime(destination, nullptr, nullptr, &lastWrite))
    return LastErrorOr(ERROR_WRITE_FAULT);
  return Q_OK;
}

// Checks a finished copy, read through its handle, against the digest.
uint32_t VerifyCopy(HANDLE copy) {
  PinnedProgram& pinned = Pinned();
  if (pinned.digest == DigestState::kMalformed) return kErrorNotOwnImage;
  if (pinned.digest != DigestState::kValid) return Q_OK;
  return MatchDigest(pinned, copy, INVALID_HANDLE_VALUE);
}

}  // namespace

uint32_t CheckProgramFile(bool* sealed) {
  if (sealed) *sealed = false;
  PinnedProgram& pinned = Pinned();
  if (pinned.digest == DigestState::kNone) return Q_OK;
  if (sealed) *sealed = true;
  if (pinned.digest == DigestState::kMalformed) return kErrorNotOwnImage;
  if (pinned.check == PinnedProgram::Check::kNotYet) {
    if (!pinned.file) return pinned.attempted ? pinned.pinStatus : Q_E_OPENFILE;
    pinned.checkStatus = MatchDigest(pinned, pinned.file.Get(), INVALID_HANDLE_VALUE);
    // A match or a mismatch stands for the run; after a read error the next call reads again.
    if (pinned.checkStatus == Q_OK) pinned.check = PinnedProgram::Check::kMatched;
    if (pinned.checkStatus == kErrorNotOwnImage) pinned.check = PinnedProgram::Check::kFailed;
  }
  return pinned.checkStatus;
}

uint32_t WriteProgramCopy(HANDLE destination) { return CopyPinned(destination, true); }

uint32_t CreateProgramCopy(const wchar_t* path, SECURITY_ATTRIBUTES* security, CFileHandle* held) {
  if (!path || !path[0]) return Q_E_INVALIDARG;
  if (held) held->Reset();
  uint32_t status = Q_OK;
  CDeleteUnlessKept removal;  // runs after the handles below are closed
  {
    // Writing handle: others may at most read while the copy is written.
    CFileHandle out(
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return LastErrorOr(ERROR_CANNOT_MAKE);
    removal.Set(path);
    // A held copy is checked once, after it is held, as the file that will be started.
    status = CopyPinned(out.Get(), held == nullptr);
    // Not flushed: the copy lives only for one run, and the process started from it maps what
    // was written from the system's cache. A flush would make the launcher wait until the whole
    // program is on the disk, under load longer than the rest of the copy takes.
    BY_HANDLE_FILE_INFORMATION written = {};
    if (status == Q_OK && held && !GetFileInformationByHandle(out.Get(), &written))
      status = LastErrorOr(ERROR_READ_FAULT);
    out.Reset();
    if (status == Q_OK && held) {
      // The holding handle denies write and delete sharing, so it can only be taken once the
      // writing handle is closed. In between, the file could be renamed or replaced (the folder
      // may be the user's) or, where the DACL is not enforced, written: the held file must be the
      // one written (same file index) and is checked against the digest through the held handle.
      held->Reset(
          CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      BY_HANDLE_FILE_INFORMATION now = {};
      if (!*held) {
        status = LastErrorOr(Q_E_OPENFILE);
      } else if (!GetFileInformationByHandle(held->Get(), &now)) {
        status = LastErrorOr(ERROR_READ_FAULT);
      } else if (now.dwVolumeSerialNumber != written.dwVolumeSerialNumber ||
                 now.nFileIndexHigh != written.nFileIndexHigh || now.nFileIndexLow != written.nFileIndexLow) {
        status = kErrorNotOwnImage;
      } else {
        status = VerifyCopy(held->Get());
      }
      if (status != Q_OK) held->Reset();
    }
  }
  if (status == Q_OK) removal.Keep();
  return status;
}

uint32_t PinProgramFileForTest(const wchar_t* path, const wchar_t* image) {
  UnpinProgramFileForTest();
  PinnedProgram& pinned = Pinned();
  if (image) {
    CLibrary module(LoadLibraryExW(image, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return LastErrorOr(ERROR_BAD_EXE_FORMAT);
    ReadDigest(module.Get(), image, &pinned);
  }
  return OpenPinned(path ? path : L"", &pinned);
}

void UnpinProgramFileForTest() {
  PinnedProgram& pinned = Pinned();
  pinned.file.Reset();
  pinned.attempted = false;
  pinned.pinStatus = Q_E_OPENFILE;
  pinned.path.clear();
  pinned.digest = DigestState::kNone;
  pinned.check = PinnedProgram::Check::kNotYet;
  pinned.checkStatus = Q_OK;
  pinned.startNames.clear();
  pinned.record = ImageDigestRecord();
  pinned.recordAt = 0;
  pinned.fields = ImageSignatureFields();
}
