// The example product's tool: a small window that shows the product's name and closes on
// WM_CLOSE. "/RunMode AutoRun" starts it hidden, as an autorun entry would.
#include <windows.h>

#include <cwchar>

static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      DrawTextW(dc, L"Ferrow U-Key User Tool", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmdLine, int show) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = L"FerrowToolWindow";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(wc.lpszClassName, L"Ferrow U-Key User Tool", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 360, 160, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  // The match is a case-sensitive substring search, so "/RunMode autorun" still shows the window.
  const bool autorun = cmdLine && wcsstr(cmdLine, L"AutoRun") != nullptr;
  ShowWindow(hwnd, autorun ? SW_HIDE : show);
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT but -1 on an error; testing for > 0 ends the loop in both
  // cases.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
