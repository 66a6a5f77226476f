// OS version code, system language code, 64-bit system test and the WOW64 file-system
// redirection switch. Functions that older systems lack are looked up at run time.
#pragma once
#include <cstdint>

uint32_t GetOsVersionCode();
// 0 and the code; Q_E_INVALIDARG when code is null.
[[nodiscard]] uint32_t GetSystemLanguageCode(int32_t* code);
int IsNativeX64();
// Nonzero disables the redirection for the calling thread, 0 reverts it (one process-wide saved
// state). Does nothing unless IsNativeX64 is 1.
void SetFsRedirection(int disable);
int IsWow64();
// Whether SetFsRedirection(1) (or a CThreadFsRedirectionOff) has the redirection off on the calling
// thread.
bool IsFsRedirectionOff();

// The mapping tables, as pure functions.
uint32_t MapOsVersionCode(uint32_t major, uint32_t minor, uint32_t productType, uint32_t platformId);
int32_t MapSystemLanguageCode(uint16_t langId);

// Switches the redirection off for its lifetime (the file, shortcut, kill and registry actions).
class CFsRedirectionOff {
 public:
  CFsRedirectionOff() { SetFsRedirection(1); }
  ~CFsRedirectionOff() { SetFsRedirection(0); }
  CFsRedirectionOff(const CFsRedirectionOff&) = delete;
  CFsRedirectionOff& operator=(const CFsRedirectionOff&) = delete;
};

// Switches the redirection off on the calling thread for its lifetime when off is true, with its own
// saved state: a worker thread that touches files on behalf of another thread takes that thread's
// IsFsRedirectionOff().
class CThreadFsRedirectionOff {
 public:
  explicit CThreadFsRedirectionOff(bool off);
  ~CThreadFsRedirectionOff();
  CThreadFsRedirectionOff(const CThreadFsRedirectionOff&) = delete;
  CThreadFsRedirectionOff& operator=(const CThreadFsRedirectionOff&) = delete;

 private:
  void* m_state = nullptr;
  bool m_active = false;
};
