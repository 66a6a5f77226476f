// The packer's "new" command: the product folder of a first product, its script made from one
// template with the product's name, maker, version and a fresh code.
#include "tools/NewProduct.h"

#include <windows.h>
#include <objbase.h>

#include <cwchar>

#include "sys/Handles.h"
#include "text/Result.h"
#include "tools/CheckValues.h"
#include "tools/ScriptText.h"

namespace {

// The script; @CODE@, @NAME@, @PUBLISHER@, @VERSION@ and @SIZE@ are filled in.
const char kTemplate[] = R"QS(<?xml version="1.0" encoding="UTF-8" ?>
<!-- Setup script of @NAME@, made by "QuillonPack new". What installing and uninstalling do:
     docs/script-reference.md describes every element. Put the product's files below
     PackageFiles\Program (copied into the install folder), then build:
       QuillonPack build <this folder> -o Setup.exe -->
<Config name="InstallConfig" >
  <SetupInfo>
    <!-- The product's own code: the name of its uninstall entry and of its instance lock. Keep it
         for every version of this product. -->
    <ProductCode>@CODE@</ProductCode>
    <ProductName>@NAME@</ProductName>
    <Publisher>@PUBLISHER@</Publisher>
    <Version>@VERSION@</Version>
    <InstallDir>$(pf32)\$(PublisherDir)\$(ProductDir)</InstallDir>
  </SetupInfo>
  <CustomInfo>
    <ResourceRoot>$(srcroot)\PackageFiles</ResourceRoot>
    <PublisherDir>@PUBLISHER@</PublisherDir>
    <ProductDir>@NAME@</ProductDir>
    <ShortcutFolder>@NAME@</ShortcutFolder>
    <UninstallKey>SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\$(ProductCode)</UninstallKey>
    <!-- The installed size in KB that the list of installed programs shows: the files of
         PackageFiles\Program and Uninstall.exe (the installer itself). Update it as the product
         grows. -->
    <EstimatedSizeKB>@SIZE@</EstimatedSizeKB>
  </CustomInfo>
  <CustomString>
    <IDS_MAIN_UI_INSTALL_TITLE>
      <zh_cn>$(ProductName) 安装</zh_cn>
      <zh_tw>$(ProductName) 安裝</zh_tw>
      <en_us>$(ProductName) Setup</en_us>
    </IDS_MAIN_UI_INSTALL_TITLE>
    <IDS_MAIN_UI_UNINSTALL_TITLE>
      <zh_cn>$(ProductName) 卸载</zh_cn>
      <zh_tw>$(ProductName) 卸載</zh_tw>
      <en_us>$(ProductName) Uninstall</en_us>
    </IDS_MAIN_UI_UNINSTALL_TITLE>
    <IDS_WELCOME_INSTALL>
      <zh_cn>欢迎使用 $(ProductName) 安装程序。点击“安装”开始安装。</zh_cn>
      <zh_tw>歡迎使用 $(ProductName) 安裝程式。按一下「安裝」開始安裝。</zh_tw>
      <en_us>Welcome to the $(ProductName) setup. Click Install to begin.</en_us>
    </IDS_WELCOME_INSTALL>
    <IDS_WELCOME_UNINSTALL>
      <zh_cn>将从您的计算机中删除 $(ProductName)。点击“卸载”继续。</zh_cn>
      <zh_tw>將從您的電腦中移除 $(ProductName)。按一下「卸載」繼續。</zh_tw>
      <en_us>$(ProductName) will be removed from your computer. Click Uninstall to continue.</en_us>
    </IDS_WELCOME_UNINSTALL>
    <IDS_BTN_INSTALL>
      <zh_cn>安装</zh_cn><zh_tw>安裝</zh_tw><en_us>Install</en_us>
    </IDS_BTN_INSTALL>
    <IDS_BTN_UNINSTALL>
      <zh_cn>卸载</zh_cn><zh_tw>卸載</zh_tw><en_us>Uninstall</en_us>
    </IDS_BTN_UNINSTALL>
    <IDS_BTN_CANCEL>
      <zh_cn>取消</zh_cn><zh_tw>取消</zh_tw><en_us>Cancel</en_us>
    </IDS_BTN_CANCEL>
    <!-- Spelled so: the program asks for IDS_BTN_FININSH and IDS_INSTAL_HIGHER_WARNING. -->
    <IDS_BTN_FININSH>
      <zh_cn>完成</zh_cn><zh_tw>完成</zh_tw><en_us>Finish</en_us>
    </IDS_BTN_FININSH>
    <IDS_INSTAL_HIGHER_WARNING>
      <zh_cn>您的计算机上已安装更高版本的 $(ProductName)。是否继续安装此版本？</zh_cn>
      <zh_tw>您的電腦上已安裝更高版本的 $(ProductName)。是否繼續安裝此版本？</zh_tw>
      <en_us>A newer version of $(ProductName) is already installed. Do you want to install this version anyway?</en_us>
    </IDS_INSTAL_HIGHER_WARNING>
    <IDS_INSTANCE_EXISTED>
      <zh_cn>$(ProductName) 安装程序已在运行。</zh_cn>
      <zh_tw>$(ProductName) 安裝程式已在執行。</zh_tw>
      <en_us>The $(ProductName) setup is already running.</en_us>
    </IDS_INSTANCE_EXISTED>
    <IDS_TIP_INSTALLING_PRODUCT>
      <zh_cn>正在安装 $(ProductName)，请稍候……</zh_cn>
      <zh_tw>正在安裝 $(ProductName)，請稍候……</zh_tw>
      <en_us>Installing $(ProductName), please wait...</en_us>
    </IDS_TIP_INSTALLING_PRODUCT>
    <IDS_TIP_UNINSTALLING_PRODUCT>
      <zh_cn>正在卸载 $(ProductName)，请稍候……</zh_cn>
      <zh_tw>正在卸載 $(ProductName)，請稍候……</zh_tw>
      <en_us>Removing $(ProductName), please wait...</en_us>
    </IDS_TIP_UNINSTALLING_PRODUCT>
    <IDS_INSTALL_OK>
      <zh_cn>$(ProductName) 已成功安装。</zh_cn>
      <zh_tw>$(ProductName) 已成功安裝。</zh_tw>
      <en_us>$(ProductName) was installed successfully.</en_us>
    </IDS_INSTALL_OK>
    <IDS_INSTALL_FAILED>
      <zh_cn>$(ProductName) 安装失败。</zh_cn>
      <zh_tw>$(ProductName) 安裝失敗。</zh_tw>
      <en_us>$(ProductName) could not be installed.</en_us>
    </IDS_INSTALL_FAILED>
    <IDS_UNINSTALL_OK>
      <zh_cn>$(ProductName) 已成功卸载。</zh_cn>
      <zh_tw>$(ProductName) 已成功卸載。</zh_tw>
      <en_us>$(ProductName) was removed successfully.</en_us>
    </IDS_UNINSTALL_OK>
    <IDS_UNINSTALL_FAILED>
      <zh_cn>$(ProductName) 卸载失败。</zh_cn>
      <zh_tw>$(ProductName) 卸載失敗。</zh_tw>
      <en_us>$(ProductName) could not be removed completely.</en_us>
    </IDS_UNINSTALL_FAILED>
    <IDS_NEED_ADMIN>
      <zh_cn>安装 $(ProductName) 需要管理员权限。</zh_cn>
      <zh_tw>安裝 $(ProductName) 需要系統管理員權限。</zh_tw>
      <en_us>Setting up $(ProductName) needs administrator rights.</en_us>
    </IDS_NEED_ADMIN>
  </CustomString>
  <ActionDescString>
    <File><zh_cn>正在复制 $[src] 到 $[dest]</zh_cn><zh_tw>正在複製 $[src] 到 $[dest]</zh_tw><en_us>Copy $[src] to $[dest]</en_us></File>
    <DelFile><zh_cn>正在删除文件 $[src]</zh_cn><zh_tw>正在刪除檔案 $[src]</zh_tw><en_us>Deleting file $[src]</en_us></DelFile>
    <DelDir><zh_cn>正在删除文件夹 $[src]</zh_cn><zh_tw>正在刪除資料夾 $[src]</zh_tw><en_us>Deleting folder $[src]</en_us></DelDir>
    <CreateShortcut><zh_cn>正在创建快捷方式 $[path]</zh_cn><zh_tw>正在建立捷徑 $[path]</zh_tw><en_us>Creating shortcut $[path]</en_us></CreateShortcut>
    <AddRegister><zh_cn>正在写入注册表 $[path]</zh_cn><zh_tw>正在寫入登錄 $[path]</zh_tw><en_us>Writing registry value $[path]</en_us></AddRegister>
    <DelRegister><zh_cn>正在删除注册表 $[path]</zh_cn><zh_tw>正在刪除登錄 $[path]</zh_tw><en_us>Deleting registry entry $[path]</en_us></DelRegister>
  </ActionDescString>
  <Action name="Insall">
    <File Src="$(ResourceRoot)\Program\*" Dest="$(InstallDir)\*"/>
    <File Src="$(srcexe)" Dest="$(InstallDir)\Uninstall.exe"/>
    <CreateShortcut RootPath="$(commonprograms)" SubDirName="$(ShortcutFolder)" Name="$(ProductName) ReadMe" Src="$(InstallDir)\ReadMe.txt"/>
    <CreateShortcut RootPath="$(commonprograms)" SubDirName="$(ShortcutFolder)" Name="Uninstall $(ProductName)" Src="$(InstallDir)\Uninstall.exe"/>
    <!-- The entry in the list of installed programs (Apps & Features), in the 32-bit view, written
         last so that it appears only for a complete installation. -->
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="DisplayName" ValueType="REG_SZ" ValueData="$(ProductName)" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="Publisher" ValueType="REG_SZ" ValueData="$(Publisher)" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="DisplayVersion" ValueType="REG_SZ" ValueData="$(Version)" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="UninstallString" ValueType="REG_SZ" ValueData="&quot;$(InstallDir)\Uninstall.exe&quot;" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="QuietUninstallString" ValueType="REG_SZ" ValueData="&quot;$(InstallDir)\Uninstall.exe&quot; /S /WAIT" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="DisplayIcon" ValueType="REG_SZ" ValueData="&quot;$(InstallDir)\Uninstall.exe&quot;" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="InstallLocation" ValueType="REG_SZ" ValueData="$(InstallDir)" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="EstimatedSize" ValueType="REG_DWORD" ValueData="$(EstimatedSizeKB)" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="NoModify" ValueType="REG_DWORD" ValueData="1" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="NoRepair" ValueType="REG_DWORD" ValueData="1" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="Language" ValueType="REG_DWORD" ValueData="$(language)" Key64="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="CommonprogramsFilePath" ValueType="REG_SZ" ValueData="$(commonprograms)\$(ShortcutFolder)" Key64="false"/>
  </Action>
  <Action name="Install Finish">
  </Action>
  <Action name="Uninstall">
    <DelDir Src="$(commonprograms)\$(ShortcutFolder)" CheckIsEmpty="false"/>
    <DelDir Src="$(InstallDir)" CheckIsEmpty="false"/>
    <!-- The maker's folder only when no other product of the maker is left in it. -->
    <DelDir Src="$(pf32)\$(PublisherDir)"/>
    <!-- The entry last: an uninstallation that fails before it can be run again. -->
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" Key64="false"/>
  </Action>
  <Action name="Uninstall Finish">
  </Action>
</Config>
)QS";

