// Drives the setup dialog of another process for tests: finds the dialog, reads its controls,
// presses buttons and keys, closes it, answers message boxes and waits for the process to end.
// Prints one "key=value" line per fact (UTF-8; line breaks in texts as \n).
//
// usage: DlgDriver [--timeout MS] TARGET COMMAND [ARGS] [COMMAND [ARGS]]...
//   TARGET          a process id, or an image name (the newest process of that name; one "*"
//                   in it stands for any text, as in Uninstallation_*.exe)
//   find            wait until the dialog exists (visible or not)
//   wait            wait until the dialog exists and is visible
//   state           caption, texts, visibility, enabled and tab-stop state of 1001 to 1005, the
//                   bar, focus
//   rects           the dialog's window rectangle on the screen (window_rect=l,t,r,b), its client
//                   size (client=WxH) and place on the screen (client_rect), each control's rectangle in client coordinates
//                   (rect_ID=l,t,r,b) and the controls not wholly inside the client area
//                   (outside=ID,ID...; empty when all are inside)
//   wait-for K=V    wait until the state fact K has the value V
//   click ID        BM_CLICK on the control ID
//   command ID      send WM_COMMAND (ID, BN_CLICKED) to the dialog, as a click on a disabled button would
//   key enter|escape focus|dialog   post WM_KEYDOWN/WM_KEYUP to the focused control or the dialog
//   close           send WM_CLOSE to the dialog
//   msgbox yes|no|ok|none   wait for a message box of the process, print it, press the button
//   no-msgbox MS    check that no message box appears within MS milliseconds
//   wait-gone       wait until the dialog window is gone
//   wait-exit       wait until the process ends and print its exit code
//   watch MS        until the process ends (or MS pass) look at its top-level windows every few
//                   milliseconds; prints whether the process had any (watch_window_seen), whether
//                   the setup dialog was among them (watch_dialog_seen), whether any was ever
//                   visible (watch_visible_seen, with the caption of the first one) and the exit
//                   code
//   sleep MS
// Exit code 0 when every command succeeded; 1 with an "error=" line at the first failure; 2 for
// a usage error.
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kFinishButton = 1005;  // only the setup dialog has it
constexpr int kProgressBar = 1008;
constexpr int kMessageBoxText = 0xFFFF;

DWORD g_timeoutMs = 30000;
DWORD g_pid = 0;
// The target, opened as soon as it is found: a program that ends at once after a pressed button
// (the usage box) must still give its exit code to a later wait-exit.
HANDLE g_process = nullptr;
HWND g_dialog = nullptr;

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

void Fact(const char* key, const std::string& value) {
  printf("%s=%s\n", key, value.c_str());
  fflush(stdout);
}
void Fact(const char* key, long value) { Fact(key, std::to_string(value)); }

int Fail(const std::string& why) {
  Fact("error", why);
  return 1;
}

std::wstring WindowText(HWND hwnd) {
  wchar_t buffer[2048] = {};
  // WM_GETTEXT works across processes (the system copies the text).
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, nullptr);
  return buffer;
}

bool IsDialogClass(HWND hwnd) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  return wcscmp(cls, L"#32770") == 0;
}

struct Search {
  bool setupDialog;  // true: the setup dialog; false: a message box (any other dialog)
  HWND found;
};

BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != g_pid || !IsDialogClass(hwnd)) return TRUE;
  const bool isSetup = GetDlgItem(hwnd, kFinishButton) != nullptr;
  if (isSetup != s->setupDialog) return TRUE;
  if (!s->setupDialog && !IsWindowVisible(hwnd)) return TRUE;
  s->found = hwnd;
  return FALSE;
}

HWND FindDialog(bool setupDialog) {
  Search s = {setupDialog, nullptr};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Polls until done() is true or the timeout passes.
template <class F>
bool Poll(DWORD timeoutMs, F done) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(50);
  }
}

