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
#include "text/ProductVersion.h"
#include "engine/SetupScript.h"
#include "sys/Handles.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/FolderTree.h"
#include "tools/NewProduct.h"
#include "tools/PackageEmbed.h"
#include "tools/PackageScript.h"
#include "tools/ScriptCheck.h"
#include "tools/WingetManifest.h"

namespace {

#ifndef QUILLON_PACK_VERSION
// Fallback for a build that defines no version; --version prints this narrow string through %hs.
#define QUILLON_PACK_VERSION "0.0.0"
#endif

const wchar_t kUsage[] =
    L"usage:\n"
    L"  QuillonPack check <product-dir>\n"
    L"  QuillonPack pack  <product-dir> -o <archive>\n"
    L"  QuillonPack embed <archive> -o <Setup.exe> [--stub <Quillon.exe>] [--icon <file.ico>] [--banner <file.bmp>]\n"
    L"  QuillonPack build <product-dir> -o <Setup.exe> [--stub <Quillon.exe>] [--icon <file.ico>]\n"
    L"                    [--banner <file.bmp>] [--sign \"<command with {file}>\"]\n"
    L"  QuillonPack list  <archive-or-Setup.exe>\n"
    L"  QuillonPack manifest <Setup.exe> -o <folder> [--id <Publisher.Product>] [--url <installer URL>]\n"
    L"                    [--license <text>]   (also build ... --manifest <folder>)\n"
    L"  QuillonPack new   <product-dir> --name <ProductName> --publisher <Publisher> --version <a.b.c.d>\n"
    L"  QuillonPack --help | --version\n"
    L"The product folder holds PackageFiles\\ with PackageFiles\\SetupScript.xml, and may hold Setup.ico\n"
    L"(the installer's icon) and Banner.bmp (the dialog's banner, 440x92 pixels) beside PackageFiles.\n"
    L"build and embed write the installer's version information from the script's SetupInfo. The stub\n"
    L"is Quillon.exe beside QuillonPack.exe unless --stub names another. --sign runs the command on\n"
    L"the finished installer, {file} standing for its quoted full path, and then reads it again.\n"
    L"check exits with 1 when it finds errors, 0 otherwise; a command line not understood gives 2.\n";

// Text to the console as wide text, or to a file or pipe as UTF-8.
void WriteText(DWORD which, const std::wstring& text) {
  // A process without standard handles gets null here. The text is then dropped and the command
  // goes on, since printing does not decide its result.
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  // GetConsoleMode succeeds only for a console handle, which makes it the test for redirected
  // output. WriteConsoleW fails on a file or pipe, so those take the UTF-8 path below.
  if (GetConsoleMode(h, &mode)) {
    WriteConsoleW(h, text.c_str(), (DWORD)text.size(), &written, nullptr);
    return;
  }
  // The first call only measures. The length is passed explicitly, so no terminating null is
  // counted or written. Empty text gives 0 and ends here.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return;
  std::string bytes(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], n, nullptr, nullptr);
  WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
}

