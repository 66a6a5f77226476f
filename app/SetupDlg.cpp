// The setup dialog: start-up checks and texts, the Start, Cancel and Finish handlers, the keys,
// the minimised icon, the worker thread and the progress callback, and the message loop that
// hosts the dialog.
#include "app/SetupDlg.h"

#include <commctrl.h>
#include <process.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/resource.h"
#include "engine/InstalledProduct.h"
#include "engine/KeyValueBlock.h"
#include "engine/SetupEngine.h"
#include "sys/FileOps.h"
#include "sys/HeldPath.h"
#include "sys/UserFolders.h"
#include "text/RefObject.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

constexpr int kPackageResource = 170;
constexpr wchar_t kScriptPath[] = L"\\PackageFiles\\SetupScript.xml";
constexpr uint16_t kDialogKey = 20;         // the run context's record that holds the dialog
constexpr uint32_t kRunContextSize = 2048;  // bytes of the run context
constexpr int32_t kInstalledNewer = 3;
constexpr UINT kDpiChanged = 0x02E0;            // WM_DPICHANGED (Windows 8.1 and later)
constexpr UINT kFitBannerMessage = WM_APP + 1;  // refit the banner after the DPI changed

// Written by one side at a time: the handlers before the worker starts and after it ends, the
// worker while it runs.
std::atomic<int32_t> g_cancelRequested{0};
std::atomic<int32_t> g_runState{kRunIdle};
// Set while a silent run runs: no message box is shown then, not even the callback's.
std::atomic<int32_t> g_silentRun{0};

// Removes what an earlier version of the product productCode recorded under the registry value of
// kind in its own entry; nothing when the value is missing or empty. Failures are ignored.
void RemoveEarlierRegistration(const wchar_t* productCode, EarlierRegistration kind) {
  const wchar_t* valueName = EarlierRegistrationValue(kind);
  if (!valueName) return;
  wchar_t value[Q_PATH] = {};
  if (ReadInstalledProductValue(productCode, valueName, value) != 0 || !value[0]) return;
  if (kind == EarlierRegistration::kDesktopShortcut) {
    wchar_t shortcut[Q_PATH] = {};
    if (BoundedFormatW(shortcut, Q_PATH, L"%ls.lnk", value)) (void)RemoveFile(shortcut);  // failures are ignored
  } else {
    (void)RemoveDirectoryTree(value);  // failures are ignored
  }
}

// Loads the common controls for the dialog's progress bar, once per process, and registers the
// bar's class (the framework's control set-up). They are loaded with the first window, not at
// the program's start: their start-up reads the display's colours, which under Wine starts the
// desktop process and waits for it, and a silent run never needs them. The name is resolved
// through the program's manifest (common controls 6 from the system's side-by-side store), and
// the process's DLL search is limited to the system folder; LoadSystemLibrary's full path would
// bypass the manifest and give the older controls. False when they cannot be loaded.
bool LoadCommonControls() {
  static const bool loaded = [] {
    HMODULE module = LoadLibraryW(L"comctl32.dll");  // kept for the life of the process
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    FARPROC found = module ? GetProcAddress(module, "InitCommonControlsEx") : nullptr;
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(found));
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    return init && init(&icc) != FALSE;
  }();
  return loaded;
}

// A copy of dialog template id of module with WS_VISIBLE cleared, so the dialog shows only when
// the code says so. Empty when the template is missing.
std::vector<uint8_t> HiddenTemplate(HMODULE module, int id) {
  std::vector<uint8_t> bytes;
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  const uint8_t* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  const DWORD size = info ? SizeofResource(module, info) : 0;
  if (!data || size < sizeof(DLGTEMPLATE)) return bytes;
  bytes.assign(data, data + size);
  // DLGTEMPLATEEX starts with version 1 and signature 0xFFFF and holds the style at offset 12;
  // the plain DLGTEMPLATE holds it at offset 0.
  const bool extended = size >= 16 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
  DWORD style = 0;
  const size_t at = extended ? 12 : 0;
  memcpy(&style, &bytes[at], sizeof style);
  style &= ~(DWORD)WS_VISIBLE;
  memcpy(&bytes[at], &style, sizeof style);
  return bytes;
}

}  // namespace