// The example file the install group copies.
const char kReadMe[] =
    "This file stands for the product's files: put them into PackageFiles\\Program beside it (the\r\n"
    "install group copies that folder into the install folder), and remove this file and its\r\n"
    "shortcut from SetupScript.xml when the product has files of its own.\r\n";

// Makes the folder of a new product: a setup script filled in from the template and an example
// file for the install group to copy. NewProduct tests the names and the version, makes a product
// code and looks for an existing script before it touches the disk. From there one status value
// carries the first failure past the remaining steps to a single cleanup block. NewProductScript
// only builds text, in UTF-8 as the template declares, so it can be used without writing anything.
std::string Utf8(const std::wstring& text) {
  // WideCharToMultiByte takes a length of zero as an error, so empty text is answered without
  // calling it.
  if (text.empty()) return "";
  // The first call measures and the second one writes. The length is passed explicitly, so no
  // terminator is counted and the result holds just the bytes of the text: one "é" gives two. If
  // the measuring fails the result is empty.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], n, nullptr, nullptr);
  return out;
}

// Text for an element's content.
std::string Escaped(const std::string& text) {
  // One pass over the input, so the ampersand of an entity just added is not escaped again: "R&D"
  // becomes "R&amp;D". Working byte by byte is right for UTF-8, where the bytes of a longer
  // character are all 0x80 or above. Quotes stay as they are, which is enough only while the
  // template has no placeholder inside an attribute value.
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. If it began at the same place again, a product
  // named "@NAME@" would be replaced by itself without end. The text to look for must not be
  // empty, since an empty one is found at every position and the loop would not stop.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

uint32_t WriteNewFile(const std::wstring& path, const std::string& bytes) {
  // CREATE_NEW makes the test for an existing file and the creation one step, so a file that is
  // already there is not overwritten. NewProduct relies on getting ERROR_FILE_EXISTS back in that
  // case.
  CFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  DWORD written = 0;
  // A write that reports success but stored fewer bytes counts as a failure too. The bytes go out
  // unchanged, with the line ends they have in memory.
  if (!WriteFile(file.Get(), bytes.data(), (DWORD)bytes.size(), &written, nullptr) || written != bytes.size())
    return LastErrorOr(Q_E_GENERAL);
  return Q_OK;
}

std::wstring NewProductCode() {
  GUID guid = {};
  // An empty result means failure, and NewProduct stops on it before anything is made.
  if (CoCreateGuid(&guid) != S_OK) return L"";
  // The text form takes 38 characters: 32 digits, 4 dashes and 2 braces. With the terminator that
  // is 39, so 40 are enough.
  wchar_t text[40];
  (void)swprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3,
                 guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                 guid.Data4[6], guid.Data4[7]);
  return text;
}

}  // namespace

