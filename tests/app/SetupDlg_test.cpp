// quillon-test: prefixes=64,32 serial timeout=400
// The setup dialog with a real window: the template and images, the two faces, the bar during a
// four-action run, the failure rules, the keys, closing while actions run, Finish with its group,
// Cancel, the newer-version, second-instance and administrator boxes (the last in a child with
// a restricted token), silent installation and uninstallation, and the progress callback's
// clean-up of the application-data folder and of an earlier version's shortcut and menu folder.
// Engines load a script of the test's own and make fake actions; the dialog runs on a thread of
// the test, message boxes are answered by DlgDriver.exe.
// Serial: the tests use the product's real registry entry and the application-data folder.
#include "app/SetupDlg.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/ActionFactory.h"
#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"
#include "app/SetupApp.h"
#include "app/resource.h"
#include "engine/KeyValueBlock.h"
#include "engine/SetupEngine.h"
#include "tests/support/TestSupport.h"

using qtest::ScratchDir;

namespace {

// ---------------------------------------------------------------------------------------------
// Fake actions: Describe gives the "Desc" attribute, Execute logs "<tag>:<Id>", waits for the
// gate when "Gate" is set, and returns "Result". Both note where the bar stands when they run.

struct Observed {
  std::mutex lock;
  std::vector<std::string> executed;
  std::vector<int> positions;  // the bar's position at each Describe and Execute
  std::vector<int> barShown;
  std::atomic<int> visibleWhileRunning{0};
  std::atomic<HWND> dialog{nullptr};
  std::atomic<DWORD> actionThread{0};  // the thread of the last Execute
  // A manual-reset event: once a test sets it, it stays open for later waits too, until Reset
  // closes it again.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Set by a gated action just before it waits, so a test knows that the run really stands inside
  // Execute and not merely that Install was pressed.
  HANDLE gateReached = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  void Reset() {
    std::lock_guard<std::mutex> g(lock);
    executed.clear();
    positions.clear();
    barShown.clear();
    visibleWhileRunning = 0;
    dialog = nullptr;
    actionThread = 0;
    ResetEvent(gate);
    ResetEvent(gateReached);
  }
  void NoteBar() {
    HWND d = dialog.load();
    HWND bar = d ? GetDlgItem(d, IDC_PROGRESS) : nullptr;
    std::lock_guard<std::mutex> g(lock);
    positions.push_back(bar ? (int)SendMessageW(bar, PBM_GETPOS, 0, 0) : -1);
    barShown.push_back(bar && IsWindowVisible(bar) ? 1 : 0);
  }
  std::vector<std::string> Executed() {
    std::lock_guard<std::mutex> g(lock);
    return executed;
  }
};
// One record for the whole process, used by the fake actions and both factories. Two dialogs with
// fake actions running at the same time would mix their entries, so tests run them one after
// another.
Observed g_seen;

class CFakeAction : public CSetupAction {
 public:
  explicit CFakeAction(CScriptNode* e) : CSetupAction(e) {}
  uint32_t ReadAttributes(int32_t) override { return 0; }
  uint32_t Describe(CScriptNode*, CActionContext*, CCodePageString& text) override {
    g_seen.NoteBar();
    text.Clear();
    (void)m_element->GetAttribute("Desc", text);  // absent: no text
    return 0;
  }
  uint32_t Execute(CActionContext*) override {
    g_seen.NoteBar();
    g_seen.actionThread = GetCurrentThreadId();
    CCodePageString id;
    (void)m_element->GetAttribute("Id", id);  // absent: an empty id
    {
      std::lock_guard<std::mutex> g(g_seen.lock);
      g_seen.executed.push_back(std::string(m_element->GetName()) + ":" + id.A());
    }
    HWND d = g_seen.dialog.load();
    if (d && IsWindowVisible(d)) ++g_seen.visibleWhileRunning;
    if (m_element->GetIntAttribute("Gate", 0)) {
      SetEvent(g_seen.gateReached);
      WaitForSingleObject(g_seen.gate, 30000);
    }
    return (uint32_t)m_element->GetIntAttribute("Result", 0);
  }
};

// Makes a fake for every element except "NoSuchAction".
class CFakeFactory : public CActionFactory {
 public:
  CSetupAction* Create(CScriptNode* node) override {
    // A null result stands for an element that no action belongs to. The failure-rule test puts
    // such an element second in its group and expects the run to stop there with a failure.
    if (!node || strcmp(node->GetName(), "NoSuchAction") == 0) return nullptr;
    return new CFakeAction(node);
  }
};

// ---------------------------------------------------------------------------------------------
// The test's script: string table (English texts), description templates and the four groups.

std::map<std::string, std::string> DefaultStrings() {
  // The keys must be spelled exactly as the dialog looks them up, unusual spellings included.
  // Leaving out the Finish caption's key, for instance, makes the dialog end with kPackageFailed,
  // as one of the tests below shows.
  return {
      {"IDS_MAIN_UI_INSTALL_TITLE", "Demo Setup"},
      {"IDS_MAIN_UI_UNINSTALL_TITLE", "Demo Uninstall"},
      {"IDS_WELCOME_INSTALL", "Welcome to the Demo setup."},
      {"IDS_WELCOME_UNINSTALL", "Demo will be removed."},
      {"IDS_BTN_INSTALL", "Install"},
      {"IDS_BTN_UNINSTALL", "Uninstall"},
      {"IDS_BTN_CANCEL", "Cancel"},
      {"IDS_BTN_FININSH", "Finish"},
      {"IDS_TIP_INSTALLING_PRODUCT", "Installing Demo..."},
      {"IDS_TIP_UNINSTALLING_PRODUCT", "Removing Demo..."},
      {"IDS_INSTALL_OK", "Demo is installed."},
      {"IDS_INSTALL_FAILED", "Demo could not be installed."},
      {"IDS_UNINSTALL_OK", "Demo is removed."},
      {"IDS_UNINSTALL_FAILED", "Demo could not be removed."},
      {"IDS_INSTAL_HIGHER_WARNING", "A newer Demo is installed. Go on?"},
      {"IDS_INSTANCE_EXISTED", "Demo setup is already running."},
  };
}

struct Script {
  std::string productCode = "{QDLG-TEST}";
  std::map<std::string, std::string> strings = DefaultStrings();
  std::string insall = R"(<File Id="1"/><File Id="2"/>)";
  std::string installFinish = R"(<StartProcess Id="f1"/>)";
  std::string uninstall = R"(<DelFile Id="u1"/><DelDir Id="u2"/>)";
  std::string uninstallFinish = R"(<StartProcess Id="uf1"/>)";

  std::string Text() const {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Config name=\"InstallConfig\">\n"
        "<SetupInfo><ProductCode>" +
        productCode +
        "</ProductCode><ProductName>Demo</ProductName>"
        "<Publisher>Quillon tests</Publisher><Version>1.0.0.0</Version>"
        "<InstallDir>C:\\QuillonDemo</InstallDir></SetupInfo>\n<CustomString>\n";
    for (const auto& kv : strings) s += "<" + kv.first + "><en_us>" + kv.second + "</en_us></" + kv.first + ">\n";
    s += "</CustomString>\n<ActionDescString><File><en_us>Copy</en_us></File></ActionDescString>\n";
    s += "<Action name=\"Insall\">" + insall + "</Action>\n";
    s += "<Action name=\"Install Finish\">" + installFinish + "</Action>\n";
    s += "<Action name=\"Uninstall\">" + uninstall + "</Action>\n";
    s += "<Action name=\"Uninstall Finish\">" + uninstallFinish + "</Action>\n</Config>\n";
    return s;
  }
};

std::string Ansi(const std::wstring& w) {
  // Twice Q_PATH bytes leave room for code pages that need two bytes per character. The length -1
  // converts the terminator as well, so buf can be returned as a C string.
  char buf[Q_PATH * 2] = {};
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, sizeof buf, nullptr, nullptr);
  return buf;
}

std::wstring Text(HWND hwnd) {
  wchar_t buf[1024] = {};
  // For a window of this process GetWindowText sends a message to the window's thread. That thread
  // must therefore be handling messages, or the call does not return. Longer texts are cut to 1023
  // characters.
  GetWindowTextW(hwnd, buf, 1024);
  return buf;
}

// Asks done() first and looks at the clock afterwards, so a condition that already holds returns
// without sleeping. done() runs on the caller's thread about every 20 ms and may have side
// effects, which Start uses to record the window.
template <class F>
bool WaitUntil(F done, DWORD ms = 15000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    // The unsigned difference stays right when the tick count wraps: from a start of 0xFFFFFFF0 to
    // a count of 0x10 it gives 32 ms.
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
  return true;
}

