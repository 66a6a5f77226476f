// The program's entry point.
#include <windows.h>

#include "app/SetupApp.h"
#include "sys/SelfImage.h"
#include "sys/SystemDll.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // First of all: the program's own file is pinned (open without write or delete sharing), so that
  // it can be neither changed nor renamed while the program runs (every copy of the program is read
  // through this handle and checked against the digest the image carries); and DLLs are looked up
  // in the system folder only, never beside the program. A pin that fails is not fatal here: only the copies of the
  // program need it, and they fail with its error.
  (void)PinProgramFile();
  RestrictDllSearchToSystem();
  return CSetupApp::Instance().InitInstance();
}