CSetupDlg::CSetupDlg(CSetupEngine* engine, HMODULE module)
    : m_engine(engine), m_module(module ? module : GetModuleHandleW(nullptr)) {}

CSetupDlg::~CSetupDlg() = default;

int32_t CSetupDlg::RunState() { return g_runState.load(); }
int32_t CSetupDlg::CancelRequested() { return g_cancelRequested.load(); }
void CSetupDlg::ResetRunStateForTest() {
  g_cancelRequested = 0;
  g_runState = kRunIdle;
  g_silentRun = 0;
}
void CSetupDlg::SetSilentRunForTest() { g_silentRun = 1; }

int CSetupDlg::ExitCode() const { return ExitCodeForOutcome(m_outcome, m_engine ? m_engine->RestartPending() : 0); }

const DialogFace& CSetupDlg::Face() const { return FaceForRunMode(m_engine->RunMode()); }

bool CSetupDlg::Lookup(const char* key, CCodePageString& text) const {
  text.Clear();
  return m_engine->GetCustomString(key, text) != FALSE;
}

DialogOutcome CSetupDlg::Run() {
  if (!m_engine) m_engine = CSetupEngine::GetInstance();
  m_outcome = DialogOutcome::kCancelled;
  if (!m_engine) return m_outcome;
  g_silentRun = m_engine->Silent() ? 1 : 0;
  m_ended = false;
  m_endedWith = DialogOutcome::kCancelled;
  m_runCompleted = false;
  m_runSucceeded = false;
  if (StartsAtOnce(m_engine->RunMode(), m_engine->Silent())) {
    RunWithoutWindow();
    m_outcome = DecideOutcome(m_endedWith, g_cancelRequested.load() == 1, RunResult());
    return m_outcome;
  }

  // The icon is loaded with the window: a run without one never touches the display.
  if (!m_icon) m_icon = LoadIconW(m_module, MAKEINTRESOURCEW(IDI_SETUP));
  // Without its controls, template or window the program itself is broken: a failure.
  std::vector<uint8_t> dialogTemplate = HiddenTemplate(m_module, IDD_SETUP_DIALOG);
  HWND hwnd = dialogTemplate.empty() || !LoadCommonControls()
                  ? nullptr
                  : CreateDialogIndirectParamW(m_module, reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
                                               nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
  if (!hwnd) {
    m_outcome = DialogOutcome::kFailed;
    return m_outcome;
  }
  if (!m_ended) ShowWindow(hwnd, SW_SHOWNORMAL);

  MSG msg;
  while (!m_ended) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;  // WM_QUIT, posted by the worker or by anyone else
    if (PreTranslateMessage(msg)) continue;
    if (IsDialogMessageW(hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  WaitForWorker();
  // A quit the worker posted after the loop had ended is not left for a later loop.
  while (PeekMessageW(&msg, hwnd, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  m_hwnd = nullptr;
  m_progress = nullptr;
  DestroyWindow(hwnd);
  m_banner.Reset();

  m_outcome = DecideOutcome(m_endedWith, g_cancelRequested.load() == 1, RunResult());
  return m_outcome;
}

void CSetupDlg::RunWithoutWindow() {
  // Nobody would see a silent run's dialog, so none is made: the start-up checks run here, the
  // worker runs the group, the finishing group and the clean-up, and this thread waits for it.
  // No thread of the run makes a window call (under Wine the first one opens a display
  // connection, and the window's creation and destruction cost more than an empty run's work).
  g_cancelRequested = 0;
  g_runState = kRunIdle;
  DialogOutcome refusal = DialogOutcome::kCancelled;
  if (RefusesToStart(&refusal)) {
    EndWith(refusal);
    return;
  }
  if (!StartWorker()) return;  // it has ended the run as failed
  (void)WaitForSingleObject(m_worker.Get(), INFINITE);
  m_worker.Reset();
}

DialogRun CSetupDlg::RunResult() const {
  if (!m_runCompleted.load()) return DialogRun::kNotCompleted;
  return m_runSucceeded.load() ? DialogRun::kSucceeded : DialogRun::kFailed;
}

void CSetupDlg::RequestCancel() {
  m_engine->RequestStop();
  g_cancelRequested = 1;
}

void CSetupDlg::WaitForWorker() {
  if (!m_worker) return;
  if (WaitForSingleObject(m_worker.Get(), 0) == WAIT_TIMEOUT) {
    // The loop ended while actions run: that is a cancel; the run stops at the next action.
    // A worker that has only its last steps left is just waited for.
    if (!m_runCompleted.load()) RequestCancel();
    // The worker's window calls are still answered while waiting.
    HANDLE worker = m_worker.Get();
    while (MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
  m_worker.Reset();
}

bool CSetupDlg::PreTranslateMessage(const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  const HWND dialog = m_hwnd.load();
  if (!dialog || (msg.hwnd != dialog && !IsChild(dialog, msg.hwnd))) return false;
  if (msg.wParam == VK_RETURN) {
    // Enter presses the control that has the focus.
    const HWND focus = GetFocus();
    const int id = focus ? GetDlgCtrlID(focus) : 0;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(focus));
    return true;
  }
  // Escape never closes the dialog.
  return msg.wParam == VK_ESCAPE;
}

void CSetupDlg::EndWith(DialogOutcome outcome) {
  m_endedWith = outcome;
  m_ended = true;
  // Wakes the loop when this ran inside a message sent from another thread.
  const HWND hwnd = m_hwnd.load();
  if (hwnd) PostMessageW(hwnd, WM_NULL, 0, 0);
}

INT_PTR CALLBACK CSetupDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CSetupDlg*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    self->m_hwnd = hwnd;
    self->m_progress = GetDlgItem(hwnd, IDC_PROGRESS);
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CSetupDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return self ? self->HandleMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CSetupDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: return OnPaint() ? TRUE : FALSE;
    case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(m_icon);
    case WM_CLOSE: OnClose(); return TRUE;
    case kDpiChanged:
      // The dialog manager scales the controls for the new DPI; the banner follows afterwards.
      PostMessageW(m_hwnd.load(), kFitBannerMessage, 0, 0);
      return FALSE;
    case kFitBannerMessage: FitBanner(); return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_BTN_INSTALL:
        case IDC_BTN_UNINSTALL: OnStart(); return TRUE;
        case IDC_BTN_CANCEL: OnCancel(); return TRUE;
        case IDC_BTN_FINISH: OnFinish(); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

BOOL CSetupDlg::OnInitDialog() {
  const HWND hwnd = m_hwnd.load();
  g_cancelRequested = 0;
  g_runState = kRunIdle;
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));

  DialogOutcome refusal = DialogOutcome::kCancelled;
  if (RefusesToStart(&refusal)) {
    EndWith(refusal);
    return FALSE;
  }
  if (!ConfirmOverNewerVersion()) {
    EndWith(DialogOutcome::kCancelled);
    return FALSE;
  }
  if (!ShowFace()) {
    // A script without the finish text is broken: the run could not be finished.
    EndWith(DialogOutcome::kPackageFailed);
    return FALSE;
  }
  return TRUE;
}

bool CSetupDlg::RefusesToStart(DialogOutcome* refusal) {
  if (!m_skipPackageLoad && !m_engine->LoadPackage(kPackageResource, kScriptPath, 0)) {
    *refusal = DialogOutcome::kPackageFailed;
    return true;
  }
  if (!m_engine->AcquireInstanceMutex(nullptr)) {
    // A silent run never waits for a person: it ends at once with its exit code (1618).
    CCodePageString caption, text;
    const bool haveCaption = Lookup("IDS_MAIN_UI_INSTALL_TITLE", caption);
    if (Lookup("IDS_INSTANCE_EXISTED", text) && haveCaption && !m_engine->Silent())
      MessageBoxW(m_hwnd.load(), text.W(), caption.W(), MB_TOPMOST | MB_ICONERROR | MB_OK);
    *refusal = DialogOutcome::kAnotherInstance;
    return true;
  }
  return false;
}

bool CSetupDlg::ConfirmOverNewerVersion() {
  if (m_engine->RunMode() != kModeInstall) return true;
  int32_t state = 0;
  (void)m_engine->GetInstalledState(&state);  // an unread state stays 0: no question is asked
  if (state != kInstalledNewer) return true;
  CCodePageString caption, text;
  const bool haveCaption = Lookup("IDS_MAIN_UI_INSTALL_TITLE", caption);
  const bool haveText = Lookup("IDS_INSTAL_HIGHER_WARNING", text);
  return haveCaption && haveText &&
         MessageBoxW(m_hwnd.load(), text.W(), caption.W(), MB_TOPMOST | MB_ICONINFORMATION | MB_YESNO) != IDNO;
}

bool CSetupDlg::ShowFace() {
  const HWND hwnd = m_hwnd.load();
  FitBanner();
  const DialogFace& face = Face();
  CCodePageString text;
  Lookup(face.titleKey, text);
  SetWindowTextW(hwnd, text.W());
  Lookup(face.welcomeKey, text);
  SetDlgItemTextW(hwnd, IDC_TEXT, text.W());

  Lookup("IDS_BTN_INSTALL", text);
  SetDlgItemTextW(hwnd, IDC_BTN_INSTALL, text.W());
  Lookup("IDS_BTN_CANCEL", text);
  SetDlgItemTextW(hwnd, IDC_BTN_CANCEL, text.W());
  Lookup("IDS_BTN_UNINSTALL", text);
  SetDlgItemTextW(hwnd, IDC_BTN_UNINSTALL, text.W());
  const bool haveFinish = Lookup("IDS_BTN_FININSH", text);
  if (haveFinish) SetDlgItemTextW(hwnd, IDC_BTN_FINISH, text.W());

  ShowWindow(Item(face.startButton), SW_SHOW);
  ShowWindow(Item(face.otherStartButton), SW_HIDE);
  ShowWindow(Item(IDC_BTN_CANCEL), SW_SHOW);
  ShowWindow(Item(IDC_BTN_FINISH), SW_HIDE);

  SendMessageW(m_progress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  return haveFinish;
}

void CSetupDlg::OnStart() {
  g_runState = kRunRunning;
  const DialogFace& face = Face();
  CCodePageString tip;
  EnableWindow(Item(face.startButton), FALSE);
  Lookup(face.tipKey, tip);
  EnableWindow(Item(IDC_BTN_CANCEL), FALSE);
  EnableWindow(Item(IDC_BTN_FINISH), FALSE);
  SetDlgItemTextW(m_hwnd.load(), IDC_TEXT, tip.W());
  StartWorker();
}

void CSetupDlg::OnCancel() {
  RequestCancel();
  if (g_runState.load() == kRunIdle) EndWith(DialogOutcome::kCancelled);
}

void CSetupDlg::OnFinish() {
  g_runState = kRunRunning;
  (void)m_engine->RunFinishGroup();  // the run's outcome is decided already
  (void)m_engine->Cleanup();         // nor does the clean-up change it
  g_runState = kRunFinished;
  EndWith(OutcomeOfRun(RunResult()));
}

void CSetupDlg::FocusFinish() {
  // The dialog manager moves the focus and the default-button look on the dialog's own thread
  // (the worker cannot set the focus of another thread's window): Enter then presses Finish.
  const HWND hwnd = m_hwnd.load();
  if (hwnd) SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hwnd, IDC_BTN_FINISH)), TRUE);
}

void CSetupDlg::FitBanner() {
  const HWND banner = Item(IDC_BANNER);
  RECT area = {};
  if (!banner || !GetClientRect(banner, &area) || area.right <= 0 || area.bottom <= 0) return;
  const int cx = area.right, cy = area.bottom;
  CBitmap source(static_cast<HBITMAP>(
      LoadImageW(m_module, MAKEINTRESOURCEW(IDB_BANNER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  BITMAP size = {};
  if (!source || !GetObjectW(source.Get(), sizeof size, &size)) return;
  // Within a pixel the control's own drawing of the template's bitmap is as good (unless a
  // stretched copy from an earlier DPI is in it).
  if (!m_banner && abs(size.bmWidth - cx) <= 1 && abs(size.bmHeight - cy) <= 1) return;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(banner);
  CMemoryDc from(CreateCompatibleDC(screen)), to(CreateCompatibleDC(screen));
  CBitmap scaled(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(banner, screen);
  if (!from || !to || !scaled) return;
  const HGDIOBJ oldFrom = SelectObject(from.Get(), source.Get());
  const HGDIOBJ oldTo = SelectObject(to.Get(), scaled.Get());
  // HALFTONE averages the source pixels instead of dropping rows and columns.
  SetStretchBltMode(to.Get(), HALFTONE);
  SetBrushOrgEx(to.Get(), 0, 0, nullptr);
  const BOOL drawn = StretchBlt(to.Get(), 0, 0, cx, cy, from.Get(), 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
  SelectObject(from.Get(), oldFrom);
  SelectObject(to.Get(), oldTo);
  if (!drawn) return;

  const HBITMAP shown = scaled.Get();
  const HBITMAP previous =
      reinterpret_cast<HBITMAP>(SendMessageW(banner, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown)));
  // The control frees no image: the previous one is this dialog's own stretched copy or the one
  // the control loaded from the template.
  if (previous && previous != m_banner.Get() && previous != shown) DeleteObject(previous);
  m_banner = std::move(scaled);
}

void CSetupDlg::OnClose() {
  if (g_runState.load() == kRunRunning) return;
  // Before the start a cancel; after the run (or while a silent run's worker still runs) the
  // run's result, when it has one.
  EndWith(OutcomeOfRun(RunResult()));
}

bool CSetupDlg::OnPaint() {
  const HWND hwnd = m_hwnd.load();
  if (!IsIconic(hwnd)) return false;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  SendMessageW(hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int x = (rc.right - rc.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (rc.bottom - rc.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, m_icon);
  EndPaint(hwnd, &ps);
  return true;
}

bool CSetupDlg::StartWorker() {
  const uintptr_t thread = _beginthreadex(nullptr, 0, WorkerEntry, this, 0, nullptr);
  if (!thread) {
    // No worker: the run counts as failed, and the dialog ends where it would have waited.
    m_runCompleted = true;
    m_runSucceeded = false;
    g_runState = kRunFinished;
    if (StartsAtOnce(m_engine->RunMode(), m_engine->Silent())) {
      EndWith(DialogOutcome::kFailed);
    } else {
      ShowWindow(Item(Face().startButton), SW_HIDE);
      ShowWindow(Item(IDC_BTN_CANCEL), SW_HIDE);
      ShowWindow(Item(IDC_BTN_FINISH), SW_SHOW);
      EnableWindow(Item(IDC_BTN_FINISH), TRUE);
      FocusFinish();
    }
    return false;
  }
  m_worker.Reset(reinterpret_cast<HANDLE>(thread));
  return true;
}

unsigned __stdcall CSetupDlg::WorkerEntry(void* parameter) {
  return static_cast<unsigned>(static_cast<CSetupDlg*>(parameter)->Worker());
}

int32_t CSetupDlg::Worker() {
  const HWND hwnd = m_hwnd.load();
  const CRefPtr<CKeyValueBlock> runContext(new (std::nothrow) CKeyValueBlock(kRunContextSize));
  CSetupDlg* self = this;
  BOOL ok = FALSE;
  if (runContext && runContext->Set(kDialogKey, &self, sizeof self) == 0) {
    ok = m_engine->RunActions(ProgressCallback, runContext.Get());
    // Without administrator rights the engine runs nothing and leaves telling the user to the
    // dialog; a silent run never waits for a person (exit code 1603 without a box).
    if (!ok && m_engine->LastRunLackedAdministrator() && !m_engine->Silent()) {
      CCodePageString caption, text;
      m_engine->NotAdministratorTexts(caption, text);
      MessageBoxW(nullptr, text.W(), caption.W(), MB_ICONERROR);
    }
  }

  m_runSucceeded = ok != FALSE;
  m_runCompleted = true;

  int32_t threadResult = -1;
  if (g_cancelRequested.load() == 1) {
    if (hwnd) PostMessageW(hwnd, WM_QUIT, 0, 0);
  } else if (m_engine->Silent()) {
    // A silent run has no dialog (see RunWithoutWindow): the finishing group and the clean-up
    // follow at once, and the run ends when this thread does.
    (void)m_engine->RunFinishGroup();  // the run's outcome is decided already
    (void)m_engine->Cleanup();         // nor does the clean-up change it
    threadResult = ok ? 1 : 0;
  } else {
    // The result text first: whoever sees the Finish button (a person, or a tool driving the
    // dialog) reads the run's result beside it, never the text of the run.
    const DialogFace& face = Face();
    CCodePageString result;
    Lookup(ok ? face.okKey : face.failedKey, result);
    SetDlgItemTextW(hwnd, IDC_TEXT, result.W());
    ShowWindow(GetDlgItem(hwnd, face.startButton), SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, IDC_BTN_CANCEL), SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, IDC_BTN_FINISH), SW_SHOW);
    EnableWindow(GetDlgItem(hwnd, IDC_BTN_FINISH), TRUE);
    FocusFinish();
    threadResult = ok ? 1 : 0;
  }
  g_runState = kRunFinished;
  return threadResult;
}

int32_t CSetupDlg::ProgressCallback(ActionProgress* progress, void* runContext) {
  if (g_cancelRequested.load() == 1) return kProgressStop;

  CSetupDlg* dialog = nullptr;
  uint32_t length = 0;
  const auto* block = static_cast<const CKeyValueBlock*>(runContext);
  const uint32_t got = block ? block->Get(kDialogKey, &dialog, sizeof dialog, &length) : Q_E_NOTFOUND;
  const bool haveDialog = got == sizeof dialog && length == sizeof dialog && dialog;
  // The product the carried script installs; without the dialog it is not known, and none of the
  // product's own clean-ups runs.
  const wchar_t* productCode = haveDialog && dialog->m_engine ? dialog->m_engine->Context().productCode.W() : nullptr;
  // The application-data folder belongs to the built-in product alone.
  if (IsBuiltInProduct(productCode)) dialog->RemoveFerrowFolder();
  if (!progress) return 0;
  if (!haveDialog) {
    if (g_silentRun.load() == 0) MessageBoxW(nullptr, L"Ptr is NULL", progress->elementName.W(), MB_ICONERROR);
    return 0;
  }

  // A silent run has no dialog and so no bar (see RunWithoutWindow).
  if (g_silentRun.load() == 0) {
    const HWND bar = dialog->m_progress;
    ShowWindow(bar, SW_SHOW);
    SendMessageW(bar, PBM_SETPOS, ProgressBarPosition(progress->done, progress->total), 0);
  }

  const char* name = progress->elementName.A();
  RemoveEarlierRegistration(productCode, EarlierRegistrationFor(name, progress->phase, progress->description.W()));

  return FailureStopsRun(name, progress->result) ? kProgressStop : 0;
}

// Deletes <appdata>\Ferrow when one of its marker files is in it. The run is elevated and the
// user controls HKCU and their own folders, so: the folder comes from the user's profile and
// must lie inside it; the way there is opened from the drive without links and held, so that it
// can be neither renamed nor replaced; the markers are looked for and the tree removed through
// held handles, each entry checked against its folder's listing (a link is never followed), and
// only what the user could delete themselves (their linked token) is deleted.
void CSetupDlg::RemoveFerrowFolder() {
  if (!m_appDataResolved) {
    m_appDataResolved = true;
    if (ResolveUserAppData(nullptr, m_appData) != 0) m_appData[0] = 0;
    // Without knowing what the user may do, the check refuses every deletion.
    (void)CUserAccess::ForProcess(&m_userAccess);
  }
  FerrowPaths paths;
  if (!ComposeFerrowPaths(m_appData, &paths)) return;
  // Nothing there (the common case): no walk. What this look says decides only that nothing is
  // done; every deletion is decided on held handles below.
  if (GetFileAttributesW(paths.folder) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) return;
  CHeldPath appData;
  if (appData.OpenFolder(m_appData, false, true, m_userAccess) != 0) return;
  CHeldPath ferrow;
  if (ferrow.OpenFolder(paths.folder, false, true, m_userAccess) != 0) return;
  bool marked = false;
  for (const wchar_t* marker : {L"FerrowInfo.ini", L"FerrowCertInfo.ini"}) {
    CHandle file;
    if (ferrow.OpenEntry(marker, false, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &file) == 0)
      marked = true;
  }
  if (!marked) return;
  // The folder's own handles go first: it is removed through handles of the removal.
  ferrow.Close();
  (void)appData.RemoveTree(L"Ferrow", m_userAccess);  // best effort: what is left stays
}