// Runs a program and returns what it printed.
std::string RunCapture(const std::wstring& commandLine, DWORD timeoutMs = 60000) {
  // Makes both pipe ends inheritable, because the child needs the write end as its output. The
  // read end is taken out again two steps below, so the child does not get a handle to it.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return "";
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {sizeof si};
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, so it gets a writable, zero-terminated copy
  // and not the caller's constant string.
  std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back(0);
  const BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // Must come before the read loop. While this process still holds a write end, ReadFile would not
  // report the end of the pipe after the child has gone, and the loop would not finish.
  CloseHandle(writeEnd);
  std::string out;
  if (started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    WaitForSingleObject(pi.hProcess, timeoutMs);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return out;
}

// The value of key in DlgDriver output ("" when absent).
std::string Fact(const std::string& output, const std::string& key) {
  std::string value;
  size_t at = 0;
  while ((at = output.find(key + "=", at)) != std::string::npos) {
    if (at == 0 || output[at - 1] == '\n') {
      const size_t end = output.find_first_of("\r\n", at);
      value =
          output.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
    }
    at += key.size();
  }
  return value;
}

// DlgDriver.exe against this process, in the background while the dialog thread waits in a box.
std::future<std::string> DriveAsync(const std::wstring& commands) {
  // The driver finds its windows by this process's id, so it can answer a box of whichever dialog
  // or callback is active. Callers start it before the step that opens the box, since that step
  // may block until the box is answered.
  const std::wstring cmd = L"\"" + qtest::BinDir() + L"\\DlgDriver.exe\" --timeout 15000 " +
                           std::to_wstring(GetCurrentProcessId()) + L" " + commands;
  // The future of std::async waits in its destructor until the task has ended. Callers must keep
  // it in a variable: as a discarded temporary it would wait for the driver here, before the box
  // could be opened.
  return std::async(std::launch::async, [cmd] { return RunCapture(cmd); });
}

const wchar_t kBuiltInCode[] = L"{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}";
// Another product's code, for the behaviours that are the built-in product's alone.
const wchar_t kOtherCode[] = L"{QDLG-OTHER-PRODUCT}";

// A product's registry entry (the 32-bit view; the built-in product's by default), removed before
// and after.
class ProductEntry {
 public:
  explicit ProductEntry(const wchar_t* code = kBuiltInCode)
      : m_key(std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + code) {
    Remove();
  }
  ~ProductEntry() { Remove(); }
  void Set(const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(0, RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                 nullptr, &key, nullptr));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   (DWORD)((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

 private:
  void Remove() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, m_key.c_str(), KEY_WOW64_32KEY, 0); }
  std::wstring m_key;
};

// The buttons' and the bar's state: "on" (shown, enabled), "off" (shown, disabled), "hidden" or
// "hidden-off".
std::string Controls(HWND dlg) {
  const struct {
    int id;
    const char* name;
  } controls[] = {{IDC_BTN_INSTALL, "install"},
                  {IDC_BTN_UNINSTALL, "uninstall"},
                  {IDC_BTN_CANCEL, "cancel"},
                  {IDC_BTN_FINISH, "finish"},
                  {IDC_PROGRESS, "bar"}};
  std::string out;
  for (const auto& c : controls) {
    HWND h = GetDlgItem(dlg, c.id);
    const bool shown = h && IsWindowVisible(h), enabled = h && IsWindowEnabled(h);
    if (!out.empty()) out += " ";
    out += std::string(c.name) + ":" + (shown ? (enabled ? "on" : "off") : (enabled ? "hidden" : "hidden-off"));
  }
  return out;
}

// Counts, on a thread of its own, how often the dialog's window was seen visible.
class VisibilityWatch {
 public:
  // The thread uses the dialog by reference, so the dialog must outlive the watch. Tests declare
  // the watch after the dialog, or stop it before the dialog is replaced.
  explicit VisibilityWatch(const CSetupDlg& dialog)
      : m_thread([this, &dialog] {
          while (!m_stop) {
            // Takes a sample every 5 ms. The count is a number of samples and not of appearances,
            // so tests compare it with 0 and nothing else.
            HWND h = dialog.Window();
            if (h && IsWindowVisible(h)) ++m_visible;
            Sleep(5);
          }
        }) {}
  ~VisibilityWatch() { Stop(); }
  // Stops watching; the number of times the window was seen visible.
  int Stop() {
    // May be called twice, as happens when a test calls it and the destructor follows: the second
    // call finds the thread joined and returns the same count. The count is final because it is
    // read after the join.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_visible;
  }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_visible{0};
  // Must stay the last member. The thread starts inside the constructor's initializer list and
  // uses m_stop and m_visible at once, so both have to be initialized before it.
  std::thread m_thread;
};

// ---------------------------------------------------------------------------------------------

class SetupDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { g_seen.Reset(); }
  // Does its work when a test left early on a failed assertion, with the dialog still running;
  // after Outcome the thread is no longer joinable. The loop is told to quit and the gate is
  // opened before the join, because Run waits for a running action and would otherwise sit out the
  // gate's timeout.
  void TearDown() override {
    if (m_thread.joinable()) {
      if (HWND h = m_dialog ? m_dialog->Window() : nullptr) PostMessageW(h, WM_QUIT, 0, 0);
      SetEvent(g_seen.gate);
      m_thread.join();
    }
  }

  // An engine for the script in the command line's run mode, with fake actions. productCode
  // names the instance mutex and the registry entry of the installed-state check.
  std::unique_ptr<CSetupEngine> MakeEngine(Script script, const wchar_t* commandLine,
                                           const char* productCode = nullptr) {
    // Makes a code such as {QDLG-4711-1} from the process id and a counter, so engines in one
    // test, or in two test processes, do not meet at the same instance mutex. Tests about a second
    // instance or an installed version pass a fixed code instead.
    char code[64];
    snprintf(code, sizeof code, "{QDLG-%lu-%d}", GetCurrentProcessId(), ++m_counter);
    script.productCode = productCode ? productCode : code;
    // The path is the same for each engine of a test, so a later call overwrites the file. That
    // works because the script is loaded right here, before MakeEngine returns.
    const std::wstring path = m_dir / L"SetupScript.xml";
    EXPECT_TRUE(qtest::WriteFileBytes(path, script.Text()));
    const std::wstring program = m_dir / L"setup.exe";
    qtest::WriteFileBytes(program, "not a program");
    std::unique_ptr<CSetupEngine> e(new CSetupEngine());
    int32_t relaunched = 0;
    EXPECT_TRUE(e->HandleCmdLine(commandLine, program.c_str(), &relaunched));
    EXPECT_RESULT(0, e->Script().LoadFile(Ansi(path).c_str()));
    e->Script().SetLanguage(1);
    e->Script().DefineBuiltins(Ansi(m_dir.Path()).c_str());
    EXPECT_RESULT(0, e->Script().Expand());
    e->Context().productCode.AssignAnsi(script.productCode.c_str());
    e->Context().productName.AssignAnsi("Demo");
    e->Context().version = ProductVersion{1, 0, 0, 0};
    // Swapped in before a dialog gets the engine. Otherwise the script's File, DelFile and
    // StartProcess elements would be carried out by the product's own actions.
    e->ReplaceFactoryForTest(new CFakeFactory());
    return e;
  }

  // Starts the dialog on a thread of its own.
  void Start(CSetupEngine* engine) {
    m_dialog.reset(new CSetupDlg(engine));
    m_dialog->SkipPackageLoadForTest();
    std::promise<DialogOutcome> done;
    m_outcome = done.get_future();
    CSetupDlg* dlg = m_dialog.get();
    m_dialogThread = 0;
    m_thread = std::thread([this, dlg, p = std::move(done)]() mutable {
      m_dialogThread = GetCurrentThreadId();
      p.set_value(dlg->Run());
    });
    WaitUntil([&] { return (g_seen.dialog = m_dialog->Window()) != nullptr || Ended(); }, 10000);
  }
  // Starts the dialog and waits until it shows.
  HWND StartVisible(CSetupEngine* engine) {
    Start(engine);
    EXPECT_TRUE(WaitUntil([&] {
      HWND h = m_dialog->Window();
      return h && IsWindowVisible(h);
    })) << "not shown";
    return m_dialog->Window();
  }
  // Shows the install face for group, whose first action waits at the gate, presses Install and
  // waits until that action runs.
  HWND StartHeldRun(const char* group) {
    Script s;
    s.insall = group;
    m_engine = MakeEngine(s, L"setup.exe");
    HWND dlg = StartVisible(m_engine.get());
    Click(dlg, IDC_BTN_INSTALL);
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(g_seen.gateReached, 15000));
    return dlg;
  }
  bool Ended() { return m_outcome.valid() && m_outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // The outcome once Run has returned.
  DialogOutcome Outcome(int seconds = 20) {
    EXPECT_EQ(std::future_status::ready, m_outcome.wait_for(std::chrono::seconds(seconds))) << "dialog did not end";
    if (!Ended()) return DialogOutcome::kFailed;
    m_thread.join();
    return m_outcome.get();
  }
  static HWND Item(HWND dlg, int id) { return GetDlgItem(dlg, id); }
  static bool Shown(HWND dlg, int id) { return IsWindowVisible(GetDlgItem(dlg, id)) != FALSE; }
  static void Click(HWND dlg, int id) { SendMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }
  // The worker has shown the result and ended its run.
  bool WaitDone(HWND dlg) {
    return WaitUntil([&] { return CSetupDlg::RunState() == kRunFinished && Shown(dlg, IDC_BTN_FINISH); });
  }

  ScratchDir m_dir{L"qdlg"};
  int m_counter = 0;
  std::unique_ptr<CSetupEngine> m_engine;
  std::unique_ptr<CSetupDlg> m_dialog;
  std::thread m_thread;
  std::atomic<DWORD> m_dialogThread{0};  // the thread that runs the dialog
  std::future<DialogOutcome> m_outcome;
};

// ---------------------------------------------------------------------------------------------

// Reads a little-endian value of T at offset and advances.
template <class T>
T Take(const uint8_t*& p) {
  // Copies the bytes because fields in a resource need not be aligned for their type. p is passed
  // by reference and moves on, so the calls must follow the order of the fields exactly, and a
  // value that is not needed still has to be taken.
  T v;
  memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}
// The terminating zero is consumed too, so p stands at the next field afterwards. An empty string
// therefore takes 2 bytes.
std::wstring TakeString(const uint8_t*& p) {
  std::wstring s;
  for (wchar_t c; (c = Take<wchar_t>(p)) != 0;) s += c;
  return s;
}
// A name-or-ordinal field: the ordinal as "#n".
std::wstring TakeSzOrOrd(const uint8_t*& p) {
  // The first word decides. The bytes FF FF 85 00 give "#133", since 0x85 is 133. Another first
  // word is already the first character of a name, or its terminator, so p goes back 2 bytes
  // before the string is read.
  const uint16_t first = Take<uint16_t>(p);
  if (first == 0xFFFF) return L"#" + std::to_wstring(Take<uint16_t>(p));
  p -= 2;
  return TakeString(p);
}
// Rounds up relative to the template's start and not to the address: offset 26 becomes (26 + 3) &
// ~3 = 28, while 28 stays 28.
void Align4(const uint8_t*& p, const uint8_t* base) { p = base + ((p - base + 3) & ~3); }

