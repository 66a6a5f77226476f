// quillon-helper: gui
// A program with one hidden top-level window. It ends with exit code 0x51 when the window is asked
// to close (WM_CLOSE), or ignores the request when started with "ignore". Either way it gives up
// after a minute with exit code 0x7E, so that a failed test leaves nothing running.
#include <windows.h>

#include <cwchar>

static bool g_ignoreClose = false;

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (!g_ignoreClose) DestroyWindow(window);
      return 0;
    case WM_DESTROY: PostQuitMessage(0x51); return 0;
    case WM_TIMER: PostQuitMessage(0x7E); return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  g_ignoreClose = commandLine && wcsstr(commandLine, L"ignore");
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"QuillonCloseOnRequest";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(L"QuillonCloseOnRequest", L"Close on request", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                              nullptr, nullptr, instance, nullptr);
  if (!window) return 3;
  SetTimer(window, 1, 60000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return (int)message.wParam;
}