void Print(DWORD which, const wchar_t* format, va_list args) {
  std::vector<wchar_t> buffer(4096);
  (void)BoundedFormatVW(buffer.data(), buffer.size(), format, args);  // a longer message is cut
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
  if (code < 0x10000 && FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                       text, 512, nullptr)) {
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
  // A result as large as the buffer is the size needed, not a length written. In both failure
  // cases the argument goes back unchanged, and the later attempt to open it reports the error.
  if (n == 0 || n >= 32768) return path;
  // Trailing separators go, so that callers can append "\\PackageFiles": "C:\work\app\" becomes
  // "C:\work\app". The limit of 3 keeps the root "C:\" whole, because "C:" alone means the current
  // folder of that drive.
  std::wstring full(buffer, n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

std::wstring DefaultStub() {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  // A path that filled the buffer was cut, so it counts as empty. The result is then the bare name
  // Quillon.exe, which is looked for in the current folder.
  std::wstring path(self, n < 32768 ? n : 0);
  const size_t slash = path.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"Quillon.exe";
}

struct Arguments {
  std::wstring command;
  std::vector<std::wstring> positional;
  std::wstring output;
  std::wstring stub;
  std::wstring icon;
  std::wstring banner;
  std::wstring sign;
  bool signGiven = false;
  std::wstring manifest;  // build --manifest <folder>
  std::wstring id, url, license;
};

bool Parse(int argc, wchar_t** argv, Arguments* args) {
  if (argc < 2) return false;
  args->command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::wstring a = argv[i];
    std::wstring* value = a == L"-o"           ? &args->output
                          : a == L"--stub"     ? &args->stub
                          : a == L"--icon"     ? &args->icon
                          : a == L"--banner"   ? &args->banner
                          : a == L"--sign"     ? &args->sign
                          : a == L"--manifest" ? &args->manifest
                          : a == L"--id"       ? &args->id
                          : a == L"--url"      ? &args->url
                          : a == L"--license"  ? &args->license
                                               : nullptr;
    if (value) {
      if (i + 1 >= argc) return false;
      *value = argv[++i];
      if (value == &args->sign) args->signGiven = true;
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
  // Starting from the current time puts the first line at least a second after packing begins; a
  // shorter run prints none.
  ULONGLONG last = GetTickCount64();
  bool printed = false;
  static void Report(const ArchiveWriteProgress& p, void* context) {
    // The context is the ProgressPrinter that Pack hands to SetProgress, a local of Pack that
    // outlives the call of Write.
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
  for (const CheckProblem& p : problems) Out(L"%ls\n", CheckProblemLine(p).c_str());
  const size_t errors = CountErrors(problems);
  // Whatever is not an error counts as a warning. Warnings are printed but leave the result at 0.
  Out(L"check: %u error(s), %u warning(s)\n", (unsigned)errors, (unsigned)(problems.size() - errors));
  return errors ? 1 : 0;
}

int Check(const std::wstring& product) {
  std::vector<CheckProblem> problems;
  CheckProduct(FullPath(product), &problems);
  return ReportProblems(problems);
}

bool Inside(const std::wstring& path, const std::wstring& folder) {
  // The added backslash ends the comparison at a folder boundary. For the folder
  // C:\app\PackageFiles, C:\app\PackageFiles\a.pkg is inside, while C:\app\PackageFiles2\a.pkg and
  // the folder itself are not. The paths are compared as text without regard to case, so callers
  // pass full paths.
  const std::wstring prefix = folder + L"\\";
  return path.size() > prefix.size() && _wcsnicmp(path.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The archive's bytes on their way to the file, refused once they would pass the package limit
// (so that a product too large for an installer is not written out in full first).
class CLimitedArchiveSink : public CArchiveSink {
 public:
  explicit CLimitedArchiveSink(CArchiveSink& inner) : m_inner(inner) {}
  [[nodiscard]] uint32_t Write(const void* data, uint32_t count) override {
    if (!PackageFitsInstaller(m_length + count)) return ERROR_FILE_TOO_LARGE;
    m_length += count;
    return m_inner.Write(data, count);
  }

 private:
  CArchiveSink& m_inner;
  uint64_t m_length = 0;
};

// Packs <product>\PackageFiles into the archive file. shown names the archive in messages (the
// build's temporary archive is named after the installer it becomes).
int Pack(const std::wstring& productArg, const std::wstring& archiveArg, const std::wstring& shown = L"",
         bool quiet = false) {
  const std::wstring product = FullPath(productArg);
  const std::wstring archive = FullPath(archiveArg);
  const std::wstring name = shown.empty() ? archive : shown;
  if (Inside(archive, product + L"\\PackageFiles")) {
    Err(L"QuillonPack: %ls must not lie inside %ls\\PackageFiles, which is what is packed\n", name.c_str(),
        product.c_str());
    return 1;
  }
  CFolderTree tree(product, "PackageFiles");
  CFileArchiveSink sink;
  uint32_t status = sink.Create(archive.c_str());
  if (status != Q_OK) {
    Fail(L"cannot create", name, status);
    return 1;
  }
  CLimitedArchiveSink limited(sink);
  CArchiveWriter writer(tree, limited);
  ProgressPrinter progress;
  writer.SetProgress(ProgressPrinter::Report, &progress);
  status = writer.Write();
  if (status == Q_OK) status = sink.Close();
  if (status != Q_OK) {
    const std::wstring item = writer.FailedPath().empty() ? name : tree.FullPath(writer.FailedPath());
    std::vector<CheckProblem> names;
    if (status == Q_E_MALFORMED) CheckPackageNames(product, &names);
    if (status == ERROR_FILE_TOO_LARGE) {
      Err(L"QuillonPack: %ls\\PackageFiles: the package comes to more than %ls; ship large files beside the "
          L"installer or split the product\n",
          product.c_str(), PackageLimitText().c_str());
    } else if (!tree.LinkedItem().empty()) {
      Err(L"QuillonPack: %ls is a link (junction or symbolic link); links are not packed: put the files "
          L"themselves into the product folder\n",
          tree.LinkedItem().c_str());
    } else if (!names.empty()) {
      for (const CheckProblem& p : names) Err(L"QuillonPack: %ls\n", CheckProblemLine(p).c_str());
    } else if (status == Q_E_MALFORMED) {
      Err(L"QuillonPack: %ls: a name that is not printable ASCII, longer than 259 characters, used twice (in any "
          L"letter case), a device name (CON, NUL, COM1, LPT1, ...) or ending in a dot or a blank, or folders "
          L"nested more than 64 deep\n",
          item.c_str());
    } else {
      Fail(L"cannot pack", item, status);
    }
    return 1;  // the sink deletes the unfinished archive
  }
  if (!quiet)
    Out(L"packed %u files (%.1f MB) into %ls (%u bytes)\n", writer.FileCount(), Megabytes(writer.Length()),
        name.c_str(), writer.Length());
  return 0;
}

// The face's version values from a script, expanded as an English system would.
bool FaceFromScript(const std::wstring& script, const std::wstring& sourceRoot, InstallerFace* face) {
  CSetupScript s;
  if (s.LoadFile(script.c_str()) != Q_OK) return false;
  s.SetLanguage(1);
  if (!s.DefineBuiltins(sourceRoot.c_str()) || s.Expand() != Q_OK) return false;
  CCodePageString name, publisher, version;
  if (s.GetString("ProductName", name) != Q_OK || s.GetString("Publisher", publisher) != Q_OK ||
      s.GetString("Version", version) != Q_OK || ParseProductVersion(version.W(), &face->version) != Q_OK)
    return false;
  face->productName = name.W();
  face->publisher = publisher.W();
  face->versionText = version.W();
  // The copyright is optional.
  CCodePageString copyright;
  if (s.GetString("Copyright", copyright) == Q_OK) face->copyright = copyright.W();
  face->versionSet = true;
  return true;
}

// The script inside an archive, written beside the output for reading and deleted again.
bool FaceFromArchive(const std::wstring& archive, const std::wstring& output, InstallerFace* face) {
  const std::wstring script = output + L".script.tmp";
  const std::wstring folder = output.substr(0, output.find_last_of(L"\\/") + 1);
  const bool ok = WritePackageScript(archive, script) == Q_OK && FaceFromScript(script, folder, face);
  DeleteFileW(script.c_str());
  return ok;
}

// The icon and banner files of the face: the named ones, else Setup.ico and Banner.bmp of the
// product folder when they are there. False after a message.
bool FaceFiles(const std::wstring& product, const std::wstring& iconArg, const std::wstring& bannerArg,
               InstallerFace* face) {
  struct Item {
    const std::wstring& given;
    const wchar_t* standard;
    std::vector<uint8_t>* bytes;
    uint32_t (*read)(const wchar_t*, std::vector<uint8_t>*, std::wstring*);
  } items[] = {{iconArg, L"Setup.ico", &face->icon, ReadIconFile},
               {bannerArg, L"Banner.bmp", &face->banner, ReadBannerFile}};
  for (const Item& item : items) {
    std::wstring path = item.given.empty() ? std::wstring() : FullPath(item.given);
    if (path.empty() && !product.empty()) {
      const std::wstring standard = product + L"\\" + item.standard;
      if (GetFileAttributesW(standard.c_str()) != INVALID_FILE_ATTRIBUTES) path = standard;
    }
    if (path.empty()) continue;
    std::wstring why;
    const uint32_t status = item.read(path.c_str(), item.bytes, &why);
    if (status == Q_E_MALFORMED) {
      Err(L"QuillonPack: %ls: %ls\n", path.c_str(), why.c_str());
      return false;
    }
    if (status != Q_OK) {
      Fail(L"cannot read", path, status);
      return false;
    }
  }
  return true;
}

int Embed(const std::wstring& archive, const std::wstring& outputArg, const std::wstring& stubArg, InstallerFace* face,
          const std::wstring& shownArchive = L"") {
  const std::wstring stub = stubArg.empty() ? DefaultStub() : stubArg;
  const std::wstring output = FullPath(outputArg);
  const std::wstring shown = shownArchive.empty() ? archive : shownArchive;
  face->originalFilename = FileNameOf(output);
  const uint32_t status = EmbedPackage(stub.c_str(), archive.c_str(), output.c_str(), face);
  if (status != Q_OK) {
    if (status == Q_E_MALFORMED)
      Err(L"QuillonPack: %ls is not a package archive\n", shown.c_str());
    else if (status == ERROR_FILE_TOO_LARGE)
      Err(L"QuillonPack: %ls: the package is larger than %ls\n", shown.c_str(), PackageLimitText().c_str());
    else
      Fail(L"cannot embed into", output + L" (stub " + stub + L")", status);
    return 1;
  }
  if (shownArchive.empty()) Out(L"embedded %ls into %ls\n", archive.c_str(), output.c_str());
  return 0;
}

int EmbedCommand(const Arguments& args) {
  InstallerFace face;
  const std::wstring archive = FullPath(args.positional[0]);
  if (!FaceFiles(L"", args.icon, args.banner, &face)) return 1;
  // Only a warning: versionSet stays false, the stub's version resource is kept, and an icon or
  // banner given on the command line still goes in.
  if (!FaceFromArchive(archive, FullPath(args.output), &face))
    Err(L"QuillonPack: warning: %ls holds no script whose SetupInfo reads; the version information stays the stub's\n",
        archive.c_str());
  return Embed(archive, args.output, args.stub, &face);
}

// The signing command with {file} replaced by the installer's quoted path (one argument; where the
// command already quotes {file}, the path goes between its quotes).
std::wstring SigningCommand(const std::wstring& command, const std::wstring& file) {
  std::wstring out;
  for (size_t i = 0; i < command.size();) {
    // Near the end of the command compare sees fewer than six characters, which cannot equal
    // {file}. The inserted path is not scanned again.
    if (command.compare(i, 6, L"{file}") != 0) {
      out += command[i++];
      continue;
    }
    // Quotes count only when they touch {file} on both sides. With C:\out\Setup.exe, both sign /a
    // {file} and sign /a "{file}" become sign /a "C:\out\Setup.exe", so a path with blanks stays
    // one argument.
    const bool quoted = i > 0 && command[i - 1] == L'"' && i + 6 < command.size() && command[i + 6] == L'"';
    out += quoted ? file : L"\"" + file + L"\"";
    i += 6;
  }
  return out;
}

// Runs the signing command and reads the installer again: it must still be a program that holds
// its package.
int Sign(const std::wstring& command, const std::wstring& output) {
  if (command.find(L"{file}") == std::wstring::npos) {
    Err(L"QuillonPack: the --sign command names no {file}\n");
    return 1;
  }
  std::wstring line = SigningCommand(command, output);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    Fail(L"cannot start the signing command", line, LastErrorOr(ERROR_FILE_NOT_FOUND));
    return 1;
  }
  CHandle process(pi.hProcess), thread(pi.hThread);
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  if (code != 0) {
    Err(L"QuillonPack: the signing command ended with %lu: %ls\n", code, line.c_str());
    return 1;
  }
  CFileRegionBytes bytes;
  bool fromProgram = false;
  uint32_t status = OpenPackageFile(output.c_str(), &bytes, &fromProgram);
  std::vector<CPackageEntry> list;
  CPackageArchive archive(bytes);
  if (status == Q_OK) status = archive.ReadIndex(list);
  if (status != Q_OK || !fromProgram) {
    Err(L"QuillonPack: %ls no longer holds its package after signing (0x%08X)\n", output.c_str(), status);
    return 1;
  }
  Out(L"signed %ls\n", output.c_str());
  return 0;
}

// The package manager's manifests of an installer into a folder.
int Manifest(const std::wstring& installer, const std::wstring& folder, const Arguments& args) {
  ManifestRequest request;
  request.installer = FullPath(installer);
  request.folder = FullPath(folder);
  request.id = args.id;
  request.url = args.url;
  request.license = args.license;
  std::wstring message;
  std::vector<std::wstring> warnings;
  if (WriteManifests(request, &message, &warnings) != Q_OK) {
    Err(L"QuillonPack: %ls\n", message.c_str());
    return 1;
  }
  Out(L"%ls\n", message.c_str());
  for (const std::wstring& w : warnings) Out(L"warning: %ls\n", w.c_str());
  return 0;
}

int Build(const Arguments& args) {
  const std::wstring product = FullPath(args.positional[0]);
  const std::wstring output = FullPath(args.output);
  std::vector<CheckProblem> problems;
  CheckProduct(product, &problems);
  if (!problems.empty()) ReportProblems(problems);
  if (CountErrors(problems)) {
    Err(L"QuillonPack: %ls not built: the check found errors\n", output.c_str());
    return 1;
  }
  if (Inside(output, product + L"\\PackageFiles")) {
    Err(L"QuillonPack: %ls must not lie inside %ls\\PackageFiles, which is what is packed\n", output.c_str(),
        product.c_str());
    return 1;
  }
  InstallerFace face;
  if (!FaceFiles(product, args.icon, args.banner, &face)) return 1;
  if (!FaceFromScript(product + L"\\PackageFiles\\SetupScript.xml", product + L"\\", &face)) {
    Err(L"QuillonPack: the script's SetupInfo does not read\n");
    return 1;
  }
  const std::wstring archive = output + L".pkg.tmp";
  int rc = Pack(product, archive, output, true);
  if (rc == 0) rc = Embed(archive, output, args.stub, &face, output);
  DeleteFileW(archive.c_str());
  if (rc == 0 && args.signGiven) {
    rc = Sign(args.sign, output);
    // An installer that is not signed as asked, or that signing broke, is not left to be shipped.
    if (rc != 0) {
      DeleteFileW(output.c_str());
      Err(L"QuillonPack: %ls is not signed and was deleted\n", output.c_str());
    }
  }
  if (rc == 0) Out(L"built %ls\n", output.c_str());
  if (rc == 0 && !args.manifest.empty()) rc = Manifest(output, args.manifest, args);
  return rc;
}

int List(const std::wstring& path) {
  CFileRegionBytes bytes;
  bool fromProgram = false;
  uint32_t status = OpenPackageFile(path.c_str(), &bytes, &fromProgram);
  std::vector<CPackageEntry> list;
  CPackageArchive archive(bytes);
  // The index is read only after a successful open; otherwise the open's status goes on to the
  // messages below.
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

// new <folder> --name <ProductName> --publisher <Publisher> --version <a.b.c.d>: 2 for a command
// line that is not that.
int NewCommand(int argc, wchar_t** argv) {
  NewProductRequest request;
  for (int i = 2; i < argc; ++i) {
    const std::wstring a = argv[i];
    std::wstring* value = a == L"--name"        ? &request.name
                          : a == L"--publisher" ? &request.publisher
                          : a == L"--version"   ? &request.version
                                                : nullptr;
    if (value && i + 1 < argc && value->empty()) {
      *value = argv[++i];
    } else if (!value && request.folder.empty() && !a.empty() && a[0] != L'-') {
      request.folder = FullPath(a);
    } else {
      Err(L"%ls", kUsage);
      return 2;
    }
  }
  if (request.folder.empty() || request.name.empty() || request.publisher.empty() || request.version.empty()) {
    Err(L"%ls", kUsage);
    return 2;
  }
  WIN32_FILE_ATTRIBUTE_DATA stub = {};
  if (GetFileAttributesExW(DefaultStub().c_str(), GetFileExInfoStandard, &stub))
    request.stubBytes = ((uint64_t)stub.nFileSizeHigh << 32) | stub.nFileSizeLow;
  std::wstring message;
  if (NewProduct(request, &message) != Q_OK) {
    Err(L"QuillonPack: %ls\n", message.c_str());
    return 1;
  }
  Out(L"%ls\n", message.c_str());
  return 0;
}

// The folder an output goes into must be there: the packer makes no folders (a misspelt folder
// would otherwise become a new one, or fail later as "access denied" on the current folder).
bool OutputFolderExists(const std::wstring& outputArg) {
  const std::wstring output = FullPath(outputArg);
  const size_t slash = output.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return true;
  const std::wstring folder = output.substr(0, slash == 2 && output[1] == L':' ? 3 : slash);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  if (attributes != INVALID_FILE_ATTRIBUTES)
    Err(L"QuillonPack: the output folder %ls is a file, not a folder\n", folder.c_str());
  else
    Err(L"QuillonPack: the output folder %ls does not exist; make it first, or name another -o\n", folder.c_str());
  return false;
}

}  // namespace

int RunQuillonPack(int argc, wchar_t** argv) {
  if (argc == 2 && (wcscmp(argv[1], L"--help") == 0 || wcscmp(argv[1], L"-h") == 0 || wcscmp(argv[1], L"/?") == 0)) {
    Out(L"%ls", kUsage);
    return 0;
  }
  if (argc == 2 && wcscmp(argv[1], L"--version") == 0) {
    Out(L"QuillonPack %hs\n", QUILLON_PACK_VERSION);
    return 0;
  }
  if (argc >= 2 && wcscmp(argv[1], L"new") == 0) return NewCommand(argc, argv);
  Arguments args;
  if (!Parse(argc, argv, &args)) {
    Err(L"%ls", kUsage);
    return 2;
  }
  const std::wstring& c = args.command;
  const size_t n = args.positional.size();
  const bool withOutput = !args.output.empty();
  const bool face = !args.icon.empty() || !args.banner.empty();
  const bool plain = args.stub.empty() && !face && !args.signGiven;
  const bool manifestOptions = !args.id.empty() || !args.url.empty() || !args.license.empty();
  const bool manifestWanted = c == L"manifest" || (c == L"build" && !args.manifest.empty());
  if ((manifestOptions && !manifestWanted) || (!args.manifest.empty() && c != L"build")) {
    Err(L"%ls", kUsage);
    return 2;
  }
  if (c == L"manifest" && n == 1 && withOutput && plain) return Manifest(args.positional[0], args.output, args);
  if (c == L"check" && n == 1 && !withOutput && plain) return Check(args.positional[0]);
  if (withOutput && n == 1 && (c == L"pack" || c == L"embed" || c == L"build") && !OutputFolderExists(args.output))
    return 1;
  if (c == L"pack" && n == 1 && withOutput && plain) return Pack(args.positional[0], args.output);
  if (c == L"embed" && n == 1 && withOutput && !args.signGiven) return EmbedCommand(args);
  if (c == L"build" && n == 1 && withOutput) return Build(args);
  if (c == L"list" && n == 1 && !withOutput && plain) return List(args.positional[0]);
  Err(L"%ls", kUsage);
  return 2;
}
