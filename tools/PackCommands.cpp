// The packer's command line and its five commands, with their messages and progress lines.
#include "tools/PackCommands.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/ArchiveWriter.h"
#include "engine/PackageArchive.h"
#include "engine/PackageSource.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/FolderTree.h"
#include "tools/PackageEmbed.h"
#include "tools/ScriptCheck.h"

namespace {

const wchar_t kUsage[] =
    L"usage:\n"
    L"  QuillonPack check <product-dir>\n"
    L"  QuillonPack pack  <product-dir> -o <archive>\n"
    L"  QuillonPack embed <archive> -o <Setup.exe> [--stub <Quillon.exe>]\n"
    L"  QuillonPack build <product-dir> -o <Setup.exe> [--stub <Quillon.exe>]\n"
    L"  QuillonPack list  <archive-or-Setup.exe>\n"
    L"The product folder holds PackageFiles\\ with PackageFiles\\SetupScript.xml. The stub is\n"
    L"Quillon.exe beside QuillonPack.exe unless --stub names another.\n";

// Text to the console as wide text, or to a file or pipe as UTF-8.
void WriteText(DWORD which, const std::wstring& text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(h, &mode)) {
    WriteConsoleW(h, text.c_str(), (DWORD)text.size(), &written, nullptr);
    return;
  }
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return;
  std::string bytes(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], n, nullptr, nullptr);
  WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
}

void Print(DWORD which, const wchar_t* format, va_list args) {
  std::vector<wchar_t> buffer(4096);
  BoundedFormatVW(buffer.data(), buffer.size(), format, args);
  WriteText(which, buffer.data());
}
void Out(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  Print(STD_OUTPUT_HANDLE, format, args);
  va_end(args);
}
void Err(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  Print(STD_ERROR_HANDLE, format, args);
  va_end(args);
}

// A result in words: the system's message for a Win32 code, else the program's own meaning.
std::wstring Describe(uint32_t code) {
  switch (code) {
    case Q_E_NOMEM: return L"out of memory";
    case Q_E_MALFORMED: return L"malformed data";
    case Q_E_INVALIDARG: return L"invalid argument";
    case Q_E_NOTFOUND: return L"not found";
    case Q_E_OPENFILE: return L"the file could not be opened";
    default: break;
  }
  wchar_t text[512] = {};
  if (code < 0x10000 && FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                       512, nullptr)) {
    std::wstring s = text;
    while (!s.empty() && (s.back() == L'\n' || s.back() == L'\r' || s.back() == L' ' || s.back() == L'.')) s.pop_back();
    return s;
  }
  return L"error";
}

void Fail(const wchar_t* what, const std::wstring& subject, uint32_t code) {
  Err(L"QuillonPack: %ls %ls: %ls (0x%08X)\n", what, subject.c_str(), Describe(code).c_str(), code);
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[32768];
  const DWORD n = GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
  if (n == 0 || n >= 32768) return path;
  std::wstring full(buffer, n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

std::wstring DefaultStub() {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  std::wstring path(self, n < 32768 ? n : 0);
  const size_t slash = path.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"Quillon.exe";
}

struct Arguments {
  std::wstring command;
  std::vector<std::wstring> positional;
  std::wstring output;
  std::wstring stub;
};

bool Parse(int argc, wchar_t** argv, Arguments* args) {
  if (argc < 2) return false;
  args->command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"-o" || a == L"--stub") {
      if (i + 1 >= argc) return false;
      (a == L"-o" ? args->output : args->stub) = argv[++i];
    } else if (!a.empty() && a[0] == L'-') {
      return false;
    } else {
      args->positional.push_back(a);
    }
  }
  return true;
}

double Megabytes(uint64_t bytes) { return (double)bytes / (1024.0 * 1024.0); }

// Progress lines at most once a second, for products large enough to take that long.
struct ProgressPrinter {
  ULONGLONG last = GetTickCount64();
  bool printed = false;
  static void Report(const ArchiveWriteProgress& p, void* context) {
    ProgressPrinter& self = *static_cast<ProgressPrinter*>(context);
    const ULONGLONG now = GetTickCount64();
    if (now - self.last < 1000) return;
    self.last = now;
    self.printed = true;
    Out(L"packing: %u of %u files, %.1f of %.1f MB\n", p.filesDone, p.filesTotal, Megabytes(p.bytesDone),
        Megabytes(p.bytesTotal));
  }
};

int ReportProblems(const std::vector<CheckProblem>& problems) {
  for (const CheckProblem& p : problems) Out(L"%ls: %ls\n", p.error ? L"error" : L"warning", p.text.c_str());
  const size_t errors = CountErrors(problems);
  Out(L"check: %u error(s), %u warning(s)\n", (unsigned)errors, (unsigned)(problems.size() - errors));
  return errors ? 1 : 0;
}

int Check(const std::wstring& product) {
  std::vector<CheckProblem> problems;
  CheckProduct(FullPath(product), &problems);
  return ReportProblems(problems);
}