TEST(SetupDlgResources, DialogTemplateHasTheLayoutStylesAndTexts) {
  HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_SETUP_DIALOG), MAKEINTRESOURCEW(5));
  ASSERT_NE(nullptr, info);
  const uint8_t* base = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, info)));
  const uint8_t* p = base;
  // The version and signature words mark the extended template form. In it the help id and the
  // extended style come before the style, and control ids are 32 bits wide, which the reads below
  // depend on.
  EXPECT_EQ(1, Take<uint16_t>(p));
  EXPECT_EQ(0xFFFF, Take<uint16_t>(p));
  Take<uint32_t>(p);  // help id
  EXPECT_EQ((uint32_t)WS_EX_APPWINDOW, Take<uint32_t>(p));
  // Compared as a whole, so a style bit added to or dropped from the template fails the test.
  EXPECT_EQ(0x90C800C0u, Take<uint32_t>(p));
  const uint16_t count = Take<uint16_t>(p);
  // The loop below walks the expected table and does not look at this count again, so the check
  // also shows that no further control follows the seven compared ones.
  EXPECT_EQ(7, count);
  const int16_t x = Take<int16_t>(p), y = Take<int16_t>(p), cx = Take<int16_t>(p), cy = Take<int16_t>(p);
  EXPECT_EQ(0, x);
  EXPECT_EQ(0, y);
  EXPECT_EQ(295, cx);
  EXPECT_EQ(200, cy);
  EXPECT_EQ(L"", TakeSzOrOrd(p));  // menu
  EXPECT_EQ(L"", TakeSzOrOrd(p));  // class
  EXPECT_EQ(L"QuillonNew", TakeString(p));
  EXPECT_EQ(8, Take<uint16_t>(p));  // points
  EXPECT_EQ(0, Take<uint16_t>(p));  // weight
  EXPECT_EQ(0, Take<uint8_t>(p));   // italic
  EXPECT_EQ(1, Take<uint8_t>(p));   // character set
  EXPECT_EQ(L"Tahoma", TakeString(p));

  struct Control {
    uint32_t id;
    const wchar_t* cls;
    const wchar_t* text;
    int16_t x, y, cx, cy;
    // Bits in styleSet must be present and bits in styleClear absent; others are not looked at.
    // Install and Uninstall share one rectangle, and so do Cancel and Finish, so the template must
    // start with one of each pair lacking WS_VISIBLE.
    uint32_t styleSet, styleClear;
  } const expected[] = {
      {IDC_BANNER, L"static", L"#133", 1, 0, 293, 57, WS_VISIBLE | SS_BITMAP | SS_REALSIZECONTROL, 0},
      {IDC_TEXT, L"static", L"TODO: Place dialog controls here.", 7, 85, 280, 45, WS_VISIBLE, SS_BITMAP},
      {IDC_BTN_INSTALL, L"button", L"\u5b89\u88c5", 45, 165, 60, 20, WS_VISIBLE | WS_TABSTOP, BS_DEFPUSHBUTTON},
      {IDC_BTN_UNINSTALL, L"button", L"\u5378\u8f7d", 45, 165, 60, 20, WS_TABSTOP, WS_VISIBLE},
      {IDC_BTN_CANCEL, L"button", L"\u53d6\u6d88", 180, 165, 60, 20, WS_VISIBLE | WS_TABSTOP, 0},
      {IDC_BTN_FINISH, L"button", L"\u5b8c\u6210", 180, 165, 60, 20, WS_TABSTOP, WS_VISIBLE},
      {IDC_PROGRESS, L"msctls_progress32", L"", 7, 135, 280, 16, WS_BORDER, WS_VISIBLE},
  };
  for (const Control& c : expected) {
    // Control records start on 4-byte boundaries. Before the first record this skips padding after
    // the font name, before later ones padding after the previous record's creation data.
    Align4(p, base);
    Take<uint32_t>(p);  // help id
    Take<uint32_t>(p);  // extended style
    const uint32_t style = Take<uint32_t>(p);
    const int16_t cxp = Take<int16_t>(p), cyp = Take<int16_t>(p), cw = Take<int16_t>(p), ch = Take<int16_t>(p);
    const uint32_t id = Take<uint32_t>(p);
    std::wstring cls = TakeSzOrOrd(p);
    const std::wstring text = TakeSzOrOrd(p);
    // Holds the number of bytes of creation data that follow, not counting this word itself. They
    // have to be skipped, or the next record would be read from the wrong place.
    const uint16_t extra = Take<uint16_t>(p);
    p += extra;
    // The predefined classes may be written as ordinals or as names.
    for (auto& ch2 : cls) ch2 = (wchar_t)towlower(ch2);
    if (cls == L"#128") cls = L"button";
    if (cls == L"#130") cls = L"static";
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(std::wstring(c.cls), cls) << id;
    EXPECT_EQ(std::wstring(c.text), text) << id;
    EXPECT_EQ(c.x, cxp) << id;
    EXPECT_EQ(c.y, cyp) << id;
    EXPECT_EQ(c.cx, cw) << id;
    EXPECT_EQ(c.cy, ch) << id;
    EXPECT_EQ(c.styleSet, style & c.styleSet) << id;
    EXPECT_EQ(0u, style & c.styleClear) << id;
  }
}

TEST(SetupDlgResources, BannerAndIconHaveTheirFormats) {
  HRSRC bmp = FindResourceW(nullptr, MAKEINTRESOURCEW(IDB_BANNER), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  ASSERT_NE(nullptr, bmp);
  // A bitmap resource has no file header, so the data starts directly with the BITMAPINFOHEADER.
  const auto* bih = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(nullptr, bmp)));
  EXPECT_EQ(440, bih->biWidth);
  EXPECT_EQ(92, bih->biHeight);
  EXPECT_EQ(8, bih->biBitCount);
  EXPECT_EQ((DWORD)BI_RGB, bih->biCompression);

  HRSRC group = FindResourceW(nullptr, MAKEINTRESOURCEW(IDI_SETUP), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  ASSERT_NE(nullptr, group);
  const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, group)));
  Take<uint16_t>(p);
  EXPECT_EQ(1, Take<uint16_t>(p));  // type: icon
  // An assertion and not an expectation, because the reads below take the fields of the first
  // directory entry, which must exist.
  ASSERT_EQ(1, Take<uint16_t>(p));  // one image
  EXPECT_EQ(48, Take<uint8_t>(p));
  EXPECT_EQ(48, Take<uint8_t>(p));
  Take<uint8_t>(p);
  Take<uint8_t>(p);
  Take<uint16_t>(p);                 // planes
  EXPECT_EQ(32, Take<uint16_t>(p));  // bits per pixel
}

