// The program's entry point.
#include <windows.h>

#include "app/SetupApp.h"
#include "sys/SystemDll.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // First of all: DLLs are looked up in the system folder only, never beside the program.
  RestrictDllSearchToSystem();
  return CSetupApp::Instance().InitInstance();
}