// Packs <product>\PackageFiles into the archive file.
int Pack(const std::wstring& productArg, const std::wstring& archiveArg) {
  const std::wstring product = FullPath(productArg);
  const std::wstring archive = FullPath(archiveArg);
  const std::wstring inside = product + L"\\";
  if (archive.size() > inside.size() && _wcsnicmp(archive.c_str(), inside.c_str(), inside.size()) == 0) {
    Err(L"QuillonPack: the archive %ls must not lie inside the product folder\n", archive.c_str());
    return 1;
  }
  CFolderTree tree(product, "PackageFiles");
  CFileArchiveSink sink;
  uint32_t status = sink.Create(archive.c_str());
  if (status != Q_OK) {
    Fail(L"cannot create", archive, status);
    return 1;
  }
  CArchiveWriter writer(tree, sink);
  ProgressPrinter progress;
  writer.SetProgress(ProgressPrinter::Report, &progress);
  status = writer.Write();
  if (status == Q_OK) status = sink.Close();
  if (status != Q_OK) {
    const std::wstring item = writer.FailedPath().empty() ? archive : tree.FullPath(writer.FailedPath());
    if (!tree.LinkedItem().empty())
      Err(L"QuillonPack: %ls is a link (junction or symbolic link); links are not packed: put the files "
          L"themselves into the product folder\n",
          tree.LinkedItem().c_str());
    else if (status == Q_E_MALFORMED)
      Err(L"QuillonPack: %ls: a name that is not printable ASCII, longer than 259 characters or used twice, "
          L"folders nested more than 64 deep, or more than 4 GB in all\n",
          item.c_str());
    else
      Fail(L"cannot pack", item, status);
    return 1;  // the sink deletes the unfinished archive
  }
  Out(L"packed %u files (%.1f MB) into %ls (%u bytes)\n", writer.FileCount(), Megabytes(writer.Length()),
      archive.c_str(), writer.Length());
  return 0;
}

int Embed(const std::wstring& archive, const std::wstring& output, const std::wstring& stubArg, bool quiet = false) {
  const std::wstring stub = stubArg.empty() ? DefaultStub() : stubArg;
  const uint32_t status = EmbedPackage(stub.c_str(), archive.c_str(), output.c_str());
  if (status != Q_OK) {
    if (status == Q_E_MALFORMED)
      Err(L"QuillonPack: %ls is not a package archive\n", archive.c_str());
    else
      Fail(L"cannot embed into", output + L" (stub " + stub + L")", status);
    return 1;
  }
  if (!quiet) Out(L"embedded %ls into %ls\n", archive.c_str(), output.c_str());
  return 0;
}

int Build(const std::wstring& product, const std::wstring& output, const std::wstring& stub) {
  std::vector<CheckProblem> problems;
  CheckProduct(FullPath(product), &problems);
  if (!problems.empty()) ReportProblems(problems);
  if (CountErrors(problems)) {
    Err(L"QuillonPack: %ls not built: the check found errors\n", output.c_str());
    return 1;
  }
  const std::wstring archive = FullPath(output) + L".pkg.tmp";
  int rc = Pack(product, archive);
  if (rc == 0) rc = Embed(archive, output, stub, true);
  DeleteFileW(archive.c_str());
  if (rc == 0) Out(L"built %ls\n", FullPath(output).c_str());
  return rc;
}

int List(const std::wstring& path) {
  CFileRegionBytes bytes;
  bool fromProgram = false;
  uint32_t status = OpenPackageFile(path.c_str(), &bytes, &fromProgram);
  std::vector<CPackageEntry> list;
  CPackageArchive archive(bytes);
  if (status == Q_OK) status = archive.ReadIndex(list);
  if (status != Q_OK) {
    if (status == Q_E_MALFORMED)
      Err(L"QuillonPack: %ls holds no readable package\n", path.c_str());
    else
      Fail(L"cannot read", path, status);
    return 1;
  }
  for (const CPackageEntry& e : list) Out(L"%10u  %ls\n", (unsigned)e.size, e.path.c_str());
  return 0;
}

}  // namespace

int RunQuillonPack(int argc, wchar_t** argv) {
  Arguments args;
  if (!Parse(argc, argv, &args)) {
    Err(L"%ls", kUsage);
    return 2;
  }
  const std::wstring& c = args.command;
  const size_t n = args.positional.size();
  const bool withOutput = !args.output.empty();
  if (c == L"check" && n == 1 && !withOutput && args.stub.empty()) return Check(args.positional[0]);
  if (c == L"pack" && n == 1 && withOutput && args.stub.empty()) return Pack(args.positional[0], args.output);
  if (c == L"embed" && n == 1 && withOutput) return Embed(args.positional[0], args.output, args.stub);
  if (c == L"build" && n == 1 && withOutput) return Build(args.positional[0], args.output, args.stub);
  if (c == L"list" && n == 1 && !withOutput && args.stub.empty()) return List(args.positional[0]);
  Err(L"%ls", kUsage);
  return 2;
}