TEST_F(SetupDlgTest, InstallFaceShowsTheScriptTextsAndCancelEndsIt) {
  auto engine = MakeEngine(Script(), L"setup.exe");
  HWND dlg = StartVisible(engine.get());
  ASSERT_NE(nullptr, dlg);
  EXPECT_EQ(L"Demo Setup", Text(dlg));
  EXPECT_EQ(L"Welcome to the Demo setup.", Text(Item(dlg, IDC_TEXT)));
  EXPECT_EQ(L"Install", Text(Item(dlg, IDC_BTN_INSTALL)));
  EXPECT_EQ(L"Cancel", Text(Item(dlg, IDC_BTN_CANCEL)));
  EXPECT_EQ(L"Uninstall", Text(Item(dlg, IDC_BTN_UNINSTALL)));
  EXPECT_EQ(L"Finish", Text(Item(dlg, IDC_BTN_FINISH)));
  // The counterpart of each visible button is hidden but enabled, so switching a face is a matter
  // of showing and hiding.
  EXPECT_EQ("install:on uninstall:hidden cancel:on finish:hidden bar:hidden", Controls(dlg));
  EXPECT_TRUE(Shown(dlg, IDC_BANNER));
  // With FALSE the message returns the upper limit and with TRUE the lower one, so the bar runs
  // from 0 to 100 and its positions can be read as percentages.
  EXPECT_EQ(100, SendMessageW(Item(dlg, IDC_PROGRESS), PBM_GETRANGE, FALSE, 0));
  EXPECT_EQ(0, SendMessageW(Item(dlg, IDC_PROGRESS), PBM_GETRANGE, TRUE, 0));
  EXPECT_NE(0, GetWindowLongPtrW(dlg, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // The icon, big and small, and for dragging the minimised window.
  ASSERT_NE(nullptr, m_dialog->Icon());
  EXPECT_EQ((LRESULT)m_dialog->Icon(), SendMessageW(dlg, WM_GETICON, ICON_BIG, 0));
  EXPECT_EQ((LRESULT)m_dialog->Icon(), SendMessageW(dlg, WM_GETICON, ICON_SMALL, 0));
  EXPECT_EQ((LRESULT)m_dialog->Icon(), SendMessageW(dlg, WM_QUERYDRAGICON, 0, 0));
  EXPECT_EQ(kRunIdle, CSetupDlg::RunState());

  Click(dlg, IDC_BTN_CANCEL);
  EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
  EXPECT_EQ(kExitCancelled, m_dialog->ExitCode());
  EXPECT_TRUE(g_seen.Executed().empty());
  // Outcome has joined the dialog's thread, so by now the window must have been destroyed by Run
  // and not merely hidden.
  EXPECT_FALSE(IsWindow(dlg));
}

TEST_F(SetupDlgTest, FourActionsMoveTheBarAndFinishRunsTheFinishGroup) {
  Script s;
  s.insall = R"(<File Id="1"/><File Id="2"/><File Id="3"/><File Id="4"/>)";
  auto engine = MakeEngine(s, L"setup.exe");
  HWND dlg = StartVisible(engine.get());
  Click(dlg, IDC_BTN_INSTALL);
  ASSERT_TRUE(WaitDone(dlg));
  // Adds the ninth entry to the positions: the four actions note the bar twice each, in Describe
  // and in Execute.
  g_seen.NoteBar();  // after the last callback
  {
    std::lock_guard<std::mutex> g(g_seen.lock);
    // Describe(1) comes before any callback; then Execute(1), Describe(2), Execute(2), ... each
    // sees the position the callback before it set.
    const std::vector<int> expected = {0, 0, 25, 25, 50, 50, 100, 100, 100};
    // The callbacks after the first three actions leave the bar at 25, 50 and 100, so the fourth
    // action is described and executed with the bar already full and its own callback leaves it
    // there.
    EXPECT_EQ(expected, g_seen.positions);
    // The first Describe still finds the bar hidden and the first Execute finds it shown, so the
    // worker shows it between the two.
    const std::vector<int> shown = {0, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(shown, g_seen.barShown);
  }
  EXPECT_EQ(L"Demo is installed.", Text(Item(dlg, IDC_TEXT)));
  EXPECT_EQ("install:hidden-off uninstall:hidden cancel:hidden-off finish:on bar:on", Controls(dlg));
  EXPECT_TRUE(WaitUntil([] { return CSetupDlg::RunState() == kRunFinished; }));
  EXPECT_EQ((std::vector<std::string>{"File:1", "File:2", "File:3", "File:4"}), g_seen.Executed());

  Click(dlg, IDC_BTN_FINISH);
  EXPECT_EQ((int)DialogOutcome::kSucceeded, (int)Outcome());
  EXPECT_EQ(kExitSuccess, m_dialog->ExitCode());
  // Finish runs its group before Run returns. Since Outcome has waited for that, the last log
  // entry can be read without further waiting.
  EXPECT_EQ("StartProcess:f1", g_seen.Executed().back());
}

TEST_F(SetupDlgTest, WithoutAPackageTheDialogEndsAtOnceUnseen) {
  // This test program carries no package resource, so LoadPackage fails.
  auto engine = MakeEngine(Script(), L"setup.exe");
  // Start is not used here because it skips the package load, which is the step that has to fail.
  // Run is called on the test's own thread and comes back by itself, with no window to close.
  CSetupDlg dialog(engine.get());
  VisibilityWatch watch(dialog);
  EXPECT_EQ((int)DialogOutcome::kPackageFailed, (int)dialog.Run());
  EXPECT_EQ(0, watch.Stop());
  EXPECT_EQ(kExitPackageFailed, dialog.ExitCode());
  EXPECT_TRUE(g_seen.Executed().empty());
}

TEST_F(SetupDlgTest, WhileActionsRunTheButtonsAreDisabledAndClosingIsIgnored) {
  HWND dlg = StartHeldRun(R"(<File Id="1" Gate="1"/><File Id="2"/>)");
  EXPECT_EQ(kRunRunning, CSetupDlg::RunState());
  EXPECT_EQ(L"Installing Demo...", Text(Item(dlg, IDC_TEXT)));
  // During the run Install and Cancel stay visible but disabled. Finish is hidden and disabled as
  // well, so it cannot be pressed until the end of the run shows and enables it.
  EXPECT_EQ("install:off uninstall:hidden cancel:off finish:hidden-off bar:on", Controls(dlg));

  SendMessageW(dlg, WM_CLOSE, 0, 0);
  // SC_CLOSE is what the system menu and Alt+F4 produce, a different way in than the plain
  // WM_CLOSE above, so both must be ignored.
  SendMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
  // Escape is swallowed too.
  PostMessageW(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
  // The two sent messages have been handled when SendMessage returns, but the key was only posted.
  // The pause gives the dialog's loop time to fetch it before the window is checked.
  Sleep(300);
  EXPECT_TRUE(IsWindow(dlg));
  EXPECT_FALSE(Ended());

  SetEvent(g_seen.gate);
  ASSERT_TRUE(WaitDone(dlg));
  EXPECT_TRUE(WaitUntil([] { return CSetupDlg::RunState() == kRunFinished; }));
  // Closed when done: the dialog ends without the finish group; the run's result counts.
  SendMessageW(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ((int)DialogOutcome::kSucceeded, (int)Outcome());
  // No StartProcess entry: closing the finished dialog, unlike pressing Finish, leaves the finish
  // group out.
  EXPECT_EQ((std::vector<std::string>{"File:1", "File:2"}), g_seen.Executed());
}

TEST_F(SetupDlgTest, FailureRulesDecideTheResultText) {
  struct Case {
    const char* group;
    const char* text;
    std::vector<std::string> executed;
    DialogOutcome outcome;
  } const cases[] = {
      {R"(<File Id="1"/><File Id="2" Result="5"/><File Id="3"/>)",
       "Demo could not be installed.",
       {"File:1", "File:2"},
       DialogOutcome::kFailed},
      {R"(<KillProcess Id="1" Result="5"/><DelRegister Id="2" Result="2"/><AddTrustedSite Id="3" Result="-2147467263"/>)"
       R"(<DelTrustedSite Id="4" Result="1"/><SetAppTaskScheduler Id="5" Result="5"/><File Id="6"/>)",
       "Demo is installed.",
       {"KillProcess:1", "DelRegister:2", "AddTrustedSite:3", "DelTrustedSite:4", "SetAppTaskScheduler:5", "File:6"},
       DialogOutcome::kSucceeded},
      {R"(<DelRegister Id="1" Result="5"/><File Id="2"/>)",
       "Demo could not be installed.",
       {"DelRegister:1"},
       DialogOutcome::kFailed},
      {R"(<File Id="1"/><NoSuchAction/><File Id="3"/>)",
       "Demo could not be installed.",
       {"File:1"},
       DialogOutcome::kFailed},
  };
  for (const Case& c : cases) {
    g_seen.Reset();
    Script s;
    s.insall = c.group;
    auto engine = MakeEngine(s, L"setup.exe");
    HWND dlg = StartVisible(engine.get());
    Click(dlg, IDC_BTN_INSTALL);
    ASSERT_TRUE(WaitDone(dlg)) << c.group;
    EXPECT_EQ(qtest::Wide(c.text), Text(Item(dlg, IDC_TEXT))) << c.group;
    EXPECT_EQ(c.executed, g_seen.Executed()) << c.group;
    // Finish after a failure still runs the finish group; the exit code stays a failure.
    EXPECT_TRUE(WaitUntil([] { return CSetupDlg::RunState() == kRunFinished; }));
    Click(dlg, IDC_BTN_FINISH);
    EXPECT_EQ((int)c.outcome, (int)Outcome()) << c.group;
    EXPECT_EQ(c.outcome == DialogOutcome::kSucceeded ? kExitSuccess : kExitFailed, m_dialog->ExitCode());
    EXPECT_EQ("StartProcess:f1", g_seen.Executed().back()) << c.group;
  }
}

TEST_F(SetupDlgTest, EscapeDoesNothingAndEnterPressesTheFocusedButton) {
  auto engine = MakeEngine(Script(), L"setup.exe");
  HWND dlg = StartVisible(engine.get());
  // The focus starts on Install. Escape, then Enter: had Escape ended the dialog, nothing would run.
  GUITHREADINFO gui = {sizeof gui};
  // GetFocus knows just the calling thread's windows, so the focus of the dialog's thread has to
  // be asked for in this way.
  ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &gui));
  EXPECT_EQ(Item(dlg, IDC_BTN_INSTALL), gui.hwndFocus);
  PostMessageW(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(Item(dlg, IDC_BTN_CANCEL), WM_KEYDOWN, VK_ESCAPE, 0);
  // Posted messages to one thread are fetched in the order they were posted, so both Escape keys
  // have been dealt with before Enter arrives.
  PostMessageW(gui.hwndFocus, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(WaitDone(dlg));
  EXPECT_EQ((std::vector<std::string>{"File:1", "File:2"}), g_seen.Executed());
  PostMessageW(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
  Sleep(300);
  EXPECT_TRUE(IsWindow(dlg));
  // When the run is done, Finish has the focus by itself and is a tab stop: Enter presses it.
  ASSERT_TRUE(WaitUntil([&] {
    GUITHREADINFO now = {sizeof now};
    return GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &now) && now.hwndFocus == Item(dlg, IDC_BTN_FINISH);
  })) << "Finish has no focus";
  EXPECT_TRUE(GetWindowLongW(Item(dlg, IDC_BTN_FINISH), GWL_STYLE) & WS_TABSTOP);
  // The key goes to the button itself, as real keyboard input would go to the window with the
  // focus.
  PostMessageW(Item(dlg, IDC_BTN_FINISH), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ((int)DialogOutcome::kSucceeded, (int)Outcome());
  EXPECT_EQ("StartProcess:f1", g_seen.Executed().back());
}

// Run at the prefix's DPI (tests/app/SetupDlgDpi_test.sh runs it at 96, 144 and 192) with the
// example product's script, in both faces: every control lies inside the client area, every text
// a control can show (in each of the script's languages) fits into it, and the banner control has
// the template's size in pixels and shows a bitmap of its size.
TEST_F(SetupDlgTest, AtTheScreensDpiTheControlsAndTextsFitAndTheBannerFillsItsControl) {
  const std::wstring example = qtest::SourceDir() + L"\\examples\\FerrowUKey\\PackageFiles\\SetupScript.xml";
  for (const wchar_t* commandLine : {L"setup.exe", L"setup.exe /UNINSTALL"}) {
    const std::string what = qtest::Utf8(commandLine);
    const std::wstring program = m_dir / L"setup.exe";
    qtest::WriteFileBytes(program, "not a program");
    m_engine.reset(new CSetupEngine());
    int32_t relaunched = 0;
    ASSERT_TRUE(m_engine->HandleCmdLine(commandLine, program.c_str(), &relaunched));
    ASSERT_RESULT(0, m_engine->Script().LoadFile(Ansi(example).c_str()));
    m_engine->Script().DefineBuiltins(Ansi(m_dir.Path()).c_str());
    ASSERT_RESULT(0, m_engine->Script().Expand());
    m_engine->Context().productCode.AssignAnsi("{QDLG-DPI}");
    m_engine->Context().version = ProductVersion{6, 2, 5, 14};
    m_engine->ReplaceFactoryForTest(new CFakeFactory());
    HWND dlg = StartVisible(m_engine.get());
    ASSERT_NE(nullptr, dlg);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    RECT client = {};
    ASSERT_TRUE(GetClientRect(dlg, &client));
    for (int id :
         {IDC_BANNER, IDC_TEXT, IDC_BTN_INSTALL, IDC_BTN_UNINSTALL, IDC_BTN_CANCEL, IDC_BTN_FINISH, IDC_PROGRESS}) {
      RECT r = {};
      ASSERT_TRUE(GetWindowRect(Item(dlg, id), &r)) << id;
      MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
          << what << ": control " << id << " at " << dpi << " dpi: " << r.left << "," << r.top << "-" << r.right << ","
          << r.bottom << " outside 0,0-" << client.right << "," << client.bottom;
    }

    // The texts in the control's own font: the message wraps within its width and height, a
    // button's caption stays on one line inside the button's frame.
    const DialogFace& install = FaceForRunMode(kModeInstall);
    const DialogFace& uninstall = FaceForRunMode(kModeUninstall);
    struct Fit {
      int id;
      const char* keys[4];
    } const fits[] = {
        {IDC_TEXT, {install.welcomeKey, install.tipKey, install.okKey, install.failedKey}},
        {IDC_TEXT, {uninstall.welcomeKey, uninstall.tipKey, uninstall.okKey, uninstall.failedKey}},
        {IDC_BTN_INSTALL, {"IDS_BTN_INSTALL"}},
        {IDC_BTN_UNINSTALL, {"IDS_BTN_UNINSTALL"}},
        {IDC_BTN_CANCEL, {"IDS_BTN_CANCEL"}},
        {IDC_BTN_FINISH, {"IDS_BTN_FININSH"}},
    };
    const int measuredLanguage = m_engine->Script().Language();
    for (int language : {0, 1, 2}) {
      m_engine->Script().SetLanguage(language);
      for (const Fit& f : fits) {
        const HWND control = Item(dlg, f.id);
        RECT area = {};
        GetClientRect(control, &area);
        HDC dc = GetDC(control);
        const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        for (const char* key : f.keys) {
          if (!key) continue;
          CCodePageString text;
          if (m_engine->Script().GetString(key, text) != 0 || text.IsEmpty()) continue;
          const bool button = f.id != IDC_TEXT;
          // A button's frame and focus rectangle take a few pixels on each side.
          const int margin = button ? 2 * (GetSystemMetrics(SM_CXEDGE) + 2) : 0;
          RECT need = {0, 0, area.right - margin, 0};
          DrawTextW(dc, text.W(), -1, &need, DT_CALCRECT | (button ? DT_SINGLELINE : DT_WORDBREAK | DT_EXPANDTABS));
          EXPECT_TRUE(need.right + margin <= area.right && need.bottom <= area.bottom)
              << what << ", language " << language << ", " << dpi << " dpi: " << key << " needs " << need.right + margin
              << "x" << need.bottom << " in " << area.right << "x" << area.bottom;
        }
        SelectObject(dc, old);
        ReleaseDC(control, dc);
      }
    }
    m_engine->Script().SetLanguage(measuredLanguage);

    RECT expected = {0, 0, 293, 57};  // the template's size in dialog units
    ASSERT_TRUE(MapDialogRect(dlg, &expected));
    RECT banner = {};
    GetClientRect(Item(dlg, IDC_BANNER), &banner);
    EXPECT_EQ(expected.right, banner.right) << dpi << " dpi";
    EXPECT_EQ(expected.bottom, banner.bottom) << dpi << " dpi";
    const HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageW(Item(dlg, IDC_BANNER), STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP image = {};
    ASSERT_TRUE(shown && GetObjectW(shown, sizeof image, &image));
    // Bitmap 133 is 440x92; the one shown is within a pixel of the control's size.
    EXPECT_LE(abs(image.bmWidth - banner.right), 1) << dpi << " dpi: " << image.bmWidth << "x" << image.bmHeight;
    EXPECT_LE(abs(image.bmHeight - banner.bottom), 1) << dpi << " dpi: " << image.bmWidth << "x" << image.bmHeight;
    printf("%s: dpi=%d client=%ldx%ld banner=%ldx%ld image=%ldx%ld\n", what.c_str(), dpi, client.right, client.bottom,
           banner.right, banner.bottom, image.bmWidth, image.bmHeight);
    Click(dlg, IDC_BTN_CANCEL);
    EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
    m_dialog.reset();
  }
}

TEST_F(SetupDlgTest, EnterOnTheFocusedCancelActsLikeCancel) {
  auto engine = MakeEngine(Script(), L"setup.exe");
  HWND dlg = StartVisible(engine.get());
  // SetFocus would not work from another thread, so the dialog is asked to move the focus itself.
  // TRUE says that the parameter is a window handle and not a direction.
  SendMessageW(dlg, WM_NEXTDLGCTL, (WPARAM)Item(dlg, IDC_BTN_CANCEL), TRUE);
  GUITHREADINFO gui = {sizeof gui};
  ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &gui));
  ASSERT_EQ(Item(dlg, IDC_BTN_CANCEL), gui.hwndFocus);
  PostMessageW(gui.hwndFocus, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
  // The request is recorded twice, in the dialog's static state and in the engine, and both must
  // show it.
  EXPECT_EQ(1, CSetupDlg::CancelRequested());
  EXPECT_EQ(1, engine->CancelRequested());
  EXPECT_TRUE(g_seen.Executed().empty());
}

TEST_F(SetupDlgTest, ClosingOrQuittingBeforeTheStartCancels) {
  // Goes through three ways of leaving: WM_CLOSE, the system command, and WM_QUIT. The last one
  // has to be posted, because it acts on the thread's message loop and not on the window
  // procedure.
  for (int how = 0; how < 3; ++how) {
    g_seen.Reset();
    auto engine = MakeEngine(Script(), L"setup.exe");
    HWND dlg = StartVisible(engine.get());
    if (how == 0) SendMessageW(dlg, WM_CLOSE, 0, 0);
    if (how == 1) SendMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (how == 2) PostMessageW(dlg, WM_QUIT, 0, 0);
    EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome()) << how;
    EXPECT_EQ(kExitCancelled, m_dialog->ExitCode());
    EXPECT_TRUE(g_seen.Executed().empty());
  }
}

TEST_F(SetupDlgTest, CancelWhileActionsRunStopsAtTheNextActionAndEndsTheLoop) {
  HWND dlg = StartHeldRun(R"(<File Id="1" Gate="1"/><File Id="2"/><File Id="3"/>)");
  // The button is disabled; the command as such still reaches the handler.
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_BTN_CANCEL, BN_CLICKED), (LPARAM)Item(dlg, IDC_BTN_CANCEL));
  // The dialog stays while the first action is held at the gate: a cancelled run is not broken off
  // inside an action but stops before the next one.
  EXPECT_TRUE(IsWindow(dlg));
  SetEvent(g_seen.gate);
  EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
  EXPECT_EQ((std::vector<std::string>{"File:1"}), g_seen.Executed());
}

TEST_F(SetupDlgTest, QuitWhileActionsRunWaitsForTheRunToStop) {
  HWND dlg = StartHeldRun(R"(<File Id="1" Gate="1"/><File Id="2"/>)");
  PostMessageW(dlg, WM_QUIT, 0, 0);
  Sleep(300);
  // Had Run returned now, the caller could destroy the dialog and the engine while the action
  // still uses them. It must therefore wait for the worker even though its message loop has ended.
  EXPECT_FALSE(Ended()) << "Run returned while an action was running";
  SetEvent(g_seen.gate);
  EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
  EXPECT_EQ((std::vector<std::string>{"File:1"}), g_seen.Executed());
}

TEST_F(SetupDlgTest, UninstallFaceRunsTheUninstallGroups) {
  auto engine = MakeEngine(Script(), L"setup.exe /UNINSTALL");
  ASSERT_EQ(kModeUninstall, engine->RunMode());
  HWND dlg = StartVisible(engine.get());
  EXPECT_EQ(L"Demo Uninstall", Text(dlg));
  EXPECT_EQ(L"Demo will be removed.", Text(Item(dlg, IDC_TEXT)));
  EXPECT_EQ("install:hidden uninstall:on cancel:on finish:hidden bar:hidden", Controls(dlg));
  EXPECT_EQ(L"Uninstall", Text(Item(dlg, IDC_BTN_UNINSTALL)));
  Click(dlg, IDC_BTN_UNINSTALL);
  ASSERT_TRUE(WaitDone(dlg));
  EXPECT_EQ(L"Demo is removed.", Text(Item(dlg, IDC_TEXT)));
  EXPECT_EQ("install:hidden uninstall:hidden-off cancel:hidden-off finish:on bar:on", Controls(dlg));
  EXPECT_TRUE(WaitUntil([] { return CSetupDlg::RunState() == kRunFinished; }));
  Click(dlg, IDC_BTN_FINISH);
  EXPECT_EQ((int)DialogOutcome::kSucceeded, (int)Outcome());
  // Compares the complete log, so it also shows that nothing from the install groups ran, neither
  // before nor after Finish.
  EXPECT_EQ((std::vector<std::string>{"DelFile:u1", "DelDir:u2", "StartProcess:uf1"}), g_seen.Executed());
}

TEST_F(SetupDlgTest, RepairModeShowsTheUninstallFaceAndItsRunFails) {
  auto engine = MakeEngine(Script(), L"setup.exe /REPAIR");
  HWND dlg = StartVisible(engine.get());
  EXPECT_TRUE(Shown(dlg, IDC_BTN_UNINSTALL));
  Click(dlg, IDC_BTN_UNINSTALL);
  ASSERT_TRUE(WaitDone(dlg));
  EXPECT_EQ(L"Demo could not be removed.", Text(Item(dlg, IDC_TEXT)));
  SendMessageW(dlg, WM_CLOSE, 0, 0);
  // Closing after the run reports the run's own result, here the failure, and not a cancellation.
  EXPECT_EQ((int)DialogOutcome::kFailed, (int)Outcome());
  EXPECT_EQ(kExitFailed, m_dialog->ExitCode());
}

TEST_F(SetupDlgTest, WithoutAdministratorRightsTheBoxShowsAndTheRunFails) {
  wchar_t flag[4] = {};
  // The variable tells the child apart from the parent. Without it the child would start another
  // child in turn.
  if (!GetEnvironmentVariableW(L"QUILLON_RESTRICTED_DIALOG", flag, 4)) {
    // Runs this test again with the Administrators group disabled; the child's own expectations
    // decide its exit code.
    wchar_t self[Q_PATH] = {};
    GetModuleFileNameW(nullptr, self, Q_PATH);
    SetEnvironmentVariableW(L"QUILLON_RESTRICTED_DIALOG", L"1");
    // The helper's own limit of 120 s is shorter than the 150 s waited here, so a hanging child is
    // ended by the helper before this wait gives up.
    const int code = qtest::RunAndWait(L"\"" + qtest::BinDir() + L"\\RunExit.exe\" --timeout 120 --restricted \"" +
                                           self + L"\" --gtest_filter=SetupDlgTest.WithoutAdministratorRights*",
                                       150000);
    // Removed again at once. A repeated run of this test in the same process would otherwise take
    // itself for the restricted child.
    SetEnvironmentVariableW(L"QUILLON_RESTRICTED_DIALOG", nullptr);
    EXPECT_EQ(0, code) << "the restricted child failed (its output is above)";
    return;
  }
  // In the restricted child: the box, without an owner, with the script's product name and text.
  ASSERT_FALSE(CSetupEngine::IsAdministrator());
  Script s;
  // This text is not among the default strings, so it has to be added for the box to have a known
  // text.
  s.strings["IDS_NEED_ADMIN"] = "Demo needs administrator rights.";
  auto engine = MakeEngine(s, L"setup.exe");
  HWND dlg = StartVisible(engine.get());
  ASSERT_NE(nullptr, dlg);
  auto driver = DriveAsync(L"msgbox ok");
  Click(dlg, IDC_BTN_INSTALL);
  const std::string out = driver.get();
  EXPECT_EQ("Demo", Fact(out, "msgbox_caption")) << out;
  EXPECT_EQ("Demo needs administrator rights.", Fact(out, "msgbox_text")) << out;
  EXPECT_EQ("ok", Fact(out, "msgbox_buttons")) << out;
  EXPECT_EQ("0", Fact(out, "msgbox_owned")) << out;
  ASSERT_TRUE(WaitDone(dlg));
  EXPECT_EQ(L"Demo could not be installed.", Text(Item(dlg, IDC_TEXT)));
  // The check for rights comes before the first action, so a refused run has changed nothing.
  EXPECT_TRUE(g_seen.Executed().empty());
  SendMessageW(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ((int)DialogOutcome::kFailed, (int)Outcome());
  EXPECT_EQ(kExitFailed, m_dialog->ExitCode());
}

TEST_F(SetupDlgTest, SilentInstallAndUninstallRunAtOnceWithoutAWindow) {
  struct Case {
    const wchar_t* commandLine;
    const char* group;
    std::vector<std::string> executed;
    DialogOutcome outcome;
  } const cases[] = {
      {L"setup.exe /S",
       R"(<File Id="1"/><File Id="2"/>)",
       {"File:1", "File:2", "StartProcess:f1"},
       DialogOutcome::kSucceeded},
      {L"setup.exe /UNINSTALL_COPY /S",
       nullptr,
       {"DelFile:u1", "DelDir:u2", "StartProcess:uf1"},
       DialogOutcome::kSucceeded},
      {L"setup.exe /UNINSTALL /SILENT",
       nullptr,
       {"DelFile:u1", "DelDir:u2", "StartProcess:uf1"},
       DialogOutcome::kSucceeded},
      {L"setup.exe -S",
       R"(<File Id="1" Result="5"/><File Id="2"/>)",
       {"File:1", "StartProcess:f1"},
       DialogOutcome::kFailed},
  };
  for (const Case& c : cases) {
    g_seen.Reset();
    Script s;
    if (c.group) s.insall = c.group;
    // No texts are needed: a silent run shows nothing.
    s.strings.clear();
    auto engine = MakeEngine(s, c.commandLine);
    Start(engine.get());
    VisibilityWatch watch(*m_dialog);
    EXPECT_EQ((int)c.outcome, (int)Outcome()) << qtest::Utf8(c.commandLine);
    EXPECT_EQ(0, watch.Stop()) << qtest::Utf8(c.commandLine);
    EXPECT_EQ(0, g_seen.visibleWhileRunning.load());
    EXPECT_EQ(c.executed, g_seen.Executed()) << qtest::Utf8(c.commandLine);
    EXPECT_EQ(c.outcome == DialogOutcome::kSucceeded ? kExitSuccess : kExitFailed, m_dialog->ExitCode());
  }
}

BOOL CALLBACK CountWindow(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}
// The number of top-level windows thread owns.
int WindowsOfThread(DWORD thread) {
  int count = 0;
  EnumThreadWindows(thread, CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST_F(SetupDlgTest, SilentRunMakesNoWindowOnEitherThread) {
  struct Case {
    const wchar_t* commandLine;
    const char* finishing;  // the finishing group's action, run last
  } const cases[] = {{L"setup.exe /S", "StartProcess:f1"}, {L"setup.exe /UNINSTALL_COPY /S", "StartProcess:uf1"}};
  for (const Case& c : cases) {
    const wchar_t* commandLine = c.commandLine;
    g_seen.Reset();
    Script s;
    // The gate holds the run after the first action's progress has been reported.
    s.insall = R"(<File Id="1"/><File Id="2" Gate="1"/>)";
    s.uninstall = R"(<DelFile Id="u1"/><DelDir Id="u2" Gate="1"/>)";
    auto engine = MakeEngine(s, commandLine);
    Start(engine.get());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_seen.gateReached, 15000)) << qtest::Utf8(commandLine);
    EXPECT_EQ(nullptr, m_dialog->Window());
    EXPECT_EQ(0, WindowsOfThread(m_dialogThread.load())) << qtest::Utf8(commandLine);
    EXPECT_EQ(0, WindowsOfThread(g_seen.actionThread.load())) << qtest::Utf8(commandLine);
    EXPECT_NE(m_dialogThread.load(), g_seen.actionThread.load()) << "the actions run on the worker";
    // Silent running keeps the idle state until the worker ends.
    EXPECT_EQ(kRunIdle, CSetupDlg::RunState());
    SetEvent(g_seen.gate);
    EXPECT_EQ((int)DialogOutcome::kSucceeded, (int)Outcome()) << qtest::Utf8(commandLine);
    EXPECT_EQ(kRunFinished, CSetupDlg::RunState());
    // The finishing group ran after the group, on the worker.
    ASSERT_FALSE(g_seen.Executed().empty());
    EXPECT_EQ(c.finishing, g_seen.Executed().back());
  }
}

TEST_F(SetupDlgTest, MissingTextsLeaveControlsEmptyAndAMissingFinishTextEndsTheDialog) {
  Script s;
  s.strings.erase("IDS_WELCOME_INSTALL");
  s.strings.erase("IDS_BTN_CANCEL");
  auto engine = MakeEngine(s, L"setup.exe");
  HWND dlg = StartVisible(engine.get());
  EXPECT_EQ(L"", Text(Item(dlg, IDC_TEXT)));
  EXPECT_EQ(L"", Text(Item(dlg, IDC_BTN_CANCEL)));
  EXPECT_EQ(L"Install", Text(Item(dlg, IDC_BTN_INSTALL)));
  Click(dlg, IDC_BTN_INSTALL);
  ASSERT_TRUE(WaitDone(dlg));
  EXPECT_EQ(L"Demo is installed.", Text(Item(dlg, IDC_TEXT)));
  SendMessageW(dlg, WM_CLOSE, 0, 0);
  // Missing welcome and Cancel texts only leave controls blank. The run and its result are the
  // same as with complete texts.
  EXPECT_EQ((int)DialogOutcome::kSucceeded, (int)Outcome());

  g_seen.Reset();
  Script broken;
  broken.strings.erase("IDS_BTN_FININSH");
  auto engine2 = MakeEngine(broken, L"setup.exe");
  Start(engine2.get());
  VisibilityWatch watch(*m_dialog);
  // The Finish caption is treated differently from the other texts: without it the dialog ends
  // before it is shown, with the same outcome as a package that cannot be loaded.
  EXPECT_EQ((int)DialogOutcome::kPackageFailed, (int)Outcome());
  EXPECT_EQ(0, watch.Stop());
  EXPECT_EQ(kExitPackageFailed, m_dialog->ExitCode());
}

TEST_F(SetupDlgTest, NewerInstalledVersionAsksAndNoCancels) {
  ProductEntry entry;
  entry.Set(L"DisplayVersion", L"9.0.0.0");
  for (const char* answer : {"no", "yes"}) {
    g_seen.Reset();
    auto engine = MakeEngine(Script(), L"setup.exe", "{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}");
    // Started before the dialog, because the question comes up during the dialog's start and
    // nobody else would answer it.
    auto driver = DriveAsync(std::wstring(L"msgbox ") + qtest::Wide(answer));
    Start(engine.get());
    const std::string out = driver.get();
    EXPECT_EQ("Demo Setup", Fact(out, "msgbox_caption")) << out;
    EXPECT_EQ("A newer Demo is installed. Go on?", Fact(out, "msgbox_text")) << out;
    EXPECT_EQ("yes,no", Fact(out, "msgbox_buttons")) << out;
    EXPECT_EQ("1", Fact(out, "msgbox_owned")) << out;
    if (std::string(answer) == "no") {
      EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
      EXPECT_EQ(kExitCancelled, m_dialog->ExitCode());
    } else {
      HWND dlg = nullptr;
      // The window may already exist while the question is open, since it is the owner of the box.
      // Becoming visible is the sign that "yes" let the dialog go on.
      EXPECT_TRUE(WaitUntil([&] { return (dlg = m_dialog->Window()) && IsWindowVisible(dlg); }));
      EXPECT_EQ(L"Demo Setup", Text(dlg));
      SendMessageW(dlg, WM_CLOSE, 0, 0);
      // Both answers end as kCancelled, but here because the test closes the dialog. The
      // difference between them is that the dialog was shown after "yes".
      EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
    }
  }
}

TEST_F(SetupDlgTest, NewerInstalledVersionWithoutTheWarningTextEndsWithoutAsking) {
  ProductEntry entry;
  entry.Set(L"DisplayVersion", L"9.0.0.0");
  Script s;
  s.strings.erase("IDS_INSTAL_HIGHER_WARNING");
  auto engine = MakeEngine(s, L"setup.exe", "{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}");
  // The driver must already be watching when the dialog starts, or a box that appears briefly
  // could be missed.
  auto driver = DriveAsync(L"no-msgbox 2000");
  Start(engine.get());
  EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
  const std::string out = driver.get();
  EXPECT_EQ("0", Fact(out, "msgbox")) << out;
}

TEST_F(SetupDlgTest, OlderOrEqualInstalledVersionsGoOnWithoutAsking) {
  ProductEntry entry;
  // An equal version, an older one, and a text that cannot be read as a version. None of them
  // counts as newer than 1.0.0.0.
  for (const wchar_t* installed : {L"1.0.0.0", L"0.9.0.0", L"not a version"}) {
    entry.Set(L"DisplayVersion", installed);
    auto engine = MakeEngine(Script(), L"setup.exe", "{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}");
    // No driver is started, so an unexpected question would stay open and keep the dialog from
    // showing, which makes StartVisible fail.
    HWND dlg = StartVisible(engine.get());
    ASSERT_NE(nullptr, dlg);
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ((int)DialogOutcome::kCancelled, (int)Outcome());
  }
}

TEST_F(SetupDlgTest, SecondInstanceShowsTheErrorAndEnds) {
  auto first = MakeEngine(Script(), L"setup.exe", "{QDLG-SECOND-INSTANCE}");
  // This engine never gets a dialog. It merely holds the mutex under the fixed product code,
  // playing the instance that is already running.
  ASSERT_TRUE(first->AcquireInstanceMutex(nullptr));
  {
    auto engine = MakeEngine(Script(), L"setup.exe", "{QDLG-SECOND-INSTANCE}");
    auto driver = DriveAsync(L"msgbox ok");
    Start(engine.get());
    const std::string out = driver.get();
    EXPECT_EQ("Demo Setup", Fact(out, "msgbox_caption")) << out;
    EXPECT_EQ("Demo setup is already running.", Fact(out, "msgbox_text")) << out;
    EXPECT_EQ("ok", Fact(out, "msgbox_buttons")) << out;
    EXPECT_EQ((int)DialogOutcome::kAnotherInstance, (int)Outcome());
    EXPECT_EQ(kExitAnotherInstance, m_dialog->ExitCode());
  }
  // A silent run shows no box at all: it ends at once with 1618, in every run mode.
  for (const wchar_t* commandLine : {L"setup.exe /S", L"setup.exe /UNINSTALL_COPY /S", L"setup.exe /SILENT"}) {
    auto engine = MakeEngine(Script(), commandLine, "{QDLG-SECOND-INSTANCE}");
    auto driver = DriveAsync(L"no-msgbox 3000");
    const DWORD start = GetTickCount();
    Start(engine.get());
    EXPECT_EQ((int)DialogOutcome::kAnotherInstance, (int)Outcome()) << qtest::Utf8(commandLine);
    // The limit lies below the 3000 ms for which the driver watches, so a dialog that waited for
    // the driver to finish would fail here.
    EXPECT_LT(GetTickCount() - start, 2500u) << qtest::Utf8(commandLine) << ": ended without waiting";
    EXPECT_EQ(kExitAnotherInstance, m_dialog->ExitCode());
    EXPECT_EQ("0", Fact(driver.get(), "msgbox")) << qtest::Utf8(commandLine);
  }
  (void)first->Cleanup();
  // Without the texts the dialog ends without a box.
  auto holder = MakeEngine(Script(), L"setup.exe", "{QDLG-SECOND-INSTANCE}");
  // Succeeds because Cleanup of the first engine has let go of the mutex; the same code could not
  // be taken twice otherwise.
  ASSERT_TRUE(holder->AcquireInstanceMutex(nullptr));
  Script quiet;
  quiet.strings.erase("IDS_INSTANCE_EXISTED");
  auto engine = MakeEngine(quiet, L"setup.exe", "{QDLG-SECOND-INSTANCE}");
  auto driver = DriveAsync(L"no-msgbox 2000");
  Start(engine.get());
  EXPECT_EQ((int)DialogOutcome::kAnotherInstance, (int)Outcome());
  EXPECT_EQ("0", Fact(driver.get(), "msgbox"));
}

// ---------------------------------------------------------------------------------------------
// The progress callback on its own, with a dialog that is not running.

class ProgressCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CSetupDlg::ResetRunStateForTest();
    SetProduct(kBuiltInCode);
    m_block.reset(new CKeyValueBlock(2048));
    CSetupDlg* self = &m_dialog;
    ASSERT_RESULT(0, m_block->Set(20, &self, sizeof self));
  }
  int32_t Call(const char* name, int32_t phase, int32_t result, const wchar_t* description = L"") {
    ActionProgress p;
    p.total = 3;
    p.done = phase;
    p.elementName.AssignAnsi(name);
    p.description.AssignWide(description);
    p.phase = phase;
    p.result = result;
    return CSetupDlg::ProgressCallback(&p, m_block.get());
  }
  static std::wstring AppData() {
    wchar_t path[Q_PATH] = {};
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, TRUE));
    return path;
  }
  // The ProductCode of the script the engine carries.
  void SetProduct(const wchar_t* code) { m_engine.Context().productCode.AssignWide(code); }

  CSetupEngine m_engine;
  CSetupDlg m_dialog{&m_engine};
  std::unique_ptr<CKeyValueBlock> m_block;
};

