// The application: the start-up steps of the program, in their order, and its exit code.
#pragma once
#include <cstdint>
#include <string>

// Exit codes a deployment tool understands.
constexpr int kExitSuccess = 0;
constexpr int kExitRestartRequired = 3010;  // success; some file operations wait for a restart
constexpr int kExitCancelled = 1602;        // the user cancelled, or answered No
constexpr int kExitAnotherInstance = 1618;  // another instance of the product runs
constexpr int kExitPackageFailed = 1620;    // the package or the script could not be loaded
constexpr int kExitFailed = 1603;           // the action run failed, or the command line failed
constexpr int kExitInvalidArgument = 1639;  // a command-line argument cannot be run (an install folder)
constexpr int kExitLogFailed = 1622;        // the "/LOG=" file could not be opened

// The usage text of "/?" and "/HELP" for the program file programName: the switches and the
// exit codes.
std::wstring UsageText(const wchar_t* programName);

class CSetupApp {
 public:
  static CSetupApp& Instance();
  // Runs the start-up steps and returns the process exit code.
  int InitInstance();

 private:
  CSetupApp() = default;
};