bool NeedDialog(bool visible) {
  if (g_dialog && IsWindow(g_dialog) && (!visible || IsWindowVisible(g_dialog))) return true;
  return Poll(g_timeoutMs, [&] {
    g_dialog = FindDialog(true);
    return g_dialog && (!visible || IsWindowVisible(g_dialog));
  });
}

// Case-insensitive match of name against pattern, where one "*" in pattern stands for any text.
bool NameMatches(const wchar_t* name, const wchar_t* pattern) {
  const wchar_t* star = wcschr(pattern, L'*');
  if (!star) return _wcsicmp(name, pattern) == 0;
  const size_t head = star - pattern, tail = wcslen(star + 1), length = wcslen(name);
  return length >= head + tail && _wcsnicmp(name, pattern, head) == 0 && _wcsicmp(name + length - tail, star + 1) == 0;
}

DWORD ResolveTarget(const wchar_t* target) {
  wchar_t* end = nullptr;
  const unsigned long id = wcstoul(target, &end, 10);
  if (end && *end == 0 && id) return id;
  // By image name: the most recently started process of that name, waiting for one to appear.
  DWORD found = 0;
  Poll(g_timeoutMs, [&] {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    ULONGLONG newest = 0;
    PROCESSENTRY32W e = {sizeof e};
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
      if (!NameMatches(e.szExeFile, target)) continue;
      ULONGLONG started = 1;
      if (HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID)) {
        FILETIME created, exited, kernel, user;
        if (GetProcessTimes(p, &created, &exited, &kernel, &user))
          started = ((ULONGLONG)created.dwHighDateTime << 32) | created.dwLowDateTime;
        CloseHandle(p);
      }
      if (!found || started >= newest) {
        found = e.th32ProcessID;
        newest = started;
      }
    }
    CloseHandle(snap);
    return found != 0;
  });
  return found;
}

// The facts of the setup dialog, in printing order.
std::vector<std::pair<std::string, std::string>> DialogFacts(HWND dlg) {
  std::vector<std::pair<std::string, std::string>> facts;
  auto add = [&](const std::string& k, const std::string& v) { facts.emplace_back(k, v); };
  add("window_visible", std::to_string(IsWindowVisible(dlg) ? 1 : 0));
  add("caption", Utf8(WindowText(dlg)));
  RECT rc = {};
  GetWindowRect(dlg, &rc);
  add("window_width", std::to_string(rc.right - rc.left));
  add("window_height", std::to_string(rc.bottom - rc.top));
  const LONG_PTR ex = GetWindowLongPtrW(dlg, GWL_EXSTYLE);
  add("appwindow", std::to_string((ex & WS_EX_APPWINDOW) ? 1 : 0));
  add("toolwindow", std::to_string((ex & WS_EX_TOOLWINDOW) ? 1 : 0));
  for (int id = 1001; id <= 1005; ++id) {
    HWND c = GetDlgItem(dlg, id);
    const std::string n = std::to_string(id);
    add("text_" + n, c ? Utf8(WindowText(c)) : "");
    add("visible_" + n, std::to_string(c && IsWindowVisible(c) ? 1 : 0));
    add("enabled_" + n, std::to_string(c && IsWindowEnabled(c) ? 1 : 0));
    add("tabstop_" + n, std::to_string(c && (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) ? 1 : 0));
  }
  HWND bar = GetDlgItem(dlg, kProgressBar);
  add("progress_visible", std::to_string(bar && IsWindowVisible(bar) ? 1 : 0));
  DWORD_PTR pos = 0, hi = 0;
  if (bar) {
    SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &pos);
    SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 5000, &hi);
  }
  add("progress_pos", std::to_string((long)pos));
  add("progress_high", std::to_string((long)hi));
  GUITHREADINFO gui = {sizeof gui};
  const DWORD thread = GetWindowThreadProcessId(dlg, nullptr);
  const int focus = GetGUIThreadInfo(thread, &gui) && gui.hwndFocus ? GetDlgCtrlID(gui.hwndFocus) : 0;
  add("focus_id", std::to_string(focus));
  return facts;
}