TEST_F(ProgressCallbackTest, StopsOnlyForIntolerantFailures) {
  struct Case {
    const char* name;
    int32_t result;
    int32_t answer;
  } const cases[] = {
      {"File", 0, 0},          {"File", 5, 1},           {"DelRegister", 2, 0},    {"DelRegister", 5, 1},
      {"KillProcess", 5, 0},   {"AddTrustedSite", 5, 0}, {"DelTrustedSite", 5, 0}, {"SetAppTaskScheduler", 5, 0},
      {"StartProcess", -1, 1}, {"RunRegFile", 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, Call(c.name, 1, c.result)) << c.name << " " << c.result;
  // Before execution the result is 0 and the run goes on.
  EXPECT_EQ(0, Call("File", 0, 0));
}

TEST_F(ProgressCallbackTest, WithoutTheDialogInTheContextItShowsPtrIsNull) {
  // The first round passes no context at all, the second a context without entry 20. Both must
  // lead to the same box.
  for (int how = 0; how < 2; ++how) {
    CKeyValueBlock empty(2048);
    auto driver = DriveAsync(L"msgbox ok");
    ActionProgress p;
    p.total = 2;
    p.elementName.AssignAnsi("File");
    p.result = 5;
    p.phase = 1;
    const int32_t answer = CSetupDlg::ProgressCallback(&p, how == 0 ? nullptr : &empty);
    const std::string out = driver.get();
    // With a dialog, result 5 of a File would be answered with 1. Without one the failure rules
    // are not reached and the run goes on.
    EXPECT_EQ(0, answer);
    EXPECT_EQ("Ptr is NULL", Fact(out, "msgbox_text")) << out;
    EXPECT_EQ("File", Fact(out, "msgbox_caption")) << out;
    EXPECT_EQ("0", Fact(out, "msgbox_owned")) << out;
  }
}

TEST_F(ProgressCallbackTest, InASilentRunNoBoxIsShownWithoutTheDialog) {
  CSetupDlg::SetSilentRunForTest();
  auto driver = DriveAsync(L"no-msgbox 2000");
  ActionProgress p;
  p.total = 2;
  p.elementName.AssignAnsi("File");
  p.phase = 1;
  EXPECT_EQ(0, CSetupDlg::ProgressCallback(&p, nullptr));
  EXPECT_EQ("0", Fact(driver.get(), "msgbox"));
  // Takes back the silent flag, because the fixture of the dialog tests does not reset this static
  // state itself.
  CSetupDlg::ResetRunStateForTest();
}

TEST_F(ProgressCallbackTest, FerrowFolderGoesWhenOneOfItsMarkerFilesExists) {
  const std::wstring ferrow = AppData() + L"\\Ferrow";
  for (const wchar_t* marker : {L"FerrowInfo.ini", L"FerrowCertInfo.ini", L"other.ini"}) {
    // Starts each marker from nothing, so a folder kept in the previous round or left on the
    // machine cannot supply a marker of its own.
    qtest::DeleteTree(ferrow);
    ASSERT_TRUE(CreateDirectoryW(ferrow.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((ferrow + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(qtest::WriteFileBytes(ferrow + L"\\" + marker, "[x]"));
    ASSERT_TRUE(qtest::WriteFileBytes(ferrow + L"\\sub\\keep.txt", "data"));
    // On every call, whatever the action.
    Call("KillProcess", 0, 0);
    const bool markerFile = std::wstring(marker) != L"other.ini";
    EXPECT_EQ(!markerFile, qtest::FileExists(ferrow)) << qtest::Utf8(marker);
    // The file in the subfolder shows that the whole tree is removed and not just the marker and
    // the files beside it.
    EXPECT_EQ(!markerFile, qtest::FileExists(ferrow + L"\\sub\\keep.txt")) << qtest::Utf8(marker);
  }
  qtest::DeleteTree(ferrow);
  // A marker beside the folder, not in it, does not count.
  ASSERT_TRUE(CreateDirectoryW(ferrow.c_str(), nullptr));
  const std::wstring beside = AppData() + L"\\FerrowInfo.ini";
  ASSERT_TRUE(qtest::WriteFileBytes(beside, "[x]"));
  Call("File", 1, 0);
  EXPECT_TRUE(qtest::FileExists(ferrow));
  DeleteFileW(beside.c_str());
  qtest::DeleteTree(ferrow);
}

TEST_F(ProgressCallbackTest, AnotherProductKeepsTheFerrowFolder) {
  const std::wstring ferrow = AppData() + L"\\Ferrow";
  for (const wchar_t* code : {kOtherCode, L"", L"{03Z25U98-4Z5I-4d5u-8158-V3E68ZI1542}"}) {
    qtest::DeleteTree(ferrow);
    ASSERT_TRUE(CreateDirectoryW(ferrow.c_str(), nullptr));
    ASSERT_TRUE(qtest::WriteFileBytes(ferrow + L"\\FerrowInfo.ini", "[x]"));
    ASSERT_TRUE(qtest::WriteFileBytes(ferrow + L"\\FerrowCertInfo.ini", "[x]"));
    ASSERT_TRUE(qtest::WriteFileBytes(ferrow + L"\\user.dat", "the user's own"));
    SetProduct(code);
    for (const char* name : {"File", "DelDir", "KillProcess"}) {
      Call(name, 0, 0);
      Call(name, 1, 0);
    }
    EXPECT_TRUE(qtest::FileExists(ferrow + L"\\user.dat")) << qtest::Utf8(code);
    EXPECT_TRUE(qtest::FileExists(ferrow + L"\\FerrowInfo.ini")) << qtest::Utf8(code);
  }
  // The built-in product's code in another letter case is the built-in product.
  SetProduct(L"{03z25u98-4z5i-4D5U-8158-v3e68zi15429}");
  Call("File", 0, 0);
  EXPECT_FALSE(qtest::FileExists(ferrow));
  qtest::DeleteTree(ferrow);
}

// Each product removes only what its own earlier version recorded in its own entry.
TEST_F(ProgressCallbackTest, Z82DeletionsReadOnlyTheCarriedProductsEntry) {
  ProductEntry builtIn;
  ProductEntry other(kOtherCode);
  ScratchDir dir(L"qz82o");
  const std::wstring builtInDesk = dir / L"Built-in Tool", builtInMenu = dir / L"Built-in Menu";
  const std::wstring otherDesk = dir / L"Other Tool", otherMenu = dir / L"Other Menu";
  builtIn.Set(L"CommondesktopFilePath", builtInDesk);
  builtIn.Set(L"CommonprogramsFilePath", builtInMenu);
  other.Set(L"CommondesktopFilePath", otherDesk);
  other.Set(L"CommonprogramsFilePath", otherMenu);
  auto makeFiles = [&] {
    for (const std::wstring& desk : {builtInDesk, otherDesk}) ASSERT_TRUE(qtest::WriteFileBytes(desk + L".lnk", "lnk"));
    for (const std::wstring& menu : {builtInMenu, otherMenu}) {
      CreateDirectoryW(menu.c_str(), nullptr);
      ASSERT_TRUE(qtest::WriteFileBytes(menu + L"\\Tool.lnk", "lnk"));
    }
  };
  struct Case {
    const wchar_t* code;
    bool builtInGone, otherGone;
  } const cases[] = {
      {kOtherCode, false, true},
      {kBuiltInCode, true, false},
      {L"{QDLG-NOT-REGISTERED}", false, false},
  };
  for (const Case& c : cases) {
    makeFiles();
    SetProduct(c.code);
    EXPECT_EQ(0, Call("DelFile", 1, 0, L"Deleting Z82.lnk"));
    EXPECT_EQ(0, Call("DelDir", 1, 0, L"Deleting Z82.Tool"));
    EXPECT_EQ(!c.builtInGone, qtest::FileExists(builtInDesk + L".lnk")) << qtest::Utf8(c.code);
    EXPECT_EQ(!c.builtInGone, qtest::FileExists(builtInMenu)) << qtest::Utf8(c.code);
    EXPECT_EQ(!c.otherGone, qtest::FileExists(otherDesk + L".lnk")) << qtest::Utf8(c.code);
    EXPECT_EQ(!c.otherGone, qtest::FileExists(otherMenu)) << qtest::Utf8(c.code);
  }
}

TEST_F(ProgressCallbackTest, Z82DeletionsRemoveTheEarlierShortcutAndMenuFolder) {
  ProductEntry entry;
  ScratchDir dir(L"qz82");
  // The registry value holds the path without an extension, and the callback is expected to add
  // ".lnk". The file written below under the bare name proves that exactly the shortcut is
  // deleted.
  const std::wstring desk = dir / L"Demo Tool";
  const std::wstring menu = dir / L"Menu";
  // Puts back whatever the previous case deleted. The folder's result is not checked because it
  // may still exist, and an assertion in here leaves just the lambda and not the test.
  auto makeFiles = [&] {
    ASSERT_TRUE(qtest::WriteFileBytes(desk + L".lnk", "shortcut"));
    ASSERT_TRUE(qtest::WriteFileBytes(desk, "not the shortcut"));
    CreateDirectoryW(menu.c_str(), nullptr);
    ASSERT_TRUE(qtest::WriteFileBytes(menu + L"\\Demo.lnk", "shortcut"));
  };
  // Not registered: nothing goes.
  makeFiles();
  EXPECT_EQ(0, Call("DelFile", 1, 0, L"Deleting Z82.lnk"));
  EXPECT_EQ(0, Call("DelDir", 1, 0, L"Deleting Z82.Tool"));
  EXPECT_TRUE(qtest::FileExists(desk + L".lnk"));
  EXPECT_TRUE(qtest::FileExists(menu));

  entry.Set(L"CommondesktopFilePath", desk);
  entry.Set(L"CommonprogramsFilePath", menu);
  // A deletion needs three things together: the fitting kind of action, phase 1, and "Z82." in the
  // description. The last three cases each break one of them. DelFile takes the shortcut and
  // DelDir the menu folder, neither touches the other.
  struct Case {
    const char* name;
    int32_t phase;
    const wchar_t* description;
    bool shortcutGone, menuGone;
  } const cases[] = {
      {"DelFile", 1, L"Deleting C:\\Desktop\\Z82.lnk", true, false},
      {"DelDir", 1, L"Deleting C:\\Menu\\Z82.Tool", false, true},
      {"DelFile", 0, L"Deleting C:\\Desktop\\Z82.lnk", false, false},
      {"DelFile", 1, L"Deleting C:\\Desktop\\Tool.lnk", false, false},
      {"File", 1, L"Copy Z82.exe", false, false},
  };
  for (const Case& c : cases) {
    makeFiles();
    EXPECT_EQ(0, Call(c.name, c.phase, 0, c.description));
    EXPECT_EQ(!c.shortcutGone, qtest::FileExists(desk + L".lnk")) << c.name << " " << qtest::Utf8(c.description);
    EXPECT_TRUE(qtest::FileExists(desk));
    EXPECT_EQ(!c.menuGone, qtest::FileExists(menu)) << c.name << " " << qtest::Utf8(c.description);
  }
  // The action's own failure still decides the answer.
  makeFiles();
  EXPECT_EQ(1, Call("DelFile", 1, 5, L"Z82."));
  // The clean-up has happened although the action failed and the answer is 1, so it does not
  // depend on the action's result.
  EXPECT_FALSE(qtest::FileExists(desk + L".lnk"));

  // Empty values delete nothing.
  entry.Set(L"CommondesktopFilePath", L"");
  entry.Set(L"CommonprogramsFilePath", L"");
  makeFiles();
  EXPECT_EQ(0, Call("DelFile", 1, 0, L"Z82."));
  EXPECT_EQ(0, Call("DelDir", 1, 0, L"Z82."));
  EXPECT_TRUE(qtest::FileExists(desk + L".lnk"));
  EXPECT_TRUE(qtest::FileExists(menu));
}

// ---------------------------------------------------------------------------------------------
// The dialog as the program shows it, for SetupDlgScreens_test.sh: the example product's script,
// fake actions of which the first waits until the file named by QUILLON_DLG_GATE exists, the
// dialog on the main thread. Skipped unless QUILLON_DLG_HOST is set.

std::wstring Env(const wchar_t* name) {
  wchar_t buf[1024] = {};
  const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed, which is at least 1024 here. Unset, empty and too long variables all give an empty
  // string.
  return n && n < 1024 ? buf : L"";
}

// The gate is a file because the process that opens it is a separate one and cannot reach the
// event in g_seen.
class CGatedAction : public CFakeAction {
 public:
  CGatedAction(CScriptNode* e, bool gated) : CFakeAction(e), m_gated(gated) {}
  uint32_t Execute(CActionContext* context) override {
    const std::wstring gate = Env(L"QUILLON_DLG_GATE");
    // Comes before the base class's Execute, so the action is logged after the gate has opened.
    // After 60 s the action goes on regardless, and without the variable there is no waiting.
    if (m_gated && !gate.empty()) WaitUntil([&] { return qtest::FileExists(gate); }, 60000);
    return CFakeAction::Execute(context);
  }

 private:
  bool m_gated;
};

class CGatedFactory : public CActionFactory {
 public:
  // The counter makes just the first action of the process's run wait. A null node returns before
  // the counter is touched and so does not use up the gated place.
  CSetupAction* Create(CScriptNode* node) override { return node ? new CGatedAction(node, m_made++ == 0) : nullptr; }

 private:
  int m_made = 0;
};

TEST(SetupDlgHost, RunsTheExampleDialogForTheDriver) {
  if (Env(L"QUILLON_DLG_HOST").empty()) GTEST_SKIP() << "run by SetupDlgScreens_test.sh";
  ScratchDir dir(L"qdlgh");
  const std::wstring program = dir / L"setup.exe";
  qtest::WriteFileBytes(program, "not a program");
  CSetupEngine engine;
  int32_t relaunched = 0;
  ASSERT_TRUE(engine.HandleCmdLine(L"setup.exe", program.c_str(), &relaunched));
  const std::wstring script = qtest::SourceDir() + L"\\examples\\FerrowUKey\\PackageFiles\\SetupScript.xml";
  ASSERT_RESULT(0, engine.Script().LoadFile(Ansi(script).c_str()));
  engine.Script().DefineBuiltins(Ansi(dir.Path()).c_str());
  ASSERT_RESULT(0, engine.Script().Expand());
  engine.Context().productCode.AssignAnsi("{QDLG-HOST}");
  engine.Context().version = ProductVersion{6, 2, 5, 14};
  engine.ReplaceFactoryForTest(new CGatedFactory());
  CSetupDlg dialog(&engine);
  dialog.SkipPackageLoadForTest();
  // Every element of the install group, then of its finishing group, ran once, in order.
  std::vector<std::string> expected;
  for (const char* group : {"Insall", "Install Finish"}) {
    std::unique_ptr<CScriptNode> tree(engine.Script().FindGroup("Action", group));
    ASSERT_NE(nullptr, tree) << group;
    for (uint32_t i = 0; i < tree->GetChildCount(); ++i)
      expected.push_back(std::string(tree->ChildAt(i)->GetName()) + ":");
  }
  EXPECT_EQ((int)DialogOutcome::kSucceeded, (int)dialog.Run());
  EXPECT_EQ(expected, g_seen.Executed());
}

}  // namespace