// The name has to work in two roles at once, as text of the script and as a folder below the
// install root, so it must pass the rules of both. The word in what only says in the message which
// of the two inputs is meant.
std::wstring NewProductNameProblem(const wchar_t* what, const std::wstring& name) {
  // Has to come first: the last test looks at the first and last character, which an empty string
  // does not have.
  if (name.empty()) return FormatText(L"the %ls is empty", what);
  // Counts UTF-16 units, so a character outside the basic plane takes two of the 64.
  if (name.size() > 64) return FormatText(L"the %ls is longer than 64 characters", what);
  for (wchar_t c : name)
    if (c < 0x20 || wcschr(L"\\/:*?\"<>|", c))
      return FormatText(
          L"the %ls \"%ls\" holds a character a folder name cannot hold (\\ / : * ? \" < > | or a "
          L"control character); it also names the install folder",
          what, name.c_str());
  // The pair of characters is what matters: "US$ Tools" passes, while "A$(B)" would be expanded
  // when the script is read and "A$[B]" could be taken for a placeholder of a description.
  if (name.find(L"$(") != std::wstring::npos || name.find(L"$[") != std::wstring::npos)
    return FormatText(L"the %ls \"%ls\" holds \"$(\" or \"$[\", which the script reads as a reference", what,
                      name.c_str());
  // Windows drops dots and blanks at the end of a folder name, so the folder on disk would differ
  // from the path the script gives.
  if (name.back() == L'.' || name.back() == L' ' || name.front() == L' ')
    return FormatText(
        L"the %ls \"%ls\" begins with a blank or ends with a dot or a blank, which a folder name "
        L"cannot",
        what, name.c_str());
  return L"";
}