int CmdState() {
  if (!NeedDialog(false)) return Fail("no dialog");
  for (const auto& f : DialogFacts(g_dialog)) Fact(f.first.c_str(), f.second);
  return 0;
}

BOOL CALLBACK CollectControl(HWND child, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
  return TRUE;
}

int CmdRects() {
  if (!NeedDialog(false)) return Fail("no dialog");
  RECT window = {}, client = {};
  GetWindowRect(g_dialog, &window);
  GetClientRect(g_dialog, &client);
  auto text = [](const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  Fact("window_rect", text(window));
  Fact("client", std::to_string(client.right) + "x" + std::to_string(client.bottom));
  RECT onScreen = client;
  MapWindowPoints(g_dialog, nullptr, reinterpret_cast<POINT*>(&onScreen), 2);
  Fact("client_rect", text(onScreen));
  std::vector<HWND> children;
  EnumChildWindows(g_dialog, CollectControl, reinterpret_cast<LPARAM>(&children));
  std::string outside;
  for (HWND c : children) {
    if (GetParent(c) != g_dialog) continue;
    RECT r = {};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, g_dialog, reinterpret_cast<POINT*>(&r), 2);
    const std::string id = std::to_string(GetDlgCtrlID(c));
    Fact(("rect_" + id).c_str(), text(r));
    if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom)
      outside += (outside.empty() ? "" : ",") + id;
  }
  Fact("outside", outside);
  return 0;
}

int CmdWaitFor(const std::wstring& condition) {
  const size_t eq = condition.find(L'=');
  if (eq == std::wstring::npos) return Fail("wait-for needs KEY=VALUE");
  const std::string key = Utf8(condition.substr(0, eq)), value = Utf8(condition.substr(eq + 1));
  if (!NeedDialog(false)) return Fail("no dialog");
  std::string last;
  const bool ok = Poll(g_timeoutMs, [&] {
    if (!IsWindow(g_dialog)) return false;
    for (const auto& f : DialogFacts(g_dialog)) {
      if (f.first == key) {
        last = f.second;
        return last == value;
      }
    }
    return false;
  });
  if (!ok) return Fail("timeout waiting for " + key + "=" + value + " (last " + last + ")");
  Fact(key.c_str(), value);
  return 0;
}

int CmdClick(int id) {
  if (!NeedDialog(false)) return Fail("no dialog");
  HWND c = GetDlgItem(g_dialog, id);
  if (!c) return Fail("no control " + std::to_string(id));
  // Sent, so the handler has run when this returns.
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(c, BM_CLICK, 0, 0, SMTO_NORMAL, g_timeoutMs, &r)) return Fail("BM_CLICK timed out");
  Fact("clicked", id);
  return 0;
}

int CmdCommand(int id) {
  if (!NeedDialog(false)) return Fail("no dialog");
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(g_dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(GetDlgItem(g_dialog, id)), SMTO_NORMAL, g_timeoutMs, &r))
    return Fail("WM_COMMAND timed out");
  Fact("command", id);
  return 0;
}

int CmdKey(const std::wstring& name, const std::wstring& target) {
  if (!NeedDialog(false)) return Fail("no dialog");
  UINT vk = 0;
  if (name == L"enter")
    vk = VK_RETURN;
  else if (name == L"escape")
    vk = VK_ESCAPE;
  else
    return Fail("unknown key");
  HWND to = g_dialog;
  if (target == L"focus") {
    GUITHREADINFO gui = {sizeof gui};
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(g_dialog, nullptr), &gui) || !gui.hwndFocus)
      return Fail("no focused control");
    to = gui.hwndFocus;
  } else if (target != L"dialog") {
    return Fail("key target is focus or dialog");
  }
  const UINT scan = MapVirtualKeyW(vk, 0);
  PostMessageW(to, WM_KEYDOWN, vk, 1 | (scan << 16));
  PostMessageW(to, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
  Fact("key_target_id", to == g_dialog ? 0 : GetDlgCtrlID(to));
  return 0;
}

