// quillon-test: prefixes=64,32
// COM's library is loaded when the first action that needs it runs, and from the system folder:
// a run identifier and the table's undoing calls leave ole32 (and combase and rpcrt4, which it
// pulls in) out of the process; the first shortcut loads it, from the system folder, and works.
// This program calls COM only through sys/ComLibrary. (The file actions are not among the calls
// that leave it out under Wine: its shell32 loads ole32 itself for the profile folder that the
// protected-folder checks read.)
#include "sys/ComLibrary.h"

#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "actions/ActionFactory.h"
#include "actions/SetupAction.h"
#include "sys/SecureRandom.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

const char kTemplates[] =
    "<ActionDescString>"
    "<CreateShortcut><en_us>link $[path]</en_us></CreateShortcut>"
    "</ActionDescString>";

uint32_t RunElement(const std::wstring& element) {
  qtest::ScriptFixture script(std::string(kTemplates) + "<Action>" + qtest::Utf8(element) + "</Action>");
  static CActionFactory factory;
  std::unique_ptr<CSetupAction> action(factory.Create(script.Action(0)));
  if (!action) return Q_E_GENERAL;
  return action->Execute(nullptr);
}

bool InProcess(const wchar_t* dll) { return GetModuleHandleW(dll) != nullptr; }

std::wstring SystemFolder() {
  wchar_t system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  return n > 0 && n < MAX_PATH ? system : L"";
}

std::wstring ModulePath(const wchar_t* dll) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(GetModuleHandleW(dll), path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? path : L"";
}

}  // namespace

// One test, in this order: the first part needs a process into which nothing has loaded COM.
TEST(ComLibrary, ARunIdLeavesComOutAndTheFirstShortcutLoadsItFromTheSystemFolder) {
  const wchar_t* const com[] = {L"ole32.dll", L"combase.dll", L"rpcrt4.dll"};
  for (const wchar_t* dll : com) ASSERT_FALSE(InProcess(dll)) << qtest::Utf8(dll) << " loaded at the start";

  qtest::ScratchDir dir(L"comlib");
  char runId[64];
  NewUuidText(runId, sizeof runId);
  EXPECT_EQ(36u, strlen(runId));
  // Undoing an initialisation that never happened does not load the library either.
  ComUninitialize();
  ComTaskMemFree(nullptr);
  for (const wchar_t* dll : com)
    EXPECT_FALSE(InProcess(dll)) << qtest::Utf8(dll) << " loaded before any COM object was made";

  const std::wstring target = dir / L"tool.exe";
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\StartState.exe").c_str(), target.c_str(), FALSE));
  EXPECT_RESULT(0, RunElement(L"<CreateShortcut RootPath=\"" + dir.Path() +
                              L"\" SubDirName=\"Menu\" Name=\"Tool\" Src=\"" + target + L"\"/>"));
  EXPECT_TRUE(GetFileAttributesW((dir / L"Menu\\Tool.lnk").c_str()) != INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(InProcess(L"ole32.dll"));
  const std::wstring loadedFrom = ModulePath(L"ole32.dll");
  const std::wstring system = SystemFolder();
  ASSERT_FALSE(system.empty());
  EXPECT_EQ(0, _wcsicmp((system + L"\\ole32.dll").c_str(), loadedFrom.c_str())) << qtest::Utf8(loadedFrom);

  // Initialisation and its undoing pair up through the table.
  const HRESULT hr = ComInitialize();
  EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  if (SUCCEEDED(hr)) ComUninitialize();
}