// Expects input that NewProduct has tested already. The code and the version go in unescaped: the
// first consists of braces, digits, letters and dashes, and the second has passed VersionProblem.
std::string NewProductScript(const NewProductRequest& request, const std::wstring& productCode) {
  std::string script = kTemplate;
  // The installer, which is installed as Uninstall.exe, and the example file together, rounded up
  // to whole KB: 2048 bytes give 3071 / 1024 = 2, and 2049 give 3072 / 1024 = 3.
  const uint64_t kb = (request.stubBytes + sizeof kReadMe + 1023) / 1024;
  ReplaceAll(script, "@CODE@", Utf8(productCode));
  // Converted first and escaped after, since Escaped works on bytes. The name stands in several
  // places of the template, among them the install folder and the shortcut folder, so ReplaceAll
  // has to reach all of them.
  ReplaceAll(script, "@NAME@", Escaped(Utf8(request.name)));
  ReplaceAll(script, "@PUBLISHER@", Escaped(Utf8(request.publisher)));
  ReplaceAll(script, "@VERSION@", Utf8(request.version));
  ReplaceAll(script, "@SIZE@", std::to_string(kb ? kb : 1));
  return script;
}

// Returns 1 when the input is refused or the folder already holds a script, and an error code when
// making something fails. The message is filled in on every path, success included, so it must not
// be null.
uint32_t NewProduct(const NewProductRequest& request, std::wstring* message) {
  // The publisher follows the same rules as the product name because it names a folder as well:
  // the template installs into the publisher's folder and the product's folder within it. The
  // pairs hold pointers to the request's strings, which outlive the loop.
  for (const auto& item :
       {std::make_pair(L"product name", &request.name), std::make_pair(L"publisher", &request.publisher)}) {
    const std::wstring problem = NewProductNameProblem(item.first, *item.second);
    if (!problem.empty()) {
      *message = problem;
      return 1;
    }
  }
  // The same rule that the check applies to a finished script, so a version accepted here does not
  // fail there.
  const std::wstring version = VersionProblem(request.version);
  if (!version.empty()) {
    *message = version;
    return 1;
  }
  // Made before the first folder, so that a failure leaves nothing to undo.
  const std::wstring productCode = NewProductCode();
  if (productCode.empty()) {
    *message = L"no product code could be made";
    return Q_E_GENERAL;
  }
  const std::wstring package = request.folder + L"\\PackageFiles", program = package + L"\\Program";
  const std::wstring script = package + L"\\SetupScript.xml", readMe = program + L"\\ReadMe.txt";
  // Any attributes at all mean that the name is taken, by a file or by a folder. Asking early
  // gives a plain message and leaves the disk untouched; CREATE_NEW in WriteNewFile still protects
  // a script that appears after this test.
  if (GetFileAttributesW(script.c_str()) != INVALID_FILE_ATTRIBUTES) {
    *message = request.folder + L" already holds PackageFiles\\SetupScript.xml; it is left as it is";
    return 1;
  }
  // Made in order; on a failure what this run made is removed again, newest first.
  const bool madeFolder = CreateDirectoryW(request.folder.c_str(), nullptr) != 0;
  // A folder that is already there is as good as a new one, but madeFolder stays false and the
  // cleanup leaves it alone. The error has to be read before another call can change it.
  // CreateDirectoryW makes one level only, so a missing parent folder ends in a failure here.
  uint32_t status = madeFolder || GetLastError() == ERROR_ALREADY_EXISTS ? Q_OK : LastErrorOr(Q_E_GENERAL);
  // Follows the steps so that the message can name the path that failed. It points into strings
  // that live until the function returns.
  const wchar_t* failed = request.folder.c_str();
  // They start as false so that a step that was never reached is not undone.
  bool madePackage = false, madeProgram = false, madeReadMe = false;
  if (status == Q_OK) {
    // An existing PackageFiles is accepted in the same way, so a folder that already holds the
    // product's files can still get its script.
    madePackage = CreateDirectoryW(package.c_str(), nullptr) != 0;
    if (!madePackage && GetLastError() != ERROR_ALREADY_EXISTS)
      status = LastErrorOr(Q_E_GENERAL), failed = package.c_str();
  }
  if (status == Q_OK) {
    madeProgram = CreateDirectoryW(program.c_str(), nullptr) != 0;
    if (!madeProgram && GetLastError() != ERROR_ALREADY_EXISTS)
      status = LastErrorOr(Q_E_GENERAL), failed = program.c_str();
  }
  if (status == Q_OK) {
    status = WriteNewFile(readMe, kReadMe);
    // Has to be set before the next line turns ERROR_FILE_EXISTS into success. The other way
    // round, a ReadMe.txt that was there before would count as made here, and a later failure
    // would delete it.
    madeReadMe = status == Q_OK;
    if (status == ERROR_FILE_EXISTS) status = Q_OK;  // the product's own file is kept
    if (status != Q_OK) failed = readMe.c_str();
  }
  // The script comes last because its presence makes a later run refuse the folder: a failure in
  // an earlier step leaves none, and the command can simply be repeated.
  if (status == Q_OK) {
    status = WriteNewFile(script, NewProductScript(request, productCode));
    // Unlike with ReadMe.txt, an existing file is a failure here, since keeping it would mean
    // reporting a product code that is not in it.
    if (status != Q_OK) failed = script.c_str();
  }
  if (status != Q_OK) {
    // The file goes before its folder and inner folders before outer ones, because
    // RemoveDirectoryW removes only empty folders. For the same reason a folder that has meanwhile
    // received other files stays. The results are not looked at, so the status keeps the error
    // that started the cleanup.
    if (madeReadMe) DeleteFileW(readMe.c_str());
    if (madeProgram) RemoveDirectoryW(program.c_str());
    if (madePackage) RemoveDirectoryW(package.c_str());
    if (madeFolder) RemoveDirectoryW(request.folder.c_str());
    *message = FormatText(L"cannot write %ls (0x%08X)", failed, status);
    // The same code that the message shows in hexadecimal, so the exit status and the text agree.
    return status;
  }
  *message = FormatText(
      L"made %ls: PackageFiles\\SetupScript.xml (ProductCode %ls) and PackageFiles\\Program\\"
      L"ReadMe.txt",
      request.folder.c_str(), productCode.c_str());
  return Q_OK;
}