int CmdClose() {
  if (!NeedDialog(false)) return Fail("no dialog");
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(g_dialog, WM_CLOSE, 0, 0, SMTO_NORMAL, g_timeoutMs, &r)) return Fail("WM_CLOSE timed out");
  Fact("closed", 1);
  return 0;
}

BOOL CALLBACK CollectButtons(HWND child, LPARAM param) {
  auto* names = reinterpret_cast<std::string*>(param);
  wchar_t cls[32] = {};
  GetClassNameW(child, cls, 32);
  if (_wcsicmp(cls, L"Button") != 0) return TRUE;
  const int id = GetDlgCtrlID(child);
  const char* n = id == IDOK ? "ok" : id == IDYES ? "yes" : id == IDNO ? "no" : id == IDCANCEL ? "cancel" : nullptr;
  if (n) {
    if (!names->empty()) *names += ",";
    *names += n;
  }
  return TRUE;
}

int CmdMessageBox(const std::wstring& answer) {
  HWND box = nullptr;
  if (!Poll(g_timeoutMs, [&] { return (box = FindDialog(false)) != nullptr; })) return Fail("no message box");
  Fact("msgbox_caption", Utf8(WindowText(box)));
  HWND text = GetDlgItem(box, kMessageBoxText);
  Fact("msgbox_text", text ? Utf8(WindowText(text)) : "");
  std::string buttons;
  EnumChildWindows(box, CollectButtons, reinterpret_cast<LPARAM>(&buttons));
  Fact("msgbox_buttons", buttons);
  Fact("msgbox_topmost", (GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
  Fact("msgbox_owned", GetWindow(box, GW_OWNER) != nullptr ? 1 : 0);
  int id = 0;
  if (answer == L"yes")
    id = IDYES;
  else if (answer == L"no")
    id = IDNO;
  else if (answer == L"ok")
    id = IDOK;
  else if (answer == L"none")
    return 0;
  else
    return Fail("unknown answer");
  HWND button = GetDlgItem(box, id);
  if (!button) return Fail("message box has no such button");
  // Posted: the box ends inside its own loop, which may not return to a sent message at once.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  if (!Poll(g_timeoutMs, [&] { return !IsWindow(box); })) return Fail("message box stayed");
  Fact("msgbox_answered", Utf8(answer));
  return 0;
}

int CmdNoMessageBox(DWORD ms) {
  HWND box = nullptr;
  if (Poll(ms, [&] { return (box = FindDialog(false)) != nullptr; })) {
    Fact("msgbox_caption", Utf8(WindowText(box)));
    return Fail("a message box appeared");
  }
  Fact("msgbox", 0);
  return 0;
}

int CmdWaitGone() {
  if (!Poll(g_timeoutMs, [&] { return FindDialog(true) == nullptr; })) return Fail("dialog still there");
  g_dialog = nullptr;
  Fact("dialog_gone", 1);
  return 0;
}

int CmdWaitExit() {
  if (!g_process) return Fail("cannot open process");
  const DWORD w = WaitForSingleObject(g_process, g_timeoutMs);
  DWORD code = 0;
  GetExitCodeProcess(g_process, &code);
  if (w != WAIT_OBJECT_0) return Fail("process still running");
  Fact("exit_code", (long)code);
  return 0;
}

struct Watch {
  bool windowSeen = false;
  bool dialogSeen = false;
  bool visibleSeen = false;
  std::string visibleCaption;
};

BOOL CALLBACK WatchWindow(HWND hwnd, LPARAM param) {
  auto* w = reinterpret_cast<Watch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != g_pid) return TRUE;
  w->windowSeen = true;
  if (IsWindowVisible(hwnd) && !w->visibleSeen) {
    w->visibleSeen = true;
    w->visibleCaption = Utf8(WindowText(hwnd));
  }
  if (IsDialogClass(hwnd) && GetDlgItem(hwnd, kFinishButton)) w->dialogSeen = true;
  return TRUE;
}

int CmdWatch(DWORD ms) {
  HANDLE process = g_process;
  if (!process) return Fail("cannot open process");
  Watch w;
  const DWORD start = GetTickCount();
  bool exited = false;
  for (;;) {
    EnumWindows(WatchWindow, reinterpret_cast<LPARAM>(&w));
    if (WaitForSingleObject(process, 5) == WAIT_OBJECT_0) {
      exited = true;
      break;
    }
    if (GetTickCount() - start >= ms) break;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  Fact("watch_window_seen", w.windowSeen ? 1 : 0);
  Fact("watch_dialog_seen", w.dialogSeen ? 1 : 0);
  Fact("watch_visible_seen", w.visibleSeen ? 1 : 0);
  Fact("watch_visible_caption", w.visibleCaption);
  if (!exited) return Fail("process still running");
  Fact("exit_code", (long)code);
  return 0;
}

int Usage() {
  fprintf(stderr, "usage: DlgDriver [--timeout MS] TARGET COMMAND [ARGS]...\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int i = 1;
  if (i + 1 < argc && wcscmp(argv[i], L"--timeout") == 0) {
    g_timeoutMs = wcstoul(argv[i + 1], nullptr, 10);
    i += 2;
  }
  if (i >= argc) return Usage();
  g_pid = ResolveTarget(argv[i++]);
  if (!g_pid) return Fail("no such process");
  g_process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, g_pid);  // closed at exit
  Fact("pid", (long)g_pid);

  while (i < argc) {
    const std::wstring cmd = argv[i++];
    auto arg = [&](std::wstring* out) {
      if (i >= argc) return false;
      *out = argv[i++];
      return true;
    };
    std::wstring a, b;
    int r = 0;
    if (cmd == L"find")
      r = NeedDialog(false) ? 0 : Fail("no dialog");
    else if (cmd == L"wait")
      r = NeedDialog(true) ? 0 : Fail("no visible dialog");
    else if (cmd == L"state")
      r = CmdState();
    else if (cmd == L"rects")
      r = CmdRects();
    else if (cmd == L"wait-for")
      r = arg(&a) ? CmdWaitFor(a) : Usage();
    else if (cmd == L"click")
      r = arg(&a) ? CmdClick(_wtoi(a.c_str())) : Usage();
    else if (cmd == L"command")
      r = arg(&a) ? CmdCommand(_wtoi(a.c_str())) : Usage();
    else if (cmd == L"key")
      r = arg(&a) && arg(&b) ? CmdKey(a, b) : Usage();
    else if (cmd == L"close")
      r = CmdClose();
    else if (cmd == L"msgbox")
      r = arg(&a) ? CmdMessageBox(a) : Usage();
    else if (cmd == L"no-msgbox")
      r = arg(&a) ? CmdNoMessageBox(wcstoul(a.c_str(), nullptr, 10)) : Usage();
    else if (cmd == L"wait-gone")
      r = CmdWaitGone();
    else if (cmd == L"wait-exit")
      r = CmdWaitExit();
    else if (cmd == L"watch")
      r = arg(&a) ? CmdWatch(wcstoul(a.c_str(), nullptr, 10)) : Usage();
    else if (cmd == L"sleep")
      r = arg(&a) ? (Sleep(wcstoul(a.c_str(), nullptr, 10)), 0) : Usage();
    else
      r = Usage();
    if (r != 0) return r;
    if (cmd == L"find" || cmd == L"wait") {
      char h[32];
      snprintf(h, sizeof h, "%p", (void*)g_dialog);
      Fact("dialog", h);
    }
  }
  return 0;
}
